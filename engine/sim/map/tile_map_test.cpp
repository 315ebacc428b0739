/*
 * Checks the terrain grid, the step rule between cliff levels and the drawing height field through
 * their public calls. Most tests build a tiny map tile by tile, change it, and compare both the
 * stored state and the events it sent. Events reach an EventLog synchronously through the map's
 * sink, so a log attached or cleared after the set-up holds just the steps under test, in order.
 * The last tests cover heights, which the map caches and rebuilds after being invalidated.
 */
#include "sim/map/tile_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/map/height_step_rule.h"
#include "sim/map/terrain_height.h"

namespace korvath::sim {
namespace {

// Owns a copy of the event name, since the sink is handed a string_view that need not outlive the
// call. The defaulted equality lets whole event lists be compared, order included.
struct Recorded {
  std::string name;
  int x;
  int y;
  bool operator==(const Recorded&) const = default;
};

struct EventLog {
  std::vector<Recorded> events;
  void attach(TileMap& m) {
    // The sink captures this log's address, so the log must stay where it is for as long as the
    // map can still emit.
    m.setEventSink([this](std::string_view n, int x, int y) { events.push_back({std::string(n), x, y}); });
  }
};

TEST(TileMapTest, TerrainRulesTable) {
  struct Row {
    Terrain t;
    bool walk, landBuild, build, water, deep;
  };
  // The less obvious rows: OIL counts as deep water, SHALLOW_WATER can be walked but not built on,
  // DUNGEON_DOOR is land-buildable yet not buildable, and neither lava counts as water.
  const Row rows[] = {
      {Terrain::GRASS, 1, 1, 1, 0, 0},         {Terrain::DIRT, 1, 1, 1, 0, 0},
      {Terrain::WATER, 0, 0, 0, 1, 1},         {Terrain::TREES, 0, 0, 0, 0, 0},
      {Terrain::GOLD, 0, 0, 0, 0, 0},          {Terrain::STONE, 0, 0, 0, 0, 0},
      {Terrain::TREE_STUMP, 1, 1, 1, 0, 0},    {Terrain::OIL, 0, 0, 0, 1, 1},
      {Terrain::ROCK, 0, 0, 0, 0, 0},          {Terrain::DUNGEON_FLOOR, 1, 1, 1, 0, 0},
      {Terrain::DUNGEON_WALL, 0, 0, 0, 0, 0},  {Terrain::DUNGEON_DOOR, 1, 1, 0, 0, 0},
      {Terrain::DUNGEON_PILLAR, 0, 0, 0, 0, 0}, {Terrain::SHALLOW_WATER, 1, 0, 0, 1, 0},
      {Terrain::LAVA, 0, 0, 0, 0, 0},          {Terrain::SHALLOW_LAVA, 1, 0, 0, 0, 0},
  };
  // Tile 0 is overwritten by each row in turn; tile 1 is left alone for the check at the end.
  TileMap m(2, 1);
  for (const auto& r : rows) {
    m.setTile(0, 0, r.t);
    SCOPED_TRACE(static_cast<int>(r.t));
    EXPECT_EQ(m.isWalkable(0, 0), r.walk);
    EXPECT_EQ(m.isLandBuildable(0, 0), r.landBuild);
    EXPECT_EQ(m.isBuildable(0, 0), r.build);
    EXPECT_EQ(m.isWaterTile(0, 0), r.water);
    EXPECT_EQ(m.isDeepWater(0, 0), r.deep);
  }
  // Outside the map nothing holds.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {2, 0}, {0, 1}, {0, -1}}) {
    EXPECT_EQ(m.getTile(x, y), -1);
    EXPECT_FALSE(m.isWalkable(x, y) || m.isWaterTile(x, y) || m.blocksLineOfSight(x, y) || m.isCoastalTile(x, y));
    EXPECT_EQ(m.getCliffLevel(x, y), 0);
    m.setTile(x, y, Terrain::WATER);  // ignored
  }
  // A new map starts as GRASS, and none of the ignored writes may have reached this tile.
  EXPECT_EQ(m.getTile(1, 0), static_cast<int>(Terrain::GRASS));
}

TEST(TileMapTest, SetTileKeepsOrReplacesTreeHealth) {
  TileMap m(3, 1);
  m.setTile(0, 0, Terrain::TREES, 40.0);
  // Setting TREES again without an amount keeps the remaining 40 instead of growing the tree back
  // to full health.
  m.setTile(0, 0, Terrain::TREES);
  EXPECT_EQ(m.treeHealth(0, 0), 40);
  m.setTile(0, 0, Terrain::TREES, 75.0);
  EXPECT_EQ(m.treeHealth(0, 0), 75);
  m.setTile(0, 0, Terrain::GRASS);
  EXPECT_EQ(m.treeHealth(0, 0), 0);
  // A non-finite or non-positive amount counts as not given.
  m.setTile(1, 0, Terrain::GOLD, -5.0);
  EXPECT_EQ(m.goldAmount(1, 0), DEFAULT_GOLD_AMOUNT);
  m.setTile(2, 0, Terrain::ROCK);
  EXPECT_EQ(m.rockHealth(2, 0), DEFAULT_ROCK_HEALTH);
  // Resources leave the base terrain alone; other terrain becomes the base.
  m.setTile(1, 0, Terrain::DIRT);
  // The tile goes GOLD, DIRT, STONE: the base stays at the DIRT set in between, and the old gold
  // amount is gone.
  m.setTile(1, 0, Terrain::STONE);
  EXPECT_EQ(m.baseAt(1), Terrain::DIRT);
  EXPECT_EQ(m.goldAmount(1, 0), 0);
}

TEST(TileMapTest, SavedGameWithoutBaseTerrain) {
  TileMap m(4, 1);
  m.setTile(0, 0, Terrain::DIRT);
  m.setTile(1, 0, Terrain::ROCK);
  m.setTile(2, 0, Terrain::WATER);
  m.setTile(3, 0, Terrain::DIRT);
  m.setTile(3, 0, Terrain::GOLD);  // gold on dirt
  // The rebuild looks at the visible terrain, not at the base it replaces. Tile 3 shows GOLD, so
  // the DIRT beneath it is lost and becomes GRASS.
  m.rebuildBaseTerrainForSave();
  EXPECT_EQ(m.baseTerrain(), (std::vector<Terrain>{Terrain::DIRT, Terrain::GRASS, Terrain::GRASS, Terrain::GRASS}));
}

TEST(TileMapTest, SetTileBumpsVersionAndEmitsOnlyOnChange) {
  TileMap m(2, 2);
  EventLog log;
  log.attach(m);
  // The tile is already GRASS, so storing it again is no change: no version bump and no event.
  m.setTile(1, 1, Terrain::GRASS);
  EXPECT_EQ(m.terrainVersion, 0);
  EXPECT_TRUE(log.events.empty());
  m.setTile(1, 1, Terrain::DIRT);
  EXPECT_EQ(m.terrainVersion, 1);
  EXPECT_EQ(log.events, (std::vector<Recorded>{{"terrain-changed", 1, 1}}));
}

// A 3x3 mine centred at (2, 2) on a 5x5 map.
TileMap mineMap() {
  TileMap m(5, 5);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) m.setTile(x, y, Terrain::GOLD, 100.0);
  // setTile records no mine centre, so it is added by hand. The two capacity fields stay unset,
  // which makes the total fall back to counting tiles.
  m.goldMineCenters.push_back({2, 2, std::nullopt, std::nullopt, "", false});
  return m;
}

