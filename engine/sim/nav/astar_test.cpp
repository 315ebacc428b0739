/*
 * Checks the path search, the line walker and the path shortener on small maps built in each test.
 * Random grids are compared with an independent exhaustive search, and hand-made maps pin single
 * rules such as corner cutting, road ownership, hops, splitting of long walks, expansion caps and
 * goal sets. Two helpers carry the oracle: one gives the best possible cost, the other walks a
 * returned path and checks each step while adding up its cost. Several tests also read the search
 * counters, which add up over the calls on one AStar, so the number and order of calls on an
 * instance matter.
 */
#include "sim/nav/astar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <queue>

#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_test_util.h"
#include "sim/nav/occupancy_map.h"

namespace korvath::sim {
namespace {

using navtest::mapFromRows;
using navtest::TestRng;

// Exhaustive shortest path over the same moves: eight neighbours, 1 and 1.414, no corner cutting.
double referenceCost(const NavGrid& nav, int w, int h, int sx, int sy, int gx, int gy) {
  const int W = nav.width(), H = nav.height();
  // Infinity marks a tile not reached. It is also the answer for an unreachable goal, which the
  // caller detects with std::isfinite.
  std::vector<double> dist(W * H, std::numeric_limits<double>::infinity());
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> pq;
  // The neighbour loop has no bounds check of its own, so it relies on this test refusing tiles
  // off the map before dist is indexed.
  auto pass = [&](int x, int y) { return nav.placementPasses(MoveType::LAND, x, y, w, h); };
  dist[sy * W + sx] = 0;
  pq.push({0, sy * W + sx});
  while (!pq.empty()) {
    auto [d, i] = pq.top();
    pq.pop();
    // A tile is pushed again whenever its cost drops, and the older, dearer entries stay queued.
    // They are skipped here.
    if (d > dist[i]) continue;
    const int x = i % W, y = i / W;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        const int x2 = x + dx, y2 = y + dy;
        if (!pass(x2, y2)) continue;
        // A diagonal needs both side tiles free: from (0, 0) to (1, 1), both (1, 0) and (0, 1)
        // must pass.
        if (dx && dy && (!pass(x2, y) || !pass(x, y2))) continue;
        const double nd = d + (dx && dy ? 1.414 : 1.0);
        if (nd < dist[y2 * W + x2]) {
          dist[y2 * W + x2] = nd;
          pq.push({nd, y2 * W + x2});
        }
      }
  }
  return dist[gy * W + gx];
}

// Adds up 1 per straight step and 1.414 per diagonal, and records a test failure for a blocked
// tile, a jump or a cut corner. An empty or one-tile path costs 0. A repeated tile would count as
// a straight step, so it shows up as extra cost.
double checkedPathCost(const NavGrid& nav, int w, int h, const Path& p) {
  double cost = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_TRUE(nav.placementPasses(MoveType::LAND, p[i].x, p[i].y, w, h));
    if (i == 0) continue;
    const int dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y;
    EXPECT_LE(std::abs(dx), 1);
    EXPECT_LE(std::abs(dy), 1);
    if (dx && dy) {
      EXPECT_TRUE(nav.placementPasses(MoveType::LAND, p[i - 1].x + dx, p[i - 1].y, w, h));
      EXPECT_TRUE(nav.placementPasses(MoveType::LAND, p[i - 1].x, p[i - 1].y + dy, w, h));
    }
    cost += dx && dy ? 1.414 : 1.0;
  }
  return cost;
}

