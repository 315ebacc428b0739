import { test } from 'node:test';
import assert from 'node:assert/strict';
import races from '../../../engine/rules/data/races.json';
import units from '../../../engine/rules/data/units.json';
import { ARMY_FIELD, withArmies } from './play_checks.js';

test('the measured armies fill the open field without overlapping, half for each side', () => {
  const map = JSON.stringify({ v: 2, meta: { size: 192 }, units: [{ t: 'neutral_air_dummy', x: 1, y: 1, p: 8 }] });
  const size = new Map(units.map((u) => [u.id, [u.gridWidth ?? 1, u.gridHeight ?? 1] as const]));
  const [fx, fy, fw, fh] = ARMY_FIELD;
  for (const [owners, count] of [[[0, 1], 400], [[0, 0], 400], [[0, 1], 7]] as const) {
    const { text, centre } = withArmies(map, count, ['undead', 'dwarf'], races, units, owners);
    const placed = (JSON.parse(text) as { units: { t: string; x: number; y: number; p: number }[] }).units;
    assert.deepEqual(placed[0], { t: 'neutral_air_dummy', x: 1, y: 1, p: 8 }, 'the map keeps its own units');
    const army = placed.slice(1);
    assert.equal(army.length, count);
    const taken = new Set<number>();
    for (const u of army) {
      const [w, h] = size.get(u.t) ?? [1, 1];
      assert.ok(u.x >= fx && u.y >= fy && u.x + w <= fx + fw && u.y + h <= fy + fh, `${u.t} at ${u.x},${u.y} lies outside the field`);
      for (let dy = 0; dy < h; dy++) for (let dx = 0; dx < w; dx++) {
        const k = (u.y + dy) * 1000 + u.x + dx;
        assert.ok(!taken.has(k), `${u.t} at ${u.x},${u.y} overlaps`);
        taken.add(k);
      }
    }
    // Each side on its own half, of its own faction.
    const left = army.filter((u) => u.x < fx + fw / 2);
    assert.equal(left.length, Math.ceil(count / 2));
    assert.ok(left.every((u) => u.p === owners[0] && u.t.startsWith('undead_')));
    assert.ok(army.filter((u) => u.x >= fx + fw / 2).every((u) => u.p === owners[1] && u.t.startsWith('dwarf_')));
    assert.deepEqual(centre, [fx + fw / 2, fy + fh / 2]);
  }
});
