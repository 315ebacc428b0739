/*
 * Checks the eligibility rule, the neutral answers outside the map, the clearing of a tile and the
 * race-to-style lookup on small hand-built maps. The eligibility test runs a table of coordinates
 * against one prepared map. The clearing test fills the grids by hand and activates the tile
 * separately, because writing a grid touches neither the active set nor the version.
 */
#include "sim/map/corruption_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/map/tile_map.h"

namespace korvath::sim {
namespace {

// Tiles that are not set count as grass, which the expected result for (0, 0) relies on.
TEST(CorruptionMap, EligibleTilesAreGrassAwayFromWater) {
  TileMap map(12, 12);
  map.setTile(2, 2, Terrain::DIRT);
  map.setTile(3, 2, Terrain::ROCK);
  map.setTile(4, 2, Terrain::TREES);
  // The two tree tiles differ only in their base terrain, so the base alone decides between them.
  map.setBaseTerrain(4, 2, Terrain::GRASS);
  map.setTile(5, 2, Terrain::TREES);
  map.setBaseTerrain(5, 2, Terrain::DIRT);
  map.setTile(8, 8, Terrain::WATER);
  map.setTile(2, 8, Terrain::SHALLOW_WATER);
  map.setTile(11, 0, Terrain::OIL);
  const CorruptionMap layer(map);
  struct Case {
    int x, y;
    bool eligible;
  };
  // (6, 8) lies two columns from the water at (8, 8), just outside its ring of neighbours, while
  // (10, 1) touches the oil at (11, 0) diagonally. (12, 3) is one past the last column, 11.
  for (const Case& c : std::vector<Case>{{0, 0, true},
                                         {2, 2, false},    // dirt
                                         {3, 2, false},    // rock
                                         {4, 2, true},     // trees over grass
                                         {5, 2, false},    // trees over dirt
                                         {7, 7, false},    // next to water (diagonal)
                                         {6, 8, true},     // two tiles from water
                                         {3, 9, false},    // next to shallow water
                                         {10, 1, false},   // next to oil
                                         {8, 8, false},    // water itself
                                         {-1, 0, false},   // outside
                                         {12, 3, false}}) {
    EXPECT_EQ(layer.isEligible(c.x, c.y), c.eligible) << c.x << "," << c.y;
  }
}

TEST(CorruptionMap, OutsideReadsAreNeutralAndClearTileEmptiesATile) {
  TileMap map(4, 4);
  CorruptionMap layer(map);
  EXPECT_EQ(layer.levelAt(-1, 0), 0);
  EXPECT_EQ(layer.styleAt(9, 9), 0);
  EXPECT_EQ(layer.ownerAt(0, -5), -1);
  // Row 1, column 1 on a map four wide is index 5.
  const int i = layer.index(1, 1);
  layer.level[static_cast<std::size_t>(i)] = 128;
  layer.style[static_cast<std::size_t>(i)] = CORRUPTION_STYLE_UNDEAD;
  layer.owner[static_cast<std::size_t>(i)] = 3;
  layer.activate(i);
  const auto before = layer.version;
  layer.clearTile(1, 1);
  EXPECT_EQ(layer.levelAt(1, 1), 0);
  EXPECT_EQ(layer.ownerAt(1, 1), -1);
  EXPECT_EQ(layer.activeCount(), 0u);
  // clearTile compacts as well, so the list itself is empty and not just the count.
  EXPECT_TRUE(layer.active().empty());
  EXPECT_GT(layer.version, before);
  // Index 7 * 4 + 7 = 35 would be past the 16 entries, so the bounds check has to return first.
  layer.clearTile(7, 7);  // outside: nothing
}

TEST(CorruptionMap, StylesByRace) {
  EXPECT_EQ(corruptionStyleForRace("undead"), CORRUPTION_STYLE_UNDEAD);
  EXPECT_EQ(corruptionStyleForRace("ratmen"), CORRUPTION_STYLE_RATMEN);
  EXPECT_EQ(corruptionStyleForRace("goblin"), CORRUPTION_STYLE_GOBLIN);
  EXPECT_EQ(corruptionStyleForRace("dark_elf"), CORRUPTION_STYLE_DARK_ELF);
  EXPECT_EQ(corruptionStyleForRace("dwarf"), CORRUPTION_STYLE_NONE);
  // The names are indexed by style number, so their order must match the constants.
  EXPECT_EQ(CORRUPTION_STYLE_NAMES[CORRUPTION_STYLE_DARK_ELF], "dark_elf");
}

}  // namespace
}  // namespace korvath::sim
