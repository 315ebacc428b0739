// `korvath-sim match FILE RACES [TICKS] [OPTIONS]`: assembles a match on a play map with one seat
// per race in RACES (comma-separated; the first seat is the user, the others computer players),
// runs TICKS ticks (default 0) and prints the match as JSON: players and starts, every entity's
// type, owner and tile, the fog, corruption and day/night figures, and the match's warnings (the
// map's refused definition overrides), which also go to standard error, one line each.
//
// Options: --seed N (the match's seed, default 1); --teams T,T,... (each seat's team, default its
// own); --watch (every seat a computer player, watched
// as in watch mode, with its stalemate detector); --time-limit N (watch mode's absolute limit in
// ticks); --until-end (run until "game-over", at most --max-ticks ticks, default 100000);
// --difficulty D[,D...] (the computer seats' difficulty, one for all or one per seat; default
// medium); --trace ai (the computer players' events, one JSON line each as they come, before the
// state). After the state comes a second line: {"ticks": ticks played, "result": the "game-over"
// payload or null}.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai_match.h"
#include "command.h"
#include "map_file.h"
#include "sim/core/components.h"
#include "sim/map/map_json.h"
#include "sim/match/game.h"

namespace korvath::tools {
namespace {

using sim::Json;

constexpr long MAX_TICKS = 100000;

bool wholeNumber(const std::string& text, long min, long max, long& out) {
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return end && end != text.c_str() && *end == '\0' && out >= min && out <= max;
}

int usage() {
  std::fprintf(stderr,
               "usage: korvath-sim match FILE RACE[,RACE...] [TICKS] [--seed N] [--teams T,T...] [--watch] "
               "[--time-limit N] [--until-end] [--max-ticks N] [--difficulty D[,D...]] [--trace ai]\n");
  return 2;
}

int matchCommand(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  long seed = 1, timeLimit = -1, maxTicks = MAX_TICKS;
  bool watch = false, untilEnd = false, traceAi = false;
  std::string teams, difficulties;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto number = [&](long min, long max, long& out, const char* what) {
      if (i + 1 >= args.size() || !wholeNumber(args[++i], min, max, out)) {
        std::fprintf(stderr, "korvath-sim match: %s must be a whole number from %ld to %ld\n", what, min, max);
        return false;
      }
      return true;
    };
    if (a == "--seed") {
      if (!number(-2147483648L, 2147483647L, seed, "--seed")) return 2;
    } else if (a == "--time-limit") {
      if (!number(1, 100000000L, timeLimit, "--time-limit")) return 2;
    } else if (a == "--max-ticks") {
      if (!number(0, MAX_TICKS, maxTicks, "--max-ticks")) return 2;
    } else if (a == "--teams") {
      if (i + 1 >= args.size()) return usage();
      teams = args[++i];
    } else if (a == "--difficulty") {
      if (i + 1 >= args.size()) return usage();
      difficulties = args[++i];
    } else if (a == "--trace") {
      if (i + 1 >= args.size() || args[i + 1] != "ai") {
        std::fprintf(stderr, "korvath-sim match: --trace takes \"ai\"\n");
        return 2;
      }
      ++i;
      traceAi = true;
    } else if (a == "--watch") {
      watch = true;
    } else if (a == "--until-end") {
      untilEnd = true;
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "korvath-sim match: unknown option %s\n", a.c_str());
      return usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) return usage();
  long ticks = 0;
  if (positional.size() == 3 && !wholeNumber(positional[2], 0, MAX_TICKS, ticks)) {
    std::fprintf(stderr, "korvath-sim match: TICKS must be a whole number from 0 to %ld\n", MAX_TICKS);
    return 2;
  }
  AiMatchSetup setup;
  std::string error;
  if (!readMapFile(positional[0], setup.mapText, error)) {
    std::fprintf(stderr, "korvath-sim match: %s\n", error.c_str());
    return 1;
  }
  if (!parseSeats(positional[1], difficulties, "human", setup.seats, error)) {
    std::fprintf(stderr, "korvath-sim match: %s\n", error.c_str());
    return 2;
  }
  if (!teams.empty()) {
    std::size_t at = 0;
    for (auto& seat : setup.seats) {
      const std::size_t comma = teams.find(',', at);
      long team = 0;
      if (at > teams.size() ||
          !wholeNumber(teams.substr(at, comma == std::string::npos ? std::string::npos : comma - at), 0, 99, team)) {
        std::fprintf(stderr, "korvath-sim match: --teams needs one team (0-99) per seat, comma-separated\n");
        return 2;
      }
      seat.team = static_cast<int>(team);
      at = comma == std::string::npos ? teams.size() + 1 : comma + 1;
    }
    if (at <= teams.size()) {
      std::fprintf(stderr, "korvath-sim match: --teams names more teams than there are seats\n");
      return 2;
    }
  }
  setup.seed = seed;
  setup.watch = watch;
  if (timeLimit > 0) setup.timeLimit = timeLimit;
  try {
    AiMatch::TraceSink trace;
    if (traceAi) trace = [](const Json& line) { std::printf("%s\n", sim::stringifyJson(line).c_str()); };
    AiMatch match(setup, trace);
    sim::Game& game = match.game();
    Json warnings = Json::array();
    for (const sim::MatchWarning& w : game.warnings()) {
      std::fprintf(stderr, "[Game] %s\n", w.text.c_str());
      warnings.push_back({{"severity", w.severity}, {"path", w.path}, {"index", w.index}, {"message", w.message}});
    }
    if (untilEnd)
      match.run(maxTicks);
    else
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
    if (untilEnd || watch) {
      Json result = nullptr;
      if (const auto& r = game.result()) {
        result = {{"winner", r->winner}, {"state", r->state}};
        if (r->reason) result["reason"] = *r->reason;
      }
      std::printf("%s\n", sim::stringifyJson(Json{{"ticks", game.tick()}, {"result", std::move(result)}}).c_str());
    }
    return 0;
  } catch (const sim::MatchStartError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

const SimCommand registration("match",
                               "FILE RACE[,RACE...] [TICKS] [--seed N] [--teams T,T...] [--watch] [--time-limit N] "
                               "[--until-end] [--max-ticks N] [--difficulty D[,D...]] [--trace ai]",
                               matchCommand);

}  // namespace
}  // namespace korvath::tools
