// The world benchmark of world_bench.cpp in WebAssembly, as a node program with its own timing
// loop (median of 5 runs). Prints one line per workload and size, in nanoseconds per entity.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../world_bench_fixture.h"

namespace {

volatile double sink = 0;

template <class Fn>
void measure(const char* name, int n, Fn fn) {
  const int reps = std::max(50, 2000000 / n);
  for (int i = 0; i < reps / 8; ++i) sink = sink + fn();
  std::vector<double> runs;
  for (int r = 0; r < 5; ++r) {
    const double t0 = emscripten_get_now();
    for (int i = 0; i < reps; ++i) sink = sink + fn();
    runs.push_back((emscripten_get_now() - t0) * 1e6 / (static_cast<double>(reps) * n));
  }
  std::stable_sort(runs.begin(), runs.end());
  std::printf("%-28s %6d entities %8.2f ns/entity (median of 5, %d passes each)\n", name, n, runs[2], reps);
}

}  // namespace

int main() {
  using namespace korvath;
  for (int n : {1000, 10000}) {
    sim::MatchContext ctx;
    sim::World world(ctx);
    bench::fillWorld(world, n);
    std::vector<sim::Entity*> out;
    measure("pair query, reused list", n, [&] { return bench::pairQuery(world, out); });
    measure("cached query with lookup", n, [&] { return bench::cachedQuery(world); });
    measure("full iteration", n, [&] { return bench::fullIteration(world); });
  }
  return 0;
}
