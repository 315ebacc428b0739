// Flow fields: a bounded cost-to-goal map built once from one or more goal tiles, walked downhill
// by every unit of the same movement type, footprint and player that asks for the same goals.
//
// Costs are integers (1000 per straight step, 1414 per diagonal, divided by the road or blight
// speed of the tile entered), flooded with eight buckets of width 250, so they equal an exact
// Dijkstra over the same moves. Fields are cached per world (32 entries, 400-tick lifetime) and all
// become stale when the grid's passability changes. Everything here is simulation state: the
// same calls give the same fields, hits and paths on every peer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/enums.h"
#include "sim/map/tile_map.h"
#include "sim/nav/astar.h"
#include "sim/nav/corridors.h"
#include "sim/nav/movement.h"

namespace korvath::sim {

class NavGrid;
struct NavWorld;

inline constexpr std::int32_t FLOW_UNREACHABLE = 2147483647;
inline constexpr int FLOW_BUCKET_WIDTH = 250;
inline constexpr int FLOW_BUCKET_COUNT = 8;
inline constexpr int FLOW_CACHE_CAPACITY = 32;
inline constexpr int FLOW_FIELD_MAX_AGE_TICKS = 400;
inline constexpr int FLOW_PATH_MAX_STEPS = 4096;
inline constexpr int FLOW_BOX_PAD = 16;
inline constexpr int FLOW_LOCAL_GROW = 32;

struct TileBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(int x, int y) const { return x >= x0 && y >= y0 && x <= x1 && y <= y1; }
  bool operator==(const TileBox&) const = default;
};

struct FlowFieldRequest {
  std::vector<TilePoint> goals;
  MoveType moveType = MoveType::LAND;
  int unitWidth = 1;
  int unitHeight = 1;
  std::optional<int> playerId;
  std::optional<TileBox> bounds;  // none: the whole map
  std::vector<TilePoint> settle;
  std::optional<ChunkMask> chunkMask;
  std::optional<int> maxExpansions;  // none: the bounded area
};

struct FlowStep {
  int x = 0, y = 0;
  Direction dir = Direction::DOWN;
  std::int32_t cost = 0;
};

// A last-in-first-out list of tile indices whose storage is kept between builds.
struct FlowBucket {
  std::vector<int> data;
  std::size_t size = 0;
  __attribute__((always_inline)) void push(int v) {
    if (size == data.size()) [[unlikely]]
      data.resize(data.empty() ? 256 : data.size() * 2);
    data[size++] = v;
  }
  int pop() { return data[--size]; }
};

// Reused working memory of field builds (contents never outlive a build).
struct FlowScratch {
  std::vector<std::uint8_t> state;
  std::vector<std::int32_t> cost;
  std::vector<std::uint8_t> gate;
  std::vector<std::uint16_t> card, diag;
  std::vector<int> goals;
  FlowBucket buckets[FLOW_BUCKET_COUNT];
};

class FlowField {
 public:
  TileBox bounds;
  int width = 0, height = 0;
  std::vector<std::int32_t> cost;
  std::vector<std::uint8_t> passable;
  // Per-tile enter costs; empty when every tile has the plain 1000 and 1414 (no road or blight
  // speed for the field's player), which the accessors then answer.
  std::vector<std::uint16_t> enterCard, enterDiag;
  std::vector<std::uint8_t> goal;
  bool truncated = false;
  int expanded = 0;
  bool maskClipped = false;
  std::string chunkMaskId;

  std::int32_t costAt(int x, int y) const;
  std::uint16_t enterCardAt(int x, int y) const;
  std::uint16_t enterDiagAt(int x, int y) const;
  bool isReachable(int x, int y) const { return costAt(x, y) != FLOW_UNREACHABLE; }
  bool isGoal(int x, int y) const;
  std::optional<FlowStep> step(int x, int y) const { return stepAvoiding(x, y, nullptr, 0); }
  // `avoid` returns true for a neighbour tile that must not be taken.
  std::optional<FlowStep> stepAvoiding(int x, int y, const std::function<bool(int, int)>& avoid, int extra = 0) const;
  std::optional<Path> pathFrom(int x, int y, int maxSteps = FLOW_PATH_MAX_STEPS) const;
  // pathFrom's walk appended to `out` (whose storage is reused); false, with `out` unspecified,
  // when pathFrom gives none.
  bool appendPathFrom(Path& out, int x, int y, int maxSteps = FLOW_PATH_MAX_STEPS) const;

 private:
  friend FlowField buildFlowField(const NavGrid& nav, const FlowFieldRequest& req, FlowScratch& scratch);
  bool inside(int x, int y) const { return bounds.contains(x, y); }
  int local(int x, int y) const { return (y - bounds.y0) * width + (x - bounds.x0); }
  bool legalMove(int x, int y, int x2, int y2) const;
  const NavGrid* nav_ = nullptr;
  bool stepGate_ = false;
  int unitW_ = 1, unitH_ = 1;
};

