/*
 * Checks a match configuration, assembles a running simulation from it and decides when the match
 * is over. JSON is first turned into a typed configuration; Game::init() then seeds the random
 * generator, loads the map, seats the players, picks start positions, applies the biome and builds
 * world, grids, systems and entities, each step relying on what earlier ones left behind. After
 * that update() advances the world tick by tick. Deaths, eliminations and surrenders reach the
 * match as events, and the first result recorded is the one that stays. A configuration that
 * cannot be played is refused with MatchStartError.
 */
#include "sim/match/game.h"

#include "ai/ai_order_adapter.h"
#include "ai/ai_registry.h"
#include "ai/ai_system.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "rules/building_defs.h"
#include "rules/def_overrides.h"
#include "rules/embedded_data.h"
#include "rules/hero_defs.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
#include "sim/map/map_analysis.h"
#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/match/entity_factories.h"
#include "sim/match/start_positions.h"
#include "sim/match/system_order.h"
#include "sim/systems/combat/combat_system.h"
#include "sim/systems/combat/projectile_system.h"
#include "sim/systems/construction/build_system.h"
#include "sim/systems/corruption_systems.h"
#include "sim/systems/death/death_system.h"
#include "sim/systems/death/remains.h"
#include "sim/systems/gather/attacker_reveal_system.h"
#include "sim/systems/transport/transport_system.h"
#include "sim/systems/gather/gather_system.h"
#include "sim/systems/gather/trade_system.h"
#include "sim/systems/heroes/hero_level_system.h"
#include "sim/systems/income/income_systems.h"
#include "sim/systems/production/building_upgrade_system.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/production/production_system.h"
#include "sim/systems/production/research_system.h"
#include "sim/systems/special/bombing_run.h"
#include "sim/systems/special/breath_attack.h"
#include "sim/systems/special/broadside.h"
#include "sim/systems/special/cone_attack.h"
#include "sim/systems/status/burn_system.h"
#include "sim/systems/status/elemental_status.h"
#include "sim/systems/status/timed_states.h"
#include "sim/systems/movement/movement_system.h"

