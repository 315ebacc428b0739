#include "sim/systems/combat/combat_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/core/game_random.h"
#include "sim/systems/combat/combat_test_world.h"

namespace korvath::sim {
namespace {

using combattest::CombatWorld;

// ------------------------------------------------------------------ cadence

class CombatTest : public CombatWorld {};

TEST_F(CombatTest, AttackCadenceFollowsTheSubtractedCooldown) {
  struct Case {
    double rate;
    int gap;  // ticks between blows: 0.5 s less ten ticks of 0.05 is still above 0 in binary64
  };
  for (const Case& c : std::vector<Case>{{0.8, 25}, {1, 20}, {0.4, 51}, {1.5, 14}, {2, 11}}) {
    world.clear();
    build(8, 8);
    Entity& a = fighter(2, 2, 0, 5, 1, c.rate);
    Entity& t = dummy(3, 2);
    target(a, t);
    const std::vector<int> hits = hitTicks(t, 1 + 3 * c.gap);
    ASSERT_GE(hits.size(), 3u) << c.rate;
    EXPECT_EQ(hits[0], 1) << c.rate;  // a fresh unit strikes at once
    EXPECT_EQ(hits[1] - hits[0], c.gap) << c.rate;
    EXPECT_EQ(hits[2] - hits[1], c.gap) << c.rate;
  }
}

// Mend: slows that take the rate to zero or below leave the unit at the floor rate
// (MIN_ATTACK_RATE, one blow every 10 seconds) instead of never striking again (1 / 0) or
// striking every tick (a negative cooldown).
TEST_F(CombatTest, SlowedBelowZeroTheUnitAttacksAtTheFloorRate) {
  for (double slow : {-1.0, -1.5, -40.0, std::numeric_limits<double>::quiet_NaN()}) {
    world.clear();
    build(8, 8);
    Entity& a = fighter(2, 2, 0, 5, 1, 1);
    buff(a, "attackSpeed", slow);
    Entity& t = dummy(3, 2);
    target(a, t);
    const std::vector<int> hits = hitTicks(t, 450);
    ASSERT_EQ(hits.size(), 3u) << slow;
    EXPECT_NEAR(hits[1] - hits[0], 1 / MIN_ATTACK_RATE * 20, 1) << slow;
  }
  EXPECT_EQ(attackCooldownSeconds(1, -1), 1 / MIN_ATTACK_RATE);
  EXPECT_EQ(attackCooldownSeconds(1, 1), 0.5);
}

// ------------------------------------------------------------------ reach

TEST_F(CombatTest, AMeleeLandUnitReachesAShipAtEdgeDistanceThreeButNotFour) {
  struct Case {
    int gap;
    bool hits;
  };
  for (const Case& c : std::vector<Case>{{1, true}, {3, true}, {4, false}}) {
    world.clear();
    build(12, 6);
    Entity& a = fighter(1, 2, 0, 5, 1, 1);
    a.get<Movement>()->holdPosition = true;  // no chasing: only reach decides
    Entity& ship = dummy(1 + c.gap, 2);
    ship.add<Naval>();
    target(a, ship);
    ticks(3);
    EXPECT_EQ(hp(ship) < 100000, c.hits) << c.gap;
  }
}

TEST_F(CombatTest, AHoldingRangedUnitShootsWithinItsRangeAndNeverMoves) {
  build(20, 8, /*withMovement=*/true);
  Entity& archer = fighter(2, 3, 0, 8, 5, 1, /*ranged=*/true);
  archer.add<FogRevealer>(9);
  archer.get<Movement>()->holdPosition = true;
  Entity& near = dummy(6, 3);     // edge distance 4: within range
  Entity& far = dummy(10, 5);     // within sight, out of range
  ticks(60);
  EXPECT_LT(hp(near), 100000);
  EXPECT_EQ(hp(far), 100000);
  EXPECT_EQ(archer.get<Position>()->gridX, 2);
  EXPECT_EQ(archer.get<Position>()->gridY, 3);
  EXPECT_TRUE(archer.get<Movement>()->path.empty());
}

// ------------------------------------------------------------------ damage composition

TEST_F(CombatTest, MeleeDamageAddsBuffsThenScalesByPercentCritAndRace) {
  struct Case {
    const char* what;
    double bonus, pct, crit;
    const char* race;  // target owner race
    double want;
  };
  for (const Case& c : std::vector<Case>{
           {"plain", 0, 0, 0, "goblin", 10},
           {"flat buff", 5, 0, 0, "goblin", 15},
           {"flat then percent", 5, 0.2, 0, "goblin", 18},
           {"percent floor 0.1", 0, -5, 0, "goblin", 1},
           {"certain crit doubles", 0, 0, 1, "goblin", 20},
           {"race bonus", 0, 0, 0, "undead", 15},
       }) {
    world.clear();
    build(8, 8);
    Entity& a = fighter(2, 2, 0, 10, 1, 1);
    a.get<Combat>()->raceDamageBonuses = nlohmann::json::array({{{"race", "undead"}, {"multiplier", 1.5}}});
    if (c.bonus) buff(a, "damage", c.bonus);
    if (c.pct) buff(a, "damagePct", c.pct);
    if (c.crit) buff(a, "critChance", c.crit);
    Entity& t = dummy(3, 2);
    t.get<Owner>()->race = c.race;
    target(a, t);
    ticks(1);
    EXPECT_EQ(100000 - hp(t), c.want) << c.what;
  }
}

TEST_F(CombatTest, CritDrawsComeFromTheGameRandomOnlyWhenThereIsAChance) {
  struct Case {
    double chance;
    int draws;
  };
  for (const Case& c : std::vector<Case>{{0, 0}, {0.5, 1}, {1, 1}}) {
    world.clear();
    build(8, 8);
    world.context().gameRandom.seed(1234);
    GameRandom replay;
    replay.seed(1234);
    Entity& a = fighter(2, 2, 0, 10, 1, 1);
    if (c.chance) buff(a, "critChance", c.chance);
    Entity& t = dummy(3, 2);
    target(a, t);
    ticks(1);
    const bool crit = c.draws > 0 && replay.next() < c.chance;
    EXPECT_EQ(100000 - hp(t), crit ? 20 : 10) << c.chance;
    EXPECT_EQ(world.context().gameRandom.getState(), replay.getState()) << c.chance;
  }
}

TEST_F(CombatTest, AfterAHitMirrorThornsAndLifestealActOnTheAttacker) {
  build(8, 8);
  Entity& a = fighter(2, 2, 0, 20, 1, 1, false, 100);
  a.get<Health>()->current = 50;
  buff(a, "damageMirror", 0.25);
  buff(a, "lifesteal", 0.5);
  Entity& t = dummy(3, 2);
  buff(t, "thorns", 3);
  target(a, t);
  ticks(1);
  // 20 dealt: mirror 5, thorns 3, lifesteal +10.
  EXPECT_EQ(hp(t), 100000 - 20);
  EXPECT_EQ(hp(a), 50 - 5 - 3 + 10);
  EXPECT_EQ(t.get<Health>()->lastAttackerEntityId, a.id());
}

TEST_F(CombatTest, CleaveHitsTheEightTilesAroundTheTargetOnly) {
  build(10, 10);
  Entity& a = fighter(3, 4, 0, 20, 1, 1);
  a.get<Combat>()->cleaveFraction = 0.5;
  Entity& t = dummy(4, 4);
  Entity& side = dummy(5, 5, 1, 100000, 2);   // neighbour of the target, armour 2
  Entity& beyond = dummy(6, 4);                // two tiles away
  Entity& friendOfA = dummy(4, 3, 0);          // allied to the attacker
  target(a, t);
  ticks(1);
  EXPECT_EQ(100000 - hp(side), 10 - 2);
  EXPECT_EQ(hp(beyond), 100000);
  EXPECT_EQ(hp(friendOfA), 100000);
}

TEST_F(CombatTest, AChargingBlowAsksMovementForAKnockBackAwayFromTheAttacker) {
  build(10, 10);
  Entity& a = fighter(3, 4, 0, 5, 1, 1);
  a.add<Charging>(10, "#ffffff");
  Entity& t = fighter(4, 4, 1, 0, 1, 1);
  target(a, t);
  nlohmann::json seen;
  world.context().eventBus().on("knockback-applied", [&](const EventPayload& p) { seen = p; });
  ticks(1);
  ASSERT_TRUE(seen.is_object());
  EXPECT_EQ(seen["entityId"], t.id());
  EXPECT_EQ(seen["dirX"], 1);
  EXPECT_EQ(seen["dirY"], 0);
  EXPECT_EQ(seen["maxTiles"], 2);
}

// Mend: a charging flyer that strikes a target on its own tile has no direction from one centre
// to the other; the push follows its facing instead of a rounded 0 / 0.
TEST_F(CombatTest, AChargingBlowFromTheTargetsOwnTileFollowsTheFacing) {
  build(10, 10);
  Entity& a = fighter(4, 4, 0, 5, 1, 1);
  ground->vacate(4, 4, static_cast<std::uint32_t>(a.id()));
  a.add<Flying>();
  a.add<Charging>(10, "#ffffff");
  a.get<Movement>()->direction = Direction::UP_LEFT;
  Entity& t = fighter(4, 4, 1, 0, 1, 1);
  target(a, t);
  nlohmann::json seen;
  world.context().eventBus().on("knockback-applied", [&](const EventPayload& p) { seen = p; });
  ticks(1);
  ASSERT_TRUE(seen.is_object());
  EXPECT_EQ(seen["dirX"], -1);
  EXPECT_EQ(seen["dirY"], -1);
}

TEST_F(CombatTest, AStruckIdleUnitTurnsOnItsAttacker) {
  build(10, 10);
  Entity& a = fighter(3, 4, 0, 5, 1, 1);
  Entity& t = fighter(4, 4, 1, 5, 1, 1);
  t.get<Combat>()->cooldownTimer = 10;  // busy: it cannot acquire on its own first
  target(a, t);
  ticks(1);
  ASSERT_TRUE(t.get<Movement>()->attackTargetId);
  EXPECT_EQ(*t.get<Movement>()->attackTargetId, a.id());
}

// A struck unit turns on its melee attacker only when it is free to: not walking under a forced
// move (it keeps walking), not on an attack-move, not without damage of its own, and not against
// a flyer it cannot hit.
TEST_F(CombatTest, WhoTurnsOnAMeleeAttacker) {
  struct Case {
    const char* what;
    const char* state;
    bool forcedMove, attackMoving, harmless, flyingAttacker;
    bool turns;
  };
  for (const Case& c : std::vector<Case>{
           {"idle", "idle", false, false, false, false, true},
           {"walking", "moving", false, false, false, false, true},
           {"walking under a forced move", "moving", true, false, false, false, false},
           {"on an attack-move", "moving", false, true, false, false, false},
           {"without damage", "idle", false, false, true, false, false},
           {"struck by a flyer it cannot hit", "idle", false, false, false, true, false},
           {"casting", "casting", false, false, false, false, false},
       }) {
    world.clear();
    build(10, 10);
    Entity& a = fighter(3, 4, 0, 5, 1, 1);
    if (c.flyingAttacker) a.add<Flying>();
    Entity& t = fighter(4, 4, 1, c.harmless ? 0 : 5, 1, 1);
    Movement& mv = *t.get<Movement>();
    mv.state = c.state;
    mv.forceMove = c.forcedMove;
    if (c.attackMoving) mv.attackMoveTarget = GridPoint{8, 8};
    target(a, t);
    ticks(1);
    ASSERT_LT(hp(t), 1000) << c.what;
    EXPECT_EQ(mv.attackTargetId == std::optional<EntityId>(a.id()), c.turns) << c.what;
  }
}

// ------------------------------------------------------------------ target search

TEST_F(CombatTest, TargetScoringPrefersWhatCanHitBackThenThreatThenTheLowerId) {
  build(12, 12);
  Entity& searcher = fighter(5, 5, 0, 5, 1, 1);
  Entity& worker = dummy(6, 5);  // cannot hit back
  Entity& soldierA = fighter(5, 7, 1, 5, 1, 1);
  Entity& soldierB = fighter(7, 5, 1, 5, 1, 1);
  (void)worker;
  (void)soldierB;
  // Both soldiers score 1000 + 1 - 2 against the worker's 1 - 1; the lower id wins the tie.
  Entity* pick = combat->findTarget(searcher, 4);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->id(), soldierA.id());
  // Out of the radius nothing is found.
  EXPECT_EQ(combat->findTarget(searcher, 0.5), nullptr);
}

TEST_F(CombatTest, AnIdleUnitAcquiresOnItsStaggeredTickAndWalksToAttack) {
  build(16, 8, /*withMovement=*/true);
  Entity& a = fighter(2, 3, 0, 5, 1, 1);
  a.add<FogRevealer>(8);
  Entity& t = dummy(8, 3);
  ticks(120);
  EXPECT_LT(hp(t), 100000);
  EXPECT_GE(a.get<Position>()->gridX, 6);
}

// ------------------------------------------------------------------ pending damage

// Mend: the pending damage on a target is raised by what each projectile carries for it and
// lowered by exactly that when it resolves, so a buffed or critical shot never takes away the
// share of another shot still in flight, and the sum never goes below 0.
TEST_F(CombatTest, PendingDamageFallsByExactlyWhatEachShotAdded) {
  build(30, 6);
  Entity& archer = fighter(1, 2, 0, 10, 20, 20, /*ranged=*/true);
  buff(archer, "damage", 30);  // shots carry 40, pending counts the base 10
  Entity& t = dummy(20, 2);
  target(archer, t);
  ticks(1);
  EXPECT_EQ(combat->pendingDamage(t.id()), 10);
  ticks(1);
  EXPECT_EQ(combat->pendingDamage(t.id()), 20);
  archer.get<Movement>()->attackTargetId.reset();
  archer.get<Combat>()->cooldownTimer = 1000;
  double last = combat->pendingDamage(t.id());
  std::vector<double> seen;
  for (int i = 0; i < 40 && last > 0; ++i) {
    ticks(1);
    const double now = combat->pendingDamage(t.id());
    if (now != last) seen.push_back(now);
    last = now;
  }
  EXPECT_EQ(seen, (std::vector<double>{10, 0}));
  // An event with more than is pending leaves 0, never less.
  world.context().eventBus().emit("projectile-resolved", {{"targetEntityId", t.id()}, {"pendingDamage", 99}});
  EXPECT_EQ(combat->pendingDamage(t.id()), 0);
}

TEST_F(CombatTest, ClusterBombletsEachCarryAThirdAndLandApart) {
  build(30, 12);
  Entity& bomber = fighter(2, 5, 1, 10, 6, 1, /*ranged=*/true);
  bomber.add<UnitType>("goblin_sky_shredder");
  bomber.add<Flying>();
  bomber.get<Combat>()->aoeRadius = 1;
  Entity& t = dummy(7, 5, 0);
  target(bomber, t);
  ticks(1);
  std::vector<Entity*> bombs = world.getEntitiesWith({ComponentType::Projectile});
  ASSERT_EQ(bombs.size(), 3u);
  for (Entity* b : bombs) {
    EXPECT_EQ(b->get<Projectile>()->damage, 4);  // ceil(10 / 3)
    EXPECT_TRUE(b->get<Projectile>()->isClusterBomb);
  }
  EXPECT_EQ(combat->pendingDamage(t.id()), 12);
  for (std::size_t i = 0; i < bombs.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const auto* a = bombs[i]->get<Projectile>();
      const auto* b = bombs[j]->get<Projectile>();
      EXPECT_FALSE(a->groundTargetX == b->groundTargetX && a->groundTargetY == b->groundTargetY);
    }
  bomber.get<Combat>()->cooldownTimer = 1000;
  ticks(60);
  EXPECT_EQ(combat->pendingDamage(t.id()), 0);
  EXPECT_TRUE(world.getEntitiesWith({ComponentType::Projectile}).empty());
}

TEST_F(CombatTest, BombletsScatteredPastTheEdgeLandOnTheMap) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    world.clear();
    build(12, 12);
    world.context().gameRandom.seed(seed);
    Entity& bomber = fighter(3, 0, 1, 10, 6, 1, /*ranged=*/true);
    bomber.add<UnitType>("goblin_sky_shredder");
    bomber.add<Flying>();
    Entity& t = dummy(0, 0, 0);
    target(bomber, t);
    ticks(1);
    for (Entity* b : world.getEntitiesWith({ComponentType::Projectile})) {
      const auto* p = b->get<Projectile>();
      EXPECT_GE(p->groundTargetX, 0) << seed;
      EXPECT_GE(p->groundTargetY, 0) << seed;
    }
  }
}

