// Self-check of the first look at a match in the real web view. From the start page it opens
// the play view with a fixed four-seat map and factions; there, once the match has run for a
// moment, it reports what was drawn: rows of the snapshot, town halls, frames and the fog. It
// waits for frames and ticks to happen rather than timing them: a slow machine only takes longer.
//
// With "measure=1" it also watches the display frames for a few seconds and reports how many were
// shown and where each frame's time went; "map", "scroll=1" (hold an arrow key, turning at the
// map's edges), "night=1" (run the match on to the night first), "watch=1" (computer players
// only, everything in view), "repaint=1" (every entity on screen drawn again on every frame, as
// when all of them move) and "seconds" choose what is
// measured; "army=N" (on the largest committed map, which it then picks) sets N units of two
// hostile seats, half each, in the middle of the view, close enough to fight at once: the
// heaviest view a battle gives (units moving and fighting, projectiles, hit flashes, health
// bars, corpses); with "march=1" both armies are the player's and cross the field to the other
// side and back, all of them walking; "at=X,Y" centres the view on that tile first. "ceiling=1" measures the page without a match instead: the same canvas, cleared and
// given one rectangle per frame ("ceiling=blit" copies a view-sized canvas onto it as well), which
// is the most this web view shows of a canvas this size.
import { expect, noteOnFailure, registerCheck } from './selftest.js';

export const PLAY_CHECK_MAP = 'saltmarsh_coast';
export const PLAY_CHECK_RACES = 'undead,dwarf,ratmen,human';
const MIN_FRAMES = 30;
const MIN_TICK = 20;
const START_TIMEOUT_MS = 30000;
const RUN_TIMEOUT_MS = 60000;
/** Where "night=1" takes the match: past dusk, in full night. */
const NIGHT_TICK = 2700;
const DEFAULT_MEASURE_SECONDS = 5;
const MAX_MEASURE_SECONDS = 60;
const SETTLE_MS = 1000;
/** The switches the start page hands on to the play view. */
const FORWARDED = ['measure', 'scroll', 'night', 'seconds', 'ceiling', 'watch', 'repaint', 'army', 'march', 'at'];
/** The largest committed map, and a flat stretch of open ground on it (tiles: x, y, width, height). */
export const ARMY_MAP = 'eightfold_ring';
export const ARMY_FIELD: readonly [number, number, number, number] = [78, 7, 36, 18];
/** How long one leg of "march=1" lasts before the units turn round. */
const MARCH_LEG_MS = 6000;
/** Units of the army selected while measuring. */
const ARMY_SELECTED = 48;
/** Columns of open ground kept between the two armies. */
const ARMY_GAP = 6;
/** The mix of an army by roster slot, in parts. */
const ARMY_MIX: readonly [string, number][] = [
  ['melee', 7],
  ['ranged', 5],
  ['heavy', 3],
  ['caster', 2],
  ['healer', 1],
  ['siege', 1],
  ['flyer', 1],
  ['worker', 1],
];

export interface PlayProbe {
  map: string;
  seats: number;
  tick: number;
  rows: number;
  townHalls: number;
  frames: number;
  hiddenTiles: number;
  visibleTiles: number;
  corruptedTiles: number;
  engineMsPerFrame: number;
  drawMsPerFrame: number;
  /** Totals since the match started, for measuring over a window. */
  engineMs: number;
  drawMs: number;
  /** Input, its overlay and the panels (the rest of a drawn frame). */
  uiMs?: number;
  /** Engine frames (ticks run in them) and whole frame callbacks, and how many callbacks ran. */
  stepMs: number;
  frameMs: number;
  displayFrames: number;
  /** Frames the renderer actually drew (the others looked the same as the one before). */
  painted: number;
  paintedInPart: number;
  cameraX: number;
  cameraY: number;
  phase: string;
  /** Milliseconds of the page's own work in each of the last FRAME_RING display frames (frame n at n % FRAME_RING). */
  frameTimes?: Float32Array;
  /** Living units, those walking and projectiles near the view at the last frame drawn. */
  unitsInView?: number;
  unitsMovingInView?: number;
  projectilesInView?: number;
}

