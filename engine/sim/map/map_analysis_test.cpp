/*
 * Checks map classification, gold variants, race inference and seat building, and also the bridge
 * search from bridges.h. Tile maps are painted in code and documents are given as inline JSON, so
 * no test depends on a file or on another test. The expected values sit close to the rules they
 * exercise, so changing a threshold or fallback order in the analysis will show up here.
 */
#include "sim/map/map_analysis.h"

#include <gtest/gtest.h>

#include <set>

#include "sim/map/bridges.h"

namespace korvath::sim {
namespace {

TileMap filled(int size, Terrain t) {
  TileMap m(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) m.setTile(x, y, t);
  return m;
}

TEST(MapAnalysisTest, DetectMapType) {
  TileMap land = filled(40, Terrain::GRASS);
  EXPECT_EQ(detectMapType(land), "standard");
  // The tag alone changes the answer, as the tiles are still all grass.
  land.vistaMapType = "river";
  EXPECT_EQ(detectMapType(land), "river");

  // Two islands in a wide sea.
  TileMap islands = filled(40, Terrain::WATER);
  // Each island has 100 of 1600 tiles, well over the one percent limit, and water covers 87.5
  // percent.
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) {
      islands.setTile(x, y, Terrain::GRASS);
      islands.setTile(x + 20, y + 20, Terrain::GRASS);
    }
  EXPECT_EQ(detectMapType(islands), "islands");

  // Two halves split by a channel: 35 % water, two big regions.
  TileMap continents = filled(40, Terrain::GRASS);
  // Columns 13 to 26 are water, leaving two banks of 520 tiles each, above the tenth of the map
  // that the second region needs.
  for (int y = 0; y < 40; ++y)
    for (int x = 13; x < 27; ++x) continents.setTile(x, y, Terrain::WATER);
  EXPECT_EQ(detectMapType(continents), "continents");

  // Sea along every edge, one landmass inside.
  TileMap coastal = filled(40, Terrain::GRASS);
  // Water covers 576 of 1600 tiles, or 36 percent. The edge band is 6 tiles deep and holds 816
  // tiles, about 71 percent of them water, which is more than 1.3 times the overall share.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (std::min({x, y, 39 - x, 39 - y}) < 4) coastal.setTile(x, y, Terrain::WATER);
  EXPECT_EQ(detectMapType(coastal), "coastal");
}

TEST(MapAnalysisTest, GoldVariantIsStableAndSpread) {
  EXPECT_EQ(pickGoldVariantForPosition(10, 20), pickGoldVariantForPosition(10, 20));
  std::set<std::string_view> seen;
  for (int x = 0; x < 20; ++x) seen.insert(pickGoldVariantForPosition(x, 3 * x + 1));
  // Twenty positions must reach at least five of the seven variants; the exact spread is left
  // open.
  EXPECT_GE(seen.size(), 5u);
}

TEST(MapAnalysisTest, RacesInferredByMajorityPerPlayer) {
  const std::string text = R"({"v":2,"units":[
    {"t":"wood_elf_archer","p":0},{"t":"human_footman","p":0},{"t":"human_knight","p":0},
    {"t":"dark_elf_witch","p":1},{"t":"undead_ghoul","p":1},
    {"t":"sheep","p":3},{"t":"goblin_peon","p":"2"}],
    "buildings":[{"t":"dwarf_town_hall","p":2}]})";
  // Player 0 has two human units against one wood elf. Player 1 is tied at one each and keeps the
  // race seen first. "sheep" carries no race prefix, so player 3 has no entry, and the goblin with
  // the string player "2" is skipped, leaving the dwarf hall to decide player 2.
  EXPECT_EQ(inferPlayerRacesFromMap(text),
            (std::map<int, std::string>{{0, "human"}, {1, "dark_elf"}, {2, "dwarf"}}));
  EXPECT_TRUE(inferPlayerRacesFromMap("{broken").empty());
}

