// Deterministic trigonometry for the simulation.
//
// The platform's sin, cos and atan2 differ between C libraries in the last bit, which is enough to
// split a lockstep match. These functions are computed from IEEE binary64 additions,
// multiplications, divisions and square roots in a fixed order, so every build returns the same
// bits: the sine and cosine are the classic fdlibm algorithms (its reduction by pi/2 for moderate
// arguments, a single-step reduction for huge ones, whose remainder is reduced once more only
// where the kernels would answer outside [-1, 1]), the arctangent is fdlibm's.
//
// Every function is total: NaN in gives NaN out (always the same quiet NaN, 0x7ff8000000000000),
// infinities and signed zeros have defined results.
#pragma once

namespace korvath::sim {

inline constexpr double DET_PI = 3.141592653589793116e+00;
inline constexpr double DET_PI_2 = 1.570796326794896558e+00;

double detSin(double x);
double detCos(double x);

// The arctangent of y/x in (-pi, pi]. Zeros: y == 0 gives pi when x < 0 and 0 otherwise, whatever
// the signs of the zeros; x == 0 gives pi/2 when y > 0 and -pi/2 otherwise.
double detAtan2(double y, double x);

// fdlibm's arctangent of one argument, in [-pi/2, pi/2].
double detAtan(double x);

// sqrt(x*x + y*y) without scaling (overflows to infinity where the squares do).
double detHypot(double x, double y);

// (x2 - x1)^2 + (y2 - y1)^2, each difference squared by one multiplication.
inline double detDistSq(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  return dx * dx + dy * dy;
}

}  // namespace korvath::sim
