// The map calls of the WebAssembly engine module: describe a play map and write it back, as
// the engine itself reads it. The module is loaded once from '/engine/korvath-engine.mjs'; each
// result text is released once read.

export interface EngineModule {
  _malloc(size: number): number;
  _free(ptr: number): void;
  _korvath_map_info(text: number, length: number): number;
  _korvath_map_roundtrip(text: number, length: number): number;
  _korvath_result_free(result: number): void;
  UTF8ToString(ptr: number): string;
  stringToUTF8(text: string, ptr: number, max: number): void;
  lengthBytesUTF8(text: string): number;
}

export interface MapInfo {
  width: number;
  height: number;
  mapType: string;
  detectedType: string;
  seatCount: number;
  seats: { seat: number; start?: [number, number]; kind: string; race: string; team: number }[];
  goldMines: { x: number; y: number; variant: string; gold: number; capacity: number }[];
  oilPatches: [number, number][];
  bridges: [number, number][];
  hasHeight: boolean;
  terrainCounts: Record<string, number>;
}

export type MapResult<T> = { ok: true; value: T } | { ok: false; error: string };

export const ENGINE_MODULE_URL = '/engine/korvath-engine.mjs';

let loading: Promise<EngineModule> | null = null;

export function loadEngineModule(url = ENGINE_MODULE_URL): Promise<EngineModule> {
  if (!loading) {
    loading = (async () => {
      const mod = (await import(/* @vite-ignore */ url)) as { default: () => Promise<EngineModule> };
      return mod.default();
    })();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

function call(engine: EngineModule, fn: (ptr: number, len: number) => number, text: string): unknown {
  const length = engine.lengthBytesUTF8(text);
  const ptr = engine._malloc(length + 1);
  try {
    engine.stringToUTF8(text, ptr, length + 1);
    const result = fn(ptr, length);
    try {
      return JSON.parse(engine.UTF8ToString(result));
    } finally {
      engine._korvath_result_free(result);
    }
  } finally {
    engine._free(ptr);
  }
}

export function engineMapInfo(engine: EngineModule, text: string): MapResult<{ info: MapInfo; log: string[] }> {
  return call(engine, (p, n) => engine._korvath_map_info(p, n), text) as MapResult<{ info: MapInfo; log: string[] }>;
}

export function engineMapRoundTrip(engine: EngineModule, text: string): MapResult<string> {
  return call(engine, (p, n) => engine._korvath_map_roundtrip(p, n), text) as MapResult<string>;
}
