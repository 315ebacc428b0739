// Self-check of the in-match panels in the real web view: on a two-seat match it selects the
// local town hall, reads the stock in the top bar, trains a worker with the command card's button
// and sees the gold fall and the queue fill, cancels it from the queue and gets the gold back,
// presses a refused upgrade and reads its reason, trains until the population cap and reads the
// engine's refusal, moves the volume slider and finds it stored, and opens the pause menu with
// the menu button. Every press is a DOM click on the panel itself.
import { activeHud } from '../hud/hud_probe.js';
import { ARMY_FIELD, PLAY_CHECK_MAP, PLAY_CHECK_RACES, readPlayProbe } from './play_checks.js';
import { expect, registerCheck } from './selftest.js';

const MAP = 'greenfold';
const TIMEOUT_MS = 30000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until<T>(what: string, fn: () => T | null | undefined | false): Promise<T> {
  const t0 = performance.now();
  for (;;) {
    const v = fn();
    if (v) return v;
    if (performance.now() - t0 > TIMEOUT_MS) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const stock = (r: string) => Number(document.querySelector(`[data-resource="${r}"]`)?.textContent?.split('/')[0]?.trim() ?? NaN);
const messages = () => [...document.querySelectorAll('#hud-messages .hud-message')].map((m) => m.textContent ?? '');
const button = (key: string) => document.querySelector<HTMLButtonElement>(`#hud-card [data-card="${key}"]`);

registerCheck('hud', async () => {
  if (!location.pathname.endsWith('/play.html')) {
    location.assign(`/play.html?${new URLSearchParams({ selftest: 'hud', map: MAP, races: 'dwarf,goblin', autostart: '1' })}`);
    return new Promise<never>(() => {});
  }
  await until('the match', () => readPlayProbe()?.tick);
  const hud = await until('the panels', () => activeHud()?.lastView && activeHud());
  const view = hud.lastView!;
  let hall = 0;
  const local = hud.localPlayerId;
  view.forEachEntity((e) => {
    if (!hall && e.isBuilding && e.ownerPlayerId === local && (e.unitTypeId ?? '').endsWith('_town_hall')) hall = e.entityId;
  });
  expect(hall > 0, 'no town hall of the local player in the snapshot');
  const gold0 = await until('the stock in the top bar', () => (stock('gold') > 0 ? stock('gold') : 0));

  hud.select([hall]);
  const train = await until('the train button', () => button('train:dwarf_miner'));
  const panelName = await until('the selection panel', () => document.querySelector('#hud-selection .sel-name')?.textContent);
  train.click();
  await until('the gold to fall by the price', () => stock('gold') === gold0 - 50);
  const queued = await until('the queue in the panel', () => document.querySelector<HTMLButtonElement>('#hud-selection .queue-item'));
  queued.click();
  await until('the refund', () => stock('gold') === gold0);

  const upgrade = await until('the upgrade button', () => button('upgrade:dwarf_stronghold'));
  expect(upgrade.getAttribute('aria-disabled') === 'true', 'the stronghold upgrade is not shown as refused');
  upgrade.click();
  await until('the refusal message', () => messages().includes('requires Hall of Arms'));

  // Miners until the population cap: the engine refuses the one too many and says why.
  const pop0 = stock('population');
  const cap = Number(document.querySelector('[data-resource="population"]')?.textContent?.split('/')[1]);
  for (let i = 0; i <= cap - pop0; i++) {
    button('train:dwarf_miner')!.click();
    await sleep(30);
  }
  await until('the population refusal', () => messages().includes('population cap reached'));

  // The workers: a grid of them, their orders, and the build list behind the Build button.
  const workers: number[] = [];
  hud.lastView!.forEachEntity((e) => {
    if (!e.isBuilding && e.ownerPlayerId === local && (e.unitTypeId ?? '') === 'dwarf_miner') workers.push(e.entityId);
  });
  expect(workers.length >= 2, `only ${workers.length} workers`);
  hud.select(workers);
  await until('a grid cell per worker', () => document.querySelectorAll('#hud-selection .sel-cell').length === workers.length);
  (await until('the Build button', () => button('order:build_basic'))).click();
  const farm = await until('the farm on the build list', () => button('build:dwarf_farm'));
  expect(/gold/.test(farm.textContent ?? ''), 'the farm button shows no price');
  (await until('the Back button', () => button('back'))).click();
  await until('the orders again', () => button('order:move'));
  // Shift+click on a cell drops that worker; a click on a cell keeps only that one.
  const cells = () => [...document.querySelectorAll<HTMLButtonElement>('#hud-selection .sel-cell')];
  const dropped = Number(cells()[0]!.dataset['entity']);
  cells()[0]!.dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
  await until('one cell fewer', () => cells().length === workers.length - 1 && !cells().some((c) => Number(c.dataset['entity']) === dropped));
  const kept = Number(cells()[0]!.dataset['entity']);
  cells()[0]!.click();
  await until('that worker alone in the panel', () => Number(document.querySelector<HTMLElement>('#hud-selection .sel-one')?.dataset['entity']) === kept);

  // A right click on the minimap orders the selection there.
  const at = () => {
    const e = activeHud()!.lastView!.entity(kept);
    return e ? [e.gridX, e.gridY] : [NaN, NaN];
  };
  const [mx, my] = at() as [number, number];
  const [mw, mh] = hud.mapSize;
  const target: [number, number] = [Math.min(mw - 2, Math.max(1, mx + (mx < mw / 2 ? 8 : -8))), my];
  const mini = document.getElementById('minimap')!.getBoundingClientRect();
  const clientX = mini.left + ((target[0] + 0.5) / mw) * mini.width;
  const clientY = mini.top + ((target[1] + 0.5) / mh) * mini.height;
  document.getElementById('minimap')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX, clientY, button: 2 }));
  const gap = (p: number[]) => Math.hypot(p[0]! - target[0], p[1]! - target[1]);
  const gap0 = gap([mx, my]);
  await until('the worker on its way to the minimap point', () => gap(at()) <= gap0 - 2);

  const slider = document.querySelector<HTMLInputElement>('.hud-volume input');
  expect(slider, 'no volume slider');
  slider.value = '35';
  slider.dispatchEvent(new Event('input', { bubbles: true }));
  const stored = JSON.parse(localStorage.getItem('korvath_settings') ?? '{}') as { masterVolume?: number };
  expect(stored.masterVolume === 35, `the volume was stored as ${stored.masterVolume}`);

  document.querySelector<HTMLButtonElement>('#hud-menu-button')!.click();
  await until('the pause menu', () => !document.getElementById('pause-menu')!.hidden);
  document.querySelector<HTMLButtonElement>('#pause-items [data-item="resume"]')!.click();

  // What the panels cost a frame while the match just runs with the hall selected.
  const c = hud.counts;
  const [f0, ms0] = [c.frames, c.frameMs];
  await sleep(3000);
  const frames = c.frames - f0;
  const panelMsPerFrame = frames ? Math.round(((c.frameMs - ms0) / frames) * 1000) / 1000 : 0;
  return { hall, panelName, gold0, popCap: cap, messages: messages(), counts: { ...c }, steadyFrames: frames, panelMsPerFrame, soundsPlayed: hud.sounds.played };
});