/** Display frames whose own work the play page keeps. */
export const FRAME_RING = 4096;

/** What a measurement may do to the running match. */
export interface PlayControl {
  /** Runs the match on by whole ticks at once; answers the tick reached. */
  skipTicks(count: number): number;
  /** Puts the tile in the middle of the view. */
  centreOn?(tileX: number, tileY: number): void;
  /** Issues a command as the local player. */
  issue?(command: { type: string } & Record<string, unknown>): void;
  /** Selects these entities as the player would. */
  select?(ids: number[]): void;
  /** The local player's units that can walk, with their tiles. */
  ownUnits?(): { id: number; x: number; y: number }[];
}

interface RaceRoster {
  race: string;
  units: Record<string, string>;
}
interface UnitSize {
  id: string;
  gridWidth?: number;
  gridHeight?: number;
}

/**
 * The play map with two armies of `count` units in all on its open field: seat 0 on the left half
 * and seat 1 on the right, each of its faction's roster in the mix above, packed column by column
 * from the middle outwards. Answers the map text and the tile to look at.
 */
export function withArmies(
  mapText: string,
  count: number,
  races: readonly string[],
  rosters: readonly RaceRoster[],
  sizes: readonly UnitSize[],
  owners: readonly [number, number] = [0, 1],
): { text: string; centre: [number, number] } {
  const map = JSON.parse(mapText) as { units?: unknown[] };
  const [fx, fy, fw, fh] = ARMY_FIELD;
  const size = new Map(sizes.map((u) => [u.id, [Math.max(1, u.gridWidth ?? 1), Math.max(1, u.gridHeight ?? 1)] as const]));
  const half = Math.floor((fw - ARMY_GAP) / 2);
  const units: { t: string; x: number; y: number; p: number }[] = [];
  for (let seat = 0; seat < 2; seat++) {
    const roster = rosters.find((r) => r.race === races[seat]) ?? rosters[seat];
    if (!roster) continue;
    const list: string[] = [];
    const want = seat === 0 ? Math.ceil(count / 2) : Math.floor(count / 2);
    const slots = ARMY_MIX.filter(([slot]) => roster.units[slot]);
    while (list.length < want && slots.length > 0) {
      for (const [slot, parts] of slots) for (let k = 0; k < parts && list.length < want; k++) list.push(roster.units[slot]!);
    }
    // Bigger units behind the line, the rest in front.
    list.sort((a, b) => (size.get(a)?.[0] ?? 1) - (size.get(b)?.[0] ?? 1));
    const taken = new Uint8Array(half * fh);
    const x0 = seat === 0 ? fx : fx + fw - half;
    let placed = 0;
    for (const id of list) {
      const [w, h] = size.get(id) ?? [1, 1];
      let done = false;
      for (let c = 0; c < half && !done; c++) {
        // Columns from the gap outwards.
        const col = seat === 0 ? half - w - c : c;
        if (col < 0 || col + w > half) continue;
        for (let r = 0; r + h <= fh && !done; r++) {
          let free = true;
          for (let dy = 0; dy < h && free; dy++) for (let dx = 0; dx < w && free; dx++) free = !taken[(r + dy) * half + col + dx];
          if (!free) continue;
          for (let dy = 0; dy < h; dy++) for (let dx = 0; dx < w; dx++) taken[(r + dy) * half + col + dx] = 1;
          units.push({ t: id, x: x0 + col, y: fy + r, p: owners[seat]! });
          placed++;
          done = true;
        }
      }
      if (!done) break;
    }
  }
  map.units = [...(map.units ?? []), ...units];
  return { text: JSON.stringify(map), centre: [fx + fw / 2, fy + fh / 2] };
}

/** `withArmies` with the rosters and sizes from the page's rule tables; "march=1" gives both armies to seat 0. */
export async function armyMapText(mapText: string, count: number, races: readonly string[], march: boolean): Promise<{ text: string; centre: [number, number] }> {
  const get = async (name: string) => (await fetch(`/data/rules/${name}`)).json();
  const [rosters, sizes] = await Promise.all([get('races.json'), get('units.json')]);
  return withArmies(mapText, count, races, rosters as RaceRoster[], sizes as UnitSize[], march ? [0, 0] : [0, 1]);
}

