// What the 2D view draws a unit or building as. A unit's shape says its role on the field at a
// glance (worker, infantry, archer, caster, cavalry, siege, flier, ship, hero), a building's
// mark says its kind, and a faction colour says whose side of the world it comes from. The
// classification reads the same rule tables the engine plays by (served to the pages under
// /data/rules/), so a unit added to the tables is drawn sensibly without a change here.

export const ROLE_WORKER = 0;
export const ROLE_INFANTRY = 1;
export const ROLE_ARCHER = 2;
export const ROLE_CASTER = 3;
export const ROLE_CAVALRY = 4;
export const ROLE_SIEGE = 5;
export const ROLE_FLIER = 6;
export const ROLE_SHIP = 7;
export const ROLE_HERO = 8;
export const ROLE_NAMES = ['worker', 'infantry', 'archer', 'caster', 'cavalry', 'siege', 'flier', 'ship', 'hero'] as const;
export type RoleName = (typeof ROLE_NAMES)[number];

export const KIND_HALL = 0;
export const KIND_HOUSING = 1;
export const KIND_MILITARY = 2;
export const KIND_TOWER = 3;
export const KIND_ECONOMY = 4;
export const KIND_LORE = 5;
export const KIND_HARBOUR = 6;
export const KIND_WALL = 7;
export const KIND_OTHER = 8;
export const KIND_NAMES = ['hall', 'housing', 'military', 'tower', 'economy', 'lore', 'harbour', 'wall', 'other'] as const;
export type KindName = (typeof KIND_NAMES)[number];

/** The fields of a unit definition the classification reads. */
export interface UnitDefFacts {
  id: string;
  role: string;
  isFlying?: boolean;
  isNaval?: boolean;
  isRanged?: boolean;
  gridWidth?: number;
}

/** The fields of a building definition the classification reads. */
export interface BuildingDefFacts {
  id: string;
  role: string;
}

/**
 * Units of the "heavy" role that ride: drawn as cavalry. The tables say "heavy" for riders,
 * big walkers and war machines alike, and only the mount tells them apart on the field.
 */
export const MOUNTED_UNITS: ReadonlySet<string> = new Set([
  'dwarf_ram_rider',
  'goblin_warg_rider',
  'ratmen_doom_wheel',
  'lizardmen_carnosaur',
  'wood_elf_war_chariot',
  'human_knight',
  'undead_death_knight',
]);

const ROLE_BY_TABLE_ROLE: Readonly<Record<string, number>> = {
  worker: ROLE_WORKER,
  trader: ROLE_WORKER,
  melee: ROLE_INFANTRY,
  ranged: ROLE_ARCHER,
  caster: ROLE_CASTER,
  healer: ROLE_CASTER,
  siege: ROLE_SIEGE,
  flyer: ROLE_FLIER,
  air_fighter: ROLE_FLIER,
  heavy_flyer: ROLE_FLIER,
};

/** The drawing role of a unit definition. Heroes are told by their flag in the snapshot, not here. */
export function unitRoleOf(def: UnitDefFacts): number {
  if (def.isNaval || def.role.startsWith('naval')) return ROLE_SHIP;
  if (def.isFlying || def.role.endsWith('flyer') || def.role === 'air_fighter') return ROLE_FLIER;
  if (def.role === 'heavy') {
    if (MOUNTED_UNITS.has(def.id)) return ROLE_CAVALRY;
    // Big ranged machines (tanks, war wagons, walkers) fight like siege.
    if (def.isRanged && (def.gridWidth ?? 1) >= 2) return ROLE_SIEGE;
    return ROLE_INFANTRY;
  }
  const r = ROLE_BY_TABLE_ROLE[def.role];
  if (r !== undefined) return r;
  return def.isRanged ? ROLE_ARCHER : ROLE_INFANTRY;
}

