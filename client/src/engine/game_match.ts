// A real match inside the engine module: created from a configuration (play map text, seats and
// factions), stepped by the display-frame driver, and read through the render snapshot and the
// per-tile grids (terrain, levels, the local player's fog, corruption).
//
// Views over module memory are rebuilt whenever the memory has grown (growing replaces the
// memory's ArrayBuffer and detaches every view over the old one).
import type { EngineApi, FrameBegin } from './engine.js';
import type { MatchWarning } from './match_warnings.js';
import { SnapshotExports, WasmSnapshot } from './snapshot_memory.js';
import type { SnapshotView } from './snapshot.js';

export interface SeatConfig {
  playerId: number;
  kind: 'human' | 'ai' | 'none';
  race: string;
  teamId?: number;
}

export interface GameConfig {
  customMapData: string;
  slots: SeatConfig[];
  mapSeed?: number;
}

export interface GamePlayer {
  id: number;
  race: string;
  raceName?: string;
  raceColor?: string;
  teamId: number;
  isAI: boolean;
  start?: [number, number];
}

export interface GameInfo {
  handle: number;
  width: number;
  height: number;
  localPlayerId: number;
  players: GamePlayer[];
  entities: number;
  tick: number;
  /** What the match was built without (a map's refused definition overrides); texts are text. */
  warnings: MatchWarning[];
}

/** What one frame's render call answers besides the snapshot. */
export interface RenderInfo {
  tick: number;
  rows: number;
  terrainVersion: number;
  fogVersion: number;
  corruptionVersion: number;
  phase: string;
  nightFactor: number;
  overlayAlpha: number;
  dayProgress: number;
  ambient: { r: number; g: number; b: number; alpha: number } | null;
}

export const GRID_TILES = 0;
export const GRID_LEVELS = 1;
export const GRID_FOG = 2;
export const GRID_CORRUPTION_LEVEL = 3;
export const GRID_CORRUPTION_STYLE = 4;
export const GRID_CORRUPTION_OWNER = 5;
export const GRID_RAMPS = 6;

/** The module pieces the match reads directly (pointers and memory). */
export interface GameModule {
  _korvath_game_buffer_ptr(handle: number, i: number): number;
  _korvath_game_buffer_length(handle: number, i: number): number;
  _korvath_game_strings(handle: number, from: number): number;
  _korvath_game_grid_ptr(handle: number, code: number): number;
  _korvath_result_free(ptr: number): void;
  UTF8ToString(ptr: number): string;
  HEAPU8?: Uint8Array;
  HEAPF32?: Float32Array;
  wasmMemory?: WebAssembly.Memory;
}

export class GameMatch {
  readonly snapshot: WasmSnapshot;
  private destroyed = false;
  private gridCache = new Map<number, { buffer: ArrayBuffer; ptr: number; view: Uint8Array | Int16Array | null }>();

  private constructor(
    private readonly api: EngineApi,
    private readonly module: GameModule,
    readonly info: GameInfo,
  ) {
    const h = info.handle;
    const exports: SnapshotExports = {
      _korvath_snapshot_buffer_ptr: (i) => module._korvath_game_buffer_ptr(h, i),
      _korvath_snapshot_buffer_length: (i) => module._korvath_game_buffer_length(h, i),
      _korvath_snapshot_strings: (from) => module._korvath_game_strings(h, from),
      _korvath_result_free: (p) => module._korvath_result_free(p),
      UTF8ToString: (p) => module.UTF8ToString(p),
    };
    this.snapshot = new WasmSnapshot(exports, () => this.memory());
  }

  /** Assembles the match; throws the engine's message (for the player) when it cannot start. */
  static create(api: EngineApi, config: GameConfig): GameMatch {
    const info = api.call<GameInfo>('game_create', JSON.stringify(config));
    return new GameMatch(api, api.module as unknown as GameModule, info);
  }

  get handle(): number {
    return this.info.handle;
  }

  loop(action: 'start' | 'stop' | 'pause' | 'resume'): unknown {
    return this.api.call('game_loop', this.live(), action);
  }
  beginFrame(timestampMs: number): FrameBegin {
    return this.api.call<FrameBegin>('game_begin_frame', this.live(), timestampMs);
  }
  endFrame(): void {
    this.api.call('game_end_frame', this.live());
  }
  stepTicks(count: number): number {
    return this.api.call<{ tick: number }>('game_step_ticks', this.live(), count).tick;
  }

  /** Builds the interpolated snapshot of this frame and answers the view and the frame's facts. */
  render(alpha: number): { view: SnapshotView; info: RenderInfo } {
    const info = this.api.call<RenderInfo>('game_render', this.live(), alpha);
    this.snapshot.refreshStrings();
    return { view: this.snapshot.view(), info };
  }

  /** A per-tile grid (width x height), or null when the match has none. */
  grid(code: number): Uint8Array | Int16Array | null {
    const buffer = this.memory();
    const ptr = this.module._korvath_game_grid_ptr(this.live(), code);
    const cached = this.gridCache.get(code);
    if (cached && cached.buffer === buffer && cached.ptr === ptr) return cached.view;
    const n = this.info.width * this.info.height;
    let view: Uint8Array | Int16Array | null = null;
    if (ptr !== 0) {
      const bytes = code === GRID_CORRUPTION_OWNER ? 2 * n : n;
      if (ptr < 0 || ptr + bytes > buffer.byteLength) throw new Error(`grid ${code} lies outside the engine memory`);
      view = code === GRID_CORRUPTION_OWNER ? new Int16Array(buffer, ptr, n) : new Uint8Array(buffer, ptr, n);
    }
    this.gridCache.set(code, { buffer, ptr, view });
    return view;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.api.call('game_destroy', this.info.handle);
  }

  private memory(): ArrayBuffer {
    const buffer = this.module.wasmMemory?.buffer ?? this.module.HEAPU8?.buffer ?? this.module.HEAPF32?.buffer;
    if (!buffer) throw new Error('the engine module exposes no memory');
    return buffer as ArrayBuffer;
  }

  private live(): number {
    if (this.destroyed) throw new Error(`match ${this.info.handle} was destroyed`);
    return this.info.handle;
  }
}
