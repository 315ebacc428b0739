// Runs korvath-sim scenario on every bad file of a table and checks that each is refused with
// exactly its one line on standard error, nothing on standard output and exit status 1.
// Usage: node check_refusals.mjs PROGRAM CASES.json [-- RUNNER.js]
// The table is {"base": {...}, "cases": [{"name", "scenario", "refusal"}]}: each case's file is the
// base with the case's keys laid over it (a key set to null is left out).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [program, table, ...rest] = process.argv.slice(2);
if (!program || !table) {
  console.error('usage: node check_refusals.mjs PROGRAM CASES.json [-- RUNNER.js]');
  process.exit(2);
}
// With a runner script, the program is node and the script its first argument (the WebAssembly build).
const runner = rest[0] === '--' ? rest.slice(1) : [];
const { base, cases } = JSON.parse(readFileSync(table, 'utf8'));
const dir = mkdtempSync(join(tmpdir(), 'korvath-scenario-'));
let failures = 0;
try {
  cases.forEach((c, i) => {
    const scenario = { ...base };
    for (const [k, v] of Object.entries(c.scenario)) {
      if (v === null) delete scenario[k];
      else scenario[k] = v;
    }
    const file = join(dir, `case-${i}.json`);
    writeFileSync(file, JSON.stringify(scenario));
    const r = spawnSync(program, [...runner, 'scenario', file], { encoding: 'utf8', timeout: 60000 });
    const want = `${c.refusal}\n`;
    const problems = [];
    if (r.status !== 1) problems.push(`exit status ${r.status}, expected 1`);
    if (r.stdout !== '') problems.push(`printed ${JSON.stringify(r.stdout.slice(0, 200))}`);
    if (r.stderr !== want) problems.push(`refused with ${JSON.stringify(r.stderr)}, expected ${JSON.stringify(want)}`);
    if (problems.length) {
      failures++;
      console.error(`case ${i} (${c.name}): ${problems.join('; ')}`);
    }
  });
} finally {
  rmSync(dir, { recursive: true, force: true });
}
if (failures) process.exit(1);
console.log(`${cases.length} bad scenario files refused with their lines`);
