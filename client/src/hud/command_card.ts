// The command card's buttons, built from the engine's answer for the selection (what it can do
// now, with prices and refusal reasons): the orders of a unit selection, the worker's two build
// lists, and a building's train, upgrade and research entries. Order buttons take their order's
// key from the key bindings; list buttons take the keys of their slots. Each button says what
// pressing it does; the card itself issues nothing.
import type { DamageAnswer, DamageQuery } from '../engine/engine.js';
import { refusalText } from './feedback.js';

export interface Cost {
  gold: number;
  lumber: number;
  stone: number;
  oil: number;
}

/** One entry of the engine's card answer (korvath_game_command_card). */
export interface CardEntry {
  id: string;
  name: string;
  cost: Cost;
  time: number;
  ok: boolean;
  reason?: string;
  short?: string;
  missing?: string[];
  tier?: 'basic' | 'advanced';
  population?: number;
  hp?: number;
  damage?: number;
  damageType?: string;
  range?: number;
  armor?: number;
  armorType?: string;
}

export interface CardAnswer {
  kind: 'none' | 'units' | 'building';
  race: string;
  orders: string[];
  build: CardEntry[];
  train: CardEntry[];
  research: CardEntry[];
  upgrade: CardEntry[];
}

export type Mode = 'move' | 'attack_move' | 'patrol' | 'repair' | 'set_rally' | 'smart_command';
export type PageName = 'main' | 'build_basic' | 'build_advanced';

export interface CardPage {
  name: PageName;
  /** Which part of a list longer than the card holds. */
  part: number;
}

export type Command = { type: string } & Record<string, unknown>;

export type ButtonAction =
  | { kind: 'mode'; mode: Mode }
  | { kind: 'command'; command: Command }
  | { kind: 'page'; page: CardPage }
  | { kind: 'place'; buildingTypeId: string };

export interface CardButton {
  /** Stable across refreshes (for the view's keys). */
  key: string;
  /** Its cell on the card, 0 to CARD_SLOTS - 1, row by row (a list button's cell is its slot key's). */
  slot: number;
  /** The key-binding action that presses it. */
  binding: string;
  hotkey: string;
  label: string;
  cost?: Cost;
  ok: boolean;
  /** Why it cannot be done now (shown on the button's tooltip and said when pressed). */
  refusal?: string;
  tooltip: string[];
  action: ButtonAction;
  /**
   * A refused price or population of a unit or research is still sent: the engine refuses it and
   * says so itself ("not-enough-resources", "not-enough-food"), so the feedback comes from one place.
   */
  sendWhenRefused: boolean;
}

export interface CardContext {
  /** The selection, primary first. */
  selection: readonly number[];
  hotkeyLabel(action: string): string;
  slotAction(slot: number): string;
  resolveDamage?: (q: DamageQuery) => DamageAnswer;
}

/** Buttons a card holds (4 columns, 3 rows; slot i is pressed by the i-th slot key). */
export const CARD_SLOTS = 12;
export const CARD_COLUMNS = 4;
/** The armour types a unit's tooltip reports its damage against. */
export const TOOLTIP_ARMOR_TYPES = ['light', 'medium', 'heavy', 'fortified'] as const;

interface OrderInfo {
  binding: string;
  label: string;
  tip: string;
  action(ctx: CardContext): ButtonAction;
}

