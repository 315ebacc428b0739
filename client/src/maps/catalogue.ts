// The classic map catalogue and the featured list, read once by the map-selection screens.
// Both are plain JSON lists; entries that lack a string id or play path are dropped, other
// fields fall back to neutral values, and a failed fetch gives an empty list.

export const CATALOGUE_URL = '/maps/classic/index.json';
export const FEATURED_URL = '/maps/featured.json';

export interface CatalogueEntry {
  id: string;
  name: string;
  description: string;
  play: string;
  thumbnail: string;
  thumbnailLarge: string;
  size: number;
  biome: string;
  players: number;
  spawnCandidates: [number, number][];
}

export interface FeaturedEntry {
  name: string;
  description: string;
  biome: string;
  play: string;
  size: number;
  players: number;
}

export type FetchText = (url: string) => Promise<{ ok: boolean; text(): Promise<string> }>;

const defaultFetch: FetchText = (url) => fetch(url);

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function points(v: unknown): [number, number][] {
  if (!Array.isArray(v)) return [];
  const out: [number, number][] = [];
  for (const p of v) {
    if (Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'number') out.push([p[0], p[1]]);
  }
  return out;
}

export function parseCatalogue(data: unknown): CatalogueEntry[] {
  if (!Array.isArray(data)) return [];
  const out: CatalogueEntry[] = [];
  for (const e of data) {
    if (typeof e !== 'object' || e === null) continue;
    const r = e as Record<string, unknown>;
    if (typeof r['id'] !== 'string' || typeof r['play'] !== 'string') continue;
    out.push({
      id: r['id'],
      name: str(r['name']) || r['id'],
      description: str(r['description']),
      play: r['play'],
      thumbnail: str(r['thumbnail']),
      thumbnailLarge: str(r['thumbnailLarge']),
      size: num(r['size']),
      biome: str(r['biome']),
      players: num(r['players']),
      spawnCandidates: points(r['spawnCandidates']),
    });
  }
  return out;
}

export function parseFeatured(data: unknown): FeaturedEntry[] {
  if (!Array.isArray(data)) return [];
  const out: FeaturedEntry[] = [];
  for (const e of data) {
    if (typeof e !== 'object' || e === null) continue;
    const r = e as Record<string, unknown>;
    if (typeof r['play'] !== 'string') continue;
    out.push({
      name: str(r['name']),
      description: str(r['description']),
      biome: str(r['biome']),
      play: r['play'],
      size: num(r['size']),
      players: num(r['players']),
    });
  }
  return out;
}

async function fetchJson(url: string, fetchText: FetchText): Promise<unknown> {
  try {
    const res = await fetchText(url);
    if (!res.ok) return null;
    return JSON.parse(await res.text()) as unknown;
  } catch {
    return null;
  }
}

export async function loadCatalogue(fetchText: FetchText = defaultFetch): Promise<CatalogueEntry[]> {
  return parseCatalogue(await fetchJson(CATALOGUE_URL, fetchText));
}

export async function loadFeatured(fetchText: FetchText = defaultFetch): Promise<FeaturedEntry[]> {
  return parseFeatured(await fetchJson(FEATURED_URL, fetchText));
}
