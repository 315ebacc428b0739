/*
 * Compares built flow fields with a plain Dijkstra, walks them tile by tile, and checks the cache
 * through its counters and entry list. The counters run on within a test, so an expected number
 * depends on the calls before it and their order matters. Random maps and goals come from seeded
 * generators, so a failing seed can be run again.
 */
#include "sim/nav/flow_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <queue>

#include "sim/core/rounding.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_test_util.h"
#include "sim/nav/nav_world.h"

namespace korvath::sim {
namespace {

using navtest::TestRng;

// Plain Dijkstra from the goals: entering tile t from a neighbour costs round(1000 / s) straight
// and round(1414 / s) diagonally, s being t's speed for the player.
std::vector<std::int32_t> referenceCosts(const NavGrid& nav, const std::vector<TilePoint>& goals, MoveType t, int w,
                                         int h, std::optional<int> player) {
  const int W = nav.width(), H = nav.height();
  const bool gate = nav.hasCliffs() && (t == MoveType::LAND || t == MoveType::LAND_FOREST);
  auto pass = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && nav.placementPasses(t, x, y, w, h); };
  auto legal = [&](int x, int y, int x2, int y2) {
    if (!pass(x2, y2) || (gate && !nav.canStepLevelArea(x, y, x2, y2, w, h))) return false;
    if (x != x2 && y != y2) {
      // A diagonal needs both tiles beside it open, so no route cuts a blocked corner: (3, 3) to
      // (4, 4) needs (4, 3) and (3, 4).
      if (!pass(x2, y) || !pass(x, y2)) return false;
      if (gate && (!nav.canStepLevelArea(x, y, x2, y, w, h) || !nav.canStepLevelArea(x, y, x, y2, w, h))) return false;
    }
    return true;
  };
  std::vector<std::int32_t> dist(W * H, FLOW_UNREACHABLE);
  using Item = std::pair<std::int32_t, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> pq;
  for (const auto& g : goals)
    if (pass(g.x, g.y)) {
      dist[g.y * W + g.x] = 0;
      pq.push({0, g.y * W + g.x});
    }
  while (!pq.empty()) {
    auto [d, i] = pq.top();
    pq.pop();
    // A tile improved after it was pushed leaves its older, dearer item in the queue, and that
    // item is skipped.
    if (d > dist[i]) continue;
    const int x = i % W, y = i / W;
    // The flood runs from goal to unit, so the popped tile is the one a unit would enter from the
    // neighbour, and its speed sets the price. At speed 3 a straight step costs 333 and a diagonal
    // 471.
    const double s = std::clamp(player ? nav.getSpeedModifier(x, y, player) : 1.0, 1.0, 4.0);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if ((!dx && !dy) || !legal(x, y, x + dx, y + dy)) continue;
        const int nd = d + static_cast<int>(detRound((dx && dy ? 1414 : 1000) / s));
        const int j = (y + dy) * W + x + dx;
        if (nd < dist[j]) {
          dist[j] = nd;
          pq.push({nd, j});
        }
      }
  }
  return dist;
}

// Fills about a quarter of the map with rock or trees. With cliffs, levels alternate in blocks 7
// wide and 11 high and run from 0 to 2: tile (8, 12) gets 1 + 1 = 2. Levels join only where
// neighbouring ramp tiles happen to meet.
TileMap randomMap(int w, int h, unsigned seed, bool cliffs) {
  TestRng rng(seed);
  TileMap map(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rng.below(100) < 25) map.setTile(x, y, rng.below(2) ? Terrain::ROCK : Terrain::TREES);
  if (cliffs) {
    std::vector<std::uint8_t> levels(w * h), ramps(w * h);
    for (int i = 0; i < w * h; ++i) {
      levels[i] = static_cast<std::uint8_t>(((i % w) / 7) % 2 + ((i / w) / 11) % 2);
      ramps[i] = rng.below(100) < 30;
    }
    map.installLevels(levels);
    map.installRamps(ramps);
  }
  return map;
}

TEST(FlowFieldOracle, CostsEqualAReferenceDijkstra) {
  struct Case {
    MoveType t;
    int fp;
    bool cliffs;
    bool roads;
  } cases[] = {{MoveType::LAND, 1, false, true},
               {MoveType::LAND, 2, false, true},
               {MoveType::LAND, 1, true, true},
               {MoveType::LAND, 1, false, false},
               {MoveType::LAND, 1, true, false},
               {MoveType::LAND, 2, true, false},
               {MoveType::LAND_FOREST, 1, true, false},
               {MoveType::FLYING, 1, false, true}};
  FlowScratch scratch;  // one working memory for every build, as a world's cache keeps it
  for (const auto& c : cases)
    for (unsigned seed = 1; seed <= 8; ++seed) {
      TileMap map = randomMap(37, 29, seed, c.cliffs);
      NavGrid nav(map);
      TestRng rng(seed + 50);
      if (c.roads)
        for (int i = 0; i < 200; ++i)
          nav.setSpeedModifier(rng.below(37), rng.below(29), 1 + rng.below(4), rng.below(2));
      std::vector<TilePoint> goals;
      // The bound is drawn anew on every turn, so the list ends up with one to three goals: i = 0
      // always passes and i = 3 never does. A goal may fall on a blocked tile or repeat another.
      for (int i = 0; i < 1 + rng.below(3); ++i) goals.push_back(TilePoint{rng.below(37), rng.below(29)});
      FlowFieldRequest req;
      req.goals = goals;
      req.moveType = c.t;
      req.unitWidth = req.unitHeight = c.fp;
      req.playerId = 1;
      const FlowField f = buildFlowField(nav, req, scratch);
      const auto ref = referenceCosts(nav, goals, c.t, c.fp, c.fp, 1);
      SCOPED_TRACE(testing::Message() << moveTypeName(c.t) << " fp " << c.fp << " seed " << seed);
      EXPECT_FALSE(f.truncated);
      for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(f.costAt(x, y), ref[y * 37 + x]) << x << "," << y;
    }
}

