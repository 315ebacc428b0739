import { test } from 'node:test';
import assert from 'node:assert/strict';

import { Engine, EngineApi, EngineError, type EngineModule } from './engine.js';

// A stand-in module: strings live in a table keyed by fake pointers; exports answer scripted
// results. It records what was allocated and freed.
function fakeModule(exportsByName: Record<string, (...args: string[]) => unknown>) {
  const heap = new Map<number, string>();
  let next = 8;
  const freed: number[] = [];
  const mod: EngineModule = {
    _malloc: (n: number) => {
      const p = next;
      next += n + 8;
      heap.set(p, '');
      return p;
    },
    _free: (p: number) => {
      freed.push(p);
      heap.delete(p);
    },
    UTF8ToString: (p: number) => heap.get(p) ?? '',
    stringToUTF8: (s: string, p: number) => {
      heap.set(p, s);
    },
    lengthBytesUTF8: (s: string) => new TextEncoder().encode(s).length,
    _korvath_result_free: (p: number) => {
      freed.push(p);
      heap.delete(p);
    },
  };
  for (const [name, fn] of Object.entries(exportsByName)) {
    mod[`_korvath_${name}`] = (...ptrs: number[]) => {
      const args = ptrs.map((p) => heap.get(p) ?? String(p));
      const p = mod._malloc(0);
      heap.set(p, JSON.stringify(fn(...args)));
      return p;
    };
  }
  return { mod, heap, freed };
}

test('calls pass strings in, parse the result and free everything they allocated', () => {
  const seen: string[][] = [];
  const { mod, heap } = fakeModule({
    match_create: (cfg) => {
      seen.push([cfg]);
      return { ok: true, value: { handle: 3 } };
    },
    match_emit: (handle, name, payload) => {
      seen.push([handle, name, payload]);
      return { ok: true, value: { listeners: 0 } };
    },
  });
  const match = new Engine(new EngineApi(mod)).createMatch({ scenario: 'demo', seed: 5 });
  match.emit('camera-moved', { x: 1, text: 'ü' });
  assert.equal(match.handle, 3);
  assert.deepEqual(seen, [['{"scenario":"demo","seed":5}'], ['3', 'camera-moved', '{"x":1,"text":"ü"}']]);
  assert.equal(heap.size, 0, 'arguments and results are all released');
});

test('error results, missing exports and destroyed matches throw EngineError', () => {
  const { mod, heap } = fakeModule({
    match_create: () => ({ ok: true, value: { handle: 1 } }),
    match_step_ticks: () => ({ ok: false, error: 'tick count must be between 0 and 100000' }),
    match_destroy: () => ({ ok: true, value: { handle: 1 } }),
  });
  const api = new EngineApi(mod);
  const match = new Engine(api).createMatch({ scenario: 'empty' });
  assert.throws(() => match.stepTicks(-1), (e: unknown) => e instanceof EngineError && e.message === 'match_step_ticks: tick count must be between 0 and 100000');
  assert.throws(() => api.call('no_such_export'), /no such export/);
  match.destroy();
  match.destroy();
  assert.throws(() => match.stepTicks(1), /was destroyed/);
  assert.equal(heap.size, 0);
});
