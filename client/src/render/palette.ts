// Colours of the 2D view: seats, terrain, corruption styles. Seat colours follow the map
// preview's start colours, so a seat looks the same in the menu and in the match.
import { START_COLOURS, TERRAIN_COLOURS, Rgb } from '../maps/preview.js';

export type { Rgb };
export { TERRAIN_COLOURS };

export const CREEP_PLAYER_ID = 8;
const CREEP_COLOUR: Rgb = [150, 140, 130];
const NEUTRAL_COLOUR: Rgb = [225, 215, 190];

export function playerRgb(playerId: number): Rgb {
  if (playerId >= 0 && playerId < START_COLOURS.length) return START_COLOURS[playerId] as Rgb;
  if (playerId === CREEP_PLAYER_ID) return CREEP_COLOUR;
  return NEUTRAL_COLOUR;
}

export function css(c: Rgb, alpha = 1): string {
  return alpha >= 1 ? `rgb(${c[0]},${c[1]},${c[2]})` : `rgba(${c[0]},${c[1]},${c[2]},${alpha})`;
}

export function shade(c: Rgb, f: number): Rgb {
  const k = (v: number) => Math.max(0, Math.min(255, Math.round(f >= 0 ? v + (255 - v) * f : v * (1 + f))));
  return [k(c[0]), k(c[1]), k(c[2])];
}

/** Tint of each corruption style (none, undead, ratmen, goblin, dark elf). */
export const CORRUPTION_COLOURS: readonly Rgb[] = [
  [0, 0, 0],
  [88, 46, 106],
  [110, 120, 40],
  [140, 100, 55],
  [70, 24, 96],
];
