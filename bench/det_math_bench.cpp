// Cost of the deterministic trigonometry against the C library's functions, per call, over
// 4096 prepared arguments (so the loop measures the functions, not argument generation).
// Ranges: "small" |x| <= pi (the common case: headings and angles), "medium" |x| <= 1e5 (the
// stepwise reduction by pi/2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/core/det_math.h"

namespace {

// Compares deterministic math functions with their C library counterparts, call for call. Each
// pair of benchmarks loops over the same prepared arguments, so their times can be set side by
// side. The argument vectors are filled from fixed seeds on first use and then kept, which leaves
// the generation out of later passes. The function under test is a template argument, and the item
// count is calls, not passes over the vector.
std::vector<double> arguments(double range, std::uint64_t seed) {
  std::vector<double> xs(4096);
  for (double& x : xs) {
    // The seed must not be zero: these shifts turn zero into zero, and all arguments would equal
    // -range.
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^53 gives a value from
    // 0 up to but not including 1, which is then stretched to -range up to range; 0.75 becomes
    // half of range.
    x = (static_cast<double>(seed >> 11) / 9007199254740992.0 * 2.0 - 1.0) * range;
  }
  return xs;
}

const std::vector<double>& small() {
  static const std::vector<double> xs = arguments(3.141592653589793, 1);
  return xs;
}
const std::vector<double>& medium() {
  static const std::vector<double> xs = arguments(1e5, 2);
  return xs;
}
const std::vector<double>& other() {
  static const std::vector<double> xs = arguments(100.0, 3);
  return xs;
}

template <double (*F)(double)>
void unary(benchmark::State& state, const std::vector<double>& xs) {
  for (auto _ : state) {
    for (double x : xs) benchmark::DoNotOptimize(F(x));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(xs.size()));
}

// Both vectors hold 4,096 values, so one index serves both. The first argument lies within pi of
// zero, the second within 100.
template <double (*F)(double, double)>
void binary(benchmark::State& state) {
  const std::vector<double>& ys = small();
  const std::vector<double>& xs = other();
  for (auto _ : state) {
    for (std::size_t i = 0; i < xs.size(); ++i) benchmark::DoNotOptimize(F(ys[i], xs[i]));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(xs.size()));
}

// The standard functions are overloaded, so their bare names do not suit a template argument;
// these wrappers fix the double signature.
double libSin(double x) { return std::sin(x); }
double libCos(double x) { return std::cos(x); }
double libAtan2(double y, double x) { return std::atan2(y, x); }
double libHypot(double x, double y) { return std::hypot(x, y); }

void BM_detSin_small(benchmark::State& s) { unary<korvath::sim::detSin>(s, small()); }
void BM_libSin_small(benchmark::State& s) { unary<libSin>(s, small()); }
void BM_detSin_medium(benchmark::State& s) { unary<korvath::sim::detSin>(s, medium()); }
void BM_libSin_medium(benchmark::State& s) { unary<libSin>(s, medium()); }
void BM_detCos_small(benchmark::State& s) { unary<korvath::sim::detCos>(s, small()); }
void BM_libCos_small(benchmark::State& s) { unary<libCos>(s, small()); }
void BM_detAtan2(benchmark::State& s) { binary<korvath::sim::detAtan2>(s); }
void BM_libAtan2(benchmark::State& s) { binary<libAtan2>(s); }
void BM_detHypot(benchmark::State& s) { binary<korvath::sim::detHypot>(s); }
void BM_libHypot(benchmark::State& s) { binary<libHypot>(s); }

BENCHMARK(BM_detSin_small);
BENCHMARK(BM_libSin_small);
BENCHMARK(BM_detSin_medium);
BENCHMARK(BM_libSin_medium);
BENCHMARK(BM_detCos_small);
BENCHMARK(BM_libCos_small);
BENCHMARK(BM_detAtan2);
BENCHMARK(BM_libAtan2);
BENCHMARK(BM_detHypot);
BENCHMARK(BM_libHypot);

}  // namespace

BENCHMARK_MAIN();
