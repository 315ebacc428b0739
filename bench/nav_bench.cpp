// Navigation benchmark: path searches, a full-budget tick, region upkeep and flow fields.
//
// Maps: five fixed 256 x 256 maps built here (open, 30 % forest, cliffs with ramps, islands, a
// maze with three-tile corridors) and the committed classic maps (read from
// client/maps/classic relative to the working directory, or the directory given with --maps).
// Every scenario is seeded and runs the same searches on every build. Each scenario times its own
// operations one by one and reports distributions; Google Benchmark runs each scenario once.
// Built without Google Benchmark (the WebAssembly build, run under node) the same scenarios print
// the same table.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"
#include "sim/map/tile_map.h"
#include "sim/nav/astar.h"
#include "sim/nav/flow_field.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"

#ifndef __EMSCRIPTEN__
#include <benchmark/benchmark.h>
#endif

namespace {

using namespace korvath::sim;
using Clock = std::chrono::steady_clock;

// Builds or loads maps, runs seeded navigation workloads on them and prints the timings as text.
// runAll drives four sections: single searches, whole ticks, upkeep after felled trees, and
// flow-field builds. Each workload makes its own navigation grid and, where it draws random
// numbers, its own generator, so a section does the same work whether it runs alone or after the
// others. The map directory and section filter are globals that main must set before runAll
// starts.
double nsSince(Clock::time_point t0) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
}

// A xorshift generator. Its state must not be zero, or it would return zero for ever; the + 1
// makes seed 0 start from 1.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<std::uint32_t>(s >> 16);
  }
  // Returns 0 to n - 1, so n must be positive. The remainder favours low values very slightly,
  // which does not matter for ranges this small.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// Takes the vector by value because it sorts it. The rank is rounded to the nearest sample: 20
// values at 0.5 give index 10, and 100 values at 0.99 give index 98, the second largest.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::stable_sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// --- fixed maps ---

constexpr int SIZE = 256;

std::unique_ptr<TileMap> openMap() { return std::make_unique<TileMap>(SIZE, SIZE); }

// Each tile becomes trees with a chance of 30 in 100, drawn in row order, so changing the loop
// order would change the map.
std::unique_ptr<TileMap> forestMap() {
  auto m = openMap();
  Rng rng(11);
  for (int y = 0; y < SIZE; ++y)
    for (int x = 0; x < SIZE; ++x)
      if (rng.below(100) < 30) m->setTile(x, y, Terrain::TREES);
  return m;
}

std::unique_ptr<TileMap> cliffMap() {
  auto m = openMap();
  std::vector<std::uint8_t> levels(SIZE * SIZE), ramps(SIZE * SIZE);
  for (int y = 0; y < SIZE; ++y)
    for (int x = 0; x < SIZE; ++x) {
      // Blocks of 40 tiles take level 0, 1 or 2, and blocks that share a side differ by one level.
      // Tile (45, 50) gets 1 + 1 = 2, while (5, 50) gets 0 + 1 = 1.
      levels[y * SIZE + x] = static_cast<std::uint8_t>((x / 40) % 2 + (y / 40) % 2);
      const int rx = x % 40, ry = y % 40;
      // Ramp bands seven tiles wide run the full width and height of the map, and so cut through
      // the borders between blocks.
      ramps[y * SIZE + x] = (rx >= 16 && rx <= 22) || (ry >= 16 && ry <= 22);
    }
  m->installLevels(levels);
  m->installRamps(ramps);
  return m;
}

std::unique_ptr<TileMap> islandMap() {
  auto m = openMap();
  for (int y = 0; y < SIZE; ++y)
    for (int x = 0; x < SIZE; ++x) {
      // The centre of the 64-tile cell holding this tile. Land stays within 22 tiles of it, so
      // along a row the discs end at x 54 and resume at x 74, with 19 tiles of water between.
      const int cx = (x / 64) * 64 + 32, cy = (y / 64) * 64 + 32;
      const int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy > 22 * 22) m->setTile(x, y, Terrain::WATER);
    }
  return m;
}

