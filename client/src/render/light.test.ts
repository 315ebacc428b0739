import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DAYLIGHT, LIGHT_STEPS, lightOf, lit, NIGHT_RGB } from './light.js';

test('the light is stepped, and equal lights have equal keys', () => {
  assert.equal(lightOf(0, null), DAYLIGHT);
  assert.equal(lightOf(Number.NaN, null), DAYLIGHT, 'a broken alpha is daylight');
  const a = lightOf(0.45, null);
  const b = lightOf(0.45 + 0.1 / LIGHT_STEPS, null);
  assert.equal(a.key, b.key, 'changes below a step keep the light');
  assert.notEqual(lightOf(0.45 + 1 / LIGHT_STEPS, null).key, a.key);
  const dawn = lightOf(0, { r: 255, g: 160, b: 80, alpha: 0.1 });
  const golden = lightOf(0, { r: 255, g: 170, b: 50, alpha: 0.1 });
  assert.notEqual(dawn.key, golden.key, 'the colour is part of the light');
  assert.notEqual(dawn.key, 0);
});

test('lit colours blend the night, then the ambient light, as translucent fills would', () => {
  const white = [255, 255, 255] as const;
  assert.deepEqual(lit(white, DAYLIGHT), white);
  const night = lightOf(0.5, null);
  assert.deepEqual(
    lit(white, night),
    white.map((v, i) => Math.round(v * 0.5 + NIGHT_RGB[i]! * 0.5)),
  );
  const both = lightOf(1, { r: 200, g: 100, b: 0, alpha: 0.25 });
  assert.deepEqual(lit([0, 0, 0], both), NIGHT_RGB.map((v, i) => Math.round(v * 0.75 + [200, 100, 0][i]! * 0.25)));
});
