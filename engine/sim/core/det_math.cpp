#include "sim/core/det_math.h"

#include <cmath>
#include <cstdint>

#include "sim/core/rounding.h"

namespace korvath::sim {
namespace {

// A double from its high and low 32-bit words, so the published constants are written bit for bit.
constexpr double fromWords(std::uint32_t hi, std::uint32_t lo) {
  return __builtin_bit_cast(double, (static_cast<std::uint64_t>(hi) << 32) | lo);
}

inline std::uint32_t highWord(double x) {
  return static_cast<std::uint32_t>(__builtin_bit_cast(std::uint64_t, x) >> 32);
}
inline std::uint32_t lowWord(double x) { return static_cast<std::uint32_t>(__builtin_bit_cast(std::uint64_t, x)); }

// Sine kernel coefficients.
constexpr double S1 = fromWords(0xBFC55555, 0x55555549);  // -1.66666666666666324348e-01
constexpr double S2 = fromWords(0x3F811111, 0x1110F8A6);  //  8.33333333332248946124e-03
constexpr double S3 = fromWords(0xBF2A01A0, 0x19C161D5);  // -1.98412698298579493134e-04
constexpr double S4 = fromWords(0x3EC71DE3, 0x57B1FE7D);  //  2.75573137070700676789e-06
constexpr double S5 = fromWords(0xBE5AE5E6, 0x8A2B9CEB);  // -2.50507602534068634195e-08
constexpr double S6 = fromWords(0x3DE5D93A, 0x5ACFD57C);  //  1.58969099521155010221e-10

// Cosine kernel coefficients.
constexpr double C1 = fromWords(0x3FA55555, 0x5555554C);  //  4.16666666666666019037e-02
constexpr double C2 = fromWords(0xBF56C16C, 0x16C15177);  // -1.38888888888741095749e-03
constexpr double C3 = fromWords(0x3EFA01A0, 0x19CB1590);  //  2.48015872894767294178e-05
constexpr double C4 = fromWords(0xBE927E4F, 0x809C52AD);  // -2.75573143513906633035e-07
constexpr double C5 = fromWords(0x3E21EE9E, 0xBDB4B1C4);  //  2.08757232129817482790e-09
constexpr double C6 = fromWords(0xBDA8FAE9, 0xBE8838D4);  // -1.13596475577881948265e-11

// Reduction by pi/2: 2/pi, and pi/2 split into 33-bit leading parts with their tails.
constexpr double INV_PIO2 = fromWords(0x3FE45F30, 0x6DC9C883);  // 6.36619772367581382433e-01
constexpr double PIO2_1 = fromWords(0x3FF921FB, 0x54400000);    // 1.57079632673412561417e+00
constexpr double PIO2_1T = fromWords(0x3DD0B461, 0x1A626331);   // 6.07710050650619224932e-11
constexpr double PIO2_2 = fromWords(0x3DD0B461, 0x1A600000);    // 6.07710050630396597660e-11
constexpr double PIO2_2T = fromWords(0x3BA3198A, 0x2E037073);   // 2.02226624879595063154e-21
constexpr double PIO2_3 = fromWords(0x3BA3198A, 0x2E000000);    // 2.02226624871116645580e-21
constexpr double PIO2_3T = fromWords(0x397B839A, 0x252049C1);   // 8.47842766036889956997e-32

// High words of n * pi/2 for n = 1..32: arguments this close to a multiple need the longer steps.
constexpr std::uint32_t NPIO2_HW[32] = {
    0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB, 0x402921FB,
    0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB, 0x40378FDB, 0x403921FB,
    0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C, 0x4041475C, 0x4042106C, 0x4042D97C,
    0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB, 0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
};

// Arctangent tables: atan(0.5), atan(1), atan(1.5), atan(inf) split into high and low parts, and
// the polynomial coefficients.
constexpr double ATAN_HI[4] = {
    fromWords(0x3FDDAC67, 0x0561BB4F),  // 4.63647609000806093515e-01
    fromWords(0x3FE921FB, 0x54442D18),  // 7.85398163397448278999e-01
    fromWords(0x3FEF730B, 0xD281F69B),  // 9.82793723247329054082e-01
    fromWords(0x3FF921FB, 0x54442D18),  // 1.57079632679489655800e+00
};
constexpr double ATAN_LO[4] = {
    fromWords(0x3C7A2B7F, 0x222F65E2),  // 2.26987774529616870924e-17
    fromWords(0x3C81A626, 0x33145C07),  // 3.06161699786838301793e-17
    fromWords(0x3C700788, 0x7AF0CBBD),  // 1.39033110312309984516e-17
    fromWords(0x3C91A626, 0x33145C07),  // 6.12323399573676603587e-17
};
constexpr double AT[11] = {
    fromWords(0x3FD55555, 0x5555550D),  //  3.33333333333329318027e-01
    fromWords(0xBFC99999, 0x9998EBC4),  // -1.99999999998764832476e-01
    fromWords(0x3FC24924, 0x920083FF),  //  1.42857142725034663711e-01
    fromWords(0xBFBC71C6, 0xFE231671),  // -1.11111104054623557880e-01
    fromWords(0x3FB745CD, 0xC54C206E),  //  9.09088713343650656196e-02
    fromWords(0xBFB3B0F2, 0xAF749A6D),  // -7.69187620504482999495e-02
    fromWords(0x3FB10D66, 0xA0D03D51),  //  6.66107313738753120669e-02
    fromWords(0xBFADDE2D, 0x52DEFD9A),  // -5.83357013379057348645e-02
    fromWords(0x3FA97B4B, 0x24760DEB),  //  4.97687799461593236017e-02
    fromWords(0xBFA2B444, 0x2C6A6C2F),  // -3.65315727442169155270e-02
    fromWords(0x3F90AD3A, 0xE322DA11),  //  1.62858201153657823623e-02
};

constexpr double PI_LO = 1.2246467991473532e-16;

// Every NaN result is this one quiet NaN. Hardware and WebAssembly differ in the sign and payload
// of the NaNs their arithmetic produces, and a NaN's bits can reach a state hash.
constexpr double CANONICAL_NAN = fromWords(0x7ff80000, 0x00000000);
constexpr double TWO_POW_60 = 1152921504606846976.0;

// sin(x + y) for |x| <= pi/4, y the tail of a reduced argument (0 when iy == 0).
double kernelSin(double x, double y, bool hasTail) {
  const double z = x * x;
  const double w = z * z;
  const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
  const double v = z * x;
  if (!hasTail) return x + v * (S1 + z * r);
  return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x| <= pi/4.
double kernelCos(double x, double y) {
  const double z = x * x;
  double w = z * z;
  const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
  const double hz = 0.5 * z;
  w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + (z * r - x * y));
}

struct Reduced {
  int quadrant;  // n mod 4, in 0..3
  double y0;
  double y1;
  bool singleStep = false;  // the one-step reduction of huge arguments
};

// x = n * pi/2 + (y0 + y1) with |y0 + y1| <= about pi/4. x is finite and |x| > pi/4.
Reduced reducePio2(double x) {
  const std::uint32_t hx = highWord(x);
  const std::uint32_t ix = hx & 0x7fffffff;
  const bool negative = (hx >> 31) != 0;
  Reduced out{};
  if (ix < 0x4002d97c) {  // |x| < 3pi/4: n = +-1
    double z;
    if (!negative) {
      z = x - PIO2_1;
      if (ix != 0x3ff921fb) {
        out.y0 = z - PIO2_1T;
        out.y1 = (z - out.y0) - PIO2_1T;
      } else {  // near pi/2: one more step of pi
        z -= PIO2_2;
        out.y0 = z - PIO2_2T;
        out.y1 = (z - out.y0) - PIO2_2T;
      }
      out.quadrant = 1;
    } else {
      z = x + PIO2_1;
      if (ix != 0x3ff921fb) {
        out.y0 = z + PIO2_1T;
        out.y1 = (z - out.y0) + PIO2_1T;
      } else {
        z += PIO2_2;
        out.y0 = z + PIO2_2T;
        out.y1 = (z - out.y0) + PIO2_2T;
      }
      out.quadrant = 3;
    }
    return out;
  }
  if (ix <= 0x413921fb) {  // |x| up to about 2^19 * pi/2
    double t = std::fabs(x);
    const int n = static_cast<int>(t * INV_PIO2 + 0.5);
    const double fn = static_cast<double>(n);
    double r = t - fn * PIO2_1;
    double w = fn * PIO2_1T;
    if (n < 32 && ix != NPIO2_HW[n - 1]) {
      out.y0 = r - w;  // no cancellation possible
    } else {
      const int j = static_cast<int>(ix >> 20);
      out.y0 = r - w;
      int i = j - static_cast<int>((highWord(out.y0) >> 20) & 0x7ff);
      if (i > 16) {  // second step
        t = r;
        w = fn * PIO2_2;
        r = t - w;
        w = fn * PIO2_2T - ((t - r) - w);
        out.y0 = r - w;
        i = j - static_cast<int>((highWord(out.y0) >> 20) & 0x7ff);
        if (i > 49) {  // third step
          t = r;
          w = fn * PIO2_3;
          r = t - w;
          w = fn * PIO2_3T - ((t - r) - w);
          out.y0 = r - w;
        }
      }
    }
    out.y1 = (r - out.y0) - w;
    if (negative) {
      out.y0 = -out.y0;
      out.y1 = -out.y1;
      out.quadrant = (4 - (n & 3)) & 3;
    } else {
      out.quadrant = n & 3;
    }
    return out;
  }
  // Huge arguments: one step with the two-part pi/2; the quadrant comes from the exact n.
  const double n = detRound(x * INV_PIO2);
  out.y0 = x - n * PIO2_1 - n * PIO2_1T;
  out.y1 = 0.0;
  double q = std::fmod(n, 4.0);  // exact, in (-4, 4)
  if (q < 0) q += 4.0;
  out.quadrant = static_cast<int>(q);
  out.singleStep = true;
  return out;
}

double sinOfReduced(const Reduced& r) {
  switch (r.quadrant) {
    case 0:
      return kernelSin(r.y0, r.y1, true);
    case 1:
      return kernelCos(r.y0, r.y1);
    case 2:
      return -kernelSin(r.y0, r.y1, true);
    default:
      return -kernelCos(r.y0, r.y1);
  }
}

double cosOfReduced(const Reduced& r) {
  switch (r.quadrant) {
    case 0:
      return kernelCos(r.y0, r.y1);
    case 1:
      return -kernelSin(r.y0, r.y1, true);
    case 2:
      return -kernelCos(r.y0, r.y1);
    default:
      return kernelSin(r.y0, r.y1, true);
  }
}

// The single-step reduction of huge arguments is kept as it is wherever the kernels turn its
// remainder into a value in [-1, 1], even where that remainder lies somewhat beyond pi/4 (from
// about 3.5e15 on). Beyond about 2^53 the products round by more than pi/2 and the remainder can
// be far outside the kernels' range (the polynomials then leave [-1, 1] or overflow to NaN): only
// there is the remainder reduced again, as an argument of its own, so a finite argument always
// ends in [-1, 1]. Each pass shrinks it by about 2^-50, so this stops after a few dozen passes.
bool withinUnit(double v) { return v >= -1.0 && v <= 1.0; }

}  // namespace

double detSin(double x) {
  const std::uint32_t ix = highWord(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) {           // |x| <= pi/4
    if (ix < 0x3e400000) return x;  // |x| < 2^-27
    return kernelSin(x, 0.0, false);
  }
  if (ix >= 0x7ff00000) return CANONICAL_NAN;  // NaN or infinity
  const Reduced r = reducePio2(x);
  const double s = sinOfReduced(r);
  if (!r.singleStep || withinUnit(s)) return s;
  switch (r.quadrant) {  // sin(y0 + q pi/2)
    case 0:
      return detSin(r.y0);
    case 1:
      return detCos(r.y0);
    case 2:
      return -detSin(r.y0);
    default:
      return -detCos(r.y0);
  }
}

double detCos(double x) {
  const std::uint32_t ix = highWord(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) {
    if (ix < 0x3e400000) return 1.0;
    return kernelCos(x, 0.0);
  }
  if (ix >= 0x7ff00000) return CANONICAL_NAN;
  const Reduced r = reducePio2(x);
  const double c = cosOfReduced(r);
  if (!r.singleStep || withinUnit(c)) return c;
  switch (r.quadrant) {  // cos(y0 + q pi/2)
    case 0:
      return detCos(r.y0);
    case 1:
      return -detSin(r.y0);
    case 2:
      return -detCos(r.y0);
    default:
      return detSin(r.y0);
  }
}

double detAtan(double x) {
  const std::uint32_t hx = highWord(x);
  const std::uint32_t ix = hx & 0x7fffffff;
  const bool negative = (hx >> 31) != 0;
  int id;
  if (ix >= 0x44100000) {  // |x| >= 2^66, or NaN
    if (ix > 0x7ff00000 || (ix == 0x7ff00000 && lowWord(x) != 0)) return CANONICAL_NAN;
    return negative ? -ATAN_HI[3] - ATAN_LO[3] : ATAN_HI[3] + ATAN_LO[3];
  }
  if (ix < 0x3fdc0000) {            // |x| < 0.4375
    if (ix < 0x3e200000) return x;  // |x| < 2^-29
    id = -1;
  } else {
    x = std::fabs(x);
    if (ix < 0x3ff30000) {    // |x| < 1.1875
      if (ix < 0x3fe60000) {  // 7/16 <= |x| < 11/16
        id = 0;
        x = (2.0 * x - 1.0) / (2.0 + x);
      } else {  // 11/16 <= |x| < 19/16
        id = 1;
        x = (x - 1.0) / (x + 1.0);
      }
    } else if (ix < 0x40038000) {  // |x| < 2.4375
      id = 2;
      x = (x - 1.5) / (1.0 + 1.5 * x);
    } else {  // 2.4375 <= |x| < 2^66
      id = 3;
      x = -1.0 / x;
    }
  }
  const double z = x * x;
  const double w = z * z;
  const double s1 = z * (AT[0] + w * (AT[2] + w * (AT[4] + w * (AT[6] + w * (AT[8] + w * AT[10])))));
  const double s2 = w * (AT[1] + w * (AT[3] + w * (AT[5] + w * (AT[7] + w * AT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  const double r = ATAN_HI[id] - ((x * (s1 + s2) - ATAN_LO[id]) - x);
  return negative ? -r : r;
}

double detAtan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return CANONICAL_NAN;
  if (y == 0) return x < 0 ? DET_PI : 0.0;
  if (x == 0) return y > 0 ? DET_PI_2 : -DET_PI_2;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  double z;
  if (std::isinf(ax) && std::isinf(ay)) {
    // Both infinite: the ratio is undefined, the direction is the diagonal.
    z = ATAN_HI[1];
  } else if (ay > TWO_POW_60 * ax) {
    z = DET_PI_2;
  } else if (x < 0 && ax > TWO_POW_60 * ay) {
    z = 0.0;
  } else {
    z = detAtan(ay / ax);
  }
  if (x > 0) return y < 0 ? -z : z;
  if (y >= 0) return DET_PI - (z - PI_LO);
  return (z - PI_LO) - DET_PI;
}

double detHypot(double x, double y) {
  const double h = std::sqrt(x * x + y * y);
  return std::isnan(h) ? CANONICAL_NAN : h;
}

}  // namespace korvath::sim