namespace korvath::sim {
namespace {

// Also the exclusive upper bound of a competitor's player id: the tests for id >= 0 && id <
// MAX_SEATS further down are what keep the creep player out of starts, eliminations and victory.
constexpr int MAX_SEATS = 8;


// A missing key and a null both read as empty text, so callers treat empty as "not given". Any
// other type is refused rather than converted.
std::string stringOf(const nlohmann::json& cfg, const char* key) {
  auto it = cfg.find(key);
  if (it == cfg.end() || it->is_null()) return {};
  if (!it->is_string()) throw MatchStartError(std::string("The match configuration's \"") + key + "\" must be text.");
  return it->get<std::string>();
}

// The comparison is exact, including case. "random" is tested separately by the callers that
// accept it.
bool isPlayableRace(std::string_view race) {
  const auto& all = rules::getAllPlayableRaces();
  return std::find(all.begin(), all.end(), race) != all.end();
}

// A race drawn from the playable races other than `except`: floor(next() x count).
std::string drawRace(GameRandom& random, std::string_view except = {}) {
  // The pool keeps the order of the race list, so the same draw gives the same race only as long
  // as that order stays the same.
  std::vector<std::string_view> pool;
  for (std::string_view r : rules::getAllPlayableRaces())
    if (r != except) pool.push_back(r);
  // With four races in the pool, a draw of 0.6 gives floor(2.4) = 2, the third entry.
  const auto i = static_cast<std::size_t>(std::floor(random.next() * static_cast<double>(pool.size())));
  // The clamp keeps the index on the last entry should the product ever reach the pool size. At
  // least one race has to remain in the pool.
  return std::string(pool[std::min(i, pool.size() - 1)]);
}

// Zero takes the plural too: "0 start positions".
std::string plural(long n) { return n == 1 ? "" : "s"; }

// Seats are the competing players 0-7; id 8 is the creep player's. A seat list that breaks this
// (a configuration built in code, or more seats than a map can hold) refuses the match.
void checkSeats(const std::vector<SeatConfig>& seats) {
  if (seats.size() > MAX_SEATS)
    throw MatchStartError("Cannot start the match: it has " + std::to_string(seats.size()) +
                          " seats, but at most 8 players can compete (player ids 0-7; 8 is the creep player).");
  for (std::size_t i = 0; i < seats.size(); ++i) {
    // The messages name a seat by its place in the list, which need not equal its player id.
    const int id = seats[i].playerId;
    if (id < 0 || id >= MAX_SEATS)
      throw MatchStartError("Cannot start the match: seat " + std::to_string(i) + " has player id " + std::to_string(id) +
                            ", outside 0-7.");
    // Comparing with the earlier seats is enough to find every repeat, and the size check above
    // keeps this to a handful of comparisons.
    for (std::size_t j = 0; j < i; ++j)
      if (seats[j].playerId == id)
        throw MatchStartError("Cannot start the match: seat " + std::to_string(i) + " repeats player id " +
                              std::to_string(id) + ".");
  }
}

}  // namespace

// The bounds are inclusive: a side of 128 is "medium", 129 is already "large". init() passes the
// longer side, and the resulting name also selects the population cap.
std::string mapSizeForSide(int side) {
  if (side <= 96) return "small";
  if (side <= 128) return "medium";
  if (side <= 164) return "large";
  return "huge";
}

namespace {

// An absent or null seed stays distinguishable from a seed of 0, which matters to checkSetUp(): it
// refuses a multiplayer match without one. Infinite and NaN values are refused.
std::optional<double> seedOf(const nlohmann::json& cfg, const std::string& where) {
  auto it = cfg.find("mapSeed");
  if (it == cfg.end() || it->is_null()) return std::nullopt;
  if (!it->is_number() || !std::isfinite(it->get<double>()))
    throw MatchStartError("The " + where + "'s \"mapSeed\" must be a number.");
  return it->get<double>();
}

// The fallback covers only an absent or null key. A number or text such as "true" is an error, not
// a truth value.
bool boolOf(const nlohmann::json& cfg, const char* key, bool fallback, const std::string& where) {
  auto it = cfg.find(key);
  if (it == cfg.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw MatchStartError("The " + where + "'s \"" + key + "\" must be true or false.");
  return it->get<bool>();
}

// A list of seat records ("slots" of the configuration or of its multiplayer part).
std::vector<SeatConfig> parseSeats(const nlohmann::json& list, const std::string& where) {
  if (!list.is_array()) throw MatchStartError("The " + where + "'s \"slots\" must be a list.");
  // Refused before any seat is read, so an overlong list gets this message and not one about a
  // single seat.
  if (list.size() > MAX_SEATS) throw MatchStartError("A match has at most 8 seats.");
  std::vector<SeatConfig> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& s = list[i];
    const std::string what = "Seat " + std::to_string(i);
    if (!s.is_object()) throw MatchStartError(what + " must be an object.");
    SeatConfig seat;
    const auto pid = s.find("playerId");
    // A JSON value written as 1.0 is a floating-point number to the parser and is refused here as
    // well.
    if (pid == s.end() || !pid->is_number_integer()) throw MatchStartError(what + " needs a whole-number \"playerId\".");
    const auto id = pid->get<std::int64_t>();
    // The range is tested on the 64-bit value before narrowing; otherwise 4294967296 could shrink
    // to 0 and pass for the first seat.
    if (id < 0 || id >= MAX_SEATS) throw MatchStartError(what + " has a player id outside 0-7.");
    seat.playerId = static_cast<int>(id);
    for (const auto& other : out)
      if (other.playerId == seat.playerId) throw MatchStartError(what + " repeats player id " + std::to_string(id) + ".");
    const std::string kind = stringOf(s, "kind");
    // Empty text leaves the default of SeatConfig in place; the same holds for race and difficulty
    // below.
    if (!kind.empty()) {
      if (kind != "human" && kind != "ai" && kind != "none") throw MatchStartError(what + " has an unknown kind \"" + kind + "\".");
      seat.kind = kind;
    }
    const std::string race = stringOf(s, "race");
    if (!race.empty()) {
      // "random" is kept as it is and is only replaced by a real race in assemblePlayers(), where
      // the seeded generator is at hand.
      if (race != "random" && !isPlayableRace(race)) throw MatchStartError(what + " has an unknown race \"" + race + "\".");
      seat.race = race;
    }
    const std::string difficulty = stringOf(s, "difficulty");
    if (!difficulty.empty()) {
      if (difficulty != "easy" && difficulty != "medium" && difficulty != "hard")
        throw MatchStartError(what + " has an unknown difficulty \"" + difficulty + "\".");
      seat.difficulty = difficulty;
    }
    if (auto r = s.find("res"); r != s.end() && !r->is_null()) {
      if (!r->is_object()) throw MatchStartError(what + " has resources (\"res\") that are not a record.");
      // Each key is paired with the optional it fills. An amount that is not given stays unset, so
      // buildPlayers() can tell it from an explicit 0.
      const std::pair<const char*, std::optional<double>*> amounts[] = {
          {"gold", &seat.res.gold}, {"lumber", &seat.res.lumber}, {"stone", &seat.res.stone}, {"oil", &seat.res.oil}};
      for (const auto& [name, slot] : amounts) {
        const auto a = r->find(name);
        if (a == r->end() || a->is_null()) continue;
        // The condition is written as a negated range because each comparison with NaN is false:
        // NaN therefore fails it and is refused.
        if (!a->is_number() || !(a->get<double>() >= 0 && a->get<double>() <= MAX_SEAT_RESOURCE))
          throw MatchStartError(what + " has " + name + " that is not a number from 0 to 1000000000.");
        *slot = a->get<double>();
      }
    }
    if (auto t = s.find("teamId"); t != s.end() && !t->is_null()) {
      // Checked as a 64-bit value, so the cast to int below cannot change the number.
      if (!t->is_number_integer() || t->get<std::int64_t>() < 0 || t->get<std::int64_t>() > 99)
        throw MatchStartError(what + " has a team that is not a whole number from 0 to 99.");
      seat.teamId = static_cast<int>(t->get<std::int64_t>());
    }
    out.push_back(std::move(seat));
  }
  return out;
}

// Callers take a null result to mean that the name is not a known preset.
const ResourceSet* startingPreset(std::string_view name) { return findKeyed(STARTING_RESOURCE_PRESETS, name); }

}  // namespace

// Judges each value on its own and ignores keys it does not know. Whether the combination can be
// started, for instance whether there is a map at all, is left to checkSetUp(). The first bad
// value throws, so no partly filled configuration is returned.
MatchConfig parseMatchConfig(const nlohmann::json& cfg) {
  if (!cfg.is_object()) throw MatchStartError("The match configuration must be an object.");
  const std::string where = "match configuration";
  MatchConfig out;
  out.customMapData = stringOf(cfg, "customMapData");
  out.playerRace = stringOf(cfg, "playerRace");
  out.opponentRace = stringOf(cfg, "opponentRace");
  out.aiDifficulty = stringOf(cfg, "aiDifficulty");
  out.mapSize = stringOf(cfg, "mapSize");
  out.mapType = stringOf(cfg, "mapType");
  out.biome = stringOf(cfg, "biome");
  // Start content is on unless it is switched off explicitly.
  out.startContent = boolOf(cfg, "startContent", true, where);
  out.mapSeed = seedOf(cfg, where);
  if (auto it = cfg.find("decaySpeedMultiplier"); it != cfg.end() && !it->is_null()) {
    // Anything that is not a number becomes -1, which lies outside the range, so one test and one
    // message cover both mistakes.
    const double v = it->is_number() ? it->get<double>() : -1;
    if (!(v >= 0 && v <= MAX_DECAY_SPEED_MULTIPLIER))
      throw MatchStartError("The match configuration's \"decaySpeedMultiplier\" must be a number from 0 to 100.");
    out.decaySpeedMultiplier = v;
  }
  if (auto it = cfg.find("mapSettings"); it != cfg.end() && !it->is_null()) {
    if (!it->is_object()) throw MatchStartError("The match configuration's \"mapSettings\" must be a record.");
    const std::string preset = stringOf(*it, "startingResources");
    if (!preset.empty()) {
      // The name is stored, not the amounts; buildPlayers() looks the preset up again when it
      // hands out resources.
      if (!startingPreset(preset))
        throw MatchStartError("The starting resources \"" + preset + "\" are none of low, medium and high.");
      out.startingResources = preset;
    }
  }
  // An absent list leaves the slots empty, which lets assemblePlayers() turn to the map's own
  // seats or to the quick set-up.
  if (auto it = cfg.find("slots"); it != cfg.end() && !it->is_null()) out.slots = parseSeats(*it, where);
  // A mission id that is not text is kept in its JSON spelling: 12 becomes "12".
  if (auto it = cfg.find("missionId"); it != cfg.end() && !it->is_null())
    out.missionId = it->is_string() ? it->get<std::string>() : it->dump();
  // Only the presence of a value counts: even false or an empty object marks the match as a
  // dungeon run.
  if (auto it = cfg.find("dungeonConfig"); it != cfg.end() && !it->is_null()) out.dungeon = true;
  // The multiplayer part carries its own seed, biome and seats, kept apart from the fields of the
  // same name above.
  if (auto it = cfg.find("multiplayerConfig"); it != cfg.end() && !it->is_null()) {
    if (!it->is_object()) throw MatchStartError("The match configuration's \"multiplayerConfig\" must be a record.");
    const std::string mpWhere = "multiplayer configuration";
    MultiplayerConfig mp;
    if (auto l = it->find("localPlayerId"); l != it->end() && !l->is_null()) {
      if (!l->is_number_integer() || l->get<std::int64_t>() < 0 || l->get<std::int64_t>() >= MAX_SEATS)
        throw MatchStartError("The multiplayer configuration's \"localPlayerId\" must be a seat from 0 to 7.");
      mp.localPlayerId = static_cast<int>(l->get<std::int64_t>());
    }
    mp.mapSeed = seedOf(*it, mpWhere);
    mp.localRace = stringOf(*it, "localRace");
    mp.remoteRace = stringOf(*it, "remoteRace");
    mp.biome = stringOf(*it, "biome");
    if (auto sl = it->find("slots"); sl != it->end() && !sl->is_null()) mp.slots = parseSeats(*sl, mpWhere);
    out.multiplayer = std::move(mp);
  }
  // The record's presence is what turns watch mode on; an empty object is enough and takes the
  // defaults.
  if (auto it = cfg.find("aiVsAiConfig"); it != cfg.end() && !it->is_null()) {
    if (!it->is_object()) throw MatchStartError("The match configuration's \"aiVsAiConfig\" must be a record.");
    const std::string watchWhere = "watch configuration";
    WatchConfig w;
    if (auto b = it->find("bonusResources"); b != it->end() && !b->is_null()) {
      if (!b->is_object()) throw MatchStartError("The watch configuration's \"bonusResources\" must be a record.");
      const std::pair<const char*, double*> amounts[] = {{"gold", &w.bonusResources.gold},
                                                         {"lumber", &w.bonusResources.lumber},
                                                         {"stone", &w.bonusResources.stone},
                                                         {"oil", &w.bonusResources.oil}};
      // Amounts that are not given keep the value they have in a new WatchConfig, and
      // buildPlayers() adds the result to what each seat already holds.
      for (const auto& [name, slot] : amounts) {
        const auto a = b->find(name);
        if (a == b->end() || a->is_null()) continue;
        if (!a->is_number() || !(a->get<double>() >= 0 && a->get<double>() <= MAX_SEAT_RESOURCE))
          throw MatchStartError(std::string("The watch configuration's bonus ") + name +
                                " is not a number from 0 to 1000000000.");
        *slot = a->get<double>();
      }
    }
    if (auto t = it->find("stalemateTimeoutTicks"); t != it->end() && !t->is_null()) {
      // A limit of 0 is refused, so the stalemate check has at least one tick to count.
      if (!t->is_number_integer() || t->get<std::int64_t>() < 1 || t->get<std::int64_t>() > 100000000)
        throw MatchStartError("The watch configuration's \"stalemateTimeoutTicks\" must be a whole number from 1 to 100000000.");
      w.stalemateTimeoutTicks = t->get<std::int64_t>();
    }
    w.enableInstantBuild = boolOf(*it, "enableInstantBuild", true, watchWhere);
    w.enableDoubleSpeed = boolOf(*it, "enableDoubleSpeed", true, watchWhere);
    out.aiVsAi = w;
  }
  return out;
}

// Only stores the configuration. Everything that can fail on its content happens in init().
Game::Game(MatchConfig config) : config_(std::move(config)) {}

// The scope makes this match's context current while the systems shut down. The world may be
// missing here, because init() can throw before it creates one.
Game::~Game() {
  MatchContextScope scope(ctx_);
  if (world_)
    for (const auto& s : world_->systems()) s->destroy();
  // The systems refer to the grids: the world goes first.
  world_.reset();
}

// What this build cannot start yet, refused before anything is built.
void Game::checkSetUp() const {
  checkSeats(config_.slots);
  // Repeats a limit that parseMatchConfig() already applies, since a configuration filled in
  // directly by code never passes through the parser. The preset name below is checked again for
  // the same reason.
  if (!(config_.decaySpeedMultiplier >= 0 && config_.decaySpeedMultiplier <= MAX_DECAY_SPEED_MULTIPLIER))
    throw MatchStartError("Cannot start the match: the decay speed must be a number from 0 to 100.");
  if (!startingPreset(config_.startingResources))
    throw MatchStartError("Cannot start the match: the starting resources \"" + config_.startingResources +
                          "\" are none of low, medium and high.");
  if (config_.missionId)
    throw MatchStartError("Cannot start the match: campaign missions are not available yet.");
  if (config_.dungeon) throw MatchStartError("Cannot start the match: dungeon runs are not available yet.");
  if (config_.multiplayer) {
    // The seed is tested first, so a set-up without one is told about the seed, and only one that
    // has it gets the general refusal below.
    if (!config_.multiplayer->mapSeed)
      throw MatchStartError(
          "[Korvath] Refusing to start a multiplayer match without a map seed \u2014 every client would generate a "
          "different map. The lobby must supply multiplayerConfig.mapSeed.");
    throw MatchStartError("Cannot start the match: multiplayer matches are not available yet.");
  }
  // The map text is what a match is built from. The map type merely picks the more helpful of the
  // two messages.
  if (config_.customMapData.empty()) {
    if (!config_.mapType.empty())
      throw MatchStartError("Cannot start the match: generated maps (\"" + config_.mapType +
                            "\") are not available yet. Choose a hand-made map.");
    throw MatchStartError("Cannot start the match: no map was given.");
  }
}

// The order of the steps matters: each uses what earlier ones created. The state changes to
// playing only on the last line, so after an exception update() does nothing.
void Game::init() {
  MatchContextScope scope(ctx_);
  if (state_ != GAME_STATE_MENU) throw MatchStartError("The match is already assembled.");
  checkSetUp();
  // Has to come before any handler is registered: the map's event sink, the match's handlers and
  // the systems all look up the bus of this context later on.
  ctx_.replaceActiveEventBus();
  // Every draw of the assembly comes after the seed, and the seed stays in the configuration.
  if (!config_.mapSeed) config_.mapSeed = 0;
  // A configuration without a seed has been given 0 by now, so two such matches with the same
  // settings draw the same races.
  ctx_.gameRandom.seed(*config_.mapSeed);

  try {
    loaded_ = std::make_unique<LoadedMap>(deserializeMap(config_.customMapData));
  } catch (const MapFormatError& e) {
    // Map errors are passed on as MatchStartError, so the caller has one exception type to handle
    // for a match that cannot start.
    throw MatchStartError(std::string("Cannot start the match: ") + e.what());
  }
  // A size given in the configuration wins over the measured one. Otherwise a map of 100 by 60
  // tiles is judged by its longer side, 100, and becomes "medium".
  if (config_.mapSize.empty())
    config_.mapSize = mapSizeForSide(std::max(loaded_->tileMap.width(), loaded_->tileMap.height()));

  // Needs the loaded map, whose seat records can supply players and their resources.
  buildPlayers();
  // Numbering starts over before anything is spawned, so the entity ids of this match do not
  // depend on an earlier use of the context.
  ctx_.resetEntityIds();
  assignStarts();
  // Comes before the grids because it can rewrite terrain, and the navigation grid and corruption
  // map are constructed from the finished tiles.
  applyBiome();
  // The world must exist before buildGrids(), which dereferences it when it fills the match state.
  world_ = std::make_unique<World>(ctx_);
  buildGrids();
  // Runs before anything is spawned, so the handlers and systems are in place when the first
  // entities appear.
  registerSystems();
  spawnEntities();
  snapshots_ = std::make_unique<MatchSnapshots>();
  // Encodes the starting position, so that there is a snapshot before the first update.
  snapshots_->encodeAfterUpdate(*world_);
  state_ = GAME_STATE_PLAYING;
}

// Finds the seats from the first source that has any: the multiplayer part, the configured slots,
// the seats the map defines, or a user against one computer. Afterwards all of them pass the same
// check, sorting and race draw. The returned players and seats match index by index, which
// buildPlayers() relies on.
AssembledPlayers assemblePlayers(const MatchConfig& config, const LoadedMap& map, std::string_view mapText,
                                 GameRandom& random) {
  std::vector<SeatConfig> seats;
  if (config.multiplayer) {
    // Every peer draws the same "random" races: the generator is seeded from the map seed first.
    const MultiplayerConfig& mp = *config.multiplayer;
    random.seed(mp.mapSeed.value_or(0));
    seats = mp.slots;
    if (seats.empty()) {
      SeatConfig local;
      local.playerId = mp.localPlayerId;
      // An unknown race name is not an error here; it falls back to a draw.
      local.race = isPlayableRace(mp.localRace) ? mp.localRace : "random";
      SeatConfig remote;
      // The other peer gets the lowest free id: 1 if the local player is 0, otherwise 0.
      remote.playerId = mp.localPlayerId == 0 ? 1 : 0;
      remote.race = isPlayableRace(mp.remoteRace) ? mp.remoteRace : "random";
      seats = {local, remote};
    }
  } else {
    seats = config.slots;
  }
  // Slots in the configuration take precedence, so the map's seats are looked at only when there
  // are none.
  if (seats.empty() && !config.multiplayer) {
    const bool watch = config.aiVsAi.has_value();
    if (mapProvidesSeats(mapText)) {
      // The map's own seats; a seat record's resources come with it.
      SeatChoice choice;
      choice.watchOnly = watch;
      // A race that is not playable is handed over as empty text, meaning no choice was made.
      choice.localRace = isPlayableRace(config.playerRace) ? config.playerRace : "";
      choice.opponentRace = isPlayableRace(config.opponentRace) ? config.opponentRace : "";
      choice.difficulty = config.aiDifficulty;
      const std::vector<MapSeat> mapSeats = buildSeatsFromMap(mapText, choice);
      const Json& records = map.extras.players;
      // The position in the map's list becomes the player id, and the loop stops at the limit so
      // that surplus map seats are dropped instead of failing the check below.
      for (std::size_t i = 0; i < mapSeats.size() && i < MAX_SEATS; ++i) {
        SeatConfig seat;
        seat.playerId = static_cast<int>(i);
        seat.kind = mapSeats[i].kind;
        seat.race = mapSeats[i].race;
        seat.teamId = mapSeats[i].team;
        // Without a difficulty from the map, the seat keeps its default.
        if (!mapSeats[i].difficulty.empty()) seat.difficulty = mapSeats[i].difficulty;
        if (records.is_array())
          for (const Json& r : records) {
            // For an entry that is not an object, r.end() stands in for "no id", so the next test
            // skips both cases alike.
            const auto id = r.is_object() ? r.find("id") : r.end();
            if (id == r.end() || !id->is_number_integer() || id->get<std::int64_t>() != static_cast<std::int64_t>(i)) continue;
            const auto res = r.find("res");
            // The first record with a matching id decides. If it has no resources the search ends,
            // and later records with the same id are not consulted.
            if (res == r.end() || !res->is_object()) break;
            const std::pair<const char*, std::optional<double>*> amounts[] = {
                {"gold", &seat.res.gold}, {"lumber", &seat.res.lumber}, {"stone", &seat.res.stone}, {"oil", &seat.res.oil}};
            for (const auto& [name, slot] : amounts) {
              const auto a = res->find(name);
              // An unusable amount in a map is passed over and leaves the seat's amount unset,
              // whereas parseSeats() refuses the match for the same value.
              if (a != res->end() && a->is_number() && a->get<double>() >= 0 && a->get<double>() <= MAX_SEAT_RESOURCE)
                *slot = a->get<double>();
            }
            break;
          }
        seats.push_back(std::move(seat));
      }
    } else {
      // Quick set-up: the user and one computer opponent, whose race is drawn first.
      SeatConfig user;
      user.playerId = 0;
      // When watching, the first seat is played by the computer as well.
      user.kind = watch ? "ai" : "human";
      user.race = isPlayableRace(config.playerRace) ? config.playerRace : "random";
      SeatConfig opponent;
      opponent.playerId = 1;
      opponent.kind = "ai";
      // Excluding the user's race means that a user with a named race faces a different one when
      // the opponent's is drawn.
      opponent.race = isPlayableRace(config.opponentRace) ? config.opponentRace : drawRace(random, user.race);
      // The difficulty goes to both seats because in watch mode both are computer players.
      if (!config.aiDifficulty.empty()) user.difficulty = opponent.difficulty = config.aiDifficulty;
      seats = {user, opponent};
    }
  }
  // Covers seats from every source, including those that did not go through parseSeats().
  checkSeats(seats);
  // Sorting before the draws ties each random race to the player id instead of the order in the
  // list. The ascending order is also relied on when computer opponents are created and when a
  // winner is named.
  std::stable_sort(seats.begin(), seats.end(), [](const SeatConfig& a, const SeatConfig& b) { return a.playerId < b.playerId; });
  AssembledPlayers out;
  for (auto& seat : seats) {
    // An empty seat makes no draw and creates no player, so ids can have gaps: with seats 0 and 2
    // filled there is no player 1.
    if (seat.kind == "none") continue;
    // The drawn race is written back into the seat, so the returned seats no longer contain
    // "random".
    if (seat.race.empty() || seat.race == "random") seat.race = drawRace(random);
    out.players.emplace_back(seat.playerId, seat.race, seat.teamId, seat.kind == "ai");
    // The human seat with the lowest id becomes the local player; further human seats do not
    // replace it.
    if (out.localPlayerId < 0 && seat.kind == "human") out.localPlayerId = seat.playerId;
    out.seats.push_back(seat);
  }
  if (config.multiplayer) out.localPlayerId = config.multiplayer->localPlayerId;
  return out;
}

// Draws races from the match's generator, so it has to run after seeding. It leaves players_ in
// ascending id order with the creep player last.
void Game::buildPlayers() {
  AssembledPlayers assembled = assemblePlayers(config_, *loaded_, config_.customMapData, ctx_.gameRandom);
  players_ = std::move(assembled.players);
  seats_ = std::move(assembled.seats);
  localPlayerId_ = assembled.localPlayerId;
  // Watching computer opponents: nobody is the user, everybody a computer player.
  if (config_.aiVsAi) {
    // A local player of -1 belongs to nobody. It also makes the fog system reveal the whole map.
    mode_ = GAME_MODE_AI_VS_AI;
    localPlayerId_ = -1;
    for (Player& p : players_) p.isAI = true;
  }
  // Starting resources: a preset other than "medium" replaces everybody's, then each seat's own
  // amounts, then the watched match's bonus.
  const ResourceSet* preset = startingPreset(config_.startingResources);
  // The layers build on each other: if the preset gives 300 gold, the seat sets 500 and the bonus
  // is 200, the player starts with 700. The shared index works because both lists were filled
  // together and the creep player is not yet among them.
  for (std::size_t i = 0; i < players_.size(); ++i) {
    Player& p = players_[i];
    const SeatConfig& seat = seats_[i];
    // "medium" leaves the amounts a new Player already has instead of copying the preset over
    // them.
    if (config_.startingResources != "medium" && preset)
      p.resources = ResourceCost{preset->gold, preset->lumber, preset->stone, preset->oil};
    // These test whether an amount was given, not whether it is above zero, so a seat can be set
    // to start with 0 gold.
    if (seat.res.gold) p.resources.gold = *seat.res.gold;
    if (seat.res.lumber) p.resources.lumber = *seat.res.lumber;
    if (seat.res.stone) p.resources.stone = *seat.res.stone;
    if (seat.res.oil) p.resources.oil = *seat.res.oil;
    if (config_.aiVsAi) {
      const ResourceCost& bonus = config_.aiVsAi->bonusResources;
      p.resources = ResourceCost{p.resources.gold + bonus.gold, p.resources.lumber + bonus.lumber,
                                 p.resources.stone + bonus.stone, p.resources.oil + bonus.oil};
    }
  }
  // Added after the resource loop because it has no entry in seats_, which the loop reads by the
  // same index. Being last also keeps the ids ascending.
  players_.emplace_back(CREEP_PLAYER_ID, "creep", std::nullopt, true);
}

// Gives each competitor one of the map's start positions, or refuses the match when there are too
// few.
void Game::assignStarts() {
  std::vector<TeamMember> members;
  // Members keep the order of players_, and the chosen positions are matched to them by index at
  // the end.
  for (const Player& p : players_)
    if (p.id >= 0 && p.id < MAX_SEATS) members.push_back({p.id, p.teamId});
  const std::vector<TilePoint>& spawns = loaded_->spawns;
  const long n = static_cast<long>(members.size());
  starts_.clear();
  // Without start content nobody needs a start position.
  if (!config_.startContent && static_cast<long>(spawns.size()) < n) return;
  // Four players on a map with two starts are refused with the message that 2 of them would begin
  // with no base.
  if (static_cast<long>(spawns.size()) < n) {
    const long have = static_cast<long>(spawns.size());
    std::string type = loaded_->meta.is_object() && loaded_->meta.contains("mapType") && loaded_->meta["mapType"].is_string()
                           ? loaded_->meta["mapType"].get<std::string>()
                           : std::string("custom");
    throw MatchStartError("Cannot start a " + std::to_string(n) + "-player match on this " + config_.mapSize + " " + type +
                          " map: the map provides only " + std::to_string(have) + " start position" + plural(have) +
                          " for " + std::to_string(n) + " players, so " + std::to_string(n - have) +
                          " of them would begin with no base. Choose a map with more start positions, or reduce the "
                          "number of players.");
  }
  // The whole team list is passed along with the map's dimensions, so positions are chosen for all
  // members together and not one by one.
  const std::vector<TilePoint> chosen =
      assignStartsToTeams(members, spawns, loaded_->tileMap.width(), loaded_->tileMap.height());
  for (std::size_t i = 0; i < members.size(); ++i) starts_.emplace_back(members[i].playerId, chosen[i]);
}

// The list is parsed from the embedded rules on the first call and kept for the rest of the
// process. A missing "caveLike" entry throws at that moment.
bool isCaveLikeBiome(std::string_view biome) {
  static const std::vector<std::string> caveLike = [] {
    const auto doc = nlohmann::json::parse(rules::embeddedRuleFile("biomes.json"));
    return doc.at("caveLike").get<std::vector<std::string>>();
  }();
  return std::find(caveLike.begin(), caveLike.end(), biome) != caveLike.end();
}

// The first source that names a biome wins: the multiplayer part, then the configuration, then the
// map itself. If none does, the biome stays empty and the terrain is left alone.
void Game::applyBiome() {
  biome_.clear();
  if (config_.multiplayer) biome_ = config_.multiplayer->biome;
  if (biome_.empty()) biome_ = config_.biome;
  if (biome_.empty()) {
    const auto it = loaded_->meta.find("biome");
    if (it != loaded_->meta.end() && it->is_string()) biome_ = it->get<std::string>();
  }
  // The lighting applies to every biome in the cave list, while the terrain change below is
  // limited to "deep_cave".
  if (isCaveLikeBiome(biome_)) {
    dayNight_.setForcedPhase(DayPhase::NIGHT);
    dayNight_.update(0);  // night from the first tick on, without a dusk to enter
  }
  if (biome_ != "deep_cave") return;
  TileMap& map = loaded_->tileMap;
  // Runs before the map has its event sink, so these changes are not announced as terrain events
  // during the match's assembly.
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) {
      const int t = map.getTile(x, y);
      if (t == static_cast<int>(Terrain::WATER) || t == static_cast<int>(Terrain::OIL))
        map.setTile(x, y, Terrain::LAVA);
      else if (t == static_cast<int>(Terrain::SHALLOW_WATER))
        map.setTile(x, y, Terrain::SHALLOW_LAVA);
    }
  // The oil tiles have just become lava, so the remembered patch centers would point at oil that
  // is no longer there.
  map.oilPatchCenters.clear();
}

