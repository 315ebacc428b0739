// Wall arcs: where a computer player closes its base toward the enemy.
//
// Computed once per player: the direction from the town hall toward the known enemy base (or the
// map centre), its distance d (50 without a known base), an arc radius of clamp(0.3 x d, 10, 28)
// and s = round(maxWalls x (0.5 + defensiveness)) walls. The main shell spans the preset's arc
// angle with s walls and the gates; on "hard" with s >= 20 an inner shell (radius max(r - 5, 7),
// 0.6 of the angle, floor(0.4 x s) walls) and with s >= 25 an outer one (min(r + 5, 0.5 x d), half
// the angle, floor(0.3 x s) walls). Each shell samples 4 x its walls points evenly over its angle,
// keeps the buildable walkable ones, joins consecutive ones by straight tile lines and is cut to
// its wall count. A 5-wide gate opens at the middle of a main shell of more than 10 tiles (a second
// one at a third with two gates and more than 16 tiles), flanked by two 2 x 2 gatehouse towers.
// With an arc angle of 0 the walls stand on a line across the enemy direction at the arc radius,
// alternating sides, every fifth offset left open.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "sim/core/resources.h"
#include "sim/map/tile_map.h"
#include "sim/nav/nav_grid.h"

namespace korvath::ai {

inline constexpr double WALL_UNKNOWN_ENEMY_DISTANCE = 50;
inline constexpr int GATE_WIDTH = 5;

struct WallShell {
  double radius = 0;
  double angleDegrees = 0;
  int walls = 0;
  bool gates = false;
  bool operator==(const WallShell&) const = default;
};

// The shells of an arc: the main one first, then the inner and the outer one where they exist.
std::vector<WallShell> wallShells(double enemyDistance, int maxWalls, double defensiveness, double arcAngleDegrees,
                                  bool hard);
int wallCountFor(int maxWalls, double defensiveness);
double wallArcRadius(double enemyDistance);

struct WallArcInput {
  sim::GridPoint hall;
  std::optional<sim::GridPoint> enemyBase;
  int maxWalls = 0;
  double defensiveness = 0;
  int arcAngleDegrees = 0;
  int maxGates = 0;
  bool hard = false;
};

struct WallArc {
  std::vector<sim::GridPoint> walls;            // in the order they are built
  std::vector<sim::GridPoint> gates;            // the middle tile of each gate
  std::vector<sim::GridPoint> gatehouseTowers;  // top-left tiles of the 2 x 2 tower spots
  int shells = 0;
};
WallArc computeWallArc(const sim::TileMap& map, const sim::NavGrid& nav, const WallArcInput& in);

// A player's wall progress.
struct WallState {
  WallArc arc;
  bool computed = false;
  std::size_t next = 0;
  int built = 0;
};

}  // namespace korvath::ai
