// The entities of one frame of the 2D view: gathered from the snapshot into flat arrays (where
// each sits, what it is drawn as and a hash of how it looks, for finding what changed between
// frames), then drawn layer by layer: units as copies of their looks from an atlas (sprites.ts),
// everything else in few batched paths, one per colour.
//
// What a player reads off the field: a unit's shape is its role (a small disc for a worker, a
// square for infantry, a kite for an archer, a triangle for a caster, a long oval for cavalry, a
// wide block with a barrel for siege, swept wings for a flier, a hull for a ship, a star for a
// hero), its body the seat's colour and its core the faction's colour. A building is its
// footprint in the seat's colour with a faction-coloured roof band and a mark of its kind.
// Rings show the selection, bars health (on damaged or selected entities), construction and
// training; a worker carrying something home shows it, a hit flashes white, projectiles fly
// over everything, corpses and rubble lie flat on the ground and fade.
import * as L from '../generated/snapshot_layout.js';
import { CORPSE_DECAY_TICKS, RUBBLE_DECAY_TICKS_MAX } from '../generated/constants.js';
import type { EntityAccessor, SnapshotView } from '../engine/snapshot.js';
import { TILE_PX, VIEW_PER_WORLD } from './camera.js';
import { FOG_FOGGED, FOG_VISIBLE } from './layers.js';
import {
  boxNearView,
  carriedResource,
  healthBarShown,
  HitFlashes,
  LAYER_AIR,
  LAYER_BUILDING,
  LAYER_DECAL,
  LAYER_GROUND,
  LAYER_SHOT,
  layerOf,
  PROGRESS_CONSTRUCTION,
  PROGRESS_NONE,
  progressOf,
} from './marks.js';
import {
  DrawCatalogue,
  KIND_ECONOMY,
  KIND_HALL,
  KIND_HARBOUR,
  KIND_HOUSING,
  KIND_LORE,
  KIND_MILITARY,
  KIND_TOWER,
  KIND_WALL,
  ROLE_ARCHER,
  ROLE_CASTER,
  ROLE_CAVALRY,
  ROLE_FLIER,
  ROLE_HERO,
  ROLE_INFANTRY,
  ROLE_SHIP,
  ROLE_SIEGE,
  ROLE_WORKER,
} from './roles.js';
import { playerRgb, Rgb, shade } from './palette.js';
import { AtlasEntry, SpriteAtlas } from './sprites.js';
import { KeyIndex } from "./key_index";

/** Entities drawn per frame at most; the arrays are sized once. */
export const MAX_DRAWN = 4096;
/** Width of a selection ring. */
const RING_PX = 1.5;
/** Width of the dark outline round a unit's body. */
const OUTLINE_PX = 1.3;
/** How far above its shadow a flier is drawn, in view pixels. */
export const FLY_LIFT = 7;
/** Shape code of a critter (not a role). */
const SHAPE_CRITTER = 255;
const SHAPE_CORPSE = 0;
const SHAPE_RUBBLE = 1;
const SHOT_LINE = 0;
const SHOT_BALL = 1;
const SHOT_GLOW = 2;

// Marks of an entity (eMarks bits).
const M_SELECTED = 1;
const M_FLASH = 2;
const M_REMEMBERED = 4;
const M_INCOMPLETE = 8;
const M_FLIP = 16;
const M_RING_HOSTILE = 32;
const M_RING_NEUTRAL = 64;

const CRITTER_RGB: Rgb = [235, 230, 220];
const BAR_RGB: Rgb[] = [
  [70, 208, 70],
  [230, 192, 48],
  [224, 64, 48],
];
const PROGRESS_RGB: Rgb[] = [
  [0, 0, 0],
  [110, 180, 245], // construction
  [245, 225, 130], // training
];
/** Carried resources by snapshot code: gold, lumber, stone, oil. */
const CARRY_RGB: Rgb[] = [
  [0, 0, 0],
  [250, 206, 40],
  [150, 100, 52],
  [178, 178, 186],
  [34, 26, 44],
];
const RING_CSS = ['rgba(90, 240, 110, 0.95)', 'rgba(250, 80, 60, 0.95)', 'rgba(245, 220, 90, 0.95)'];
/** Projectile colours: a bolt, a ball (cannon, bomb), then one per damage type code (1 slash ... 12 water). */
const SHOT_BOLT = 0;
const SHOT_DARK = 1;
const SHOT_RGB: Rgb[] = [
  [240, 226, 190],
  [36, 32, 30],
  [230, 230, 230], // slash
  [240, 226, 190], // pierce
  [200, 200, 200], // blunt
  [60, 50, 44], // siege
  [255, 140, 40], // fire
  [150, 225, 255], // frost
  [250, 250, 150], // lightning
  [200, 120, 255], // arcane
  [150, 70, 200], // shadow
  [110, 220, 90], // nature
  [255, 230, 120], // holy
  [80, 150, 255], // water
];

export interface SelectionSource {
  has(id: number): boolean;
}

/** What gathering a frame needs besides the snapshot. */
export interface GatherInput {
  fog: ArrayLike<number>;
  mapW: number;
  mapH: number;
  allRevealed: boolean;
  seesThrough: (ownerPlayerId: number) => boolean;
  selection: SelectionSource | null;
  catalogue: DrawCatalogue;
  flashes: HitFlashes;
  nowMs: number;
}

