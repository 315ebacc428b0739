// The shared-table generator: what each kind of value becomes in C++ and TypeScript, and the
// messages that name the file and entry of a malformed source.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { generate } from '../../scripts/gen-shared.mjs';

function run(sources, settings = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'gen-shared-'));
  try {
    const src = join(dir, 'src');
    mkdirSync(src);
    for (const [name, doc] of Object.entries(sources)) {
      writeFileSync(join(src, name), typeof doc === 'string' ? doc : JSON.stringify(doc));
    }
    const modules = generate({ source: src, cppOut: join(dir, 'cpp'), tsOut: join(dir, 'ts'), settings: new Map(Object.entries(settings)) });
    const read = (p) => readFileSync(join(dir, p), 'utf8');
    return Object.fromEntries(modules.map((m) => [m, { cpp: read(`cpp/shared/${m}.h`), ts: read(`ts/${m}.ts`) }]));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const sample = {
  types: { Amounts: { fields: { gold: 'double', stone: 'double' } } },
  groups: [
    {
      title: 'Core',
      constants: {
        COUNT: 8,
        LOWEST: -2147483648,
        RATE: 0.1,
        FACTOR: 2,
        HUGE: 1e21,
        NAME: 'a "quoted" \\ name',
        ENABLED: true,
        STEPS: [92, 83, 75],
        BONUS: [0.1, 2],
        KINDS: ['slash', 'pierce'],
        BY_SIZE: { small: 100, 'per-player': 3 },
        COST: { gold: 10, stone: 5 },
        TABLE: { low: { gold: 1, stone: 2 } },
        DEFAULTS: { style: 'mixed', width: 6, shops: true },
        VERSION: 'dev',
      },
      types: { FACTOR: 'double', COST: 'Amounts', TABLE: 'keyed<Amounts>', DEFAULTS: 'struct:Settings' },
      settable: { VERSION: 'gameVersion' },
    },
    { title: 'Drawing', presentation: true, constants: { GLOW: [1, 0.5] } },
  ],
};

test('each kind of value in both languages', () => {
  const { cpp, ts } = run({ 'table.json': sample }, { gameVersion: '9fa1a08d' }).table;
  const cppLines = [
    'inline constexpr int COUNT = 8;',
    'inline constexpr int LOWEST = (-2147483647 - 1);',
    'inline constexpr double RATE = 0.1;',
    'inline constexpr double FACTOR = 2.0;',
    'inline constexpr double HUGE = 1e+21;',
    'inline constexpr std::string_view NAME = "a \\"quoted\\" \\\\ name";',
    'inline constexpr bool ENABLED = true;',
    'inline constexpr std::array<int, 3> STEPS = {92, 83, 75};',
    'inline constexpr std::array<double, 2> BONUS = {0.1, 2.0};',
    'inline constexpr std::array<std::string_view, 2> KINDS = {"slash", "pierce"};',
    '    {"per-player", 3},',
    'inline constexpr Amounts COST = {.gold = 10.0, .stone = 5.0};',
    '    {"low", {.gold = 1.0, .stone = 2.0}},',
    '  std::string_view style;',
    '    .width = 6,',
    'inline constexpr std::string_view VERSION = "9fa1a08d";',
  ];
  for (const line of cppLines) assert.ok(cpp.split('\n').includes(line), `C++ lacks: ${line}\n${cpp}`);
  assert.ok(!cpp.includes('GLOW'), 'presentation tuning stays out of the engine');
  const tsLines = [
    'export const COUNT = 8;',
    'export const FACTOR = 2;',
    "export const NAME = 'a \"quoted\" \\\\ name';",
    'export const STEPS = [92, 83, 75] as const;',
    "  'per-player': 3,",
    'export const COST: Amounts = { gold: 10, stone: 5 };',
    "  style: 'mixed',",
    "export const VERSION = '9fa1a08d';",
    'export const GLOW = [1, 0.5] as const;',
  ];
  for (const line of tsLines) assert.ok(ts.split('\n').includes(line), `TypeScript lacks: ${line}\n${ts}`);
});

test('enumerations with member tables', () => {
  const { cpp, ts } = run({
    'kinds.json': {
      enums: [
        {
          name: 'TileKind',
          columns: { base: 'TILE_BASE', step: 'TILE_STEP' },
          members: [
            { name: 'LAND', value: 0, base: 'LAND', step: { x: 0, y: 1 } },
            { name: 'SHORE', value: 1, base: 'LAND', step: { x: -1, y: 0 } },
          ],
        },
        { name: 'Phase', text: true, members: [{ name: 'MENU', value: 0 }] },
      ],
    },
  }).kinds;
  assert.ok(cpp.includes('inline constexpr std::array<EnumMember, 2> TILE_KIND_MEMBERS = {{\n    {"LAND", 0},\n    {"SHORE", 1},\n}};'));
  assert.ok(cpp.includes('inline constexpr std::array<int, 2> TILE_BASE = {0, 0};'));
  assert.ok(cpp.includes('    {-1, 0},'));
  assert.ok(ts.includes('export const TileKind = {\n  LAND: 0,\n  SHORE: 1,\n} as const;'));
  assert.ok(ts.includes('export const TILE_BASE: readonly TileKind[] = [TileKind.LAND, TileKind.LAND];'));
  assert.ok(ts.includes("  MENU: 'MENU',"));
});

test('malformed sources are refused with the file and entry named', () => {
  const group = (constants, extra = {}) => ({ groups: [{ title: 'T', constants, ...extra }] });
  const cases = [
    ['not JSON', { 'a.json': '{"groups": [' }, {}, /a\.json: not valid JSON/],
    ['unknown top-level key', { 'a.json': { layouts: [] } }, {}, /a\.json: unknown top-level key "layouts"/],
    ['lower-case constant', { 'a.json': group({ tickMs: 50 }) }, {}, /a\.json: tickMs: constant names are UPPER_SNAKE/],
    ['defined in two files', { 'a.json': group({ X: 1 }), 'b.json': group({ X: 2 }) }, {}, /b\.json: X: defined twice \(also in a\.json\)/],
    ['mixed list', { 'a.json': group({ X: [1, 'a'] }) }, {}, /X: a list mixes kinds of values/],
    ['empty list', { 'a.json': group({ X: [] }) }, {}, /X: a list or table needs at least one entry/],
    ['integer out of range', { 'a.json': group({ X: 3000000000 }, { types: { X: 'int' } }) }, {}, /X: expected a 32-bit integer/],
    ['double given text', { 'a.json': group({ X: 'a' }, { types: { X: 'double' } }) }, {}, /X: expected a finite number/],
    ['unknown type', { 'a.json': group({ X: 1 }, { types: { X: 'float' } }) }, {}, /X: unknown type float/],
    ['type for a missing name', { 'a.json': group({ X: 1 }, { types: { Y: 'int' } }) }, {}, /name Y, which the group does not define/],
    ['non-ASCII text', { 'a.json': group({ X: 'caf\u00e9' }) }, {}, /X: text "caf.*" must be printable ASCII/],
    ['bad keyed key', { 'a.json': group({ X: { 'a b': 1 } }) }, {}, /X\.a b: keys are identifiers/],
    ['record field missing', { 'a.json': { ...group({ X: { gold: 1 } }, { types: { X: 'R' } }), types: { R: { fields: { gold: 'double', oil: 'double' } } } } }, {}, /X: missing R field oil/],
    ['enum values out of order', { 'a.json': { enums: [{ name: 'E', members: [{ name: 'A', value: 1 }] }] } }, {}, /E\.members\[0\]: values run 0, 1, 2/],
    ['column names a stranger', { 'a.json': { enums: [{ name: 'E', columns: { base: 'E_BASE' }, members: [{ name: 'A', value: 0, base: 'B' }] }] } }, {}, /B is not a member of E/],
    ['unknown setting', { 'a.json': group({ X: 1 }) }, { gameVersion: 'x' }, /--set gameVersion: no constant is settable/],
    ['no sources', {}, {}, /no \.json sources/],
  ];
  for (const [name, sources, settings, message] of cases) {
    assert.throws(() => run(sources, settings), message, name);
  }
});

test('the repository sources generate', () => {
  const out = run({
    'constants.json': readFileSync(new URL('../../engine/sim/core/shared/constants.json', import.meta.url), 'utf8'),
    'enums.json': readFileSync(new URL('../../engine/sim/core/shared/enums.json', import.meta.url), 'utf8'),
  });
  assert.ok(out.constants.cpp.includes('inline constexpr int TICK_MS = 50;'));
  assert.ok(out.enums.ts.includes('  SHALLOW_WATER: 13,'));
});
