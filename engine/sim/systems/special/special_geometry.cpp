/*
 * Works out directions, angle differences, push steps and cone hits for the special attacks.
 * unitVectorOr and angleOr test their input with usable and take the facing when it fails;
 * knockbackStep gets the same fallback through unitVectorOr. Nothing is stored between calls.
 */
#include "sim/systems/special/special_geometry.h"

#include <cmath>

#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/rounding.h"

namespace korvath::sim {
namespace {

constexpr double TILE = COMPONENT_TILE_SIZE;
constexpr double CONE_EDGE_TILES = 0.4;
constexpr double CONE_CORE_TILES = 0.75;

bool usable(double dx, double dy) {
  // Finite components can still overflow when squared, as 1e200 does; an infinite length would
  // shrink the unit vector to zero.
  return std::isfinite(dx) && std::isfinite(dy) && (dx != 0 || dy != 0) && std::isfinite(dx * dx + dy * dy);
}

}  // namespace

Vec2 facingVector(Direction facing) {
  const GridStep s = directionVector(facing);
  const double len = std::sqrt(static_cast<double>(s.x * s.x + s.y * s.y));
  return {s.x / len, s.y / len};
}

Vec2 unitVectorOr(double dx, double dy, Direction facing) {
  if (!usable(dx, dy)) return facingVector(facing);
  const double len = std::sqrt(dx * dx + dy * dy);
  return {dx / len, dy / len};
}

double angleOr(double dx, double dy, Direction facing) {
  if (!usable(dx, dy)) {
    const GridStep s = directionVector(facing);
    return detAtan2(s.y, s.x);
  }
  return detAtan2(dy, dx);
}

double angleDistance(double a, double b) {
  double d = a - b;
  if (!std::isfinite(d)) return DET_PI;
  const double turn = 2 * DET_PI;
  // For a = 3 and b = -3, d is 6, one full turn comes off, and the distance is about 0.283.
  if (d > DET_PI || d < -DET_PI) d -= turn * std::floor((d + DET_PI) / turn);
  return std::fabs(d) > DET_PI ? DET_PI : std::fabs(d);
}

GridStep knockbackStep(double fromX, double fromY, double toX, double toY, Direction attackerFacing) {
  const Vec2 u = unitVectorOr(toX - fromX, toY - fromY, attackerFacing);
  // An offset of (3, 1) has the unit vector (0.95, 0.32) and pushes along x only; (3, 2) gives
  // (0.83, 0.55) and pushes diagonally.
  return {static_cast<int>(detRound(u.x)), static_cast<int>(detRound(u.y))};
}

bool pointInCone(double sx, double sy, double axisAngle, double halfAngle, double lengthPx, double px, double py) {
  const double dx = px - sx, dy = py - sy;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (!(d <= lengthPx + CONE_EDGE_TILES * TILE)) return false;
  if (d <= CONE_CORE_TILES * TILE) return true;
  // The extra margin narrows with distance: about 0.38 radians at 1 tile and 0.10 at 4 tiles.
  return angleDistance(detAtan2(dy, dx), axisAngle) <= halfAngle + detAtan2(CONE_EDGE_TILES * TILE, d);
}

}  // namespace korvath::sim
