/*
 * Checks the systems that count in ticks: stuns, invulnerability and the burning of damaged
 * buildings. Each test adds just the system under test to a rules world, sets the state by hand
 * and advances the world to either side of the tick on which something should change.
 */
#include "sim/systems/status/timed_states.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/systems/special/rules_test_world.h"
#include "sim/systems/status/burn_system.h"

namespace korvath::sim {
namespace {

using testing::RulesTestWorld;

TEST(StunSystemTest, AStunnedUnitIsHeldUntilTheStunRunsOut) {
  RulesTestWorld w;
  w.world.emplaceSystem<StunSystem>(5.55);
  Entity& u = w.unit("goblin_brawler", 5, 5, 1);
  Entity& foe = w.unit("dwarf_ironguard", 9, 5, 0);
  Movement& m = *u.get<Movement>();
  m.path = {{6, 5}, {7, 5}};
  m.state = "moving";
  m.attackTargetId = foe.id();
  // Three ticks of stun: the first tick leaves 2, and the two after it bring the count to 0 and
  // remove the component.
  u.add<Stunned>(3);
  w.ticks(1);
  EXPECT_EQ(m.state, "idle");
  EXPECT_TRUE(m.path.empty());
  EXPECT_FALSE(m.attackTargetId);
  EXPECT_EQ(u.get<Stunned>()->remainingTicks, 2);
  w.ticks(2);
  EXPECT_FALSE(u.has<Stunned>());
}

TEST(InvulnerabilitySystemTest, TimedInvulnerabilityEndsAndEndlessNever) {
  RulesTestWorld w;
  w.world.emplaceSystem<InvulnerabilitySystem>(5.56);
  Entity& timed = w.unit("goblin_brawler", 5, 5, 1);
  Entity& endless = w.unit("goblin_brawler", 7, 5, 1);
  timed.add<Invulnerable>(2);
  // nullopt means no countdown at all, unlike a count of 0.
  endless.add<Invulnerable>(std::nullopt);
  w.ticks(1);
  EXPECT_TRUE(timed.has<Invulnerable>());
  w.ticks(1);
  EXPECT_FALSE(timed.has<Invulnerable>());
  w.ticks(500);
  EXPECT_TRUE(endless.has<Invulnerable>());
}

TEST(BurnSystemTest, DamagedBuildingsBurnOnceASecond) {
  struct Case {
    const char* type;
    double healthFraction;
    bool complete;
    double lossPerSecond;
  };
  // The loss grows as health falls: none at 0.66, 1 at 0.5, 2 at 0.32 and below. An unfinished
  // building, a wall and a path lose nothing even at 0.3.
  const std::vector<Case> cases = {
      {"goblin_town_hall", 0.5, true, 1},   {"goblin_town_hall", 0.3, true, 2},
      {"goblin_town_hall", 0.7, true, 0},   {"goblin_town_hall", 0.66, true, 0},
      {"goblin_town_hall", 0.3, false, 0},  {"dwarf_wall", 0.3, true, 0},
      {"dwarf_path", 0.3, true, 0},         {"dwarf_farm", 0.32, true, 2},
  };
  for (const auto& c : cases) {
    RulesTestWorld w;
    w.world.emplaceSystem<BurnSystem>(6.8);
    Entity& b = w.building(c.type, 10, 10, 1, c.complete);
    Health& h = *b.get<Health>();
    h.current = h.max * c.healthFraction;
    const double start = h.current;
    // 19 ticks change nothing and the 20th burns, so a second is 20 ticks here.
    w.ticks(19);
    EXPECT_EQ(h.current, start) << c.type << " at " << c.healthFraction;
    w.ticks(1);
    EXPECT_EQ(h.current, start - c.lossPerSecond) << c.type << " at " << c.healthFraction;
    w.ticks(20);
    EXPECT_EQ(h.current, start - 2 * c.lossPerSecond) << c.type << " at " << c.healthFraction;
    if (c.lossPerSecond > 0) {
      const auto numbers = w.eventsNamed("combat-number");
      ASSERT_EQ(numbers.size(), 2u);
      EXPECT_EQ(numbers[0]["kind"], "dot");
      EXPECT_EQ(numbers[0]["element"], "fire");
      EXPECT_EQ(numbers[0]["amount"], c.lossPerSecond);
    }
  }
}

TEST(BurnSystemTest, BurningStopsAtZero) {
  EXPECT_EQ(BurnSystem::burnDamage(0, 100), 0);
  EXPECT_EQ(BurnSystem::burnDamage(-5, 100), 0);
  // The damage may exceed the health left, 2 against 1, so the system itself has to stop at 0.
  EXPECT_EQ(BurnSystem::burnDamage(1, 100), 2);
  RulesTestWorld w;
  w.world.emplaceSystem<BurnSystem>(6.8);
  Entity& b = w.building("goblin_town_hall", 10, 10, 1);
  b.get<Health>()->current = 1;
  // Long enough for two burns, the second of which finds no health to take.
  w.ticks(40);
  EXPECT_EQ(b.get<Health>()->current, 0);
}

}  // namespace
}  // namespace korvath::sim
