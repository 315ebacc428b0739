// The display-frame driver: each display frame it requests the next frame first, then runs the
// engine's frame (frozen steps and ticks), then draws with the alpha the engine returned, and
// finally closes the engine's frame so the frame's work figures are recorded.
//
// The browser's frame callbacks are reached through a FrameScheduler, so the driver runs under
// node with a scripted scheduler.

import type { FrameBegin } from '../engine/engine.js';

export interface FrameScheduler {
  request(callback: (timestampMs: number) => void): number;
  cancel(id: number): void;
  now(): number;
}

export const browserScheduler: FrameScheduler = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
  now: () => performance.now(),
};

/** What the driver steers: a match's loop in the engine. */
export interface FrameTarget {
  loop(action: 'start' | 'stop'): unknown;
  beginFrame(timestampMs: number): FrameBegin;
  endFrame(): void;
}

export type DrawFn = (alpha: number, frame: FrameBegin) => void;

export class FrameDriver {
  private running = false;
  private pending: number | null = null;

  constructor(
    private readonly target: FrameTarget,
    private readonly draw: DrawFn,
    private readonly scheduler: FrameScheduler = browserScheduler,
  ) {}

  get isRunning(): boolean {
    return this.running;
  }

  /** Starts the engine's loop and runs the first frame at once. */
  start(): void {
    if (this.running) return;
    this.running = true;
    this.target.loop('start');
    this.frame(this.scheduler.now());
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    if (this.pending !== null) this.scheduler.cancel(this.pending);
    this.pending = null;
    this.target.loop('stop');
  }

  private frame(timestampMs: number): void {
    this.pending = null;
    if (!this.running) return;
    // Requested before any work, so a failing frame never stops the loop.
    this.pending = this.scheduler.request((t) => this.frame(t));
    const f = this.target.beginFrame(timestampMs);
    try {
      if (f.ran && f.draw) this.draw(f.alpha, f);
    } finally {
      this.target.endFrame();
    }
  }
}
