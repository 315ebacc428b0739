#!/usr/bin/env node
// Writes engine/rules/data/upgrades.json, the research table of the nine races, from the
// research baseline below (engine/rules/README.md explains it) and the unit, building and race
// tables beside it. The written file is what the engine reads; this script is how it is
// authored: edit the tables here, run the script, review the diff of the JSON.
//
// Usage: node scripts/author-upgrades.mjs           rewrite the table
//        node scripts/author-upgrades.mjs --check   exit 1 when the table differs from what the
//                                                   script would write (CI runs this)
//
// Where each research is offered comes from the buildings' `researches` lists, so the two
// tables cannot disagree. Shared lines are priced once, in the terms of the reference races
// (humans and dwarves), and each race pays in its own materials at its own pace (RACE_SHAPE).
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const DATA = resolve(here, '..', 'engine', 'rules', 'data');
const OUT = join(DATA, 'upgrades.json');

const units = JSON.parse(readFileSync(join(DATA, 'units.json'), 'utf8'));
const buildings = JSON.parse(readFileSync(join(DATA, 'buildings.json'), 'utf8'));
const races = JSON.parse(readFileSync(join(DATA, 'races.json'), 'utf8'));

const RACES = ['dwarf', 'goblin', 'ratmen', 'lizardmen', 'wood_elf', 'high_elf', 'dark_elf', 'human', 'undead'];
const ELVES = ['wood_elf', 'high_elf', 'dark_elf'];

const fail = (message) => {
  console.error(`author-upgrades: ${message}`);
  process.exit(1);
};

// ---------------------------------------------------------------------------------------------
// Lookups over the other tables

const buildingById = new Map(buildings.map((b) => [b.id, b]));
const siteOf = new Map();
for (const b of buildings) for (const r of b.researches ?? []) siteOf.set(r, b.id);
const raceConfig = new Map(races.map((r) => [r.race, r]));
const slot = (race, name) => raceConfig.get(race).units[name];
const unitsOf = (race, pred) => units.filter((u) => u.race === race && pred(u)).map((u) => u.id);

// The race's town hall of tier 2 and 3: the upgrade chain of `<race>_town_hall`.
function hall(race, tier) {
  let id = `${race}_town_hall`;
  for (let t = 1; t < tier; t++) {
    const to = buildingById.get(id)?.upgradesTo;
    id = Array.isArray(to) ? to[0] : to;
    if (!id) fail(`${race} has no town hall of tier ${tier}`);
  }
  return id;
}

// Unit groups the shared lines apply to, in unit-table order.
const MELEE = (u) => u.role === 'melee' || u.role === 'heavy';
const RANGED_ALL = (u) => u.role === 'ranged' || u.role === 'siege';
const RANGED_SHOOTERS = (u) => RANGED_ALL(u) && u.isRanged;
const AIR = (u) => ['flyer', 'air_fighter', 'heavy_flyer'].includes(u.role);
const SHIPS = (u) => u.isNaval;
const ARMED_SHIPS = (u) => u.isNaval && u.damage > 0;
const CASTERS = (u) => u.mana > 0;
const ARMY = (u) => ['melee', 'ranged', 'heavy', 'siege', 'caster', 'healer', 'flyer', 'air_fighter', 'heavy_flyer'].includes(u.role);
const WORKERS = (u) => u.role === 'worker';
const ALL = () => true;

// ---------------------------------------------------------------------------------------------
// Prices

// How each race pays for shared research: the share of the reference price's stone paid in
// lumber instead (and of lumber paid in stone), and the research-time factor (the race's
// building-time factor). Totals never change, so every race pays the same for the same effect.
const RACE_SHAPE = {
  dwarf: { stoneToLumber: 0, lumberToStone: 0, time: 1.0 },
  goblin: { stoneToLumber: 0.5, lumberToStone: 0, time: 0.85 },
  ratmen: { stoneToLumber: 0.25, lumberToStone: 0, time: 0.8 },
  lizardmen: { stoneToLumber: 0, lumberToStone: 0.25, time: 1.1 },
  wood_elf: { stoneToLumber: 0.75, lumberToStone: 0, time: 1.0 },
  high_elf: { stoneToLumber: 0.5, lumberToStone: 0, time: 1.05 },
  dark_elf: { stoneToLumber: 0.5, lumberToStone: 0, time: 0.95 },
  human: { stoneToLumber: 0, lumberToStone: 0, time: 1.0 },
  undead: { stoneToLumber: 0.25, lumberToStone: 0, time: 1.05 },
};

const round5 = (x) => Math.floor(x / 5 + 0.5) * 5;
const cost = ([gold, lumber, stone, oil]) => ({ gold, lumber, stone, oil });

function shapedCost(race, [gold, lumber, stone, oil]) {
  const s = RACE_SHAPE[race];
  const toLumber = round5(stone * s.stoneToLumber);
  const toStone = round5(lumber * s.lumberToStone);
  return cost([gold, lumber - toStone + toLumber, stone - toLumber + toStone, oil]);
}
const shapedTime = (race, seconds) => round5(seconds * RACE_SHAPE[race].time);

// ---------------------------------------------------------------------------------------------
// Names of the shared lines, per race. A string gets " I", " II", " III" for its levels; a list
// names each level.

