import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  boxNearView,
  carriedResource,
  FLASH_MS,
  healthBarShown,
  HitFlashes,
  LAYER_AIR,
  LAYER_BUILDING,
  LAYER_DECAL,
  LAYER_GROUND,
  LAYER_SHOT,
  layerOf,
  MarkFacts,
  PROGRESS_CONSTRUCTION,
  PROGRESS_NONE,
  PROGRESS_TRAINING,
  progressOf,
} from './marks.js';

const unit: MarkFacts = {
  isBuilding: false, isFlying: false, isCorpse: false, isCritter: false, isProjectile: false, isIncomplete: false,
  hp: 30, maxHp: 30, rubbleDecay: null, buildingProgress: null, productionProgress: null, queueCount: null,
  gathererState: null, gathererResourceType: null,
};
const building: MarkFacts = { ...unit, isBuilding: true, hp: 600, maxHp: 600, buildingProgress: 1, productionProgress: 0, queueCount: 0 };

test('layers stack decals, buildings, ground units, fliers and projectiles in that order', () => {
  const cases: [string, MarkFacts, number][] = [
    ['corpse', { ...unit, isCorpse: true }, LAYER_DECAL],
    ['rubble', { ...unit, rubbleDecay: 300 }, LAYER_DECAL],
    ['building', building, LAYER_BUILDING],
    ['soldier', unit, LAYER_GROUND],
    ['critter', { ...unit, isCritter: true }, LAYER_GROUND],
    ['flier', { ...unit, isFlying: true }, LAYER_AIR],
    ['projectile', { ...unit, isProjectile: true, maxHp: -1 }, LAYER_SHOT],
  ];
  for (const [name, f, want] of cases) assert.equal(layerOf(f), want, name);
  const order = [LAYER_DECAL, LAYER_BUILDING, LAYER_GROUND, LAYER_AIR, LAYER_SHOT];
  assert.deepEqual([...order].sort((a, b) => a - b), order);
});

test('health bars show on damaged or selected living entities only', () => {
  const hurt = { ...unit, hp: 12 };
  const cases: [string, MarkFacts, boolean, boolean, boolean][] = [
    // name, facts, selected, remembered, shown
    ['whole and unselected', unit, false, false, false],
    ['whole and selected', unit, true, false, true],
    ['damaged', hurt, false, false, true],
    ['damaged building', { ...building, hp: 100 }, false, false, true],
    ['remembered under the fog', { ...building, hp: 100 }, true, true, false],
    ['corpse', { ...hurt, isCorpse: true }, true, false, false],
    ['critter', { ...hurt, isCritter: true }, true, false, false],
    ['projectile', { ...unit, isProjectile: true, hp: 0, maxHp: -1 }, true, false, false],
    ['no health', { ...unit, hp: 0, maxHp: -1 }, true, false, false],
  ];
  for (const [name, f, selected, remembered, want] of cases) assert.equal(healthBarShown(f, selected, remembered), want, name);
});

test('construction while incomplete, else the first queue item; nothing for units or remembered buildings', () => {
  const cases: [string, MarkFacts, boolean, [number, number]][] = [
    ['being built', { ...building, isIncomplete: true, buildingProgress: 0.25 }, false, [PROGRESS_CONSTRUCTION, 0.25]],
    ['being built, queue ignored', { ...building, isIncomplete: true, buildingProgress: 0.5, queueCount: 1, productionProgress: 0.9 }, false, [PROGRESS_CONSTRUCTION, 0.5]],
    ['training', { ...building, queueCount: 2, productionProgress: 0.4 }, false, [PROGRESS_TRAINING, 0.4]],
    ['progress past the end', { ...building, queueCount: 1, productionProgress: 1.7 }, false, [PROGRESS_TRAINING, 1]],
    ['idle', building, false, [PROGRESS_NONE, 0]],
    ['remembered', { ...building, queueCount: 1, productionProgress: 0.4 }, true, [PROGRESS_NONE, 0]],
    ['a unit', { ...unit, queueCount: 1, productionProgress: 0.4 }, false, [PROGRESS_NONE, 0]],
  ];
  for (const [name, f, remembered, want] of cases) assert.deepEqual(progressOf(f, remembered), want, name);
});

test('a worker shows what it carries only on its way home', () => {
  const cases: [number | null, number | null, number][] = [
    // state, resource, carried
    [2, 1, 1], // returning with gold
    [3, 2, 2], // delivering lumber
    [2, 4, 4], // oil
    [1, 1, 0], // still gathering
    [4, 3, 0], // walking out
    [2, 0, 0], // returning with nothing known
    [null, null, 0], // not a gatherer
  ];
  for (const [state, res, want] of cases) assert.equal(carriedResource({ ...unit, gathererState: state, gathererResourceType: res }), want, `${state}/${res}`);
});

test('culling keeps whatever comes within the margin of the view, whatever corner it is drawn from', () => {
  const cases: [string, [number, number, number, number], boolean][] = [
    ['inside', [10, 10, 20, 20], true],
    ['a big footprint starting left of the view', [-150, 40, 10, 120], true],
    ['just inside the margin', [-40, 0, -20, 10], true],
    ['left, past the margin', [-80, 0, -40, 10], false],
    ['below, past the margin', [0, 640, 10, 660], false],
    ['right, within the margin', [830, 10, 840, 20], true],
  ];
  for (const [name, [x0, y0, x1, y1], want] of cases) assert.equal(boxNearView(x0, y0, x1, y1, 800, 600, 32), want, name);
});

test('a hit flashes for a moment; healing, a first sight and a return after a while do not', () => {
  const f = new HitFlashes();
  f.beginFrame();
  assert.equal(f.flashing(1, 30, 0), false, 'first sight');
  f.beginFrame();
  assert.equal(f.flashing(1, 24, 10), true, 'hit');
  f.beginFrame();
  assert.equal(f.flashing(1, 24, 10 + FLASH_MS - 1), true, 'still flashing');
  f.beginFrame();
  assert.equal(f.flashing(1, 24, 10 + FLASH_MS), false, 'over');
  f.beginFrame();
  assert.equal(f.flashing(1, 28, 400), false, 'healing');
  // Out of view long enough to be forgotten: its hit points meanwhile are not a hit.
  for (let i = 0; i < 240; i++) f.beginFrame();
  assert.equal(f.flashing(1, 5, 5000), false, 'forgotten');
});