// ------------------------------------------------------------------ fortress weapons

TEST_F(CombatTest, AFortressSpreadsItsReadyWeaponsOverDistinctTargets) {
  build(20, 20);
  Entity& fort = world.createEntity();
  fort.add<Position>(8, 8);
  fort.add<Health>(3000, 5, 0, 0, "fortified");
  fort.add<Owner>(0, "dwarf");
  auto& b = fort.add<Building>(4, 4, "dwarf_fortress");
  b.isComplete = true;
  auto& fc = fort.add<FortressCombat>();
  fc.cannons = FortressWeapon(nlohmann::json{{"count", 1}, {"damage", 30}, {"range", 8}, {"attackSpeed", 0.5}, {"aoeRadius", 1}});
  fc.arrows = FortressWeapon(nlohmann::json{{"count", 2}, {"damage", 8}, {"range", 6}, {"attackSpeed", 1}});
  spatial->insert(static_cast<std::uint32_t>(fort.id()), 10, 10);
  Entity& close = dummy(13, 9);  // edge distance 1
  Entity& mid = dummy(14, 9);    // 2
  Entity& farther = dummy(17, 9);  // 5
  ticks(1);
  // Weapon 0 of each group is ready at once (the second arrow waits half its cycle): the cannon
  // takes the nearest target, the ready arrow the next one.
  const auto shots = world.getEntitiesWith({ComponentType::Projectile});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(*shots[0]->get<Projectile>()->targetEntityId, close.id());
  EXPECT_EQ(shots[0]->get<Projectile>()->projectileType, "cannon");
  EXPECT_EQ(shots[0]->get<Projectile>()->damageType, "siege");
  EXPECT_EQ(*shots[1]->get<Projectile>()->targetEntityId, mid.id());
  EXPECT_EQ(shots[1]->get<Projectile>()->projectileType, "bolt");
  EXPECT_EQ(combat->pendingDamage(close.id()), 30);
  (void)farther;
}

}  // namespace
}  // namespace korvath::sim
