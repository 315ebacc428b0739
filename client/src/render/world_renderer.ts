// The 2D canvas view of a match, drawn from the interpolated render snapshot.
//
// What costs in this web view is work per pixel, so the renderer keeps it small. The terrain
// lives in a map-sized offscreen canvas and a changed tile is painted again on its own. The
// ground the view shows (terrain, corruption, fog, already lit by the hour) is composed into a
// window a margin larger than the view; the camera moves inside it without composing anything,
// and a fog, corruption, terrain or light change composes only the cells it touched. A frame
// after a camera move is one copy of that ground and the entities in few batched paths, one per
// colour. Otherwise only the cells of the view where an entity came, went, moved or changed, or
// where the ground was composed again, are drawn (the ground there and whatever touches them,
// clipped), and a frame in which nothing changed is not drawn at all. The minimap is drawn a few
// times a second from one cached picture of its ground and corruption.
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
} from './layers.js';
import { DAYLIGHT, Light, lightOf, lit, NIGHT_RGB } from './light.js';
import { css, playerRgb, Rgb, shade } from './palette.js';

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
/** Cells of the view checked for changes between frames, in pixels. */
export const DAMAGE_CELL_PX = 64;
/** When more of the view than this changed, the frame is drawn whole. */
export const WHOLE_FRAME_SHARE = 0.5;
/** Entities drawn per frame at most; the batches are sized once. */
const MAX_DRAWN = 4096;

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

