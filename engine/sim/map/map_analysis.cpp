/*
 * Derives facts about a map from its contents. Tile maps are classified by their share of water
 * and their connected land, and gold mines get a variant from a hash of their position. For JSON
 * documents, races are inferred from unit and building ids, seats are counted, and both results
 * are combined with the seat records into a seat list. The text functions parse and pass on to the
 * document functions, with a null document or an empty result when parsing fails.
 */
#include "sim/map/map_analysis.h"

#include <algorithm>
#include <cmath>

#include "sim/core/js_number.h"
#include "sim/map/map_json.h"

namespace korvath::sim {
namespace {

// A record counts when its id is a whole number from 0 to 7 and its controller is absent, null,
// "user" or "computer". One with another controller is dropped entirely, so its id does not raise
// the seat count either.
std::optional<int> seatRecordId(const Json& rec) {
  if (!rec.is_object()) return std::nullopt;
  auto id = rec.find("id");
  if (id == rec.end()) return std::nullopt;
  auto v = jsonNumber(*id);
  if (!v || std::trunc(*v) != *v || *v < 0 || *v > 7) return std::nullopt;
  auto c = rec.find("controller");
  if (c != rec.end() && !c->is_null()) {
    if (!c->is_string()) return std::nullopt;
    const auto& s = c->get_ref<const std::string&>();
    if (s != "user" && s != "computer") return std::nullopt;
  }
  return static_cast<int>(*v);
}

// The pointers refer into doc, which must outlive them unchanged. Each listed record has passed
// seatRecordId, so callers may dereference its result without a check.
std::vector<const Json*> seatRecords(const Json& doc) {
  std::vector<const Json*> out;
  if (!doc.is_object()) return out;
  auto p = doc.find("players");
  if (p == doc.end() || !p->is_array()) return out;
  for (const auto& rec : *p)
    if (seatRecordId(rec)) out.push_back(&rec);
  return out;
}

// A missing or unreadable "v" also means version one.
bool isVersionOne(const Json& doc) {
  auto v = doc.find("v");
  if (v == doc.end()) return true;
  auto n = jsonNumber(*v);
  return !n || *n < 2;
}

// Units are visited before buildings, and this order can settle ties in the race inference.
template <class Fn>
void forEachEntity(const Json& doc, Fn fn) {
  if (!doc.is_object()) return;
  for (const char* key : {"units", "buildings"}) {
    auto list = doc.find(key);
    if (list == doc.end() || !list->is_array()) continue;
    for (const auto& e : *list)
      if (e.is_object()) fn(e);
  }
}

std::optional<int> countedPlayer(const Json& e, bool v1) {
  auto p = e.find("p");
  if (p == e.end()) return std::nullopt;
  auto v = jsonNumber(*p);
  if (!v || std::trunc(*v) != *v || *v < 0 || *v > 7) return std::nullopt;
  const int id = static_cast<int>(*v);
  // In version one documents, player 2 stands for the creeps and takes no seat.
  if (v1 && id == 2) return std::nullopt;
  return id;
}

std::string stringField(const Json& rec, const char* key) {
  auto it = rec.find(key);
  return (it != rec.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

}  // namespace

bool isKnownMapType(std::string_view type) {
  return std::find(MAP_TYPES.begin(), MAP_TYPES.end(), type) != MAP_TYPES.end();
}

std::string detectMapType(const TileMap& map) {
  // These two types are taken from the map's own tag; a tag of another type is ignored and the
  // tiles decide.
  if (map.vistaMapType == "river" || map.vistaMapType == "arena") return map.vistaMapType;
  const int w = map.width();
  const int h = map.height();
  const int n = w * h;
  if (n == 0) return "standard";
  int water = 0;
  for (int i = 0; i < n; ++i) water += terrainIsWater(static_cast<int>(map.tileAt(i))) ? 1 : 0;
  const double share = static_cast<double>(water) / n;

  std::vector<int> regions;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(n), 0);
  std::vector<int> stack;
  for (int start = 0; start < n; ++start) {
    // Flood fill over four neighbours. Deep water is the sole barrier, so other water tiles join
    // the land around them.
    if (seen[start] || terrainIsDeepWater(static_cast<int>(map.tileAt(start)))) continue;
    int size = 0;
    stack.assign(1, start);
    // Tiles are marked when pushed, not when popped, so none enters the stack twice and size stays
    // exact.
    seen[start] = 1;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      ++size;
      const int x = i % w;
      const int y = i / w;
      const int nx[4] = {x + 1, x - 1, x, x};
      const int ny[4] = {y, y, y + 1, y - 1};
      for (int k = 0; k < 4; ++k) {
        if (!map.isInBounds(nx[k], ny[k])) continue;
        const int j = ny[k] * w + nx[k];
        if (!seen[j] && !terrainIsDeepWater(static_cast<int>(map.tileAt(j)))) {
          seen[j] = 1;
          stack.push_back(j);
        }
      }
    }
    // Regions under one percent of the map are left out: with 1600 tiles, a region needs at least
    // 16.
    if (size * 100 >= n) regions.push_back(size);
  }
  std::stable_sort(regions.begin(), regions.end(), [](int a, int b) { return a > b; });
  // The order of these checks matters. With two regions, a share above 0.5 ends here as islands,
  // so continents are found from 0.3 to 0.5, and need a second region of at least a tenth of the
  // map.
  if (share > 0.5 && regions.size() >= 2) return "islands";
  if (share >= 0.3 && share <= 0.6 && regions.size() >= 2 && regions[1] * 10 >= n) return "continents";
  if (share >= 0.2 && share <= 0.5) {
    // The edge band is sized from the width alone and used on all four sides: a width of 40 gives
    // 6 tiles. Below a width of 7 it is 0, no tile is counted, and the bandTiles check prevents a
    // division by zero.
    const int band = static_cast<int>(std::floor(0.15 * w));
    int bandTiles = 0;
    int bandWater = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (std::min({x, y, w - 1 - x, h - 1 - y}) >= band) continue;
        ++bandTiles;
        bandWater += map.isWaterTile(x, y) ? 1 : 0;
      }
    }
    if (bandTiles > 0 && static_cast<double>(bandWater) / bandTiles > 1.3 * share) return "coastal";
  }
  return "standard";
}