// Needs the world and the final terrain. It creates the grids, then fills sim_ with plain pointers
// to them; the Game keeps ownership, so the grids must live as long as any system that uses sim_.
void Game::buildGrids() {
  TileMap& map = loaded_->tileMap;
  // Definition overrides are process-wide: a map without any clears those of the match before.
  if (loaded_->extras.defOverrides.is_object())
    warnings_ = overrideWarnings(rules::installDefOverrides(loaded_->extras.defOverrides));
  else
    rules::clearDefOverrides();
  nav_ = std::make_unique<NavGrid>(map);
  fog_ = std::make_unique<FogOfWar>(map.width(), map.height());
  ground_ = std::make_unique<OccupancyMap>(map.width(), map.height());
  naval_ = std::make_unique<OccupancyMap>(map.width(), map.height());
  flying_ = std::make_unique<OccupancyMap>(map.width(), map.height());
  spatial_ = std::make_unique<SpatialGrid>(map.width(), map.height());
  buildingGrid_ = std::make_unique<BuildingGrid>(map.width(), map.height());
  corruption_ = std::make_unique<CorruptionMap>(map);
  // The sink holds plain pointers to members of this Game, so the map must not raise events once
  // they are gone.
  NavGrid* nav = nav_.get();
  MatchContext* ctx = &ctx_;
  map.setEventSink([nav, ctx](std::string_view name, int x, int y) {
    // Navigation is refreshed before the event goes out, so a listener that looks for a path
    // already sees the changed tile.
    if (name == EVENT_TERRAIN_CHANGED || name == EVENT_TREE_FELLED || name == EVENT_GOLD_MINE_COLLAPSED)
      nav->onTerrainChanged(x, y);
    ctx->eventBus().emit(name, {{"x", x}, {"y", y}});
  });
  // Every object named here has to exist by now, which is why this comes after all the grids.
  matchState_ = std::make_unique<MatchState>(MatchState{*world_, map, *nav_, *ground_, *naval_, *flying_, *spatial_,
                                                        *buildingGrid_, players_, config_.mapSize});
  navWorld_ = std::make_unique<NavWorld>();
  approach_ = std::make_unique<ApproachPlanner>();
  approach_->setWorld(navWorld_.get(), nav_.get(), ground_.get(), naval_.get(), flying_.get());
  sim_.world = world_.get();
  sim_.tileMap = &map;
  sim_.nav = nav_.get();
  sim_.navWorld = navWorld_.get();
  sim_.approach = approach_.get();
  sim_.groundOccupancy = ground_.get();
  sim_.navalOccupancy = naval_.get();
  sim_.flyingOccupancy = flying_.get();
  sim_.spatial = spatial_.get();
  // The address of the vector is stored, not that of its elements, so it stays valid even if the
  // vector grows.
  sim_.players = &players_;
  sim_.corruption = corruption_.get();
  sim_.fog = fog_.get();
  // This is a copy, so the local player has to be settled by buildPlayers() beforehand.
  sim_.localPlayerId = localPlayerId_;
}

