import { test } from 'node:test';
import assert from 'node:assert/strict';

import type { FrameBegin } from '../engine/engine.js';
import { FrameDriver, type FrameScheduler } from './frame_driver.js';

// A scheduler that runs frames only when the test says so.
class ScriptedScheduler implements FrameScheduler {
  time = 0;
  private next = 1;
  queued = new Map<number, (t: number) => void>();
  log: string[];
  constructor(log: string[]) {
    this.log = log;
  }
  request(cb: (t: number) => void): number {
    this.log.push('request');
    const id = this.next++;
    this.queued.set(id, cb);
    return id;
  }
  cancel(id: number): void {
    this.log.push('cancel');
    this.queued.delete(id);
  }
  now(): number {
    return this.time;
  }
  fire(ms: number): void {
    this.time += ms;
    const pending = [...this.queued.values()];
    this.queued.clear();
    for (const cb of pending) cb(this.time);
  }
}

function target(log: string[], frames: Partial<FrameBegin>[]) {
  let i = 0;
  return {
    loop(action: 'start' | 'stop') {
      log.push(action);
    },
    beginFrame(t: number): FrameBegin {
      log.push(`begin@${t}`);
      const f = frames[Math.min(i++, frames.length - 1)] ?? {};
      return { ran: true, ticks: 0, frozenSteps: 0, alpha: 0, draw: true, tick: 0, ...f };
    },
    endFrame() {
      log.push('end');
    },
  };
}

test('each frame requests the next one first, then ticks, then draws, then ends', () => {
  const log: string[] = [];
  const sched = new ScriptedScheduler(log);
  const driver = new FrameDriver(target(log, [{ alpha: 0 }, { alpha: 0.5 }, { draw: false }]), (a) => log.push(`draw ${a}`), sched);
  driver.start();
  sched.fire(16);
  sched.fire(16);
  assert.deepEqual(log, [
    'start', 'request', 'begin@0', 'draw 0', 'end',
    'request', 'begin@16', 'draw 0.5', 'end',
    'request', 'begin@32', 'end', // drawing suppressed by the engine
  ]);
});

test('a failing frame keeps the loop alive and stop cancels the pending frame', () => {
  const log: string[] = [];
  const sched = new ScriptedScheduler(log);
  let draws = 0;
  const driver = new FrameDriver(target(log, [{}]), () => {
    draws++;
    if (draws === 2) throw new Error('draw failed');
  }, sched);
  driver.start();
  assert.throws(() => sched.fire(16), /draw failed/);
  assert.equal(sched.queued.size, 1, 'the next frame was already requested');
  sched.fire(16);
  assert.equal(draws, 3);
  driver.stop();
  assert.equal(sched.queued.size, 0);
  assert.equal(driver.isRunning, false);
  driver.stop();
  assert.deepEqual(log.filter((l) => l === 'stop' || l === 'cancel'), ['cancel', 'stop']);
});
