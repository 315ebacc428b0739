import assert from 'node:assert/strict';
import { test } from 'node:test';

import { warningLines } from './match_warnings.js';

const warning = (text: unknown) => ({ source: 'defOverrides', severity: 'error', path: 'unit:x', index: 0, message: 'm', text });

test('each warning shows its own text, markup included as plain characters', () => {
  const text = "Map definition override refused: unit:<b>x</b> (entry 1 of its list) - override id must be at most 64 characters";
  assert.deepEqual(warningLines([warning(text)]), [text]);
  assert.deepEqual(warningLines([]), []);
});

test('answers that are not lists of warnings show nothing, and entries without a text are skipped', () => {
  for (const odd of [undefined, null, 'text', 3, { text: 'x' }]) assert.deepEqual(warningLines(odd), []);
  assert.deepEqual(warningLines([null, 7, warning(5), warning(''), warning('kept')]), ['kept']);
});

test('a long list is cut, with one line counting the rest', () => {
  const many = Array.from({ length: 12 }, (_, i) => warning(`w${i}`));
  const lines = warningLines(many, 8);
  assert.equal(lines.length, 8);
  assert.equal(lines[6], 'w6');
  assert.equal(lines[7], '5 more warnings (see the console)');
  assert.equal(warningLines(many.slice(0, 8), 8).length, 8);
});
