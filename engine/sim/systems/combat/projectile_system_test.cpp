/*
 * Checks projectile flight, arrival, fuses, splash, pierce, curve and poison in a small built
 * world. Each test sets up a flat map, places dummies, launches a shot through the fixture and
 * advances whole ticks, so the expected values follow from distance and speed. At the default
 * speed a shot covers 16 pixels, half a tile, per tick.
 */
#include "sim/systems/combat/projectile_system.h"

#include <gtest/gtest.h>

#include "sim/systems/combat/combat_test_world.h"

namespace korvath::sim {
namespace {

using combattest::CombatWorld;

class ProjectileTest : public CombatWorld {
 protected:
  // A projectile launched from tile (sx, sy) by `source` (or nobody) at `target`.
  Projectile& shot(int sx, int sy, Entity* target, double damage, std::string type = "bolt", double speed = 10,
                   Entity* source = nullptr) {
    Entity& e = world.createEntity();
    auto& pos = e.add<Position>(sx, sy);
    // Flight is measured in pixels from the centre of the launch tile, so the tile numbers give
    // the distance directly.
    pos.pixelX = (sx + 0.5) * 32;
    pos.pixelY = (sy + 0.5) * 32;
    auto& p = e.add<Projectile>(target ? std::optional<EntityId>(target->id()) : std::nullopt, damage, speed, sx, sy, 0,
                                std::move(type));
    p.damageType = "pierce";
    // A source must have an Owner, which is read without a check. A shot without a source belongs
    // to player 0.
    if (source) {
      p.sourceEntityId = source->id();
      p.sourcePlayerId = source->get<Owner>()->playerId;
    } else {
      p.sourcePlayerId = 0;
    }
    return p;
  }
  std::size_t live() { return world.getEntitiesWith({ComponentType::Projectile}).size(); }
};

TEST_F(ProjectileTest, AHomingBoltFliesAtItsSpeedAndHitsOnArrival) {
  build(30, 6);
  Entity& t = dummy(11, 2, 1, 100, 2, "light");
  shot(1, 2, &t, 10);  // 10 tiles at 10 tiles per second: 320 px at 16 px a tick
  // After 19 ticks 304 pixels are covered and 16 remain, exactly one more step.
  ticks(19);
  EXPECT_EQ(hp(t), 100);
  EXPECT_EQ(live(), 1u);
  ticks(1);
  EXPECT_EQ(hp(t), 100 - 16);  // (10 - 2) x 2 against light armour
  EXPECT_EQ(live(), 0u);
}

TEST_F(ProjectileTest, RangedResistScalesTheDirectHit) {
  build(30, 6);
  Entity& t = dummy(3, 2, 1, 100, 0, "medium");
  t.get<Health>()->rangedResist = 0.25;
  shot(1, 2, &t, 10);
  ticks(10);
  EXPECT_EQ(hp(t), 100 - 8);  // round(10 x 0.75) = 7.5 -> 8
}

TEST_F(ProjectileTest, AShotWhoseTargetIsGoneVanishesWithoutHarmAndABombLandsWhereItIs) {
  build(30, 6);
  Entity& t = dummy(12, 2);
  Entity& bystander = dummy(6, 2);
  shot(1, 2, &t, 50);
  Projectile& bomb = shot(1, 3, &t, 50, "bomb");
  bomb.aoeRadius = 1;
  // Five ticks carry the bomb about 2.5 tiles, to tile (3, 3), well over its radius of 1 from the
  // bystander at (6, 2).
  ticks(5);
  world.destroyEntity(t.id());
  ticks(1);
  EXPECT_EQ(live(), 1u);  // the bolt is gone, the bomb lies where it was
  const auto left = world.getEntitiesWith({ComponentType::Projectile});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0]->get<Projectile>()->landed);
  ticks(BOMB_FUSE_TICKS + 1);
  EXPECT_EQ(live(), 0u);
  EXPECT_EQ(hp(bystander), 100000);  // out of the blast
}

