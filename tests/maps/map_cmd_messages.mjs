// korvath-sim map info on inputs that are not a map file, natively and as WebAssembly under node:
// each build must exit with status 1 and say the same thing on standard error.
// - a directory holds no map text: "not valid JSON", as for any text that is not a map;
// - a file over the reader's limit: its real size, read without reading the file (a sparse file).
// Usage: node map_cmd_messages.mjs --native PROGRAM --wasm SCRIPT.js DIRECTORY
import { spawnSync } from 'node:child_process';
import { mkdtempSync, openSync, ftruncateSync, closeSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const argv = process.argv.slice(2);
const option = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : null;
};
const nativeProgram = option('--native');
const wasmScript = option('--wasm');
const directory = argv[argv.length - 1];
if (!nativeProgram || !wasmScript || !directory) {
  console.error('usage: node map_cmd_messages.mjs --native PROGRAM --wasm SCRIPT.js DIRECTORY');
  process.exit(2);
}

const LIMIT = 16 * 1024 * 1024;
const BIG = 4 * LIMIT + 12345;
const temp = mkdtempSync(join(tmpdir(), 'korvath-map-msg-'));
const big = join(temp, 'big.json');
const fd = openSync(big, 'w');
ftruncateSync(fd, BIG);
closeSync(fd);

const cases = [
  { args: ['map', 'info', directory], says: `korvath-sim map: ${directory} cannot be loaded: map text is not valid JSON` },
  {
    args: ['map', 'info', big],
    says: `korvath-sim map: ${big} cannot be loaded: map text is ${BIG} bytes, above the limit of ${LIMIT}`,
  },
];
let failed = false;
try {
  for (const c of cases) {
    for (const [build, cmd, args] of [
      ['native', nativeProgram, c.args],
      ['WebAssembly', process.execPath, [wasmScript, ...c.args]],
    ]) {
      const r = spawnSync(cmd, args, { timeout: 120000 });
      const stderr = r.stderr.toString();
      if (r.status !== 1 || r.stdout.length !== 0 || !stderr.startsWith(c.says)) {
        console.error(`${build} korvath-sim ${c.args.join(' ')}: status ${r.status}, stderr ${JSON.stringify(stderr)}`);
        console.error(`  expected status 1, no output and a message starting ${JSON.stringify(c.says)}`);
        failed = true;
      }
    }
  }
} finally {
  rmSync(temp, { recursive: true, force: true });
}
if (failed) process.exit(1);
console.log(`ok: ${cases.length} inputs, same messages from both builds`);
