// GatherSystem (tick priority 2): workers take gold inside gold mines, lumber next to trees,
// stone next to stone tiles and oil inside oil rigs, carry it to their owner's drop-offs, and
// goblin workers salvage scrap piles.
//
// States of a gatherer: idle, moving_to_resource, waiting_at_mine, inside_mine (gold and oil:
// hidden), gathering (lumber, stone, scrap: next to the tile) and returning. Each tick adds the
// worker's gather rate to its gather ticks (1 when the rate is 0 or less); a load takes 80 (gold),
// 60 (lumber, scrap), 50 (stone) or 40 (oil) gather ticks.
//
// Promises: deterministic — gatherers in ascending id, resource tiles scanned rows top to bottom
// and tiles left to right, equal candidates broken by the stated order or the tie-break hash;
// every grid search is paid from the `gather` lane of the path budget (returning trips charge it
// without asking); no search is made for a trip that a straight walk or an existing flow field
// serves, and at most 8 flow fields are built a tick. Once warm a tick allocates only where it
// searches a path, builds a field or emits an event. Out-of-map tiles are never indexed.
//
// Per-tick maps: the congestion of each target tile (non-idle, non-gold gatherers aimed at it)
// and the hidden workers inside each gold tile (at most 5) are rebuilt from the gatherers at the
// start of every tick, so a worker taken out of a mine by an order frees its slot by the next
// tick at the latest (`releaseMineOccupant` frees it at once).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/entity_id.h"
#include "sim/core/system.h"
#include "sim/map/tile_map.h"
#include "sim/nav/movement.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

struct Gatherer;
struct Movement;
struct Position;
class Player;

inline constexpr int GOLD_GATHER_TICKS = 80;
inline constexpr int LUMBER_GATHER_TICKS = 60;
inline constexpr int STONE_GATHER_TICKS = 50;
inline constexpr int MINE_MAX_OCCUPANTS = 5;
inline constexpr int RESOURCE_SEARCH_RADIUS = 20;
inline constexpr int RESOURCE_CONGESTION_WEIGHT = 25;
inline constexpr int RESOURCE_CANDIDATES = 5;
inline constexpr int RESOURCE_CANDIDATES_ON_RETRY = 10;
inline constexpr int GATHER_RETRY_EVERY = 20;
inline constexpr int GATHER_GIVE_UP_RETRIES = 200;
inline constexpr int MINE_SWITCH_WAIT_TICKS = 30;
inline constexpr int MINE_SWITCH_RADIUS = 8;
inline constexpr int MINE_SWITCH_FULL_WEIGHT = 50;
inline constexpr int HARVEST_SWING_EVERY = 15;
inline constexpr int GATHER_FIELD_BUILDS_PER_TICK = 8;
inline constexpr int GATHER_FIELD_MIN_DISTANCE = 20;
inline constexpr int GATHER_JOIN_BACKTRACK = 6;
inline constexpr double HELD_TILE_PENALTY = 100;
inline constexpr double REFINERY_OIL_MULTIPLIER = 1.5;

// The highest level n (1 .. maxLevel) for which the player has the research
// "<race>_<line>_<n>", 0 when it has none.
// `scratch` holds the ids it builds (kept by the caller so that warm calls allocate nothing).
int researchLineLevel(const Player& player, std::string_view race, std::string_view line, std::string& scratch,
                      int maxLevel = 3);

struct MineWorkerInfo {
  EntityId entity = 0;
  double progress = 0;
  int max = GOLD_GATHER_TICKS;
  std::string unitType;
};

// What the system did in its last tick (benchmarks and tests read it).
struct GatherTickStats {
  int resourceSearches = 0;
  int gridSearches = 0;
  int budgetRefusals = 0;
  int straightWalks = 0;
  int fieldPeeks = 0;
  int fieldBuilds = 0;
  // Milliseconds spent in the grid searches and flow-field peeks and builds, when a clock is set.
  double searchMs = 0;
};

// How a trip was started.
enum class GatherMove : std::uint8_t { MOVED, ARRIVED, NO_PATH, NO_BUDGET };

class GatherSystem : public System {
 public:
  explicit GatherSystem(SimContext& ctx);

  void update(double dt) override;
  std::string_view className() const override { return "GatherSystem"; }

  // The drop-off a worker of `player` carrying `resource` heads for (`findDropOffTarget`, the
  // rule orders use too): over the player's complete buildings whose drop accepts it (ascending
  // id), every placement of the worker's footprint touching the building from outside
  // (water-walkable for oil, walkable otherwise); the smallest squared distance wins (400 less at
  // a refinery for oil), the first found on ties.
  std::optional<DropOffTarget> findNearestDropOff(const Entity& from, int player, std::string_view resource,
                                                  EntityId unitId) const;
  // Frees the worker's slot in the gold tile (x, y) for the rest of the tick.
  void releaseMineOccupant(int x, int y, EntityId unitId);
  // The workers inside the gold tile (x, y), in the order they entered this tick's map.
  std::vector<MineWorkerInfo> getMineWorkerInfo(int x, int y) const;
  static constexpr int getMineMaxOccupants() { return MINE_MAX_OCCUPANTS; }
  int mineOccupants(int x, int y) const;

