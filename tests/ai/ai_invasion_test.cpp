// An invasion wave over a whole match: a computer player's army on one island and the enemy's base
// on another. The army manager of seat 1 (the match's own order handlers carry its orders out)
// gathers its soldiers at the shore, boards them onto its raft, crosses, sets them down by the
// enemy and sends them in, and the raft goes home.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "ai/ai_army.h"
#include "ai/ai_config.h"
#include "ai/ai_order_adapter.h"
#include "ai_match.h"
#include "sim/core/components.h"
#include "sim/match/game.h"

namespace korvath::tools {
namespace {

// 48 x 48: the west island x 0..17, a strait x 18..29, the east island x 30..47.
std::string islandsMap() {
  std::string rows;
  for (int y = 0; y < 48; ++y) rows += std::string(y ? "|" : "") + "18x0,12x2,18x0";
  const sim::Json map = {{"v", 2},
                         {"meta", {{"name", "Two islands"}, {"size", 48}}},
                         {"terrain", rows},
                         {"spawns", {{38, 22}, {6, 22}}}};
  return map.dump();
}

TEST(InvasionWave, AnArmyOnOneIslandBoardsCrossesLandsAndFightsAndTheRaftGoesHome) {
  AiMatchSetup setup;
  setup.mapText = islandsMap();
  setup.seats = {{"dwarf", "human", "hard", 0}, {"goblin", "human", "hard", 1}};
  std::vector<std::string> waves;
  AiMatch match(setup, [&](const sim::Json& line) {
    if (line["event"] == "ai-naval-trace" && line["payload"]["playerId"] == 1)
      waves.push_back(line["payload"]["reason"].get<std::string>());
  });
  sim::Game& game = match.game();
  constexpr int ME = 1;
  game.aiOrders().addComputerPlayer(ME);
  std::vector<sim::EntityId> soldiers;
  for (int i = 0; i < 4; ++i) soldiers.push_back(*game.spawnUnit("goblin_brawler", 10 + i, 30, ME));
  const sim::EntityId raft = *game.spawnUnit("goblin_war_raft", 20, 30, ME);

  const ai::AIConfig& config = ai::getAIConfig("hard");
  ai::AIArmyManager army(game.simContext(), ME, config);
  army.setEnemy(0);
  army.setMapType("islands");
  const auto xOf = [&](sim::EntityId id) {
    const sim::Entity* e = game.world().getEntity(id);
    return e ? e->get<sim::Position>()->gridX : -1;
  };
  // The army thinks inside the tick, where a computer player thinks, every 20 ticks.
  struct Driver : sim::System {
    explicit Driver(ai::AIArmyManager& a) : army(a) {}
    void update(double) override {
      if (++ticks % 20 != 0) return;
      army.setTick(ai::AITicks(ticks));
      army.attack();
    }
    ai::AIArmyManager& army;
    long ticks = 0;
  };
  game.world().emplaceSystem<Driver>(8.1, army);
  bool sawAboard = false, sawAshore = false, enemyHit = false;
  game.context().eventBus().on("entity-attacked", [&](const sim::EventPayload& p) {
    if (p.value("targetPlayerId", -1) == 0) enemyHit = true;
  });
  for (long t = 0; t < 1800 && !match.ended(); ++t) {
    match.step();
    int aboard = 0, ashore = 0;
    for (sim::EntityId id : soldiers) {
      const int x = xOf(id);
      if (x <= -50) ++aboard;  // parked aboard
      if (x >= 30) ++ashore;
    }
    sawAboard = sawAboard || aboard == static_cast<int>(soldiers.size());
    sawAshore = sawAshore || ashore > 0;
  }
  EXPECT_TRUE(sawAboard) << "every soldier rode the raft";
  EXPECT_TRUE(sawAshore) << "and was set down on the enemy's island";
  EXPECT_TRUE(enemyHit) << "where they fought";
  const std::vector<std::string> order = {"wave-staging", "wave-crossing", "wave-landed"};
  std::vector<std::string> phases;
  for (const std::string& r : waves)
    if (std::find(order.begin(), order.end(), r) != order.end() && (phases.empty() || phases.back() != r))
      phases.push_back(r);
  ASSERT_GE(phases.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + 3), order);
  EXPECT_LT(xOf(raft), 24) << "the raft is back on the home side";
}

}  // namespace
}  // namespace korvath::tools
