/*
 * Checks cones, broadsides, breaths and bombing runs in small hand-built worlds. Each fixture adds
 * just the systems its tests need to RulesTestWorld, so health, cooldowns and buffs change only
 * through the attack under test. A test places units, starts an attack by event or direct call,
 * advances a known number of ticks and then reads components and recorded events. Expected values
 * come from the unit definitions where possible and from geometry worked out in pixels elsewhere,
 * so moving a unit by a tile can change what a test proves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/core/det_math.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/commands/command_system.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/special/bombing_run.h"
#include "sim/systems/special/breath_attack.h"
#include "sim/systems/special/broadside.h"
#include "sim/systems/special/cone_attack.h"
#include "sim/systems/special/rules_test_world.h"
#include "sim/systems/special/special_geometry.h"

namespace korvath::sim {
namespace {

using testing::RulesTestWorld;

constexpr double TILE = 32;

TEST(ConeGeometryTest, WhatLiesInACone) {
  struct Case {
    const char* name;
    double axis;
    double px, py;
    bool in;
  };
  const double half = DET_PI / 9, length = 5 * TILE;
  const double d = 100;
  // The angular limit widens near the source: half is 20° and atan2(12.8, 100) adds about 7.3°, so
  // at 100 px a point up to about 27.3° off the axis is inside.
  const double edge = half + detAtan2(0.4 * TILE, d);
  // Pairs of cases straddle a limit by 0.01 px or 1e-9 rad, so a shifted limit fails one of the
  // two. With a length of 160 px the far limit is 172.8 px, and up to 24 px behind the source
  // still counts. The seam case lies only 0.02 rad from its axis, although plain subtraction of
  // the angles gives almost 2π.
  const std::vector<Case> cases = {
      {"on the axis", 0, 100, 0, true},
      {"at length + 0.4 tile", 0, length + 0.4 * TILE, 0, true},
      {"beyond length + 0.4 tile", 0, length + 0.4 * TILE + 0.01, 0, false},
      {"behind, within 0.75 tile", 0, -0.75 * TILE, 0, true},
      {"behind, beyond 0.75 tile", 0, -0.75 * TILE - 0.01, 0, false},
      {"just inside the widened edge", 0, d * detCos(edge - 1e-9), d * detSin(edge - 1e-9), true},
      {"just outside the widened edge", 0, d * detCos(edge + 1e-9), d * detSin(edge + 1e-9), false},
      {"below the axis", 0, d * detCos(-edge + 1e-9), d * detSin(-edge + 1e-9), true},
      {"across the angle seam", DET_PI - 0.01, d * detCos(-DET_PI + 0.01), d * detSin(-DET_PI + 0.01), true},
      {"the opposite way", DET_PI / 2, 0, -100, false},
  };
  for (const auto& c : cases) EXPECT_EQ(pointInCone(0, 0, c.axis, half, length, c.px, c.py), c.in) << c.name;
  // Far away the widening shrinks: at 4.5 tiles a footprint's edge needs a closer bearing.
  EXPECT_LT(detAtan2(0.4 * TILE, 4.5 * TILE), detAtan2(0.4 * TILE, 1 * TILE));
}

struct SpecialWorld : RulesTestWorld {
  SpecialWorld() {
    cone = &world.emplaceSystem<ConeAttackSystem>(5.07, sim);
  }
  ConeAttackSystem* cone = nullptr;
};

TEST(ConeAttackTest, TheBlastWindsUpThenHitsWhatLiesInTheCone) {
  SpecialWorld w;
  Entity& cannon = w.unit("dwarf_steam_cannon", 5, 10, 0);  // 2 x 2, centre (6, 11) tile corner
  // Seen from the cannon's centre, tile (10, 10) lies about 6° above the horizontal and the aim
  // about 3° above it, so this one is well inside. Tile (9, 15) lies about 52° below, and tile
  // (20, 11) is 464 px ahead of a cone 288 px long.
  Entity& inside = w.unit("goblin_brawler", 10, 10, 1);
  Entity& wide = w.unit("goblin_brawler", 9, 15, 1);
  Entity& ally = w.unit("dwarf_ironguard", 8, 11, 2);
  Entity& flyer = w.unit("goblin_bat_rider", 11, 11, 1);
  Entity& far = w.unit("goblin_brawler", 20, 11, 1);
  Entity& neutral = w.unit("goblin_brawler", 12, 11, -1);
  Entity& ownerless = w.unit("goblin_brawler", 13, 10, 1);
  // Having no Owner record differs from having owner -1: this unit is hit, while neutral is
  // spared.
  ownerless.remove<Owner>();
  std::vector<double> before;
  // The order here fixes the indexes used below: 0 is inside, 5 is neutral and 6 is ownerless.
  for (Entity* e : {&inside, &wide, &ally, &flyer, &far, &neutral, &ownerless}) before.push_back(e->get<Health>()->current);
  w.ctx.eventBus().emit("cone-attack-start", {{"entityId", cannon.id()}, {"targetGridX", 14}, {"targetGridY", 10}});
  ASSERT_TRUE(cannon.has<ConeAttack>());
  // This reference is good only until the cone fires, because the record is then removed.
  const ConeAttack& c = *cannon.get<ConeAttack>();
  EXPECT_EQ(c.remainingTicks, 20);
  EXPECT_DOUBLE_EQ(c.lengthPx, (8 + 1) * TILE);
  // The cannon's centre (6, 11) falls on a tile corner and takes no half tile; the centre of the
  // target tile does.
  const double axis = detAtan2(10.5 * TILE - 11 * TILE, 14.5 * TILE - 6 * TILE);
  EXPECT_DOUBLE_EQ(c.angle, axis);
  // A second start while winding up changes nothing.
  w.ctx.eventBus().emit("cone-attack-start", {{"entityId", cannon.id()}, {"targetGridX", 5}, {"targetGridY", 20}});
  EXPECT_DOUBLE_EQ(cannon.get<ConeAttack>()->angle, axis);
  // After 19 ticks one is left on the count, so nobody may be hurt yet; the 20th brings it to 0
  // and fires.
  w.ticks(19);
  EXPECT_EQ(inside.get<Health>()->current, before[0]);
  w.ticks(1);
  EXPECT_FALSE(cannon.has<ConeAttack>());
  const double raw = rules::getUnitDef("dwarf_steam_cannon")->damage;
  EXPECT_EQ(inside.get<Health>()->current, before[0] - resolveDamage(raw, "blunt", *inside.get<Health>()));
  EXPECT_EQ(inside.get<Health>()->lastAttackerEntityId, cannon.id());
  EXPECT_EQ(ownerless.get<Health>()->current, before[6] - resolveDamage(raw, "blunt", *ownerless.get<Health>()));
  EXPECT_EQ(wide.get<Health>()->current, before[1]);
  EXPECT_EQ(ally.get<Health>()->current, before[2]);
  EXPECT_EQ(flyer.get<Health>()->current, before[3]);
  EXPECT_EQ(far.get<Health>()->current, before[4]);
  EXPECT_EQ(neutral.get<Health>()->current, before[5]);
  // Two events for seven bystanders: only inside and ownerless were hit.
  EXPECT_EQ(w.eventsNamed("entity-attacked").size(), 2u);
  EXPECT_EQ(w.eventsNamed("cone-blast-vfx").size(), 1u);
  EXPECT_EQ(w.eventsNamed("screen-shake")[0]["durationTicks"], 5);
}

TEST(ConeAttackTest, StartsAreCheckedLikeOutsideInput) {
  SpecialWorld w;
  Entity& cannon = w.unit("dwarf_steam_cannon", 5, 10, 0);
  Entity& grunt = w.unit("goblin_brawler", 9, 10, 1);
  // The rows break different rules: column 40 is off the 32-tile map, 4.5 is no whole tile, "4" is
  // text, two ids match no entity, one unit has no config row, one payload lacks the id and the
  // last is not an object.
  const std::vector<EventPayload> bad = {
      {{"entityId", cannon.id()}, {"targetGridX", 40}, {"targetGridY", 10}},
      {{"entityId", cannon.id()}, {"targetGridX", 4.5}, {"targetGridY", 10}},
      {{"entityId", cannon.id()}, {"targetGridX", "4"}, {"targetGridY", 10}},
      {{"entityId", -cannon.id()}, {"targetGridX", 4}, {"targetGridY", 10}},
      {{"entityId", 9999}, {"targetGridX", 4}, {"targetGridY", 10}},
      {{"entityId", grunt.id()}, {"targetGridX", 4}, {"targetGridY", 10}},  // not a cone unit
      {{"targetGridX", 4}, {"targetGridY", 10}},
      EventPayload::array(),
  };
  for (const auto& p : bad) {
    // No tick runs between payloads, so a cone started by one of them would stay on its unit and
    // fail the later rows too.
    w.ctx.eventBus().emit("cone-attack-start", p);
    EXPECT_FALSE(cannon.has<ConeAttack>()) << p.dump();
    EXPECT_FALSE(grunt.has<ConeAttack>()) << p.dump();
  }
}

struct BroadsideWorld : SpecialWorld {
  BroadsideWorld() { broadside = &world.emplaceSystem<BroadsideSystem>(5.065, sim); }
  // The spell goes into both the list and the auto-cast set because the check needs both. Naval,
  // Combat and the role come from the unit definition, so the type must be one with a row in
  // BROADSIDE_CONFIG.
  Entity& ship(int x, int y, Direction facing) {
    Entity& s = unit("dwarf_ironclad", x, y, 0);
    s.get<Movement>()->direction = facing;
    auto& caster = s.add<Spellcaster>(50);
    SpellEntry spell;
    spell.id = "naval_broadside";
    caster.spells.push_back(spell);
    caster.autoCastSpells.insert("naval_broadside");
    s.add<SpellCooldown>();
    return s;
  }
  BroadsideSystem* broadside = nullptr;
};

TEST(BroadsideTest, TheSideWithMoreTargetsFiresAndPortWinsATie) {
  struct Case {
    const char* name;
    std::vector<TilePoint> enemies;
    int port, starboard;
    std::optional<double> angle;  // none: no broadside
  };
  // The ship faces east from (10, 10): port is north, starboard south.
  const std::vector<Case> cases = {
      {"two to port, one to starboard", {{10, 7}, {11, 6}, {10, 13}}, 2, 1, -DET_PI / 2},
      {"one to port, two to starboard", {{10, 7}, {10, 13}, {9, 14}}, 1, 2, DET_PI / 2},
      {"a tie", {{10, 6}, {10, 14}}, 1, 1, -DET_PI / 2},
      {"ahead and astern only", {{14, 10}, {6, 10}}, 0, 0, std::nullopt},
      {"out of range", {{10, 3}}, 0, 0, std::nullopt},
  };
  // A new world for each case keeps one ship's cooldown and enemies from affecting the next.
  for (const auto& c : cases) {
    BroadsideWorld w;
    Entity& s = w.ship(10, 10, Direction::RIGHT);
    for (const auto& at : c.enemies) w.unit("goblin_brawler", at.x, at.y, 1);
    // Flyers and allies on the starboard side never count.
    w.unit("goblin_bat_rider", 10, 12, 1);
    // The ally stands in the starboard sector and in range, so only the hostility test keeps it
    // out of the count.
    w.unit("dwarf_ironguard", 11, 12, 2);
    // Counted before any tick, so the result does not depend on which tick is this ship's turn.
    const BroadsideCount n = w.broadside->countSides(s, *broadsideConfig("naval_ranged"));
    EXPECT_EQ(n.port, c.port) << c.name;
    EXPECT_EQ(n.starboard, c.starboard) << c.name;
    // The wind-up of 12 ticks outlasts these four, so the cone is still there to inspect.
    w.ticks(4);  // one check tick among any four
    ASSERT_EQ(s.has<ConeAttack>(), c.angle.has_value()) << c.name;
    if (!c.angle) continue;
    EXPECT_DOUBLE_EQ(s.get<ConeAttack>()->angle, *c.angle) << c.name;
    EXPECT_DOUBLE_EQ(s.get<ConeAttack>()->halfAngle, DET_PI / 6.4) << c.name;
    // The full 100 remains because nothing in this world counts cooldowns down.
    EXPECT_EQ(s.get<SpellCooldown>()->cooldowns.get("naval_broadside", 0), 100) << c.name;
  }
}

TEST(BroadsideTest, OnlyAutoCastShipsOffCooldownFire) {
  BroadsideWorld w;
  Entity& manual = w.ship(10, 10, Direction::RIGHT);
  // The spell stays in the ship's list and only the auto-cast entry goes, so this ship tests that
  // one condition.
  manual.get<Spellcaster>()->autoCastSpells.clear();
  Entity& cooling = w.ship(20, 10, Direction::RIGHT);
  // A cooldown of 50 outlasts the 8 ticks below, in which each ship gets two turns. Both ships
  // have an enemy three tiles to port, so a lack of targets is not what holds them back.
  cooling.get<SpellCooldown>()->startCooldown("naval_broadside", 50);
  w.unit("goblin_brawler", 10, 7, 1);
  w.unit("goblin_brawler", 20, 7, 1);
  w.ticks(8);
  EXPECT_FALSE(manual.has<ConeAttack>());
  EXPECT_FALSE(cooling.has<ConeAttack>());
}

struct BreathWorld : RulesTestWorld {
  BreathWorld() { breath = &world.emplaceSystem<BreathAttackSystem>(5.06, sim); }
  BreathAttackSystem* breath = nullptr;
};

TEST(BreathAttackTest, TheFrontHitsEachEnemyOnTheLineOnce) {
  BreathWorld w;
  Entity& dragon = w.unit("high_elf_dragon", 5, 10, 0);  // range 3: a breath of 4 tiles
  Entity& nearFoe = w.unit("goblin_brawler", 7, 10, 1);
  Entity& farFoe = w.unit("goblin_brawler", 9, 11, 1);
  Entity& beyond = w.unit("goblin_brawler", 12, 11, 1);
  Entity& aside = w.unit("goblin_brawler", 8, 14, 1);
  Entity& ally = w.unit("dwarf_ironguard", 8, 10, 2);
  const double hp = nearFoe.get<Health>()->current;
  // The aim is seven columns away while the breath reaches four tiles, so beyond, close to the
  // aimed tile, must stay unhurt: the length comes from the dragon and not from the target.
  w.ctx.eventBus().emit("breath-attack-start", {{"entityId", dragon.id()}, {"targetGridX", 12}, {"targetGridY", 11}});
  ASSERT_TRUE(dragon.has<BreathAttack>());
  // One figure serves both foes because they share a type and so their armour; the hit is never
  // less than 1.
  const double damage = std::max(1.0, rules::getUnitDef("high_elf_dragon")->damage - nearFoe.get<Health>()->armor);
  // Zero stands for not hit yet, which works because the ticks below count from 1. Only the first
  // loss of health sets the value.
  int nearHitAt = 0, farHitAt = 0;
  for (int t = 1; t <= 25; ++t) {
    w.ticks(1);
    if (!nearHitAt && nearFoe.get<Health>()->current < hp) nearHitAt = t;
    if (!farHitAt && farFoe.get<Health>()->current < hp) farHitAt = t;
  }
  EXPECT_GT(nearHitAt, 0);
  // The later hit on the farther foe shows that the front travels instead of striking the whole
  // line at once.
  EXPECT_GT(farHitAt, nearHitAt);
  EXPECT_FALSE(dragon.has<BreathAttack>());
  for (Entity* e : {&nearFoe, &farFoe}) {
    // Exact equality proves a single hit: a front that struck again while passing would take the
    // damage twice.
    EXPECT_EQ(e->get<Health>()->current, hp - damage);
    EXPECT_EQ(e->get<Health>()->lastAttackerEntityId, dragon.id());
    ASSERT_TRUE(e->has<Buff>());
    const BuffEntry& b = e->get<Buff>()->buffs.at(0);
    EXPECT_EQ(b.id, "breath_frost");
    EXPECT_EQ(b.stat, "speed");
    EXPECT_EQ(b.modifier, -2);
    // Still the full duration, because nothing in this world counts buffs down.
    EXPECT_EQ(b.remainingTicks, 100);
  }
  for (Entity* e : {&beyond, &aside}) EXPECT_EQ(e->get<Health>()->current, hp);
  EXPECT_FALSE(ally.has<Buff>());
}

TEST(ZeroLengthDirectionTest, BlastsBreathAndPushesOntoTheirOwnSpotFollowTheFacing) {
  // A dragon or cannon standing half a tile off the grid can be aimed at exactly its own centre.
  SpecialWorld w;
  auto& breath = w.world.emplaceSystem<BreathAttackSystem>(5.06, w.sim);
  Entity& dragon = w.unit("high_elf_dragon", 5, 10, 0);
  // Only the pixels move, not the grid tile: 144 plus half of a two-tile footprint, 32, gives 176,
  // the centre of column 5.
  dragon.get<Position>()->pixelX = 5 * TILE - 16;  // source (5 * 32 + 16, ...) = centre of tile 5
  dragon.get<Position>()->pixelY = 10 * TILE - 16;
  dragon.get<Movement>()->direction = Direction::UP;
  ASSERT_TRUE(breath.startBreathAttack(dragon, 5, 10));
  const BreathAttack& b = *dragon.get<BreathAttack>();
  ASSERT_TRUE(std::isfinite(b.targetPixelX) && std::isfinite(b.targetPixelY));
  EXPECT_DOUBLE_EQ(b.targetPixelX, b.sourcePixelX);
  // UP lowers y: from a source at 336 the breath of 4 tiles, 128 px, ends at 208.
  EXPECT_DOUBLE_EQ(b.targetPixelY, b.sourcePixelY - 4 * TILE);
  // Tile (5, 8) is centred at y 272, between source and end, so a breath that follows the facing
  // must pass over it.
  Entity& above = w.unit("goblin_brawler", 5, 8, 1);
  const double hp = above.get<Health>()->current;
  w.ticks(20);
  EXPECT_LT(above.get<Health>()->current, hp);

  Entity& cannon = w.unit("dwarf_steam_cannon", 20, 20, 0);
  cannon.get<Position>()->pixelX = 20 * TILE - 16;  // footprint centre = centre of tile (20, 20)
  cannon.get<Position>()->pixelY = 20 * TILE - 16;
  cannon.get<Movement>()->direction = Direction::LEFT;
  ASSERT_TRUE(w.cone->startConeAttack(cannon, 20, 20));
  // Both offsets are 0 here, so an axis of π, to the left, can only come from the facing.
  EXPECT_DOUBLE_EQ(cannon.get<ConeAttack>()->angle, DET_PI);

  struct Push {
    Direction facing;
    GridStep step;
  };
  for (const auto& p : std::vector<Push>{{Direction::RIGHT, {1, 0}}, {Direction::UP_LEFT, {-1, -1}}, {Direction::DOWN, {0, 1}}}) {
    // Both points are the same, so they give no direction and the step is the facing itself,
    // diagonals included.
    const GridStep s = knockbackStep(96, 96, 96, 96, p.facing);
    EXPECT_EQ(s.x, p.step.x);
    EXPECT_EQ(s.y, p.step.y);
  }
  // A real offset of (40, 10) overrides the facing LEFT, and its small y share gives no step: the
  // result is (1, 0).
  const GridStep away = knockbackStep(96, 96, 96 + 40, 96 + 10, Direction::LEFT);
  EXPECT_EQ(away.x, 1);
  EXPECT_EQ(away.y, 0);
  // A NaN component is treated like a missing direction, so it cannot spread into positions; the
  // facing RIGHT gives (1, 0).
  const Vec2 nan = unitVectorOr(std::nan(""), 1, Direction::RIGHT);
  EXPECT_EQ(nan.x, 1);
  EXPECT_EQ(nan.y, 0);
}

struct BomberWorld : RulesTestWorld {
  BomberWorld() : RulesTestWorld(40, 40) {
    world.emplaceSystem<MovementSystem>(1, sim);
    bombing = &world.emplaceSystem<BombingRunSystem>(5.05, sim);
    commands = &world.emplaceSystem<CommandSystem>(10, sim);
  }
  // Ticks until the bomber's run reaches `state` (at most `limit` ticks); the ticks taken.
  int until(Entity& bomber, const std::string& state, int limit = 400) {
    // The tick runs before the look, so the least answer is 1. A timeout gives -1, which is why
    // callers ask for a result above 0.
    for (int t = 1; t <= limit; ++t) {
      ticks(1);
      const auto* run = bomber.get<BombingRun>();
      // With an empty state a missing run counts as arrival, so callers can wait for the run to
      // end.
      if ((run && run->state == state) || (!run && state.empty())) return t;
    }
    return -1;
  }
  BombingRunSystem* bombing = nullptr;
  CommandSystem* commands = nullptr;
};

TEST(BombingRunTest, ARunDropsABombAndTurnsAwayAlongTheArc) {
  BomberWorld w;
  Entity& bomber = w.unit("dwarf_bomber", 5, 10, 0);
  Entity& target = w.unit("goblin_brawler", 20, 10, 1);
  // The attack order is set first so that the start can be seen to clear it.
  bomber.get<Movement>()->attackTargetId = target.id();
  w.ctx.eventBus().emit("bombing-run-start", {{"entityId", bomber.id()}, {"targetGridX", 20}, {"targetGridY", 10}});
  ASSERT_TRUE(bomber.has<BombingRun>());
  EXPECT_FALSE(bomber.get<Movement>()->attackTargetId);
  ASSERT_GT(w.until(bomber, "arcing_away"), 0);
  // This is a live reference that follows the bomber. The drop tile is therefore copied into dropX
  // and dropY below, and the same name gives the landing tile at the end.
  const Position& at = *bomber.get<Position>();
  EXPECT_LE(std::abs(at.gridX - 20), 1);
  const auto drops = w.eventsNamed("bombing-run-drop");
  ASSERT_EQ(drops.size(), 1u);
  // The drop event is the link to the bomb: it carries the id of the projectile entity.
  Entity* bomb = w.world.getEntity(drops[0]["projectileEntityId"].get<EntityId>());
  ASSERT_NE(bomb, nullptr);
  const Projectile& p = *bomb->get<Projectile>();
  EXPECT_EQ(p.projectileType, "bomb");
  EXPECT_FALSE(p.targetEntityId);
  EXPECT_EQ(p.speed, 10);
  EXPECT_EQ(p.damage, rules::getUnitDef("dwarf_bomber")->damage);
  EXPECT_EQ(p.aoeRadius, rules::getUnitDef("dwarf_bomber")->aoeRadius);
  EXPECT_EQ(p.sourceEntityId, bomber.id());
  // Heading east, the turn goes south and comes back west, nine tiles beside the drop.
  const BombingRun& run = *bomber.get<BombingRun>();
  // The ten points leave out the drop itself, so index 4 is step 5 of 10, a quarter circle on.
  // With a diameter of 9 that is 4.5 ahead and 4.5 aside.
  ASSERT_EQ(run.arcWaypoints.size(), 10u);
  const int dropX = at.gridX, dropY = at.gridY;
  EXPECT_EQ(run.arcWaypoints.back().x, dropX);
  EXPECT_EQ(run.arcWaypoints.back().y, dropY + 9);
  EXPECT_EQ(run.arcWaypoints[4].x, dropX + 5);  // half-way: 4.5 ahead and 4.5 aside, halves up
  EXPECT_EQ(run.arcWaypoints[4].y, dropY + 5);
  ASSERT_GT(w.until(bomber, ""), 0);
  EXPECT_EQ(bomber.get<Movement>()->state, "idle");
  EXPECT_EQ(at.gridX, dropX);
  EXPECT_EQ(at.gridY, dropY + 9);
  // The flying occupancy must have moved along with the bomber, or its landing tile would look
  // free to others.
  EXPECT_EQ(w.flying->getOccupant(at.gridX, at.gridY), static_cast<std::uint32_t>(bomber.id()));
}

TEST(BombingRunTest, ABomberStoppedMidArcLosesTheRunAndStaysWhereItIs) {
  BomberWorld w;
  Entity& bomber = w.unit("dwarf_bomber", 5, 10, 0);
  ASSERT_TRUE(w.bombing->startBombingRun(bomber, 20, 10));
  ASSERT_GT(w.until(bomber, "arcing_away"), 0);
  // Twelve ticks should pass the first waypoint without finishing the arc. The two checks that
  // follow confirm it, so the stop really comes in the middle of the turn.
  w.ticks(12);
  ASSERT_TRUE(bomber.has<BombingRun>());
  EXPECT_GT(bomber.get<BombingRun>()->waypointIndex, 0);
  ASSERT_TRUE(w.commands->executeJson({{"type", "stop"}, {"playerId", 0}, {"entityIds", {bomber.id()}}}));
  EXPECT_FALSE(bomber.has<BombingRun>());
  // A copy, not a reference, because it must keep the old place while the 60 ticks run.
  const Position here = *bomber.get<Position>();
  w.ticks(60);
  EXPECT_EQ(bomber.get<Movement>()->state, "idle");
  EXPECT_EQ(bomber.get<Position>()->pixelX, here.pixelX);
  EXPECT_EQ(bomber.get<Position>()->pixelY, here.pixelY);
  EXPECT_EQ(bomber.get<Position>()->gridX, here.gridX);
  // A new start is taken again once the run is gone; a start during a run is ignored.
  ASSERT_TRUE(w.bombing->startBombingRun(bomber, 30, 30));
  EXPECT_FALSE(w.bombing->startBombingRun(bomber, 2, 2));
  // The first target still stands, so the refused start did not overwrite the running record.
  EXPECT_EQ(bomber.get<BombingRun>()->targetGridX, 30);
}

}  // namespace
}  // namespace korvath::sim