// Attack alerts in the real window: two armies meet on the open field while the view looks at the
// other end of the map; the alert's message comes, its ping shows on the minimap, and the
// "last alert" key brings the view to the fight.
registerCheck('hud-alert', async (params) => {
  if (!location.pathname.endsWith('/play.html')) {
    const q = { selftest: 'hud-alert', map: PLAY_CHECK_MAP, races: PLAY_CHECK_RACES, autostart: '1', army: params.get('army') ?? '40' };
    location.assign(`/play.html?${new URLSearchParams(q)}`);
    return new Promise<never>(() => {});
  }
  await until('the match', () => readPlayProbe()?.tick);
  const hud = await until('the panels', () => activeHud()?.lastView && activeHud());
  const [fx, fy, fw, fh] = ARMY_FIELD;
  // The far side of the map from the field.
  const [w, h] = hud.mapSize;
  hud.centreView(fx + fw / 2 < w / 2 ? w - 8 : 8, fy + fh / 2 < h / 2 ? h - 8 : 8);
  const away = readPlayProbe()!;
  await until('an attack alert', () => hud.counts.alerts > 0);
  const said = await until('the alert message', () => messages().find((m) => /under attack/.test(m)));
  const pings = document.getElementById('minimap-pings') as HTMLCanvasElement;
  const g = pings.getContext('2d')!;
  const lit = await until('the ping on the minimap', () => {
    const d = g.getImageData(0, 0, pings.width, pings.height).data;
    for (let i = 3; i < d.length; i += 4) if (d[i]! > 0) return true;
    return false;
  });
  expect(hud.pressBinding('last_alert'), 'the last-alert key found no alert');
  const alert = hud.alerts.latest!;
  const back = await until('the view at the fight', () => {
    const p = readPlayProbe()!;
    return p.cameraX !== away.cameraX || p.cameraY !== away.cameraY ? p : null;
  });
  const inField = alert.x >= fx - 4 && alert.x < fx + fw + 4 && alert.y >= fy - 4 && alert.y < fy + fh + 4;
  expect(inField, `the alert at ${alert.x},${alert.y} is not on the field`);
  // What the panels cost a frame while the fight goes on in view (its events drained every frame).
  const [f0, ms0, d0] = [hud.counts.frames, hud.counts.frameMs, hud.events.delivered];
  await sleep(3000);
  const frames = hud.counts.frames - f0;
  const fight = {
    frames,
    panelMsPerFrame: frames ? Math.round(((hud.counts.frameMs - ms0) / frames) * 1000) / 1000 : 0,
    eventsPerFrame: frames ? Math.round(((hud.events.delivered - d0) / frames) * 10) / 10 : 0,
  };
  return { said, lit, alert: [alert.x, alert.y], away: [away.cameraX, away.cameraY], back: [back.cameraX, back.cameraY], alerts: hud.counts.alerts, fight };
});
