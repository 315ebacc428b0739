// Crowds on the move, in a real match (the match's assembly, factories and command system):
//
// - crossing: eight allied seats of 200 foot soldiers each on a 256 x 256 open map; each seat
//   orders its whole group across the map as one move command, and, once every unit has come to
//   rest, back home. Four groups start in the west and four in the east, in bands that pass
//   beside each other.
// - gap: 100 soldiers of one seat ordered through a one-tile gap in a wall two tiles thick.
//
// Prints, per run, the whole tick (the tick's commands and the match update, as a match runs
// them) with its mean, p99 and max in milliseconds, the movement system and the path search
// (grid searches and flow-field builds, wherever they are asked for) with their shares of the
// tick, heap allocations per tick after warm-up, and the tick by which the groups arrived (the
// gap: by which the last soldier is through). `--json` prints one JSON object instead, which
// bench/wasm/crowd_side_by_side.mjs reads to put this program and its WebAssembly build side by side.
// `--only crossing|gap` runs one of the two.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/demo_world.h"
#include "sim/core/match_context.h"
#include "sim/core/state_hash.h"
#include "sim/core/world.h"
#include "sim/match/game.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command.h"

#include "bench_support.h"

namespace {

using namespace korvath::sim;
using korvath::bench::g_allocations;
using korvath::bench::nowMs;
using korvath::bench::Stats;

constexpr double TICK_SECONDS = 0.05;
constexpr int WARM_UP = 100;

// A square play map of grass, with rock where `rock` says so.
template <class Rock>
std::string playMap(int side, Rock rock) {
  std::string terrain;
  for (int y = 0; y < side; ++y) {
    if (y > 0) terrain += '|';
    int x = 0;
    bool firstRun = true;
    while (x < side) {
      const bool r = rock(x, y);
      int n = 0;
      while (x < side && rock(x, y) == r) ++x, ++n;
      if (!firstRun) terrain += ',';
      firstRun = false;
      terrain += std::to_string(n) + "x" + (r ? "8" : "0");
    }
  }
  return "{\"v\":2,\"meta\":{\"name\":\"bench\",\"size\":" + std::to_string(side) + "},\"terrain\":\"" + terrain +
         "\",\"spawns\":[]}";
}

std::unique_ptr<Game> makeGame(std::string mapText, const std::vector<std::string>& races) {
  MatchConfig config;
  config.customMapData = std::move(mapText);
  config.mapSeed = 1;
  config.startContent = false;
  for (std::size_t i = 0; i < races.size(); ++i) {
    SeatConfig seat;
    seat.playerId = static_cast<int>(i);
    seat.race = races[i];
    seat.teamId = 0;  // allied: nobody fights, the crowd only moves
    config.slots.push_back(seat);
  }
  auto game = std::make_unique<Game>(std::move(config));
  game->init();
  return game;
}

void order(Game& game, int seat, const std::vector<EntityId>& ids, int x, int y) {
  MatchContextScope scope(game.context());
  Command c;
  c.type = CommandType::MOVE;
  c.playerId = seat;
  c.entityIds = ids;
  c.targetX = x;
  c.targetY = y;
  game.commandSystem().addPendingCommands({c});
  game.commandSystem().executePendingCommands();
}

bool atRest(Game& game, const std::vector<EntityId>& ids) {
  for (EntityId id : ids) {
    const Entity* e = game.world().getEntity(id);
    if (e && e->get<Movement>()->state != "idle") return false;
  }
  return true;
}

// One run's figures.
struct Run {
  Stats tick, movement, search, fields, allocs;
  std::vector<std::pair<std::string, long long>> marks;  // ticks at which something happened
  std::string hash;
};

// Plays `step` (which issues the tick's orders and says whether the run is over) tick by tick.
template <class Step>
Run play(Game& game, int maxTicks, Step step) {
  Run run;
  World& world = game.world();
  NavWorld& nav = game.navWorld();
  world.setTimingClock(nowMs);
  world.enableSystemTiming(true);
  nav.astar.timing.clock = nowMs;
  nav.fields.timing.clock = nowMs;
  double movementSoFar = 0;
  for (int t = 0; t < maxTicks; ++t) {
    nav.astar.timing.ms = 0;
    nav.fields.timing.ms = 0;
    const long long alloc0 = g_allocations.load();
    const double t0 = nowMs();
    const bool done = step(t, run);
    game.update(TICK_SECONDS);
    const double ms = nowMs() - t0;
    const long long alloc1 = g_allocations.load();
    // The world's timing rows are running sums, read without resetting them (a reset would make
    // the next tick allocate them anew).
    double movementTotal = 0;
    for (const auto& r : world.peekSystemTimings())
      if (r.name == "MovementSystem") movementTotal = r.ms;
    run.tick.add(ms);
    run.movement.add(movementTotal - movementSoFar);
    movementSoFar = movementTotal;
    run.search.add(nav.astar.timing.ms);
    run.fields.add(nav.fields.timing.ms);
    if (t >= WARM_UP) run.allocs.add(static_cast<double>(alloc1 - alloc0));
    if (done) break;
  }
  {
    MatchContextScope scope(game.context());
    run.hash = hashHex(worldStateHash(game.world(), game.players()));
  }
  return run;
}

// Eight seats of 200: blocks of 20 x 10, four in the west and four in the east, each ordered to
// the mirrored place across the map and, once the whole crowd is at rest, home again.
Run crossing() {
  constexpr int SIDE = 256, COLS = 20, ROWS = 10;
  const std::vector<std::string> races = {"dwarf", "goblin", "ratmen", "lizardmen", "human", "undead", "high_elf", "dark_elf"};
  const char* soldier[] = {"dwarf_ironguard",         "goblin_brawler",       "ratmen_clanrat",
                           "lizardmen_saurus",        "human_man_at_arms",    "undead_skeleton_warrior",
                           "high_elf_bladedancer",    "dark_elf_bladedancer"};
  auto game = makeGame(playMap(SIDE, [](int, int) { return false; }), races);
  struct Group {
    std::vector<EntityId> ids;
    int homeX, homeY, awayX, awayY;
  };
  std::vector<Group> groups;
  std::vector<EntityId> all;
  for (int seat = 0; seat < 8; ++seat) {
    const bool west = seat < 4;
    const int x0 = west ? 16 : SIDE - 16 - COLS;
    const int y0 = (west ? 8 : 40) + 64 * (seat % 4);
    Group g;
    g.homeX = x0 + COLS / 2;
    g.homeY = y0 + ROWS / 2;
    g.awayX = SIDE - 1 - g.homeX;
    g.awayY = g.homeY;
    for (int r = 0; r < ROWS; ++r)
      for (int c = 0; c < COLS; ++c)
        if (auto id = game->spawnUnit(soldier[seat], x0 + c, y0 + r, seat)) g.ids.push_back(*id);
    all.insert(all.end(), g.ids.begin(), g.ids.end());
    groups.push_back(std::move(g));
  }
  // Each leg ends when the whole crowd is at rest, or after LEG_TICKS: a few soldiers of a group
  // that arrives as a block of 200 can go on shuffling for a long time.
  constexpr int LEG_TICKS = 3000;
  int leg = 0, legStart = 0;
  bool mostAtRest = false;
  return play(*game, 2 * LEG_TICKS + 1, [&](int t, Run& run) {
    if (t > 0 && t % 10 != 0 && t - legStart < LEG_TICKS) return false;
    int moving = 0;
    for (EntityId id : all)
      if (game->world().getEntity(id)->get<Movement>()->state != "idle") ++moving;
    const char* where = leg == 1 ? "across" : "home";
    if (leg > 0 && !mostAtRest && moving * 100 <= static_cast<int>(all.size())) {
      mostAtRest = true;
      run.marks.emplace_back(std::string("99 % ") + where + " and at rest", t);
    }
    if (leg > 0 && moving > 0 && t - legStart < LEG_TICKS) return false;
    if (leg > 0)
      run.marks.emplace_back(moving == 0 ? std::string("all ") + where + " and at rest"
                                         : std::string("leg ") + std::to_string(leg) + " over, " +
                                               std::to_string(moving) + " still moving",
                             t);
    if (leg == 2) return true;
    ++leg;
    legStart = t;
    mostAtRest = false;
    for (std::size_t s = 0; s < groups.size(); ++s) {
      const Group& g = groups[s];
      order(*game, static_cast<int>(s), g.ids, leg == 1 ? g.awayX : g.homeX, leg == 1 ? g.awayY : g.homeY);
    }
    return false;
  });
}

// 100 soldiers in a block of 10 x 10 west of a wall (two tiles thick, one tile open), ordered
// to a point as far east of it.
Run gap() {
  constexpr int SIDE = 64, WALL = 31, GAP_Y = 32;
  auto game = makeGame(playMap(SIDE, [](int x, int y) { return (x == WALL || x == WALL + 1) && y != GAP_Y; }),
                       {"dwarf"});
  std::vector<EntityId> ids;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c)
      if (auto id = game->spawnUnit("dwarf_ironguard", 8 + c, 27 + r, 0)) ids.push_back(*id);
  long long lastThrough = -1;
  return play(*game, 8000, [&](int t, Run& run) {
    if (t == 0) order(*game, 0, ids, SIDE - 1 - 13, GAP_Y);
    if (lastThrough < 0) {
      bool through = true;
      for (EntityId id : ids)
        if (game->world().getEntity(id)->get<Position>()->gridX <= WALL + 1) through = false;
      if (through) {
        lastThrough = t;
        run.marks.emplace_back("all through the gap", t);
      }
    }
    if (t % 10 == 0 && atRest(*game, ids)) {
      run.marks.emplace_back(lastThrough < 0 ? "at rest, NOT all through (stuck)" : "all at rest", t);
      return true;
    }
    return false;
  });
}

