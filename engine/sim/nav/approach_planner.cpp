/*
 * Plans how a unit reaches a tile from which it can attack or cast at a target box, and keeps
 * track of which attacker holds which tile. An attack plan collects the valid tiles, drops targets
 * out of reach, follows a flow field when far away, and otherwise searches a path to a free tile
 * and claims it. Cast plans use the same tiles and search but claim nothing. Claims are stored
 * twice, by target and tile in claims_ and by attacker in attackers_, and both must change
 * together. setWorld has to come first, and beginTick renews the per-tick limits and tile lists.
 */
#include "sim/nav/approach_planner.h"

#include <algorithm>
#include <cmath>

#include "sim/nav/flow_field.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"

namespace korvath::sim {

namespace {
constexpr double SQRT2 = 1.4142135623730951;
}

// The pointers are borrowed and must outlive their use here. Both memos hold tiles of the previous
// grid, so they are dropped.
void ApproachPlanner::setWorld(NavWorld* world, const NavGrid* nav, const OccupancyMap* ground,
                               const OccupancyMap* naval, const OccupancyMap* flying) {
  world_ = world;
  nav_ = nav;
  ground_ = ground;
  naval_ = naval;
  flying_ = flying;
  bands_.clear();
  rings_.clear();
}

// Tile lists in bands_ carry no passability version and therefore last one tick at most. Rings do
// carry one, so they survive until the memo grows past its limit and is emptied as a whole.
void ApproachPlanner::beginTick() {
  bands_.clear();
  plans_ = 0;
  micro_ = 0;
  if (rings_.size() > static_cast<std::size_t>(APPROACH_RING_MEMO_LIMIT)) rings_.clear();
}

// Takes one search from the tick's allowance; after a false the caller has to wait for the next
// beginTick.
bool ApproachPlanner::tryConsumeMicroPath() {
  if (micro_ >= APPROACH_MICRO_PATH_LIMIT) return false;
  ++micro_;
  return true;
}

const OccupancyMap* ApproachPlanner::occupancyFor(MoveType t) const {
  if (t == MoveType::FLYING) return flying_;
  if (t == MoveType::NAVAL || t == MoveType::TRANSPORT) return naval_;
  return ground_;
}

// Without an occupancy map for the move type, every tile counts as free.
bool ApproachPlanner::occupiedByOther(const ApproachRequest& r, int x, int y) const {
  const OccupancyMap* occ = occupancyFor(r.moveType);
  return occ != nullptr && occ->isAreaOccupiedByOther(x, y, std::max(1, r.fpW), std::max(1, r.fpH), r.unitId);
}

// True when the whole footprint lies outside the target box and each of its tiles is passable for
// the move type. (x, y) is the footprint's top left tile, and tx1 and ty1 are inclusive.
bool ApproachPlanner::standing(int x, int y, int fpW, int fpH, MoveType t, int tx0, int ty0, int tx1, int ty1) const {
  if (!nav_) return false;
  const bool overlaps = x <= tx1 && x + fpW - 1 >= tx0 && y <= ty1 && y + fpH - 1 >= ty0;
  if (overlaps) return false;
  for (int yy = y; yy < y + fpH; ++yy)
    for (int xx = x; xx < x + fpW; ++xx) {
      const bool ok = t == MoveType::NAVAL       ? nav_->isWaterWalkable(xx, yy)
                      : t == MoveType::TRANSPORT ? nav_->isTransportWalkable(xx, yy)
                                                 : nav_->isWalkable(xx, yy);
      if (!ok) return false;
    }
  return true;
}

bool ApproachPlanner::isValidAttackTile(int x, int y, int fpW, int fpH, MoveType t, int tx0, int ty0, int tw, int th,
                                        double range, bool ranged) const {
  fpW = std::max(1, fpW);
  fpH = std::max(1, fpH);
  // Inclusive corner: a box of width 3 at x = 10 ends at 12.
  const int tx1 = tx0 + std::max(1, tw) - 1, ty1 = ty0 + std::max(1, th) - 1;
  if (!standing(x, y, fpW, fpH, t, tx0, ty0, tx1, ty1)) return false;
  const double gap = edgeDistToBox(x, y, fpW, fpH, tx0, ty0, tx1, ty1);
  // Ranged units keep a quarter tile in reserve: with range 5 they need a gap of 4.75 or less,
  // while melee units may use the full range.
  if (gap > (ranged ? range - 0.25 : range)) return false;
  // The line runs to the box tile nearest to (x, y): from x = 7 to a box spanning 10 to 12 it aims
  // at 10. Melee attacks skip this test.
  if (ranged && nav_->lineBlocked(x, y, std::clamp(x, tx0, tx1), std::clamp(y, ty0, ty1))) return false;
  return true;
}

// Lists every valid attack tile around the target, row by row, and remembers the list for the
// tick. The reference points into bands_, so it must not be kept past beginTick or setWorld.
const std::vector<TilePoint>& ApproachPlanner::band(const ApproachRequest& r, double range) {
  const int fpW = std::max(1, r.fpW), fpH = std::max(1, r.fpH);
  const int tw = std::max(1, r.tw), th = std::max(1, r.th);
  // Everything that isValidAttackTile depends on, apart from the grid, has to be in the key, or
  // two different requests would share a list.
  const BandKey key{r.targetId, r.tx0, r.ty0, tw, th, fpW * 65536 + fpH, static_cast<int>(r.moveType), 0, range, r.ranged};
  auto it = bands_.find(key);
  if (it != bands_.end()) return it->second;
  std::vector<TilePoint> out;
  if (nav_ && std::isfinite(range)) {
    const int tx1 = r.tx0 + tw - 1, ty1 = r.ty0 + th - 1;
    // The clamp bounds the scan for huge ranges. For range 1.5 the margin is 3, so a unit 2 wide
    // and a box spanning x 10 to 11 scan x 6 to 14; the left side reaches further because x is the
    // unit's left edge.
    const int m = static_cast<int>(std::ceil(std::clamp(range, 0.0, 1024.0))) + 1;
    const int x0 = std::max(0, r.tx0 - m - fpW + 1), x1 = std::min(nav_->width() - 1, tx1 + m);
    const int y0 = std::max(0, r.ty0 - m - fpH + 1), y1 = std::min(nav_->height() - 1, ty1 + m);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (isValidAttackTile(x, y, fpW, fpH, r.moveType, r.tx0, r.ty0, tw, th, range, r.ranged))
          out.push_back(TilePoint{x, y});
  }
  return bands_.emplace(key, std::move(out)).first->second;
}

// A claim counts only while the validator, if one is set, confirms that its owner still goes for
// this target. A stale claim stays stored but blocks nobody.
bool ApproachPlanner::isClaimedByOther(std::uint32_t targetId, int x, int y, std::uint32_t attackerId) const {
  const auto owner = claimantOf(targetId, x, y);
  if (!owner || *owner == attackerId) return false;
  return !validator_ || validator_(*owner, targetId);
}

std::optional<std::uint32_t> ApproachPlanner::claimantOf(std::uint32_t targetId, int x, int y) const {
  if (!nav_ || !nav_->inBounds(x, y)) return std::nullopt;
  auto t = claims_.find(targetId);
  if (t == claims_.end()) return std::nullopt;
  auto c = t->second.find(nav_->index(x, y));
  if (c == t->second.end()) return std::nullopt;
  return c->second;
}

std::optional<AttackClaim> ApproachPlanner::claimOf(std::uint32_t attackerId) const {
  auto it = attackers_.find(attackerId);
  if (it == attackers_.end()) return std::nullopt;
  return it->second;
}

// Moves the attacker's single claim to this tile, taking it from a previous owner if need be. A
// tile out of bounds leaves the old claim as it was.
void ApproachPlanner::claim(std::uint32_t attackerId, std::uint32_t targetId, int x, int y) {
  if (!nav_ || !nav_->inBounds(x, y)) return;
  const int tile = nav_->index(x, y);
  // Must run before the reference to the target's tiles is taken, since it may erase that very
  // entry from claims_.
  releaseAttacker(attackerId);
  auto& tiles = claims_[targetId];
  auto prev = tiles.find(tile);
  if (prev != tiles.end() && prev->second != attackerId) {
    // The tile passes to the new attacker: the old owner no longer holds anything.
    auto rec = attackers_.find(prev->second);
    if (rec != attackers_.end() && rec->second.targetId == targetId && rec->second.tileKey == tile) attackers_.erase(rec);
  }
  tiles[tile] = attackerId;
  attackers_[attackerId] = AttackClaim{targetId, tile};
}

void ApproachPlanner::releaseAttacker(std::uint32_t id) {
  auto rec = attackers_.find(id);
  if (rec == attackers_.end()) return;
  auto t = claims_.find(rec->second.targetId);
  if (t != claims_.end()) {
    auto c = t->second.find(rec->second.tileKey);
    if (c != t->second.end() && c->second == id) t->second.erase(c);
    // Targets without claims are removed so that the map does not fill up with empty entries.
    if (t->second.empty()) claims_.erase(t);
  }
  attackers_.erase(rec);
}

void ApproachPlanner::releaseTarget(std::uint32_t id) {
  auto t = claims_.find(id);
  if (t == claims_.end()) return;
  // The attackers' records go first because this loop reads the entry that is erased after it. A
  // record that has moved on to another tile or target is kept.
  for (const auto& [tile, attacker] : t->second) {
    auto rec = attackers_.find(attacker);
    if (rec != attackers_.end() && rec->second.targetId == id && rec->second.tileKey == tile) attackers_.erase(rec);
  }
  claims_.erase(t);
}

PathQuery ApproachPlanner::queryOf(const ApproachRequest& r) const {
  PathQuery q;
  q.moveType = r.moveType;
  q.unitW = std::max(1, r.fpW);
  q.unitH = std::max(1, r.fpH);
  q.playerId = r.playerId;
  q.occupancy = occupancyFor(r.moveType);
  q.selfId = r.unitId;
  q.canHop = r.canHop;
  q.hopDistance = r.hopDistance;
  return q;
}

// Callers must have checked world_ and nav_. The search may end on any of the tiles, and the plan
// reports the one it reached.
std::optional<ApproachPlan> ApproachPlanner::goalSearch(const ApproachRequest& r, const std::vector<TilePoint>& tiles,
                                                        double slack) {
  GoalSpec goalSet;
  for (const auto& t : tiles) goalSet.goals.push_back(nav_->index(t.x, t.y));
  goalSet.boxX0 = r.tx0;
  goalSet.boxY0 = r.ty0;
  goalSet.boxX1 = r.tx0 + std::max(1, r.tw) - 1;
  goalSet.boxY1 = r.ty0 + std::max(1, r.th) - 1;
  goalSet.heuristicSlack = slack;
  auto path = world_->astar.findPathToGoals(*nav_, r.ax, r.ay, goalSet, queryOf(r));
  // An empty path counts as no plan, which also keeps back() valid.
  if (!path || path->empty()) return std::nullopt;
  const TilePoint end = path->back();
  return ApproachPlan{std::move(*path), end.x, end.y};
}

// Returns nothing when the target is out of reach or no path is found. Only a plan from the close
// search claims a tile.
std::optional<ApproachPlan> ApproachPlanner::planAttackApproach(const ApproachRequest& r) {
  if (!world_ || !nav_) return std::nullopt;
  const double range = std::isfinite(r.range) ? r.range : 0;
  const std::vector<TilePoint> tiles = band(r, range);
  if (!tiles.empty()) {
    // A cheap test before any search: one tile that may be reachable is enough. A target that
    // fails it is not counted in plans_.
    bool any = false;
    for (const auto& t : tiles)
      if (world_->zones.canPossiblyReach(*nav_, r.moveType, r.ax, r.ay, t.x, t.y)) {
        any = true;
        break;
      }
    if (!any) return std::nullopt;
  }
  ++plans_;
  if (tiles.empty()) return std::nullopt;
  const int fpW = std::max(1, r.fpW), fpH = std::max(1, r.fpH);
  const int tx1 = r.tx0 + std::max(1, r.tw) - 1, ty1 = r.ty0 + std::max(1, r.th) - 1;

  // Long journeys follow a shared flow field to the band and stop short of the target.
  const double gap = edgeDistToBox(r.ax, r.ay, fpW, fpH, r.tx0, r.ty0, tx1, ty1);
  // With range 5 the limit is 24 tiles; with range 30 it is 36.
  if (gap > std::max(24.0, range + 6)) {
    const std::string key = std::to_string(r.targetId) + "|" + std::to_string(fpW) + "x" + std::to_string(fpH) + "|" +
                            std::string(moveTypeName(r.moveType)) + "|" + std::to_string(range) + "|" +
                            (r.ranged ? "r" : "m");
    // The ring is kept while the target stays in the same 8 x 8 cell: moving from x = 10 to 15
    // keeps it, 16 renews it. Repeated plans thus share the same goals, and a slightly outdated
    // ring does little harm because the path is cut short of it.
    const int cell = (r.ty0 / 8) * 65536 + r.tx0 / 8;
    auto& memo = rings_[key];
    if (memo.ring.empty() || memo.cell != cell || memo.version != nav_->passabilityVersion()) {
      memo.cell = cell;
      memo.version = nav_->passabilityVersion();
      memo.ring = tiles;
    }
    auto fp = flowFieldPathToGoals(*world_, *nav_, memo.ring, r.ax, r.ay, r.moveType, fpW, fpH, r.playerId);
    if (fp) {
      Path cut;
      for (std::size_t i = 0; i < fp->path.size(); ++i) {
        cut.push_back(fp->path[i]);
        // The first tile is exempt, so the cut path has a step to take. If fewer than two tiles
        // result, the close search below takes over.
        if (i > 0 && edgeDistToBox(fp->path[i].x, fp->path[i].y, fpW, fpH, r.tx0, r.ty0, tx1, ty1) <= range + 2) break;
      }
      if (cut.size() >= 2) {
        const TilePoint end = cut.back();
        return ApproachPlan{std::move(cut), end.x, end.y};
      }
    }
  }

  std::vector<TilePoint> candidates;
  for (const auto& t : tiles)
    if (!isClaimedByOther(r.targetId, t.x, t.y, r.unitId) && !occupiedByOther(r, t.x, t.y)) candidates.push_back(t);
  // Once a free tile exists this search decides: if it fails, no wider ring is tried.
  if (!candidates.empty()) {
    // The search is guided by the target box, but goals lie up to `range` away from it, so the
    // slack grows with the range.
    auto plan = goalSearch(r, candidates, SQRT2 * range);
    if (plan) claim(r.unitId, r.targetId, plan->goalX, plan->goalY);
    return plan;
  }
  // Every attack tile is taken, so the unit heads for a waiting place just out of range, up to 3
  // tiles further. The first ring with a free tile decides, even if no path leads there.
  for (int e = 1; e <= 3; ++e) {
    // For range 1.5 and e = 1 the scan goes 4 tiles out; the gap test below then keeps gaps above
    // 1.5 and up to 2.5.
    const int reach = std::min(static_cast<int>(std::ceil(range + e)) + 1, std::max(8, static_cast<int>(std::ceil(range)) + 4));
    std::vector<TilePoint> wide;
    for (int y = std::max(0, r.ty0 - reach - fpH + 1); y <= std::min(nav_->height() - 1, ty1 + reach); ++y)
      for (int x = std::max(0, r.tx0 - reach - fpW + 1); x <= std::min(nav_->width() - 1, tx1 + reach); ++x) {
        const double g = edgeDistToBox(x, y, fpW, fpH, r.tx0, r.ty0, tx1, ty1);
        if (!(g > range && g <= range + e)) continue;
        if (!standing(x, y, fpW, fpH, r.moveType, r.tx0, r.ty0, tx1, ty1)) continue;
        if (isClaimedByOther(r.targetId, x, y, r.unitId) || occupiedByOther(r, x, y)) continue;
        wide.push_back(TilePoint{x, y});
      }
    if (wide.empty()) continue;
    auto plan = goalSearch(r, wide, SQRT2 * (range + e));
    if (plan) claim(r.unitId, r.targetId, plan->goalX, plan->goalY);
    return plan;
  }
  return std::nullopt;
}

std::optional<ApproachPlan> ApproachPlanner::planCastApproach(const ApproachRequest& r) {
  if (!world_ || !nav_) return std::nullopt;
  ++plans_;
  const double range = std::isfinite(r.range) ? r.range : 0;
  // Aims half a tile inside the range, but never below 0.5: range 6 asks for tiles within 5.5.
  const std::vector<TilePoint> tiles = band(r, std::max(0.5, range - 0.5));
  std::vector<TilePoint> candidates;
  for (const auto& t : tiles)
    if (!occupiedByOther(r, t.x, t.y)) candidates.push_back(t);
  if (candidates.empty()) return std::nullopt;
  return goalSearch(r, candidates, SQRT2 * range);
}

// Looks for a tile next to the target where the unit could stand, in square rings from 1 to 8
// tiles out. On a map with cliffs, and if usePosition is set, it prefers a tile in the unit's own
// land component and otherwise returns the first tile found in another.
std::optional<TilePoint> ApproachPlanner::reachabilityProbe(const ApproachRequest& r, bool usePosition) const {
  if (!nav_) return std::nullopt;
  const int fpW = std::max(1, r.fpW), fpH = std::max(1, r.fpH);
  const int tx1 = r.tx0 + std::max(1, r.tw) - 1, ty1 = r.ty0 + std::max(1, r.th) - 1;
  const bool useComponent = usePosition && nav_->hasCliffs();
  const int unitComponent = useComponent ? nav_->getLandComponent(r.ax, r.ay) : 0;
  std::optional<TilePoint> first;
  for (int k = 1; k <= 8; ++k)
    for (int y = r.ty0 - k; y <= ty1 + k; ++y)
      for (int x = r.tx0 - k; x <= tx1 + k; ++x) {
        // Skips the inside of the square, which earlier rings have covered.
        if (y != r.ty0 - k && y != ty1 + k && x != r.tx0 - k && x != tx1 + k) continue;
        if (!standing(x, y, fpW, fpH, r.moveType, r.tx0, r.ty0, tx1, ty1)) continue;
        // Component 0 gives nothing to compare with, so the first standable tile is taken.
        if (!useComponent || unitComponent == 0) return TilePoint{x, y};
        if (nav_->getLandComponent(x, y) == unitComponent) return TilePoint{x, y};
        if (!first) first = TilePoint{x, y};
      }
  return first;
}

}  // namespace korvath::sim
