// The orders' marks drawn above the battlefield: the drag box, the building footprint under the
// cursor (green where it may stand, red where not, with its cost), move and attack-move markers,
// the attacked target's highlight and, unless the battlefield draws them itself, selection rings.
import type { Battlefield } from './battlefield.js';
import type { InputController } from './controller.js';
import type { Selection } from './selection.js';

export interface OverlayOptions {
  /** Draw rings around the selected entities (when the battlefield renderer does not). */
  rings: boolean;
}

const COST_NAMES: [keyof import('../engine/orders.js').Cost, string][] = [
  ['gold', 'gold'],
  ['lumber', 'lumber'],
  ['stone', 'stone'],
  ['oil', 'oil'],
];

/** "60 gold, 20 lumber": the cost's non-zero amounts. */
export function costText(cost: import('../engine/orders.js').Cost): string {
  return COST_NAMES.filter(([k]) => cost[k] > 0)
    .map(([k, name]) => `${Math.round(cost[k])} ${name}`)
    .join(', ');
}

/** At most this many selected units show their queued orders. */
const MAX_ROUTES = 24;

export class InputOverlay {
  private drewSomething = true;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly field: Battlefield,
    private readonly input: InputController,
    private readonly selection: Selection,
    readonly options: OverlayOptions = { rings: true },
  ) {}

  /** Screen points of each selected own unit's queue: the unit, then its waypoints. */
  private queuedRoutes(): [number, number][][] {
    const out: [number, number][][] = [];
    for (const id of this.selection.selectedIds) {
      if (out.length >= MAX_ROUTES) break;
      const e = this.field.get(id);
      if (!e || e.isBuilding || e.owner !== this.selection.localPlayerId) continue;
      const points = this.field.waypoints(id);
      if (points.length === 0) continue;
      out.push([this.field.screenOf(e), ...points.map(([x, y]) => this.field.screenOfTile(x + 0.5, y + 0.5))]);
    }
    return out;
  }

  draw(now: number, tilePx: number): void {
    const c = this.canvas;
    if (c.width !== innerWidth || c.height !== innerHeight) {
      c.width = innerWidth;
      c.height = innerHeight;
      this.drewSomething = true;
    }
    const g = c.getContext('2d');
    if (!g) return;
    const input = this.input;
    const queued = this.queuedRoutes();
    const busy =
      input.dragBox ||
      input.placement ||
      input.line ||
      input.markers.length > 0 ||
      input.highlight ||
      queued.length > 0 ||
      (this.options.rings && this.selection.selectedIds.length > 0);
    if (!busy && !this.drewSomething) return;
    g.clearRect(0, 0, c.width, c.height);
    this.drewSomething = !!busy;
    if (!busy) return;

    if (this.options.rings) {
      g.lineWidth = 1.5;
      for (const id of this.selection.selectedIds) {
        const e = this.field.get(id);
        if (!e) continue;
        const [x, y] = this.field.screenOf(e);
        const own = e.owner === this.selection.localPlayerId;
        g.strokeStyle = own ? '#5dff6a' : e.owner < 0 ? '#ffe45c' : '#ff5c5c';
        g.beginPath();
        if (e.isBuilding) g.rect(x - (e.w * tilePx) / 2, y - (e.h * tilePx) / 2, e.w * tilePx, e.h * tilePx);
        else g.ellipse(x, y + tilePx * 0.25, tilePx * 0.55, tilePx * 0.35, 0, 0, Math.PI * 2);
        g.stroke();
      }
    }

    const h = input.highlight;
    if (h && h.untilMs > now) {
      const e = this.field.get(h.id);
      if (e) {
        const [x, y] = this.field.screenOf(e);
        const pulse = 0.5 + 0.5 * Math.sin(now / 80);
        g.strokeStyle = `rgba(255, 60, 40, ${0.5 + 0.5 * pulse})`;
        g.lineWidth = 2.5;
        g.beginPath();
        g.arc(x, y, tilePx * (0.6 + 0.15 * pulse) * Math.max(e.w, e.h), 0, Math.PI * 2);
        g.stroke();
      }
    }

    // The selected units' queued orders: a line from the unit through each waypoint still ahead.
    g.lineWidth = 1;
    for (const route of queued) {
      g.strokeStyle = 'rgba(120, 255, 140, 0.55)';
      g.setLineDash([4, 4]);
      g.beginPath();
      g.moveTo(route[0]![0], route[0]![1]);
      for (const [x, y] of route.slice(1)) g.lineTo(x, y);
      g.stroke();
      g.setLineDash([]);
      g.fillStyle = 'rgba(120, 255, 140, 0.9)';
      for (const [x, y] of route.slice(1)) g.fillRect(x - 2, y - 2, 4, 4);
    }

    for (const m of input.markers) {
      const [x, y] = this.field.screenOfTile(m.x + 0.5, m.y + 0.5);
      const left = Math.max(0, Math.min(1, (m.untilMs - now) / 600));
      g.strokeStyle = m.kind === 'move' ? `rgba(90, 255, 110, ${left})` : `rgba(255, 80, 60, ${left})`;
      g.lineWidth = 2;
      const r = tilePx * 0.35;
      g.beginPath();
      g.moveTo(x - r, y - r);
      g.lineTo(x + r, y + r);
      g.moveTo(x + r, y - r);
      g.lineTo(x - r, y + r);
      g.stroke();
    }

    if (input.line && input.placement) {
      g.strokeStyle = 'rgba(120, 255, 140, 0.8)';
      g.lineWidth = 1;
      for (const [tx, ty] of input.line) {
        const [x, y] = this.field.screenOfTile(tx, ty);
        g.strokeRect(x + 1.5, y + 1.5, tilePx - 3, tilePx - 3);
      }
    }

    const p = input.placement;
    if (p) {
      const [x, y] = this.field.screenOfTile(p.x, p.y);
      const good = p.ok && p.affordable;
      g.fillStyle = good ? 'rgba(60, 220, 90, 0.35)' : 'rgba(230, 50, 40, 0.4)';
      g.strokeStyle = good ? '#4dff73' : '#ff4a3a';
      g.lineWidth = 2;
      g.fillRect(x, y, p.width * tilePx, p.height * tilePx);
      g.strokeRect(x + 1, y + 1, p.width * tilePx - 2, p.height * tilePx - 2);
      const text = costText(p.cost);
      if (text) {
        g.font = '12px sans-serif';
        g.textBaseline = 'bottom';
        const tw = g.measureText(text).width;
        g.fillStyle = 'rgba(0, 0, 0, 0.65)';
        g.fillRect(x - 2, y - 17, tw + 8, 16);
        g.fillStyle = p.affordable ? '#f4f0dc' : '#ff8a7a';
        g.fillText(text, x + 2, y - 2);
      }
    }

    const b = input.dragBox;
    if (b) {
      g.strokeStyle = '#5dff6a';
      g.lineWidth = 1;
      g.fillStyle = 'rgba(93, 255, 106, 0.08)';
      const x = Math.min(b.x0, b.x1);
      const y = Math.min(b.y0, b.y1);
      g.fillRect(x, y, Math.abs(b.x1 - b.x0), Math.abs(b.y1 - b.y0));
      g.strokeRect(x + 0.5, y + 0.5, Math.abs(b.x1 - b.x0), Math.abs(b.y1 - b.y0));
    }
  }
}
