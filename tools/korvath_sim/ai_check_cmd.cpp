// `korvath-sim ai-check FILE[,FILE...] [--races R[,R...]] [--difficulty D] [--seed N] [--at T]`: the
// economy check of a computer player. On each play map, for each race, one computer player of the
// difficulty (default hard) plays seat 1 against a seat nobody plays (seat 0, same race) until its
// own AI tick T (default 6000). One JSON line per map and race: the workers it has then, its
// production buildings (buildings that train units other than workers: complete, and with
// foundations), its gold, lumber and population then, the game tick, the AI tick at which the idle
// seat had lost everything (null if it had not; the match goes on regardless), and "pass": at least
// 15 workers and two complete production buildings. With --until U (above T) the run goes on to AI
// tick U at most, and the line adds the first AI tick each half held ("first15Workers",
// "firstTwoProductionBuildings"; null when it did not by U). The last line sums up: {"runs": N, "passed": P}. Exit status 0 when every run passed,
// 3 when one did not.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/ai_queries.h"
#include "ai/ai_system.h"
#include "ai_match.h"
#include "command.h"
#include "map_file.h"
#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/map/map_json.h"

namespace korvath::tools {
namespace {

using sim::Json;

constexpr int CHECK_WORKERS = 15;
constexpr int CHECK_PRODUCTION_BUILDINGS = 2;

// A building that trains a unit other than a worker.
bool isProductionBuilding(const rules::BuildingDef& def) {
  for (const std::string& unit : def.produces) {
    const rules::UnitDef* u = rules::getUnitDef(unit);
    if (u && u->role != "worker" && u->role != "naval_worker") return true;
  }
  return false;
}

int usage() {
  std::fprintf(stderr,
               "usage: korvath-sim ai-check FILE[,FILE...] [--races R[,R...]] [--difficulty D] [--seed N] [--at T] [--until U]\n");
  return 2;
}

int aiCheckCommand(const std::vector<std::string>& args) {
  if (args.empty() || args[0].rfind("--", 0) == 0) return usage();
  std::string races = "human", difficulty = "hard";
  long seed = 1, at = 6000, until = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return usage();
    const std::string& v = args[++i];
    char* end = nullptr;
    if (a == "--races") {
      races = v;
    } else if (a == "--difficulty") {
      difficulty = v;
    } else if (a == "--seed") {
      seed = std::strtol(v.c_str(), &end, 10);
      if (!end || *end) return usage();
    } else if (a == "--until") {
      until = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || until < 1 || until > 100000) return usage();
    } else if (a == "--at") {
      at = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || at < 1 || at > 100000) return usage();
    } else {
      return usage();
    }
  }
  int runs = 0, passed = 0;
  for (const std::string& file : splitCommas(args[0])) {
    AiMatchSetup setup;
    std::string error;
    if (!readMapFile(file, setup.mapText, error)) {
      std::fprintf(stderr, "korvath-sim ai-check: %s\n", error.c_str());
      return 1;
    }
    const std::string name = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
    // The match goes on when the idle seat has lost everything (the map's rules turn the victory
    // check off), so the figures are always those of AI tick T.
    try {
      Json doc = sim::parseMapJson(setup.mapText);
      if (doc.is_object()) {
        if (!doc.contains("rules") || !doc["rules"].is_object()) doc["rules"] = Json::object();
        doc["rules"]["standardVictory"] = false;
        setup.mapText = sim::stringifyJson(doc);
      }
    } catch (const sim::MapFormatError& e) {
      std::fprintf(stderr, "korvath-sim ai-check: %s: %s\n", name.c_str(), e.what());
      return 1;
    }
    for (const std::string& race : splitCommas(races)) {
      if (!parseSeats(race + "," + race, "medium," + difficulty, "human", setup.seats, error)) {
        std::fprintf(stderr, "korvath-sim ai-check: %s\n", error.c_str());
        return 2;
      }
      setup.seed = seed;
      try {
        AiMatch match(setup);
        ai::AISystem* ai = match.aiSystem(1);
        if (!ai) throw sim::MatchStartError("seat 1 is not a computer player");
        const sim::SimContext& ctx = match.game().simContext();
        // Production buildings of seat 1: complete ones, and all of them with foundations.
        const auto production = [&](int& complete, int& all) {
          complete = all = 0;
          for (const sim::Entity* e : match.game().world().cached<sim::Building>()) {
            if (ai::ownerOf(*e) != 1 || !ai::isAliveEntity(*e)) continue;
            const rules::BuildingDef* def = rules::getBuildingDef(ai::buildingTypeOf(*e));
            if (!def || !isProductionBuilding(*def)) continue;
            ++all;
            complete += ai::isCompleteBuilding(*e);
          }
        };
        // The first AI tick each half of the check held, up to --until.
        Json firstWorkers = nullptr, firstProduction = nullptr, idleSeatFell = nullptr;
        const auto sample = [&] {
          if (idleSeatFell.is_null()) {
            bool holds = false;
            for (const sim::Entity* e : match.game().world().cached<sim::Owner>())
              if (ai::ownerOf(*e) == 0 && ai::isAliveEntity(*e) && (e->get<sim::Building>() || e->get<sim::UnitType>())) {
                holds = true;
                break;
              }
            if (!holds) idleSeatFell = ai->aiTick().value;
          }
          if (firstWorkers.is_null() && ai::countWorkers(ctx, 1) >= CHECK_WORKERS) firstWorkers = ai->aiTick().value;
          int c = 0, a = 0;
          if (firstProduction.is_null() && (production(c, a), c >= CHECK_PRODUCTION_BUILDINGS))
            firstProduction = ai->aiTick().value;
        };
        while (ai->aiTick().value < at && !match.ended() && match.game().tick() < 2 * at + 100) {
          match.step();
          sample();
        }
        int complete = 0, all = 0;
        production(complete, all);
        const int workers = ai::countWorkers(ctx, 1);
        const bool pass = workers >= CHECK_WORKERS && complete >= CHECK_PRODUCTION_BUILDINGS;
        ++runs;
        passed += pass;
        const Json line = {{"map", name},
                           {"race", match.game().getPlayer(1)->race},
                           {"difficulty", difficulty},
                           {"seed", seed},
                           {"aiTick", ai->aiTick().value},
                           {"tick", match.game().tick()},
                           {"workers", workers},
                           {"productionBuildings", complete},
                           {"productionBuildingsWithFoundations", all},
                           {"gold", std::floor(match.game().getPlayer(1)->resources.gold)},
                           {"lumber", std::floor(match.game().getPlayer(1)->resources.lumber)},
                           {"population", match.game().getPlayer(1)->population},
                           {"maxPopulation", match.game().getPlayer(1)->maxPopulation},
                           {"idleSeatFell", idleSeatFell},
                           {"pass", pass}};
        Json out = line;
        if (until > at) {
          while (ai->aiTick().value < until && !match.ended() && (firstWorkers.is_null() || firstProduction.is_null())) {
            match.step();
            sample();
          }
          out["first15Workers"] = firstWorkers;
          out["firstTwoProductionBuildings"] = firstProduction;
        }
        std::printf("%s\n", sim::stringifyJson(out).c_str());
      } catch (const sim::MatchStartError& e) {
        std::fprintf(stderr, "korvath-sim ai-check: %s: %s\n", name.c_str(), e.what());
        return 1;
      }
    }
  }
  std::printf("%s\n", sim::stringifyJson(Json{{"runs", runs}, {"passed", passed}}).c_str());
  return passed == runs ? 0 : 3;
}

const SimCommand registration("ai-check",
                              "FILE[,FILE...] [--races R[,R...]] [--difficulty D] [--seed N] [--at T] [--until U]",
                              aiCheckCommand);

}  // namespace
}  // namespace korvath::tools
