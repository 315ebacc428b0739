#include "ai/ai_economy.h"

#include <gtest/gtest.h>

#include "ai/ai_order_adapter.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command_test_world.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;

TEST(AIEconomyTest, RebalancingMovesAtMostTwoAndKeepsOneOnTheSideItLeaves) {
  const struct {
    int gold, lumber;
    double share;
    bool lumberAllowed, mineHasRoom;
    RebalanceMove expected;
  } cases[] = {
      {5, 4, 0.55, true, true, {}},
      {8, 1, 0.55, true, true, {2, GatherChoice::LUMBER}},
      {7, 2, 0.55, true, true, {1, GatherChoice::LUMBER}},
      {6, 3, 0.55, true, true, {}},
      {1, 8, 0.55, true, true, {2, GatherChoice::GOLD}},
      {1, 8, 0.55, true, false, {}},
      {10, 0, 0.55, true, true, {2, GatherChoice::LUMBER}},
      {2, 0, 0.55, true, true, {}},
      {3, 1, 0.25, true, true, {1, GatherChoice::LUMBER}},
      // A race that cannot fell trees: its lumber share is 0.
      {8, 1, 0.55, false, true, {}},
      {10, 0, 0.55, false, true, {}},
      {2, 3, 0.55, false, true, {2, GatherChoice::GOLD}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(planRebalance(c.gold, c.lumber, c.share, c.lumberAllowed, c.mineHasRoom), c.expected)
        << c.gold << "/" << c.lumber << " share " << c.share << (c.lumberAllowed ? "" : " no trees")
        << (c.mineHasRoom ? "" : " mines full");
}

TEST(AIEconomyTest, AnIdleWorkerGoesWhereTheShareWantsTheNextOne) {
  const struct {
    int gold, lumber;
    const char* race;
    bool mineHasRoom;
    GatherChoice expected;
  } cases[] = {
      {0, 0, "goblin", true, GatherChoice::GOLD},      {1, 0, "goblin", true, GatherChoice::GOLD},
      {2, 0, "goblin", true, GatherChoice::LUMBER},    {2, 1, "goblin", true, GatherChoice::GOLD},
      {0, 0, "goblin", false, GatherChoice::LUMBER},   {5, 5, "goblin", false, GatherChoice::LUMBER},
      {9, 0, "goblin", true, GatherChoice::LUMBER},    {3, 0, "wood_elf", true, GatherChoice::GOLD},
      {3, 0, "wood_elf", false, GatherChoice::GOLD},   {9, 0, "wood_elf", true, GatherChoice::GOLD},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseIdleAssignment(c.gold, c.lumber, DEFAULT_GOLD_SHARE, lumberShareFor(c.race, DEFAULT_GOLD_SHARE),
                                   c.mineHasRoom),
              c.expected)
        << c.gold << "/" << c.lumber << " " << c.race << (c.mineHasRoom ? "" : " mines full");
}

constexpr int AI = 2;

// A meadow with a gold mine at (4..6, 4..6) (centre (5, 5)), a grove at x 24..26 and the computer
// player's town hall at (10, 4).
std::vector<std::string> mineAndGrove() {
  std::vector<std::string> rows = sim::cmdtest::openRows(32, 32);
  for (int y = 4; y <= 6; ++y) rows[y].replace(4, 3, "ggg");
  for (int y = 2; y < 30; ++y) rows[y].replace(24, 3, "TTT");
  return rows;
}

struct EconomyWorld : CommandWorld {
  explicit EconomyWorld(const char* race)
      : CommandWorld(mineAndGrove(), {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 0),
                                                      sim::Player(AI, race, 1), sim::Player(8, "creep", std::nullopt, true)}),
        adapter(
            sim, [this](std::string_view t, int x, int y, int o) -> std::optional<sim::EntityId> { return building(t, o, x, y, false).id(); },
            [this](const sim::Command& c) { commands.issueCommandAs(c); }),
        economy(sim, AI, getAIConfig("hard"), errors) {
    sim::GoldMineCenter mine;
    mine.x = 5;
    mine.y = 5;
    map.goldMineCenters.push_back(mine);
    building(std::string(race) + "_town_hall", AI, 10, 4);
    adapter.attach(mctx.eventBus());
    adapter.addComputerPlayer(AI);
    sim::getPathBudget(navWorld).beginLane(sim::PathLane::ORDER, 1600);
  }
  std::vector<sim::Entity*> workers(int n, const std::string& type) {
    std::vector<sim::Entity*> out;
    for (int i = 0; i < n; ++i) out.push_back(&unit(type, AI, 12 + i, 12));
    return out;
  }
  AIErrorTracker errors;
  AIOrderAdapter adapter;
  AIEconomyManager economy;
};

TEST(AIEconomyTest, IdleWorkersAreSentToGoldAndLumberByTheShare) {
  EconomyWorld w("goblin");
  const auto peons = w.workers(4, "goblin_peon");
  w.economy.manage();
  int gold = 0, lumber = 0;
  for (const sim::Entity* e : peons) {
    const auto* g = e->get<sim::Gatherer>();
    EXPECT_EQ(g->state, "moving_to_resource");
    gold += g->resourceType == "gold";
    lumber += g->resourceType == "lumber";
  }
  EXPECT_EQ(gold, 3);
  EXPECT_EQ(lumber, 1);
}

TEST(AIEconomyTest, ARaceThatCannotFellTreesSendsEveryIdleWorkerToGold) {
  EconomyWorld w("wood_elf");
  const auto tenders = w.workers(4, "wood_elf_tender");
  w.economy.manage();
  for (const sim::Entity* e : tenders) {
    const auto* g = e->get<sim::Gatherer>();
    EXPECT_EQ(g->state, "moving_to_resource") << "no worker waits for a lumber order it would ignore";
    EXPECT_EQ(g->resourceType, "gold");
  }
}

TEST(AIEconomyTest, EightOnGoldAndOneOnLumberMovesTwoToLumber) {
  EconomyWorld w("goblin");
  const auto peons = w.workers(9, "goblin_peon");
  for (std::size_t i = 0; i < peons.size(); ++i) {
    auto* g = peons[i]->get<sim::Gatherer>();
    const bool toGold = i < 8;
    g->resourceType = toGold ? "gold" : "lumber";
    g->state = "gathering";
    g->mineTargetX = toGold ? 5 : 24;
    g->mineTargetY = toGold ? 5 : 12;
  }
  w.economy.rebalanceGatherers();
  int gold = 0, lumber = 0;
  for (const sim::Entity* e : peons) {
    gold += e->get<sim::Gatherer>()->resourceType == "gold";
    lumber += e->get<sim::Gatherer>()->resourceType == "lumber";
  }
  EXPECT_EQ(gold, 6);
  EXPECT_EQ(lumber, 3);
  // The lowest ids moved, and they are on their way.
  EXPECT_EQ(peons[0]->get<sim::Gatherer>()->resourceType, "lumber");
  EXPECT_EQ(peons[1]->get<sim::Gatherer>()->resourceType, "lumber");
  EXPECT_EQ(peons[0]->get<sim::Gatherer>()->state, "moving_to_resource");
  // The two just moved are left alone by the next pass; it weighs the others (6 on gold, 1 on
  // lumber) and moves one more, the lowest id still on gold.
  w.economy.rebalanceGatherers();
  EXPECT_EQ(peons[0]->get<sim::Gatherer>()->resourceType, "lumber");
  EXPECT_EQ(peons[1]->get<sim::Gatherer>()->resourceType, "lumber");
  EXPECT_EQ(peons[2]->get<sim::Gatherer>()->resourceType, "lumber");
  int after = 0;
  for (const sim::Entity* e : peons) after += e->get<sim::Gatherer>()->resourceType == "gold";
  EXPECT_EQ(after, 5);
}

}  // namespace
}  // namespace korvath::ai