TEST(TileMapTest, LastGoldTileCollapsesTheMine) {
  TileMap m = mineMap();
  EventLog log;
  log.attach(m);
  for (int y = 1; y <= 3; ++y) {
    for (int x = 1; x <= 3; ++x) {
      if (x == 3 && y == 3) continue;
      // Asking for 500 yields the 100 the tile holds. Eight of nine tiles are emptied this way,
      // and the one left keeps the mine alive.
      EXPECT_EQ(m.mineGold(x, y, 500), 100);
    }
  }
  EXPECT_EQ(m.goldMineCenters.size(), 1u);
  for (const auto& e : log.events) EXPECT_NE(e.name, "gold-mine-collapsed");
  log.events.clear();
  // Taking 60 of 100 leaves the tile as GOLD, so nothing is announced.
  EXPECT_EQ(m.mineGold(3, 3, 60), 60);
  EXPECT_TRUE(log.events.empty());
  // The second request for 60 gets the last 40 and empties the tile. The terrain change at (3, 3)
  // comes first, then the collapse, which names the mine's centre (2, 2) and removes its entry.
  EXPECT_EQ(m.mineGold(3, 3, 60), 40);
  EXPECT_EQ(log.events, (std::vector<Recorded>{{"terrain-changed", 3, 3}, {"gold-mine-collapsed", 2, 2}}));
  EXPECT_TRUE(m.goldMineCenters.empty());
  EXPECT_EQ(m.getTile(3, 3), static_cast<int>(Terrain::GRASS));
}

