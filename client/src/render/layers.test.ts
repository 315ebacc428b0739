import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cliffEdges, corruptionPixels, FOG_FOGGED_ALPHA, FOG_HIDDEN_ALPHA, fogPixels, T_GRASS, T_OIL, T_SHALLOW_WATER, T_WATER, tileNoise, waterDepth } from './layers.js';

test('fog alpha per state, and everything clear when revealed', () => {
  const states = [0, 1, 2];
  const out = new Uint8ClampedArray(12);
  fogPixels(states, out);
  assert.deepEqual([out[3], out[7], out[11]], [FOG_HIDDEN_ALPHA, FOG_FOGGED_ALPHA, 0]);
  fogPixels(states, out, true);
  assert.deepEqual([out[3], out[7], out[11]], [0, 0, 0]);
});

test('corruption tints only tiles with a level and a style', () => {
  const level = [0, 255, 128, 255];
  const style = [1, 1, 2, 0];
  const out = new Uint8ClampedArray(16);
  assert.equal(corruptionPixels(level, style, out), 2);
  assert.equal(out[3], 0);
  assert.ok(out[7]! > out[11]!, 'a higher level is more opaque');
  assert.equal(out[15], 0, 'no style, no tint');
});

test('cliff edges face the lower neighbours, never across a ramp', () => {
  // 3 x 3, the middle raised; the tile below it is a ramp.
  const levels = [0, 0, 0, 0, 2, 0, 0, 0, 0];
  const ramps = [0, 0, 0, 0, 0, 0, 0, 1, 0];
  assert.equal(cliffEdges(levels, null, 3, 3, 1, 1), 1 | 2 | 4 | 8);
  assert.equal(cliffEdges(levels, ramps, 3, 3, 1, 1), 2 | 4 | 8);
  assert.equal(cliffEdges(levels, null, 3, 3, 0, 0), 0, 'low ground has no edge');
});

test('tile grain is stable and in [0, 1)', () => {
  assert.equal(tileNoise(7, 9), tileNoise(7, 9));
  for (let i = 0; i < 100; i++) {
    const n = tileNoise(i, i * 3);
    assert.ok(n >= 0 && n < 1);
  }
});

test('open water deepens away from the shore, shallows count as shore, the map edge does not', () => {
  const G = T_GRASS, W = T_WATER, S = T_SHALLOW_WATER, O = T_OIL;
  // 7 x 3: land on the left, shallows at the top right, open water (one oil patch) between.
  const tiles = [
    G, W, W, W, W, S, S,
    G, W, W, O, W, W, W,
    G, W, W, W, W, W, W,
  ];
  assert.deepEqual([...waterDepth(tiles, 7, 3, 3)], [
    0, 1, 2, 2, 1, 0, 0,
    0, 1, 2, 2, 1, 1, 1,
    0, 1, 2, 2, 2, 2, 2,
  ]);
  assert.deepEqual([...waterDepth([W, W, W, W], 2, 2, 4)], [4, 4, 4, 4], 'water only: as deep as it gets');
});
