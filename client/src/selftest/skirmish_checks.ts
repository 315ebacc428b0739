// Self-check of a whole skirmish in the real window, through the pages as a player goes: the main
// menu (keyboard and mouse), the set-up page on a two-seat classic map (two set-ups it must refuse,
// with their reasons, and drop-downs that draw dark ground under their light text), the loading
// screen, the match, a right click (the view shows no menu of its own, the page still gets the
// click) and the view's step back (refused: the match goes on), the pause menu on Escape (the
// match stands still), a surrender through its confirmation, and the defeat screen.
//
// "skirmish-setup" stops on the filled-in set-up page (for a picture of it). "watch" goes the way of
// watch mode by the keyboard: the menu's letter, a set-up of computer seats only, and a pause menu
// that offers no surrender and resumes on its letter.
import { expect, registerCheck } from './selftest.js';
import { readPlayProbe } from './play_checks.js';
import { shellBridge } from '../shell/bridge.js';

export const SKIRMISH_CHECK_MAP = 'greenfold';
const WAIT_MS = 30000;
const MIN_TICK = 20;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until<T>(what: string, probe: () => T | null | undefined | false, timeoutMs = WAIT_MS): Promise<T> {
  const t0 = performance.now();
  for (;;) {
    const v = probe();
    if (v) return v;
    if (performance.now() - t0 > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const el = <T extends HTMLElement>(selector: string) => document.querySelector<T>(selector);
const screen = () => document.body.dataset['screen'] ?? '';
const key = (k: string) => dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));

function change(select: HTMLSelectElement, value: string): void {
  select.value = value;
  select.dispatchEvent(new Event('change'));
}

function message(): string {
  return el('#setup-message')?.textContent ?? '';
}

function rgb(text: string): [number, number, number] {
  const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)/.exec(text);
  if (!m) throw new Error(`unreadable colour "${text}"`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

/** The contrast ratio of two colours as the web's accessibility rules define it (1 to 21). */
function contrast(a: [number, number, number], b: [number, number, number]): number {
  const lum = (c: [number, number, number]) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    }) as [number, number, number];
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** Every drop-down of the set-up page paints its own ground (no native look) with readable text, its choices too. */
function dropDownColours(): Record<string, number> {
  const out: Record<string, number> = {};
  const selects = [...document.querySelectorAll<HTMLSelectElement>('#setup select')];
  expect(selects.length >= 6, `the set-up page has ${selects.length} drop-downs`);
  for (const s of selects) {
    const style = getComputedStyle(s);
    const look = style.getPropertyValue('appearance') || style.getPropertyValue('-webkit-appearance');
    const name = s.id || s.className || s.getAttribute('aria-label') || 'select';
    expect(look === 'none', `drop-down ${name} keeps the web view's native look ("${look}"), which paints a light ground`);
    const ratio = contrast(rgb(style.color), rgb(style.backgroundColor));
    const option = s.options[0];
    const o = option ? getComputedStyle(option) : style;
    const optionRatio = contrast(rgb(o.color), rgb(o.backgroundColor));
    expect(ratio >= 4.5 && optionRatio >= 4.5, `drop-down ${name}: contrast ${ratio.toFixed(2)}, its choices ${optionRatio.toFixed(2)}`);
    out[name] = Math.round(Math.min(ratio, optionRatio) * 10) / 10;
  }
  return out;
}

/** Set before the check takes the view's step back; the menu finding it means the match was left. */
const STEPPED_BACK = 'korvath_selftest_stepped_back';

async function mainMenu(): Promise<never> {
  const stepped = sessionStorage.getItem(STEPPED_BACK);
  sessionStorage.removeItem(STEPPED_BACK);
  expect(stepped === null, 'the step back left the match for the menu');
  const buttons = [...document.querySelectorAll<HTMLButtonElement>('#main-menu button[data-item]')];
  expect(buttons.map((b) => b.dataset['item']).join() === 'skirmish,watch,settings,quit', 'the main menu lacks its four items');
  expect(document.activeElement === buttons[0], 'the menu does not start on Skirmish');
  key('ArrowDown');
  expect(document.activeElement === buttons[1], 'the down arrow does not reach Watch');
  key('ArrowUp');
  key('ArrowUp');
  expect(document.activeElement === buttons[3], 'the up arrow does not wrap round to Quit');
  key('e');
  expect(el('#settings-panel')?.hidden === false, 'the settings letter does not open the settings');
  key('Escape');
  expect(el('#settings-panel')?.hidden === true && document.activeElement === buttons[2], 'Escape does not close the settings');
  // Chosen once the page has loaded, as a person would: a page that moves on while it is still
  // loading leaves no step back behind it, and the step back is part of what is checked.
  if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r, { once: true }));
  await sleep(100);
  buttons[0]!.click();
  return new Promise<never>(() => {}); // this page goes away
}

