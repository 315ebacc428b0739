/*
 * Checks that cached navigation data equals a build from scratch after random edits, and pins down
 * fixed cases for reach answers, mask ids and path budgets. randomTerrain makes a map from a seed
 * and randomEdit changes it together with its NavGrid. The zone and corridor tests keep one cache
 * alive across many rounds, so stale data left by an earlier edit shows up as a mismatch. The
 * corridor tests also use the zones as a reference for which points connect.
 */
#include "sim/nav/reach_zones.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/nav/corridors.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_test_util.h"
#include "sim/nav/path_budget.h"

namespace korvath::sim {
namespace {

using navtest::TestRng;

TileMap randomTerrain(int w, int h, unsigned seed, bool cliffs, int blockedPercent = 38) {
  TestRng rng(seed);
  TileMap map(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Scales the draw so that blockedPercent of the range falls below 38. With 20, a draw of 19
      // gives 36, which is water, and a draw of 20 gives 38, which leaves the tile as it was.
      // blockedPercent must not be 0, as it is the divisor.
      const int r = rng.below(100) * 38 / blockedPercent;
      if (r < 18)
        map.setTile(x, y, Terrain::ROCK);
      else if (r < 30)
        map.setTile(x, y, Terrain::TREES);
      else if (r < 38)
        map.setTile(x, y, Terrain::WATER);
    }
  if (cliffs) {
    std::vector<std::uint8_t> levels(w * h), ramps(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Makes level blocks of 9 by 13 tiles that cycle through 0, 1 and 2: tile (20, 15) gets (2
        // + 1) % 3 = 0.
        levels[y * w + x] = static_cast<std::uint8_t>((x / 9 + y / 13) % 3);
        ramps[y * w + x] = rng.below(100) < 25;
      }
    map.installLevels(levels);
    map.installRamps(ramps);
  }
  return map;
}

// Random edits of the kinds play makes: trees felled, rocks broken, buildings placed and removed.
void randomEdit(TileMap& map, NavGrid& nav, TestRng& rng) {
  const int x = rng.below(map.width()), y = rng.below(map.height());
  switch (rng.below(4)) {
    case 0:
      if (map.getTile(x, y) == static_cast<int>(Terrain::TREES)) map.harvestTree(x, y, 1e9);
      if (map.getTile(x, y) == static_cast<int>(Terrain::ROCK)) map.damageRock(x, y, 1e9);
      // The grid is told after the map has changed, and also when the tile was neither tree nor
      // rock and nothing changed.
      nav.onTerrainChanged(x, y);
      break;
    case 1: nav.blockArea(x, y, 1 + rng.below(3), 1 + rng.below(3)); break;
    case 2: nav.unblockArea(x, y, 1 + rng.below(4), 1 + rng.below(4)); break;
    default: nav.setWalkable(x, y, false); break;
  }
}

// Compares zone ids rather than calling canPossiblyReach. Equal ids can be demanded, not just
// equal regions, because a flood numbers its zones in scan order.
TEST(ReachZones, AnswerFalseOnlyForTrulySeparateRegions) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    TileMap map = randomTerrain(48, 40, seed, seed % 2 == 0);
    NavGrid nav(map);
    ReachabilityZones zones;
    TestRng rng(seed + 100);
    for (int round = 0; round < 20; ++round) {
      for (int e = 0; e < 5; ++e) randomEdit(map, nav, rng);
      std::array<ZoneLayer, ZONE_LAYER_COUNT> fresh;
      ReachabilityZones::buildAll(nav, fresh);
      for (int l = 0; l < ZONE_LAYER_COUNT; ++l) {
        // The first call of a round brings all four layers up to date; the other three find the
        // version unchanged and return at once.
        const ZoneLayer* kept = zones.layerFor(nav, zoneLayerType(l));
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->zone, fresh[l].zone) << "seed " << seed << " round " << round << " layer " << l;
      }
    }
  }
}

