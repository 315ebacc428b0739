// What the player is told when the match refuses an order, finishes something, or is attacked:
// the texts of refusal reasons (from the command card's checks and from the engine's feedback
// events), the notices of finished buildings and research, and the short-lived message list
// that shows them above the bottom panel.

export type MessageKind = 'refusal' | 'notice' | 'alert';

export interface Feedback {
  kind: MessageKind;
  text: string;
  /** The sound that goes with it (a sound id of the sound board). */
  sound: string;
}

/** The text of a resource that is short ("resources" when several are). */
export function shortText(resource: string): string {
  const known = ['gold', 'lumber', 'stone', 'oil', 'resources'];
  return `not enough ${known.includes(resource) ? resource : 'resources'}`;
}

function listText(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

const REASON_TEXTS: Record<string, string> = {
  population: 'population cap reached',
  'queue-full': 'the queue is full',
  'hero-duplicate': 'that hero is already in play',
  'hero-cap': 'hero limit reached',
  'campaign-cap': 'unit limit reached',
  'not-allowed': 'not available in this mission',
  arcane: 'not enough arcane',
  'already-queued': 'already being researched',
  'already-researched': 'already researched',
  'upgrade-running': 'an upgrade is already under way',
  incomplete: 'the building is not finished',
  'obelisk-cap': 'obelisk limit reached',
  'max-count': 'building limit reached',
  'limit-reached': 'building limit reached',
};

/** The text of a refusal reason of the command card (the engine's check names). */
export function refusalText(reason: string, detail: { short?: string; missing?: readonly string[] } = {}): string {
  if (reason === 'cannot-afford') return shortText(detail.short ?? 'resources');
  if (reason === 'requirements-not-met')
    return detail.missing && detail.missing.length > 0 ? `requires ${listText(detail.missing)}` : 'requirements not met';
  return REASON_TEXTS[reason] ?? 'cannot do that now';
}

const PLACEMENT_TEXTS: Record<string, string> = {
  'outside-map': 'cannot build outside the map',
  'not-explored': 'cannot build on unexplored ground',
  'outside-regions': 'cannot build outside your lands',
  'obelisk-cap': 'obelisk limit reached',
  'count-limit': 'building limit reached',
  'tunnel-cap': 'tunnel limit reached',
  'unit-in-the-way': 'something is in the way',
  'gold-near-town-hall': 'too close to a gold mine',
  'oil-near-refinery': 'too close to the oil',
  'foreign-corruption': "cannot build on another faction's corruption",
  'needs-corruption': 'must be built on corruption',
  'needs-energy-field': 'must be built in an energy field',
  'path-detached': 'a path must join the paths',
  'uneven-ground': 'the ground is uneven',
  overlap: 'something is in the way',
  terrain: 'cannot build on this ground',
  perimeter: 'needs free ground around it',
};

/** The text of a placement refusal (the placement check's names). */
export function placementText(reason: string): string {
  return PLACEMENT_TEXTS[reason] ?? 'cannot build there';
}

export interface FeedbackContext {
  localPlayerId: number;
  /** Display name of a unit, building or research id. */
  nameOf(id: string): string;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

/**
 * What an engine event tells the local player, or null when it is not theirs to hear. Attack
 * alerts are decided by the alert board (they need positions and throttling), not here.
 */
export function feedbackFor(name: string, payload: unknown, ctx: FeedbackContext): Feedback | null {
  const p = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
  const player = num(p['playerId']);
  if (player !== null && player !== ctx.localPlayerId) return null;
  switch (name) {
    case 'not-enough-resources':
      return { kind: 'refusal', text: shortText(str(p['resource'])), sound: 'error_buzz' };
    case 'not-enough-food':
      return { kind: 'refusal', text: REASON_TEXTS['population']!, sound: 'error_buzz' };
    case 'building-complete':
      return player === null ? null : { kind: 'notice', text: `${ctx.nameOf(str(p['buildingType']))} finished`, sound: 'building_complete' };
    case 'upgrade-complete':
      return player === null ? null : { kind: 'notice', text: `research complete: ${ctx.nameOf(str(p['upgradeId']))}`, sound: 'research_complete' };
    default:
      return null;
  }
}

export interface Message {
  id: number;
  kind: MessageKind;
  text: string;
  until: number;
}

/** Brief messages: each lives `lifetimeMs`; the same text again while shown only renews it. */
export class MessageLog {
  private items: Message[] = [];
  private nextId = 1;

  constructor(
    readonly lifetimeMs = 3000,
    readonly max = 4,
  ) {}

  push(kind: MessageKind, text: string, now: number): void {
    const same = this.items.find((m) => m.text === text && m.until > now);
    if (same) {
      same.until = now + this.lifetimeMs;
      return;
    }
    this.items.push({ id: this.nextId++, kind, text, until: now + this.lifetimeMs });
    if (this.items.length > this.max) this.items.splice(0, this.items.length - this.max);
  }

  /** The messages still shown at `now`, oldest first; expired ones are let go. */
  visible(now: number): readonly Message[] {
    if (this.items.some((m) => m.until <= now)) this.items = this.items.filter((m) => m.until > now);
    return this.items;
  }
}
