// The deterministic math as a command line, for comparing builds:
//   `korvath-sim det FUNCTION ARGS...` prints one value with 17 significant digits and its 64-bit
//   pattern (arguments in the function's own order: sin X, cos X, atan2 Y X, hypot X Y, round X).
//   `korvath-sim det-corpus` prints hashes of the bit patterns of detSin, detCos, detAtan2 and
//   detHypot over a fixed corpus, then a few named samples.
// Output is byte-identical on every build of the engine; any difference is a determinism fault.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "sim/core/det_math.h"
#include "sim/core/js_number.h"
#include "sim/core/rounding.h"

namespace korvath::tools {
namespace {

using sim::doubleBits;
using sim::doubleFromBits;

std::string describe(double v) { return sim::numberToPrecision(v, 17) + " " + sim::doubleBitsHex(v); }

int detCommand(const std::vector<std::string>& args) {
  static const char* USAGE = "usage: korvath-sim det sin X | cos X | atan2 Y X | hypot X Y | round X\n";
  if (args.empty()) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string& fn = args[0];
  const std::size_t arity = (fn == "atan2" || fn == "hypot") ? 2 : 1;
  if (fn != "sin" && fn != "cos" && fn != "atan2" && fn != "hypot" && fn != "round") {
    std::fprintf(stderr, "korvath-sim det: unknown function '%s'\n%s", fn.c_str(), USAGE);
    return 2;
  }
  if (args.size() != arity + 1) {
    std::fprintf(stderr, "korvath-sim det %s: expects %zu argument(s)\n%s", fn.c_str(), arity, USAGE);
    return 2;
  }
  double a[2] = {0, 0};
  for (std::size_t i = 0; i < arity; ++i) {
    if (!sim::parseNumber(args[i + 1], &a[i])) {
      std::fprintf(stderr, "korvath-sim det %s: '%s' is not a number\n", fn.c_str(), args[i + 1].c_str());
      return 2;
    }
  }
  double r;
  if (fn == "sin") {
    r = sim::detSin(a[0]);
  } else if (fn == "cos") {
    r = sim::detCos(a[0]);
  } else if (fn == "atan2") {
    r = sim::detAtan2(a[0], a[1]);
  } else if (fn == "hypot") {
    r = sim::detHypot(a[0], a[1]);
  } else {
    r = sim::detRound(a[0]);
  }
  std::printf("%s\n", describe(r).c_str());
  return 0;
}

// 64-bit FNV-1a over the little-endian bytes of bit patterns.
struct Hash64 {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(double v) {
    std::uint64_t bits = doubleBits(v);
    for (int i = 0; i < 8; ++i) {
      h ^= bits & 0xff;
      h *= 0x100000001b3ull;
      bits >>= 8;
    }
  }
};

// xorshift64: the corpus generator (integer arithmetic only, the same on every build).
struct Xorshift64 {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Uniform in [-range, range).
  double symmetric(double range) {
    return (static_cast<double>(next() >> 11) / 9007199254740992.0 * 2.0 - 1.0) * range;
  }
};

// One-argument inputs: uniform ranges inside and beyond the stepwise reduction, the neighbourhood of
// multiples of pi/2, arbitrary bit patterns (subnormals, NaN payloads, infinities) and edge values.
std::vector<double> singleInputs() {
  std::vector<double> xs;
  Xorshift64 rng{0x2545F4914F6CDD1Dull};
  for (double range : {0.7853981633974483, 2.5, 10.0, 1000.0, 823549.0, 1e6, 1e9, 1e15, 1e300}) {
    for (int i = 0; i < 6000; ++i) xs.push_back(rng.symmetric(range));
  }
  for (int n = -2000; n <= 2000; ++n) {
    const std::uint64_t m = doubleBits(n * sim::DET_PI_2);
    for (int d = -3; d <= 3; ++d)
      xs.push_back(doubleFromBits(m + static_cast<std::uint64_t>(static_cast<std::int64_t>(d))));
  }
  for (int i = 0; i < 20000; ++i) xs.push_back(doubleFromBits(rng.next()));
  const double edges[] = {0.0,
                          -0.0,
                          5e-324,
                          -5e-324,
                          doubleFromBits(0x000fffffffffffffull),
                          -doubleFromBits(0x000fffffffffffffull),
                          2.2250738585072014e-308,
                          1.7976931348623157e308,
                          -1.7976931348623157e308,
                          doubleFromBits(0x7ff0000000000000ull),
                          doubleFromBits(0xfff0000000000000ull),
                          doubleFromBits(0x7ff8000000000000ull),
                          doubleFromBits(0xfff8000000000000ull),
                          doubleFromBits(0x7ff0000000000001ull),
                          doubleFromBits(0x3e40000000000000ull),  // 2^-27
                          doubleFromBits(0x3e20000000000000ull),  // 2^-29
                          0.4375,
                          0.6875,
                          1.1875,
                          2.4375,
                          0.7853981633974483,
                          2.356194490192345,
                          3.141592653589793,
                          1.5707963267948966,
                          doubleFromBits(0x413921fb00000000ull),   // about 2^19 * pi/2
                          doubleFromBits(0x4410000000000000ull)};  // 2^66
  for (double e : edges) {
    for (int d = -2; d <= 2; ++d) {
      const std::uint64_t b = doubleBits(e) + static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
      xs.push_back(doubleFromBits(b));
      xs.push_back(-doubleFromBits(b));
    }
  }
  return xs;
}

int detCorpusCommand(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fputs("usage: korvath-sim det-corpus\n", stderr);
    return 2;
  }
  const std::vector<double> xs = singleInputs();
  Hash64 sinHash, cosHash, atan2Hash, hypotHash, all;
  for (double x : xs) {
    const double s = sim::detSin(x), c = sim::detCos(x);
    sinHash.add(s);
    cosHash.add(c);
    all.add(s);
    all.add(c);
  }
  // Pairs: every edge-ish value against every other from a small set, then pairs of the corpus.
  std::size_t pairs = 0;
  const std::size_t small = 160;
  for (std::size_t i = 0; i < small; ++i) {
    for (std::size_t j = 0; j < small; ++j) {
      const double y = xs[xs.size() - 1 - i], x = xs[xs.size() - 1 - j];
      const double a = sim::detAtan2(y, x), h = sim::detHypot(x, y);
      atan2Hash.add(a);
      hypotHash.add(h);
      all.add(a);
      all.add(h);
      ++pairs;
    }
  }
  for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
    const double a = sim::detAtan2(xs[i], xs[i + 1]), h = sim::detHypot(xs[i], xs[i + 1]);
    atan2Hash.add(a);
    hypotHash.add(h);
    all.add(a);
    all.add(h);
    ++pairs;
  }
  std::printf("inputs %zu single, %zu pairs\n", xs.size(), pairs);
  std::printf("sin %016llx\n", static_cast<unsigned long long>(sinHash.h));
  std::printf("cos %016llx\n", static_cast<unsigned long long>(cosHash.h));
  std::printf("atan2 %016llx\n", static_cast<unsigned long long>(atan2Hash.h));
  std::printf("hypot %016llx\n", static_cast<unsigned long long>(hypotHash.h));
  std::printf("all %016llx\n", static_cast<unsigned long long>(all.h));
  const struct {
    const char* name;
    double value;
  } samples[] = {
      {"sin(pi)", sim::detSin(sim::DET_PI)},
      {"cos(pi/2)", sim::detCos(sim::DET_PI_2)},
      {"sin(1)", sim::detSin(1)},
      {"cos(1e6)", sim::detCos(1e6)},
      {"sin(1e22)", sim::detSin(1e22)},
      {"atan2(1,1)", sim::detAtan2(1, 1)},
      {"atan2(-0,-1)", sim::detAtan2(-0.0, -1)},
      {"atan2(1,0)", sim::detAtan2(1, 0)},
      {"atan2(-1,-1e-300)", sim::detAtan2(-1, -1e-300)},
      {"hypot(3,4)", sim::detHypot(3, 4)},
      {"distSq(0.1,0.2,0.3,0.7)", sim::detDistSq(0.1, 0.2, 0.3, 0.7)},
      {"round(-0.5)", sim::detRound(-0.5)},
      {"round(0.49999999999999994)", sim::detRound(0.49999999999999994)},
  };
  for (const auto& s : samples) std::printf("%s = %s\n", s.name, describe(s.value).c_str());
  return 0;
}

const SimCommand detRegistration("det", "sin X | cos X | atan2 Y X | hypot X Y | round X", detCommand);
const SimCommand corpusRegistration("det-corpus", "", detCorpusCommand);

}  // namespace
}  // namespace korvath::tools
