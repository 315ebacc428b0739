// The local player's selection: which entities are selected by clicks, Shift-clicks, double clicks
// and drag boxes, the ten control groups, and the order of a mixed selection (heroes, casters,
// ranged, melee, workers, buildings). It is presentation only: the match never sees it, orders
// carry the ids it lists.
//
// The selection reads the battlefield through a SelectionWorld (built from the render snapshot and
// the camera by the page; small tables in the tests).

export interface SelEntity {
  id: number;
  typeId: string;
  owner: number;
  isBuilding: boolean;
  /** Top-left tile and footprint in tiles. */
  gridX: number;
  gridY: number;
  w: number;
  h: number;
  isCorpse?: boolean;
  isCritter?: boolean;
  isMagicPool?: boolean;
  /** Order class: 0 heroes, 1 casters, 2 ranged, 3 melee, 4 workers and the harmless, 5 buildings. */
  cls: number;
}

export interface SelectionWorld {
  /** Every entity in view order (the snapshot's row order). */
  forEach(fn: (e: SelEntity) => void): void;
  get(id: number): SelEntity | null;
  /** Where the centre of the entity's footprint is on the screen, in screen pixels. */
  screenOf(e: SelEntity): [number, number];
  /** The screen size in pixels: an entity is in view when its footprint centre projects inside it. */
  viewport(): [number, number];
}

export interface SelectedTile {
  x: number;
  y: number;
  terrain: string;
}

export interface SelectionChange {
  selectedIds: number[];
  fromClick: boolean;
  tile?: SelectedTile;
}

/** A double click is a second click on the same entity within this time (longer on touch screens). */
export const DOUBLE_CLICK_MS = 300;
export const DOUBLE_CLICK_TOUCH_MS = 1000;
/** A second recall of the same group within this time centres the view on it. */
export const DOUBLE_RECALL_MS = 400;
/** Tiles whose click selects the tile itself. */
export const RESOURCE_TERRAINS: readonly string[] = ['trees', 'gold', 'stone', 'oil'];

export interface SelectionOptions {
  localPlayerId: number;
  /** Whether the local player may command entities of this owner; default: its own only. */
  canCommandOwner?: (owner: number) => boolean;
  touch?: boolean;
}

/** The entity a click on a tile concerns: the first unit covering it, else the first building, else a magic pool. */
export function entityAtTile(world: SelectionWorld, x: number, y: number): SelEntity | null {
  let building: SelEntity | null = null;
  let pool: SelEntity | null = null;
  let unit: SelEntity | null = null;
  world.forEach((e) => {
    if (unit || e.isCorpse) return;
    if (x < e.gridX || x >= e.gridX + e.w || y < e.gridY || y >= e.gridY + e.h) return;
    if (e.isMagicPool) pool ??= e;
    else if (e.isBuilding) building ??= e;
    else unit = e;
  });
  return unit ?? building ?? pool;
}

/** The centre of a screen box's points inside it (a 2D view projects straight down). */
function inside(p: [number, number], box: { x0: number; y0: number; x1: number; y1: number }): boolean {
  const [ax, bx] = box.x0 <= box.x1 ? [box.x0, box.x1] : [box.x1, box.x0];
  const [ay, by] = box.y0 <= box.y1 ? [box.y0, box.y1] : [box.y1, box.y0];
  return p[0] >= ax && p[0] <= bx && p[1] >= ay && p[1] <= by;
}

export class Selection {
  private ids: number[] = [];
  private idSet = new Set<number>();
  private tile: SelectedTile | null = null;
  readonly groups = new Map<number, number[]>();
  private lastClick: { time: number; id: number; typeId: string } | null = null;
  private lastRecall: { digit: number; time: number } | null = null;
  private listeners: ((c: SelectionChange) => void)[] = [];
  /** Set while something (a cinematic, a menu) must not let digits recall groups. */
  suppressRecall = false;
  readonly localPlayerId: number;
  private readonly canCommand: (owner: number) => boolean;
  private readonly touch: boolean;

  constructor(
    private current: SelectionWorld,
    options: SelectionOptions,
  ) {
    this.localPlayerId = options.localPlayerId;
    this.touch = options.touch ?? false;
    const local = options.localPlayerId;
    this.canCommand = options.canCommandOwner ?? ((owner) => owner === local);
  }

  /** The page hands over each frame's view of the battlefield. */
  setWorld(world: SelectionWorld): void {
    this.current = world;
  }
  /** The battlefield it reads. */
  get world(): SelectionWorld {
    return this.current;
  }

