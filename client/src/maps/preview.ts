// Map preview: terrain, cliff shading, gold mines, oil and starts, drawn into an RGBA pixel
// buffer (testable under node) and put on a 2D canvas.
import type { PreviewMap } from './play_map.js';

export type Rgb = readonly [number, number, number];

// Colours by terrain value.
export const TERRAIN_COLOURS: readonly Rgb[] = [
  [86, 150, 62], // GRASS
  [146, 118, 78], // DIRT
  [38, 78, 156], // WATER
  [28, 88, 38], // TREES
  [232, 196, 48], // GOLD
  [150, 150, 156], // STONE
  [120, 104, 66], // TREE_STUMP
  [20, 20, 28], // OIL
  [96, 86, 76], // ROCK
  [110, 104, 96], // DUNGEON_FLOOR
  [46, 42, 40], // DUNGEON_WALL
  [140, 96, 50], // DUNGEON_DOOR
  [70, 66, 62], // DUNGEON_PILLAR
  [86, 146, 204], // SHALLOW_WATER
  [220, 70, 24], // LAVA
  [200, 120, 60], // SHALLOW_LAVA
];

export const START_COLOURS: readonly Rgb[] = [
  [230, 40, 40],
  [40, 90, 230],
  [40, 200, 90],
  [230, 200, 40],
  [160, 60, 200],
  [240, 130, 30],
  [40, 210, 210],
  [240, 240, 240],
];

export interface PreviewImage {
  width: number;
  height: number;
  data: Uint8ClampedArray<ArrayBuffer>;
}

/** Renders the map at `scale` pixels per tile. */
export function renderPreview(map: PreviewMap, scale = 2): PreviewImage {
  const s = Math.max(1, Math.floor(scale));
  const w = map.size * s;
  const data = new Uint8ClampedArray(new ArrayBuffer(w * w * 4));
  const put = (px: number, py: number, c: Rgb): void => {
    if (px < 0 || py < 0 || px >= w || py >= w) return;
    const i = (py * w + px) * 4;
    data[i] = c[0];
    data[i + 1] = c[1];
    data[i + 2] = c[2];
    data[i + 3] = 255;
  };
  const fillTile = (x: number, y: number, c: Rgb): void => {
    for (let dy = 0; dy < s; dy++) for (let dx = 0; dx < s; dx++) put(x * s + dx, y * s + dy, c);
  };
  for (let y = 0; y < map.size; y++) {
    for (let x = 0; x < map.size; x++) {
      const t = map.terrain[y * map.size + x] as number;
      const base = TERRAIN_COLOURS[t] ?? [255, 0, 255];
      const level = map.levels ? (map.levels[y * map.size + x] as number) : 0;
      const lift = 1 + 0.12 * level;
      fillTile(x, y, [base[0] * lift, base[1] * lift, base[2] * lift]);
    }
  }
  const marker = (x: number, y: number, r: number, c: Rgb): void => {
    const cx = x * s + s / 2;
    const cy = y * s + s / 2;
    const rp = r * s;
    for (let py = Math.floor(cy - rp); py <= Math.ceil(cy + rp); py++)
      for (let px = Math.floor(cx - rp); px <= Math.ceil(cx + rp); px++)
        if ((px + 0.5 - cx) ** 2 + (py + 0.5 - cy) ** 2 <= rp * rp) put(px, py, c);
  };
  for (const [x, y] of map.goldMines) marker(x, y, 1.6, [255, 224, 64]);
  for (const [x, y] of map.oilPatches) marker(x, y, 1.4, [0, 0, 0]);
  map.spawns.forEach(([x, y], i) => marker(x, y, 2.2, START_COLOURS[i % START_COLOURS.length] as Rgb));
  return { width: w, height: w, data };
}

/** Draws the preview on a canvas, sized to fit `maxPixels` per side. */
export function drawPreview(canvas: HTMLCanvasElement, map: PreviewMap, maxPixels = 256): void {
  const image = renderPreview(map, Math.max(1, Math.floor(maxPixels / map.size)));
  canvas.width = image.width;
  canvas.height = image.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.putImageData(new ImageData(image.data, image.width, image.height), 0, 0);
}