// A maze of 3-tile corridors and 1-tile walls (cells of 4), carved by a seeded backtracker.
std::unique_ptr<TileMap> mazeMap() {
  auto m = openMap();
  // The maze has 64 x 64 cells. Cell c covers tiles 4c to 4c + 2 on each axis, and tile 4c + 3 is
  // its wall.
  constexpr int CELLS = SIZE / 4;
  for (int y = 0; y < SIZE; ++y)
    for (int x = 0; x < SIZE; ++x)
      if (x % 4 == 3 || y % 4 == 3) m->setTile(x, y, Terrain::ROCK);
  std::vector<std::uint8_t> seen(CELLS * CELLS, 0);
  // An explicit stack replaces recursion, which could go thousands of cells deep here. A cell is
  // opened once, from the cell that first reaches it, so a single route joins any two cells.
  std::vector<int> stack{0};
  seen[0] = 1;
  Rng rng(5);
  while (!stack.empty()) {
    const int c = stack.back();
    const int cx = c % CELLS, cy = c / CELLS;
    int opts[4], n = 0;
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
      const int nx = cx + dx[k], ny = cy + dy[k];
      if (nx >= 0 && ny >= 0 && nx < CELLS && ny < CELLS && !seen[ny * CELLS + nx]) opts[n++] = k;
    }
    // A dead end: step back to the previous cell and try its remaining neighbours.
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    const int k = opts[rng.below(n)];
    const int nx = cx + dx[k], ny = cy + dy[k];
    // Open the wall between the two cells.
    for (int i = 0; i < 3; ++i) {
      // The wall lies just before the higher of the two cells. Going from column 2 to column 3
      // opens x = 3 * 4 - 1 = 11 over the three rows of the cell.
      if (dx[k] != 0) m->setTile(std::max(cx, nx) * 4 - 1, cy * 4 + i, Terrain::GRASS);
      if (dy[k] != 0) m->setTile(cx * 4 + i, std::max(cy, ny) * 4 - 1, Terrain::GRASS);
    }
    seen[ny * CELLS + nx] = 1;
    stack.push_back(ny * CELLS + nx);
  }
  return m;
}

struct NamedMap {
  std::string name;
  std::unique_ptr<TileMap> map;
};

std::string g_mapsDir = "client/maps/classic";
// "--only search|tick|upkeep|field" runs one section (all by default).
std::string g_only;
// The name has to match exactly; an unknown one runs no section.
bool wanted(const char* section) { return g_only.empty() || g_only == section; }

// Reads the index, then one file per id. A missing or malformed index gives an empty list, and an
// entry that cannot be opened or parsed is passed over, so the fixed maps can still be measured
// without these.
std::vector<NamedMap> classicMaps() {
  std::vector<NamedMap> out;
  std::ifstream idx(g_mapsDir + "/index.json", std::ios::binary);
  if (!idx) return out;
  std::stringstream ss;
  ss << idx.rdbuf();
  const auto index = tryParseMapJson(ss.str());
  if (!index || !index->is_array()) return out;
  for (const auto& e : *index) {
    if (!e.is_object() || !e.contains("id") || !e["id"].is_string()) continue;
    const std::string id = e["id"].get<std::string>();
    std::ifstream f(g_mapsDir + "/" + id + ".json", std::ios::binary);
    if (!f) continue;
    std::stringstream text;
    text << f.rdbuf();
    try {
      LoadedMap lm = deserializeMap(text.str());
      out.push_back(NamedMap{id, std::make_unique<TileMap>(std::move(lm.tileMap))});
    } catch (const std::exception&) {
    }
  }
  return out;
}

std::vector<NamedMap> fixedMaps() {
  std::vector<NamedMap> out;
  out.push_back({"open", openMap()});
  out.push_back({"forest30", forestMap()});
  out.push_back({"cliffs", cliffMap()});
  out.push_back({"islands", islandMap()});
  out.push_back({"maze", mazeMap()});
  return out;
}

// --- per-search figures ---

constexpr int BANDS = 4;
const char* BAND_NAMES[BANDS] = {"<=15", "16-30", "31-60", ">60"};
// The distance is the larger of the two axis differences, and the upper bounds are inclusive: 15
// is in the first band, 16 in the second.
int bandOf(int d) { return d <= 15 ? 0 : d <= 30 ? 1 : d <= 60 ? 2 : 3; }

