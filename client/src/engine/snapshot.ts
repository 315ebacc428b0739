// The read side of the render snapshot: views over the sixteen float32 buffers the engine
// writes after every tick, with row lookups, iteration helpers and the interpolation between
// two ticks. The layout constants come from the same source as the engine's encoder.
//
// Readers never copy buffers. Row maps are built lazily, once per view; a view is valid until
// its buffers are re-encoded (or replaced because the engine's memory grew).
import * as L from '../generated/snapshot_layout.js';

/** Resolves string-table hashes (0 and unknown hashes resolve to null). */
export interface StringResolver {
  lookup(hash: number): string | null;
}

/** The client's copy of the engine's string table, filled in the engine's entry order. */
export class SnapshotStrings implements StringResolver {
  private readonly byHash = new Map<number, string>();
  add(entries: readonly (readonly [number, string])[]): void {
    for (const [hash, text] of entries) if (hash !== 0) this.byHash.set(hash, text);
  }
  lookup(hash: number): string | null {
    return hash === 0 ? null : (this.byHash.get(hash) ?? null);
  }
  get size(): number {
    return this.byHash.size;
  }
}

const HEADER = L.SNAPSHOT_HEADER_FLOATS;
const STRIDE = L.SNAPSHOT_CORE_STRIDE;
const SIDE = L.SIDE_TABLE_STRIDES;
const COUNTED_FROM = L.SIDE_TABLES_IN_HEADER;

/** Where row 0 of side table t starts (the last three keep their count in element 0). */
export function sideTableRowBase(table: number): number {
  return table >= COUNTED_FROM ? 1 : 0;
}

export function snapshotFloatLength(n: number): number {
  return HEADER + STRIDE * Math.max(0, n);
}

/** A zeroed bundle with the layout's lengths (used by tests and worker hand-offs). */
export function allocateBundle(maxEntities: number = L.DEFAULT_MAX_ENTITIES, caps: Partial<Record<string, number>> = {}): Float32Array[] {
  const out = [new Float32Array(snapshotFloatLength(maxEntities))];
  L.SIDE_TABLE_NAMES.forEach((name, t) => {
    const rows = caps[name] ?? L.DEFAULT_SIDE_TABLE_CAPS[name as keyof typeof L.DEFAULT_SIDE_TABLE_CAPS];
    out.push(new Float32Array(sideTableRowBase(t) + (SIDE[t] ?? 0) * Math.max(0, rows)));
  });
  return out;
}

const nullIfNeg = (v: number): number | null => (v < 0 ? null : v);

/** One entity's row, moved from row to row by iteration (do not keep it across calls). */
export class EntityAccessor {
  /** Float offset of the row in the core buffer. */
  offset = HEADER;
  constructor(private readonly view: SnapshotView) {}

  at(row: number): this {
    this.offset = HEADER + STRIDE * row;
    return this;
  }
  private f(field: number): number {
    return this.view.core[this.offset + field] ?? 0;
  }
  private flag(bit: number): boolean {
    return (this.f(L.CORE_FLAGS) & bit) !== 0;
  }
  private flag2(bit: number): boolean {
    return (this.f(L.CORE_FLAGS2) & bit) !== 0;
  }