/** 0 healthy, 1 hurt, 2 nearly dead. */
export function barBand(f: number): number {
  return f > 0.6 ? 0 : f > 0.3 ? 1 : 2;
}
const packRgb = (c: Rgb) => (c[0] << 16) | (c[1] << 8) | c[2];
export function unpackRgb(v: number): Rgb {
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

/** A colour under the current light, as a canvas style. */
export type LitStyle = (c: Rgb, alpha?: number) => string;

export class EntityFrame {
  readonly x = new Float32Array(MAX_DRAWN);
  readonly y = new Float32Array(MAX_DRAWN);
  readonly w = new Uint8Array(MAX_DRAWN);
  readonly h = new Uint8Array(MAX_DRAWN);
  readonly layer = new Uint8Array(MAX_DRAWN);
  readonly shape = new Uint8Array(MAX_DRAWN);
  readonly group = new Uint16Array(MAX_DRAWN);
  readonly faction = new Int16Array(MAX_DRAWN);
  readonly hp = new Float32Array(MAX_DRAWN);
  readonly prog = new Float32Array(MAX_DRAWN);
  readonly progKind = new Uint8Array(MAX_DRAWN);
  readonly carry = new Uint8Array(MAX_DRAWN);
  readonly marks = new Uint8Array(MAX_DRAWN);
  readonly fade = new Float32Array(MAX_DRAWN);
  readonly tailX = new Float32Array(MAX_DRAWN);
  readonly tailY = new Float32Array(MAX_DRAWN);
  /** A selected building's rally flag in view pixels (NaN without one). */
  readonly rallyX = new Float32Array(MAX_DRAWN);
  readonly rallyY = new Float32Array(MAX_DRAWN);
  readonly id = new Float64Array(MAX_DRAWN);
  readonly state = new Int32Array(MAX_DRAWN);
  /** Pixels an entity may touch: x0, y0, x1, y1. */
  readonly box = new Float32Array(MAX_DRAWN * 4);
  /** Which entities the current piece of the frame draws. */
  readonly sel = new Uint8Array(MAX_DRAWN);
  count = 0;
  /** Of this frame's entities: living units, those walking, projectiles (for measurements). */
  units = 0;
  unitsMoving = 0;
  shots = 0;
  /** Body colour groups (packed colour * 4 + building fade) and faction colours (packed). */
  private readonly groupIndex = new KeyIndex();
  private readonly factionIndex = new KeyIndex();
  get groupKeys(): readonly number[] {
    return this.groupIndex.keys;
  }
  get factionKeys(): readonly number[] {
    return this.factionIndex.keys;
  }
  private readonly progress: [number, number] = [0, 0];
  private readonly raceFaction = new Map<number, number>();

  /** The faction colour group of an entity's race, looked up once per race and frame. */
  private factionByRace(view: SnapshotView, e: EntityAccessor, catalogue: DrawCatalogue): number {
    const hash = view.core[e.offset + L.CORE_RACE_HASH] ?? 0;
    let g = this.raceFaction.get(hash);
    if (g === undefined) {
      g = this.factionOf(catalogue.factionRgb(e.race));
      this.raceFaction.set(hash, g);
    }
    return g;
  }

  private factionOf(c: Rgb | null): number {
    if (!c) return -1;
    return this.factionIndex.of(packRgb(c));
  }

  /** 2 seen now, 1 remembered (buildings only), 0 not shown. */
  private static shownAs(inp: GatherInput, ownerId: number, gridX: number, gridY: number, building: boolean): number {
    if (inp.allRevealed || inp.seesThrough(ownerId)) return 2;
    if (gridX < 0 || gridY < 0 || gridX >= inp.mapW || gridY >= inp.mapH) return 0;
    const s = inp.fog[gridY * inp.mapW + gridX];
    return s === FOG_VISIBLE ? 2 : building && s === FOG_FOGGED ? 1 : 0;
  }

  /** Collects the entities near the view (camera at cx, cy; view vw x vh) with what they are drawn as. */
  gather(view: SnapshotView, cx: number, cy: number, vw: number, vh: number, inp: GatherInput): void {
    const P = TILE_PX;
    this.groupIndex.clear();
    this.factionIndex.clear();
    this.raceFaction.clear();
    inp.flashes.beginFrame();
    let n = 0;
    this.units = 0;
    this.unitsMoving = 0;
    this.shots = 0;
    view.forEachEntity((e) => {
      if (n >= MAX_DRAWN || !this.gatherOne(view, e, n, cx, cy, vw, vh, inp, P)) return;
      const layer = this.layer[n];
      if (layer === LAYER_SHOT) this.shots++;
      else if ((layer === LAYER_GROUND || layer === LAYER_AIR) && this.shape[n] !== SHAPE_CRITTER) {
        this.units++;
        if (e.animationState === L.ANIM_WALK) this.unitsMoving++;
      }
      n++;
    });
    this.count = n;
  }

  private gatherOne(view: SnapshotView, e: EntityAccessor, n: number, cx: number, cy: number, vw: number, vh: number, inp: GatherInput, P: number): boolean {
    const x = e.x * VIEW_PER_WORLD - cx;
    const y = e.y * VIEW_PER_WORLD - cy;
    const projectile = e.isProjectile;
    const rubble = e.rubbleDecay;
    let gw = Math.max(1, Math.min(16, e.gridWidth));
    let gh = Math.max(1, Math.min(16, e.gridHeight));
    if (rubble !== null) {
      gw = Math.max(1, Math.min(16, e.side(L.SIDE_RUBBLE, L.RUBBLE_WIDTH) ?? gw));
      gh = Math.max(1, Math.min(16, e.side(L.SIDE_RUBBLE, L.RUBBLE_HEIGHT) ?? gh));
    }
    // A quick test on the footprint first (a margin for what reaches past it), the exact box below.
    if (!boxNearView(x, y, x + gw * P, y + gh * P, vw, vh, 2 * P)) return false;
    const building = e.isBuilding;
    const owner = e.ownerPlayerId;
    const shown = EntityFrame.shownAs(inp, owner, projectile ? Math.floor(e.x / 32) : e.gridX + (gw >> 1), projectile ? Math.floor(e.y / 32) : e.gridY + (gh >> 1), building || rubble !== null);
    if (shown === 0) return false;
    const remembered = shown === 1;
    const layer = layerOf(e);
    const id = e.entityId;
    const selected = inp.selection !== null && inp.selection.has(id);
    let marks = 0;
    if (selected) marks |= M_SELECTED;
    if (remembered) marks |= M_REMEMBERED;
    if (owner < 0 || owner >= 8) marks |= M_RING_NEUTRAL;
    else if (!inp.seesThrough(owner)) marks |= M_RING_HOSTILE;
    let shape = 0;
    let key = 0;
    let faction = -1;
    let fade = 1;
    let tailX = 0;
    let tailY = 0;
    const critter = e.isCritter;
    if (layer === LAYER_DECAL) {
      shape = e.isCorpse ? SHAPE_CORPSE : SHAPE_RUBBLE;
      const left = e.isCorpse ? (e.corpseDecay ?? 0) / CORPSE_DECAY_TICKS : (rubble ?? 0) / RUBBLE_DECAY_TICKS_MAX;
      fade = Math.max(1, Math.min(8, Math.round(Math.min(1, left * 2) * 8))) / 8;
      key = packRgb(playerRgb(owner));
    } else if (layer === LAYER_SHOT) {
      const type = e.side(L.SIDE_PROJECTILES, L.PROJ_TYPE) ?? 0;
      const dmg = e.side(L.SIDE_PROJECTILES, L.PROJ_DAMAGE_TYPE) ?? 0;
      if (type === 4) {
        shape = SHOT_GLOW;
        key = dmg >= 1 && dmg <= 12 ? 1 + dmg : SHOT_BOLT;
      } else if (type >= 1 && type <= 3) {
        shape = SHOT_BALL;
        key = SHOT_DARK;
      } else {
        shape = SHOT_LINE;
        key = SHOT_BOLT;
      }
      // The tail points back from the target.
      const target = e.side(L.SIDE_PROJECTILES, L.PROJ_TARGET) ?? -1;
      const t = target >= 0 ? view.entity(target) : null;
      if (t) {
        const tx = (t.x + (Math.max(1, t.gridWidth) * 32) / 2) * VIEW_PER_WORLD - cx;
        const ty = (t.y + (Math.max(1, t.gridHeight) * 32) / 2) * VIEW_PER_WORLD - cy;
        const d = Math.hypot(tx - x, ty - y);
        if (d > 0.5) {
          tailX = Math.round(((x - tx) / d) * 6);
          tailY = Math.round(((y - ty) / d) * 6);
        }
      }
    } else {
      if (building) {
        shape = inp.catalogue.codeByHash(e.typeHash, true, e);
        if (e.isIncomplete) marks |= M_INCOMPLETE;
        key = packRgb(playerRgb(owner)) * 4 + ((e.isIncomplete ? 1 : 0) | (remembered ? 2 : 0));
      } else if (critter) {
        shape = SHAPE_CRITTER;
        key = packRgb(CRITTER_RGB) * 4;
      } else {
        shape = e.isHero ? ROLE_HERO : inp.catalogue.codeByHash(e.typeHash, false, e);
        if (e.isNaval && shape !== ROLE_SHIP && shape !== ROLE_HERO) shape = ROLE_SHIP;
        if (e.isFlying && shape !== ROLE_FLIER && shape !== ROLE_HERO) shape = ROLE_FLIER;
        key = packRgb(playerRgb(owner)) * 4;
        if (shape === ROLE_SHIP && Math.cos(e.rotation) < -0.2) marks |= M_FLIP;
      }
      if (!critter) faction = this.factionByRace(view, e, inp.catalogue);
      if (!remembered && !critter && inp.flashes.flashing(id, e.hp, inp.nowMs)) marks |= M_FLASH;
    }
    const hp = healthBarShown(e, selected, remembered) ? Math.max(0, Math.min(1, e.hp / e.maxHp)) : -1;
    const [progKind, prog] = progressOf(e, remembered, this.progress);
    const carry = layer === LAYER_GROUND ? carriedResource(e) : 0;

    this.x[n] = x;
    this.y[n] = y;
    this.w[n] = gw;
    this.h[n] = gh;
    this.layer[n] = layer;
    this.shape[n] = shape;
    this.group[n] = layer === LAYER_SHOT ? key : this.groupIndex.of(key);
    this.faction[n] = faction;
    this.hp[n] = hp;
    this.prog[n] = prog;
    this.progKind[n] = progKind;
    this.carry[n] = carry;
    this.marks[n] = marks;
    this.fade[n] = fade;
    this.tailX[n] = tailX;
    this.tailY[n] = tailY;
    this.id[n] = id;
    // A selected building of the player's side shows where its units gather.
    let fx = NaN;
    let fy = NaN;
    if (building && selected && !remembered && inp.seesThrough(owner)) {
      const rp = e.rallyPoint;
      if (rp && (rp.x !== 0 || rp.y !== 0) && !(rp.x >= e.gridX && rp.x < e.gridX + gw && rp.y >= e.gridY && rp.y < e.gridY + gh)) {
        fx = rp.x * P + P / 2 - cx;
        fy = rp.y * P + P / 2 - cy;
      }
    }
    this.rallyX[n] = fx;
    this.rallyY[n] = fy;
    let st = Math.imul(0x811c9dc5 ^ Math.round(x * 8), 16777619);
    st = Math.imul(st ^ Math.round(y * 8), 16777619);
    st = Math.imul(st ^ (key + layer * 131 + shape * 1031 + gw * 7 + gh), 16777619);
    st = Math.imul(st ^ (marks | (carry << 8) | (progKind << 12) | ((faction + 1) << 16)), 16777619);
    st = Math.imul(st ^ Math.round(prog * 512) ^ (Math.round(fade * 8) << 10) ^ ((tailX + 8) << 14) ^ ((tailY + 8) << 19), 16777619);
    st = Math.imul(st ^ Math.round(hp * 1000), 16777619);
    this.state[n] = Number.isNaN(fx) ? st : Math.imul(st ^ Math.round(fx) ^ (Math.round(fy) << 12), 16777619);

    const b = n * 4;
    if (layer === LAYER_BUILDING || (layer === LAYER_DECAL && shape === SHAPE_RUBBLE)) {
      this.box[b] = x - 2;
      this.box[b + 1] = y - 7;
      this.box[b + 2] = x + gw * P + 4;
      this.box[b + 3] = y + gh * P + 5;
      if (!Number.isNaN(fx)) {
        this.box[b] = Math.min(this.box[b]!, fx - 4);
        this.box[b + 1] = Math.min(this.box[b + 1]!, fy - 13);
        this.box[b + 2] = Math.max(this.box[b + 2]!, fx + 9);
        this.box[b + 3] = Math.max(this.box[b + 3]!, fy + 4);
      }
    } else if (layer === LAYER_SHOT) {
      this.box[b] = x - 9;
      this.box[b + 1] = y - 9;
      this.box[b + 2] = x + 9;
      this.box[b + 3] = y + 9;
    } else {
      const r = this.radius(n);
      const mx = x + (gw * P) / 2;
      const my = y + (gh * P) / 2;
      const lift = layer === LAYER_AIR ? FLY_LIFT : 0;
      const half = Math.max(1.7 * r + 4, 10);
      this.box[b] = mx - half;
      this.box[b + 1] = my - lift - 1.45 * r - 9;
      this.box[b + 2] = mx + half;
      this.box[b + 3] = my + 1.2 * r + 5;
    }
    return boxNearView(this.box[b]!, this.box[b + 1]!, this.box[b + 2]!, this.box[b + 3]!, vw, vh, 0);
  }

  private readonly atlas = new SpriteAtlas();
  /** Units of the current layer drawn with paths (their look is not in the atlas image yet). */
  private readonly pathed = new Uint8Array(MAX_DRAWN);

  /** The atlas entry of unit i's look (role, size, seat colour, faction colour, facing, flash). */
  private lookOf(i: number, lit: LitStyle): AtlasEntry | null {
    const shape = this.shape[i]!;
    const w = Math.min(4, this.w[i]!);
    const h = Math.min(4, this.h[i]!);
    const m = this.marks[i]!;
    const flip = (m & M_FLIP) !== 0;
    const flash = (m & M_FLASH) !== 0;
    const code = (shape === SHAPE_CRITTER ? 15 : shape) | (((w - 1) * 4 + (h - 1)) << 4) | ((flip ? 1 : 0) << 8) | ((flash ? 1 : 0) << 9);
    const colour = Math.floor(this.groupKeys[this.group[i]!]! / 4);
    const fac = this.faction[i]! >= 0 ? this.factionKeys[this.faction[i]!]! : -1;
    const key = colour * 1024 + code;
    const found = this.atlas.find(key, fac);
    if (found) return found;
    const r = this.radius(i);
    const extent = { half: Math.ceil(1.7 * r + 3), top: Math.ceil(1.65 * r + 3), bottom: Math.ceil(1.3 * r + 3) };
    return this.atlas.entry(key, fac, extent, (ctx, cx, cy) =>
      paintLook(ctx, shape, cx, cy, r, unpackRgb(colour), fac >= 0 ? unpackRgb(fac) : null, flip, flash, lit),
    );
  }

  radius(i: number): number {
    if (this.shape[i] === SHAPE_CRITTER && this.layer[i] === LAYER_GROUND) return 3;
    return Math.max(5, (Math.min(this.w[i]!, this.h[i]!) * TILE_PX) / 2 - 1.5);
  }

  private centre(i: number): [number, number] {
    const P = TILE_PX;
    this.c[0] = this.x[i]! + (this.w[i]! * P) / 2;
    this.c[1] = this.y[i]! + (this.h[i]! * P) / 2 - (this.layer[i] === LAYER_AIR ? FLY_LIFT : 0);
    return this.c;
  }
  private readonly c: [number, number] = [0, 0];

  private any(test: (i: number) => boolean): boolean {
    for (let i = 0; i < this.count; i++) if (this.sel[i] && test(i)) return true;
    return false;
  }

  /** Draws the selected (sel) entities, layer by layer; `lightKey` says when lit colours change. */
  draw(ctx: CanvasRenderingContext2D, lit: LitStyle, lightKey = 0): void {
    if (this.count === 0) return;
    this.atlas.useLight(lightKey);
    this.drawDecals(ctx);
    this.drawRings(ctx);
    this.drawShadows(ctx);
    this.drawBuildings(ctx, lit);
    this.drawUnits(ctx, lit, LAYER_GROUND);
    this.drawUnits(ctx, lit, LAYER_AIR);
    this.drawShots(ctx, lit);
    this.drawBars(ctx, lit);
    this.atlas.refresh();
  }

  /** Corpses and rubble, batched by how far they have faded (eighths). */
  private drawDecals(ctx: CanvasRenderingContext2D): void {
    const P = TILE_PX;
    const n = this.count;
    if (!this.any((i) => this.layer[i] === LAYER_DECAL)) return;
    const isD = (i: number, bucket: number, shape: number) =>
      this.sel[i] === 1 && this.layer[i] === LAYER_DECAL && this.shape[i] === shape && Math.round(this.fade[i]! * 8) === bucket;
    for (let bucket = 1; bucket <= 8; bucket++) {
      ctx.globalAlpha = bucket / 8;
      for (const shape of [SHAPE_RUBBLE, SHAPE_CORPSE]) {
        let has = false;
        for (let i = 0; i < n && !has; i++) has = isD(i, bucket, shape);
        if (!has) continue;
        for (let pass = 0; pass < 2; pass++) {
          ctx.beginPath();
          for (let i = 0; i < n; i++) {
            if (!isD(i, bucket, shape)) continue;
            const x = this.x[i]!;
            const y = this.y[i]!;
            const w = this.w[i]! * P;
            const h = this.h[i]! * P;
            if (shape === SHAPE_RUBBLE) {
              if (pass === 0) {
                ctx.rect(x + 1, y + 2, w - 2, h - 3);
                continue;
              }
              const id = this.id[i]!;
              for (let k = 0; k < 3 + this.w[i]! * 2; k++) {
                const u = ((id * 7 + k * 13) % 17) / 17;
                const v = ((id * 11 + k * 5) % 19) / 19;
                ctx.rect(x + 2 + u * (w - 8), y + 3 + v * (h - 8), 4 + (k % 3), 3 + (k % 2));
              }
            } else {
              const mx = x + w / 2;
              const my = y + h / 2 + 2;
              const r = Math.max(4, Math.min(w, h) / 2 - 3);
              if (pass === 0) {
                ctx.moveTo(mx + r * 1.2, my);
                ctx.ellipse(mx, my, r * 1.2, r * 0.55, 0, 0, Math.PI * 2);
              } else {
                // Crossed bones.
                ctx.moveTo(mx - r * 0.7, my - r * 0.35);
                ctx.lineTo(mx + r * 0.7, my + r * 0.35);
                ctx.moveTo(mx + r * 0.7, my - r * 0.35);
                ctx.lineTo(mx - r * 0.7, my + r * 0.35);
              }
            }
          }
          if (shape === SHAPE_RUBBLE) {
            ctx.fillStyle = pass === 0 ? 'rgba(30, 24, 20, 0.55)' : '#7d766c';
            ctx.fill();
          } else if (pass === 0) {
            ctx.fillStyle = 'rgba(90, 24, 18, 0.7)';
            ctx.fill();
          } else {
            ctx.strokeStyle = 'rgba(232, 224, 204, 0.9)';
            ctx.lineWidth = 1.2;
            ctx.stroke();
          }
        }
      }
    }
    ctx.globalAlpha = 1;
  }

  /** Selection rings: per relation one even-odd fill of an outer and an inner outline (cheaper than a stroke). */
  private drawRings(ctx: CanvasRenderingContext2D): void {
    const P = TILE_PX;
    const n = this.count;
    if (!this.any((i) => (this.marks[i]! & M_SELECTED) !== 0)) return;
    const T = RING_PX;
    const image = this.atlas.image;
    for (let c = 0; c < 3; c++) {
      const want = c === 0 ? 0 : c === 1 ? M_RING_HOSTILE : M_RING_NEUTRAL;
      ctx.fillStyle = RING_CSS[c]!;
      ctx.beginPath();
      let any = false;
      for (let i = 0; i < n; i++) {
        const m = this.marks[i]!;
        if (!this.sel[i] || !(m & M_SELECTED) || (m & (M_RING_HOSTILE | M_RING_NEUTRAL)) !== want) continue;
        const x = this.x[i]!;
        const y = this.y[i]!;
        if (this.layer[i] === LAYER_BUILDING) {
          const w = this.w[i]! * P;
          const h = this.h[i]! * P;
          ctx.rect(x - 1, y - 1, w + 2, h + 2);
          ctx.rect(x - 1 + T, y - 1 + T, w + 2 - 2 * T, h + 2 - 2 * T);
          any = true;
          continue;
        }
        const r = this.radius(i);
        const mx = x + (this.w[i]! * P) / 2;
        const my = y + (this.h[i]! * P) / 2 + r * 0.55;
        const rx = r * 1.45 + 1.75;
        const ry = r * 0.75 + 1.75;
        // A unit's ring is a look of the atlas too, by relation and size.
        const size = (Math.min(4, this.w[i]!) - 1) * 4 + (Math.min(4, this.h[i]!) - 1) + (this.shape[i] === SHAPE_CRITTER ? 16 : 0);
        const ringKey = -1 - (c * 64 + size);
        let e = this.atlas.find(ringKey, 0);
        if (!e) {
          const style = RING_CSS[c]!;
          const half = Math.ceil(rx + 1);
          e = this.atlas.entry(ringKey, 0, { half, top: Math.ceil(ry + 1), bottom: Math.ceil(ry + 1) }, (g, ex, ey) => {
            g.fillStyle = style;
            g.beginPath();
            g.ellipse(ex, ey, rx, ry, 0, 0, Math.PI * 2);
            g.ellipse(ex, ey, rx - T, ry - T, 0, 0, Math.PI * 2);
            g.fill('evenodd');
          }) ?? undefined;
        }
        if (e && image && this.atlas.ready(e)) {
          ctx.drawImage(image, e.sx, e.sy, e.w, e.h, Math.round(mx) - e.ox, Math.round(my) - e.oy, e.w, e.h);
          continue;
        }
        ctx.moveTo(mx + rx, my);
        ctx.ellipse(mx, my, rx, ry, 0, 0, Math.PI * 2);
        ctx.moveTo(mx + rx - T, my);
        ctx.ellipse(mx, my, rx - T, ry - T, 0, 0, Math.PI * 2);
        any = true;
      }
      if (any) ctx.fill('evenodd');
    }
  }


  private drawShadows(ctx: CanvasRenderingContext2D): void {
    const P = TILE_PX;
    const n = this.count;
    ctx.fillStyle = 'rgba(0, 0, 0, 0.35)';
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      if (!this.sel[i]) continue;
      const layer = this.layer[i];
      const x = this.x[i]!;
      const y = this.y[i]!;
      if (layer === LAYER_BUILDING) {
        if ((this.groupKeys[this.group[i]!]! & 3) !== 0) continue; // faded buildings cast theirs below
        ctx.rect(x + 3, y + 4, this.w[i]! * P - 2, this.h[i]! * P - 2);
      } else if (layer === LAYER_AIR) {
        // Fliers cast a shadow below them; a unit on the ground stands on its outline.
        const r = this.radius(i);
        const mx = x + (this.w[i]! * P) / 2 + 1;
        const my = y + (this.h[i]! * P) / 2 + r * 0.7 + 2;
        ctx.moveTo(mx + r * 0.9, my);
        ctx.ellipse(mx, my, r * 0.9, r * 0.45, 0, 0, Math.PI * 2);
      }
    }
    ctx.fill();
  }

  private drawBuildings(ctx: CanvasRenderingContext2D, lit: LitStyle): void {
    const P = TILE_PX;
    const n = this.count;
    const groups = this.groupKeys.length;
    const isB = (i: number) => this.sel[i] === 1 && this.layer[i] === LAYER_BUILDING;
    if (!this.any((i) => this.layer[i] === LAYER_BUILDING)) return;
    for (let gi = 0; gi < groups; gi++) {
      const key = this.groupKeys[gi]!;
      let has = false;
      for (let i = 0; i < n && !has; i++) has = isB(i) && this.group[i] === gi;
      if (!has) continue;
      const fade = key & 3;
      const colour = unpackRgb(Math.floor(key / 4));
      ctx.globalAlpha = (fade & 1 ? 0.6 : 1) * (fade & 2 ? 0.55 : 1);
      for (let layer = 0; layer < 3; layer++) {
        if (layer === 0 && fade === 0) continue; // drawn with the other shadows
        ctx.fillStyle = layer === 0 ? 'rgba(0, 0, 0, 0.35)' : lit(shade(colour, layer === 1 ? -0.45 : -0.1));
        ctx.beginPath();
        for (let i = 0; i < n; i++) {
          if (!isB(i) || this.group[i] !== gi) continue;
          const x = this.x[i]!;
          const y = this.y[i]!;
          const w = this.w[i]! * P;
          const h = this.h[i]! * P;
          if (layer === 0) ctx.rect(x + 3, y + 4, w - 2, h - 2);
          else if (layer === 1) ctx.rect(x + 1, y + 1, w - 2, h - 2);
          else ctx.rect(x + 4, y + 3, w - 8, h - 10);
        }
        ctx.fill();
      }
      // The roof band: the faction's colour where it is known, else a highlight of the seat's.
      ctx.fillStyle = lit(shade(colour, 0.35));
      ctx.beginPath();
      for (let i = 0; i < n; i++) if (isB(i) && this.group[i] === gi && this.faction[i]! < 0) ctx.rect(this.x[i]! + 4, this.y[i]! + 3, this.w[i]! * P - 8, 3);
      ctx.fill();
      for (let f = 0; f < this.factionKeys.length; f++) {
        let hasF = false;
        for (let i = 0; i < n && !hasF; i++) hasF = isB(i) && this.group[i] === gi && this.faction[i] === f;
        if (!hasF) continue;
        ctx.fillStyle = lit(unpackRgb(this.factionKeys[f]!));
        ctx.beginPath();
        for (let i = 0; i < n; i++) if (isB(i) && this.group[i] === gi && this.faction[i] === f) ctx.rect(this.x[i]! + 4, this.y[i]! + 3, this.w[i]! * P - 8, 3);
        ctx.fill();
      }
      // Scaffolding over what is still being built.
      if (fade & 1) {
        ctx.strokeStyle = 'rgba(60, 42, 24, 0.8)';
        ctx.lineWidth = 1;
        ctx.beginPath();
        for (let i = 0; i < n; i++) {
          if (!isB(i) || this.group[i] !== gi) continue;
          const x = this.x[i]! + 1;
          const y = this.y[i]! + 1;
          const w = this.w[i]! * P - 2;
          const h = this.h[i]! * P - 2;
          for (let k = 5; k < w + h; k += 6) {
            ctx.moveTo(x + Math.min(k, w), y + Math.max(0, k - w));
            ctx.lineTo(x + Math.max(0, k - h), y + Math.min(k, h));
          }
        }
        ctx.stroke();
      }
      ctx.strokeStyle = 'rgba(10, 8, 6, 0.9)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let i = 0; i < n; i++) if (isB(i) && this.group[i] === gi) ctx.rect(this.x[i]! + 1.5, this.y[i]! + 1.5, this.w[i]! * P - 3, this.h[i]! * P - 3);
      ctx.stroke();
    }
    ctx.globalAlpha = 1;
    // Kind marks, light on the roof.
    for (let faded = 0; faded < 2; faded++) {
      ctx.strokeStyle = faded ? 'rgba(245, 236, 212, 0.45)' : 'rgba(245, 236, 212, 0.9)';
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!isB(i) || ((this.groupKeys[this.group[i]!]! & 3) !== 0) !== (faded === 1)) continue;
        const w = this.w[i]! * P;
        const h = this.h[i]! * P;
        kindMark(ctx, this.shape[i]!, this.x[i]! + w / 2, this.y[i]! + h / 2 + 1, Math.max(2.5, Math.min(w, h) * 0.22));
      }
      ctx.stroke();
    }
  }

  private drawUnits(ctx: CanvasRenderingContext2D, lit: LitStyle, layer: number): void {
    const n = this.count;
    const isU = (i: number) => this.sel[i] === 1 && this.layer[i] === layer;
    if (!this.any((i) => this.layer[i] === layer)) return;
    // Units whose look is in the atlas image are one copy each; the others (looks painted this
    // frame) are drawn with paths below.
    const P = TILE_PX;
    const image = this.atlas.image;
    for (let i = 0; i < n; i++) {
      if (!isU(i)) continue;
      this.pathed[i] = 1;
      const e = this.lookOf(i, lit);
      if (!e || !image || !this.atlas.ready(e)) continue;
      this.pathed[i] = 0;
      const cx = Math.round(this.x[i]! + (this.w[i]! * P) / 2);
      const cy = Math.round(this.y[i]! + (this.h[i]! * P) / 2 - (layer === LAYER_AIR ? FLY_LIFT : 0));
      ctx.drawImage(image, e.sx, e.sy, e.w, e.h, cx - e.ox, cy - e.oy, e.w, e.h);
    }
    const isP = (i: number) => isU(i) && this.pathed[i] === 1;
    // Bodies: one dark path of every outline (each body a little larger, cheaper than a stroke),
    // then one filled path per seat colour over it.
    ctx.fillStyle = 'rgba(8, 6, 4, 0.95)';
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      if (!isP(i)) continue;
      const [cx, cy] = this.centre(i);
      bodyPath(ctx, this.shape[i]!, cx, cy, this.radius(i) + OUTLINE_PX, (this.marks[i]! & M_FLIP) !== 0);
    }
    ctx.fill();
    for (let gi = 0; gi < this.groupKeys.length; gi++) {
      let has = false;
      for (let i = 0; i < n && !has; i++) has = isP(i) && this.group[i] === gi;
      if (!has) continue;
      ctx.fillStyle = lit(unpackRgb(Math.floor(this.groupKeys[gi]! / 4)));
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!isP(i) || this.group[i] !== gi) continue;
        const [cx, cy] = this.centre(i);
        bodyPath(ctx, this.shape[i]!, cx, cy, this.radius(i), (this.marks[i]! & M_FLIP) !== 0);
      }
      ctx.fill();
    }
    // Cores in the faction's colour.
    for (let f = 0; f < this.factionKeys.length; f++) {
      let has = false;
      for (let i = 0; i < n && !has; i++) has = isP(i) && this.faction[i] === f;
      if (!has) continue;
      ctx.fillStyle = lit(unpackRgb(this.factionKeys[f]!));
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!isP(i) || this.faction[i] !== f) continue;
        const [cx, cy] = this.centre(i);
        // A square: as readable as a disc at this size, and cheaper to fill.
        const r = this.radius(i) * (this.shape[i] === ROLE_WORKER ? 0.3 : 0.36);
        const oy = this.shape[i] === ROLE_CASTER ? r * 0.6 : 0;
        ctx.rect(Math.round(cx - r), Math.round(cy + oy - r), Math.round(2 * r), Math.round(2 * r));
      }
      ctx.fill();
    }
    // A siege engine's barrel.
    ctx.strokeStyle = 'rgba(20, 16, 12, 0.95)';
    ctx.lineWidth = 2;
    ctx.beginPath();
    let details = false;
    for (let i = 0; i < n; i++) {
      if (!isP(i)) continue;
      const s = this.shape[i];
      if (s !== ROLE_SIEGE) continue;
      const [cx, cy] = this.centre(i);
      const r = this.radius(i);
      ctx.moveTo(cx + r * 0.3, cy - r * 0.2);
      ctx.lineTo(cx + r * 1.5, cy - r * 0.85);
      details = true;
    }
    if (details) ctx.stroke();
    // Heroes wear a gold ring.
    if (this.any((i) => this.layer[i] === layer && this.pathed[i] === 1 && this.shape[i] === ROLE_HERO)) {
      ctx.strokeStyle = 'rgba(255, 214, 80, 0.95)';
      ctx.lineWidth = 1.2;
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!isP(i) || this.shape[i] !== ROLE_HERO) continue;
        const [cx, cy] = this.centre(i);
        const r = this.radius(i) * 1.6;
        ctx.moveTo(cx + r, cy);
        ctx.arc(cx, cy, r, 0, Math.PI * 2);
      }
      ctx.stroke();
    }
    // What workers carry home.
    for (let res = 1; res < CARRY_RGB.length; res++) {
      let has = false;
      for (let i = 0; i < n && !has; i++) has = isU(i) && this.carry[i] === res;
      if (!has) continue;
      ctx.fillStyle = lit(CARRY_RGB[res]!);
      ctx.strokeStyle = res === 4 ? 'rgba(220, 210, 240, 0.9)' : 'rgba(10, 8, 6, 0.9)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!isU(i) || this.carry[i] !== res) continue;
        const [cx, cy] = this.centre(i);
        const r = this.radius(i);
        ctx.rect(cx + r * 0.45, cy - r * 0.95, 5, 4);
      }
      ctx.fill();
      ctx.stroke();
    }
    // Hits flash white.
    if (this.any((i) => this.layer[i] === layer && this.pathed[i] === 1 && (this.marks[i]! & M_FLASH) !== 0)) {
      ctx.fillStyle = 'rgba(255, 255, 255, 0.75)';
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!isP(i) || !(this.marks[i]! & M_FLASH)) continue;
        const [cx, cy] = this.centre(i);
        bodyPath(ctx, this.shape[i]!, cx, cy, this.radius(i), (this.marks[i]! & M_FLIP) !== 0);
      }
      ctx.fill();
    }
  }

  private drawShots(ctx: CanvasRenderingContext2D, lit: LitStyle): void {
    const n = this.count;
    if (!this.any((i) => this.layer[i] === LAYER_SHOT)) return;
    for (let c = 0; c < SHOT_RGB.length; c++) {
      for (let style = SHOT_LINE; style <= SHOT_GLOW; style++) {
        let has = false;
        for (let i = 0; i < n && !has; i++) has = this.sel[i] === 1 && this.layer[i] === LAYER_SHOT && this.group[i] === c && this.shape[i] === style;
        if (!has) continue;
        const colour = SHOT_RGB[c]!;
        ctx.beginPath();
        for (let i = 0; i < n; i++) {
          if (!this.sel[i] || this.layer[i] !== LAYER_SHOT || this.group[i] !== c || this.shape[i] !== style) continue;
          const x = this.x[i]!;
          const y = this.y[i]!;
          if (style === SHOT_LINE) {
            ctx.moveTo(x + this.tailX[i]!, y + this.tailY[i]!);
            ctx.lineTo(x, y);
          } else {
            const r = style === SHOT_GLOW ? 2.6 : 2.2;
            ctx.moveTo(x + r, y);
            ctx.arc(x, y, r, 0, Math.PI * 2);
          }
        }
        if (style === SHOT_LINE) {
          ctx.strokeStyle = lit(colour);
          ctx.lineWidth = 1.5;
          ctx.stroke();
        } else {
          ctx.fillStyle = lit(colour);
          ctx.fill();
          ctx.strokeStyle = style === SHOT_GLOW ? lit(colour, 0.45) : 'rgba(230, 220, 200, 0.7)';
          ctx.lineWidth = style === SHOT_GLOW ? 3 : 1;
          ctx.stroke();
        }
      }
    }
  }

  private readonly bar: [number, number, number] = [0, 0, 0];
  /** Where entity i's health bar sits: x, y, width. */
  private barAt(i: number): [number, number, number] {
    const P = TILE_PX;
    const x = this.x[i]!;
    const y = this.y[i]!;
    const w = this.w[i]! * P;
    if (this.layer[i] === LAYER_BUILDING) {
      this.bar[0] = x + 2;
      this.bar[1] = y - 5;
      this.bar[2] = w - 4;
    } else {
      const r = this.radius(i);
      const [cx, cy] = this.centre(i);
      const bw = Math.max(14, Math.round(r * 2.4));
      this.bar[0] = cx - bw / 2;
      this.bar[1] = cy - r * 1.45 - 5;
      this.bar[2] = bw;
    }
    return this.bar;
  }

  private drawBars(ctx: CanvasRenderingContext2D, lit: LitStyle): void {
    const P = TILE_PX;
    const n = this.count;
    // Rally flags of selected buildings: a line from the building, a pole and a pennant.
    if (this.any((i) => !Number.isNaN(this.rallyX[i]!))) {
      ctx.strokeStyle = 'rgba(245, 236, 212, 0.55)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        const fx = this.rallyX[i]!;
        if (!this.sel[i] || Number.isNaN(fx)) continue;
        ctx.moveTo(this.x[i]! + (this.w[i]! * P) / 2, this.y[i]! + (this.h[i]! * P) / 2);
        ctx.lineTo(fx, this.rallyY[i]!);
        ctx.moveTo(fx, this.rallyY[i]! + 2);
        ctx.lineTo(fx, this.rallyY[i]! - 11);
      }
      ctx.stroke();
      for (let gi = 0; gi < this.groupKeys.length; gi++) {
        ctx.fillStyle = lit(unpackRgb(Math.floor(this.groupKeys[gi]! / 4)));
        ctx.beginPath();
        let any = false;
        for (let i = 0; i < n; i++) {
          const fx = this.rallyX[i]!;
          if (!this.sel[i] || Number.isNaN(fx) || this.group[i] !== gi) continue;
          const fy = this.rallyY[i]!;
          ctx.moveTo(fx, fy - 11);
          ctx.lineTo(fx + 8, fy - 8);
          ctx.lineTo(fx, fy - 5);
          ctx.closePath();
          any = true;
        }
        if (any) ctx.fill();
      }
    }
    // Health: one path of backs, one per bar colour.
    if (this.any((i) => this.hp[i]! >= 0)) {
      ctx.fillStyle = 'rgba(0, 0, 0, 0.75)';
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!this.sel[i] || this.hp[i]! < 0) continue;
        const [x, y, w] = this.barAt(i);
        ctx.rect(x - 1, y - 1, w + 2, 4);
      }
      ctx.fill();
      for (let band = 0; band < 3; band++) {
        ctx.fillStyle = lit(BAR_RGB[band]!);
        ctx.beginPath();
        for (let i = 0; i < n; i++) {
          if (!this.sel[i]) continue;
          const f = this.hp[i]!;
          if (f < 0 || barBand(f) !== band) continue;
          const [x, y, w] = this.barAt(i);
          ctx.rect(x, y, Math.max(1, Math.round(w * f)), 2);
        }
        ctx.fill();
      }
    }
    // Construction and training, across the bottom of the footprint.
    if (!this.any((i) => this.progKind[i] !== PROGRESS_NONE)) return;
    ctx.fillStyle = 'rgba(0, 0, 0, 0.8)';
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      if (!this.sel[i] || this.progKind[i] === PROGRESS_NONE) continue;
      ctx.rect(this.x[i]! + 3, this.y[i]! + this.h[i]! * P - 7, this.w[i]! * P - 6, 5);
    }
    ctx.fill();
    for (let k = PROGRESS_CONSTRUCTION; k < PROGRESS_RGB.length; k++) {
      ctx.fillStyle = lit(PROGRESS_RGB[k]!);
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!this.sel[i] || this.progKind[i] !== k) continue;
        const w = this.w[i]! * P - 8;
        ctx.rect(this.x[i]! + 4, this.y[i]! + this.h[i]! * P - 6, Math.max(1, Math.round(w * this.prog[i]!)), 3);
      }
      ctx.fill();
    }
  }
}

