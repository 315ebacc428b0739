import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ATTACK_HIGHLIGHT_MS, BattlefieldView, InputController, lineTiles, OrderPort } from './controller.js';
import { HeldKeys } from './keys.js';
import { SelEntity, Selection, SelectionWorld } from './selection.js';
import type { ClickAnswer, ClickQuery, PlacementAnswer, WireCommand } from '../engine/orders.js';

// One tile is 10 screen pixels; own units 1 and 2, an enemy 9; column 5 is forest.
const entities: SelEntity[] = [
  { id: 1, typeId: 'dwarf_miner', owner: 0, isBuilding: false, gridX: 1, gridY: 1, w: 1, h: 1, cls: 4 },
  { id: 2, typeId: 'dwarf_ironguard', owner: 0, isBuilding: false, gridX: 3, gridY: 1, w: 1, h: 1, cls: 3 },
  { id: 9, typeId: 'goblin_brawler', owner: 2, isBuilding: false, gridX: 8, gridY: 8, w: 1, h: 1, cls: 3 },
];
const world: SelectionWorld = {
  forEach: (fn) => entities.forEach(fn),
  get: (id) => entities.find((e) => e.id === id) ?? null,
  screenOf: (e) => [(e.gridX + 0.5) * 10, (e.gridY + 0.5) * 10],
  viewport: () => [200, 200],
};

function rig(placeable: (x: number, y: number) => Partial<PlacementAnswer> = () => ({})) {
  let now = 0;
  const clicks: ClickQuery[] = [];
  const issued: WireCommand[] = [];
  const refusals: string[] = [];
  const port: OrderPort = {
    click: (q): ClickAnswer => {
      clicks.push(q);
      const attack = q.mode === 'attack' && q.entityId === 9;
      return {
        commands: [{ type: attack ? 'attack' : 'move', entityIds: [...q.selection] }],
        marker: attack ? null : { x: q.x, y: q.y },
        highlight: attack ? 9 : null,
        acknowledge: true,
        sounds: [],
      };
    },
    issue: (c) => issued.push(c),
    placement: (buildingTypeId, x, y, selection) => ({
      buildingTypeId,
      ok: true,
      refusal: 'none',
      width: 2,
      height: 2,
      cost: { gold: 60, lumber: 20, stone: 0, oil: 0 },
      affordable: true,
      missing: null,
      builderIds: selection.filter((id) => id === 1),
      ...placeable(x, y),
    }),
  };
  const view: BattlefieldView = {
    tileAt: (sx, sy) => [sx / 10, sy / 10],
    terrainAt: (tx) => (tx === 5 ? 'trees' : 'grass'),
    inMap: (tx, ty) => tx >= 0 && ty >= 0 && tx < 20 && ty < 20,
    unitAt: () => null,
    now: () => now,
  };
  const selection = new Selection(world, { localPlayerId: 0 });
  const input = new InputController(selection, port, view, { refused: (name) => refusals.push(name) });
  const clickAt = (sx: number, sy: number, shift = false, button = 0) => {
    input.pointerDown(sx, sy, button, shift);
    input.pointerUp(sx, sy, button, shift);
  };
  return { input, selection, clicks, issued, refusals, clickAt, advance: (ms: number) => (now += ms) };
}

test('Shift pressed and released while a scroll key is held never leaves the key held', () => {
  const keys = new HeldKeys();
  keys.down({ code: 'ArrowRight' });
  keys.down({ code: 'ShiftLeft' });
  keys.up({ code: 'ArrowRight' }); // its text may differ with Shift; its code does not
  keys.up({ code: 'ShiftLeft' });
  assert.deepEqual(keys.scroll(), [0, 0]);
  assert.equal(keys.size, 0);
  keys.down({ code: 'KeyD' });
  keys.down({ code: 'ShiftRight' });
  keys.up({ code: 'KeyD' });
  assert.equal(keys.has('KeyD'), false, 'a letter pressed as "d" and released as "D"');
  keys.down({ code: 'ArrowLeft' });
  keys.down({ code: 'ArrowUp' });
  keys.down({ code: 'ArrowRight' });
  assert.deepEqual(keys.scroll(), [0, -1], 'opposite keys cancel');
});