// Totals and samples of one batch of searches. nsPerExpansion can be shorter than the search
// count, because a search that expands nothing has no ratio.
struct SearchFigures {
  int searches = 0, found = 0, capHits = 0;
  double expansions = 0, ns = 0;
  std::vector<double> bandNs[BANDS];
  std::vector<double> nsPerExpansion;  // per search, for a median that load spikes do not move
};

// Times count attempts one by one for a square footprint of fp tiles. An attempt without a
// suitable goal is dropped, so the number of searches reported can be lower than count.
SearchFigures runSearches(const TileMap& map, MoveType t, int fp, int count, std::uint64_t seed) {
  NavGrid nav(map);
  AStar astar;
  Rng rng(seed);
  SearchFigures f;
  PathQuery q;
  q.moveType = t;
  q.unitW = q.unitH = fp;
  q.playerId = 0;
  const int W = nav.width(), H = nav.height();
  // Draws a position where the whole footprint fits: with width 256 and fp 2, x runs from 0 to
  // 254. It gives up after 2,000 draws, since a map may have no place for the move type, and the
  // batch then ends.
  auto pick = [&](int& x, int& y) {
    for (int k = 0; k < 2000; ++k) {
      x = rng.below(W - fp + 1);
      y = rng.below(H - fp + 1);
      if (nav.placementPasses(t, x, y, fp, fp)) return true;
    }
    return false;
  };
  astar.findPath(nav, 0, 0, 1, 1, q);  // warm the scratch
  for (int i = 0; i < count; ++i) {
    int sx, sy, gx, gy;
    if (!pick(sx, sy)) break;
    // Spread goals over the distance bands: pick a band, then a goal at about that distance.
    const int want[BANDS] = {10, 25, 45, 90};
    // The half-width of the square the goal is drawn from; the band test below then drops goals
    // that are too near. For i = 2 it is 45, and the band accepts distances from 31 to 45.
    const int r = want[i % BANDS];
    bool ok = false;
    for (int k = 0; k < 200 && !ok; ++k) {
      gx = sx + rng.below(2 * r + 1) - r;
      gy = sy + rng.below(2 * r + 1) - r;
      // The bounds test comes first, so placement is asked only about tiles on the map.
      ok = nav.inBounds(gx, gy) && nav.placementPasses(t, gx, gy, fp, fp) &&
           bandOf(std::max(std::abs(gx - sx), std::abs(gy - sy))) == i % BANDS;
    }
    if (!ok) continue;
    // Reset before the clock starts, so the counters describe this one search.
    astar.resetCounters();
    const auto t0 = Clock::now();
    const auto path = astar.findPath(nav, sx, sy, gx, gy, q);
    const double ns = nsSince(t0);
    ++f.searches;
    f.found += path.has_value();
    f.capHits += astar.counters.capHit;
    f.expansions += static_cast<double>(astar.counters.expansions);
    f.ns += ns;
    f.bandNs[bandOf(std::max(std::abs(gx - sx), std::abs(gy - sy)))].push_back(ns);
    if (astar.counters.expansions > 0) f.nsPerExpansion.push_back(ns / static_cast<double>(astar.counters.expansions));
  }
  return f;
}

void printSearchHeader() {
  std::printf("%-16s %-10s %6s %6s %5s %9s %8s %8s", "map", "unit", "runs", "found", "caps", "exp/srch", "ns/exp",
              "med");
  for (const char* b : BAND_NAMES) std::printf(" %8s p50/p99 us", b);
  std::printf("\n");
}

// ns/exp divides total time by total expansions, so long searches weigh more; med is the median of
// the per-search ratios. The band columns turn nanoseconds into microseconds.
void printSearch(const std::string& map, const char* unit, const SearchFigures& f) {
  std::printf("%-16s %-10s %6d %6d %5d %9.0f %8.1f %8.1f", map.c_str(), unit, f.searches, f.found, f.capHits,
              f.searches ? f.expansions / f.searches : 0.0, f.expansions > 0 ? f.ns / f.expansions : 0.0,
              percentile(f.nsPerExpansion, 0.5));
  for (const auto& b : f.bandNs) std::printf(" %9.1f/%-9.1f", percentile(b, 0.5) / 1000, percentile(b, 0.99) / 1000);
  std::printf("\n");
}

// --- a full-budget tick ---

