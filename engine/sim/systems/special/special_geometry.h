// Geometry of the special attacks: directions that never degenerate, angle differences and the
// cone test shared by cone blasts and broadsides.
//
// Promises: every function is total and deterministic (binary64 in the written order, the
// deterministic arctangent); a zero-length or non-finite direction never yields NaN — it falls
// back to the facing the caller gives, so a blast, breath or push from a unit onto its own tile
// still has a direction.
#pragma once

#include "sim/core/enums.h"

namespace korvath::sim {

struct Vec2 {
  double x = 0;
  double y = 0;
};

// The unit vector of a facing (diagonals normalised).
Vec2 facingVector(Direction facing);

// (dx, dy) scaled to length 1; the facing's unit vector when (dx, dy) has no length or is not
// finite.
Vec2 unitVectorOr(double dx, double dy, Direction facing);

// The angle of (dx, dy) in (−π, π]; the facing's angle when (dx, dy) has no length or is not
// finite.
double angleOr(double dx, double dy, Direction facing);

// |a − b| folded into [0, π]; π for non-finite input.
double angleDistance(double a, double b);

// The grid step of a push from the attacker's position towards the target's: the unit vector
// rounded half-up per axis (each −1, 0 or 1). On the same spot the push follows the attacker's
// facing.
GridStep knockbackStep(double fromX, double fromY, double toX, double toY, Direction attackerFacing);

// Whether a point lies in a cone (all in pixels): its distance d from the source is at most
// length + 0.4 tile, and it lies within 0.75 tile of the source or its bearing differs from the
// axis by at most halfAngle + atan2(0.4 tile, d).
bool pointInCone(double sourceX, double sourceY, double axisAngle, double halfAngle, double lengthPx, double px,
                 double py);

}  // namespace korvath::sim