TEST(FlowFieldWalk, PathFromEveryReachableTileGoesDownhillToAGoal) {
  TileMap map = randomMap(30, 30, 3, true);
  NavGrid nav(map);
  FlowFieldRequest req;
  req.goals = {TilePoint{15, 15}};
  // The random map may have put rock on the goal. The grid holds its own copy of passability, so
  // it must be told of the change before the field is built.
  map.setTile(15, 15, Terrain::GRASS);
  nav.onTerrainChanged(15, 15);
  const FlowField f = buildFlowField(nav, req);
  int walked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      if (!f.isReachable(x, y)) {
        EXPECT_FALSE(f.pathFrom(x, y));
        continue;
      }
      const auto p = f.pathFrom(x, y);
      ASSERT_TRUE(p);
      EXPECT_TRUE(f.isGoal(p->back().x, p->back().y));
      for (std::size_t i = 1; i < p->size(); ++i) EXPECT_LT(f.costAt((*p)[i].x, (*p)[i].y), f.costAt((*p)[i - 1].x, (*p)[i - 1].y));
      ++walked;
    }
  // Without this floor, a walled-in goal would let the loop above pass while walking hardly a
  // tile.
  EXPECT_GT(walked, 100);
  EXPECT_FALSE(f.step(15, 15));  // a goal has nowhere to go
  EXPECT_EQ(f.costAt(-1, 3), FLOW_UNREACHABLE);
  // The gap is 3 across and 4 down, so 5 in a straight line; the 2 x 2 footprint in the next check
  // lies within the box and gives 0.
  EXPECT_EQ(edgeDistToBox(0, 0, 1, 1, 3, 4, 5, 6), 5);
  EXPECT_EQ(edgeDistToBox(4, 5, 2, 2, 3, 4, 5, 6), 0);
}

TEST(FlowFieldCacheTest, SameShapeAndPlayerShareOneField) {
  TileMap map(64, 64);
  NavGrid nav(map);
  NavWorld world;
  advanceFlowFieldTick(world, nav);
  // These two trips differ only in their start, which does not matter to the field here: the first
  // builds it, the second hits it.
  ASSERT_TRUE(flowFieldPathFor(world, nav, 10, 10, 30, 30, MoveType::LAND, 1, 1, 0));
  ASSERT_TRUE(flowFieldPathFor(world, nav, 12, 10, 30, 30, MoveType::LAND, 1, 1, 0));
  EXPECT_EQ(flowFieldStats(world).builds, 1);
  EXPECT_EQ(flowFieldStats(world).hits, 1);
  ASSERT_TRUE(flowFieldPathFor(world, nav, 12, 10, 30, 30, MoveType::LAND, 1, 1, 1));  // another player
  ASSERT_TRUE(flowFieldPathFor(world, nav, 12, 10, 30, 30, MoveType::LAND, 2, 2, 0));  // another shape
  EXPECT_EQ(flowFieldStats(world).builds, 3);

  // Any building anywhere makes every field stale.
  nav.blockArea(60, 60, 2, 2);
  // The blocked tiles raised the grid's version. Only the field asked for again is rebuilt, hence
  // one more build and one stale rebuild although three fields went stale.
  advanceFlowFieldTick(world, nav);
  ASSERT_TRUE(flowFieldPathFor(world, nav, 10, 10, 30, 30, MoveType::LAND, 1, 1, 0));
  EXPECT_EQ(flowFieldStats(world).builds, 4);
  EXPECT_EQ(flowFieldStats(world).staleRebuilds, 1);

  // Peeking finds the fresh field and never builds.
  EXPECT_TRUE(peekFlowFieldTo(world, nav, 30, 30, 11, 11, MoveType::LAND, 1, 1, 0));
  EXPECT_FALSE(peekFlowFieldTo(world, nav, 31, 30, 11, 11, MoveType::LAND, 1, 1, 0));
  EXPECT_FALSE(peekFlowFieldTo(world, nav, 30, 30, 11, 11, MoveType::LAND, 1, 1, 5));
  EXPECT_EQ(flowFieldStats(world).builds, 4);

  // The field was last built on the current tick, so 400 more ticks bring its age to the limit.
  // That counts as an aged rebuild, apart from the stale one above.
  for (int t = 0; t < FLOW_FIELD_MAX_AGE_TICKS; ++t) advanceFlowFieldTick(world, nav);
  ASSERT_TRUE(flowFieldPathFor(world, nav, 10, 10, 30, 30, MoveType::LAND, 1, 1, 0));
  EXPECT_EQ(flowFieldStats(world).agedRebuilds, 1);
}

