// Which parts of the composed ground need painting again. The map is cut into square cells of
// CELL_TILES tiles; a change of a tile's terrain, fog or corruption marks its cell, and only the
// marked cells inside the cached window are painted again, as row runs of neighbouring cells.
// The cached window is a ring: a cell-aligned rectangle a margin larger than the view whose
// tiles sit at their map position modulo the ring's size. The camera moves inside it without
// painting anything, and when the window follows the camera only the cells it newly covers are
// painted, into the places of those it left.

export const CELL_TILES = 8;

export class DirtyCells {
  readonly cols: number;
  readonly rows: number;
  private readonly cells: Uint8Array;
  private count = 0;

  constructor(
    readonly tilesW: number,
    readonly tilesH: number,
    readonly cellTiles = CELL_TILES,
  ) {
    this.cols = Math.max(1, Math.ceil(tilesW / cellTiles));
    this.rows = Math.max(1, Math.ceil(tilesH / cellTiles));
    this.cells = new Uint8Array(this.cols * this.rows);
  }

  get any(): boolean {
    return this.count > 0;
  }

  markAll(): void {
    this.cells.fill(1);
    this.count = this.cells.length;
  }

  /** Marks the cell of tile (x, y); tiles outside the map are ignored. */
  markTile(x: number, y: number): void {
    if (x < 0 || y < 0 || x >= this.tilesW || y >= this.tilesH) return;
    const i = Math.floor(y / this.cellTiles) * this.cols + Math.floor(x / this.cellTiles);
    if (!this.cells[i]) {
      this.cells[i] = 1;
      this.count++;
    }
  }

  /** Marks the cells a rectangle of tiles (end exclusive) touches; the part outside the map is ignored. */
  markRect(x0: number, y0: number, x1: number, y1: number): void {
    const c = this.cellTiles;
    const q0 = Math.max(0, Math.floor(x0 / c));
    const q1 = Math.min(this.cols, Math.ceil(Math.min(x1, this.tilesW) / c));
    const r0 = Math.max(0, Math.floor(y0 / c));
    const r1 = Math.min(this.rows, Math.ceil(Math.min(y1, this.tilesH) / c));
    for (let r = r0; r < r1; r++) {
      for (let q = q0; q < q1; q++) {
        const i = r * this.cols + q;
        if (!this.cells[i]) {
          this.cells[i] = 1;
          this.count++;
        }
      }
    }
  }

  /** The share of cells marked, 0 to 1. */
  get share(): number {
    return this.count / this.cells.length;
  }

  clear(): void {
    this.cells.fill(0);
    this.count = 0;
  }

  /**
   * Marks the cells where `next` differs from `prev` (both row-major, tilesW wide) and brings
   * `prev` up to date. Answers how many tiles differed.
   */
  markChanges(prev: Uint8Array, next: ArrayLike<number>): number {
    const n = Math.min(prev.length, next.length);
    let changed = 0;
    for (let i = 0; i < n; i++) {
      const v = next[i]!;
      if (prev[i] !== v) {
        prev[i] = v;
        changed++;
        this.markTile(i % this.tilesW, Math.floor(i / this.tilesW));
      }
    }
    return changed;
  }

  /**
   * Calls `paint(tx0, ty0, tx1, ty1)` (tiles, end exclusive, clipped to the map and to the
   * window) for each row run of marked cells that meets the window, then clears every mark.
   */
  take(window: TileRect, paint: (tx0: number, ty0: number, tx1: number, ty1: number) => void): void {
    if (this.count === 0) return;
    const c = this.cellTiles;
    const r1 = Math.min(this.rows, Math.ceil(window.y1 / c));
    const q0 = Math.max(0, Math.floor(window.x0 / c));
    const q1 = Math.min(this.cols, Math.ceil(window.x1 / c));
    for (let row = Math.max(0, Math.floor(window.y0 / c)); row < r1; row++) {
      let col = q0;
      while (col < q1) {
        if (!this.cells[row * this.cols + col]) {
          col++;
          continue;
        }
        const start = col;
        while (col < q1 && this.cells[row * this.cols + col]) col++;
        const tx0 = Math.max(start * c, window.x0, 0);
        const tx1 = Math.min(col * c, window.x1, this.tilesW);
        const ty0 = Math.max(row * c, window.y0, 0);
        const ty1 = Math.min((row + 1) * c, window.y1, this.tilesH);
        if (tx1 > tx0 && ty1 > ty0) paint(tx0, ty0, tx1, ty1);
      }
    }
    this.cells.fill(0);
    this.count = 0;
  }
}

/** A rectangle of tiles, end exclusive. */
export interface TileRect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/**
 * Marks the cells of `now` that `before` did not hold: what a moved window has to compose.
 * Both windows are aligned to whole cells.
 */
export function markExposed(cells: DirtyCells, before: TileRect | null, now: TileRect): void {
  if (!before) {
    cells.markAll();
    return;
  }
  const c = cells.cellTiles;
  for (let y = now.y0; y < now.y1; y += c) {
    for (let x = now.x0; x < now.x1; x += c) {
      if (x >= before.x0 && x + c <= before.x1 && y >= before.y0 && y + c <= before.y1) continue;
      cells.markRect(x, y, x + c, y + c);
    }
  }
}

/** Tiles across and down of a ground ring for a view: a margin on each side and a cell of play, in whole cells. */
export function ringTiles(viewW: number, viewH: number, margin: number, tilePx: number, cellTiles: number): [number, number] {
  const up = (px: number) => (Math.ceil((px + 2 * margin) / tilePx / cellTiles) + 1) * cellTiles;
  return [up(viewW), up(viewH)];
}

/** The ring's window for a view: the ring's size, the view in its middle, aligned to cells. */
export function ringWindow(viewX: number, viewY: number, viewW: number, viewH: number, ring: [number, number], tilePx: number, cellTiles: number): TileRect {
  const at = (v: number, view: number, size: number) => Math.floor(((v + view / 2) / tilePx - size / 2) / cellTiles) * cellTiles;
  const x0 = at(viewX, viewW, ring[0]);
  const y0 = at(viewY, viewH, ring[1]);
  return { x0, y0, x1: x0 + ring[0], y1: y0 + ring[1] };
}

/** [a, b) cut where it crosses a multiple of `period`, as [start, end] pairs. */
export function splitAtSeams(a: number, b: number, period: number): [number, number][] {
  const out: [number, number][] = [];
  while (a < b) {
    const seam = (Math.floor(a / period) + 1) * period;
    const end = Math.min(b, seam);
    out.push([a, end]);
    a = end;
  }
  return out;
}

/** v modulo m, never negative. */
export function wrap(v: number, m: number): number {
  return ((v % m) + m) % m;
}

/** Whether the view lies wholly inside the window. */
export function windowHolds(w: TileRect, viewX: number, viewY: number, viewW: number, viewH: number, tilePx: number): boolean {
  return viewX >= w.x0 * tilePx && viewY >= w.y0 * tilePx && viewX + viewW <= w.x1 * tilePx && viewY + viewH <= w.y1 * tilePx;
}
