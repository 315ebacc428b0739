import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decodeRow, encodeRow, MapTextError, readPreviewMap } from './play_map.js';
import { renderPreview, START_COLOURS, TERRAIN_COLOURS } from './preview.js';

test('rows encode and decode as runs', () => {
  assert.equal(encodeRow([2, 2, 2, 7, 0, 0]), '3x2,7,2x0');
  assert.deepEqual(decodeRow('3x2,7,2x0'), [2, 2, 2, 7, 0, 0]);
  assert.deepEqual(decodeRow(''), []);
  for (const bad of ['3x', '1,,2', 'a', '-1x2', '1.5x2', '2x1,3x'])
    assert.throws(() => decodeRow(bad), MapTextError, bad);
});

test('a run of 0 is nothing and runs past the row are dropped', () => {
  const cases: [string, number, number[]][] = [
    ['0x1', 512, []],
    ['0x4,2,1x3', 512, [2, 3]],
    ['5x1,7', 3, [1, 1, 1]],
    ['1000000000x0', 2, [0, 0]],
  ];
  for (const [row, max, values] of cases) assert.deepEqual(decodeRow(row, 'row', max), values, row);
  assert.equal(decodeRow('300x1,300x1').length, 512);
  const map = readPreviewMap('{"meta":{"size":2},"terrain":"0x9,1000000000x2|1,0x3,1,7|9x9"}');
  assert.deepEqual(Array.from(map.terrain), [2, 2, 1, 1]);
});

test('malformed maps are refused with a reason', () => {
  const cases: [string, RegExp][] = [
    ['nope', /not valid JSON/],
    ['{"terrain":"0"}', /meta/],
    ['{"meta":{"size":100000},"terrain":"0"}', /outside 1-512/],
    ['{"meta":{"size":2},"terrain":"0,16"}', /value 16/],
    ['{"meta":{"size":2},"terrain":"2x0|2x0","spawns":[[9,9]]}', /outside the map/],
  ];
  for (const [text, message] of cases) assert.throws(() => readPreviewMap(text), message, text);
});

test('the preview shows terrain, mines and starts', () => {
  const map = readPreviewMap(
    JSON.stringify({
      v: 2,
      meta: { name: 'tiny', size: 8 },
      terrain: '8x0|8x0|8x0|8x0|8x2|8x2|8x2|8x2',
      spawns: [[1, 1], [6, 1]],
      goldMines: [[4, 3, 0, 0]],
      oilPatches: [[4, 6]],
    }),
  );
  const image = renderPreview(map, 4);
  assert.equal(image.width, 32);
  const pixel = (x: number, y: number): number[] => Array.from(image.data.slice((y * 32 + x) * 4, (y * 32 + x) * 4 + 3));
  assert.deepEqual(pixel(0, 31), [...(TERRAIN_COLOURS[2] as readonly number[])]);
  assert.deepEqual(pixel(1, 15), [...(TERRAIN_COLOURS[0] as readonly number[])]);
  assert.deepEqual(pixel(6, 6), [...(START_COLOURS[0] as readonly number[])]);
  assert.deepEqual(pixel(26, 6), [...(START_COLOURS[1] as readonly number[])]);
  assert.deepEqual(pixel(18, 14), [255, 224, 64]);
  assert.deepEqual(pixel(18, 26), [0, 0, 0]);
});
