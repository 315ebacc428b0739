/*
 * Reads editor map JSON from the testdata folder and checks the loaded values, the writer and the
 * error path. The first two tests load the same fixture, one to look at repaired fields and one to
 * write it back. The last works on inline texts, most of which must be refused.
 */
#include "sim/map/editor_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvath::sim {
namespace {

std::string fixture(const std::string& name) {
  // The folder comes from this source file's own path, so the working directory plays no part as
  // long as that path resolves. A file that cannot be opened gives an empty string.
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "testdata" / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EditorMapTest, ReadsAndRepairs) {
  const EditorMap e = deserializeEditorMap(fixture("editor_map.json"));
  const TileMap& t = e.tileMap;
  EXPECT_EQ(e.name, "Editor sample");
  EXPECT_EQ(t.width(), 4);
  EXPECT_EQ(t.getTile(1, 0), static_cast<int>(Terrain::GOLD));
  EXPECT_EQ(t.baseAt(t.index(1, 1)), Terrain::DIRT);
  EXPECT_EQ(t.goldAmount(3, 2), 1234);
  EXPECT_EQ(t.goldAmount(2, 2), 10000);
  EXPECT_EQ(t.treeHealth(0, 3), 100);
  ASSERT_EQ(t.goldMineCenters.size(), 1u);
  EXPECT_EQ(t.goldMineCenters[0].originalTileCount, 9);
  EXPECT_EQ(t.vistaMapType, "standard");  // unknown type replaced by the detected one
  EXPECT_EQ(t.vistaRockStyle, "");        // unknown style dropped
  EXPECT_EQ(t.vistaRockDensity, "dense");
  EXPECT_EQ(t.vistaSeed, 99);             // follows the height seed
  EXPECT_EQ(t.bridgeLocations, (std::vector<TilePoint>{{1, 3}}));
  // The two water tiles at levels 0 and 0 stay; the land keeps its levels.
  EXPECT_EQ(t.getCliffLevel(0, 0), 1);
  EXPECT_EQ(t.getCliffLevel(1, 3), 0);
  EXPECT_EQ(e.spawns.size(), 2u);
}

TEST(EditorMapTest, RoundTrip) {
  const EditorMap e = deserializeEditorMap(fixture("editor_map.json"));
  const std::string once = serializeEditorMap(e);
  const std::string twice = serializeEditorMap(deserializeEditorMap(once));
  // The second write is compared with the first, not with the fixture, because loading may repair
  // values and so change the text.
  EXPECT_EQ(once, twice);
  EXPECT_EQ(once.find("\"environment\""), std::string::npos);
}

TEST(EditorMapTest, RejectsMalformed) {
  // In order: no version, a width over the cap, an unknown terrain number, tiles as a string, a
  // mine centre outside the 2 x 1 map, and a run without a level.
  const char* bad[] = {
      R"({"width":4,"height":4})",
      R"({"version":1,"width":100000,"height":4})",
      R"({"version":1,"width":2,"height":1,"tiles":[[0,99]]})",
      R"({"version":1,"width":2,"height":1,"tiles":"0,0"})",
      R"({"version":1,"width":2,"height":1,"goldMineCenters":[{"x":7,"y":0}]})",
      R"({"version":1,"width":2,"height":1,"heightLayer":"2x"})",
  };
  for (const char* text : bad) EXPECT_THROW(deserializeEditorMap(text), MapFormatError) << text;
  // A long run is read as far as the map goes.
  const EditorMap longRun = deserializeEditorMap(R"({"version":1,"width":2,"height":1,"heightLayer":"1000000000x1"})");
  EXPECT_EQ(longRun.tileMap.getCliffLevel(1, 0), 1);
}

}  // namespace
}  // namespace korvath::sim