  get entityId(): number { return this.f(L.CORE_ID); }
  get x(): number { return this.f(L.CORE_PIXEL_X); }
  get y(): number { return this.f(L.CORE_PIXEL_Y); }
  get gridX(): number { return this.f(L.CORE_GRID_X); }
  get gridY(): number { return this.f(L.CORE_GRID_Y); }
  get rotation(): number { return this.f(L.CORE_ROTATION); }
  get direction(): number { return this.f(L.CORE_DIRECTION); }
  get hp(): number { return this.f(L.CORE_HP); }
  get maxHp(): number { return this.f(L.CORE_MAX_HP); }
  get mana(): number { return this.f(L.CORE_MANA); }
  get maxMana(): number { return this.f(L.CORE_MAX_MANA); }
  get animationState(): number { return this.f(L.CORE_ANIM); }
  get ownerPlayerId(): number { return this.f(L.CORE_OWNER); }
  get flags(): number { return this.f(L.CORE_FLAGS); }
  get gridWidth(): number { return this.f(L.CORE_GRID_WIDTH); }
  get gridHeight(): number { return this.f(L.CORE_GRID_HEIGHT); }
  get sideMask(): number { return this.f(L.CORE_SIDE_MASK); }
  get coreFlags2(): number { return this.f(L.CORE_FLAGS2); }
  get heroLevel(): number { return this.f(L.CORE_HERO_LEVEL); }
  get auraRadius(): number { return this.f(L.CORE_AURA_RADIUS); }
  get attackProgress(): number { return this.f(L.CORE_ATTACK_PROGRESS); }
  get auraBuffMask(): number { return this.f(L.CORE_AURA_BUFF_MASK); }
  get debuffMask(): number { return this.f(L.CORE_DEBUFF_MASK); }
  get unitRank(): number { return this.f(L.CORE_RANK); }
  get typeHash(): number { return this.f(L.CORE_TYPE_HASH); }
  get unitTypeId(): string | null { return this.view.strings.lookup(this.f(L.CORE_TYPE_HASH)); }
  get buildingTypeId(): string | null { return this.unitTypeId; }
  get race(): string | null { return this.view.strings.lookup(this.f(L.CORE_RACE_HASH)); }
  get heroId(): string | null { return this.view.strings.lookup(this.f(L.CORE_HERO_HASH)); }
  get groundItemId(): string | null { return this.isGroundItem ? this.unitTypeId : null; }

  get isFlying(): boolean { return this.flag(L.FLAG_FLYING); }
  get isNaval(): boolean { return this.flag(L.FLAG_NAVAL); }
  get isBuilding(): boolean { return this.flag(L.FLAG_BUILDING); }
  get isIncomplete(): boolean { return this.flag(L.FLAG_INCOMPLETE); }
  get isStealthed(): boolean { return this.flag(L.FLAG_STEALTH); }
  get isSubmerged(): boolean { return this.flag(L.FLAG_SUBMERGED); }
  get isInvisible(): boolean { return this.flag(L.FLAG_INVISIBLE); }
  get isSelected(): boolean { return this.flag(L.FLAG_SELECTED); }
  get isHero(): boolean { return this.flag(L.FLAG_HERO); }
  get isCritter(): boolean { return this.flag(L.FLAG_CRITTER); }
  get isCorpse(): boolean { return this.flag(L.FLAG_CORPSE); }
  get isPolymorphed(): boolean { return this.flag(L.FLAG_POLYMORPHED); }
  get isStunned(): boolean { return this.flag(L.FLAG_STUNNED); }
  get isInvulnerable(): boolean { return this.flag(L.FLAG_INVULNERABLE); }
  get isGhost(): boolean { return this.flag(L.FLAG_GHOST); }
  get hasCombat(): boolean { return this.flag(L.FLAG_COMBAT); }
  get isProjectile(): boolean { return this.flag(L.FLAG_PROJECTILE); }
  get hasPositiveBuff(): boolean { return this.flag2(L.FLAG2_POSITIVE_BUFF); }
  get hasNegativeBuff(): boolean { return this.flag2(L.FLAG2_NEGATIVE_BUFF); }
  get isPoisoned(): boolean { return this.flag2(L.FLAG2_POISONED); }
  get isBombingRun(): boolean { return this.flag2(L.FLAG2_BOMBING_RUN); }
  get hasGarrison(): boolean { return this.flag2(L.FLAG2_GARRISON); }
  get hasAura(): boolean { return this.flag2(L.FLAG2_AURA); }
  get hasWaypoints(): boolean { return this.flag2(L.FLAG2_WAYPOINTS); }
  get hasPatrol(): boolean { return this.flag2(L.FLAG2_PATROL); }
  get hasUpgradeQueued(): boolean { return this.flag2(L.FLAG2_UPGRADE_QUEUED); }
  get isGroundItem(): boolean { return this.flag2(L.FLAG2_GROUND_ITEM); }
  get hasInventory(): boolean { return this.flag2(L.FLAG2_INVENTORY); }
  get hasEquipment(): boolean { return this.flag2(L.FLAG2_EQUIPMENT); }
  get hasSubDetector(): boolean { return this.flag2(L.FLAG2_SUB_DETECTOR); }
  get isSilenced(): boolean { return this.flag2(L.FLAG2_SILENCED); }
  get isTransport(): boolean { return this.flag2(L.FLAG2_TRANSPORT); }
  get transportHasCargo(): boolean { return this.flag2(L.FLAG2_TRANSPORT_CARGO); }
  get transportIsFull(): boolean { return this.flag2(L.FLAG2_TRANSPORT_FULL); }

