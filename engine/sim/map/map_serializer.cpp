/*
 * Converts play maps between JSON text and a LoadedMap, in both directions. Reading checks the
 * document and fills the TileMap in a fixed order, from size and terrain through levels and water
 * to resource amounts, mines, bridges and content, because later steps look at tiles that earlier
 * ones set. Writing leaves out what the reader can derive again, such as default ground and
 * default resource amounts, so the two sides must agree on those defaults. Badly formed input
 * mostly ends in a MapFormatError, but a few lists drop bad entries instead. Reading uses up its
 * document, and writing may change the map it is given.
 */
#include "sim/map/map_serializer.h"

#include <cmath>

#include "sim/core/js_number.h"
#include "sim/map/bridges.h"
#include "sim/map/map_analysis.h"
#include "sim/map/map_rle.h"
#include "sim/map/water_ops.h"

namespace korvath::sim {
namespace {

constexpr const char* LOG_PREFIX = "[MapSerializer] ";

// Ties a key of "resOverrides" to the terrain whose tiles those entries describe.
struct ResourceKind {
  const char* key;
  Terrain terrain;
};
// The order here is the order in which collectResourceOverrides writes the keys, so changing it
// changes the text of saved maps.
constexpr ResourceKind RESOURCE_KINDS[] = {
    {"tree", Terrain::TREES}, {"gold", Terrain::GOLD}, {"stone", Terrain::STONE}, {"oil", Terrain::OIL}};

// Callers dereference optionals and pointers right after a failed check has called this, so it
// must never return.
[[noreturn]] void fail(const std::string& message) { throw MapFormatError(message); }

std::string sizeText(const TileMap& m) { return std::to_string(m.width()) + "x" + std::to_string(m.height()); }

// Null means the key is missing; a key holding a JSON null gives a pointer to that null. The
// pointer leads into obj, and since ordered_json keeps its members in a vector, adding or erasing
// a key can leave it dangling.
const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A list field: absent gives null; present must be an array within the entry cap.
const Json* listField(const Json& doc, const char* key) {
  const Json* v = member(doc, key);
  if (!v) return nullptr;
  // A JSON null is refused here too: only a missing key counts as absent.
  if (!v->is_array()) fail(std::string("\"") + key + "\" must be a list");
  if (v->size() > MAX_MAP_LIST_ENTRIES)
    fail(std::string("\"") + key + "\" has " + std::to_string(v->size()) + " entries, above the limit of " +
         std::to_string(MAX_MAP_LIST_ENTRIES));
  return v;
}

// As member, but the caller may change the value or move it out.
Json* mutableMember(Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A list field that the reader takes over (checked as listField does).
Json* takeList(Json& doc, const char* key) { return listField(doc, key) ? mutableMember(doc, key) : nullptr; }

const Json* objectField(const Json& doc, const char* key) {
  // Unlike listField, a JSON null counts as absent here, and there is no cap on the number of
  // entries.
  const Json* v = member(doc, key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_object()) fail(std::string("\"") + key + "\" must be an object");
  return v;
}

// The checks run on the const view first; the caller then moves the value out, which leaves a null
// under the key and keeps the other members in place.
Json* takeObject(Json& doc, const char* key) { return objectField(doc, key) ? mutableMember(doc, key) : nullptr; }

// A coordinate: a finite number, truncated.
std::optional<int> coord(const Json& v) {
  auto n = jsonNumber(v);
  // The bound keeps the cast to int in range. Truncation goes towards zero, so 3.9 becomes 3 and
  // -0.5 becomes 0, which is inside the map.
  if (!n || std::fabs(*n) > 1e9) return std::nullopt;
  return static_cast<int>(std::trunc(*n));
}

// A coordinate from an optional field; false when absent or not a number.
bool readCoord(const Json* v, int& out) {
  // Follows the same rule as coord, and leaves out untouched when it returns false.
  if (!v) return false;
  auto n = jsonNumber(*v);
  if (!n || std::fabs(*n) > 1e9) return false;
  out = static_cast<int>(std::trunc(*n));
  return true;
}

// [x, y, ...] inside the map, or an error naming the entry.
TilePoint pointEntry(const Json& e, const TileMap& map, const std::string& what) {
  // Elements after the second are ignored here, which lets a gold mine entry with its two extra
  // counts pass through the same check.
  if (!e.is_array() || e.size() < 2) fail(what + " must be a list [x, y, ...]");
  auto x = coord(e[0]);
  auto y = coord(e[1]);
  if (!x || !y) fail(what + " has a coordinate that is not a number");
  if (!map.isInBounds(*x, *y))
    fail(what + " at (" + std::to_string(*x) + ", " + std::to_string(*y) + ") lies outside the " + sizeText(map) +
         " map");
  return {*x, *y};
}

// Gives the tiles, or the ground under them when base is set, in tile index order as the ints
// rleEncodeGrid takes.
std::vector<int> terrainGrid(const TileMap& map, bool base) {
  std::vector<int> out(static_cast<std::size_t>(map.tileCount()));
  for (int i = 0; i < map.tileCount(); ++i) out[i] = static_cast<int>(base ? map.baseAt(i) : map.tileAt(i));
  return out;
}

// The problem text brings its own leading space: key "units", index 4 and " must be an object"
// give "units[4] must be an object".
[[noreturn]] void failEntity(const char* key, std::size_t i, const std::string& problem) {
  fail(std::string(key) + "[" + std::to_string(i) + "]" + problem);
}

// The entries' messages are built only on failure: this loop runs over every pre-placed entity.
void checkEntities(const Json& list, const TileMap& map, const char* key) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& e = list[i];
    if (!e.is_object()) failEntity(key, i, " must be an object");
    // The type id only has to be a string; whether such a type exists is not checked here.
    const Json* t = member(e, "t");
    if (!t || !t->is_string()) failEntity(key, i, " has no type id \"t\"");
    const Json* x = member(e, "x");
    const Json* y = member(e, "y");
    int cx = 0, cy = 0;
    if (!readCoord(x, cx) || !readCoord(y, cy)) failEntity(key, i, " has no numeric position");
    if (!map.isInBounds(cx, cy))
      failEntity(key, i,
                 " at (" + std::to_string(cx) + ", " + std::to_string(cy) + ") lies outside the " + sizeText(map) +
                     " map");
    // The owner may be missing, but a field that is present must hold a number, so a null is
    // refused.
    const Json* p = member(e, "p");
    if (p && !jsonNumber(*p)) failEntity(key, i, " has an owner \"p\" that is not a number");
  }
}

// Tells whether a section has content worth writing; a missing member, a plain value and an empty
// container all count as nothing.
bool nonEmptyMember(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v && (v->is_array() || v->is_object()) && !v->empty();
}

}  // namespace

