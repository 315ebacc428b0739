// Cross-build checks of the engine: the demo scenario's state hash from the native tool, the
// WebAssembly tool and the engine module all equal the value the client checks in the web
// view; and the module's C API answers bad input with error results and hands events out in
// emission order.
// Usage: node engine_module.mjs EXPECTED_JSON NATIVE_SIM WASM_DIR
// Exit status 77 (skipped) when the WebAssembly outputs have not been built.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { loadEngine } from './engine_loader.mjs';

const [expectedPath, nativeSim, wasmDir] = process.argv.slice(2);
const expected = JSON.parse(readFileSync(expectedPath, 'utf8'));
const demoArgs = ['demo', '--ticks', String(expected.ticks), '--seed', String(expected.seed), '--entities', String(expected.entities)];
const want = `tick ${expected.ticks} hash ${expected.hash}\n`;

assert.equal(execFileSync(nativeSim, demoArgs, { encoding: 'utf8' }), want, 'native korvath-sim');

const moduleFile = join(wasmDir, 'korvath-engine.mjs');
const simFile = join(wasmDir, 'korvath-sim.js');
if (!existsSync(moduleFile) || !existsSync(simFile)) {
  console.log(`skipped: no WebAssembly build in ${wasmDir}`);
  process.exit(77);
}
assert.equal(execFileSync(process.execPath, [simFile, ...demoArgs], { encoding: 'utf8' }), want, 'WebAssembly korvath-sim');

const { call } = await loadEngine(wasmDir);

const created = call('match_create', JSON.stringify({ scenario: 'demo', seed: expected.seed, entities: expected.entities }));
assert.equal(created.ok, true, JSON.stringify(created));
const h = created.value.handle;
assert.equal(call('match_step_ticks', h, expected.ticks).value.tick, expected.ticks);
assert.equal(call('match_state_hash', h).value.hash, expected.hash, 'engine module');

// Events come out in emission order; events sent in are not echoed back.
const drained = call('match_drain_events', h).value;
assert.ok(drained.events.length > 0);
const ticks = drained.events.map((e) => e.payload.tick);
assert.deepEqual(ticks, [...ticks].sort((a, b) => a - b));
assert.equal(call('match_emit', h, 'camera-moved', '{"x":1}').ok, true);
assert.deepEqual(call('match_drain_events', h).value.events, []);

// Frames through the fixed-tick loop.
call('match_loop', h, 'start');
const f = call('match_begin_frame', h, 1e9).value;  // a huge first interval is cut to 250 ms
assert.equal(f.ticks, 2);
assert.equal(f.alpha, 1);
call('match_end_frame', h);

// Failures are error results, and the module keeps working after them.
const failures = [
  ['match_create', 'not json'],
  ['match_create', '[1]'],
  ['match_create', '{"scenario":"castle"}'],
  ['match_create', '{"scenario":"demo","entities":0}'],
  ['match_create', '{"scenario":"demo","seed":1.5}'],
  ['match_create', '['.repeat(1000) + ']'.repeat(1000)],
  ['match_step_ticks', h, -1],
  ['match_step_ticks', 999, 1],
  ['match_loop', h, 'explode'],
  ['match_emit', h, '', '{}'],
  ['match_emit', h, 'x', '{oops'],
  ['match_state_hash', 12345],
];
for (const [name, ...args] of failures) {
  const r = call(name, ...args);
  assert.equal(r.ok, false, `${name}(${JSON.stringify(args).slice(0, 60)}) answered ${JSON.stringify(r).slice(0, 200)}`);
  assert.equal(typeof r.error, 'string');
}
assert.equal(call('match_destroy', h).ok, true);
assert.equal(call('match_destroy', h).ok, false);
assert.equal(call('match_create', '{"scenario":"empty"}').ok, true);
console.log('engine module: hash', expected.hash, 'after', expected.ticks, 'ticks on every build; API checks passed');
