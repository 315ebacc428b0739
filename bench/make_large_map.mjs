// Writes a large, valid play map for measuring the map reader: a 512 x 512 map with noisy
// terrain, base terrain, cliff levels and ramps, resource overrides, eight seats with records,
// as many buildings, units, doodads, critters and ground items as it takes to reach the target
// size (each list at most 65,536 entries, the reader's cap), and trigger scripts for the rest. The same arguments always
// write the same bytes.
//
// Usage: node bench/make_large_map.mjs OUT.json [--bytes N]   (default: just under 16 MiB, the
// largest map text the reader accepts)
import { writeFileSync } from 'node:fs';

const LIMIT = 16 * 1024 * 1024;
const args = process.argv.slice(2);
const out = args.find((a) => !a.startsWith('--'));
const bytesAt = args.indexOf('--bytes');
const target = bytesAt >= 0 ? Number(args[bytesAt + 1]) : LIMIT - 4096;
if (!out || !Number.isFinite(target) || target < 1 << 20) {
  console.error('usage: node bench/make_large_map.mjs OUT.json [--bytes N (at least 1048576)]');
  process.exit(2);
}

let seed = 0x5eed1e55;
const rand = () => {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const pick = (list) => list[Math.floor(rand() * list.length)];

const SIZE = 512;
const MAX_LIST = 65536;
// Terrain values: GRASS 0, DIRT 1, TREES 3, STONE 5, TREE_STUMP 6, ROCK 8.
const LAND = [0, 0, 0, 1, 1, 3, 3, 5, 6, 8];

const encodeRow = (values) => {
  const runs = [];
  for (let i = 0; i < values.length; ) {
    let j = i + 1;
    while (j < values.length && values[j] === values[i]) j++;
    runs.push(j - i > 1 ? `${j - i}x${values[i]}` : `${values[i]}`);
    i = j;
  }
  return runs.join(',');
};
const grid = (valueAt) => {
  const rows = [];
  for (let y = 0; y < SIZE; y++) {
    const row = [];
    for (let x = 0; x < SIZE; x++) row.push(valueAt(x, y));
    rows.push(encodeRow(row));
  }
  return rows.join('|');
};

// Short runs of land with a lake in the middle (levels 0 there) and terraces elsewhere.
const terrain = [];
for (let y = 0; y < SIZE; y++) {
  const row = [];
  let v = 0;
  for (let x = 0; x < SIZE; x++) {
    const lake = (x - 256) ** 2 + (y - 256) ** 2 < 40 ** 2;
    if (lake) v = 2;
    else if (x === 0 || rand() < 0.45 || v === 2) v = pick(LAND);
    row.push(v);
  }
  terrain.push(row);
}
const lakeAt = (x, y) => terrain[y][x] === 2;
const overrides = { tree: [], stone: [] };
for (let y = 0; y < SIZE; y++)
  for (let x = 0; x < SIZE; x++) {
    const t = terrain[y][x];
    if (t === 3 && overrides.tree.length < MAX_LIST && rand() < 0.5) overrides.tree.push([x, y, 1 + Math.floor(rand() * 99)]);
    if (t === 5 && overrides.stone.length < MAX_LIST && rand() < 0.5) overrides.stone.push([x, y, 1 + Math.floor(rand() * 4999)]);
  }

const starts = [
  [40, 40], [256, 30], [470, 40], [480, 256], [470, 470], [256, 480], [40, 470], [30, 256],
];
const races = ['dwarf', 'goblin', 'ratmen', 'lizardmen', 'human', 'undead', 'wood_elf', 'high_elf'];
const doc = {
  v: 2,
  meta: {
    name: 'Large measuring map',
    desc: 'A map as large as the reader takes, for measuring reading time and memory.',
    mapType: 'standard',
    size: SIZE,
    biome: 'grassland',
    rockStyle: 'mixed',
    rockDensity: 'moderate',
    heightSeed: 424242,
  },
  terrain: grid((x, y) => terrain[y][x]),
  spawns: starts,
  goldMines: [],
  oilPatches: [],
  baseTerrain: grid((x, y) => (terrain[y][x] === 2 ? 2 : rand() < 0.3 ? 1 : 0)),
  ramps: grid((x, y) => (!lakeAt(x, y) && x % 32 === 16 ? 1 : 0)),
  height: grid((x, y) => (lakeAt(x, y) ? 0 : Math.min(7, Math.floor(x / 64)))),
  resOverrides: overrides,
  buildings: [],
  units: [],
  pools: [],
  critters: [],
  groundItems: [],
  doodads: [],
  players: starts.map((_, id) => ({ id, controller: id === 0 ? 'user' : 'computer', race: races[id], team: id % 4, ai: { difficulty: 'hard' }, res: { gold: 2000, lumber: 1000 } })),
  rules: { standardVictory: true },
  triggers: { triggers: [], vars: { wave: 0 }, regions: [{ id: 'centre', x: 240, y: 240, w: 32, h: 32 }] },
};
for (let i = 0; i < 64; i++) doc.goldMines.push([8 + (i % 8) * 62, 8 + Math.floor(i / 8) * 62, 9, 10000]);
for (let i = 0; i < 64; i++) doc.pools.push({ x: 20 + (i % 8) * 60, y: 24 + Math.floor(i / 8) * 60, type: 'mana' });

// Content in rounds until the text reaches the target; each round adds one entry to each list.
const UNIT_KINDS = ['miner', 'axeman', 'crossbowman', 'priest'];
const base = JSON.stringify(doc).length;
let size = base;
let n = 0;
const xy = () => [Math.floor(rand() * SIZE), Math.floor(rand() * SIZE)];
while (size < target - 512 && n < MAX_LIST) {
  const p = n % 8;
  const entries = [];
  {
    const [x, y] = xy();
    entries.push(['units', { t: `${races[p]}_${pick(UNIT_KINDS)}`, x, y, p, hp: Math.round(rand() * 100) / 100, fc: Math.floor(rand() * 360) }]);
  }
  {
    const [x, y] = xy();
    entries.push(['buildings', { t: `${races[p]}_farm`, x, y, p, c: rand() < 0.8 }]);
  }
  {
    const [x, y] = xy();
    entries.push(['doodads', { typeId: pick(['stump', 'boulder', 'flowers', 'bones']), x, y, r: Math.floor(rand() * 4) }]);
  }
  {
    const [x, y] = xy();
    entries.push(['critters', { x, y, type: pick(['sheep', 'rabbit', 'boar']) }]);
  }
  {
    const [x, y] = xy();
    entries.push(['groundItems', { i: pick(['healing_potion', 'mana_potion', 'scroll_of_town_portal']), x, y }]);
  }
  for (const [key, e] of entries) {
    const text = JSON.stringify(e);
    if (size + text.length + 1 > target) break;
    doc[key].push(e);
    size += text.length + (doc[key].length > 1 ? 1 : 0);
  }
  n++;
}
// The rest goes to trigger scripts (a list the reader does not cap), each with a patrol path:
// many small numbers, the costliest text to hold once parsed.
let id = 0;
while (size < target - 512) {
  const path = [];
  for (let k = 0; k < 24; k++) path.push(xy());
  const trigger = {
    id: `patrol_${id++}`,
    events: [{ type: 'timer', ticks: 100 + Math.floor(rand() * 2000) }],
    conditions: [{ type: 'var_below', var: 'wave', value: 10 }],
    actions: [{ type: 'order_patrol', tag: `squad_${id % 50}`, path }],
  };
  const t = JSON.stringify(trigger);
  if (size + t.length + 1 > target) break;
  doc.triggers.triggers.push(trigger);
  size += t.length + (doc.triggers.triggers.length > 1 ? 1 : 0);
}
const text = JSON.stringify(doc);
if (text.length > LIMIT) {
  console.error(`make_large_map: ${text.length} bytes, above the reader's limit of ${LIMIT}`);
  process.exit(1);
}
writeFileSync(out, text);
console.log(
  `${out}: ${text.length} bytes, ${doc.units.length} units, ${doc.buildings.length} buildings, ` +
    `${doc.doodads.length} doodads, ${doc.triggers.triggers.length} triggers`,
);