/** Sends the left half of the player's units across the field to the right and the right half to the left, and so on. */
function marchBackAndForth(ctl: PlayControl): () => void {
  const [fx, fy, fw, fh] = ARMY_FIELD;
  const send = () => {
    const units = ctl.ownUnits?.() ?? [];
    const mid = fx + fw / 2;
    const left = units.filter((u) => u.x < mid).map((u) => u.id);
    const right = units.filter((u) => u.x >= mid).map((u) => u.id);
    const y = fy + Math.floor(fh / 2);
    if (left.length) ctl.issue?.({ type: 'move', entityIds: left, targetX: fx + fw - 3, targetY: y, queue: false });
    if (right.length) ctl.issue?.({ type: 'move', entityIds: right, targetX: fx + 2, targetY: y, queue: false });
  };
  send();
  const timer = setInterval(send, MARCH_LEG_MS);
  return () => clearInterval(timer);
}

let probe: (() => PlayProbe) | null = null;
let control: PlayControl | null = null;
let failure: string | null = null;

/** The play page hands its probe over once its match runs (or the reason it could not start). */
export function setPlayProbe(fn: () => PlayProbe, ctl?: PlayControl): void {
  probe = fn;
  control = ctl ?? null;
}
export function setPlayFailure(message: string): void {
  failure = message;
}
noteOnFailure('playFailure', () => failure);
/** What the running match shows now, or null before it runs. */
export function readPlayProbe(): PlayProbe | null {
  return probe ? probe() : null;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const round2 = (v: number) => Math.round(v * 100) / 100;

/** Display-frame figures over a window: every frame callback's time, and how long the page stayed busy after it. */
class FrameWatch {
  private times: number[] = [];
  private after: number[] = [];
  private running = false;
  private readonly channel = new MessageChannel();
  private posted = 0;

  constructor() {
    this.channel.port1.onmessage = () => {
      if (this.posted > 0) this.after.push(performance.now() - this.posted);
      this.posted = 0;
    };
  }

  start(): void {
    this.running = true;
    const tick = (t: number) => {
      if (!this.running) return;
      this.times.push(t);
      // Registered after the page's own callback, so this runs once the frame is drawn; the
      // message arrives when the web view has finished the rest of its frame (style, paint, layers).
      this.posted = performance.now();
      this.channel.port2.postMessage(0);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  stop(): Record<string, number> {
    this.running = false;
    const n = this.times.length;
    const span = n > 1 ? this.times[n - 1]! - this.times[0]! : 0;
    const gaps: number[] = [];
    for (let i = 1; i < n; i++) gaps.push(this.times[i]! - this.times[i - 1]!);
    gaps.sort((a, b) => a - b);
    const at = (q: number) => (gaps.length ? gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))]! : 0);
    const mean = (xs: number[]) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0);
    return {
      displayFrames: n,
      displayFps: round2(span > 0 ? ((n - 1) * 1000) / span : 0),
      frameMsMedian: round2(at(0.5)),
      frameMs95: round2(at(0.95)),
      frameMsMax: round2(gaps.length ? gaps[gaps.length - 1]! : 0),
      framesOver20Ms: gaps.filter((g) => g > 20).length,
      webViewMsAfterDraw: round2(mean(this.after)),
    };
  }
}

function seconds(params: URLSearchParams): number {
  const s = Number(params.get('seconds') ?? DEFAULT_MEASURE_SECONDS);
  return Number.isFinite(s) && s > 0 ? Math.min(MAX_MEASURE_SECONDS, s) : DEFAULT_MEASURE_SECONDS;
}

