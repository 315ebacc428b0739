#!/usr/bin/env node
// Generates the C++ and TypeScript forms of the tables both languages read (enumerations, shared
// constants, and later layouts) from the JSON files in engine/sim/core/shared/.
//
// Each source file is one module: NAME.json becomes shared/NAME.h under --cpp-out and NAME.ts under
// --ts-out. A file is recognised by its top-level keys; each key has one handler below, so a new
// kind of table is a new handler and a new JSON file, nothing else. Outputs are rewritten on
// every run.
//
// Usage: node scripts/gen-shared.mjs [--cpp-out DIR] [--ts-out DIR] [--source DIR] [--set KEY=VALUE]...
//   --set overrides a constant that its group lists under "settable" (for example the build
//   identifier: --set gameVersion=9fa1a08d).
// Exit status 0 on success; 1 with a message naming the file and entry on any malformed input.
import { mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const MAX_SOURCE_BYTES = 1 << 20;
const DEFAULT_SOURCE = resolve(here, '..', 'engine', 'sim', 'core', 'shared');

class SourceError extends Error {}
const fail = (where, message) => {
  throw new SourceError(`${where}: ${message}`);
};

// ---------------------------------------------------------------------------------------------
// Values

const UPPER_SNAKE = /^[A-Z][A-Z0-9_]*$/;
const PASCAL = /^[A-Z][A-Za-z0-9]*$/;
const CAMEL = /^[a-z][A-Za-z0-9]*$/;
const KEY = /^[A-Za-z][A-Za-z0-9_-]*$/;
const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;

const isPlainObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const upperSnake = (pascal) => pascal.replace(/([a-z0-9])([A-Z])/g, '$1_$2').replace(/([A-Z])([A-Z][a-z])/g, '$1_$2').toUpperCase();

function checkText(where, s) {
  if (!/^[\x20-\x7e]*$/.test(s)) fail(where, `text ${JSON.stringify(s)} must be printable ASCII`);
  return s;
}

// C++ literals. Doubles use the shortest round-trip text, which C++ reads back to the same bits.
function cppDouble(where, v) {
  if (typeof v !== 'number' || !Number.isFinite(v)) fail(where, `expected a finite number, got ${JSON.stringify(v)}`);
  const t = String(v);
  return /[.e]/.test(t) ? t : `${t}.0`;
}
function cppInt(where, v) {
  if (!Number.isInteger(v) || v < INT32_MIN || v > INT32_MAX) fail(where, `expected a 32-bit integer, got ${JSON.stringify(v)}`);
  return v === INT32_MIN ? '(-2147483647 - 1)' : String(v);
}
const cppString = (where, v) => {
  if (typeof v !== 'string') fail(where, `expected text, got ${JSON.stringify(v)}`);
  return `"${checkText(where, v).replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
};
const cppBool = (where, v) => {
  if (typeof v !== 'boolean') fail(where, `expected true or false, got ${JSON.stringify(v)}`);
  return v ? 'true' : 'false';
};
const tsString = (where, v) => `'${checkText(where, v).replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;

// Scalar types: how a value is written in each language.
const SCALARS = {
  int: { cpp: 'int', ts: 'number', lit: cppInt, tsLit: (w, v) => (cppInt(w, v), String(v)) },
  double: { cpp: 'double', ts: 'number', lit: cppDouble, tsLit: (w, v) => (cppDouble(w, v), String(v)) },
  bool: { cpp: 'bool', ts: 'boolean', lit: cppBool, tsLit: (w, v) => cppBool(w, v) },
  string: { cpp: 'std::string_view', ts: 'string', lit: cppString, tsLit: tsString },
};

function inferScalar(v) {
  if (typeof v === 'boolean') return 'bool';
  if (typeof v === 'string') return 'string';
  if (typeof v === 'number') return Number.isInteger(v) && v >= INT32_MIN && v <= INT32_MAX ? 'int' : 'double';
  return null;
}

// The common scalar type of a list of values (int widens to double), or null.
function inferCommon(values) {
  let t = null;
  for (const v of values) {
    const s = inferScalar(v);
    if (s === null) return null;
    if (t === null || t === s) t = s;
    else if ((t === 'int' && s === 'double') || (t === 'double' && s === 'int')) t = 'double';
    else return null;
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Handler: "enums"

function genEnums(file, list) {
  if (!Array.isArray(list)) fail(file, '"enums" must be a list');
  const cpp = [];
  const ts = [];
  cpp.push('#include <array>', '#include <string_view>', '', 'namespace korvath::sim::shared {', '');
  cpp.push('struct EnumMember {', '  std::string_view name;', '  int value;', '};', '');
  for (const [i, e] of list.entries()) {
    const where = `${file}: enums[${i}]`;
    if (!isPlainObject(e) || typeof e.name !== 'string' || !PASCAL.test(e.name)) fail(where, 'needs a PascalCase "name"');
    const name = e.name;
    const upper = upperSnake(name);
    if (!Array.isArray(e.members) || e.members.length === 0) fail(`${where} ${name}`, 'needs a non-empty "members" list');
    const names = new Set();
    e.members.forEach((m, k) => {
      const w = `${where} ${name}.members[${k}]`;
      if (!isPlainObject(m) || typeof m.name !== 'string' || !UPPER_SNAKE.test(m.name)) fail(w, 'needs an UPPER_SNAKE "name"');
      if (m.value !== k) fail(w, `values run 0, 1, 2, ... in order; expected ${k}, got ${JSON.stringify(m.value)}`);
      if (names.has(m.name)) fail(w, `duplicate member ${m.name}`);
      names.add(m.name);
    });
    const doc = e.doc ? `// ${checkText(where, e.doc)}` : `// ${name}`;
    cpp.push(doc);
    cpp.push(`inline constexpr std::array<EnumMember, ${e.members.length}> ${upper}_MEMBERS = {{`);
    for (const m of e.members) cpp.push(`    {${cppString(where, m.name)}, ${m.value}},`);
    cpp.push('}};');
    ts.push(doc);
    const text = e.text === true;
    ts.push(`export const ${name} = {`);
    for (const m of e.members) ts.push(`  ${m.name}: ${text ? tsString(where, m.name) : m.value},`);
    ts.push('} as const;');
    ts.push(`export type ${name} = (typeof ${name})[keyof typeof ${name}];`);
    ts.push(`export const ${upper}_NAMES: readonly string[] = [${e.members.map((m) => tsString(where, m.name)).join(', ')}];`);

    // Extra columns become tables indexed by the member value.
    const columns = e.columns ?? {};
    if (!isPlainObject(columns)) fail(where, '"columns" must map a member field to a table name');
    for (const [field, table] of Object.entries(columns)) {
      const w = `${where} ${name}.columns.${field}`;
      if (typeof table !== 'string' || !UPPER_SNAKE.test(table)) fail(w, 'the table name must be UPPER_SNAKE');
      const cells = e.members.map((m, k) => {
        if (!(field in m)) fail(`${where} ${name}.members[${k}]`, `missing "${field}"`);
        return m[field];
      });
      if (cells.every((c) => typeof c === 'string')) {
        // References to members of the same enumeration.
        const values = cells.map((c, k) => {
          const idx = e.members.findIndex((m) => m.name === c);
          if (idx < 0) fail(`${where} ${name}.members[${k}].${field}`, `${c} is not a member of ${name}`);
          return idx;
        });
        cpp.push(`inline constexpr std::array<int, ${values.length}> ${table} = {${values.join(', ')}};`);
        ts.push(`export const ${table}: readonly ${name}[] = [${cells.map((c) => `${name}.${c}`).join(', ')}];`);
      } else if (cells.every(isPlainObject)) {
        const keys = Object.keys(cells[0]);
        if (keys.length === 0 || !keys.every((k) => CAMEL.test(k))) fail(w, 'record fields must be camelCase');
        cells.forEach((c, k) => {
          if (JSON.stringify(Object.keys(c)) !== JSON.stringify(keys)) fail(`${w}[${k}]`, `fields must be ${keys.join(', ')}`);
        });
        cpp.push(`// Fields in order: ${keys.join(', ')}.`);
        cpp.push(`inline constexpr std::array<std::array<int, ${keys.length}>, ${cells.length}> ${table} = {{`);
        for (const [k, c] of cells.entries()) cpp.push(`    {${keys.map((f) => cppInt(`${w}[${k}].${f}`, c[f])).join(', ')}},`);
        cpp.push('}};');
        const tsType = `{ ${keys.map((f) => `readonly ${f}: number`).join('; ')} }`;
        ts.push(`export const ${table}: readonly ${tsType}[] = [`);
        for (const c of cells) ts.push(`  { ${keys.map((f) => `${f}: ${c[f]}`).join(', ')} },`);
        ts.push('];');
      } else {
        fail(w, 'a column holds member names or records of integers');
      }
    }
    cpp.push('');
    ts.push('');
  }
  cpp.push('}  // namespace korvath::sim::shared');
  return { cpp, ts };
}

// ---------------------------------------------------------------------------------------------
// Handler: "groups" (the shared constants table, with optional record "types")

function genConstants(file, groups, doc, settings, used) {
  if (!Array.isArray(groups)) fail(file, '"groups" must be a list');
  const records = new Map();  // record type name -> [[field, scalar]]
  const cppTypes = [];
  const tsTypes = [];
  for (const [tname, tdef] of Object.entries(doc.types ?? {})) {
    const w = `${file}: types.${tname}`;
    if (!PASCAL.test(tname) || !isPlainObject(tdef) || !isPlainObject(tdef.fields)) fail(w, 'a record type has a PascalCase name and "fields"');
    const fields = Object.entries(tdef.fields);
    for (const [f, s] of fields) if (!CAMEL.test(f) || !(s in SCALARS)) fail(`${w}.${f}`, 'fields are camelCase with a scalar type');
    records.set(tname, fields);
    cppTypes.push(`struct ${tname} {`, ...fields.map(([f, s]) => `  ${SCALARS[s].cpp} ${f};`), '};', '');
    tsTypes.push(`export interface ${tname} {`, ...fields.map(([f, s]) => `  readonly ${f}: ${SCALARS[s].ts};`), '}', '');
  }

  const recordLit = (w, tname, v) => {
    const fields = records.get(tname);
    if (!isPlainObject(v)) fail(w, `expected a ${tname} record`);
    const extra = Object.keys(v).filter((k) => !fields.some(([f]) => f === k));
    if (extra.length) fail(w, `unknown ${tname} field ${extra[0]}`);
    for (const [f] of fields) if (!(f in v)) fail(w, `missing ${tname} field ${f}`);
    return {
      cpp: `{${fields.map(([f, s]) => `.${f} = ${SCALARS[s].lit(`${w}.${f}`, v[f])}`).join(', ')}}`,
      ts: `{ ${fields.map(([f, s]) => `${f}: ${SCALARS[s].tsLit(`${w}.${f}`, v[f])}`).join(', ')} }`,
    };
  };
  // An element type: a scalar or a record type.
  const elemLit = (w, type, v) => {
    if (type in SCALARS) return { cpp: SCALARS[type].lit(w, v), ts: SCALARS[type].tsLit(w, v) };
    if (records.has(type)) return recordLit(w, type, v);
    fail(w, `unknown type ${type}`);
  };
  const elemCpp = (type) => (type in SCALARS ? SCALARS[type].cpp : type);

  const cpp = [];
  const ts = [];
  const structs = [];
  for (const [gi, g] of groups.entries()) {
    const gw = `${file}: groups[${gi}]`;
    if (!isPlainObject(g) || typeof g.title !== 'string' || !isPlainObject(g.constants)) fail(gw, 'a group has a "title" and "constants"');
    const types = g.types ?? {};
    const settable = g.settable ?? {};
    for (const k of [...Object.keys(types), ...Object.keys(settable)]) {
      if (!(k in g.constants)) fail(`${gw} (${g.title})`, `"types"/"settable" name ${k}, which the group does not define`);
    }
    const presentation = g.presentation === true;
    // Presentation tuning is for drawing and sound only: TypeScript gets it, the engine does not.
    const c = presentation ? [] : cpp;
    const cs = presentation ? [] : structs;
    const header = `// ${checkText(gw, g.title)}`;
    c.push(header);
    ts.push(header);
    for (let [name, value] of Object.entries(g.constants)) {
      const w = `${file}: ${name}`;
      if (!UPPER_SNAKE.test(name)) fail(w, 'constant names are UPPER_SNAKE');
      if (used.has(name)) fail(w, `defined twice (also in ${used.get(name)})`);
      used.set(name, file);
      if (name in settable) {
        const key = settable[name];
        if (settings.has(key)) {
          value = settings.get(key);
          settings.delete(key);
        }
      }
      let type = types[name];
      if ((Array.isArray(value) && value.length === 0) || (isPlainObject(value) && Object.keys(value).length === 0)) {
        fail(w, 'a list or table needs at least one entry');
      }
      if (type === undefined) {
        if (Array.isArray(value)) type = `${inferCommon(value) ?? fail(w, 'a list mixes kinds of values')}[]`;
        else if (isPlainObject(value)) type = `keyed<${inferCommon(Object.values(value)) ?? fail(w, 'a keyed table mixes kinds of values')}>`;
        else type = inferScalar(value) ?? fail(w, `unsupported value ${JSON.stringify(value)}`);
      }
      let m;
      if (type in SCALARS || records.has(type)) {
        const lit = elemLit(w, type, value);
        c.push(`inline constexpr ${elemCpp(type)} ${name} = ${lit.cpp};`);
        ts.push(`export const ${name}${records.has(type) ? `: ${type}` : ''} = ${lit.ts};`);
      } else if ((m = /^(\w+)\[\]$/.exec(type))) {
        if (!Array.isArray(value) || value.length === 0) fail(w, `expected a non-empty list for ${type}`);
        const lits = value.map((v, k) => elemLit(`${w}[${k}]`, m[1], v));
        c.push(`inline constexpr std::array<${elemCpp(m[1])}, ${lits.length}> ${name} = {${lits.map((l) => l.cpp).join(', ')}};`);
        ts.push(`export const ${name} = [${lits.map((l) => l.ts).join(', ')}] as const;`);
      } else if ((m = /^keyed<(\w+)>$/.exec(type))) {
        if (!isPlainObject(value) || Object.keys(value).length === 0) fail(w, `expected a non-empty object for ${type}`);
        const entries = Object.entries(value).map(([k, v]) => {
          if (!KEY.test(k)) fail(`${w}.${k}`, 'keys are identifiers (letters, digits, _ and -)');
          return [k, elemLit(`${w}.${k}`, m[1], v)];
        });
        c.push(`inline constexpr std::array<Keyed<${elemCpp(m[1])}>, ${entries.length}> ${name} = {{`);
        for (const [k, l] of entries) c.push(`    {"${k}", ${l.cpp}},`);
        c.push('}};');
        const tsKey = (k) => (/^[A-Za-z_$][\w$]*$/.test(k) ? k : `'${k}'`);
        ts.push(`export const ${name} = {`);
        for (const [k, l] of entries) ts.push(`  ${tsKey(k)}: ${l.ts},`);
        ts.push('} as const;');
      } else if ((m = /^struct:(\w+)$/.exec(type))) {
        if (!PASCAL.test(m[1]) || !isPlainObject(value)) fail(w, 'a struct constant has a PascalCase type name and an object value');
        const fields = Object.entries(value).map(([f, v]) => {
          if (!CAMEL.test(f)) fail(`${w}.${f}`, 'fields are camelCase');
          return [f, inferScalar(v) ?? fail(`${w}.${f}`, 'fields are scalars')];
        });
        cs.push(`struct ${m[1]} {`, ...fields.map(([f, s]) => `  ${SCALARS[s].cpp} ${f};`), '};', '');
        tsTypes.push(`export interface ${m[1]} {`, ...fields.map(([f, s]) => `  readonly ${f}: ${SCALARS[s].ts};`), '}', '');
        c.push(`inline constexpr ${m[1]} ${name} = {`);
        for (const [f, s] of fields) c.push(`    .${f} = ${SCALARS[s].lit(`${w}.${f}`, value[f])},`);
        c.push('};');
        ts.push(`export const ${name}: ${m[1]} = {`);
        for (const [f, s] of fields) ts.push(`  ${f}: ${SCALARS[s].tsLit(`${w}.${f}`, value[f])},`);
        ts.push('};');
      } else {
        fail(w, `unknown type ${type}`);
      }
    }
    c.push('');
    ts.push('');
  }
  const cppOut = [
    '#include <array>',
    '#include <string_view>',
    '',
    '#include "sim/core/keyed_table.h"',
    '',
    'namespace korvath::sim {',
    '',
    ...cppTypes,
    ...structs,
    ...cpp,
    '}  // namespace korvath::sim',
  ];
  return { cpp: cppOut, ts: [...tsTypes, ...ts] };
}

// ---------------------------------------------------------------------------------------------

const HANDLERS = {
  enums: (file, value) => genEnums(file, value),
  groups: (file, value, doc, settings, used) => genConstants(file, value, doc, settings, used),
};
// Keys a handler reads besides its own.
const COMPANION_KEYS = new Set(['types']);

function parseArgs(argv) {
  const opts = { source: DEFAULT_SOURCE, cppOut: null, tsOut: null, settings: new Map() };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new SourceError(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--source') opts.source = resolve(next());
    else if (a === '--cpp-out') opts.cppOut = resolve(next());
    else if (a === '--ts-out') opts.tsOut = resolve(next());
    else if (a === '--set') {
      const kv = next();
      const eq = kv.indexOf('=');
      if (eq <= 0) throw new SourceError(`--set expects KEY=VALUE, got ${kv}`);
      opts.settings.set(kv.slice(0, eq), kv.slice(eq + 1));
    } else throw new SourceError(`unknown option ${a}`);
  }
  if (!opts.cppOut && !opts.tsOut) throw new SourceError('nothing to do: give --cpp-out and/or --ts-out');
  return opts;
}

// Outputs are always rewritten (a build system that re-runs the generator because a source changed
// then sees fresh outputs), through a temporary file and a rename, so a type checker or compiler
// reading them at the same moment never sees half a file.
function writeOutput(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  const tmp = `${path}.${process.pid}.tmp`;
  writeFileSync(tmp, text);
  renameSync(tmp, path);
}

export function generate(opts) {
  const files = readdirSync(opts.source).filter((f) => f.endsWith('.json')).sort();
  if (files.length === 0) throw new SourceError(`${opts.source}: no .json sources`);
  const used = new Map();
  const outputs = [];
  for (const f of files) {
    const path = join(opts.source, f);
    const raw = readFileSync(path);
    if (raw.length > MAX_SOURCE_BYTES) fail(f, `larger than ${MAX_SOURCE_BYTES} bytes`);
    let doc;
    try {
      doc = JSON.parse(raw.toString('utf8'));
    } catch (e) {
      fail(f, `not valid JSON (${e.message})`);
    }
    if (!isPlainObject(doc)) fail(f, 'the top level must be an object');
    const module = basename(f, '.json');
    if (!/^[a-z][a-z0-9_]*$/.test(module)) fail(f, 'source file names are snake_case');
    const cpp = [];
    const ts = [];
    let handled = 0;
    for (const [key, value] of Object.entries(doc)) {
      if (COMPANION_KEYS.has(key)) continue;
      const h = HANDLERS[key] ?? fail(f, `unknown top-level key "${key}" (known: ${Object.keys(HANDLERS).join(', ')})`);
      const out = h(f, value, doc, opts.settings, used);
      cpp.push(...out.cpp);
      ts.push(...out.ts);
      handled++;
    }
    if (handled === 0) fail(f, 'defines nothing');
    const banner = `// Generated from engine/sim/core/shared/${f} by scripts/gen-shared.mjs. Do not edit.`;
    outputs.push({ module, cpp: [banner, '#pragma once', '', ...cpp, ''].join('\n'), ts: [banner, '', ...ts].join('\n').trimEnd() + '\n' });
  }
  if (opts.settings.size) throw new SourceError(`--set ${[...opts.settings.keys()][0]}: no constant is settable under that key`);
  for (const o of outputs) {
    if (opts.cppOut) writeOutput(join(opts.cppOut, 'shared', `${o.module}.h`), o.cpp);
    if (opts.tsOut) writeOutput(join(opts.tsOut, `${o.module}.ts`), o.ts);
  }
  return outputs.map((o) => o.module);
}

// The client's build and test runner call this: the TypeScript modules into outDir.
export function generateTypeScript(outDir, settings = {}) {
  return generate({ source: DEFAULT_SOURCE, cppOut: null, tsOut: resolve(outDir), settings: new Map(Object.entries(settings)) });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    generate(parseArgs(process.argv.slice(2)));
  } catch (e) {
    if (e instanceof SourceError) {
      console.error(`gen-shared: ${e.message}`);
      process.exit(1);
    }
    throw e;
  }
}
