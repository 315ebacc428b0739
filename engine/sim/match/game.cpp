#include "sim/match/game.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "rules/building_defs.h"
#include "rules/def_overrides.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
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
#include "sim/systems/gather/gather_system.h"
#include "sim/systems/gather/trade_system.h"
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

constexpr int MAX_SEATS = 8;

std::string stringOf(const nlohmann::json& cfg, const char* key) {
  auto it = cfg.find(key);
  if (it == cfg.end() || it->is_null()) return {};
  if (!it->is_string()) throw MatchStartError(std::string("The match configuration's \"") + key + "\" must be text.");
  return it->get<std::string>();
}

bool isPlayableRace(std::string_view race) {
  const auto& all = rules::getAllPlayableRaces();
  return std::find(all.begin(), all.end(), race) != all.end();
}

// A race drawn from the playable races other than `except`: floor(next() x count).
std::string drawRace(GameRandom& random, std::string_view except = {}) {
  std::vector<std::string_view> pool;
  for (std::string_view r : rules::getAllPlayableRaces())
    if (r != except) pool.push_back(r);
  const auto i = static_cast<std::size_t>(std::floor(random.next() * static_cast<double>(pool.size())));
  return std::string(pool[std::min(i, pool.size() - 1)]);
}

std::string plural(long n) { return n == 1 ? "" : "s"; }

// Seats are the competing players 0-7; id 8 is the creep player's. A seat list that breaks this
// (a configuration built in code, or more seats than a map can hold) refuses the match.
void checkSeats(const std::vector<SeatConfig>& seats) {
  if (seats.size() > MAX_SEATS)
    throw MatchStartError("Cannot start the match: it has " + std::to_string(seats.size()) +
                          " seats, but at most 8 players can compete (player ids 0-7; 8 is the creep player).");
  for (std::size_t i = 0; i < seats.size(); ++i) {
    const int id = seats[i].playerId;
    if (id < 0 || id >= MAX_SEATS)
      throw MatchStartError("Cannot start the match: seat " + std::to_string(i) + " has player id " + std::to_string(id) +
                            ", outside 0-7.");
    for (std::size_t j = 0; j < i; ++j)
      if (seats[j].playerId == id)
        throw MatchStartError("Cannot start the match: seat " + std::to_string(i) + " repeats player id " +
                              std::to_string(id) + ".");
  }
}

}  // namespace

std::string mapSizeForSide(int side) {
  if (side <= 96) return "small";
  if (side <= 128) return "medium";
  if (side <= 164) return "large";
  return "huge";
}

