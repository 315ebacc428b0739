// The snapshot and fog benchmarks in WebAssembly: loads the engine module under node and times
// the same workload as bench/snapshot_bench.cpp and bench/fog_bench.cpp (1,000 units on a
// 256 × 256 map) through the module's benchmark exports.
// Usage: node bench/wasm/snapshot_fog_bench.mjs [path/to/korvath-engine.mjs]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';

const modulePath = resolve(process.argv[2] ?? 'build/wasm/korvath-engine.mjs');
// The module's node branch expects CommonJS globals, which an ES module does not have.
globalThis.__dirname ??= dirname(modulePath);
globalThis.require ??= createRequire(import.meta.url);
const factory = (await import(pathToFileURL(modulePath).href)).default;
const wasmBinary = readFileSync(join(dirname(modulePath), 'korvath-engine.wasm'));
const engine = await factory({ wasmBinary });

function measure(name, reps, fn) {
  fn(Math.max(1, reps >> 3)); // warm up
  const runs = [];
  let result = 0;
  for (let r = 0; r < 5; r++) {
    const t0 = performance.now();
    result = fn(reps);
    runs.push(((performance.now() - t0) * 1000) / reps);
  }
  runs.sort((a, b) => a - b);
  console.log(`${name.padEnd(28)} ${runs[2].toFixed(1).padStart(8)} us per call (median of 5, ${reps} calls each; result ${result})`);
}

if (engine._korvath_snapshot_bench_setup(1000, 256) !== 1000) throw new Error('benchmark setup failed');
measure('encode 1000 units', 500, (n) => engine._korvath_snapshot_bench_encode(n));
measure('fog update 1000 units, day', 100, (n) => engine._korvath_snapshot_bench_fog(n));

