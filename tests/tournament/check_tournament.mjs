// korvath-sim tournament, natively: the summary tables of a fixed set of match lines; a series
// given as a file and the same series given as options (with one option replacing a file value)
// print the same bytes; and series that are refused before any match runs, each with its line.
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

const refusals = [
  [['--maps', 'nowhere.json', '--seeds', '1'], 'cannot open map file nowhere.json'],
  [['--maps', 'short_series.json'], 'the series names no seed (--seeds)'],
  [['--maps', 'x.json', '--seeds', '3-1'], '--seeds: "3-1" is neither a seed nor a range A-B of seeds'],
  [['--races', 'dwarf,orc'], '--races: unknown race "orc"'],
  [['--difficulties', 'hard:nightmare'], '--difficulties: unknown difficulty "nightmare" (easy, medium or hard)'],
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
