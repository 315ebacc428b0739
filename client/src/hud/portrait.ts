// A selected entity's portrait, drawn from its type: the owner's colour behind a small emblem
// of what it is (its role: worker, fighter, archer, caster, siege, flier, ship, hero; a
// building's outline), so a portrait tells the kind of unit without any image files.
import { css, playerRgb, shade } from '../render/palette.js';

type Draw = (g: CanvasRenderingContext2D, s: number) => void;

const line = (g: CanvasRenderingContext2D, pts: [number, number][], s: number, close = false) => {
  g.beginPath();
  pts.forEach(([x, y], i) => (i ? g.lineTo(x * s, y * s) : g.moveTo(x * s, y * s)));
  if (close) g.closePath();
};

const EMBLEMS: [RegExp, Draw][] = [
  [/^hero$/, (g, s) => { line(g, [[0.2, 0.7], [0.2, 0.35], [0.35, 0.5], [0.5, 0.3], [0.65, 0.5], [0.8, 0.35], [0.8, 0.7]], s, true); g.fill(); }],
  [/worker/, (g, s) => { line(g, [[0.3, 0.8], [0.65, 0.3]], s); g.stroke(); line(g, [[0.45, 0.22], [0.65, 0.3], [0.8, 0.45]], s); g.stroke(); }],
  [/trader/, (g, s) => { g.strokeRect(0.25 * s, 0.4 * s, 0.5 * s, 0.3 * s); g.beginPath(); g.arc(0.35 * s, 0.75 * s, 0.07 * s, 0, 7); g.arc(0.65 * s, 0.75 * s, 0.07 * s, 0, 7); g.fill(); }],
  [/naval|ship|transport/, (g, s) => { line(g, [[0.15, 0.55], [0.85, 0.55], [0.72, 0.75], [0.28, 0.75]], s, true); g.fill(); line(g, [[0.5, 0.55], [0.5, 0.2], [0.75, 0.5]], s); g.stroke(); }],
  [/fly|air/, (g, s) => { line(g, [[0.1, 0.45], [0.5, 0.6], [0.9, 0.45], [0.5, 0.4]], s, true); g.fill(); }],
  [/siege/, (g, s) => { g.beginPath(); g.arc(0.5 * s, 0.62 * s, 0.18 * s, 0, 7); g.stroke(); line(g, [[0.5, 0.62], [0.85, 0.3]], s); g.stroke(); }],
  [/caster|healer/, (g, s) => { const p: [number, number][] = []; for (let i = 0; i < 10; i++) { const r = i % 2 ? 0.14 : 0.32; const a = (i * Math.PI) / 5 - Math.PI / 2; p.push([0.5 + r * Math.cos(a), 0.5 + r * Math.sin(a)]); } line(g, p, s, true); g.fill(); }],
  [/ranged/, (g, s) => { g.beginPath(); g.arc(0.35 * s, 0.5 * s, 0.3 * s, -1.1, 1.1); g.stroke(); line(g, [[0.2, 0.5], [0.85, 0.5]], s); g.stroke(); }],
  [/melee|heavy/, (g, s) => { line(g, [[0.3, 0.75], [0.75, 0.25]], s); g.stroke(); line(g, [[0.3, 0.5], [0.5, 0.7]], s); g.stroke(); }],
];

function building(g: CanvasRenderingContext2D, s: number): void {
  line(g, [[0.2, 0.8], [0.2, 0.45], [0.5, 0.22], [0.8, 0.45], [0.8, 0.8]], s, true);
  g.fill();
}

/** Draws the portrait of an entity of `role` owned by `owner` into a square canvas context. */
export function drawPortrait(g: CanvasRenderingContext2D, size: number, role: string, owner: number, isBuilding: boolean): void {
  const base = playerRgb(owner);
  const grad = g.createLinearGradient(0, 0, 0, size);
  grad.addColorStop(0, css(shade(base, 0.15)));
  grad.addColorStop(1, css(shade(base, -0.55)));
  g.fillStyle = grad;
  g.fillRect(0, 0, size, size);
  g.fillStyle = '#f4ecd8';
  g.strokeStyle = '#f4ecd8';
  g.lineWidth = Math.max(2, size / 12);
  g.lineCap = 'round';
  g.lineJoin = 'round';
  if (isBuilding) building(g, size);
  else (EMBLEMS.find(([p]) => p.test(role))?.[1] ?? ((gg, s) => { gg.beginPath(); gg.arc(0.5 * s, 0.5 * s, 0.22 * s, 0, 7); gg.fill(); }))(g, size);
}
