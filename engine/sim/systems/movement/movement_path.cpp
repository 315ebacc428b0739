/*
 * Gives movement records their paths and derives what a mover needs from a step or a unit. Path
 * setters copy the tiles into the record and rewind the index, so the copy, not the caller's path,
 * is walked afterwards. The query builder reads components into a search request, and the smoother
 * rewrites the tail of a long search result in place, before it is handed to a setter.
 */
#include "sim/systems/movement/movement_path.h"

#include <cmath>

#include "sim/core/det_math.h"
#include "sim/core/rounding.h"
#include "sim/nav/nav_grid.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

constexpr Direction SECTOR_DIRECTIONS[8] = {Direction::RIGHT,     Direction::DOWN_RIGHT, Direction::DOWN,
                                            Direction::DOWN_LEFT, Direction::LEFT,       Direction::UP_LEFT,
                                            Direction::UP,        Direction::UP_RIGHT};

void copyPath(std::vector<GridPoint>& out, const Path& path) {
  // Resizing keeps the capacity already held, so copying a path no longer than an earlier one
  // allocates nothing.
  out.resize(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) out[i] = GridPoint{path[i].x, path[i].y};
}

}  // namespace

Direction vectorToDirection(double dx, double dy) {
  const double twoPi = 2 * DET_PI;
  double a = detAtan2(dy, dx) + twoPi;  // in (pi, 3 pi]
  if (a >= twoPi) a -= twoPi;           // exact: both lie within a factor of two
  const double sector = detRound(a / (DET_PI / 4));
  // Rounding can give 8 for angles just short of a full turn: 350 degrees / 45 = 7.8, rounded to
  // 8, wrapped to 0, RIGHT.
  int s = static_cast<int>(sector) % 8;
  if (s < 0) s += 8;
  return SECTOR_DIRECTIONS[s];
}

void setMovementPath(Movement& m, const Path& path) {
  copyPath(m.path, path);
  m.pathIndex = 0;
  m.state = "moving";
  m.waitTicks = 0;
}

void replaceMovementPath(Movement& m, const Path& path) {
  copyPath(m.path, path);
  m.pathIndex = 0;
}

void setOneStepPath(Movement& m, int x, int y) {
  m.path.resize(1);
  m.path[0] = GridPoint{x, y};
  m.pathIndex = 0;
  m.state = "moving";
  m.waitTicks = 0;
}

PathQuery unitPathQuery(const SimContext& ctx, const Entity& unit, bool withOccupancy) {
  PathQuery q;
  q.moveType = unitMoveType(unit);
  const Footprint fp = unitFootprint(unit);
  q.unitW = fp.w;
  q.unitH = fp.h;
  if (const auto* owner = unit.get<Owner>()) q.playerId = owner->playerId;
  // Flyers never search with occupancy: nothing on the ground or in the air stops them.
  if (withOccupancy && q.moveType != MoveType::FLYING) {
    q.occupancy = &ctx.occupancyFor(q.moveType);
    q.selfId = static_cast<std::uint32_t>(unit.id());
  }
  if (const auto* hop = unit.get<Hopper>()) {
    // Outside data may carry any number: whole tiles, at most MAX_HOP_DISTANCE.
    const double d = std::isfinite(hop->hopDistance) ? std::floor(hop->hopDistance) : 0;
    q.canHop = d >= 1;
    // The cap is applied to the double before the cast, since a huge value would not fit an int:
    // 2.7 gives 2, 1e300 gives 8.
    q.hopDistance = q.canHop ? static_cast<int>(d < MAX_HOP_DISTANCE ? d : MAX_HOP_DISTANCE) : 0;
  }
  return q;
}

void smoothIfSegmented(const NavGrid& nav, MoveType t, Footprint fp, Path& path) {
  SmoothScratch scratch;
  smoothIfSegmented(nav, t, fp, path, scratch);
}

void smoothIfSegmented(const NavGrid& nav, MoveType t, Footprint fp, Path& path, SmoothScratch& scratch) {
  if (t == MoveType::JETPACK || path.size() < 3) return;
  if (static_cast<int>(path.size()) <= SMOOTH_MIN_LENGTH) return;
  if (chebyshev(path.front().x, path.front().y, path.back().x, path.back().y) <= SMOOTH_SPAN) return;
  // The eighth tile (index 7) starts the tail and is cut from `path` below, so the joint is not
  // kept twice.
  scratch.rest.assign(path.begin() + (SMOOTH_KEEP - 1), path.end());
  smoothPathInto(scratch.smoothed, nav, t, fp.w, fp.h, scratch.rest);
  path.resize(SMOOTH_KEEP - 1);
  path.insert(path.end(), scratch.smoothed.begin(), scratch.smoothed.end());
}

bool pathBounces(const Movement& m, const Path& path) {
  // Tile 0 is where the unit stands, so the size check also protects the read of tile 1.
  return path.size() >= 2 && path[1].x == m.prevGridX && path[1].y == m.prevGridY;
}

}  // namespace korvath::sim
