import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DirtyCells, markExposed, ringTiles, ringWindow, splitAtSeams, windowHolds, wrap } from './dirty.js';

function runs(cells: DirtyCells, window = { x0: -100, y0: -100, x1: 1000, y1: 1000 }): number[][] {
  const out: number[][] = [];
  cells.take(window, (...r) => out.push(r));
  return out;
}

test('changed tiles mark their cells, which come back as row runs clipped to map and window', () => {
  const cases: { name: string; marks: [number, number][]; window?: { x0: number; y0: number; x1: number; y1: number }; want: number[][] }[] = [
    { name: 'nothing marked', marks: [], want: [] },
    { name: 'one tile, its whole cell', marks: [[9, 2]], want: [[8, 0, 16, 8]] },
    { name: 'neighbouring cells merge along the row, up to the map edge', marks: [[1, 1], [9, 1], [17, 1]], want: [[0, 0, 20, 8]] },
    { name: 'a gap splits the run; rows stay apart', marks: [[1, 1], [17, 1], [1, 9]], want: [[0, 0, 8, 8], [16, 0, 20, 8], [0, 8, 8, 12]] },
    { name: 'the corner cell ends at both map edges', marks: [[19, 11]], want: [[16, 8, 20, 12]] },
    { name: 'outside the map is ignored', marks: [[-1, 0], [20, 0], [0, 12]], want: [] },
    { name: 'clipped to the window', marks: [[1, 1], [9, 1]], window: { x0: 4, y0: 2, x1: 12, y1: 6 }, want: [[4, 2, 12, 6]] },
    { name: 'cells outside the window are dropped', marks: [[1, 1]], window: { x0: 10, y0: 0, x1: 20, y1: 12 }, want: [] },
  ];
  for (const c of cases) {
    const cells = new DirtyCells(20, 12, 8);
    for (const [x, y] of c.marks) cells.markTile(x, y);
    assert.deepEqual(runs(cells, c.window), c.want, c.name);
    assert.equal(cells.any, false, `${c.name}: taking clears the marks`);
  }
});

test('marking changes compares with what was seen and remembers the new grid', () => {
  const cells = new DirtyCells(20, 12, 8);
  const seen = new Uint8Array(20 * 12);
  const next = new Uint8Array(20 * 12);
  next[3 * 20 + 18] = 2;
  next[11 * 20 + 0] = 1;
  assert.equal(cells.markChanges(seen, next), 2);
  assert.deepEqual(runs(cells), [[16, 0, 20, 8], [0, 8, 8, 12]]);
  assert.equal(cells.markChanges(seen, next), 0, 'the same grid again changes nothing');
  assert.equal(cells.any, false);
});

test('the ring window holds the view in its middle, aligned to cells, until the view leaves it', () => {
  const ring = ringTiles(800, 600, 64, 16, 8);
  assert.deepEqual(ring, [72, 56], 'the view, a margin each side and a cell of play, in whole cells');
  const w = ringWindow(1000, 500, 800, 600, ring, 16, 8);
  assert.deepEqual(w, { x0: 48, y0: 16, x1: 120, y1: 72 });
  assert.ok(windowHolds(w, 1000, 500, 800, 600, 16));
  const holds: [number, number, boolean][] = [
    [48 * 16, 500, true], // the left edge of the window
    [48 * 16 - 1, 500, false],
    [120 * 16 - 800, 72 * 16 - 600, true], // the bottom right corner
    [120 * 16 - 799, 500, false],
  ];
  for (const [x, y, want] of holds) assert.equal(windowHolds(w, x, y, 800, 600, 16), want, `${x},${y}`);
  const far = ringWindow(-400, -300, 800, 600, ring, 16, 8);
  assert.ok(windowHolds(far, -400, -300, 800, 600, 16), 'a view past the map edge (a small map) is held too');
});

test('a moved window composes only the cells it did not hold', () => {
  const cells = new DirtyCells(64, 64, 8);
  markExposed(cells, null, { x0: 0, y0: 0, x1: 32, y1: 16 });
  assert.equal(cells.share, 1, 'a first window composes everything');
  cells.clear();
  markExposed(cells, { x0: 0, y0: 0, x1: 32, y1: 16 }, { x0: 8, y0: 8, x1: 40, y1: 24 });
  assert.deepEqual(runs(cells), [[32, 8, 40, 16], [8, 16, 40, 24]]);
});

test('seams and wrapping of ring positions', () => {
  const cases: [number, number, number, [number, number][]][] = [
    [0, 10, 16, [[0, 10]]],
    [10, 20, 16, [[10, 16], [16, 20]]],
    [-5, 3, 16, [[-5, 0], [0, 3]]],
    [16, 16, 16, []],
  ];
  for (const [a, b, p, want] of cases) assert.deepEqual(splitAtSeams(a, b, p), want, `${a}..${b} by ${p}`);
  assert.deepEqual([wrap(-1, 16), wrap(16, 16), wrap(33, 16)], [15, 0, 1]);
});

test('a rectangle marks every cell it touches, and the share of the view it makes', () => {
  // A 256 x 128 view in cells of 64 pixels: 4 x 2 cells.
  const cells = new DirtyCells(256, 128, 64);
  cells.markRect(60, 10, 70, 20);
  assert.equal(cells.share, 2 / 8, 'straddling a cell border marks both cells');
  cells.markRect(-50, 100, 10, 400);
  assert.equal(cells.share, 3 / 8, 'clipped to the view');
  assert.deepEqual(runs(cells), [[0, 0, 128, 64], [0, 64, 64, 128]]);
  cells.markRect(0, 0, 256, 128);
  cells.clear();
  assert.equal(cells.any, false);
});