const NUMERALS = ['I', 'II', 'III'];
const LINE_NAMES = {
  dwarf: {
    attack: ['Sharpened Blades', 'Tempered Blades', 'Runeforged Blades'],
    armor: ['Riveted Mail', 'Forged Plate', 'Mountainheart Plate'],
    ranged_attack: ['Weighted Bolts', 'Steel-Tipped Bolts', 'Deep-Iron Bolts'],
    ranged_armor: ['Leather Jerkins', 'Chain Jerkins', 'Gromril Jerkins'],
    air_attack: 'Rotor Guns',
    air_armor: 'Plated Fuselage',
    ship_armor: 'Iron Hulls',
    ship_damage: 'Heavy Deck Guns',
    ship_speed: 'Steam Boilers',
    mana_regen: 'Rune Meditation',
    spell_power: 'Deep Runes',
    magic_resist: 'Warding Sigils',
  },
  goblin: {
    attack: ['Jagged Cleavers', 'Spiked Cleavers', 'Wicked Cleavers'],
    armor: ['Scrap Plating', 'Bolted Scrap', 'Junkyard Fortress'],
    ranged_attack: ['Bigger Bombs', 'Nastier Bombs', 'Biggest Bombs'],
    ranged_armor: ['Padded Rags', 'Pot-Lid Shields', 'Tin Helmets'],
    air_attack: 'Beak Spurs',
    air_armor: 'Hide Saddles',
    ship_armor: 'Patched Hulls',
    ship_damage: 'Rusty Rams',
    ship_speed: 'Extra Oars',
    mana_regen: 'Spirit Fasting',
    spell_power: 'Ancestor Whispers',
    magic_resist: 'Lucky Charms',
  },
  ratmen: {
    attack: ['Rusted Blades', 'Serrated Blades', 'Warp-Etched Blades'],
    armor: ['Scavenged Mail', 'Riveted Scraps', 'Warpforged Plate'],
    ranged_attack: ['Cracked Rounds', 'Warp Slugs', 'Tainted Slugs'],
    ranged_armor: ['Hide Wraps', 'Tunnel Leathers', 'Gutter Plate'],
    air_attack: 'Barbed Talons',
    air_armor: 'Stitched Wings',
    ship_armor: 'Tarred Hulls',
    ship_damage: 'Warp Cannons',
    ship_speed: 'Treadmill Drives',
    mana_regen: 'Warp Breathing',
    spell_power: 'Warpstone Dust',
    magic_resist: 'Grey Talismans',
  },
  lizardmen: {
    attack: ['Obsidian Edges', 'Sunstone Edges', 'Celestial Edges'],
    armor: ['Thick Scales', 'Stone Scales', 'Ancestral Scales'],
    ranged_attack: ['Barbed Darts', 'Venomed Darts', 'Serpent Darts'],
    ranged_armor: ['Skink Hides', 'Reed Shields', 'Jade Shields'],
    air_attack: 'Razor Beaks',
    air_armor: 'Hardened Crests',
    ship_armor: 'Carved Hulls',
    ship_damage: 'Sun Ballistae',
    ship_speed: 'Tide Glyphs',
    mana_regen: 'Starlit Vigil',
    spell_power: 'Glyphs of Power',
    magic_resist: 'Old Ones\' Ward',
  },
  wood_elf: {
    attack: ['Leafblade Edges', 'Thornsteel Edges', 'Heartwood Edges'],
    armor: ['Barkweave', 'Ironbark', 'Elderbark'],
    ranged_attack: ['Hawk Fletching', 'Ash Shafts', 'Wildwood Shafts'],
    ranged_armor: ['Moss Cloaks', 'Leafmail', 'Greenwarden Mail'],
    air_attack: 'Talon Rings',
    air_armor: 'Feather Barding',
    ship_armor: 'Living Hulls',
    ship_damage: 'Thornshot Ballistae',
    ship_speed: 'River Song',
    mana_regen: 'Dew of the Glade',
    spell_power: 'Wild Attunement',
    magic_resist: 'Rootwards',
  },
  high_elf: {
    attack: ['Silvered Blades', 'Starsteel Blades', 'Sunforged Blades'],
    armor: ['Scale Mail', 'Ithil Plate', 'Dawnguard Plate'],
    ranged_attack: ['Moonsilver Tips', 'Starlight Tips', 'Sunfire Tips'],
    ranged_armor: ['Silk Gambesons', 'Elven Chain', 'Radiant Chain'],
    air_attack: 'Gilded Talons',
    air_armor: 'Mithril Barding',
    ship_armor: 'Swan Hulls',
    ship_damage: 'Sea-Guard Ballistae',
    ship_speed: 'Windcaller Sails',
    mana_regen: 'Aetheric Flow',
    spell_power: 'Crystal Focus',
    magic_resist: 'Luminous Wards',
  },
  dark_elf: {
    attack: ['Blackened Blades', 'Barbed Blades', 'Nightsteel Blades'],
    armor: ['Shadowmail', 'Obsidian Plate', 'Dreadplate'],
    ranged_attack: ['Serrated Bolts', 'Cruel Bolts', 'Soulbane Bolts'],
    ranged_armor: ['Shade Leathers', 'Nightweave', 'Umbral Weave'],
    air_attack: 'Cruel Talons',
    air_armor: 'Dusk Barding',
    ship_armor: 'Black Ark Hulls',
    ship_damage: 'Reaper Bolt Throwers',
    ship_speed: 'Corsair Rigging',
    mana_regen: 'Dark Communion',
    spell_power: 'Forbidden Lore',
    magic_resist: 'Hexwards',
  },
  human: {
    attack: ['Honed Swords', 'Steel Swords', 'Masterwork Swords'],
    armor: ['Chain Mail', 'Plate Mail', 'Gothic Plate'],
    ranged_attack: ['Bodkin Points', 'Yew Longbows', 'Master Fletching'],
    ranged_armor: ['Gambesons', 'Brigandines', 'Pavise Shields'],
    air_attack: 'Lance Tips',
    air_armor: 'Griffin Barding',
    ship_armor: 'Oak Hulls',
    ship_damage: 'Naval Cannons',
    ship_speed: 'Square Rigging',
    mana_regen: 'Prayer Vigil',
    spell_power: 'Arcane Study',
    magic_resist: 'Blessed Symbols',
  },
  undead: {
    attack: ['Rusted Blades', 'Grave Blades', 'Cursed Blades'],
    armor: ['Bone Plating', 'Tomb Plate', 'Wight Plate'],
    ranged_attack: ['Bone Arrows', 'Barrow Arrows', 'Wailing Arrows'],
    ranged_armor: ['Rotted Leathers', 'Shroud Wraps', 'Deathmail'],
    air_attack: 'Carrion Claws',
    air_armor: 'Ossified Wings',
    ship_armor: 'Bone Hulls',
    ship_damage: 'Skull Cannons',
    ship_speed: 'Drowned Oarsmen',
    mana_regen: 'Dark Meditation',
    spell_power: 'Necromantic Tomes',
    magic_resist: 'Grave Wards',
  },
};

function lineName(race, line, level, levels) {
  const n = LINE_NAMES[race][line];
  if (Array.isArray(n)) return n[level - 1];
  return levels > 1 ? `${n} ${NUMERALS[level - 1]}` : n;
}

// Names of the single shared research, with a few race voices.
const SINGLE_NAMES = {
  lumber_speed: { default: 'Sharpened Axes', ratmen: 'Gnawing Teeth', undead: 'Tireless Hands', wood_elf: 'Treesinging' },
  mining_speed: { default: 'Improved Picks', dwarf: 'Deep Delving', goblin: 'Pickaxe Rush', ratmen: 'Tunnel Gnawing' },
  gold_carry: { default: 'Sturdy Satchels', dwarf: 'Ore Sacks', goblin: 'Bigger Pockets', ratmen: 'Hoarder Sacks' },
  night_vision: { default: 'Night Vision', undead: 'Eyes of the Grave', ratmen: 'Tunnel Eyes' },
  ground_strike: { default: 'Ground Strike' },
  cartography: { default: 'Cartography', dwarf: 'Deep Charts', lizardmen: 'Star Charts' },
  counter_scrying: { default: 'Counter-Scrying' },
  sonar: { default: 'Sonar Pulse' },
  sub_cloak: { default: 'Silent Running' },
  true_sight: { default: 'True Sight' },
  road_upgrade: { default: 'Paved Roads', undead: 'Bone Roads', wood_elf: 'Moss Paths' },
  wall_fortification: { default: 'Wall Fortification' },
  building_reinforcement: { default: 'Building Reinforcement' },
  gear_shop: { default: 'Gear Smithing' },
  arrow_fletching: { default: 'Arrow Fletching', dwarf: 'Long Stocks' },
  quiver: { default: 'Deep Quivers', dwarf: 'Repeating Cranks' },
  dual_training: { default: 'Dual Training' },
  bombing_run: { default: 'Bombing Run' },
  broadside: { default: 'Broadside' },
  blade_flurry: { default: 'Blade Flurry' },
  wardance_evasion: { default: 'Wardance Evasion' },
  entangle: { default: 'Entangle' },
  nature_shield: { default: 'Nature Shield' },
  tranquility: { default: 'Tranquility' },
  treesong: { default: 'Treesong' },
};
const singleName = (race, suffix) => SINGLE_NAMES[suffix][race] ?? SINGLE_NAMES[suffix].default;