MatchConfig parseMatchConfig(const nlohmann::json& cfg) {
  if (!cfg.is_object()) throw MatchStartError("The match configuration must be an object.");
  MatchConfig out;
  out.customMapData = stringOf(cfg, "customMapData");
  out.playerRace = stringOf(cfg, "playerRace");
  out.opponentRace = stringOf(cfg, "opponentRace");
  out.mapSize = stringOf(cfg, "mapSize");
  if (auto it = cfg.find("startContent"); it != cfg.end() && !it->is_null()) {
    if (!it->is_boolean()) throw MatchStartError("The match configuration's \"startContent\" must be true or false.");
    out.startContent = it->get<bool>();
  }
  if (auto it = cfg.find("mapSeed"); it != cfg.end() && !it->is_null()) {
    if (!it->is_number()) throw MatchStartError("The match configuration's \"mapSeed\" must be a number.");
    out.mapSeed = it->get<double>();
  }
  if (auto it = cfg.find("decaySpeedMultiplier"); it != cfg.end() && !it->is_null()) {
    const double v = it->is_number() ? it->get<double>() : -1;
    if (!(v >= 0 && v <= MAX_DECAY_SPEED_MULTIPLIER))
      throw MatchStartError("The match configuration's \"decaySpeedMultiplier\" must be a number from 0 to 100.");
    out.decaySpeedMultiplier = v;
  }
  if (auto it = cfg.find("slots"); it != cfg.end() && !it->is_null()) {
    if (!it->is_array()) throw MatchStartError("The match configuration's \"slots\" must be a list.");
    if (it->size() > MAX_SEATS) throw MatchStartError("A match has at most 8 seats.");
    for (std::size_t i = 0; i < it->size(); ++i) {
      const auto& s = (*it)[i];
      const std::string what = "Seat " + std::to_string(i);
      if (!s.is_object()) throw MatchStartError(what + " must be an object.");
      SeatConfig seat;
      const auto pid = s.find("playerId");
      if (pid == s.end() || !pid->is_number_integer())
        throw MatchStartError(what + " needs a whole-number \"playerId\".");
      const auto id = pid->get<std::int64_t>();
      if (id < 0 || id >= MAX_SEATS) throw MatchStartError(what + " has a player id outside 0-7.");
      seat.playerId = static_cast<int>(id);
      for (const auto& other : out.slots)
        if (other.playerId == seat.playerId) throw MatchStartError(what + " repeats player id " + std::to_string(id) + ".");
      const std::string kind = stringOf(s, "kind");
      if (!kind.empty()) {
        if (kind != "human" && kind != "ai" && kind != "none")
          throw MatchStartError(what + " has an unknown kind \"" + kind + "\".");
        seat.kind = kind;
      }
      const std::string race = stringOf(s, "race");
      if (!race.empty()) {
        if (race != "random" && !isPlayableRace(race)) throw MatchStartError(what + " has an unknown race \"" + race + "\".");
        seat.race = race;
      }
      if (auto r = s.find("res"); r != s.end() && !r->is_null()) {
        if (!r->is_object()) throw MatchStartError(what + " has resources (\"res\") that are not a record.");
        const std::pair<const char*, std::optional<double>*> amounts[] = {
            {"gold", &seat.res.gold}, {"lumber", &seat.res.lumber}, {"stone", &seat.res.stone}, {"oil", &seat.res.oil}};
        for (const auto& [name, slot] : amounts) {
          const auto a = r->find(name);
          if (a == r->end() || a->is_null()) continue;
          if (!a->is_number() || !(a->get<double>() >= 0 && a->get<double>() <= MAX_SEAT_RESOURCE))
            throw MatchStartError(what + " has " + name + " that is not a number from 0 to 1000000000.");
          *slot = a->get<double>();
        }
      }
      if (auto t = s.find("teamId"); t != s.end() && !t->is_null()) {
        if (!t->is_number_integer() || t->get<std::int64_t>() < 0 || t->get<std::int64_t>() > 99)
          throw MatchStartError(what + " has a team that is not a whole number from 0 to 99.");
        seat.teamId = static_cast<int>(t->get<std::int64_t>());
      }
      out.slots.push_back(std::move(seat));
    }
  }
  return out;
}

Game::Game(MatchConfig config) : config_(std::move(config)) {}

Game::~Game() {
  MatchContextScope scope(ctx_);
  if (world_)
    for (const auto& s : world_->systems()) s->destroy();
  // The systems refer to the grids: the world goes first.
  world_.reset();
}

void Game::init() {
  MatchContextScope scope(ctx_);
  if (state_ != GAME_STATE_MENU) throw MatchStartError("The match is already assembled.");
  checkSeats(config_.slots);
  if (!(config_.decaySpeedMultiplier >= 0 && config_.decaySpeedMultiplier <= MAX_DECAY_SPEED_MULTIPLIER))
    throw MatchStartError("Cannot start the match: the decay speed must be a number from 0 to 100.");
  ctx_.replaceActiveEventBus();
  if (config_.mapSeed) ctx_.gameRandom.seed(*config_.mapSeed);
  if (config_.customMapData.empty()) throw MatchStartError("Cannot start the match: no map was given.");

  try {
    loaded_ = std::make_unique<LoadedMap>(deserializeMap(config_.customMapData));
  } catch (const MapFormatError& e) {
    throw MatchStartError(std::string("Cannot start the match: ") + e.what());
  }
  if (config_.mapSize.empty())
    config_.mapSize = mapSizeForSide(std::max(loaded_->tileMap.width(), loaded_->tileMap.height()));

  buildPlayers();
  ctx_.resetEntityIds();
  assignStarts();
  world_ = std::make_unique<World>(ctx_);
  buildGrids();
  registerSystems();
  spawnEntities();
  snapshots_ = std::make_unique<MatchSnapshots>();
  snapshots_->encodeAfterUpdate(*world_);
  state_ = GAME_STATE_PLAYING;
}