async function setupPage(stopThere: boolean): Promise<Record<string, unknown>> {
  expect(new URLSearchParams(location.search).get('watch') === null, 'the Skirmish item opened watch mode');
  const mapSelect = await until('the map list', () => {
    const s = el<HTMLSelectElement>('#map-select');
    return s && s.options.length > 0 && document.querySelectorAll('#seats .seat').length > 0 ? s : null;
  });
  change(mapSelect, SKIRMISH_CHECK_MAP);
  await until('the two seats of the map', () => document.querySelectorAll('#seats .seat').length === 2 && mapSelect.value === SKIRMISH_CHECK_MAP);
  const count = el<HTMLSelectElement>('#seat-count')!;
  const start = el<HTMLButtonElement>('#start-button')!;
  const refused: string[] = [];
  const refuse = async (what: string, edit: () => void, undo: () => void, words: RegExp) => {
    edit();
    start.click();
    await sleep(100);
    expect(screen() === 'setup', `${what}: the match was started`);
    expect(words.test(message()), `${what}: the page says "${message()}"`);
    refused.push(message());
    undo();
    expect(message() === '', `${what}, undone: the page still says "${message()}"`);
  };
  await refuse('three seats on two starts', () => change(count, '3'), () => change(count, '2'), /2 start positions, but 3 seats are open/);
  const kind = el<HTMLSelectElement>('#seats .seat[data-seat="0"] .seat-kind')!;
  await refuse('no seat of yours', () => change(kind, 'ai'), () => change(kind, 'human'), /No seat is yours/);
  change(el<HTMLSelectElement>('#seats .seat[data-seat="0"] .seat-race')!, 'dwarf');
  change(el<HTMLSelectElement>('#seats .seat[data-seat="1"] .seat-race')!, 'goblin');
  const colours = dropDownColours();
  if (stopThere) return { map: SKIRMISH_CHECK_MAP, refused, dropDownContrast: colours };
  start.click();
  await until('the loading screen or the match', () => screen() === 'loading' || screen() === 'match');
  return { refused, dropDownContrast: colours };
}

async function match(): Promise<Record<string, unknown>> {
  await until('the match', () => screen() === 'match');
  const probe = await until('the match to run', () => {
    const p = readPlayProbe();
    return p && p.tick > MIN_TICK ? p : null;
  });
  expect(probe.seats === 2, `the match has ${probe.seats} seats`);

  // A right click reaches the page; the view's own menu (Back, Reload) never opens.
  const bridge = shellBridge();
  const before = await bridge.facility<{ refused: number }>('selftest', 'context_menus');
  let clicks = 0;
  const onMenu = () => clicks++;
  document.addEventListener('contextmenu', onMenu);
  await bridge.facility('selftest', 'right_click', { x: Math.round(innerWidth / 2), y: Math.round(innerHeight / 2) });
  await until('the right click on the page', () => clicks > 0, 5000);
  await sleep(200);
  document.removeEventListener('contextmenu', onMenu);
  const after = await bridge.facility<{ refused: number }>('selftest', 'context_menus');
  expect(after.refused === before.refused + 1, `the view asked for its menu ${after.refused - before.refused} times and it was not refused`);

  // The menu's Back, taken anyway: the view stays on the match.
  sessionStorage.setItem(STEPPED_BACK, '1');
  const back = await bridge.facility<{ couldGoBack: boolean }>('selftest', 'go_back');
  expect(back.couldGoBack, 'the view had no page to go back to, so the step back proved nothing');
  const tickBefore = readPlayProbe()!.tick;
  await sleep(800);
  expect(location.pathname.endsWith('/play.html') && screen() === 'match', 'the step back left the match');
  await until('the match to go on after the step back', () => readPlayProbe()!.tick > tickBefore, 5000);
  sessionStorage.removeItem(STEPPED_BACK);

  // Escape pauses; the match stands still.
  key('Escape');
  expect(document.body.dataset['paused'] === '1' && el('#pause-menu')?.hidden === false, 'Escape did not open the pause menu');
  await sleep(100);
  const pausedAt = readPlayProbe()!.tick;
  await sleep(600);
  expect(readPlayProbe()!.tick === pausedAt, 'the match ran on while paused');
  const pauseButton = (item: string) => el<HTMLButtonElement>(`#pause-items button[data-item="${item}"]`)!;
  const confirmButton = (item: string) => el<HTMLButtonElement>(`#confirm-items button[data-item="${item}"]`)!;
  pauseButton('surrender').click();
  expect(el('#surrender-confirm')?.hidden === false, 'Surrender asks for no confirmation');
  confirmButton('no').click();
  expect(el('#pause-menu')?.hidden === false && screen() === 'match', 'No, play on did not return to the pause menu');
  pauseButton('surrender').click();
  confirmButton('yes').click();
  await until('the result screen', () => screen() === 'result');

  const title = el('#result-title')?.textContent ?? '';
  const reason = el('#result-reason')?.textContent ?? '';
  const time = el('#result-time')?.textContent ?? '';
  const rows = [...document.querySelectorAll<HTMLTableRowElement>('#result-rows tr')].map((tr) =>
    [...tr.cells].map((c) => c.textContent ?? ''),
  );
  expect(title === 'Defeat', `the result screen says "${title}"`);
  expect(/surrender/i.test(reason), `the defeat's reason is "${reason}"`);
  expect(/^\d+:\d\d$/.test(time), `the match time reads "${time}"`);
  expect(rows.length === 2 && rows.every((r) => r.length === 6), `the result lists ${rows.length} players`);
  expect(rows.every((r) => r.slice(1).every((c) => /^\d+$/.test(c))), `the result's figures are not the engine's: ${JSON.stringify(rows)}`);
  expect(document.activeElement === el('#result-menu'), 'the way back to the menu is not at hand');
  return { seats: probe.seats, title, reason, time, rows, contextMenusRefused: after.refused - before.refused };
}

