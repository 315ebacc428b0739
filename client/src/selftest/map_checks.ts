// Self-check of the classic maps in the web view: the catalogue loads, and every map in it is
// read by the WebAssembly engine, reports the seat count its entry claims, and writes back to
// the same bytes.
import { expect, registerCheck } from './selftest.js';
import { loadCatalogue, loadFeatured } from '../maps/catalogue.js';
import { engineMapInfo, engineMapRoundTrip, loadEngineModule } from '../maps/map_engine.js';
import { readPreviewMap } from '../maps/play_map.js';
import { renderPreview } from '../maps/preview.js';

registerCheck('maps', async () => {
  const catalogue = await loadCatalogue();
  expect(catalogue.length >= 8, `the catalogue lists ${catalogue.length} maps`);
  const featured = await loadFeatured();
  expect(featured.length > 0, 'the featured list is empty');
  const engine = await loadEngineModule();
  const maps: Record<string, unknown>[] = [];
  for (const entry of catalogue) {
    const res = await fetch(entry.play);
    expect(res.ok, `${entry.play} answered ${res.status}`);
    const text = await res.text();
    const info = engineMapInfo(engine, text);
    if (!info.ok) throw new Error(`${entry.id} cannot be loaded: ${info.error}`);
    expect(info.value.info.seatCount === entry.players, `${entry.id} has ${info.value.info.seatCount} seats, its entry says ${entry.players}`);
    expect(info.value.info.width === entry.size, `${entry.id} is ${info.value.info.width} wide, its entry says ${entry.size}`);
    const again = engineMapRoundTrip(engine, text);
    expect(again.ok && again.value === text, `${entry.id} does not write back to the same bytes`);
    const preview = renderPreview(readPreviewMap(text), 1);
    expect(preview.width === entry.size, `${entry.id} preview is ${preview.width} wide`);
    maps.push({ id: entry.id, seats: info.value.info.seatCount, size: info.value.info.width, type: info.value.info.mapType });
  }
  // A run far longer than its row fills the row and stops there; a malformed run is refused.
  const long = engineMapInfo(engine, '{"meta":{"size":8},"terrain":"1000000000x0"}');
  expect(long.ok && long.value.info.terrainCounts['GRASS'] === 64, `a long run was answered ${JSON.stringify(long)}`);
  const bad = engineMapInfo(engine, '{"meta":{"size":8},"terrain":"3x"}');
  expect(!bad.ok && bad.error.includes('bad value'), `a malformed run was answered ${JSON.stringify(bad)}`);
  return { maps, featured: featured.length, rejected: bad.ok ? '' : bad.error };
});
