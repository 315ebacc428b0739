import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as L from '../generated/snapshot_layout.js';
import { allocateBundle, decodeSnapshot, decodeSnapshotBundle, lerpSnapshot, SnapshotStrings, SnapshotView } from './snapshot.js';
import { SnapshotExports, WasmSnapshot } from './snapshot_memory.js';

const H = L.SNAPSHOT_HEADER_FLOATS;
const S = L.SNAPSHOT_CORE_STRIDE;

// Writes core rows {id, fields} and side rows the way the encoder lays them out.
function bundleWith(rows: { id: number; fields?: Record<number, number> }[], side: Record<number, number[][]> = {}): Float32Array[] {
  const b = allocateBundle(8, { buildings: 4, gatherers: 4, routes: 2, tunnels: 2 });
  const core = b[0] as Float32Array;
  core[L.HDR_SCHEMA_VERSION] = L.SNAPSHOT_SCHEMA_VERSION;
  core[L.HDR_ENTITY_COUNT] = rows.length;
  rows.forEach((r, i) => {
    core[H + S * i + L.CORE_ID] = r.id;
    for (const [k, v] of Object.entries(r.fields ?? {})) core[H + S * i + Number(k)] = v;
  });
  for (const [t, list] of Object.entries(side)) {
    const table = Number(t);
    const buf = b[table + 1] as Float32Array;
    const base = table >= L.SIDE_TABLES_IN_HEADER ? 1 : 0;
    list.forEach((row, r) => buf.set(row, base + (L.SIDE_TABLE_STRIDES[table] ?? 0) * r));
    if (base === 1) buf[0] = list.length;
    else core[L.HDR_SIDE_COUNTS + table] = list.length;
  }
  return b;
}

test('layout lengths match the engine', () => {
  const b = allocateBundle();
  assert.equal(b.length, 16);
  assert.equal(b[0]?.length, 16 + 27 * 4096);
  assert.equal(b[1 + L.SIDE_BUILDINGS]?.length, 12 * 1200);
  assert.equal(b[1 + L.SIDE_ROUTES]?.length, 1 + 20 * 256);
});

test('accessor reads fields, flags, strings and side rows', () => {
  const strings = new SnapshotStrings();
  strings.add([
    [3189815, 'dwarf_miner'],
    [4009954, 'dwarf_town_hall'],
  ]);
  const view = decodeSnapshotBundle(
    bundleWith(
      [
        { id: 3, fields: { [L.CORE_TYPE_HASH]: 3189815, [L.CORE_FLAGS]: L.FLAG_SELECTED | L.FLAG_GATHERER, [L.CORE_SIDE_MASK]: 1 << L.SIDE_GATHERERS, [L.CORE_HP]: 21, [L.CORE_MAX_HP]: 30 } },
        { id: 9, fields: { [L.CORE_TYPE_HASH]: 4009954, [L.CORE_FLAGS]: L.FLAG_BUILDING | L.FLAG_INCOMPLETE, [L.CORE_GRID_WIDTH]: 4, [L.CORE_SIDE_MASK]: 1 << L.SIDE_BUILDINGS } },
        { id: 12, fields: { [L.CORE_SIDE_MASK]: 1 << L.SIDE_TUNNELS } },
      ],
      {
        [L.SIDE_GATHERERS]: [[3, 2, 1, 0]],
        [L.SIDE_BUILDINGS]: [[9, 0.25, 0, 15, 12, 4009954, 0.5, 0, 0, 1, 1, 0]],
        [L.SIDE_TUNNELS]: [[12, 9, 1]],
      },
    ),
    strings,
  );
  assert.equal(view.entityCount, 3);
  const worker = view.entity(3);
  assert.ok(worker);
  assert.equal(worker.unitTypeId, 'dwarf_miner');
  assert.equal(worker.isSelected, true);
  assert.equal(worker.isBuilding, false);
  assert.equal(worker.gathererState, 2);
  assert.equal(worker.gathererResourceType, 1);
  assert.equal(worker.buildingProgress, null); // no side-mask bit
  assert.equal(worker.componentField('gatherer', 'state'), 2);
  assert.equal(worker.componentField('health', 'current'), null);
  const hall = view.entity(9);
  assert.ok(hall);
  assert.equal(hall.isIncomplete, true);
  assert.equal(hall.buildingProgress, 0.25);
  assert.deepEqual(hall.rallyPoint, { x: 15, y: 12 });
  assert.equal(hall.componentField('building', 'width'), 4);
  assert.equal(hall.aspectCode, 0);
  assert.equal(view.buildingTypeId(9), 'dwarf_town_hall');
  assert.equal(view.tunnelCount, 1);
  assert.equal(view.tunnelRow(12), 1);
  assert.equal(view.entity(99), null);
  assert.equal(view.findById(12), 2);
  assert.equal(view.getTypeId(1), 'dwarf_town_hall');
  assert.equal(worker.summonRemaining, 0);

  const seen: number[] = [];
  view.forEachEntity((e) => seen.push(e.entityId));
  assert.deepEqual(seen, [3, 9, 12]);
  const buildings: [number, number][] = [];
  view.forEachBuilding((id, at) => buildings.push([id, at]));
  assert.deepEqual(buildings, [[9, 0]]);
});