const KIND_BY_TABLE_ROLE: Readonly<Record<string, number>> = {
  town_hall: KIND_HALL,
  fortress: KIND_HALL,
  farm: KIND_HOUSING,
  barracks: KIND_MILITARY,
  archery_range: KIND_MILITARY,
  stable: KIND_MILITARY,
  workshop: KIND_MILITARY,
  sky_forge: KIND_MILITARY,
  mercenary_camp: KIND_MILITARY,
  creep_spawner: KIND_MILITARY,
  tower: KIND_TOWER,
  sensor_tower: KIND_TOWER,
  torch: KIND_TOWER,
  lumber_mill: KIND_ECONOMY,
  quarry: KIND_ECONOMY,
  refinery: KIND_ECONOMY,
  marketplace: KIND_ECONOMY,
  bank: KIND_ECONOMY,
  lumber_grove: KIND_ECONOMY,
  oil_rig: KIND_HARBOUR,
  dock: KIND_HARBOUR,
  merchant_dock: KIND_HARBOUR,
  boat_foundry: KIND_HARBOUR,
  blacksmith: KIND_LORE,
  library: KIND_LORE,
  observatory: KIND_LORE,
  altar: KIND_LORE,
  wall: KIND_WALL,
  path: KIND_WALL,
};

export function buildingKindOf(def: BuildingDefFacts): number {
  return KIND_BY_TABLE_ROLE[def.role] ?? KIND_OTHER;
}

/** Faction colours from the races table ("display.color"), as [r, g, b]. */
export interface RaceFacts {
  race: string;
  display?: { color?: string };
}

export function parseHexColour(text: string | undefined): [number, number, number] | null {
  const m = /^#([0-9a-f]{6})$/i.exec(text ?? '');
  if (!m) return null;
  const v = parseInt(m[1]!, 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

/** A unit role or building kind per type id, and a colour per faction, looked up by their string-table hashes. */
export class DrawCatalogue {
  private readonly roles = new Map<string, number>();
  private readonly kinds = new Map<string, number>();
  private readonly factions = new Map<string, [number, number, number]>();
  private readonly byHash = new Map<number, number>();

  constructor(units: readonly UnitDefFacts[] = [], buildings: readonly BuildingDefFacts[] = [], races: readonly RaceFacts[] = []) {
    for (const u of units) if (u && typeof u.id === 'string' && typeof u.role === 'string') this.roles.set(u.id, unitRoleOf(u));
    for (const b of buildings) if (b && typeof b.id === 'string' && typeof b.role === 'string') this.kinds.set(b.id, buildingKindOf(b));
    for (const r of races) {
      const c = parseHexColour(r?.display?.color);
      if (c && typeof r.race === 'string') this.factions.set(r.race, c);
    }
  }

  /** The role of a unit type; an unknown type is drawn as infantry. */
  roleOf(typeId: string | null): number {
    return (typeId !== null ? this.roles.get(typeId) : undefined) ?? ROLE_INFANTRY;
  }
  kindOf(typeId: string | null): number {
    return (typeId !== null ? this.kinds.get(typeId) : undefined) ?? KIND_OTHER;
  }
  factionRgb(race: string | null): [number, number, number] | null {
    return race !== null ? (this.factions.get(race) ?? null) : null;
  }

  /**
   * The role (units) or kind (buildings) of a type by its string-table hash, resolved once per
   * hash: the type id of `source` is read only the first time a hash is met.
   */
  codeByHash(hash: number, building: boolean, source: { readonly unitTypeId: string | null }): number {
    const key = building ? -1 - hash : hash;
    let v = this.byHash.get(key);
    if (v === undefined) {
      const id = source.unitTypeId;
      v = building ? this.kindOf(id) : this.roleOf(id);
      this.byHash.set(key, v);
    }
    return v;
  }
}

/** Loads the tables the catalogue reads from the page's origin; a table that fails to load is left out. */
export async function loadDrawCatalogue(base = '/data/rules/'): Promise<DrawCatalogue> {
  const get = async (name: string): Promise<unknown[]> => {
    try {
      const r = await fetch(base + name);
      if (!r.ok) return [];
      const v: unknown = await r.json();
      return Array.isArray(v) ? v : [];
    } catch {
      return [];
    }
  };
  const [units, creepUnits, buildings, creepBuildings, races] = await Promise.all(
    ['units.json', 'creep_units.json', 'buildings.json', 'creep_buildings.json', 'races.json'].map(get),
  );
  return new DrawCatalogue(
    [...units!, ...creepUnits!] as UnitDefFacts[],
    [...buildings!, ...creepBuildings!] as BuildingDefFacts[],
    races as RaceFacts[],
  );
}
