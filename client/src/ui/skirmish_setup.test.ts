import { test } from 'node:test';
import assert from 'node:assert/strict';
import { defaultSetup, newMatchSeed, setupProblems, skirmishConfig, type SkirmishSetup } from './skirmish_setup.js';

const twoStarts = { name: 'Greenfold', starts: 2 };

function edited(starts: number, watch: boolean, edit: (s: SkirmishSetup) => void): SkirmishSetup {
  const s = defaultSetup(starts, watch);
  edit(s);
  return s;
}

test('a fresh set-up can start, in skirmish and in watch mode', () => {
  for (const starts of [1, 2, 4, 8, 12]) {
    for (const watch of [false, true]) {
      const s = defaultSetup(starts, watch);
      assert.equal(s.seatCount, Math.max(2, Math.min(8, starts)));
      if (starts >= 2) assert.deepEqual(setupProblems(s, { name: 'M', starts }), [], `${starts} starts, watch ${watch}`);
    }
  }
});

test('set-ups that cannot start say why, before any match is built', () => {
  const cases: [string, SkirmishSetup, number, RegExp][] = [
    ['three open seats on two starts', edited(2, false, (s) => (s.seatCount = 3)), 2,
      /^Greenfold has 2 start positions, but 3 seats are open: close 1 seat or choose a larger map\.$/],
    ['eight seats on four starts', edited(4, false, (s) => (s.seatCount = 8)), 4, /4 start positions, but 8 seats are open: close 4 seats/],
    ['your seat set to computer', edited(2, false, (s) => (s.seats[0]!.kind = 'ai')), 2, /^No seat is yours/],
    ['your seat closed, leaving one', edited(2, false, (s) => (s.seats[0]!.kind = 'none')), 2, /at least two open seats/],
    ['two seats of yours', edited(2, false, (s) => (s.seats[1]!.kind = 'human')), 2, /only one seat can be yours/],
    ['a seat of yours when watching', edited(2, true, (s) => (s.seats[1]!.kind = 'human')), 2, /^Watch mode has computer players only/],
    ['one team for everybody', edited(2, false, (s) => (s.seats[1]!.team = 0)), 2, /same team/],
    ['a faction that does not exist', edited(2, false, (s) => (s.seats[1]!.race = 'orcs')), 2, /Unknown faction "orcs"/],
  ];
  for (const [what, setup, starts, message] of cases) {
    const problems = setupProblems(setup, { ...twoStarts, starts });
    assert.ok(problems.some((p) => message.test(p)), `${what}: ${JSON.stringify(problems)}`);
  }
});

test('closing the seats past the map\'s starts, or seats beyond the count, makes the set-up valid', () => {
  const s = edited(2, false, (x) => {
    x.seatCount = 4;
    x.seats[2]!.kind = 'none';
    x.seats[3]!.kind = 'none';
    x.seats[5]!.kind = 'human'; // past the seat count: not in play
  });
  assert.deepEqual(setupProblems(s, twoStarts), []);
});

test('the configuration carries the seats in play, their teams, the difficulty of computers, the resources and the seed', () => {
  const s = edited(4, false, (x) => {
    x.seatCount = 3;
    x.seats[1]!.difficulty = 'hard';
    x.seats[1]!.team = 2;
    x.seats[2]!.kind = 'none';
    x.startingResources = 'high';
  });
  assert.deepEqual(skirmishConfig(s, 'MAP', 77), {
    customMapData: 'MAP',
    mapSeed: 77,
    slots: [
      { playerId: 0, kind: 'human', race: 'dwarf', teamId: 0 },
      { playerId: 1, kind: 'ai', race: 'random', teamId: 2, difficulty: 'hard' },
      { playerId: 2, kind: 'none', race: 'random', teamId: 2 },
    ],
    mapSettings: { startingResources: 'high' },
  });
  const watched = skirmishConfig(defaultSetup(2, true), 'MAP', 5);
  assert.deepEqual(watched.aiVsAiConfig, {});
  assert.ok(watched.slots.every((slot) => slot.kind === 'ai'));
});

test('match seeds are whole numbers from 1 to 2^31 - 1', () => {
  for (const r of [0, 0.5, 0.9999999999]) {
    const seed = newMatchSeed(() => r);
    assert.ok(Number.isInteger(seed) && seed >= 1 && seed <= 0x7fffffff, String(seed));
  }
});