struct TickFigures {
  // searchesPerTick holds the count of the last tick, not a mean.
  int ticks = 0, searchesPerTick = 0;
  std::vector<double> tickMs;
  double laneMs[4] = {0, 0, 0, 0};  // combat, order, gather, build and idle: total over the ticks
  FlowFieldStats fields;
};

// 1,600 units on the map in squads of 8 (one 2x2 in each); each tick spends the whole budget of the lanes for
// 1,600 entities: combat searches to tiles up to 40 away through the ground occupancy, group
// orders of 8-unit squads through one shared flow field per order, gatherers walking flow fields
// to the drop-off points, and short build and idle searches.
TickFigures runTicks(const TileMap& map, int ticks) {
  NavGrid nav(map);
  NavWorld world;
  OccupancyMap ground(nav.width(), nav.height());
  Rng rng(77);
  constexpr int UNITS = 1600;
  struct Unit {
    int x, y, fp;
  };
  // Draws until an area is clear, so the map must have one. Positions stop at width - 2 and height
  // - 2, which leaves room for a 2x2 area.
  auto clearTile = [&](int w) {
    for (;;) {
      const int x = rng.below(nav.width() - 1), y = rng.below(nav.height() - 1);
      if (nav.isAreaClear(x, y, w, w)) return TilePoint{x, y};
    }
  };
  std::vector<TilePoint> rally, drops;
  while (rally.size() < 16) rally.push_back(clearTile(2));
  while (drops.size() < 8) drops.push_back(clearTile(1));
  // 200 squads of 8 standing together: the first 100 gather around the drop-off points, the
  // others are armies anywhere.
  std::vector<Unit> units;
  for (int squad = 0; squad < UNITS / 8; ++squad) {
    TilePoint c = clearTile(1);
    // Squads 0 to 99 are moved to a walkable tile within 24 tiles of their drop-off point on each
    // axis. If 200 draws find none, the random tile chosen above stays.
    if (squad < UNITS / 16) {
      const TilePoint d = drops[squad % drops.size()];
      for (int k = 0; k < 200; ++k) {
        const int x = std::clamp(d.x + rng.below(49) - 24, 0, nav.width() - 1);
        const int y = std::clamp(d.y + rng.below(49) - 24, 0, nav.height() - 1);
        if (nav.isWalkable(x, y)) {
          c = TilePoint{x, y};
          break;
        }
      }
    }
    for (int k = 0; k < 8; ++k) {
      // The last of the eight is the 2x2 unit.
      const int fp = k == 7 ? 2 : 1;
      int x = c.x, y = c.y;
      // Looks for a free place within four tiles of the squad's centre. The clamp to width - 2
      // keeps a 2x2 footprint on the map; after 200 failed tries the last draw stands.
      for (int tries = 0; tries < 200; ++tries) {
        x = std::clamp(c.x + rng.below(9) - 4, 0, nav.width() - 2);
        y = std::clamp(c.y + rng.below(9) - 4, 0, nav.height() - 2);
        if (nav.placementPasses(MoveType::LAND, x, y, fp, fp) && !ground.hasUnitInArea(x, y, fp, fp)) break;
      }
      units.push_back(Unit{x, y, fp});
      // The size after the push is the unit's index plus one, so ids start at 1. moveTo and search
      // must use the same index + 1.
      ground.occupyArea(x, y, fp, fp, static_cast<std::uint32_t>(units.size()));
    }
  }
  auto moveTo = [&](int id, const TilePoint& p) {
    Unit& u = units[id];
    // The old tiles are vacated before the position changes; afterwards their coordinates would be
    // lost and they would stay occupied.
    ground.vacateArea(u.x, u.y, u.fp, u.fp, static_cast<std::uint32_t>(id + 1));
    u.x = p.x;
    u.y = p.y;
    ground.occupyArea(u.x, u.y, u.fp, u.fp, static_cast<std::uint32_t>(id + 1));
  };
  // As the game's callers do, a search starts only toward a goal the reachability zones do not
  // rule out (a few goals are drawn until one qualifies).
  auto search = [&](int id, int reach) {
    Unit& u = units[id];
    int gx = u.x, gy = u.y;
    bool hopeful = false;
    for (int k = 0; k < 8 && !hopeful; ++k) {
      gx = std::clamp(u.x + rng.below(2 * reach + 1) - reach, 0, nav.width() - 1);
      gy = std::clamp(u.y + rng.below(2 * reach + 1) - reach, 0, nav.height() - 1);
      hopeful = world.zones.canPossiblyReach(nav, MoveType::LAND, u.x, u.y, gx, gy);
    }
    // The attempt has already used up one unit of its lane's budget and still counts as a search.
    if (!hopeful) return;
    PathQuery q;
    q.unitW = q.unitH = u.fp;
    q.playerId = 0;
    q.occupancy = &ground;
    // The id under which this unit occupies its own tiles in the ground map.
    q.selfId = static_cast<std::uint32_t>(id + 1);
    auto p = world.astar.findPath(nav, u.x, u.y, gx, gy, q);
    // Takes just the second point of the path, so the crowd shifts a little with each search and
    // later searches meet changed occupancy.
    if (p && p->size() > 1) moveTo(id, (*p)[1]);
  };
  TickFigures f;
  for (int t = 0; t < ticks; ++t) {
    const auto t0 = Clock::now();
    advanceFlowFieldTick(world, nav);
    // Opens each lane's budget for 1,600 entities; the loops below then run until tryConsume
    // refuses.
    for (int l = 0; l < PATH_LANE_COUNT; ++l) world.budget.beginLane(static_cast<PathLane>(l), UNITS);
    int searches = 0;
    auto lap = Clock::now();
    // Charges the time since the previous split to one lane. The flow-field advance and the budget
    // set-up come before the first lap, so they are part of the tick time but of no lane.
    auto split = [&](int lane) {
      const auto now = Clock::now();
      f.laneMs[lane] += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lap).count()) / 1e6;
      lap = now;
    };
    while (world.budget.tryConsume(PathLane::COMBAT)) {
      ++searches;
      search(rng.below(UNITS), 40);
    }
    split(0);
    while (world.budget.tryConsume(PathLane::ORDER)) {
      // Picks from squads 100 to 199, the armies; the gatherers before them receive no orders.
      ++searches;
      // Squad s is units 8s .. 8s + 7; the squad orders go to a few rally points in turn.
      const int squad = UNITS / 16 + rng.below(UNITS / 16);
      // A squad keeps its goal for 40 ticks, so many orders repeat a goal. Squad 100 heads for
      // rally point 4 in ticks 0 to 39 and for point 5 in the next 40.
      const TilePoint goal = rally[(squad + t / 40) % rally.size()];
      std::vector<TilePoint> starts;
      for (int k = 0; k < 8; ++k) starts.push_back(TilePoint{units[squad * 8 + k].x, units[squad * 8 + k].y});
      auto field = groupFlowField(world, nav, {goal}, starts, MoveType::LAND, 1, 1, 0);
      if (!field) continue;
      // The field was requested for a 1x1 footprint, so the squad's 2x2 unit does not follow it.
      for (int k = 0; k < 8; ++k)
        if (units[squad * 8 + k].fp == 1)
          if (auto s = field->step(starts[k].x, starts[k].y)) moveTo(squad * 8 + k, TilePoint{s->x, s->y});
    }
    split(1);
    while (world.budget.tryConsume(PathLane::GATHER)) {
      ++searches;
      const int id = rng.below(UNITS / 2);
      if (units[id].fp != 1) continue;
      // id / 8 is the squad, so a gatherer returns to the drop-off it was placed around: unit 75
      // is in squad 9 and uses drop 1.
      const TilePoint drop = drops[(id / 8) % drops.size()];
      auto p = flowFieldPathFor(world, nav, units[id].x, units[id].y, drop.x, drop.y, MoveType::LAND, 1, 1, 0);
      if (p && p->size() > 1) moveTo(id, (*p)[1]);
    }
    split(2);
    // The idle lane is asked only when the build lane refuses, so the build budget is spent first.
    while (world.budget.tryConsume(PathLane::BUILD) || world.budget.tryConsume(PathLane::IDLE)) {
      ++searches;
      search(rng.below(UNITS), 10);
    }
    split(3);
    f.tickMs.push_back(nsSince(t0) / 1e6);
    f.searchesPerTick = searches;
  }
  f.ticks = ticks;
  // Read once after the last tick, so these figures cover the whole run, including ticks before
  // the cache had filled.
  f.fields = flowFieldStats(world);
  return f;
}

