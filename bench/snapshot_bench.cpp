// Cost of encoding the render snapshot of a crowd: 1,000 units of eight owners on a 256 × 256
// map (every tenth a building), into a bundle of the default sizes. The encoder reuses its
// buffers and string table, so the loop measures the steady state of one tick.
#include <benchmark/benchmark.h>

#include "sim/core/match_context.h"
#include "sim/core/snapshot.h"
#include "sim/core/snapshot_fixture.h"
#include "sim/core/world.h"

namespace {

using namespace korvath::sim;

void encodeCrowd(benchmark::State& state) {
  MatchContext ctx;
  MatchContextScope scope(ctx);
  World world(ctx);
  buildCrowdFixture(world, static_cast<int>(state.range(0)), 256);
  SnapshotBundle bundle = allocateBundle();
  StringTable strings;
  std::int64_t tick = 0;
  int rows = 0;
  for (auto _ : state) {
    rows = encodeSnapshot(world, bundle, ++tick, strings);
    benchmark::DoNotOptimize(bundle.core().data());
  }
  state.counters["rows"] = rows;
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(encodeCrowd)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void lerpCrowd(benchmark::State& state) {
  MatchContext ctx;
  MatchContextScope scope(ctx);
  World world(ctx);
  buildCrowdFixture(world, 1000, 256);
  MatchSnapshots snaps;
  snaps.encodeAfterUpdate(world);
  snaps.encodeAfterUpdate(world);
  double alpha = 0;
  for (auto _ : state) {
    alpha = alpha > 0.9 ? 0 : alpha + 0.1;
    const SnapshotView v = snaps.renderView(world, alpha, true);
    benchmark::DoNotOptimize(v.buffers[0]);
  }
}
BENCHMARK(lerpCrowd)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
