// What the hand-timed benchmark programs share, natively and under node: a count of every heap
// allocation of the program, a millisecond clock, and a series of samples with its mean,
// percentiles and maximum.
//
// The header replaces the global operator new and delete, which a program may do only once: include
// it from the one source file of a benchmark program, never from a library or a second file.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace korvath::bench {

// Heap allocations made so far by the whole program.
inline std::atomic<long long> g_allocations{0};

}  // namespace korvath::bench

void* operator new(std::size_t n) {
  korvath::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace korvath::bench {

// Milliseconds since the first call (natively) or since the page started (under node).
inline double nowMs() {
#ifdef __EMSCRIPTEN__
  return emscripten_get_now();
#else
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point t0 = Clock::now();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
#endif
}

struct Stats {
  std::vector<double> v;
  void add(double x) { v.push_back(x); }
  double sum() const {
    double s = 0;
    for (double x : v) s += x;
    return s;
  }
  double mean() const { return v.empty() ? 0 : sum() / static_cast<double>(v.size()); }
  // The sample at fraction p of the sorted series (p = 0.99: the 99th percentile).
  double pct(double p) const {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::stable_sort(s.begin(), s.end());
    const std::size_t i = std::min(s.size() - 1, static_cast<std::size_t>(p * static_cast<double>(s.size())));
    return s[i];
  }
  double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

}  // namespace korvath::bench
