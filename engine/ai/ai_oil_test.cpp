#include "ai/ai_oil.h"

#include <gtest/gtest.h>

#include "ai/ai_economy.h"
#include "ai/ai_order_adapter.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command_test_world.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;

constexpr int AI = 2;  // goblins

// A lake along the west edge (x 0..14) and a pond of its own (x 17..24, y 1..8): the pond is the
// nearer water for a tanker at the lake's north-east corner, but no ship sails there from the lake.
std::vector<std::string> lakeAndPond() {
  std::vector<std::string> rows(32, std::string(32, '.'));
  for (auto& r : rows) r.replace(0, 15, std::string(15, '~'));
  for (int y = 1; y <= 8; ++y) rows[y].replace(17, 8, std::string(8, '~'));
  return rows;
}

TEST(AIOilTest, AnIdleTankerIsSentOnlyToARigItCanSailTo) {
  CommandWorld w(lakeAndPond());
  AIOrderAdapter adapter(
      w.sim,
      [&](std::string_view t, int x, int y, int o) -> std::optional<sim::EntityId> {
        return w.building(t, o, x, y, false).id();
      },
      [&](const sim::Command& c) { w.commands.issueCommandAs(c); });
  adapter.attach(w.mctx.eventBus());
  adapter.addComputerPlayer(AI);
  sim::getPathBudget(w.navWorld).beginLane(sim::PathLane::ORDER, 100);
  AIErrorTracker errors;
  AIEconomyManager economy(w.sim, AI, getAIConfig("hard"), errors);
  w.map.oilPatchCenters = {{4, 24}, {20, 4}};
  w.building("goblin_town_hall", AI, 26, 20);
  w.building("goblin_dock", AI, 15, 12);
  const auto rigAt = [&](int x, int y) -> sim::Entity& {
    sim::Entity& rig = w.building("goblin_oil_rig", AI, x, y);
    rig.add<sim::OilRig>(10000);
    w.nav.blockBuildingFootprint(x, y, 2, 2, w.map);
    return rig;
  };
  const sim::Entity& lakeRig = rigAt(4, 24);
  rigAt(20, 4);
  sim::Entity& tanker = w.unit("goblin_sludge_barge", AI, 12, 2);
  w.players[AI].resources = {};  // nothing to build or train
  economy.manageOilEconomy();
  EXPECT_EQ(tanker.get<sim::Gatherer>()->targetEntityId, lakeRig.id());
  EXPECT_EQ(tanker.get<sim::Movement>()->state, "moving");
  EXPECT_TRUE(w.eventsNamed("ai-command-error").empty());
}

}  // namespace
}  // namespace korvath::ai
