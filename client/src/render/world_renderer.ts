// The 2D canvas view of a match, drawn from the interpolated render snapshot.
//
// What costs in this web view is work per pixel, so the renderer keeps it small. The terrain
// lives in a map-sized offscreen canvas and a changed tile is painted again on its own. The
// ground the view shows (terrain, corruption, fog, already lit by the hour) is composed into a
// window a margin larger than the view; the camera moves inside it without composing anything,
// and a fog, corruption, terrain or light change composes only the cells it touched. A frame
// after a camera move is one copy of that ground and the entities over it (units as copies from an
// atlas of their looks, the rest in few batched paths, one per colour). Otherwise only the cells
// of the view where an entity came, went, moved or changed, or where the ground was composed
// again, are drawn (the ground there and, in one pass clipped to them, whatever touches them),
// unless most of the entities changed, and a frame in which nothing changed is not drawn at all.
// The minimap is drawn a few times a second from one cached picture of its ground and
// corruption. What the entities are drawn as is in entities.ts.
import type { SnapshotView } from '../engine/snapshot.js';
import type { RenderInfo } from '../engine/game_match.js';
import { Camera, TILE_PX, VIEW_PER_WORLD } from './camera.js';
import { CELL_TILES, DirtyCells, markExposed, ringTiles, ringWindow, splitAtSeams, TileRect, windowHolds, wrap } from './dirty.js';
import {
  cliffEdges,
  corruptionPixels,
  FOG_FOGGED,
  FOG_VISIBLE,
  fogPixels,
  groundOf,
  isDeepWater,
  minimapPixels,
  T_DIRT,
  T_GOLD,
  T_OIL,
  T_ROCK,
  T_SHALLOW_WATER,
  T_STONE,
  T_STUMP,
  T_TREES,
  T_WATER,
  tileColour,
  tileNoise,
  waterDepth,
} from './layers.js';
import { DAYLIGHT, Light, lightOf, lit, NIGHT_RGB } from './light.js';
import { css, playerRgb, Rgb, shade } from './palette.js';
import { EntityFrame, MAX_DRAWN, SelectionSource, unpackRgb } from './entities.js';
import { HitFlashes } from './marks.js';
import { DrawCatalogue } from './roles.js';
import { KeyIndex } from "./key_index";

/** Where the renderer reads the per-tile grids (views over engine memory). */
export interface GridSource {
  width: number;
  height: number;
  tiles(): ArrayLike<number>;
  levels(): ArrayLike<number> | null;
  ramps(): ArrayLike<number> | null;
  fog(): ArrayLike<number>;
  corruptionLevel(): ArrayLike<number>;
  corruptionStyle(): ArrayLike<number>;
}

/** Which players' units the local player sees through the fog (itself and its allies). */
export type SharesVision = (ownerPlayerId: number) => boolean;

/** Pixels of composed ground kept on each side of the view. */
export const GROUND_MARGIN = 256;
/** How often the minimap is drawn, and how often while the camera moves. */
export const MINIMAP_MS = 250;
export const MINIMAP_MOVING_MS = 100;
const VOID_COLOUR = '#07080c';
/** Open water stops darkening this many tiles from the shore. */
const MAX_WATER_DEPTH = 4;
/** Cells of the view checked for changes between frames, in pixels. */
export const DAMAGE_CELL_PX = 64;
/** When more of the view than this changed, the frame is drawn whole. */
export const WHOLE_FRAME_SHARE = 0.5;
/**
 * So is it when more of the entities in view than this changed: drawing them all once over one
 * copy of the ground costs less than drawing them again clipped to their many places.
 */
export const WHOLE_FRAME_CHANGED = 0.4;

function makeCanvas(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = Math.max(1, w);
  c.height = Math.max(1, h);
  return c;
}

function ctx2d(c: HTMLCanvasElement): CanvasRenderingContext2D {
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('no 2D canvas');
  return ctx;
}

const packRgb = (c: Rgb) => (c[0] << 16) | (c[1] << 8) | c[2];