/** Holds an arrow key, turning round whenever the camera stops at an edge. */
function scrollAround(read: () => PlayProbe): () => void {
  const keys = [['ArrowRight', 'ArrowDown'], ['ArrowLeft', 'ArrowUp']];
  let dir = 0;
  const press = (type: 'keydown' | 'keyup', i: number) => {
    for (const key of keys[i]!) dispatchEvent(new KeyboardEvent(type, { key, code: key }));
  };
  press('keydown', dir);
  let last = read();
  const timer = setInterval(() => {
    const p = read();
    if (p.cameraX === last.cameraX && p.cameraY === last.cameraY) {
      press('keyup', dir);
      dir = 1 - dir;
      press('keydown', dir);
    }
    last = p;
  }, 150);
  return () => {
    clearInterval(timer);
    press('keyup', dir);
  };
}

async function measureMatch(params: URLSearchParams, read: () => PlayProbe): Promise<Record<string, unknown>> {
  if (params.get('night') === '1' && control) {
    const tick = read().tick;
    if (tick < NIGHT_TICK) control.skipTicks(NIGHT_TICK - tick);
  }
  if (params.get('army') && control?.centreOn) control.centreOn(ARMY_FIELD[0] + ARMY_FIELD[2] / 2, ARMY_FIELD[1] + ARMY_FIELD[3] / 2);
  const at = (params.get('at') ?? '').split(',').map(Number);
  if (at.length === 2 && at.every(Number.isFinite) && control?.centreOn) control.centreOn(at[0]!, at[1]!);
  const stopMarch = params.get('march') === '1' && control ? marchBackAndForth(control) : null;
  if (params.get('army') && control?.ownUnits) {
    // A player's usual selection: a few dozen of the army, ringed and with their health bars.
    control.select?.(control.ownUnits().slice(0, ARMY_SELECTED).map((u) => u.id));
  }
  const stopScroll = params.get('scroll') === '1' ? scrollAround(read) : null;
  await sleep(SETTLE_MS);
  const watch = new FrameWatch();
  const before = read();
  const t0 = performance.now();
  watch.start();
  await sleep(seconds(params) * 1000);
  const frames = watch.stop();
  const after = read();
  const t1 = performance.now();
  stopScroll?.();
  stopMarch?.();
  const drawn = after.frames - before.frames;
  // The page's own work per display frame (ticks, snapshot, drawing), frame by frame.
  const own: number[] = [];
  if (after.frameTimes) {
    const from = Math.max(before.displayFrames, after.displayFrames - FRAME_RING);
    for (let f = from; f < after.displayFrames; f++) own.push(after.frameTimes[f % FRAME_RING]!);
  }
  own.sort((a, b) => a - b);
  const ownAt = (q: number) => (own.length ? own[Math.min(own.length - 1, Math.floor(q * own.length))]! : 0);
  const { frameTimes: _ring, ...shown } = after;
  return {
    ...shown,
    measured: {
      seconds: round2((t1 - t0) / 1000),
      scrolling: stopScroll !== null,
      phase: after.phase,
      view: `${innerWidth}x${innerHeight}@${devicePixelRatio}`,
      ...frames,
      drawnFps: round2((drawn * 1000) / (t1 - t0)),
      paintedFps: round2(((after.painted - before.painted) * 1000) / (t1 - t0)),
      paintedInPartFps: round2(((after.paintedInPart - before.paintedInPart) * 1000) / (t1 - t0)),
      engineMsPerFrame: round2(drawn ? (after.engineMs - before.engineMs) / drawn : 0),
      drawMsPerFrame: round2(drawn ? (after.drawMs - before.drawMs) / drawn : 0),
      uiMsPerFrame: round2(drawn ? ((after.uiMs ?? 0) - (before.uiMs ?? 0)) / drawn : 0),
      ticks: after.tick - before.tick,
      stepMsPerFrame: round2((after.stepMs - before.stepMs) / Math.max(1, after.displayFrames - before.displayFrames)),
      callbackMsPerFrame: round2((after.frameMs - before.frameMs) / Math.max(1, after.displayFrames - before.displayFrames)),
      ownMsMean: round2(own.length ? own.reduce((a, b) => a + b, 0) / own.length : 0),
      ownMsMedian: round2(ownAt(0.5)),
      ownMsP99: round2(ownAt(0.99)),
      ownMsMax: round2(own.length ? own[own.length - 1]! : 0),
      unitsInView: after.unitsInView ?? 0,
      unitsMovingInView: after.unitsMovingInView ?? 0,
      projectilesInView: after.projectilesInView ?? 0,
    },
  };
}