TEST(AStarOracle, MatchesExhaustiveShortestPathOnRandomGrids) {
  for (int footprint = 1; footprint <= 2; ++footprint)
    for (int seed = 1; seed <= 150; ++seed) {
      // Each pair of seed and footprint gets its own number, for example seed 1 with footprint 2
      // gives 33, so a failing case can be replayed alone.
      TestRng rng(seed * 31 + footprint);
      TileMap map(14, 12);
      for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
          if (rng.below(100) < 28) map.setTile(x, y, Terrain::ROCK);
      const NavGrid nav(map);
      // The ranges stop two short of the 14 by 12 map, so a 2 by 2 footprint placed at the largest
      // values still lies inside it.
      const int sx = rng.below(12), sy = rng.below(10), gx = rng.below(12), gy = rng.below(10);
      // Only a blocked start is skipped. A blocked goal stays in: the reference then returns
      // infinity and the search must find no path.
      if (!nav.placementPasses(MoveType::LAND, sx, sy, footprint, footprint)) continue;
      SCOPED_TRACE(testing::Message() << "seed " << seed << " footprint " << footprint);
      AStar astar;
      PathQuery q;
      q.unitW = q.unitH = footprint;
      const auto path = astar.findPath(nav, sx, sy, gx, gy, q);
      const double best = referenceCost(nav, footprint, footprint, sx, sy, gx, gy);
      ASSERT_EQ(path.has_value(), std::isfinite(best));
      if (!path) continue;
      EXPECT_EQ(path->front(), (TilePoint{sx, sy}));
      EXPECT_EQ(path->back(), (TilePoint{gx, gy}));
      // The octile heuristic (sqrt 2 - 1) is a hair above the 1.414 diagonal step, so the search
      // may miss the optimum by at most that hair per diagonal.
      EXPECT_NEAR(checkedPathCost(nav, footprint, footprint, *path), best, 0.01);
    }
}

// The first map blocks both side tiles of the diagonal, the second only (0, 1). One blocked side
// is enough to force the detour over (1, 0).
TEST(AStarMoves, NeverCutsACorner) {
  const TileMap closed = mapFromRows({".#", "#."});
  const TileMap half = mapFromRows({"..", "#."});
  AStar astar;
  EXPECT_FALSE(astar.findPath(NavGrid(closed), 0, 0, 1, 1));
  const auto path = astar.findPath(NavGrid(half), 0, 0, 1, 1);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (Path{{0, 0}, {1, 0}, {1, 1}}));
}

TEST(AStarMoves, FollowsTheRoadOnlyForItsOwner) {
  // A rock in the way; the detour below it is a road of player 0.
  TileMap map(12, 3);
  map.setTile(5, 1, Terrain::ROCK);
  NavGrid nav(map);
  for (int x = 0; x < 12; ++x) nav.setSpeedModifier(x, 2, 2, 0);
  struct Case {
    std::optional<int> player;
    // Row 1 is blocked at x = 5, so the path must pass that column in row 0 or row 2. Both detours
    // are equally long; only the road's speed makes row 2 better, and without it the tie is
    // expected to go to row 0.
    int detourRow;
  } cases[] = {{0, 2}, {1, 0}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    AStar astar;
    PathQuery q;
    q.playerId = c.player;
    const auto path = astar.findPath(nav, 0, 1, 11, 1, q);
    ASSERT_TRUE(path);
    EXPECT_NE(std::find(path->begin(), path->end(), TilePoint{5, c.detourRow}), path->end());
  }
}

TEST(AStarMoves, HopperCrossesAWallAsThickAsItsHop) {
  const TileMap map = mapFromRows({"..##.."});
  const NavGrid nav(map);
  struct Case {
    bool canHop;
    int hop;
    bool found;
  } cases[] = {{true, 2, true}, {true, 1, false}, {false, 2, false}, {true, 0, false}};
  for (const auto& c : cases) {
    AStar astar;
    PathQuery q;
    q.moveType = MoveType::JETPACK;
    q.canHop = c.canHop;
    q.hopDistance = c.hop;
    const auto path = astar.findPath(nav, 1, 0, 4, 0, q);
    EXPECT_EQ(path.has_value(), c.found) << c.hop;
    if (path) {
      // A hop is one step in the path, with no tiles listed for the wall it crosses.
      EXPECT_EQ(*path, (Path{{1, 0}, {4, 0}}));
    }
  }
}

TEST(AStarSegments, LegsMeetAtTheMidpointOrItsNearestSubstitute) {
  struct Case {
    bool blockMidpoint;
    // The goal is 40 tiles away, more than PATH_SEGMENT_LENGTH (30), so two legs of 20 are
    // expected to meet at x = 20, or at x = 19 when that tile is rock.
    TilePoint via;
  } cases[] = {{false, {20, 0}}, {true, {19, 0}}};
  for (const auto& c : cases) {
    TileMap map(50, 3);
    if (c.blockMidpoint) map.setTile(20, 0, Terrain::ROCK);
    const NavGrid nav(map);
    AStar astar;
    const auto path = astar.findPath(nav, 0, 0, 40, 0);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->back(), (TilePoint{40, 0}));
    EXPECT_NE(std::find(path->begin(), path->end(), c.via), path->end());
    EXPECT_EQ(astar.counters.searches, 2);
  }
}