/** The most units one order names (the engine's command limit). */
export const MAX_ORDER_IDS = 512;
const ids = (ctx: CardContext) => ctx.selection.slice(0, MAX_ORDER_IDS);
const ORDERS: Record<string, OrderInfo> = {
  move: { binding: 'move', label: 'Move', tip: 'Move to a place', action: () => ({ kind: 'mode', mode: 'move' }) },
  stop: {
    binding: 'stop',
    label: 'Stop',
    tip: 'Stop and drop every order',
    action: (c) => ({ kind: 'command', command: { type: 'stop', entityIds: ids(c) } }),
  },
  hold_position: {
    binding: 'hold_position',
    label: 'Hold',
    tip: 'Hold this position',
    action: (c) => ({ kind: 'command', command: { type: 'hold_position', entityIds: ids(c) } }),
  },
  patrol: { binding: 'patrol', label: 'Patrol', tip: 'Patrol between here and a place', action: () => ({ kind: 'mode', mode: 'patrol' }) },
  attack_move: {
    binding: 'attack_move',
    label: 'Attack',
    tip: 'Attack a target, or move and fight whatever is met',
    action: () => ({ kind: 'mode', mode: 'attack_move' }),
  },
  gather: { binding: 'gather', label: 'Gather', tip: 'Gather from a mine, trees or stone', action: () => ({ kind: 'mode', mode: 'smart_command' }) },
  return_resources: {
    binding: 'return_resources',
    label: 'Return',
    tip: 'Bring what is carried to the nearest drop-off',
    action: (c) => ({ kind: 'command', command: { type: 'return_resources', entityIds: ids(c) } }),
  },
  repair: { binding: 'repair', label: 'Repair', tip: 'Repair a building or help raise one', action: () => ({ kind: 'mode', mode: 'repair' }) },
  build_basic: {
    binding: 'build_basic',
    label: 'Build',
    tip: 'Basic buildings',
    action: () => ({ kind: 'page', page: { name: 'build_basic', part: 0 } }),
  },
  build_advanced: {
    binding: 'build_advanced',
    label: 'Advanced',
    tip: 'Advanced buildings',
    action: () => ({ kind: 'page', page: { name: 'build_advanced', part: 0 } }),
  },
  set_rally: { binding: 'set_rally', label: 'Rally', tip: 'Where new units gather', action: () => ({ kind: 'mode', mode: 'set_rally' }) },
  cancel_building: {
    // No key of its own: Escape stays the menu's, never a demolition.
    binding: 'cancel_building',
    label: 'Cancel',
    tip: 'Cancel the construction',
    action: (c) => ({ kind: 'command', command: { type: 'cancel_building', buildingEntityId: c.selection[0] } }),
  },
};

/** "80 gold · 40 lumber" (only what is asked for; "free" when nothing is). */
export function costText(cost: Cost): string {
  const parts = (['gold', 'lumber', 'stone', 'oil'] as const).filter((r) => cost[r] > 0).map((r) => `${Math.round(cost[r])} ${r}`);
  return parts.length ? parts.join(' · ') : 'free';
}

function seconds(s: number): string {
  return `${Math.round(s)} s`;
}

/**
 * "light 9 · medium 8 · heavy 6 · fortified 2": one hit against each armour type, by a unit type
 * (its definition's damage) or by a given damage and damage type.
 */
export function damageFigures(attacker: string | { raw: number; damageType: string }, resolve: (q: DamageQuery) => DamageAnswer): string {
  const figures: string[] = [];
  const who: DamageQuery = typeof attacker === 'string' ? { attackerUnitTypeId: attacker } : { raw: attacker.raw, damageType: attacker.damageType };
  for (const armorType of TOOLTIP_ARMOR_TYPES) {
    try {
      figures.push(`${armorType} ${resolve({ ...who, armorType, armor: 0 }).damage}`);
    } catch {
      // A unit the damage rules do not know: no figures.
    }
  }
  return figures.join(' · ');
}

function unitLines(e: CardEntry, ctx: CardContext): string[] {
  const lines: string[] = [];
  if (e.damage !== undefined) {
    const weapon = e.damage > 0 ? `${e.damage} ${e.damageType ?? ''} damage · range ${e.range ?? 1}`.replace('  ', ' ') : 'no weapon';
    lines.push(`${weapon} · ${e.hp ?? 0} hp · armour ${e.armor ?? 0} (${e.armorType ?? 'medium'})`);
  }
  if (ctx.resolveDamage && (e.damage ?? 0) > 0) {
    const figures = damageFigures(e.id, ctx.resolveDamage);
    if (figures) lines.push(`per hit vs ${figures}`);
  }
  return lines;
}

function entryButton(e: CardEntry, kind: 'train' | 'research' | 'upgrade' | 'build', slot: number, ctx: CardContext): CardButton {
  const building = ctx.selection[0];
  const refusal = e.ok ? undefined : refusalText(e.reason ?? '', { short: e.short, missing: e.missing });
  const verb = { train: 'Train', research: 'Research', upgrade: 'Upgrade to', build: 'Build' }[kind];
  const tooltip = [`${verb} ${e.name}`, costText(e.cost)];
  const timing = [kind === 'build' ? `${seconds(e.time)} with one worker` : seconds(e.time)];
  if (e.population) timing.push(`${e.population} population`);
  tooltip.push(timing.join(' · '));
  if (kind === 'train') tooltip.push(...unitLines(e, ctx));
  if (refusal) tooltip.push(refusal);
  let action: ButtonAction;
  if (kind === 'build') action = { kind: 'place', buildingTypeId: e.id };
  else if (kind === 'train') action = { kind: 'command', command: { type: 'train', buildingEntityId: building, unitTypeId: e.id } };
  else if (kind === 'research') action = { kind: 'command', command: { type: 'research', buildingEntityId: building, upgradeId: e.id } };
  else action = { kind: 'command', command: { type: 'build_upgrade', buildingEntityId: building, targetBuildingId: e.id } };
  const binding = ctx.slotAction(slot);
  return {
    key: `${kind}:${e.id}`,
    slot,
    binding,
    hotkey: ctx.hotkeyLabel(binding),
    label: e.name,
    cost: e.cost,
    ok: e.ok,
    refusal,
    tooltip,
    action,
    // Not an upgrade: its request always names gold as the short resource, the card knows better.
    sendWhenRefused: (kind === 'train' || kind === 'research') && (e.reason === 'cannot-afford' || e.reason === 'population'),
  };
}

