import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buttonForBinding, cardButtons, type CardAnswer, type CardContext, type CardEntry } from './command_card.js';

const KEYS: Record<string, string> = { move: 'M', stop: 'S', hold_position: 'H', attack_move: 'A', patrol: 'P', gather: 'G', repair: 'R', build_basic: 'B', build_advanced: 'N', cancel: 'Esc', set_rally: 'Y' };
const SLOT_KEYS = 'QWERASDFZXCV';
const ctx = (selection: number[], extra: Partial<CardContext> = {}): CardContext => ({
  selection,
  hotkeyLabel: (a) => KEYS[a] ?? (a.startsWith('card_') ? SLOT_KEYS[Number(a.slice(5))]! : '?'),
  slotAction: (i) => `card_${i}`,
  ...extra,
});
const cost = (gold: number, lumber = 0) => ({ gold, lumber, stone: 0, oil: 0 });
const entry = (id: string, e: Partial<CardEntry> = {}): CardEntry => ({ id, name: id, cost: cost(50), time: 40, ok: true, ...e });
const card = (c: Partial<CardAnswer>): CardAnswer => ({ kind: 'units', race: 'dwarf', orders: [], build: [], train: [], research: [], upgrade: [], ...c });

test("a worker's card: its orders with their keys, then its build list by slot keys", () => {
  const worker = card({
    orders: ['move', 'stop', 'hold_position', 'patrol', 'attack_move', 'gather', 'repair', 'build_basic', 'build_advanced'],
    build: [
      entry('dwarf_farm', { name: 'Mushroom Farm', tier: 'basic', cost: cost(80, 40), ok: false, reason: 'cannot-afford', short: 'gold' }),
      entry('dwarf_barracks', { name: 'Hall of Arms', tier: 'basic', cost: cost(200, 100) }),
      entry('dwarf_stable', { name: 'Ram Pens', tier: 'advanced', ok: false, reason: 'requirements-not-met', missing: ['Stronghold', 'Forge'] }),
    ],
  });
  const main = cardButtons(worker, { name: 'main', part: 0 }, ctx([4, 9]));
  assert.deepEqual(main.map((b) => `${b.label}:${b.hotkey}`), ['Move:M', 'Stop:S', 'Hold:H', 'Patrol:P', 'Attack:A', 'Gather:G', 'Repair:R', 'Build:B', 'Advanced:N']);
  assert.deepEqual(buttonForBinding(main, 'stop')?.action, { kind: 'command', command: { type: 'stop', entityIds: [4, 9] } });
  assert.deepEqual(buttonForBinding(main, 'attack_move')?.action, { kind: 'mode', mode: 'attack_move' });

  const basic = cardButtons(worker, { name: 'build_basic', part: 0 }, ctx([4, 9]));
  assert.deepEqual(basic.map((b) => `${b.label}:${b.hotkey}:${b.ok}`), ['Mushroom Farm:Q:false', 'Hall of Arms:W:true', 'Back:Esc:true']);
  assert.equal(basic[0]!.refusal, 'not enough gold');
  assert.equal(basic[0]!.sendWhenRefused, false); // placement is the input layer's; it is refused here
  assert.deepEqual(basic[1]!.action, { kind: 'place', buildingTypeId: 'dwarf_barracks' });
  assert.deepEqual(basic[0]!.tooltip.slice(0, 3), ['Build Mushroom Farm', '80 gold · 40 lumber', '40 s with one worker']);
  const advanced = cardButtons(worker, { name: 'build_advanced', part: 0 }, ctx([4]));
  assert.equal(advanced[0]!.refusal, 'requires Stronghold and Forge');
});

