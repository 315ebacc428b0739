/*
 * Checks the number helpers against tables of inputs and expected results, chosen largely at the
 * edges: wrap-around at 2^31 and 2^32, NaN, the infinities, -0, subnormals and malformed text.
 * Printing and parsing also meet in one test, where generated bit patterns go through
 * numberToString and parseNumber and are compared bit for bit.
 */
#include "sim/core/js_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvath::sim {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Both conversions must yield the same 32 bits, so each row gives the two readings of one pattern:
// -3.9 truncates to -3, which is 4294967293 as unsigned. 9007199254740994 is 2^53 + 2 and so
// leaves 2.
TEST(JsNumberTest, ThirtyTwoBitConversionsWrap) {
  const struct {
    double v;
    std::int32_t i32;
    std::uint32_t u32;
  } cases[] = {
      {0, 0, 0},
      {-0.0, 0, 0},
      {-1, -1, 4294967295u},
      {0.5, 0, 0},
      {-3.9, -3, 4294967293u},
      {2147483647, 2147483647, 2147483647u},
      {2147483648.0, -2147483647 - 1, 2147483648u},
      {-2147483649.0, 2147483647, 2147483647u},
      {4294967295.0, -1, 4294967295u},
      {4294967296.0, 0, 0},
      {4294967297.0, 1, 1},
      {1e20, 1661992960, 1661992960u},
      {-1e20, -1661992960, 2632974336u},
      {9007199254740994.0, 2, 2},
      {1.5e300, 0, 0},
      {std::nan(""), 0, 0},
      {INF, 0, 0},
      {-INF, 0, 0},
      {5e-324, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toInt32(c.v), c.i32) << c.v;
    EXPECT_EQ(toUint32(c.v), c.u32) << c.v;
  }
}

TEST(JsNumberTest, IntegerOperationsMatchJavaScript) {
  EXPECT_EQ(imul32(3, 4), 12);
  // The product is 4294967294, or 2^32 - 2, which reads as -2 when signed.
  EXPECT_EQ(imul32(2147483647, 2), -2);
  EXPECT_EQ(imul32(-1, -1), 1);
  EXPECT_EQ(imul32(305419896, 162254319), -498937336);
  EXPECT_EQ(ushr32(-1, 0), 4294967295u);
  EXPECT_EQ(ushr32(-1, 1), 2147483647u);
  // -8 is 0xFFFFFFF8, and its top four bits are all ones.
  EXPECT_EQ(ushr32(-8, 28), 15u);
  EXPECT_EQ(ushr32(5, 33), 2u);  // the shift count is taken mod 32
  // A double argument picks the overload that converts first, so -1.5 becomes -1 before the shift.
  EXPECT_EQ(ushr32(-1.5, 0), 4294967295u);
  EXPECT_EQ(sar32(-8, 1), -4);
  EXPECT_EQ(sar32(-1, 31), -1);
  EXPECT_EQ(sar32(-2147483647 - 1, 31), -1);
  EXPECT_EQ(sar32(1 << 30, 30), 1);
  EXPECT_EQ(shl32(1, 31), -2147483647 - 1);
  // Bit 0 of 3 moves to bit 31 and bit 1 is shifted out, so the result equals that of shifting 1.
  EXPECT_EQ(shl32(3, 31), -2147483647 - 1);
  EXPECT_EQ(wrapInt32(4294967296LL + 5), 5);
  EXPECT_EQ(wrapInt32(-4294967297LL), -1);
}

TEST(JsNumberTest, NonNegativeModulo) {
  const struct {
    double a, b, r;
  } cases[] = {{5, 3, 2}, {-5, 3, 1}, {-6, 3, 0}, {5.5, 2, 1.5}, {-0.5, 2, 1.5}, {5, -3, -1}};
  for (const auto& c : cases) EXPECT_EQ(nonNegMod(c.a, c.b), c.r) << c.a << " mod " << c.b;
  EXPECT_TRUE(std::isnan(nonNegMod(1.0, 0.0)));
  EXPECT_TRUE(std::isnan(nonNegMod(INF, 3.0)));
  // The explicit std::int64_t arguments select the integer overload, which answers 0 for a zero
  // divisor where the double one answers NaN.
  EXPECT_EQ(nonNegMod(std::int64_t{-7}, std::int64_t{3}), 2);
  EXPECT_EQ(nonNegMod(std::int64_t{7}, std::int64_t{0}), 0);
}

TEST(JsNumberTest, Fnv1aOverUtf16CodeUnits) {
  const struct {
    const char* utf8;
    std::uint32_t hash;
  } cases[] = {
      {"", 2166136261u},
      {"a", 3826002220u},
      {"foobar", 3214735720u},
      {"entity-died", 2768803071u},
      {"\xC3\xA9", 1812687940u},                  // é: one code unit
      {"\xE6\x97\xA5\xE6\x9C\xAC", 1610399396u},  // two CJK code units
      {"\xF0\x9F\x98\x80", 3409036472u},          // a surrogate pair
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a32Utf8(c.utf8), c.hash) << c.utf8;
  // The length is passed so that the embedded zero unit is hashed too; built from the pointer
  // alone, the view would end after "a".
  EXPECT_EQ(fnv1a32(std::u16string_view(u"a\0b", 3)), 284404690u);
}

