// Runs the crowd benchmark natively and in WebAssembly, one after the other, and prints their figures side
// by side. Both programs are the same source (crowd_bench.cpp) and print one JSON object with
// `--json`: per run the whole tick, movement, grid searches, field builds and allocations (mean,
// p99, max), the shares of the tick, marks (named ticks) and the state hash.
// Usage: node bench/wasm/crowd_side_by_side.mjs NATIVE_PROGRAM WASM_PROGRAM.js [options for both...]
import { execFileSync } from 'node:child_process';

const [native, wasm, ...options] = process.argv.slice(2);
if (!native || !wasm) {
  console.error('usage: node bench/wasm/crowd_side_by_side.mjs NATIVE_PROGRAM WASM_PROGRAM.js [options...]');
  process.exit(2);
}
const run = (cmd, args) =>
  JSON.parse(execFileSync(cmd, [...args, ...options, '--json'], { encoding: 'utf8', maxBuffer: 1 << 26 }));
const a = run(native, []);
const b = run(process.execPath, [wasm]);

const ms = (s) => `${s.mean.toFixed(3)} / ${s.p99.toFixed(3)} / ${s.max.toFixed(3)}`;
const count = (s) => `${s.mean.toFixed(1)} / ${s.p99.toFixed(0)} / ${s.max.toFixed(0)}`;
const pct = (x) => `${(100 * x).toFixed(1)} %`;
const pad = (t, n) => String(t).padEnd(n);
for (const name of Object.keys(a)) {
  const n = a[name], w = b[name];
  if (!w) continue;
  console.log(`== ${name}: ${n.ticks} ticks natively, ${w.ticks} in WebAssembly`);
  console.log(`  ${pad('', 30)}${pad('native mean / p99 / max', 34)}WebAssembly mean / p99 / max`);
  const row = (what, x, y) => console.log(`  ${pad(what, 30)}${pad(x, 34)}${y}`);
  row('whole tick, ms', ms(n.tick), ms(w.tick));
  row('MovementSystem, ms', ms(n.movement), ms(w.movement));
  row('grid searches, ms', ms(n.search), ms(w.search));
  row('flow-field builds, ms', ms(n.fields), ms(w.fields));
  row('share: movement', pct(n.movementShare), pct(w.movementShare));
  row('share: path search', pct(n.searchShare), pct(w.searchShare));
  row('heap allocations per tick', count(n.allocs), count(w.allocs));
  for (let i = 0; i < Math.max(n.marks.length, w.marks.length); i++) {
    const x = n.marks[i], y = w.marks[i];
    row(x ? x[0] : y[0], x ? `tick ${x[1]}` : '-', y ? `tick ${y[1]}` : '-');
  }
  row('state hash', n.hash, `${w.hash}${w.hash === n.hash ? ' (same)' : ' (DIFFERENT)'}`);
}