test('clicks and drag boxes select; a right click orders the selection with a marker', () => {
  const { input, selection, clicks, clickAt } = rig();
  clickAt(15, 15);
  assert.deepEqual(selection.selectedIds, [1], 'the click on the miner');
  input.pointerDown(0, 0, 0, false);
  input.pointerMove(30, 10);
  assert.ok(input.dragBox, 'a drag draws a box');
  input.pointerMove(50, 30);
  input.pointerUp(50, 30, 0, false);
  assert.deepEqual([selection.selectedIds, input.dragBox], [[2, 1], null], 'the box took both own units, sorted');
  input.pointerDown(123, 47, 2, true);
  assert.deepEqual(clicks.at(-1), { mode: 'smart', selection: [2, 1], x: 12, y: 4, entityId: null, shift: true });
  assert.deepEqual(input.markers.map((m) => [m.x, m.y, m.kind]), [[12, 4, 'move']]);
  clickAt(100, 190);
  assert.deepEqual(selection.selectedIds, [], 'a click on open ground clears');
  input.pointerDown(120, 40, 2, false);
  assert.equal(clicks.length, 1, 'nothing selected: a right click orders nothing');
});

test('an order key waits for its target; the attack order highlights its target for one second', () => {
  const { input, selection, clicks, issued, clickAt, advance } = rig();
  selection.set([2]);
  assert.equal(input.key({ code: 'KeyA' }), true);
  assert.equal(input.mode, 'attack_move');
  const view = (input as unknown as { view: BattlefieldView }).view;
  view.unitAt = (sx, sy) => (Math.floor(sx / 10) === 8 && Math.floor(sy / 10) === 8 ? entities[2]! : null);
  clickAt(85, 85);
  assert.deepEqual([clicks.at(-1)?.mode, clicks.at(-1)?.entityId, input.mode], ['attack', 9, 'normal']);
  assert.equal(input.highlight?.id, 9);
  advance(ATTACK_HIGHLIGHT_MS - 1);
  input.expire(ATTACK_HIGHLIGHT_MS - 1);
  assert.ok(input.highlight, 'still highlighted');
  input.expire(ATTACK_HIGHLIGHT_MS);
  assert.equal(input.highlight, null);
  input.key({ code: 'KeyM' });
  input.pointerDown(50, 50, 2, false);
  assert.equal(input.mode, 'normal', 'a right click leaves a targeting mode');
  assert.equal(clicks.length, 1, '... without an order');
  input.key({ code: 'KeyS' });
  assert.deepEqual(issued.at(-1), { type: 'stop', entityIds: [2] });
  selection.set([9]);
  assert.equal(input.key({ code: 'KeyA' }), false, "the enemy's unit takes no orders");
});

test('placement: the footprint follows the cursor, a refused or unaffordable spot places nothing, Shift places several', () => {
  let blocked = false;
  let poor = false;
  const { input, selection, issued, refusals, clickAt } = rig((x) => ({
    ok: !(blocked || x > 10),
    refusal: blocked || x > 10 ? 'overlap' : 'none',
    affordable: !poor,
    missing: poor ? 'lumber' : null,
  }));
  selection.set([1, 2]);
  input.beginPlacement('dwarf_farm');
  input.pointerMove(64, 64);
  assert.deepEqual([input.placement?.x, input.placement?.y, input.placement?.ok], [6, 6, true], 'a 2x2 footprint under the cursor');
  input.pointerMove(150, 64);
  assert.equal(input.placement?.ok, false, 'red where it may not stand');
  clickAt(150, 64);
  poor = true;
  clickAt(64, 64);
  assert.deepEqual(refusals, ['placement-refused', 'not-enough-resources']);
  assert.equal(issued.length, 0);
  poor = false;
  clickAt(64, 64, true);
  clickAt(94, 64, true);
  assert.equal(input.mode, 'build_placement', 'Shift keeps placing');
  clickAt(34, 64);
  assert.equal(input.mode, 'normal');
  assert.deepEqual(
    issued.map((c) => [c['gridX'], c['gridY'], c['shiftQueued'], c['builderIds']]),
    [
      [6, 6, true, [1]],
      [9, 6, true, [1]],
      [3, 6, false, [1]],
    ],
  );
  input.beginPlacement('dwarf_farm');
  assert.equal(input.key({ code: 'Escape' }), true);
  assert.deepEqual([input.mode, input.placement], ['normal', null], 'Escape cancels');
  assert.equal(input.key({ code: 'Escape' }), false, 'in the normal mode Escape is the page\'s (its menu)');
});

test('the build key opens the worker\'s list and a list key starts placing its building', () => {
  const { input, selection } = rig();
  const port = input as unknown as { hooks: { buildChoices: () => string[] } };
  port.hooks.buildChoices = () => ['dwarf_farm', 'dwarf_barracks'];
  selection.set([1]);
  assert.equal(input.key({ code: 'KeyB' }), true);
  assert.deepEqual(input.openBuildList, ['dwarf_farm', 'dwarf_barracks']);
  assert.equal(input.key({ code: 'KeyW' }), true);
  assert.equal(input.mode, 'build_placement');
  input.onCardKey = (action) => action === 'card_0';
  input.cancelMode();
  assert.equal(input.key({ code: 'KeyQ' }), true, 'the command card takes its keys first');
  assert.equal(input.mode, 'normal');
});