export class WorldRenderer {
  private readonly terrain: HTMLCanvasElement;
  private readonly terrainCtx: CanvasRenderingContext2D;
  private readonly fogImage: HTMLCanvasElement;
  private readonly corruptionImage: HTMLCanvasElement;
  private readonly minimapGround: HTMLCanvasElement;
  private readonly minimapBase: HTMLCanvasElement;
  private readonly fogData: ImageData;
  private readonly corruptionData: ImageData;
  private readonly minimapData: ImageData;
  // What the ground was composed from, to find the tiles that changed.
  private readonly seenTiles: Uint8Array;
  private readonly seenFog: Uint8Array;
  private readonly seenCorruption: Uint8Array;
  private readonly seenStyle: Uint8Array;
  /** Open water's distance from the shore (see waterDepth), and a spare grid for the next one. */
  private depth: Uint8Array<ArrayBufferLike>;
  private nextDepth: Uint8Array<ArrayBufferLike>;
  private readonly dirty: DirtyCells;
  private terrainVersion = -1;
  private fogVersion = -1;
  private corruptionVersion = -1;
  private corruptionTiles = 0;
  private minimapStale = true;

  private readonly ground: HTMLCanvasElement = makeCanvas(1, 1);
  private groundWindow: TileRect | null = null;
  /** Tiles across and down of the ground ring. */
  private ring: [number, number] = [0, 0];
  private light: Light = DAYLIGHT;
  private readonly litCss = new Map<number, string>();

  // The last frame drawn onto the view: its camera, size, ground and entities.
  private lastCamX = NaN;
  private lastCamY = NaN;
  private lastW = 0;
  private lastH = 0;
  private damage: DirtyCells | null = null;
  /** Of the entities in view, the share that changed since the frame before. */
  private changedShare = 0;
  /** The ground window moved (the view is drawn whole), or the tiles composed since the last frame. */
  private groundMoved = true;
  private readonly groundRegions: number[] = [];
  private lastMinimapMs = -Infinity;
  private lastMinimapCam = '';

  // The entities of this frame, gathered before drawing.
  private readonly frame = new EntityFrame();
  private readonly flashes = new HitFlashes();
  // The entities of the frame before, to find what moved or changed.
  private prevCount = 0;
  private readonly pId = new Float64Array(MAX_DRAWN);
  private readonly pState = new Int32Array(MAX_DRAWN);
  private readonly pBox = new Float32Array(MAX_DRAWN * 4);
  private readonly pSeen = new Uint8Array(MAX_DRAWN);
  private readonly prevIndex = new Map<number, number>();
  // Seat colours of the minimap's marks.
  private readonly seatColours = new KeyIndex();

  allRevealed = false;
  /** What units and buildings are drawn as (role, kind, faction colour). */
  catalogue = new DrawCatalogue();
  /** The local selection, drawn as rings (and health bars) under the selected entities. */
  selection: SelectionSource | null = null;
  /** Treats every entity on screen as changed on every frame (for measuring: as when all of them move). */
  alwaysDraw = false;
  /** Frames drawn (of them, drawn only where something changed) and frames left as they were. */
  framesDrawn = 0;
  framesPartial = 0;
  framesKept = 0;

  constructor(
    private readonly grids: GridSource,
    private readonly seesThrough: SharesVision,
  ) {
    const { width: w, height: h } = grids;
    this.terrain = makeCanvas(w * TILE_PX, h * TILE_PX);
    this.terrainCtx = ctx2d(this.terrain);
    this.fogImage = makeCanvas(w, h);
    this.corruptionImage = makeCanvas(w, h);
    this.minimapGround = makeCanvas(w, h);
    this.minimapBase = makeCanvas(w, h);
    this.fogData = new ImageData(w, h);
    this.corruptionData = new ImageData(w, h);
    this.minimapData = new ImageData(w, h);
    this.seenTiles = new Uint8Array(w * h);
    this.seenFog = new Uint8Array(w * h);
    this.seenCorruption = new Uint8Array(w * h);
    this.seenStyle = new Uint8Array(w * h);
    this.depth = new Uint8Array(w * h);
    this.nextDepth = new Uint8Array(w * h);
    this.dirty = new DirtyCells(w, h);
  }

