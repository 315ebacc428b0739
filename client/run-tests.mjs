// Client unit tests: bundles every src/**/*.test.ts with esbuild and runs them with node's
// test runner. Browser APIs are reached through adapters, so the logic runs under node.
import { build } from 'esbuild';
import { readdirSync, statSync, rmSync, mkdirSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawnSync } from 'node:child_process';
import { generateTypeScript } from '../scripts/gen-shared.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '..', 'build', 'client-tests');

function collect(dir, acc) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) collect(p, acc);
    else if (name.endsWith('.test.ts')) acc.push(p);
  }
  return acc;
}

// Shared constants and enumerations, generated from the engine's JSON sources.
generateTypeScript(join(here, 'src', 'generated'));

const tests = collect(join(here, 'src'), []);
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
if (tests.length === 0) {
  console.log('no client tests');
  process.exit(0);
}
await build({
  entryPoints: tests,
  outdir: out,
  outbase: join(here, 'src'),
  bundle: true,
  platform: 'node',
  format: 'esm',
  target: 'node20',
  outExtension: { '.js': '.mjs' },
  logLevel: 'warning',
  define: { __KORVATH_VERSION__: '"0.0.0-test"', __KORVATH_BUILD_TAG__: '"testtag0"', __KORVATH_PRODUCT__: '"Korvath"' },
});
const files = tests.map((t) => join(out, relative(join(here, 'src'), t)).replace(/\.ts$/, '.mjs'));
const r = spawnSync(process.execPath, ['--test', ...files], { stdio: 'inherit' });
process.exit(r.status ?? 1);
