// Cost of one fog-of-war update of a viewer allied with everyone (every revealer counts): 1,000
// units on a 256 × 256 map, by day and at full night, plus the chamfer distance field alone.
#include <benchmark/benchmark.h>

#include "sim/core/match_context.h"
#include "sim/core/snapshot_fixture.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/systems/day_night.h"
#include "sim/systems/fog_of_war.h"

namespace {

using namespace korvath::sim;

void fogUpdate(benchmark::State& state) {
  MatchContext ctx;
  MatchContextScope scope(ctx);
  World world(ctx);
  buildCrowdFixture(world, static_cast<int>(state.range(0)), 256);
  TileMap map(256, 256);
  FogOfWar fog(256, 256);
  DayNightCycle cycle;
  cycle.update(state.range(1) ? 3000 : 0);
  FogOfWarOptions options;
  options.isAllied = [](int, int) { return true; };
  auto& sys = world.emplaceSystem<FogOfWarSystem>(0, fog, map, cycle, 0, options);
  for (auto _ : state) {
    sys.recompute();
    benchmark::DoNotOptimize(fog.stateVersion);
  }
}
BENCHMARK(fogUpdate)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMicrosecond);

void distanceField(benchmark::State& state) {
  FogOfWar fog(256, 256);
  fog.reveal(128, 128, 10);
  for (auto _ : state) {
    fog.updateVisibleDistanceField();
    benchmark::DoNotOptimize(fog.getVisibleDistance(0, 0));
  }
}
BENCHMARK(distanceField)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
