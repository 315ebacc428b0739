// The battlefield as the selection and the input controller see it: the render snapshot's
// entities that the local player can see (own and allied ones always, others on visible tiles),
// placed on the screen by the camera. Rebuilt lazily: the page hands over each frame's view and
// the entity list is made only when a click, a box or a key asks for it.
import type { SnapshotView } from '../engine/snapshot.js';
import * as L from '../generated/snapshot_layout.js';
import { TERRAIN_NAMES } from '../generated/enums.js';
import type { BattlefieldView } from './controller.js';
import type { SelEntity, SelectionWorld } from './selection.js';

/** World pixels per tile, and the view's pixels per tile. */
export interface ScreenMapping {
  worldTile: number;
  viewTile: number;
  /** The view's top-left corner in view pixels. */
  cameraX(): number;
  cameraY(): number;
  viewport(): [number, number];
}

export interface BattlefieldSources {
  width: number;
  height: number;
  tiles(): Uint8Array | Int16Array | null;
  fog(): Uint8Array | Int16Array | null;
  /** Whether fog hides nothing (an observer). */
  allRevealed: boolean;
  /** Own and allied owners: always seen. */
  friendly(owner: number): boolean;
  /** Order classes of unit types (asked once per type). */
  classesOf(typeIds: string[]): Record<string, number>;
  now(): number;
}

const FOG_VISIBLE = 2;
const BUILDING_CLASS = 5;
const HERO_CLASS = 0;
/** A unit is picked within this share of a tile from its drawn centre. */
const PICK_RADIUS_TILES = 0.7;

export interface SeenEntity extends SelEntity {
  /** The drawn centre in world pixels. */
  px: number;
  py: number;
}

export class Battlefield implements SelectionWorld, BattlefieldView {
  private view: SnapshotView | null = null;
  private list: SeenEntity[] | null = null;
  private byId = new Map<number, SeenEntity>();
  private classes = new Map<string, number>();

  constructor(
    private readonly src: BattlefieldSources,
    private readonly screen: ScreenMapping,
  ) {}

  /** This frame's snapshot view. */
  update(view: SnapshotView): void {
    this.view = view;
    this.list = null;
  }

  private entities(): SeenEntity[] {
    if (this.list) return this.list;
    const out: SeenEntity[] = [];
    this.byId.clear();
    const view = this.view;
    if (!view) return (this.list = out);
    const fog = this.src.allRevealed ? null : this.src.fog();
    const w = this.src.width;
    const unknown: string[] = [];
    const half = this.screen.worldTile / 2;
    view.forEachEntity((e) => {
      if (e.isProjectile || e.isGroundItem) return;
      const typeId = e.unitTypeId;
      if (!typeId) return;
      const owner = e.ownerPlayerId;
      const gx = e.gridX;
      const gy = e.gridY;
      if (fog && !this.src.friendly(owner) && fog[gy * w + gx] !== FOG_VISIBLE) return;
      const isBuilding = e.isBuilding;
      let cls = isBuilding ? BUILDING_CLASS : e.isHero ? HERO_CLASS : this.classes.get(typeId);
      if (cls === undefined) {
        unknown.push(typeId);
        cls = 4;
      }
      const gw = Math.max(1, e.gridWidth);
      const gh = Math.max(1, e.gridHeight);
      const s: SeenEntity = {
        id: e.entityId,
        typeId,
        owner,
        isBuilding,
        gridX: gx,
        gridY: gy,
        w: gw,
        h: gh,
        isCorpse: e.isCorpse,
        isCritter: e.isCritter,
        isMagicPool: (e.sideMask & (1 << L.SIDE_MAGIC_POOLS)) !== 0,
        cls,
        px: isBuilding ? (gx + gw / 2) * this.screen.worldTile : e.x + half,
        py: isBuilding ? (gy + gh / 2) * this.screen.worldTile : e.y + half,
      };
      out.push(s);
      this.byId.set(s.id, s);
    });
    if (unknown.length > 0) {
      const got = this.src.classesOf([...new Set(unknown)]);
      for (const [t, c] of Object.entries(got)) this.classes.set(t, c);
      for (const s of out) if (!s.isBuilding && s.cls === 4 && got[s.typeId] !== undefined) s.cls = got[s.typeId]!;
    }
    return (this.list = out);
  }