TEST(TileMapTest, GoldMineTotalUsesRecordedOrCountedCapacity) {
  TileMap m = mineMap();
  m.mineGold(1, 1, 100);  // one tile mined out: 8 gold tiles left
  EXPECT_EQ(m.getGoldMineTotal(2, 2).amount, 800);
  // With no recorded capacity the maximum is the gold tiles still standing times the default
  // amount, so it shrinks as tiles run out and ignores the 100 they were given.
  EXPECT_EQ(m.getGoldMineTotal(2, 2).maxAmount, 8 * DEFAULT_GOLD_AMOUNT);
  m.goldMineCenters[0].originalTileCount = 9;
  m.goldMineCenters[0].originalGoldPerTile = 100;
  // The recorded capacity wins: 9 * 100 = 900, although 8 tiles are left. The query starts
  // off-centre and still finds the mine.
  EXPECT_EQ(m.getGoldMineTotal(3, 3).maxAmount, 900);
  EXPECT_EQ(m.getGoldMineTotal(0, 4).amount, 0);
  EXPECT_EQ(m.countGoldTilesInCluster(2, 2), 8);
}

TEST(TileMapTest, DepletionTurnsTilesBack) {
  TileMap m(4, 1);
  EventLog log;
  log.attach(m);
  m.setTile(0, 0, Terrain::TREES, 30.0);
  m.setTile(1, 0, Terrain::ROCK);
  m.setTile(2, 0, Terrain::OIL, 10.0);
  m.setTile(3, 0, Terrain::STONE, 5.0);
  // Drops the events of the set-up so the final comparison sees depletion alone.
  log.events.clear();
  EXPECT_EQ(m.harvestTree(0, 0, 50), 30);
  EXPECT_EQ(m.getTile(0, 0), static_cast<int>(Terrain::TREE_STUMP));
  EXPECT_FALSE(m.damageRock(1, 0, 150));
  // True is returned for the hit that breaks the rock: 150 does not, 50 more does.
  EXPECT_TRUE(m.damageRock(1, 0, 50));
  EXPECT_EQ(m.getTile(1, 0), static_cast<int>(Terrain::DIRT));
  EXPECT_EQ(m.mineOil(2, 0, 25), 10);
  // The base here was GRASS, yet spent oil leaves WATER; the tile does not fall back to its base.
  EXPECT_EQ(m.getTile(2, 0), static_cast<int>(Terrain::WATER));
  EXPECT_EQ(m.mineStone(3, 0, 9), 5);
  EXPECT_EQ(m.getTile(3, 0), static_cast<int>(Terrain::GRASS));
  // Wrong terrain takes nothing.
  EXPECT_EQ(m.mineGold(0, 0, 10), 0);
  // A felled tree sends a second event after its terrain change. Rock, oil and stone send the
  // terrain change alone.
  EXPECT_EQ(log.events, (std::vector<Recorded>{{"terrain-changed", 0, 0},
                                               {"tree-felled", 0, 0},
                                               {"terrain-changed", 1, 0},
                                               {"terrain-changed", 2, 0},
                                               {"terrain-changed", 3, 0}}));
}

TEST(TileMapTest, ClearResourceTilesReportsOnlyRealChanges) {
  TileMap m(4, 1);
  m.setTile(0, 0, Terrain::TREES);
  m.setTile(1, 0, Terrain::TREE_STUMP);  // placed as terrain: its base is the stump itself
  m.setTile(2, 0, Terrain::GOLD);
  EventLog log;
  log.attach(m);
  const auto before = m.terrainVersion;
  m.clearResourceTiles(0, 0, 4, 1);
  // Two bumps for four tiles: TREES and GOLD return to GRASS, while the stump and the plain grass
  // stay as they are.
  EXPECT_EQ(m.terrainVersion, before + 2);
  EXPECT_EQ(log.events, (std::vector<Recorded>{{"terrain-changed", 0, 0}, {"terrain-changed", 2, 0}}));
  EXPECT_EQ(m.goldAmount(2, 0), 0);
  log.events.clear();
  m.clearResourceTiles(0, 0, 4, 1);
  EXPECT_TRUE(log.events.empty());
}

