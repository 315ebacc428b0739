import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Battlefield } from './battlefield.js';
import type { SnapshotView } from '../engine/snapshot.js';

// Rows as the snapshot gives them: world pixels at the cell's top-left corner, 32 per tile.
interface Row {
  entityId: number;
  unitTypeId: string;
  ownerPlayerId: number;
  gridX: number;
  gridY: number;
  isBuilding?: boolean;
  isHero?: boolean;
}

function field(rows: Row[], fog: number[], allRevealed = false) {
  const asked: string[][] = [];
  const view = {
    forEachEntity(fn: (e: unknown) => void) {
      for (const r of rows)
        fn({ isProjectile: false, isGroundItem: false, isCorpse: false, isCritter: false, isHero: false, isBuilding: false,
          gridWidth: r.isBuilding ? 2 : 1, gridHeight: r.isBuilding ? 2 : 1, sideMask: 0, x: r.gridX * 32, y: r.gridY * 32, ...r });
    },
  } as unknown as SnapshotView;
  const b = new Battlefield(
    {
      width: 4,
      height: 1,
      tiles: () => new Uint8Array([0, 3, 0, 0]),
      fog: () => new Uint8Array(fog),
      allRevealed,
      friendly: (owner) => owner === 0 || owner === 1,
      classesOf: (types) => {
        asked.push(types);
        return Object.fromEntries(types.map((t) => [t, t.endsWith('archer') ? 2 : 3]));
      },
      now: () => 0,
    },
    { worldTile: 32, viewTile: 16, cameraX: () => 0, cameraY: () => 0, viewport: () => [64, 16] },
  );
  b.update(view);
  return { b, asked };
}

const ids = (b: Battlefield) => {
  const out: number[] = [];
  b.forEach((e) => out.push(e.id));
  return out;
};

test('what may be selected: own and allied entities always, the others only on tiles in view', () => {
  // fog per tile: 0 never seen, 1 seen before, 2 in view
  const rows: Row[] = [
    { entityId: 1, unitTypeId: 'dwarf_archer', ownerPlayerId: 0, gridX: 0, gridY: 0 },
    { entityId: 2, unitTypeId: 'goblin_archer', ownerPlayerId: 2, gridX: 1, gridY: 0 },
    { entityId: 3, unitTypeId: 'goblin_brawler', ownerPlayerId: 2, gridX: 2, gridY: 0 },
    { entityId: 4, unitTypeId: 'dwarf_ironguard', ownerPlayerId: 1, gridX: 3, gridY: 0 },
  ];
  assert.deepEqual(ids(field(rows, [0, 1, 2, 0]).b), [1, 3, 4], 'the enemy on a tile seen before is not there');
  assert.deepEqual(ids(field(rows, [0, 0, 0, 0], true).b), [1, 2, 3, 4], 'an observer sees all');
});

test('the unit picker takes the unit drawn nearest the cursor; order classes are asked once per type', () => {
  const { b, asked } = field(
    [
      { entityId: 1, unitTypeId: 'dwarf_archer', ownerPlayerId: 0, gridX: 0, gridY: 0 },
      { entityId: 2, unitTypeId: 'dwarf_archer', ownerPlayerId: 0, gridX: 1, gridY: 0 },
      { entityId: 5, unitTypeId: 'dwarf_thane', ownerPlayerId: 0, gridX: 2, gridY: 0, isHero: true },
    ],
    [2, 2, 2, 2],
  );
  assert.equal(b.unitAt(13, 8)?.id, 1, 'its centre is 5 px off, the next one 11');
  assert.equal(b.unitAt(20, 8)?.id, 2);
  assert.equal(b.unitAt(8, 40), null, 'nothing within reach');
  assert.deepEqual([b.get(1)?.cls, b.get(5)?.cls], [2, 0], 'a hero is a hero whatever its type');
  b.get(2);
  assert.deepEqual(asked, [['dwarf_archer']]);
  assert.deepEqual([b.terrainAt(1, 0), b.terrainAt(9, 0)], ['trees', '']);
});
