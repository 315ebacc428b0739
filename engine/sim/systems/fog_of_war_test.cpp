/*
 * Checks the fog by counting or probing visible tiles after world updates, and the geometry by
 * calling the fog directly. The fixture supplies a 40 × 40 map, a fog of the same size and helpers
 * that place revealers and install the system. Since the system recomputes on the first update and
 * then on every second one, the number of updates in a test is part of what it checks.
 */
#include "sim/systems/fog_of_war.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/core/components.h"
#include "sim/core/match_context.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/systems/day_night.h"

namespace korvath::sim {
namespace {

// Counts the stored states rather than getState(), so a full reveal would not show up in this
// number.
int countVisible(const FogOfWar& fog) {
  int n = 0;
  for (const FogState s : fog.states()) n += s == FogState::VISIBLE;
  return n;
}

class FogTest : public ::testing::Test {
 protected:
  // The unit has no building, unit type or health: its footprint is 1 × 1 and no night vision is
  // looked up for it.
  Entity& unit(int player, int x, int y, double sight) {
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Owner>(player, "human");
    e.add<FogRevealer>(sight);
    return e;
  }
  FogOfWarSystem& fogSystem(int viewer, FogOfWarOptions o = {}) {
    return world.emplaceSystem<FogOfWarSystem>(0, fog, map, cycle, viewer, std::move(o));
  }