TEST(TileMapTest, LineOfSight) {
  TileMap m(6, 6);
  m.setTile(0, 0, Terrain::DUNGEON_WALL);
  m.setTile(1, 0, Terrain::DUNGEON_WALL);
  EXPECT_FALSE(m.lineBlocked(0, 0, 1, 0));  // adjacent: neither end is tested
  m.setTile(2, 2, Terrain::DUNGEON_PILLAR);
  // The line from (0, 4) to (4, 0) runs along x + y = 4 and so meets the pillar at (2, 2).
  EXPECT_TRUE(m.lineBlocked(0, 4, 4, 0));
  EXPECT_FALSE(m.lineBlocked(0, 5, 5, 5));
  // The overlay blocks sight on a tile whose terrain is open grass.
  m.setSightOverlay(3, 5, true);
  EXPECT_TRUE(m.lineBlocked(0, 5, 5, 5));
  m.setSightOverlay(3, 5, false);
  EXPECT_FALSE(m.lineBlocked(5, 5, 0, 5));
}

TEST(TileMapTest, CoastAndWaterQueries) {
  TileMap m(30, 30);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 20; ++x) m.setTile(x, y, Terrain::WATER);  // a 500-tile lake
  m.setTile(21, 0, Terrain::TREES);
  // The count stops at the default limit of 200; the next call raises the limit and gets the full
  // 20 * 25 = 500.
  EXPECT_EQ(m.getWaterBodySize(3, 3), 200);
  EXPECT_EQ(m.getWaterBodySize(3, 3, 1000), 500);
  EXPECT_EQ(m.getWaterBodySize(25, 25), 0);
  // Water ends at x = 19, so x = 20 touches it and x = 22 does not.
  EXPECT_TRUE(m.isCoastalTile(20, 5));
  EXPECT_FALSE(m.isCoastalTile(22, 5));
  EXPECT_TRUE(m.isCoastlineBuildable(19, 3, 2, 2));
  EXPECT_FALSE(m.isCoastlineBuildable(21, 0, 2, 2));  // a tree is neither water nor land-buildable
  EXPECT_FALSE(m.isCoastlineBuildable(28, 28, 3, 3));  // leaves the map
  EXPECT_TRUE(m.isWaterBuildable(0, 0, 3, 3));
  // The footprint spans x = 18 to 20, and its last column is grass.
  EXPECT_FALSE(m.isWaterBuildable(18, 0, 3, 3));
}

TEST(TileMapTest, CliffGridsStayAbsentUntilUsed) {
  TileMap m(4, 4);
  // Storing zero or false where no grid exists must not create one.
  m.setCliffLevel(1, 1, 0);
  m.setRamp(1, 1, false);
  EXPECT_FALSE(m.hasHeight());
  EXPECT_TRUE(m.rampMaskGrid().empty());
  // 9.7 becomes 9, then the maximum of 7.
  m.setCliffLevel(1, 1, 9.7);  // truncated and clamped
  EXPECT_EQ(m.getCliffLevel(1, 1), 7);
  m.setCliffLevel(2, 1, -3);
  EXPECT_EQ(m.getCliffLevel(2, 1), 0);
  EXPECT_EQ(m.footprintLevelSpread(0, 0, 3, 3), 7);
}

TEST(TileMapTest, LevelFootprintFlattensAndSmoothsAround) {
  TileMap m(8, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) m.setCliffLevel(x, y, 2);
  m.setCliffLevel(3, 1, 3);
  m.setCliffLevel(4, 1, 2);
  m.setCliffLevel(5, 1, 5);
  m.setRamp(3, 1, true);
  EventLog log;
  log.attach(m);
  // The footprint covers x = 2 to 4 with levels 2, 3, 2 and ends at 2. Its neighbour at x = 5
  // drops from 5 to 3, one step above the footprint, and the ramp inside is removed.
  const int changed = m.levelFootprint(2, 1, 3, 1);
  for (int x = 2; x <= 4; ++x) EXPECT_EQ(m.getCliffLevel(x, 1), 2) << x;
  EXPECT_EQ(m.getCliffLevel(5, 1), 3);
  EXPECT_FALSE(m.isRamp(3, 1));
  EXPECT_TRUE(m.isFlattened(3, 1));
  EXPECT_EQ(changed, static_cast<int>(log.events.size()));
  // Tile (2, 1) was at level 2 already and is still announced, so the returned count covers more
  // than level changes.
  EXPECT_EQ(log.events.front(), (Recorded{"terrain-changed", 2, 1}));
  // Nothing new to level the second time.
  log.events.clear();
  EXPECT_EQ(m.levelFootprint(2, 1, 3, 1), 0);
  EXPECT_TRUE(log.events.empty());
}

