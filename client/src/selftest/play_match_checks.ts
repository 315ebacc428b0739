// Self-check of playing a match with mouse and keyboard in the real window: every step is a mouse
// or key event dispatched to the page as the web view would deliver it, at the place on the screen
// where the thing is drawn. On a two-seat classic map, as the dwarves: the battlefield and panels
// are no text to select (Ctrl+A) and Shift never leaves a scroll key held; a click selects a worker
// and a right click on trees sends it to gather until the lumber gathered rises; selecting, boxing
// and recalling groups leave the state hash alone; the build key and a list key place a farm, which
// a worker raises; the town hall trains a worker by its list key; a drag box takes the soldier and
// the attack key sends it on; Ctrl+1 and 1 recall it, and 1 twice centres the view on it.
//
// "shot=fight" sets two armies on open ground and sends ours on the enemy. "shot=base" ends on the base with the workers selected and a farm's footprint under the cursor,
// for the picture in the README.
//
// Waiting is done on the match, not on the clock: the match is run on by whole ticks where a step
// would otherwise take a minute of play.
import { expect, registerCheck } from './selftest.js';
import type { Battlefield, SeenEntity } from '../input/battlefield.js';
import type { InputController } from '../input/controller.js';
import type { Selection } from '../input/selection.js';
import type { MatchOrders } from '../engine/orders.js';
import { Camera, TILE_PX } from '../render/camera.js';
import { hotkeyFor } from '../input/bindings.js';

export const PLAY_MATCH_MAP = 'greenfold';
export const PLAY_MATCH_RACES = 'dwarf,goblin';
const START_TIMEOUT_MS = 45000;
/** "shot=fight": the play check's open field and armies of this many units. */
const FIGHT_MAP = 'eightfold_ring';
const FIGHT_ARMY = 40;

export interface MatchInput {
  selection: Selection;
  input: InputController;
  battlefield: Battlefield;
  orders: MatchOrders;
  camera: Camera;
  canvas: HTMLCanvasElement;
  localPlayerId: number;
  gathered(): { id: number; unitsTrained: number; resourcesGathered: Record<string, number> }[];
  loop(action: 'pause' | 'resume'): unknown;
  /** How many keys the page holds down. */
  heldKeys(): number;
  skipTicks(count: number): number;
}