  // SelectionWorld
  forEach(fn: (e: SelEntity) => void): void {
    for (const e of this.entities()) fn(e);
  }
  get(id: number): SeenEntity | null {
    this.entities();
    return this.byId.get(id) ?? null;
  }
  screenOf(e: SelEntity): [number, number] {
    const s = e as SeenEntity;
    const k = this.screen.viewTile / this.screen.worldTile;
    const px = s.px ?? (e.gridX + e.w / 2) * this.screen.worldTile;
    const py = s.py ?? (e.gridY + e.h / 2) * this.screen.worldTile;
    return [px * k - this.screen.cameraX(), py * k - this.screen.cameraY()];
  }
  viewport(): [number, number] {
    return this.screen.viewport();
  }

  // BattlefieldView
  tileAt(sx: number, sy: number): [number, number] {
    return [(this.screen.cameraX() + sx) / this.screen.viewTile, (this.screen.cameraY() + sy) / this.screen.viewTile];
  }
  /** The screen point of a tile's top-left corner. */
  screenOfTile(tx: number, ty: number): [number, number] {
    return [tx * this.screen.viewTile - this.screen.cameraX(), ty * this.screen.viewTile - this.screen.cameraY()];
  }
  inMap(tx: number, ty: number): boolean {
    return tx >= 0 && ty >= 0 && tx < this.src.width && ty < this.src.height;
  }
  terrainAt(tx: number, ty: number): string {
    if (!this.inMap(tx, ty)) return '';
    const t = this.src.tiles()?.[ty * this.src.width + tx];
    return t === undefined ? '' : (TERRAIN_NAMES[t] ?? '').toLowerCase();
  }
  unitAt(sx: number, sy: number): SelEntity | null {
    const r = PICK_RADIUS_TILES * this.screen.viewTile;
    let best: SeenEntity | null = null;
    let bestD = r * r;
    for (const e of this.entities()) {
      if (e.isBuilding || e.isCorpse || e.isMagicPool) continue;
      const [x, y] = this.screenOf(e);
      const d = (x - sx) ** 2 + (y - sy) ** 2;
      if (d <= bestD) {
        bestD = d;
        best = e;
      }
    }
    return best;
  }
  now(): number {
    return this.src.now();
  }

  /** The queued waypoints (tiles) of a unit, those still ahead of it, in order. */
  waypoints(id: number): [number, number][] {
    const view = this.view;
    if (!view) return [];
    const at = view.routeRow(id);
    const table = view.buffers[L.SIDE_ROUTES + 1];
    if (at < 0 || !table) return [];
    const n = Math.min(L.ROUTE_MAX_WAYPOINTS, table[at + L.ROUTE_WAYPOINT_COUNT] ?? 0);
    const out: [number, number][] = [];
    for (let k = 0; k < n; k++) out.push([table[at + L.ROUTE_WAYPOINTS + 2 * k]!, table[at + L.ROUTE_WAYPOINTS + 2 * k + 1]!]);
    return out;
  }

  /** Whether a building stands complete. */
  isComplete(id: number): boolean {
    const e = this.view?.entity(id);
    return !!e && e.isBuilding && !e.isIncomplete;
  }

  /** Own idle workers (no gathering, building or moving), for the idle-worker key. */
  idleWorkers(owner: number): number[] {
    const out: number[] = [];
    const view = this.view;
    if (!view) return out;
    view.forEachEntity((e) => {
      if (e.ownerPlayerId !== owner || e.isBuilding || e.isCorpse) return;
      const isWorker = (e.flags & L.FLAG_GATHERER) !== 0 || (e.flags & L.FLAG_BUILDER) !== 0;
      if (!isWorker || e.animationState !== 0) return;
      const state = e.gathererState;
      if (state !== null && state !== 0) return;
      if (e.gathererIsHidden || e.builderIsHidden) return;
      out.push(e.entityId);
    });
    return out;
  }
}
