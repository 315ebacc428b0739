// The big battle: two armies of 200 mixed units (80 melee, 60 ranged, 20 splash siege, 40
// fliers; dwarves against goblins) attack-move into each other across a 128 x 128 map, once on
// open ground and once through a three-tile gap in a wall across the middle. Movement, combat,
// cone blasts, stuns, projectiles, elemental statuses and death run as in a match.
//
// Prints, per battle, the whole tick and each system (mean, p99 and max in milliseconds over the
// ticks after warm-up), and per tick the spatial queries and candidates examined by combat and
// projectiles, live projectiles, bus events and heap allocations. The same program runs natively
// and, built with Emscripten, under node (bench/CMakeLists.txt).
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
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"
#include "sim/nav/spatial_grid.h"
#include "sim/systems/combat/combat_system.h"
#include "sim/systems/death/death_system.h"
#include "sim/systems/combat/projectile_system.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/special/cone_attack.h"
#include "sim/systems/status/elemental_status.h"
#include "sim/systems/status/timed_states.h"
#include "sim/systems/test_world.h"

#include "bench_support.h"

namespace {

using namespace korvath::sim;
using korvath::bench::g_allocations;
using korvath::bench::nowMs;
using korvath::bench::Stats;

constexpr int SIDE = 128;
// These ticks are simulated but not recorded. The recorded TICKS follow them, so a battle runs
// 1,300 updates.
constexpr int WARM_UP = 100;
constexpr int TICKS = 1200;

struct Battle : SystemGrids {
  MatchContext ctx;
  std::unique_ptr<World> world;
  std::unique_ptr<BuildingGrid> buildings;
  CombatSystem* combat = nullptr;
  ProjectileSystem* projectiles = nullptr;
  long long events = 0;
};

void buildBattle(Battle& b, bool choke) {
  MatchContextScope scope(b.ctx);
  b.ctx.gameRandom.seed(20261218);
  b.world = std::make_unique<World>(b.ctx);
  auto tiles = std::make_unique<TileMap>(SIDE, SIDE);
  if (choke) {
    // A rock wall across the middle, two tiles thick, with one gap three tiles wide.
    for (int y = 0; y < SIDE; ++y)
      for (int x = 63; x <= 64; ++x)
        if (y < 62 || y > 64) tiles->setTile(x, y, Terrain::ROCK);
  }
  b.buildGrids(*b.world, std::move(tiles));
  b.buildings = std::make_unique<BuildingGrid>(SIDE, SIDE);
  b.players.emplace_back(0, "dwarf", 0);
  b.players.emplace_back(1, "goblin", 1);
  b.world->emplaceSystem<MovementSystem>(1, b.sim);
  b.combat = &b.world->emplaceSystem<CombatSystem>(5, b.sim);
  b.world->emplaceSystem<ConeAttackSystem>(5.07, b.sim);  // the dwarves' steam cannons blast cones
  b.world->emplaceSystem<StunSystem>(5.55);
  b.projectiles = &b.world->emplaceSystem<ProjectileSystem>(6, b.sim);
  b.world->emplaceSystem<ElementalStatusSystem>(6.9);
  b.world->emplaceSystem<DeathSystem>(7, b.sim);
  b.world->setTimingClock(nowMs);
  b.world->enableSystemTiming(true);
  // The presentation drains every event in a match; here they are only counted.
  b.ctx.eventBus().setObserver([&b](std::string_view, const EventPayload&) { ++b.events; });

  MatchState s{*b.world, *b.map, *b.nav, *b.ground, *b.naval, *b.flying, *b.spatial, *b.buildings, b.players, "medium"};
  struct Kind {
    const char* dwarf;
    const char* goblin;
    int count;
  };
  const Kind kinds[] = {{"dwarf_ironguard", "goblin_brawler", 80},
                        {"dwarf_crossbowman", "goblin_bomb_lobber", 60},
                        {"dwarf_steam_cannon", "goblin_demolisher", 20},
                        {"dwarf_gyrocopter", "goblin_bat_rider", 40}};
  for (int side = 0; side < 2; ++side) {
    // Ten columns of twenty, melee in front, then ranged, siege and fliers.
    int slot = 0;
    for (const Kind& k : kinds)
      for (int i = 0; i < k.count; ++i, ++slot) {
        const int col = slot / 20, row = slot % 20;
        const int x = side == 0 ? 30 - col * 2 : 97 + col * 2;
        const int y = 44 + row * 2;
        spawnUnit(s, side == 0 ? k.dwarf : k.goblin, x, y, side);
      }
  }
  // Attack-move: each army to the other's side.
  for (Entity* e : b.world->getEntitiesWith({ComponentType::Movement, ComponentType::Owner})) {
    const int side = e->get<Owner>()->playerId;
    const int tx = side == 0 ? 104 : 23;
    const int ty = e->get<Position>()->gridY;
    moveEntityTo(b.sim, *e, tx, ty);
    auto* mv = e->get<Movement>();
    mv->forceMove = false;
    mv->attackMoveTarget = GridPoint{tx, ty};
  }
}

void runBattle(const char* name, bool choke) {
  Battle b;
  buildBattle(b, choke);
  MatchContextScope scope(b.ctx);
  Stats tick, queries, candidates, live, events, allocs;
  std::vector<std::string> names;
  std::vector<Stats> perSystem;
  for (int t = 0; t < WARM_UP + TICKS; ++t) {
    // Reset outside the timed stretch, so the counters read after the update belong to this tick
    // alone.
    b.combat->resetCounters();
    b.projectiles->resetCounters();
    const long long events0 = b.events;
    const long long alloc0 = g_allocations.load();
    const double t0 = nowMs();
    b.world->update(0.05);
    const double ms = nowMs() - t0;
    // Read before the timings are fetched and the samples stored, so the bench's own bookkeeping
    // is not charged to the tick.
    const long long alloc1 = g_allocations.load();
    // Fetched during warm-up as well, ahead of the continue, so that warm-up time does not spill
    // into the first recorded tick.
    const auto rows = b.world->getAndResetSystemTimings();
    if (t < WARM_UP) continue;
    tick.add(ms);
    queries.add(static_cast<double>(b.combat->counters().spatialQueries + b.projectiles->counters().spatialQueries));
    candidates.add(
        static_cast<double>(b.combat->counters().candidatesExamined + b.projectiles->counters().candidatesExamined));
    live.add(static_cast<double>(b.projectiles->liveCount()));
    events.add(static_cast<double>(b.events - events0));
    allocs.add(static_cast<double>(alloc1 - alloc0));
    // names and perSystem grow together and share an index, in order of first appearance. A system
    // without a row in some tick gets no sample for it, so its mean covers the ticks in which it
    // reported.
    for (const auto& r : rows) {
      std::size_t i = 0;
      while (i < names.size() && names[i] != r.name) ++i;
      if (i == names.size()) {
        names.push_back(r.name);
        perSystem.emplace_back();
      }
      perSystem[i].add(r.ms);
    }
  }
  int alive[2] = {0, 0};
  // A survivor has a Health component above zero; the mask keeps the index inside the two-element
  // array.
  for (Entity* e : b.world->getEntitiesWith({ComponentType::Combat, ComponentType::Owner}))
    if (e->get<Health>() && e->get<Health>()->current > 0) ++alive[e->get<Owner>()->playerId & 1];
  std::printf("== %s: %d ticks after %d of warm-up; survivors %d / %d\n", name, TICKS, WARM_UP, alive[0], alive[1]);
  std::printf("  %-22s mean %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", "whole tick", tick.mean(), tick.pct(0.99), tick.max());
  for (std::size_t i = 0; i < names.size(); ++i)
    std::printf("  %-22s mean %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", names[i].c_str(), perSystem[i].mean(),
                perSystem[i].pct(0.99), perSystem[i].max());
  auto line = [](const char* what, const Stats& s) {
    std::printf("  %-22s mean %9.1f   p99 %9.1f   max %9.1f  per tick\n", what, s.mean(), s.pct(0.99), s.max());
  };
  line("spatial queries", queries);
  line("candidates examined", candidates);
  line("live projectiles", live);
  line("bus events", events);
  line("heap allocations", allocs);
}

}  // namespace

// Each battle is built and destroyed inside its own call, so the second does not inherit units or
// grids from the first.
int main() {
  runBattle("open battle, 2 x 200 on 128 x 128", false);
  runBattle("choke battle, a three-tile gap", true);
  return 0;
}
