// World queries over 1,000 and 10,000 entities. The "per_entity" counter is the time per entity
// of the world in seconds with an SI prefix ("12.3n" is 12.3 ns); every entity counts, including
// those the query skips.
#include <benchmark/benchmark.h>

#include "world_bench_fixture.h"

namespace {

using korvath::bench::cachedQuery;
using korvath::bench::fillWorld;
using korvath::bench::fullIteration;
using korvath::bench::pairQuery;

void perEntity(benchmark::State& state, int n) {
  state.counters["per_entity"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PairQueryReusedList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  korvath::sim::MatchContext ctx;
  korvath::sim::World world(ctx);
  fillWorld(world, n);
  std::vector<korvath::sim::Entity*> out;
  for (auto _ : state) benchmark::DoNotOptimize(pairQuery(world, out));
  perEntity(state, n);
}

void BM_CachedQueryWithLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  korvath::sim::MatchContext ctx;
  korvath::sim::World world(ctx);
  fillWorld(world, n);
  for (auto _ : state) benchmark::DoNotOptimize(cachedQuery(world));
  perEntity(state, n);
}

void BM_FullIteration(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  korvath::sim::MatchContext ctx;
  korvath::sim::World world(ctx);
  fillWorld(world, n);
  for (auto _ : state) benchmark::DoNotOptimize(fullIteration(world));
  perEntity(state, n);
}

BENCHMARK(BM_PairQueryReusedList)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CachedQueryWithLookup)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FullIteration)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
