// The camera of the 2D view: which part of the map the canvas shows, in view pixels (the map
// drawn at TILE_PX pixels per tile). Scrolling by keys, by the mouse at the window's edges and by
// a minimap click all end in the same clamped position.

export const TILE_PX = 16;
/** World pixels per tile (the simulation's TILE_SIZE). */
export const WORLD_TILE = 32;
export const VIEW_PER_WORLD = TILE_PX / WORLD_TILE;
export const SCROLL_SPEED = 900; // view pixels per second
export const EDGE_MARGIN = 12;

export class Camera {
  x = 0;
  y = 0;

  constructor(
    readonly mapTilesW: number,
    readonly mapTilesH: number,
    public viewW: number,
    public viewH: number,
  ) {}

  get worldW(): number {
    return this.mapTilesW * TILE_PX;
  }
  get worldH(): number {
    return this.mapTilesH * TILE_PX;
  }

  resize(w: number, h: number): void {
    this.viewW = w;
    this.viewH = h;
    this.clamp();
  }

  scrollBy(dx: number, dy: number): boolean {
    const ox = this.x;
    const oy = this.y;
    this.x += dx;
    this.y += dy;
    this.clamp();
    return ox !== this.x || oy !== this.y;
  }

  /** Puts the tile (fractions allowed) in the middle of the view. */
  centreOnTile(tx: number, ty: number): void {
    this.x = tx * TILE_PX - this.viewW / 2;
    this.y = ty * TILE_PX - this.viewH / 2;
    this.clamp();
  }

  /** A map smaller than the view sits centred; otherwise the view stays inside the map. */
  clamp(): void {
    const fit = (v: number, world: number, view: number) =>
      world <= view ? -(view - world) / 2 : Math.max(0, Math.min(world - view, v));
    this.x = fit(this.x, this.worldW, this.viewW);
    this.y = fit(this.y, this.worldH, this.viewH);
  }

  /** The tiles the view touches: [x0, y0, x1, y1], inclusive, clipped to the map. */
  visibleTiles(): [number, number, number, number] {
    const x0 = Math.max(0, Math.floor(this.x / TILE_PX));
    const y0 = Math.max(0, Math.floor(this.y / TILE_PX));
    const x1 = Math.min(this.mapTilesW - 1, Math.floor((this.x + this.viewW) / TILE_PX));
    const y1 = Math.min(this.mapTilesH - 1, Math.floor((this.y + this.viewH) / TILE_PX));
    return [x0, y0, x1, y1];
  }
}

/** Scroll direction (-1, 0, 1 per axis) from the held keys. */
export function keyScroll(keys: ReadonlySet<string>): [number, number] {
  const has = (...names: string[]) => names.some((n) => keys.has(n));
  const dx = (has('ArrowRight', 'd', 'D') ? 1 : 0) - (has('ArrowLeft', 'a', 'A') ? 1 : 0);
  const dy = (has('ArrowDown', 's', 'S') ? 1 : 0) - (has('ArrowUp', 'w', 'W') ? 1 : 0);
  return [dx, dy];
}

/** Scroll direction from a mouse inside the view near its edges; none when the mouse is outside. */
export function edgeScroll(mx: number, my: number, w: number, h: number, margin = EDGE_MARGIN): [number, number] {
  if (mx < 0 || my < 0 || mx >= w || my >= h) return [0, 0];
  const dx = mx < margin ? -1 : mx >= w - margin ? 1 : 0;
  const dy = my < margin ? -1 : my >= h - margin ? 1 : 0;
  return [dx, dy];
}

/** The tile under a click on a minimap of mw x mh pixels showing the whole map. */
export function minimapTile(px: number, py: number, mw: number, mh: number, tilesW: number, tilesH: number): [number, number] {
  const tx = Math.max(0, Math.min(tilesW - 1e-6, (px / mw) * tilesW));
  const ty = Math.max(0, Math.min(tilesH - 1e-6, (py / mh) * tilesH));
  return [tx, ty];
}