  const GatherTickStats& lastTickStats() const { return stats_; }
  // A benchmark's clock (milliseconds) for timing the system's path work; none by default, and
  // nothing the system decides ever reads it.
  void setSearchClock(double (*now)()) { searchClock_ = now; }
  std::int64_t totalResourceSearches() const { return totalSearches_; }

 private:
  struct Worker {
    Entity* e = nullptr;
    Gatherer* g = nullptr;
    Position* pos = nullptr;
    Movement* mv = nullptr;
    int owner = -1;
    std::uint32_t id = 0;
    // How the unit moves and its footprint, looked up from its definition on first use: most
    // workers in a tick (inside a mine, walking, mid-swing) never need them.
    MoveType moveType() const;
    const Footprint& footprint() const;

   private:
    mutable std::optional<MoveType> type_;
    mutable std::optional<Footprint> fp_;
  };

  void rebuildTickMaps();
  void updateWorker(Worker& w);

  // ---- states
  void movingToResource(Worker& w);
  void waitingAtMine(Worker& w);
  void insideMine(Worker& w);
  void gathering(Worker& w);
  void returning(Worker& w);
  void scrapOperation(Worker& w);
  void acquireScrap(Worker& w, int cx, int cy);

  // ---- steps
  void goIdle(Worker& w, bool dropResource);
  void tryEnterMine(Worker& w);
  void enterMineTile(Worker& w, TilePoint t);
  void leaveMine(Worker& w);
  void startGathering(Worker& w, TilePoint t);
  bool resourceApproach(Worker& w, bool retry);
  void oilApproach(Worker& w);
  void headForDropOff(Worker& w);
  void deliver(Worker& w, const Entity& building);
  void afterDelivery(Worker& w);
  void startScrapWork(Worker& w, const Entity& node);
  void walkNextToScrap(Worker& w, const Entity& node);
  bool retryDue(Worker& w);

  // ---- searches
  std::optional<TilePoint> nearestResource(int cx, int cy, Terrain t, bool congestion);
  void resourceCandidates(int cx, int cy, Terrain t, int count);
  std::optional<TilePoint> lessCongestedGold(const Worker& w, TilePoint current);
  std::optional<TilePoint> bestAdjacentTile(const Worker& w, int tx, int ty) const;
  std::optional<DropOffTarget> dropOffFor(const Worker& w, std::string_view resource) const;
  const Entity* touchingDropOff(const Worker& w, std::string_view resource, bool anyDrop, bool* refinery) const;
  const Entity* nearestOwnScrapNode(const Worker& w, int cx, int cy) const;
  bool standable(const Worker& w, int x, int y) const;
  int congestionAt(int x, int y) const;

  // ---- walking
  GatherMove moveToTile(Worker& w, int tx, int ty, bool returningTrip, const EntityBox& anchor);
  bool acceptFieldPath(Worker& w, const FlowField& field, int tx, int ty);

  SimContext& ctx_;
  std::int64_t tick_ = 0;
  GatherTickStats stats_;
  std::int64_t totalSearches_ = 0;
  int fieldsBuilt_ = 0;
  double (*searchClock_)() = nullptr;
  int width_ = 0, height_ = 0;

  // Per-tick maps (flat, row-major) and the tiles touched, for clearing.
  std::vector<std::uint16_t> congestion_;
  std::vector<int> congestionTouched_;
  std::vector<std::uint8_t> mineCount_;
  std::vector<int> mineTouched_;
  struct Occupant {
    int tile = 0;
    EntityId id = 0;
  };
  std::vector<Occupant> occupants_;

  // Scratch.
  std::vector<Entity*> scratch_;
  struct Candidate {
    double score = 0;
    int x = 0, y = 0;
  };
  std::vector<Candidate> candidates_;
  std::vector<TilePoint> goals_;
  // Straight walks and flow-field walks are written here before a worker takes them.
  Path linePath_;
  Path fieldPath_;
  std::string researchKey_;
};

// A hidden worker comes out: a gatherer becomes visible, leaves its mine slot (its next tick
// finds the mine again), re-occupies its tile and resets its gather ticks; a builder becomes
// visible, re-occupies its tile and forgets its entry tile.
void revealHiddenWorker(SimContext& ctx, Entity& unit);

}  // namespace korvath::sim
