#include <gtest/gtest.h>

#include "ai/ai_army.h"
#include "ai/ai_army_test_world.h"
#include "ai/ai_groups.h"
#include "ai/ai_config.h"

namespace korvath::ai {
namespace {

using armytest::AI;
using armytest::ArmyWorld;

// A sea in the south-west quarter (x < 20, y >= 24); both town halls stand on the land.
std::vector<std::string> bayRows() {
  std::vector<std::string> rows = sim::cmdtest::openRows(48, 48);
  for (int y = 24; y < 48; ++y) rows[y].replace(0, 20, std::string(20, '~'));
  return rows;
}

// The army groups take ships as they take any unit, but a ship cannot walk to the town hall, the
// staging point or a patrol point on land: such orders are not given to it (they would fail on
// every think), while the land units of the same groups get theirs.
TEST(AIShipsInGroupsTest, AShipInALandGroupGetsNoOrderItCannotCarryOut) {
  ArmyWorld w("medium", bayRows());
  AIPersonality tactician = *findAIPersonality("tactician");
  AIGroupManager groups(w.sim, AI, w.config);
  groups.setPersonality(&tactician);
  groups.setKnownEnemyBase(sim::GridPoint{40, 40});
  w.army.setPersonality(&tactician);
  w.army.setGroupManager(&groups);
  // The ship has the lowest id: the defence force, which gathers at the town hall, takes it.
  const sim::Entity& ship = w.unit("goblin_troll_destroyer", AI, 6, 40);
  const auto soldiers = w.soldiers(7, "goblin_brawler", 24, 14);
  groups.update(AITicks(100));
  ASSERT_NE(groups.group("defense_force"), nullptr);
  ASSERT_EQ(groups.group("defense_force")->unitIds, (std::vector<sim::EntityId>{ship.id()}));
  for (const char* order : {"ai-command-attack-move", "ai-command-move"})
    for (const auto& e : w.eventsNamed(order)) EXPECT_NE(e["entityId"], ship.id()) << order;
  EXPECT_TRUE(w.eventsNamed("ai-command-error").empty()) << w.eventsNamed("ai-command-error")[0].dump();
  // The soldiers far from their gathering points are sent there as before.
  int soldierOrders = 0;
  for (const auto& e : w.eventsNamed("ai-command-attack-move"))
    for (const sim::Entity* s : soldiers) soldierOrders += e["entityId"] == s->id();
  EXPECT_GT(soldierOrders, 0);
}

// In defence every unit beyond the first three attack-moves toward the nearest threat; a ship
// is not sent onto the land (the order would fail on every think), the soldiers are.
TEST(AIShipsInGroupsTest, InDefenceAShipIsNotSentOntoTheLand) {
  ArmyWorld w("hard", bayRows());
  const auto first = w.soldiers(3, "goblin_brawler", 24, 14);
  const sim::Entity& ship = w.unit("goblin_troll_destroyer", AI, 6, 40);
  const auto more = w.soldiers(2, "goblin_brawler", 30, 14);
  w.unit("dwarf_ironguard", armytest::ENEMY, 12, 12);  // inside the base, on land
  w.army.setTick(AITicks(100));
  w.army.defend();
  for (const auto& e : w.eventsNamed("ai-command-attack-move")) EXPECT_NE(e["entityId"], ship.id());
  EXPECT_TRUE(w.eventsNamed("ai-command-error").empty()) << w.eventsNamed("ai-command-error")[0].dump();
  int sent = 0;
  for (const auto& e : w.eventsNamed("ai-command-attack-move"))
    for (const sim::Entity* s : more) sent += e["entityId"] == s->id();
  EXPECT_EQ(sent, 2) << "the land units beyond the first three go";
}

}  // namespace
}  // namespace korvath::ai