// collectResourceOverrides leaves out amounts equal to these, so they must match what setTile
// gives a fresh tile, or an amount left out would load back as a different one.
double defaultResourceAmount(Terrain t) {
  switch (t) {
    case Terrain::TREES: return DEFAULT_TREE_HEALTH;
    case Terrain::GOLD: return DEFAULT_GOLD_AMOUNT;
    case Terrain::STONE: return DEFAULT_STONE_AMOUNT;
    case Terrain::OIL: return OIL_PATCH_AMOUNT;
    case Terrain::ROCK: return DEFAULT_ROCK_HEALTH;
    default: return 0;
  }
}

// The reader uses this ground when a file has no "baseTerrain", and serializeMap leaves the field
// out when every tile matches it. A changed case here therefore changes the ground of maps saved
// without the field.
Terrain defaultBaseTerrain(Terrain t) {
  switch (t) {
    case Terrain::TREES:
    case Terrain::GOLD:
    case Terrain::STONE:
    case Terrain::TREE_STUMP:
      return Terrain::GRASS;
    case Terrain::OIL:
      return Terrain::WATER;
    default:
      return t;
  }
}

void stampTileResources(TileMap& map, int x, int y, Terrain t, std::optional<double> amount) {
  if (!map.isInBounds(x, y)) return;
  // The ground is read before setTile and put back after it, so the stamp keeps what lay under the
  // tile whatever setTile does to it.
  const Terrain base = map.baseAt(map.index(x, y));
  map.setTile(x, y, t);
  map.setBaseTerrain(x, y, base);
  // A missing or non-finite amount falls back to the default of the new terrain.
  map.setResourceAmount(x, y, amount && std::isfinite(*amount) ? *amount : defaultResourceAmount(t));
}

