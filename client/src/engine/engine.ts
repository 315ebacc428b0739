// Loads the engine module and wraps its C API in typed calls.
//
// Every export answers with a JSON result text, {"ok":true,"value":...} or {"ok":false,
// "error":"..."}; call() passes string arguments through module memory, reads and frees the
// result and turns an error result into an EngineError, so a bad input is a thrown error on
// this side and never a broken module.

export interface EngineModule {
  _malloc(size: number): number;
  _free(ptr: number): void;
  UTF8ToString(ptr: number): string;
  stringToUTF8(text: string, ptr: number, maxBytes: number): void;
  lengthBytesUTF8(text: string): number;
  [exportName: string]: unknown;
}

export type EngineFactory = (options?: Record<string, unknown>) => Promise<unknown>;

export class EngineError extends Error {
  constructor(
    readonly call: string,
    message: string,
  ) {
    super(`${call}: ${message}`);
    this.name = 'EngineError';
  }
}

type Arg = number | string | null;

interface Result<T> {
  ok: boolean;
  value?: T;
  error?: string;
}

/** The raw call layer over one module instance. */
export class EngineApi {
  constructor(readonly module: EngineModule) {}

  call<T>(name: string, ...args: Arg[]): T {
    const fn = this.module[`_korvath_${name}`];
    if (typeof fn !== 'function') throw new EngineError(name, 'the engine module has no such export');
    const allocated: number[] = [];
    try {
      const raw = args.map((a) => {
        if (typeof a !== 'string') return a === null ? 0 : a;
        const size = this.module.lengthBytesUTF8(a) + 1;
        const ptr = this.module._malloc(size);
        if (ptr === 0) throw new EngineError(name, 'out of module memory');
        allocated.push(ptr);
        this.module.stringToUTF8(a, ptr, size);
        return ptr;
      });
      const resultPtr = (fn as (...xs: number[]) => number)(...raw);
      if (resultPtr === 0) throw new EngineError(name, 'no result (out of module memory)');
      let text: string;
      try {
        text = this.module.UTF8ToString(resultPtr);
      } finally {
        this.free(resultPtr);
      }
      const result = JSON.parse(text) as Result<T>;
      if (!result.ok) throw new EngineError(name, result.error ?? 'failed');
      return result.value as T;
    } finally {
      for (const p of allocated) this.module._free(p);
    }
  }

  private free(ptr: number): void {
    const release = this.module['_korvath_result_free'];
    if (typeof release === 'function') (release as (p: number) => void)(ptr);
    else this.module._free(ptr);
  }
}

export interface MatchConfig {
  scenario: 'demo' | 'empty';
  seed?: number;
  entities?: number;
}

export interface FrameBegin {
  ran: boolean;
  ticks: number;
  frozenSteps: number;
  alpha: number;
  draw: boolean;
  tick: number;
}

export interface SimEvent {
  name: string;
  payload: unknown;
}

export interface DrainedEvents {
  events: SimEvent[];
  dropped: number;
}

export interface MatchInfo {
  tick: number;
  entities: number;
  running: boolean;
  paused: boolean;
  speed: number;
  fps: number;
  simMeanMs: number;
  renderMeanMs: number;
  intervalMeanMs: number;
}

export type LoopAction = 'start' | 'stop' | 'pause' | 'resume' | 'invalidate';

/** One match (or bare world) inside the engine module. */
export class Match {
  private destroyed = false;

  constructor(
    private readonly api: EngineApi,
    readonly handle: number,
  ) {}

  stepTicks(count: number): number {
    return this.api.call<{ tick: number }>('match_step_ticks', this.live(), count).tick;
  }
  loop(action: LoopAction): { running: boolean; paused: boolean } {
    return this.api.call('match_loop', this.live(), action);
  }
  setSpeed(speed: number): number {
    return this.api.call<{ speed: number }>('match_set_speed', this.live(), speed).speed;
  }
  beginFrame(timestampMs: number): FrameBegin {
    return this.api.call<FrameBegin>('match_begin_frame', this.live(), timestampMs);
  }
  endFrame(): void {
    this.api.call('match_end_frame', this.live());
  }
  emit(name: string, payload: unknown = {}): void {
    this.api.call('match_emit', this.live(), name, JSON.stringify(payload));
  }
  drainEvents(): DrainedEvents {
    return this.api.call<DrainedEvents>('match_drain_events', this.live());
  }
  stateHash(): { hash: string; tick: number } {
    return this.api.call('match_state_hash', this.live());
  }
  info(): MatchInfo {
    return this.api.call<MatchInfo>('match_info', this.live());
  }
  /** [id, pixelX, pixelY] per entity carrying a position, ascending id. */
  positions(): number[] {
    return this.api.call<number[]>('match_positions', this.live());
  }
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.api.call('match_destroy', this.handle);
  }

  private live(): number {
    if (this.destroyed) throw new EngineError('match', `match ${this.handle} was destroyed`);
    return this.handle;
  }
}

/** A damage question: the attacker by unit type or by raw damage and type, the target by type or armour values. */
export interface DamageQuery {
  attackerUnitTypeId?: string;
  raw?: number;
  damageType?: string;
  targetUnitTypeId?: string;
  targetBuildingTypeId?: string;
  armorType?: string;
  armor?: number;
  magicResist?: number;
  resist?: number;
  extraArmor?: number;
}

export interface DamageAnswer {
  damage: number;
  damageType: string;
  armorType: string;
  multiplier: number;
  strongVs: string[];
  weakVs: string[];
}

export class Engine {
  constructor(readonly api: EngineApi) {}

  /** The damage one hit does, by the engine's own damage rules. */
  resolveDamage(query: DamageQuery): DamageAnswer {
    return this.api.call<DamageAnswer>('resolve_damage', JSON.stringify(query));
  }

  createMatch(config: MatchConfig): Match {
    const { handle } = this.api.call<{ handle: number }>('match_create', JSON.stringify(config));
    return new Match(this.api, handle);
  }
}

export interface LoadOptions {
  /** The module factory; by default the one served at /engine/korvath-engine.mjs. */
  factory?: EngineFactory;
  /** The .wasm bytes, for hosts that cannot fetch them (node). */
  wasmBinary?: Uint8Array;
}

/** Where the client bundle serves the engine module. */
export const ENGINE_MODULE_URL = '/engine/korvath-engine.mjs';

let shared: Promise<Engine> | null = null;

/** A new engine instance. */
export async function loadEngine(options: LoadOptions = {}): Promise<Engine> {
  // A computed specifier: bundlers leave the import to the page, which serves the module.
  const url: string = ENGINE_MODULE_URL;
  const factory = options.factory ?? ((await import(url)) as { default: EngineFactory }).default;
  const moduleOptions: Record<string, unknown> = {};
  if (options.wasmBinary) moduleOptions['wasmBinary'] = options.wasmBinary;
  const module = (await factory(moduleOptions)) as EngineModule;
  return new Engine(new EngineApi(module));
}

/** The page's one engine instance, loaded on first use. */
export function sharedEngine(): Promise<Engine> {
  if (!shared) {
    shared = loadEngine().catch((e: unknown) => {
      shared = null;
      throw e;
    });
  }
  return shared;
}