// Handlers first, then the systems in table order, and finally the check for the end of the match.
// Payloads are examined field by field, and an event with missing or unfit fields is ignored
// rather than treated as an error.
void Game::registerSystems() {
  // The match's own handlers come first, so that every system's listeners run after them.
  // A dead attacker's or target's approach claims are released.
  ApproachPlanner* approach = approach_.get();
  ctx_.eventBus().on("entity-died", [approach](const EventPayload& p) {
    const auto it = p.is_object() ? p.find("entityId") : p.end();
    if (it == p.end() || !it->is_number()) return;
    const double id = it->get<double>();
    // The id arrives as a floating-point number. Only whole values from 1 to the largest 32-bit id
    // are converted, because casting a value outside the target's range is undefined; 2.5 is
    // ignored.
    if (id >= 1 && id <= 4294967295.0 && id == std::floor(id)) approach->onEntityDied(static_cast<std::uint32_t>(id));
  });
  // A completed building houses its population, up to the map's cap.
  ctx_.eventBus().on("building-complete", [this](const EventPayload& p) {
    const auto type = p.is_object() ? p.find("buildingType") : p.end();
    const auto owner = p.is_object() ? p.find("playerId") : p.end();
    if (type == p.end() || !type->is_string() || owner == p.end() || !owner->is_number_integer()) return;
    const rules::BuildingDef* def = rules::getBuildingDef(type->get<std::string>());
    // Clamping brings any 64-bit owner into the range of int without wrapping: 4294967296 becomes
    // 1000, which no player has, instead of 0, which one may have.
    Player* player = getPlayer(static_cast<int>(std::clamp<std::int64_t>(owner->get<std::int64_t>(), -1, 1000)));
    if (!def || !player || def->populationProvided <= 0) return;
    // Makes the new room available at once instead of at the next recount. With a cap of 100, a
    // building that adds 8 to 96 brings the player to 100, not 104.
    player->maxPopulation = std::min(player->maxPopulation + def->populationProvided, getMaxPopulation(config_.mapSize));
  });
  ctx_.eventBus().on("request-eliminate-player", [this](const EventPayload& p) {
    const auto it = p.find("targetPlayerId");
    if (it == p.end() || !it->is_number_integer()) return;
    const std::int64_t id = it->get<std::int64_t>();
    // A seat that asks for its own elimination has surrendered.
    const auto by = p.find("playerId");
    // If both fields hold 2, player 2 gave up; if "playerId" is missing or different, it is an
    // elimination without a surrender.
    const bool own = by != p.end() && by->is_number_integer() && by->get<std::int64_t>() == id;
    // The test on the 64-bit value keeps the creep player and out-of-range ids away from the cast.
    if (id >= 0 && id < MAX_SEATS) eliminatePlayer(static_cast<int>(id), own);
  });
  // A fallen building's tiles are free for placement again.
  BuildingGrid* buildings = buildingGrid_.get();
  ctx_.eventBus().on("entity-died", [buildings](const EventPayload& p) {
    if (!p.is_object()) return;
    const auto building = p.find("isBuilding");
    // Units die through the same event, so only a payload that says outright that it was a
    // building goes on.
    if (building == p.end() || !building->is_boolean() || !building->get<bool>()) return;
    // Reads one field as an int. Values that are missing, not whole or out of range come back
    // empty, and a single empty one stops the clearing.
    const auto whole = [&p](const char* key) -> std::optional<int> {
      const auto it = p.find(key);
      if (it == p.end() || !it->is_number_integer()) return std::nullopt;
      const auto v = it->get<std::int64_t>();
      if (v < -1000000 || v > 2147483647) return std::nullopt;
      return static_cast<int>(v);
    };
    const auto id = whole("entityId"), x = whole("gridX"), y = whole("gridY"), w = whole("gridW"), h = whole("gridH");
    // A building 3 wide and 2 high at (10, 4) is cleared as (10, 4, 3, 2) with its id. The size
    // limit of 64 bounds the work that one event can cause.
    if (id && x && y && w && h && *w >= 1 && *h >= 1 && *w <= 64 && *h <= 64) buildings->clear(*x, *y, *w, *h, *id);
  });

  ctx_.eventBus().on("request-surrender", [this](const EventPayload& p) {
    const auto id = p.is_object() ? p.find("playerId") : p.end();
    const auto winner = p.is_object() ? p.find("winner") : p.end();
    if (id == p.end() || !id->is_number_integer() || winner == p.end() || !winner->is_number_integer()) return;
    const std::int64_t a = id->get<std::int64_t>(), b = winner->get<std::int64_t>();
    // A winner of -1 is allowed and means that nobody won. The player giving up has to be a real
    // seat.
    if (a >= 0 && a < MAX_SEATS && b >= -1 && b < MAX_SEATS) concede(static_cast<int>(a), static_cast<int>(b));
  });
  statistics_.listen(ctx_.eventBus());
  if (config_.aiVsAi) {
    // Created before the listeners below are added, because they dereference it without a test.
    // Outside watch mode it stays empty and update() skips the stalemate check.
    stalemate_.emplace(watchModeStalemateSettings(config_.aiVsAi->stalemateTimeoutTicks));
    for (const char* name : STALEMATE_ACTIVITY_EVENTS)
      ctx_.eventBus().on(name, [this](const EventPayload&) { stalemate_->markActivity(); });
    // A build order places its foundation at once instead of asking with "request-build".
    ctx_.eventBus().on("game-command", [this](const EventPayload& p) {
      if (!p.is_object()) return;
      const auto c = p.find("command");
      if (c == p.end() || !c->is_object()) return;
      const auto type = c->find("type");
      // Only build commands count here; other commands do not reset the wait by this route.
      if (type != c->end() && *type == "build") stalemate_->markActivity();
    });
  }
  // The computer players' orders are carried out by the match's handlers, only for the computer
  // seats registered below and only on their own entities.
  MatchState* match = matchState_.get();
  aiRegistry_ = std::make_unique<ai::AIRegistry>();
  aiOrders_ = std::make_unique<ai::AIOrderAdapter>(
      sim_,
      [match](std::string_view typeId, int x, int y, int owner) { return placeFoundationAt(*match, typeId, x, y, owner); },
      [this](const Command& c) {
        // The command system is registered further down, so the pointer is read when an order
        // arrives and not captured now.
        if (commandSystem_) commandSystem_->issueCommandAs(c);
      });
  aiOrders_->attach(ctx_.eventBus());

  // Every built row of the tick-order table, in table order: the world keeps registration order
  // among equal priorities, so the resulting tick order is the table's.
  for (const SystemSlot& slot : SYSTEM_ORDER) {
    // Rows not marked as built are passed over, so the table can list systems that this match does
    // not run.
    if (!slot.built) continue;
    // This one row stands for several systems, one per computer seat, each with a priority of its
    // own.
    if (slot.name == "AISystem") {
      addComputerOpponents();
      continue;
    }
    // A mismatch between the table and addSystemOfRow() is a programming mistake and not a bad
    // configuration, hence a different exception type.
    if (!addSystemOfRow(slot.name, slot.priority))
      throw std::logic_error("the tick-order row " + std::string(slot.name) + " is marked built but has no system");
  }
  // The end conditions look at the world after every system has taken the death in.
  ctx_.eventBus().on("entity-died", [this](const EventPayload&) { checkWinCondition(); });
}