  /** The value at `field` of this entity's row in side table t, or null without a row. */
  side(table: number, field: number): number | null {
    if ((this.sideMask & (1 << table)) === 0) return null;
    const at = this.view.sideRow(table, this.entityId);
    return at < 0 ? null : (this.view.buffers[table + 1]?.[at + field] ?? null);
  }
  private sideBool(table: number, field: number): boolean | null {
    const v = this.side(table, field);
    return v === null ? null : v !== 0;
  }

  get buildingProgress(): number | null { return this.side(L.SIDE_BUILDINGS, L.BLD_PROGRESS); }
  get buildingComplete(): boolean | null { return this.sideBool(L.SIDE_BUILDINGS, L.BLD_COMPLETE); }
  get rallyPoint(): { x: number; y: number } | null {
    const x = this.side(L.SIDE_BUILDINGS, L.BLD_RALLY_X);
    const y = this.side(L.SIDE_BUILDINGS, L.BLD_RALLY_Y);
    return x === null || y === null ? null : { x, y };
  }
  get productionProgress(): number | null { return this.side(L.SIDE_BUILDINGS, L.BLD_QUEUE_PROGRESS); }
  get productionProgress2(): number | null { return this.side(L.SIDE_BUILDINGS, L.BLD_QUEUE_PROGRESS2); }
  get upgradeTargetId(): string | null {
    const h = this.side(L.SIDE_BUILDINGS, L.BLD_UPGRADE_TARGET_HASH);
    return h === null ? null : this.view.strings.lookup(h);
  }
  get parallelSlots(): number | null { return this.side(L.SIDE_BUILDINGS, L.BLD_PARALLEL_SLOTS); }
  get queueCount(): number | null { return this.side(L.SIDE_BUILDINGS, L.BLD_QUEUE_LENGTH); }
  get aspectCode(): number { return this.side(L.SIDE_BUILDINGS, L.BLD_ASPECT_CODE) ?? 0; }
  get gathererState(): number | null { return this.side(L.SIDE_GATHERERS, L.GATH_STATE); }
  get gathererIsHidden(): boolean | null { return this.sideBool(L.SIDE_GATHERERS, L.GATH_HIDDEN); }
  get gathererResourceType(): number | null { return this.side(L.SIDE_GATHERERS, L.GATH_RESOURCE); }
  get builderIsHidden(): boolean | null { return this.sideBool(L.SIDE_BUILDERS, L.BUILDER_HIDDEN); }
  get corpseDecay(): number | null { return this.side(L.SIDE_CORPSES, L.CORPSE_DECAY); }
  get rubbleDecay(): number | null { return this.side(L.SIDE_RUBBLE, L.RUBBLE_DECAY); }
  get hopperIsHopping(): boolean | null { return this.sideBool(L.SIDE_HOPPERS, L.HOP_IS_HOPPING); }
  get hopperProgress(): number | null { return this.side(L.SIDE_HOPPERS, L.HOP_PROGRESS); }
  get critterType(): string | null {
    const h = this.side(L.SIDE_CRITTERS, L.CRITTER_TYPE_HASH);
    return h === null ? null : this.view.strings.lookup(h);
  }
  get summonRemaining(): number { return this.side(L.SIDE_SUMMONS, L.SUMMON_REMAINING) ?? 0; }
  get summonTotal(): number { return this.side(L.SIDE_SUMMONS, L.SUMMON_TOTAL) ?? 0; }

