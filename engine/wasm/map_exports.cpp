// Map exports of the engine module: read a play map, describe it, write it back, and hand out
// its grids for drawing (one buffer per grid).
//
// Every function catches and turns a failure into a result: text calls answer the boundary's
// result text {"ok": true, "value": ...} or {"ok": false, "error": "..."}, which the caller
// releases with korvath_result_free(); map handles are small positive integers (0 = failure,
// see korvath_map_last_error), and an unknown handle answers 0 or a null pointer.
#include <emscripten.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/map/map_info.h"
#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"
#include "sim/map/terrain_height.h"
#include "wasm/wasm_result.h"

namespace {

using korvath::sim::Json;

struct OpenMap {
  korvath::sim::LoadedMap map;
  std::vector<std::uint8_t> tiles;
  std::vector<std::uint8_t> levels;
  std::vector<float> cornerHeights;
};

std::string& lastError() {
  static std::string text;
  return text;
}

std::map<int, std::unique_ptr<OpenMap>>& openMaps() {
  static std::map<int, std::unique_ptr<OpenMap>> maps;
  return maps;
}

int& nextHandle() {
  static int next = 1;
  return next;
}

std::string_view view(const char* text, int length) {
  if (!text || length <= 0) return {};
  return std::string_view(text, static_cast<std::size_t>(length));
}

OpenMap* find(int handle) {
  auto it = openMaps().find(handle);
  return it == openMaps().end() ? nullptr : it->second.get();
}

}  // namespace

extern "C" {

// Describes a play map: {"info": {...}, "log": [...]} as the result value.
EMSCRIPTEN_KEEPALIVE char* korvath_map_info(const char* text, int length) {
  return korvath::wasm::guardJson([&] {
    korvath::sim::DescribedMap d = korvath::sim::describeMapText(view(text, length));
    Json value = Json::object();
    value["info"] = std::move(d.info);
    value["log"] = d.map.log;
    return nlohmann::json::parse(korvath::sim::stringifyJson(value));
  });
}

// The map as the writer writes it back, as the result value (a string).
EMSCRIPTEN_KEEPALIVE char* korvath_map_roundtrip(const char* text, int length) {
  return korvath::wasm::guardJson([&] {
    korvath::sim::LoadedMap m = korvath::sim::deserializeMap(view(text, length));
    return nlohmann::json(korvath::sim::serializeMap(m.tileMap, m.meta, m.content, m.spawns, m.extras));
  });
}

// Opens a map for drawing; 0 when it cannot be loaded.
EMSCRIPTEN_KEEPALIVE int korvath_map_open(const char* text, int length) {
  try {
    auto open = std::make_unique<OpenMap>();
    open->map = korvath::sim::deserializeMap(view(text, length));
    const auto& t = open->map.tileMap;
    open->tiles.resize(static_cast<std::size_t>(t.tileCount()));
    for (int i = 0; i < t.tileCount(); ++i) open->tiles[i] = static_cast<std::uint8_t>(t.tileAt(i));
    const auto& heights = open->map.tileMap.terrainHeight();
    open->levels = heights.levelTextureData();
    open->cornerHeights = heights.cornerHeightData();
    const int handle = nextHandle()++;
    openMaps()[handle] = std::move(open);
    lastError().clear();
    return handle;
  } catch (const std::exception& e) {
    lastError() = e.what();
    return 0;
  } catch (...) {
    lastError() = "map could not be read";
    return 0;
  }
}

EMSCRIPTEN_KEEPALIVE const char* korvath_map_last_error() { return lastError().c_str(); }

EMSCRIPTEN_KEEPALIVE void korvath_map_close(int handle) { openMaps().erase(handle); }

EMSCRIPTEN_KEEPALIVE int korvath_map_width(int handle) {
  OpenMap* m = find(handle);
  return m ? m->map.tileMap.width() : 0;
}

EMSCRIPTEN_KEEPALIVE int korvath_map_height(int handle) {
  OpenMap* m = find(handle);
  return m ? m->map.tileMap.height() : 0;
}

// Terrain value per tile, row-major, width * height bytes.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* korvath_map_tiles(int handle) {
  OpenMap* m = find(handle);
  return m ? m->tiles.data() : nullptr;
}

// Cliff level per tile, row-major, width * height bytes.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* korvath_map_levels(int handle) {
  OpenMap* m = find(handle);
  return m ? m->levels.data() : nullptr;
}

// Drawn height in pixels of every lattice corner, (width + 1) * (height + 1) floats.
EMSCRIPTEN_KEEPALIVE const float* korvath_map_corner_heights(int handle) {
  OpenMap* m = find(handle);
  return m ? m->cornerHeights.data() : nullptr;
}

}  // extern "C"