// One row of the tick-order table; nullptr for a name this match cannot build. Adding a system
// is one line here and its row marked BUILT in the table.
System* Game::addSystemOfRow(std::string_view name, double priority) {
  World& w = *world_;
  if (name == "FogOfWarSystem") {
    FogOfWarOptions fogOptions;
    std::vector<Player>* players = &players_;
    // The callbacks keep a pointer to the player list and look players up on every call, so
    // research finished during the match takes effect without re-registering anything.
    fogOptions.isAllied = [players](int viewer, int other) {
      const Player* a = getPlayerById(*players, viewer);
      const Player* b = getPlayerById(*players, other);
      // The creep player is never an ally to be seen through, even if its team value equals the
      // viewer's.
      return a && b && a->teamId == b->teamId && other != CREEP_PLAYER_ID;
    };
    // Night-vision research keeps the full sight of the unit types it lists.
    fogOptions.hasNightVision = [players](int owner, std::string_view unitTypeId) {
      const Player* p = getPlayerById(*players, owner);
      if (!p) return false;
      for (const std::string& id : p->upgrades) {
        const rules::UpgradeDef* def = rules::getUpgradeDef(id);
        if (def && def->effect.stat == "nightVision" &&
            std::find(def->effect.appliesTo.begin(), def->effect.appliesTo.end(), unitTypeId) != def->effect.appliesTo.end())
          return true;
      }
      return false;
    };
    // Without a local player the fog still needs a viewer, so seat 0 serves as one, and revealing
    // everything makes the choice irrelevant to what is visible.
    const int viewer = localPlayerId_ >= 0 ? localPlayerId_ : 0;
    if (localPlayerId_ < 0) fog_->setAllRevealed(true);
    return &w.emplaceSystem<FogOfWarSystem>(priority, *fog_, loaded_->tileMap, dayNight_, viewer, fogOptions);
  }
  if (name == "MovementSystem") return &w.emplaceSystem<MovementSystem>(priority, sim_);
  if (name == "GatherSystem") return &w.emplaceSystem<GatherSystem>(priority, sim_);
  if (name == "CorruptionSystem") return &w.emplaceSystem<CorruptionSystem>(priority, *corruption_, loaded_->tileMap, nav_.get());
  if (name == "GoblinScrapSystem") return &w.emplaceSystem<GoblinScrapSystem>(priority, *corruption_, players_);
  if (name == "ScrapSpawnSystem") {
    NavGrid* nav = nav_.get();
    OccupancyMap* ground = ground_.get();
    // Scrap is allowed only on a walkable tile without a ground unit; both grids are asked at the
    // time of spawning.
    return &w.emplaceSystem<ScrapSpawnSystem>(
        priority, *corruption_, [nav, ground](int x, int y) { return nav->isWalkable(x, y) && !ground->hasUnit(x, y); });
  }
  if (name == "QuarrySystem") return &w.emplaceSystem<QuarrySystem>(priority, sim_);
  if (name == "OilDrillSystem") return &w.emplaceSystem<OilDrillSystem>(priority, sim_);
  if (name == "LumberGroveSystem") return &w.emplaceSystem<LumberGroveSystem>(priority, sim_);
  if (name == "IncomeSystem") return &w.emplaceSystem<IncomeSystem>(priority, sim_);
  if (name == "TradeSystem") return &w.emplaceSystem<TradeSystem>(priority, sim_);
  if (name == "BuildSystem") return &w.emplaceSystem<BuildSystem>(priority, sim_);
  if (name == "ProductionSystem") return &w.emplaceSystem<ProductionSystem>(priority, sim_);
  if (name == "ResearchSystem") return &w.emplaceSystem<ResearchSystem>(priority, sim_);
  if (name == "BuildingUpgradeSystem") return &w.emplaceSystem<BuildingUpgradeSystem>(priority, sim_);
  if (name == "CombatSystem") return &w.emplaceSystem<CombatSystem>(priority, sim_);
  if (name == "BombingRunSystem") return &w.emplaceSystem<BombingRunSystem>(priority, sim_);
  if (name == "BreathAttackSystem") return &w.emplaceSystem<BreathAttackSystem>(priority, sim_);
  if (name == "BroadsideSystem") return &w.emplaceSystem<BroadsideSystem>(priority, sim_);
  if (name == "ConeAttackSystem") return &w.emplaceSystem<ConeAttackSystem>(priority, sim_);
  if (name == "StunSystem") return &w.emplaceSystem<StunSystem>(priority);
  if (name == "InvulnerabilitySystem") return &w.emplaceSystem<InvulnerabilitySystem>(priority);
  // Both remains systems receive the address of the multiplier, so config_ has to stay in place as
  // long as the world exists.
  if (name == "CorpseSystem") return &w.emplaceSystem<CorpseSystem>(priority, &config_.decaySpeedMultiplier);
  if (name == "RubbleSystem") return &w.emplaceSystem<RubbleSystem>(priority, &config_.decaySpeedMultiplier);
  if (name == "ProjectileSystem") return &w.emplaceSystem<ProjectileSystem>(priority, sim_);
  if (name == "AttackerRevealSystem") return &w.emplaceSystem<AttackerRevealSystem>(priority, sim_);
  if (name == "TransportSystem") return &w.emplaceSystem<TransportSystem>(priority, sim_);
  if (name == "BurnSystem") return &w.emplaceSystem<BurnSystem>(priority);
  if (name == "ElementalStatusSystem") return &w.emplaceSystem<ElementalStatusSystem>(priority);
  if (name == "DeathSystem") return &w.emplaceSystem<DeathSystem>(priority, sim_);
  if (name == "HeroLevelSystem") return &w.emplaceSystem<HeroLevelSystem>(priority, sim_);
  if (name == "CommandSystem") {
    MatchState* match = matchState_.get();
    // The only system remembered by pointer, because surrender() and the computer players' orders
    // go through it. The world owns it.
    commandSystem_ = &w.emplaceSystem<CommandSystem>(priority, sim_, [match](std::string_view typeId, int x, int y, int owner) {
      return placeFoundationAt(*match, typeId, x, y, owner);
    });
    return commandSystem_;
  }
  // registerSystems() turns this into an exception, so a misspelt name in the table is noticed
  // when a match starts.
  return nullptr;
}

