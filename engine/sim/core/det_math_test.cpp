#include "sim/core/det_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "sim/core/js_number.h"
#include "sim/core/rounding.h"

namespace korvath::sim {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const double NaN = std::nan("");

// Distance in units in the last place between two finite doubles.
std::int64_t ulpDistance(double a, double b) {
  auto ordered = [](double d) {
    const auto i = static_cast<std::int64_t>(doubleBits(d));
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
  };
  return std::llabs(ordered(a) - ordered(b));
}

// Values published by an independent fdlibm port for the same inputs.
TEST(DetMathTest, SineAndCosineMatchReferenceBits) {
  const struct {
    double x;
    std::uint64_t sin, cos;
  } cases[] = {
      {0.5, 0x3fdeaee8744b05f0, 0x3fec1528065b7d50},
      {1, 0x3feaed548f090cee, 0x3fe14a280fb5068c},
      {2, 0x3fed18f6ead1b446, 0xbfdaa22657537205},
      {-3, 0xbfc210386db6d55b, 0xbfefae04be85e5d2},
      {10, 0xbfe1689ef5f34f52, 0xbfead9ac890c6b1f},
      {100, 0xbfe03425b78c4db8, 0x3feb981dbf665fdf},
      {-1000.5, 0xbfefd948c50a7a0d, 0x3fb8dbff75eb664f},
      {12345.678, 0xbfe687d5890974a5, 0x3fe6b94c3bbe24b8},
      {0.7853981633974483, 0x3fe6a09e667f3bcc, 0x3fe6a09e667f3bcd},
      {2.356194490192345, 0x3fe6a09e667f3bcd, 0xbfe6a09e667f3bcc},
      {1e5, 0x3fa24daa9c527e96, 0xbfeffac3841b3da7},
      {823549.6, 0xbfb0858be515492b, 0x3fefeeebfee47670},
      {-7.5, 0xbfee041886fcae30, 0x3fd62f45e66f5c2f},
      {DET_PI_2, 0x3ff0000000000000, 0x3c91a62633145c07},
      {DET_PI, 0x3ca1a62633145c07, 0xbff0000000000000},
      {2 * DET_PI, 0xbcb1a62633145c07, 0x3ff0000000000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doubleBitsHex(detSin(c.x)), doubleBitsHex(doubleFromBits(c.sin))) << "sin " << c.x;
    EXPECT_EQ(doubleBitsHex(detCos(c.x)), doubleBitsHex(doubleFromBits(c.cos))) << "cos " << c.x;
  }
  EXPECT_EQ(detSin(DET_PI), 1.2246467991473532e-16);
}

TEST(DetMathTest, SpecialInputs) {
  EXPECT_EQ(doubleBitsHex(detSin(-0.0)), doubleBitsHex(-0.0));
  EXPECT_EQ(detSin(1e-300), 1e-300);
  EXPECT_EQ(detSin(5e-324), 5e-324);  // subnormal: returned as it is
  EXPECT_EQ(detCos(-0.0), 1.0);
  EXPECT_EQ(detCos(1e-9), 1.0);
}

// NaN results carry one bit pattern whatever NaN (sign, payload) or infinity came in.
TEST(DetMathTest, NaNResultsAreCanonical) {
  const std::uint64_t canonical = 0x7ff8000000000000ull;
  const double odd = doubleFromBits(0xfff0000000001234ull);  // negative NaN with a payload
  for (double x : {NaN, -NaN, odd, INF, -INF}) {
    EXPECT_EQ(doubleBits(detSin(x)), canonical) << x;
    EXPECT_EQ(doubleBits(detCos(x)), canonical) << x;
  }
  for (double x : {NaN, -NaN, odd}) {
    EXPECT_EQ(doubleBits(detAtan2(x, 1)), canonical) << x;
    EXPECT_EQ(doubleBits(detAtan2(1, x)), canonical) << x;
  }
  EXPECT_EQ(doubleBits(detRound(odd)), canonical);
  EXPECT_EQ(doubleBits(detAtan(odd)), canonical);
  EXPECT_EQ(doubleBits(detHypot(INF, odd)), canonical);
  EXPECT_EQ(doubleBits(detHypot(INF, -INF)), doubleBits(INF));
}

// Within the range reduced by pi/2 steps, the results are faithful: at most one unit in the last
// place from the C library's (which is correctly rounded here), also right next to multiples of
// pi/2 where the reduction needs its second and third steps.
TEST(DetMathTest, FaithfulAgainstThePlatformInTheReducedRange) {
  std::uint64_t s = 88172645463325252ull;
  auto uniform = [&s](double range) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (static_cast<double>(s >> 11) / 9007199254740992.0 * 2 - 1) * range;
  };
  for (double range : {1.0, 10.0, 1000.0, 823549.0}) {
    for (int i = 0; i < 20000; ++i) {
      const double x = uniform(range);
      ASSERT_LE(ulpDistance(detSin(x), std::sin(x)), 1) << x;
      ASSERT_LE(ulpDistance(detCos(x), std::cos(x)), 1) << x;
      const double y = uniform(range);
      ASSERT_LE(ulpDistance(detAtan2(y, x), std::atan2(y, x)), 1) << y << ", " << x;
    }
  }
  for (int n = -4000; n <= 4000; n += 7) {
    const double m = n * DET_PI_2;
    for (int d = -3; d <= 3; ++d) {
      const double x = doubleFromBits(doubleBits(m) + d);
      ASSERT_LE(ulpDistance(detSin(x), std::sin(x)), 1) << x;
      ASSERT_LE(ulpDistance(detCos(x), std::cos(x)), 1) << x;
    }
  }
}

