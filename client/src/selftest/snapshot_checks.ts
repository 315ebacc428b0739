// Self-check of the render snapshot in the web view: the TypeScript view over the engine's
// WebAssembly memory reads the same rows as the engine's own dump of a fixture world, before
// and after the memory grows and the world is re-encoded in place.
import { expect, registerCheck } from './selftest.js';
import { loadEngineModule } from '../maps/map_engine.js';
import * as L from '../generated/snapshot_layout.js';
import { SnapshotView } from '../engine/snapshot.js';
import { SnapshotExports, takeResult, WasmSnapshot } from '../engine/snapshot_memory.js';

interface SnapshotEngine extends SnapshotExports {
  _korvath_snapshot_fixture_build(): number;
  _korvath_snapshot_fixture_advance(): number;
  _korvath_snapshot_dump(): number;
  _korvath_snapshot_test_grow(bytes: number): number;
  HEAPF32?: Float32Array;
  wasmMemory?: WebAssembly.Memory;
}

interface Dump {
  header: number[];
  rows: number[][];
  side: Record<string, number[][]>;
  strings: [number, string][];
}

function memoryOf(engine: SnapshotEngine): ArrayBuffer {
  const buffer = engine.wasmMemory?.buffer ?? engine.HEAPF32?.buffer;
  if (!buffer) throw new Error('the engine module exposes no memory');
  return buffer as ArrayBuffer;
}

// Every float the dump lists must be the float the view reads; returns the number compared.
function compare(view: SnapshotView, dump: Dump, when: string): number {
  let compared = 0;
  const same = (got: number | undefined, want: number | undefined, where: string) => {
    expect(got === want, `${when}: ${where} reads ${got}, the engine wrote ${want}`);
    compared++;
  };
  dump.header.forEach((v, i) => same(view.core[i], v, `header ${i}`));
  expect(view.entityCount === dump.rows.length, `${when}: ${view.entityCount} rows, the engine wrote ${dump.rows.length}`);
  dump.rows.forEach((row, i) => row.forEach((v, k) => same(view.core[L.SNAPSHOT_HEADER_FLOATS + L.SNAPSHOT_CORE_STRIDE * i + k], v, `row ${i} field ${k}`)));
  L.SIDE_TABLE_NAMES.forEach((name, t) => {
    const want = dump.side[name] ?? [];
    expect(view.sideCount(t) === want.length, `${when}: ${name} has ${view.sideCount(t)} rows, the engine wrote ${want.length}`);
    let r = 0;
    view.forEachSideRow(t, (id, at) => {
      const row = want[r++] ?? [];
      same(id, row[0], `${name} row ${r - 1} id`);
      row.forEach((v, k) => same(view.buffers[t + 1]?.[at + k], v, `${name} row ${r - 1} field ${k}`));
      expect(view.sideRow(t, id) === at, `${when}: ${name} lookup of ${id} missed`);
    });
  });
  for (const [hash, text] of dump.strings) expect(view.strings.lookup(hash) === text, `${when}: hash ${hash} resolves to ${view.strings.lookup(hash)}, not ${text}`);
  return compared;
}

registerCheck('snapshot', async () => {
  const engine = (await loadEngineModule()) as unknown as SnapshotEngine;
  const built = engine._korvath_snapshot_fixture_build();
  expect(built > 0, 'the engine could not build the fixture world');
  const snap = new WasmSnapshot(engine, () => memoryOf(engine));
  // The dump allocates inside the engine, which may grow its memory: read it before the view.
  const firstDump = takeResult(engine, engine._korvath_snapshot_dump()) as Dump;
  const first = snap.view();
  const before = compare(first, firstDump, 'first encoding');

  // Accessors agree with the dump's meaning, not only its floats.
  const worker = first.entity(first.getId(0));
  expect(worker?.unitTypeId === 'dwarf_miner' && worker.race === 'dwarf' && worker.isSelected, 'the first row is not the selected dwarf miner');
  expect(worker.hasWaypoints && first.routeRow(worker.entityId) >= 0, 'the walker has no route row');
  let hall = '';
  first.forEachBuilding((id) => (hall = first.buildingTypeId(id) ?? ''));
  expect(hall === 'dwarf_town_hall', `the building row reads "${hall}"`);

  const bytesBefore = memoryOf(engine).byteLength;
  expect(engine._korvath_snapshot_test_grow(64 << 20) === 1, 'the engine could not grow its memory');
  engine._korvath_snapshot_fixture_advance();
  const grown = memoryOf(engine).byteLength > bytesBefore;
  const secondDump = takeResult(engine, engine._korvath_snapshot_dump()) as Dump;
  const second = snap.view();
  const after = compare(second, secondDump, 'after growth');
  expect(!grown || snap.rebuilds >= 2, 'the views were not rebuilt after the memory grew');
  expect(second.tickNumber === 2, `the second encoding has tick ${second.tickNumber}`);
  engine._korvath_snapshot_test_grow(0);
  return { rows: built, compared: before + after, memoryGrew: grown, rebuilds: snap.rebuilds, strings: snap.strings.size };
});
