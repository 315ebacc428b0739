/*
 * Pins the text forms of the run-length rows, the map reader and the map writer against each
 * other. Input comes from fixture files or inline JSON and passes through deserializeMap. The
 * write tests send the loaded map back through serializeMap, then read the result again or compare
 * it as text. serializeMap may change the map it is given, so a LoadedMap can differ after a
 * rewrite. One map built in code feeds both the round-trip test and the key-order test.
 */
#include "sim/map/map_serializer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/map/map_analysis.h"
#include "sim/map/map_rle.h"

namespace korvath::sim {
namespace {

// The folder is found from the path the compiler recorded for this source, so testdata must still
// sit beside it when the tests run. Binary mode keeps the bytes as stored. A file that cannot be
// opened gives an empty string, so a missing fixture shows up as a load failure rather than a file
// error.
std::string fixture(const std::string& name) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "testdata" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

LoadedMap load(const std::string& name) { return deserializeMap(fixture(name)); }

// Takes a non-const map because serializeMap may turn its water into rock. The loaded version is
// not passed on, so a version-1 map is written as version 2.
std::string rewrite(LoadedMap& m) {
  return serializeMap(m.tileMap, m.meta, m.content, m.spawns, m.extras);
}

TEST(MapRleTest, EncodesAndDecodesRows) {
  // The count stands before the x and the value after it, and a run of one has no count: three 2s,
  // one 7, two 0s.
  EXPECT_EQ(rleEncodeRow({2, 2, 2, 7, 0, 0}), "3x2,7,2x0");
  EXPECT_EQ(rleEncodeRow({}), "");
  EXPECT_EQ(rleDecodeRow("3x2,7,2x0"), (std::vector<double>{2, 2, 2, 7, 0, 0}));
  EXPECT_TRUE(rleDecodeRow("").empty());
  // A value may be fractional or negative. A count may be neither, as "-1x2" and "1.5x2" in the
  // next test show.
  EXPECT_EQ(rleDecodeRow("1.5,2x-1"), (std::vector<double>{1.5, -1, -1}));
}

TEST(MapRleTest, RejectsMalformedRows) {
  // Each row breaks the form in one place: a missing count or value, an empty item, an exponent, a
  // space, a second x, or a count that is not a plain whole number. The last one shows that a good
  // first run does not excuse a bad later one.
  const char* bad[] = {"3x", "x3", "1,,2", "1,", "abc", "2x1x1", "1e5", " 1", "-x2", "-1x2", "1.5x2", "2x1,3x"};
  for (const char* row : bad) EXPECT_THROW(rleDecodeRow(row), MapFormatError) << row;
  // Runs past the end of the row are still read for their form.
  EXPECT_THROW(rleDecodeRow("5x1,abc", 3), MapFormatError);
}

TEST(MapRleTest, RunsOfNoneAndRunsPastTheRow) {
  struct Case {
    const char* row;
    int maxValues;
    std::vector<double> values;
  };
  // maxValues limits what is stored, not what a count may say. With a limit of 3, "5x1,7" gives
  // three 1s and the 7 finds no room. The count of nines does not fit in 64 bits, so counts must
  // be capped while they are read, or they would overflow.
  const Case cases[] = {
      {"0x4", 512, {}},
      {"0x4,2,0000x9,1x3", 512, {2, 3}},
      {"5x1,7", 3, {1, 1, 1}},
      {"2,3,4", 2, {2, 3}},
      {"1000000000x0", 4, {0, 0, 0, 0}},
      {"99999999999999999999999x6", 2, {6, 6}},
      {"300x1,300x2", 512, [] {
         // 300 ones leave room for 512 - 300 = 212 twos, and the other 88 of the second run are
         // lost. resize fills just the added elements, so the ones stay.
         std::vector<double> v(300, 1);
         v.resize(512, 2);
         return v;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(rleDecodeRow(c.row, c.maxValues), c.values) << c.row;
}

TEST(MapRleTest, GridKeepsOnlyTheMapsCells) {
  // A 3 x 2 grid: short rows keep the fill, long rows and extra rows are dropped, a run of 0
  // adds nothing.
  EXPECT_EQ(rleDecodeGrid("0x5,1|1000000000x2|9|9", 3, 2, -1, "g"), (std::vector<double>{1, -1, -1, 2, 2, 2}));
  // 600 separators make 601 empty rows for a grid of one cell. Row 0 is empty, so the cell keeps
  // the fill value 7.
  EXPECT_EQ(rleDecodeGrid(std::string(600, '|'), 1, 1, 7, "g"), (std::vector<double>{7}));
  EXPECT_THROW(rleDecodeGrid("1|2|3x", 1, 1, 0, "g"), MapFormatError);  // a dropped row is still checked
}

TEST(MapSerializerTest, RejectsMalformedFiles) {
  struct Case {
    std::string text;
    std::string mentions;
  };
  // A sound 2 x 2 terrain, spliced into the cases that test another key, so that the terrain
  // cannot be what gets reported.
  const std::string ok = R"("terrain":"2x0|2x0")";
  // Each case pairs a text with a fragment its error message must contain. Row and entry numbers
  // count from 0: in "2x9|2x" the level 9 is repaired rather than refused, so the error names
  // height row 1. The last text is only spaces, one byte over the limit, and must be reported for
  // its length, not as bad JSON.
  const Case cases[] = {
      {"not json", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {R"({"terrain":"0"})", "meta"},
      {R"({"meta":{"size":4}})", "terrain"},
      {R"({"meta":{"size":"4"},)" + ok + "}", "whole number"},
      {R"({"meta":{"size":100000},)" + ok + "}", "outside 1-512"},
      {R"({"meta":{"size":0},)" + ok + "}", "outside 1-512"},
      {R"({"meta":{"size":2.5},)" + ok + "}", "whole number"},
      {R"({"meta":{"size":2},"terrain":7})", "string"},
      {R"({"meta":{"size":2},"terrain":"0,16|2x0"})", "value 16"},
      {R"({"meta":{"size":2},"terrain":"0,-1"})", "value -1"},
      {R"({"meta":{"size":2},"terrain":"0,2.5"})", "value 2.5"},
      {R"({"meta":{"size":2},"terrain":"0,3x"})", "terrain row 0"},
      {R"({"meta":{"size":2},)" + ok + R"(,"height":"2x9|2x"})", "height row 1"},
      {R"({"meta":{"size":2},)" + ok + R"(,"spawns":[[5,5]]})", "spawns[0] at (5, 5) lies outside"},
      {R"({"meta":{"size":2},)" + ok + R"(,"spawns":[["a",1]]})", "spawns[0]"},
      {R"({"meta":{"size":2},)" + ok + R"(,"goldMines":{"x":1}})", "\"goldMines\" must be a list"},
      {R"({"meta":{"size":2},)" + ok + R"(,"units":[{"t":"x","x":9,"y":0,"p":0}]})", "units[0] at (9, 0)"},
      {R"({"meta":{"size":2},)" + ok + R"(,"units":[7]})", "units[0] must be an object"},
      {R"({"meta":{"size":2},)" + ok + R"(,"resOverrides":{"gold":[[0,0,"lots"]]}})", "resOverrides.gold[0]"},
      {R"({"meta":{"size":2},)" + ok + R"(,"rules":[]})", "\"rules\" must be an object"},
      {std::string(100, '[') + std::string(100, ']'), "nests deeper"},
      {std::string(MAX_MAP_TEXT_BYTES + 1, ' '), "above the limit"},
  };
  for (const auto& c : cases) {
    // The message matters as well as the throw, so the exception is caught by hand. ADD_FAILURE
    // marks a text that loaded by mistake and lets the remaining cases run.
    try {
      deserializeMap(c.text);
      ADD_FAILURE() << "loaded: " << c.text;
    } catch (const MapFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what() << " / " << c.text;
    }
  }
}

TEST(MapSerializerTest, RunsOfNoneAndRunsPastTheRowLoad) {
  LoadedMap huge = load("huge_run.json");  // "1000000000x0" on an 8 x 8 map
  EXPECT_EQ(huge.tileMap.width(), 8);
  EXPECT_EQ(huge.tileMap.getTile(7, 0), static_cast<int>(Terrain::GRASS));

  LoadedMap m = deserializeMap(
      R"({"v":2,"meta":{"size":3},"terrain":"0x2,2,600x1|3x4,0x0,5x2|1|2","height":"0x1,3x9|1000x1"})");
  const TileMap& t = m.tileMap;
  // Row 0 skips its run of none, takes the 2 and clips 600 ones to two. Row 1 is full after 3x4,
  // so 5x2 adds nothing. Row 2 gives one value, and its other two tiles stay at 0, which is grass.
  const int expected[3][3] = {{2, 1, 1}, {4, 4, 4}, {1, 0, 0}};  // the fourth row is dropped
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(t.getTile(x, y), expected[y][x]) << x << "," << y;
  // Level 9 is clamped to 7. Both height checks use land tiles, because the water tile at (0, 0)
  // has its level settled separately.
  EXPECT_EQ(t.getCliffLevel(2, 0), 7);
  EXPECT_EQ(t.getCliffLevel(2, 1), 1);
}

TEST(MapSerializerTest, VersionOneCreepsMoveToTheCreepPlayer) {
  LoadedMap m = load("v1_creep_owner.json");
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.content.units[0]["p"], 0);
  // Only the entities owned by player 2 move. Owners 0 and 1 keep their numbers.
  EXPECT_EQ(m.content.units[1]["p"], CREEP_PLAYER_ID);
  EXPECT_EQ(m.content.units[2]["p"], 1);
  EXPECT_EQ(m.content.buildings[0]["p"], CREEP_PLAYER_ID);
  ASSERT_EQ(m.log.size(), 1u);
  EXPECT_EQ(m.log[0], "[MapSerializer] migrated 2 creep-owned entities from v1 (p:2) to p:8");
  // Written back it is a version-2 map and migrates nothing more.
  LoadedMap again = deserializeMap(rewrite(m));
  EXPECT_EQ(again.version, 2);
  EXPECT_TRUE(again.log.empty());
}

TEST(MapSerializerTest, LavaTouchingWaterIsLoggedThenRockedOnWrite) {
  LoadedMap m = load("lava_touching_water.json");
  ASSERT_EQ(m.log.size(), 1u);
  EXPECT_NE(m.log[0].find("Map has 2 lava/water contact tile(s) (first at 4,3)"), std::string::npos);
  // Reading only logs the contact and leaves the water in place. The tile becomes rock when the
  // map is written.
  EXPECT_EQ(m.tileMap.getTile(4, 3), static_cast<int>(Terrain::WATER));
  LoadedMap written = deserializeMap(rewrite(m));
  EXPECT_TRUE(written.log.empty());
  EXPECT_EQ(written.tileMap.getTile(4, 3), static_cast<int>(Terrain::ROCK));
}

TEST(MapSerializerTest, MissingBaseTerrainUsesDefaultBases) {
  LoadedMap m = load("no_base_terrain.json");
  TileMap& t = m.tileMap;
  EXPECT_EQ(t.baseAt(t.index(2, 2)), Terrain::GRASS);
  EXPECT_EQ(t.baseAt(t.index(3, 6)), Terrain::WATER);
  EXPECT_EQ(t.goldAmount(2, 2), DEFAULT_GOLD_AMOUNT);
  EXPECT_EQ(t.oilAmount(3, 6), OIL_PATCH_AMOUNT);
  // Taking the full amount empties the tile, which then turns into its base terrain. This shows
  // that the default base is really used, not just stored.
  t.mineGold(2, 2, DEFAULT_GOLD_AMOUNT);
  EXPECT_EQ(t.getTile(2, 2), static_cast<int>(Terrain::GRASS));
  // [x, y, 0, 0]: no recorded counts, so capacity counts the gold tiles.
  ASSERT_EQ(t.goldMineCenters.size(), 1u);
  EXPECT_FALSE(t.goldMineCenters[0].originalTileCount.has_value());
  // This runs after tile (2, 2) was mined out and became grass, so that tile is not one of the
  // eight gold tiles counted.
  EXPECT_EQ(t.getGoldMineTotal(2, 2).maxAmount, 8 * DEFAULT_GOLD_AMOUNT);
  EXPECT_EQ(t.goldMineCenters[0].variantId, pickGoldVariantForPosition(2, 2));
}

TEST(MapSerializerTest, BaseTerrainRowsLeaveMissingValuesGrass) {
  // Row 0 gives every base; row 1 gives one, row 2 none (the text has no third row).
  LoadedMap m = deserializeMap(
      R"({"v":2,"meta":{"size":4},"terrain":"2,7,8,3|2,7,8,1|7,2,4,3|4x0","baseTerrain":"1,2,1,1|1"})");
  const TileMap& t = m.tileMap;
  struct Case {
    int x, y;
    Terrain base;
  };
  // A short baseTerrain differs from an absent one. Here an oil tile without a value gets grass,
  // while a file with no baseTerrain key at all gives oil a water base.
  const Case cases[] = {
      {0, 0, Terrain::DIRT},  {1, 0, Terrain::WATER}, {3, 0, Terrain::DIRT},
      {0, 1, Terrain::DIRT},  {1, 1, Terrain::GRASS}, {2, 1, Terrain::GRASS},  // OIL, ROCK
      {3, 1, Terrain::GRASS}, {0, 2, Terrain::GRASS}, {1, 2, Terrain::GRASS},  // DIRT, OIL, WATER
      {2, 2, Terrain::GRASS},                                                   // GOLD
  };
  for (const auto& c : cases) EXPECT_EQ(t.baseAt(t.index(c.x, c.y)), c.base) << c.x << "," << c.y;
}

TEST(MapSerializerTest, HeightLayersAreRepairedOnLoad) {
  LoadedMap flat = load("zero_height_layer.json");
  EXPECT_FALSE(flat.tileMap.hasHeight());
  EXPECT_TRUE(flat.tileMap.bedDepth().empty());

  LoadedMap lake = load("lake_two_levels.json");
  const TileMap& t = lake.tileMap;
  for (int y = 2; y <= 5; ++y)
    for (int x = 2; x <= 5; ++x) EXPECT_EQ(t.getCliffLevel(x, y), 1) << x << "," << y;
  // Settling the lake to level 1 leaves the land at its own level 2.
  EXPECT_EQ(t.getCliffLevel(0, 0), 2);
  EXPECT_TRUE(t.rampMaskGrid().empty());  // its only ramp lay on the lake
  EXPECT_EQ(t.bedDepth().size(), 9u * 9u);
}

TEST(MapSerializerTest, WaterRampsAndFlatLakes) {
  // A 4 x 4 map with a lake in its lower right 2 x 2 tiles.
  const std::string head = R"({"v":2,"meta":{"size":4},"terrain":"4x0|4x0|2x0,2x2|2x0,2x2")";
  struct Case {
    const char* name;
    std::string layers;
    bool hasHeight;
    bool bed;
    std::vector<TilePoint> ramps;  // ramp tiles after loading; empty means no mask
  };
  // In the first case both ramps, (2, 2) and (3, 2), lie on the lake and go, and the mask goes
  // with them. In the second, (3, 2) is dropped and (0, 0) stays on land, even with no height
  // layer. For a lake with mixed levels the test asks only that its four tiles agree, not which
  // level they take.
  const Case cases[] = {
      {"ramps on water, all-zero levels", R"(,"height":"4x0|4x0|4x0|4x0","ramps":"4x0|4x0|2x0,2x1|4x0")", false,
       false, {}},
      {"ramps on water and land, no levels", R"(,"ramps":"1,3x0|4x0|3x0,1|4x0")", false, false, {{0, 0}}},
      {"lake at levels 1 and 0 on flat land", R"(,"height":"4x0|4x0|2x0,1,0|2x0,1,1")", true, true, {}},
      {"lake at level 1 on flat land", R"(,"height":"4x0|4x0|2x0,2x1|2x0,2x1")", true, true, {}},
      {"lake and land all at level 0", R"(,"height":"4x0|4x0|4x0|4x0")", false, false, {}},
  };
  for (const auto& c : cases) {
    const LoadedMap m = deserializeMap(head + c.layers + "}");
    const TileMap& t = m.tileMap;
    EXPECT_EQ(t.hasHeight(), c.hasHeight) << c.name;
    EXPECT_EQ(!t.bedDepth().empty(), c.bed) << c.name;
    if (c.hasHeight) {  // the lake shares one level
      for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x) EXPECT_EQ(t.getCliffLevel(x, y), t.getCliffLevel(2, 2)) << c.name;
    }
    std::vector<TilePoint> ramps;
    // Scans row by row, so the expected ramps must be listed by y first, then x.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        if (t.isRamp(x, y)) ramps.push_back({x, y});
    EXPECT_EQ(ramps, c.ramps) << c.name;
    EXPECT_EQ(t.rampMaskGrid().empty(), c.ramps.empty()) << c.name;
  }
}

TEST(MapSerializerTest, FlatMapKeepsItsVistaSeed) {
  LoadedMap flat = load("zero_height_layer.json");
  EXPECT_EQ(flat.tileMap.vistaSeed, 77);
  const std::string once = rewrite(flat);
  EXPECT_NE(once.find(R"("vistaSeed":77)"), std::string::npos);
  EXPECT_EQ(once.find("heightSeed"), std::string::npos);
  LoadedMap again = deserializeMap(once);
  EXPECT_EQ(again.tileMap.vistaSeed, 77);
  // The comparison is with the first rewrite, not the fixture, whose all-zero height layer is
  // dropped on load.
  EXPECT_EQ(rewrite(again), once);
}

TEST(MapSerializerTest, BridgesDerivedWhenAbsentFilteredWhenPresent) {
  LoadedMap absent = load("bridges_absent.json");
  EXPECT_EQ(absent.tileMap.bridgeLocations, (std::vector<TilePoint>{{7, 8}}));
  LoadedMap present = load("bridges_present.json");
  // The file's own list wins over the derived one: (6, 8) is kept here, although derivation in the
  // other fixture finds only (7, 8).
  EXPECT_EQ(present.tileMap.bridgeLocations, (std::vector<TilePoint>{{6, 8}, {7, 8}}));
}

// A map using every optional key the writer knows.
std::string richMap() {
  TileMap t(12, 12);
  for (int x = 0; x < 12; ++x) t.setTile(x, 9, Terrain::WATER);
  // Oil goes in after the water row, because a resource tile takes the terrain it covers as its
  // base. The same order puts dirt under the stone at (2, 2). The amounts 2500 and 37.5 differ
  // from fresh ones, so they are written as overrides.
  t.setTile(4, 9, Terrain::OIL, 2500.0);
  t.setTile(1, 1, Terrain::TREES, 37.5);
  t.setTile(2, 2, Terrain::DIRT);
  t.setTile(2, 2, Terrain::STONE);
  for (int y = 4; y <= 6; ++y)
    for (int x = 4; x <= 6; ++x) t.setTile(x, y, Terrain::GOLD);
  // The centre of the 3 x 3 gold block above, with its nine tiles recorded and a variant named
  // outright, so the writer has a variant to store.
  t.goldMineCenters.push_back({5, 5, 9.0, 10000.0, "seam_beams", false});
  t.oilPatchCenters.push_back({4, 9});
  // A plateau at level 2 with a ramp tile at level 1 beside it, climbing from 0 to 2. It lies well
  // away from the water in row 9, so settling water levels on load cannot disturb it.
  for (int y = 0; y < 3; ++y)
    for (int x = 8; x < 12; ++x) t.setCliffLevel(x, y, 2);
  t.setCliffLevel(7, 1, 1);
  t.setRamp(7, 1, true);
  t.setRamp(8, 1, true);
  t.heightSeed = -12345;
  t.vistaSeed = 99;
  t.vistaRockStyle = "ridges";
  t.bridgeLocations = {{3, 9}};
  // The quotes, line break and accented letter in the name make the round trip cover string
  // escaping. The size must equal that of the TileMap, since the reader sizes its grids from it.
  Json meta = {{"name", "Rich \"map\"\n\u00e9"}, {"desc", "all keys"}, {"mapType", "coastal"}, {"size", 12},
               {"biome", "grassland"}};
  MapContent c;
  c.buildings.push_back({{"t", "human_town_hall"}, {"x", 1}, {"y", 5}, {"p", 0}, {"hp", 0.25}});
  // A small number with an exponent checks number formatting: the text must hold 1.5e-7, where
  // printf would give 1.5e-07.
  c.units.push_back({{"t", "goblin_peon"}, {"x", 10}, {"y", 5}, {"p", 1}, {"fc", 1.5e-7}});
  c.critters.push_back({{"x", 3}, {"y", 3}, {"type", "sheep"}});
  c.doodads.push_back({{"typeId", "stump"}, {"x", 0}, {"y", 0}});
  MapExtras e;
  e.players = Json::array({{{"id", 0}, {"controller", "user"}, {"race", "human"}}});
  e.rules = {{"standardVictory", false}};
  e.triggers = {{"triggers", Json::array()}, {"vars", Json::object()}, {"regions", Json::array()}};
  return serializeMap(t, meta, c, {{1, 1}, {10, 10}}, e);
}

TEST(MapSerializerTest, WrittenMapRoundTripsByteForByte) {
  const std::string text = richMap();
  EXPECT_EQ(text.find("\"triggers\""), std::string::npos);  // all three lists empty
  EXPECT_NE(text.find(R"("fc":1.5e-7)"), std::string::npos);
  LoadedMap m = deserializeMap(text);
  EXPECT_EQ(m.tileMap.treeHealth(1, 1), 37.5);
  EXPECT_EQ(m.tileMap.oilAmount(4, 9), 2500);
  EXPECT_EQ(m.tileMap.baseAt(m.tileMap.index(2, 2)), Terrain::DIRT);
  EXPECT_TRUE(m.tileMap.isRamp(7, 1));
  EXPECT_EQ(m.tileMap.heightSeed, -12345);
  EXPECT_EQ(m.tileMap.vistaSeed, 99);
  EXPECT_EQ(m.tileMap.goldMineCenters[0].variantId, "seam_beams");
  EXPECT_EQ(rewrite(m), text);
}

TEST(MapSerializerTest, KeysAreWrittenInFormatOrder) {
  // Json must keep keys in the order they were read for this test to mean anything. Sorted keys
  // would fail it whatever the writer did.
  const Json doc = Json::parse(richMap());
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  // Not every empty list is left out: pools is written although the map has none, while the
  // equally empty mercCamps and groundItems are absent.
  const std::vector<std::string> expected = {"v",           "meta",   "terrain",      "spawns",   "goldMines",
                                             "oilPatches", "goldMineVariants", "baseTerrain", "ramps", "height",
                                             "resOverrides", "buildings", "units", "pools",   "critters",
                                             "doodads",    "bridges", "players", "rules"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(doc["resOverrides"]["tree"], Json::parse("[[1,1,37.5]]"));
  EXPECT_EQ(doc["resOverrides"]["oil"], Json::parse("[[4,9,2500]]"));
}

TEST(ResourceOverridesTest, OnlyAmountsThatDifferFromFresh) {
  TileMap t(3, 1);
  EXPECT_TRUE(collectResourceOverrides(t).is_null());
  // 10000 is the fresh amount of a gold tile, so this tile yields no override. The 77 beside it
  // does.
  t.setTile(0, 0, Terrain::GOLD, 10000.0);
  t.setTile(1, 0, Terrain::GOLD, 77.0);
  t.setTile(2, 0, Terrain::STONE, 5.0);
  const Json o = collectResourceOverrides(t);
  EXPECT_EQ(stringifyJson(o), R"({"gold":[[1,0,77]],"stone":[[2,0,5]]})");
  // The flat map is keyed by "x,y" alone and drops the resource name.
  EXPECT_EQ(resourceOverrideMap(o), (std::map<std::string, double>{{"1,0", 77}, {"2,0", 5}}));
  TileMap u(3, 1);
  u.setTile(1, 0, Terrain::GOLD);
  applyResourceOverrides(u, o);  // the stone entry lands on grass and is skipped
  EXPECT_EQ(u.goldAmount(1, 0), 77);
  EXPECT_EQ(u.stoneAmount(2, 0), 0);
}

}  // namespace
}  // namespace korvath::sim
