import { test } from 'node:test';
import assert from 'node:assert/strict';
import { feedbackFor, MessageLog, placementText, refusalText } from './feedback.js';

test('refusal reasons read as the player is told them', () => {
  const cases: [string, Parameters<typeof refusalText>[1], string][] = [
    ['cannot-afford', { short: 'gold' }, 'not enough gold'],
    ['cannot-afford', { short: 'oil' }, 'not enough oil'],
    ['cannot-afford', { short: 'resources' }, 'not enough resources'],
    ['cannot-afford', {}, 'not enough resources'],
    ['population', {}, 'population cap reached'],
    ['requirements-not-met', { missing: ['Forge'] }, 'requires Forge'],
    ['requirements-not-met', { missing: ['Stronghold', 'Forge', 'Steamworks'] }, 'requires Stronghold, Forge and Steamworks'],
    ['requirements-not-met', {}, 'requirements not met'],
    ['queue-full', {}, 'the queue is full'],
    ['something-new', {}, 'cannot do that now'],
  ];
  for (const [reason, detail, text] of cases) assert.equal(refusalText(reason, detail), text, reason);
  const placements: [string, string][] = [
    ['not-explored', 'cannot build on unexplored ground'],
    ['overlap', 'something is in the way'],
    ['terrain', 'cannot build on this ground'],
    ['a-new-rule', 'cannot build there'],
  ];
  for (const [reason, text] of placements) assert.equal(placementText(reason), text, reason);
});

test('engine events become feedback for the local player only', () => {
  const ctx = { localPlayerId: 0, nameOf: (id: string) => ({ dwarf_farm: 'Mushroom Farm', dwarf_attack_1: 'Sharpened Axes' })[id] ?? id };
  const cases: [string, unknown, string | null, string | null][] = [
    ['not-enough-resources', { resource: 'gold', playerId: 0 }, 'not enough gold', 'error_buzz'],
    ['not-enough-resources', { resource: 'resources', playerId: 0 }, 'not enough resources', 'error_buzz'],
    ['not-enough-resources', { resource: 'gold', playerId: 1 }, null, null],
    ['not-enough-food', { playerId: 0 }, 'population cap reached', 'error_buzz'],
    ['building-complete', { entityId: 7, buildingType: 'dwarf_farm', playerId: 0 }, 'Mushroom Farm finished', 'building_complete'],
    ['building-complete', { entityId: 7, buildingType: 'dwarf_farm', playerId: 2 }, null, null],
    ['upgrade-complete', { upgradeId: 'dwarf_attack_1', playerId: 0 }, 'research complete: Sharpened Axes', 'research_complete'],
    ['entity-died', { entityId: 3 }, null, null],
  ];
  for (const [name, payload, text, sound] of cases) {
    const f = feedbackFor(name, payload, ctx);
    assert.equal(f?.text ?? null, text, name);
    assert.equal(f?.sound ?? null, sound, name);
  }
});

test('messages are brief, a repeated refusal renews its message instead of stacking it', () => {
  const log = new MessageLog(3000, 3);
  log.push('refusal', 'not enough gold', 0);
  log.push('refusal', 'not enough gold', 2000);
  assert.equal(log.visible(2500).length, 1);
  assert.equal(log.visible(4900)[0]?.text, 'not enough gold'); // renewed at 2000, lives to 5000
  assert.equal(log.visible(5000).length, 0);
  for (const t of ['a', 'b', 'c', 'd']) log.push('notice', t, 6000);
  assert.deepEqual(log.visible(6000).map((m) => m.text), ['b', 'c', 'd']);
});
