// Self-check of the first look at a match in the real web view. From the start page it opens
// the play view with a fixed four-seat map and factions; there, once the match has run for a
// moment, it reports what was drawn: rows of the snapshot, town halls, frames and the fog. It
// waits for frames and ticks to happen rather than timing them: a slow machine only takes longer.
import { expect, registerCheck } from './selftest.js';

export const PLAY_CHECK_MAP = 'saltmarsh_coast';
export const PLAY_CHECK_RACES = 'undead,dwarf,ratmen,human';
const MIN_FRAMES = 30;
const MIN_TICK = 20;
const START_TIMEOUT_MS = 30000;
const RUN_TIMEOUT_MS = 60000;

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
}

let probe: (() => PlayProbe) | null = null;
let failure: string | null = null;

/** The play page hands its probe over once its match runs (or the reason it could not start). */
export function setPlayProbe(fn: () => PlayProbe): void {
  probe = fn;
}
export function setPlayFailure(message: string): void {
  failure = message;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

registerCheck('play', async (params) => {
  if (!location.pathname.endsWith('/play.html')) {
    const q = new URLSearchParams({ selftest: 'play', map: PLAY_CHECK_MAP, races: PLAY_CHECK_RACES, autostart: '1' });
    location.assign(`/play.html?${q.toString()}`);
    return new Promise<never>(() => {});  // this page goes away
  }
  const started = performance.now();
  while (!probe && !failure && performance.now() - started < START_TIMEOUT_MS) await sleep(100);
  expect(!failure, `the match did not start: ${failure}`);
  expect(probe, 'the match did not start in time');
  const running = performance.now();
  let p = probe();
  while ((p.frames <= MIN_FRAMES || p.tick <= MIN_TICK) && performance.now() - running < RUN_TIMEOUT_MS) {
    await sleep(100);
    p = probe();
  }
  if (params.get('measure') === '1') return { ...p };
  expect(p.rows > 0, 'the snapshot holds no rows');
  expect(p.townHalls === p.seats, `${p.townHalls} town halls for ${p.seats} seats`);
  expect(p.frames > MIN_FRAMES, `only ${p.frames} frames were drawn`);
  expect(p.tick > MIN_TICK, `the match reached only tick ${p.tick}`);
  expect(p.visibleTiles > 0 && p.hiddenTiles > 0, 'the fog shows everything or nothing');
  return { ...p };
});
