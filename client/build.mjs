// Builds the client into one folder that the shell embeds: pages, bundled code, the engine
// module and data files. Usage: node build.mjs --out DIR [--engine WASM_DIR]
import { build } from 'esbuild';
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generateTypeScript } from '../scripts/gen-shared.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const out = resolve(option('--out', join(here, '..', 'build', 'client')));
const engineDir = resolve(option('--engine', join(here, '..', 'build', 'wasm')));
const identity = JSON.parse(readFileSync(join(here, '..', 'shell', 'identity.json'), 'utf8'));

// Shared constants and enumerations, generated from the engine's JSON sources.
generateTypeScript(join(here, 'src', 'generated'), { gameVersion: identity.buildTag });

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

// Pages: every *.html in pages/ sits at the root of the origin.
for (const name of readdirSync(join(here, 'pages'))) {
  cpSync(join(here, 'pages', name), join(out, name), { recursive: true });
}

// Code: one bundle per page entry under src/pages/.
const entries = readdirSync(join(here, 'src', 'pages'))
  .filter((f) => f.endsWith('.ts') && !f.endsWith('.test.ts'))
  .map((f) => join(here, 'src', 'pages', f));
await build({
  entryPoints: entries,
  outdir: join(out, 'js'),
  bundle: true,
  format: 'esm',
  target: 'es2022',
  sourcemap: false,
  minify: true,
  logLevel: 'warning',
  define: {
    __KORVATH_VERSION__: JSON.stringify(identity.version),
    __KORVATH_BUILD_TAG__: JSON.stringify(identity.buildTag),
    __KORVATH_PRODUCT__: JSON.stringify(identity.productName),
  },
  external: ['/engine/*'],
});

// The engine module and its .wasm, when the WebAssembly build has produced them.
if (existsSync(join(engineDir, 'korvath-engine.mjs'))) {
  mkdirSync(join(out, 'engine'), { recursive: true });
  for (const f of ['korvath-engine.mjs', 'korvath-engine.wasm']) {
    if (existsSync(join(engineDir, f))) cpSync(join(engineDir, f), join(out, 'engine', f));
  }
}

// Data folders copied as they are (maps, generated rule tables, ...).
for (const dir of ['maps', 'data']) {
  const src = join(here, dir);
  if (existsSync(src) && statSync(src).isDirectory()) cpSync(src, join(out, dir), { recursive: true });
}
// The engine's authored rule tables, exported to the client from the same files.
const rulesData = join(here, '..', 'engine', 'rules', 'data');
if (existsSync(rulesData)) cpSync(rulesData, join(out, 'data', 'rules'), { recursive: true });