  MatchContext ctx;
  MatchContextScope scope{ctx};
  World world{ctx};
  TileMap map{40, 40};
  FogOfWar fog{40, 40};
  DayNightCycle cycle;
};

TEST_F(FogTest, SightDiscsByDayAndAtNight) {
  struct Case {
    double sight;
    std::int64_t tick;
    int tiles;
  };
  // The counts are whole discs: radius 5 covers 81 tiles and radius 4 covers 49, so night costs
  // one tile of sight. Sight 1 keeps its 5 tiles, which shows the night minimum. Ticks 2399 and
  // 2400 pin the moment night begins.
  for (const Case& c : std::vector<Case>{{5, 0, 81}, {5, 3000, 49}, {1, 0, 5}, {1, 3000, 5}, {5, 2399, 81}, {5, 2400, 49}}) {
    MatchContext localCtx;
    MatchContextScope s(localCtx);
    World w(localCtx);
    FogOfWar f(40, 40);
    DayNightCycle d;
    d.update(c.tick);
    Entity& e = w.createEntity();
    e.add<Position>(20, 20);
    e.add<Owner>(0, "human");
    e.add<FogRevealer>(c.sight);
    w.emplaceSystem<FogOfWarSystem>(0, f, map, d, 0);
    w.update(0.05);
    EXPECT_EQ(countVisible(f), c.tiles) << "sight " << c.sight << " tick " << c.tick;
    EXPECT_TRUE(f.isVisible(20, 20));
  }
}

TEST_F(FogTest, AFoundationRevealsNothingUntilComplete) {
  Entity& b = unit(0, 10, 10, 6);
  auto& bld = b.add<Building>(2, 2, "human_farm");
  auto& sys = fogSystem(0);
  world.update(0.05);
  EXPECT_EQ(countVisible(fog), 0);
  EXPECT_FALSE(revealerDisc(b).has_value());
  EXPECT_FALSE(playerHasVisionAt(world, 0, 11, 11));
  bld.isComplete = true;
  // The next update would be the second and so not due; without forcing it the finished building
  // would still reveal nothing.
  sys.forceRecompute();
  world.update(0.05);
  EXPECT_TRUE(fog.isVisible(11, 11));
  EXPECT_EQ(revealerDisc(b), (RevealerDisc{11, 11, 6}));
}

TEST_F(FogTest, AlliesShareVisionAndOthersDoNot) {
  unit(1, 5, 5, 3);   // ally
  unit(2, 30, 30, 3);  // enemy
  FogOfWarOptions o;
  // Viewer 0 owns no unit here, so what it sees comes from the ally alone.
  o.isAllied = [](int viewer, int other) { return viewer == 0 && other == 1; };
  fogSystem(0, o);
  world.update(0.05);
  EXPECT_TRUE(fog.isVisible(5, 5));
  EXPECT_FALSE(fog.isVisible(30, 30));
}

TEST_F(FogTest, RecomputesEverySecondTickAndKeepsMemory) {
  Entity& e = unit(0, 5, 5, 2);
  fogSystem(0);
  world.update(0.05);
  e.get<Position>()->setGrid(20, 20);
  world.update(0.05);  // not a recompute tick
  EXPECT_TRUE(fog.isVisible(5, 5));
  // The third update is due again: the unit now stands at (20, 20), so (5, 5) turns to fog and
  // keeps its terrain.
  world.update(0.05);
  EXPECT_FALSE(fog.isVisible(5, 5));
  EXPECT_EQ(fog.getState(5, 5), FogState::FOGGED);
  EXPECT_EQ(fog.getMemorizedTerrain(5, 5), static_cast<int>(Terrain::GRASS));
  EXPECT_EQ(fog.getState(35, 35), FogState::HIDDEN);
  EXPECT_EQ(fog.getMemorizedTerrain(35, 35), -1);
  EXPECT_EQ(fog.getState(-1, 0), FogState::HIDDEN);
}

TEST_F(FogTest, HigherGroundIsSeenOnlyWithinAShorterRadius) {
  // Observer on level 2 with sight 4: radius 6 on its own level, 5 one level up, 4 two or more up.
  std::vector<std::uint8_t> levels(40 * 40, 2);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if (x >= 25) levels[static_cast<std::size_t>(y * 40 + x)] = 3;
      else if (y < 17) levels[static_cast<std::size_t>(y * 40 + x)] = 5;
    }
  map.installLevels(levels);
  unit(0, 20, 20, 4);
  fogSystem(0);
  world.update(0.05);
  struct Case {
    int x, y;
    bool visible;
  };
  // Each level is probed in pairs, one tile at the edge of its radius and one just beyond. High
  // ground raises sight 4 to 6, and the uphill penalty takes 1 or, from two levels up, 2.
  for (const Case& c : std::vector<Case>{{14, 20, true},    // same level, distance 6
                                         {13, 20, false},   // same level, distance 7
                                         {25, 20, true},    // one up, distance 5
                                         {26, 20, false},   // one up, distance 6
                                         {20, 16, true},    // three up, distance 4
                                         {20, 15, false},   // three up, distance 5
                                         {17, 17, true}}) {  // same level, distance sqrt(18)
    EXPECT_EQ(fog.isVisible(c.x, c.y), c.visible) << c.x << "," << c.y;
  }
}

TEST(FogOfWar, WallsCastShadowsInDungeons) {
  FogOfWar fog(20, 20);
  auto wall = [](int x, int y) { return x == 12 && y >= 8 && y <= 12; };
  // The wall spans the whole view to the east at distance 2, so no beam passes it and (14, 10)
  // stays dark although it lies within radius 6.
  fog.revealWithWalls(10, 10, 6, wall);
  EXPECT_TRUE(fog.isVisible(10, 10));
  EXPECT_TRUE(fog.isVisible(12, 10));   // the wall itself is lit
  EXPECT_FALSE(fog.isVisible(14, 10));  // behind it
  EXPECT_TRUE(fog.isVisible(7, 10));
  EXPECT_TRUE(fog.isVisible(10, 15));
  EXPECT_FALSE(fog.isVisible(10, 17));  // beyond the radius
}

TEST(FogOfWar, VisibleDistanceIsAChamferFieldCappedAt32) {
  FogOfWar fog(50, 3);
  // Radius 0 lights the single tile (0, 1). Diagonal steps cost 1 like straight ones, so (3, 0) is
  // 3 away, not 4.
  fog.reveal(0, 1, 0);
  fog.updateVisibleDistanceField();
  EXPECT_EQ(fog.getVisibleDistance(0, 1), 0);
  EXPECT_EQ(fog.getVisibleDistance(3, 0), 3);
  EXPECT_EQ(fog.getVisibleDistance(40, 2), 32);
  EXPECT_TRUE(fog.isVisibleWithin(8, 1, 8));
  EXPECT_FALSE(fog.isVisibleWithin(9, 1, 8));
  EXPECT_TRUE(fog.isWithinPrefetchBand(32, 1, 100));
}

TEST(FogOfWar, SightHelpers) {
  struct Case {
    int in;
    int bonus;
    int penalty;
  };
  for (const Case& c : std::vector<Case>{{-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 2, 2}}) {
    EXPECT_EQ(FogOfWar::highGroundSightBonus(c.in), c.bonus);
    EXPECT_EQ(FogOfWar::uphillSightPenalty(c.in), c.penalty);
  }
  EXPECT_EQ(FogOfWar::prefetchBandForSpeed(0), 8);
  EXPECT_EQ(FogOfWar::prefetchBandForSpeed(4.1), 13);
  EXPECT_EQ(FogOfWar::prefetchBandForSpeed(100), 32);
  EXPECT_EQ(FogOfWar::prefetchBandForSpeed(std::numeric_limits<double>::quiet_NaN()), 8);
}

TEST_F(FogTest, PlayerVisionIgnoresNightAndAllies) {
  // At this tick the fog would shrink sight 5 to 4, yet the tile 5 away must still count for the
  // simulation.
  cycle.update(3000);
  unit(0, 10, 10, 5);
  unit(1, 30, 30, 5);
  EXPECT_TRUE(playerHasVisionAt(world, 0, 15, 10));
  EXPECT_FALSE(playerHasVisionAt(world, 0, 16, 10));
  EXPECT_FALSE(playerHasVisionAt(world, 0, 30, 30));
}

}  // namespace
}  // namespace korvath::sim
