// The start page's demonstration: the demo world running in the engine, driven by display
// frames, drawn as dots on a small canvas with the tick count and the ticks per second.
import { sharedEngine, type Match } from '../engine/engine.js';
import { DEMO_CONFIG } from '../engine/demo_scene.js';
import { FrameDriver } from './frame_driver.js';

const FIELD_W = 24 * 32;
const FIELD_H = 16 * 32;

export interface EngineDemo {
  match: Match;
  driver: FrameDriver;
  stop(): void;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, id: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  e.id = id;
  return e;
}

export async function startEngineDemo(
  host: HTMLElement = document.querySelector<HTMLElement>('main.start') ?? document.body,
): Promise<EngineDemo> {
  const engine = await sharedEngine();
  const match = engine.createMatch(DEMO_CONFIG);

  const box = element('section', 'engine-demo');
  const canvas = element('canvas', 'engine-demo-canvas');
  canvas.width = FIELD_W / 4;
  canvas.height = FIELD_H / 4;
  canvas.style.cssText = 'display:block;margin:24px auto 6px;border:1px solid #4a3d2b;background:#1d1812';
  const status = element('p', 'engine-demo-status');
  status.style.cssText = 'margin:0;text-align:center;font-size:14px;opacity:0.75';
  box.append(canvas, status);
  host.append(box);
  const ctx = canvas.getContext('2d');

  let rateStart = performance.now();
  let rateTicks = 0;
  let ticksPerSecond = 0;
  let previous = new Map<number, [number, number]>();
  let current = new Map<number, [number, number]>();

  const driver = new FrameDriver(match, (alpha, frame) => {
    if (frame.ticks > 0) {
      previous = current;
      current = new Map();
      const p = match.positions();
      for (let i = 0; i + 2 < p.length; i += 3) current.set(p[i]!, [p[i + 1]!, p[i + 2]!]);
      match.drainEvents();
    }
    rateTicks += frame.ticks;
    const now = performance.now();
    if (now - rateStart >= 1000) {
      ticksPerSecond = (rateTicks * 1000) / (now - rateStart);
      rateTicks = 0;
      rateStart = now;
    }
    status.textContent = `tick ${frame.tick} · ${ticksPerSecond.toFixed(1)} ticks/s`;
    if (!ctx) return;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = '#d9b36c';
    for (const [id, [x, y]] of current) {
      const [px, py] = previous.get(id) ?? [x, y];
      const ix = px + (x - px) * alpha;
      const iy = py + (y - py) * alpha;
      ctx.fillRect(ix / 4 + 2, iy / 4 + 2, 4, 4);
    }
  });
  const first = match.positions();
  for (let i = 0; i + 2 < first.length; i += 3) current.set(first[i]!, [first[i + 1]!, first[i + 2]!]);
  driver.start();
  return {
    match,
    driver,
    stop() {
      driver.stop();
      match.destroy();
      box.remove();
    },
  };
}