// Scans the map once per resource kind, row by row, and lists the tiles whose amount is not the
// default. With a default other than 120, a gold tile at (3, 5) holding 120 gives
// "gold":[[3,5,120]].
Json collectResourceOverrides(const TileMap& map) {
  Json out = Json::object();
  for (const auto& kind : RESOURCE_KINDS) {
    Json list = Json::array();
    for (int y = 0; y < map.height(); ++y) {
      for (int x = 0; x < map.width(); ++x) {
        if (map.getTile(x, y) != static_cast<int>(kind.terrain)) continue;
        const double amount = map.resourceAmount(x, y);
        if (amount != defaultResourceAmount(kind.terrain)) list.push_back(Json::array({x, y, numberJson(amount)}));
      }
    }
    if (!list.empty()) out[kind.key] = std::move(list);
  }
  // The result is null instead of an empty object, which tells serializeMap to write no field.
  return out.empty() ? Json() : out;
}

void applyResourceOverrides(TileMap& map, const Json& overrides) {
  if (overrides.is_null()) return;
  if (!overrides.is_object()) fail("\"resOverrides\" must be an object");
  for (const auto& kind : RESOURCE_KINDS) {
    const Json* list = listField(overrides, kind.key);
    if (!list) continue;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Json& e = (*list)[i];
      const std::string what = std::string("resOverrides.") + kind.key + "[" + std::to_string(i) + "]";
      if (!e.is_array() || e.size() < 3) fail(what + " must be a list [x, y, amount]");
      auto x = coord(e[0]);
      auto y = coord(e[1]);
      auto amount = jsonNumber(e[2]);
      if (!x || !y || !amount) fail(what + " holds a value that is not a number");
      // Zero is accepted, so a resource tile can be stored as used up.
      if (*amount < 0) fail(what + " has a negative amount");
      // A well-formed entry that lies off the map, or whose tile now has another terrain, is
      // skipped without an error. This keeps an amount from landing on a tile of the wrong kind.
      if (!map.isInBounds(*x, *y) || map.getTile(*x, *y) != static_cast<int>(kind.terrain)) continue;
      map.setResourceAmount(*x, *y, *amount);
    }
  }
}

// A lenient reading that needs no map: malformed entries are skipped and positions are not checked
// against any size. The key is "x,y", so [3, 5, 120] is stored as 120 under "3,5". When a position
// comes twice, even under two kinds, the later entry wins.
std::map<std::string, double> resourceOverrideMap(const Json& overrides) {
  std::map<std::string, double> out;
  if (!overrides.is_object()) return out;
  for (const auto& kind : RESOURCE_KINDS) {
    const Json* list = member(overrides, kind.key);
    if (!list || !list->is_array()) continue;
    for (const auto& e : *list) {
      if (!e.is_array() || e.size() < 3) continue;
      auto x = coord(e[0]);
      auto y = coord(e[1]);
      auto amount = jsonNumber(e[2]);
      if (x && y && amount) out[std::to_string(*x) + "," + std::to_string(*y)] = *amount;
    }
  }
  return out;
}

void settleWaterLevels(TileMap& map) {
  // Surface levels are normalized first, because computeBedDepth and applyWaterBed then work on
  // the map as that step left it.
  normalizeWaterSurfaceLevels(map);
  if (map.hasHeight()) applyWaterBed(map, computeBedDepth(map));
  else applyWaterBed(map, std::nullopt);
}

LoadedMap deserializeMap(std::string_view text) { return deserializeMapDocument(parseMapJson(text)); }

