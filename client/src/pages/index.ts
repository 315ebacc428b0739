// The start page: product name, version and build tag, and the main menu (Skirmish, Watch,
// Settings, Quit) for the mouse and the keyboard. Self-tests run from here.
import '../selftest/shell_checks.js';
import '../selftest/engine_checks.js';
import { startEngineDemo } from '../loop/engine_demo.js';
import '../selftest/asset_checks.js';
import '../selftest/map_checks.js';
import '../selftest/snapshot_checks.js';
import '../selftest/play_checks.js';
import '../selftest/csp_checks.js';
import '../selftest/skirmish_checks.js';
import '../selftest/hud_checks.js';
import '../selftest/play_match_checks.js';
import { runSelfTestFromLocation } from '../selftest/selftest.js';
import { ShellBridge, shellBridge } from '../shell/bridge.js';
import { menuKey, type MenuItem } from '../ui/menu_nav.js';

function show(): void {
  const name = document.getElementById('product-name');
  const version = document.getElementById('version');
  if (name) name.textContent = __KORVATH_PRODUCT__;
  if (version) version.textContent = `v${__KORVATH_VERSION__} (${__KORVATH_BUILD_TAG__})`;
  document.title = __KORVATH_PRODUCT__;
}

/** The set-up page, in skirmish or watch mode; a running self-test goes along. */
function setupAddress(watch: boolean): string {
  const q = new URLSearchParams();
  if (watch) q.set('watch', '1');
  const check = new URLSearchParams(location.search).get('selftest');
  if (check) q.set('selftest', check);
  const s = q.toString();
  return `/play.html${s ? `?${s}` : ''}`;
}

function quit(): void {
  if (ShellBridge.available()) void shellBridge().facility('process', 'exit', { code: 0 });
  else window.close();
}

function mainMenu(): void {
  const nav = document.getElementById('main-menu');
  const panel = document.getElementById('settings-panel');
  if (!nav || !panel) return;
  const buttons = [...nav.querySelectorAll<HTMLButtonElement>('button[data-item]')];
  const items: MenuItem[] = buttons.map((b) => ({ id: b.dataset['item'] ?? '', key: b.dataset['key'] }));
  const openSettings = (open: boolean) => {
    panel.hidden = !open;
    nav.hidden = open;
    if (open) document.getElementById('settings-close')?.focus();
    else buttons.find((b) => b.dataset['item'] === 'settings')?.focus();
  };
  const choose = (id: string) => {
    if (id === 'skirmish') location.assign(setupAddress(false));
    else if (id === 'watch') location.assign(setupAddress(true));
    else if (id === 'settings') openSettings(true);
    else if (id === 'quit') quit();
  };
  for (const b of buttons) b.addEventListener('click', () => choose(b.dataset['item'] ?? ''));
  document.getElementById('settings-close')?.addEventListener('click', () => openSettings(false));
  addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (!panel.hidden) {
      if (e.key === 'Escape') openSettings(false);
      return;
    }
    const action = menuKey(items, buttons.indexOf(document.activeElement as HTMLButtonElement), e.key);
    if (!action) return;
    e.preventDefault();
    if ('focus' in action) buttons[action.focus]?.focus();
    else choose(items[action.choose]!.id);
  });
  buttons[0]?.focus();
}

show();
mainMenu();
startEngineDemo().catch((e: unknown) => console.error('[EngineDemo]', e instanceof Error ? e.message : e));
void runSelfTestFromLocation();