void printTicks(const std::string& name, const TickFigures& f) {
  double total = 0;
  for (double v : f.tickMs) total += v;
  const double worst = f.tickMs.empty() ? 0 : *std::max_element(f.tickMs.begin(), f.tickMs.end());
  const double lookups = static_cast<double>(f.fields.hits + f.fields.misses);
  std::printf("%-16s ticks %d, %d searches/tick: mean %.2f ms, p50 %.2f ms, p99 %.2f ms, worst %.2f ms; "
              "fields built %lld (%.0f tiles expanded each), cache hit rate %.1f %%\n",
              name.c_str(), f.ticks, f.searchesPerTick, f.ticks ? total / f.ticks : 0.0, percentile(f.tickMs, 0.5),
              percentile(f.tickMs, 0.99), worst, static_cast<long long>(f.fields.builds),
              f.fields.builds ? static_cast<double>(f.fields.tilesExpanded) / static_cast<double>(f.fields.builds) : 0.0,
              lookups > 0 ? 100.0 * static_cast<double>(f.fields.hits) / lookups : 0.0);
  // Keeps the divisions below valid when no ticks were run.
  const double n = f.ticks > 0 ? f.ticks : 1;
  std::printf("%-16s per tick: combat %.2f ms, orders %.2f ms, gatherers %.2f ms, build and idle %.2f ms\n", "",
              f.laneMs[0] / n, f.laneMs[1] / n, f.laneMs[2] / n, f.laneMs[3] / n);
}

