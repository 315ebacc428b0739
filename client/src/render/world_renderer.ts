// The 2D canvas view of a match, drawn from the interpolated render snapshot. The terrain is
// drawn once into an offscreen canvas (again only when the terrain changes); fog, corruption
// and the minimap ground are one-pixel-per-tile images rebuilt when their version moves and drawn
// scaled; entities, bars and the light of the hour are drawn every frame for what is on screen.
import type { SnapshotView } from '../engine/snapshot.js';
import type { RenderInfo } from '../engine/game_match.js';
import { Camera, TILE_PX, VIEW_PER_WORLD } from './camera.js';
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
import { css, playerRgb, shade } from './palette.js';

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

export class WorldRenderer {
  private readonly terrain: HTMLCanvasElement;
  private readonly fogImage: HTMLCanvasElement;
  private readonly corruptionImage: HTMLCanvasElement;
  private readonly minimapGround: HTMLCanvasElement;
  private readonly ground: HTMLCanvasElement = makeCanvas(1, 1);
  private groundKey = '';
  private readonly fogData: ImageData;
  private readonly corruptionData: ImageData;
  private terrainVersion = -1;
  private fogVersion = -1;
  private corruptionVersion = -1;
  private corruptionTiles = 0;
  private frames = 0;
  allRevealed = false;

  constructor(
    private readonly grids: GridSource,
    private readonly seesThrough: SharesVision,
  ) {
    const { width: w, height: h } = grids;
    this.terrain = makeCanvas(w * TILE_PX, h * TILE_PX);
    this.fogImage = makeCanvas(w, h);
    this.corruptionImage = makeCanvas(w, h);
    this.minimapGround = makeCanvas(w, h);
    this.fogData = new ImageData(w, h);
    this.corruptionData = new ImageData(w, h);
  }

  /** One frame onto `canvas`, and every few frames onto the minimap. */
  draw(canvas: HTMLCanvasElement, minimap: HTMLCanvasElement | null, camera: Camera, view: SnapshotView, info: RenderInfo): void {
    const changed = this.refreshLayers(info);
    // The view is opaque: nothing behind the canvas shows through.
    const ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) return;
    ctx.imageSmoothingEnabled = false;

    // The ground (terrain, corruption, fog) changes only when the camera moves or a layer does:
    // it is composed into a view-sized canvas then, and copied as it is on every other frame.
    const key = `${camera.x},${camera.y},${camera.viewW},${camera.viewH}`;
    if (changed || key !== this.groundKey) {
      this.groundKey = key;
      this.composeGround(camera);
    }
    ctx.drawImage(this.ground, 0, 0);

    this.drawEntities(ctx, camera, view);

    // The light of the hour: night blue, then the dawn or golden light.
    if (info.overlayAlpha > 0) {
      ctx.fillStyle = `rgba(10, 18, 52, ${info.overlayAlpha})`;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    }
    if (info.ambient && info.ambient.alpha > 0) {
      ctx.fillStyle = `rgba(${info.ambient.r}, ${info.ambient.g}, ${info.ambient.b}, ${info.ambient.alpha})`;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    }

