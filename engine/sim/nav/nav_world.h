// NavWorld: the navigation caches one world keeps beside its NavGrid — the search scratch, the
// reachability zones, the corridor graph, the path budget and the flow-field cache.
//
// Everything here is rebuilt from the grid on demand and never saved. One NavWorld serves one
// world; searches and field builds share its scratch, so they must not interleave.
#pragma once

#include <optional>

#include "shared/constants.h"
#include "sim/nav/astar.h"
#include "sim/nav/corridors.h"
#include "sim/nav/flow_field.h"
#include "sim/nav/path_budget.h"
#include "sim/nav/reach_zones.h"

namespace korvath::sim {

struct NavWorld {
  AStar astar;
  ReachabilityZones zones;
  CorridorGraph corridors;
  PathBudget budget;
  FlowFieldCache fields;
  bool flowFieldsEnabled = FLOW_FIELDS_ENABLED;
};

inline bool canPossiblyReach(NavWorld& world, const NavGrid& nav, MoveType t, int sx, int sy, int gx, int gy) {
  return world.zones.canPossiblyReach(nav, t, sx, sy, gx, gy);
}

inline std::optional<ChunkMask> corridorMask(NavWorld& world, const NavGrid& nav, MoveType t, int sx, int sy, int gx,
                                             int gy, int dilate = 1) {
  return world.corridors.corridorMask(nav, t, sx, sy, gx, gy, dilate);
}

inline PathBudget& getPathBudget(NavWorld& world) { return world.budget; }

}  // namespace korvath::sim