LoadedMap deserializeMapDocument(Json doc) {
  if (!doc.is_object()) fail("map text is not a JSON object");
  // This pointer into doc stays valid to the end, since values are moved out of doc below but no
  // key is added or erased.
  Json* meta = mutableMember(doc, "meta");
  if (!meta || !meta->is_object()) fail("map has no \"meta\" object");
  const Json* sizeField = member(*meta, "size");
  if (!sizeField) fail("map has no \"meta.size\"");
  auto size = jsonNumber(*sizeField);
  // 64.0 passes and 64.5 does not. Both this and the range check come before the cast to int and
  // before any grid is allocated, which bounds a map to 512 x 512 = 262144 tiles.
  if (!size || std::trunc(*size) != *size) fail("\"meta.size\" must be a whole number");
  if (*size < 1 || *size > MAX_MAP_SIZE)
    fail("\"meta.size\" " + numberToString(*size) + " is outside 1-" + std::to_string(MAX_MAP_SIZE));
  const Json* terrain = member(doc, "terrain");
  if (!terrain) fail("map has no \"terrain\"");
  if (!terrain->is_string()) fail("\"terrain\" must be a string of encoded rows");

  LoadedMap out;
  const int n = static_cast<int>(*size);
  out.tileMap = TileMap(n, n);
  TileMap& map = out.tileMap;

  // Style fields that are not strings are ignored, not refused, and the map keeps its own
  // defaults.
  if (const Json* t = member(*meta, "mapType"); t && t->is_string()) map.vistaMapType = t->get<std::string>();
  if (const Json* s = member(*meta, "rockStyle"); s && s->is_string()) map.vistaRockStyle = s->get<std::string>();
  if (const Json* s = member(*meta, "rockDensity"); s && s->is_string()) map.vistaRockDensity = s->get<std::string>();
  const Json* hs = member(*meta, "heightSeed");
  const Json* vs = member(*meta, "vistaSeed");
  if (hs && jsonNumber(*hs)) map.heightSeed = toInt32(*jsonNumber(*hs));
  // The vista seed is its own field when the file carries it; otherwise it follows the height seed.
  if (vs && jsonNumber(*vs)) map.vistaSeed = toInt32(*jsonNumber(*vs));
  else if (map.heightSeed) map.vistaSeed = map.heightSeed;

  // Terrain and base terrain.
  const std::vector<double> tiles = rleDecodeGrid(terrain->get_ref<const std::string&>(), n, n, 0, "terrain");
  // Tiles are in row order, so for n = 64 index 130 is (2, 2). All terrain is set before the base
  // terrain, because the fallback below reads tileAt.
  for (int i = 0; i < n * n; ++i) {
    const double v = tiles[i];
    if (std::trunc(v) != v || !isTerrainValue(static_cast<int>(v)))
      fail("terrain at (" + std::to_string(i % n) + ", " + std::to_string(i / n) + ") has value " + numberToString(v) +
           ", not one of the terrain types 0-15");
    map.setTile(i % n, i / n, static_cast<Terrain>(static_cast<int>(v)));
  }
  if (const Json* base = member(doc, "baseTerrain")) {
    if (!base->is_string()) fail("\"baseTerrain\" must be a string of encoded rows");
    // Decoded like the terrain: values the rows leave out stay GRASS.
    const std::vector<double> grid = rleDecodeGrid(base->get_ref<const std::string&>(), n, n,
                                                   static_cast<double>(Terrain::GRASS), "baseTerrain");
    for (int i = 0; i < n * n; ++i) {
      const double v = grid[i];
      if (std::trunc(v) != v || !isTerrainValue(static_cast<int>(v)))
        fail("baseTerrain at (" + std::to_string(i % n) + ", " + std::to_string(i / n) + ") has value " +
             numberToString(v) + ", not one of the terrain types 0-15");
      map.setBaseTerrain(i % n, i / n, static_cast<Terrain>(static_cast<int>(v)));
    }
  } else {
    // Without the field each tile gets the ground its terrain implies: GRASS under TREES, WATER
    // under OIL, and ROCK under ROCK.
    for (int i = 0; i < n * n; ++i) map.setBaseTerrain(i % n, i / n, defaultBaseTerrain(map.tileAt(i)));
  }

  // Cliff levels and ramps.
  if (const Json* h = member(doc, "height")) {
    if (!h->is_string()) fail("\"height\" must be a string of encoded rows");
    const std::vector<double> grid = rleDecodeGrid(h->get_ref<const std::string&>(), n, n, 0, "height");
    // Levels are forced into range, not refused: 2.7 becomes 2, -1 becomes 0, and anything above
    // MAX_CLIFF_LEVEL becomes that level.
    std::vector<std::uint8_t> levels(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i)
      levels[i] = static_cast<std::uint8_t>(std::clamp(std::trunc(grid[i]), 0.0, static_cast<double>(MAX_CLIFF_LEVEL)));
    map.installLevels(std::move(levels));
  }
  if (const Json* r = member(doc, "ramps")) {
    if (!r->is_string()) fail("\"ramps\" must be a string of encoded rows");
    const std::vector<double> grid = rleDecodeGrid(r->get_ref<const std::string&>(), n, n, 0, "ramps");
    std::vector<std::uint8_t> ramps(grid.size());
    // Any value other than zero marks a ramp, so the mask holds only 0 and 1.
    for (std::size_t i = 0; i < grid.size(); ++i) ramps[i] = grid[i] != 0 ? 1 : 0;
    map.installRamps(std::move(ramps));
  }
  settleWaterLevels(map);

  // Lava touching water is reported, not changed.
  int contacts = 0;
  TilePoint first;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Counts water tiles, so one with two lava neighbours counts once. At the edges isAnyLava is
      // asked about positions just off the map and has to accept them.
      if (!map.isWaterTile(x, y)) continue;
      if (map.isAnyLava(x + 1, y) || map.isAnyLava(x - 1, y) || map.isAnyLava(x, y + 1) || map.isAnyLava(x, y - 1)) {
        if (contacts++ == 0) first = {x, y};
      }
    }
  }
  if (contacts > 0)
    out.log.push_back(std::string(LOG_PREFIX) + "Map has " + std::to_string(contacts) +
                      " lava/water contact tile(s) (first at " + std::to_string(first.x) + "," + std::to_string(first.y) +
                      "). Lava and water share one render surface and must not be 4-adjacent — open the map in the "
                      "editor and run Repair. Not auto-fixed here.");

  // Resources: fresh amounts are set by setTile above; overrides replace them.
  if (const Json* ov = member(doc, "resOverrides")) applyResourceOverrides(map, *ov);

  // Gold mines and oil patches.
  if (const Json* mines = listField(doc, "goldMines")) {
    // Matched to the mines by index. A list that is missing or too short, or an entry that is
    // empty or not a string, means the variant is derived from the mine's position.
    const Json* variants = listField(doc, "goldMineVariants");
    for (std::size_t i = 0; i < mines->size(); ++i) {
      const std::string what = "goldMines[" + std::to_string(i) + "]";
      const TilePoint p = pointEntry((*mines)[i], map, what);
      GoldMineCenter c{p.x, p.y, std::nullopt, std::nullopt, ""};
      const Json& e = (*mines)[i];
      // The third and fourth elements are optional, and 0 means not known: [10, 12, 9, 0] sets
      // originalTileCount to 9 and leaves originalGoldPerTile unset. serializeMap writes 0 for an
      // unset count to match.
      for (std::size_t k = 2; k < 4 && k < e.size(); ++k) {
        auto v = jsonNumber(e[k]);
        if (!v || *v < 0) fail(what + " has a count that is not a non-negative number");
        if (*v != 0) (k == 2 ? c.originalTileCount : c.originalGoldPerTile) = *v;
      }
      if (variants && i < variants->size() && (*variants)[i].is_string() && !(*variants)[i].get_ref<const std::string&>().empty()) {
        c.variantId = (*variants)[i].get<std::string>();
      } else {
        c.variantId = std::string(pickGoldVariantForPosition(p.x, p.y));
        // The mark keeps a derived variant out of the saved file, so it is picked from the
        // position again on the next load.
        c.variantDerived = true;
      }
      map.goldMineCenters.push_back(std::move(c));
    }
  }
  if (const Json* oil = listField(doc, "oilPatches")) {
    for (std::size_t i = 0; i < oil->size(); ++i)
      map.oilPatchCenters.push_back(pointEntry((*oil)[i], map, "oilPatches[" + std::to_string(i) + "]"));
  }

  // Bridges: derived when absent; otherwise the well-formed entries inside the map.
  if (const Json* bridges = listField(doc, "bridges")) {
    // An empty list is still a list and means a map without bridges; only a missing field has them
    // derived from the tiles.
    for (const auto& e : *bridges) {
      if (!e.is_array() || e.size() < 2) continue;
      auto x = coord(e[0]);
      auto y = coord(e[1]);
      if (x && y && map.isInBounds(*x, *y)) map.bridgeLocations.push_back({*x, *y});
    }
  } else {
    map.bridgeLocations = deriveBridgeLocations(map);
  }

  if (const Json* spawns = listField(doc, "spawns")) {
    // Spawns are strict, unlike bridges: one entry that is malformed or off the map refuses the
    // whole map.
    for (std::size_t i = 0; i < spawns->size(); ++i)
      out.spawns.push_back(pointEntry((*spawns)[i], map, "spawns[" + std::to_string(i) + "]"));
  }

  // Content.
  // Content: the document is the reader's own, so its parts move into the result.
  MapContent& c = out.content;
  if (Json* v = takeList(doc, "buildings")) c.buildings = std::move(*v);
  if (Json* v = takeList(doc, "units")) c.units = std::move(*v);
  // Checked after the move, in their final place. The version migration below relies on this,
  // since it treats every entry as an object.
  checkEntities(c.buildings, map, "buildings");
  checkEntities(c.units, map, "units");
  // For this list and the next three only the list form and the entry cap are checked; what the
  // entries hold passes through as it is.
  if (Json* v = takeList(doc, "pools")) c.pools = std::move(*v);
  if (Json* v = takeList(doc, "mercCamps")) c.mercCamps = std::move(*v);
  if (Json* v = takeList(doc, "critters")) c.critters = std::move(*v);
  if (Json* v = takeList(doc, "groundItems")) c.groundItems = std::move(*v);
  if (Json* v = takeList(doc, "doodads")) {
    // A doodad without a string typeId or a position inside the map is dropped silently, where a
    // building or unit like that refuses the map. The rest move over one by one in their order.
    for (auto& d : *v) {
      if (!d.is_object()) continue;
      const Json* type = member(d, "typeId");
      const Json* x = member(d, "x");
      const Json* y = member(d, "y");
      int cx = 0, cy = 0;
      if (!type || !type->is_string() || !readCoord(x, cx) || !readCoord(y, cy) || !map.isInBounds(cx, cy)) continue;
      c.doodads.push_back(std::move(d));
    }
  }
  if (Json* v = takeList(doc, "players")) out.extras.players = std::move(*v);
  if (Json* v = takeObject(doc, "rules")) out.extras.rules = std::move(*v);
  if (Json* v = takeObject(doc, "triggers")) out.extras.triggers = std::move(*v);
  if (Json* v = takeObject(doc, "defOverrides")) out.extras.defOverrides = std::move(*v);

  // Version migration: in version 1 the creeps belonged to player 2.
  out.version = 1;
  if (const Json* v = member(doc, "v")) {
    // Any number below PLAY_MAP_VERSION counts as version 1, as does a missing or non-numeric
    // field. A higher number is kept, capped at 1e6 so that it fits an int.
    if (auto num = jsonNumber(*v)) out.version = *num >= PLAY_MAP_VERSION ? static_cast<int>(std::min(*num, 1e6)) : 1;
  }
  if (out.version < PLAY_MAP_VERSION) {
    int migrated = 0;
    for (Json* list : {&c.buildings, &c.units}) {
      for (auto& e : *list) {
        auto it = e.find("p");
        // Entities without an owner stay without one; only an owner of exactly 2 is rewritten.
        // serializeMap writes PLAY_MAP_VERSION, so a saved map does not go through this again.
        auto p = it == e.end() ? std::nullopt : jsonNumber(*it);
        if (p && *p == 2) {
          e["p"] = CREEP_PLAYER_ID;
          ++migrated;
        }
      }
    }
    if (migrated > 0)
      out.log.push_back(std::string(LOG_PREFIX) + "migrated " + std::to_string(migrated) +
                        " creep-owned entities from v1 (p:2) to p:" + std::to_string(CREEP_PLAYER_ID));
  }
  // Moved last, because size, seeds and styles are read from it above. It moves whole, so fields
  // this reader does not know are still there when the map is saved.
  out.meta = std::move(*meta);
  // Set at the very end, so that no change made to the map while loading shows in it.
  map.terrainVersion = 0;
  return out;
}

