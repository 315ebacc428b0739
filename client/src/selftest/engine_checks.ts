// Self-check of the engine in the real web view: the module loads, the demo scenario run for
// 200 ticks has the state hash of the native build, and the display-frame driver runs the
// same simulation through the fixed-tick loop (its state at tick N equals N manual ticks).
import { expect, registerCheck } from './selftest.js';
import { sharedEngine } from '../engine/engine.js';
import { DEMO_CONFIG, DEMO_EXPECTED_HASH, DEMO_EXPECTED_TICKS } from '../engine/demo_scene.js';
import { FrameDriver } from '../loop/frame_driver.js';

const LOOP_TIMEOUT_MS = 30000;

registerCheck('engine', async () => {
  const engine = await sharedEngine();

  const stepped = engine.createMatch(DEMO_CONFIG);
  const tick = stepped.stepTicks(DEMO_EXPECTED_TICKS);
  const { hash } = stepped.stateHash();
  const events = stepped.drainEvents().events;
  stepped.destroy();
  expect(tick === DEMO_EXPECTED_TICKS, `stepped to tick ${tick}, wanted ${DEMO_EXPECTED_TICKS}`);
  expect(hash === DEMO_EXPECTED_HASH, `state hash after ${tick} ticks is ${hash}, the native build's is ${DEMO_EXPECTED_HASH}`);
  expect(events.length > 0 && events.every((e) => e.name === 'demo-turned'), 'the demo emitted no events');
  const eventTicks = events.map((e) => (e.payload as { tick: number }).tick);
  expect(eventTicks.every((t, i) => i === 0 || t >= eventTicks[i - 1]!), 'events came out of emission order');

  // The real loop: display frames at speed 4 until at least 200 ticks have run.
  const looped = engine.createMatch(DEMO_CONFIG);
  looped.setSpeed(4);
  let frames = 0;
  let draws = 0;
  const loopTicks = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => {
      driver.stop();
      reject(new Error(`the frame loop ran only ${looped.info().tick} ticks in ${LOOP_TIMEOUT_MS} ms`));
    }, LOOP_TIMEOUT_MS);
    const driver = new FrameDriver(looped, (_alpha, f) => {
      draws++;
      if (f.tick >= DEMO_EXPECTED_TICKS) {
        driver.stop();
        clearTimeout(timer);
        resolve(f.tick);
      }
    });
    const countFrames = () => {
      frames++;
      if (driver.isRunning) requestAnimationFrame(countFrames);
    };
    requestAnimationFrame(countFrames);
    driver.start();
  });
  const loopHash = looped.stateHash().hash;
  looped.destroy();
  const reference = engine.createMatch(DEMO_CONFIG);
  reference.stepTicks(loopTicks);
  const referenceHash = reference.stateHash().hash;
  reference.destroy();
  expect(loopHash === referenceHash, `after ${loopTicks} looped ticks the hash is ${loopHash}, stepping gives ${referenceHash}`);

  return { ticks: tick, hash, nativeHash: DEMO_EXPECTED_HASH, events: events.length, loopTicks, loopHash, frames, draws };
});
