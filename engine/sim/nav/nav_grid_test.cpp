/*
 * Checks the navigation grid on small maps that are drawn as text, sized directly or filled from a
 * seeded generator, then the occupancy map and the spatial grid on their own. The grid tests build
 * a tile map first and the grid from it, change one of the two, and compare the answers with
 * values worked out by hand or with a slower query. The tile map is a local declared before the
 * grid because the grid keeps reading it.
 */
#include "sim/nav/nav_grid.h"

#include <gtest/gtest.h>

#include "sim/nav/astar.h"
#include "sim/nav/nav_test_util.h"
#include "sim/nav/occupancy_map.h"
#include "sim/nav/spatial_grid.h"

namespace korvath::sim {
namespace {

using navtest::mapFromRows;

// Shoreline tiles lose plain walkability yet stay open to transports, so each case checks all
// three answers together.
TEST(NavGridShoreline, MarksLandNextToDeepWaterOnly) {
  const TileMap map = mapFromRows({
      "......",
      "..~~..",
      "......",
      "s.....",
  });
  const NavGrid nav(map);
  struct Case {
    int x, y;
    bool shoreline, walkable, transport;
  } cases[] = {
      {2, 2, true, false, true},    // next to deep water
      {4, 0, true, false, true},    // diagonal neighbour is deep water
      {1, 2, false, true, false},   // deep and shallow water around: not shoreline
      {5, 3, false, true, false},   // far from water
      {2, 1, false, false, true},   // the water itself
      {0, 3, false, true, true},    // shallow water: walkable and sailable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(nav.isShoreline(c.x, c.y), c.shoreline);
    EXPECT_EQ(nav.isWalkable(c.x, c.y), c.walkable);
    EXPECT_EQ(nav.isTransportWalkable(c.x, c.y), c.transport);
  }
}

TEST(NavGridBlocks, UnblockingRestoresEachTileFromTheTileMap) {
  const TileMap map = mapFromRows({
      "......",
      "..~~..",
      "......",
  });
  // The footprint covers water at (2, 1) and (3, 1) and shoreline at (2, 2) and (3, 2), so one
  // block and one unblock must handle both kinds.
  NavGrid nav(map);
  // A coastal building over two shoreline tiles and two water tiles.
  nav.blockBuildingFootprint(2, 1, 2, 2, map);
  EXPECT_FALSE(nav.isWaterWalkable(2, 1));
  EXPECT_FALSE(nav.isShoreline(2, 2));
  // Unblocking must not simply open tiles: water returns as water and shoreline as shoreline, and
  // neither becomes walkable land.
  nav.unblockWaterArea(2, 1, 2, 2);
  EXPECT_TRUE(nav.isWaterWalkable(2, 1));
  EXPECT_TRUE(nav.isWaterWalkable(3, 1));
  EXPECT_FALSE(nav.isWalkable(2, 1));
  EXPECT_TRUE(nav.isShoreline(2, 2));
  EXPECT_FALSE(nav.isWalkable(2, 2));
  EXPECT_TRUE(nav.isTransportWalkable(3, 2));

  // A land building over a shoreline tile.
  nav.blockArea(4, 2, 2, 1);
  // Tile (4, 2) touches deep water diagonally at (3, 1) and returns as unwalkable shoreline, while
  // (5, 2) has no water neighbour and returns as plain land.
  nav.unblockArea(4, 2, 2, 1);
  EXPECT_FALSE(nav.isWalkable(4, 2));
  EXPECT_TRUE(nav.isWalkable(5, 2));
  EXPECT_FALSE(nav.isStructureBlocked(4, 2));
}

TEST(NavGridBlocks, StructureBlockedTileIgnoresSetWalkable) {
  const TileMap map = mapFromRows({"...."});
  NavGrid nav(map);
  nav.blockArea(1, 0, 1, 1);
  // Read after the block, which raises the version itself, so the comparisons below measure
  // setWalkable alone.
  const auto v = nav.passabilityVersion();
  nav.setWalkable(1, 0, true);
  EXPECT_FALSE(nav.isWalkable(1, 0));
  EXPECT_EQ(nav.passabilityVersion(), v);
  nav.setWalkable(2, 0, false);
  EXPECT_EQ(nav.passabilityVersion(), v + 1);
  nav.setWalkable(2, 0, false);  // no change, no version
  EXPECT_EQ(nav.passabilityVersion(), v + 1);
}

TEST(NavGridVersions, DirtyHistoryCollapsesAfterTheCap) {
  // 20 x 14 cells make 280, enough to give more than 256 of them a separate dirty region.
  TileMap map(16 * 20, 16 * 14);
  NavGrid nav(map);
  EXPECT_EQ(nav.passabilityRegionsSince(0)->size(), 0u);
  nav.setWalkable(3, 3, false);
  nav.setWalkable(5, 9, false);  // same cell: the region grows
  auto one = nav.passabilityRegionsSince(0);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0], (DirtyRect{3, 3, 5, 9}));
  EXPECT_EQ(nav.passabilityRegionsSince(1)->size(), 1u);  // its version moved to 2