  /** The few component fields the command layer asks for by name; null otherwise. */
  componentField(component: string, field: string): number | boolean | string | null {
    if (component === 'building') {
      switch (field) {
        case 'buildProgress': return this.buildingProgress;
        case 'isComplete': return this.buildingComplete;
        case 'rallyX': return this.side(L.SIDE_BUILDINGS, L.BLD_RALLY_X);
        case 'rallyY': return this.side(L.SIDE_BUILDINGS, L.BLD_RALLY_Y);
        case 'width': return this.isBuilding ? this.gridWidth : null;
        case 'height': return this.isBuilding ? this.gridHeight : null;
      }
    } else if (component === 'gatherer') {
      switch (field) {
        case 'state': return this.gathererState;
        case 'isHidden': return this.gathererIsHidden;
        case 'resourceType': return this.gathererResourceType;
      }
    } else if (component === 'corpse' && field === 'decayTimer') {
      return this.corpseDecay;
    }
    return null;
  }
}

/** A view over one snapshot bundle. */
export class SnapshotView {
  core: Float32Array;
  readonly buffers: Float32Array[];
  private readonly rowMaps: (Map<number, number> | null)[] = new Array(L.SIDE_TABLE_COUNT + 1).fill(null);
  private readonly built: boolean[] = new Array(L.SIDE_TABLE_COUNT + 1).fill(false);
  private readonly cursor: EntityAccessor;

  constructor(
    buffers: readonly Float32Array[],
    readonly strings: StringResolver,
  ) {
    this.buffers = [...buffers];
    this.core = this.buffers[0] ?? new Float32Array(HEADER);
    this.cursor = new EntityAccessor(this);
  }

  /** Points the view at another core (and `from`'s side tables) and forgets its row maps, keeping their storage. */
  rebind(core: Float32Array, from?: SnapshotView): this {
    this.core = core;
    this.buffers[0] = core;
    if (from) for (let t = 1; t < from.buffers.length; t++) this.buffers[t] = from.buffers[t] as Float32Array;
    this.built.fill(false);
    return this;
  }

  get schemaVersion(): number { return this.core[L.HDR_SCHEMA_VERSION] ?? 0; }
  get tickNumber(): number { return this.core[L.HDR_TICK] ?? 0; }
  get capacity(): number { return Math.max(0, Math.floor((this.core.length - HEADER) / STRIDE)); }
  get entityCount(): number {
    const n = this.core[L.HDR_ENTITY_COUNT] ?? 0;
    return n > 0 ? Math.min(n, this.capacity) : 0;
  }

