import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Camera, edgeScroll, keyScroll, minimapTile, TILE_PX } from './camera.js';

test('the camera stays inside a large map and centres a small one', () => {
  const cases: { name: string; tiles: number; move: [number, number]; want: [number, number] }[] = [
    { name: 'scrolled past the top left', tiles: 128, move: [-5000, -5000], want: [0, 0] },
    { name: 'scrolled past the bottom right', tiles: 128, move: [99999, 99999], want: [128 * TILE_PX - 800, 128 * TILE_PX - 600] },
    { name: 'a map narrower than the view sits centred', tiles: 32, move: [300, 300], want: [-(800 - 32 * TILE_PX) / 2, -(600 - 32 * TILE_PX) / 2] },
  ];
  for (const c of cases) {
    const cam = new Camera(c.tiles, c.tiles, 800, 600);
    cam.scrollBy(...c.move);
    assert.deepEqual([cam.x, cam.y], c.want, c.name);
  }
});

test('centring on a tile and the visible tile range', () => {
  const cam = new Camera(128, 128, 800, 600);
  cam.centreOnTile(64, 64);
  assert.deepEqual([cam.x, cam.y], [64 * TILE_PX - 400, 64 * TILE_PX - 300]);
  assert.deepEqual(cam.visibleTiles(), [39, 45, 89, 82]);
  cam.centreOnTile(0, 0);
  assert.deepEqual(cam.visibleTiles()[0], 0, 'clipped to the map');
});

test('scroll directions from keys, edges and minimap clicks', () => {
  assert.deepEqual(keyScroll(new Set(['ArrowLeft', 's'])), [-1, 1]);
  assert.deepEqual(keyScroll(new Set(['ArrowLeft', 'ArrowRight'])), [0, 0], 'opposite keys cancel');
  const edges: [number, number, [number, number]][] = [
    [0, 300, [-1, 0]],
    [799, 599, [1, 1]],
    [400, 300, [0, 0]],
    [-1, -1, [0, 0]], // the mouse left the view
  ];
  for (const [x, y, want] of edges) assert.deepEqual(edgeScroll(x, y, 800, 600), want, `${x},${y}`);
  assert.deepEqual(minimapTile(96, 48, 192, 192, 128, 128), [64, 32]);
  assert.ok(minimapTile(500, 500, 192, 192, 128, 128)[0] < 128, 'a drag past the minimap stays on the map');
});
