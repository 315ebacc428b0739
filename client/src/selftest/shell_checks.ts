// Self-checks of the shell itself: the page came from the embedded file table, a command
// called from the page answered, and local storage outlives a restart.
import { expect, registerCheck } from './selftest.js';
import { shellBridge } from '../shell/bridge.js';

const STORAGE_KEY = 'korvath_selftest_nonce';
const UNLOAD_KEY = 'korvath_selftest_unload';

// First launch: writes the nonce now, and again from the unload handler that closing the
// window must let run.
registerCheck('storage-write', async (params) => {
  const nonce = params.get('nonce') ?? '';
  expect(nonce !== '', 'storage-write needs a nonce');
  localStorage.setItem(STORAGE_KEY, nonce);
  localStorage.removeItem(UNLOAD_KEY);
  addEventListener('pagehide', () => localStorage.setItem(UNLOAD_KEY, nonce));
  return { wrote: nonce };
});

registerCheck('shell', async (params) => {
  expect(location.protocol === 'korvath:', `page origin is ${location.origin}, not the application's own`);
  const res = await fetch('/index.html');
  expect(res.ok, `fetching /index.html answered ${res.status}`);
  const type = res.headers.get('content-type') ?? '';
  expect(type.startsWith('text/html'), `/index.html has content type "${type}"`);
  const body = await res.text();
  expect(body.includes('id="product-name"'), '/index.html is not the start page');

  const stats = (await shellBridge().invoke('asset_store_stats')) as { root?: unknown; blobs?: unknown; bytes?: unknown };
  expect(typeof stats.root === 'string' && stats.root.endsWith('assetstore'), `asset_store_stats answered ${JSON.stringify(stats)}`);
  expect(typeof stats.blobs === 'number' && typeof stats.bytes === 'number', 'asset_store_stats lacks counts');

  let rejected = '';
  try {
    await shellBridge().invoke('asset_gc', {});
  } catch (e) {
    rejected = e instanceof Error ? e.message : String(e);
  }
  expect(rejected.includes('asset_gc') && rejected.includes('keep'), `asset_gc without keep gave "${rejected}"`);

  // Commands belong to the top frame: the handler is not reachable from the page's own script
  // world, and a frame inside the page gets no answer.
  const pageWorld = (window as unknown as { webkit?: { messageHandlers?: Record<string, unknown> } }).webkit;
  expect(pageWorld?.messageHandlers?.['korvath'] === undefined, 'the command handler is visible to page scripts');
  const frameAnswered = await callFromSubframe();
  expect(!frameAnswered, 'a subframe was answered by the shell');

  expect(await frameStaysHome('data:text/html,<p>elsewhere</p>'), 'a frame navigated to another origin');

  const details: Record<string, unknown> = {
    origin: location.origin,
    contentType: type,
    stats,
    rejected,
    subframeRefused: true,
    foreignNavigationRefused: true,
  };
  const nonce = params.get('nonce');
  if (nonce !== null) {
    const stored = localStorage.getItem(STORAGE_KEY);
    expect(stored === nonce, `local storage from the previous launch reads ${JSON.stringify(stored)}, expected ${nonce}`);
    const unloaded = localStorage.getItem(UNLOAD_KEY);
    expect(unloaded === nonce, `the previous launch's unload handler left ${JSON.stringify(unloaded)}, expected ${nonce}`);
    details['storageReadBack'] = stored;
    details['unloadHandlerRan'] = true;
  }
  return details;
});

// Loads a same-origin subframe and lets it call a command through its own document; resolves
// true if any answer arrives within a second.
async function callFromSubframe(): Promise<boolean> {
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = '/index.html?frame=1';
  document.body.appendChild(frame);
  await new Promise<void>((resolve) => frame.addEventListener('load', () => resolve(), { once: true }));
  const doc = frame.contentDocument;
  expect(doc !== null, 'the subframe did not load');
  const answered = await new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => resolve(false), 1000);
    doc.addEventListener('korvath-reply', () => {
      clearTimeout(timer);
      resolve(true);
    });
    doc.dispatchEvent(new CustomEvent('korvath-invoke', { detail: JSON.stringify({ id: 1, cmd: 'asset_store_stats', args: {} }) }));
  });
  frame.remove();
  return answered;
}

// Points a frame at another origin; the shell refuses the navigation, so the frame keeps its
// empty same-origin document (whose address stays readable).
async function frameStaysHome(url: string): Promise<boolean> {
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  document.body.appendChild(frame);
  frame.src = url;
  await new Promise((resolve) => setTimeout(resolve, 700));
  let href = '';
  try {
    href = frame.contentWindow?.location.href ?? '';
  } catch {
    href = '(another origin)';
  }
  frame.remove();
  return href === 'about:blank';
}