void printText(const char* name, const Run& r) {
  std::printf("== %s: %zu ticks\n", name, r.tick.v.size());
  auto row = [](const char* what, const Stats& s) {
    std::printf("  %-24s mean %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, s.mean(), s.pct(0.99), s.max());
  };
  row("whole tick", r.tick);
  row("MovementSystem", r.movement);
  row("grid searches", r.search);
  row("flow-field builds", r.fields);
  const double total = r.tick.sum();
  std::printf("  share of all tick time: movement %.1f %%, path search %.1f %% (grid %.1f %%, fields %.1f %%)\n",
              100 * r.movement.sum() / total, 100 * (r.search.sum() + r.fields.sum()) / total,
              100 * r.search.sum() / total, 100 * r.fields.sum() / total);
  std::printf("  %-24s mean %9.1f   p99 %9.1f   max %9.1f  per tick after %d of warm-up\n", "heap allocations",
              r.allocs.mean(), r.allocs.pct(0.99), r.allocs.max(), WARM_UP);
  for (const auto& [what, t] : r.marks) std::printf("  %s at tick %lld\n", what.c_str(), t);
  std::printf("  state hash %s\n", r.hash.c_str());
}

void printJson(const char* name, const Run& r, bool last) {
  const double total = r.tick.sum();
  auto stats = [](const Stats& s) {
    char b[160];
    std::snprintf(b, sizeof b, "{\"mean\":%.4f,\"p99\":%.4f,\"max\":%.4f}", s.mean(), s.pct(0.99), s.max());
    return std::string(b);
  };
  std::printf("\"%s\":{\"ticks\":%zu,\"tick\":%s,\"movement\":%s,\"search\":%s,\"fields\":%s,\"allocs\":%s,", name,
              r.tick.v.size(), stats(r.tick).c_str(), stats(r.movement).c_str(), stats(r.search).c_str(),
              stats(r.fields).c_str(), stats(r.allocs).c_str());
  std::printf("\"movementShare\":%.4f,\"searchShare\":%.4f,\"marks\":[", r.movement.sum() / total,
              (r.search.sum() + r.fields.sum()) / total);
  for (std::size_t i = 0; i < r.marks.size(); ++i)
    std::printf("%s[\"%s\",%lld]", i ? "," : "", r.marks[i].first.c_str(), r.marks[i].second);
  std::printf("],\"hash\":\"%s\"}%s", r.hash.c_str(), last ? "" : ",");
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0)
      json = true;
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      only = argv[++i];
    else {
      std::fprintf(stderr, "usage: crowd_bench [--json] [--only crossing|gap]\n");
      return 2;
    }
  }
  const bool doCrossing = only.empty() || only == "crossing", doGap = only.empty() || only == "gap";
  if (json) std::printf("{");
  if (doCrossing) {
    const Run r = crossing();
    json ? printJson("crossing", r, !doGap) : printText("crossing, 8 x 200 on 256 x 256", r);
  }
  if (doGap) {
    const Run r = gap();
    json ? printJson("gap", r, true) : printText("gap, 100 through one tile", r);
  }
  if (json) std::printf("}\n");
  return 0;
}
