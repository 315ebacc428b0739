import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { DamageAnswer, DamageQuery } from '../engine/engine.js';
import { hoverTipLines } from './hover_tip.js';

const answer = (damage: number): DamageAnswer => ({ damage, damageType: 'siege', armorType: 'fortified', multiplier: 1.5, strongVs: [], weakVs: [] });

test('an enemy shows what each of our unit types deals, through the resolver', () => {
  const asked: DamageQuery[] = [];
  const resolve = (q: DamageQuery) => {
    asked.push(q);
    if (q.attackerUnitTypeId === 'dwarf_prop') throw new Error('unknown attacker unit type');
    return answer(q.attackerUnitTypeId === 'dwarf_battering_ram' ? 68 : 4);
  };
  const lines = hoverTipLines(
    { typeId: 'goblin_town_hall', isBuilding: true, hp: 599.5, maxHp: 600, hostile: true },
    ['dwarf_battering_ram', 'dwarf_miner', 'dwarf_battering_ram', 'dwarf_prop', 'dwarf_ironguard'],
    resolve,
  );
  assert.deepEqual(lines, ['Goblin Town Hall — 600 / 600', 'Dwarf Battering Ram deals 68 to this target', 'Dwarf Miner deals 4 to this target']);
  assert.deepEqual(asked[0], { attackerUnitTypeId: 'dwarf_battering_ram', targetBuildingTypeId: 'goblin_town_hall' });
  assert.equal(asked.length, 3, 'three distinct types at most, repeats skipped');
});

test('a friend shows only what it is', () => {
  const lines = hoverTipLines({ typeId: 'dwarf_miner', isBuilding: false, hp: 30, maxHp: 30, hostile: false }, ['dwarf_miner'], () => {
    throw new Error('not asked');
  });
  assert.deepEqual(lines, ['Dwarf Miner — 30 / 30']);
});