// ---------------------------------------------------------------------------------------------
// Shared research, every race. Costs are the reference price [gold, lumber, stone, oil].

function lineRows(line, stat, modifiers, group, costs, times) {
  return modifiers.map((modifier, i) => {
    const level = i + 1;
    return {
      suffix: `${line}_${level}`,
      name: (race) => lineName(race, line, level, modifiers.length),
      price: costs[i],
      time: times[i],
      effect: (race) => ({ stat, modifier, appliesTo: unitsOf(race, group) }),
      requires: (race) =>
        level === 1 ? [] : [`${race}_${line}_${level - 1}`, hall(race, modifiers.length === 3 ? level : level + 1)],
    };
  });
}

const TIER_COSTS_STONE = [[150, 0, 50, 0], [250, 0, 100, 0], [350, 0, 150, 0]];
const TIER_COSTS_LUMBER = [[150, 50, 0, 0], [250, 100, 0, 0], [350, 150, 0, 0]];
const TIER_COSTS_AIR = [[150, 50, 0, 50], [250, 75, 0, 100], [350, 100, 0, 150]];
const TIER_COSTS_SHIP = [[150, 75, 0, 50], [250, 100, 0, 100], [350, 150, 0, 150]];
const TIER_TIMES = [100, 140, 180];

const unitName = (id) => units.find((u) => u.id === id)?.name ?? id;
const plural = (name) => (name.endsWith('s') ? name : name.endsWith('y') ? `${name.slice(0, -1)}ies` : `${name}s`);

const single = (suffix, price, time, effect, requires, description) => ({
  suffix,
  name: (race) => singleName(race, suffix),
  price,
  time,
  effect,
  requires: requires ?? (() => []),
  description,
});

const SHARED = [
  ...lineRows('attack', 'damage', [1, 2, 3], MELEE, TIER_COSTS_STONE, TIER_TIMES),
  ...lineRows('armor', 'armor', [1, 1, 2], MELEE, TIER_COSTS_STONE, TIER_TIMES),
  ...lineRows('ranged_attack', 'damage', [1, 2, 3], RANGED_SHOOTERS, TIER_COSTS_LUMBER, TIER_TIMES),
  ...lineRows('ranged_armor', 'armor', [1, 1, 2], RANGED_ALL, TIER_COSTS_LUMBER, TIER_TIMES),
  ...lineRows('air_attack', 'damage', [1, 2, 3], AIR, TIER_COSTS_AIR, TIER_TIMES),
  ...lineRows('air_armor', 'armor', [1, 1, 2], AIR, TIER_COSTS_AIR, TIER_TIMES),
  ...lineRows('ship_armor', 'armor', [1, 1, 2], SHIPS, TIER_COSTS_SHIP, TIER_TIMES),
  ...lineRows('ship_damage', 'damage', [1, 2, 3], ARMED_SHIPS, TIER_COSTS_SHIP, TIER_TIMES),
  ...lineRows('ship_speed', 'speed', [0.3, 0.3], SHIPS, [[150, 75, 0, 50], [250, 100, 0, 100]], [90, 130]),
  ...lineRows('mana_regen', 'manaRegen', [0.5, 0.5], CASTERS, [[150, 100, 0, 0], [250, 150, 0, 0]], [120, 160]),
  ...lineRows('spell_power', 'spellPower', [5, 5], CASTERS, [[200, 100, 0, 0], [300, 150, 50, 0]], [130, 170]),
  ...lineRows('magic_resist', 'magicResist', [2, 2], ARMY, [[150, 50, 50, 0], [250, 100, 100, 0]], [110, 150]),
  single('lumber_speed', [100, 50, 0, 0], 80, (race) => ({ stat: 'gatherRate', modifier: 0.2, appliesTo: unitsOf(race, WORKERS) })),
  single('mining_speed', [150, 0, 50, 0], 90, (race) => ({ stat: 'gatherRate', modifier: 0.2, appliesTo: unitsOf(race, WORKERS) })),
  // Every race's gold_carry raises the carry of its workers (maxCarry, which the gathering rules
  // apply); none uses a stat that nothing reads.
  single('gold_carry', [200, 0, 100, 0], 100, (race) => ({ stat: 'maxCarry', modifier: 10, appliesTo: unitsOf(race, WORKERS) }),
    (race) => [`${race}_mining_speed`]),
  single('night_vision', [150, 75, 0, 0], 100, (race) => ({ stat: 'nightVision', modifier: 1, appliesTo: unitsOf(race, ALL) }), null,
    () => 'Your units keep their full sight radius at night.'),
  single('ground_strike', [200, 0, 0, 100], 140, (race) => ({ stat: 'canAttackGround', modifier: 1, appliesTo: [slot(race, 'airFighter')] }), null,
    (race) => `Lets your ${plural(unitName(slot(race, 'airFighter')))} strike ground units and buildings as well as flyers.`),
  single('cartography', [500, 150, 150, 0], 200, () => ({ stat: 'mapExplore', modifier: 1, appliesTo: [] }), null,
    () => 'Charts the whole map: every tile becomes explored for you.'),
  single('counter_scrying', [200, 100, 50, 0], 120, (race) => ({ stat: 'resist:arcane', modifier: 0.2, appliesTo: unitsOf(race, ALL) }),
    (race) => [hall(race, 2)], () => 'Wards every one of your units against divination and arcane blasts: 20 % less arcane damage.'),
  single('sonar', [150, 50, 0, 50], 100, (race) => ({ stat: 'subDetection', modifier: 1, appliesTo: unitsOf(race, (u) => u.role === 'flyer') }), null,
    (race) => `Your ${plural(unitName(slot(race, 'flyer')))} detect submerged ships around them.`),
  single('sub_cloak', [200, 50, 0, 100], 120, (race) => ({ stat: 'subCloak', modifier: 1, appliesTo: unitsOf(race, (u) => u.role === 'naval_stealth') }), null,
    (race) => `Your ${plural(unitName(slot(race, 'navalStealth')))} dive in half the time after leaving shallow water.`),
  single('true_sight', [250, 100, 50, 0], 140, (race) => ({ stat: 'trueSightDetection', modifier: 1, appliesTo: [raceConfig.get(race).buildings.sensorTower] }),
    (race) => [hall(race, 2)], () => 'Your sensor towers and installed watchers also expose invisible units.'),
  single('road_upgrade', [100, 0, 100, 0], 120, () => ({ stat: 'roadUpgrade', modifier: 1, appliesTo: [] }), null,
    () => 'Every path you own becomes an upgraded road; units move faster still along it.'),
  single('wall_fortification', [200, 0, 200, 0], 140, (race) => ({ stat: 'wallFortification', modifier: 1, appliesTo: [`${race}_wall`] }),
    (race) => [hall(race, 2)], () => 'Doubles the hit points of your walls, those standing and those built later.'),
  single('building_reinforcement', [300, 100, 300, 0], 180, () => ({ stat: 'buildingReinforcement', modifier: 0.25, appliesTo: [] }),
    (race) => [hall(race, 3)], () => 'Raises the hit points of all your buildings by a quarter.'),
  single('gear_shop', [200, 100, 0, 0], 100, (race) => ({ stat: 'unlockGearShop', modifier: 1, appliesTo: [`${race}_blacksmith`] }), null,
    () => 'Your blacksmith starts selling gear to your heroes.'),
];