/** One unit look as the path drawing makes it: outline, body, faction core, details, flash. */
function paintLook(ctx: CanvasRenderingContext2D, role: number, cx: number, cy: number, r: number, body: Rgb, faction: Rgb | null, flip: boolean, flash: boolean, lit: LitStyle): void {
  ctx.fillStyle = 'rgba(8, 6, 4, 0.95)';
  ctx.beginPath();
  bodyPath(ctx, role, cx, cy, r + OUTLINE_PX, flip);
  ctx.fill();
  ctx.fillStyle = lit(body);
  ctx.beginPath();
  bodyPath(ctx, role, cx, cy, r, flip);
  ctx.fill();
  if (role !== SHAPE_CRITTER && faction) {
    const q = r * (role === ROLE_WORKER ? 0.3 : 0.36);
    const oy = role === ROLE_CASTER ? q * 0.6 : 0;
    ctx.fillStyle = lit(faction);
    ctx.fillRect(Math.round(cx - q), Math.round(cy + oy - q), Math.round(2 * q), Math.round(2 * q));
  }
  if (role === ROLE_SIEGE) {
    ctx.strokeStyle = 'rgba(20, 16, 12, 0.95)';
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(cx + r * 0.3, cy - r * 0.2);
    ctx.lineTo(cx + r * 1.5, cy - r * 0.85);
    ctx.stroke();
  }
  if (role === ROLE_HERO) {
    ctx.strokeStyle = 'rgba(255, 214, 80, 0.95)';
    ctx.lineWidth = 1.2;
    ctx.beginPath();
    ctx.arc(cx, cy, r * 1.6, 0, Math.PI * 2);
    ctx.stroke();
  }
  if (flash) {
    ctx.fillStyle = 'rgba(255, 255, 255, 0.75)';
    ctx.beginPath();
    bodyPath(ctx, role, cx, cy, r, flip);
    ctx.fill();
  }
}