test('counts never exceed what the buffers hold', () => {
  const core = new Float32Array(H + S * 2);
  core[L.HDR_ENTITY_COUNT] = 1e6;
  const view = decodeSnapshot(core, new SnapshotStrings());
  assert.equal(view.entityCount, 2);
  assert.equal(view.buildingCount, 0);
});

test('interpolation blends, keeps jumps, turns the short way and clamps alpha', () => {
  const strings = new SnapshotStrings();
  const prev = decodeSnapshotBundle(
    bundleWith([
      { id: 1, fields: { [L.CORE_PIXEL_X]: 0, [L.CORE_HP]: 100, [L.CORE_ROTATION]: Math.PI - 0.1 } },
      { id: 2, fields: { [L.CORE_PIXEL_X]: 0 } },
    ]),
    strings,
  );
  const curr = decodeSnapshotBundle(
    bundleWith([
      { id: 1, fields: { [L.CORE_PIXEL_X]: 32, [L.CORE_HP]: 50, [L.CORE_ROTATION]: -Math.PI + 0.1 } },
      { id: 2, fields: { [L.CORE_PIXEL_X]: 300 } },
      { id: 5, fields: { [L.CORE_PIXEL_X]: 64 } },
    ]),
    strings,
  );
  const out = new Float32Array(curr.core.length);
  const reused = new SnapshotView([out], strings);
  const v = lerpSnapshot(prev, curr, 0.5, out, reused);
  assert.equal(v, reused);
  assert.equal(v.getX(0), 16);
  assert.equal(v.getHp(0), 75);
  assert.ok(Math.abs(Math.abs(v.getRotation(0)) - Math.PI) < 1e-5);
  assert.equal(v.getX(1), 300);
  assert.equal(v.getX(2), 64);
  assert.equal(lerpSnapshot(prev, curr, 3, out).getX(0), 32);
  assert.equal(lerpSnapshot(prev, curr, -3, out).getX(0), 0);
  const drawn = lerpSnapshot(prev, curr, NaN, out);
  assert.equal(drawn.getX(0), 32);
  assert.equal(drawn.getHp(0), 50);
  assert.throws(() => lerpSnapshot(prev, curr, 0.5, new Float32Array(4)), /scratch core/);
});

// A stand-in for the engine module: buffers at fixed addresses in a memory that can grow.
function fakeModule(bundle: Float32Array[]) {
  let memory = new ArrayBuffer(1 << 20);
  const ptrs: number[] = [];
  let at = 1024;
  for (const b of bundle) {
    ptrs.push(at);
    new Float32Array(memory, at, b.length).set(b);
    at += 4 * b.length + 64;
  }
  const texts = new Map<number, string>();
  let next = 8;
  const exports: SnapshotExports = {
    _korvath_snapshot_buffer_ptr: (i) => ptrs[i] ?? 0,
    _korvath_snapshot_buffer_length: (i) => bundle[i]?.length ?? 0,
    _korvath_snapshot_strings: (from) => {
      const all: [number, string][] = [[3189815, 'dwarf_miner']];
      texts.set(next, JSON.stringify({ ok: true, value: all.slice(from) }));
      return next++;
    },
    _korvath_result_free: (ptr) => void texts.delete(ptr),
    UTF8ToString: (ptr) => texts.get(ptr) ?? '',
  };
  return {
    exports,
    memory: () => memory,
    grow() {
      const bigger = new ArrayBuffer(memory.byteLength * 2);
      new Uint8Array(bigger).set(new Uint8Array(memory));
      memory = bigger;
    },
    poke(i: number, index: number, value: number) {
      new Float32Array(memory, ptrs[i] ?? 0, bundle[i]?.length ?? 0)[index] = value;
    },
    pending: () => texts.size,
  };
}

test('memory views are rebuilt when the memory grows', () => {
  const m = fakeModule(bundleWith([{ id: 7, fields: { [L.CORE_TYPE_HASH]: 3189815, [L.CORE_PIXEL_X]: 40 } }]));
  const snap = new WasmSnapshot(m.exports, m.memory);
  const first = snap.view();
  assert.equal(first.entity(7)?.unitTypeId, 'dwarf_miner');
  assert.equal(snap.view(), first); // no growth: same views
  assert.equal(snap.rebuilds, 1);
  m.poke(0, H + L.CORE_PIXEL_X, 48);
  assert.equal(snap.view().getX(0), 48);

  m.grow();
  const second = snap.view();
  assert.notEqual(second, first);
  assert.equal(snap.rebuilds, 2);
  assert.equal(second.core.buffer, m.memory());
  assert.equal(second.getX(0), 48);
  assert.equal(snap.strings.size, 1);
  assert.equal(m.pending(), 0); // every result text was freed
});
