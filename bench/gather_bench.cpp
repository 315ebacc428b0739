// The economy at full stretch: 8 seats of 60 workers each gather on a 256 x 256 map, every seat
// around its own town hall with a gold field of nine tiles, a wood and a stone quarry, 30 workers
// on gold, 20 on lumber and 10 on stone. Movement and gathering run as in a match.
//
// Prints the whole tick (mean, p99 and max in milliseconds over the ticks after warm-up), the
// share of the tick spent in the gather system and in the path work it starts (grid searches,
// flow-field peeks and builds), and per tick the resource searches, path searches and heap
// allocations, then one line `figures {...}` with the same figures for tools. The same program
// runs natively and, built with Emscripten, under node (bench/CMakeLists.txt);
// bench/wasm/gather_side_by_side.mjs runs both and prints them in two columns.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/match_context.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/match/entity_factories.h"
#include "sim/match/match_state.h"
#include "sim/nav/approach_planner.h"
#include "sim/nav/astar.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"
#include "sim/nav/spatial_grid.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/gather/gather_system.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/test_world.h"

#include "bench_support.h"

namespace {

using namespace korvath::sim;
using korvath::bench::g_allocations;
using korvath::bench::nowMs;
using korvath::bench::Stats;

constexpr int SIDE = 256;
constexpr int SEATS = 8;
constexpr int WORKERS = 60;
constexpr int GOLD_WORKERS = 30;
constexpr int LUMBER_WORKERS = 20;
constexpr int WARM_UP = 200;
constexpr int TICKS = 2400;

struct Economy : SystemGrids {
  MatchContext ctx;
  std::unique_ptr<World> world;
  std::unique_ptr<BuildingGrid> buildings;
  GatherSystem* gather = nullptr;
};

struct Race {
  const char* race;
  const char* worker;
};
// Wood elves are left out: they never take lumber from trees.
constexpr Race RACES[SEATS] = {{"dwarf", "dwarf_miner"},
                               {"goblin", "goblin_peon"},
                               {"human", "human_peasant"},
                               {"ratmen", "ratmen_digger"},
                               {"lizardmen", "lizardmen_skink_worker"},
                               {"undead", "undead_ghoul"},
                               {"high_elf", "high_elf_tender"},
                               {"dark_elf", "dark_elf_tender"}};

// Seat i's town hall centre: four columns of 64 tiles, two rows of 128.
TilePoint seatCentre(int i) { return {32 + 64 * (i % 4), 64 + 128 * (i / 4)}; }

void buildEconomy(Economy& b) {
  MatchContextScope scope(b.ctx);
  b.ctx.gameRandom.seed(20270104);
  b.world = std::make_unique<World>(b.ctx);
  auto tiles = std::make_unique<TileMap>(SIDE, SIDE);
  for (int i = 0; i < SEATS; ++i) {
    const TilePoint c = seatCentre(i);
    // Nine gold tiles 12 east of the hall, a wood of 11 x 13 trees 14 to 24 west, a quarry of
    // 4 x 3 stone tiles 14 north.
    for (int y = c.y - 1; y <= c.y + 1; ++y)
      for (int x = c.x + 12; x <= c.x + 14; ++x) tiles->setTile(x, y, Terrain::GOLD);
    for (int y = c.y - 6; y <= c.y + 6; ++y)
      for (int x = c.x - 24; x <= c.x - 14; ++x) tiles->setTile(x, y, Terrain::TREES);
    for (int y = c.y - 16; y <= c.y - 14; ++y)
      for (int x = c.x - 2; x <= c.x + 1; ++x) tiles->setTile(x, y, Terrain::STONE);
  }
  b.buildGrids(*b.world, std::move(tiles));
  b.map->setEventSink([nav = b.nav.get()](std::string_view, int x, int y) { nav->onTerrainChanged(x, y); });
  b.buildings = std::make_unique<BuildingGrid>(SIDE, SIDE);
  for (int i = 0; i < SEATS; ++i) b.players.emplace_back(i, RACES[i].race, i);
  b.world->emplaceSystem<MovementSystem>(1, b.sim);
  b.gather = &b.world->emplaceSystem<GatherSystem>(2, b.sim);
  b.gather->setSearchClock(nowMs);
  b.world->setTimingClock(nowMs);
  b.world->enableSystemTiming(true);

  MatchState s{*b.world, *b.map, *b.nav, *b.ground, *b.naval, *b.flying, *b.spatial, *b.buildings, b.players, "huge"};
  for (int i = 0; i < SEATS; ++i) {
    const TilePoint c = seatCentre(i);
    spawnBuilding(s, std::string(RACES[i].race) + "_town_hall", c.x - 2, c.y - 2, i, true);
    for (int k = 0; k < WORKERS; ++k) {
      const auto id = spawnUnit(s, RACES[i].worker, c.x + (k % 2 == 0 ? 4 : -4), c.y + 4 + k / 12, i);
      Entity* e = id ? b.world->getEntity(*id) : nullptr;
      if (!e) continue;
      if (k < GOLD_WORKERS)
        orderGather(b.sim, *e, c.x + 13, c.y, Terrain::GOLD);
      else if (k < GOLD_WORKERS + LUMBER_WORKERS)
        orderGather(b.sim, *e, c.x - 14, c.y, Terrain::TREES);
      else
        orderGather(b.sim, *e, c.x, c.y - 14, Terrain::STONE);
    }
  }
}

void run() {
  Economy b;
  buildEconomy(b);
  MatchContextScope scope(b.ctx);
  Stats tick, gatherMs, searchMs, movementMs, searches, paths, allocs;
  double totalTick = 0, totalGather = 0, totalSearch = 0, totalMovement = 0;
  for (int t = 0; t < WARM_UP + TICKS; ++t) {
    b.navWorld->astar.resetCounters();
    const long long alloc0 = g_allocations.load();
    const double t0 = nowMs();
    b.world->update(0.05);
    const double ms = nowMs() - t0;
    const long long alloc1 = g_allocations.load();
    const auto rows = b.world->getAndResetSystemTimings();
    if (t < WARM_UP) continue;
    double g = 0, m = 0;
    for (const auto& r : rows) {
      if (r.name == "GatherSystem") g += r.ms;
      if (r.name == "MovementSystem") m += r.ms;
    }
    const auto& st = b.gather->lastTickStats();
    tick.add(ms);
    gatherMs.add(g);
    movementMs.add(m);
    searchMs.add(st.searchMs);
    searches.add(st.resourceSearches);
    paths.add(static_cast<double>(b.navWorld->astar.counters.searches));
    allocs.add(static_cast<double>(alloc1 - alloc0));
    totalTick += ms;
    totalGather += g;
    totalSearch += st.searchMs;
    totalMovement += m;
  }
  int idle = 0, waiting = 0;
  for (Entity* e : b.world->getEntitiesWith({ComponentType::Gatherer})) {
    const std::string& st = e->get<Gatherer>()->state;
    idle += st == "idle";
    waiting += st == "waiting_at_mine";
  }
  double gold = 0, lumber = 0, stone = 0;
  for (const Player& p : b.players) {
    gold += p.resources.gold;
    lumber += p.resources.lumber;
    stone += p.resources.stone;
  }
  std::printf("== economy, %d seats x %d workers on %d x %d: %d ticks after %d of warm-up\n", SEATS, WORKERS, SIDE,
              SIDE, TICKS, WARM_UP);
  std::printf("  delivered: gold %.0f, lumber %.0f, stone %.0f; at the end %d workers idle, %d waiting at a mine\n",
              gold, lumber, stone, idle, waiting);
  auto ms = [](const char* what, const Stats& s) {
    std::printf("  %-26s mean %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, s.mean(), s.pct(0.99), s.max());
  };
  ms("whole tick", tick);
  ms("GatherSystem", gatherMs);
  ms("  its path work", searchMs);
  ms("MovementSystem", movementMs);
  const double share = totalTick > 0 ? 100.0 / totalTick : 0;
  std::printf("  share of the tick: gathering %.1f %%, its path work %.1f %%, movement %.1f %%\n", totalGather * share,
              totalSearch * share, totalMovement * share);
  auto line = [](const char* what, const Stats& s) {
    std::printf("  %-26s mean %9.2f   p99 %9.1f   max %9.1f  per tick\n", what, s.mean(), s.pct(0.99), s.max());
  };
  line("resource searches", searches);
  line("path searches (all)", paths);
  line("heap allocations", allocs);
  std::printf(
      "figures {\"tickMean\":%.4f,\"tickP99\":%.4f,\"tickMax\":%.4f,\"gatherMean\":%.4f,\"gatherP99\":%.4f,"
      "\"gatherShare\":%.2f,\"searchShare\":%.2f,\"movementShare\":%.2f,\"resourceSearches\":%.2f,"
      "\"resourceSearchesMax\":%.0f,\"pathSearches\":%.2f,\"allocations\":%.2f,\"allocationsP99\":%.0f,"
      "\"allocationsMax\":%.0f,\"gold\":%.0f,\"lumber\":%.0f,\"stone\":%.0f}\n",
      tick.mean(), tick.pct(0.99), tick.max(), gatherMs.mean(), gatherMs.pct(0.99), totalGather * share,
      totalSearch * share, totalMovement * share, searches.mean(), searches.max(), paths.mean(), allocs.mean(),
      allocs.pct(0.99), allocs.max(), gold, lumber, stone);
}

}  // namespace

int main() {
  run();
  return 0;
}
