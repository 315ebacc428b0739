import { test } from 'node:test';
import assert from 'node:assert/strict';
import { effectsGain, readVolumes, SETTINGS_KEY, writeVolumes, type SettingsStorage } from './volume.js';

function storage(initial?: string): SettingsStorage & { text(): string | null } {
  let value: string | null = initial ?? null;
  return {
    getItem: (k) => (k === SETTINGS_KEY ? value : null),
    setItem: (k, v) => {
      if (k === SETTINGS_KEY) value = v;
    },
    text: () => value,
  };
}

test('stored volumes are read back normalised, and anything unusable falls back to 80', () => {
  const cases: [string | undefined, number, number][] = [
    [undefined, 80, 80],
    ['not json', 80, 80],
    ['[1,2]', 80, 80],
    ['{"masterVolume": 35, "sfxVolume": 100}', 35, 100],
    ['{"masterVolume": 140, "sfxVolume": -5}', 100, 0],
    ['{"masterVolume": "50", "sfxVolume": null}', 80, 80],
    ['{"masterVolume": 33.6}', 34, 80],
  ];
  for (const [text, master, sfx] of cases)
    assert.deepEqual(readVolumes(storage(text)), { masterVolume: master, sfxVolume: sfx }, String(text));
});

test('writing a volume keeps the rest of the settings record and survives a reload', () => {
  const s = storage('{"renderMode": "2d", "masterVolume": 60, "musicVolume": 10}');
  assert.deepEqual(writeVolumes(s, { sfxVolume: 250 }), { masterVolume: 60, sfxVolume: 100 });
  assert.deepEqual(JSON.parse(s.text()!), { renderMode: '2d', masterVolume: 60, musicVolume: 10, sfxVolume: 100 });
  assert.deepEqual(readVolumes(s), { masterVolume: 60, sfxVolume: 100 });
  assert.equal(effectsGain({ masterVolume: 50, sfxVolume: 40 }), 0.2);
  assert.equal(effectsGain({ masterVolume: 0, sfxVolume: 100 }), 0);
});