TEST(DetMathTest, HugeArgumentsStayWithinRange) {
  for (double x : {1e7, -3e9, 1e15, 9007199254740993.0, 1e22, -1e100, 1e300, 1.7976931348623157e308}) {
    const double s = detSin(x), c = detCos(x);
    EXPECT_FALSE(std::isnan(s)) << x;
    EXPECT_FALSE(std::isnan(c)) << x;
    EXPECT_LE(std::fabs(s), 1.0) << x;
    EXPECT_LE(std::fabs(c), 1.0) << x;
  }
  // Just past the stepwise range the single-step reduction still lands near the true value.
  EXPECT_NEAR(detSin(1e6), std::sin(1e6), 1e-9);
}

// From about 3.5e15 the single-step remainder of huge arguments can lie beyond pi/2; the kernels
// still answer inside [-1, 1] there, so that answer stands (also past 2^53). Expected bits from an
// independent port of the single step: n = round(x 2/pi), y0 = x - n pio2_1 - n pio2_1t, the
// kernels on y0 by the quadrant of n.
TEST(DetMathTest, HugeArgumentsKeepTheSingleStepWhereItsKernelsStayInRange) {
  const struct {
    double x;
    std::uint64_t sin, cos;
  } cases[] = {
      {6042849588953020, 0xbfd51362123a64fe, 0x3fee371234a52f8a},   // remainder -1.906
      {4887398840450308, 0xbfcd2d29b62017d4, 0x3fef28587b60b4b8},   // remainder -1.801
      {5647552667159334, 0x3fb43459d691e998, 0xbfefe67240763d76},   // remainder -1.650
      {-7826157907569020, 0x3f838f18e056c8f0, 0x3fefffa05c2c0984},  // remainder 1.580
      {-8236416052270691, 0x3fb60df23791469c, 0x3fefe18b1baa0985},  // remainder 1.657
      {2.085353500701643e16, 0x3fec632ce03ce1fa, 0x3fdd8a485de2fe78},  // remainder -2.051
      {2.3951253844342024e16, 0x3fdd1b54417c80a0, 0x3fec7fc7837164f8},  // remainder -2.669
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doubleBitsHex(detSin(c.x)), doubleBitsHex(doubleFromBits(c.sin))) << "sin " << c.x;
    EXPECT_EQ(doubleBitsHex(detCos(c.x)), doubleBitsHex(doubleFromBits(c.cos))) << "cos " << c.x;
  }
}

TEST(DetMathTest, Atan2Quadrants) {
  const double PI_4 = 0.7853981633974483;
  const struct {
    double y, x, expected;
  } cases[] = {
      {0, -1, DET_PI},
      {-0.0, -1, DET_PI},
      {0, 1, 0},
      {-0.0, 1, 0},
      {0, 0, 0},
      {-0.0, -0.0, 0},  // a zero x is not below zero
      {0, -0.0, 0},
      {1, 0, DET_PI_2},
      {-1, 0, -DET_PI_2},
      {1, -0.0, DET_PI_2},
      {1, 1, PI_4},
      {-1, 1, -PI_4},
      {1, -1, 2.356194490192345},
      {-1, -1, -2.356194490192345},
      {1e300, 1e-300, DET_PI_2},
      {1e-300, -1e300, DET_PI},
      {-1e-300, -1e300, -DET_PI},
      {1, INF, 0},
      {INF, 1, DET_PI_2},
      {-INF, 1, -DET_PI_2},
      {INF, INF, PI_4},
      {INF, -INF, 2.356194490192345},
      {-INF, -INF, -2.356194490192345},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doubleBitsHex(detAtan2(c.y, c.x)), doubleBitsHex(c.expected)) << "atan2(" << c.y << ", " << c.x << ")";
  }
  EXPECT_TRUE(std::isnan(detAtan2(0, NaN)));
}

TEST(DetMathTest, HypotAndDistance) {
  EXPECT_EQ(detHypot(3, 4), 5);
  EXPECT_EQ(detHypot(-3, 0), 3);
  EXPECT_EQ(detHypot(1e200, 1e200), INF);  // no scaling
  EXPECT_EQ(detHypot(1e-200, 1e-200), 0);
  EXPECT_EQ(detDistSq(1, 2, 4, 6), 25);
  EXPECT_EQ(detDistSq(0.1, 0, 0.3, 0), (0.3 - 0.1) * (0.3 - 0.1));
}

TEST(DetMathTest, RoundTakesHalvesUpwards) {
  const struct {
    double x, r;
    bool negativeZero;
  } cases[] = {
      {2.5, 3, false},
      {-2.5, -2, false},
      {0.5, 1, false},
      {-0.5, 0, true},
      {-0.2, 0, true},
      {-0.0, 0, true},
      {0.0, 0, false},
      {0.49999999999999994, 0, false},
      {-0.49999999999999994, 0, true},
      {1.5, 2, false},
      {-1.5, -1, false},
      {4503599627370495.5, 4503599627370496, false},
      {-4503599627370495.5, -4503599627370495, false},
      {4503599627370497.0, 4503599627370497, false},
      {1e300, 1e300, false},
      {INF, INF, false},
  };
  for (const auto& c : cases) {
    const double r = detRound(c.x);
    EXPECT_EQ(r, c.r) << c.x;
    EXPECT_EQ(std::signbit(r), c.negativeZero || c.r < 0) << c.x;
  }
  EXPECT_TRUE(std::isnan(detRound(NaN)));
}

}  // namespace
}  // namespace korvath::sim