test('a dragged wall or path is an L of tiles, placed up to the first one the stock cannot pay', () => {
  const cases: [string, [number, number, number, number], [number, number][]][] = [
    ['longer across: the row, then the end column', [0, 0, 3, 1], [[0, 0], [1, 0], [2, 0], [3, 0], [3, 1]]],
    ['longer down and backwards', [0, 0, -1, -3], [[0, 0], [0, -1], [0, -2], [0, -3], [-1, -3]]],
    ['a single tile', [2, 2, 2, 2], [[2, 2]]],
  ];
  for (const [name, [x0, y0, x1, y1], want] of cases) assert.deepEqual(lineTiles(x0, y0, x1, y1), want, name);

  let paid = 0;
  const { input, selection, issued, refusals } = rig((x) => ({ width: 1, height: 1, line: true, ok: x !== 2, affordable: paid < 3 }));
  const wrapped = input as unknown as { orders: { issue: (c: unknown) => void } };
  const issue = wrapped.orders.issue;
  wrapped.orders.issue = (c) => {
    paid++;
    issue(c);
  };
  selection.set([1]);
  input.beginPlacement('dwarf_wall');
  input.pointerMove(5, 5);
  input.pointerDown(5, 5, 0, false);
  input.pointerMove(65, 5);
  assert.equal(input.line?.length, 7, 'the line is previewed while dragging');
  input.pointerUp(65, 5, 0, false);
  assert.deepEqual(issued.map((c) => c['gridX']), [0, 1, 3], 'tile 2 is refused, the fourth wall is not paid for');
  assert.deepEqual(refusals, ['not-enough-resources']);
  assert.equal(input.mode, 'normal', 'a wall line ends the placement');
});

test('spells, items, tunnels and trade routes wait for the click that completes them', () => {
  const { input, issued, clickAt } = rig();
  const view = (input as unknown as { view: BattlefieldView }).view;
  view.unitAt = (sx, sy) => entities.find((e) => e.gridX === Math.floor(sx / 10) && e.gridY === Math.floor(sy / 10)) ?? null;
  const cases: { name: string; begin: () => void; clicks: [number, number][]; want: unknown }[] = [
    { name: 'a spell on an enemy', begin: () => input.beginSpellTargeting(2, 'fireball', 'enemy'), clicks: [[35, 15], [85, 85]],
      want: { type: 'cast_spell', casterId: 2, spellId: 'fireball', targetEntityId: 9 } },
    { name: 'a spell on a friend', begin: () => input.beginSpellTargeting(2, 'heal', 'friendly'), clicks: [[85, 85], [15, 15]],
      want: { type: 'cast_spell', casterId: 2, spellId: 'heal', targetEntityId: 1 } },
    { name: 'an item on the ground', begin: () => input.beginItemTargeting(2, 3, 'point'), clicks: [[72, 44]],
      want: { type: 'use_item', heroEntityId: 2, slotIndex: 3, targetX: 7, targetY: 4 } },
    { name: 'a tunnel exit', begin: () => input.beginTunnelExit(40), clicks: [[120, 60]],
      want: { type: 'place_tunnel_exit', entranceId: 40, gridX: 12, gridY: 6 } },
  ];
  for (const c of cases) {
    const before = issued.length;
    c.begin();
    for (const [x, y] of c.clicks) clickAt(x, y);
    assert.deepEqual(issued.slice(before), [c.want], c.name);
    assert.equal(input.mode, 'normal', `${c.name}: done`);
  }
  entities.push({ id: 30, typeId: 'dwarf_marketplace', owner: 0, isBuilding: true, gridX: 12, gridY: 12, w: 3, h: 3, cls: 5 });
  entities.push({ id: 31, typeId: 'dwarf_marketplace', owner: 0, isBuilding: true, gridX: 16, gridY: 12, w: 3, h: 3, cls: 5 });
  input.beginTradeRoute(7);
  clickAt(125, 125);
  assert.equal(input.mode, 'trade_set_dest');
  clickAt(5, 195); // open ground: still waiting
  clickAt(175, 135);
  assert.deepEqual(issued.at(-1), { type: 'assign_trade_route', unitId: 7, sourceEntityId: 30, destinationEntityId: 31 });
  entities.splice(-2);
  input.beginSpellTargeting(2, 'fireball', 'enemy');
  input.pointerDown(50, 50, 2, false);
  assert.deepEqual([input.mode, input.aiming], ['normal', null], 'a right click gives up aiming');
});
