// Self-check of the page's content-security policy in the real web view. Text that reaches the
// page as markup or a string (an inline script, an event-handler attribute, eval, a string
// timer) must never run, while the application's own code, WebAssembly, own-origin fetches and
// the asset scheme keep working; foreign connections are refused. Links leave for the system
// browser only after a user gesture, so a script alone can open neither a window nor a link.
import { expect, registerCheck } from './selftest.js';
import { shellBridge } from '../shell/bridge.js';

type Flags = Record<string, unknown>;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The smallest valid WebAssembly module: the magic number and version 1.
const EMPTY_WASM = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);

registerCheck('csp', async () => {
  const flags = window as unknown as Flags;
  const violations: string[] = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective || e.violatedDirective));

  // Injected markup: an inline script and an event handler that would fire at once.
  const script = document.createElement('script');
  script.textContent = 'window.korvathInlineScriptRan = true;';
  document.body.appendChild(script);
  const holder = document.createElement('div');
  holder.innerHTML = '<img src="/no-such-image.png" onerror="window.korvathInlineHandlerRan = true">';
  document.body.appendChild(holder);

  const refusedToRun = (run: () => unknown): boolean => {
    try {
      run();
      return false;
    } catch {
      return true;
    }
  };
  const evalRefused = refusedToRun(() => (0, eval)('window.korvathEvalRan = true'));
  const functionRefused = refusedToRun(() => new Function('window.korvathFunctionRan = true')());
  (setTimeout as unknown as (code: string, ms: number) => number)('window.korvathStringTimerRan = true', 0);

  await sleep(500);
  holder.remove();
  script.remove();
  for (const name of ['korvathInlineScriptRan', 'korvathInlineHandlerRan', 'korvathEvalRan', 'korvathFunctionRan', 'korvathStringTimerRan'])
    expect(flags[name] === undefined, `${name}: injected text ran as script`);
  expect(evalRefused && functionRefused, 'eval or new Function was allowed');
  const policy = (await fetch('/index.html')).headers.get('content-security-policy') ?? '';
  expect(policy.includes("script-src korvath://localhost 'wasm-unsafe-eval'"), `the page's policy reads "${policy}"`);

  // What the game needs still works.
  const wasm = await WebAssembly.instantiate(EMPTY_WASM);
  expect(wasm.instance instanceof WebAssembly.Instance, 'WebAssembly did not instantiate');
  const own = await fetch('/index.html');
  expect(own.ok, `an own-origin fetch answered ${own.status}`);
  let assetScheme = 'allowed';
  try {
    await fetch('gameassets://localhost/assets/selftest/csp-probe.json?e=1');
  } catch {
    assetScheme = 'refused';
  }
  expect(assetScheme === 'allowed', 'the asset scheme was refused');
  let foreign = 'allowed';
  try {
    await fetch('http://127.0.0.1:9/');
  } catch {
    foreign = 'refused';
  }
  expect(foreign === 'refused', 'a connection to another origin was allowed');

  // Without a gesture, neither a window nor the opener reaches the system browser.
  const opened = window.open('https://example.org/', '_blank');
  expect(opened === null, 'a script opened a window without a user gesture');
  let opener = '';
  try {
    await shellBridge().facility('opener', 'open_url', { url: 'https://example.org/' });
  } catch (e) {
    opener = e instanceof Error ? e.message : String(e);
  }
  expect(opener.includes('user gesture'), `the opener without a gesture answered "${opener}"`);

  for (const directive of ['script-src', 'connect-src'])
    expect(violations.some((v) => v.startsWith(directive)), `no ${directive} violation was reported (${violations.join(', ')})`);
  return {
    policy,
    inlineScriptRefused: true,
    inlineHandlerRefused: true,
    evalRefused,
    functionRefused,
    wasm: 'instantiated',
    assetScheme,
    foreign,
    windowOpenRefused: true,
    openerRefused: opener,
    violations: [...new Set(violations)].sort(),
  };
});