TEST(AStarSegments, UnreachableFarGoalReturnsThePathToTheLastReachableWaypoint) {
  TileMap map(70, 3);
  for (int y = 0; y < 3; ++y) map.setTile(50, y, Terrain::ROCK);
  const NavGrid nav(map);
  AStar astar;
  const auto path = astar.findPath(nav, 0, 1, 65, 1);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->front(), (TilePoint{0, 1}));
  // The wall at x = 50 cuts off the goal. The path ends at x = 43, which is two thirds of 65
  // rounded down.
  EXPECT_EQ(path->back(), (TilePoint{43, 1}));
  // Joined legs share a waypoint, which must appear only once.
  for (std::size_t i = 1; i < path->size(); ++i) EXPECT_FALSE(path->at(i) == path->at(i - 1));
}

TEST(AStarLimits, ImpassableGoalIsRefusedAtOnceAndHugeSearchesStopAtTheCap) {
  TileMap map(100, 100);
  // Builds a closed ring of rock around a free 3 by 3 interior.
  for (int y = 18; y <= 22; ++y)
    for (int x = 18; x <= 22; ++x)
      if (y == 18 || y == 22 || x == 18 || x == 22) map.setTile(x, y, Terrain::ROCK);
  const NavGrid nav(map);
  AStar astar;
  EXPECT_FALSE(astar.findPath(nav, 5, 5, 18, 18));
  EXPECT_EQ(astar.counters.expansions, 0);

  // The goal tile itself is free but enclosed. The 9975 tiles outside the ring's 5 by 5 square
  // exceed the cap of 3000, so the search is stopped before it runs out of tiles. The refused call
  // above added no expansions, so the total is exactly the cap.
  EXPECT_FALSE(astar.findPath(nav, 5, 5, 20, 20));
  EXPECT_TRUE(astar.counters.capHit);
  EXPECT_EQ(astar.counters.expansions, ASTAR_CAP_OTHER);
  EXPECT_EQ(astar.iterationCapHits, 1);
}

// The per-tile scratch is stamped per search and wiped when the stamps run out. A search whose
// generation number comes round again must not see what the first search of that number left:
// the probe below runs first, then on the other side of a wall until the numbers wrap, then again.
TEST(AStarScratch, ASearchAfterTheStampsWrapAnswersAsAFreshOne) {
  TestRng rng(17);
  TileMap map(61, 30);
  for (int y = 0; y < 30; ++y) map.setTile(30, y, Terrain::ROCK);
  for (int k = 0; k < 300; ++k) map.setTile(rng.below(61), rng.below(30), Terrain::TREES);
  // Both ends of the probe are cleared after the trees are scattered, since a tree may have landed
  // on them.
  map.setTile(2, 2, Terrain::GRASS);
  map.setTile(27, 26, Terrain::GRASS);
  const NavGrid nav(map);
  OccupancyMap occ(61, 30);
  for (int k = 0; k < 80; ++k) occ.occupy(rng.below(30), rng.below(30), 5);
  for (int size = 1; size <= 2; ++size) {
    PathQuery probe;
    probe.unitW = probe.unitH = size;
    probe.occupancy = &occ;
    probe.selfId = 1;
    AStar fresh;
    const auto want = fresh.findPath(nav, 2, 2, 27, 26, probe);
    const auto wantExpansions = fresh.counters.expansions;

    AStar reused;
    reused.findPath(nav, 2, 2, 27, 26, probe);
    // Fillers on the right of the wall, one core search each, until the next search reuses
    // the probe's generation number.
    int fillers = 0;
    // The probe took one generation and 2046 fillers use up the rest of the 2047. Core searches
    // are counted instead of calls, so a call that runs none does not shift the count.
    while (fillers < AStar::SCRATCH_GENERATIONS - 1) {
      const int sx = 31 + rng.below(30), sy = rng.below(30), gx = 31 + rng.below(30), gy = rng.below(30);
      if (!nav.isWalkable(sx, sy) || !nav.isWalkable(gx, gy)) continue;
      const auto before = reused.counters.searches;
      reused.findPathDirect(nav, sx, sy, gx, gy);
      fillers += static_cast<int>(reused.counters.searches - before);
    }
    // The counter holds the work of all the fillers by now and must start at zero to be comparable
    // with the single fresh search.
    reused.resetCounters();
    const auto got = reused.findPath(nav, 2, 2, 27, 26, probe);
    EXPECT_EQ(got, want) << "footprint " << size;
    // Stale marks could change the amount of work without changing the path, so both are compared.
    EXPECT_EQ(reused.counters.expansions, wantExpansions) << "footprint " << size;
  }
}