std::string_view pickGoldVariantForPosition(int x, int y) {
  // The products are added as doubles because their sum can exceed 32 bits; toInt32 and toUint32
  // then bring it back. The right shifts work on unsigned values so that zeros are shifted in, and
  // the final modulo is unsigned to keep the index from going negative.
  const double sum = static_cast<double>(imul32(x, 374761393)) + static_cast<double>(imul32(y, 668265263));
  std::int32_t h = imul32(toInt32(sum) ^ asInt32(toUint32(sum) >> 13), 1274126177);
  h = h ^ asInt32(asUint32(h) >> 16);
  return GOLD_MINE_VARIANTS[asUint32(h) % GOLD_MINE_VARIANTS.size()];
}

std::map<int, std::string> inferPlayerRacesFromMap(std::string_view text) {
  const auto doc = tryParseMapJson(text);
  return doc ? inferPlayerRacesFromDocument(*doc) : std::map<int, std::string>{};
}

std::map<int, std::string> inferPlayerRacesFromDocument(const Json& doc) {
  std::map<int, std::string> races;
  // Per player: counts per race, in first-seen order for the tie rule.
  std::map<int, std::vector<std::pair<std::string, int>>> counts;
  std::map<int, std::pair<std::string, int>> best;
  forEachEntity(doc, [&](const Json& e) {
    auto p = e.find("p");
    auto t = e.find("t");
    // A player given as a string, such as "2", is skipped here. The limit on the next check keeps
    // the conversion to int in range.
    if (p == e.end() || !p->is_number() || t == e.end() || !t->is_string()) return;
    const auto pv = jsonNumber(*p);
    if (!pv || std::fabs(*pv) > 1e9) return;
    const int player = static_cast<int>(*pv);
    const std::string& type = t->get_ref<const std::string&>();
    for (auto race : RACE_PREFIX_ORDER) {
      // The underscore must follow the race id directly: "human_footman" counts for human,
      // "humanoid" would not.
      if (type.size() > race.size() && type.compare(0, race.size(), race) == 0 && type[race.size()] == '_') {
        auto& list = counts[player];
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.first == race; });
        if (it == list.end()) {
          list.emplace_back(std::string(race), 0);
          // Appending may move the list's storage, so the iterator is taken anew.
          it = list.end() - 1;
        }
        ++it->second;
        auto& b = best[player];
        // Strictly greater, so on a tie the race that reached the count first stays.
        if (it->second > b.second) b = *it;
        break;
      }
    }
  });
  for (const auto& [player, b] : best) races[player] = b.first;
  return races;
}

