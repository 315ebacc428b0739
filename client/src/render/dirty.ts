// Which parts of the composed ground need painting again. The map is cut into square cells of
// CELL_TILES tiles; a change of a tile's terrain, fog or corruption marks its cell, and only the
// marked cells inside the cached window are painted again, as row runs of neighbouring cells.
// The cached window itself is a tile-aligned rectangle a margin larger than the view, so the
// camera can move within it without painting anything.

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
 * The cached window for a view at (viewX, viewY) of viewW x viewH pixels: `margin` pixels larger
 * on every side and aligned to whole tiles of `tilePx` pixels. May reach past the map.
 */
export function windowAround(viewX: number, viewY: number, viewW: number, viewH: number, margin: number, tilePx: number): TileRect {
  return {
    x0: Math.floor((viewX - margin) / tilePx),
    y0: Math.floor((viewY - margin) / tilePx),
    x1: Math.ceil((viewX + viewW + margin) / tilePx),
    y1: Math.ceil((viewY + viewH + margin) / tilePx),
  };
}

/** Whether the view lies wholly inside the window. */
export function windowHolds(w: TileRect, viewX: number, viewY: number, viewW: number, viewH: number, tilePx: number): boolean {
  return viewX >= w.x0 * tilePx && viewY >= w.y0 * tilePx && viewX + viewW <= w.x1 * tilePx && viewY + viewH <= w.y1 * tilePx;
}