// The strip in the two middle columns cuts columns 0 and 1 off from 4 and 5, so the first LAND
// case is the one that expects false.
TEST(ReachZones, FlyingHoppingAndOutsidePointsAlwaysReach) {
  TileMap map = navtest::mapFromRows({"..~~..", "..~~.."});
  NavGrid nav(map);
  ReachabilityZones zones;
  struct Case {
    MoveType t;
    int sx, sy, gx, gy;
    bool reach;
  } cases[] = {
      {MoveType::LAND, 0, 0, 5, 0, false},   {MoveType::FLYING, 0, 0, 5, 0, true},
      {MoveType::JETPACK, 0, 0, 5, 0, true}, {MoveType::LAND, 0, 0, -3, 0, true},
      {MoveType::LAND, 0, 0, 2, 0, true},    // the goal tile is impassable: zone 0
      {MoveType::NAVAL, 2, 0, 3, 1, true},   {MoveType::LAND, 0, 0, 1, 1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zones.canPossiblyReach(nav, c.t, c.sx, c.sy, c.gx, c.gy), c.reach)
        << moveTypeName(c.t) << " " << c.gx << "," << c.gy;
}

TEST(NavGridRegions, OpeningEditsRenumberLikeAFreshGrid) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    TileMap map = randomTerrain(40, 32, seed, seed % 2 == 1);
    NavGrid nav(map);
    TestRng rng(seed);
    for (int i = 0; i < 60; ++i) {
      const int x = rng.below(40), y = rng.below(32);
      if (map.getTile(x, y) == static_cast<int>(Terrain::TREES)) map.harvestTree(x, y, 1e9);
      if (map.getTile(x, y) == static_cast<int>(Terrain::ROCK)) map.damageRock(x, y, 1e9);
      nav.onTerrainChanged(x, y);
      // Compares after every tenth edit, six times per seed, since each comparison constructs a
      // whole new grid. The edits go through the map, so a grid made from that map is a fair
      // reference.
      if (i % 10 != 9) continue;
      const NavGrid fresh(map);
      for (int yy = 0; yy < 32; ++yy)
        for (int xx = 0; xx < 40; ++xx) {
          ASSERT_EQ(nav.getLandComponent(xx, yy), fresh.getLandComponent(xx, yy)) << seed << " " << xx << "," << yy;
          ASSERT_EQ(nav.getLandmassComponent(xx, yy), fresh.getLandmassComponent(xx, yy));
        }
    }
  }
}

TEST(Corridors, KeptLayersEqualAFullRebuildAfterRandomEdits) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // With chunks of 16 tiles this makes 5 by 4 chunks, the last column 6 tiles wide and the last
    // row 4 tiles high.
    TileMap map = randomTerrain(70, 52, seed, seed % 2 == 0);  // partial chunks at the edges
    NavGrid nav(map);
    CorridorGraph graph;
    TestRng rng(seed * 7);
    for (int round = 0; round < 12; ++round) {
      // The bound is drawn anew on each pass, so a batch holds between one and six edits.
      for (int e = 0; e < 1 + rng.below(6); ++e) randomEdit(map, nav, rng);
      for (int l = 0; l < ZONE_LAYER_COUNT; ++l) {
        const MoveType t = zoneLayerType(l);
        const CorridorLayer* kept = graph.layer(nav, t);
        const CorridorLayer full = CorridorGraph::buildFull(nav, t);
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->chunks, full.chunks) << "seed " << seed << " round " << round << " " << moveTypeName(t);
      }
    }
    EXPECT_LT(graph.chunksRebuilt(), 4 * 12 * 20 + 4 * 20);  // not a full rebuild every time
  }
}

