// A hard computer player facing a seat nobody plays, on each two-seat classic map: by its AI tick
// 6,000 two production buildings stand complete, and its one town hall has trained workers without
// a gap (3 to start with, then one per training time from the first think on).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/ai_queries.h"
#include "ai/ai_system.h"
#include "ai_match.h"
#include "map_file.h"
#include "rules/building_defs.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/map/map_json.h"

namespace korvath::tools {
namespace {

TEST(AIEconomyCheck, AHardPlayerHasTwoProductionBuildingsAndAGaplessWorkerLineByTick6000) {
  const struct {
    const char* map;
    const char* race;
  } cases[] = {
      {"greenfold.json", "human"}, {"greenfold.json", "undead"},    {"ridgeback.json", "high_elf"},
      {"ridgeback.json", "ratmen"}, {"twin_fords.json", "wood_elf"}, {"twin_fords.json", "lizardmen"},
  };
  constexpr long AT = 6000;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " " + c.race);
    AiMatchSetup setup;
    std::string error;
    ASSERT_TRUE(readMapFile(std::string(KORVATH_CLASSIC_MAPS) + "/" + c.map, setup.mapText, error)) << error;
    sim::Json doc = sim::parseMapJson(setup.mapText);
    doc["rules"]["standardVictory"] = false;  // the figures are those of AI tick 6,000 in any case
    setup.mapText = sim::stringifyJson(doc);
    ASSERT_TRUE(parseSeats(std::string(c.race) + "," + c.race, "medium,hard", "human", setup.seats, error)) << error;
    AiMatch match(setup);
    ai::AISystem* ai = match.aiSystem(1);
    ASSERT_NE(ai, nullptr);
    while (ai->aiTick().value < AT && match.game().tick() < 2 * AT) match.step();
    int production = 0;
    for (const sim::Entity* e : match.game().world().cached<sim::Building>()) {
      if (ai::ownerOf(*e) != 1 || !ai::isAliveEntity(*e) || !ai::isCompleteBuilding(*e)) continue;
      const rules::BuildingDef* def = rules::getBuildingDef(ai::buildingTypeOf(*e));
      for (const std::string& unit : def ? def->produces : std::vector<std::string>{})
        if (const rules::UnitDef* u = rules::getUnitDef(unit); u && u->role != "worker" && u->role != "naval_worker") {
          ++production;
          break;
        }
    }
    EXPECT_GE(production, 2);
    const rules::UnitDef* worker = rules::getUnitDef(rules::getRaceUnit(c.race, "worker"));
    ASSERT_NE(worker, nullptr);
    const long trainTicks = 20L * worker->buildTime;
    EXPECT_GE(ai::countWorkers(match.game().simContext(), 1), 3 + (AT - 20) / trainTicks);
  }
}

}  // namespace
}  // namespace korvath::tools
