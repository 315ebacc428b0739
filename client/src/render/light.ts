// The light of the hour on the 2D view: the night's blue and the dawn or golden light, blended
// over the world's colours. Instead of covering the whole view with translucent fills on every
// frame, the ground is painted already lit and entity colours are lit before they are used;
// the light is stepped finely enough that its changes at dusk and dawn look smooth, and coarsely
// enough that the lit ground is painted again only when a step is taken.
import type { Rgb } from './palette.js';

export const NIGHT_RGB: Rgb = [10, 18, 52];
/** Steps per unit of alpha. */
export const LIGHT_STEPS = 128;

export interface Light {
  /** Stepped alpha of the night's blue. */
  night: number;
  /** Stepped alpha and colour of the dawn or golden light. */
  ambient: number;
  ambientRgb: Rgb;
  /** Equal for equal lights. */
  key: number;
}

export const DAYLIGHT: Light = { night: 0, ambient: 0, ambientRgb: [0, 0, 0], key: 0 };

const step = (a: number) => Math.round(Math.max(0, Math.min(1, Number.isFinite(a) ? a : 0)) * LIGHT_STEPS);

/** The stepped light from the frame's overlay alpha and ambient light. */
export function lightOf(overlayAlpha: number, ambient: { r: number; g: number; b: number; alpha: number } | null): Light {
  const n = step(overlayAlpha);
  const a = ambient ? step(ambient.alpha) : 0;
  const rgb: Rgb = a > 0 && ambient ? [ambient.r & 255, ambient.g & 255, ambient.b & 255] : [0, 0, 0];
  if (n === 0 && a === 0) return DAYLIGHT;
  const key = 1 + n + (LIGHT_STEPS + 1) * (a + (LIGHT_STEPS + 1) * ((rgb[0] << 16) | (rgb[1] << 8) | rgb[2]));
  return { night: n / LIGHT_STEPS, ambient: a / LIGHT_STEPS, ambientRgb: rgb, key };
}

/** A colour under the light: the night's blue over it, then the ambient light over that. */
export function lit(c: Rgb, light: Light): Rgb {
  if (light.key === 0) return c;
  const one = (i: number) => {
    const v = c[i]! * (1 - light.night) + NIGHT_RGB[i]! * light.night;
    return Math.round(v * (1 - light.ambient) + light.ambientRgb[i]! * light.ambient);
  };
  return [one(0), one(1), one(2)];
}