/** Watch mode by the keyboard: the menu's letter, computer seats only, and a pause menu without a surrender. */
async function watchMenu(): Promise<never> {
  if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r, { once: true }));
  await sleep(100);
  key('w');
  return new Promise<never>(() => {}); // this page goes away
}

async function watchMatch(): Promise<Record<string, unknown>> {
  expect(new URLSearchParams(location.search).get('watch') === '1', 'the Watch item did not open watch mode');
  const mapSelect = await until('the map list', () => {
    const s = el<HTMLSelectElement>('#map-select');
    return s && s.options.length > 0 && document.querySelectorAll('#seats .seat').length > 0 ? s : null;
  });
  expect(el('#setup-title')?.textContent === 'Watch', 'the set-up page is not in watch mode');
  change(mapSelect, SKIRMISH_CHECK_MAP);
  await until('the two seats of the map', () => document.querySelectorAll('#seats .seat').length === 2 && mapSelect.value === SKIRMISH_CHECK_MAP);
  const kinds = [...document.querySelectorAll<HTMLSelectElement>('#seats .seat-kind')];
  expect(kinds.every((k) => k.value === 'ai' && ![...k.options].some((o) => o.value === 'human')), 'a watched seat can be yours');
  expect(message() === '', `the watch set-up is refused: ${message()}`);
  el<HTMLButtonElement>('#start-button')!.focus();
  el<HTMLButtonElement>('#start-button')!.click();
  const probe = await until('the watched match to run', () => {
    const p = readPlayProbe();
    return p && p.tick > MIN_TICK ? p : null;
  });
  key('Escape');
  expect(el('#pause-menu')?.hidden === false, 'Escape did not pause the watched match');
  const surrender = el<HTMLButtonElement>('#pause-items button[data-item="surrender"]');
  expect(surrender?.hidden === true, 'a watched match offers a surrender');
  key('r');
  expect(el('#pause-menu')?.hidden === true && document.body.dataset['paused'] === '0', 'R did not resume');
  const resumedAt = readPlayProbe()!.tick;
  await until('the watched match to go on', () => readPlayProbe()!.tick > resumedAt, 5000);
  return { seats: probe.seats, townHalls: probe.townHalls, tick: readPlayProbe()!.tick };
}

registerCheck('watch', async () => (location.pathname.endsWith('/play.html') ? watchMatch() : watchMenu()));

for (const name of ['skirmish', 'skirmish-setup']) {
  registerCheck(name, async () => {
    if (!location.pathname.endsWith('/play.html')) return mainMenu();
    const setup = await setupPage(name === 'skirmish-setup');
    if (name === 'skirmish-setup') return setup;
    return { ...setup, ...(await match()) };
  });
}
