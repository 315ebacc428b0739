// The decisions of the 2D view about what is drawn over and beside an entity, kept apart from
// the drawing so that they can be checked under node: the layer an entity is drawn in, whether
// it shows a health bar, its construction or training progress, what a worker carries, which
// entities lie near enough to the view to be drawn at all, and the short flash of a hit.

/** Layers, drawn in this order. */
export const LAYER_DECAL = 0; // corpses and rubble, flat on the ground
export const LAYER_BUILDING = 1;
export const LAYER_GROUND = 2; // units on land and water, critters
export const LAYER_AIR = 3; // fliers, above everything standing
export const LAYER_SHOT = 4; // projectiles in flight
export const LAYER_COUNT = 5;
// Selection rings lie on the ground under the layer of their entity; health and progress bars
// are drawn after every layer, so nothing hides them.

/** What the marks of an entity depend on (a subset of the snapshot's entity accessor). */
export interface MarkFacts {
  isBuilding: boolean;
  isFlying: boolean;
  isCorpse: boolean;
  isCritter: boolean;
  isProjectile: boolean;
  isIncomplete: boolean;
  hp: number;
  maxHp: number;
  rubbleDecay: number | null;
  buildingProgress: number | null;
  productionProgress: number | null;
  queueCount: number | null;
  gathererState: number | null;
  gathererResourceType: number | null;
}

export function isDecal(f: MarkFacts): boolean {
  return f.isCorpse || f.rubbleDecay !== null;
}

export function layerOf(f: MarkFacts): number {
  if (isDecal(f)) return LAYER_DECAL;
  if (f.isProjectile) return LAYER_SHOT;
  if (f.isBuilding) return LAYER_BUILDING;
  if (f.isFlying) return LAYER_AIR;
  return LAYER_GROUND;
}

/**
 * A health bar shows on a living entity with hit points that is damaged or selected. A building
 * remembered under the fog shows none (its health there is not known), nor do corpses, rubble,
 * projectiles and critters.
 */
export function healthBarShown(f: MarkFacts, selected: boolean, remembered: boolean): boolean {
  if (remembered || isDecal(f) || f.isProjectile || f.isCritter || !(f.maxHp > 0)) return false;
  return selected || f.hp < f.maxHp;
}

export const PROGRESS_NONE = 0;
export const PROGRESS_CONSTRUCTION = 1;
export const PROGRESS_TRAINING = 2;

/**
 * A building's bar below its footprint: its construction while incomplete, else the first item of
 * its queue. Answers [kind, fraction], written into `out` when given.
 */
export function progressOf(f: MarkFacts, remembered: boolean, out: [number, number] = [0, 0]): [kind: number, fraction: number] {
  const clamp = (v: number) => Math.max(0, Math.min(1, Number.isFinite(v) ? v : 0));
  out[0] = PROGRESS_NONE;
  out[1] = 0;
  if (!f.isBuilding || remembered) return out;
  if (f.isIncomplete) {
    out[0] = PROGRESS_CONSTRUCTION;
    out[1] = clamp(f.buildingProgress ?? 0);
  } else if ((f.queueCount ?? 0) > 0 && f.productionProgress !== null) {
    out[0] = PROGRESS_TRAINING;
    out[1] = clamp(f.productionProgress);
  }
  return out;
}

// Gatherer states and resource codes of the snapshot's gatherer table.
const STATE_RETURNING = 2;
const STATE_DELIVERING = 3;
export const RESOURCE_GOLD = 1;
export const RESOURCE_OIL = 4;

/** The resource a worker carries home (a snapshot resource code), or 0 when its hands are empty. */
export function carriedResource(f: MarkFacts): number {
  const s = f.gathererState;
  if (s !== STATE_RETURNING && s !== STATE_DELIVERING) return 0;
  const r = f.gathererResourceType ?? 0;
  return r >= RESOURCE_GOLD && r <= RESOURCE_OIL ? r : 0;
}

/** Whether pixels x0..x1 x y0..y1 (view pixels) come within `margin` of a view of vw x vh. */
export function boxNearView(x0: number, y0: number, x1: number, y1: number, vw: number, vh: number, margin: number): boolean {
  return x1 >= -margin && y1 >= -margin && x0 <= vw + margin && y0 <= vh + margin;
}

/** How long an entity shows white after it lost hit points. */
export const FLASH_MS = 140;

/**
 * Hit flashes from the hit points the view shows: an entity flashes for FLASH_MS after its hit
 * points went down between two frames. An entity seen for the first time does not flash, and one
 * not seen for a while is forgotten.
 */
export class HitFlashes {
  /** Per entity: the hit points last seen, when its flash ends, the frame it was last seen. */
  private readonly known = new Map<number, { hp: number; until: number; seen: number }>();
  private frame = 0;

  /** Call once per frame before `flashing`. */
  beginFrame(): void {
    this.frame++;
    if (this.frame % 120 === 0) {
      for (const [id, k] of this.known) if (this.frame - k.seen > 60) this.known.delete(id);
    }
  }

  /** Records the entity's hit points this frame and answers whether it flashes now. */
  flashing(id: number, hp: number, nowMs: number): boolean {
    const k = this.known.get(id);
    if (k === undefined) {
      this.known.set(id, { hp, until: -Infinity, seen: this.frame });
      return false;
    }
    const hit = hp < k.hp - 1e-6;
    k.hp = hp;
    k.seen = this.frame;
    if (hit) k.until = nowMs + FLASH_MS;
    return nowMs < k.until;
  }
}
