// Map file reading and writing, and the derived data a match start needs: the largest classic
// map (192 x 192, eight seats, cliffs and ramps) read, described, written, its bridges derived
// and its drawing heights built. (A map of the largest size the reader takes is measured with
// bench/make_large_map.mjs and `korvath-sim map info`; see bench/README.md.)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/map/bridges.h"
#include "sim/map/map_info.h"
#include "sim/map/map_serializer.h"
#include "sim/map/terrain_height.h"

namespace {

using namespace korvath::sim;

const std::string& mapText() {
  static const std::string text = [] {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "../client/maps/classic/eightfold_ring.json";
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return text;
}

void BM_ReadPlayMap(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(deserializeMap(mapText()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mapText().size()));
}
BENCHMARK(BM_ReadPlayMap)->Unit(benchmark::kMillisecond);

// What `korvath-sim map info` does: one parse, the seats read from the document, the map built
// from it and described.
void BM_DescribePlayMap(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(describeMapText(mapText()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mapText().size()));
}
BENCHMARK(BM_DescribePlayMap)->Unit(benchmark::kMillisecond);

void BM_WritePlayMap(benchmark::State& state) {
  LoadedMap m = deserializeMap(mapText());
  for (auto _ : state)
    benchmark::DoNotOptimize(serializeMap(m.tileMap, m.meta, m.content, m.spawns, m.extras));
}
BENCHMARK(BM_WritePlayMap)->Unit(benchmark::kMillisecond);

void BM_DeriveBridges(benchmark::State& state) {
  LoadedMap m = deserializeMap(mapText());
  for (auto _ : state) benchmark::DoNotOptimize(deriveBridgeLocations(m.tileMap));
}
BENCHMARK(BM_DeriveBridges)->Unit(benchmark::kMillisecond);

void BM_BuildTerrainHeight(benchmark::State& state) {
  LoadedMap m = deserializeMap(mapText());
  for (auto _ : state) {
    m.tileMap.invalidateTerrainHeight();
    benchmark::DoNotOptimize(m.tileMap.terrainHeight().cornerHeightData());
  }
}
BENCHMARK(BM_BuildTerrainHeight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