// The number of replacements matters as much as their presence. After E6, 97 is a valid second
// byte, so both collapse into one U+FFFD; after ED, A0 is already out of range, so ED, A0 and 80
// are replaced one by one.
TEST(JsNumberTest, MalformedUtf8BecomesReplacementCharacters) {
  const struct {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},                              // truncated two-byte sequence
      {"\xE6\x97z", u"\uFFFDz"},                          // truncated three-byte sequence, next byte read again
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.bytes), c.units);
}

TEST(JsNumberTest, ShortestRoundTripText) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {-1, "-1"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {0.000001234, "0.000001234"},
      {5e-324, "5e-324"},
      {1.5e-323, "1.5e-323"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {100, "100"},
      {1e300, "1e+300"},
      {9007199254740992.0, "9007199254740992"},
      {0.00006295018829405308, "0.00006295018829405308"},
      {-1.2345678e-7, "-1.2345678e-7"},
      {4.35, "4.35"},
      {std::nan(""), "NaN"},
      {INF, "Infinity"},
      {-INF, "-Infinity"},
  };
  // The expected text is a C string and the result a std::string, so this compares contents.
  for (const auto& c : cases) EXPECT_EQ(numberToString(c.v), c.text);
}

TEST(JsNumberTest, ShortestTextReadsBackExactly) {
  // Spread over the whole exponent range, including subnormals and powers of two, where the
  // rounding interval is lopsided.
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 6000; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    // Every fourth pattern keeps only the exponent bits, which makes it a power of two, zero or
    // infinity. Both masks clear the sign bit, so no value is negative.
    const std::uint64_t bits = (i % 4 == 0) ? (s & 0x7ff0000000000000ull) : (s & 0x7fffffffffffffffull);
    const double v = doubleFromBits(bits);
    if (!std::isfinite(v)) continue;
    // Cannot equal a tested value, since those are not negative; a parse that wrote nothing would
    // show up in the bit comparison.
    double back = -1;
    ASSERT_TRUE(parseNumber(numberToString(v), &back)) << numberToString(v);
    ASSERT_EQ(doubleBits(back), doubleBits(v)) << numberToString(v);
  }
}

// Digits come from the exact binary value, not from the short literal. 1e-6 is stored slightly
// below one millionth, so its exponent is -7 and it prints in exponent form, while 0.000001234 has
// exponent -6 and stays fixed. 100 shows the other limit: one digit cannot reach the units place,
// three can.
TEST(JsNumberTest, PrecisionText) {
  const struct {
    double v;
    int p;
    const char* text;
  } cases[] = {
      {0, 17, "0.0000000000000000"},
      {-0.0, 1, "0"},
      {-1, 17, "-1.0000000000000000"},
      {0.1, 17, "0.10000000000000001"},
      {123456789012345680000.0, 17, "1.2345678901234568e+20"},
      {1e21, 3, "1.00e+21"},
      {1.5e-7, 17, "1.4999999999999999e-7"},
      {1e-6, 17, "9.9999999999999995e-7"},
      {0.000001234, 17, "0.0000012340000000000000"},
      {5e-324, 17, "4.9406564584124654e-324"},
      {1.7976931348623157e308, 1, "2e+308"},
      {100, 1, "1e+2"},
      {100, 3, "100"},
      {9007199254740992.0, 17, "9007199254740992.0"},
      {0.00006295018829405308, 17, "0.000062950188294053078"},
      {4.35, 17, "4.3499999999999996"},
      {2.5, 1, "3"},  // an exact half rounds away from zero
      {-2.5, 1, "-3"},
      {0.125, 2, "0.13"},
      {std::nan(""), 17, "NaN"},
      {-INF, 17, "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberToPrecision(c.v, c.p), c.text) << c.v << " p=" << c.p;
}

TEST(JsNumberTest, ParseNumberIsStrict) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"0", true, 0},          {"-1", true, -1},          {"+2.5", true, 2.5},   {".5", true, 0.5},
      {"5.", true, 5},         {"1e3", true, 1000},       {"1E-3", true, 0.001}, {"4294967296", true, 4294967296.0},
      {"Infinity", true, INF}, {"-Infinity", true, -INF}, {"", false, 0},        {"-", false, 0},
      {".", false, 0},         {"1e", false, 0},          {"1e+", false, 0},     {" 1", false, 0},
      {"1 ", false, 0},        {"0x10", false, 0},        {"1,5", false, 0},     {"inf", false, 0},
      {"nan", false, 0},       {"--1", false, 0},         {"1e5x", false, 0},
  };
  for (const auto& c : cases) {
    // A marker value: for refused text it must still be there afterwards, which proves that *out
    // was left untouched.
    double v = -12345;
    EXPECT_EQ(parseNumber(c.text, &v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : -12345) << c.text;
  }
  // NaN stands outside the table because it compares unequal to itself, so EXPECT_EQ would fail on
  // it.
  double v = 0;
  EXPECT_TRUE(parseNumber("NaN", &v));
  EXPECT_TRUE(std::isnan(v));
  // These are all digits and well formed; it is the limit of 1024 characters that refuses them.
  EXPECT_FALSE(parseNumber(std::string(2000, '1'), &v));
}

TEST(JsNumberTest, BitPatterns) {
  EXPECT_EQ(doubleBitsHex(1.0), "3ff0000000000000");
  // Compared as text because -0.0 == 0.0 holds for doubles and would hide a lost sign bit.
  EXPECT_EQ(doubleBitsHex(-0.0), "8000000000000000");
  EXPECT_EQ(doubleBitsHex(5e-324), "0000000000000001");
  EXPECT_EQ(doubleFromBits(0x400921fb54442d18ull), 3.141592653589793);
}

}  // namespace
}  // namespace korvath::sim
