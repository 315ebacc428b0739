// How a match ends, as the play page sees it: the engine's "game-over" result with the per-player
// statistics, and the player's surrender. The page asks once per frame whether the match has ended.
//
// A surrender ends the match for the player who gave up even when it goes on for the others (more
// than two seats). An engine module without the result exports (an older build) still lets the
// player surrender: the match then ends on this side, as a defeat by surrender, without statistics.

export interface PlayerStats {
  id: number;
  unitsTrained: number;
  unitsLost: number;
  buildingsBuilt: number;
  resourcesGathered: number;
}

export interface MatchResult {
  /** The first winning player, -1 for none. */
  winner: number;
  /** "VICTORY", "DEFEAT", "stalemate", "ai_vs_ai_complete" (or an engine's other word). */
  state: string;
  reason?: string;
  tick: number;
  /** The seat that surrendered, when the match ended so. */
  surrendered?: number;
  players: PlayerStats[] | null;
}

const num = (v: unknown, fallback = 0): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** Per-player figures from the engine; rows without a player id are dropped. */
export function parseStats(value: unknown): PlayerStats[] | null {
  const list = Array.isArray(value) ? value : (value as { players?: unknown } | null)?.players;
  if (!Array.isArray(list)) return null;
  const out: PlayerStats[] = [];
  for (const row of list) {
    if (typeof row !== 'object' || row === null) continue;
    const r = row as Record<string, unknown>;
    const id = r['id'] ?? r['playerId'];
    if (typeof id !== 'number' || !Number.isInteger(id)) continue;
    const gathered = r['resourcesGathered'];
    out.push({
      id,
      unitsTrained: num(r['unitsTrained']),
      unitsLost: num(r['unitsLost']),
      buildingsBuilt: num(r['buildingsBuilt']),
      // A record of amounts by resource counts as their sum.
      resourcesGathered:
        typeof gathered === 'object' && gathered !== null
          ? Object.values(gathered as Record<string, unknown>).reduce<number>((a, v) => a + num(v), 0)
          : num(gathered),
    });
  }
  return out;
}

/** A "game-over" payload (or the engine's result record) as a result; null when it is none. */
export function parseResult(value: unknown, tick: number): MatchResult | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (typeof r['state'] !== 'string') return null;
  const out: MatchResult = {
    winner: Number.isInteger(r['winner']) ? (r['winner'] as number) : -1,
    state: r['state'],
    tick: Number.isInteger(r['tick']) ? (r['tick'] as number) : tick,
    players: parseStats(r['players'] ?? r['stats']),
  };
  if (typeof r['reason'] === 'string' && r['reason'] !== '') out.reason = r['reason'];
  if (Number.isInteger(r['surrendered'])) out.surrendered = r['surrendered'] as number;
  return out;
}

/** The engine calls the match end needs (an EngineApi). */
export interface EndApi {
  readonly module: Record<string, unknown>;
  call<T>(name: string, ...args: (number | string | null)[]): T;
}

/** How often (in ticks) the page asks whether the player is still in a match that goes on. */
export const ALIVE_CHECK_TICKS = 20;

export class MatchEnd {
  private local: MatchResult | null = null;
  private surrenderedBy: number | null = null;
  private aliveCheckedAt = -Infinity;

  constructor(
    private readonly api: EndApi,
    private readonly handle: number,
    private readonly tick: () => number,
    /** The player whose match it is; -1 when watching. */
    private readonly localPlayerId = -1,
  ) {}

  private has(name: string): boolean {
    return typeof this.api.module[`_korvath_${name}`] === 'function';
  }

  /** Whether the engine decides and reports the end itself. */
  get engineReports(): boolean {
    return this.has('game_result');
  }

  /** The player gives up; the end conditions decide what follows for the others. */
  surrender(playerId: number): void {
    if (this.surrenderedBy !== null) return;
    this.surrenderedBy = playerId;
    if (this.has('game_surrender')) this.api.call('game_surrender', this.handle, playerId);
    else this.local = { winner: -1, state: 'DEFEAT', surrendered: playerId, tick: this.tick(), players: null };
  }

  /** Each player's figures so far, when the engine reports them. */
  stats(): PlayerStats[] | null {
    return this.has('game_stats') ? parseStats(this.api.call<unknown>('game_stats', this.handle)) : null;
  }

  /** The result once the match has ended for the player, else null. */
  poll(): MatchResult | null {
    if (this.local) return this.local;
    if (!this.engineReports) return null;
    const result = parseResult(this.api.call<unknown>('game_result', this.handle), this.tick());
    if (result) {
      if (this.surrenderedBy !== null && result.surrendered === undefined) result.surrendered = this.surrenderedBy;
      return (this.local = result);
    }
    if (this.surrenderedBy !== null) {
      // With more than two seats the match goes on without the seat that gave up; for its
      // player the match is over.
      this.local = { winner: -1, state: 'DEFEAT', surrendered: this.surrenderedBy, tick: this.tick(), players: this.stats() };
    } else if (this.localPlayerId >= 0 && this.tick() - this.aliveCheckedAt >= ALIVE_CHECK_TICKS) {
      // So does a match in which the player was eliminated while others fight on.
      this.aliveCheckedAt = this.tick();
      const info = this.api.call<{ players?: { id?: unknown; isAlive?: unknown }[] }>('game_info', this.handle);
      const me = info.players?.find((p) => p.id === this.localPlayerId);
      if (me?.isAlive === false) this.local = { winner: -1, state: 'DEFEAT', tick: this.tick(), players: this.stats() };
    }
    return this.local;
  }
}
