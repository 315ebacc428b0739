import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MatchEnd, type EndApi, type MatchResult } from './match_end.js';

const stats = [{ id: 0, unitsTrained: 2, unitsLost: 1, buildingsBuilt: 1, buildingsLost: 0, resourcesGathered: { gold: 90, lumber: 10, stone: 0, oil: 0 } }];

/** An engine with the given exports; surrender ends the match when `endsOnSurrender`. */
function engine(exports: boolean, endsOnSurrender: boolean, calls: string[]): EndApi {
  let result: unknown = null;
  const module: Record<string, unknown> = {};
  if (exports) for (const name of ['game_surrender', 'game_result', 'game_stats']) module[`_korvath_${name}`] = () => 0;
  return {
    module,
    call<T>(name: string, ...args: (number | string | null)[]): T {
      calls.push(`${name}(${args.join(',')})`);
      if (name === 'game_surrender' && endsOnSurrender) result = { winner: 1, state: 'DEFEAT', tick: 140, players: stats };
      return (name === 'game_stats' ? stats : name === 'game_result' ? result : {}) as T;
    },
  };
}

test('a surrender ends the match for the player, whatever the engine can report', () => {
  const cases: [string, boolean, boolean, Partial<MatchResult>, string[]][] = [
    ['an engine without the result exports', false, false, { winner: -1, state: 'DEFEAT', tick: 77, players: null }, []],
    ['two seats: the engine decides at once', true, true, { winner: 1, state: 'DEFEAT', tick: 140 }, ['game_surrender(5,0)', 'game_result(5)']],
    ['more seats: the match goes on without the player', true, false, { winner: -1, state: 'DEFEAT', tick: 77 },
      ['game_surrender(5,0)', 'game_result(5)', 'game_stats(5)']],
  ];
  for (const [what, exports, ends, expected, expectedCalls] of cases) {
    const calls: string[] = [];
    const end = new MatchEnd(engine(exports, ends, calls), 5, () => 77);
    end.surrender(0);
    end.surrender(0); // once only
    const r = end.poll();
    assert.ok(r, what);
    assert.equal(r.surrendered, 0, what);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(r[k as keyof MatchResult], v, `${what}: ${k}`);
    if (exports) assert.equal(r.players?.[0]?.resourcesGathered, 100, what);
    assert.deepEqual(calls, expectedCalls, what);
    assert.equal(end.poll(), r, `${what}: the result stays`);
  }
});

test('without a surrender the engine\'s result is passed on as it comes', () => {
  const calls: string[] = [];
  const api = engine(true, false, calls);
  const end = new MatchEnd(api, 2, () => 0);
  assert.equal(end.poll(), null);
  const call = api.call.bind(api);
  api.call = <T>(name: string, ...args: (number | string | null)[]): T =>
    (name === 'game_result' ? { winner: 0, state: 'VICTORY', tick: 900, players: [] } : call(name, ...args)) as T;
  assert.deepEqual(end.poll(), { winner: 0, state: 'VICTORY', tick: 900, players: [] });
});

test('a player eliminated while the others fight on has lost; the page asks every few ticks, not every frame', () => {
  let tick = 0;
  let alive: boolean | undefined = true;
  const calls: string[] = [];
  const api = engine(true, false, calls);
  const call = api.call.bind(api);
  api.call = <T>(name: string, ...args: (number | string | null)[]): T =>
    (name === 'game_info' ? (calls.push(name), { players: [{ id: 1, isAlive: true }, { id: 0, isAlive: alive }] }) : call(name, ...args)) as T;
  const end = new MatchEnd(api, 3, () => tick, 0);
  for (tick = 0; tick < 40; tick++) assert.equal(end.poll(), null);
  assert.equal(calls.filter((c) => c === 'game_info').length, 2);
  alive = undefined; // an engine that does not say
  tick = 60;
  assert.equal(end.poll(), null);
  alive = false;
  tick = 80;
  const r = end.poll();
  assert.equal(r?.state, 'DEFEAT');
  assert.equal(r?.surrendered, undefined);
  assert.equal(r?.players?.[0]?.resourcesGathered, 100);
  assert.equal(new MatchEnd(api, 3, () => 500, -1).poll(), null, 'watching: nobody to eliminate');
});
