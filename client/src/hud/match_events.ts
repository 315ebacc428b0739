// The match's events on the client: the names anyone listens to are watched in the engine, the
// queue is drained once per frame, and each event goes to its listeners in emission order.
// One drain for everyone (a second drain elsewhere would steal events from the first).
import type { MatchEvent } from './hud_engine.js';

export interface EventSource {
  watchEvents(names: readonly string[]): void;
  drainEvents(): { events: MatchEvent[]; dropped: number };
}

export type EventListener = (payload: unknown, name: string) => void;

export class MatchEvents {
  private readonly listeners = new Map<string, EventListener[]>();
  private pendingNames: string[] = [];
  dropped = 0;
  /** Events handed out so far. */
  delivered = 0;

  constructor(private readonly source: EventSource) {}

  on(name: string, fn: EventListener): () => void {
    let list = this.listeners.get(name);
    if (!list) {
      list = [];
      this.listeners.set(name, list);
      this.pendingNames.push(name);
    }
    list.push(fn);
    return () => {
      const l = this.listeners.get(name);
      if (l) l.splice(l.indexOf(fn) >>> 0, 1);
    };
  }

  /** Takes the match's queued events and hands them out; a failing listener stops no other. */
  pump(): void {
    if (this.pendingNames.length) {
      this.source.watchEvents(this.pendingNames);
      this.pendingNames = [];
    }
    const { events, dropped } = this.source.drainEvents();
    this.dropped += dropped;
    this.delivered += events.length;
    for (const e of events) {
      for (const fn of this.listeners.get(e.name) ?? []) {
        try {
          fn(e.payload, e.name);
        } catch (err) {
          console.error(`[Hud] listener of "${e.name}" failed:`, err);
        }
      }
    }
  }
}