  /** Living units, walking units and projectiles near the view in the last frame drawn. */
  inView(): { units: number; moving: number; shots: number } {
    return { units: this.frame.units, moving: this.frame.unitsMoving, shots: this.frame.shots };
  }

  /** The view canvas was cleared (resized): the next frame is drawn whatever it shows. */
  invalidate(): void {
    this.lastW = 0;
    this.lastH = 0;
  }

  /** One frame onto `canvas`, and now and then onto the minimap. `nowMs` paces the minimap. */
  draw(canvas: HTMLCanvasElement, minimap: HTMLCanvasElement | null, camera: Camera, view: SnapshotView, info: RenderInfo, nowMs = 0): void {
    this.refreshLayers(info);
    const light = lightOf(info.overlayAlpha, info.ambient);
    if (light.key !== this.light.key) {
      this.light = light;
      this.litCss.clear();
      this.dirty.markAll();
    }
    const vw = canvas.width;
    const vh = canvas.height;
    const cx = Math.round(camera.x);
    const cy = Math.round(camera.y);

    // The ground window follows the camera; inside it, only changed cells are composed again.
    const g = this.groundWindow;
    if (!g || !windowHolds(g, cx, cy, vw, vh, TILE_PX)) {
      this.placeGround(cx, cy, vw, vh);
    } else if (this.dirty.any) {
      this.composeDirty(g);
    }

    const fr = this.frame;
    fr.gather(view, cx, cy, vw, vh, {
      fog: this.grids.fog(),
      mapW: this.grids.width,
      mapH: this.grids.height,
      allRevealed: this.allRevealed,
      seesThrough: this.seesThrough,
      selection: this.selection,
      catalogue: this.catalogue,
      flashes: this.flashes,
      nowMs,
    });
    // The view is opaque: nothing behind the canvas shows through.
    const ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) return;
    ctx.imageSmoothingEnabled = false;
    const whole = this.groundMoved || cx !== this.lastCamX || cy !== this.lastCamY || vw !== this.lastW || vh !== this.lastH;
    const damage = whole ? null : this.markDamage(cx, cy, vw, vh);
    if (damage && !damage.any) {
      this.framesKept++;
    } else if (!damage || damage.share > WHOLE_FRAME_SHARE || this.changedShare > WHOLE_FRAME_CHANGED) {
      damage?.clear();
      fr.sel.fill(1, 0, fr.count);
      this.copyGround(ctx, cx, cy, 0, 0, vw, vh);
      fr.draw(ctx, this.lit, this.light.key);
      this.framesDrawn++;
    } else {
      // Only where something moved or changed: the ground there, then, in one pass clipped to all
      // of those places, whatever touches them.
      fr.sel.fill(0, 0, fr.count);
      let any = false;
      ctx.save();
      ctx.beginPath();
      damage.take({ x0: 0, y0: 0, x1: vw, y1: vh }, (x0, y0, x1, y1) => {
        this.copyGround(ctx, cx, cy, x0, y0, x1, y1);
        ctx.rect(x0, y0, x1 - x0, y1 - y0);
        for (let i = 0; i < fr.count; i++) {
          const b = i * 4;
          if (fr.box[b]! < x1 && fr.box[b + 2]! > x0 && fr.box[b + 1]! < y1 && fr.box[b + 3]! > y0) {
            fr.sel[i] = 1;
            any = true;
          }
        }
      });
      if (any) {
        ctx.clip();
        fr.draw(ctx, this.lit, this.light.key);
      }
      ctx.restore();
      this.framesDrawn++;
      this.framesPartial++;
    }
    this.lastCamX = cx;
    this.lastCamY = cy;
    this.lastW = vw;
    this.lastH = vh;
    this.groundMoved = false;
    this.groundRegions.length = 0;
    this.rememberEntities();

