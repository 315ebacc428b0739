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

  // Searches stopped by the iteration cap (diagnostic).
  std::int64_t iterationCapHits = 0;
  SearchCounters counters;
  // Clears `counters` (the tool and the benchmark read them per call).
  void resetCounters() { counters = SearchCounters{}; }

 private:
  std::optional<Path> coreSearch(const NavGrid& nav, int sx, int sy, int gx, int gy, const GoalSpec* set,
                                 const PathQuery& q);
  std::optional<Path> segmented(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q);
  void prepare(const NavGrid& nav);
  bool placement(const NavGrid& nav, int x, int y);
  int newNode(int x, int y, double g, double f, int parent);
  void heapPush(double f, int node);
  int heapPop();

  int width_ = 0, height_ = 0;
  std::uint32_t generation_ = 0;
  // Per-tile search state in one record, so a search touches one cache line per few tiles.
  struct TileState {
    std::uint32_t closed = 0;
    std::uint32_t open = 0;
    std::uint32_t goal = 0;
    std::int32_t node = 0;
  };
  std::vector<TileState> tiles_;
  std::vector<std::uint32_t> passStamp_;
  std::vector<std::uint8_t> passValue_;
  // node pool (parallel arrays)
  std::vector<int> nx_, ny_, parent_;
  std::vector<double> ng_, nf_;
  int nodeCount_ = 0;
  // open heap (parallel arrays)
  std::vector<double> heapF_;
  std::vector<int> heapNode_;
  int heapSize_ = 0;
  // placement test of the current search
  MoveType type_ = MoveType::LAND;
  int w_ = 1, h_ = 1;
};

// The tiles of a straight walk from (x0, y0) to (x1, y1), both ends included, or none when a step
// is illegal for the movement type and footprint. Coordinates are truncated.
std::optional<Path> walkLine(const NavGrid& nav, MoveType t, int unitW, int unitH, double x0, double y0, double x1,
                             double y1);

// A path with the same ends and no more turns than needed.
Path smoothPath(const NavGrid& nav, MoveType t, int unitW, int unitH, const Path& path);

// The octile distance max(dx, dy) + (sqrt 2 - 1) min(dx, dy).
inline double octileDistance(int dx, int dy) {
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;
  return (dx > dy ? dx : dy) + OCTILE_DIAGONAL_EXTRA * (dx < dy ? dx : dy);
}

}  // namespace korvath::sim
