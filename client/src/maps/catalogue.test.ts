import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CATALOGUE_URL, FEATURED_URL, loadCatalogue, loadFeatured, parseCatalogue, type FetchText } from './catalogue.js';

const served = (files: Record<string, string>): FetchText => async (url) => {
  const body = files[url];
  return { ok: body !== undefined, text: async () => body ?? '' };
};

test('entries without a string id or play path are dropped', () => {
  const list = parseCatalogue([
    { id: 'a', play: '/maps/classic/a.json', players: 4, size: 96, spawnCandidates: [[1, 2], ['x', 3]] },
    { id: 7, play: '/maps/x.json' },
    { id: 'b' },
    null,
    'c',
  ]);
  assert.equal(list.length, 1);
  assert.deepEqual(list[0]?.spawnCandidates, [[1, 2]]);
  assert.equal(list[0]?.name, 'a');
  assert.deepEqual(parseCatalogue({ id: 'a' }), []);
});

test('a failed or broken fetch gives an empty list', async () => {
  assert.deepEqual(await loadCatalogue(served({})), []);
  assert.deepEqual(await loadFeatured(served({ [FEATURED_URL]: '{not json' })), []);
  const throwing: FetchText = async () => {
    throw new Error('offline');
  };
  assert.deepEqual(await loadCatalogue(throwing), []);
});

test('the committed catalogue and featured list read in full', async () => {
  const maps = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'client', 'maps');
  const files = {
    [CATALOGUE_URL]: readFileSync(join(maps, 'classic', 'index.json'), 'utf8'),
    [FEATURED_URL]: readFileSync(join(maps, 'featured.json'), 'utf8'),
  };
  const catalogue = await loadCatalogue(served(files));
  const featured = await loadFeatured(served(files));
  assert.ok(catalogue.length >= 8);
  assert.ok(featured.length >= 1);
  for (const f of featured) assert.ok(catalogue.some((c) => c.play === f.play), f.play);
});