/** The same page and canvas with nothing but a clear and one rectangle per frame. */
async function measureCeiling(params: URLSearchParams): Promise<Record<string, unknown>> {
  const setup = document.getElementById('setup');
  const match = document.getElementById('match');
  const canvas = document.getElementById('view') as HTMLCanvasElement | null;
  expect(setup && match && canvas, 'the play page has no view canvas');
  setup.hidden = true;
  match.hidden = false;
  canvas.width = innerWidth;
  canvas.height = innerHeight;
  const ctx = canvas.getContext('2d', { alpha: false });
  expect(ctx, 'no 2D canvas');
  const blit = params.get('ceiling') === 'blit';
  const source = document.createElement('canvas');
  source.width = canvas.width;
  source.height = canvas.height;
  const sctx = source.getContext('2d');
  if (sctx) {
    sctx.fillStyle = '#3a5a2a';
    sctx.fillRect(0, 0, source.width, source.height);
  }
  let running = true;
  let x = 0;
  let drawMs = 0;
  let drawn = 0;
  const frame = () => {
    if (!running) return;
    requestAnimationFrame(frame);
    const t = performance.now();
    ctx.fillStyle = '#07080c';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (blit) ctx.drawImage(source, 0, 0);
    ctx.fillStyle = '#d04030';
    ctx.fillRect(x, 100, 40, 40);
    x = (x + 4) % Math.max(1, canvas.width - 40);
    drawMs += performance.now() - t;
    drawn++;
  };
  requestAnimationFrame(frame);
  await sleep(SETTLE_MS);
  const watch = new FrameWatch();
  const d0 = drawn;
  const m0 = drawMs;
  watch.start();
  await sleep(seconds(params) * 1000);
  const frames = watch.stop();
  running = false;
  return {
    ceiling: blit ? 'clear, copy a view-sized canvas, one rectangle' : 'clear and one rectangle',
    measured: {
      view: `${innerWidth}x${innerHeight}@${devicePixelRatio}`,
      ...frames,
      drawMsPerFrame: round2(drawn > d0 ? (drawMs - m0) / (drawn - d0) : 0),
    },
  };
}

registerCheck('play', async (params) => {
  if (!location.pathname.endsWith('/play.html')) {
    const map = params.get('map') ?? (params.get('army') ? ARMY_MAP : PLAY_CHECK_MAP);
    const q = new URLSearchParams({ selftest: 'play', map, races: PLAY_CHECK_RACES });
    if (!params.get('ceiling')) q.set('autostart', '1');
    for (const k of FORWARDED) {
      const v = params.get(k);
      if (v !== null) q.set(k, v);
    }
    location.assign(`/play.html?${q.toString()}`);
    return new Promise<never>(() => {});  // this page goes away
  }
  if (params.get('ceiling')) return measureCeiling(params);
  const started = performance.now();
  while (!probe && !failure && performance.now() - started < START_TIMEOUT_MS) await sleep(100);
  expect(!failure, `the match did not start: ${failure}`);
  expect(probe, 'the match did not start in time');
  const read = probe;
  const running = performance.now();
  let p = read();
  while ((p.frames <= MIN_FRAMES || p.tick <= MIN_TICK) && performance.now() - running < RUN_TIMEOUT_MS) {
    await sleep(100);
    p = read();
  }
  if (params.get('measure') === '1') return measureMatch(params, read);
  expect(p.rows > 0, 'the snapshot holds no rows');
  expect(p.townHalls === p.seats, `${p.townHalls} town halls for ${p.seats} seats`);
  expect(p.frames > MIN_FRAMES, `only ${p.frames} frames were drawn`);
  expect(p.tick > MIN_TICK, `the match reached only tick ${p.tick}`);
  expect(p.visibleTiles > 0 && p.hiddenTiles > 0, 'the fog shows everything or nothing');
  const { frameTimes: _ring, ...shown } = p;
  return shown;
});
