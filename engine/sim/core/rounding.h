// Rounding rules of the simulation.
//
// Rounding to nearest takes halves towards positive infinity (2.5 -> 3, -2.5 -> -2) and is exact
// for every binary64 input; a naive floor(x + 0.5) is wrong for 0.49999999999999994 and for odd
// integers above 2^52. Results keep the sign of zero that JavaScript's Math.round gives
// (detRound(-0.4) is -0).
#pragma once

#include <cmath>
#include <limits>

namespace korvath::sim {

inline double detRound(double x) {
  if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();  // one NaN on every build
  double r = std::floor(x);
  // x - floor(x) is exact: the fractional part of a binary64 value is representable.
  if (x - r >= 0.5) r += 1.0;
  if (r == 0.0) return std::copysign(0.0, x);
  return r;
}

// Truncation toward zero (exact).
inline double detTrunc(double x) { return std::trunc(x); }

}  // namespace korvath::sim
