// The oil economy of a computer player in a whole match: on a small map with one shore and a bay
// holding two oil patches (tests/ai/maps/oil_bay.json), a hard computer player raises a dock, a
// refinery and rigs on the patches, trains naval workers for them, and its oil stock grows.
#include "ai/ai_oil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai_army.h"
#include "ai/ai_queries.h"
#include "ai_match.h"
#include "map_file.h"
#include "rules/building_defs.h"
#include "sim/core/components.h"

namespace korvath::tools {
namespace {

constexpr int AI = 1;

TEST(AIOilEconomy, AHardPlayerDrillsTheBayAndItsOilStockGrows) {
  AiMatchSetup setup;
  std::string error;
  ASSERT_TRUE(readMapFile(std::string(KORVATH_AI_TEST_MAPS) + "/oil_bay.json", setup.mapText, error)) << error;
  for (const char* race : {"dwarf", "goblin", "human"}) {
    SCOPED_TRACE(race);
    ASSERT_TRUE(parseSeats(std::string("human,") + race, "hard", "human", setup.seats, error)) << error;
    std::vector<sim::Json> failures;
    AiMatch match(setup, [&](const sim::Json& line) {
      if (line["event"] == "ai-command-error") failures.push_back(line["payload"]);
    });
    // The oil stock at the first tick a rig stands complete, and at the end.
    std::optional<double> oilAtFirstRig;
    const auto rigs = [&](bool completeOnly) {
      std::vector<const sim::Entity*> out;
      for (const sim::Entity* e : match.game().world().cached<sim::OilRig>())
        if (ai::ownerOf(*e) == AI && ai::isAliveEntity(*e) && (!completeOnly || ai::isCompleteBuilding(*e)))
          out.push_back(e);
      return out;
    };
    match.run(20000, [&](AiMatch& m) {
      if (!oilAtFirstRig && !rigs(true).empty()) oilAtFirstRig = m.game().getPlayer(AI)->resources.oil;
      return true;
    });
    const sim::Player* me = match.game().getPlayer(AI);
    ASSERT_TRUE(oilAtFirstRig.has_value()) << "no rig was completed";
    EXPECT_GE(me->totalGathered.oil, 100);
    EXPECT_GT(me->resources.oil, *oilAtFirstRig);
    // A refinery stands, and every rig stands on one of the map's patches.
    int refineries = 0, tankers = 0;
    for (const sim::Entity* e : match.game().world().cached<sim::Building>())
      if (ai::ownerOf(*e) == AI && ai::isCompleteBuilding(*e))
        if (const rules::BuildingDef* d = rules::getBuildingDef(ai::buildingTypeOf(*e)); d && d->role == "refinery")
          ++refineries;
    EXPECT_EQ(refineries, ai::aiNavalRules().refineries);
    const std::vector<const sim::Entity*> placed = rigs(false);
    for (const sim::Entity* rig : placed) {
      const auto* p = rig->get<sim::Position>();
      const auto& patches = match.game().tileMap().oilPatchCenters;
      EXPECT_TRUE(std::any_of(patches.begin(), patches.end(),
                              [&](const sim::TilePoint& t) { return t.x == p->gridX && t.y == p->gridY; }))
          << "a rig at " << p->gridX << "," << p->gridY;
    }
    // Naval workers: enough for the rigs, never more than they want.
    for (const sim::Entity* e : match.game().world().cached<sim::Gatherer>())
      if (ai::ownerOf(*e) == AI && ai::isAliveEntity(*e) && e->has<sim::Naval>()) ++tankers;
    EXPECT_GE(tankers, static_cast<int>(placed.size()));
    EXPECT_LE(tankers, ai::oilTankersWanted(static_cast<int>(placed.size()), true, ai::aiNavalRules()));
    for (const sim::Json& f : failures) EXPECT_NE(f["commandType"], "gather-oil") << f.dump();
    for (const sim::Json& f : failures) EXPECT_NE(f["commandType"], "naval-build") << f.dump();
  }
}

// Naval expansion on two home islands with a small free one between them
// (tests/ai/maps/island_pair.json): once its expansion finds no free mine on its own island, the
// hard player ferries a worker toward the island's mine on a transport it keeps from the army.
TEST(AINavalExpansion, AWorkerIsFerriedTowardTheFreeIslandMineOnATransportKeptFromTheArmy) {
  AiMatchSetup setup;
  std::string error;
  ASSERT_TRUE(readMapFile(std::string(KORVATH_AI_TEST_MAPS) + "/island_pair.json", setup.mapText, error)) << error;
  ASSERT_TRUE(parseSeats("human,dwarf", "hard", "human", setup.seats, error)) << error;
  std::vector<sim::Json> steps;
  AiMatch match(setup, [&](const sim::Json& line) {
    if (line["event"] == "ai-naval-expansion") steps.push_back(line["payload"]);
  });
  bool checkedBoarding = false;
  match.run(40000, [&](AiMatch& m) {
    if (steps.empty()) return true;
    const sim::Json& first = steps.front();
    const sim::Entity* transport = m.game().world().getEntity(first["transportId"].get<sim::EntityId>());
    const sim::Entity* worker = m.game().world().getEntity(first["workerId"].get<sim::EntityId>());
    if (!checkedBoarding) {
      checkedBoarding = true;
      EXPECT_EQ(first["step"], "boarding");
      EXPECT_EQ(first["mineX"], 32);
      EXPECT_EQ(first["mineY"], 45);
      EXPECT_TRUE(transport && worker);
      if (!transport || !worker) return false;
      EXPECT_EQ(transport->get<sim::Transport>()->reservedForExpansion, worker->id());
      EXPECT_EQ(worker->get<sim::Movement>()->boardTargetId, transport->id());
      for (const sim::Entity* e : ai::militaryUnits(m.game().simContext(), AI))
        EXPECT_NE(e->id(), transport->id()) << "the army counts the ferry";
    }
    const std::string last = steps.back()["step"];
    return last != "landed" && last != "given-up";
  });
  ASSERT_TRUE(checkedBoarding) << "no ferry started";
  const std::string last = steps.back()["step"];
  ASSERT_TRUE(last == "landed" || last == "given-up") << last;
  const sim::Entity* transport = match.game().world().getEntity(steps.front()["transportId"].get<sim::EntityId>());
  if (transport)
    EXPECT_FALSE(transport->get<sim::Transport>()->reservedForExpansion) << "the ferry keeps its transport";
  if (last == "landed") {
    bool hall = false;
    for (const sim::Entity* e : match.game().world().cached<sim::Building>()) {
      const auto* p = e->get<sim::Position>();
      const rules::BuildingDef* d = rules::getBuildingDef(ai::buildingTypeOf(*e));
      hall = hall || (ai::ownerOf(*e) == AI && d && d->role == "town_hall" && std::abs(p->gridX - 32) <= 20 &&
                      std::abs(p->gridY - 45) <= 20);
    }
    EXPECT_TRUE(hall) << "landed without a town hall by the island mine";
  } else {
    // Without a way aboard the worker is let go again.
    const sim::Entity* worker = match.game().world().getEntity(steps.front()["workerId"].get<sim::EntityId>());
    if (worker) EXPECT_FALSE(worker->get<sim::Movement>()->boardTargetId);
  }
}

}  // namespace
}  // namespace korvath::tools