const STAR: number[] = (() => {
  const out: number[] = [];
  for (let k = 0; k < 10; k++) {
    const a = -Math.PI / 2 + (k * Math.PI) / 5;
    const r = k % 2 === 0 ? 1.4 : 0.62;
    out.push(Math.cos(a) * r, Math.sin(a) * r);
  }
  return out;
})();

/** Adds the outline of a unit of `role` around (cx, cy) to the current path. */
export function bodyPath(ctx: CanvasRenderingContext2D, role: number, cx: number, cy: number, r: number, flip: boolean): void {
  switch (role) {
    case ROLE_WORKER: {
      const q = r * 0.78;
      ctx.moveTo(cx + q, cy);
      ctx.arc(cx, cy, q, 0, Math.PI * 2);
      return;
    }
    case ROLE_INFANTRY:
      ctx.rect(cx - r * 0.85, cy - r * 0.85, r * 1.7, r * 1.7);
      return;
    case ROLE_ARCHER:
      ctx.moveTo(cx, cy - r * 1.2);
      ctx.lineTo(cx + r * 0.9, cy);
      ctx.lineTo(cx, cy + r * 1.2);
      ctx.lineTo(cx - r * 0.9, cy);
      ctx.closePath();
      return;
    case ROLE_CASTER:
      ctx.moveTo(cx, cy - r * 1.25);
      ctx.lineTo(cx + r * 1.05, cy + r * 0.9);
      ctx.lineTo(cx - r * 1.05, cy + r * 0.9);
      ctx.closePath();
      return;
    case ROLE_CAVALRY:
      ctx.moveTo(cx + r * 1.4, cy);
      ctx.ellipse(cx, cy, r * 1.4, r * 0.78, 0, 0, Math.PI * 2);
      return;
    case ROLE_SIEGE:
      ctx.rect(cx - r * 1.2, cy - r * 0.7, r * 2.4, r * 1.4);
      return;
    case ROLE_FLIER:
      ctx.moveTo(cx, cy - r * 1.05);
      ctx.lineTo(cx + r * 1.5, cy + r * 0.75);
      ctx.lineTo(cx, cy + r * 0.2);
      ctx.lineTo(cx - r * 1.5, cy + r * 0.75);
      ctx.closePath();
      return;
    case ROLE_SHIP: {
      const s = flip ? -1 : 1;
      ctx.moveTo(cx + s * r * 1.6, cy);
      ctx.lineTo(cx + s * r * 0.6, cy - r * 0.8);
      ctx.lineTo(cx - s * r * 1.3, cy - r * 0.8);
      ctx.lineTo(cx - s * r * 1.3, cy + r * 0.8);
      ctx.lineTo(cx + s * r * 0.6, cy + r * 0.8);
      ctx.closePath();
      return;
    }
    case ROLE_HERO:
      ctx.moveTo(cx + STAR[0]! * r, cy + STAR[1]! * r);
      for (let k = 2; k < STAR.length; k += 2) ctx.lineTo(cx + STAR[k]! * r, cy + STAR[k + 1]! * r);
      ctx.closePath();
      return;
    default: {
      // A critter.
      ctx.moveTo(cx + r, cy);
      ctx.arc(cx, cy, r, 0, Math.PI * 2);
    }
  }
}