// Creates one AI system for each competing player marked as a computer. It depends on the order
// adapter and registry that registerSystems() has just made.
void Game::addComputerOpponents() {
  std::string mapType = "standard";
  if (loaded_->meta.is_object()) {
    const auto it = loaded_->meta.find("mapType");
    if (it != loaded_->meta.end() && it->is_string()) mapType = it->get<std::string>();
  }
  std::vector<int> competitors;
  for (const Player& p : players_)
    if (p.id >= 0 && p.id < MAX_SEATS) competitors.push_back(p.id);
  // players_ ascends by id, so computer seats are created (and draw) in ascending player id.
  int seatIndex = -1;
  for (const Player& p : players_) {
    if (p.id < 0 || p.id >= MAX_SEATS) continue;
    // Counts every competitor, humans included, before the test below skips them.
    ++seatIndex;
    if (!p.isAI) continue;
    // The difficulty is settled in three steps: "medium", then the match-wide setting, then
    // whatever the seat itself names.
    std::string difficulty = config_.aiDifficulty.empty() ? std::string("medium") : config_.aiDifficulty;
    for (const SeatConfig& seat : seats_)
      if (seat.playerId == p.id && !seat.difficulty.empty()) difficulty = seat.difficulty;
    // The opponent driven by a remote model is not built; a seat asking for it plays "hard".
    // Computer players may surrender except in multiplayer matches and campaign missions.
    const bool allowSurrender = !config_.multiplayer && !config_.missionId;
    ai::AISystemSetup setup{p.id, {}, difficulty, mapType, allowSurrender};
    for (int other : competitors)
      if (other != p.id) setup.enemies.push_back(other);
    // When watching, the place among the seats counts instead of the id, so players 0, 3 and 5 use
    // 0, 1 and 2 and gaps leave no holes in the order.
    const double priority = computerOpponentPriority(mode_ == GAME_MODE_AI_VS_AI ? seatIndex : p.id);
    auto& system = world_->emplaceSystem<ai::AISystem>(priority, sim_, *aiRegistry_, setup);
    // The adapter carries out orders only for players registered with it, so without this call the
    // opponent's orders would go nowhere.
    aiOrders_->addComputerPlayer(p.id);
    // The world owns the system; this list only points at it and is of no use after the world is
    // gone.
    computerOpponents_.push_back(&system);
  }
}