void Game::buildPlayers() {
  GameRandom& random = ctx_.gameRandom;
  std::vector<SeatConfig> seats = config_.slots;
  if (seats.empty()) {
    const Json& records = loaded_->extras.players;
    const std::size_t mapSeats = loaded_->spawns.size();
    if ((records.is_array() && !records.empty()) || mapSeats > 2) {
      // The map's own seats: seat 0 is the user, the others computer players.
      for (std::size_t i = 0; i < mapSeats && i < MAX_SEATS; ++i) {
        SeatConfig seat;
        seat.playerId = static_cast<int>(i);
        seat.kind = i == 0 ? "human" : "ai";
        if (records.is_array() && i < records.size() && records[i].is_object()) {
          const Json& r = records[i];
          if (auto k = r.find("kind"); k != r.end() && k->is_string() &&
                                       (*k == "human" || *k == "ai" || *k == "none"))
            seat.kind = k->get<std::string>();
          if (auto rc = r.find("race"); rc != r.end() && rc->is_string() && isPlayableRace(rc->get<std::string>()))
            seat.race = rc->get<std::string>();
          if (auto t = r.find("team"); t != r.end() && t->is_number_integer()) seat.teamId = t->get<int>();
        }
        seats.push_back(std::move(seat));
      }
    } else {
      // Quick set-up: the user and one computer opponent.
      SeatConfig user;
      user.playerId = 0;
      user.race = isPlayableRace(config_.playerRace) ? config_.playerRace : "random";
      SeatConfig opponent;
      opponent.playerId = 1;
      opponent.kind = "ai";
      opponent.race = isPlayableRace(config_.opponentRace) ? config_.opponentRace : drawRace(random, user.race);
      seats = {user, opponent};
    }
  }
  checkSeats(seats);
  std::stable_sort(seats.begin(), seats.end(), [](const SeatConfig& a, const SeatConfig& b) { return a.playerId < b.playerId; });
  players_.clear();
  for (auto& seat : seats) {
    if (seat.kind == "none") continue;
    if (seat.race.empty() || seat.race == "random") seat.race = drawRace(random);
    Player& p = players_.emplace_back(seat.playerId, seat.race, seat.teamId, seat.kind == "ai");
    if (seat.res.gold) p.resources.gold = *seat.res.gold;
    if (seat.res.lumber) p.resources.lumber = *seat.res.lumber;
    if (seat.res.stone) p.resources.stone = *seat.res.stone;
    if (seat.res.oil) p.resources.oil = *seat.res.oil;
    if (localPlayerId_ < 0 && seat.kind == "human") localPlayerId_ = seat.playerId;
  }
  seats_ = seats;
  players_.emplace_back(CREEP_PLAYER_ID, "creep", std::nullopt, true);
}

void Game::assignStarts() {
  std::vector<TeamMember> members;
  for (const Player& p : players_)
    if (p.id >= 0 && p.id < MAX_SEATS) members.push_back({p.id, p.teamId});
  const std::vector<TilePoint>& spawns = loaded_->spawns;
  const long n = static_cast<long>(members.size());
  starts_.clear();
  // Without start content nobody needs a start position.
  if (!config_.startContent && static_cast<long>(spawns.size()) < n) return;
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
  const std::vector<TilePoint> chosen =
      assignStartsToTeams(members, spawns, loaded_->tileMap.width(), loaded_->tileMap.height());
  for (std::size_t i = 0; i < members.size(); ++i) starts_.emplace_back(members[i].playerId, chosen[i]);
}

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
  NavGrid* nav = nav_.get();
  MatchContext* ctx = &ctx_;
  map.setEventSink([nav, ctx](std::string_view name, int x, int y) {
    if (name == EVENT_TERRAIN_CHANGED || name == EVENT_TREE_FELLED || name == EVENT_GOLD_MINE_COLLAPSED)
      nav->onTerrainChanged(x, y);
    ctx->eventBus().emit(name, {{"x", x}, {"y", y}});
  });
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
  sim_.players = &players_;
  sim_.corruption = corruption_.get();
  sim_.fog = fog_.get();
  sim_.localPlayerId = localPlayerId_;
}