    if (minimap) {
      const camKey = `${cx},${cy}`;
      const due = camKey !== this.lastMinimapCam ? MINIMAP_MOVING_MS : MINIMAP_MS;
      if (nowMs - this.lastMinimapMs >= due || nowMs < this.lastMinimapMs) {
        this.lastMinimapMs = nowMs;
        this.lastMinimapCam = camKey;
        this.drawMinimap(minimap, camera, view);
      }
    }
  }

  // ---- layers

  /** Brings the per-tile images up to date and marks the cells whose tiles changed. */
  private refreshLayers(info: RenderInfo): void {
    if (info.terrainVersion !== this.terrainVersion) {
      const first = this.terrainVersion === -1;
      this.terrainVersion = info.terrainVersion;
      this.paintTerrain(first);
      this.minimapStale = true;
    }
    if (info.fogVersion !== this.fogVersion) {
      const first = this.fogVersion === -1;
      this.fogVersion = info.fogVersion;
      const fog = this.grids.fog();
      if (!this.allRevealed && (this.dirty.markChanges(this.seenFog, fog) > 0 || first)) {
        fogPixels(fog, this.fogData.data, false);
        ctx2d(this.fogImage).putImageData(this.fogData, 0, 0);
      }
    }
    if (info.corruptionVersion !== this.corruptionVersion) {
      this.corruptionVersion = info.corruptionVersion;
      const level = this.grids.corruptionLevel();
      const style = this.grids.corruptionStyle();
      const a = this.dirty.markChanges(this.seenCorruption, level);
      const b = this.dirty.markChanges(this.seenStyle, style);
      if (a + b > 0) {
        this.corruptionTiles = corruptionPixels(level, style, this.corruptionData.data);
        ctx2d(this.corruptionImage).putImageData(this.corruptionData, 0, 0);
        this.minimapStale = true;
      }
    }
  }

  /** The whole terrain the first time; afterwards only the tiles that changed, with their neighbours. */
  private paintTerrain(first: boolean): void {
    const { width: w, height: h } = this.grids;
    const tiles = this.grids.tiles();
    const levels = this.grids.levels();
    const ramps = this.grids.ramps();
    const depth = waterDepth(tiles, w, h, MAX_WATER_DEPTH, this.nextDepth);
    this.nextDepth = this.depth;
    this.depth = depth;
    if (first) {
      for (let i = 0; i < w * h; i++) this.seenTiles[i] = tiles[i] ?? 0;
      for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) this.paintTile(x, y, tiles, levels, ramps);
      this.dirty.markAll();
    } else {
      // Details reach a little past their tile, so the neighbours are painted again too, in order.
      // A changed shore changes the depth of the water around it.
      const changed: number[] = [];
      for (let i = 0; i < w * h; i++) {
        const t = tiles[i] ?? 0;
        if (this.seenTiles[i] !== t || this.nextDepth[i] !== depth[i]) {
          this.seenTiles[i] = t;
          changed.push(i);
        }
      }
      if (changed.length === 0) return;
      const done = new Set<number>();
      for (const i of changed) {
        const x = i % w;
        const y = (i - x) / w;
        for (let yy = Math.max(0, y - 1); yy <= Math.min(h - 1, y + 1); yy++) {
          for (let xx = Math.max(0, x - 1); xx <= Math.min(w - 1, x + 1); xx++) {
            const j = yy * w + xx;
            if (done.has(j)) continue;
            done.add(j);
            this.paintTile(xx, yy, tiles, levels, ramps);
            this.dirty.markTile(xx, yy);
          }
        }
      }
    }
    minimapPixels(tiles, levels, w, this.minimapData.data, depth);
    ctx2d(this.minimapGround).putImageData(this.minimapData, 0, 0);
  }

  /** One tile into the terrain cache: ground, water by its depth, resources, ramps and cliff faces. */
  private paintTile(x: number, y: number, tiles: ArrayLike<number>, levels: ArrayLike<number> | null, ramps: ArrayLike<number> | null): void {
    const { width: w, height: h } = this.grids;
    const ctx = this.terrainCtx;
    const P = TILE_PX;
    const i = y * w + x;
    const t = tiles[i] ?? 0;
    const level = levels ? (levels[i] ?? 0) : 0;
    const depth = this.depth[i] ?? 0;
    ctx.fillStyle = css(tileColour(groundOf(t), level, x, y, depth));
    ctx.fillRect(x * P, y * P, P, P);
    if (depth === 1) {
      // Surf where open water meets the shore.
      const open = (xx: number, yy: number) => xx < 0 || yy < 0 || xx >= w || yy >= h || isDeepWater(tiles[yy * w + xx] ?? 0);
      ctx.fillStyle = 'rgba(225, 240, 255, 0.32)';
      if (!open(x, y - 1)) ctx.fillRect(x * P, y * P, P, 2);
      if (!open(x, y + 1)) ctx.fillRect(x * P, y * P + P - 2, P, 2);
      if (!open(x - 1, y)) ctx.fillRect(x * P, y * P, 2, P);
      if (!open(x + 1, y)) ctx.fillRect(x * P + P - 2, y * P, 2, P);
    }
    this.paintDetail(ctx, t, level, x, y);
    if (ramps && ramps[i]) {
      // A ramp: steps across it, lighter towards the top.
      for (let k = 0; k < 4; k++) {
        ctx.fillStyle = k % 2 === 0 ? 'rgba(255, 242, 210, 0.30)' : 'rgba(40, 28, 16, 0.22)';
        ctx.fillRect(x * P + 1, y * P + 2 + k * 4, P - 2, 1);
      }
    }
    if (levels) {
      const edges = cliffEdges(levels, ramps, w, h, x, y);
      if (edges) {
        // The face of a cliff drops towards the viewer (south): a band of rock with a dark foot;
        // the sides are narrower and the top edge catches the light.
        ctx.fillStyle = 'rgba(74, 58, 42, 0.95)';
        if (edges & 1) ctx.fillRect(x * P, y * P + P - 6, P, 6);
        ctx.fillStyle = 'rgba(20, 14, 8, 0.9)';
        if (edges & 1) ctx.fillRect(x * P, y * P + P - 2, P, 2);
        if (edges & 2) ctx.fillRect(x * P + P - 3, y * P, 3, P);
        if (edges & 4) ctx.fillRect(x * P, y * P, 3, P);
        ctx.fillStyle = 'rgba(255, 240, 200, 0.35)';
        if (edges & 8) ctx.fillRect(x * P, y * P, P, 2);
      }
    }
  }

  private paintDetail(ctx: CanvasRenderingContext2D, t: number, level: number, x: number, y: number): void {
    const P = TILE_PX;
    const px = x * P;
    const py = y * P;
    const n = tileNoise(x, y);
    switch (t) {
      case T_TREES: {
        // Two crowns per tile, the lower one in front.
        const dark = shade([28, 88, 38], level * 0.05 - 0.1);
        ctx.fillStyle = css(shade(dark, -0.35));
        ctx.beginPath();
        ctx.arc(px + 5 + n * 3, py + 6, 5, 0, Math.PI * 2);
        ctx.arc(px + 11 - n * 2, py + 10, 5.5, 0, Math.PI * 2);
        ctx.fill();
        ctx.fillStyle = css(dark);
        ctx.beginPath();
        ctx.arc(px + 5 + n * 3, py + 5, 4, 0, Math.PI * 2);
        ctx.arc(px + 11 - n * 2, py + 9, 4.5, 0, Math.PI * 2);
        ctx.fill();
        break;
      }
      case T_GOLD:
        ctx.fillStyle = '#6b5a2a';
        ctx.fillRect(px + 1, py + 1, P - 2, P - 2);
        ctx.fillStyle = '#f2cf3a';
        ctx.beginPath();
        ctx.moveTo(px + P / 2, py + 2);
        ctx.lineTo(px + P - 3, py + P / 2);
        ctx.lineTo(px + P / 2, py + P - 2);
        ctx.lineTo(px + 3, py + P / 2);
        ctx.closePath();
        ctx.fill();
        ctx.fillStyle = '#fff4b0';
        ctx.fillRect(px + P / 2 - 2, py + P / 2 - 3, 3, 3);
        break;
      case T_STONE:
        ctx.fillStyle = '#8c8c92';
        ctx.fillRect(px + 2, py + 3, 7, 6);
        ctx.fillStyle = '#b4b4ba';
        ctx.fillRect(px + 7, py + 7, 7, 7);
        ctx.fillStyle = '#6a6a70';
        ctx.fillRect(px + 7, py + 13, 7, 1);
        break;
      case T_STUMP:
        ctx.fillStyle = '#6e5634';
        ctx.beginPath();
        ctx.arc(px + P / 2, py + P / 2, 3, 0, Math.PI * 2);
        ctx.fill();
        break;
      case T_OIL:
        ctx.fillStyle = 'rgba(8, 8, 12, 0.85)';
        ctx.beginPath();
        ctx.ellipse(px + P / 2, py + P / 2, 6, 4, 0, 0, Math.PI * 2);
        ctx.fill();
        ctx.fillStyle = 'rgba(160, 80, 200, 0.5)';
        ctx.fillRect(px + P / 2 - 2, py + P / 2 - 1, 4, 1);
        break;
      case T_WATER:
      case T_SHALLOW_WATER:
        if (n < 0.3) {
          ctx.fillStyle = 'rgba(255, 255, 255, 0.12)';
          ctx.fillRect(px + 3 + n * 20, py + 5 + n * 10, 5, 1);
        }
        break;
      case T_ROCK:
        ctx.fillStyle = 'rgba(0, 0, 0, 0.2)';
        ctx.fillRect(px + 2 + n * 6, py + 3, 5, 4);
        break;
      case T_DIRT:
        if (n < 0.25) {
          ctx.fillStyle = 'rgba(60, 40, 20, 0.3)';
          ctx.fillRect(px + 4 + n * 16, py + 9, 2, 2);
        }
        break;
      default:
        if (n < 0.18) {
          ctx.fillStyle = 'rgba(255, 255, 220, 0.10)';
          ctx.fillRect(px + 3 + n * 40, py + 4 + n * 30, 2, 2);
        }
    }
  }

  // ---- ground

  /**
   * Moves the ground window so the view sits in its middle and composes the cells it newly
   * covers; a view larger than the ring makes a new ring, composed whole.
   */
  private placeGround(cx: number, cy: number, vw: number, vh: number): void {
    const ring = ringTiles(vw, vh, GROUND_MARGIN, TILE_PX, CELL_TILES);
    if (ring[0] > this.ring[0] || ring[1] > this.ring[1]) {
      this.ring = [Math.max(ring[0], this.ring[0]), Math.max(ring[1], this.ring[1])];
      this.ground.width = this.ring[0] * TILE_PX;
      this.ground.height = this.ring[1] * TILE_PX;
      this.groundWindow = null;
    }
    const win = ringWindow(cx, cy, vw, vh, this.ring, TILE_PX, CELL_TILES);
    markExposed(this.dirty, this.groundWindow, win);
    this.groundWindow = win;
    this.composeDirty(win);
    this.groundMoved = true;
  }

  private composeDirty(win: TileRect): void {
    const ctx = ctx2d(this.ground);
    const [rw, rh] = this.ring;
    this.dirty.take(win, (tx0, ty0, tx1, ty1) => {
      // A run that crosses the ring's seam is composed in two places.
      for (const [x0, x1] of splitAtSeams(tx0, tx1, rw)) for (const [y0, y1] of splitAtSeams(ty0, ty1, rh)) this.composeRegion(ctx, x0, y0, x1, y1);
      this.groundRegions.push(tx0, ty0, tx1, ty1);
    });
  }

  /**
   * Copies the ground under the view's pixels x0..x1 x y0..y1 onto the view: from the ring, in
   * up to four pieces where it wraps; past the map's edges (a small map sits centred) empty.
   */
  private copyGround(ctx: CanvasRenderingContext2D, cx: number, cy: number, x0: number, y0: number, x1: number, y1: number): void {
    const P = TILE_PX;
    const mx0 = Math.max(cx + x0, 0);
    const my0 = Math.max(cy + y0, 0);
    const mx1 = Math.min(cx + x1, this.grids.width * P);
    const my1 = Math.min(cy + y1, this.grids.height * P);
    if (mx0 > cx + x0 || my0 > cy + y0 || mx1 < cx + x1 || my1 < cy + y1) {
      ctx.fillStyle = VOID_COLOUR;
      ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
    }
    const rw = this.ring[0] * P;
    const rh = this.ring[1] * P;
    for (const [a0, a1] of splitAtSeams(mx0, mx1, rw)) {
      for (const [b0, b1] of splitAtSeams(my0, my1, rh)) {
        ctx.drawImage(this.ground, wrap(a0, rw), wrap(b0, rh), a1 - a0, b1 - b0, a0 - cx, b0 - cy, a1 - a0, b1 - b0);
      }
    }
  }

  /** Tiles tx0..tx1 x ty0..ty1 (end exclusive) of the ground: terrain, corruption, fog, then the light. */
  private composeRegion(ctx: CanvasRenderingContext2D, tx0: number, ty0: number, tx1: number, ty1: number): void {
    const { width: w, height: h } = this.grids;
    const P = TILE_PX;
    // Where the region sits in the ring; it never crosses the seam.
    const dx = wrap(tx0, this.ring[0]) * P;
    const dy = wrap(ty0, this.ring[1]) * P;
    const rw = (tx1 - tx0) * P;
    const rh = (ty1 - ty0) * P;
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(this.terrain, tx0 * P, ty0 * P, rw, rh, dx, dy, rw, rh);
    // Corruption and fog are one pixel per tile, blown up: smoothing softens their edges. A tile
    // more on each side is drawn, clipped away, so a region's border blends like its inside.
    const sx0 = Math.max(0, tx0 - 1);
    const sy0 = Math.max(0, ty0 - 1);
    const sx1 = Math.min(w, tx1 + 1);
    const sy1 = Math.min(h, ty1 + 1);
    const blowUp = (img: HTMLCanvasElement) =>
      ctx.drawImage(img, sx0, sy0, sx1 - sx0, sy1 - sy0, dx + (sx0 - tx0) * P, dy + (sy0 - ty0) * P, (sx1 - sx0) * P, (sy1 - sy0) * P);
    const light = this.light;
    const layered = this.corruptionTiles > 0 || !this.allRevealed || light.key !== 0;
    if (layered) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(dx, dy, rw, rh);
      ctx.clip();
      ctx.imageSmoothingEnabled = true;
      if (this.corruptionTiles > 0) blowUp(this.corruptionImage);
      if (!this.allRevealed) blowUp(this.fogImage);
      if (light.night > 0) {
        ctx.fillStyle = css(NIGHT_RGB, light.night);
        ctx.fillRect(dx, dy, rw, rh);
      }
      if (light.ambient > 0) {
        ctx.fillStyle = css(light.ambientRgb, light.ambient);
        ctx.fillRect(dx, dy, rw, rh);
      }
      ctx.restore();
    }
  }

  // ---- entities

  /** Whether the local player sees an entity of `ownerId` on tile (gridX, gridY) now. */
  private seen(ownerId: number, gridX: number, gridY: number, fog: ArrayLike<number>, building: boolean): boolean {
    if (this.allRevealed || this.seesThrough(ownerId)) return true;
    const { width: w, height: h } = this.grids;
    if (gridX < 0 || gridY < 0 || gridX >= w || gridY >= h) return false;
    const s = fog[gridY * w + gridX];
    return s === FOG_VISIBLE || (building && s === FOG_FOGGED);
  }

  /** The view's cells that differ from the frame before: where entities came, went, moved or changed, and where the ground did. */
  private markDamage(cx: number, cy: number, vw: number, vh: number): DirtyCells {
    let d = this.damage;
    if (!d || d.tilesW !== vw || d.tilesH !== vh) d = this.damage = new DirtyCells(vw, vh, DAMAGE_CELL_PX);
    const mark = (box: Float32Array, i: number) => d!.markRect(Math.floor(box[i]!), Math.floor(box[i + 1]!), Math.ceil(box[i + 2]!), Math.ceil(box[i + 3]!));
    this.prevIndex.clear();
    for (let j = 0; j < this.prevCount; j++) this.prevIndex.set(this.pId[j]!, j);
    this.pSeen.fill(0, 0, this.prevCount);
    const fr = this.frame;
    let changed = 0;
    for (let i = 0; i < fr.count; i++) {
      const j = this.prevIndex.get(fr.id[i]!);
      if (j === undefined) {
        mark(fr.box, i * 4);
        changed++;
        continue;
      }
      this.pSeen[j] = 1;
      if (this.alwaysDraw || this.pState[j] !== fr.state[i]) {
        mark(fr.box, i * 4);
        mark(this.pBox, j * 4);
        changed++;
      }
    }
    this.changedShare = changed / Math.max(1, fr.count);
    for (let j = 0; j < this.prevCount; j++) if (!this.pSeen[j]) mark(this.pBox, j * 4);
    // Ground composed again since the last frame (fog, corruption, terrain) shows where it lies.
    const g = this.groundRegions;
    const P = TILE_PX;
    for (let k = 0; k < g.length; k += 4) d.markRect(g[k]! * P - cx, g[k + 1]! * P - cy, g[k + 2]! * P - cx, g[k + 3]! * P - cy);
    return d;
  }

  private rememberEntities(): void {
    const fr = this.frame;
    const n = fr.count;
    this.pId.set(fr.id.subarray(0, n));
    this.pState.set(fr.state.subarray(0, n));
    this.pBox.set(fr.box.subarray(0, n * 4));
    this.prevCount = n;
  }

  /** A colour string under the current light, made once per colour and light. */
  private readonly lit = (c: Rgb, alpha = 1): string => {
    const k = packRgb(c) * 16 + Math.round(alpha * 15);
    let s = this.litCss.get(k);
    if (s === undefined) {
      s = css(lit(c, this.light), alpha);
      this.litCss.set(k, s);
    }
    return s;
  };

  // ---- minimap

  private drawMinimap(minimap: HTMLCanvasElement, camera: Camera, view: SnapshotView): void {
    const { width: w, height: h } = this.grids;
    if (this.minimapStale) {
      this.minimapStale = false;
      const b = ctx2d(this.minimapBase);
      b.drawImage(this.minimapGround, 0, 0);
      if (this.corruptionTiles > 0) b.drawImage(this.corruptionImage, 0, 0);
    }
    const ctx = ctx2d(minimap);
    const mw = minimap.width;
    const mh = minimap.height;
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(this.minimapBase, 0, 0, mw, mh);
    const fog = this.grids.fog();
    const kx = mw / w;
    const ky = mh / h;
    // One path per seat colour.
    this.seatColours.clear();
    const marks: number[] = [];
    view.forEachEntity((e) => {
      if (e.isCritter || e.isProjectile || e.isCorpse || e.rubbleDecay !== null || !this.seen(e.ownerPlayerId, e.gridX, e.gridY, fog, e.isBuilding)) return;
      marks.push(this.seatColours.of(packRgb(playerRgb(e.ownerPlayerId))), e.gridX, e.gridY, Math.max(1, e.gridWidth), Math.max(1, e.gridHeight));
    });
    for (let gi = 0; gi < this.seatColours.size; gi++) {
      ctx.fillStyle = css(unpackRgb(this.seatColours.keys[gi]!));
      ctx.beginPath();
      for (let m = 0; m < marks.length; m += 5) {
        if (marks[m] !== gi) continue;
        ctx.rect(Math.floor(marks[m + 1]! * kx), Math.floor(marks[m + 2]! * ky), Math.max(2, marks[m + 3]! * kx), Math.max(2, marks[m + 4]! * ky));
      }
      ctx.fill();
    }
    if (!this.allRevealed) ctx.drawImage(this.fogImage, 0, 0, mw, mh);
    ctx.strokeStyle = '#f4e7c4';
    ctx.lineWidth = 1;
    ctx.strokeRect(
      (camera.x / (w * TILE_PX)) * mw + 0.5,
      (camera.y / (h * TILE_PX)) * mh + 0.5,
      (camera.viewW / (w * TILE_PX)) * mw,
      (camera.viewH / (h * TILE_PX)) * mh,
    );
  }
}