TEST(HeightStepRuleTest, StepsBetweenLevels) {
  struct Case {
    int a, b;
    bool rampA, rampB, ok;
  };
  // Equal levels always connect, a difference of one needs ramps on both tiles in either
  // direction, and a difference of two is refused even with both ramps.
  const Case cases[] = {{3, 3, false, false, true}, {3, 4, false, false, false}, {3, 4, true, false, false},
                        {3, 4, true, true, true},   {3, 5, true, true, false},   {4, 3, true, true, true}};
  for (const auto& c : cases) EXPECT_EQ(canStepBetweenLevels(c.a, c.b, c.rampA, c.rampB), c.ok) << c.a << "->" << c.b;

  TileMap flat(3, 3);
  EXPECT_FALSE(HeightStepRule::forMap(flat).has_value());
  TileMap m(3, 1);
  m.setCliffLevel(1, 0, 1);
  m.setCliffLevel(2, 0, 2);
  m.setRamp(1, 0, true);
  m.setRamp(2, 0, true);
  auto rule = HeightStepRule::forMap(m);
  ASSERT_TRUE(rule.has_value());
  // Levels 0 and 1, but just the upper tile is a ramp.
  EXPECT_FALSE(rule->canStep(0, 0, 1, 0));
  EXPECT_TRUE(rule->canStep(1, 0, 2, 0));
  EXPECT_EQ(rule->levelAt(9, -4), 2);  // clamped to the edge
}

TEST(TerrainHeightTest, SeedAndFlatness) {
  TileMap m(16, 16);
  // With no seed of its own the map derives one from its size.
  EXPECT_NE(m.drawingSeed(), TileMap(16, 17).drawingSeed());
  EXPECT_TRUE(m.terrainHeight().isFlat());
  EXPECT_EQ(m.terrainHeight().heightAt(100, 100), 0);
  m.ensureCliffLevel();
  // The height field was built above and is cached; without this call the new grid would not be
  // looked at.
  m.invalidateTerrainHeight();
  (void)m.terrainHeight();
  EXPECT_FALSE(m.hasHeight());  // an all-zero cliff grid is dropped once heights are built
  m.heightSeed = 1234;
  m.setCliffLevel(4, 4, 2);
  const TerrainHeight& th = m.terrainHeight();
  EXPECT_EQ(th.seed(), 1234);
  EXPECT_EQ(th.maxLevel(), 2);
  EXPECT_FALSE(th.isFlat());
  // Samples the middle of tile (4, 4) at 32 pixels per tile. Level 2 lifts it 2 * 32 = 64 above
  // the smooth noise.
  const double centre = th.heightAt(4 * 32 + 16, 4 * 32 + 16);
  EXPECT_NEAR(centre - th.smoothAt(4 * 32 + 16, 4 * 32 + 16), 64, 1e-9);
  EXPECT_EQ(th.levelTextureData().size(), 256u);
  // Levels are stored per tile (16 * 16), the smooth noise per tile corner (17 * 17).
  EXPECT_EQ(th.smoothTextureData().size(), 17u * 17u);
  double n[3];
  th.normalAt(100, 100, n);
  EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-12);
}

TEST(TerrainHeightTest, SmoothNoiseIsBoundedAndContinuous) {
  // The seeds include zero, a negative value and the largest 32-bit one, where careless hashing
  // would overflow.
  for (int s : {0, 7, -99, 2147483647}) {
    for (int c = 0; c < 60; c += 7) {
      const double v = smoothHeightCornerAt(s, c, 2 * c);
      EXPECT_LE(std::abs(v), SMOOTH_AMPLITUDE_PX);
      EXPECT_DOUBLE_EQ(smoothHeightAtTile(s, c, 2 * c), v);  // a whole tile position is its corner
    }
  }
}

TEST(TerrainHeightTest, RampCornersJoinAcrossOneLevel) {
  // Levels 1 | 2 side by side, both ramps: their shared corners meet halfway.
  TerrainHeight th(2, 1, 0);
  th.setLevels({1, 2});
  th.setRamps({1, 1});
  EXPECT_TRUE(th.hasRampCorners());
  // The shared corner is the mean (1 + 2) / 2 = 1.5, whichever tile asks; the outer corner keeps
  // its own level of 1.
  EXPECT_DOUBLE_EQ(th.cornerLevel(0, 0, 1, 0), 1.5);
  EXPECT_DOUBLE_EQ(th.cornerLevel(1, 0, 0, 1), 1.5);
  EXPECT_DOUBLE_EQ(th.cornerLevel(0, 0, 0, 0), 1);
  // Without ramps a one-level cliff stays a cliff.
  th.setRamps({1, 0});
  EXPECT_DOUBLE_EQ(th.cornerLevel(0, 0, 1, 0), 1);
}

}  // namespace
}  // namespace korvath::sim