  // Cell 0 is already dirty, so these 256 changes in fresh cells bring the total to 257, one above
  // the cap. The last one, c = 256, lands on tile (256, 192), still inside the 320 x 224 map.
  for (int c = 1; c < MAX_DIRTY_REGIONS + 1; ++c) nav.setWalkable((c % 20) * 16, (c / 20) * 16, false);
  const auto v = nav.passabilityVersion();
  // A forgotten history must answer nullopt and not an empty list, since a cache would read an
  // empty list as nothing to drop.
  EXPECT_FALSE(nav.passabilityRegionsSince(0).has_value());
  auto last = nav.passabilityRegionsSince(v - 1);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->size(), 1u);
  EXPECT_TRUE(nav.passabilityRegionsSince(v)->empty());

  // A reset of the whole grid leaves no usable rectangles, so even a cache that was current at v
  // has to start over.
  nav.resetStructureBlocks();
  EXPECT_FALSE(nav.passabilityRegionsSince(v).has_value());
}

TEST(NavGridSpeeds, RoadsAndBlightServeTheirOwnerOnly) {
  TileMap map(4, 1);
  NavGrid nav(map);
  nav.setSpeedModifier(0, 0, 2, 1);
  // Tile 1 gets both a road and blight for player 1; the larger value counts and they are not
  // multiplied, so the answer is 3.
  nav.setSpeedModifier(1, 0, 3, 1);
  nav.setCorruptionSpeed(1, 0, 1.15, 1);
  nav.setCorruptionSpeed(2, 0, 1.15, 0);
  struct Case {
    int x;
    std::optional<int> player;
    double speed;
  } cases[] = {{0, 1, 2},   {0, 0, 1}, {0, std::nullopt, 1}, {1, 1, 3},
               {2, 0, 1.15}, {2, 1, 1}, {-1, 1, 1},          {9, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(nav.getSpeedModifier(c.x, 0, c.player), c.speed) << c.x;
  // The road test takes no player, so it holds whoever owns the road.
  EXPECT_TRUE(nav.hasRoad(0, 0));
  nav.clearCorruptionSpeed(2, 0);
  EXPECT_EQ(nav.getSpeedModifier(2, 0, 0), 1);
}

// The tree column at x = 5 cuts the map into two halves, and opening its middle tile must merge
// them in the region numbers as well as for the path search.
TEST(NavGridRegions, FellingATreeBeltJoinsTheLandAgain) {
  TileMap map = mapFromRows({
      ".....T....",
      ".....T....",
      ".....T....",
  });
  std::vector<std::uint8_t> levels(30, 0);
  // Index 29 is tile (9, 2) on the 10 x 3 map, away from the route being tested.
  levels[29] = 1;  // a raised corner makes this a cliff map
  map.installLevels(levels);
  NavGrid nav(map);
  AStar astar;
  EXPECT_FALSE(nav.isSameLandComponent(1, 1, 8, 1));
  EXPECT_FALSE(astar.findPath(nav, 1, 1, 8, 1));
  EXPECT_EQ(astar.counters.expansions, 0);  // refused without searching

  // The huge amount fells the tree in one call.
  map.harvestTree(5, 1, 1e9);
  // The grid works from its own copy of the terrain, so it must be told to read the tile again.
  nav.onTerrainChanged(5, 1);
  EXPECT_TRUE(nav.isSameLandComponent(1, 1, 8, 1));
  EXPECT_TRUE(nav.isSameLandmass(1, 1, 8, 1));
  EXPECT_TRUE(astar.findPath(nav, 1, 1, 8, 1));
}

// The packed step bits answer exactly what the tile-by-tile test answers, for every footprint and
// direction, on the map edges and after levels change under a running grid.
TEST(NavGridHeights, StepMaskMatchesTheTileByTileTest) {
  navtest::TestRng rng(5);
  TileMap map(12, 9);
  std::vector<std::uint8_t> levels(12 * 9), ramps(12 * 9);
  for (auto& l : levels) l = static_cast<std::uint8_t>(rng.below(3));
  for (auto& r : ramps) r = rng.below(3) == 0;
  map.installLevels(levels);
  map.installRamps(ramps);
  NavGrid nav(map);
  // Footprints start up to one tile outside the map on every side, and the larger ones also hang
  // over the edge. A failed ASSERT leaves only this lambda, not the test.
  auto check = [&]() {
    for (int w = 1; w <= 3; ++w)
      for (int y = -1; y < 10; ++y)
        for (int x = -1; x < 13; ++x) {
          const std::uint8_t bits = nav.stepMask(x, y, w, w);
          for (int d = 0; d < 8; ++d)
            ASSERT_EQ((bits >> d) & 1, nav.canStepLevelArea(x, y, x + NEIGHBOUR_DX[d], y + NEIGHBOUR_DY[d], w, w))
                << "footprint " << w << " at " << x << "," << y << " direction " << d;
        }
  };
  check();
  for (int k = 0; k < 20; ++k) {
    const int x = rng.below(12), y = rng.below(9);
    map.setCliffLevel(x, y, rng.below(3));
    // A new level changes the steps out of the tile and also the neighbours' steps into it; the
    // second check finds any bits left old.
    nav.onTerrainChanged(x, y);
  }
  check();
}

TEST(NavGridBounds, OutsideTheMapAnswersNeutralValues) {
  const TileMap map = mapFromRows({"..", ".."});
  NavGrid nav(map);
  const int far = -1000000;
  // Without a bounds test, (2, 0) on this map of width 2 would give index 2, which is tile (0, 1),
  // and (0, 2) would give 4, one past the end.
  const std::pair<int, int> points[] = {{-1, 0}, {2, 0}, {0, 2}, {far, far}, {1 << 30, 5}};
  for (auto [x, y] : points) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_FALSE(nav.isWalkable(x, y));
    EXPECT_FALSE(nav.isWaterWalkable(x, y));
    EXPECT_FALSE(nav.isTransportWalkable(x, y));
    EXPECT_FALSE(nav.isLandBuildable(x, y));
    EXPECT_TRUE(nav.isSightBlocked(x, y));
    EXPECT_EQ(nav.getLandComponent(x, y), 0);
    EXPECT_EQ(nav.getSpeedModifier(x, y, 0), 1);
    nav.setWalkable(x, y, false);
    nav.blockArea(x, y, 1, 1);
    nav.setSpeedModifier(x, y, 3, 0);
  }
  EXPECT_TRUE(nav.isWalkable(0, 0));
  EXPECT_FALSE(nav.isStructureBlocked(0, 0));
}

TEST(OccupancyMapTest, VacateAndConditionalOccupyRespectOtherIds) {
  OccupancyMap occ(4, 4);
  occ.occupyArea(0, 0, 2, 2, 7);
  occ.vacate(0, 0, 9);  // not the occupant: nothing happens
  EXPECT_EQ(occ.getOccupant(0, 0), 7u);
  // Id 9 gets (2, 1), (1, 2) and (2, 2), while (1, 1) stays with 7.
  occ.occupyAreaIfEmpty(1, 1, 2, 2, 9);
  EXPECT_EQ(occ.getOccupant(1, 1), 7u);
  EXPECT_EQ(occ.getOccupant(2, 2), 9u);
  EXPECT_TRUE(occ.isAreaOccupiedByOther(0, 0, 3, 3, 9));
  // This area holds only id 9 and empty tiles, and neither counts as another occupant.
  EXPECT_FALSE(occ.isAreaOccupiedByOther(2, 1, 2, 2, 9));
  occ.vacateArea(0, 0, 4, 4, 7);
  EXPECT_FALSE(occ.hasUnit(0, 0));
  EXPECT_EQ(occ.getOccupant(-1, 0), 0u);
  EXPECT_FALSE(occ.isOccupiedByOther(-5, -5, 1));
  occ.occupyArea(3, 3, 5, 5, 4);  // hangs over the edge: only the inside tile is written
  EXPECT_EQ(occ.getOccupant(3, 3), 4u);
}

TEST(SpatialGridTest, QueriesReturnSortedCandidatesAndRefuseParkedEntities) {
  SpatialGrid grid(64, 64);
  grid.insert(40, 10, 10);
  grid.insert(3, 15.5, 15.5);  // corner of the square, beyond the true circle
  grid.insert(17, 9, 9);
  grid.insert(5, 40, 40);
  EXPECT_FALSE(grid.insert(99, -10000, -10000));
  EXPECT_FALSE(grid.has(99));
  EXPECT_EQ(grid.queryRadius(10, 10, 4), (std::vector<std::uint32_t>{3, 17, 40}));
  grid.update(5, 12, 12);
  // Id 3 sits more than five tiles away and is still returned for radius 1: results are
  // candidates, so a caller needing true distance must test it.
  EXPECT_EQ(grid.queryRadius(10, 10, 1), (std::vector<std::uint32_t>{3, 5, 17, 40}));
  grid.update(5, -10000, 5);  // parked: leaves the index
  EXPECT_FALSE(grid.has(5));
  grid.remove(40);
  EXPECT_EQ(grid.queryRect(0, 0, 63, 63), (std::vector<std::uint32_t>{3, 17}));
  EXPECT_EQ(grid.size(), 2u);
  EXPECT_EQ(grid.queryRadius(1e9, 1e9, 2), std::vector<std::uint32_t>{});  // clamped into the last cell
}

}  // namespace
}  // namespace korvath::sim
