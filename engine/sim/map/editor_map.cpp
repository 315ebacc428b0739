/*
 * Converts the editor's JSON map document to an EditorMap and back. deserializeEditorMap checks
 * the version, lets restoreEditorTileMap build the terrain and its records, then reads the texts,
 * the spawns and the blocks it keeps as raw JSON. The tile map comes first because spawns are
 * checked against its bounds. Broken grids, mines, oil patches and spawns raise MapFormatError,
 * while unusable optional values are skipped or replaced by a default. serializeEditorMap writes
 * the same fields and leaves out optional ones that hold nothing.
 */
#include "sim/map/editor_map.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/core/js_number.h"
#include "sim/map/map_analysis.h"
#include "sim/map/map_rle.h"
#include "sim/map/map_serializer.h"

namespace korvath::sim {
namespace {

// The accepted values for the two rock settings; any other text in the document is ignored and the
// map keeps what it had.
constexpr std::array<std::string_view, 9> ROCK_STYLES = {"none",     "ridges",      "mountains", "ravines", "boulders",
                                                        "outcrop", "wallcluster", "mixed",     "random"};
constexpr std::array<std::string_view, 3> ROCK_DENSITIES = {"sparse", "moderate", "dense"};

[[noreturn]] void fail(const std::string& message) { throw MapFormatError(message); }

// Returns a pointer into obj, valid only while that object lives unchanged, or null when the key
// is absent. A key holding JSON null still gives a pointer, so callers that care test for it.
const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string stringOr(const Json& doc, const char* key) {
  const Json* v = member(doc, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A coordinate from an optional field; false when absent or not a number.
bool readCoord(const Json* v, int& out) {
  if (!v) return false;
  auto n = jsonNumber(*v);
  // The limit keeps the cast within the range of int. Fractions are cut toward zero, so 3.9
  // becomes 3.
  if (!n || std::fabs(*n) > 1e9) return false;
  out = static_cast<int>(std::trunc(*n));
  return true;
}

// A missing or non-numeric size counts as 1, and so do 0 and small negatives, so the map has at
// least one tile. 64.7 becomes 64, but a size above the maximum is refused, not clamped.
int dimension(const Json& doc, const char* key) {
  const Json* v = member(doc, key);
  auto n = v ? jsonNumber(*v) : std::nullopt;
  if (!n) return 1;
  const double d = std::trunc(*n);
  if (d > MAX_MAP_SIZE) fail(std::string("\"") + key + "\" " + numberToString(d) + " is above " + std::to_string(MAX_MAP_SIZE));
  return std::max(1, static_cast<int>(d));
}

// A full [y][x] grid of terrain values; absent rows or cells keep the fallback (-1 = none).
std::vector<int> terrainRows(const Json* grid, int w, int h, const char* what) {
  std::vector<int> out(static_cast<std::size_t>(w) * h, -1);
  if (!grid || grid->is_null()) return out;
  if (!grid->is_array()) fail(std::string("\"") + what + "\" must be a list of rows");
  // Rows and cells beyond the map's own size are ignored, but a list longer than MAX_MAP_SIZE is
  // refused outright.
  if (grid->size() > static_cast<std::size_t>(MAX_MAP_SIZE)) fail(std::string("\"") + what + "\" has too many rows");
  for (std::size_t y = 0; y < grid->size() && y < static_cast<std::size_t>(h); ++y) {
    const Json& row = (*grid)[y];
    if (!row.is_array()) fail(std::string(what) + " row " + std::to_string(y) + " must be a list");
    if (row.size() > static_cast<std::size_t>(MAX_MAP_SIZE)) fail(std::string(what) + " row " + std::to_string(y) + " is too long");
    for (std::size_t x = 0; x < row.size() && x < static_cast<std::size_t>(w); ++x) {
      auto v = jsonNumber(row[x]);
      // The trunc comparison rejects fractions: 2.5 is an error and is not rounded to a
      // neighbouring type.
      if (!v || std::trunc(*v) != *v || !isTerrainValue(static_cast<int>(*v)))
        fail(std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
             ") is not one of the terrain types 0-15");
      out[y * w + x] = static_cast<int>(*v);
    }
  }
  return out;
}

std::vector<int> gridOf(const TileMap& m, bool base) {
  std::vector<int> v(static_cast<std::size_t>(m.tileCount()));
  for (int i = 0; i < m.tileCount(); ++i) v[i] = static_cast<int>(base ? m.baseAt(i) : m.tileAt(i));
  return v;
}

// The inverse of terrainRows: cell (3, 2) of a map 10 wide comes from index 23 and lands in row 2,
// position 3.
Json rowsJson(const std::vector<int>& g, int w, int h) {
  Json rows = Json::array();
  for (int y = 0; y < h; ++y) {
    Json row = Json::array();
    for (int x = 0; x < w; ++x) row.push_back(g[y * w + x]);
    rows.push_back(std::move(row));
  }
  return rows;
}

// False for null and for an empty list or object. Plain values count as content, even false or an
// empty string.
bool carries(const Json& v) { return !v.is_null() && !((v.is_array() || v.is_object()) && v.empty()); }

}  // namespace

// The order of steps matters: terrain goes in before the resource overrides, levels and ramps
// before the map type is detected, and the water levels are settled once everything else is
// loaded.
TileMap restoreEditorTileMap(const Json& doc) {
  if (!doc.is_object()) fail("editor map is not a JSON object");
  const int w = dimension(doc, "width");
  const int h = dimension(doc, "height");
  TileMap map(w, h);
  const std::vector<int> tiles = terrainRows(member(doc, "tiles"), w, h, "tiles");
  const std::vector<int> base = terrainRows(member(doc, "baseTerrain"), w, h, "baseTerrain");
  for (int i = 0; i < w * h; ++i) {
    // A missing cell becomes grass and a missing base copies the tile, so a TREES tile without a
    // base entry gets TREES as its base too.
    const Terrain t = tiles[i] < 0 ? Terrain::GRASS : static_cast<Terrain>(tiles[i]);
    map.setTile(i % w, i / w, t);
    map.setBaseTerrain(i % w, i / w, base[i] < 0 ? t : static_cast<Terrain>(base[i]));
  }
  if (const Json* ov = member(doc, "resOverrides")) applyResourceOverrides(map, *ov);

  // Absent and null both mean no records. Anything else that is not a list, or is too long,
  // throws.
  auto records = [&](const char* key) -> const Json* {
    const Json* v = member(doc, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_array() || v->size() > MAX_MAP_LIST_ENTRIES) fail(std::string("\"") + key + "\" must be a list");
    return v;
  };
  if (const Json* mines = records("goldMineCenters")) {
    for (std::size_t i = 0; i < mines->size(); ++i) {
      const Json& e = (*mines)[i];
      const Json* xs = e.is_object() ? member(e, "x") : nullptr;
      const Json* ys = e.is_object() ? member(e, "y") : nullptr;
      int x = 0, y = 0;
      // A bad mine record stops the load, unlike a bad bridge further down. The index in the
      // message points to the entry.
      if (!readCoord(xs, x) || !readCoord(ys, y) || !map.isInBounds(x, y))
        fail("goldMineCenters[" + std::to_string(i) + "] is not a tile of the map");
      GoldMineCenter c;
      c.x = x;
      c.y = y;
      // A count that is absent or not a number leaves the default of GoldMineCenter.
      if (const Json* v = member(e, "originalTileCount"); v && jsonNumber(*v)) c.originalTileCount = *jsonNumber(*v);
      if (const Json* v = member(e, "originalGoldPerTile"); v && jsonNumber(*v)) c.originalGoldPerTile = *jsonNumber(*v);
      c.variantId = stringOr(e, "variantId");
      map.goldMineCenters.push_back(std::move(c));
    }
  }
  if (const Json* oil = records("oilPatchCenters")) {
    for (std::size_t i = 0; i < oil->size(); ++i) {
      const Json& e = (*oil)[i];
      const Json* xs = e.is_object() ? member(e, "x") : nullptr;
      const Json* ys = e.is_object() ? member(e, "y") : nullptr;
      int x = 0, y = 0;
      if (!readCoord(xs, x) || !readCoord(ys, y) || !map.isInBounds(x, y))
        fail("oilPatchCenters[" + std::to_string(i) + "] is not a tile of the map");
      map.oilPatchCenters.push_back({x, y});
    }
  }
  if (const Json* layer = member(doc, "heightLayer"); layer && layer->is_string()) {
    const auto g = rleDecodeGrid(layer->get_ref<const std::string&>(), w, h, 0, "heightLayer");
    std::vector<std::uint8_t> levels(g.size());
    // Clamping comes before the narrowing cast; otherwise a level of 300 would wrap to 44 in eight
    // bits. Negative levels become 0.
    for (std::size_t i = 0; i < g.size(); ++i)
      levels[i] = static_cast<std::uint8_t>(std::clamp(std::trunc(g[i]), 0.0, static_cast<double>(MAX_CLIFF_LEVEL)));
    map.installLevels(std::move(levels));
  }
  if (const Json* layer = member(doc, "rampLayer"); layer && layer->is_string()) {
    const auto g = rleDecodeGrid(layer->get_ref<const std::string&>(), w, h, 0, "rampLayer");
    std::vector<std::uint8_t> ramps(g.size());
    // Any non-zero value marks a ramp, so the stored mask holds just 0 and 1.
    for (std::size_t i = 0; i < g.size(); ++i) ramps[i] = g[i] != 0 ? 1 : 0;
    map.installRamps(std::move(ramps));
  }
  if (const Json* v = member(doc, "heightSeed"); v && jsonNumber(*v)) map.heightSeed = toInt32(*jsonNumber(*v));
  // Without a usable vistaSeed the map takes heightSeed, which is why that one is read first. If
  // both are missing, both stay as they were.
  if (const Json* v = member(doc, "vistaSeed"); v && jsonNumber(*v)) map.vistaSeed = toInt32(*jsonNumber(*v));
  else map.vistaSeed = map.heightSeed;
  const std::string type = stringOr(doc, "mapType");
  map.vistaMapType = type;
  // A missing or unknown type is worked out from the map, so this has to wait until terrain,
  // levels and ramps are in place.
  if (!isKnownMapType(type)) map.vistaMapType = detectMapType(map);
  const std::string style = stringOr(doc, "vistaRockStyle");
  if (std::find(ROCK_STYLES.begin(), ROCK_STYLES.end(), style) != ROCK_STYLES.end()) map.vistaRockStyle = style;
  const std::string density = stringOr(doc, "vistaRockDensity");
  if (std::find(ROCK_DENSITIES.begin(), ROCK_DENSITIES.end(), density) != ROCK_DENSITIES.end())
    map.vistaRockDensity = density;
  if (const Json* bridges = records("bridgeLocations")) {
    for (const auto& e : *bridges) {
      // Bridges are read leniently: an entry that is no object, lacks a coordinate or lies off the
      // map is dropped without an error.
      if (!e.is_object()) continue;
      const Json* xs = member(e, "x");
      const Json* ys = member(e, "y");
      int x = 0, y = 0;
      if (readCoord(xs, x) && readCoord(ys, y) && map.isInBounds(x, y)) map.bridgeLocations.push_back({x, y});
    }
  }
  settleWaterLevels(map);
  // Reset at the very end, so the edits made while loading do not show and a restored map starts
  // at version 0.
  map.terrainVersion = 0;
  return map;
}

EditorMap deserializeEditorMap(std::string_view text) {
  const Json doc = parseMapJson(text);
  if (!doc.is_object()) fail("editor map is not a JSON object");
  const Json* version = member(doc, "version");
  // A version that is missing, not a number or a different number fails alike, because an empty
  // optional does not equal the expected value.
  if (!version || jsonNumber(*version) != std::optional<double>(EDITOR_MAP_VERSION))
    fail("editor map has no \"version\": 1");
  EditorMap out;
  out.tileMap = restoreEditorTileMap(doc);
  out.name = stringOr(doc, "name");
  out.description = stringOr(doc, "description");
  out.biome = stringOr(doc, "biome");
  // A "spawns" value that is not a list is ignored, but a bad entry inside a list stops the load.
  if (const Json* s = member(doc, "spawns"); s && s->is_array()) {
    if (s->size() > MAX_MAP_LIST_ENTRIES) fail("\"spawns\" has too many entries");
    for (std::size_t i = 0; i < s->size(); ++i) {
      const Json& e = (*s)[i];
      // Both {"x": 4, "y": 7} and [4, 7] give tile (4, 7); saving writes the object form. Any
      // other shape leaves the pointers null, and readCoord then fails.
      const Json* xs = e.is_object() ? member(e, "x") : (e.is_array() && e.size() >= 2 ? &e[0] : nullptr);
      const Json* ys = e.is_object() ? member(e, "y") : (e.is_array() && e.size() >= 2 ? &e[1] : nullptr);
      int x = 0, y = 0;
      if (!readCoord(xs, x) || !readCoord(ys, y) || !out.tileMap.isInBounds(x, y))
        fail("spawns[" + std::to_string(i) + "] is not a tile of the map");
      out.spawns.push_back({x, y});
    }
  }
  // An absent key leaves the EditorMap default. An explicit null is copied over it, so a null
  // "entities" or "pools" fails the list checks below.
  auto copy = [&](const char* key, Json& into) {
    if (const Json* v = member(doc, key)) into = *v;
  };
  copy("entities", out.entities);
  copy("pools", out.pools);
  if (!out.entities.is_array()) fail("\"entities\" must be a list");
  if (!out.pools.is_array()) fail("\"pools\" must be a list");
  // From here on the blocks are taken as they stand, with no check of their content.
  copy("environment", out.environment);
  copy("tilesets", out.tilesets);
  copy("players", out.players);
  copy("rules", out.rules);
  copy("triggers", out.triggers);
  copy("defOverrides", out.defOverrides);
  copy("scenes", out.scenes);
  copy("groundItems", out.groundItems);
  copy("doodads", out.doodads);
  return out;
}

std::string serializeEditorMap(const EditorMap& e) {
  const TileMap& m = e.tileMap;
  const int w = m.width();
  const int h = m.height();
  Json doc = Json::object();
  doc["version"] = EDITOR_MAP_VERSION;
  doc["name"] = e.name;
  doc["description"] = e.description;
  doc["width"] = w;
  doc["height"] = h;
  doc["biome"] = e.biome;
  doc["tiles"] = rowsJson(gridOf(m, false), w, h);
  doc["baseTerrain"] = rowsJson(gridOf(m, true), w, h);
  Json mines = Json::array();
  for (const auto& c : m.goldMineCenters) {
    Json r = Json::object();
    r["x"] = c.x;
    r["y"] = c.y;
    // Tests whether a count is present, not its value, so a count of 0 is still written.
    if (c.originalTileCount) r["originalTileCount"] = numberJson(*c.originalTileCount);
    if (c.originalGoldPerTile) r["originalGoldPerTile"] = numberJson(*c.originalGoldPerTile);
    if (!c.variantId.empty()) r["variantId"] = c.variantId;
    mines.push_back(std::move(r));
  }
  doc["goldMineCenters"] = std::move(mines);
  Json oil = Json::array();
  for (const auto& o : m.oilPatchCenters) oil.push_back(Json{{"x", o.x}, {"y", o.y}});
  doc["oilPatchCenters"] = std::move(oil);
  Json overrides = collectResourceOverrides(m);
  // With no overrides the collector's null becomes an empty object, so the key is present either
  // way.
  doc["resOverrides"] = overrides.is_null() ? Json::object() : overrides;
  Json spawns = Json::array();
  for (const auto& s : e.spawns) spawns.push_back(Json{{"x", s.x}, {"y", s.y}});
  doc["spawns"] = std::move(spawns);
  // Anything but a list is written as an empty one, because loading refuses other types for these
  // two keys.
  doc["entities"] = e.entities.is_array() ? e.entities : Json::array();
  doc["pools"] = e.pools.is_array() ? e.pools : Json::array();
  // Follows the same rule as loading: a known type is kept and any other is replaced by the
  // detected one.
  doc["mapType"] = isKnownMapType(m.vistaMapType) ? m.vistaMapType : detectMapType(m);
  bool anyLevel = false, anyRamp = false;
  // A layer is written only if some tile is non-zero, so a flat map carries neither key and
  // loading then skips the install step.
  for (auto v : m.cliffLevelGrid()) anyLevel = anyLevel || v != 0;
  for (auto v : m.rampMaskGrid()) anyRamp = anyRamp || v != 0;
  if (anyLevel) doc["heightLayer"] = rleEncodeGrid(std::vector<int>(m.cliffLevelGrid().begin(), m.cliffLevelGrid().end()), w, h);
  if (anyRamp) doc["rampLayer"] = rleEncodeGrid(std::vector<int>(m.rampMaskGrid().begin(), m.rampMaskGrid().end()), w, h);
  // Seeds are tested for presence too, so a seed of 0 survives a save and reload.
  if (m.heightSeed) doc["heightSeed"] = *m.heightSeed;
  if (m.vistaSeed) doc["vistaSeed"] = *m.vistaSeed;
  if (!m.vistaRockStyle.empty()) doc["vistaRockStyle"] = m.vistaRockStyle;
  if (!m.vistaRockDensity.empty()) doc["vistaRockDensity"] = m.vistaRockDensity;
  if (!m.bridgeLocations.empty()) {
    Json b = Json::array();
    for (const auto& p : m.bridgeLocations) b.push_back(Json{{"x", p.x}, {"y", p.y}});
    doc["bridgeLocations"] = std::move(b);
  }
  // The table points into e and copies nothing until a block is written. Blocks that are null or
  // empty get no key, and loading then falls back to their defaults.
  const std::pair<const char*, const Json*> blocks[] = {
      {"environment", &e.environment}, {"tilesets", &e.tilesets},   {"players", &e.players},
      {"rules", &e.rules},             {"triggers", &e.triggers},   {"defOverrides", &e.defOverrides},
      {"scenes", &e.scenes},           {"groundItems", &e.groundItems}, {"doodads", &e.doodads}};
  for (const auto& [key, value] : blocks)
    if (carries(*value)) doc[key] = *value;
  return stringifyJson(doc);
}

}  // namespace korvath::sim
