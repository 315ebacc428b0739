/*
 * Creates the opening entities of a match from start seats and from the map's JSON entries.
 * Entries pass through intField and stringField, which replace missing or ill-typed values with
 * defaults, before a spawn function places the entity. The creep family table ties the camp
 * functions together: it maps a family to its tier, squad and spawner, and a spawner building back
 * to its family. Mercenary stock is drawn from the shared gameRandom(), so the order of calls
 * affects those draws as well as the entity ids. Spawn functions return an empty optional when
 * nothing was placed, whereas spawnStartBases throws.
 */
#include "sim/match/start_content.h"

#include <algorithm>
#include <cmath>

#include "rules/building_defs.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/match_context.h"
#include "sim/match/entity_factories.h"

namespace korvath::sim {
namespace {

// The string views refer to literals in the table below, so they stay valid for the whole run; a
// row built from a temporary string would dangle.
struct CreepFamily {
  std::string_view family;
  int tier;
  std::string_view spawner;
  // Unit type and how many of it, in the order in which the squad is spawned.
  std::vector<std::pair<std::string_view, int>> squad;
};

// Built once on first use. findFamily hands out pointers into this vector, so it must not change
// afterwards. Both lookups take the first match, so families and spawners have to be unique.
const std::vector<CreepFamily>& creepFamilies() {
  static const std::vector<CreepFamily> families = {
      {"kobold", 1, "creep_kobold_den", {{"creep_kobold_digger", 3}, {"creep_kobold_geomancer", 1}}},
      {"wolf", 1, "creep_wolf_den", {{"creep_wolf", 4}}},
      {"bear", 2, "creep_bear_cave", {{"creep_dire_bear", 2}, {"creep_wolf", 2}}},
      {"troll", 2, "creep_troll_hut",
       {{"creep_troll_brawler", 2}, {"creep_troll_headhunter", 1}, {"creep_troll_shaman", 1}}},
      {"ogre", 3, "creep_ogre_mound", {{"creep_ogre_bruiser", 2}, {"creep_ogre_magi", 1}}},
      {"pirate", 2, "creep_pirate_wreck", {{"creep_pirate_sloop", 2}}},
      {"golem", 3, "ancient_runestone", {{"rune_golem", 6}}},
  };
  return families;
}

// The result points into the static table and needs no release; null means an unknown family.
const CreepFamily* findFamily(std::string_view family) {
  for (const auto& f : creepFamilies())
    if (f.family == family) return &f;
  return nullptr;
}

// A number read from an entry field, or `fallback`.
int intField(const Json& e, const char* key, int fallback) {
  if (!e.is_object()) return fallback;
  auto it = e.find(key);
  if (it == e.end()) return fallback;
  const auto v = jsonNumber(*it);
  // The range is checked before the cast because converting a double that does not fit into an int
  // is undefined. A value outside it is replaced, not clamped: 2000000 gives the fallback.
  if (!v || *v < -1e6 || *v > 1e6) return fallback;
  // Rounds toward negative infinity, so -0.5 becomes -1, where a bare cast would give 0.
  return static_cast<int>(std::floor(*v));
}

std::string stringField(const Json& e, const char* key) {
  if (!e.is_object()) return {};
  auto it = e.find(key);
  // A value of another type counts as absent and gives an empty string.
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The building ids that a hirelings' camp entry may ask for by name; spawnNeutralContent turns any
// other text into the plain mercenary camp.
bool isMercenaryKind(std::string_view kind) {
  return kind == "neutral_pirate_platform" || kind == "neutral_feathercrest_aerie" ||
         kind == "neutral_verdant_runic_spire";
}

std::string plural(int n) { return n == 1 ? "" : "s"; }

}  // namespace

// Each inner list is one squad; a repeated id adds one more unit of that type.
const std::vector<std::vector<std::string>> CREEP_NEUTRAL_GUARD_SQUADS = {
    {"creep_wolf", "creep_wolf", "creep_kobold_digger"},
    {"creep_kobold_digger", "creep_kobold_digger", "creep_kobold_geomancer"},
    {"creep_troll_brawler", "creep_troll_headhunter"},
    {"creep_wolf", "creep_wolf", "creep_wolf"},
    {"creep_troll_brawler", "creep_troll_shaman"},
    {"creep_dire_bear", "creep_wolf"},
};

// An unknown family counts as tier 1.
int creepFamilyTier(std::string_view family) {
  const CreepFamily* f = findFamily(family);
  return f ? f->tier : 1;
}

// Expands the counts into one id per unit, so "wolf" gives "creep_wolf" four times. An unknown
// family gives an empty squad.
std::vector<std::string> getCreepSquadForCamp(std::string_view family, int tier) {
  std::vector<std::string> out;
  const CreepFamily* f = findFamily(family);
  if (!f) return out;
  for (const auto& [unit, count] : f->squad)
    for (int i = 0; i < count; ++i) out.emplace_back(unit);
  // The only place where the tier changes a squad. The table lists pirates as tier 2, so a camp
  // made by spawnMapEntities has two sloops and no galleon; a caller has to pass tier 3 or more to
  // get one.
  if (f->family == "pirate" && tier >= 3) out.emplace_back("creep_pirate_galleon");
  return out;
}

std::string_view creepSpawnerForFamily(std::string_view family) {
  const CreepFamily* f = findFamily(family);
  return f ? f->spawner : std::string_view();
}

// The returned view refers to the table's literal, not to the argument, so it outlives the
// caller's string.
std::string_view creepFamilyOfSpawner(std::string_view buildingTypeId) {
  for (const auto& f : creepFamilies())
    if (f.spawner == buildingTypeId) return f.family;
  return {};
}

// Works in two passes: the first only looks up definitions, the second creates entities. The
// second dereferences each player without a check, so it depends on the first having thrown for a
// seat without a player.
void spawnStartBases(MatchState& s, const std::vector<StartSeat>& seats) {
  std::vector<std::string> missing;
  for (const StartSeat& seat : seats) {
    const Player* p = s.player(seat.playerId);
    const std::string race = p ? p->race : std::string();
    const std::string hall = race + "_town_hall";
    if (!rules::getBuildingDef(hall))
      missing.push_back("player " + std::to_string(seat.playerId) + " (" + race + ") has no \"" + hall + "\" definition");
  }
  // Problems are collected over all seats first, so that a single message names each of them.
  if (!missing.empty()) {
    std::string msg = "Cannot start the match: ";
    for (std::size_t i = 0; i < missing.size(); ++i) msg += (i ? "; " : "") + missing[i];
    throw MatchStartError(msg + ".");
  }

  // When this pass throws, the bases of seats that did find room already stand in the match state.
  std::vector<std::string> noRoom;
  for (const StartSeat& seat : seats) {
    const Player* p = s.player(seat.playerId);
    const std::string race = p->race;
    const int sx = seat.start.x;
    const int sy = seat.start.y;
    const std::string hall = race + "_town_hall";
    // For a start at (20, 30) the hall is asked for at (18, 28), workers fill rows of three from
    // (18, 33), the one with i = 3 going to (18, 34), and the melee unit goes to (22, 33).
    if (!spawnBuilding(s, hall, sx - 2, sy - 2, seat.playerId, true)) {
      noRoom.push_back("player " + std::to_string(seat.playerId) + " (" + race + ") has no room for " + hall +
                       " near its start (" + std::to_string(sx) + "," + std::to_string(sy) + ")");
      // A seat without a hall gets no units, but the loop goes on so that the error lists every
      // such seat.
      continue;
    }
    const std::string_view worker = rules::getRaceUnit(race, "worker");
    for (int i = 0; i < STARTING_WORKERS; ++i) spawnUnit(s, worker, sx - 2 + i % 3, sy + 3 + i / 3, seat.playerId);
    spawnUnit(s, rules::getRaceUnit(race, "melee"), sx + 2, sy + 3, seat.playerId);
  }
  if (!noRoom.empty()) {
    const int n = static_cast<int>(noRoom.size());
    std::string details;
    for (std::size_t i = 0; i < noRoom.size(); ++i) details += (i ? "; " : "") + noRoom[i];
    throw MatchStartError("Cannot start the match: " + std::to_string(n) + " player" + plural(n) +
                          " could not be given a town hall — " + details + ". Try a different map or seed.");
  }
}

bool spawnMapEntities(MatchState& s, const Json& buildings, const Json& units) {
  bool seatOwned = false;
  if (buildings.is_array()) {
    for (const Json& e : buildings) {
      const std::string type = stringField(e, "t");
      const int x = intField(e, "x", 0);
      const int y = intField(e, "y", 0);
      const int p = intField(e, "p", NEUTRAL_PLAYER_ID);
      // Decided from the entry alone: a seat's building counts even if it then cannot be placed.
      if (p >= 0 && p <= MAX_SEAT_PLAYER_ID) seatOwned = true;
      const std::string_view family = creepFamilyOfSpawner(type);
      // A spawner entry of the creep player stands for a whole camp, squad included. The mere
      // presence of a "spawner" key turns this off, and the entry is placed as an ordinary
      // building.
      if (p == CREEP_PLAYER_ID && !family.empty() && !e.contains("spawner")) {
        spawnCreepCamp(s, family, creepFamilyTier(family), x, y);
        continue;
      }
      // Only a literal false in "c" makes the building unfinished; a missing key, null or 0 leaves
      // it complete.
      const bool complete = !(e.contains("c") && e["c"].is_boolean() && !e["c"].get<bool>());
      const auto id = spawnBuilding(s, type, x, y, p, complete);
      if (id && p < 0) s.world.getEntity(*id)->add<Invulnerable>(std::nullopt);
    }
  }
  if (units.is_array()) {
    for (const Json& e : units) {
      // The result is dropped, so a unit that cannot be spawned is passed over. Units do not
      // influence seatOwned.
      spawnUnit(s, stringField(e, "t"), intField(e, "x", 0), intField(e, "y", 0), intField(e, "p", NEUTRAL_PLAYER_ID));
    }
  }
  return seatOwned;
}

// The building comes first because each creep stores its camp's id. Without a known family or room
// for the spawner there is no camp at all, while a squad member that cannot be placed is merely
// left out.
std::optional<EntityId> spawnCreepCamp(MatchState& s, std::string_view family, int tier, int x, int y) {
  const std::string_view spawner = creepSpawnerForFamily(family);
  if (spawner.empty()) return std::nullopt;
  const auto id = spawnBuilding(s, spawner, x, y, CREEP_PLAYER_ID, true);
  if (!id) return std::nullopt;
  // This pointer, the component pointers and `cs` stay in use while spawnUnit creates more
  // entities, so the world has to keep existing entities and components at fixed addresses.
  Entity* camp = s.world.getEntity(*id);
  const auto* b = camp->get<Building>();
  const auto* p = camp->get<Position>();
  auto& cs = camp->add<CreepSpawner>();
  cs.family = std::string(family);
  const std::vector<std::string> squad = getCreepSquadForCamp(family, tier);
  // Set to an array explicitly, so that an empty squad is [] and not null.
  cs.squad = nlohmann::json::array();
  for (const auto& u : squad) cs.squad.push_back(u);
  cs.respawnTicks = CREEP_RESPAWN_MIN_TICKS;
  // The squad stands around the footprint: one tile below it, then wrapping around.
  for (std::size_t i = 0; i < squad.size(); ++i) {
    const int k = static_cast<int>(i);
    // A row is as wide as the footprint plus one tile on each side. For a 3 x 3 building at (10,
    // 10), units 0 to 4 take x 9 to 13 at y 13, and unit 5 starts the next row at (9, 14).
    const int ux = p->gridX + k % (b->width + 2) - 1;
    const int uy = p->gridY + b->height + k / (b->width + 2);
    const auto unit = spawnUnit(s, squad[i], ux, uy, CREEP_PLAYER_ID);
    if (!unit) continue;
    Entity* u = s.world.getEntity(*unit);
    const auto* up = u->get<Position>();
    // Records the position the unit really got, not the tile asked for.
    u->add<Creep>(up->gridX, up->gridY, *id);
    cs.aliveCreepIds.push_back(*unit);
  }
  return id;
}

std::optional<EntityId> spawnMercenaryBuilding(MatchState& s, std::string_view typeId, int x, int y) {
  const auto id = spawnBuilding(s, typeId, x, y, NEUTRAL_PLAYER_ID, true);
  if (!id) return std::nullopt;
  Entity* e = s.world.getEntity(*id);
  e->add<Invulnerable>(std::nullopt);
  // One draw is made per unit type, in the order of `produces`, so reordering that list changes
  // who gets which number. A building that was not placed returns earlier and draws nothing.
  OrderedMap<std::string, int> stock;
  if (const rules::BuildingDef* def = rules::getBuildingDef(typeId))
    for (const auto& unit : def->produces) stock.set(unit, gameRandom().nextInt(MERCENARY_MIN_STOCK, MERCENARY_MAX_STOCK));
  e->add<Mercenary>(std::move(stock), MERCENARY_HERO_RADIUS);
  return id;
}

std::optional<EntityId> spawnMagicPool(MatchState& s, std::string_view poolType, int x, int y) {
  constexpr int SIZE = 3;
  if (!s.map.isInBounds(x, y)) return std::nullopt;
  Entity& e = s.world.createEntity();
  e.add<Position>(x, y);
  e.add<MagicPool>(std::string(poolType), SIZE, 0, SIZE, SIZE);
  e.add<FogRevealer>(5);
  e.add<Owner>(NEUTRAL_PLAYER_ID, "neutral");
  // The pool does not go through spawnBuilding, so it has to enter itself in the navigation grid
  // and the spatial index. The index gets the centre: a pool at x = 10 is entered at 11.5.
  s.nav.blockArea(x, y, SIZE, SIZE);
  s.spatial.insert(static_cast<std::uint32_t>(e.id()), x + SIZE / 2.0, y + SIZE / 2.0);
  return e.id();
}

std::optional<EntityId> spawnCritter(MatchState& s, std::string_view critterType, int x, int y) {
  // The tile is found before the entity is created, so a failure leaves nothing behind and uses up
  // no id.
  const auto at = findWalkablePlacement(s.nav, x, y, 1, 1);
  if (!at) return std::nullopt;
  const rules::UnitDef* def = rules::getUnitDef(critterType);
  Entity& e = s.world.createEntity();
  e.add<Position>(at->x, at->y);
  // A type without a unit definition still spawns, with 5 health and speed 0.5.
  e.add<Health>(def ? def->hp : 5);
  e.add<Movement>(def ? def->speed : 0.5);
  e.add<Selectable>();
  e.add<Critter>(gameRandom(), std::string(critterType.empty() ? "sheep" : critterType));
  s.spatial.insert(static_cast<std::uint32_t>(e.id()), at->x, at->y);
  return e.id();
}

void spawnNeutralContent(MatchState& s, const Json& critters, const Json& pools, const Json& mercCamps) {
  if (critters.is_array())
    for (const Json& c : critters) spawnCritter(s, stringField(c, "type"), intField(c, "x", 0), intField(c, "y", 0));
  if (pools.is_array())
    for (const Json& p : pools) spawnMagicPool(s, stringField(p, "type"), intField(p, "x", 0), intField(p, "y", 0));
  if (mercCamps.is_array()) {
    for (const Json& m : mercCamps) {
      // An entry is an array of x, y and an optional kind: [12, 30] gives a plain camp at (12,
      // 30), and [12, 30, "neutral_pirate_platform"] gives a platform there.
      if (!m.is_array() || m.size() < 2) continue;
      const auto x = jsonNumber(m[0]);
      const auto y = jsonNumber(m[1]);
      if (!x || !y) continue;
      const std::string kind = m.size() > 2 && m[2].is_string() ? m[2].get<std::string>() : std::string();
      spawnMercenaryBuilding(s, isMercenaryKind(kind) ? kind : "neutral_mercenary_camp", static_cast<int>(*x),
                             static_cast<int>(*y));
    }
  }
}

}  // namespace korvath::sim
