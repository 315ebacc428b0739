/*
 * Checks which land counts as connected and which spots the site finders return, on small maps
 * drawn as rows of characters. The site tests wrap such a map in a world, place a few buildings,
 * compute the reachable tiles where a finder needs them, and pass these with a placement rule to
 * the finder. Sites are judged by properties such as reach, distance and free lanes, except in the
 * quarry and grove test, which expects exact tiles.
 */
#include "ai/ai_sites.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rules/building_defs.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/construction/building_placement.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;

constexpr int AI = 2;

// Steps may be diagonal: the right half is joined only through corners, such as (9, 2) to (10, 1)
// between the rocks at (9, 1) and (10, 2). A blocked origin takes the land next to it and then
// counts as reached itself. Twelve lookups from four origins must share one labelling.
TEST(AIReachableTilesTest, KeepsTheComponentsAroundTheOrigin) {
  // A river splits the map; the 8-connected gap in the rock wall at the right joins its two halves.
  const std::vector<std::string> rows = {
      "....~~...#..",  //
      "....~~...#..",  //
      "....~~....#.",  //
      "....~~...#..",  //
      "....~~~~~~~~",  //
      "....~~......",  //
  };
  const sim::TileMap map = sim::cmdtest::drawnMap(rows);
  ReachableTilesCache cache;
  const struct {
    int ox, oy, x, y;
    bool has;
  } cases[] = {
      {1, 1, 3, 5, true},  {1, 1, 6, 1, false}, {1, 1, 4, 1, false},  // the far bank, the river
      {6, 0, 11, 0, true}, {6, 0, 11, 3, true}, {6, 0, 8, 5, false},  // through the diagonal gap
      {9, 1, 9, 1, true},  {9, 1, 8, 1, true},  {9, 1, 2, 2, false},  // a rock origin keeps its neighbours'
      {5, 2, 5, 2, true},  {5, 2, 6, 2, true},  {5, 2, 3, 2, false},  // an origin in the river keeps the bank beside it
  };
  for (const auto& c : cases)
    EXPECT_EQ(cache.forOrigin(map, c.ox, c.oy).has(c.x, c.y), c.has)
        << "from (" << c.ox << ", " << c.oy << ") to (" << c.x << ", " << c.y << ")";
  EXPECT_EQ(cache.rebuilds(), 1);
  EXPECT_EQ(cache.forOrigin(map, 1, 1).tileCount(), 24);
  EXPECT_FALSE(ReachableTiles::EMPTY.has(1, 1));
  const sim::TileMap water = sim::cmdtest::drawnMap({"~~~", "~~~", "~~~"});
  // The same cache now gets another map and must not answer from the first, where (1, 1) was land.
  // With no land beside the origin, even the origin is left out.
  EXPECT_TRUE(cache.forOrigin(water, 1, 1).empty());
  EXPECT_FALSE(cache.forOrigin(water, 1, 1).has(1, 1));
}

// The trees at x 2 close all three rows. The stump at (2, 1) opens the way (1, 0), (2, 1), (3, 0),
// so the labelling must be redone after setTile, but not for the repeated lookup before it.
TEST(AIReachableTilesTest, AFelledTreeThatOpensAWayIsSeenAtTheNextTerrainVersion) {
  sim::TileMap map = sim::cmdtest::drawnMap({"..T..", "..T..", "..T.."});
  ReachableTilesCache cache;
  EXPECT_FALSE(cache.forOrigin(map, 0, 0).has(4, 0));
  EXPECT_FALSE(cache.forOrigin(map, 0, 0).has(4, 0));
  EXPECT_EQ(cache.rebuilds(), 1) << "one labelling per terrain version";
  map.setTile(2, 1, sim::Terrain::TREE_STUMP);
  EXPECT_TRUE(cache.forOrigin(map, 0, 0).has(4, 0));
  EXPECT_EQ(cache.rebuilds(), 2);
}

// 48 x 40 meadow: a gold mine at (4..6, 4..6), the computer player's town hall at (14, 4), a
// grove at x 30..32 and a river at x 40..41 with land beyond it.
std::vector<std::string> baseRows() {
  // Each replacement has the length of the text it replaces, so rows stay 48 wide. Grove and river
  // cross all 40 rows, which leaves no way around them.
  std::vector<std::string> rows = sim::cmdtest::openRows(48, 40);
  for (int y = 4; y <= 6; ++y) rows[y].replace(4, 3, "ggg");
  for (int y = 0; y < 40; ++y) rows[y].replace(30, 3, "TTT");
  for (int y = 0; y < 40; ++y) rows[y].replace(40, 2, "~~");
  return rows;
}