TEST(AStarGoals, StopsAtTheFirstGoalOfTheSet) {
  TileMap map(20, 20);
  const NavGrid nav(map);
  AStar astar;
  GoalSpec goalSet;
  goalSet.goals = {nav.index(15, 10), nav.index(10, 15), nav.index(3, 3)};
  // The box is the single tile (12, 12). The first two goals lie about 3.8 tiles from it and (3,
  // 3) about 12.7, yet (3, 3) is one diagonal from the start and must win.
  goalSet.boxX0 = goalSet.boxX1 = 12;
  goalSet.boxY0 = goalSet.boxY1 = 12;
  goalSet.heuristicSlack = 4;
  auto path = astar.findPathToGoals(nav, 4, 4, goalSet);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->back(), (TilePoint{3, 3}));
  EXPECT_EQ(path->size(), 2u);
  // When the start is itself a goal, the path is that one tile.
  goalSet.goals.push_back(nav.index(4, 4));
  EXPECT_EQ(*astar.findPathToGoals(nav, 4, 4, goalSet), (Path{{4, 4}}));
  goalSet.goals = {-5, 1 << 30};  // indices outside the map are ignored
  EXPECT_FALSE(astar.findPathToGoals(nav, 4, 4, goalSet));
}

TEST(WalkLineTest, WalksBresenhamTilesOrRefuses) {
  const TileMap map = mapFromRows({
      "......",
      "..#...",
      ".#....",
  });
  const NavGrid nav(map);
  EXPECT_EQ(*walkLine(nav, MoveType::LAND, 1, 1, 0, 0, 5, 0), (Path{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  // Fractions are cut off, so (3.9, 2.2) starts at (3, 2). A footprint of 0 by 0 walks here like a
  // single tile.
  EXPECT_EQ(*walkLine(nav, MoveType::LAND, 0, 0, 3.9, 2.2, 5, 0), (Path{{3, 2}, {4, 1}, {5, 0}}));
  EXPECT_FALSE(walkLine(nav, MoveType::LAND, 1, 1, 0, 1, 4, 1));   // through the rock
  EXPECT_FALSE(walkLine(nav, MoveType::LAND, 1, 1, 0, 2, 1, 1));   // diagonal past a rock corner
  EXPECT_FALSE(walkLine(nav, MoveType::LAND, 1, 1, -1, 0, 2, 0));  // starts outside
  // The same line that fails for LAND above, since FLYING ignores the rock.
  EXPECT_TRUE(walkLine(nav, MoveType::FLYING, 1, 1, 0, 1, 4, 1));
}

TEST(SmoothPathTest, StraightensWhereTheWayIsClearAndKeepsTheEnds) {
  const TileMap open(8, 3);
  const NavGrid nav(open);
  const Path zigzag{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
  EXPECT_EQ(smoothPath(nav, MoveType::LAND, 1, 1, zigzag), (Path{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));

  const TileMap rocky = mapFromRows({"..#.....", "........", "........"});
  const NavGrid nav2(rocky);
  AStar astar;
  const auto path = astar.findPath(nav2, 0, 0, 7, 0);
  ASSERT_TRUE(path);
  const Path smooth = smoothPath(nav2, MoveType::LAND, 1, 1, *path);
  EXPECT_EQ(smooth.front(), path->front());
  EXPECT_EQ(smooth.back(), path->back());
  // Called for the checks it makes on each step; the cost is not needed.
  checkedPathCost(nav2, 1, 1, smooth);
  // A doubled start tile is dropped from the result.
  EXPECT_EQ(smoothPath(nav2, MoveType::LAND, 1, 1, Path{{0, 0}, {0, 0}, {1, 1}}), (Path{{0, 0}, {1, 1}}));
}

}  // namespace
}  // namespace korvath::sim
