// Worlds put together by hand for tests and benchmarks: the grids a match gives its systems over a
// tile map the caller draws, as the match builds them (navigation grid, the three occupancy maps,
// spatial grid, navigation world and approach planner), the seats, and the SimContext that points
// at them all.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "sim/core/match_context.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/nav/approach_planner.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"
#include "sim/nav/spatial_grid.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

struct SystemGrids {
  // Builds every grid over `tiles`, dropping those from before, and points `sim` at them, at
  // `world` and at `players` (whose seats are the caller's). Systems registered with `sim` read the
  // new grids from it.
  void buildGrids(World& world, std::unique_ptr<TileMap> tiles) {
    map = std::move(tiles);
    const int w = map->width(), h = map->height();
    nav = std::make_unique<NavGrid>(*map);
    ground = std::make_unique<OccupancyMap>(w, h);
    naval = std::make_unique<OccupancyMap>(w, h);
    flying = std::make_unique<OccupancyMap>(w, h);
    spatial = std::make_unique<SpatialGrid>(w, h);
    navWorld = std::make_unique<NavWorld>();
    approach = std::make_unique<ApproachPlanner>();
    approach->setWorld(navWorld.get(), nav.get(), ground.get(), naval.get(), flying.get());
    sim.world = &world;
    sim.tileMap = map.get();
    sim.nav = nav.get();
    sim.navWorld = navWorld.get();
    sim.approach = approach.get();
    sim.groundOccupancy = ground.get();
    sim.navalOccupancy = naval.get();
    sim.flyingOccupancy = flying.get();
    sim.spatial = spatial.get();
    sim.players = &players;
  }

  std::unique_ptr<TileMap> map;
  std::unique_ptr<NavGrid> nav;
  std::unique_ptr<OccupancyMap> ground, naval, flying;
  std::unique_ptr<SpatialGrid> spatial;
  std::unique_ptr<NavWorld> navWorld;
  std::unique_ptr<ApproachPlanner> approach;
  std::vector<Player> players;
  SimContext sim;
};

// The grids with their own world, its match context made current for the world's lifetime.
struct TestWorld : SystemGrids {
  void buildGrids(std::unique_ptr<TileMap> tiles) { SystemGrids::buildGrids(world, std::move(tiles)); }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) world.update(0.05);
  }

  MatchContext ctx;
  MatchContextScope scope{ctx};
  World world{ctx};
};

}  // namespace korvath::sim
