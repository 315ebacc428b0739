// Runs the economy benchmark natively and in WebAssembly, one after the other, and prints their
// figures in two columns. Both programs must have been built (the native and the WebAssembly build).
// Usage: node bench/wasm/gather_side_by_side.mjs [native program] [WebAssembly program]
import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';

const native = resolve(process.argv[2] ?? 'build/bin/bench/gather_bench');
const wasm = resolve(process.argv[3] ?? 'build/wasm/bench/gather-bench.js');

function figures(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: exit status ${r.status}\n${r.stderr}`);
  const line = r.stdout.split('\n').find((l) => l.startsWith('figures '));
  if (!line) throw new Error(`${cmd}: no figures line`);
  return JSON.parse(line.slice('figures '.length));
}

const n = figures(native, []);
const w = figures(process.execPath, [wasm]);
const rows = [
  ['whole tick mean (ms)', 'tickMean', 3],
  ['whole tick p99 (ms)', 'tickP99', 3],
  ['whole tick max (ms)', 'tickMax', 3],
  ['GatherSystem mean (ms)', 'gatherMean', 3],
  ['GatherSystem p99 (ms)', 'gatherP99', 3],
  ['gathering share (%)', 'gatherShare', 1],
  ['its path work share (%)', 'searchShare', 1],
  ['movement share (%)', 'movementShare', 1],
  ['resource searches / tick', 'resourceSearches', 2],
  ['resource searches max', 'resourceSearchesMax', 0],
  ['path searches / tick', 'pathSearches', 2],
  ['heap allocations / tick', 'allocations', 2],
  ['heap allocations p99', 'allocationsP99', 0],
  ['heap allocations max', 'allocationsMax', 0],
  ['gold delivered', 'gold', 0],
  ['lumber delivered', 'lumber', 0],
  ['stone delivered', 'stone', 0],
];
console.log(`${'economy, 8 x 60 workers'.padEnd(28)}${'native'.padStart(12)}${'WebAssembly'.padStart(14)}`);
for (const [label, key, digits] of rows)
  console.log(`${label.padEnd(28)}${n[key].toFixed(digits).padStart(12)}${w[key].toFixed(digits).padStart(14)}`);