TEST(Corridors, ExistExactlyWhenTheZonesConnect) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    TileMap map = randomTerrain(64, 64, seed + 20, seed % 2 == 0, 20);
    NavGrid nav(map);
    CorridorGraph graph;
    ReachabilityZones zones;
    TestRng rng(seed);
    int found = 0;
    for (int i = 0; i < 120; ++i) {
      const int sx = rng.below(64), sy = rng.below(64), gx = rng.below(64), gy = rng.below(64);
      // Impassable tiles have zone 0, and two zeros would compare as connected below.
      if (!nav.isWalkable(sx, sy) || !nav.isWalkable(gx, gy)) continue;
      const auto c = graph.corridor(nav, MoveType::LAND, sx, sy, gx, gy);
      const ZoneLayer* layer = zones.layerFor(nav, MoveType::LAND);
      const bool same = layer->zone[nav.index(sx, sy)] == layer->zone[nav.index(gx, gy)];
      ASSERT_EQ(c.has_value(), same) << seed << ": " << sx << "," << sy << " -> " << gx << "," << gy;
      if (!c) continue;
      ++found;
      // Four chunks make a row, so tile (35, 20) lies in chunk 1 * 4 + 2 = 6. The corridor must
      // begin with the start's chunk, while the goal's chunk may stand anywhere in it.
      EXPECT_EQ(c->front(), (sy / 16) * 4 + sx / 16);
      EXPECT_NE(std::find(c->begin(), c->end(), (gy / 16) * 4 + gx / 16), c->end());
    }
    // Guards against a run in which every pair was skipped or unconnected and the checks above
    // never ran.
    EXPECT_GT(found, 0);
  }
}

// The first run counts zeros, so a mask that starts with ones gets a leading 0, as in the second
// case. In the third, a single run of 36 zeros is written as 10 in base 36.
TEST(Corridors, MaskIdsWriteAlternatingRunsInBase36) {
  struct Case {
    int cw, ch;
    std::vector<std::uint8_t> bits;
    const char* id;
  } cases[] = {
      {4, 1, {0, 1, 1, 0}, "p16.4x1.1.2.1."},
      {4, 1, {1, 1, 0, 0}, "p16.4x1.0.2.2."},
      {6, 6, std::vector<std::uint8_t>(36, 0), "p16.6x6.10."},
  };
  for (const auto& c : cases) EXPECT_EQ(chunkMaskId(c.cw, c.ch, c.bits), c.id);
  EXPECT_EQ(corridorDilateFor(1, 1), 1);
  EXPECT_EQ(corridorDilateFor(2, 1), 2);
}

// 1600 entities give a total of 20 + 100 = 120, of which GATHER gets floor(21.6) = 21. 100000
// entities are capped at the same 120, so ORDER, with an equal share, also gets 21.
TEST(PathBudgetTest, LanesShareTheTickTotal) {
  struct Case {
    int entities;
    PathLane lane;
    int allowance;
  } cases[] = {{0, PathLane::COMBAT, 9},     {0, PathLane::BUILD, 2},    {0, PathLane::IDLE, 1},
               {1600, PathLane::COMBAT, 54}, {1600, PathLane::GATHER, 21}, {1600, PathLane::IDLE, 8},
               {100000, PathLane::ORDER, 21}};
  for (const auto& c : cases) {
    PathBudget b;
    b.beginLane(c.lane, c.entities);
    EXPECT_EQ(b.getStats()[static_cast<int>(c.lane)].allowance, c.allowance) << c.entities;
  }
  PathBudget b;
  b.beginLane(PathLane::BUILD, 0);
  // BUILD has two searches when there are no entities, so the third call is refused and counted;
  // beginLane then clears both the spending and the denial.
  EXPECT_TRUE(b.tryConsume(PathLane::BUILD));
  EXPECT_TRUE(b.tryConsume(PathLane::BUILD));
  EXPECT_FALSE(b.tryConsume(PathLane::BUILD));
  EXPECT_EQ(b.getStats()[static_cast<int>(PathLane::BUILD)].denials, 1);
  b.beginLane(PathLane::BUILD, 0);
  EXPECT_TRUE(b.hasBudget(PathLane::BUILD));
  EXPECT_EQ(b.getStats()[static_cast<int>(PathLane::BUILD)].denials, 0);
}

}  // namespace
}  // namespace korvath::sim
