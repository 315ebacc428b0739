#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_army.h"
#include "ai/ai_army_test_world.h"
#include "ai/ai_groups.h"

namespace korvath::ai {
namespace {

using armytest::AI;
using armytest::ArmyWorld;
using armytest::ENEMY;

double apart(sim::GridPoint a, sim::GridPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The attack-move targets given to each unit in the recorded events, in order.
std::vector<sim::GridPoint> attackMovesOf(const ArmyWorld& w, sim::EntityId id) {
  std::vector<sim::GridPoint> out;
  for (const auto& e : w.eventsNamed("ai-command-attack-move"))
    if (e["entityId"] == id) out.push_back({e["targetX"].get<int>(), e["targetY"].get<int>()});
  return out;
}

// A river at x 20..25 from top to bottom, crossed by land at the given rows.
std::vector<std::string> riverRows(const std::vector<std::pair<int, int>>& crossings) {
  std::vector<std::string> rows = sim::cmdtest::openRows(48, 48);
  for (int y = 0; y < 48; ++y) {
    bool land = false;
    for (const auto& [from, to] : crossings) land = land || (y >= from && y <= to);
    if (!land) rows[y].replace(20, 6, std::string(6, '~'));
  }
  return rows;
}

TEST(AIArmyAssaultTest, TheArmyGathersShortOfTheBridgeNearestItsWayAndThenCrossesIt) {
  // Two bridges, at rows 3..6 and 38..41; the enemy's town hall at (38, 38) lies beyond the river.
  ArmyWorld w("hard", riverRows({{3, 6}, {38, 41}}));
  w.army.setBridges({{22, 4}, {22, 39}});
  const auto units = w.soldiers(6);
  w.army.setTick(AITicks(1000));
  w.army.attack();
  // From (15, 14): over (22, 4) the way is about 51 tiles, over (22, 39) about 44.
  ASSERT_EQ(w.army.bridgeInUse(), (sim::GridPoint{22, 39}));
  const sim::GridPoint stage = *w.army.bridgeStagingPoint();
  EXPECT_LT(stage.x, 20) << "on the near bank";
  EXPECT_NEAR(apart(stage, {22, 39}), 6 + 5, 1.5) << "five tiles short of the bridge's near end";
  EXPECT_FALSE(w.army.crossingBridge());
  for (const sim::Entity* u : units) EXPECT_EQ(attackMovesOf(w, u->id()), (std::vector<sim::GridPoint>{stage}));

  // Still gathering a tactical interval later (nobody moved), and the orders are not repeated.
  w.events.clear();
  w.army.setTick(AITicks(1100));
  w.army.attack();
  EXPECT_FALSE(w.army.crossingBridge());
  // After the gathering time the army crosses: every unit attack-moves to the far end.
  w.events.clear();
  w.army.setTick(AITicks(1200));
  w.army.attack();
  ASSERT_TRUE(w.army.crossingBridge());
  for (const sim::Entity* u : units) {
    const auto moves = attackMovesOf(w, u->id());
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_GT(moves[0].x, 25) << "the far bank";
    EXPECT_LE(apart(moves[0], {22, 39}), 8);
  }

  // Once across, the bridge is done with and the plan takes the army on.
  for (sim::Entity* u : units) u->get<sim::Position>()->setGrid(30, 39);
  w.events.clear();
  w.army.setTick(AITicks(1300));
  w.army.attack();
  EXPECT_FALSE(w.army.bridgeInUse());
}

TEST(AIArmyAssaultTest, NoBridgeAttackWhenAFordJoinsTheBanksToo) {
  ArmyWorld w("hard", riverRows({{3, 6}, {20, 33}}));
  w.army.setBridges({{22, 4}});
  const auto units = w.soldiers(4);
  w.army.setTick(AITicks(1000));
  w.army.attack();
  EXPECT_FALSE(w.army.bridgeInUse());
  EXPECT_FALSE(attackMovesOf(w, units[0]->id()).empty()) << "the plan sends the army on";
}

TEST(AIArmyAssaultTest, BridgeSpotsThatJoinNothingDoNotHoldBackATransportAttack) {
  // The river has no crossing at all: the enemy's island is apart from home. A bridge spot on the
  // home bank (walkable, so "usable") leads nowhere.
  for (const bool withSpot : {false, true}) {
    SCOPED_TRACE(withSpot ? "a bridge spot on the home bank" : "no bridge spots");
    ArmyWorld w("hard", riverRows({}));
    w.army.setMapType("islands");
    if (withSpot) w.army.setBridges({{12, 12}});
    w.soldiers(4);
    w.army.setTick(AITicks(1000));
    w.army.attack();
    bool needed = false;
    for (const auto& e : w.eventsNamed("ai-naval-trace")) needed = needed || e["reason"] == "transport-needed";
    EXPECT_TRUE(needed);
  }
}

TEST(AIArmyAssaultTest, SubTargetsAreTheTargetThenTheFarthestBuildingsThenSidePoints) {
  const auto open = [](int, int) { return true; };
  const struct {
    const char* what;
    std::vector<sim::GridPoint> buildings;
    int count;
    std::vector<sim::GridPoint> expected;
  } cases[] = {
      {"one group: the target", {{30, 40}}, 1, {{30, 30}}},
      {"the farthest building first", {{33, 30}, {30, 40}, {38, 30}}, 3, {{30, 30}, {30, 40}, {38, 30}}},
      {"buildings closer than 6 to a chosen point are passed over", {{34, 30}, {30, 35}}, 2, {{30, 30}, {24, 30}}},
      // Home lies straight up at (30, 4): the way is +y, its first side -x.
      {"then 6, 6, 12, 12 to alternating sides", {}, 5, {{30, 30}, {24, 30}, {36, 30}, {18, 30}, {42, 30}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attackSubTargets({30, 30}, {30, 4}, c.buildings, c.count, 6, open), c.expected) << c.what;
}

TEST(AIArmyAssaultTest, TwoCombatGroupsEachAttackTheirOwnSubTargetAtLeastSixApart) {
  // Easy: the approach is always direct, so every order goes to a group's point.
  ArmyWorld w("easy");
  AIGroupManager groups(w.sim, AI, w.config);
  w.army.setGroupManager(&groups);
  w.soldiers(22);
  w.building("dwarf_farm", ENEMY, 30, 42);
  groups.update(AITicks(1000));
  groups.prepareForAttack();
  // Twenty-two units: four defend, four patrol, fourteen attack in two groups of seven.
  ASSERT_NE(groups.group("main_army", 1), nullptr);
  EXPECT_EQ(groups.group("main_army", 0)->unitIds.size(), 7u);
  EXPECT_EQ(groups.group("main_army", 1)->unitIds.size(), 7u);
  EXPECT_EQ(groups.group("main_army", 2), nullptr);
  std::vector<sim::EntityId> attacking = groups.group("main_army", 0)->unitIds;
  for (sim::EntityId id : groups.group("main_army", 1)->unitIds) attacking.push_back(id);

  w.events.clear();  // the groups' own gathering orders
  w.army.setTick(AITicks(1000));
  w.army.attack();
  const auto& targets = w.army.subTargets();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_GE(apart(targets[0], targets[1]), 6);
  for (int g = 0; g < 2; ++g)
    for (sim::EntityId id : groups.group("main_army", g)->unitIds) {
      const auto moves = attackMovesOf(w, id);
      ASSERT_EQ(moves.size(), 1u) << "unit " << id;
      EXPECT_LE(apart(moves[0], targets[g]), 3) << "unit " << id << " of group " << g;
    }
  // The groups join again when the attack ends.
  groups.splitAfterAttack();
  EXPECT_EQ(groups.group("main_army", 1), nullptr);
  EXPECT_EQ(groups.group("main_army")->unitIds, attacking);
}

TEST(AIArmyAssaultTest, NavalAttackMoveSailsOnlyTheIssuersOwnShips) {
  // The sea west of x 24, a lake shut in by land at (40..42, 40..42).
  std::vector<std::string> rows = sim::cmdtest::openRows(48, 48);
  for (int y = 0; y < 48; ++y) rows[y].replace(0, 24, std::string(24, '~'));
  for (int y = 40; y <= 42; ++y) rows[y].replace(40, 3, "~~~");
  ArmyWorld w("hard", rows);
  const sim::Entity& ship = w.unit("goblin_troll_destroyer", AI, 4, 30);
  const sim::Entity& foreign = w.unit("dwarf_ironguard", ENEMY, 30, 30);  // not a ship, not ours
  const sim::Entity& theirShip = w.unit("goblin_troll_destroyer", 1, 6, 36);
  const sim::Entity& soldier = w.unit("goblin_brawler", AI, 30, 20);
  const struct {
    const char* what;
    sim::EntityId id;
    sim::GridPoint to;
    bool moves;
    bool error;
  } cases[] = {
      {"own ship to open water", ship.id(), {10, 10}, true, false},
      {"own ship to the shore: the nearest water within 5 rings", ship.id(), {25, 12}, true, false},
      {"own ship to a lake it cannot reach", ship.id(), {41, 41}, false, true},
      {"another player's ship", theirShip.id(), {10, 10}, false, false},
      {"another player's soldier", foreign.id(), {10, 10}, false, false},
      {"own land unit", soldier.id(), {10, 10}, false, false},
  };
  for (const auto& c : cases) {
    sim::Entity& e = *w.world.getEntity(c.id);
    auto* mv = e.get<sim::Movement>();
    mv->path.clear();
    mv->state = "idle";
    mv->attackMoveTarget.reset();
    w.events.clear();
    w.mctx.eventBus().emit("ai-command-naval-attack-move",
                           {{"entityId", c.id}, {"targetX", c.to.x}, {"targetY", c.to.y}, {"playerId", AI}});
    EXPECT_EQ(!mv->path.empty(), c.moves) << c.what;
    EXPECT_EQ(mv->attackMoveTarget.has_value(), c.moves) << c.what;
    if (c.moves) {
      EXPECT_EQ(*mv->attackMoveTarget, c.to) << c.what;
    }
    const auto errors = w.eventsNamed("ai-command-error");
    ASSERT_EQ(errors.size(), c.error ? 1u : 0u) << c.what;
    if (c.error) {
      EXPECT_EQ(errors[0]["commandType"], "naval-attack-move");
      EXPECT_EQ(errors[0]["reason"], "no-path");
    }
  }
}

}  // namespace
}  // namespace korvath::ai
