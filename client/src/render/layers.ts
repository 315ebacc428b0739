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
/** Ground lightens by this much per level of height, so that high ground reads as high. */
export const LEVEL_LIGHTEN = 0.1;
/** Open water darkens by this much per tile of depth past the first. */
export const WATER_DEPTH_SHADE = 0.09;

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

/** The base colour of a tile: its terrain, lighter with height, darker with water depth, with a little grain. */
export function tileColour(t: number, level: number, x: number, y: number, depth = 0): Rgb {
  const base = (TERRAIN_COLOURS[t] ?? TERRAIN_COLOURS[T_ROCK]) as Rgb;
  const grain = (tileNoise(x, y) - 0.5) * (depth > 0 ? 0.03 : 0.08);
  return shade(base, level * LEVEL_LIGHTEN + grain - (depth > 1 ? (depth - 1) * WATER_DEPTH_SHADE : 0));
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
export function minimapPixels(tiles: ArrayLike<number>, levels: ArrayLike<number> | null, width: number, out: Uint8ClampedArray, depth: ArrayLike<number> | null = null): void {
  for (let i = 0; i < tiles.length; i++) {
    const c = tileColour(tiles[i] ?? 0, levels ? (levels[i] ?? 0) : 0, i % width, Math.floor(i / width), depth ? (depth[i] ?? 0) : 0);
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

/** Whether a tile is open water (deep water or an oil patch on it). */
export function isDeepWater(t: number): boolean {
  return t === T_WATER || t === T_OIL;
}

/**
 * How far each open-water tile lies from the shore, in tiles (1 next to land or shallows, at
 * most `max`); 0 on every other tile. The map's edge does not count as shore.
 */
export function waterDepth(tiles: ArrayLike<number>, width: number, height: number, max = 4, out: Uint8Array = new Uint8Array(width * height)): Uint8Array {
  const n = width * height;
  out.fill(0);
  const queue = new Int32Array(n);
  let head = 0;
  let tail = 0;
  // Water touching anything else (eight neighbours) is depth 1; the rest follows breadth first.
  for (let i = 0; i < n; i++) {
    if (!isDeepWater(tiles[i] ?? 0)) continue;
    const x = i % width;
    const y = (i - x) / width;
    let shore = false;
    for (let dy = -1; dy <= 1 && !shore; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        const xx = x + dx;
        const yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
        if (!isDeepWater(tiles[yy * width + xx] ?? 0)) {
          shore = true;
          break;
        }
      }
    }
    if (shore) {
      out[i] = 1;
      queue[tail++] = i;
    }
  }
  while (head < tail) {
    const i = queue[head++]!;
    const d = out[i]!;
    if (d >= max) continue;
    const x = i % width;
    const y = (i - x) / width;
    for (let dy = -1; dy <= 1; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        const xx = x + dx;
        const yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
        const j = yy * width + xx;
        if (out[j] === 0 && isDeepWater(tiles[j] ?? 0)) {
          out[j] = d + 1;
          queue[tail++] = j;
        }
      }
    }
  }
  // Open water with no shore in reach (a map of water only) is as deep as it gets.
  for (let i = 0; i < n; i++) if (out[i] === 0 && isDeepWater(tiles[i] ?? 0)) out[i] = max;
  return out;
}
