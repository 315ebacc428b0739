import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entityAtTile, SelEntity, Selection, SelectionChange, SelectionWorld } from './selection.js';

/** A battlefield of listed entities seen from above: one tile is 10 screen pixels, the screen 200 x 200. */
class Field implements SelectionWorld {
  entities: SelEntity[] = [];
  add(id: number, typeId: string, x: number, y: number, more: Partial<SelEntity> = {}): this {
    const isBuilding = more.isBuilding ?? false;
    this.entities.push({ id, typeId, owner: 0, isBuilding, gridX: x, gridY: y, w: 1, h: 1, cls: isBuilding ? 5 : 3, ...more });
    return this;
  }
  kill(id: number): void {
    this.entities = this.entities.filter((e) => e.id !== id);
  }
  forEach(fn: (e: SelEntity) => void): void {
    this.entities.forEach(fn);
  }
  get(id: number): SelEntity | null {
    return this.entities.find((e) => e.id === id) ?? null;
  }
  screenOf(e: SelEntity): [number, number] {
    return [(e.gridX + e.w / 2) * 10, (e.gridY + e.h / 2) * 10];
  }
  viewport(): [number, number] {
    return [200, 200];
  }
}

const building = (w = 2, h = 2): Partial<SelEntity> => ({ isBuilding: true, w, h, cls: 5 });

function setUp(field: Field, localPlayerId = 0) {
  const sel = new Selection(field, { localPlayerId });
  const changes: SelectionChange[] = [];
  sel.onChange((c) => changes.push(c));
  return { sel, changes };
}

test('a control group recalls only its living members, and a second recall within 400 ms centres on them', () => {
  const f = new Field().add(1, 'dwarf_ironguard', 2, 2).add(2, 'dwarf_ironguard', 4, 2).add(3, 'dwarf_ironguard', 6, 4);
  const { sel } = setUp(f);
  sel.set([1, 2, 3]);
  assert.equal(sel.digit(3, true, 0), null, 'Ctrl+3 stores the group');
  sel.clear();
  f.kill(2);
  assert.equal(sel.digit(3, false, 1000), null, 'a first recall does not centre');
  assert.deepEqual(sel.selectedIds, [1, 3], 'the dead member is gone');
  assert.deepEqual(sel.digit(3, false, 1300), { x: 4.5, y: 3.5 }, 'the mean of the members\' centres');
  assert.equal(sel.digit(3, false, 2000), null, 'too late for a double recall');
  assert.equal(sel.digit(4, false, 2100), null, 'an empty group changes nothing');
  assert.deepEqual(sel.selectedIds, [1, 3]);
});

test('with only buildings selected the digits do not recall groups', () => {
  const f = new Field().add(1, 'dwarf_ironguard', 2, 2).add(10, 'dwarf_barracks', 8, 8, building());
  const { sel } = setUp(f);
  sel.set([1]);
  sel.digit(1, true, 0);
  sel.set([10]);
  sel.digit(1, false, 100);
  assert.deepEqual(sel.selectedIds, [10]);
  sel.digit(2, true, 200);
  sel.set([1]);
  sel.digit(2, false, 300);
  assert.deepEqual(sel.selectedIds, [10], 'a group of buildings is recalled from a unit selection');
});

test('a drag box takes its units over buildings, else the largest group of one building type', () => {
  const f = new Field()
    .add(10, 'dwarf_barracks', 0, 0, building(3, 3))
    .add(11, 'dwarf_barracks', 4, 0, building(3, 3))
    .add(12, 'dwarf_farm', 0, 5, building())
    .add(13, 'dwarf_farm', 3, 5, building())
    .add(14, 'dwarf_farm', 6, 5, building())
    .add(20, 'dwarf_ironguard', 1, 9)
    .add(21, 'goblin_brawler', 2, 9, { owner: 2 })
    .add(22, 'dwarf_ironguard', 3, 9, { isCorpse: true });
  const { sel } = setUp(f);
  const cases: { name: string; rect: [number, number, number, number]; want: number[] }[] = [
    { name: 'two barracks and three farms: the farms', rect: [0, 0, 90, 80], want: [12, 13, 14] },
    { name: 'units and buildings: only the own living units', rect: [0, 0, 90, 100], want: [20] },
    { name: 'one building type: all of them', rect: [0, 0, 80, 40], want: [10, 11] },
    { name: 'equally large groups: the first found', rect: [0, 0, 20, 70], want: [10] },
    { name: 'drawn from bottom right to top left', rect: [90, 100, 0, 0], want: [20] },
    { name: 'nothing inside: empty', rect: [150, 150, 190, 190], want: [] },
  ];
  for (const c of cases) {
    sel.box({ x0: c.rect[0], y0: c.rect[1], x1: c.rect[2], y1: c.rect[3] });
    assert.deepEqual(sel.selectedIds, c.want, c.name);
  }
});

test('a double click selects every own entity of that type in view, and none off screen', () => {
  const f = new Field()
    .add(1, 'dwarf_spearman', 2, 2)
    .add(2, 'dwarf_spearman', 15, 15)
    .add(3, 'dwarf_spearman', 25, 5) // off screen
    .add(4, 'dwarf_spearman', 5, 5, { owner: 2 })
    .add(5, 'dwarf_crossbowman', 6, 6);
  const { sel, changes } = setUp(f);
  const spear = f.get(1)!;
  sel.click(spear, 2, 2, 'grass', false, 1000);
  assert.deepEqual(sel.selectedIds, [1]);
  sel.click(spear, 2, 2, 'grass', false, 1250);
  assert.deepEqual(sel.selectedIds, [1, 2]);
  sel.click(spear, 2, 2, 'grass', false, 1400);
  assert.deepEqual(sel.selectedIds, [1], 'the click memory was reset: a third click is a single one');
  sel.click(spear, 2, 2, 'grass', false, 1800);
  assert.deepEqual(sel.selectedIds, [1], 'too slow for a double click');
  assert.ok(changes.every((c) => c.fromClick));
});

