import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ShellBridge } from './bridge.js';

// Node releases before 19 have EventTarget but no CustomEvent.
if (typeof globalThis.CustomEvent === 'undefined') {
  class NodeCustomEvent<T> extends Event {
    readonly detail: T;
    constructor(type: string, init?: CustomEventInit<T>) {
      super(type, init);
      this.detail = init?.detail as T;
    }
  }
  (globalThis as { CustomEvent: unknown }).CustomEvent = NodeCustomEvent;
}

// A stand-in for the shell's isolated world: answers each invoke event with a reply event.
class FakeShell extends EventTarget {
  seen: unknown[] = [];
  constructor(answer: (req: Record<string, unknown>) => { ok: boolean; value?: string; error?: string } | null) {
    super();
    this.addEventListener('korvath-invoke', (ev) => {
      const req = JSON.parse((ev as CustomEvent).detail as string) as Record<string, unknown>;
      this.seen.push(req);
      const a = answer(req);
      if (a) queueMicrotask(() => this.dispatchEvent(new CustomEvent('korvath-reply', { detail: JSON.stringify({ id: req['id'], ...a }) })));
    });
  }
}

test('invoke resolves with the parsed result and rejects with the shell error text', async () => {
  const shell = new FakeShell((req) =>
    req['cmd'] === 'asset_store_stats'
      ? { ok: true, value: '{"root":"/r/assetstore","blobs":0,"bytes":0}' }
      : { ok: false, error: 'asset_gc: missing key "keep"' },
  );
  const bridge = new ShellBridge(shell);
  assert.deepEqual(await bridge.invoke('asset_store_stats'), { root: '/r/assetstore', blobs: 0, bytes: 0 });
  await assert.rejects(bridge.invoke('asset_gc', {}), /asset_gc: missing key "keep"/);
  assert.deepEqual(shell.seen[1], { id: 2, cmd: 'asset_gc', args: {} });
});

test('replies are matched by id, whatever their order; stray and malformed replies are ignored', async () => {
  const target = new EventTarget();
  const bridge = new ShellBridge(target);
  const a = bridge.invoke('asset_prefetch_progress');
  const b = bridge.invoke('asset_store_stats');
  const reply = (detail: unknown) => target.dispatchEvent(new CustomEvent('korvath-reply', { detail }));
  reply('not json');
  reply(JSON.stringify({ id: 99, ok: true, value: '1' }));
  reply({ id: 1 });
  reply(JSON.stringify({ id: 2, ok: true, value: '"second"' }));
  reply(JSON.stringify({ id: 1, ok: true, value: '"first"' }));
  assert.equal(await b, 'second');
  assert.equal(await a, 'first');
});

test('shell events reach their subscribers until they unsubscribe', () => {
  const target = new EventTarget();
  const bridge = new ShellBridge(target);
  const got: unknown[] = [];
  const off = bridge.on('asset-download-progress', (p) => got.push(p));
  const emit = (payload: unknown) =>
    target.dispatchEvent(new CustomEvent('korvath-event', { detail: JSON.stringify({ event: 'asset-download-progress', payload }) }));
  emit({ done: 64 });
  off();
  emit({ done: 128 });
  assert.deepEqual(got, [{ done: 64 }]);
});
