// The skirmish set-up as the player edits it: the map, the number of seats, per seat who sits
// there (you, a computer player or nobody), the faction, the team and the difficulty, and the
// starting resources. It says what is wrong with a set-up before any match is built, and turns a
// set-up the player may start into the engine's match configuration.
import { STARTING_RESOURCE_PRESETS } from '../generated/constants.js';

export const MIN_SEATS = 2;
export const MAX_SEATS = 8;

export type SeatKind = 'human' | 'ai' | 'none';
export type Difficulty = 'easy' | 'medium' | 'hard';
export type StartingResources = keyof typeof STARTING_RESOURCE_PRESETS;

export const FACTIONS: readonly (readonly [string, string])[] = [
  ['dwarf', 'Dwarves'],
  ['goblin', 'Goblins'],
  ['ratmen', 'Ratmen'],
  ['lizardmen', 'Lizardmen'],
  ['human', 'Humans'],
  ['undead', 'Undead'],
  ['high_elf', 'High Elves'],
  ['wood_elf', 'Wood Elves'],
  ['dark_elf', 'Dark Elves'],
];
export const RANDOM_FACTION = 'random';
export const SEAT_KINDS: readonly (readonly [SeatKind, string])[] = [
  ['human', 'You'],
  ['ai', 'Computer'],
  ['none', 'Closed'],
];
export const DIFFICULTIES: readonly (readonly [Difficulty, string])[] = [
  ['easy', 'Easy'],
  ['medium', 'Medium'],
  ['hard', 'Hard'],
];
export const RESOURCE_PRESETS: readonly StartingResources[] = ['low', 'medium', 'high'];

export interface SeatSetup {
  kind: SeatKind;
  race: string;
  /** 0-7; shown as team 1-8. */
  team: number;
  difficulty: Difficulty;
}

export interface SkirmishSetup {
  /** Watching computer players only: no seat is the player's. */
  watch: boolean;
  seatCount: number;
  /** Always MAX_SEATS long; seats past seatCount keep what the player chose for them. */
  seats: SeatSetup[];
  startingResources: StartingResources;
}

/** What the set-up needs to know of the chosen map. */
export interface MapFacts {
  name: string;
  /** Start positions on the map. */
  starts: number;
}

export interface SeatSlot {
  playerId: number;
  kind: SeatKind;
  race: string;
  teamId: number;
  difficulty?: Difficulty;
}

export interface SkirmishConfig {
  customMapData: string;
  mapSeed: number;
  slots: SeatSlot[];
  mapSettings: { startingResources: StartingResources };
  /** Present in watch mode: the match is watched, with computer players only. */
  aiVsAiConfig?: Record<string, never>;
}

function defaultSeat(i: number, watch: boolean): SeatSetup {
  return { kind: i === 0 && !watch ? 'human' : 'ai', race: i === 0 && !watch ? 'dwarf' : RANDOM_FACTION, team: i, difficulty: 'medium' };
}

/** A fresh set-up for a map: one seat per start position (at least two), you in the first. */
export function defaultSetup(starts: number, watch = false): SkirmishSetup {
  const seats: SeatSetup[] = [];
  for (let i = 0; i < MAX_SEATS; i++) seats.push(defaultSeat(i, watch));
  return { watch, seatCount: clampSeats(starts), seats, startingResources: 'medium' };
}

export function clampSeats(n: number): number {
  return Math.max(MIN_SEATS, Math.min(MAX_SEATS, Math.floor(Number.isFinite(n) ? n : MIN_SEATS)));
}

/** The seats in play: the first seatCount. */
export function activeSeats(setup: SkirmishSetup): SeatSetup[] {
  return setup.seats.slice(0, setup.seatCount);
}

/**
 * Why the set-up cannot start, for the player; empty when it can. Checked in this order, so
 * the first line is the one to fix first.
 */
export function setupProblems(setup: SkirmishSetup, map: MapFacts): string[] {
  const seats = activeSeats(setup);
  const open = seats.filter((s) => s.kind !== 'none');
  const humans = open.filter((s) => s.kind === 'human').length;
  const out: string[] = [];
  if (open.length > map.starts) {
    const extra = open.length - map.starts;
    out.push(
      `${map.name} has ${map.starts} start positions, but ${open.length} seats are open: ` +
        `close ${extra} seat${extra === 1 ? '' : 's'} or choose a larger map.`,
    );
  }
  if (open.length < MIN_SEATS) out.push('A match needs at least two open seats.');
  if (setup.watch && humans > 0) out.push('Watch mode has computer players only: no seat can be yours.');
  if (!setup.watch && humans === 0)
    out.push('No seat is yours: set one seat to "You", or choose Watch in the menu to see computer players only.');
  if (humans > 1) out.push(`${humans} seats are set to "You"; only one seat can be yours.`);
  if (open.length >= MIN_SEATS && new Set(open.map((s) => s.team)).size < 2)
    out.push('Every open seat is on the same team, so nobody would be left to fight: put a seat on another team.');
  for (const s of seats) {
    if (s.race !== RANDOM_FACTION && !FACTIONS.some(([key]) => key === s.race)) {
      out.push(`Unknown faction "${s.race}".`);
      break;
    }
  }
  return out;
}

/** The engine's match configuration for a set-up that has no problems. */
export function skirmishConfig(setup: SkirmishSetup, mapText: string, seed: number): SkirmishConfig {
  const slots = activeSeats(setup).map((s, i) => {
    const slot: SeatSlot = { playerId: i, kind: s.kind, race: s.race, teamId: s.team };
    if (s.kind === 'ai') slot.difficulty = s.difficulty;
    return slot;
  });
  const config: SkirmishConfig = {
    customMapData: mapText,
    mapSeed: seed,
    slots,
    mapSettings: { startingResources: setup.startingResources },
  };
  if (setup.watch) config.aiVsAiConfig = {};
  return config;
}

/** A seed for a new match, 1 to 2^31 - 1, chosen when the match is set up. */
export function newMatchSeed(random: () => number = Math.random): number {
  return 1 + Math.floor(random() * 0x7ffffffe);
}

export function resourceLabel(preset: StartingResources): string {
  const r = STARTING_RESOURCE_PRESETS[preset];
  const name = preset[0]!.toUpperCase() + preset.slice(1);
  return `${name} (${r.gold} gold, ${r.lumber} lumber, ${r.stone} stone)`;
}
