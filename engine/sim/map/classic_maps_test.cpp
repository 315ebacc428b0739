// The committed classic maps: each loads, writes back to the same bytes, reports the seat count
// its catalogue entry claims, gives every seat the same start resources and lets every start
// reach every other on foot.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "sim/map/height_step_rule.h"
#include "sim/map/map_analysis.h"
#include "sim/map/map_serializer.h"

namespace korvath::sim {
namespace {

// Taken from this source file's compile-time path, so the test reads the maps in the source tree,
// which must still be in place when it runs.
const std::filesystem::path MAPS_DIR = std::filesystem::path(__FILE__).parent_path() / "../../../client/maps";

// Binary mode leaves line endings untouched, which the byte-for-byte comparison below depends on.
// A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Distance from a start's town hall to the nearest tile of a terrain type (infinity when none),
// centre to centre. The 4 x 4 hall stands at (x - 2, y - 2), so its centre is the start tile's
// top-left corner, half a tile up and left of the start tile's centre.
double nearest(const TileMap& m, TilePoint s, Terrain t) {
  double best = INFINITY;
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x)
      if (m.getTile(x, y) == static_cast<int>(t)) best = std::min(best, std::hypot(x + 0.5 - s.x, y + 0.5 - s.y));
  return best;
}

// Breadth-first flood from one tile, returning one byte per tile, 1 where it arrived. A tile is
// marked when it is queued, not when it is taken out, so it enters the queue once and the loop
// ends.
std::vector<std::uint8_t> reachable(const TileMap& m, TilePoint from) {
  auto rule = HeightStepRule::forMap(m);
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(m.tileCount()), 0);
  std::deque<TilePoint> queue{from};
  seen[m.index(from.x, from.y)] = 1;
  while (!queue.empty()) {
    const TilePoint p = queue.front();
    queue.pop_front();
    for (const auto& d : DIRECTION_VECTORS) {
      const int x = p.x + d.x, y = p.y + d.y;
      if (!m.isWalkable(x, y) || seen[m.index(x, y)]) continue;
      // Without a height rule for this map, walkability alone decides.
      if (rule && !rule->canStep(p.x, p.y, x, y)) continue;
      seen[m.index(x, y)] = 1;
      queue.push_back({x, y});
    }
  }
  return seen;
}

TEST(ClassicMapsTest, CatalogueMapsArePlayableAndFair) {
  const Json index = Json::parse(readFile(MAPS_DIR / "classic" / "index.json"));
  ASSERT_GE(index.size(), 8u);
  std::set<int> seatCounts;
  std::set<std::string> types;
  for (const auto& entry : index) {
    const std::string id = entry["id"];
    SCOPED_TRACE(id);
    const std::string play = entry["play"];
    ASSERT_EQ(play.rfind("/maps/", 0), 0u);
    const std::string text = readFile(MAPS_DIR / play.substr(6));
    LoadedMap m = deserializeMap(text);
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(serializeMap(m.tileMap, m.meta, m.content, m.spawns, m.extras), text);

    const int seats = entry["players"];
    EXPECT_EQ(countMapSeats(text), seats);
    EXPECT_EQ(static_cast<int>(m.spawns.size()), seats);
    EXPECT_EQ(entry["size"], m.tileMap.width());
    EXPECT_GE(m.tileMap.width(), 64);
    EXPECT_LE(m.tileMap.width(), 192);
    seatCounts.insert(seats);
    types.insert(m.meta["mapType"].get<std::string>());

    // Two seats face each other across the centre: their town halls are point images, so the
    // starts (the halls' centre corners) add up to the map's size.
    if (seats == 2) {
      EXPECT_EQ(m.spawns[0].x + m.spawns[1].x, m.tileMap.width());
      EXPECT_EQ(m.spawns[0].y + m.spawns[1].y, m.tileMap.height());
    }

    const auto seen = reachable(m.tileMap, m.spawns[0]);
    for (const auto& s : m.spawns) EXPECT_TRUE(seen[m.tileMap.index(s.x, s.y)]) << s.x << "," << s.y;

    const bool naval = !m.tileMap.oilPatchCenters.empty();
    // An oil rig stands only on oil: every patch is the 2 x 2 of oil tiles at its top-left tile.
    for (const TilePoint& p : m.tileMap.oilPatchCenters)
      for (int y = p.y; y <= p.y + 1; ++y)
        for (int x = p.x; x <= p.x + 1; ++x)
          EXPECT_EQ(m.tileMap.getTile(x, y), static_cast<int>(Terrain::OIL)) << "oil patch " << p.x << "," << p.y;
    std::vector<Terrain> kinds = {Terrain::GOLD, Terrain::TREES, Terrain::STONE};
    if (naval) kinds.push_back(Terrain::OIL);
    for (Terrain t : kinds) {
      double lo = INFINITY, hi = 0;
      for (const auto& s : m.spawns) {
        const double d = nearest(m.tileMap, s, t);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      }
      EXPECT_LE(hi, t == Terrain::OIL ? 30 : 12) << "terrain " << static_cast<int>(t);
      EXPECT_LE(hi - lo, 1.5) << "terrain " << static_cast<int>(t);
    }
  }
  EXPECT_EQ(seatCounts, (std::set<int>{2, 3, 4, 6, 8}));
  for (const char* t : {"standard", "river", "coastal", "islands"}) EXPECT_TRUE(types.count(t)) << t;

  const Json featured = Json::parse(readFile(MAPS_DIR / "featured.json"));
  for (const auto& f : featured) {
    bool listed = false;
    for (const auto& entry : index) listed = listed || entry["play"] == f["play"];
    EXPECT_TRUE(listed) << f["play"];
  }
}

}  // namespace
}  // namespace korvath::sim