struct SiteWorld : CommandWorld {
  explicit SiteWorld(std::vector<std::string> rows = baseRows(), const char* race = "goblin")
      : CommandWorld(std::move(rows), {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 0),
                                       sim::Player(AI, race, 1), sim::Player(8, "creep", std::nullopt, true)}) {
    sim::GoldMineCenter mine;
    mine.x = 5;
    mine.y = 5;
    map.goldMineCenters.push_back(mine);
  }
  // One footprint tile near one lane is enough. The lanes are worked out again for the origin
  // passed in, so pass the town hall position that the search used.
  bool onAnyLane(GridPoint at, int w, int h, GridPoint origin) const {
    for (const MiningLane& l : miningLanes(map, origin))
      for (int y = at.y; y < at.y + h; ++y)
        for (int x = at.x; x < at.x + w; ++x)
          if (l.near(x, y)) return true;
    return false;
  }
  ReachableTilesCache cache;
};

TEST(AISitesTest, TheGeneralFinderPlacesOnReachableGroundOffTheMiningLanes) {
  SiteWorld w;
  w.building("goblin_town_hall", AI, 14, 4);
  const GridPoint hall{14, 4};
  const ReachableTiles reach = w.cache.forOrigin(w.map, hall.x, hall.y);
  for (const char* type : {"goblin_barracks", "goblin_farm", "goblin_tower", "goblin_blacksmith"}) {
    const rules::BuildingDef& def = *rules::getBuildingDef(type);
    for (int seed = 0; seed < 3; ++seed) {
      SiteSearch s;
      s.reachable = &reach;
      s.spiralSeed = seed;
      s.twoWalkableSides = true;
      s.avoidRect = AvoidRect{hall.x, hall.y, 4, 4, 4};
      s.rule = makeSiteRule(w.sim, AI, def);
      const auto at = findBuildLocationSmart(w.nav, w.map, hall, def.width, def.height, s);
      ASSERT_TRUE(at) << type;
      EXPECT_TRUE(sim::canPlaceBuildingByType(w.sim, at->x, at->y, def.width, def.height, type, AI)) << type;
      EXPECT_LT(at->x, 40) << type << ": on the town hall's bank";
      EXPECT_FALSE(w.onAnyLane(*at, def.width, def.height, hall)) << type << " at " << at->x << ", " << at->y;
      // With the hall at (14, 4) this means x of at least 22, a right edge of at most 10, y of at
      // least 12, or a bottom edge of at most 0. A gap on one axis is enough to keep two
      // rectangles apart.
      const bool clearOfHall = at->x >= hall.x + 8 || at->x + def.width <= hall.x - 4 || at->y >= hall.y + 8 ||
                               at->y + def.height <= hall.y - 4;
      EXPECT_TRUE(clearOfHall) << type << " keeps the exclusion around the town hall";
    }
  }
  SiteSearch never;
  never.rule = [](int, int) { return false; };
  EXPECT_FALSE(findBuildLocationSmart(w.nav, w.map, hall, 3, 3, never)) << "the site rule has the last word";
}

TEST(AISitesTest, FarmsGrowNextToFarmsAndNeverOntoAMiningLane) {
  SiteWorld w;
  w.building("goblin_town_hall", AI, 14, 4);
  const GridPoint hall{14, 4};
  const ReachableTiles reach = w.cache.forOrigin(w.map, hall.x, hall.y);
  const rules::BuildingDef& farm = *rules::getBuildingDef("goblin_farm");
  // A farm just off the lane to the mine: the spots above it lie on the lane.
  w.building("goblin_farm", AI, 9, 10);
  // These pin the layout: if the lane ran elsewhere, the loop below could pass without a lane ever
  // being in a farm's way.
  ASSERT_FALSE(w.onAnyLane({9, 10}, 2, 2, hall));
  ASSERT_TRUE(w.onAnyLane({9, 8}, 2, 2, hall));
  std::vector<GridPoint> placed{{9, 10}};
  for (int i = 0; i < 10; ++i) {
    const auto at = findFarmLocation(w.sim, w.nav, w.map, hall, 2, 2, AI, &reach, {}, makeSiteRule(w.sim, AI, farm));
    ASSERT_TRUE(at) << "farm " << i;
    EXPECT_FALSE(w.onAnyLane(*at, 2, 2, hall)) << "farm " << i << " at " << at->x << ", " << at->y;
    {
      bool touches = false;
      // Positions are top-left tiles of 2 x 2 farms, so differences of up to 2 on both axes mean a
      // shared edge or corner: (11, 12) touches (9, 10), while (12, 10) leaves column 11 between
      // them.
      for (const GridPoint& p : placed) touches = touches || (std::abs(p.x - at->x) <= 2 && std::abs(p.y - at->y) <= 2);
      EXPECT_TRUE(touches) << "farm " << i << " joins the others";
    }
    // The farm must stand in the world as well as in the list, so that the next search has to work
    // around it.
    w.building("goblin_farm", AI, at->x, at->y);
    placed.push_back(*at);
  }
}