    if (minimap && this.frames++ % 4 === 0) this.drawMinimap(minimap, camera, view);
  }

  private composeGround(camera: Camera): void {
    if (this.ground.width !== camera.viewW || this.ground.height !== camera.viewH) {
      this.ground.width = Math.max(1, camera.viewW);
      this.ground.height = Math.max(1, camera.viewH);
    }
    const ctx = ctx2d(this.ground);
    ctx.imageSmoothingEnabled = false;
    ctx.fillStyle = '#07080c';
    ctx.fillRect(0, 0, this.ground.width, this.ground.height);
    const sx = Math.max(0, camera.x);
    const sy = Math.max(0, camera.y);
    const sw = Math.min(camera.viewW, this.terrain.width - sx);
    const sh = Math.min(camera.viewH, this.terrain.height - sy);
    if (sw <= 0 || sh <= 0) return;
    const dx = sx - camera.x;
    const dy = sy - camera.y;
    ctx.drawImage(this.terrain, sx, sy, sw, sh, dx, dy, sw, sh);
    // Corruption and fog are one pixel per tile, blown up: smoothing softens their edges.
    const P = TILE_PX;
    ctx.imageSmoothingEnabled = true;
    if (this.corruptionTiles > 0) ctx.drawImage(this.corruptionImage, sx / P, sy / P, sw / P, sh / P, dx, dy, sw, sh);
    if (!this.allRevealed) ctx.drawImage(this.fogImage, sx / P, sy / P, sw / P, sh / P, dx, dy, sw, sh);
  }

  /** Rebuilds the layers whose version moved; true when any did. */
  private refreshLayers(info: RenderInfo): boolean {
    let changed = false;
    if (info.terrainVersion !== this.terrainVersion) {
      changed = true;
      this.terrainVersion = info.terrainVersion;
      this.paintTerrain();
    }
    if (info.fogVersion !== this.fogVersion) {
      changed = true;
      this.fogVersion = info.fogVersion;
      fogPixels(this.grids.fog(), this.fogData.data, this.allRevealed);
      ctx2d(this.fogImage).putImageData(this.fogData, 0, 0);
    }
    if (info.corruptionVersion !== this.corruptionVersion) {
      changed = true;
      this.corruptionVersion = info.corruptionVersion;
      this.corruptionTiles = corruptionPixels(this.grids.corruptionLevel(), this.grids.corruptionStyle(), this.corruptionData.data);
      ctx2d(this.corruptionImage).putImageData(this.corruptionData, 0, 0);
    }
    return changed;
  }

  /** The whole terrain into the cache: ground, water, resources and cliff edges. */
  private paintTerrain(): void {
    const { width: w, height: h } = this.grids;
    const tiles = this.grids.tiles();
    const levels = this.grids.levels();
    const ramps = this.grids.ramps();
    const ctx = ctx2d(this.terrain);
    const P = TILE_PX;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const i = y * w + x;
        const t = tiles[i] ?? 0;
        const level = levels ? (levels[i] ?? 0) : 0;
        const g = groundOf(t);
        ctx.fillStyle = css(tileColour(g, level, x, y));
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
    }
    // The minimap ground follows the same terrain.
    const mm = new ImageData(w, h);
    minimapPixels(tiles, levels, w, mm.data);
    ctx2d(this.minimapGround).putImageData(mm, 0, 0);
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

  /** 2 seen now, 1 remembered (buildings only), 0 not shown. */
  private shownAs(ownerId: number, gridX: number, gridY: number, fog: ArrayLike<number>, building: boolean): number {
    if (this.allRevealed || this.seesThrough(ownerId)) return 2;
    const { width: w, height: h } = this.grids;
    if (gridX < 0 || gridY < 0 || gridX >= w || gridY >= h) return 0;
    const s = fog[gridY * w + gridX];
    return s === FOG_VISIBLE ? 2 : building && s === FOG_FOGGED ? 1 : 0;
  }

  private drawEntities(ctx: CanvasRenderingContext2D, camera: Camera, view: SnapshotView): void {
    const fog = this.grids.fog();
    const P = TILE_PX;
    const margin = 4 * P;
    // Buildings first, then units over them.
    for (const buildings of [true, false]) {
      view.forEachEntity((e) => {
        if (e.isBuilding !== buildings) return;
        const x = e.x * VIEW_PER_WORLD - camera.x;
        const y = e.y * VIEW_PER_WORLD - camera.y;
        if (x < -margin || y < -margin || x > camera.viewW + margin || y > camera.viewH + margin) return;
        const gw = Math.max(1, e.gridWidth);
        const gh = Math.max(1, e.gridHeight);
        const shown = this.shownAs(e.ownerPlayerId, e.gridX + (gw >> 1), e.gridY + (gh >> 1), fog, buildings);
        if (shown === 0) return;
        const colour = playerRgb(e.ownerPlayerId);
        if (buildings) {
          const w = gw * P;
          const h = gh * P;
          ctx.globalAlpha = (e.isIncomplete ? 0.6 : 1) * (shown === 1 ? 0.55 : 1);
          ctx.fillStyle = 'rgba(0, 0, 0, 0.35)';
          ctx.fillRect(x + 3, y + 4, w - 2, h - 2);
          ctx.fillStyle = css(shade(colour, -0.45));
          ctx.fillRect(x + 1, y + 1, w - 2, h - 2);
          ctx.fillStyle = css(shade(colour, -0.1));
          ctx.fillRect(x + 4, y + 3, w - 8, h - 10);
          ctx.fillStyle = css(shade(colour, 0.35));
          ctx.fillRect(x + 4, y + 3, w - 8, 3);
          ctx.strokeStyle = 'rgba(10, 8, 6, 0.9)';
          ctx.lineWidth = 1;
          ctx.strokeRect(x + 1.5, y + 1.5, w - 3, h - 3);
          ctx.globalAlpha = 1;
          this.hpBar(ctx, x + 2, y - 5, w - 4, e.hp, e.maxHp);
        } else {
          const cx = x + (gw * P) / 2;
          const cy = y + (gh * P) / 2;
          const r = e.isCritter ? 3 : Math.max(4.5, (Math.min(gw, gh) * P) / 2 - 2);
          ctx.fillStyle = 'rgba(0, 0, 0, 0.35)';
          ctx.beginPath();
          ctx.ellipse(cx + 1, cy + r * 0.7, r, r * 0.45, 0, 0, Math.PI * 2);
          ctx.fill();
          ctx.fillStyle = css(e.isCritter ? [235, 230, 220] : colour);
          ctx.strokeStyle = 'rgba(8, 6, 4, 0.95)';
          ctx.lineWidth = 1.5;
          ctx.beginPath();
          if (e.isNaval) {
            ctx.moveTo(cx, cy - r - 1);
            ctx.lineTo(cx + r + 1, cy);
            ctx.lineTo(cx, cy + r + 1);
            ctx.lineTo(cx - r - 1, cy);
            ctx.closePath();
          } else if (e.isFlying) {
            ctx.moveTo(cx, cy - r - 3);
            ctx.lineTo(cx + r + 1, cy + r - 2);
            ctx.lineTo(cx - r - 1, cy + r - 2);
            ctx.closePath();
          } else {
            ctx.arc(cx, cy, r, 0, Math.PI * 2);
          }
          ctx.fill();
          ctx.stroke();
          if (!e.isCritter) this.hpBar(ctx, cx - 7, cy - r - 5, 14, e.hp, e.maxHp);
        }
      });
    }
  }

  private hpBar(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, hp: number, max: number): void {
    if (!(max > 0)) return;
    const f = Math.max(0, Math.min(1, hp / max));
    ctx.fillStyle = 'rgba(0, 0, 0, 0.75)';
    ctx.fillRect(x - 1, y - 1, w + 2, 4);
    ctx.fillStyle = f > 0.6 ? '#46d046' : f > 0.3 ? '#e6c030' : '#e04030';
    ctx.fillRect(x, y, Math.max(1, Math.round(w * f)), 2);
  }

  private drawMinimap(minimap: HTMLCanvasElement, camera: Camera, view: SnapshotView): void {
    const ctx = ctx2d(minimap);
    const { width: w, height: h } = this.grids;
    const mw = minimap.width;
    const mh = minimap.height;
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(this.minimapGround, 0, 0, mw, mh);
    if (this.corruptionTiles > 0) ctx.drawImage(this.corruptionImage, 0, 0, mw, mh);
    const fog = this.grids.fog();
    const kx = mw / w;
    const ky = mh / h;
    view.forEachEntity((e) => {
      const gw = Math.max(1, e.gridWidth);
      const gh = Math.max(1, e.gridHeight);
      if (e.isCritter || !this.shownAs(e.ownerPlayerId, e.gridX, e.gridY, fog, e.isBuilding)) return;
      ctx.fillStyle = css(playerRgb(e.ownerPlayerId));
      ctx.fillRect(Math.floor(e.gridX * kx), Math.floor(e.gridY * ky), Math.max(2, gw * kx), Math.max(2, gh * ky));
    });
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
