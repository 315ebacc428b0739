// Loads the engine module under node and calls its C API by name: string arguments are copied
// into the module's memory and freed after the call, the JSON result is read and released.
import { createRequire } from 'node:module';
import { existsSync, readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export async function loadEngine(wasmDir) {
  // The module's node branch expects CommonJS globals; an ES module host supplies them.
  globalThis.__dirname = wasmDir;
  globalThis.require = createRequire(import.meta.url);
  const factory = (await import(pathToFileURL(join(wasmDir, 'korvath-engine.mjs')).href)).default;
  const m = await factory({ wasmBinary: readFileSync(join(wasmDir, 'korvath-engine.wasm')) });
  const call = (name, ...args) => {
    const ptrs = [];
    const raw = args.map((a) => {
      if (typeof a !== 'string') return a;
      const n = m.lengthBytesUTF8(a) + 1;
      const p = m._malloc(n);
      m.stringToUTF8(a, p, n);
      ptrs.push(p);
      return p;
    });
    const r = m[`_korvath_${name}`](...raw);
    const text = m.UTF8ToString(r);
    m._korvath_result_free(r);
    ptrs.forEach((p) => m._free(p));
    return JSON.parse(text);
  };
  return { m, call };
}

// The engine of a WebAssembly build folder; exits with 77 (skipped) when it has not been built.
export async function loadEngineOrSkip(wasmDir) {
  if (!existsSync(join(wasmDir, 'korvath-engine.mjs'))) {
    console.log(`skipped: no WebAssembly build in ${wasmDir}`);
    process.exit(77);
  }
  return loadEngine(wasmDir);
}

// The value of an answer that succeeded; fails the check on any other answer.
export const ok = (r) => {
  assert.equal(r.ok, true, JSON.stringify(r).slice(0, 300));
  return r.value;
};

// Fails the check unless the answer is a refusal whose error matches `words`.
export const refused = (r, words) => {
  assert.equal(r.ok, false, JSON.stringify(r).slice(0, 300));
  assert.match(r.error, words);
};