// --- region upkeep after one felled tree ---

struct UpkeepFigures {
  double renumberUs = 0, zonesUs = 0, corridorsUs = 0;
};

// Fells up to 20 trees, starting at (100, 100), and times three kinds of upkeep separately after
// each. It changes the map it is given, and its loops run to SIZE, so the map must be at least
// that large.
UpkeepFigures runFelledTree(TileMap& map) {
  NavGrid nav(map);
  NavWorld world;
  // These three calls, whose results are ignored, bring regions, zones and corridors up to date
  // beforehand. Without them the first timed sample would include building everything from
  // nothing.
  nav.getLandComponent(0, 0);
  world.zones.canPossiblyReach(nav, MoveType::LAND, 0, 0, 1, 1);
  world.corridors.layer(nav, MoveType::LAND);
  std::vector<double> renumber, zones, corridors;
  int felled = 0;
  for (int y = 100; y < SIZE && felled < 20; ++y)
    for (int x = 100; x < SIZE && felled < 20; ++x) {
      if (map.getTile(x, y) != static_cast<int>(Terrain::TREES)) continue;
      map.harvestTree(x, y, 1e9);
      // The grid has to be told which tile changed before the refresh is timed.
      nav.onTerrainChanged(x, y);
      ++felled;
      auto t0 = Clock::now();
      // Runs first, so the renumbering is timed by itself and not inside the zone query that
      // follows.
      nav.refreshComponents();
      renumber.push_back(nsSince(t0));
      t0 = Clock::now();
      // Called for the work it sets off; the answer is not used.
      world.zones.canPossiblyReach(nav, MoveType::LAND, 0, 0, x, y);
      zones.push_back(nsSince(t0));
      t0 = Clock::now();
      world.corridors.layer(nav, MoveType::LAND);
      corridors.push_back(nsSince(t0));
    }
  return UpkeepFigures{percentile(renumber, 0.5) / 1000, percentile(zones, 0.5) / 1000,
                       percentile(corridors, 0.5) / 1000};
}

// --- one flow-field build ---

struct FieldFigures {
  double buildUs = 0;
  int expanded = 0;
};

