/*
 * Checks the order helpers against small hand-drawn maps: how a group's destinations spread around
 * a point, how a move order picks a substitute tile and resets the order flags, when a group
 * shares a flow field, and which building takes a gatherer's load. Each test builds its own
 * CommandWorld from rows of characters, places units and buildings by grid position and compares
 * the resulting tiles. The flow field test chains the helpers: spread goals go into
 * GroupFlowFields, whose field is then handed to moveEntityTo. Tiles are compared exactly, so a
 * changed search order fails here even when the new tile is equally near.
 */
#include "sim/systems/commands/order_helpers.h"

#include <gtest/gtest.h>

#include "sim/systems/commands/command_test_world.h"

namespace korvath::sim {
namespace {

using cmdtest::CommandWorld;
using cmdtest::openRows;

std::vector<TilePoint> tiles(std::initializer_list<std::pair<int, int>> xy) {
  std::vector<TilePoint> out;
  for (auto [x, y] : xy) out.push_back({x, y});
  return out;
}

// A plus of five grass tiles at (5, 5), in a lake and in rock (land beside water is shore, which
// no land unit stands on, so the land case uses rock).
const std::vector<std::string> ISLAND = {
    "~~~~~~~~~~~", "~~~~~~~~~~~", "~~~~~~~~~~~", "~~~~~~~~~~~", "~~~~~.~~~~~", "~~~~...~~~~",
    "~~~~~.~~~~~", "~~~~~~~~~~~", "~~~~~~~~~~~", "~~~~~~~~~~~", "~~~~~~~~~~~",
};
const std::vector<std::string> ROCK_ISLAND = {
    "###########", "###########", "###########", "###########", "#####.#####", "####...####",
    "#####.#####", "###########", "###########", "###########", "###########",
};

TEST(SpreadTest, TilesComeCentreFirstThenRingByRingAndTheLastRepeats) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int x, y, n;
    bool naval;
    std::vector<TilePoint> expected;
  };
  // The plus has only five tiles, found as centre, row 4, row 5 left and right, then row 6. The
  // other seven of the twelve units all get the last one, (5, 6).
  std::vector<TilePoint> island = tiles({{5, 5}, {5, 4}, {4, 5}, {6, 5}, {5, 6}});
  for (int i = 0; i < 7; ++i) island.push_back({5, 6});
  // Ships cannot use the grass of the plus, so around (5, 5) ring one gives (4, 4), skips (5, 4),
  // gives (6, 4), finds nothing in row 5 and continues at (4, 6).
  const Case cases[] = {
      {"four on open ground", openRows(20, 20), 10, 10, 4, false, tiles({{10, 10}, {9, 9}, {10, 9}, {11, 9}})},
      {"ring one ends at the bottom right", openRows(20, 20), 10, 10, 9, false,
       tiles({{10, 10}, {9, 9}, {10, 9}, {11, 9}, {9, 10}, {11, 10}, {9, 11}, {10, 11}, {11, 11}})},
      {"twelve on five free tiles", ROCK_ISLAND, 5, 5, 12, false, island},
      {"ships around the island", ISLAND, 5, 5, 3, true, tiles({{4, 4}, {6, 4}, {4, 6}})},
      {"a rock centre is skipped",
       {".....", ".....", "..#..", ".....", "....."},
       2,
       2,
       2,
       false,
       tiles({{1, 1}, {2, 1}})},
      {"nothing walkable: the centre", openRows(3, 3), 1, 1, 2, true, tiles({{1, 1}, {1, 1}})},
      {"none asked", openRows(3, 3), 1, 1, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWorld w(c.rows);
    EXPECT_EQ(spreadDestinations(w.nav, c.x, c.y, c.n, c.naval), c.expected);
  }
}

TEST(MoveEntityToTest, ABlockedTargetMovesToTheFirstFittingTileAndTheOrderFlagsAreSet) {
  CommandWorld w({
      "..........",
      "..........",
      "....###...",
      "....###...",
      "....###...",
      "..........",
  });
  Entity& u = w.unit("dwarf_ironguard", 0, 0, 0);
  auto* mv = u.get<Movement>();
  // Leftovers of earlier orders, planted so that the checks below prove the move clears them
  // instead of finding them empty anyway.
  mv->attackTargetId = 99;
  mv->holdPosition = true;
  mv->forceAttack = true;
  u.add<PendingSpellCast>();
  ASSERT_TRUE(moveEntityTo(w.sim, u, 5, 3));
  EXPECT_EQ(mv->state, "moving");
  EXPECT_TRUE(mv->forceMove);
  EXPECT_FALSE(mv->forceAttack || mv->holdPosition || mv->attackTargetId);
  EXPECT_FALSE(u.has<PendingSpellCast>());
  // (5, 3) is rock; the rings around it: radius 1 is all rock, radius 2 starts at (3, 1).
  EXPECT_EQ(mv->path.back(), (GridPoint{3, 1}));

  // Nowhere to stand within five rings: no path, and the movement keeps what it had.
  CommandWorld rock(std::vector<std::string>(13, std::string(13, '#')));
  // The unit needs one tile to stand on. It lies twelve rings from the target (12, 12), so the
  // search of five rings cannot reach it.
  rock.map.setTile(0, 0, Terrain::GRASS);
  rock.nav.onTerrainChanged(0, 0);
  Entity& v = rock.unit("dwarf_ironguard", 0, 0, 0);
  EXPECT_FALSE(moveEntityTo(rock.sim, v, 12, 12));
  EXPECT_EQ(v.get<Movement>()->state, "idle");
}

TEST(GroupFlowFieldsTest, OneFieldPerKindAndEveryUnitEndsOnItsOwnTile) {
  CommandWorld w(openRows(60, 20));
  std::vector<Entity*> units;
  for (int i = 0; i < 6; ++i) units.push_back(&w.unit("dwarf_ironguard", 0, 2, 2 + 2 * i));
  Entity& lone = w.unit("goblin_peon", 1, 3, 3);
  const std::vector<TilePoint> goals = spreadDestinations(w.nav, 50, 10, 6, false);
  GroupFlowFields fields;
  for (std::size_t i = 0; i < units.size(); ++i) fields.addMember(*units[i], goals[i]);
  // The peon joins the same group but is the only one of its kind, which is the case the last
  // check needs.
  fields.addMember(lone, {50, 12});
  // Read before the first fieldFor call, so the difference at the end counts what the six requests
  // built: one field, not six.
  const auto before = flowFieldStats(w.navWorld).builds;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const FlowField* field = fields.fieldFor(w.sim, *units[i]);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(moveEntityTo(w.sim, *units[i], goals[i].x, goals[i].y, field));
    EXPECT_EQ(units[i]->get<Movement>()->path.back(), (GridPoint{goals[i].x, goals[i].y})) << i;
  }
  EXPECT_EQ(flowFieldStats(w.navWorld).builds, before + 1) << "the six share one field";
  EXPECT_EQ(fields.fieldFor(w.sim, lone), nullptr) << "a lone member of its kind gets none";
}