// Research that several races share under their own ids.
const ARROW_FLETCHING = single('arrow_fletching', [200, 100, 0, 0], 120,
  (race) => ({ stat: 'range', modifier: 2, appliesTo: [slot(race, 'ranged')] }), (race) => [hall(race, 2)]);
const QUIVER = single('quiver', [250, 100, 0, 0], 140,
  (race) => ({ stat: 'attackSpeed', modifier: 0.2, appliesTo: [slot(race, 'ranged')] }), (race) => [hall(race, 3)]);
const DUAL_TRAINING = single('dual_training', [300, 150, 100, 0], 120,
  (race) => ({ stat: 'parallelTraining', modifier: 2, appliesTo: [`${race}_barracks`] }), (race) => [hall(race, 2)],
  (race) => `Your ${buildingById.get(`${race}_barracks`).name} trains two units at once.`);
const BOMBING_RUN = single('bombing_run', [250, 50, 0, 100], 150,
  (race) => ({ stat: 'unlockSpell', modifier: 1, appliesTo: [slot(race, 'heavyFlyer')], unlocksSpells: [`${race}_air_bombard`] }),
  (race) => [hall(race, 2)],
  (race) => `Teaches your ${plural(unitName(slot(race, 'heavyFlyer')))} to carpet-bomb a stretch of ground.`);
const BROADSIDE = single('broadside', [250, 100, 0, 100], 140,
  (race) => ({ stat: 'unlockSpell', modifier: 1, appliesTo: [slot(race, 'navalRanged'), slot(race, 'navalHeavy')], unlocksSpells: [`${race}_naval_bombard`] }),
  (race) => [hall(race, 2)],
  (race) => `Your ${plural(unitName(slot(race, 'navalRanged')))} and ${plural(unitName(slot(race, 'navalHeavy')))} learn to bombard the shore.`);

// The elven courts' spell research; each court has its own form of the spell.
const elfSpell = (race, spell) => (race === 'wood_elf' ? spell : `${race}_${spell}`);
const elfSpellRow = (suffix, spell, unitSlot, price, time, tier, text) =>
  single(suffix, price, time,
    (race) => ({ stat: 'unlockSpell', modifier: 1, appliesTo: [slot(race, unitSlot)], unlocksSpells: [elfSpell(race, spell)] }),
    (race) => (tier > 1 ? [hall(race, tier)] : []),
    (race) => `${text} Learned by your ${plural(unitName(slot(race, unitSlot)))}.`);
const ELF_SPELLS = [
  elfSpellRow('blade_flurry', 'blade_flurry', 'melee', [200, 100, 0, 0], 110, 1, 'A whirl of blades that quickens every strike.'),
  elfSpellRow('wardance_evasion', 'wardance_evasion', 'heavy', [250, 100, 50, 0], 130, 2, 'A dance that turns aside the blows aimed at the dancer.'),
  elfSpellRow('entangle', 'entangle', 'caster', [200, 100, 0, 0], 120, 1, 'Roots that seize an enemy and slow it to a crawl.'),
  elfSpellRow('nature_shield', 'nature_shield', 'healer', [175, 100, 0, 0], 110, 1, 'A ward of living bark around an ally.'),
  elfSpellRow('tranquility', 'tranquility', 'healer', [300, 150, 50, 0], 170, 3, 'A hymn that heals every ally around the singer.'),
  elfSpellRow('treesong', 'treesong', 'caster', [300, 150, 50, 0], 180, 3, 'Wakes the trees to fight beside the court for a while.'),
];

// ---------------------------------------------------------------------------------------------
// Research of one race only, priced in the race's own materials (not reshaped).

const own = (suffix, name, price, time, stat, modifier, appliesTo, requires, description, unlocksSpells) => ({
  suffix,
  name: () => name,
  price,
  time,
  own: true,
  effect: () => ({ stat, modifier, appliesTo, ...(unlocksSpells ? { unlocksSpells } : {}) }),
  requires: (race) => requires.map((r) => (r === 'hall2' ? hall(race, 2) : r === 'hall3' ? hall(race, 3) : `${race}_${r}`)),
  description: () => description,
});
const spell = (suffix, name, price, time, appliesTo, spells, requires, description, stat = 'unlockSpell') =>
  own(suffix, name, price, time, stat, 1, appliesTo, requires, description, spells);

