/*
 * Builds a JSON description of a map: size, type, seats, mines, oil, bridges and terrain counts.
 * Seats are read from the raw document, the rest from the loaded map, so describeMapDocument runs
 * both steps and hands the results to describeMap.
 */
#include "sim/map/map_info.h"

#include <vector>

#include "sim/core/enums.h"
#include "sim/map/map_analysis.h"

namespace korvath::sim {

MapSeatSummary summarizeMapSeats(const Json& doc) {
  MapSeatSummary out;
  out.seatCount = countDocumentSeats(doc);
  // An empty choice means the seats show the map's own settings and the built-in fallbacks.
  out.seats = buildSeatsFromDocument(doc, SeatChoice{});
  return out;
}

DescribedMap describeMapDocument(Json doc) {
  // The seats must be read first, because the document is moved into the loader on the next step.
  const MapSeatSummary seats = summarizeMapSeats(doc);
  DescribedMap out;
  out.map = deserializeMapDocument(std::move(doc));
  out.info = describeMap(out.map, seats);
  return out;
}

DescribedMap describeMapText(std::string_view text) { return describeMapDocument(parseMapJson(text)); }

Json describeMap(const LoadedMap& m, const MapSeatSummary& summary) {
  const TileMap& t = m.tileMap;
  Json out = Json::object();
  out["width"] = t.width();
  out["height"] = t.height();
  const std::string detected = detectMapType(t);
  // The map's own tag wins, and the detected type is reported beside it so that a difference is
  // visible.
  out["mapType"] = t.vistaMapType.empty() ? detected : t.vistaMapType;
  out["detectedType"] = detected;
  out["seatCount"] = summary.seatCount;
  const auto& seats = summary.seats;
  Json list = Json::array();
  for (std::size_t i = 0; i < seats.size(); ++i) {
    Json s = Json::object();
    s["seat"] = i;
    // Seats pair with spawns by position; a seat beyond the last spawn gets no "start".
    if (i < m.spawns.size()) s["start"] = Json::array({m.spawns[i].x, m.spawns[i].y});
    s["kind"] = seats[i].kind;
    s["race"] = seats[i].race;
    s["team"] = seats[i].team;
    list.push_back(std::move(s));
  }
  out["seats"] = std::move(list);
  Json mines = Json::array();
  for (const auto& g : t.goldMineCenters) {
    const auto total = t.getGoldMineTotal(g.x, g.y);
    mines.push_back({{"x", g.x}, {"y", g.y}, {"variant", g.variantId}, {"gold", numberJson(total.amount)},
                     {"capacity", numberJson(total.maxAmount)}});
  }
  out["goldMines"] = std::move(mines);
  Json oil = Json::array();
  for (const auto& o : t.oilPatchCenters) oil.push_back(Json::array({o.x, o.y}));
  out["oilPatches"] = std::move(oil);
  Json bridges = Json::array();
  for (const auto& b : t.bridgeLocations) bridges.push_back(Json::array({b.x, b.y}));
  out["bridges"] = std::move(bridges);
  out["hasHeight"] = t.hasHeight();
  std::vector<int> counts(TERRAIN_COUNT, 0);
  // Tile values index counts directly, so each must be below TERRAIN_COUNT.
  for (int i = 0; i < t.tileCount(); ++i) ++counts[static_cast<int>(t.tileAt(i))];
  Json terrain = Json::object();
  // Terrains that do not occur are listed with 0. Each value below TERRAIN_COUNT needs a name,
  // since the result is dereferenced unchecked.
  for (int v = 0; v < TERRAIN_COUNT; ++v) terrain[std::string(*terrainName(v))] = counts[v];
  out["terrainCounts"] = std::move(terrain);
  return out;
}

}  // namespace korvath::sim
