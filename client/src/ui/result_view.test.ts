import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseResult, type MatchResult } from '../engine/match_end.js';
import { matchTime, resultView } from './result_view.js';

const players = [
  { id: 0, name: 'Dwarves', teamId: 0 },
  { id: 1, name: 'Goblins', teamId: 1 },
  { id: 2, name: 'Humans', teamId: 0 },
  { id: 8, name: 'creep', teamId: 8 },
];
const result = (r: Partial<MatchResult>): MatchResult => ({ winner: -1, state: 'DEFEAT', tick: 2400, players: null, ...r });

test('the verdict and its reason, for the player, for a stalemate and for a watched match', () => {
  const cases: [string, MatchResult, number, string, string, number[]][] = [
    ['own surrender', result({ surrendered: 0 }), 0, 'Defeat', 'You surrendered.', []],
    ['surrender named by the engine', result({ winner: 1, reason: 'surrender' }), 0, 'Defeat', 'You surrendered.', [1]],
    ['the enemy surrendered', result({ winner: 0, state: 'VICTORY', reason: 'surrender' }), 0, 'Victory', 'Your enemy surrendered.', [0, 2]],
    ['an ally wins for the team', result({ winner: 2, state: 'VICTORY' }), 0, 'Victory', 'Every enemy has been defeated.', [0, 2]],
    ['defeated', result({ winner: 1 }), 2, 'Defeat', 'Your last buildings and units have fallen.', [1]],
    ['a surrender as the end state, decided by teams', result({ winner: 1, state: 'surrender' }), 0, 'Defeat', 'You surrendered.', [1]],
    ['the enemy\'s surrender as the end state', result({ winner: 2, state: 'surrender' }), 0, 'Victory', 'Your enemy surrendered.', [0, 2]],
    ['stalemate', result({ state: 'stalemate', reason: 'Absolute game time limit reached' }), 0, 'Stalemate', 'Absolute game time limit reached', []],
    ['watched', result({ winner: 1, state: 'ai_vs_ai_complete' }), -1, 'Match over', 'Goblins won.', [1]],
    ['watched, a stalemate', result({ state: 'stalemate', reason: 'No combat or production activity for 600 seconds' }), -1,
      'Stalemate', 'No combat or production activity for 600 seconds', []],
  ];
  for (const [what, r, local, title, reason, winners] of cases) {
    const v = resultView(r, players, local);
    assert.equal(v.title, title, what);
    assert.equal(v.reason, reason, what);
    assert.deepEqual(v.rows.filter((row) => row.won).map((row) => row.id), winners, what);
    assert.deepEqual(v.rows.map((row) => row.id), [0, 1, 2], `${what}: the creep player has no row`);
  }
});

test('rows carry the engine\'s figures; resources gathered by kind count as their sum', () => {
  const r = parseResult(
    {
      winner: 1,
      state: 'DEFEAT',
      tick: 9000,
      players: [
        { id: 0, unitsTrained: 4, unitsLost: 7, buildingsBuilt: 2, resourcesGathered: { gold: 300, lumber: 120, stone: 0, oil: 5 } },
        { id: 1, unitsTrained: 9, unitsLost: 1, buildingsBuilt: 3, resourcesGathered: 800 },
        { unitsTrained: 99 },
      ],
    },
    0,
  );
  assert.ok(r);
  const v = resultView(r, players, 0);
  assert.equal(v.time, '7:30');
  assert.deepEqual(v.rows[0]?.stats, { unitsTrained: 4, unitsLost: 7, buildingsBuilt: 2, resourcesGathered: 425 });
  assert.deepEqual(v.rows[1]?.stats, { unitsTrained: 9, unitsLost: 1, buildingsBuilt: 3, resourcesGathered: 800 });
  assert.equal(v.rows[2]?.stats, null);
  assert.equal(parseResult({ winner: 1 }, 0), null);
  assert.equal(parseResult(null, 0), null);
});

test('match times', () => {
  const cases: [number, string][] = [[0, '0:00'], [19, '0:00'], [1199, '0:59'], [1200, '1:00'], [71999, '59:59'], [72000, '1:00:00'], [-5, '0:00']];
  for (const [tick, text] of cases) assert.equal(matchTime(tick), text, String(tick));
});
