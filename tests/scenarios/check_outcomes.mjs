// Runs the example scenario files and checks the printed values a table expects of them: at a
// report tick, an entity's "x", "y", "type", "owner", "hp" or "component.field" values, a
// player's ("player": id) "population", "maxPopulation" or "resources.<name>" values, or (with
// "event": name) that the line's events hold one of that name whose payload has the given values
// (with "absent": true, that they hold none).
// Usage: node check_outcomes.mjs PROGRAM OUTCOMES.json (the files lie beside the table).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [program, table] = process.argv.slice(2);
if (!program || !table) {
  console.error('usage: node check_outcomes.mjs PROGRAM OUTCOMES.json');
  process.exit(2);
}
const { checks } = JSON.parse(readFileSync(table, 'utf8'));
const runs = new Map();
const linesOf = (file) => {
  if (!runs.has(file)) {
    const r = spawnSync(program, ['scenario', join(dirname(table), file)], { encoding: 'utf8', timeout: 120000 });
    if (r.status !== 0) throw new Error(`${file}: exit status ${r.status}: ${r.stderr.trim()}`);
    runs.set(file, r.stdout.trim().split('\n').map((l) => JSON.parse(l)));
  }
  return runs.get(file);
};
let failures = 0;
const holds = (payload, want) =>
  Object.entries(want).every(([k, v]) => payload && JSON.stringify(payload[k]) === JSON.stringify(v));
for (const c of checks) {
  const line = linesOf(c.file).find((l) => l.tick === c.tick);
  if (c.event) {
    const seen = line?.events.some((e) => e.name === c.event && holds(e.payload, c.payload ?? {}));
    if (!line || seen === Boolean(c.absent)) {
      failures++;
      const what = `${c.event} with ${JSON.stringify(c.payload ?? {})}`;
      console.error(`${c.file} tick ${c.tick}: ${!line ? 'no such report line' : c.absent ? `an event ${what}` : `no event ${what}`}`);
    }
    continue;
  }
  const isPlayer = c.player !== undefined;
  // "entity": "all" asks the values of every entity of the line.
  const subjects = isPlayer
    ? [line?.players.find((p) => p.id === c.player)]
    : c.entity === 'all'
      ? (line?.entities ?? [])
      : [line?.entities.find((e) => e.id === c.entity)];
  if (subjects.length === 0 || !subjects[0]) {
    failures++;
    const where = `${c.file} tick ${c.tick} ${isPlayer ? `player ${c.player}` : `entity ${c.entity}`}`;
    console.error(`${where}: no such report line or ${isPlayer ? 'player' : 'entity'}`);
    continue;
  }
  for (const subject of subjects) {
    const where = `${c.file} tick ${c.tick} ${isPlayer ? `player ${c.player}` : `entity ${subject.id}`}`;
    for (const [key, want] of Object.entries(c.expect)) {
      // A player's resources are one object: "resources.gold" reads into it.
      const got = isPlayer ? key.split('.').reduce((v, k) => v?.[k], subject) : subject[key];
      if (JSON.stringify(got) !== JSON.stringify(want)) {
        failures++;
        console.error(`${where}: ${key} is ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
      }
    }
  }
}
if (failures) process.exit(1);
console.log(`${checks.length} outcomes of the example scenarios hold`);