void Game::registerSystems() {
  // The match's own handlers come first, so that every system's listeners run after them.
  // A dead attacker's or target's approach claims are released.
  ApproachPlanner* approach = approach_.get();
  ctx_.eventBus().on("entity-died", [approach](const EventPayload& p) {
    const auto it = p.is_object() ? p.find("entityId") : p.end();
    if (it == p.end() || !it->is_number()) return;
    const double id = it->get<double>();
    if (id >= 1 && id <= 4294967295.0 && id == std::floor(id)) approach->onEntityDied(static_cast<std::uint32_t>(id));
  });
  // A completed building houses its population, up to the map's cap.
  ctx_.eventBus().on("building-complete", [this](const EventPayload& p) {
    const auto type = p.is_object() ? p.find("buildingType") : p.end();
    const auto owner = p.is_object() ? p.find("playerId") : p.end();
    if (type == p.end() || !type->is_string() || owner == p.end() || !owner->is_number_integer()) return;
    const rules::BuildingDef* def = rules::getBuildingDef(type->get<std::string>());
    Player* player = getPlayer(static_cast<int>(std::clamp<std::int64_t>(owner->get<std::int64_t>(), -1, 1000)));
    if (!def || !player || def->populationProvided <= 0) return;
    player->maxPopulation = std::min(player->maxPopulation + def->populationProvided, getMaxPopulation(config_.mapSize));
  });
  ctx_.eventBus().on("request-eliminate-player", [this](const EventPayload& p) {
    const auto it = p.find("targetPlayerId");
    if (it == p.end() || !it->is_number_integer()) return;
    const std::int64_t id = it->get<std::int64_t>();
    if (id >= 0 && id < MAX_SEATS) eliminatePlayer(static_cast<int>(id));
  });
  // A fallen building's tiles are free for placement again.
  BuildingGrid* buildings = buildingGrid_.get();
  ctx_.eventBus().on("entity-died", [buildings](const EventPayload& p) {
    if (!p.is_object()) return;
    const auto building = p.find("isBuilding");
    if (building == p.end() || !building->is_boolean() || !building->get<bool>()) return;
    const auto whole = [&p](const char* key) -> std::optional<int> {
      const auto it = p.find(key);
      if (it == p.end() || !it->is_number_integer()) return std::nullopt;
      const auto v = it->get<std::int64_t>();
      if (v < -1000000 || v > 2147483647) return std::nullopt;
      return static_cast<int>(v);
    };
    const auto id = whole("entityId"), x = whole("gridX"), y = whole("gridY"), w = whole("gridW"), h = whole("gridH");
    if (id && x && y && w && h && *w >= 1 && *h >= 1 && *w <= 64 && *h <= 64) buildings->clear(*x, *y, *w, *h, *id);
  });

  // Every built row of the tick-order table, in table order: the world keeps registration order
  // among equal priorities, so the resulting tick order is the table's.
  for (const SystemSlot& slot : SYSTEM_ORDER) {
    if (!slot.built) continue;
    if (!addSystemOfRow(slot.name, slot.priority))
      throw std::logic_error("the tick-order row " + std::string(slot.name) + " is marked built but has no system");
  }
}

