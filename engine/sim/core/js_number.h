// Integer and number helpers with the exact semantics of JavaScript numbers: 32-bit wrap-around
// conversions, the 32-bit multiply, unsigned right shift, non-negative modulo, FNV-1a over UTF-16
// code units and the shortest round-trip number-to-text conversion.
//
// Simulation code that needs wrap-around reaches it through these helpers, never through casts
// whose result C++ leaves undefined or implementation-defined. Every function is total: NaN,
// the infinities, -0 and out-of-range values all have a defined result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvath::sim {

inline constexpr double TWO_POW_32 = 4294967296.0;

// The value truncated toward zero and wrapped modulo 2^32 into [-2^31, 2^31); NaN and the
// infinities give 0.
std::int32_t toInt32(double v);
// The same 32 bits read as unsigned.
std::uint32_t toUint32(double v);

// Two's-complement reinterpretation between the signed and unsigned 32-bit forms.
constexpr std::int32_t asInt32(std::uint32_t u) {
  return u < 0x80000000u ? static_cast<std::int32_t>(u) : static_cast<std::int32_t>(u - 0x80000000u) - 0x7fffffff - 1;
}
constexpr std::uint32_t asUint32(std::int32_t s) { return static_cast<std::uint32_t>(s); }

// The low 32 bits of an exact 64-bit integer, as signed.
constexpr std::int32_t wrapInt32(std::int64_t v) { return asInt32(static_cast<std::uint32_t>(v)); }

// The low 32 bits of the exact product a * b, as signed (JavaScript's Math.imul).
constexpr std::int32_t imul32(std::int32_t a, std::int32_t b) { return asInt32(asUint32(a) * asUint32(b)); }

// Left shift with wrap-around: the low 32 bits of a * 2^(n mod 32), as signed.
constexpr std::int32_t shl32(std::int32_t a, int n) { return asInt32(asUint32(a) << (n & 31)); }

// Arithmetic (sign-propagating) right shift by n mod 32, defined for negative values.
constexpr std::int32_t sar32(std::int32_t a, int n) {
  const int k = n & 31;
  const std::uint32_t u = asUint32(a) >> k;
  // Fill the vacated high bits with the sign bit.
  const std::uint32_t fill = (a < 0 && k != 0) ? ~(0xffffffffu >> k) : 0u;
  return asInt32(u | fill);
}

// Unsigned (zero-filling) right shift by n mod 32 (JavaScript's `>>>`).
constexpr std::uint32_t ushr32(std::int32_t a, int n) { return asUint32(a) >> (n & 31); }
inline std::uint32_t ushr32(double v, int n) { return toUint32(v) >> (n & 31); }

// The remainder of a / b taken into [0, |b|): ((a % b) + b) % b with JavaScript's `%`
// (the sign of the dividend). b == 0 or a non-finite a gives NaN.
double nonNegMod(double a, double b);
// The integer form; b must not be 0 (0 is returned for b == 0).
constexpr std::int64_t nonNegMod(std::int64_t a, std::int64_t b) {
  if (b == 0) return 0;
  const std::int64_t r = a % b;
  return r < 0 ? (b < 0 ? r - b : r + b) : r;
}

// FNV-1a over UTF-16 code units (offset basis 2166136261, prime 16777619, each step keeping the
// low 32 bits), as JavaScript computes it over a string's char codes.
std::uint32_t fnv1a32(std::u16string_view text);
// The same hash over the UTF-16 code units of UTF-8 text. Malformed UTF-8 bytes count as
// U+FFFD, as a UTF-8 decoder with replacement would deliver them.
std::uint32_t fnv1a32Utf8(std::string_view utf8);

// UTF-8 to UTF-16 code units, malformed sequences replaced by U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

// The shortest text that reads back as the same number, laid out as JavaScript's
// Number.prototype.toString does ("0.1", "1e+21", "-5e-7", "NaN", "-Infinity"; -0 gives "0").
std::string numberToString(double v);

// The value with p significant digits, laid out as JavaScript's Number.prototype.toPrecision(p)
// does (1 <= p <= 100; other p are clamped).
std::string numberToPrecision(double v, int p);

// The 64-bit pattern of a double, as 16 lower-case hexadecimal digits.
std::string doubleBitsHex(double v);
std::uint64_t doubleBits(double v);
double doubleFromBits(std::uint64_t bits);

// Strict reading of a JavaScript-style number literal: optional sign, decimal digits with an
// optional fraction and exponent, or "Infinity" / "NaN". No surrounding blanks, no hex, no
// trailing junk. Returns false (leaving *out untouched) when text is not such a literal.
bool parseNumber(std::string_view text, double* out);

}  // namespace korvath::sim
