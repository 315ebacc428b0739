// The input exports of the engine module: commands are issued as the local player whatever they
// claim, the placement answer (explored ground only, the cost, what is short), the selection
// classes, and a state hash that clicks without orders leave alone.
// Usage: node input_exports.mjs WASM_DIR MAP_FILE
// Exit status 77 (skipped) when the WebAssembly outputs have not been built.
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { loadEngineOrSkip, ok, refused } from './engine_loader.mjs';

const [wasmDir, mapFile] = process.argv.slice(2);
const { call } = await loadEngineOrSkip(wasmDir);

const game = ok(
  call(
    'game_create',
    JSON.stringify({
      customMapData: readFileSync(mapFile, 'utf8'),
      mapSeed: 5,
      slots: [
        { playerId: 0, kind: 'human', race: 'dwarf' },
        { playerId: 1, kind: 'ai', race: 'goblin', difficulty: 'easy' },
      ],
    }),
  ),
);
const h = game.handle;
const [sx, sy] = game.players.find((p) => p.id === 0).start;

// Placement: the far corner is not explored; the cost is the farm's; nothing selected, no builders.
const far = ok(call('game_placement', h, JSON.stringify({ buildingTypeId: 'dwarf_farm', x: sx < game.width / 2 ? game.width - 3 : 0, y: sy < game.height / 2 ? game.height - 3 : 0 })));
assert.deepEqual([far.ok, far.refusal, far.width, far.height], [false, 'not-explored', 2, 2]);
assert.ok(far.cost.gold > 0 || far.cost.lumber > 0, JSON.stringify(far.cost));
assert.deepEqual(far.builderIds, []);
const poor = ok(call('game_placement', h, JSON.stringify({ buildingTypeId: 'dwarf_fortress', x: sx, y: sy })));
assert.equal(poor.affordable, false, 'a fortress at the start is beyond the starting stock');
assert.ok(poor.missing === 'resources' || typeof poor.missing === 'string');
refused(call('game_placement', h, JSON.stringify({ buildingTypeId: 'no_such_building', x: 1, y: 1 })), /unknown building type/);
refused(call('game_placement', h, JSON.stringify({ buildingTypeId: 'dwarf_farm', x: 1.5, y: 1 })), /x must be a whole number/);

// Classes for the subgroup order.
assert.deepEqual(ok(call('game_selection_classes', h, JSON.stringify(['dwarf_cleric', 'dwarf_crossbowman', 'dwarf_miner']))), {
  dwarf_cleric: 1,
  dwarf_crossbowman: 2,
  dwarf_miner: 4,
});

// A click that orders nothing (an id that is nobody's) leaves the hash as it was.
const before = ok(call('game_state_hash', h));
const none = ok(call('game_click', h, JSON.stringify({ mode: 'smart', selection: [999999], x: sx, y: sy, shift: false, issue: true })));
assert.deepEqual(none.commands, []);
assert.deepEqual(ok(call('game_state_hash', h)), before);
refused(call('game_click', h, JSON.stringify({ mode: 'dance', selection: [], x: 0, y: 0 })), /unknown click mode/);

// An issued command acts for the local player: a surrender that names the other seat is ours.
refused(call('game_issue', h, JSON.stringify({ type: 'move', entityIds: [1], targetX: -4, targetY: 0 })), /targetX/);
const issued = ok(call('game_issue', h, JSON.stringify({ type: 'surrender', playerId: 1 })));
assert.equal(issued.playerId, 0);
assert.equal(ok(call('game_info', h)).state, 'DEFEAT');
console.log('input exports: ok');