  get selectedIds(): readonly number[] {
    return this.ids;
  }
  get primary(): number | null {
    return this.ids[0] ?? null;
  }
  get selectedTile(): SelectedTile | null {
    return this.tile;
  }
  has(id: number): boolean {
    return this.idSet.has(id);
  }
  get isObserver(): boolean {
    return this.localPlayerId < 0;
  }

  /** Whether the player may command (and so box-select or group) an entity of this owner. */
  commandable(owner: number): boolean {
    return this.isObserver ? owner >= 0 : this.canCommand(owner);
  }

  onChange(fn: (c: SelectionChange) => void): () => void {
    this.listeners.push(fn);
    return () => (this.listeners = this.listeners.filter((l) => l !== fn));
  }

  // ------------------------------------------------------------------ setting

  /** The selection becomes `ids` (sorted into subgroups unless `keepOrder`); unknown ids are dropped. */
  set(ids: readonly number[], fromClick = false, keepOrder = false): void {
    const seen = new Set<number>();
    const known: SelEntity[] = [];
    for (const id of ids) {
      const e = this.world.get(id);
      if (e && !seen.has(id)) {
        seen.add(id);
        known.push(e);
      }
    }
    this.ids = (keepOrder ? known : sortIntoSubgroups(known)).map((e) => e.id);
    this.idSet = new Set(this.ids);
    this.tile = null;
    this.emit({ selectedIds: [...this.ids], fromClick });
  }
  clear(fromClick = false): void {
    this.set([], fromClick);
  }
  /** Only this entity stays selected (a click on it in the selection panel). */
  isolate(id: number): void {
    this.set([id], true);
  }
  /** This entity leaves the selection (a Shift-click on it in the selection panel). */
  deselect(id: number): void {
    if (this.has(id)) this.set(this.ids.filter((x) => x !== id), true, true);
  }

  /** Members that died or left the view are dropped (called each frame by the page). */
  prune(): void {
    const alive = this.ids.filter((id) => this.world.get(id));
    if (alive.length !== this.ids.length) this.set(alive, false, true);
  }

  // ------------------------------------------------------------------ clicks

  /**
   * A left click on the battlefield at tile (x, y). `picked` is the entity under the cursor (the
   * unit picker's answer, else entityAtTile), `terrain` the tile's terrain name.
   */
  click(picked: SelEntity | null, x: number, y: number, terrain: string, shift: boolean, now: number): void {
    if (!picked) {
      this.lastClick = null;
      if (shift) return;
      if (RESOURCE_TERRAINS.includes(terrain)) {
        this.ids = [];
        this.idSet.clear();
        this.tile = { x, y, terrain };
        this.dispatch('play-sound', { soundId: 'click' });
        this.emit({ selectedIds: [], fromClick: true, tile: { ...this.tile } });
      } else this.clear(true);
      return;
    }
    if (picked.isCritter) {
      this.dispatch('critter-click', { entityId: picked.id });
      if (!shift) this.set([picked.id], true);
      return;
    }
    if (picked.owner < 0 || !this.commandable(picked.owner)) {
      if (!shift) this.set([picked.id], true);
      return;
    }
    const window = this.touch ? DOUBLE_CLICK_TOUCH_MS : DOUBLE_CLICK_MS;
    const last = this.lastClick;
    const again = last && now - last.time <= window && (this.touch ? last.typeId === picked.typeId : last.id === picked.id);
    if (again) {
      this.lastClick = null;
      this.set(this.visibleOfType(picked), true);
      return;
    }
    this.lastClick = { time: now, id: picked.id, typeId: picked.typeId };
    if (shift) {
      const current = this.ids.map((id) => this.world.get(id)).filter((e): e is SelEntity => !!e);
      const keep = picked.isBuilding
        ? current.filter((e) => e.isBuilding && e.typeId === picked.typeId)
        : current.filter((e) => !e.isBuilding);
      const ids = keep.map((e) => e.id);
      const next = ids.includes(picked.id) ? ids.filter((id) => id !== picked.id) : [...ids, picked.id];
      this.set(next, true);
      return;
    }
    this.set([picked.id], true);
  }

  /** Every commandable entity of the entity's type (a unit type, or a building type) whose centre is on screen. */
  visibleOfType(of: SelEntity): number[] {
    const [vw, vh] = this.world.viewport();
    const out: number[] = [];
    this.world.forEach((e) => {
      if (e.typeId !== of.typeId || e.isBuilding !== of.isBuilding || e.isCorpse || !this.commandable(e.owner)) return;
      const [sx, sy] = this.world.screenOf(e);
      if (sx >= 0 && sy >= 0 && sx < vw && sy < vh) out.push(e.id);
    });
    return out;
  }