const SPECIFIC = {
  dwarf: [
    ARROW_FLETCHING, BOMBING_RUN, BROADSIDE,
    spell('divine_restoration', 'Divine Restoration', [250, 50, 100, 0], 160, ['dwarf_cleric'], ['divine_restoration'], ['hall3'],
      'Clerics call on the ancestors to mend every dwarf around them at once.'),
    DUAL_TRAINING,
    own('fire_warding', 'Fire Warding', [200, 0, 100, 0], 120, 'resist:fire', 0.25, unitsOf('dwarf', ARMY), ['hall2'],
      'Ash-clay wards worked into every kit: a quarter less fire damage for the whole army.'),
    own('forge_heated_rounds', 'Forge-Heated Rounds', [250, 0, 100, 0], 150, 'addElement:fire', 5,
      ['dwarf_crossbowman', 'dwarf_steam_cannon'], ['hall2'],
      'Bolts and shells come glowing from the forge: +5 fire damage on every hit of crossbowmen and steam cannons.'),
    own('frost_forged_arrows', 'Frost-Forged Bolts', [200, 50, 50, 0], 130, 'addElement:frost', 4,
      ['dwarf_crossbowman', 'dwarf_mountain_ranger'], ['hall2'],
      'Bolt heads quenched in glacier water: +4 frost damage on every hit, chilling the target.'),
    own('ironguard_cleave', 'Ironguard Cleave', [200, 0, 100, 0], 130, 'cleaveAttack', 0.5, ['dwarf_ironguard'], ['hall2'],
      'Ironguard swing wide: each blow also strikes every enemy beside the target for half its damage.'),
    own('jetpack_boost', 'Jetpack Boost', [150, 0, 50, 50], 110, 'hopDistance', 2, ['dwarf_ironjumper'], [],
      'Bigger burners: Ironjumpers hop two tiles further.'),
    own('magma_core_hammers', 'Magma-Core Hammers', [300, 0, 150, 0], 160, 'addElement:fire', 4,
      ['dwarf_ironguard', 'dwarf_royal_guard', 'dwarf_runeforged_sentinel'], ['hall3'],
      'Hammers with a molten heart: +4 fire damage on every blow of the hold\'s infantry.'),
    QUIVER,
    own('ram_extended_knockback', 'Battering Horns', [200, 0, 100, 0], 120, 'extendedKnockback', 1, ['dwarf_ram_rider'], ['hall2'],
      'Ram Riders\' charges throw their victims three tiles instead of two.'),
    spell('ram_ironhide', 'Ironhide', [200, 0, 100, 0], 120, ['dwarf_ram_rider'], ['ram_ironhide'], [],
      'Ram Riders learn to brace their mounts, hardening them for a short while.'),
    spell('rune_cloak', 'Rune of Hiding', [200, 50, 50, 0], 120, ['dwarf_runesmith'], ['rune_cloak'], [],
      'Runesmiths learn to carve a rune that hides an ally from sight.'),
    own('rune_etched_munitions', 'Rune-Etched Munitions', [300, 0, 150, 0], 160, 'addElement:lightning', 6,
      ['dwarf_steam_cannon', 'dwarf_steam_tank'], ['hall3'],
      'Thunder runes on every shell: +6 lightning damage for steam cannons and steam tanks.'),
    own('runic_plating', 'Runic Plating', [300, 0, 150, 0], 160, 'armorType:heavy', 1, ['dwarf_ironguard'], ['hall2'],
      'Ironguard wear full runic plate: their armour becomes heavy.'),
    spell('shield_wall', 'Shield Wall', [200, 0, 100, 0], 120, ['dwarf_ironguard'], ['shield_wall'], [],
      'Ironguard learn to lock shields, shrugging off arrows for a while.'),
  ],
  goblin: [
    spell('berserk', 'Berserk', [175, 75, 0, 0], 100, ['goblin_brawler', 'goblin_ogre_brute'], ['berserk'], [],
      'Brawlers and ogres learn to work themselves into a frenzy: faster blows, thinner guard.'),
    BOMBING_RUN, BROADSIDE,
    own('club_stun', 'Knobbly Clubs', [200, 100, 0, 0], 120, 'stunAttack', 1, ['goblin_brawler'], ['hall2'],
      'Brawlers\' blows daze their target for a moment now and then.'),
    DUAL_TRAINING,
    own('firebrand_torches', 'Firebrand Torches', [200, 100, 0, 25], 120, 'addElement:fire', 3,
      ['goblin_brawler', 'goblin_warg_rider', 'goblin_ogre_brute', 'goblin_smoke_dancer'], ['hall2'],
      'A torch in the other hand: +3 fire damage on every melee blow.'),
    own('frost_ward', 'Frost Ward', [175, 100, 0, 0], 110, 'resist:frost', 0.25, unitsOf('goblin', ARMY), [],
      'Fur linings and hot mushroom broth: a quarter less frost damage for the whole horde.'),
    own('pillage_1', 'Pillage', [150, 75, 0, 0], 90, 'pillage', 1, unitsOf('goblin', (u) => u.damage > 0), [],
      'Every blow against an enemy building knocks loose 1 gold for you.'),
    own('pillage_2', 'Greater Pillage', [250, 125, 0, 0], 140, 'pillage', 2, unitsOf('goblin', (u) => u.damage > 0), ['pillage_1', 'hall3'],
      'Every blow against an enemy building knocks loose 2 gold for you.'),
    own('poison_dart', 'Poison Darts', [150, 75, 0, 25], 100, 'poisonAttack', 1, ['goblin_bat_rider'], [],
      'Bat Riders dip their darts: their shots poison what they hit.'),
    spell('polymorph_research', 'Polymorph', [250, 125, 0, 0], 150, ['goblin_shaman'], ['goblin_polymorph'], ['hall3'],
      'Shamans learn to turn an enemy into something small and harmless for a while.'),
    spell('spirit_tether', 'Spirit Tether', [200, 100, 0, 0], 130, ['goblin_warlock'], ['spirit_tether'], ['hall2'],
      'Warlocks bind the spirits of the horde together, healing everyone nearby.'),
    spell('warg_hamstring', 'Hamstring', [175, 75, 0, 0], 100, ['goblin_warg_rider'], ['warg_hamstring'], [],
      'Wargs learn to go for the legs, slowing their prey.'),
    own('wildfire_bombs', 'Wildfire Bombs', [250, 100, 0, 50], 150, 'addElement:fire', 6,
      ['goblin_demolisher', 'goblin_war_wagon', 'goblin_boom_wagon'], ['hall2'],
      'Wildfire in every shell: +6 fire damage for demolishers, war wagons and boom wagons.'),
    own('wildfire_coating', 'Wildfire Coating', [225, 100, 0, 50], 140, 'addElement:fire', 3,
      ['goblin_bomb_lobber', 'goblin_bat_rider', 'goblin_wyvern_rider', 'goblin_sky_shredder'], ['hall2'],
      'Sticky wildfire on bombs and darts: +3 fire damage for lobbers and the air wing.'),
  ],
  ratmen: [
    BOMBING_RUN, BROADSIDE,
    own('corruption_masking', 'Corruption Masking', [200, 75, 25, 0], 110, 'corruptionMasking', 1, [], [],
      'Your corruption is hidden from enemy eyes.'),
    DUAL_TRAINING,
    spell('gnawing_fervor', 'Gnawing Fervor', [150, 50, 25, 0], 90, ['ratmen_clanrat', 'ratmen_stormvermin'], ['gnawfrenzy'], [],
      'Clanrats and Stormvermin learn to gnaw themselves into a frenzy.'),
    spell('noxious_shroud_research', 'Noxious Shroud', [200, 75, 25, 0], 120, ['ratmen_plague_priest'], ['noxious_shroud'], ['hall2'],
      'Plague Priests wrap the swarm in a choking shroud that wards it.'),
    spell('pestilence_research', 'Pestilence', [250, 100, 50, 0], 150, ['ratmen_plague_priest'], ['pestilence'], ['hall3'],
      'Plague Priests learn to curse an enemy with a creeping sickness.'),
    own('plague_fang_blades', 'Plague-Fang Blades', [200, 75, 25, 0], 120, 'addElement:nature', 3,
      ['ratmen_clanrat', 'ratmen_clockwork_rat', 'ratmen_stormvermin', 'ratmen_rat_ogre'], ['hall2'],
      'Blades smeared with plague: +3 nature damage on every melee blow of the swarm.'),
    own('swarm_frenzy', 'Swarm Frenzy', [175, 75, 25, 0], 110, 'attackSpeed', 0.15, ['ratmen_clanrat', 'ratmen_clockwork_rat'], ['hall2'],
      'Clanrats and clockwork rats bite and slash faster: +0.15 attacks per second.'),
    spell('warp_lightning_research', 'Warp Lightning', [250, 100, 50, 0], 150, ['ratmen_warlock'], ['warp_lightning'], ['hall2'],
      'Warlocks learn to call down crackling green lightning.'),
    own('warpstone_rounds', 'Warpstone Rounds', [200, 75, 25, 0], 120, 'addElement:lightning', 4,
      ['ratmen_jezzail', 'ratmen_spark_cannon'], ['hall2'],
      'Shot cast from warpstone: +4 lightning damage for jezzails and spark cannons.'),
  ],
  lizardmen: [
    own('aspect_attunement_2', 'Aspect Attunement II', [200, 50, 100, 0], 130, 'obeliskTier', 2, ['lizardmen_obelisk'], ['hall2'],
      'Obelisks channel their aspects at the second tier.'),
    own('aspect_attunement_3', 'Aspect Attunement III', [300, 75, 150, 0], 180, 'obeliskTier', 3, ['lizardmen_obelisk'],
      ['aspect_attunement_2', 'hall3'], 'Obelisks channel their aspects at the third tier.'),
    own('blessed_weapons', 'Blessed Weapons', [250, 0, 125, 0], 150, 'addElement:arcane', 3,
      ['lizardmen_saurus', 'lizardmen_temple_guard', 'lizardmen_kroxigor', 'lizardmen_carnosaur'], ['hall2'],
      'Weapons blessed by the Old Ones: +3 arcane damage on every melee blow.'),
    spell('blood_sacrifice_research', 'Blood Sacrifice', [175, 50, 75, 0], 110, ['lizardmen_skink_priest'], ['blood_sacrifice'], [],
      'Skink Priests learn to trade their own blood for mana.'),
    BOMBING_RUN, BROADSIDE,
    spell('celestial_alignment_research', 'Celestial Alignment', [275, 75, 125, 0], 170, ['lizardmen_old_blood'], ['celestial_alignment'], ['hall3'],
      'Old Bloods align the stars over the host, empowering everyone nearby.'),
    DUAL_TRAINING,
    own('duality', 'Duality', [300, 75, 150, 0], 180, 'obeliskDuality', 1, ['lizardmen_obelisk'], ['hall3'],
      'Obelisks bless allies and curse enemies with one aspect at once.'),
    own('geomancy_1', 'Geomancy I', [175, 50, 100, 0], 120, 'obeliskRadius', 7, ['lizardmen_obelisk'], [],
      'Obelisks reach 7 tiles instead of 6.'),
    own('geomancy_2', 'Geomancy II', [275, 75, 150, 0], 160, 'obeliskRadius', 8, ['lizardmen_obelisk'], ['geomancy_1', 'hall3'],
      'Obelisks reach 8 tiles.'),
    own('monumental_ambition', 'Monumental Ambition', [250, 50, 150, 0], 150, 'obeliskCap', 9, ['lizardmen_obelisk'], ['hall2'],
      'Nine obelisks per town hall instead of six.'),
    spell('predatory_instinct', 'Predatory Instinct', [200, 25, 100, 0], 130, ['lizardmen_saurus', 'lizardmen_kroxigor'], ['predatory_instinct'], ['hall2'],
      'Saurus and Kroxigor learn to give in to the hunt: faster blows, less guard.'),
    own('scaled_hide', 'Scaled Hide', [250, 25, 125, 0], 150, 'armor', 1,
      ['lizardmen_bastiladon', 'lizardmen_carnosaur', 'lizardmen_kroxigor', 'lizardmen_terradon', 'lizardmen_ripperdactyl'], ['hall2'],
      'The great beasts grow thicker scales: +1 armour.'),
    spell('stasis_research', 'Stasis Field', [250, 50, 125, 0], 150, ['lizardmen_pyramid'], ['pyramid_stasis_field'], ['hall2'],
      'The pyramid learns to freeze time around a point.', 'spellUnlock'),
    own('sunfire_darts', 'Sunfire Darts', [175, 50, 75, 0], 120, 'addElement:fire', 3, ['lizardmen_skink_skirmisher'], [],
      'Darts dipped in sunfire: +3 fire damage for Skink Skirmishers.'),
    spell('temple_guard_shield', 'Temple Shield', [200, 25, 100, 0], 130, ['lizardmen_temple_guard'], ['temple_guard_shield'], [],
      'Temple Guard learn to raise their great shields against missiles.'),
    spell('time_warp_research', 'Time Warp', [300, 75, 150, 0], 180, ['lizardmen_skink_priest'], ['time_warp'], ['hall3'],
      'Skink Priests learn to fold time upon their enemies.'),
    own('twin_carvings', 'Twin Carvings', [250, 50, 125, 0], 150, 'obeliskMinor', 1, ['lizardmen_obelisk'], ['hall2'],
      'Obelisks carry a second, minor aspect at half strength.'),
    own('ward_tier_2', 'Pyramid Ward II', [200, 50, 100, 0], 130, 'pyramidWardTier', 2, ['lizardmen_pyramid'], ['hall2'],
      'The pyramid\'s ward and renewal grow to the second tier.'),
    own('ward_tier_3', 'Pyramid Ward III', [300, 75, 150, 0], 180, 'pyramidWardTier', 3, ['lizardmen_pyramid'], ['ward_tier_2', 'hall3'],
      'The pyramid\'s ward and renewal grow to the third tier.'),
    spell('wrath_of_sotek_research', 'Wrath of Sotek', [350, 100, 175, 0], 200, ['lizardmen_pyramid'], ['pyramid_wrath_of_sotek'], ['hall3'],
      'The pyramid learns to call the serpent god\'s beam down on a point.', 'spellUnlock'),
  ],
  wood_elf: [
    ARROW_FLETCHING, ELF_SPELLS[0], BOMBING_RUN, BROADSIDE, DUAL_TRAINING, ELF_SPELLS[2],
    own('grove_bonus', 'Bountiful Grove', [200, 150, 0, 0], 130, 'groveBonus', 0.3, ['wood_elf_spirit_tree'], ['hall2'],
      'Spirit trees give 30 % more lumber than they take from the forest.'),
    own('grove_efficiency', 'Grove Efficiency', [150, 125, 0, 0], 110, 'groveEfficiency', 0.25, ['wood_elf_spirit_tree'], [],
      'Spirit trees draw a quarter more lumber from each harvest.'),
    own('grove_speed', 'Quickened Grove', [150, 100, 0, 0], 100, 'groveSpeed', 0.25, ['wood_elf_spirit_tree'], [],
      'Spirit trees harvest every 75 ticks instead of every 100.'),
    ELF_SPELLS[3],
    own('poisoned_arrows', 'Poisoned Arrows', [175, 125, 0, 0], 120, 'addElement:nature', 3, ['wood_elf_archer', 'wood_elf_hawk'], ['hall2'],
      'Arrows tipped with forest venom: +3 nature damage for archers and hawks.'),
    QUIVER,
    own('thornbite_blades', 'Thornbite Blades', [200, 150, 0, 0], 130, 'addElement:nature', 3,
      ['wood_elf_bladedancer', 'wood_elf_wardancer', 'wood_elf_champion', 'wood_elf_spirit_warrior'], ['hall2'],
      'Blades grown with living thorns: +3 nature damage on every melee blow.'),
    ELF_SPELLS[4], ELF_SPELLS[5], ELF_SPELLS[1],
  ],
  high_elf: [
    own('aether_arrows', 'Aether Arrows', [200, 100, 25, 0], 125, 'addElement:arcane', 3, ['high_elf_archer'], ['hall2'],
      'Arrows spun from aether: +3 arcane damage for archers.'),
    own('arcane_edge', 'Arcane Edge', [225, 100, 50, 0], 135, 'addElement:arcane', 3,
      ['high_elf_bladedancer', 'high_elf_wardancer', 'high_elf_champion'], ['hall2'],
      'Blades keyed to the energy field: +3 arcane damage on every melee blow.'),
    ARROW_FLETCHING, ELF_SPELLS[0], BOMBING_RUN, BROADSIDE, DUAL_TRAINING, ELF_SPELLS[2], ELF_SPELLS[3], QUIVER,
    spell('railcoil', 'Railcoil', [300, 125, 75, 0], 190, ['high_elf_crystal_walker'], ['railcoil'], ['hall3'],
      'Crystal Walkers learn to fire a piercing lance of light down a line.'),
    ELF_SPELLS[4], ELF_SPELLS[5], ELF_SPELLS[1],
    own('warding_runes', 'Warding Runes', [225, 100, 50, 0], 140, 'resist:shadow', 0.25, unitsOf('high_elf', ARMY), ['hall2'],
      'Runes of light on every banner: a quarter less shadow damage for the whole host.'),
  ],
  dark_elf: [
    ARROW_FLETCHING, ELF_SPELLS[0], BOMBING_RUN, BROADSIDE, DUAL_TRAINING, ELF_SPELLS[2], ELF_SPELLS[3], QUIVER,
    own('shade_venom', 'Shade Venom', [200, 100, 25, 0], 125, 'addElement:shadow', 3,
      ['dark_elf_bladedancer', 'dark_elf_wardancer', 'dark_elf_champion', 'dark_elf_shadow_warrior'], ['hall2'],
      'Blades coated in shade venom: +3 shadow damage on every melee blow.'),
    ELF_SPELLS[4], ELF_SPELLS[5],
    own('umbral_munitions', 'Umbral Munitions', [250, 100, 50, 0], 150, 'addElement:shadow', 4,
      ['dark_elf_archer', 'dark_elf_siege_beast', 'dark_elf_shadow_engine'], ['hall2'],
      'Shot wrapped in living shadow: +4 shadow damage for archers, siege beasts and shadow engines.'),
    ELF_SPELLS[1],
  ],
  human: [
    ARROW_FLETCHING,
    own('blessed_steel', 'Blessed Steel', [225, 50, 50, 0], 130, 'addElement:holy', 3,
      ['human_man_at_arms', 'human_knight', 'human_paladin'], ['hall2'],
      'Blades blessed at the cathedral: +3 holy damage on every melee blow.'),
    own('consecrated_arrows', 'Consecrated Arrows', [200, 75, 25, 0], 120, 'addElement:holy', 3, ['human_longbowman'], ['hall2'],
      'Arrows blessed before battle: +3 holy damage for longbowmen.'),
    spell('convert', 'Conversion', [300, 100, 100, 0], 180, ['human_priest'], ['convert'], ['hall3'],
      'Priests learn to turn an enemy soldier to the cause.'),
    spell('devastating_charge', 'Devastating Charge', [225, 75, 50, 0], 140, ['human_knight'], ['knight_charge'], ['hall2'],
      'Knights learn to charge an enemy, stunning it on impact.'),
    spell('hold_the_line', 'Hold the Line', [175, 50, 50, 0], 110, ['human_man_at_arms'], ['hold_the_line'], [],
      'Men-at-Arms learn to stand firm, hardening their guard for a while.'),
    spell('holy_wrath', 'Holy Wrath', [275, 100, 75, 0], 160, ['human_priest'], ['holy_wrath'], ['hall3'],
      'Priests learn to call holy fire down on the enemies around them.'),
    spell('knight_shield', 'Knight\'s Shield', [200, 75, 50, 0], 120, ['human_knight'], ['knight_shield'], [],
      'Knights learn to raise their shields against missiles.'),
    spell('mass_blessing', 'Mass Blessing', [250, 100, 50, 0], 150, ['human_priest'], ['mass_blessing'], ['hall2'],
      'Priests bless every soldier around them, healing their wounds.'),
    QUIVER,
  ],
  undead: [
    ARROW_FLETCHING,
    own('blight_masking', 'Blight Masking', [200, 100, 25, 0], 120, 'blightMasking', 1, [], [],
      'Your blight is hidden from enemy eyes.'),
    spell('bone_shield', 'Bone Shield', [175, 75, 25, 0], 110, ['undead_skeleton_warrior', 'undead_death_knight'], ['bone_shield'], [],
      'Skeleton Warriors and Death Knights learn to raise a whirling shield of bone.'),
    spell('death_pact', 'Death Pact', [200, 100, 25, 0], 120, ['undead_necromancer'], ['death_pact'], ['hall2'],
      'Necromancers learn to sacrifice a servant to mend the host around it.'),
    own('frostbite_runes', 'Frostbite Runes', [225, 100, 25, 0], 135, 'addElement:frost', 3,
      ['undead_skeleton_warrior', 'undead_death_knight', 'undead_vampire', 'undead_bone_colossus'], ['hall2'],
      'Grave-cold runes on every blade: +3 frost damage on every melee blow.'),
    own('grave_chill', 'Grave Chill', [200, 100, 25, 0], 125, 'addElement:frost', 4, ['undead_necromancer', 'undead_lich'], [],
      'The cold of the tomb clings to every bolt: +4 frost damage for necromancers and liches.'),
    own('gravefrost_arrows', 'Gravefrost Arrows', [175, 100, 25, 0], 120, 'addElement:frost', 3, ['undead_skeleton_archer'], ['hall2'],
      'Arrows cut from frozen bone: +3 frost damage for skeleton archers.'),
    spell('mass_raise', 'Mass Raise', [300, 150, 50, 0], 180, ['undead_necromancer'], ['mass_raise_dead'], ['raise_dead', 'hall3'],
      'Necromancers learn to raise every corpse around a point at once.'),
    QUIVER,
    spell('raise_dead', 'Raise Dead', [150, 75, 25, 0], 100, ['undead_necromancer'], ['raise_dead'], [],
      'Necromancers learn to raise the fallen as skeletons that serve for good.'),
    own('soul_binding_1', 'Soul Binding I', [200, 100, 25, 0], 120, 'armor', 1, ['undead_skeleton_warrior', 'undead_skeleton_archer'],
      ['raise_dead'], 'Bound souls harden the bones: +1 armour for skeletons, raised ones included.'),
    own('soul_binding_2', 'Soul Binding II', [300, 150, 50, 0], 170, 'damage', 2, ['undead_skeleton_warrior', 'undead_skeleton_archer'],
      ['soul_binding_1', 'hall3'], 'Bound souls strike through the bones: +2 damage for skeletons, raised ones included.'),
    spell('soul_reap', 'Soul Reap', [225, 100, 50, 0], 140, ['undead_lich'], ['soul_reap'], ['hall2'],
      'Liches learn to tear at an enemy\'s soul, weakening it.'),
    spell('soul_shroud', 'Soul Shroud', [250, 125, 50, 0], 150, ['undead_lich'], ['soul_shroud'], ['hall2'],
      'Liches wrap the host in a shroud of souls that mends it.'),
  ],
};

