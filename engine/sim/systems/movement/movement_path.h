// How a unit is given a path, and the small pieces of geometry every mover shares: the facing of
// a step, the search query of a unit and the smoothing of long searched paths.
//
// Every system that sends a unit somewhere (orders, movement's own re-paths, gathering, combat)
// sets the path through `setMovementPath`, so a unit always starts a path the same way: index 0
// on the first tile (its own tile when the path came from a search), state "moving", no wait.
// Deterministic: the facing uses the deterministic arctangent; nothing here allocates except
// the copy of a longer path into the movement record's own storage.
#pragma once

#include <optional>

#include "sim/core/components.h"
#include "sim/core/enums.h"
#include "sim/nav/astar.h"
#include "sim/nav/movement.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// Sectors of 45 degrees counted from the positive x axis towards positive y (downwards):
// round(((atan2(dy, dx) + 2 pi) mod 2 pi) / (pi / 4)) mod 8 gives RIGHT, DOWN_RIGHT, DOWN,
// DOWN_LEFT, LEFT, UP_LEFT, UP, UP_RIGHT. A zero vector faces RIGHT.
Direction vectorToDirection(double dx, double dy);

// Starts `path` on the movement record: path copied, index 0, state "moving", wait ticks 0.
void setMovementPath(Movement& m, const Path& path);
// Replaces the path of a unit that keeps moving (re-paths): index 0, state and wait ticks kept.
void replaceMovementPath(Movement& m, const Path& path);
// A path of one step to (x, y) (nudges, side-steps, spreads): the unit's post is not moved by it.
void setOneStepPath(Movement& m, int x, int y);

inline constexpr int MAX_HOP_DISTANCE = 8;

// The search query of a unit: its movement type, footprint, owner, hop ability (whole tiles, at
// most MAX_HOP_DISTANCE) and, unless `withOccupancy` is false or the unit flies, the occupancy
// map it stands in. Orders and movement's own re-paths both search through it.
PathQuery unitPathQuery(const SimContext& ctx, const Entity& unit, bool withOccupancy = true);

// Long searched paths are smoothed after their first 8 tiles: a path of 3 or more tiles whose
// ends lie more than 30 tiles apart (Chebyshev) and that has more than 10 tiles. "jetpack" paths
// are never smoothed.
inline constexpr int SMOOTH_SPAN = 30;
inline constexpr int SMOOTH_MIN_LENGTH = 10;
inline constexpr int SMOOTH_KEEP = 8;
void smoothIfSegmented(const NavGrid& nav, MoveType t, Footprint fp, Path& path);
// The same with the working memory kept by the caller (no allocation once warm).
struct SmoothScratch {
  Path rest, smoothed;
};
void smoothIfSegmented(const NavGrid& nav, MoveType t, Footprint fp, Path& path, SmoothScratch& scratch);

// Whether the first step of `path` (its second tile) goes back to the tile the unit left last.
bool pathBounces(const Movement& m, const Path& path);

inline int chebyshev(int x0, int y0, int x1, int y1) {
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const int dy = y1 > y0 ? y1 - y0 : y0 - y1;
  return dx > dy ? dx : dy;
}

}  // namespace korvath::sim
