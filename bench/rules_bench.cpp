// Rule-table lookups on the hot path: a definition hit, with and without installed overrides,
// and a cached footprint. Reports nanoseconds per lookup.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "rules/building_defs.h"
#include "rules/def_overrides.h"
#include "rules/unit_defs.h"

namespace {

using namespace korvath::rules;

// The loops step through these with `i++ & 7`, which wraps only because there are exactly eight
// ids; changing the count means changing the mask in each loop.
const char* const IDS[] = {"dwarf_miner", "goblin_carnival_sapper", "undead_merchant_ship", "creep_wolf",
                           "high_elf_dragon", "merc_runic_eye", "ratmen_clanrat", "human_knight"};

void BM_GetUnitDef(benchmark::State& state) {
  // The override layer is process-wide state, so it is emptied here to keep each lookup on the
  // plain table branch.
  clearDefOverrides();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(getUnitDef(IDS[i++ & 7]));
}
BENCHMARK(BM_GetUnitDef);

void BM_GetUnitDefWithOverrides(benchmark::State& state) {
  // Two of the looked-up ids, dwarf_miner and ratmen_clanrat, have entries here and are answered
  // from the memo after their first resolve. The other six miss both memo and entries and fall
  // back to the table.
  installDefOverrides(nlohmann::json::parse(R"({"units":[{"id":"dwarf_miner","patch":{"hp":50}},
      {"id":"ratmen_clanrat","patch":{"speed":3}},{"id":"dwarf_mole","baseId":"dwarf_miner","patch":{}}]})"));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(getUnitDef(IDS[i++ & 7]));
  // Without this, benchmarks that run later in the same process would see the patched units.
  clearDefOverrides();
}
BENCHMARK(BM_GetUnitDefWithOverrides);

void BM_GetBuildingDef(benchmark::State& state) {
  // Four ids, matching the `& 3` mask below.
  const char* const ids[] = {"dwarf_town_hall", "undead_oil_rig", "neutral_item_shop", "ancient_runestone"};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(getBuildingDef(ids[i++ & 3]));
}
BENCHMARK(BM_GetBuildingDef);

void BM_UnitFootprint(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(getUnitFootprintById(IDS[i++ & 7]));
}
BENCHMARK(BM_UnitFootprint);

}  // namespace

BENCHMARK_MAIN();