// One row of the tick-order table; nullptr for a name this match cannot build. Adding a system
// is one line here and its row marked BUILT in the table.
System* Game::addSystemOfRow(std::string_view name, double priority) {
  World& w = *world_;
  if (name == "FogOfWarSystem") {
    FogOfWarOptions fogOptions;
    std::vector<Player>* players = &players_;
    fogOptions.isAllied = [players](int viewer, int other) {
      const Player* a = getPlayerById(*players, viewer);
      const Player* b = getPlayerById(*players, other);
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
    return &w.emplaceSystem<ScrapSpawnSystem>(
        priority, *corruption_, [nav, ground](int x, int y) { return nav->isWalkable(x, y) && !ground->hasUnit(x, y); });
  }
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
  if (name == "CorpseSystem") return &w.emplaceSystem<CorpseSystem>(priority, &config_.decaySpeedMultiplier);
  if (name == "RubbleSystem") return &w.emplaceSystem<RubbleSystem>(priority, &config_.decaySpeedMultiplier);
  if (name == "ProjectileSystem") return &w.emplaceSystem<ProjectileSystem>(priority, sim_);
  if (name == "AttackerRevealSystem") return &w.emplaceSystem<AttackerRevealSystem>(priority, sim_);
  if (name == "BurnSystem") return &w.emplaceSystem<BurnSystem>(priority);
  if (name == "ElementalStatusSystem") return &w.emplaceSystem<ElementalStatusSystem>(priority);
  if (name == "DeathSystem") return &w.emplaceSystem<DeathSystem>(priority, sim_);
  if (name == "CommandSystem") {
    MatchState* match = matchState_.get();
    commandSystem_ = &w.emplaceSystem<CommandSystem>(priority, sim_, [match](std::string_view typeId, int x, int y, int owner) {
      return placeFoundationAt(*match, typeId, x, y, owner);
    });
    return commandSystem_;
  }
  return nullptr;
}

void Game::eliminatePlayer(int playerId) {
  Player* p = getPlayer(playerId);
  if (!p || p->id < 0 || p->id >= MAX_SEATS || !p->isAlive) return;
  p->isAlive = false;
  ctx_.eventBus().emit("player-eliminated",
                       {{"playerId", p->id}, {"teamId", p->teamId}, {"isLocalPlayer", p->id == localPlayerId_}});
  ctx_.eventBus().emit("mp-player-surrendered", {{"playerId", p->id}});
}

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
  if (!seatOwned && !noStartingUnits) {
    std::vector<StartSeat> seats;
    for (const auto& [id, start] : starts_) seats.push_back({id, start});
    spawnStartBases(s, seats);
  }
  spawnNeutralContent(s, c.critters, c.pools, c.mercCamps);
  recalculatePopulation();
}

void Game::update(double dt) {
  if (state_ != GAME_STATE_PLAYING) return;
  MatchContextScope scope(ctx_);
  dayNight_.update(world_->tickCount());
  world_->update(dt);
  if (world_->tickCount() % POPULATION_RECALC_INTERVAL == 0) recalculatePopulation();
  snapshots_->encodeAfterUpdate(*world_);
}

void Game::pause() {
  if (state_ == GAME_STATE_PLAYING) state_ = GAME_STATE_PAUSED;
}

void Game::resume() {
  if (state_ == GAME_STATE_PAUSED) state_ = GAME_STATE_PLAYING;
}

std::vector<Player*> Game::competingPlayers() {
  std::vector<Player*> out;
  for (Player& p : players_)
    if (p.id >= 0 && p.id < MAX_SEATS) out.push_back(&p);
  return out;
}

std::optional<TilePoint> Game::startPositionForPlayer(int id) const {
  for (const auto& [pid, start] : starts_)
    if (pid == id) return start;
  return std::nullopt;
}

void Game::recalculatePopulation() {
  const int cap = getMaxPopulation(config_.mapSize);
  for (Player& p : players_) {
    int population = 0;
    int housing = 0;
    for (Entity* e : world_->getEntitiesWith({ComponentType::Owner, ComponentType::Health})) {
      if (e->get<Owner>()->playerId != p.id || e->get<Health>()->current <= 0) continue;
      if (const auto* u = e->get<UnitType>()) {
        if (e->has<Summoned>()) continue;
        population += populationCostOf(u->unitTypeId);
      } else if (const auto* b = e->get<Building>()) {
        const rules::BuildingDef* def = rules::getBuildingDef(b->buildingType);
        if (b->isComplete && def) housing += def->populationProvided;
      }
    }
    p.population = population;
    p.maxPopulation = std::min(housing, cap);
  }
}

std::optional<EntityId> Game::spawnUnit(std::string_view typeId, int x, int y, int playerId,
                                        std::optional<int> summonTicks, bool isSummon) {
  MatchContextScope scope(ctx_);
  return sim::spawnUnit(*matchState_, typeId, x, y, playerId, summonTicks, isSummon);
}

std::optional<EntityId> Game::spawnBuilding(std::string_view typeId, int x, int y, int playerId, bool complete) {
  MatchContextScope scope(ctx_);
  return sim::spawnBuilding(*matchState_, typeId, x, y, playerId, complete);
}

}  // namespace korvath::sim