  /**
   * A drag box (screen pixels). Units inside win over buildings; with only buildings inside, the
   * largest group of one building type (the first found of equally large ones).
   */
  box(rect: { x0: number; y0: number; x1: number; y1: number }): void {
    const units: number[] = [];
    const byType = new Map<string, number[]>();
    this.world.forEach((e) => {
      if (e.isCorpse || e.isMagicPool || e.owner < 0 || !this.commandable(e.owner)) return;
      if (!inside(this.world.screenOf(e), rect)) return;
      if (!e.isBuilding) units.push(e.id);
      else {
        const list = byType.get(e.typeId) ?? [];
        list.push(e.id);
        byType.set(e.typeId, list);
      }
    });
    if (units.length > 0) return this.set(units, true);
    let best: number[] = [];
    for (const list of byType.values()) if (list.length > best.length) best = list;
    this.set(best, true);
  }

  // ------------------------------------------------------------------ control groups

  /**
   * A digit key went down. With Ctrl the group becomes the selection. Without, unless the selection
   * is only buildings, the group's members still on the battlefield become the selection; a second
   * recall within 400 ms answers the tile to centre the view on (the mean of the members).
   */
  digit(d: number, ctrl: boolean, now: number): { x: number; y: number } | null {
    if (ctrl) {
      this.groups.set(d, [...this.ids]);
      return null;
    }
    if (this.suppressRecall) return null;
    const current = this.ids.map((id) => this.world.get(id));
    if (current.length > 0 && current.every((e) => e?.isBuilding)) return null;
    const members = (this.groups.get(d) ?? []).map((id) => this.world.get(id)).filter((e): e is SelEntity => !!e);
    if (members.length === 0) return null;
    const twice = this.lastRecall && this.lastRecall.digit === d && now - this.lastRecall.time <= DOUBLE_RECALL_MS;
    this.lastRecall = { digit: d, time: now };
    this.set(
      members.map((e) => e.id),
      false,
    );
    if (!twice) return null;
    let sx = 0;
    let sy = 0;
    for (const e of members) {
      sx += e.gridX + e.w / 2;
      sy += e.gridY + e.h / 2;
    }
    const centre = { x: sx / members.length, y: sy / members.length };
    this.dispatch('center-camera-request', centre);
    return centre;
  }

  // ------------------------------------------------------------------ subgroups

  /** The selection's subgroups (entities sharing a type), in selection order. */
  subgroups(): { typeId: string; isBuilding: boolean; ids: number[] }[] {
    const out: { typeId: string; isBuilding: boolean; ids: number[] }[] = [];
    for (const id of this.ids) {
      const e = this.world.get(id);
      if (!e) continue;
      const g = out.find((s) => s.typeId === e.typeId && s.isBuilding === e.isBuilding);
      if (g) g.ids.push(id);
      else out.push({ typeId: e.typeId, isBuilding: e.isBuilding, ids: [id] });
    }
    return out;
  }

  /** The type of the primary's subgroup: the one the command card shows. */
  get activeSubgroup(): string | null {
    const p = this.primary;
    return p === null ? null : (this.world.get(p)?.typeId ?? null);
  }

  /** The next (+1) or previous (-1) subgroup comes first, the others follow in turn. */
  cycleSubgroup(step: 1 | -1): void {
    const groups = this.subgroups();
    if (groups.length < 2) return;
    const k = ((step % groups.length) + groups.length) % groups.length;
    const turned = [...groups.slice(k), ...groups.slice(0, k)];
    this.set(
      turned.flatMap((g) => g.ids),
      false,
      true,
    );
  }

  /** The entity becomes the primary: it first, then the rest of its subgroup, then the others. */
  makePrimary(id: number): void {
    const e = this.world.get(id);
    if (!e || !this.has(id)) return;
    const same = this.ids.filter((x) => x !== id && this.world.get(x)?.typeId === e.typeId);
    const others = this.ids.filter((x) => x !== id && !same.includes(x));
    this.set([id, ...same, ...others], false, true);
  }

  // ------------------------------------------------------------------ notices

  private emit(c: SelectionChange): void {
    for (const l of this.listeners) l(c);
    this.dispatch('selection-changed', c);
  }

  private dispatch(name: string, detail: unknown): void {
    if (typeof dispatchEvent === 'function' && typeof CustomEvent === 'function')
      dispatchEvent(new CustomEvent(name, { detail }));
  }
}

/** Heroes, casters, ranged, melee, workers, buildings; within a class by type id, then by id. */
export function sortIntoSubgroups(list: readonly SelEntity[]): SelEntity[] {
  return [...list].sort((a, b) => a.cls - b.cls || (a.typeId < b.typeId ? -1 : a.typeId > b.typeId ? 1 : 0) || a.id - b.id);
}
