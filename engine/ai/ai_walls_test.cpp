/*
 * Checks the wall planner in two steps: first the shell sizes as plain arithmetic, then the tiles
 * computeWallArc places on an open map. The second test runs one input twice, changing only the
 * arc angle, to cover both the curved and the straight layout.
 */
#include "ai/ai_walls.h"

#include <gtest/gtest.h>

#include "sim/systems/commands/command_test_world.h"

namespace korvath::ai {
namespace {

TEST(AIWallsTest, ShellsByDifficultyWallsAndDefensiveness) {
  const struct {
    int maxWalls;
    double defensiveness;
    bool hard;
    std::vector<int> walls;  // per shell: main, inner, outer
  } cases[] = {
      {30, 0.9, true, {42, 16, 12}},  // hard, s = 42: three shells
      {30, 0.9, false, {42}},         // only "hard" adds shells
      {16, 0.5, true, {16}},          // s = 16 < 20
      {16, 0.9, true, {22, 8}},       // 20 <= s < 25: an inner shell
      {30, 0.0, true, {15}},
  };
  for (const auto& c : cases) {
    const std::vector<WallShell> shells = wallShells(60, c.maxWalls, c.defensiveness, 120, c.hard);
    std::vector<int> walls;
    for (const WallShell& s : shells) walls.push_back(s.walls);
    EXPECT_EQ(walls, c.walls) << c.maxWalls << " walls, defensiveness " << c.defensiveness;
  }
  const std::vector<WallShell> three = wallShells(60, 30, 0.9, 120, true);
  EXPECT_EQ(three[0], (WallShell{18, 120, 42, true}));
  EXPECT_EQ(three[1], (WallShell{13, 72, 16, false}));
  EXPECT_EQ(three[2], (WallShell{23, 60, 12, false}));
  // 0.3 x 20 is 6, raised to the minimum radius of 10; the outer shell would then sit at 15 but is
  // capped at 0.5 x 20 = 10.
  EXPECT_EQ(wallShells(20, 30, 0.9, 120, true)[2].radius, 10) << "the outer shell stays within half the distance";
}

TEST(AIWallsTest, TheArcFacesTheEnemyAndLeavesGatesFlankedByTowers) {
  const sim::TileMap map = sim::cmdtest::drawnMap(sim::cmdtest::openRows(80, 64));
  const sim::NavGrid nav(map);
  WallArcInput in;
  in.hall = {12, 30};
  // The enemy lies 58 tiles away along +x, so the direction is (1, 0), the radius 17.4, and facing
  // the enemy can be tested by x alone.
  in.enemyBase = sim::GridPoint{70, 30};
  in.maxWalls = 30;
  in.defensiveness = 0.9;
  in.arcAngleDegrees = 120;
  in.maxGates = 2;
  in.hard = true;
  const WallArc arc = computeWallArc(map, nav, in);
  EXPECT_EQ(arc.shells, 3);
  EXPECT_EQ(arc.gates.size(), 2u);
  EXPECT_EQ(arc.gatehouseTowers.size(), 4u);
  // The shell counts are only upper bounds, because gates, tower spots and shared tiles take walls
  // away.
  EXPECT_LE(arc.walls.size(), 42u + 16u + 12u);
  EXPECT_GT(arc.walls.size(), 40u);
  for (const sim::GridPoint& w : arc.walls) {
    EXPECT_GT(w.x, in.hall.x) << "the walls face the enemy";
    for (const sim::GridPoint& g : arc.gates) EXPECT_FALSE(w == g) << "a gate stays open";
    for (const sim::GridPoint& t : arc.gatehouseTowers)
      EXPECT_FALSE(w.x >= t.x && w.x < t.x + 2 && w.y >= t.y && w.y < t.y + 2) << "a tower spot stays free";
  }
  in.arcAngleDegrees = 0;
  // Offsets change only y here, while x is 12 + 17.4 rounded to 29. Reaching 42 walls takes
  // offsets up to 26.
  const WallArc line = computeWallArc(map, nav, in);
  EXPECT_EQ(line.walls.size(), 42u) << "a line across the enemy direction";
  for (const sim::GridPoint& w : line.walls) EXPECT_EQ(w.x, 29) << "at the arc radius 0.3 x 58";
}

}  // namespace
}  // namespace korvath::ai