// Takes one player out and lets checkWinCondition() decide whether that ends the match. Unknown
// ids, the creep player and players already out are ignored, so a repeated request emits nothing.
void Game::eliminatePlayer(int playerId, bool surrendered) {
  Player* p = getPlayer(playerId);
  if (!p || p->id < 0 || p->id >= MAX_SEATS || !p->isAlive) return;
  // Set before the events go out, so a listener that asks for the same elimination again is
  // stopped by the test above.
  p->isAlive = false;
  ctx_.eventBus().emit("player-eliminated",
                       {{"playerId", p->id}, {"teamId", p->teamId}, {"isLocalPlayer", p->id == localPlayerId_}});
  ctx_.eventBus().emit("mp-player-surrendered", {{"playerId", p->id}});
  // Held only for the duration of the check, where endMatch() copies it into the result. The reset
  // afterwards keeps a later ending from being put down to this surrender.
  if (surrendered) surrendered_ = p->id;
  checkWinCondition();
  surrendered_.reset();
}

// Ends the match at once with the winner it is given, without asking who still holds something,
// unlike eliminatePlayer(). It does nothing when the match is paused or already decided.
void Game::concede(int playerId, int winner) {
  Player* p = getPlayer(playerId);
  if (state_ != GAME_STATE_PLAYING || result_ || !p || !p->isAlive) return;
  p->isAlive = false;
  ctx_.eventBus().emit("player-eliminated",
                       {{"playerId", p->id}, {"teamId", p->teamId}, {"isLocalPlayer", p->id == localPlayerId_}});
  // Has to be set before endMatch(), which copies it into the result.
  surrendered_ = p->id;
  // Victory is judged by team: if an ally of the local player is the winner, the local player has
  // won. With a winner of -1 no player is found, and it counts as a defeat.
  const Player* w = getPlayer(winner);
  const Player* local = getPlayer(localPlayerId_);
  if (mode_ == GAME_MODE_AI_VS_AI)
    endMatch(winner, "ai_vs_ai_complete");
  else
    endMatch(winner, std::string(w && local && w->teamId == local->teamId ? GAME_STATE_VICTORY : GAME_STATE_DEFEAT));
}

// Gives up by issuing a command, the same way other orders travel, instead of changing the match
// directly. Before init() there is no command system and the call does nothing.
void Game::surrender(int playerId) {
  MatchContextScope scope(ctx_);
  if (!commandSystem_) return;
  Command c;
  c.type = CommandType::SURRENDER;
  c.playerId = playerId;
  commandSystem_->issueCommandAs(c);
}

// The first call decides; later ones return at once, so "game-over" is emitted no more than once.
void Game::endMatch(int winner, std::string state, std::optional<std::string> reason) {
  if (result_) return;
  // The tick in which it ended, counted from 1; ticks played so far between ticks.
  result_ = MatchResult{winner, state, reason, tick() + (updating_ ? 1 : 0), surrendered_};
  // A finished watch match is stored as a victory. Any other text, such as "stalemate", records
  // the result but leaves state_ as it is, which is why other checks look at result_ too.
  if (state == GAME_STATE_VICTORY || state == "ai_vs_ai_complete")
    state_ = GAME_STATE_VICTORY;
  else if (state == GAME_STATE_DEFEAT)
    state_ = GAME_STATE_DEFEAT;
  Json payload = {{"winner", winner}, {"state", state}};
  // The key is present only when there is a reason; listeners cannot count on finding it.
  if (reason) payload["reason"] = *reason;
  ctx_.eventBus().emit("game-over", payload);
}

