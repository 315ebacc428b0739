// Per-tile pixel layers of the 2D view, computed into RGBA buffers (one pixel per tile) so that
// they can be checked under node and drawn scaled onto the canvas: the terrain base colours (for
// the minimap and the cached terrain), the local player's fog and the corruption tint.
import { CORRUPTION_COLOURS, Rgb, shade, TERRAIN_COLOURS } from './palette.js';

export const T_GRASS = 0;
export const T_DIRT = 1;
export const T_WATER = 2;
export const T_TREES = 3;
export const T_GOLD = 4;
export const T_STONE = 5;
export const T_STUMP = 6;
export const T_OIL = 7;
export const T_ROCK = 8;
export const T_SHALLOW_WATER = 13;

export const FOG_HIDDEN = 0;
export const FOG_FOGGED = 1;
export const FOG_VISIBLE = 2;
export const FOG_HIDDEN_ALPHA = 255;
export const FOG_FOGGED_ALPHA = 150;
export const CORRUPTION_MAX_ALPHA = 190;

/** A small stable hash of a tile, in [0, 1), for colour variety that never flickers. */
export function tileNoise(x: number, y: number): number {
  let h = (Math.imul(x, 374761393) + Math.imul(y, 668265263)) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

/** What the ground under a resource looks like. */
export function groundOf(t: number): number {
  if (t === T_TREES || t === T_GOLD || t === T_STONE || t === T_STUMP) return T_GRASS;
  if (t === T_OIL) return T_WATER;
  return t;
}

/** The base colour of a tile: its terrain, lighter with height, with a little grain. */
export function tileColour(t: number, level: number, x: number, y: number): Rgb {
  const base = (TERRAIN_COLOURS[t] ?? TERRAIN_COLOURS[T_ROCK]) as Rgb;
  const grain = (tileNoise(x, y) - 0.5) * 0.08;
  return shade(base, level * 0.07 + grain);
}

/** The fog: black over hidden tiles, half black over remembered ones, clear where seen. */
export function fogPixels(states: ArrayLike<number>, out: Uint8ClampedArray, allRevealed = false): void {
  for (let i = 0; i < states.length; i++) {
    const s = allRevealed ? FOG_VISIBLE : states[i];
    out[i * 4] = 4;
    out[i * 4 + 1] = 5;
    out[i * 4 + 2] = 9;
    out[i * 4 + 3] = s === FOG_VISIBLE ? 0 : s === FOG_FOGGED ? FOG_FOGGED_ALPHA : FOG_HIDDEN_ALPHA;
  }
}

/** The corruption tint: the style's colour, as opaque as the level is high (at most CORRUPTION_MAX_ALPHA). */
export function corruptionPixels(level: ArrayLike<number>, style: ArrayLike<number>, out: Uint8ClampedArray): number {
  let tinted = 0;
  for (let i = 0; i < level.length; i++) {
    const l = level[i] ?? 0;
    const c = (CORRUPTION_COLOURS[style[i] ?? 0] ?? CORRUPTION_COLOURS[0]) as Rgb;
    out[i * 4] = c[0];
    out[i * 4 + 1] = c[1];
    out[i * 4 + 2] = c[2];
    const a = l > 0 && (style[i] ?? 0) > 0 ? Math.round((Math.min(l, 255) / 255) * CORRUPTION_MAX_ALPHA) : 0;
    out[i * 4 + 3] = a;
    if (a > 0) tinted++;
  }
  return tinted;
}

/** The minimap's ground: one pixel per tile. */
export function minimapPixels(tiles: ArrayLike<number>, levels: ArrayLike<number> | null, width: number, out: Uint8ClampedArray): void {
  for (let i = 0; i < tiles.length; i++) {
    const c = tileColour(tiles[i] ?? 0, levels ? (levels[i] ?? 0) : 0, i % width, Math.floor(i / width));
    out[i * 4] = c[0];
    out[i * 4 + 1] = c[1];
    out[i * 4 + 2] = c[2];
    out[i * 4 + 3] = 255;
  }
}

/** Which edges of a tile drop to a lower level: bit 1 south, 2 east, 4 west, 8 north. */
export function cliffEdges(levels: ArrayLike<number>, ramps: ArrayLike<number> | null, width: number, height: number, x: number, y: number): number {
  const at = (xx: number, yy: number) => (xx < 0 || yy < 0 || xx >= width || yy >= height ? -1 : (levels[yy * width + xx] ?? 0));
  const here = at(x, y);
  if (ramps && ramps[y * width + x]) return 0;
  let bits = 0;
  const lower = (xx: number, yy: number) => {
    const v = at(xx, yy);
    return v >= 0 && v < here && !(ramps && ramps[yy * width + xx]);
  };
  if (lower(x, y + 1)) bits |= 1;
  if (lower(x + 1, y)) bits |= 2;
  if (lower(x - 1, y)) bits |= 4;
  if (lower(x, y - 1)) bits |= 8;
  return bits;
}