TEST(FlowFieldCacheTest, TruncatedFieldIsRebuiltToCoverALaterUnit) {
  TileMap map(64, 64);
  NavGrid nav(map);
  NavWorld world;
  const std::vector<TilePoint> goals{TilePoint{32, 32}};
  auto first = groupFlowField(world, nav, goals, {TilePoint{30, 32}}, MoveType::LAND, 1, 1, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->truncated);
  EXPECT_FALSE(first->isReachable(5, 5));
  // The request repeats the group call's goal, player and padded box, so it meets the same cache
  // entry. That field stopped early and lacks (40, 40), which forces a second build in its place.
  auto second = world.fields.getCovering(nav,
                                         [&] {
                                           FlowFieldRequest r;
                                           r.goals = goals;
                                           r.playerId = 0;
                                           r.bounds = paddedBoxOf(nav, {TilePoint{32, 32}, TilePoint{30, 32}});
                                           return r;
                                         }(),
                                         {TilePoint{40, 40}});
  EXPECT_TRUE(second->isReachable(40, 40));
  EXPECT_EQ(flowFieldStats(world).builds, 2);
  EXPECT_EQ(flowFieldStats(world).size, 1);
}

TEST(FlowFieldCacheTest, EvictsTheLeastRecentlyUsedEntry) {
  TileMap map(64, 64);
  NavGrid nav(map);
  FlowFieldCache cache;
  auto request = [](int gx) {
    FlowFieldRequest r;
    r.goals = {TilePoint{gx, 0}};
    r.bounds = TileBox{0, 0, 63, 3};
    return r;
  };
  // One tick per request gives each entry its own last use: goal 0 on tick 1, goal 31 on tick 32.
  for (int i = 0; i < FLOW_CACHE_CAPACITY; ++i) {
    cache.advanceTick(nav);
    cache.get(nav, request(i));
  }
  cache.advanceTick(nav);
  cache.get(nav, request(0));  // used again: now the newest
  // The cache is full, so this new key needs a slot. Goal 0 was just used on tick 33, which leaves
  // goal 1, last used on tick 2, as the oldest.
  cache.get(nav, request(40));
  EXPECT_EQ(cache.stats().evictions, 1);
  EXPECT_EQ(cache.stats().size, FLOW_CACHE_CAPACITY);
  for (const auto& e : cache.entries()) EXPECT_NE(e.key, flowFieldKey(nav, request(1)));
  EXPECT_EQ(flowFieldKey(nav, request(7)), "land|1x1|-1|0:0:63:3|7,0");
}

TEST(FlowFieldEntries, FarTripsUseACorridorAndStillArrive) {
  TileMap map(160, 160);
  for (int y = 0; y < 40; ++y) map.setTile(80, y, Terrain::ROCK);  // a wall with a gap below it
  NavGrid nav(map);
  NavWorld world;
  // Rows 0 to 39 of column 80 are closed, so the route must dip to row 40 or lower before it can
  // cross.
  const auto path = flowFieldPathFor(world, nav, 5, 5, 150, 20, MoveType::LAND, 1, 1, 0);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->back(), (TilePoint{150, 20}));
  for (const auto& p : *path) EXPECT_TRUE(nav.isWalkable(p.x, p.y));
  // The path does not tell how it was found, so the test looks for a masked field among the cache
  // keys.
  bool masked = false;
  for (const auto& e : world.fields.entries()) masked = masked || e.key.find("#m:p16.") != std::string::npos;
  EXPECT_TRUE(masked);

  const auto goals = flowFieldPathToGoals(world, nav, {TilePoint{150, 150}, TilePoint{151, 150}}, 5, 5, MoveType::LAND,
                                          1, 1, 0);
  ASSERT_TRUE(goals);
  EXPECT_EQ(goals->path.back(), (TilePoint{goals->goalX, goals->goalY}));

  // The same trip succeeded above for LAND, so the movement type alone refuses it here.
  EXPECT_FALSE(flowFieldPathFor(world, nav, 5, 5, 150, 20, MoveType::JETPACK, 1, 1, 0));
  world.flowFieldsEnabled = false;
  EXPECT_FALSE(flowFieldPathFor(world, nav, 5, 5, 150, 20, MoveType::LAND, 1, 1, 0));
  EXPECT_FALSE(groupFlowField(world, nav, {}, {TilePoint{1, 1}}, MoveType::LAND, 1, 1, 0));
}

}  // namespace
}  // namespace korvath::sim
