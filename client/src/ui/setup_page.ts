// The set-up page's controls: the classic map with its preview, the number of seats, one row per
// seat (who sits there, faction, team, difficulty), the starting resources, and the reasons the
// set-up cannot start, kept up to date as the player edits. The rules live in skirmish_setup.ts.
import type { CatalogueEntry } from '../maps/catalogue.js';
import { readPreviewMap } from '../maps/play_map.js';
import { drawPreview } from '../maps/preview.js';
import { css, playerRgb } from '../render/palette.js';
import {
  DIFFICULTIES,
  defaultSetup,
  FACTIONS,
  MAX_SEATS,
  MIN_SEATS,
  RANDOM_FACTION,
  RESOURCE_PRESETS,
  resourceLabel,
  SEAT_KINDS,
  setupProblems,
  type MapFacts,
  type SeatSetup,
  type SkirmishSetup,
  type StartingResources,
} from './skirmish_setup.js';

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

function select(options: readonly (readonly [string, string])[], value: string, label: string): HTMLSelectElement {
  const s = document.createElement('select');
  s.setAttribute('aria-label', label);
  for (const [key, text] of options) {
    const o = document.createElement('option');
    o.value = key;
    o.textContent = text;
    s.appendChild(o);
  }
  s.value = value;
  return s;
}

export interface ChosenMap {
  entry: CatalogueEntry;
  text: string;
  facts: MapFacts;
}

export class SetupPage {
  setup: SkirmishSetup;
  map: ChosenMap | null = null;
  private readonly seatsBox = byId('seats');
  private readonly message = byId('setup-message');
  private readonly countSelect = byId<HTMLSelectElement>('seat-count');
  private readonly resourceSelect = byId<HTMLSelectElement>('starting-resources');

  constructor(
    private readonly catalogue: CatalogueEntry[],
    readonly watch: boolean,
    /** Factions wanted for the first seats (from the page address), "random" for any. */
    private readonly wantedRaces: string[] = [],
  ) {
    this.setup = defaultSetup(2, watch);
    byId('setup-title').textContent = watch ? 'Watch' : 'Skirmish';
    if (watch) byId('setup-hint').textContent = 'Computer players only; you see the whole map.';
    const mapSelect = byId<HTMLSelectElement>('map-select');
    for (const entry of catalogue) {
      const o = document.createElement('option');
      o.value = entry.id;
      o.textContent = `${entry.name} (${entry.players})`;
      mapSelect.appendChild(o);
    }
    mapSelect.addEventListener('change', () => {
      const entry = catalogue.find((c) => c.id === mapSelect.value);
      if (entry) void this.chooseMap(entry).catch((e) => this.say([String(e)]));
    });
    for (let n = MIN_SEATS; n <= MAX_SEATS; n++) {
      const o = document.createElement('option');
      o.value = String(n);
      o.textContent = String(n);
      this.countSelect.appendChild(o);
    }
    this.countSelect.addEventListener('change', () => {
      this.setup.seatCount = Number(this.countSelect.value);
      this.renderSeats();
    });
    for (const preset of RESOURCE_PRESETS) {
      const o = document.createElement('option');
      o.value = preset;
      o.textContent = resourceLabel(preset);
      this.resourceSelect.appendChild(o);
    }
    this.resourceSelect.value = this.setup.startingResources;
    this.resourceSelect.addEventListener('change', () => {
      this.setup.startingResources = this.resourceSelect.value as StartingResources;
    });
  }

  /** Loads a map, draws its preview and gives it a fresh set of seats. */
  async chooseMap(entry: CatalogueEntry): Promise<void> {
    const res = await fetch(entry.play);
    if (!res.ok) throw new Error(`cannot load ${entry.play} (${res.status})`);
    const text = await res.text();
    const preview = readPreviewMap(text);
    const starts = preview.spawns.length || entry.players;
    this.map = { entry, text, facts: { name: entry.name, starts } };
    byId<HTMLSelectElement>('map-select').value = entry.id;
    byId('map-description').textContent = `${entry.description} — ${starts} start positions, ${entry.size} × ${entry.size}`;
    drawPreview(byId<HTMLCanvasElement>('map-preview'), preview, 256);
    const previous = this.setup;
    this.setup = defaultSetup(starts, this.watch);
    this.setup.startingResources = previous.startingResources;
    this.wantedRaces.forEach((race, i) => {
      const seat = this.setup.seats[i];
      if (seat && race && (race === RANDOM_FACTION || FACTIONS.some(([k]) => k === race))) seat.race = race;
    });
    this.renderSeats();
  }

  /** Why the set-up cannot start now (empty when it can). */
  problems(): string[] {
    if (!this.map) return ['Choose a map first.'];
    return setupProblems(this.setup, this.map.facts);
  }

  /** Shows the reasons the set-up cannot start; answers whether it can. */
  check(): boolean {
    const problems = this.problems();
    this.say(problems);
    return problems.length === 0;
  }

  say(lines: string[]): void {
    this.message.replaceChildren(...lines.map((line) => Object.assign(document.createElement('p'), { textContent: line })));
  }

  private renderSeats(): void {
    this.countSelect.value = String(this.setup.seatCount);
    const starts = this.map?.facts.starts ?? MAX_SEATS;
    for (const o of this.countSelect.options) o.textContent = Number(o.value) > starts ? `${o.value} (more than the map's ${starts})` : o.value;
    this.seatsBox.replaceChildren();
    for (let i = 0; i < this.setup.seatCount; i++) this.seatsBox.appendChild(this.seatRow(i, this.setup.seats[i]!));
    this.check();
  }

  private seatRow(i: number, seat: SeatSetup): HTMLElement {
    const row = document.createElement('div');
    row.className = 'seat';
    row.dataset['seat'] = String(i);
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = css(playerRgb(i));
    const kinds = SEAT_KINDS.filter(([k]) => !this.watch || k !== 'human' || seat.kind === 'human');
    const kind = select(kinds, seat.kind, `Seat ${i + 1}: who plays`);
    kind.className = 'seat-kind';
    const race = select([[RANDOM_FACTION, 'Random'], ...FACTIONS], seat.race, `Seat ${i + 1}: faction`);
    race.className = 'seat-race';
    const teams: [string, string][] = [];
    for (let t = 0; t < MAX_SEATS; t++) teams.push([String(t), `Team ${t + 1}`]);
    const team = select(teams, String(seat.team), `Seat ${i + 1}: team`);
    team.className = 'seat-team';
    const difficulty = select(DIFFICULTIES, seat.difficulty, `Seat ${i + 1}: difficulty`);
    difficulty.className = 'seat-difficulty';
    const refresh = () => {
      const open = seat.kind !== 'none';
      race.disabled = !open;
      team.disabled = !open;
      difficulty.disabled = seat.kind !== 'ai';
      difficulty.title =
        seat.kind === 'ai' ? 'How well this computer player plays. Computer players build a base, train an army and attack.' : '';
      row.classList.toggle('closed', !open);
    };
    kind.addEventListener('change', () => {
      seat.kind = kind.value as SeatSetup['kind'];
      refresh();
      this.check();
    });
    race.addEventListener('change', () => (seat.race = race.value));
    team.addEventListener('change', () => {
      seat.team = Number(team.value);
      this.check();
    });
    difficulty.addEventListener('change', () => (seat.difficulty = difficulty.value as SeatSetup['difficulty']));
    refresh();
    row.append(swatch, kind, race, team, difficulty);
    return row;
  }
}