// Works in three steps: find who still holds something, eliminate living competitors who do not,
// and end the match once no more than one team is left. Called after each death and each
// elimination.
void Game::checkWinCondition() {
  if (state_ != GAME_STATE_PLAYING || result_) return;
  const Json& rules = loaded_->extras.rules;
  // A map can switch this rule off with an explicit false. Then nobody is eliminated for holding
  // nothing either.
  if (rules.is_object() && rules.contains("standardVictory") && rules["standardVictory"].is_boolean() &&
      !rules["standardVictory"].get<bool>())
    return;
  // Who still holds something: a building, a worker or a fighter that is alive (critters,
  // projectiles and corpses are nobody's holdings).
  std::vector<int> holding;
  std::size_t open = 0;
  // Adds 1 for each competitor still in the match. Once that many holders are found, the scan can
  // stop, which spares most of the entity list in a normal battle.
  for (const Player& p : players_) open += p.id >= 0 && p.id < MAX_SEATS && p.isAlive;
  for (Entity* e : world_->getEntitiesWith({ComponentType::Owner})) {
    if (holding.size() == open) break;
    const int owner = e->get<Owner>()->playerId;
    if (owner < 0 || owner >= MAX_SEATS || std::find(holding.begin(), holding.end(), owner) != holding.end()) continue;
    if (e->has<Critter>() || e->has<Projectile>() || e->has<Corpse>()) continue;
    // An entity at zero health may still be in the world when its death is announced and must not
    // keep its owner in. One without a health component is not ruled out here.
    if (const auto* h = e->get<Health>(); h && h->current <= 0) continue;
    // Completion is not tested, so a foundation still under construction also keeps its owner in
    // the match.
    if (!e->has<Building>() && !e->has<Gatherer>() && !e->has<Combat>()) continue;
    const Player* p = getPlayer(owner);
    if (p && p->isAlive) holding.push_back(owner);
  }
  for (Player& p : players_) {
    if (p.id < 0 || p.id >= MAX_SEATS || !p.isAlive) continue;
    if (std::find(holding.begin(), holding.end(), p.id) != holding.end()) continue;
    // Marked before the event is sent, so listeners already see the player as out.
    p.isAlive = false;
    ctx_.eventBus().emit("player-eliminated",
                         {{"playerId", p.id}, {"teamId", p.teamId}, {"isLocalPlayer", p.id == localPlayerId_}});
  }
  std::vector<int> teams;
  for (const Player& p : players_)
    if (p.id >= 0 && p.id < MAX_SEATS && p.isAlive && std::find(teams.begin(), teams.end(), p.teamId) == teams.end())
      teams.push_back(p.teamId);
  // Two surviving players of the same team end the match together. If nobody survives, the list is
  // empty and the match also ends, with -1 as the winner.
  if (teams.size() > 1) return;
  int winner = -1;
  for (const Player& p : players_)  // players are in id order
    if (p.id >= 0 && p.id < MAX_SEATS && p.isAlive) {
      // The survivor with the lowest id stands for the team: if players 2 and 5 remain as allies,
      // 2 is reported.
      winner = p.id;
      break;
    }
  if (mode_ == GAME_MODE_AI_VS_AI) {
    endMatch(winner, "ai_vs_ai_complete");
    return;
  }
  const Player* local = getPlayer(localPlayerId_);
  // Compared by team, so a local player who is already out still wins when an ally survives. The
  // empty test protects the access to teams[0].
  const bool won = local && !teams.empty() && local->teamId == teams[0];
  endMatch(winner, std::string(won ? GAME_STATE_VICTORY : GAME_STATE_DEFEAT));
}

// Fills the world before the first tick. Without start content only the population totals are
// computed, so they are valid in either case.
void Game::spawnEntities() {
  if (!config_.startContent) {
    recalculatePopulation();
    return;
  }
  MatchState& s = *matchState_;
  const MapContent& c = loaded_->content;
  const bool seatOwned = spawnMapEntities(s, c.buildings, c.units);
  const Json& rules = loaded_->extras.rules;
  const bool noStartingUnits = rules.is_object() && rules.contains("noStartingUnits") &&
                               rules["noStartingUnits"].is_boolean() && rules["noStartingUnits"].get<bool>();
  // Bases are added at the start positions only if the map's entities did not already supply them
  // for the seats and the map does not forbid starting units.
  if (!seatOwned && !noStartingUnits) {
    std::vector<StartSeat> seats;
    for (const auto& [id, start] : starts_) seats.push_back({id, start});
    spawnStartBases(s, seats);
  }
  // Neutral content is placed whatever was decided about the bases.
  spawnNeutralContent(s, c.critters, c.pools, c.mercCamps);
  recalculatePopulation();
}

// Plays one tick: daylight, systems, the occasional recount, the stalemate check, then the
// snapshot. Outside the playing state it returns at once, so a paused or finished match stands
// still.
void Game::update(double dt) {
  if (state_ != GAME_STATE_PLAYING) return;
  MatchContextScope scope(ctx_);
  // Comes before the systems, so they work with the daylight that belongs to this tick.
  dayNight_.update(world_->tickCount());
  // While this is set, endMatch() counts the running tick as played; an ending between two ticks
  // does not get the extra one.
  updating_ = true;
  world_->update(dt);
  updating_ = false;
  const std::int64_t t = world_->tickCount();
  // The recount also catches deaths and losses that the "building-complete" handler does not
  // subtract.
  if (t % POPULATION_RECALC_INTERVAL == 0) recalculatePopulation();
  // Commands of a single-player match are executed when they are issued; the turns of a match
  // between peers (every LOCKSTEP_TURN_LENGTH ticks) come with multiplayer.
  if (stalemate_ && !result_)
    if (auto reason = stalemate_->check(t, *world_, players_)) endMatch(-1, "stalemate", *reason);
  // Last, so the snapshot includes the recount, and the tick that ended the match is encoded too.
  snapshots_->encodeAfterUpdate(*world_);
}

void Game::pause() {
  // Only a running match can be paused, so the outcome of a finished one is not overwritten.
  if (state_ == GAME_STATE_PLAYING) state_ = GAME_STATE_PAUSED;
}

void Game::resume() {
  // Only a paused match goes on; a finished one cannot be brought back to playing this way.
  if (state_ == GAME_STATE_PAUSED) state_ = GAME_STATE_PLAYING;
}

// The pointers lead into players_ and become invalid if that vector grows.
std::vector<Player*> Game::competingPlayers() {
  std::vector<Player*> out;
  for (Player& p : players_)
    if (p.id >= 0 && p.id < MAX_SEATS) out.push_back(&p);
  return out;
}

// Empty for an id without a seat, and for everybody when assignStarts() returned early because the
// match has no start content.
std::optional<TilePoint> Game::startPositionForPlayer(int id) const {
  for (const auto& [pid, start] : starts_)
    if (pid == id) return start;
  return std::nullopt;
}

void Game::recalculatePopulation() {
  // One pass over the owned entities, without a list of its own: this runs every 60 ticks.
  for (Player& p : players_) p.population = p.maxPopulation = 0;
  for (Entity* e : world_->cached<Owner>()) {
    const auto* hp = e->get<Health>();
    // Dead entities awaiting removal are not counted. An entity without health is skipped as well,
    // which differs from checkWinCondition().
    if (!hp || hp->current <= 0) continue;
    Player* p = getPlayerById(players_, e->get<Owner>()->playerId);
    if (!p) continue;
    if (const auto* u = e->get<UnitType>()) {
      // Summoned units use no population.
      if (!e->has<Summoned>()) p->population += populationCostOf(u->unitTypeId);
    } else if (const auto* b = e->get<Building>()) {
      const rules::BuildingDef* def = rules::getBuildingDef(b->buildingType);
      // A foundation gives no room until it is complete, in line with the "building-complete"
      // handler.
      if (b->isComplete && def) p->maxPopulation += def->populationProvided;
    }
  }
  const int cap = getMaxPopulation(config_.mapSize);
  // The cap is applied after adding up: buildings worth 60 and 60 under a cap of 100 give 100.
  // Used population is not cut, so it can exceed the maximum after buildings are lost.
  for (Player& p : players_) p.maxPopulation = std::min(p.maxPopulation, cap);
}

// The three spawn methods may be called between ticks, when no update() has made this match's
// context current, so each opens its own scope. They need the match state that init() creates.
std::optional<EntityId> Game::spawnUnit(std::string_view typeId, int x, int y, int playerId,
                                        std::optional<int> summonTicks, bool isSummon) {
  MatchContextScope scope(ctx_);
  // The qualifier is required: inside the class the plain name would find this method and not the
  // free function.
  return sim::spawnUnit(*matchState_, typeId, x, y, playerId, summonTicks, isSummon);
}

std::optional<EntityId> Game::spawnHero(std::string_view heroId, int x, int y, int playerId,
                                        const HeroProgress* progress) {
  MatchContextScope scope(ctx_);
  return sim::spawnHero(*matchState_, heroId, x, y, playerId, progress);
}

std::optional<EntityId> Game::spawnBuilding(std::string_view typeId, int x, int y, int playerId, bool complete) {
  MatchContextScope scope(ctx_);
  return sim::spawnBuilding(*matchState_, typeId, x, y, playerId, complete);
}

}  // namespace korvath::sim