int countMapSeats(std::string_view text) {
  const auto doc = tryParseMapJson(text);
  return countDocumentSeats(doc ? *doc : Json());
}

// With valid seat records, the highest id among records and entities decides and spawns are
// ignored: a single record with id 3 gives 4 seats. Without records, the larger of the spawn count
// and the highest entity id plus one is used, with at least 2 seats. Both paths stop at 8.
int countDocumentSeats(const Json& doc) {
  if (!doc.is_object()) return 2;
  const bool v1 = isVersionOne(doc);
  int highest = -1;
  forEachEntity(doc, [&](const Json& e) {
    if (auto id = countedPlayer(e, v1)) highest = std::max(highest, *id);
  });
  const auto records = seatRecords(doc);
  if (!records.empty()) {
    for (const Json* r : records) highest = std::max(highest, *seatRecordId(*r));
    return std::clamp(highest + 1, 1, 8);
  }
  int spawns = 0;
  auto s = doc.find("spawns");
  if (s != doc.end() && s->is_array()) spawns = static_cast<int>(std::min<std::size_t>(s->size(), 64));
  return std::clamp(std::max(spawns, highest + 1), 2, 8);
}

bool mapProvidesSeats(std::string_view text) {
  const auto doc = tryParseMapJson(text);
  if (!doc) return false;  // unparsable text counts as 2 seats and has no records
  return !seatRecords(*doc).empty() || countDocumentSeats(*doc) > 2;
}

std::vector<MapSeat> buildSeatsFromMap(std::string_view text, const SeatChoice& choice) {
  const auto doc = tryParseMapJson(text);
  return buildSeatsFromDocument(doc ? *doc : Json(), choice);
}

std::vector<MapSeat> buildSeatsFromDocument(const Json& doc, const SeatChoice& choice) {
  const int count = countDocumentSeats(doc);
  const std::vector<const Json*> records = seatRecords(doc);
  const auto inferred = inferPlayerRacesFromDocument(doc);
  bool anyUser = false;
  for (const Json* r : records) anyUser = anyUser || stringField(*r, "controller") == "user";

  std::vector<MapSeat> seats;
  for (int t = 0; t < count; ++t) {
    const Json* rec = nullptr;
    // When two records share an id, the first one wins.
    for (const Json* r : records)
      if (*seatRecordId(*r) == t) {
        rec = r;
        break;
      }
    MapSeat seat;
    const std::string controller = rec ? stringField(*rec, "controller") : std::string();
    // Watching overrides the records. Otherwise a record decides, and once any record names a
    // user, the seats without a controller go to the computer. With no user named, seat 0 is the
    // human.
    if (choice.watchOnly) seat.kind = "ai";
    else if (controller == "user") seat.kind = "human";
    else if (controller == "computer" || anyUser) seat.kind = "ai";
    else seat.kind = t == 0 ? "human" : "ai";

    // The race is taken from the first source that has one: the record, the choice for seats 0 and
    // 1, the inferred race, then the cycle by seat number.
    seat.race = rec ? stringField(*rec, "race") : std::string();
    if (seat.race.empty() && t == 0) seat.race = choice.localRace;
    if (seat.race.empty() && t == 1) seat.race = choice.opponentRace;
    if (seat.race.empty()) {
      auto it = inferred.find(t);
      if (it != inferred.end()) seat.race = it->second;
    }
    if (seat.race.empty()) seat.race = std::string(SEAT_RACE_CYCLE[t % SEAT_RACE_CYCLE.size()]);

    // By default each seat is its own team. A number in the record replaces this, cut to a whole
    // number.
    seat.team = t;
    if (rec) {
      auto team = rec->find("team");
      if (team != rec->end()) {
        if (auto v = jsonNumber(*team); v && std::fabs(*v) < 1e6) seat.team = static_cast<int>(*v);
      }
      auto ai = rec->find("ai");
      if (ai != rec->end() && ai->is_object()) seat.difficulty = stringField(*ai, "difficulty");
    }
    if (seat.difficulty.empty()) seat.difficulty = choice.difficulty;
    if (seat.difficulty.empty()) seat.difficulty = "medium";
    seats.push_back(seat);
  }
  return seats;
}

}  // namespace korvath::sim