function orderButton(id: string, slot: number, ctx: CardContext): CardButton | null {
  const info = ORDERS[id];
  if (!info) return null;
  return {
    key: `order:${id}`,
    slot,
    binding: info.binding,
    hotkey: ctx.hotkeyLabel(info.binding),
    label: info.label,
    ok: true,
    tooltip: [info.label, info.tip],
    action: info.action(ctx),
    sendWhenRefused: false,
  };
}

/**
 * A list on the card with `room` buttons for it: one part of it, with a "More" button (in the
 * part's last slot) when it does not fit.
 */
function listButtons(
  entries: { entry: CardEntry; kind: 'train' | 'research' | 'upgrade' | 'build' }[],
  page: CardPage,
  ctx: CardContext,
  room: number,
): CardButton[] {
  const perPart = entries.length > room ? room - 1 : room;
  const parts = Math.max(1, Math.ceil(entries.length / perPart));
  const part = ((page.part % parts) + parts) % parts;
  const shown = entries.slice(part * perPart, part * perPart + perPart);
  const out = shown.map(({ entry, kind }, i) => entryButton(entry, kind, i, ctx));
  if (parts > 1) {
    const binding = ctx.slotAction(perPart);
    out.push({
      key: 'more',
      slot: perPart,
      binding,
      hotkey: ctx.hotkeyLabel(binding),
      label: `More (${part + 1}/${parts})`,
      ok: true,
      tooltip: ['The next part of the list'],
      action: { kind: 'page', page: { name: page.name, part: part + 1 } },
      sendWhenRefused: false,
    });
  }
  return out;
}

/** The buttons of the card for this page of the engine's answer. */
export function cardButtons(card: CardAnswer, page: CardPage, ctx: CardContext): CardButton[] {
  if (card.kind === 'none' || ctx.selection.length === 0) return [];
  if (card.kind === 'building') {
    const list = [
      ...card.train.map((entry) => ({ entry, kind: 'train' as const })),
      ...card.upgrade.map((entry) => ({ entry, kind: 'upgrade' as const })),
      ...card.research.map((entry) => ({ entry, kind: 'research' as const })),
    ];
    // The building's orders take the last cells; its lists the cells before them.
    const known = card.orders.filter((o) => ORDERS[o]);
    const room = CARD_SLOTS - known.length;
    const orders = known.map((o, i) => orderButton(o, room + i, ctx)!);
    return [...listButtons(list, page.name === 'main' ? page : { name: 'main', part: 0 }, ctx, room), ...orders];
  }
  if (page.name === 'build_basic' || page.name === 'build_advanced') {
    const tier = page.name === 'build_basic' ? 'basic' : 'advanced';
    const list = card.build.filter((e) => e.tier === tier).map((entry) => ({ entry, kind: 'build' as const }));
    if (card.orders.includes(page.name)) {
      const back: CardButton = {
        key: 'back',
        slot: CARD_SLOTS - 1,
        binding: 'cancel',
        hotkey: ctx.hotkeyLabel('cancel'),
        label: 'Back',
        ok: true,
        tooltip: ['Back to the orders'],
        action: { kind: 'page', page: { name: 'main', part: 0 } },
        sendWhenRefused: false,
      };
      return [...listButtons(list, page, ctx, CARD_SLOTS - 1), back];
    }
  }
  return card.orders
    .filter((o) => ORDERS[o])
    .map((o, i) => orderButton(o, i, ctx)!);
}

/** The button a key-binding action presses on this card, if any. */
export function buttonForBinding(buttons: readonly CardButton[], binding: string): CardButton | undefined {
  return buttons.find((b) => b.binding === binding);
}
