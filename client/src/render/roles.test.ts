import { test } from 'node:test';
import assert from 'node:assert/strict';
import units from '../../../engine/rules/data/units.json';
import creepUnits from '../../../engine/rules/data/creep_units.json';
import buildings from '../../../engine/rules/data/buildings.json';
import races from '../../../engine/rules/data/races.json';
import { DrawCatalogue, KIND_NAMES, MOUNTED_UNITS, ROLE_NAMES, RoleName, UnitDefFacts } from './roles.js';

const catalogue = new DrawCatalogue([...units, ...creepUnits] as UnitDefFacts[], buildings, races);
const role = (id: string) => ROLE_NAMES[catalogue.roleOf(id)];
const kind = (id: string) => KIND_NAMES[catalogue.kindOf(id)];

test("every faction's roster is drawn by the role of its slot", () => {
  const bySlot: Record<string, RoleName> = {
    worker: 'worker', tradeCart: 'worker', melee: 'infantry', ranged: 'archer', caster: 'caster', healer: 'caster',
    siege: 'siege', ram: 'siege', flyer: 'flier', airFighter: 'flier', heavyFlyer: 'flier',
    navalWorker: 'ship', navalRanged: 'ship', navalHeavy: 'ship', navalStealth: 'ship', navalTransport: 'ship', merchantShip: 'ship',
  };
  assert.equal(races.length, 9);
  for (const r of races) {
    for (const [slot, want] of Object.entries(bySlot)) {
      const id = (r.units as Record<string, string>)[slot]!;
      assert.equal(role(id), want, `${r.race} ${slot} (${id})`);
    }
  }
});

test('heavy units split into riders, war machines and heavy foot', () => {
  const cases: [string, RoleName][] = [
    ['human_knight', 'cavalry'],
    ['goblin_warg_rider', 'cavalry'],
    ['dwarf_steam_tank', 'siege'],
    ['human_war_wagon', 'siege'],
    ['goblin_ogre_brute', 'infantry'],
    ['ratmen_stormvermin', 'infantry'],
  ];
  for (const [id, want] of cases) assert.equal(role(id), want, id);
  // The riders named by hand are real heavy units of the tables.
  const heavy = new Set(units.filter((u) => u.role === 'heavy').map((u) => u.id));
  for (const id of MOUNTED_UNITS) assert.ok(heavy.has(id), id);
});

test('buildings by kind, faction colours from the races table, unknown types drawn plainly', () => {
  const cases: [string, string][] = [
    ['dwarf_town_hall', 'hall'], ['dwarf_stronghold', 'hall'], ['dwarf_farm', 'housing'], ['goblin_barracks', 'military'],
    ['dwarf_tower', 'tower'], ['dwarf_lumber_mill', 'economy'], ['dwarf_runic_library', 'lore'], ['dwarf_dock', 'harbour'],
    ['dwarf_oil_rig', 'harbour'], ['dwarf_wall', 'wall'], ['dwarf_hero_shrine', 'other'],
  ];
  for (const [id, want] of cases) assert.equal(kind(id), want, id);
  assert.deepEqual(catalogue.factionRgb('dwarf'), [0xda, 0xa5, 0x20]);
  assert.equal(catalogue.factionRgb('nobody'), null);
  assert.equal(role('no_such_unit'), 'infantry');
  assert.equal(kind('no_such_building'), 'other');
});

test('a type hash is resolved once', () => {
  let asked = 0;
  const knight = {
    get unitTypeId() {
      asked++;
      return 'human_knight';
    },
  };
  assert.equal(ROLE_NAMES[catalogue.codeByHash(77, false, knight)], 'cavalry');
  assert.equal(ROLE_NAMES[catalogue.codeByHash(77, false, knight)], 'cavalry');
  assert.equal(asked, 1);
  // The same hash asked for a building is a different question.
  assert.equal(KIND_NAMES[catalogue.codeByHash(77, true, { unitTypeId: 'dwarf_farm' })], 'housing');
});
