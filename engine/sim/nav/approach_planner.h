// ApproachPlanner: sends attackers and casters to free tiles within range of a target, spreading
// attackers over distinct tiles with claims.
//
// A claim ties one attacker to one tile of one target. Handing a claimed tile to another attacker
// clears the previous owner's record, and every release checks that the tile still belongs to the
// releasing attacker before deleting it, so releasing one attacker never frees another's tile.
// Per tick at most 12 plans and 8 micro paths are made. Deterministic: bands are scanned row-major,
// claims are ordered maps, and searches use the world's AStar and flow fields.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/nav/astar.h"
#include "sim/nav/movement.h"

namespace korvath::sim {

class NavGrid;
class OccupancyMap;
struct NavWorld;

inline constexpr int APPROACH_PLAN_LIMIT = 12;
inline constexpr int APPROACH_MICRO_PATH_LIMIT = 8;
inline constexpr int APPROACH_RING_MEMO_LIMIT = 512;

struct ApproachRequest {
  std::uint32_t unitId = 0;
  int ax = 0, ay = 0;
  int fpW = 1, fpH = 1;
  MoveType moveType = MoveType::LAND;
  std::optional<int> playerId;
  bool canHop = false;
  int hopDistance = 0;
  std::uint32_t targetId = 0;
  int tx0 = 0, ty0 = 0, tw = 1, th = 1;
  double range = 1;
  bool ranged = false;
};

struct ApproachPlan {
  Path path;
  int goalX = 0, goalY = 0;
};

struct AttackClaim {
  std::uint32_t targetId = 0;
  int tileKey = 0;
};

class ApproachPlanner {
 public:
  // Whether an attacker's claim on a target is still meant.
  using ClaimValidator = std::function<bool(std::uint32_t attackerId, std::uint32_t targetId)>;

  // The world's navigation caches, its grid and its occupancy maps (ground, naval, flying; any
  // may be null).
  void setWorld(NavWorld* world, const NavGrid* nav, const OccupancyMap* ground, const OccupancyMap* naval = nullptr,
                const OccupancyMap* flying = nullptr);
  void setClaimValidator(ClaimValidator fn) { validator_ = std::move(fn); }

  void beginTick();
  bool hasPlanBudget() const { return plans_ < APPROACH_PLAN_LIMIT; }
  bool tryConsumeMicroPath();
  int plansThisTick() const { return plans_; }

  std::optional<ApproachPlan> planAttackApproach(const ApproachRequest& r);
  std::optional<ApproachPlan> planCastApproach(const ApproachRequest& r);

  bool isClaimedByOther(std::uint32_t targetId, int x, int y, std::uint32_t attackerId) const;
  bool isValidAttackTile(int x, int y, int fpW, int fpH, MoveType t, int tx0, int ty0, int tw, int th, double range,
                         bool ranged) const;
  std::optional<TilePoint> reachabilityProbe(const ApproachRequest& r, bool usePosition = true) const;
  // The band of standing tiles in range of the target (row-major), cached for the tick.
  const std::vector<TilePoint>& band(const ApproachRequest& r, double range);

  void claim(std::uint32_t attackerId, std::uint32_t targetId, int x, int y);
  void releaseAttacker(std::uint32_t id);
  void releaseTarget(std::uint32_t id);
  // "entity-died": both the attacker's and the target's claims go.
  void onEntityDied(std::uint32_t id) {
    releaseAttacker(id);
    releaseTarget(id);
  }
  std::optional<AttackClaim> claimOf(std::uint32_t attackerId) const;
  std::optional<std::uint32_t> claimantOf(std::uint32_t targetId, int x, int y) const;

 private:
  bool standing(int x, int y, int fpW, int fpH, MoveType t, int tx0, int ty0, int tx1, int ty1) const;
  const OccupancyMap* occupancyFor(MoveType t) const;
  bool occupiedByOther(const ApproachRequest& r, int x, int y) const;
  std::optional<ApproachPlan> goalSearch(const ApproachRequest& r, const std::vector<TilePoint>& tiles, double slack);
  PathQuery queryOf(const ApproachRequest& r) const;

  NavWorld* world_ = nullptr;
  const NavGrid* nav_ = nullptr;
  const OccupancyMap* ground_ = nullptr;
  const OccupancyMap* naval_ = nullptr;
  const OccupancyMap* flying_ = nullptr;
  ClaimValidator validator_;
  std::map<std::uint32_t, std::map<int, std::uint32_t>> claims_;  // target -> tile -> attacker
  std::map<std::uint32_t, AttackClaim> attackers_;
  using BandKey = std::tuple<std::uint32_t, int, int, int, int, int, int, int, double, bool>;
  std::map<BandKey, std::vector<TilePoint>> bands_;
  struct RingMemo {
    int cell = 0;
    std::int64_t version = 0;
    std::vector<TilePoint> ring;
  };
  std::map<std::string, RingMemo> rings_;
  int plans_ = 0;
  int micro_ = 0;
};

}  // namespace korvath::sim
