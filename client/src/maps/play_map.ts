// Reads what a map preview needs from a play map's text: size, terrain, cliff levels, starts,
// gold mines and oil patches. The text is outside input (custom maps come from other players),
// so it is read with the same rules as the engine's reader: a side of at most MAX_MAP_SIZE,
// terrain values 0-15, run counts whole numbers ("0xV" is no tiles; values and rows past the
// map are checked and ignored, never stored); anything else is an error whose message names
// the fault.

export const MAX_MAP_SIZE = 512;
export const MAX_MAP_TEXT_LENGTH = 16 * 1024 * 1024;

export interface PreviewMap {
  size: number;
  name: string;
  terrain: Uint8Array; // row-major, size * size
  levels: Uint8Array | null;
  spawns: [number, number][];
  goldMines: [number, number][];
  oilPatches: [number, number][];
}

export class MapTextError extends Error {}

const VALUE = /^-?\d{1,12}(\.\d{1,12})?$/;
const COUNT = /^\d+$/;

// The first maxValues values of a row; runs past them are checked but add nothing.
export function decodeRow(text: string, what = 'row', maxValues = MAX_MAP_SIZE): number[] {
  const out: number[] = [];
  if (text === '') return out;
  for (const piece of text.split(',')) {
    if (piece === '') throw new MapTextError(`${what}: empty run`);
    const x = piece.indexOf('x');
    let count = 1;
    let value = piece;
    if (x >= 0) {
      const c = piece.slice(0, x);
      value = piece.slice(x + 1);
      if (!COUNT.test(c)) throw new MapTextError(`${what}: bad run count in "${piece.slice(0, 24)}"`);
      count = Number(c);
    }
    if (!VALUE.test(value)) throw new MapTextError(`${what}: bad value in "${piece.slice(0, 24)}"`);
    const v = Number(value);
    const take = Math.min(count, maxValues - out.length);
    for (let i = 0; i < take; i++) out.push(v);
  }
  return out;
}

export function encodeRow(values: readonly number[]): string {
  const runs: string[] = [];
  for (let i = 0; i < values.length; ) {
    let j = i + 1;
    while (j < values.length && values[j] === values[i]) j++;
    runs.push(j - i > 1 ? `${j - i}x${values[i]}` : `${values[i]}`);
    i = j;
  }
  return runs.join(',');
}

function decodeGrid(text: string, size: number, what: string, check: (v: number, x: number, y: number) => number): Uint8Array {
  const grid = new Uint8Array(size * size);
  text.split('|').forEach((row, y) => {
    const values = decodeRow(row, `${what} row ${y}`, y < size ? size : 0);
    for (let x = 0; x < values.length; x++) grid[y * size + x] = check(values[x] as number, x, y);
  });
  return grid;
}

function pointList(v: unknown, size: number, what: string): [number, number][] {
  if (v === undefined) return [];
  if (!Array.isArray(v)) throw new MapTextError(`"${what}" must be a list`);
  return v.map((p, i) => {
    if (!Array.isArray(p) || typeof p[0] !== 'number' || typeof p[1] !== 'number')
      throw new MapTextError(`${what}[${i}] must be a list [x, y, ...]`);
    const x = Math.trunc(p[0]);
    const y = Math.trunc(p[1]);
    if (x < 0 || y < 0 || x >= size || y >= size) throw new MapTextError(`${what}[${i}] at (${x}, ${y}) lies outside the map`);
    return [x, y] as [number, number];
  });
}

export function readPreviewMap(text: string): PreviewMap {
  if (text.length > MAX_MAP_TEXT_LENGTH) throw new MapTextError('map text is too large');
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    throw new MapTextError('map text is not valid JSON');
  }
  if (typeof doc !== 'object' || doc === null || Array.isArray(doc)) throw new MapTextError('map text is not a JSON object');
  const d = doc as Record<string, unknown>;
  const meta = d['meta'] as Record<string, unknown> | undefined;
  if (typeof meta !== 'object' || meta === null) throw new MapTextError('map has no "meta" object');
  const size = meta['size'];
  if (typeof size !== 'number' || !Number.isInteger(size)) throw new MapTextError('"meta.size" must be a whole number');
  if (size < 1 || size > MAX_MAP_SIZE) throw new MapTextError(`"meta.size" ${size} is outside 1-${MAX_MAP_SIZE}`);
  if (typeof d['terrain'] !== 'string') throw new MapTextError('map has no "terrain" rows');
  const terrain = decodeGrid(d['terrain'], size, 'terrain', (v, x, y) => {
    if (!Number.isInteger(v) || v < 0 || v > 15) throw new MapTextError(`terrain at (${x}, ${y}) has value ${v}, not one of the terrain types 0-15`);
    return v;
  });
  const levels =
    typeof d['height'] === 'string'
      ? decodeGrid(d['height'], size, 'height', (v) => Math.min(7, Math.max(0, Math.trunc(v))))
      : null;
  const mines = pointList(d['goldMines'], size, 'goldMines');
  return {
    size,
    name: typeof meta['name'] === 'string' ? meta['name'] : '',
    terrain,
    levels: levels && levels.some((v) => v !== 0) ? levels : null,
    spawns: pointList(d['spawns'], size, 'spawns'),
    goldMines: mines,
    oilPatches: pointList(d['oilPatches'], size, 'oilPatches'),
  };
}