// Entity kinds in a batch.
const K_BUILDING = 0;
const K_GROUND = 1;
const K_NAVAL = 2;
const K_FLYING = 3;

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
  /** The ground window moved (the view is drawn whole), or the tiles composed since the last frame. */
  private groundMoved = true;
  private readonly groundRegions: number[] = [];
  private lastMinimapMs = -Infinity;
  private lastMinimapCam = '';

  // The entities of this frame, gathered before drawing.
  private readonly ex = new Float32Array(MAX_DRAWN);
  private readonly ey = new Float32Array(MAX_DRAWN);
  private readonly ew = new Float32Array(MAX_DRAWN);
  private readonly eh = new Float32Array(MAX_DRAWN);
  private readonly eHp = new Float32Array(MAX_DRAWN);
  private readonly eKind = new Uint8Array(MAX_DRAWN);
  private readonly eGroup = new Uint16Array(MAX_DRAWN);
  private readonly eId = new Float64Array(MAX_DRAWN);
  private readonly eState = new Int32Array(MAX_DRAWN);
  /** Pixels an entity may touch: x0, y0, x1, y1. */
  private readonly eBox = new Float32Array(MAX_DRAWN * 4);
  /** Which entities the current piece of the frame draws. */
  private readonly eSel = new Uint8Array(MAX_DRAWN);
  private drawnCount = 0;
  // The entities of the frame before, to find what moved or changed.
  private prevCount = 0;
  private readonly pId = new Float64Array(MAX_DRAWN);
  private readonly pState = new Int32Array(MAX_DRAWN);
  private readonly pBox = new Float32Array(MAX_DRAWN * 4);
  private readonly pSeen = new Uint8Array(MAX_DRAWN);
  private readonly prevIndex = new Map<number, number>();
  // Colour groups of a frame: packed base colour + fade class (buildings only).
  private readonly groupKeys: number[] = [];
  private readonly groupIndex = new Map<number, number>();

  allRevealed = false;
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
    this.dirty = new DirtyCells(w, h);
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

    this.gatherEntities(view, cx, cy, vw, vh);
    // The view is opaque: nothing behind the canvas shows through.
    const ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) return;
    ctx.imageSmoothingEnabled = false;
    const whole = this.groundMoved || cx !== this.lastCamX || cy !== this.lastCamY || vw !== this.lastW || vh !== this.lastH;
    const damage = whole ? null : this.markDamage(cx, cy, vw, vh);
    if (damage && !damage.any) {
      this.framesKept++;
    } else if (!damage || damage.share > WHOLE_FRAME_SHARE) {
      damage?.clear();
      this.copyGround(ctx, cx, cy, 0, 0, vw, vh);
      this.eSel.fill(1, 0, this.drawnCount);
      this.drawEntities(ctx);
      this.framesDrawn++;
    } else {
      // Only where something moved or changed: the ground there, then whatever touches it.
      damage.take({ x0: 0, y0: 0, x1: vw, y1: vh }, (x0, y0, x1, y1) => {
        const w = x1 - x0;
        const h = y1 - y0;
        this.copyGround(ctx, cx, cy, x0, y0, x1, y1);
        let any = false;
        for (let i = 0; i < this.drawnCount; i++) {
          const b = i * 4;
          const hit = this.eBox[b]! < x1 && this.eBox[b + 2]! > x0 && this.eBox[b + 1]! < y1 && this.eBox[b + 3]! > y0;
          this.eSel[i] = hit ? 1 : 0;
          any ||= hit;
        }
        if (!any) return;
        ctx.save();
        ctx.beginPath();
        ctx.rect(x0, y0, w, h);
        ctx.clip();
        this.drawEntities(ctx);
        ctx.restore();
      });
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
    if (first) {
      for (let i = 0; i < w * h; i++) this.seenTiles[i] = tiles[i] ?? 0;
      for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) this.paintTile(x, y, tiles, levels, ramps);
      this.dirty.markAll();
    } else {
      // Details reach a little past their tile, so the neighbours are painted again too, in order.
      const changed: number[] = [];
      for (let i = 0; i < w * h; i++) {
        const t = tiles[i] ?? 0;
        if (this.seenTiles[i] !== t) {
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
    minimapPixels(tiles, levels, w, this.minimapData.data);
    ctx2d(this.minimapGround).putImageData(this.minimapData, 0, 0);
  }

  /** One tile into the terrain cache: ground, water, resources and cliff edges. */
  private paintTile(x: number, y: number, tiles: ArrayLike<number>, levels: ArrayLike<number> | null, ramps: ArrayLike<number> | null): void {
    const { width: w, height: h } = this.grids;
    const ctx = this.terrainCtx;
    const P = TILE_PX;
    const i = y * w + x;
    const t = tiles[i] ?? 0;
    const level = levels ? (levels[i] ?? 0) : 0;
    ctx.fillStyle = css(tileColour(groundOf(t), level, x, y));
    ctx.fillRect(x * P, y * P, P, P);
    this.paintDetail(ctx, t, level, x, y);
    if (levels) {
      const edges = cliffEdges(levels, ramps, w, h, x, y);
      if (edges) {
        ctx.fillStyle = 'rgba(22, 16, 10, 0.75)';
        if (edges & 1) ctx.fillRect(x * P, y * P + P - 4, P, 4);
        if (edges & 2) ctx.fillRect(x * P + P - 2, y * P, 2, P);
        if (edges & 4) ctx.fillRect(x * P, y * P, 2, P);
        ctx.fillStyle = 'rgba(255, 240, 200, 0.25)';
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

  /** 2 seen now, 1 remembered (buildings only), 0 not shown. */
  private shownAs(ownerId: number, gridX: number, gridY: number, fog: ArrayLike<number>, building: boolean): number {
    if (this.allRevealed || this.seesThrough(ownerId)) return 2;
    const { width: w, height: h } = this.grids;
    if (gridX < 0 || gridY < 0 || gridX >= w || gridY >= h) return 0;
    const s = fog[gridY * w + gridX];
    return s === FOG_VISIBLE ? 2 : building && s === FOG_FOGGED ? 1 : 0;
  }

  private group(key: number): number {
    let g = this.groupIndex.get(key);
    if (g === undefined) {
      g = this.groupKeys.length;
      this.groupKeys.push(key);
      this.groupIndex.set(key, g);
    }
    return g;
  }

  /**
   * Collects the entities on screen into the frame's batches, buildings first, each with a
   * hash of how it looks and the pixels it may touch.
   */
  private gatherEntities(view: SnapshotView, cx: number, cy: number, vw: number, vh: number): void {
    const fog = this.grids.fog();
    const P = TILE_PX;
    const margin = 4 * P;
    this.groupKeys.length = 0;
    this.groupIndex.clear();
    let n = 0;
    for (let pass = 0; pass < 2; pass++) {
      const buildings = pass === 0;
      view.forEachEntity((e) => {
        if (n >= MAX_DRAWN || e.isBuilding !== buildings) return;
        const x = e.x * VIEW_PER_WORLD - cx;
        const y = e.y * VIEW_PER_WORLD - cy;
        if (x < -margin || y < -margin || x > vw + margin || y > vh + margin) return;
        const gw = Math.max(1, e.gridWidth);
        const gh = Math.max(1, e.gridHeight);
        const shown = this.shownAs(e.ownerPlayerId, e.gridX + (gw >> 1), e.gridY + (gh >> 1), fog, buildings);
        if (shown === 0) return;
        const hp = e.maxHp > 0 ? Math.max(0, Math.min(1, e.hp / e.maxHp)) : -1;
        let kind = K_GROUND;
        let colour = playerRgb(e.ownerPlayerId);
        let fade = 0;
        if (buildings) {
          kind = K_BUILDING;
          fade = (e.isIncomplete ? 1 : 0) | (shown === 1 ? 2 : 0);
        } else if (e.isCritter) {
          colour = CRITTER_RGB;
        } else if (e.isNaval) kind = K_NAVAL;
        else if (e.isFlying) kind = K_FLYING;
        const critter = !buildings && e.isCritter;
        const key = packRgb(colour) * 8 + fade * 2 + (critter ? 1 : 0);
        this.ex[n] = x;
        this.ey[n] = y;
        this.ew[n] = gw;
        this.eh[n] = critter ? -gh : gh;
        this.eHp[n] = critter ? -1 : hp;
        this.eKind[n] = kind;
        this.eGroup[n] = this.group(key);
        this.eId[n] = e.entityId;
        let st = Math.imul(0x811c9dc5 ^ Math.round(x * 8), 16777619);
        st = Math.imul(st ^ Math.round(y * 8), 16777619);
        st = Math.imul(st ^ (key + kind * 131 + gw * 7 + gh), 16777619);
        this.eState[n] = Math.imul(st ^ Math.round(hp * 1000), 16777619);
        const b = n * 4;
        if (buildings) {
          this.eBox[b] = x - 1;
          this.eBox[b + 1] = y - 7;
          this.eBox[b + 2] = x + gw * P + 4;
          this.eBox[b + 3] = y + gh * P + 4;
        } else {
          const r = this.radius(n);
          const mx = x + (gw * P) / 2;
          const my = y + (gh * P) / 2;
          const half = Math.max(r + 4, 9);
          this.eBox[b] = mx - half;
          this.eBox[b + 1] = my - r - 8;
          this.eBox[b + 2] = mx + half;
          this.eBox[b + 3] = my + Math.max(r * 1.15, r + 2) + 3;
        }
        n++;
      });
    }
    this.drawnCount = n;
  }

  /** The view's cells that differ from the frame before: where entities came, went, moved or changed, and where the ground did. */
  private markDamage(cx: number, cy: number, vw: number, vh: number): DirtyCells {
    let d = this.damage;
    if (!d || d.tilesW !== vw || d.tilesH !== vh) d = this.damage = new DirtyCells(vw, vh, DAMAGE_CELL_PX);
    const mark = (box: Float32Array, i: number) => d!.markRect(Math.floor(box[i]!), Math.floor(box[i + 1]!), Math.ceil(box[i + 2]!), Math.ceil(box[i + 3]!));
    this.prevIndex.clear();
    for (let j = 0; j < this.prevCount; j++) this.prevIndex.set(this.pId[j]!, j);
    this.pSeen.fill(0, 0, this.prevCount);
    for (let i = 0; i < this.drawnCount; i++) {
      const j = this.prevIndex.get(this.eId[i]!);
      if (j === undefined) {
        mark(this.eBox, i * 4);
        continue;
      }
      this.pSeen[j] = 1;
      if (this.alwaysDraw || this.pState[j] !== this.eState[i]) {
        mark(this.eBox, i * 4);
        mark(this.pBox, j * 4);
      }
    }
    for (let j = 0; j < this.prevCount; j++) if (!this.pSeen[j]) mark(this.pBox, j * 4);
    // Ground composed again since the last frame (fog, corruption, terrain) shows where it lies.
    const g = this.groundRegions;
    const P = TILE_PX;
    for (let k = 0; k < g.length; k += 4) d.markRect(g[k]! * P - cx, g[k + 1]! * P - cy, g[k + 2]! * P - cx, g[k + 3]! * P - cy);
    return d;
  }

  private rememberEntities(): void {
    const n = this.drawnCount;
    this.pId.set(this.eId.subarray(0, n));
    this.pState.set(this.eState.subarray(0, n));
    this.pBox.set(this.eBox.subarray(0, n * 4));
    this.prevCount = n;
  }

  /** A colour string under the current light, made once per colour and light. */
  private litStyle(c: Rgb, alpha = 1): string {
    const k = packRgb(c) * 16 + Math.round(alpha * 15);
    let s = this.litCss.get(k);
    if (s === undefined) {
      s = css(lit(c, this.light), alpha);
      this.litCss.set(k, s);
    }
    return s;
  }

  private drawEntities(ctx: CanvasRenderingContext2D): void {
    const n = this.drawnCount;
    if (n === 0) return;
    const P = TILE_PX;
    const groups = this.groupKeys.length;

    // Shadows of everything in one path.
    ctx.fillStyle = 'rgba(0, 0, 0, 0.35)';
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      if (!this.eSel[i]) continue;
      const x = this.ex[i]!;
      const y = this.ey[i]!;
      const gw = this.ew[i]!;
      const gh = Math.abs(this.eh[i]!);
      if (this.eKind[i] === K_BUILDING) {
        if ((this.groupKeys[this.eGroup[i]!]! >> 1) & 3) continue;  // faded buildings cast theirs below
        ctx.rect(x + 3, y + 4, gw * P - 2, gh * P - 2);
      } else {
        const r = this.radius(i);
        const cx = x + (gw * P) / 2;
        const cy = y + (gh * P) / 2;
        ctx.moveTo(cx + 1 + r, cy + r * 0.7);
        ctx.ellipse(cx + 1, cy + r * 0.7, r, r * 0.45, 0, 0, Math.PI * 2);
      }
    }
    ctx.fill();

    // Buildings: per colour and fade, four layers of rectangles and the outline.
    for (let gi = 0; gi < groups; gi++) {
      const key = this.groupKeys[gi]!;
      if (!this.hasKind(gi, K_BUILDING)) continue;
      const fade = (key >> 1) & 3;
      const colour = unpackRgb(Math.floor(key / 8));
      ctx.globalAlpha = (fade & 1 ? 0.6 : 1) * (fade & 2 ? 0.55 : 1);
      const layers: [string, number][] = [
        ['rgba(0, 0, 0, 0.35)', 0],
        [this.litStyle(shade(colour, -0.45)), 1],
        [this.litStyle(shade(colour, -0.1)), 2],
        [this.litStyle(shade(colour, 0.35)), 3],
      ];
      for (const [style, layer] of layers) {
        if (layer === 0 && fade === 0) continue;  // drawn with the other shadows
        ctx.fillStyle = style;
        ctx.beginPath();
        for (let i = 0; i < n; i++) {
          if (!this.eSel[i]) continue;
          if (this.eGroup[i] !== gi || this.eKind[i] !== K_BUILDING) continue;
          const x = this.ex[i]!;
          const y = this.ey[i]!;
          const w = this.ew[i]! * P;
          const h = this.eh[i]! * P;
          if (layer === 0) ctx.rect(x + 3, y + 4, w - 2, h - 2);
          else if (layer === 1) ctx.rect(x + 1, y + 1, w - 2, h - 2);
          else if (layer === 2) ctx.rect(x + 4, y + 3, w - 8, h - 10);
          else ctx.rect(x + 4, y + 3, w - 8, 3);
        }
        ctx.fill();
      }
      ctx.strokeStyle = 'rgba(10, 8, 6, 0.9)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!this.eSel[i]) continue;
        if (this.eGroup[i] !== gi || this.eKind[i] !== K_BUILDING) continue;
        ctx.rect(this.ex[i]! + 1.5, this.ey[i]! + 1.5, this.ew[i]! * P - 3, this.eh[i]! * P - 3);
      }
      ctx.stroke();
    }
    ctx.globalAlpha = 1;

    // Units: per colour one filled and outlined path of discs, diamonds (ships) and triangles (fliers).
    ctx.strokeStyle = 'rgba(8, 6, 4, 0.95)';
    ctx.lineWidth = 1.5;
    for (let gi = 0; gi < groups; gi++) {
      if (!this.hasUnits(gi)) continue;
      ctx.fillStyle = this.litStyle(unpackRgb(Math.floor(this.groupKeys[gi]! / 8)));
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!this.eSel[i]) continue;
        if (this.eGroup[i] !== gi || this.eKind[i] === K_BUILDING) continue;
        const r = this.radius(i);
        const cx = this.ex[i]! + (this.ew[i]! * P) / 2;
        const cy = this.ey[i]! + (Math.abs(this.eh[i]!) * P) / 2;
        const kind = this.eKind[i];
        if (kind === K_NAVAL) {
          ctx.moveTo(cx, cy - r - 1);
          ctx.lineTo(cx + r + 1, cy);
          ctx.lineTo(cx, cy + r + 1);
          ctx.lineTo(cx - r - 1, cy);
          ctx.closePath();
        } else if (kind === K_FLYING) {
          ctx.moveTo(cx, cy - r - 3);
          ctx.lineTo(cx + r + 1, cy + r - 2);
          ctx.lineTo(cx - r - 1, cy + r - 2);
          ctx.closePath();
        } else {
          ctx.moveTo(cx + r, cy);
          ctx.arc(cx, cy, r, 0, Math.PI * 2);
        }
      }
      ctx.fill();
      ctx.stroke();
    }

    // Hit-point bars: one path of backs, one per bar colour.
    ctx.fillStyle = 'rgba(0, 0, 0, 0.75)';
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      if (!this.eSel[i]) continue;
      if (this.eHp[i]! < 0) continue;
      const [x, y, w] = this.barAt(i);
      ctx.rect(x - 1, y - 1, w + 2, 4);
    }
    ctx.fill();
    for (let band = 0; band < 3; band++) {
      ctx.fillStyle = this.litStyle(BAR_RGB[band]!);
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        if (!this.eSel[i]) continue;
        const f = this.eHp[i]!;
        if (f < 0 || barBand(f) !== band) continue;
        const [x, y, w] = this.barAt(i);
        ctx.rect(x, y, Math.max(1, Math.round(w * f)), 2);
      }
      ctx.fill();
    }
  }

  private hasKind(gi: number, kind: number): boolean {
    for (let i = 0; i < this.drawnCount; i++) if (this.eSel[i] && this.eGroup[i] === gi && this.eKind[i] === kind) return true;
    return false;
  }
  private hasUnits(gi: number): boolean {
    for (let i = 0; i < this.drawnCount; i++) if (this.eSel[i] && this.eGroup[i] === gi && this.eKind[i] !== K_BUILDING) return true;
    return false;
  }

  private radius(i: number): number {
    const gh = this.eh[i]!;
    if (gh < 0) return 3;  // a critter
    return Math.max(4.5, (Math.min(this.ew[i]!, gh) * TILE_PX) / 2 - 2);
  }

  private readonly bar: [number, number, number] = [0, 0, 0];
  /** Where entity i's bar sits: x, y, width. */
  private barAt(i: number): [number, number, number] {
    const P = TILE_PX;
    const x = this.ex[i]!;
    const y = this.ey[i]!;
    const w = this.ew[i]! * P;
    if (this.eKind[i] === K_BUILDING) {
      this.bar[0] = x + 2;
      this.bar[1] = y - 5;
      this.bar[2] = w - 4;
    } else {
      const r = this.radius(i);
      this.bar[0] = x + w / 2 - 7;
      this.bar[1] = y + (Math.abs(this.eh[i]!) * P) / 2 - r - 5;
      this.bar[2] = 14;
    }
    return this.bar;
  }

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
    this.groupKeys.length = 0;
    this.groupIndex.clear();
    const marks: number[] = [];
    view.forEachEntity((e) => {
      if (e.isCritter || !this.shownAs(e.ownerPlayerId, e.gridX, e.gridY, fog, e.isBuilding)) return;
      marks.push(this.group(packRgb(playerRgb(e.ownerPlayerId))), e.gridX, e.gridY, Math.max(1, e.gridWidth), Math.max(1, e.gridHeight));
    });
    for (let gi = 0; gi < this.groupKeys.length; gi++) {
      ctx.fillStyle = css(unpackRgb(this.groupKeys[gi]!));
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

const CRITTER_RGB: Rgb = [235, 230, 220];
const BAR_RGB: Rgb[] = [
  [70, 208, 70],
  [230, 192, 48],
  [224, 64, 48],
];
/** 0 healthy, 1 hurt, 2 nearly dead. */
function barBand(f: number): number {
  return f > 0.6 ? 0 : f > 0.3 ? 1 : 2;
}
function unpackRgb(v: number): Rgb {
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}