test("a building's card: train, upgrade and research commands for the primary, refusals said the right way", () => {
  const hall = card({
    kind: 'building',
    orders: ['set_rally'],
    train: [
      entry('dwarf_miner', { name: 'Miner', population: 1, damage: 3, damageType: 'blunt', range: 1, hp: 30, armor: 0, armorType: 'light' }),
      entry('dwarf_prospector', { name: 'Prospector', ok: false, reason: 'population' }),
    ],
    upgrade: [
      entry('dwarf_stronghold', { name: 'Stronghold', ok: false, reason: 'requirements-not-met', missing: ['Hall of Arms'] }),
      // Said by the card, not sent: the upgrade request names gold whatever is short.
      entry('dwarf_keep', { name: 'Keep', ok: false, reason: 'cannot-afford', short: 'lumber' }),
    ],
    research: [entry('dwarf_gold_carry', { name: 'Gold Sacks', ok: false, reason: 'cannot-afford', short: 'resources' })],
  });
  const resolve = (q: { armorType?: string }) => ({ damage: { light: 4, medium: 3, heavy: 2, fortified: 1 }[q.armorType ?? ''] ?? 0, damageType: 'blunt', armorType: q.armorType ?? '', multiplier: 1, strongVs: [], weakVs: [] });
  const buttons = cardButtons(hall, { name: 'main', part: 0 }, ctx([21, 30], { resolveDamage: resolve }));
  const summary = buttons.map((b) => [b.label, b.hotkey, b.refusal ?? '', b.sendWhenRefused]);
  assert.deepEqual(summary, [
    ['Miner', 'Q', '', false],
    ['Prospector', 'W', 'population cap reached', true],
    ['Stronghold', 'E', 'requires Hall of Arms', false],
    ['Keep', 'R', 'not enough lumber', false],
    ['Gold Sacks', 'A', 'not enough resources', true],
    ['Rally', 'Y', '', false],
  ]);
  assert.deepEqual(buttons.map((b) => b.action.kind === 'command' && b.action.command), [
    { type: 'train', buildingEntityId: 21, unitTypeId: 'dwarf_miner' },
    { type: 'train', buildingEntityId: 21, unitTypeId: 'dwarf_prospector' },
    { type: 'build_upgrade', buildingEntityId: 21, targetBuildingId: 'dwarf_stronghold' },
    { type: 'build_upgrade', buildingEntityId: 21, targetBuildingId: 'dwarf_keep' },
    { type: 'research', buildingEntityId: 21, upgradeId: 'dwarf_gold_carry' },
    false,
  ]);
  assert.deepEqual(buttons[0]!.tooltip.slice(2), ['40 s · 1 population', '3 blunt damage · range 1 · 30 hp · armour 0 (light)', 'per hit vs light 4 · medium 3 · heavy 2 · fortified 1']);
});

test('a list longer than the card is shown in parts with a More button that wraps around', () => {
  const smithy = card({ kind: 'building', orders: ['set_rally'], research: Array.from({ length: 12 }, (_, i) => entry(`r${i}`)) });
  const part = (n: number) => cardButtons(smithy, { name: 'main', part: n }, ctx([5])).map((b) => `${b.label}:${b.hotkey}`);
  // Eleven places beside the rally button: ten entries and More in the eleventh slot.
  assert.deepEqual(part(0), ['r0:Q', 'r1:W', 'r2:E', 'r3:R', 'r4:A', 'r5:S', 'r6:D', 'r7:F', 'r8:Z', 'r9:X', 'More (1/2):C', 'Rally:Y']);
  // More keeps its cell and key on every part; the rally button keeps the last cell.
  assert.deepEqual(part(1), ['r10:Q', 'r11:W', 'More (2/2):C', 'Rally:Y']);
  assert.deepEqual(cardButtons(smithy, { name: 'main', part: 1 }, ctx([5])).map((b) => b.slot), [0, 1, 10, 11]);
  assert.deepEqual(part(2), part(0));
  const eleven = card({ kind: 'building', orders: ['set_rally'], research: smithy.research.slice(0, 11) });
  assert.equal(cardButtons(eleven, { name: 'main', part: 0 }, ctx([5])).length, 12); // fits: no More
  assert.equal(cardButtons(smithy, { name: 'main', part: 0 }, ctx([]))?.length, 0);
});