// ---------------------------------------------------------------------------------------------
// Generated families: oil, quarry and commerce. Their numbers are fixed rules, the same for
// every race; only their names speak in the race's voice.

const FAMILY_NAMES = {
  oil_drilling: { default: 'Oil Drilling', dwarf: 'Deep Bore Drills', goblin: 'Gusher Pumps', ratmen: 'Warp Pumps', undead: 'Tar Pits' },
  oil_distribution: { default: 'Oil Distribution', dwarf: 'Pipeline Works', goblin: 'Leaky Barrels', lizardmen: 'Tar Channels' },
  oil_surveying: { default: 'Oil Surveying', dwarf: 'Seam Surveying', high_elf: 'Aether Divining', wood_elf: 'Deep-Root Divining' },
  quarry_speed: { default: 'Quarry Speed', dwarf: 'Steam Chisels', goblin: 'Boom Quarrying', ratmen: 'Gnaw Crews' },
  quarry_yield: { default: 'Quarry Yield', dwarf: 'Clean Cuts', lizardmen: 'Temple Masonry', undead: 'Grave Masonry' },
  quarry_surveying: { default: 'Quarry Surveying', dwarf: 'Stone Sense', wood_elf: 'Stone Listening', high_elf: 'Crystal Sounding' },
  market_toll_1: { default: 'Market Tolls', dwarf: 'Guild Tolls', goblin: 'Protection Money', ratmen: 'Tunnel Tolls' },
  market_toll_2: { default: 'Free Trade', dwarf: 'Guild Charters', goblin: 'No Questions Asked', ratmen: 'Clan Monopoly' },
  caravan_speed: { default: 'Swift Caravans', dwarf: 'Iron Axles', goblin: 'Greased Wheels', undead: 'Tireless Mules' },
  master_builders_1: { default: 'Master Builders', dwarf: 'Stonewrights', goblin: 'Cheap Labour', lizardmen: 'Skink Masons' },
  master_builders_2: { default: 'Grand Architects', dwarf: 'Master Stonewrights', goblin: 'Cheaper Labour', lizardmen: 'Temple Architects' },
  sea_toll_1: { default: 'Harbour Dues', goblin: 'Pirate Cuts', undead: 'Ferryman\'s Coin' },
  sea_toll_2: { default: 'Sea Charters', goblin: 'Pirate Kings', undead: 'Toll of the Drowned' },
  merchant_wind: { default: 'Merchant Wind', dwarf: 'Steam Paddles', ratmen: 'Rat-Wheel Paddles', undead: 'Ghost Wind' },
};
const familyName = (race, key) => FAMILY_NAMES[key][race] ?? FAMILY_NAMES[key].default;

