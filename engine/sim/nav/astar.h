// AStar: the grid path search units use, plus the straight-line walker and the path shortener.
//
// The search runs over a NavGrid for a movement type and footprint. Its neighbour order, step
// costs, heuristic, heap tie rules and expansion caps are fixed, so every peer computes the same
// path for the same grid, inputs and call order; it is deliberately not optimal on roads (the
// heuristic ignores speed). The node pool, heap and per-tile stamps are reused scratch, so a warm
// search allocates nothing and searches must not interleave. Every coordinate is bounds-checked:
// a start or goal outside the map simply yields no path.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/map/tile_map.h"
#include "sim/nav/movement.h"

namespace korvath::sim {

class NavGrid;
class OccupancyMap;

using Path = std::vector<TilePoint>;

inline constexpr int PATH_SEGMENT_LENGTH = 30;
inline constexpr int ASTAR_CAP_WATER = 8000;
inline constexpr int ASTAR_CAP_OTHER = 3000;
inline constexpr double DIAGONAL_STEP_COST = 1.414;
inline constexpr double OCCUPIED_STEP_PENALTY = 30;
inline constexpr double OCTILE_DIAGONAL_EXTRA = 0.41421356237309515;  // sqrt(2) - 1
inline constexpr int NODE_POOL_INITIAL = 8192;
inline constexpr int OPEN_HEAP_INITIAL = 1024;

// Who is searching: movement type, footprint, player (for road speeds), occupancy and hopping.
struct PathQuery {
  MoveType moveType = MoveType::LAND;
  int unitW = 1;
  int unitH = 1;
  std::optional<int> playerId;
  const OccupancyMap* occupancy = nullptr;
  std::optional<std::uint32_t> selfId;
  bool canHop = false;
  int hopDistance = 0;
};

// Acceptable end tiles of a goal-set search: tile indices (y * width + x) in insertion order,
// the target box and the heuristic slack in tiles.
struct GoalSpec {
  std::vector<int> goals;
  int boxX0 = 0, boxY0 = 0, boxX1 = 0, boxY1 = 0;
  double heuristicSlack = 0;
};

// Time spent in searches, for benchmarks: with `clock` set (milliseconds) each search adds its
// duration to `ms`. Nothing in the simulation reads it, and without a clock none is read.
struct SearchTiming {
  double (*clock)() = nullptr;
  double ms = 0;
};

struct SearchCounters {
  std::int64_t searches = 0;     // core searches run
  std::int64_t expansions = 0;   // expansions over all core searches
  bool capHit = false;           // the last top-level call hit an iteration cap
};

class AStar {
 public:
  std::optional<Path> findPath(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q = {});
  std::optional<Path> findPathDirect(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q = {});
  std::optional<Path> findPathSegmented(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q = {});
  std::optional<Path> findPathToGoals(const NavGrid& nav, int sx, int sy, const GoalSpec& goalSet, const PathQuery& q = {});
  // The same searches writing the path into `out` (its storage is reused, so a caller that keeps
  // one buffer allocates nothing once warm); false, with `out` unspecified, when there is none.
  bool findPathInto(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q = {});
  bool findPathDirectInto(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q = {});
  bool findPathToGoalsInto(Path& out, const NavGrid& nav, int sx, int sy, const GoalSpec& goalSet,
                           const PathQuery& q = {});

  // Searches stopped by the iteration cap (diagnostic).
  std::int64_t iterationCapHits = 0;
  SearchCounters counters;
  SearchTiming timing;
  // Clears `counters` (the tool and the benchmark read them per call).
  void resetCounters() { counters = SearchCounters{}; }
  // Searches between two wipes of the per-tile scratch (each search stamps it with its own
  // generation number).
  static constexpr int SCRATCH_GENERATIONS = 2047;

 private:
  bool coreSearch(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const GoalSpec* set,
                  const PathQuery& q);
  bool search(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const GoalSpec* set, const PathQuery& q);
  bool segmented(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q);
  void prepare(const NavGrid& nav);
  int newNode(int tile, double g, int parent);
  void heapPush(double f, int node);
  int heapPop();

  int width_ = 0, height_ = 0;
  // Per-tile search state in 4 bytes, so the whole map's records stay in a core's cache: the
  // search generation that wrote it (top bits; any other generation reads as empty), the flags
  // and the tile's newest open node. A search makes at most 1 + 8 * ASTAR_CAP_WATER nodes, which
  // the 16-bit node field holds.
  static constexpr std::uint32_t TILE_NODE_MASK = 0xFFFF;
  static constexpr std::uint32_t TILE_CLOSED = 1u << 16, TILE_OPEN = 1u << 17, TILE_GOAL = 1u << 18,
                                 TILE_PASS_KNOWN = 1u << 19, TILE_PASS_OK = 1u << 20;
  static constexpr int TILE_STAMP_SHIFT = 21;
  static constexpr std::uint32_t TILE_STAMP_LIMIT = 1u << (32 - TILE_STAMP_SHIFT);
  static_assert(SCRATCH_GENERATIONS == TILE_STAMP_LIMIT - 1);
  std::vector<std::uint32_t> tiles_;
  std::uint32_t generation_ = 0;
  // node pool: tile index, parent and cost so far
  std::vector<int> nodeTile_, parent_;
  std::vector<double> ng_;
  int nodeCount_ = 0;
  // open heap: priority and node side by side, so a sift step reads one entry
  struct HeapEntry {
    double f;
    int node;
  };
  std::vector<HeapEntry> heap_;
  int heapSize_ = 0;
  // scratch of the segmented and goal-set searches
  std::vector<TilePoint> waypoints_;
  Path leg_;
  GoalSpec goalSet_;
};

// The tiles of a straight walk from (x0, y0) to (x1, y1), both ends included, or none when a step
// is illegal for the movement type and footprint. Coordinates are truncated.
std::optional<Path> walkLine(const NavGrid& nav, MoveType t, int unitW, int unitH, double x0, double y0, double x1,
                             double y1);
// The same walk into `out` (storage reused); false, with `out` unspecified, when a step is illegal.
bool walkLineInto(Path& out, const NavGrid& nav, MoveType t, int unitW, int unitH, double x0, double y0, double x1,
                  double y1);

// A path with the same ends and no more turns than needed.
Path smoothPath(const NavGrid& nav, MoveType t, int unitW, int unitH, const Path& path);
// smoothPath written into `out` (storage reused; `out` must not be `path`), dropping the
// consecutive duplicates of `path` in place.
void smoothPathInto(Path& out, const NavGrid& nav, MoveType t, int unitW, int unitH, Path& path);

// The octile distance max(dx, dy) + (sqrt 2 - 1) min(dx, dy).
inline double octileDistance(int dx, int dy) {
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;
  return (dx > dy ? dx : dy) + OCTILE_DIAGONAL_EXTRA * (dx < dy ? dx : dy);
}

}  // namespace korvath::sim