// Times up to 20 builds toward walkable goals on row 128, trying x from 128 to 167, so the map
// must reach that far.
FieldFigures runFieldBuild(const TileMap& map) {
  NavGrid nav(map);
  std::vector<double> times;
  int expanded = 0;
  for (int i = 0; i < 40 && times.size() < 20; ++i) {
    if (!nav.isWalkable(128 + i, 128)) continue;
    FlowFieldRequest req;
    req.goals = {TilePoint{128 + i, 128}};
    req.playerId = 0;
    // The box covers the goal and a fixed start at (60, 70), which for the first goal is 68
    // columns and 58 rows away.
    req.bounds = paddedBoxOf(nav, {TilePoint{128 + i, 128}, TilePoint{60, 70}});
    const auto t0 = Clock::now();
    const FlowField f = buildFlowField(nav, req);
    times.push_back(nsSince(t0));
    // Overwritten each time, so the printed tile count belongs to the last build, while the time
    // is the median of all of them.
    expanded = f.expanded;
  }
  return FieldFigures{percentile(times, 0.5) / 1000, expanded};
}

void runAll() {
  auto maps = fixedMaps();
  auto classic = classicMaps();
  if (wanted("search")) {
    std::printf("== per search (searches spread over four Chebyshev distance bands)\n");
    printSearchHeader();
    for (const auto& m : maps) {
      // The islands map is measured with naval units alone; the open map gets both land and naval
      // runs.
      if (m.name != "islands") {
        printSearch(m.name, "land 1x1", runSearches(*m.map, MoveType::LAND, 1, 400, 1));
        printSearch(m.name, "land 2x2", runSearches(*m.map, MoveType::LAND, 2, 400, 2));
      }
      if (m.name == "islands" || m.name == "open")
        printSearch(m.name, "naval 2x2", runSearches(*m.map, MoveType::NAVAL, 2, 400, 3));
    }
    for (const auto& m : classic) {
      printSearch(m.name, "land 1x1", runSearches(*m.map, MoveType::LAND, 1, 200, 4));
      printSearch(m.name, "land 2x2", runSearches(*m.map, MoveType::LAND, 2, 200, 5));
      printSearch(m.name, "naval 2x2", runSearches(*m.map, MoveType::NAVAL, 2, 200, 6));
    }
  }
  if (wanted("tick")) {
    std::printf("== per tick at full budget, 1600 entities\n");
    for (const auto& m : maps)
      if (m.name != "islands") printTicks(m.name, runTicks(*m.map, 100));
    // Classic maps run 50 ticks against 100 for the fixed maps, so their p99 rests on fewer
    // samples.
    for (const auto& m : classic) printTicks(m.name, runTicks(*m.map, 50));
  }
  if (wanted("upkeep")) {
    std::printf("== after one felled tree (forest30, medians of 20)\n");
    // A fresh forest, because the run fells trees and the map in the shared list must stay as it
    // was for the field section.
    auto forest = forestMap();
    const UpkeepFigures u = runFelledTree(*forest);
    std::printf("land regions renumbered %.1f us; zone layers rebuilt %.1f us; corridor chunks updated %.1f us\n",
                u.renumberUs, u.zonesUs, u.corridorsUs);
  }
  if (wanted("field")) {
    std::printf("== flow field build (open, goal to a start about 70 tiles away, medians of 20)\n");
    for (const auto& m : maps) {
      if (m.name == "islands") continue;
      const FieldFigures f = runFieldBuild(*m.map);
      std::printf("%-16s %.1f us, %d tiles expanded (%.1f ns per tile)\n", m.name.c_str(), f.buildUs, f.expanded,
                  f.expanded ? f.buildUs * 1000 / f.expanded : 0.0);
    }
  }
}

}  // namespace

#ifdef __EMSCRIPTEN__
int main(int argc, char** argv) {
  // The loop stops one short of the end, so a flag in last place, with no value after it, is
  // ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--maps") g_mapsDir = argv[i + 1];
    if (std::string(argv[i]) == "--only") g_only = argv[i + 1];
  }
  runAll();
  return 0;
}
#else
static void BM_Navigation(benchmark::State& state) {
  for (auto _ : state) runAll();
}
// One fixed iteration; otherwise the library would choose the count itself and could print the
// whole table several times.
BENCHMARK(BM_Navigation)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Collects the arguments not consumed here, beginning with the program name, so the benchmark
  // library does not see --maps or --only.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--maps" && i + 1 < argc) {
      g_mapsDir = argv[++i];
      continue;
    }
    if (std::string(argv[i]) == "--only" && i + 1 < argc) {
      g_only = argv[++i];
      continue;
    }
    rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  // Initialize takes the count by pointer because it removes the flags it recognises from the
  // list.
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
#endif
