/*
 * Exercises the approach planner through its public calls on small hand-built maps, covering claim
 * ownership, sight-limited bands, per-tick budgets and unreachable targets. The fixture wires a
 * grid, a ground occupancy map and a world into a planner and opens a tick; the last test builds
 * its own ring of water instead. Claims are checked from both sides, attacker to tile and tile to
 * attacker, because the two records must change together.
 */
#include "sim/nav/approach_planner.h"

#include <gtest/gtest.h>

#include "sim/nav/flow_field.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"

namespace korvath::sim {
namespace {

// Members are initialised in declaration order, so the map must stay above the grid built from it.
// The planner is handed pointers to the world, grid and occupancy map, which therefore have to
// live as long as it is used.
struct Fixture {
  TileMap map{40, 40};
  NavGrid nav{map};
  OccupancyMap ground{40, 40};
  NavWorld world;
  ApproachPlanner planner;
  Fixture() {
    nav.blockArea(20, 20, 2, 2);  // the target building
    planner.setWorld(&world, &nav, &ground);
    planner.beginTick();
  }
  // The target box matches the blocked building, tiles 20 to 21 on both axes; the unit keeps the
  // default 1x1 land footprint.
  ApproachRequest request(std::uint32_t unit, int ax, int ay, double range, bool ranged) const {
    ApproachRequest r;
    r.unitId = unit;
    r.ax = ax;
    r.ay = ay;
    r.playerId = 0;
    r.targetId = 500;
    r.tx0 = 20;
    r.ty0 = 20;
    r.tw = 2;
    r.th = 2;
    r.range = range;
    r.ranged = ranged;
    return r;
  }
};

TEST(ApproachPlannerClaims, AttackersSpreadOverDistinctTilesAndDeathFreesThem) {
  Fixture f;
  const auto a = f.planner.planAttackApproach(f.request(1, 10, 20, 1, false));
  const auto b = f.planner.planAttackApproach(f.request(2, 10, 21, 1, false));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_FALSE(a->goalX == b->goalX && a->goalY == b->goalY);
  for (const auto* p : {&*a, &*b})
    EXPECT_TRUE(f.planner.isValidAttackTile(p->goalX, p->goalY, 1, 1, MoveType::LAND, 20, 20, 2, 2, 1, false));
  EXPECT_EQ(f.planner.claimantOf(500, a->goalX, a->goalY), 1u);
  EXPECT_TRUE(f.planner.isClaimedByOther(500, a->goalX, a->goalY, 2));
  EXPECT_FALSE(f.planner.isClaimedByOther(500, a->goalX, a->goalY, 1));

  // Only attacker 1's tile may become free here; attacker 2's claim on the same target has to
  // survive.
  f.planner.onEntityDied(1);
  EXPECT_FALSE(f.planner.claimantOf(500, a->goalX, a->goalY));
  EXPECT_EQ(f.planner.claimantOf(500, b->goalX, b->goalY), 2u);
  f.planner.onEntityDied(500);  // the target dies: every claim on it goes
  EXPECT_FALSE(f.planner.claimOf(2));
}

TEST(ApproachPlannerClaims, HandedOverTileSurvivesTheOldOwnersRelease) {
  Fixture f;
  f.planner.claim(1, 500, 19, 20);
  f.planner.claim(2, 500, 19, 20);  // passes to attacker 2
  EXPECT_FALSE(f.planner.claimOf(1));
  // Attacker 1 no longer owns a record, so this release must leave the tile with attacker 2.
  f.planner.releaseAttacker(1);
  EXPECT_EQ(f.planner.claimantOf(500, 19, 20), 2u);

  // An attacker moving its claim releases only its own old tile.
  f.planner.claim(3, 500, 22, 20);
  f.planner.claim(3, 500, 22, 21);
  EXPECT_FALSE(f.planner.claimantOf(500, 22, 20));
  EXPECT_EQ(f.planner.claimantOf(500, 22, 21), 3u);
  f.planner.releaseAttacker(3);
  EXPECT_EQ(f.planner.claimantOf(500, 19, 20), 2u);

  // A validator that disowns attacker 2 makes its tile free for others.
  f.planner.setClaimValidator([](std::uint32_t attacker, std::uint32_t) { return attacker != 2; });
  EXPECT_FALSE(f.planner.isClaimedByOther(500, 19, 20, 7));
}

TEST(ApproachPlannerBands, RangedAttackersNeedAClearLine) {
  Fixture f;
  for (int y = 14; y < 28; ++y) f.nav.setSightBlocked(17, y, true);  // a wall of sight west of the target
  const auto req = f.request(1, 5, 20, 4, true);
  const auto& band = f.planner.band(req, 4);
  ASSERT_FALSE(band.empty());
  bool westOfWall = false;
  for (const auto& t : band) {
    // The clamp picks the building tile nearest to the standing tile: from (18, 19) the line runs
    // to (20, 20).
    EXPECT_FALSE(f.nav.lineBlocked(t.x, t.y, std::clamp(t.x, 20, 21), std::clamp(t.y, 20, 21))) << t.x << "," << t.y;
    EXPECT_LE(edgeDistToBox(t.x, t.y, 1, 1, 20, 20, 21, 21), 3.75);
    westOfWall = westOfWall || t.x < 17;
  }
  EXPECT_FALSE(westOfWall);
  const auto plan = f.planner.planAttackApproach(req);
  ASSERT_TRUE(plan);
  EXPECT_GE(plan->goalX, 17);
}

TEST(ApproachPlannerBudget, PlansAndMicroPathsAreCappedPerTick) {
  Fixture f;
  for (int i = 0; i < APPROACH_PLAN_LIMIT; ++i) {
    EXPECT_TRUE(f.planner.hasPlanBudget());
    // The returned plan is ignored, since this test is about the count: twelve requests must use
    // up the budget exactly.
    f.planner.planCastApproach(f.request(10 + i, 25, 25, 3, true));
  }
  EXPECT_FALSE(f.planner.hasPlanBudget());
  for (int i = 0; i < APPROACH_MICRO_PATH_LIMIT; ++i) EXPECT_TRUE(f.planner.tryConsumeMicroPath());
  EXPECT_FALSE(f.planner.tryConsumeMicroPath());
  f.planner.beginTick();
  EXPECT_TRUE(f.planner.hasPlanBudget());
  EXPECT_TRUE(f.planner.tryConsumeMicroPath());
  EXPECT_FALSE(f.planner.claimOf(10));  // casting never claims
}

TEST(ApproachPlannerBands, UnreachableTargetIsRefusedWithoutCountingAPlan) {
  TileMap map(30, 30);
  // The four strips close a square ring of water around tiles 11 to 15, with the target at (13,
  // 13) inside and the attacker at (2, 2) outside.
  for (int i = 10; i <= 16; ++i) {
    map.setTile(i, 10, Terrain::WATER);
    map.setTile(i, 16, Terrain::WATER);
    map.setTile(10, i, Terrain::WATER);
    map.setTile(16, i, Terrain::WATER);
  }
  NavGrid nav(map);
  NavWorld world;
  ApproachPlanner planner;
  planner.setWorld(&world, &nav, nullptr);
  planner.beginTick();
  ApproachRequest r;
  r.unitId = 1;
  r.ax = 2;
  r.ay = 2;
  r.targetId = 9;
  r.tx0 = 13;
  r.ty0 = 13;
  r.range = 1;
  EXPECT_FALSE(planner.planAttackApproach(r));
  // A refusal leaves the budget untouched, so hopeless requests don't use up other units' plans.
  EXPECT_EQ(planner.plansThisTick(), 0);
  r.moveType = MoveType::FLYING;  // flyers reach anything; the band is tested on walkable tiles
  const auto plan = planner.planAttackApproach(r);
  EXPECT_EQ(planner.plansThisTick(), 1);
  ASSERT_TRUE(plan);
  const auto probe = planner.reachabilityProbe(r);
  ASSERT_TRUE(probe);
  EXPECT_LE(edgeDistToBox(probe->x, probe->y, 1, 1, 13, 13, 13, 13), 1.5);
}

}  // namespace
}  // namespace korvath::sim
