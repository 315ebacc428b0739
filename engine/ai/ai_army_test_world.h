// The army tests' world: a meadow with the computer player's town hall and the enemy's, the
// order adapter wired to the world's command system, and the army manager of the computer player.
#pragma once

#include <string>
#include <vector>

#include "ai/ai_army.h"
#include "ai/ai_order_adapter.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command_test_world.h"

namespace korvath::ai::armytest {

constexpr int AI = 2;     // goblin, team 1
constexpr int ENEMY = 0;  // dwarf, team 0

// A 48 x 48 meadow (or the given rows): the computer player's town hall at (4, 4), the enemy's at (38, 38).
struct ArmyWorld : sim::cmdtest::CommandWorld {
  explicit ArmyWorld(const char* difficulty = "hard", const std::vector<std::string>& rows = sim::cmdtest::openRows(48, 48))
      : CommandWorld(rows),
        config(getAIConfig(difficulty)),
        adapter(
            sim, [this](std::string_view t, int x, int y, int o) -> std::optional<sim::EntityId> { return building(t, o, x, y, false).id(); },
            [this](const sim::Command& c) { commands.issueCommandAs(c); }),
        army(sim, AI, config) {
    hall = &building("goblin_town_hall", AI, 4, 4);
    building("dwarf_town_hall", ENEMY, 38, 38);
    adapter.attach(mctx.eventBus());
    adapter.addComputerPlayer(AI);
    sim::getPathBudget(navWorld).beginLane(sim::PathLane::ORDER, 1600);
    army.setEnemy(ENEMY);
  }
  std::vector<sim::Entity*> soldiers(int n, const char* type = "goblin_brawler", int x0 = 14, int y0 = 14) {
    std::vector<sim::Entity*> out;
    for (int i = 0; i < n; ++i) out.push_back(&unit(type, AI, x0 + i % 5, y0 + i / 5));
    return out;
  }
  const AIConfig& config;
  sim::Entity* hall = nullptr;
  AIOrderAdapter adapter;
  AIArmyManager army;
};

}  // namespace korvath::ai::armytest