TEST(DropOffTest, TheNearestRingTileOfAnAcceptingCompleteBuildingOfThePlayer) {
  CommandWorld w(openRows(40, 20));
  Entity& miner = w.unit("dwarf_miner", 0, 20, 10);
  w.building("dwarf_town_hall", 0, 30, 8);         // accepts gold: ring from x 29 to 34
  w.building("dwarf_town_hall", 0, 12, 8, false);  // nearer, but not complete
  w.building("goblin_town_hall", 2, 22, 8);        // nearer, but another player's
  w.building("dwarf_lumber_mill", 0, 14, 14);      // does not take gold
  // The hall's ring column x = 29 is level with the miner at (20, 10), nine tiles away. The other
  // buildings are closer but are each ruled out for a different reason.
  EXPECT_EQ(findNearestDropOff(w.sim, miner, 0, "gold"), (TilePoint{29, 10}));
  EXPECT_EQ(findNearestDropOff(w.sim, miner, 0, "oil"), std::nullopt);
}

TEST(DropOffTest, AShipsHullTouchesTheDropAndOilGoesToARefineryUpToTwentyTilesFurther) {
  // Land west of x = 8, water from it; a dock and a refinery on the shore, a 2 x 2 tanker at sea.
  struct Case {
    const char* name;
    int refineryY;  // -1: none
    TilePoint tile;
    bool refinery;
  };
  // Distances are squared and taken from the tanker at (12, 6): the dock's tile (9, 5) gives 9 + 1
  // = 10, the near refinery's (9, 12) gives 9 + 36 = 45. A refinery gets 20 * 20 = 400 taken off,
  // so -355 wins; the far one's tile gives 9 + 441 = 450, and 50 loses.
  const Case cases[] = {
      {"the dock alone: the hull's nearest water placement touching it", -1, {9, 5}, false},
      {"a refinery 6 rows further down: 45 - 400 beats 10", 14, {9, 12}, true},
      {"a refinery 21 rows further down: 450 - 400 loses to 10", 29, {9, 5}, false},
  };
  for (const Case& c : cases) {
    auto rows = openRows(20, 32);
    for (auto& row : rows)
      for (int x = 8; x < 20; ++x) row[x] = '~';
    CommandWorld w(rows);
    const Entity& dock = w.building("dwarf_dock", 0, 6, 2);
    if (c.refineryY >= 0) w.building("dwarf_refinery", 0, 6, c.refineryY);
    Entity& tanker = w.unit("dwarf_steam_tanker", 0, 12, 6);
    const auto t = findDropOffTarget(w.sim, tanker, 0, "oil");
    ASSERT_TRUE(t) << c.name;
    EXPECT_EQ(t->tile, c.tile) << c.name;
    EXPECT_EQ(t->refinery, c.refinery) << c.name;
    if (!c.refinery) EXPECT_EQ(t->buildingId, dock.id()) << c.name;
    // Both lookups must agree on the tile, whichever kind of building won.
    EXPECT_EQ(findNearestDropOff(w.sim, tanker, 0, "oil"), c.tile) << c.name;
  }
}

}  // namespace
}  // namespace korvath::sim
