// Orders and questions of the local player to a running match (korvath_game_* input exports): what
// a click means for the selection (and issuing it), issuing one command, where a building may
// go, the order classes of unit types, and the state hash.
import type { EngineApi } from './engine.js';

export type ClickMode = 'smart' | 'patrol' | 'attack_move' | 'move' | 'attack' | 'repair' | 'set_rally';

export interface ClickQuery {
  mode: ClickMode;
  selection: readonly number[];
  x: number;
  y: number;
  /** The entity the cursor picked; absent: the engine takes the entity at the tile. */
  entityId?: number | null;
  shift: boolean;
}

export type WireCommand = { type: string } & Record<string, unknown>;

export interface ClickAnswer {
  commands: WireCommand[];
  marker: { x: number; y: number } | null;
  highlight: number | null;
  acknowledge: boolean;
  sounds: { entityId: number; soundId: string }[];
}

export interface Cost {
  gold: number;
  lumber: number;
  stone: number;
  oil: number;
}

export interface PlacementAnswer {
  /** The type placed (a path becomes the better path once researched). */
  buildingTypeId: string;
  ok: boolean;
  refusal: string;
  width: number;
  height: number;
  cost: Cost;
  affordable: boolean;
  /** The short resource, "resources" when several are short, null when none. */
  missing: string | null;
  builderIds: number[];
  /** Walls and paths: a drag places a line of them. */
  line?: boolean;
}

export class MatchOrders {
  constructor(
    private readonly api: EngineApi,
    readonly handle: number,
  ) {}

  /** Classifies a click for the selection and issues the commands. */
  click(q: ClickQuery): ClickAnswer {
    return this.api.call<ClickAnswer>('game_click', this.handle, JSON.stringify({ ...q, issue: true }));
  }
  /** Issues one command as the local player; throws the engine's reason for a malformed one. */
  issue(command: WireCommand): WireCommand {
    return this.api.call<WireCommand>('game_issue', this.handle, JSON.stringify(command));
  }
  placement(buildingTypeId: string, x: number, y: number, selection: readonly number[] = []): PlacementAnswer {
    return this.api.call<PlacementAnswer>('game_placement', this.handle, JSON.stringify({ buildingTypeId, x, y, selection }));
  }
  selectionClasses(unitTypeIds: readonly string[]): Record<string, number> {
    return this.api.call<Record<string, number>>('game_selection_classes', this.handle, JSON.stringify(unitTypeIds));
  }
  /** The unit types a building trains. */
  products(buildingTypeId: string): string[] {
    return this.api.call<string[]>('game_products', this.handle, buildingTypeId);
  }
  stateHash(): { hash: string; tick: number } {
    return this.api.call('game_state_hash', this.handle);
  }
}