  /** Rows in side table t. */
  sideCount(table: number): number {
    const buf = this.buffers[table + 1];
    if (!buf || table < 0 || table >= L.SIDE_TABLE_COUNT) return 0;
    const n = table < COUNTED_FROM ? (this.core[L.HDR_SIDE_COUNTS + table] ?? 0) : (buf[0] ?? 0);
    const room = Math.floor((buf.length - sideTableRowBase(table)) / (SIDE[table] ?? 1));
    return n > 0 ? Math.min(n, room) : 0;
  }
  get buildingCount(): number { return this.sideCount(L.SIDE_BUILDINGS); }
  get gathererCount(): number { return this.sideCount(L.SIDE_GATHERERS); }
  get builderCount(): number { return this.sideCount(L.SIDE_BUILDERS); }
  get spellcasterCount(): number { return this.sideCount(L.SIDE_SPELLCASTERS); }
  get projectileCount(): number { return this.sideCount(L.SIDE_PROJECTILES); }
  get movementCount(): number { return this.sideCount(L.SIDE_MOVEMENT); }
  get hopperCount(): number { return this.sideCount(L.SIDE_HOPPERS); }
  get corpseCount(): number { return this.sideCount(L.SIDE_CORPSES); }
  get rubbleCount(): number { return this.sideCount(L.SIDE_RUBBLE); }
  get critterCount(): number { return this.sideCount(L.SIDE_CRITTERS); }
  get magicPoolCount(): number { return this.sideCount(L.SIDE_MAGIC_POOLS); }
  get traderCount(): number { return this.sideCount(L.SIDE_TRADERS); }
  get routeCount(): number { return this.sideCount(L.SIDE_ROUTES); }
  get summonCount(): number { return this.sideCount(L.SIDE_SUMMONS); }
  get tunnelCount(): number { return this.sideCount(L.SIDE_TUNNELS); }

  // ---- entities

  /** Calls fn with one reusable accessor moved row by row. */
  forEachEntity(fn: (e: EntityAccessor, row: number) => void): void {
    const n = this.entityCount;
    for (let i = 0; i < n; i++) fn(this.cursor.at(i), i);
  }
  /** A fresh accessor for the entity, or null. */
  entity(id: number): EntityAccessor | null {
    const row = this.rowMap(0).get(id);
    return row === undefined ? null : new EntityAccessor(this).at(row);
  }

  // ---- side tables

  /** Float offset of the entity's row in side table t, or -1. */
  sideRow(table: number, id: number): number {
    return this.rowMap(table + 1).get(id) ?? -1;
  }
  buildingRow(id: number): number { return this.sideRow(L.SIDE_BUILDINGS, id); }
  gathererRow(id: number): number { return this.sideRow(L.SIDE_GATHERERS, id); }
  builderRow(id: number): number { return this.sideRow(L.SIDE_BUILDERS, id); }
  spellcasterRow(id: number): number { return this.sideRow(L.SIDE_SPELLCASTERS, id); }
  projectileRow(id: number): number { return this.sideRow(L.SIDE_PROJECTILES, id); }
  movementRow(id: number): number { return this.sideRow(L.SIDE_MOVEMENT, id); }
  hopperRow(id: number): number { return this.sideRow(L.SIDE_HOPPERS, id); }
  corpseRow(id: number): number { return this.sideRow(L.SIDE_CORPSES, id); }
  rubbleRow(id: number): number { return this.sideRow(L.SIDE_RUBBLE, id); }
  critterRow(id: number): number { return this.sideRow(L.SIDE_CRITTERS, id); }
  magicPoolRow(id: number): number { return this.sideRow(L.SIDE_MAGIC_POOLS, id); }
  traderRow(id: number): number { return this.sideRow(L.SIDE_TRADERS, id); }
  routeRow(id: number): number { return this.sideRow(L.SIDE_ROUTES, id); }
  summonRow(id: number): number { return this.sideRow(L.SIDE_SUMMONS, id); }
  tunnelRow(id: number): number { return this.sideRow(L.SIDE_TUNNELS, id); }