// Builds a field (fields must be enabled and the type must not be "jetpack"; the caller checks).
FlowField buildFlowField(const NavGrid& nav, const FlowFieldRequest& req);
FlowField buildFlowField(const NavGrid& nav, const FlowFieldRequest& req, FlowScratch& scratch);

// The cache key of a request (see the cache's contract above).
std::string flowFieldKey(const NavGrid& nav, const FlowFieldRequest& req);

struct FlowFieldStats {
  int size = 0;
  std::int64_t hits = 0, misses = 0, builds = 0, evictions = 0, staleRebuilds = 0, agedRebuilds = 0;
  std::int64_t tilesExpanded = 0, peekHits = 0, peekMisses = 0;
};

class FlowFieldCache {
 public:
  struct Entry {
    std::string key;
    std::shared_ptr<const FlowField> field;
    std::int64_t builtAtVersion = 0;
    std::int64_t builtAtTick = 0;
    std::int64_t lastUsedTick = 0;
    std::int64_t hits = 0;
  };

  void advanceTick(const NavGrid& nav);
  std::shared_ptr<const FlowField> get(const NavGrid& nav, const FlowFieldRequest& req);
  // As get; a truncated field that misses a required point is rebuilt with the points settled.
  std::shared_ptr<const FlowField> getCovering(const NavGrid& nav, FlowFieldRequest req,
                                               const std::vector<TilePoint>& required);
  // An existing fresh field that has goal g and reaches p (never builds).
  std::shared_ptr<const FlowField> peekServing(const NavGrid& nav, int gx, int gy, int px, int py, MoveType t, int w,
                                               int h, std::optional<int> playerId, bool allowMasked);
  FlowFieldStats stats() const;
  std::int64_t tick() const { return tick_; }
  // Time spent building fields (benchmarks set the clock).
  SearchTiming timing;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void look(const NavGrid& nav);
  bool fresh(const Entry& e) const;
  std::vector<Entry> entries_;
  std::int64_t structureVersion_ = 0;
  std::int64_t seenNavVersion_ = -1;
  const NavGrid* seenNav_ = nullptr;
  std::int64_t tick_ = 0;
  FlowFieldStats stats_;
  FlowScratch scratch_;
};

// The Euclidean gap between a w x h footprint at (x, y) and the tile box [x0, x1] x [y0, y1].
double edgeDistToBox(double x, double y, double w, double h, double x0, double y0, double x1, double y1);

// --- entry points (all answer none when fields are off, for "jetpack", or without goals) ---
struct FlowGoalPath {
  Path path;
  int goalX = 0, goalY = 0;
};

void advanceFlowFieldTick(NavWorld& world, const NavGrid& nav);
std::shared_ptr<const FlowField> groupFlowField(NavWorld& world, const NavGrid& nav, const std::vector<TilePoint>& goals,
                                                const std::vector<TilePoint>& starts, MoveType t, int w, int h,
                                                std::optional<int> playerId);
std::shared_ptr<const FlowField> goalSetFlowField(NavWorld& world, const NavGrid& nav,
                                                  const std::vector<TilePoint>& goals, int sx, int sy, MoveType t,
                                                  int w, int h, std::optional<int> playerId);
std::optional<Path> flowFieldPathFor(NavWorld& world, const NavGrid& nav, int sx, int sy, int gx, int gy, MoveType t,
                                     int w, int h, std::optional<int> playerId);
std::optional<FlowGoalPath> flowFieldPathToGoals(NavWorld& world, const NavGrid& nav,
                                                 const std::vector<TilePoint>& goals, int sx, int sy, MoveType t, int w,
                                                 int h, std::optional<int> playerId);
std::shared_ptr<const FlowField> peekFlowFieldTo(NavWorld& world, const NavGrid& nav, int gx, int gy, int fx, int fy,
                                                 MoveType t, int w, int h, std::optional<int> playerId);
std::shared_ptr<const FlowField> peekFlowFieldToGoals(NavWorld& world, const NavGrid& nav,
                                                      const std::vector<TilePoint>& goals, int fx, int fy, MoveType t,
                                                      int w, int h, std::optional<int> playerId);
FlowFieldStats flowFieldStats(const NavWorld& world);

// Boxes the entry points use (clamped to the map).
TileBox paddedBoxOf(const NavGrid& nav, const std::vector<TilePoint>& points);
TileBox localBoxOfGoal(const NavGrid& nav, int gx, int gy);
TileBox localBoxOfGoals(const NavGrid& nav, const std::vector<TilePoint>& goals);

}  // namespace korvath::sim
