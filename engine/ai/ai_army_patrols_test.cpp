// The army's home duties: critters cleared off the base, the exclusion zone with its leash,
// the patrol loop, and posts behind the wall line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ai/ai_army.h"
#include "ai/ai_army_test_world.h"
#include "ai/ai_groups.h"
#include "ai/ai_patrols.h"
#include "ai/ai_walls.h"
#include "sim/core/components.h"

namespace korvath::ai {
namespace {

using armytest::AI;
using armytest::ArmyWorld;
using armytest::ENEMY;
using sim::EntityId;
using sim::GridPoint;

const GridPoint HOME{6, 6};  // the centre of the 4 x 4 town hall at (4, 4)

void place(ArmyWorld& w, sim::Entity& e, GridPoint p) {
  e.get<sim::Position>()->setGrid(p.x, p.y);
  w.spatial.update(static_cast<std::uint32_t>(e.id()), p.x, p.y);
}

// As if the unit had arrived where it stands and found nothing to fight.
void standIdle(sim::Entity& e) {
  auto* mv = e.get<sim::Movement>();
  mv->state = "idle";
  mv->path.clear();
  mv->attackTargetId.reset();
  mv->attackMoveTarget.reset();
}

void think(ArmyWorld& w, std::int64_t tick) {
  w.events.clear();
  w.army.setTick(AITicks(tick));
}

// Unit -> target of the orders of one kind, in the order they were given.
std::vector<std::pair<EntityId, EntityId>> attackOrders(const ArmyWorld& w) {
  std::vector<std::pair<EntityId, EntityId>> out;
  for (const auto& e : w.eventsNamed("ai-command-attack-entity"))
    out.emplace_back(e["entityId"].get<EntityId>(), e["targetEntityId"].get<EntityId>());
  return out;
}
std::vector<std::pair<EntityId, GridPoint>> pointOrders(const ArmyWorld& w, const char* event) {
  std::vector<std::pair<EntityId, GridPoint>> out;
  for (const auto& e : w.eventsNamed(event))
    out.emplace_back(e["entityId"].get<EntityId>(), GridPoint{e["targetX"].get<int>(), e["targetY"].get<int>()});
  return out;
}

sim::Entity& critter(ArmyWorld& w, GridPoint p) {
  sim::Entity& c = w.world.createEntity();
  c.add<sim::Position>(p.x, p.y);
  c.add<sim::Health>(5);
  c.add<sim::Movement>(0.5);
  c.add<sim::Critter>();
  w.spatial.insert(static_cast<std::uint32_t>(c.id()), p.x, p.y);
  return c;
}

// The meadow with a 3 x 3 gold mine centred on (cx, cy).
struct MineWorld : ArmyWorld {
  MineWorld(int cx, int cy) : ArmyWorld("hard", rows(cx, cy)) {
    sim::GoldMineCenter m;
    m.x = cx;
    m.y = cy;
    map.goldMineCenters.push_back(m);
  }
  static std::vector<std::string> rows(int cx, int cy) {
    std::vector<std::string> r = sim::cmdtest::openRows(48, 48);
    for (int y = cy - 1; y <= cy + 1; ++y) r[y].replace(cx - 1, 3, "ggg");
    return r;
  }
};

TEST(AIGuardTest, ACritterByTheMineIsHuntedByTheTwoNearestIdleSoldiersWhoThenGoBack) {
  // The mine 20 tiles below the hall: beyond the base radius, so only its own radius finds the
  // critter beside it; a critter out in the field is left alone.
  MineWorld w(6, 26);
  const auto soldiers = w.soldiers(3);  // (14, 14), (15, 14), (16, 14)
  sim::Entity& sheep = critter(w, {9, 27});
  critter(w, {30, 30});
  ASSERT_GT(aiGuardRules().critterHunters, 1);

  think(w, 100);
  w.army.clearCritters();
  const std::vector<std::pair<EntityId, EntityId>> hunt = {{soldiers[0]->id(), sheep.id()},
                                                           {soldiers[1]->id(), sheep.id()}};
  EXPECT_EQ(attackOrders(w), hunt);
  EXPECT_EQ(*soldiers[0]->get<sim::Movement>()->attackTargetId, sheep.id()) << "the order was carried out";

  // Ordered once: the next think leaves the hunters at it.
  think(w, 120);
  w.army.clearCritters();
  EXPECT_TRUE(attackOrders(w).empty());

  // The critter is dead: the hunters walk back to where they stood.
  sheep.get<sim::Health>()->current = 0;
  for (int i = 0; i < 2; ++i) {
    place(w, *soldiers[i], {9 + i, 26});
    standIdle(*soldiers[i]);
  }
  think(w, 140);
  w.army.clearCritters();
  const std::vector<std::pair<EntityId, GridPoint>> back = {{soldiers[0]->id(), {14, 14}},
                                                            {soldiers[1]->id(), {15, 14}}};
  EXPECT_EQ(pointOrders(w, "ai-command-move"), back);
  EXPECT_TRUE(w.army.guardState().chases.empty());
}

TEST(AIGuardTest, AnEnemyLingeringInTheZoneIsChasedAndTheChaseStopsAtTheLeash) {
  const AIGuardRules& r = aiGuardRules();
  ArmyWorld w("hard");
  const auto soldiers = w.soldiers(3);
  // A worker come to build a proxy: 19 tiles from the hall, inside the zone (22) but farther than
  // the 15 tiles at which the base counts as under attack.
  sim::Entity& miner = w.unit("dwarf_miner", ENEMY, 24, 12);
  think(w, 100);
  w.army.enforceExclusionZone();
  think(w, 100 + r.exclusionLingerTicks - 1);
  w.army.enforceExclusionZone();
  EXPECT_TRUE(attackOrders(w).empty()) << "not yet lingering";

  think(w, 100 + r.exclusionLingerTicks);
  w.army.enforceExclusionZone();
  const std::vector<std::pair<EntityId, EntityId>> chase = {{soldiers[2]->id(), miner.id()},
                                                            {soldiers[1]->id(), miner.id()}};
  EXPECT_EQ(attackOrders(w), chase) << "the two nearest";

  // Out of the zone but inside the leash (25 tiles): the chase goes on.
  place(w, miner, {27, 20});
  place(w, *soldiers[1], {24, 19});
  place(w, *soldiers[2], {25, 19});
  think(w, 200);
  w.army.enforceExclusionZone();
  EXPECT_TRUE(pointOrders(w, "ai-command-move").empty());
  EXPECT_EQ(w.army.guardState().chases.size(), 1u);

  // Beyond the leash (35 tiles): the chasers turn back to where they came from.
  place(w, miner, {36, 24});
  think(w, 220);
  w.army.enforceExclusionZone();
  const std::vector<std::pair<EntityId, GridPoint>> back = {{soldiers[2]->id(), {16, 14}},
                                                            {soldiers[1]->id(), {15, 14}}};
  EXPECT_EQ(pointOrders(w, "ai-command-move"), back);
  EXPECT_TRUE(w.army.guardState().chases.empty());
  EXPECT_TRUE(attackOrders(w).empty());
}

TEST(AIGuardTest, TheZoneIsLeftToTheDefenceArmiesAreNotChasedAndFlyersOnlyByUnitsThatHitAir) {
  const int army = aiGuardRules().exclusionMaxIntruders;
  const struct {
    const char* name;
    const char* intruder;
    int count;
    GridPoint at;
    const char* helper;
    std::size_t orders;
  } cases[] = {
      {"a soldier 12 tiles away: the base is under attack", "dwarf_ironguard", 1, {16, 14}, "goblin_brawler", 0},
      {"a flyer and only soldiers on foot", "dwarf_gyrocopter", 1, {24, 12}, "goblin_brawler", 0},
      {"a flyer and an archer", "dwarf_gyrocopter", 1, {24, 12}, "goblin_bomb_lobber", 2},
      {"as many soldiers as still count as scouts", "dwarf_ironguard", army, {24, 12}, "goblin_brawler", 2},
      {"one more: an army on its way", "dwarf_ironguard", army + 1, {24, 12}, "goblin_brawler", 0},
  };
  for (const auto& c : cases) {
    ArmyWorld w("hard");
    w.soldiers(2, c.helper, 20, 20);
    for (int i = 0; i < c.count; ++i) w.unit(c.intruder, ENEMY, c.at.x + i % 2, c.at.y + i / 2);
    for (const std::int64_t t : {100, 100 + aiGuardRules().exclusionLingerTicks}) {
      think(w, t);
      w.army.enforceExclusionZone();
    }
    EXPECT_EQ(attackOrders(w).size(), c.orders) << c.name;
  }
}

TEST(AIGuardTest, APatrolWalksItsLoopRoundTheBasePointByPoint) {
  MineWorld w(6, 22);
  w.army.setKnownEnemyBase(GridPoint{40, 8});
  // A gate on the way to the enemy, given with the wall line (no units yet to post).
  w.army.positionDefensiveUnits({{15, 17}, {17, 15}}, {{16, 16}}, {});
  const auto soldiers = w.soldiers(4);
  think(w, 100);
  w.army.manageGroundPatrol();
  // From the rally point (18 tiles from the mine side, kept 2 inside the map) round the hall:
  // toward the enemy 20 tiles out, outside the gate, beyond the mine.
  const std::vector<GridPoint> loop = {{5, 2}, {26, 7}, {18, 18}, {6, 26}};
  ASSERT_EQ(w.army.rallyPoint(), (GridPoint{5, 2}));
  ASSERT_EQ(w.army.guardState().groundRoute, loop);
  ASSERT_EQ(w.army.guardState().groundPatrol, (std::vector<EntityId>{soldiers[0]->id(), soldiers[1]->id()}));

  std::vector<GridPoint> visited;
  for (int step = 0; step <= static_cast<int>(loop.size()); ++step) {
    if (step > 0) {
      think(w, 100 + 20 * step);
      w.army.manageGroundPatrol();
    }
    const auto orders = pointOrders(w, "ai-command-attack-move");
    ASSERT_EQ(orders.size(), 2u) << "step " << step;
    EXPECT_EQ(orders[0].second, orders[1].second);
    visited.push_back(orders[0].second);
    // While they walk nothing new is ordered.
    think(w, 110 + 20 * step);
    w.army.manageGroundPatrol();
    EXPECT_TRUE(pointOrders(w, "ai-command-attack-move").empty()) << "step " << step;
    for (int i = 0; i < 2; ++i) {
      place(w, *soldiers[i], {orders[0].second.x + i, orders[0].second.y});
      standIdle(*soldiers[i]);
    }
  }
  std::vector<GridPoint> expected = loop;
  expected.push_back(loop[0]);
  EXPECT_EQ(visited, expected);
}

TEST(AIGuardTest, ShipsOnTheHomeWaterGoRoundTheCoastTogether) {
  // A strait at x 20..27 and, far off, a pond with a ship of its own.
  std::vector<std::string> rows = sim::cmdtest::openRows(48, 48);
  for (std::string& row : rows) row.replace(20, 8, std::string(8, '~'));
  for (int y = 40; y <= 44; ++y) rows[y].replace(2, 5, "~~~~~");
  ArmyWorld w("hard", rows);
  w.army.setMapType("islands");
  const auto fleet = w.soldiers(2, "goblin_troll_destroyer", 23, 10);
  w.unit("goblin_troll_destroyer", AI, 4, 42);
  think(w, 100);
  w.army.manageNavalPatrol();
  const std::vector<GridPoint>& route = w.army.guardState().navalRoute;
  ASSERT_GE(route.size(), 2u);
  for (const GridPoint& p : route) {
    EXPECT_TRUE(w.map.isWaterTile(p.x, p.y));
    EXPECT_TRUE(p.x == 20 || p.x == 27) << p.x << "," << p.y << " lies on the coast";
    EXPECT_LE((p.x - HOME.x) * (p.x - HOME.x) + (p.y - HOME.y) * (p.y - HOME.y),
              aiGuardRules().navalPatrolRadius * aiGuardRules().navalPatrolRadius);
  }
  for (std::size_t step = 0; step < route.size(); ++step) {
    const auto orders = pointOrders(w, "ai-command-attack-move");
    const std::vector<std::pair<EntityId, GridPoint>> both = {{fleet[0]->id(), route[step]}, {fleet[1]->id(), route[step]}};
    EXPECT_EQ(orders, both) << "step " << step << ": the pond's ship stays";
    for (sim::Entity* ship : fleet) {
      ship->get<sim::Position>()->setGrid(route[step].x, route[step].y);
      standIdle(*ship);
    }
    think(w, 120 + 20 * static_cast<std::int64_t>(step));
    w.army.manageNavalPatrol();
  }
}

TEST(AIGuardTest, RangedUnitsStandBehindTheWallMeleeAtTheGateAndOnlyDriftersAreSentBack) {
  ArmyWorld w("hard");
  WallArcInput in;
  in.hall = HOME;
  in.enemyBase = GridPoint{40, 40};
  in.maxWalls = 16;
  in.defensiveness = 0.5;
  in.arcAngleDegrees = 90;
  in.maxGates = 1;
  const WallArc arc = computeWallArc(w.map, w.nav, in);
  ASSERT_GE(arc.walls.size(), 8u);
  ASSERT_EQ(arc.gates.size(), 1u);
  for (const GridPoint& p : arc.walls) w.building("goblin_wall", AI, p.x, p.y);
  // Everybody starts out in the field, beyond the wall.
  const auto ranged = w.soldiers(4, "goblin_bomb_lobber", 30, 30);
  const auto melee = w.soldiers(2, "goblin_brawler", 30, 34);
  think(w, 100);
  w.army.positionDefensiveUnits(arc.walls, arc.gates, {});
  const auto orders = pointOrders(w, "ai-command-move");
  ASSERT_EQ(orders.size(), 6u);

  const auto nearestWall = [&](GridPoint p) {
    GridPoint best = arc.walls[0];
    for (const GridPoint& q : arc.walls)
      if ((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) < (best.x - p.x) * (best.x - p.x) + (best.y - p.y) * (best.y - p.y))
        best = q;
    return best;
  };
  const auto d2 = [](GridPoint a, GridPoint b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
  std::vector<GridPoint> posts;
  for (const auto& [id, p] : orders) {
    const bool isRanged = id <= ranged.back()->id();
    EXPECT_TRUE(w.nav.isWalkable(p.x, p.y)) << id;
    const GridPoint wall = nearestWall(p);
    const int behind = std::max(std::abs(p.x - wall.x), std::abs(p.y - wall.y));
    if (isRanged) {
      EXPECT_GE(behind, 1) << id;
      EXPECT_LE(behind, 3) << id;
      EXPECT_LT(d2(p, HOME), d2(wall, HOME)) << id << " stands on the hall's side of its wall";
    } else {
      const GridPoint gate = arc.gates[0];
      EXPECT_LE(std::max(std::abs(p.x - gate.x), std::abs(p.y - gate.y)), 3) << id << " at the gate";
      EXPECT_LT(d2(p, HOME), d2(gate, HOME)) << id << " inside the gate";
    }
    EXPECT_EQ(std::count(posts.begin(), posts.end(), p), 0) << id << " shares a post";
    posts.push_back(p);
  }
  // None outside: walking on from the hall through a ranged post meets the wall within 4 tiles.
  for (std::size_t i = 0; i < ranged.size(); ++i) {
    const GridPoint p = posts[i];
    const double len = std::sqrt(static_cast<double>(d2(p, HOME)));
    bool meets = false;
    for (int s = 1; s <= 4 && !meets; ++s) {
      const GridPoint q{p.x + static_cast<int>(std::lround((p.x - HOME.x) / len * s)),
                        p.y + static_cast<int>(std::lround((p.y - HOME.y) / len * s))};
      for (const GridPoint& wall : arc.walls) meets = meets || std::max(std::abs(q.x - wall.x), std::abs(q.y - wall.y)) <= 1;
    }
    EXPECT_TRUE(meets) << "the post " << p.x << "," << p.y << " lies outside the wall";
  }

  // At their posts nobody is ordered again; one that drifted off is.
  std::vector<sim::Entity*> all(ranged.begin(), ranged.end());
  all.insert(all.end(), melee.begin(), melee.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    place(w, *all[i], orders[i].second);
    standIdle(*all[i]);
  }
  think(w, 120);
  w.army.positionDefensiveUnits(arc.walls, arc.gates, {});
  EXPECT_TRUE(pointOrders(w, "ai-command-move").empty());
  place(w, *ranged[1], {orders[1].second.x - 3, orders[1].second.y - 3});
  think(w, 140);
  w.army.positionDefensiveUnits(arc.walls, arc.gates, {});
  const std::vector<std::pair<EntityId, GridPoint>> again = {{ranged[1]->id(), orders[1].second}};
  EXPECT_EQ(pointOrders(w, "ai-command-move"), again);
}

TEST(AIGuardTest, WithArmyGroupsTheDefenceForceHoldsTheWallLineAndThePatrolWalksTheArmysLoop) {
  MineWorld w(6, 22);
  AIGroupManager groups(w.sim, AI, w.config);
  w.army.setGroupManager(&groups);
  w.army.setKnownEnemyBase(GridPoint{40, 8});
  const std::vector<GridPoint> walls = {{15, 17}, {17, 15}}, gates = {{16, 16}};
  groups.setDefensivePositions(walls, gates, {});
  // Six units: the defence force and the patrol take one each, the lowest ids first.
  const auto archer = w.soldiers(1, "goblin_bomb_lobber", 30, 30);
  const auto soldiers = w.soldiers(5, "goblin_brawler", 30, 32);
  think(w, 100);
  w.army.manageGroundPatrol();
  groups.update(AITicks(100));
  ASSERT_EQ(groups.group("defense_force")->unitIds, (std::vector<EntityId>{archer[0]->id()}));
  ASSERT_EQ(groups.group("patrol")->unitIds, (std::vector<EntityId>{soldiers[0]->id()}));

  std::vector<GridPoint> rangedPosts;
  for (const WallPost& p : wallPosts(w.sim, HOME, walls, gates, homeReach(w.sim, HOME)))
    if (p.kind == PostKind::RANGED) rangedPosts.push_back(p.at);
  ASSERT_FALSE(rangedPosts.empty());
  const std::vector<std::pair<EntityId, GridPoint>> held = {{archer[0]->id(), rangedPosts[0]}};
  EXPECT_EQ(pointOrders(w, "ai-command-move"), held);
  const std::vector<GridPoint>& loop = w.army.guardState().groundRoute;
  ASSERT_GE(loop.size(), 3u);
  EXPECT_EQ(groups.group("patrol")->waypoints, loop);
  bool patrolled = false;
  for (const auto& [id, p] : pointOrders(w, "ai-command-attack-move"))
    if (id == soldiers[0]->id()) patrolled = p == loop[0];
  EXPECT_TRUE(patrolled) << "the patrol sets out for the loop's first point";
}

}  // namespace
}  // namespace korvath::ai