TEST(MapAnalysisTest, SeatCount) {
  struct Case {
    const char* text;
    int seats;
  };
  // Player 8 lies above the highest seat id and is ignored, so player 5 gives 6 seats. The "robot"
  // record is dropped, which leaves id 0 and one seat despite three spawns. Ten spawns are cut to
  // 8.
  const Case cases[] = {
      {"garbage", 2},
      {R"({"v":2,"spawns":[[1,1],[2,2],[3,3]]})", 3},
      {R"({"v":2,"spawns":[[1,1]],"units":[{"t":"a","p":5},{"t":"b","p":8}]})", 6},
      {R"({"spawns":[[1,1]],"units":[{"t":"a","p":2}]})", 2},  // version 1: player 2 is the creeps
      {R"({"v":2,"spawns":[[1,1]],"units":[{"t":"a","p":2}]})", 3},
      {R"({"v":2,"players":[{"id":0},{"id":1,"controller":"robot"}],"spawns":[[1,1],[2,2],[3,3]]})", 1},
      {R"({"v":2,"players":[{"id":3,"controller":"computer"}]})", 4},
      {R"({"v":2,"spawns":[[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0]]})", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(countMapSeats(c.text), c.seats) << c.text;
}

TEST(MapAnalysisTest, SeatsFromMap) {
  const std::string text = R"({"v":2,"spawns":[[1,1],[2,2],[3,3]],
    "players":[{"id":1,"controller":"user","race":"ratmen","team":5},{"id":2,"ai":{"difficulty":"hard"}}],
    "units":[{"t":"undead_ghoul","p":0}]})";
  SeatChoice choice;
  choice.localRace = "human";
  choice.difficulty = "easy";
  const auto seats = buildSeatsFromMap(text, choice);
  ASSERT_EQ(seats.size(), 3u);
  EXPECT_EQ(seats[0].kind, "ai");  // a record names a user elsewhere
  // The chosen race beats the undead inferred from the unit of player 0.
  EXPECT_EQ(seats[0].race, "human");
  EXPECT_EQ(seats[1].kind, "human");
  EXPECT_EQ(seats[1].race, "ratmen");
  EXPECT_EQ(seats[1].team, 5);
  EXPECT_EQ(seats[2].race, "ratmen");  // third of the cycle
  EXPECT_EQ(seats[2].difficulty, "hard");
  // Seat 0 has no record, so the chosen difficulty applies, while seat 2 above keeps the one from
  // its record.
  EXPECT_EQ(seats[0].difficulty, "easy");
  EXPECT_TRUE(mapProvidesSeats(text));
  // Two spawns and no records are not enough for the map to provide seats.
  EXPECT_FALSE(mapProvidesSeats(R"({"v":2,"spawns":[[1,1],[2,2]]})"));

  const auto plain = buildSeatsFromMap(R"({"v":2,"spawns":[[1,1],[2,2]]})", SeatChoice{});
  EXPECT_EQ(plain[0].kind, "human");
  EXPECT_EQ(plain[1].kind, "ai");
  // Nothing names a race here, so seat 1 takes the second entry of the cycle.
  EXPECT_EQ(plain[1].race, "goblin");
  EXPECT_EQ(plain[1].difficulty, "medium");
  SeatChoice watch;
  watch.watchOnly = true;
  // Seat 0 would be human without the watch flag.
  EXPECT_EQ(buildSeatsFromMap(R"({"v":2})", watch)[0].kind, "ai");
}

TEST(BridgesTest, CrossingsBetweenLandRegions) {
  // A river down the middle with two land crossings; the lower one has a shallow apron that
  // joins its cluster.
  TileMap m(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 18; x < 22; ++x) m.setTile(x, y, Terrain::WATER);
  for (int x = 18; x < 22; ++x) {
    m.setTile(x, 10, Terrain::GRASS);
    m.setTile(x, 30, Terrain::DIRT);
    m.setTile(x, 31, Terrain::SHALLOW_WATER);
  }
  const auto bridges = deriveBridgeLocations(m);
  ASSERT_EQ(bridges.size(), 2u);
  EXPECT_EQ(bridges[0].y, 10);
  // Any column of the channel is accepted, so the test does not fix which tile of the crossing is
  // reported.
  EXPECT_TRUE(bridges[0].x >= 18 && bridges[0].x < 22);
  // The crossing and its apron count as one bridge, and either row may represent it.
  EXPECT_TRUE(bridges[1].y == 30 || bridges[1].y == 31);
  // A ford of shallow water alone joins the banks, so neither crossing separates two regions.
  for (int x = 18; x < 22; ++x) m.setTile(x, 20, Terrain::SHALLOW_WATER);
  EXPECT_TRUE(deriveBridgeLocations(m).empty());

  // No deep water: no bridges, even across shallows.
  TileMap shallow(20, 20);
  for (int y = 0; y < 20; ++y) shallow.setTile(10, y, Terrain::SHALLOW_WATER);
  EXPECT_TRUE(deriveBridgeLocations(shallow).empty());
}

}  // namespace
}  // namespace korvath::sim
