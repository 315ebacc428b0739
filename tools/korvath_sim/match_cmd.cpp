// `korvath-sim match FILE RACES [TICKS]`: assembles a match on a play map with one seat per
// race in RACES (comma-separated; the first seat is the user, the others computer players),
// runs TICKS ticks (default 0) and prints the match as JSON: players and starts, every entity's
// type, owner and tile, the fog, corruption and day/night figures, and the match's warnings (the
// map's refused definition overrides), which also go to standard error, one line each.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "map_file.h"
#include "sim/core/components.h"
#include "sim/map/map_json.h"
#include "sim/match/game.h"

namespace korvath::tools {
namespace {

using sim::Json;

constexpr long MAX_TICKS = 100000;

int matchCommand(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: korvath-sim match FILE RACE[,RACE...] [TICKS]\n");
    return 2;
  }
  long ticks = 0;
  if (args.size() == 3) {
    char* end = nullptr;
    ticks = std::strtol(args[2].c_str(), &end, 10);
    if (!end || *end != '\0' || ticks < 0 || ticks > MAX_TICKS) {
      std::fprintf(stderr, "korvath-sim match: TICKS must be a whole number from 0 to %ld\n", MAX_TICKS);
      return 2;
    }
  }
  sim::MatchConfig config;
  std::string error;
  if (!readMapFile(args[0], config.customMapData, error)) {
    std::fprintf(stderr, "korvath-sim match: %s\n", error.c_str());
    return 1;
  }
  std::size_t from = 0;
  for (int seat = 0; from <= args[1].size(); ++seat) {
    const std::size_t comma = args[1].find(',', from);
    const std::string race = args[1].substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    config.slots.push_back({seat, seat == 0 ? "human" : "ai", race, std::nullopt, {}});
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  config.mapSeed = 1;
  try {
    sim::Game game(std::move(config));
    game.init();
    Json warnings = Json::array();
    for (const sim::MatchWarning& w : game.warnings()) {
      std::fprintf(stderr, "[Game] %s\n", w.text.c_str());
      warnings.push_back({{"severity", w.severity}, {"path", w.path}, {"index", w.index}, {"message", w.message}});
    }
    for (long i = 0; i < ticks; ++i) game.update(0.05);

    Json players = Json::array();
    for (const sim::Player& p : game.players()) {
      Json row = {{"id", p.id}, {"race", p.race}, {"team", p.teamId}, {"population", p.population},
                  {"maxPopulation", p.maxPopulation}};
      if (auto s = game.startPositionForPlayer(p.id)) row["start"] = {s->x, s->y};
      players.push_back(std::move(row));
    }
    Json entities = Json::array();
    for (const sim::Entity* e : game.world().getAllEntities()) {
      const auto* p = e->get<sim::Position>();
      std::string type;
      if (const auto* u = e->get<sim::UnitType>()) type = u->unitTypeId;
      if (const auto* b = e->get<sim::BuildingType>()) type = b->buildingTypeId;
      const auto* o = e->get<sim::Owner>();
      entities.push_back({e->id(), type, o ? o->playerId : -1, p ? p->gridX : -1, p ? p->gridY : -1});
    }
    int visible = 0;
    for (const sim::FogState s : game.fog().states()) visible += s == sim::FogState::VISIBLE;
    const Json out = {{"tick", game.tick()},
                      {"players", std::move(players)},
                      {"entities", std::move(entities)},
                      {"visibleTiles", visible},
                      {"corruptedTiles", game.corruption().activeCount()},
                      {"dayPhase", std::string(sim::dayPhaseName(game.dayNight().getPhase()))},
                      {"snapshotRows", game.snapshots().renderView(game.world(), 1, true).entityCount()},
                      {"warnings", std::move(warnings)}};
    std::printf("%s\n", sim::stringifyJson(out).c_str());
    return 0;
  } catch (const sim::MatchStartError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

const SimCommand registration("match", "FILE RACE[,RACE...] [TICKS]", matchCommand);

}  // namespace
}  // namespace korvath::tools
