// The interface of the running match, for the self-tests (kept apart from the panels so that a
// page which only starts a check does not carry them).
import type { Hud } from './hud.js';

let active: Hud | null = null;

export function setActiveHud(hud: Hud | null): void {
  active = hud;
}

/** The interface of the running match, or null. */
export function activeHud(): Hud | null {
  return active;
}