TEST_F(ProjectileTest, ABombGoesOffAfterItsFuseAndSparesItsSourcesAllies) {
  build(30, 10);
  Entity& t = dummy(6, 4);
  Entity& near = dummy(7, 4);
  // The ally stands one tile from the impact, as near as the other victim, so only its owner,
  // player 0, can spare it.
  Entity& ally = dummy(6, 5, 0);
  Projectile& bomb = shot(2, 4, &t, 20, "bomb");
  bomb.aoeRadius = 1.5;
  int landedAt = -1;
  // The landing tick is found by watching the flag, so the fuse is then counted from the right
  // tick.
  for (int i = 1; i <= 80 && landedAt < 0; ++i) {
    ticks(1);
    if (bomb.landed) landedAt = i;
  }
  ASSERT_GT(landedAt, 0);
  EXPECT_EQ(hp(t), 100000);  // nothing before the fuse
  ticks(BOMB_FUSE_TICKS - 1);
  EXPECT_EQ(hp(t), 100000);
  ticks(1);
  EXPECT_EQ(hp(t), 100000 - 20);
  EXPECT_EQ(hp(near), 100000 - 20);
  EXPECT_EQ(hp(ally), 100000);
  EXPECT_EQ(live(), 0u);
}

TEST_F(ProjectileTest, SplashHitsEnemiesAroundTheTargetAndPierceTheNearestBehind) {
  build(30, 10);
  Entity& t = dummy(10, 4);
  Entity& splashed = dummy(11, 5);
  Entity& farAway = dummy(14, 4);
  Projectile& p = shot(2, 4, &t, 20, "cannon");
  // The squared radius is 2.25: the dummy at offset (1, 1) has 2 and is hit, the one 4 tiles away
  // has 16.
  p.aoeRadius = 1.5;
  ticks(30);
  EXPECT_EQ(hp(t), 100000 - 20);
  EXPECT_EQ(hp(splashed), 100000 - 20);
  EXPECT_EQ(hp(farAway), 100000);

  // The second shot uses a row 4 tiles lower, out of pierce reach of the first group.
  Entity& t2 = dummy(10, 8);
  Entity& behind = dummy(12, 8);   // squared distance 4: pierced
  Entity& further = dummy(13, 8);  // 9: not
  Projectile& q = shot(2, 8, &t2, 20);
  q.pierceFraction = 0.5;
  ticks(30);
  EXPECT_EQ(hp(t2), 100000 - 20);
  EXPECT_EQ(hp(behind), 100000 - 10);
  EXPECT_EQ(hp(further), 100000);
}

TEST_F(ProjectileTest, ACurvedShotBowsSidewaysAndStillArrives) {
  build(30, 10);
  Entity& t = dummy(12, 4);
  Projectile& p = shot(2, 4, &t, 10);
  p.curveAmount = 1;
  double widest = 0;
  for (int i = 0; i < 40 && live() > 0; ++i) {
    ticks(1);
    for (Entity* e : world.getEntitiesWith({ComponentType::Projectile})) {
      // The straight path keeps pixelY at 144, so any difference from it is the bow alone.
      const double off = e->get<Position>()->pixelY - (4 + 0.5) * 32;
      widest = std::max(widest, std::abs(off));
    }
  }
  EXPECT_GT(widest, 20);  // about one tile at the middle of the flight
  EXPECT_EQ(hp(t), 100000 - 10);
}

TEST_F(ProjectileTest, APoisonDartGivesItsBuffOnceAndRefreshesIt) {
  build(30, 6);
  Entity& t = dummy(4, 2);
  shot(1, 2, &t, 5).applyPoison = true;
  ticks(10);
  // The flight of 3 tiles takes 6 ticks, so the first dart has hit before the second is launched.
  shot(1, 2, &t, 5).applyPoison = true;
  ticks(10);
  const auto* b = t.get<Buff>();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->buffs.size(), 1u);
  EXPECT_EQ(b->buffs[0].id, "poison_dart");
  EXPECT_EQ(b->buffs[0].stat, "poison");
  EXPECT_EQ(b->buffs[0].modifier, POISON_DART_MODIFIER);
}

}  // namespace
}  // namespace korvath::sim