  /** Calls fn(entityId, rowOffset) for every row of side table t. */
  forEachSideRow(table: number, fn: (id: number, offset: number) => void): void {
    const buf = this.buffers[table + 1];
    if (!buf) return;
    const n = this.sideCount(table);
    const stride = SIDE[table] ?? 1;
    for (let r = 0, at = sideTableRowBase(table); r < n; r++, at += stride) fn(buf[at] ?? 0, at);
  }
  forEachBuilding(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_BUILDINGS, fn); }
  forEachGatherer(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_GATHERERS, fn); }
  forEachProjectile(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_PROJECTILES, fn); }
  forEachCritter(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_CRITTERS, fn); }
  forEachCorpse(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_CORPSES, fn); }
  forEachRubble(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_RUBBLE, fn); }
  forEachMagicPool(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_MAGIC_POOLS, fn); }
  forEachTrader(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_TRADERS, fn); }
  forEachRoute(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_ROUTES, fn); }
  forEachTunnel(fn: (id: number, offset: number) => void): void { this.forEachSideRow(L.SIDE_TUNNELS, fn); }

  // ---- raw readers by row index

  private at(row: number, field: number): number {
    return this.core[HEADER + STRIDE * row + field] ?? 0;
  }
  getId(row: number): number { return this.at(row, L.CORE_ID); }
  getX(row: number): number { return this.at(row, L.CORE_PIXEL_X); }
  getY(row: number): number { return this.at(row, L.CORE_PIXEL_Y); }
  getRotation(row: number): number { return this.at(row, L.CORE_ROTATION); }
  getHp(row: number): number { return this.at(row, L.CORE_HP); }
  getMaxHp(row: number): number { return this.at(row, L.CORE_MAX_HP); }
  getAnimState(row: number): number { return this.at(row, L.CORE_ANIM); }
  getOwner(row: number): number { return this.at(row, L.CORE_OWNER); }
  getTypeHash(row: number): number { return this.at(row, L.CORE_TYPE_HASH); }
  getFlags(row: number): number { return this.at(row, L.CORE_FLAGS); }
  hasFlag(row: number, bit: number): boolean { return (this.getFlags(row) & bit) !== 0; }
  getTypeId(row: number): string | null { return this.strings.lookup(this.getTypeHash(row)); }
  /** Row index of the entity by linear search, or -1. */
  findById(id: number): number {
    const n = this.entityCount;
    for (let i = 0; i < n; i++) if (this.getId(i) === id) return i;
    return -1;
  }

  // ---- projectiles

  private projectile(id: number, field: number): number | null {
    const at = this.projectileRow(id);
    return at < 0 ? null : (this.buffers[L.SIDE_PROJECTILES + 1]?.[at + field] ?? null);
  }
  projectileSpellId(id: number): string | null {
    const h = this.projectile(id, L.PROJ_SPELL_HASH);
    return h === null ? null : this.strings.lookup(h);
  }
  /** Damage type name, or null for none. */
  projectileDamageType(id: number): string | null {
    const c = this.projectile(id, L.PROJ_DAMAGE_TYPE) ?? 0;
    return c > 0 ? (DAMAGE_TYPE_ORDER[c - 1] ?? null) : null;
  }
  projectileBonusElement(id: number): string | null {
    const c = this.projectile(id, L.PROJ_BONUS_ELEMENT) ?? 0;
    return c > 0 ? (DAMAGE_TYPE_ORDER[c - 1] ?? null) : null;
  }
  projectileIsCrit(id: number): boolean { return ((this.projectile(id, L.PROJ_BITS) ?? 0) & L.PROJ_BIT_CRIT) !== 0; }
  projectileAppliesPoison(id: number): boolean { return ((this.projectile(id, L.PROJ_BITS) ?? 0) & L.PROJ_BIT_POISON) !== 0; }

  unitTypeId(id: number): string | null {
    const row = this.rowMap(0).get(id);
    return row === undefined ? null : this.getTypeId(row);
  }
  buildingTypeId(id: number): string | null {
    const at = this.buildingRow(id);
    if (at < 0) return null;
    return this.strings.lookup(this.buffers[L.SIDE_BUILDINGS + 1]?.[at + L.BLD_TYPE_HASH] ?? 0);
  }

  // Map 0 is the core (id → row index); map t + 1 is side table t (id → float offset).
  private rowMap(which: number): Map<number, number> {
    let m = this.rowMaps[which];
    if (m && this.built[which]) return m;
    if (m) m.clear();
    else m = new Map();
    if (which === 0) {
      const n = this.entityCount;
      for (let i = 0; i < n; i++) m.set(this.getId(i), i);
    } else {
      const target = m;
      this.forEachSideRow(which - 1, (id, at) => target.set(id, at));
    }
    this.rowMaps[which] = m;
    this.built[which] = true;
    return m;
  }
}