// Builds the document key by key and returns its text. The map itself changes if water touches
// lava, since those water tiles become ROCK. Content and extras are copied, not taken over.
std::string serializeMap(TileMap& map, const Json& meta, const MapContent& content, const std::vector<TilePoint>& spawns,
                         const MapExtras& extras) {
  const int w = map.width();
  const int h = map.height();
  for (int round = 0; round < 8; ++round) {
    // Contacts are collected first and changed after the scan, so each round judges one state of
    // the map and the scan order does not matter.
    std::vector<TilePoint> touching;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (map.isWaterTile(x, y) &&
            (map.isAnyLava(x + 1, y) || map.isAnyLava(x - 1, y) || map.isAnyLava(x, y + 1) || map.isAnyLava(x, y - 1)))
          touching.push_back({x, y});
    if (touching.empty()) break;
    for (const auto& p : touching) map.setTile(p.x, p.y, Terrain::ROCK);
  }

  // Decide whether "height", "heightSeed" and "ramps" are written at all; a flat map without ramps
  // carries none of them.
  bool anyLevel = false;
  for (auto v : map.cliffLevelGrid()) anyLevel = anyLevel || v != 0;
  bool anyRamp = false;
  for (auto v : map.rampMaskGrid()) anyRamp = anyRamp || v != 0;

  Json doc = Json::object();
  // Keys are written in the order they are first assigned, so moving an assignment below changes
  // the text of every saved map.
  doc["v"] = PLAY_MAP_VERSION;

  Json m = meta.is_object() ? meta : Json::object();
  // The size comes from the map, whatever the passed meta says; an existing key keeps its place
  // and only changes its value.
  m["size"] = w;
  // A style already in the meta wins over the one held by the map.
  if (!m.contains("rockStyle") && !map.vistaRockStyle.empty()) m["rockStyle"] = map.vistaRockStyle;
  if (!m.contains("rockDensity") && !map.vistaRockDensity.empty()) m["rockDensity"] = map.vistaRockDensity;
  std::optional<std::int32_t> writtenHeightSeed;
  if (anyLevel) {
    writtenHeightSeed = map.heightSeed ? *map.heightSeed : map.drawingSeed();
    m["heightSeed"] = *writtenHeightSeed;
  } else {
    m.erase("heightSeed");
  }
  // A vista seed equal to the written height seed is left out, because the reader falls back to
  // the height seed: 7 and 7 store only heightSeed, 7 and 9 store both. The map's own seed goes
  // before the one in the meta.
  std::optional<double> vista;
  if (map.vistaSeed) vista = *map.vistaSeed;
  else if (const Json* v = member(m, "vistaSeed")) vista = jsonNumber(*v);
  // A flat map writes no height seed, so its vista seed is written on its own.
  if (vista && (!writtenHeightSeed || *vista != *writtenHeightSeed)) m["vistaSeed"] = numberJson(*vista);
  else m.erase("vistaSeed");
  doc["meta"] = std::move(m);

  doc["terrain"] = rleEncodeGrid(terrainGrid(map, false), w, h);
  Json sp = Json::array();
  for (const auto& s : spawns) sp.push_back(Json::array({s.x, s.y}));
  doc["spawns"] = std::move(sp);
  Json mines = Json::array();
  Json variants = Json::array();
  bool anyVariant = false;
  for (const auto& c : map.goldMineCenters) {
    mines.push_back(Json::array({c.x, c.y, numberJson(c.originalTileCount.value_or(0)),
                                 numberJson(c.originalGoldPerTile.value_or(0))}));
    const bool set = !c.variantDerived && !c.variantId.empty();
    // A derived variant is written as an empty string, which keeps the list in step with the mines
    // and makes the reader derive it again.
    variants.push_back(set ? c.variantId : std::string());
    anyVariant = anyVariant || set;
  }
  doc["goldMines"] = std::move(mines);
  Json oil = Json::array();
  for (const auto& o : map.oilPatchCenters) oil.push_back(Json::array({o.x, o.y}));
  doc["oilPatches"] = std::move(oil);
  // If no mine has a chosen variant the list would hold only empty strings, so it is left out.
  if (anyVariant) doc["goldMineVariants"] = std::move(variants);

  // One differing tile is enough to write the whole grid, so the search stops at the first.
  bool baseDiffers = false;
  for (int i = 0; i < map.tileCount() && !baseDiffers; ++i)
    baseDiffers = map.baseAt(i) != defaultBaseTerrain(map.tileAt(i));
  if (baseDiffers) doc["baseTerrain"] = rleEncodeGrid(terrainGrid(map, true), w, h);
  if (anyRamp) {
    std::vector<int> r(map.rampMaskGrid().begin(), map.rampMaskGrid().end());
    doc["ramps"] = rleEncodeGrid(r, w, h);
  }
  if (anyLevel) {
    std::vector<int> l(map.cliffLevelGrid().begin(), map.cliffLevelGrid().end());
    doc["height"] = rleEncodeGrid(l, w, h);
  }
  Json overrides = collectResourceOverrides(map);
  if (!overrides.is_null()) doc["resOverrides"] = std::move(overrides);

  // Buildings, units and pools are written even when empty, while the four lists after them appear
  // only with entries.
  doc["buildings"] = content.buildings.is_array() ? content.buildings : Json::array();
  doc["units"] = content.units.is_array() ? content.units : Json::array();
  doc["pools"] = content.pools.is_array() ? content.pools : Json::array();
  if (content.mercCamps.is_array() && !content.mercCamps.empty()) doc["mercCamps"] = content.mercCamps;
  if (content.critters.is_array() && !content.critters.empty()) doc["critters"] = content.critters;
  if (content.groundItems.is_array() && !content.groundItems.empty()) doc["groundItems"] = content.groundItems;
  if (content.doodads.is_array() && !content.doodads.empty()) doc["doodads"] = content.doodads;
  // Written even when empty, because a missing field would make the reader derive bridges the map
  // does not have.
  Json bridges = Json::array();
  for (const auto& b : map.bridgeLocations) bridges.push_back(Json::array({b.x, b.y}));
  doc["bridges"] = std::move(bridges);
  // An empty player list is still written; only a value that is not a list is left out.
  if (extras.players.is_array()) doc["players"] = extras.players;
  if (extras.rules.is_object()) doc["rules"] = extras.rules;
  // Triggers whose three known sections are all missing or empty are not written, even if the
  // object has other keys. The same holds for defOverrides and its four sections.
  if (extras.triggers.is_object() && (nonEmptyMember(extras.triggers, "triggers") ||
                                      nonEmptyMember(extras.triggers, "vars") ||
                                      nonEmptyMember(extras.triggers, "regions")))
    doc["triggers"] = extras.triggers;
  if (extras.defOverrides.is_object() &&
      (nonEmptyMember(extras.defOverrides, "units") || nonEmptyMember(extras.defOverrides, "buildings") ||
       nonEmptyMember(extras.defOverrides, "items") || nonEmptyMember(extras.defOverrides, "spells")))
    doc["defOverrides"] = extras.defOverrides;
  return stringifyJson(doc);
}

}  // namespace korvath::sim
