// Runs korvath-sim natively and as WebAssembly under node with the same arguments and fails when
// the two differ in one byte of standard output or in exit status.
// Usage: node compare.mjs --native PROGRAM --wasm SCRIPT.js -- ARGS...
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';

const argv = process.argv.slice(2);
const sep = argv.indexOf('--');
const opts = sep < 0 ? argv : argv.slice(0, sep);
const args = sep < 0 ? [] : argv.slice(sep + 1);
const option = (name) => {
  const i = opts.indexOf(name);
  return i >= 0 && i + 1 < opts.length ? opts[i + 1] : null;
};
const nativeProgram = option('--native');
const wasmScript = option('--wasm');
const die = (message) => {
  console.error(`determinism: ${message}`);
  process.exit(1);
};
if (!nativeProgram || !wasmScript) die('usage: node compare.mjs --native PROGRAM --wasm SCRIPT.js -- ARGS...');
if (!existsSync(nativeProgram)) die(`native build not found: ${nativeProgram} (build the native tree first)`);
if (!existsSync(wasmScript)) {
  die(`WebAssembly build not found: ${wasmScript} (build the WebAssembly tree first, or point KORVATH_WASM_OUT at it)`);
}

const LIMIT = 512 * 1024 * 1024;
const run = (cmd, cmdArgs) => {
  const r = spawnSync(cmd, cmdArgs, { maxBuffer: LIMIT, timeout: 240000 });
  if (r.error) die(`${cmd}: ${r.error.message}`);
  return r;
};
const native = run(nativeProgram, args);
const wasm = run(process.execPath, [wasmScript, ...args]);

const shown = (buf, at) => JSON.stringify(buf.subarray(Math.max(0, at - 40), at + 40).toString('latin1'));
let failed = false;
if (native.status !== wasm.status) {
  console.error(`determinism: exit status differs: native ${native.status}, WebAssembly ${wasm.status}`);
  failed = true;
}
if (!native.stdout.equals(wasm.stdout)) {
  const a = native.stdout;
  const b = wasm.stdout;
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const line = a.subarray(0, i).toString('latin1').split('\n').length;
  console.error(`determinism: outputs differ at byte ${i} (line ${line}); native ${a.length} bytes, WebAssembly ${b.length} bytes`);
  console.error(`  native:      ${shown(a, i)}`);
  console.error(`  WebAssembly: ${shown(b, i)}`);
  failed = true;
}
if (failed) {
  if (native.stderr.length) console.error(`native stderr: ${native.stderr.toString().trim()}`);
  if (wasm.stderr.length) console.error(`WebAssembly stderr: ${wasm.stderr.toString().trim()}`);
  process.exit(1);
}
console.log(`identical: ${native.stdout.length} bytes, exit status ${native.status} (korvath-sim ${args.join(' ')})`);