let current: MatchInput | null = null;
/** The play page hands over its input pieces once the match runs. */
export function setMatchInput(m: MatchInput): void {
  current = m;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

async function until<T>(what: string, probe: () => T | null | undefined | false, timeoutMs = 20000): Promise<T> {
  const t0 = performance.now();
  for (;;) {
    const v = probe();
    if (v) return v;
    if (performance.now() - t0 > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** Runs the match on by ticks (at most `maxTicks`) until `done` holds. */
async function playUntil(m: MatchInput, what: string, done: () => boolean, maxTicks: number): Promise<number> {
  let ran = 0;
  while (!done()) {
    if (ran >= maxTicks) throw new Error(`${what}: not after ${maxTicks} ticks`);
    m.skipTicks(20);
    ran += 20;
    await frame();
  }
  return ran;
}

function mouse(m: MatchInput, type: string, sx: number, sy: number, button = 0, shiftKey = false): void {
  const r = m.canvas.getBoundingClientRect();
  const init = { clientX: r.left + sx, clientY: r.top + sy, button, buttons: type === 'mouseup' ? 0 : 1 << button, shiftKey, bubbles: true, cancelable: true };
  // Presses land on the battlefield; moves and releases reach the window, as the web view sends them.
  const target: EventTarget = type === 'mousedown' ? m.canvas : window;
  target.dispatchEvent(new MouseEvent(type, init));
}

async function click(m: MatchInput, sx: number, sy: number, button = 0, shift = false): Promise<void> {
  mouse(m, 'mousemove', sx, sy);
  mouse(m, 'mousedown', sx, sy, button, shift);
  mouse(m, 'mouseup', sx, sy, button, shift);
  await frame();
}

async function drag(m: MatchInput, from: [number, number], to: [number, number]): Promise<void> {
  mouse(m, 'mousedown', from[0], from[1]);
  for (let k = 1; k <= 4; k++) mouse(m, 'mousemove', from[0] + ((to[0] - from[0]) * k) / 4, from[1] + ((to[1] - from[1]) * k) / 4);
  mouse(m, 'mouseup', to[0], to[1]);
  await frame();
}

/** A key press and release by physical code, the way the keyboard sends it. */
function key(code: string, opts: { ctrlKey?: boolean; shiftKey?: boolean } = {}): KeyboardEvent {
  const text = /^Key(.)$/.exec(code)?.[1]?.toLowerCase() ?? /^Digit(.)$/.exec(code)?.[1] ?? code;
  const down = new KeyboardEvent('keydown', { code, key: text, bubbles: true, cancelable: true, ...opts });
  dispatchEvent(down);
  dispatchEvent(new KeyboardEvent('keyup', { code, key: text, bubbles: true, ...opts }));
  return down;
}
const keyOf = (action: string) => {
  const b = hotkeyFor(action);
  expect(b, `no key for ${action}`);
  return b.code;
};

/** A command-card button once the panels show it (they refresh twice a second); null when no panels are mounted. */
async function cardButton(selector: string): Promise<HTMLElement | null> {
  if (!document.querySelector('#hud-card')) return null;
  const t0 = performance.now();
  for (;;) {
    const b = document.querySelector<HTMLElement>(`#hud-card ${selector.split(', ').join(', #hud-card ')}`);
    if (b) return b;
    if (performance.now() - t0 > 8000) throw new Error(`the command card shows no ${selector}`);
    await sleep(50);
  }
}

function own(m: MatchInput, pred: (e: SeenEntity) => boolean): SeenEntity[] {
  const out: SeenEntity[] = [];
  m.battlefield.forEach((e) => {
    const s = e as SeenEntity;
    if (s.owner === m.localPlayerId && pred(s)) out.push(s);
  });
  return out;
}

/** Where an entity is drawn now: one seen earlier may have walked off since (workers go to work). */
function onScreen(m: MatchInput, seen: SeenEntity): [number, number] {
  const e = m.battlefield.get(seen.id) ?? seen;
  const [x, y] = m.battlefield.screenOf(e);
  expect(x > 20 && y > 40 && x < m.canvas.width - 240 && y < m.canvas.height - 20, `${e.typeId} ${e.id} is not on the screen (${Math.round(x)}, ${Math.round(y)})`);
  return [x, y];
}

const lumber = (m: MatchInput) => m.gathered().find((p) => p.id === m.localPlayerId)?.resourcesGathered['lumber'] ?? 0;
const trained = (m: MatchInput) => m.gathered().find((p) => p.id === m.localPlayerId)?.unitsTrained ?? 0;

/** The nearest tile of a kind to (x, y) whose centre lies on the screen. */
function nearestTile(m: MatchInput, x: number, y: number, terrain: string): [number, number] {
  let best: [number, number] | null = null;
  let bestD = Infinity;
  for (let ty = y - 14; ty <= y + 14; ty++)
    for (let tx = x - 20; tx <= x + 20; tx++) {
      if (m.battlefield.terrainAt(tx, ty) !== terrain) continue;
      const [sx, sy] = m.battlefield.screenOfTile(tx + 0.5, ty + 0.5);
      if (sx < 20 || sy < 40 || sx > m.canvas.width - 240 || sy > m.canvas.height - 20) continue;
      const d = (tx - x) ** 2 + (ty - y) ** 2;
      if (d < bestD) {
        bestD = d;
        best = [tx, ty];
      }
    }
  expect(best, `no ${terrain} on the screen near ${x},${y}`);
  return best;
}

async function textIsNotSelectable(m: MatchInput): Promise<Record<string, unknown>> {
  for (const sel of ['#match', '#view', '.hud-top', '.hud-side']) {
    const el = document.querySelector(sel);
    if (!el) continue;
    const style = getComputedStyle(el);
    const value = style.getPropertyValue('user-select') || style.getPropertyValue('-webkit-user-select');
    expect(value === 'none', `${sel} is text to select (user-select: ${value})`);
  }
  const ctrlA = key('KeyA', { ctrlKey: true });
  expect(ctrlA.defaultPrevented, 'Ctrl+A reached the page (it selects the page\'s text)');
  expect((getSelection()?.toString() ?? '') === '', `text was selected: "${getSelection()?.toString()}"`);

  // Shift pressed while an arrow is held and the arrow released with Shift down: the view stops.
  const c = m.camera;
  const room: [string, boolean][] = [
    ['ArrowRight', c.x < c.worldW - c.viewW],
    ['ArrowLeft', c.x > 0],
    ['ArrowDown', c.y < c.worldH - c.viewH],
    ['ArrowUp', c.y > 0],
  ];
  const arrow = room.find(([, free]) => free)?.[0];
  expect(arrow, `the map (${c.worldW}x${c.worldH}) fits the view: nothing to scroll`);
  const pos = () => `${Math.round(c.x)},${Math.round(c.y)}`;
  const p0 = pos();
  dispatchEvent(new KeyboardEvent('keydown', { code: arrow, key: arrow, bubbles: true }));
  await sleep(250);
  dispatchEvent(new KeyboardEvent('keydown', { code: 'ShiftLeft', key: 'Shift', shiftKey: true, bubbles: true }));
  dispatchEvent(new KeyboardEvent('keyup', { code: arrow, key: arrow, shiftKey: true, bubbles: true }));
  dispatchEvent(new KeyboardEvent('keyup', { code: 'ShiftLeft', key: 'Shift', bubbles: true }));
  await sleep(100);
  const p1 = pos();
  await sleep(400);
  expect(p1 !== p0, `${arrow} did not scroll`);
  expect(pos() === p1, `the view kept scrolling after ${arrow} was released (${p1} -> ${pos()})`);
  // A letter pressed as "d" and released as "D" (Shift went down in between) is released.
  dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyD', key: 'd', bubbles: true }));
  dispatchEvent(new KeyboardEvent('keydown', { code: 'ShiftLeft', key: 'Shift', shiftKey: true, bubbles: true }));
  dispatchEvent(new KeyboardEvent('keyup', { code: 'KeyD', key: 'D', shiftKey: true, bubbles: true }));
  dispatchEvent(new KeyboardEvent('keyup', { code: 'ShiftLeft', key: 'Shift', bubbles: true }));
  expect(m.heldKeys() === 0, `${m.heldKeys()} keys are still held after every key was released`);
  return { scrolled: `${p0} -> ${p1}` };
}

/**
 * "shot=base" leaves the window on the base for a picture: the workers boxed (their rings) and a
 * farm's footprint under the cursor with its cost.
 */
async function baseForPicture(m: MatchInput, townHall: SeenEntity): Promise<void> {
  m.camera.centreOnTile(townHall.gridX + townHall.w / 2 + 2, townHall.gridY + townHall.h / 2 + 1);
  m.skipTicks(400);
  await frame();
  const workers = own(m, (e) => e.typeId === 'dwarf_miner');
  const pts = workers.map((w) => m.battlefield.screenOf(w));
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  await drag(m, [Math.min(...xs) - 10, Math.min(...ys) - 10], [Math.max(...xs) + 10, Math.max(...ys) + 10]);
  const page = await cardButton('[data-card="order:build_basic"]');
  if (page) {
    page.click();
    (await cardButton('[data-card="build:dwarf_farm"]'))?.click();
  }
  const [hx, hy] = m.battlefield.screenOfTile(townHall.gridX + townHall.w + 3, townHall.gridY + 1);
  mouse(m, 'mousemove', hx, hy);
  for (let i = 0; i < 10; i++) await frame();
}

/**
 * "shot=fight": two armies on open ground (the play check's armies); our army boxed and sent on
 * the enemy by the attack key and a click on one of them, a picture's worth of fighting later.
 */
async function fightForPicture(): Promise<Record<string, unknown>> {
  const m = await until('the match and its input', () => current, START_TIMEOUT_MS);
  const army = await until('our army', () => {
    const a = own(m, (e) => !e.isBuilding && e.typeId.includes('_') && e.typeId !== 'dwarf_miner');
    return a.length >= 10 ? a : null;
  }, START_TIMEOUT_MS);
  const cx = army.reduce((t, e) => t + e.gridX, 0) / army.length;
  const cy = army.reduce((t, e) => t + e.gridY, 0) / army.length;
  m.camera.centreOnTile(cx + 5, cy);
  await frame();
  await frame();
  const pts = own(m, (e) => !e.isBuilding).map((e) => m.battlefield.screenOf(e)).filter(([x, y]) => x > 0 && y > 30 && x < m.canvas.width && y < m.canvas.height - 180);
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  await drag(m, [Math.min(...xs) - 8, Math.min(...ys) - 8], [Math.max(...xs) + 8, Math.max(...ys) + 8]);
  expect(m.selection.selectedIds.length >= 5, `the box took ${m.selection.selectedIds.length} units`);
  let enemy: SeenEntity | null = null;
  m.battlefield.forEach((e) => {
    if (!enemy && e.owner !== m.localPlayerId && e.owner >= 0 && !e.isBuilding) enemy = e as SeenEntity;
  });
  expect(enemy, 'no enemy in sight');
  key(keyOf('attack_move'));
  await click(m, ...m.battlefield.screenOf(enemy));
  m.skipTicks(60);
  for (let i = 0; i < 20; i++) await frame();
  return { selected: m.selection.selectedIds.length, highlight: m.input.highlight?.id ?? null };
}

async function playMatch(params: URLSearchParams): Promise<Record<string, unknown>> {
  const m = await until('the match and its input', () => current, START_TIMEOUT_MS);
  await until('the first frames', () => m.battlefield.get(own(m, () => true)[0]?.id ?? -1), START_TIMEOUT_MS);
  const out: Record<string, unknown> = {};
  const townHall = own(m, (e) => e.isBuilding && e.typeId.endsWith('_town_hall'))[0];
  expect(townHall, 'no town hall of ours');
  m.camera.centreOnTile(townHall.gridX + townHall.w / 2, townHall.gridY + townHall.h / 2 + 2);
  await frame();
  await frame();
  out['text'] = await textIsNotSelectable(m);
  m.camera.centreOnTile(townHall.gridX + townHall.w / 2, townHall.gridY + townHall.h / 2 + 2);
  await frame();

  // A click selects a worker; selecting, boxing and groups change nothing the match keeps.
  m.loop('pause');
  const hash0 = m.orders.stateHash();
  const workers = own(m, (e) => e.typeId === 'dwarf_miner');
  expect(workers.length >= 3, `${workers.length} workers of ours`);
  const worker = workers[0]!;
  await click(m, ...onScreen(m, worker));
  expect(m.selection.selectedIds.join() === String(worker.id), `the click selected [${m.selection.selectedIds}] not the worker ${worker.id}`);
  const soldier = own(m, (e) => !e.isBuilding && e.typeId !== 'dwarf_miner')[0];
  expect(soldier, 'no soldier of ours');
  const [qx, qy] = onScreen(m, soldier);
  await drag(m, [qx - 6, qy - 6], [qx + 6, qy + 6]);
  expect(m.selection.selectedIds.join() === String(soldier.id), `the box selected [${m.selection.selectedIds}] not the soldier`);
  key('Digit1', { ctrlKey: true });
  await click(m, ...onScreen(m, worker));
  key('Digit1');
  expect(m.selection.selectedIds.join() === String(soldier.id), `group 1 recalled [${m.selection.selectedIds}]`);
  const hash1 = m.orders.stateHash();
  expect(hash1.hash === hash0.hash && hash1.tick === hash0.tick, `selecting changed the state hash ${hash0.hash} -> ${hash1.hash}`);
  out['hash'] = hash0.hash;
  m.loop('resume');

  // The worker to the trees by a right click, until lumber comes in.
  await click(m, ...onScreen(m, worker));
  const [tx, ty] = nearestTile(m, worker.gridX, worker.gridY, 'trees');
  const lumber0 = lumber(m);
  await click(m, ...m.battlefield.screenOfTile(tx + 0.5, ty + 0.5), 2);
  out['gatherTicks'] = await playUntil(m, 'lumber gathered', () => lumber(m) > lumber0, 3000);
  out['lumber'] = lumber(m);

  // A farm: the build key, the farm's list key, a free spot, a worker raises it.
  const builder = workers[1]!;
  await click(m, ...onScreen(m, builder));
  expect(m.selection.selectedIds.join() === String(builder.id), `the click selected [${m.selection.selectedIds}] not the builder ${builder.id}`);
  // The command card's buttons when the panels show them, else the keys of the bindings table.
  const buildPage = await cardButton('[data-card="order:build_basic"], [data-binding="build_basic"]');
  if (buildPage) {
    buildPage.click();
    const farmButton = await cardButton('[data-card="build:dwarf_farm"]');
    expect(farmButton, 'the build list shows no farm button');
    farmButton.click();
    out['farmBy'] = 'command card';
  } else {
    expect(key(keyOf('build_basic')).defaultPrevented, 'the build key did nothing');
    const list = m.input.openBuildList ?? [];
    const slot = list.indexOf('dwarf_farm');
    expect(slot >= 0, `the build list ${JSON.stringify(list)} has no farm`);
    key(keyOf(`card_${slot}`));
    out['farmBy'] = 'keys';
  }
  expect(m.input.mode === 'build_placement', `the farm is not being placed (mode ${m.input.mode})`);
  let spot: [number, number] | null = null;
  for (let r = 3; r <= 9 && !spot; r++)
    for (let dy = -r; dy <= r && !spot; dy++)
      for (let dx = -r; dx <= r && !spot; dx++) {
        const x = townHall.gridX + dx;
        const y = townHall.gridY + dy;
        const p = m.orders.placement('dwarf_farm', x, y);
        const [sx, sy] = m.battlefield.screenOfTile(x + 1, y + 1);
        if (p.ok && p.affordable && sx > 20 && sy > 40 && sx < m.canvas.width - 240 && sy < m.canvas.height - 20) spot = [x, y];
      }
  expect(spot, 'no free spot for a farm near the town hall');
  // The cursor's tile is the footprint's centre tile (its top-left one for an even size).
  const [fx, fy] = m.battlefield.screenOfTile(spot[0] + 0.5, spot[1] + 0.5);
  mouse(m, 'mousemove', fx, fy);
  await frame();
  expect(m.input.placement?.ok && m.input.placement.x === spot[0], `the footprint under the cursor is ${JSON.stringify(m.input.placement)}`);
  await click(m, fx, fy);
  expect((m.input.mode as string) === 'normal', 'placing did not end');
  const farm = await until('the farm\'s foundation', () => own(m, (e) => e.typeId === 'dwarf_farm')[0], 5000);
  out['farmTicks'] = await playUntil(m, 'the farm built', () => m.battlefield.isComplete(farm.id), 6000);

  // The town hall trains by its list key.
  const trained0 = trained(m);
  await click(m, ...onScreen(m, townHall));
  expect(m.selection.selectedIds.join() === String(townHall.id), `the click selected [${m.selection.selectedIds}] not the town hall`);
  const trainButton = await cardButton('[data-card^="train:"]');
  if (trainButton) {
    trainButton.click();
    out['trainedBy'] = `command card (${trainButton.dataset['card']})`;
  } else {
    expect(key(keyOf('card_0')).defaultPrevented, 'the list key trained nothing');
    out['trainedBy'] = 'keys';
  }
  out['trainTicks'] = await playUntil(m, 'a unit trained', () => trained(m) > trained0, 3000);

  // The soldier by a drag box, and the attack order on the ground: it sets off.
  const [sx, sy] = onScreen(m, soldier);
  await drag(m, [sx - 8, sy - 8], [sx + 8, sy + 8]);
  expect(m.selection.selectedIds.includes(soldier.id) && m.selection.selectedIds.every((id) => !m.battlefield.get(id)?.isBuilding), 'the box did not take the soldier');
  key(keyOf('attack_move'));
  expect((m.input.mode as string) === 'attack_move', `the attack key left the mode ${m.input.mode}`);
  const goal: [number, number] = [soldier.gridX + 8, soldier.gridY];
  const [gx, gy] = m.battlefield.screenOfTile(goal[0] + 0.5, goal[1] + 0.5);
  await click(m, gx, gy);
  expect((m.input.mode as string) === 'normal' && m.input.markers.some((k) => k.kind === 'attack_move'), 'the attack-move left no marker');
  const start = m.battlefield.get(soldier.id)!;
  await playUntil(m, 'the soldier on its way', () => {
    const now = m.battlefield.get(soldier.id);
    return !!now && Math.abs(now.gridX - goal[0]) < Math.abs(start.gridX - goal[0]) - 2;
  }, 600);

  // Group 1 again: recalled from a worker selection, and twice to centre the view on the soldier.
  await click(m, ...onScreen(m, builder));
  key('Digit1', { ctrlKey: false });
  expect(m.selection.selectedIds.join() === String(soldier.id), `group 1 recalled [${m.selection.selectedIds}]`);
  const far = m.battlefield.get(soldier.id)!;
  m.camera.centreOnTile(m.camera.mapTilesW - far.gridX, m.camera.mapTilesH - far.gridY);
  const away = { x: m.camera.x, y: m.camera.y };
  key('Digit1');
  await frame();
  const s = m.battlefield.get(soldier.id)!;
  // Where centring on the soldier puts the view (a view near the map's edge stops at the edge).
  const want = new Camera(m.camera.mapTilesW, m.camera.mapTilesH, m.camera.viewW, m.camera.viewH);
  want.centreOnTile(s.gridX + 0.5, s.gridY + 0.5);
  expect(Math.max(Math.abs(want.x - away.x), Math.abs(want.y - away.y)) > 4 * TILE_PX, 'the view was on the soldier before the recall');
  const off = Math.max(Math.abs(want.x - m.camera.x), Math.abs(want.y - m.camera.y));
  expect(off <= 2 * TILE_PX, `the double recall put the view at ${Math.round(m.camera.x)},${Math.round(m.camera.y)}, not on the soldier (${Math.round(want.x)},${Math.round(want.y)})`);
  out['recallCentred'] = `${Math.round(m.camera.x)},${Math.round(m.camera.y)}`;

  // The pause key pauses and the same key resumes.
  key(keyOf('pause'));
  expect(document.body.dataset['paused'] === '1', 'the pause key did not pause');
  key(keyOf('pause'));
  expect((document.body.dataset['paused'] as string) === '0', 'the pause key did not resume');
  if (params.get('shot') === 'base') await baseForPicture(m, townHall);
  return out;
}

registerCheck('play-match', async (params) => {
  if (!location.pathname.endsWith('/play.html')) {
    const q = new URLSearchParams({ selftest: 'play-match', map: PLAY_MATCH_MAP, races: PLAY_MATCH_RACES, autostart: '1', seed: '7' });
    const shot = params.get('shot');
    if (shot) q.set('shot', shot);
    if (shot === 'fight') {
      q.set('map', FIGHT_MAP);
      q.set('army', String(FIGHT_ARMY));
    }
    location.assign(`/play.html?${q.toString()}`);
    return new Promise<never>(() => {}); // this page goes away
  }
  return params.get('shot') === 'fight' ? fightForPicture() : playMatch(params);
});