test('clicks: Shift toggles within units or within one building type; enemies are inspected alone; resource tiles', () => {
  const f = new Field()
    .add(1, 'dwarf_ironguard', 2, 2)
    .add(2, 'dwarf_crossbowman', 4, 2)
    .add(10, 'dwarf_farm', 8, 8, building())
    .add(11, 'dwarf_farm', 11, 8, building())
    .add(12, 'dwarf_barracks', 14, 8, building(3, 3))
    .add(30, 'goblin_brawler', 6, 6, { owner: 2 });
  const { sel, changes } = setUp(f);
  const click = (id: number | null, shift: boolean, terrain = 'grass', now = 0) =>
    sel.click(id === null ? null : f.get(id), 0, 0, terrain, shift, now);
  click(1, false);
  click(2, true, 'grass', 1000);
  assert.deepEqual(sel.selectedIds, [2, 1], 'added and sorted: ranged before melee');
  click(1, true, 'grass', 2000);
  assert.deepEqual(sel.selectedIds, [2], 'Shift on a selected unit removes it');
  click(10, true, 'grass', 3000);
  assert.deepEqual(sel.selectedIds, [10], 'a building by Shift: the units leave');
  click(11, true, 'grass', 4000);
  click(12, true, 'grass', 5000);
  assert.deepEqual(sel.selectedIds, [12], 'another building type by Shift starts over');
  click(30, false, 'grass', 6000);
  assert.deepEqual(sel.selectedIds, [30], 'an enemy is selected alone, for a look');
  click(30, true, 'grass', 7000);
  assert.deepEqual(sel.selectedIds, [30]);
  sel.click(null, 7, 3, 'trees', false, 8000);
  assert.deepEqual([sel.selectedIds, sel.selectedTile], [[], { x: 7, y: 3, terrain: 'trees' }]);
  assert.deepEqual(changes.at(-1)?.tile, { x: 7, y: 3, terrain: 'trees' });
  sel.click(null, 7, 3, 'grass', true, 9000);
  assert.ok(sel.selectedTile, 'Shift on empty ground keeps what is selected');
  sel.click(null, 7, 3, 'grass', false, 10000);
  assert.equal(sel.selectedTile, null);
});

test('an observer selects and boxes any seat but no neutral entity', () => {
  const f = new Field().add(1, 'dwarf_ironguard', 1, 1, { owner: 3 }).add(2, 'sheep', 2, 1, { owner: -1 });
  const { sel } = setUp(f, -1);
  sel.box({ x0: 0, y0: 0, x1: 50, y1: 50 });
  assert.deepEqual(sel.selectedIds, [1]);
});

test('subgroup order, cycling and the primary', () => {
  const f = new Field()
    .add(5, 'dwarf_miner', 1, 1, { cls: 4 })
    .add(4, 'dwarf_crossbowman', 2, 1, { cls: 2 })
    .add(3, 'dwarf_crossbowman', 3, 1, { cls: 2 })
    .add(2, 'dwarf_cleric', 4, 1, { cls: 1 })
    .add(1, 'dwarf_hero_thane', 5, 1, { cls: 0 });
  const { sel } = setUp(f);
  sel.set([5, 4, 3, 2, 1]);
  assert.deepEqual(sel.selectedIds, [1, 2, 3, 4, 5], 'hero, healer, archers, worker');
  assert.deepEqual(sel.subgroups().map((g) => g.typeId), ['dwarf_hero_thane', 'dwarf_cleric', 'dwarf_crossbowman', 'dwarf_miner']);
  sel.cycleSubgroup(1);
  assert.deepEqual(sel.selectedIds, [2, 3, 4, 5, 1]);
  assert.equal(sel.activeSubgroup, 'dwarf_cleric');
  sel.cycleSubgroup(-1);
  sel.cycleSubgroup(-1);
  assert.deepEqual(sel.selectedIds, [5, 1, 2, 3, 4], 'backwards, wrapping');
  sel.makePrimary(4);
  assert.deepEqual(sel.selectedIds, [4, 3, 5, 1, 2], 'the entity, its subgroup, then the others');
  sel.deselect(3);
  assert.deepEqual(sel.selectedIds, [4, 5, 1, 2], 'dropping one keeps the order');
});

test('the entity at a tile: a unit over the building it stands in, corpses never', () => {
  const f = new Field()
    .add(10, 'dwarf_farm', 2, 2, building())
    .add(1, 'dwarf_ironguard', 3, 3, { isCorpse: true })
    .add(2, 'dwarf_miner', 3, 3)
    .add(20, 'mana_pool', 8, 8, { isMagicPool: true, w: 3, h: 3 });
  assert.equal(entityAtTile(f, 3, 3)?.id, 2);
  assert.equal(entityAtTile(f, 2, 2)?.id, 10);
  assert.equal(entityAtTile(f, 9, 9)?.id, 20);
  assert.equal(entityAtTile(f, 0, 0), null);
});
