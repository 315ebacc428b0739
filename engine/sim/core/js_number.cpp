/*
 * Converts between doubles, 32-bit integers and text with the results JavaScript gives. Number
 * output starts from the exact decimal expansion of the value, which is rounded to a digit count
 * and then laid out in fixed or exponent form; numberToString searches for the smallest count that
 * reads back as the same double, while numberToPrecision is told the count. Hashing of UTF-8 text
 * first decodes it to UTF-16, so the hash runs over code units. The functions share no state.
 */
#include "sim/core/js_number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvath::sim {
namespace {

// The exact decimal expansion of a finite, non-zero |v|: significant digits (no leading zero)
// and the decimal exponent of the first one. A binary64 value has at most 767 significant
// digits; printf with this precision prints them all exactly on every C library we target.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal exactDecimal(double a) {
  // "%.780e" prints 781 digits, a point and an exponent such as e-324, under 790 characters, so
  // 820 leaves room for the terminator.
  char buf[820];
  std::snprintf(buf, sizeof buf, "%.780e", a);
  Decimal d;
  const char* p = buf;
  // Keeps the digits and skips the point. For 0.5 the text is 5.000...e-01, which ends up as
  // digits "5" and exponent -1.
  while (*p && *p != 'e') {
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
    ++p;
  }
  d.exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// How an exact half is rounded: 2.5 to one digit gives 3 with UP and 2 with EVEN. Signs are
// handled by the callers, so UP means away from zero.
enum class Tie { UP, EVEN };

// d rounded to exactly p significant digits (p >= 1), ties resolved as asked.
Decimal roundDecimal(const Decimal& d, int p, Tie tie) {
  Decimal r;
  r.exponent = d.exponent;
  const std::size_t n = static_cast<std::size_t>(p);
  if (d.digits.size() <= n) {
    r.digits = d.digits;
    // Callers index and split by p, so short expansions are padded: "25" at p = 4 becomes "2500".
    r.digits.append(n - d.digits.size(), '0');
    return r;
  }
  r.digits = d.digits.substr(0, n);
  const char first = d.digits[n];
  bool up;
  if (first > '5') {
    up = true;
  } else if (first < '5') {
    up = false;
  } else {
    // Trailing zeros were stripped, so anything after the 5 means above the half.
    const bool exactHalf = d.digits.size() == n + 1;
    up = !exactHalf || tie == Tie::UP || ((r.digits.back() - '0') % 2 == 1);
  }
  if (up) {
    int i = p - 1;
    while (i >= 0 && r.digits[i] == '9') r.digits[i--] = '0';
    if (i >= 0) {
      ++r.digits[i];
    } else {
      // All digits were nines and are now zeros. 9.99 at p = 2 goes from "99" to "00", then "100",
      // then "10", with the exponent raised from 0 to 1.
      r.digits.insert(r.digits.begin(), '1');
      r.digits.pop_back();
      ++r.exponent;
    }
  }
  return r;
}

double readDecimal(const std::string& digits, int exponent) {
  std::string text = digits.substr(0, 1);
  if (digits.size() > 1) text += "." + digits.substr(1);
  text += "e" + std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr);
}

// Steps a p-digit significand by one unit in its last place; false when the step changes the
// digit count (those values have fewer digits and were tried at a smaller p already).
bool stepDigits(std::string& digits, int delta) {
  int i = static_cast<int>(digits.size()) - 1;
  if (delta > 0) {
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) return false;
    ++digits[i];
  } else {
    while (i >= 0 && digits[i] == '0') digits[i--] = '9';
    if (i < 0) return false;
    --digits[i];
    // A borrow that reaches the front loses a digit: "100" becomes "099", which is refused.
    if (digits[0] == '0') return false;
  }
  return true;
}

std::string stripZeros(std::string digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

void appendExponent(std::string& out, int e) {
  out += 'e';
  out += e >= 0 ? '+' : '-';
  out += std::to_string(e >= 0 ? e : -e);
}

}  // namespace

std::int32_t toInt32(double v) { return asInt32(toUint32(v)); }

std::uint32_t toUint32(double v) {
  // Casting a double outside the target's range to an integer is undefined in C++, so the value is
  // first reduced to the 32-bit range. For -3.9: trunc gives -3, fmod keeps -3, and adding 2^32
  // gives 4294967293.
  if (!std::isfinite(v)) return 0;
  // fmod is exact; the remainder of an integral value is integral and below 2^32 in magnitude.
  double m = std::fmod(std::trunc(v), TWO_POW_32);
  if (m < 0) m += TWO_POW_32;
  return static_cast<std::uint32_t>(m);
}