// Damage type names in code order (code = index + 1).
const DAMAGE_TYPE_ORDER = ['slash', 'pierce', 'blunt', 'siege', 'fire', 'frost', 'lightning', 'arcane', 'shadow', 'nature', 'holy', 'water'] as const;

export function decodeSnapshotBundle(buffers: readonly Float32Array[], strings: StringResolver): SnapshotView {
  return new SnapshotView(buffers, strings);
}

/** A view over a bare core buffer with empty side tables. */
export function decodeSnapshot(core: Float32Array, strings: StringResolver): SnapshotView {
  return new SnapshotView([core], strings);
}

/**
 * The view a frame draws: curr's rows with position, rotation, hp and mana blended from prev by
 * alpha (clamped to [0, 1], NaN counting as 1), written into the caller's scratch core `out`. New entities and
 * jumps over 256 pixels take the current values; rotation turns the short way. Rows of both views
 * ascend by entity id. Side tables are those of curr. With `into` (a view kept by the caller) the
 * frame allocates nothing: the view is re-pointed at `out` and curr's side tables.
 */
export function lerpSnapshot(prev: SnapshotView, curr: SnapshotView, alpha: number, out: Float32Array, into?: SnapshotView): SnapshotView {
  if (out.length < curr.core.length) throw new Error(`lerpSnapshot: scratch core holds ${out.length} floats, needs ${curr.core.length}`);
  const a = Number.isNaN(alpha) ? 1 : alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
  const c = curr.core;
  const p = prev.core;
  out.set(c.subarray(0, HEADER), 0);
  const n = curr.entityCount;
  const pn = prev.entityCount;
  let pi = 0;
  for (let i = 0; i < n; i++) {
    const o = HEADER + STRIDE * i;
    out.set(c.subarray(o, o + STRIDE), o);
    const id = c[o] ?? 0;
    while (pi < pn && (p[HEADER + STRIDE * pi] ?? 0) < id) pi++;
    if (pi >= pn || p[HEADER + STRIDE * pi] !== id) continue;
    const q = HEADER + STRIDE * pi;
    const px = p[q + L.CORE_PIXEL_X] ?? 0, py = p[q + L.CORE_PIXEL_Y] ?? 0;
    const dx = (c[o + L.CORE_PIXEL_X] ?? 0) - px, dy = (c[o + L.CORE_PIXEL_Y] ?? 0) - py;
    if (dx * dx + dy * dy <= L.SNAPSHOT_TELEPORT_DIST_SQ) {
      out[o + L.CORE_PIXEL_X] = px + dx * a;
      out[o + L.CORE_PIXEL_Y] = py + dy * a;
    }
    const pr = p[q + L.CORE_ROTATION] ?? 0;
    let dr = (c[o + L.CORE_ROTATION] ?? 0) - pr;
    while (dr > Math.PI) dr -= 2 * Math.PI;
    while (dr <= -Math.PI) dr += 2 * Math.PI;
    out[o + L.CORE_ROTATION] = pr + dr * a;
    const ph = p[q + L.CORE_HP] ?? 0, pm = p[q + L.CORE_MANA] ?? 0;
    out[o + L.CORE_HP] = ph + ((c[o + L.CORE_HP] ?? 0) - ph) * a;
    out[o + L.CORE_MANA] = pm + ((c[o + L.CORE_MANA] ?? 0) - pm) * a;
  }
  if (into) return into.rebind(out, curr);
  return new SnapshotView([out, ...curr.buffers.slice(1)], curr.strings);
}
