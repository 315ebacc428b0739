// The editor map file ("version": 1): full terrain grids and every editor-side record, from
// which the editor exports play maps. Read with the same caps and strictness as play maps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/map/map_json.h"
#include "sim/map/tile_map.h"

namespace korvath::sim {

inline constexpr int EDITOR_MAP_VERSION = 1;

struct EditorMap {
  std::string name;
  std::string description;
  std::string biome;
  TileMap tileMap{1, 1};
  std::vector<TilePoint> spawns;
  Json entities = Json::array();
  Json pools = Json::array();
  // Blocks kept as the editor wrote them; null or empty ones are not written.
  Json environment;
  Json tilesets;
  Json players;
  Json rules;
  Json triggers;
  Json defOverrides;
  Json scenes;
  Json groundItems;
  Json doodads;
};

std::string serializeEditorMap(const EditorMap& map);
// Throws MapFormatError when the text cannot be loaded.
EditorMap deserializeEditorMap(std::string_view text);
// The tile map of a parsed editor document.
TileMap restoreEditorTileMap(const Json& doc);

}  // namespace korvath::sim
