// The start page: product name, version and build tag. Self-tests run from here.
import '../selftest/shell_checks.js';
import '../selftest/engine_checks.js';
import { startEngineDemo } from '../loop/engine_demo.js';
import '../selftest/asset_checks.js';
import '../selftest/map_checks.js';
import '../selftest/snapshot_checks.js';
import '../selftest/play_checks.js';
import '../selftest/csp_checks.js';
import { runSelfTestFromLocation } from '../selftest/selftest.js';

function show(): void {
  const name = document.getElementById('product-name');
  const version = document.getElementById('version');
  if (name) name.textContent = __KORVATH_PRODUCT__;
  if (version) version.textContent = `v${__KORVATH_VERSION__} (${__KORVATH_BUILD_TAG__})`;
  document.title = __KORVATH_PRODUCT__;
}

show();
startEngineDemo().catch((e: unknown) => console.error('[EngineDemo]', e instanceof Error ? e.message : e));
void runSelfTestFromLocation();