/** Adds the mark of a building kind, of size s around (mx, my), to the current (stroked) path. */
export function kindMark(ctx: CanvasRenderingContext2D, kind: number, mx: number, my: number, s: number): void {
  switch (kind) {
    case KIND_HALL: // a crown
      ctx.moveTo(mx - s, my + s * 0.6);
      ctx.lineTo(mx - s, my - s * 0.6);
      ctx.lineTo(mx - s * 0.5, my);
      ctx.lineTo(mx, my - s * 0.8);
      ctx.lineTo(mx + s * 0.5, my);
      ctx.lineTo(mx + s, my - s * 0.6);
      ctx.lineTo(mx + s, my + s * 0.6);
      ctx.closePath();
      return;
    case KIND_HOUSING: // a house
      ctx.moveTo(mx - s, my);
      ctx.lineTo(mx, my - s);
      ctx.lineTo(mx + s, my);
      ctx.rect(mx - s * 0.7, my, s * 1.4, s * 0.9);
      return;
    case KIND_MILITARY: // crossed blades
      ctx.moveTo(mx - s, my - s);
      ctx.lineTo(mx + s, my + s);
      ctx.moveTo(mx + s, my - s);
      ctx.lineTo(mx - s, my + s);
      return;
    case KIND_TOWER: // a ring round a point
      ctx.moveTo(mx + s * 0.85, my);
      ctx.arc(mx, my, s * 0.85, 0, Math.PI * 2);
      ctx.moveTo(mx + 1, my);
      ctx.arc(mx, my, 1, 0, Math.PI * 2);
      return;
    case KIND_ECONOMY: // stacked goods
      for (let k = -1; k <= 1; k++) {
        ctx.moveTo(mx - s, my + k * s * 0.6);
        ctx.lineTo(mx + s, my + k * s * 0.6);
      }
      return;
    case KIND_LORE: // a diamond
      ctx.moveTo(mx, my - s);
      ctx.lineTo(mx + s * 0.75, my);
      ctx.lineTo(mx, my + s);
      ctx.lineTo(mx - s * 0.75, my);
      ctx.closePath();
      return;
    case KIND_HARBOUR: // an anchor
      ctx.moveTo(mx, my - s);
      ctx.lineTo(mx, my + s);
      ctx.moveTo(mx - s * 0.5, my - s * 0.55);
      ctx.lineTo(mx + s * 0.5, my - s * 0.55);
      ctx.moveTo(mx - s * 0.9, my + s * 0.2);
      ctx.quadraticCurveTo(mx - s * 0.8, my + s, mx, my + s);
      ctx.quadraticCurveTo(mx + s * 0.8, my + s, mx + s * 0.9, my + s * 0.2);
      return;
    case KIND_WALL: // courses of stone
      ctx.moveTo(mx - s, my - s * 0.4);
      ctx.lineTo(mx + s, my - s * 0.4);
      ctx.moveTo(mx - s, my + s * 0.4);
      ctx.lineTo(mx + s, my + s * 0.4);
      return;
    default:
      ctx.moveTo(mx + s * 0.4, my);
      ctx.arc(mx, my, s * 0.4, 0, Math.PI * 2);
  }
}