function familyRows(race) {
  const rows = [];
  const levels = (key, levelName) => (n) => `${familyName(race, key)} ${NUMERALS[n - 1]}`;
  const oil = (key, stat, modifiers, costs, firstRequires) =>
    modifiers.forEach((modifier, i) => {
      const n = i + 1;
      rows.push({
        id: `${race}_${key}_${n}`,
        name: levels(key)(n),
        cost: cost(costs[i]),
        researchTime: [80, 120, 160][i],
        researchedAt: `${race}_refinery`,
        effect: { stat, modifier, appliesTo: [`${race}_oil_rig`] },
        requires: n === 1 ? firstRequires : [`${race}_${key}_${n - 1}`],
      });
    });
  oil('oil_drilling', 'oilDrilling', [1, 2, 3], [[100, 50, 0, 0], [200, 100, 0, 0], [300, 150, 0, 0]], []);
  oil('oil_distribution', 'oilDistribution', [1, 3, 5], [[100, 50, 0, 0], [250, 100, 0, 0], [400, 150, 0, 0]], [`${race}_oil_drilling_1`]);
  oil('oil_surveying', 'oilSurveying', [0.1, 0.2, 0.3], [[150, 75, 0, 0], [250, 100, 0, 0], [350, 150, 0, 0]], []);
  const quarry = (key, stat, modifiers) =>
    modifiers.forEach((modifier, i) => {
      const n = i + 1;
      rows.push({
        id: `${race}_${key}_${n}`,
        name: levels(key)(n),
        cost: cost([[75, 0, 40, 0], [150, 0, 80, 0], [225, 0, 120, 0]][i]),
        researchTime: [80, 120, 160][i],
        researchedAt: `${race}_quarry`,
        effect: { stat, modifier, appliesTo: [`${race}_quarry`] },
        requires: n === 1 ? [] : [`${race}_${key}_${n - 1}`, hall(race, n)],
      });
    });
  quarry('quarry_speed', 'quarrySpeed', [1, 2, 3]);
  quarry('quarry_yield', 'quarryYield', [0.08, 0.16, 0.25]);
  quarry('quarry_surveying', 'quarrySurveying', [0.1, 0.2, 0.3]);
  const commerce = (suffix, site, stat, modifier, appliesTo, price, time, requires) =>
    rows.push({
      id: `${race}_${suffix}`,
      name: familyName(race, suffix),
      cost: cost(price),
      researchTime: time,
      researchedAt: `${race}_${site}`,
      effect: { stat, modifier, appliesTo },
      requires,
    });
  commerce('market_toll_1', 'marketplace', 'tradeTaxLand', 0.8, [], [200, 100, 0, 0], 90, []);
  commerce('market_toll_2', 'marketplace', 'tradeTaxLand', 1, [], [400, 150, 0, 0], 150, [`${race}_market_toll_1`, hall(race, 3)]);
  commerce('caravan_speed', 'marketplace', 'speed', 0.5, [`${race}_trade_cart`], [200, 100, 0, 0], 100, []);
  commerce('master_builders_1', 'marketplace', 'buildingCostDiscount', 0.1, [], [250, 100, 50, 0], 110, [hall(race, 2)]);
  commerce('master_builders_2', 'marketplace', 'buildingCostDiscount', 0.2, [], [400, 200, 150, 0], 170,
    [`${race}_master_builders_1`, hall(race, 3)]);
  commerce('sea_toll_1', 'merchant_dock', 'tradeTaxNaval', 0.8, [], [250, 100, 0, 50], 100, []);
  commerce('sea_toll_2', 'merchant_dock', 'tradeTaxNaval', 1, [], [450, 150, 0, 100], 160, [`${race}_sea_toll_1`, hall(race, 3)]);
  commerce('merchant_wind', 'merchant_dock', 'speed', 0.5, [`${race}_merchant_ship`], [250, 100, 0, 100], 100, []);
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Assembly

function writtenRow(race, spec) {
  const id = `${race}_${spec.suffix}`;
  const row = {
    id,
    name: spec.name(race),
    race,
    cost: spec.own ? cost(spec.price) : shapedCost(race, spec.price),
    researchTime: spec.own ? spec.time : shapedTime(race, spec.time),
    researchedAt: siteOf.get(id) ?? fail(`${id} is offered at no building`),
    effect: spec.effect(race),
    requires: spec.requires(race),
  };
  const description = spec.description?.(race);
  if (description) row.description = description;
  return row;
}

const table = [];
for (const race of RACES) {
  for (const spec of [...SHARED, ...SPECIFIC[race]]) table.push(writtenRow(race, spec));
  for (const row of familyRows(race)) {
    const site = siteOf.get(row.id);
    if (site !== row.researchedAt) fail(`${row.id} must be offered at ${row.researchedAt}, not ${site}`);
    table.push({ ...row, race, id: row.id });
  }
}

// Key order of every record, as the engine's writer prints them.
const ordered = table.map((r) => {
  const o = { id: r.id, name: r.name, race: r.race, cost: r.cost, researchTime: r.researchTime, researchedAt: r.researchedAt };
  o.effect = { stat: r.effect.stat, modifier: r.effect.modifier, appliesTo: r.effect.appliesTo };
  if (r.effect.unlocksSpells) o.effect.unlocksSpells = r.effect.unlocksSpells;
  o.requires = r.requires;
  if (r.description) o.description = r.description;
  return o;
});

const ids = new Set();
for (const r of ordered) {
  if (ids.has(r.id)) fail(`duplicate id ${r.id}`);
  ids.add(r.id);
}
for (const [id] of siteOf) if (!ids.has(id)) fail(`${id} is offered at ${siteOf.get(id)} but has no definition`);

const text = `[\n${ordered.map((r) => JSON.stringify(r)).join(',\n')}\n]\n`;
if (process.argv.includes('--check')) {
  let current = '';
  try {
    current = readFileSync(OUT, 'utf8');
  } catch {
    // a missing file differs
  }
  if (current !== text) fail('engine/rules/data/upgrades.json is out of date: run node scripts/author-upgrades.mjs');
} else {
  writeFileSync(OUT, text);
  console.log(`author-upgrades: wrote ${ordered.length} research definitions`);
}