// fmod keeps the sign of a, hence the added b; the outer fmod takes b off again when the inner
// result was not negative. For b = 3, a = -5 goes -2, 1, 1 and a = 5 goes 2, 5, 2.
double nonNegMod(double a, double b) { return std::fmod(std::fmod(a, b) + b, b); }

std::uint32_t fnv1a32(std::u16string_view text) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : text) {
    // A code unit is mixed in whole, not byte by byte, so beyond ASCII the result differs from
    // FNV-1a over the UTF-8 bytes.
    h ^= static_cast<std::uint32_t>(c);
    h *= 16777619u;
  }
  return h;
}

std::uint32_t fnv1a32Utf8(std::string_view utf8) { return fnv1a32(utf8ToUtf16(utf8)); }

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: a sequence never yields more units than it has bytes, four bytes giving
  // at most two.
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int need;
    std::uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms. The narrowed
    // second-byte ranges below do the same after E0 and F0, keep surrogates out after ED, and stop
    // at U+10FFFF after F4.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      const unsigned char lower = k == 0 ? lo : 0x80, upper = k == 0 ? hi : 0xBF;
      if (j >= n || byte(j) < lower || byte(j) > upper) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (byte(j) & 0x3F);
    }
    if (!ok) {
      // The maximal valid prefix becomes one replacement; the offending byte is read again.
      out.push_back(0xFFFD);
      // j is at least i + 1, so the loop advances even when the second byte is the bad one.
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
      // give 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return out;
}

std::string numberToString(double v) {
  if (std::isnan(v)) return "NaN";
  if (v == 0) return "0";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  const double a = std::fabs(v);
  const Decimal exact = exactDecimal(a);
  Decimal best;
  // Going up from one digit makes the first hit the shortest. 17 digits identify any binary64
  // value, so the loop ends with best set.
  for (int p = 1; p <= 17; ++p) {
    Decimal c = roundDecimal(exact, p, Tie::EVEN);
    const double back = readDecimal(c.digits, c.exponent);
    if (back == a) {
      best = c;
      break;
    }
    // The nearest p-digit value misses; the neighbour on the other side of a may still hit.
    Decimal other = c;
    if (stepDigits(other.digits, back < a ? 1 : -1) && readDecimal(other.digits, other.exponent) == a) {
      best = other;
      break;
    }
  }
  const std::string digits = stripZeros(best.digits);
  const int k = static_cast<int>(digits.size());
  // n is where the decimal point falls, counted from the first digit: 100 has digits "1" and n =
  // 3, 4.35 has n = 1, and 1e-7 has n = -6, which is just past the fixed layout.
  const int n = best.exponent + 1;
  std::string out = v < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    appendExponent(out, n - 1);
  }
  return out;
}

std::string numberToPrecision(double v, int p) {
  if (p < 1) p = 1;
  if (p > 100) p = 100;
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  std::string out = v < 0 ? "-" : "";
  Decimal d;
  if (v == 0) {
    d.digits.assign(static_cast<std::size_t>(p), '0');
    d.exponent = 0;
  } else {
    d = roundDecimal(exactDecimal(std::fabs(v)), p, Tie::UP);
  }
  // Read after rounding, since a carry can change the layout: 9.96 at p = 2 becomes "10" with
  // exponent 1 and prints as "10".
  const int e = d.exponent;
  if (e < -6 || e >= p) {
    out += d.digits.substr(0, 1);
    if (p > 1) out += "." + d.digits.substr(1);
    appendExponent(out, e);
  } else if (e == p - 1) {
    out += d.digits;
  } else if (e >= 0) {
    out += d.digits.substr(0, static_cast<std::size_t>(e + 1)) + "." + d.digits.substr(static_cast<std::size_t>(e + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-(e + 1)), '0');
    out += d.digits;
  }
  return out;
}

std::uint64_t doubleBits(double v) {
  std::uint64_t bits;
  // Copying the bytes is defined behaviour, whereas reading a double through an integer pointer is
  // not.
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

double doubleFromBits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string doubleBitsHex(double v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(doubleBits(v)));
  return buf;
}

bool parseNumber(std::string_view text, double* out) {
  constexpr std::size_t MAX_LITERAL = 1024;
  if (text.empty() || text.size() > MAX_LITERAL) return false;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    ++i;
  }
  const std::string_view body = text.substr(i);
  if (body == "Infinity") {
    *out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // Compared with the whole text, unlike "Infinity" above, so a signed NaN is refused.
  if (text == "NaN") {
    *out = std::nan("");
    return true;
  }
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++intDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (intDigits + fracDigits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  // The grammar is checked by hand above because strtod alone would also take blanks, hex and
  // "inf". It needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  *out = std::strtod(copy.c_str(), nullptr);
  return true;
}

}  // namespace korvath::sim
