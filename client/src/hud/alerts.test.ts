import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ALERT_QUIET_MS, AlertBoard, PING_LIFETIME_MS } from './alerts.js';

test('a ping lives its lifetime and fades out; the last alert outlives it', () => {
  const board = new AlertBoard();
  assert.ok(board.report(10, 10, 'base', 1000));
  assert.deepEqual(board.pings(1000).map((p) => p.age), [0]);
  assert.equal(board.pings(1000 + PING_LIFETIME_MS / 2)[0]?.age, 0.5);
  assert.equal(board.pings(1000 + PING_LIFETIME_MS).length, 0);
  assert.deepEqual(board.latest && [board.latest.x, board.latest.y], [10, 10]);
});

test('attacks near a recent alert stay quiet; far away or later ones raise a new alert', () => {
  const cases: [string, number, number, number, boolean][] = [
    ['same place at once', 11, 10, 1500, false],
    ['just inside the quiet distance', 22, 10, 2000, false],
    ['far away', 40, 40, 2000, true],
    ['same place after the quiet time', 10, 10, 1000 + ALERT_QUIET_MS, true],
  ];
  for (const [what, x, y, at, raised] of cases) {
    const board = new AlertBoard();
    board.report(10, 10, 'units', 1000);
    assert.equal(board.report(x, y, 'units', at) !== null, raised, what);
    if (raised) assert.deepEqual([board.latest?.x, board.latest?.y], [x, y], what);
  }
});
