// The play map file: a compact JSON document with row-encoded grids ("v": 2).
//
// serializeMap writes every key in a fixed order, optional keys only when they carry something,
// so a map read from a file this writer produced writes back byte for byte. deserializeMap
// treats its text as outside input: sizes, run lengths, nesting, terrain values and every
// coordinate that indexes a grid are checked, and a file that breaks a rule throws
// MapFormatError with a message naming the fault ("cannot be loaded"). Out-of-range values the
// format repairs by itself (levels clamped, ramps to 0/1, bad bridges and doodads dropped,
// version-1 creep owners migrated) are repaired silently; log lines go to `log`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/map/map_json.h"
#include "sim/map/tile_map.h"

namespace korvath::sim {

inline constexpr int PLAY_MAP_VERSION = 2;
// Largest number of entries accepted in any list of a map file (entities, mines, spawns, ...).
inline constexpr std::size_t MAX_MAP_LIST_ENTRIES = 65536;

// Pre-placed content, kept as the file's own records (the match assembly reads them).
struct MapContent {
  Json buildings = Json::array();
  Json units = Json::array();
  Json pools = Json::array();
  Json mercCamps = Json::array();
  Json critters = Json::array();
  Json groundItems = Json::array();
  Json doodads = Json::array();
};

struct MapExtras {
  Json players;  // null when absent
  Json rules;
  Json triggers;
  Json defOverrides;
};

struct LoadedMap {
  TileMap tileMap{1, 1};
  Json meta = Json::object();
  MapContent content;
  std::vector<TilePoint> spawns;
  MapExtras extras;
  int version = 1;
  std::vector<std::string> log;  // "[MapSerializer] ..." lines
};

// Throws MapFormatError when the text cannot be loaded.
LoadedMap deserializeMap(std::string_view text);
// The same from a document already parsed with parseMapJson, which the reader takes over (its
// content moves into the result), so a caller that peeks into the document first parses once.
LoadedMap deserializeMapDocument(Json doc);

// Writes the play map. Water orthogonally next to lava is turned into ROCK first (up to eight
// rounds), which changes `map`.
std::string serializeMap(TileMap& map, const Json& meta, const MapContent& content, const std::vector<TilePoint>& spawns,
                         const MapExtras& extras);

// Resource helpers.
double defaultResourceAmount(Terrain t);
Terrain defaultBaseTerrain(Terrain t);
void stampTileResources(TileMap& map, int x, int y, Terrain t, std::optional<double> amount = std::nullopt);
// {"tree": [[x, y, amount], ...], ...} for tiles whose amount differs from the fresh one; null
// when there is none.
Json collectResourceOverrides(const TileMap& map);
// Applies an overrides object; throws MapFormatError on malformed entries.
void applyResourceOverrides(TileMap& map, const Json& overrides);
std::map<std::string, double> resourceOverrideMap(const Json& overrides);

// Steps 5 of reading (water levels, then the water bed), shared with the editor format.
void settleWaterLevels(TileMap& map);

}  // namespace korvath::sim
