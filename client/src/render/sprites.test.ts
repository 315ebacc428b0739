import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ATLAS_PX, AtlasEntry, SpriteAtlas } from './sprites.js';

// A canvas whose context only records where looks were painted.
function fakeCanvas(painted: number[][]) {
  return () =>
    ({
      getContext: () => ({
        save() {}, restore() {}, beginPath() {}, clip() {}, clearRect() { painted.length = 0; },
        rect(x: number, y: number, w: number, h: number) { painted.push([x, y, w, h]); },
      }),
    }) as unknown as HTMLCanvasElement;
}
const overlap = (a: AtlasEntry, b: AtlasEntry) => a.sx < b.sx + b.w && b.sx < a.sx + a.w && a.sy < b.sy + b.h && b.sy < a.sy + a.h;

test('looks are painted once each, side by side, and again after the light changed or the atlas filled', () => {
  const painted: number[][] = [];
  const atlas = new SpriteAtlas(fakeCanvas(painted));
  let paints = 0;
  const paint = () => void paints++;
  const extent = { half: 20, top: 24, bottom: 16 };
  const entries: AtlasEntry[] = [];
  for (let k = 0; k < 60; k++) entries.push(atlas.entry(k, k % 3 ? 7 : -1, extent, paint)!);
  assert.equal(paints, 60);
  assert.equal(atlas.entry(5, 7, extent, paint), entries[5], 'a look is found again, not painted again');
  assert.equal(atlas.find(5, 7), entries[5]);
  assert.equal(atlas.find(5, 8), undefined, 'another faction colour is another look');
  for (let a = 0; a < entries.length; a++) {
    const e = entries[a]!;
    assert.ok(e.sx + e.w <= ATLAS_PX && e.sy + e.h <= ATLAS_PX && e.ox === 20 && e.oy === 24);
    for (let b = a + 1; b < entries.length; b++) assert.ok(!overlap(e, entries[b]!), `${a} and ${b} overlap`);
  }
  assert.equal(atlas.ready(entries[0]!), false, 'nothing is copied before the atlas image exists');
  atlas.useLight(3);
  assert.equal(atlas.find(5, 7), undefined, 'a new light starts over');
  // Looks too many for one atlas: it starts over instead of painting past its edge.
  const big = { half: 100, top: 100, bottom: 100 };
  let last: AtlasEntry | null = null;
  for (let k = 0; k < 40; k++) last = atlas.entry(1000 + k, 0, big, paint);
  assert.ok(last && last.sy + last.h <= ATLAS_PX);
  assert.equal(atlas.find(1000, 0), undefined, 'the first looks went when it filled');
});
