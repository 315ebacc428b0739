/*
 * Pins the generator to fixed numbers, so a change to its steps, seeding or scaling fails here.
 * The early tests compare states and values with literal tables, for seeds given as doubles and as
 * JSON. The later ones use long runs to check ranges, and twin generators with equal states to
 * check that they draw alike.
 */
#include "sim/core/game_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace korvath::sim {
namespace {

TEST(GameRandomTest, ReferenceSequenceFromStateOne) {
  GameRandom r;
  ASSERT_EQ(r.getState(), 1);
  // The fourth state is negative: read as unsigned it is 3502570521, and divided by 2^32 that is
  // the 0.8155... expected below. The division is exact, so the values are compared without a
  // tolerance.
  const std::int32_t states[] = {270369, 67601921, 1815334946, -792396775};
  const double values[] = {0.00006295018829405308, 0.015739798778668046, 0.42266560392454267, 0.8155057488474995};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.next(), values[i]) << "draw " << i;
    EXPECT_EQ(r.getState(), states[i]) << "draw " << i;
  }
}

// State 0 has to be avoided because shifts and xors of 0 give 0 again, which would freeze the
// sequence. 2^32 and 1.5e300 are multiples of 2^32, so they wrap to 0 and end at 1 too.
TEST(GameRandomTest, SeedConvertsLikeAThirtyTwoBitIntegerAndNeverLeavesZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double seed;
    std::int32_t state;
  } cases[] = {
      {0, 1},
      {-0.0, 1},
      {4294967296.0, 1},
      {-1, -1},
      {3.9, 3},
      {-3.9, -3},
      {2147483648.0, -2147483647 - 1},
      {-2147483649.0, 2147483647},
      {4294967297.0, 1},
      {1e20, 1661992960},
      {-1e20, -1661992960},
      {1.5e300, 1},
      {std::nan(""), 1},
      {inf, 1},
      {-inf, 1},
      {5e-324, 1},
  };
  for (const auto& c : cases) {
    GameRandom r;
    r.seed(c.seed);
    EXPECT_EQ(r.getState(), c.state) << "seed " << c.seed;
    EXPECT_EQ(GameRandom(c.seed).getState(), c.state) << "constructor seed " << c.seed;
  }
}

TEST(GameRandomTest, SeedFromOutsideInputTakesOnlyNumbers) {
  const struct {
    const char* json;
    std::int32_t state;
  } cases[] = {
      {"-792396775", -792396775},
      {"4294967297", 1},
      {"-1.5", -1},
      {"18446744073709551615", 1},
      {"1e20", 1661992960},
      {"\"12\"", 1},
      {"true", 1},
      {"null", 1},
      {"[5]", 1},
      {"{\"a\": 5}", 1},
  };
  for (const auto& c : cases) {
    // Starts away from 1, so an input that counts as 0 must be seen to write state 1, not to leave
    // the old state alone.
    GameRandom r(99);
    r.seedFromJson(nlohmann::json::parse(c.json));
    EXPECT_EQ(r.getState(), c.state) << c.json;
  }
}

TEST(GameRandomTest, MiddleShiftPropagatesTheSign) {
  GameRandom r(-1);
  r.next();
  EXPECT_EQ(r.getState(), 253983);
  // With a logical middle shift the second state from 1 would be 67634689.
  GameRandom one;
  one.next();
  one.next();
  EXPECT_EQ(one.getState(), 67601921);
}

TEST(GameRandomTest, NextIntStaysWithinBothEnds) {
  GameRandom r(12345);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.nextInt(3, 3), 3);
  std::set<int> seen;
  for (int i = 0; i < 10000; ++i) {
    const int v = r.nextInt(0, 9);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 9);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 10u);
  // Over this range max - min + 1 is 2^32, which overflows 32-bit integers and so has to be
  // computed in binary64.
  const int lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t v = r.nextInt(lo, hi);
    ASSERT_GE(v, lo);
    ASSERT_LE(v, hi);
  }
}

TEST(GameRandomTest, NextIntFollowsTheFloorFormula) {
  GameRandom a(777), b(777);
  for (int i = 0; i < 200; ++i) {
    // -5 to 5 holds 11 integers. The twins stay in step only if nextInt takes exactly one draw.
    const double expected = -5 + std::floor(b.next() * 11);
    ASSERT_EQ(a.nextInt(-5, 5), expected);
  }
}

TEST(GameRandomTest, RestoringTheStateContinuesTheSequence) {
  GameRandom a(42);
  for (int i = 0; i < 17; ++i) a.next();
  GameRandom b;
  // A state fits a double exactly and is not 0, so seeding with it stores it unchanged, negative
  // or not.
  b.seed(a.getState());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.next(), b.next());
}

TEST(GameRandomTest, ValuesStayBelowOne) {
  // The state never becomes 0 and unsigned states reach at most 2^32 - 1.
  GameRandom r(-2147483647 - 1);
  for (int i = 0; i < 100000; ++i) {
    const double v = r.next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    ASSERT_NE(r.getState(), 0);
  }
}

}  // namespace
}  // namespace korvath::sim
