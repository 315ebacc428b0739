// The exports the in-match panels read: the local player's stock, the command card and an
// entity's panel facts, display names, and the match's events kept for the presentation in
// emission order (only the watched names). Reading them changes nothing in the match, now or
// later: a match watched and read all along keeps the state hash of one that is not.
// Usage: node hud_exports.mjs WASM_DIR MAP_FILE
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
      mapSeed: 9,
      slots: [
        { playerId: 0, kind: 'human', race: 'dwarf' },
        { playerId: 1, kind: 'ai', race: 'goblin', difficulty: 'easy' },
      ],
    }),
  ),
);
const h = game.handle;
let hall = 0;
for (let id = 1; id < 400 && !hall; id++) {
  const d = ok(call('game_entity_details', h, id));
  if (d && d.owner === 0 && d.typeId === 'dwarf_town_hall') hall = id;
}
assert.ok(hall > 0, 'no town hall of seat 0');

// Reading the panels and watching events leaves the match as it was.
const hash0 = ok(call('game_state_hash', h));
const stock = ok(call('game_player_state', h));
assert.deepEqual([stock.playerId, stock.race, stock.gold], [0, 'dwarf', 400]);
const card = ok(call('game_command_card', h, JSON.stringify([hall])));
assert.equal(card.kind, 'building');
assert.equal(card.train.find((e) => e.id === 'dwarf_miner')?.ok, true);
assert.deepEqual(ok(call('game_display_names', h, JSON.stringify(['dwarf_farm', 'no_such_id']))), { dwarf_farm: 'Mushroom Farm', no_such_id: 'no_such_id' });
ok(call('game_watch_events', h, JSON.stringify(['unit-trained', 'not-enough-food'])));
assert.deepEqual(ok(call('game_state_hash', h)), hash0);

// Trains past the population cap: the engine's refusals and the finished miners come out in order.
const room = stock.maxPopulation - stock.population;
for (let i = 0; i < room + 2; i++) ok(call('game_issue', h, JSON.stringify({ type: 'train', buildingEntityId: hall, unitTypeId: 'dwarf_miner' })));
let drained = ok(call('game_drain_events', h));
assert.deepEqual(drained.events.map((e) => e.name), ['not-enough-food', 'not-enough-food']);
assert.deepEqual(drained.events[0].payload, { playerId: 0 });
assert.equal(ok(call('game_player_state', h)).gold, 400 - 50 * room);
const details = ok(call('game_entity_details', h, hall));
assert.equal(details.queue.length, room);
assert.deepEqual([details.queue[0].kind, details.queue[0].name], ['unit', 'Miner']);
ok(call('game_step_ticks', h, 20 * 41));
drained = ok(call('game_drain_events', h));
assert.ok(drained.events.length >= 1 && drained.events.every((e) => e.name === 'unit-trained'), JSON.stringify(drained.events).slice(0, 300));
assert.deepEqual(ok(call('game_drain_events', h)).events, []);

// Two matches alike, one watched and read by the panels every 20 ticks: they stay alike.
const config = JSON.parse(JSON.stringify({
  customMapData: readFileSync(mapFile, 'utf8'),
  mapSeed: 11,
  slots: [
    { playerId: 0, kind: 'ai', race: 'dwarf', difficulty: 'hard' },
    { playerId: 1, kind: 'ai', race: 'goblin', difficulty: 'hard' },
  ],
}));
const plain = ok(call('game_create', JSON.stringify(config))).handle;
const watched = ok(call('game_create', JSON.stringify(config))).handle;
ok(call('game_watch_events', watched, JSON.stringify(['play-sound', 'entity-attacked', 'building-complete', 'unit-trained', 'not-enough-resources'])));
let seen = 0;
for (let step = 0; step < 60; step++) {
  ok(call('game_step_ticks', plain, 20));
  ok(call('game_step_ticks', watched, 20));
  seen += ok(call('game_drain_events', watched)).events.length;
  ok(call('game_player_state', watched));
  ok(call('game_command_card', watched, JSON.stringify([hall, hall + 1, hall + 2])));
  ok(call('game_entity_details', watched, hall));
}
assert.ok(seen > 0, 'the computer players did nothing to watch in 1,200 ticks');
assert.deepEqual(ok(call('game_state_hash', watched)), ok(call('game_state_hash', plain)));
ok(call('game_destroy', plain));
ok(call('game_destroy', watched));

refused(call('game_command_card', h, JSON.stringify([1.5])), /positive integers/);
refused(call('game_command_card', h, '{"ids": 1}'), /list of entity ids/);
refused(call('game_watch_events', h, JSON.stringify([7])), /strings/);
ok(call('game_destroy', h));
refused(call('game_drain_events', h), /no match/);
console.log('hud exports: ok');
