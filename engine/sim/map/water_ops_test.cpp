/*
 * Checks water levelling and bed depth on small hand-built maps. The first test lowers one lake
 * and reads its levels and ramps back; the second computes a bed, checks its range at chosen
 * corners and stores it before and after the map gains a cliff grid.
 */
#include "sim/map/water_ops.h"

#include <gtest/gtest.h>

#include "sim/map/terrain_height.h"
#include "sim/map/tile_map.h"

namespace korvath::sim {
namespace {

TEST(WaterOpsTest, LakeTakesItsLowestLevel) {
  TileMap m(6, 3);
  for (int x = 1; x <= 4; ++x) m.setTile(x, 1, Terrain::WATER);
  m.setTile(5, 1, Terrain::WATER);
  m.setCliffLevel(1, 1, 2);
  m.setCliffLevel(2, 1, 1);
  m.setCliffLevel(3, 1, 2);
  m.setCliffLevel(4, 1, 3);
  m.setCliffLevel(5, 1, 3);
  m.setRamp(3, 1, true);
  m.setRamp(0, 0, true);
  const auto r = normalizeWaterSurfaceLevels(m);
  EXPECT_EQ(r.components, 1);
  // Levels 2, 1, 2, 3, 3 become 1; the tile already at 1 is not counted, so four change.
  EXPECT_EQ(r.changedTiles, 4);
  EXPECT_EQ(r.clearedRamps, 1);
  for (int x = 1; x <= 5; ++x) EXPECT_EQ(m.getCliffLevel(x, 1), 1);
  EXPECT_TRUE(m.isRamp(0, 0));

  // No cliff level is set here, so the lake is not even counted.
  TileMap flat(3, 3);
  flat.setTile(1, 1, Terrain::WATER);
  EXPECT_EQ(normalizeWaterSurfaceLevels(flat).components, 0);
}

TEST(WaterOpsTest, BedDepthBounds) {
  TileMap dry(4, 4);
  EXPECT_FALSE(computeBedDepth(dry).has_value());

  TileMap m(12, 12);
  for (int y = 2; y < 10; ++y)
    for (int x = 2; x < 10; ++x) m.setTile(x, y, Terrain::WATER);
  for (int x = 2; x < 10; ++x) m.setTile(x, 2, Terrain::SHALLOW_WATER);
  const auto bed = computeBedDepth(m);
  ASSERT_TRUE(bed.has_value());
  ASSERT_EQ(bed->size(), 13u * 13u);
  // Corners are stored row by row, 13 to a row for 12 tiles.
  auto at = [&](int cx, int cy) { return (*bed)[cy * 13 + cx]; };
  EXPECT_GE(at(6, 6), 20);   // all deep around
  EXPECT_LE(at(6, 6), 46);
  EXPECT_GE(at(5, 2), 6);    // shallow edge
  EXPECT_LE(at(5, 2), 20);
  EXPECT_LT(at(0, 0), 6);    // dry corner far from water
  EXPECT_GT(at(6, 6), at(3, 3));  // deeper away from the shore

  // Only maps with a cliff grid keep a bed.
  applyWaterBed(m, bed);
  EXPECT_TRUE(m.bedDepth().empty());
  m.setCliffLevel(0, 0, 1);
  applyWaterBed(m, bed);
  EXPECT_EQ(m.bedDepth().size(), 169u);
  EXPECT_FALSE(m.terrainHeight().isFlat());
}

}  // namespace
}  // namespace korvath::sim
