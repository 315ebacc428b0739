// The engine calls of the in-match interface, over one match handle: the local player's stock,
// the command card of a selection, one entity's panel facts, display names, and the match's
// events for the presentation.
import type { EngineApi } from '../engine/engine.js';
import type { CardAnswer } from './command_card.js';

/** The most ids the engine's card query takes. */
export const MAX_CARD_IDS = 512;

export interface PlayerStock {
  playerId: number;
  race: string;
  gold: number;
  lumber: number;
  stone: number;
  oil: number;
  population: number;
  maxPopulation: number;
  arcane: number;
}

export interface QueueItem {
  index: number;
  kind: 'unit' | 'research' | 'building_upgrade' | 'watcher_install';
  id: string;
  name: string;
  progress: number;
  remaining: number;
}

export interface EntityDetails {
  id: number;
  typeId: string;
  name: string;
  role: string;
  owner: number;
  hp?: number;
  maxHp?: number;
  mana?: number;
  maxMana?: number;
  armor?: number;
  armorType?: string;
  damage?: number;
  damageType?: string;
  range?: number;
  attackSpeed?: number;
  level?: number;
  xp?: number;
  xpToNextLevel?: number;
  rank?: number;
  carrying?: { resource: string; amount: number };
  complete?: boolean;
  buildProgress?: number;
  queue?: QueueItem[];
}

export interface MatchEvent {
  name: string;
  payload: unknown;
}

export class HudEngine {
  constructor(
    private readonly api: EngineApi,
    private readonly handle: number,
  ) {}

  /** Null for a spectator. */
  playerState(): PlayerStock | null {
    return this.api.call<PlayerStock | null>('game_player_state', this.handle);
  }
  /** The card of a selection (its first MAX_CARD_IDS members decide it). */
  commandCard(ids: readonly number[]): CardAnswer {
    return this.api.call<CardAnswer>('game_command_card', this.handle, JSON.stringify(ids.slice(0, MAX_CARD_IDS)));
  }
  entityDetails(id: number): EntityDetails | null {
    return this.api.call<EntityDetails | null>('game_entity_details', this.handle, id);
  }
  /** Display names of unit, building, hero and research ids (the id itself when unknown). */
  names(ids: readonly string[]): Record<string, string> {
    return this.api.call<Record<string, string>>('game_display_names', this.handle, JSON.stringify(ids));
  }
  watchEvents(names: readonly string[]): void {
    this.api.call('game_watch_events', this.handle, JSON.stringify(names));
  }
  drainEvents(): { events: MatchEvent[]; dropped: number } {
    return this.api.call('game_drain_events', this.handle);
  }
}