// The area decides, not the shape: 6 x 6 is 36 and 13 x 3 is 39, both too small, while 8 x 5 and
// 10 x 4 make exactly 40.
TEST(AISitesTest, ADockNeedsAWaterBodyOfAtLeastFortyTiles) {
  const struct {
    int pondW, pondH;
    bool found;
  } cases[] = {{6, 6, false}, {8, 5, true}, {13, 3, false}, {10, 4, true}};
  for (const auto& c : cases) {
    std::vector<std::string> rows = sim::cmdtest::openRows(32, 24);
    for (int y = 8; y < 8 + c.pondH; ++y) rows[y].replace(14, c.pondW, std::string(c.pondW, '~'));
    SiteWorld w(rows);
    const auto at = findDockLocation(w.map, {6, 10}, 3, 3, std::nullopt, w.nav, {}, std::nullopt);
    EXPECT_EQ(at.has_value(), c.found) << c.pondW << " x " << c.pondH;
    if (at) {
      EXPECT_TRUE(w.map.isCoastlineBuildable(at->x, at->y, 3, 3));
    }
  }
}

TEST(AISitesTest, TheFactionRuleNeedsAnEnergyFieldOrOwnCorruption) {
  SiteWorld w(sim::cmdtest::openRows(40, 40), "high_elf");
  const rules::BuildingDef& barracks = *rules::getBuildingDef("high_elf_barracks");
  EXPECT_FALSE(makeFactionGatePredicate(w.sim, w.map, AI, barracks, nullptr)(10, 10)) << "no crystal yet";
  w.building("high_elf_energy_crystal", AI, 10, 10);  // centre (11, 11)
  // Placed with a trailing false, this crystal must give no field: (29, 29), at its corner, is
  // refused below.
  w.building("high_elf_energy_crystal", AI, 30, 30, false);
  const SiteRule rule = makeFactionGatePredicate(w.sim, w.map, AI, barracks, nullptr);
  // In the first crystal's row x 18 passes and x 19 fails. On the diagonal (16, 16) already fails,
  // so the limit is a distance and not a square.
  const struct {
    int x, y;
    bool ok;
  } cases[] = {{18, 10, true}, {19, 10, false}, {15, 15, true}, {16, 16, false}, {29, 29, false}};
  for (const auto& c : cases) EXPECT_EQ(rule(c.x, c.y), c.ok) << c.x << ", " << c.y;
  // A building without a gate gets an empty rule, not one that accepts every spot.
  EXPECT_FALSE(makeFactionGatePredicate(w.sim, w.map, AI, *rules::getBuildingDef("high_elf_farm"), nullptr))
      << "other buildings have no rule";

  SiteWorld rats(sim::cmdtest::openRows(40, 40), "ratmen");
  rats.map.setTile(15, 8, sim::Terrain::WATER);
  rats.building("ratmen_corruption_node", AI, 10, 4);  // reach 11 beyond its footprint (10..11, 4..5)
  const SiteRule spread =
      makeFactionGatePredicate(rats.sim, rats.map, AI, *rules::getBuildingDef("ratmen_barracks"), nullptr);
  // The first four spots lie one step either side of the limit, to the east and to the south. (14,
  // 7) is nearer than those, but a footprint of 2 x 2 or more there covers the water at (15, 8).
  const struct {
    int x, y;
    bool ok;
  } ground[] = {{19, 4, true}, {20, 4, false}, {10, 13, true}, {10, 14, false}, {14, 3, true}, {14, 7, false}};
  for (const auto& c : ground) EXPECT_EQ(spread(c.x, c.y), c.ok) << "ratmen " << c.x << ", " << c.y;
}

// Above ten buildings the expected radius matches three tenths of the count, rounded down: 11
// gives 3, 14 gives 4 and 40 gives 12. Ten still gives 2. The case of 8 near and 5 far shows that
// distant buildings are left out, since 13 counted together would be past that step.
TEST(AISitesTest, TheMinimumRadiusGrowsWithTheBuildingsNearby) {
  const struct {
    int near, far;
    int radius;
  } cases[] = {{0, 0, 2}, {8, 5, 2}, {10, 0, 2}, {11, 0, 3}, {14, 0, 4}, {40, 0, 12}};
  for (const auto& c : cases) {
    SiteWorld w(sim::cmdtest::openRows(64, 64));
    for (int i = 0; i < c.near; ++i) w.building("goblin_wall", AI, 2 + i % 10, 10 + i / 10);
    for (int i = 0; i < c.far; ++i) w.building("goblin_wall", AI, 50 + i, 50);
    EXPECT_EQ(computeMinBuildRadius(w.sim, AI, {6, 12}), c.radius) << c.near << " near, " << c.far << " far";
  }
}

