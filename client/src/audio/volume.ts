// The sound volumes of the settings record kept in local storage under "korvath_settings":
// `masterVolume` and `sfxVolume`, whole numbers from 0 to 100 (80 and 80 when absent or not a
// number). Writing keeps every other field of the record as it was.

export const SETTINGS_KEY = 'korvath_settings';

export interface Volumes {
  masterVolume: number;
  sfxVolume: number;
}

export const DEFAULT_VOLUMES: Readonly<Volumes> = { masterVolume: 80, sfxVolume: 80 };

/** The part of Storage the settings use (local storage in the page, a map in tests). */
export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function record(storage: SettingsStorage): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(SETTINGS_KEY) ?? '');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** A volume as stored: a finite number clamped to 0..100 and rounded, else the default. */
export function normaliseVolume(value: unknown, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.round(Math.min(100, Math.max(0, value)));
}

export function readVolumes(storage: SettingsStorage): Volumes {
  const r = record(storage);
  return {
    masterVolume: normaliseVolume(r['masterVolume'], DEFAULT_VOLUMES.masterVolume),
    sfxVolume: normaliseVolume(r['sfxVolume'], DEFAULT_VOLUMES.sfxVolume),
  };
}

/** Stores the volumes (normalised) into the record and answers what was stored. */
export function writeVolumes(storage: SettingsStorage, volumes: Partial<Volumes>): Volumes {
  const r = record(storage);
  const current = readVolumes(storage);
  const next: Volumes = {
    masterVolume: normaliseVolume(volumes.masterVolume ?? current.masterVolume, current.masterVolume),
    sfxVolume: normaliseVolume(volumes.sfxVolume ?? current.sfxVolume, current.sfxVolume),
  };
  storage.setItem(SETTINGS_KEY, JSON.stringify({ ...r, ...next }));
  return next;
}

/** The gain the sound effects play at (0..1). */
export function effectsGain(v: Volumes): number {
  return (v.masterVolume / 100) * (v.sfxVolume / 100);
}
