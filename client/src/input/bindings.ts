// The match's keys: one table from action to key, read by the input layer (what a key does), by the
// interface panels (the letter shown on a button) and by the "How to play" text. Keys are named by
// their physical code (KeyboardEvent.code), so Shift or a keyboard layout never changes which key
// is held or released.

export interface Binding {
  action: string;
  /** KeyboardEvent.code of the key. */
  code: string;
  ctrl?: boolean;
  shift?: boolean;
  /** What the key does, for help texts. */
  label: string;
}

/**
 * Keys of the command card's list buttons (build, train, research, upgrade lists), by position on
 * its grid of 4 columns and 3 rows, row by row.
 */
export const CARD_SLOT_CODES = ['KeyQ', 'KeyW', 'KeyE', 'KeyR', 'KeyA', 'KeyS', 'KeyD', 'KeyF', 'KeyZ', 'KeyX', 'KeyC', 'KeyV'] as const;
export const CARD_COLUMNS = 4;

export const cardSlotAction = (i: number): string => `card_${i}`;
export const groupAction = (digit: number): string => `group_${digit}`;
export const groupSetAction = (digit: number): string => `group_set_${digit}`;

const orders: Binding[] = [
  { action: 'move', code: 'KeyM', label: 'Move' },
  { action: 'stop', code: 'KeyS', label: 'Stop' },
  { action: 'hold_position', code: 'KeyH', label: 'Hold position' },
  { action: 'attack_move', code: 'KeyA', label: 'Attack (then click a target, or the ground to attack-move)' },
  { action: 'patrol', code: 'KeyP', label: 'Patrol' },
  { action: 'gather', code: 'KeyG', label: 'Gather' },
  { action: 'repair', code: 'KeyR', label: 'Repair' },
  { action: 'return_resources', code: 'KeyC', label: 'Return resources' },
  { action: 'build_basic', code: 'KeyB', label: 'Build (worker)' },
  { action: 'build_advanced', code: 'KeyN', label: 'Build advanced (worker)' },
  { action: 'set_rally', code: 'KeyY', label: 'Set rally point' },
  { action: 'cancel', code: 'Escape', label: 'Cancel the order or placement; else the menu' },
];

const groups: Binding[] = [];
for (let d = 0; d <= 9; d++) {
  groups.push({ action: groupSetAction(d), code: `Digit${d}`, ctrl: true, label: `Make control group ${d}` });
  groups.push({ action: groupAction(d), code: `Digit${d}`, label: `Select control group ${d} (twice: centre on it)` });
}

const slots: Binding[] = CARD_SLOT_CODES.map((code, i) => ({
  action: cardSlotAction(i),
  code,
  label: `Button ${i + 1} of a build, train or research list (row ${Math.floor(i / CARD_COLUMNS) + 1}, column ${(i % CARD_COLUMNS) + 1})`,
}));

const general: Binding[] = [
  { action: 'cycle_subgroup_back', code: 'Tab', shift: true, label: 'Previous subgroup of the selection' },
  { action: 'cycle_subgroup', code: 'Tab', label: 'Next subgroup of the selection' },
  { action: 'idle_worker', code: 'Period', label: 'Select an idle worker (again: the next one)' },
  { action: 'last_alert', code: 'Space', label: 'Jump to the last alert' },
  { action: 'menu', code: 'F10', label: 'The menu (resume, surrender, leave)' },
  { action: 'pause', code: 'Pause', label: 'Pause or resume' },
  { action: 'pause', code: 'F3', label: 'Pause or resume' },
  { action: 'scroll_left', code: 'ArrowLeft', label: 'Scroll' },
  { action: 'scroll_right', code: 'ArrowRight', label: 'Scroll' },
  { action: 'scroll_up', code: 'ArrowUp', label: 'Scroll' },
  { action: 'scroll_down', code: 'ArrowDown', label: 'Scroll' },
];

/** Every key of a match. A key with Ctrl or Shift is listed before the same key without. */
export const BINDINGS: readonly Binding[] = [...general, ...groups, ...orders, ...slots];

/** The keys that scroll the view while held. */
export const SCROLL_CODES: Readonly<Record<string, [number, number]>> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

export interface KeyChord {
  code: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
}

/**
 * The actions a key press may mean, most specific first: a chord's Ctrl must match exactly, and a
 * Shift binding needs Shift while a plain one takes Shift too (Shift adds to the order queue).
 */
export function actionsForKey(chord: KeyChord, table: readonly Binding[] = BINDINGS): string[] {
  const ctrl = !!(chord.ctrlKey || chord.metaKey);
  const shift = !!chord.shiftKey;
  const out: string[] = [];
  for (const b of table) {
    if (b.code !== chord.code || !!b.ctrl !== ctrl) continue;
    if (b.shift && !shift) continue;
    if (!out.includes(b.action)) out.push(b.action);
  }
  return out;
}

export function hotkeyFor(action: string, table: readonly Binding[] = BINDINGS): Binding | undefined {
  return table.find((b) => b.action === action);
}

/** How a key is written: "KeyA" is "A", "Digit3" is "3", others by name; with "Ctrl+" or "Shift+" before. */
export function codeLabel(code: string): string {
  const m = /^(?:Key|Digit)(.)$/.exec(code);
  if (m) return m[1]!;
  const names: Record<string, string> = { Period: '.', Escape: 'Esc', ArrowLeft: '←', ArrowRight: '→', ArrowUp: '↑', ArrowDown: '↓' };
  return names[code] ?? code;
}

/** The text a button shows for its key ("A", "Ctrl+1"); "" for an action without a key. */
export function hotkeyLabel(action: string, table: readonly Binding[] = BINDINGS): string {
  const b = hotkeyFor(action, table);
  if (!b) return '';
  return `${b.ctrl ? 'Ctrl+' : ''}${b.shift ? 'Shift+' : ''}${codeLabel(b.code)}`;
}
