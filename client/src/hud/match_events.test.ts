import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MatchEvents } from './match_events.js';
import type { MatchEvent } from './hud_engine.js';

test('one drain per frame hands each event to its listeners in emission order; a failing listener stops no other', () => {
  const watched: string[][] = [];
  let queue: MatchEvent[] = [];
  const events = new MatchEvents({
    watchEvents: (names) => watched.push([...names]),
    drainEvents: () => {
      const out = { events: queue, dropped: 0 };
      queue = [];
      return out;
    },
  });
  const seen: string[] = [];
  events.on('unit-trained', (p) => seen.push(`a:${(p as { id: number }).id}`));
  events.on('unit-trained', () => {
    throw new Error('broken listener');
  });
  events.on('unit-trained', (p) => seen.push(`b:${(p as { id: number }).id}`));
  const off = events.on('play-sound', (p) => seen.push(`sound:${(p as { soundId: string }).soundId}`));
  const quiet = console.error;
  console.error = () => {};
  try {
    queue = [
      { name: 'unit-trained', payload: { id: 1 } },
      { name: 'play-sound', payload: { soundId: 'click' } },
      { name: 'unit-trained', payload: { id: 2 } },
    ];
    events.pump();
    off();
    queue = [{ name: 'play-sound', payload: { soundId: 'click' } }];
    events.pump();
  } finally {
    console.error = quiet;
  }
  assert.deepEqual(seen, ['a:1', 'b:1', 'sound:click', 'a:2', 'b:2']);
  assert.deepEqual(watched, [['unit-trained', 'play-sound']]); // each name is watched once, at the first drain
});