// The expected quarry sites (20, 4) and (3, 15) are stone tiles themselves, so a quarry goes onto
// the deposit. From (4, 15) the four tiles close by win over the group of seven far to the east.
TEST(AISitesTest, QuarriesAndGrovesCoverTheMostResourceNearTheOrigin) {
  std::vector<std::string> rows = sim::cmdtest::openRows(32, 24);
  rows[4].replace(20, 3, "SSS");
  rows[5].replace(20, 3, "SSS");
  rows[6].replace(20, 1, "S");
  rows[15].replace(3, 2, "SS");
  rows[16].replace(3, 2, "SS");
  rows[18].replace(10, 4, "TTTT");
  SiteWorld w(rows);
  const ReachableTiles reach = w.cache.forOrigin(w.map, 8, 10);
  EXPECT_EQ(findQuarryLocation(w.nav, w.map, 2, 2, {20, 10}, reach), (GridPoint{20, 4}));
  EXPECT_EQ(findQuarryLocation(w.nav, w.map, 2, 2, {4, 15}, reach), (GridPoint{3, 15})) << "four tiles, near";
  EXPECT_EQ(findLumberGroveLocation(w.nav, w.map, 2, 2, {8, 10}, reach), (GridPoint{10, 17}));
  EXPECT_FALSE(findQuarryLocation(w.nav, w.map, 2, 2, {8, 10}, ReachableTiles::EMPTY));
}

TEST(AISitesTest, MillsFaceTheTreesWorkshopsKeepAnExitAndFarSitesKeepTheirDistance) {
  SiteWorld w;
  w.building("goblin_town_hall", AI, 14, 4);
  const GridPoint hall{14, 4};
  const ReachableTiles reach = w.cache.forOrigin(w.map, hall.x, hall.y);
  const rules::BuildingDef& mill = *rules::getBuildingDef("goblin_lumber_mill");
  const auto at = findLumberMillLocation(w.nav, w.map, hall, 3, 3, 20, 0, makeSiteRule(w.sim, AI, mill), &reach);
  ASSERT_TRUE(at);
  // The grove begins at x 30, 16 tiles east: the mill stands most of the way there.
  EXPECT_GE(at->x, 22);
  // Strictly less keeps column 29 free in front of the trees: the furthest mill, at x 26, covers
  // 26..28.
  EXPECT_LT(at->x + 3, 30);
  EXPECT_TRUE(sim::canPlaceBuildingByType(w.sim, at->x, at->y, 3, 3, mill.id, AI));

  const rules::BuildingDef& shop = *rules::getBuildingDef("goblin_workshop");
  const auto ws = findWorkshopLocation(w.nav, w.map, hall, 3, 3, 20, GridPoint{46, 30}, nullptr, 1,
                                       makeSiteRule(w.sim, AI, shop), &reach);
  ASSERT_TRUE(ws);
  auto strip = [&](int x, int y, int sw, int sh) {
    for (int yy = y; yy < y + sh; ++yy)
      for (int xx = x; xx < x + sw; ++xx)
        if (!w.nav.isWalkable(xx, yy)) return false;
    return true;
  };
  // One free strip is enough, two tiles deep and four long, on the right, left, lower or upper
  // side. For a workshop at (20, 10) the right one is x 23..24, y 10..13, one tile longer than the
  // 3 x 3 building.
  EXPECT_TRUE(strip(ws->x + 3, ws->y, 2, 4) || strip(ws->x - 2, ws->y, 2, 4) || strip(ws->x, ws->y + 3, 4, 2) ||
              strip(ws->x, ws->y - 2, 4, 2));

  // The target (30, 20) lies in the grove, so the finder has to settle for a spot elsewhere. The
  // distance is measured from (10, 20) to the site's top-left tile.
  const auto far = findFarBuildLocation(w.nav, w.map, {10, 20}, {30, 20}, 3, 3, 18, 24);
  ASSERT_TRUE(far);
  EXPECT_GE(std::sqrt((far->x - 10) * (far->x - 10) + (far->y - 20) * (far->y - 20)), 18.0);
  EXPECT_LT(far->x, 40) << "not across the river";
}

}  // namespace
}  // namespace korvath::ai
