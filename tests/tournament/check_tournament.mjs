// korvath-sim tournament, natively: the summary tables of a fixed set of match lines; a series
// given as a file and the same series given as options (with one option replacing a file value)
// print the same bytes; the seats of the race modes; and series that are refused before any
// match runs, each with its line.
// Usage: node check_tournament.mjs PROGRAM   (run in tests/tournament)
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const program = process.argv[2];
if (!program) {
  console.error('usage: node check_tournament.mjs PROGRAM');
  process.exit(2);
}
const run = (args) => spawnSync(program, ['tournament', ...args], { encoding: 'utf8', timeout: 120000 });
let failed = false;
const fail = (what, detail) => {
  console.error(`FAIL ${what}\n${detail}`);
  failed = true;
};

// The tables read every played line, skip the one with an "error" and the one that is not a
// match line, and exit 1 because of them.
const summary = run(['--summary', 'summary_lines.jsonl']);
const expected = readFileSync('summary_expected.md', 'utf8');
if (summary.status !== 1 || summary.stdout !== expected)
  fail('summary', `status ${summary.status}\n--- got\n${summary.stdout}--- expected\n${expected}${summary.stderr}`);

const fromFile = run(['short_series.json', '--max-ticks', '200', '--jobs', '1']);
const fromOptions = run(['--maps', '../../client/maps/classic/greenfold.json', '--races', 'goblin', '--difficulties',
  'hard:easy', '--both-orders', '--seeds', '1', '--max-ticks', '200', '--jobs', '2']);
if (fromFile.status !== 0 || fromFile.stdout !== fromOptions.stdout || !fromFile.stdout.includes('"ticks":200,'))
  fail('file and options', `file (${fromFile.status}):\n${fromFile.stdout}${fromFile.stderr}\noptions (${fromOptions.status}):\n${fromOptions.stdout}`);

// Series plans: the race and difficulty of every seat, line by line (one tick per match).
const classic = (map) => ['--maps', `../../client/maps/classic/${map}.json`, '--max-ticks', '1'];
const plans = [
  [[...classic('greenfold'), '--race-mode', 'cycle', '--races', 'dwarf,human', '--seeds', '1-3', '--difficulties', 'hard:easy'],
    ['dwarf/hard dwarf/easy', 'human/hard human/easy', 'dwarf/hard dwarf/easy']],
  [[...classic('greenfold'), '--race-mode', 'round-robin', '--races', 'dwarf,human,undead', '--both-orders', '--seeds', '5',
    '--difficulties', 'hard:medium'],
    ['dwarf/hard human/medium', 'human/medium dwarf/hard', 'dwarf/hard undead/medium', 'undead/medium dwarf/hard',
      'human/hard undead/medium', 'undead/medium human/hard']],
  [[...classic('three_hollows'), '--race-mode', 'seats', '--races', 'ratmen,goblin,undead', '--seeds', '2,4', '--difficulties', 'easy:medium:hard'],
    ['ratmen/easy goblin/medium undead/hard', 'ratmen/easy goblin/medium undead/hard']],
];
for (const [args, expectedSeats] of plans) {
  const r = run(args);
  const lines = r.stdout.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  const seats = lines.map((l) => l.seats.map((s) => `${s.race}/${s.difficulty}`).join(' '));
  if (r.status !== 0 || JSON.stringify(seats) !== JSON.stringify(expectedSeats) ||
      lines.some((l, i) => l.match !== i || l.ticks !== 1))
    fail(args.join(' '), `status ${r.status}\n${seats.join('\n')}\n${r.stderr}`);
}

// Consecutive series seeds seed their matches with mixed values: the match generator's first
// draw, which gives seat 0 its personality, spreads over [0, 1) instead of staying near 0
// (seeds 1-8 as match seeds give 0.00006 to 0.0005).
{
  const r = run([...classic('greenfold'), '--races', 'dwarf', '--seeds', '1-8', '--difficulties', 'hard:hard']);
  const lines = r.stdout.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  const firstDraws = lines.map((l) => {
    const out = spawnSync(program, ['random', '--seed', String(l.matchSeed), '--count', '1'], { encoding: 'utf8' });
    return Number((out.stdout.trim().split('\n')[1] ?? '').split(' ')[1]);
  });
  const quarters = new Set(firstDraws.map((d) => Math.floor(d * 4)));
  const seeds = lines.map((l) => l.seed).join(',');
  if (r.status !== 0 || seeds !== '1,2,3,4,5,6,7,8' || new Set(lines.map((l) => l.matchSeed)).size !== 8 ||
      quarters.size < 3)
    fail('match seeds', `status ${r.status}, seeds ${seeds}, first draws ${firstDraws.join(' ')}\n${r.stderr}`);
}

const refusals = [
  [['--maps', 'nowhere.json', '--seeds', '1'], 'cannot open map file nowhere.json'],
  [['--maps', 'short_series.json'], 'the series names no seed (--seeds)'],
  [['--maps', 'x.json', '--seeds', '3-1'], '--seeds: "3-1" is neither a seed nor a range A-B of seeds'],
  [['--races', 'dwarf,orc'], '--races: unknown race "orc"'],
  [['--difficulties', 'hard:nightmare'], '--difficulties: unknown difficulty "nightmare" (easy, medium, hard or idle)'],
  [['--maps', 'x.json', '--seeds', '1', '--difficulties', 'hard:idle', '--watch'],
    '--watch: a watched match has no idle seat (every seat plays)'],
  [['--difficulties', 'hard'], '--difficulties: a match needs 2 to 8 seats'],
  [['--maps', 'x.json', '--seeds', '1', '--race-mode', 'round-robin', '--races', 'dwarf', '--difficulties', 'hard:easy'],
    'raceMode round-robin: needs at least two races'],
  [['--maps', 'x.json', '--seeds', '1', '--race-mode', 'seats', '--races', 'dwarf', '--difficulties', 'hard:easy'],
    'raceMode seats: needs one race per seat (2)'],
  [['summary_expected.md'], 'summary_expected.md: not a JSON record'],
  [['--max-ticks', '0'], '--max-ticks: must be a whole number from 1 to 200000'],
];
for (const [args, says] of refusals) {
  const r = run(args);
  const line = `korvath-sim tournament: ${says}\n`;
  if (r.status !== 2 || r.stderr !== line || r.stdout !== '')
    fail(args.join(' '), `status ${r.status}, stderr ${JSON.stringify(r.stderr)}, expected ${JSON.stringify(line)}`);
}
if (failed) process.exit(1);
console.log(`tournament checks passed (${refusals.length} refusals)`);
