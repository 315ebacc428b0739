import { test } from 'node:test';
import assert from 'node:assert/strict';
import { menuKey, type MenuItem } from './menu_nav.js';

const items: MenuItem[] = [
  { id: 'skirmish', key: 's' },
  { id: 'watch', key: 'w' },
  { id: 'settings', key: 'e', disabled: true },
  { id: 'quit', key: 'q' },
];

test('keys move the focus round the usable items and choose one', () => {
  const cases: [number, string, ReturnType<typeof menuKey>][] = [
    [-1, 'ArrowDown', { focus: 0 }],
    [-1, 'ArrowUp', { focus: 3 }],
    [0, 'ArrowDown', { focus: 1 }],
    [1, 'ArrowDown', { focus: 3 }], // the disabled item is passed over
    [3, 'ArrowDown', { focus: 0 }], // and the focus wraps round
    [0, 'ArrowUp', { focus: 3 }],
    [1, 'Home', { focus: 0 }],
    [0, 'End', { focus: 3 }],
    [1, 'Enter', { choose: 1 }],
    [3, ' ', { choose: 3 }],
    [-1, 'Enter', null],
    [0, 'W', { choose: 1 }],
    [0, 'q', { choose: 3 }],
    [0, 'e', null], // a disabled item's letter does nothing
    [0, 'x', null],
    [0, 'Escape', null],
  ];
  for (const [focused, key, expected] of cases) assert.deepEqual(menuKey(items, focused, key), expected, `${key} at ${focused}`);
  assert.equal(menuKey([{ id: 'a', disabled: true }], -1, 'ArrowDown'), null);
});
