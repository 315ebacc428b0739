// The match exports of the engine module: a set-up without a seed gets a fresh one, kept in the
// answer so the same match can be built again; a surrender ends a duel with its result and each
// player's statistics; a sender that is no seat changes nothing.
// Usage: node game_exports.mjs WASM_DIR MAP_FILE
// Exit status 77 (skipped) when the WebAssembly outputs have not been built.
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { loadEngineOrSkip, ok } from './engine_loader.mjs';

const [wasmDir, mapFile] = process.argv.slice(2);
const { call } = await loadEngineOrSkip(wasmDir);

const map = readFileSync(mapFile, 'utf8');
const config = (extra) =>
  JSON.stringify({
    customMapData: map,
    slots: [
      { playerId: 0, kind: 'human', race: 'random' },
      { playerId: 1, kind: 'ai', race: 'random', difficulty: 'hard' },
    ],
    ...extra,
  });

// Two set-ups without a seed: two seeds; building again from one repeats its races.
const a = ok(call('game_create', config({})));
const b = ok(call('game_create', config({})));
assert.equal(typeof a.seed, 'number');
assert.notEqual(a.seed, b.seed);
const again = ok(call('game_create', config({ mapSeed: a.seed })));
assert.equal(again.seed, a.seed);
assert.deepEqual(again.players.map((p) => p.race), a.players.map((p) => p.race));
assert.equal(a.mode, 'SKIRMISH');
assert.equal(a.state, 'PLAYING');

// The result is null while the match goes on; a stranger's surrender changes nothing.
assert.equal(ok(call('game_result', a.handle)), null);
assert.deepEqual(ok(call('game_surrender', a.handle, 5)), { state: 'PLAYING', result: null });
ok(call('game_step_ticks', a.handle, 30));
const over = ok(call('game_surrender', a.handle, 0));
assert.equal(over.state, 'DEFEAT');
assert.equal(over.result.winner, 1);
assert.equal(over.result.state, 'DEFEAT');
assert.equal(over.result.tick, 30);
assert.equal(over.result.surrendered, 0);
assert.deepEqual(over.result.players.map((p) => p.id), [0, 1, 8]);
for (const key of ['unitsTrained', 'unitsLost', 'buildingsBuilt', 'buildingsLost'])
  assert.equal(typeof over.result.players[0][key], 'number', key);
assert.deepEqual(Object.keys(over.result.players[0].resourcesGathered).sort(), ['gold', 'lumber', 'oil', 'stone']);
assert.deepEqual(ok(call('game_result', a.handle)), over.result);
assert.deepEqual(ok(call('game_stats', b.handle)).map((p) => p.id), [0, 1, 8]);

// Watch mode and the refusals of modes that come later.
const watched = ok(call('game_create', config({ mapSeed: 4, aiVsAiConfig: { stalemateTimeoutTicks: 40 } })));
assert.equal(watched.mode, 'AI_VS_AI');
assert.equal(watched.localPlayerId, -1);
ok(call('game_step_ticks', watched.handle, 40));
assert.deepEqual(ok(call('game_result', watched.handle)).reason, 'Absolute game time limit reached');
for (const extra of [{ missionId: 'dwarf_01' }, { multiplayerConfig: { mapSeed: 3 } }, { customMapData: '', mapType: 'river' }]) {
  const r = call('game_create', config(extra));
  assert.equal(r.ok, false, JSON.stringify(extra));
  assert.match(r.error, /not available yet/);
}
for (const h of [a, b, again, watched]) ok(call('game_destroy', h.handle));
console.log('game exports: seeds chosen at set-up, surrender, result and statistics checked');
