/*
 * Turns one order for one unit into component state: targets and flags on Movement, Gatherer,
 * Builder or Trader, plus a path when the unit has to walk. Each order checks the components it
 * needs first, then writes the order state, then looks for a path, so a failed search can leave
 * the new order standing without a new path. Searches go through searchAndSet, while group moves
 * may take a shared flow field and ground attacks ask the approach planner. A group order clears
 * its GroupFlowFields, adds all members, and only then asks for fields. Hidden workers return to
 * the occupancy and spatial grids through one common routine.
 */
#include "sim/systems/commands/order_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rules/building_defs.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/nav/approach_planner.h"
#include "sim/nav/astar.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

// The tile test of a footprint fit: hoppers stand where land units stand.
MoveType standType(MoveType t) { return t == MoveType::JETPACK ? MoveType::LAND : t; }

// An entity without an Owner counts as neutral, so two ownerless entities compare as having the
// same owner.
int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// Clears the walk only. Attack, boarding and other targets in Movement stay set, which lets
// callers halt a unit without cancelling its order.
void stopMovement(Movement& mv) {
  mv.state = "idle";
  mv.path.clear();
  mv.pathIndex = 0;
}

// Movement is written only after a non-empty path is found, so every false return leaves the old
// path and state intact. An empty path counts as failure.
bool searchAndSet(SimContext& ctx, Entity& unit, int x, int y, bool useOccupancy) {
  auto* pos = unit.get<Position>();
  auto* mv = unit.get<Movement>();
  if (!pos || !mv || !ctx.nav || !ctx.navWorld) return false;
  const PathQuery q = unitPathQuery(ctx, unit, useOccupancy);
  const std::optional<Path> path = ctx.navWorld->astar.findPath(*ctx.nav, pos->gridX, pos->gridY, x, y, q);
  if (!path || path->empty()) return false;
  setMovementPath(*mv, *path);
  return true;
}

// The square ring of radius r around (cx, cy): rows top to bottom, tiles left to right.
template <class Fn>
void forRing(int cx, int cy, int r, Fn&& fn) {
  for (int yy = cy - r; yy <= cy + r; ++yy) {
    const bool edgeRow = yy == cy - r || yy == cy + r;
    // Full rows step by 1. Rows in between jump by 2r from the left border to the right one, then
    // step by 1 to end the loop. For r = 2 around (10, 10), rows 8 and 12 visit x = 8 to 12, while
    // rows 9 to 11 visit only 8 and 12: 16 tiles.
    for (int xx = cx - r; xx <= cx + r; xx += (edgeRow || xx == cx + r) ? 1 : 2 * r) {
      if (fn(xx, yy)) return;
    }
  }
}

// The tile of the first non-empty ring (radius 1 .. rings) around (cx, cy) whose tiles pass
// `ok`, nearest to (ux, uy) by squared distance (the first found on ties).
template <class Ok>
std::optional<TilePoint> nearestOnFirstRing(int cx, int cy, int rings, int ux, int uy, Ok&& ok) {
  // A nearer ring wins outright, even if a tile further out is closer to the unit. With centre
  // (10, 10) and a unit at (14, 10), tile (11, 10) at squared distance 9 beats (11, 9) at 10; ring
  // 2 is looked at only if nothing on ring 1 passes.
  for (int r = 1; r <= rings; ++r) {
    std::optional<TilePoint> best;
    double bestD = 0;
    forRing(cx, cy, r, [&](int x, int y) {
      if (!ok(x, y)) return false;
      const double d = detDistSq(ux, uy, x, y);
      if (!best || d < bestD) {
        best = TilePoint{x, y};
        bestD = d;
      }
      // Returning false keeps the ring scan going, since the whole ring must be compared before a
      // tile is chosen.
      return false;
    });
    if (best) return best;
  }
  return std::nullopt;
}

// The Chebyshev gap between a unit's footprint and a box (0 when they overlap).
int chebyshevGap(int ux, int uy, int uw, int uh, const EntityBox& b) {
  // Both ends are inclusive tiles, hence the -1. A unit 2 wide at x = 3 covers 3 and 4, so a box
  // starting at x = 6 gives 6 - 4 = 2. A gap of 1 means touching, corners included.
  const int gx = std::max({0, b.x - (ux + uw - 1), ux - (b.x + b.w - 1)});
  const int gy = std::max({0, b.y - (uy + uh - 1), uy - (b.y + b.h - 1)});
  return std::max(gx, gy);
}

// Puts a unit that was hidden inside something back on the map at the tile its Position still
// holds. Callers clear their own isHidden flag first and call this only when it was set.
void reappear(SimContext& ctx, Entity& unit) {
  const auto* pos = unit.get<Position>();
  if (!pos) return;
  const Footprint fp = unitFootprint(unit);
  if (ctx.groundOccupancy)
    unitOccupancy(ctx, unit).occupyAreaIfEmpty(pos->gridX, pos->gridY, fp.w, fp.h,
                                               static_cast<std::uint32_t>(unit.id()));
  if (ctx.spatial) {
    const auto id = static_cast<std::uint32_t>(unit.id());
    // The id may or may not still be in the spatial grid, so the entry is moved if present and
    // inserted otherwise.
    if (ctx.spatial->has(id))
      ctx.spatial->update(id, pos->gridX, pos->gridY);
    else
      ctx.spatial->insert(id, pos->gridX, pos->gridY);
  }
}

}  // namespace

// ------------------------------------------------------------------ spreading

void spreadDestinationsInto(std::vector<TilePoint>& out, const NavGrid& nav, int x, int y, int n, bool naval) {
  out.clear();
  if (n <= 0) return;
  auto ok = [&](int tx, int ty) { return naval ? nav.isWaterWalkable(tx, ty) : nav.isWalkable(tx, ty); };
  if (ok(x, y)) out.push_back({x, y});
  // On open ground with n = 12 this yields the centre, the 8 tiles of ring 1 and the first 3 of
  // ring 2. The callback stops the scan within a ring, and the loop condition stops further rings.
  for (int r = 1; r <= SPREAD_RINGS && static_cast<int>(out.size()) < n; ++r) {
    forRing(x, y, r, [&](int tx, int ty) {
      if (ok(tx, ty)) out.push_back({tx, ty});
      return static_cast<int>(out.size()) >= n;
    });
  }
  // Padding makes the result exactly n long for a positive n, so there is a tile for each unit.
  // With n = 5 and three tiles found, the fourth and fifth repeat the third.
  const TilePoint last = out.empty() ? TilePoint{x, y} : out.back();
  while (static_cast<int>(out.size()) < n) out.push_back(last);
}

std::vector<TilePoint> spreadDestinations(const NavGrid& nav, int x, int y, int n, bool naval) {
  std::vector<TilePoint> out;
  spreadDestinationsInto(out, nav, x, y, n, naval);
  return out;
}

// ------------------------------------------------------------------ group fields

void GroupFlowFields::clear() {
  // Slots are emptied but not destroyed, so their vectors keep their capacity for the next order.
  // This also drops the held fields, so pointers obtained from fieldFor must not be used
  // afterwards.
  for (std::size_t i = 0; i < used_; ++i) {
    kinds_[i].goals.clear();
    kinds_[i].starts.clear();
    kinds_[i].built = false;
    kinds_[i].field.reset();
  }
  used_ = 0;
}

GroupFlowFields::Kind* GroupFlowFields::kindOf(MoveType t, int w, int h, int owner) {
  // Only the first used_ slots belong to the current order. Slots beyond them still carry the key
  // of an earlier order and must not match.
  for (std::size_t i = 0; i < used_; ++i) {
    Kind& k = kinds_[i];
    if (k.moveType == t && k.w == w && k.h == h && k.owner == owner) return &k;
  }
  return nullptr;
}

void GroupFlowFields::addMember(const Entity& unit, TilePoint goal) {
  const auto* pos = unit.get<Position>();
  if (!pos) return;
  const MoveType t = unitMoveType(unit);
  const Footprint fp = unitFootprint(unit);
  const int owner = ownerOf(unit);
  Kind* k = kindOf(t, fp.w, fp.h, owner);
  if (!k) {
    // Reuses a slot left by an earlier order before growing the vector. Its goals, starts and
    // built flag were already reset by clear(), so only the key has to be written.
    if (used_ == kinds_.size()) kinds_.emplace_back();
    k = &kinds_[used_++];
    k->moveType = t;
    k->w = fp.w;
    k->h = fp.h;
    k->owner = owner;
  }
  // Goals are kept unique because spreading can hand the same tile to several units. Starts are
  // not, since their number serves as the member count that fieldFor tests.
  if (std::find(k->goals.begin(), k->goals.end(), goal) == k->goals.end()) k->goals.push_back(goal);
  k->starts.push_back(TilePoint{pos->gridX, pos->gridY});
}

const FlowField* GroupFlowFields::fieldFor(SimContext& ctx, const Entity& unit) {
  if (!ctx.nav || !ctx.navWorld) return nullptr;
  const MoveType t = unitMoveType(unit);
  const Footprint fp = unitFootprint(unit);
  Kind* k = kindOf(t, fp.w, fp.h, ownerOf(unit));
  if (!k || k->starts.size() < 2) return nullptr;
  if (!k->built) {
    // Set before the result is known, so a kind that gets no field is not tried again for each of
    // its members. It also means that members added later have no effect on this kind's field.
    k->built = true;
    k->field = groupFlowField(*ctx.navWorld, *ctx.nav, k->goals, k->starts, t, fp.w, fp.h, k->owner);
  }
  return k->field.get();
}

// ------------------------------------------------------------------ moving and attacking

bool pathUnitTo(SimContext& ctx, Entity& unit, int x, int y) { return searchAndSet(ctx, unit, x, y, true); }

void cancelPendingSpellCast(Entity& unit) {
  if (unit.has<PendingSpellCast>()) unit.remove<PendingSpellCast>();
}

bool moveEntityTo(SimContext& ctx, Entity& unit, int x, int y, const FlowField* field) {
  auto* mv = unit.get<Movement>();
  const auto* pos = unit.get<Position>();
  if (!mv || !pos || !ctx.nav) return false;
  cancelPendingSpellCast(unit);
  // The old order is dropped before any fit test or search. A false return therefore still leaves
  // the unit without its attack target and with forceMove set.
  mv->attackTargetId.reset();
  mv->holdPosition = false;
  mv->attackMoveTarget.reset();
  mv->forceMove = true;
  mv->forceAttack = false;

  const NavGrid& nav = *ctx.nav;
  const MoveType t = unitMoveType(unit);
  const MoveType fit = standType(t);
  const Footprint fp = unitFootprint(unit);
  int tx = x, ty = y;
  if (!nav.placementPasses(fit, x, y, fp.w, fp.h)) {
    std::optional<TilePoint> found;
    // Takes the first fitting tile in scan order, not the one nearest to the unit. Around (10, 10)
    // the test starts at (9, 9).
    for (int r = 1; r <= MOVE_FIT_RINGS && !found; ++r) {
      forRing(x, y, r, [&](int cx, int cy) {
        if (!nav.placementPasses(fit, cx, cy, fp.w, fp.h)) return false;
        found = TilePoint{cx, cy};
        return true;
      });
    }
    if (!found) return false;
    tx = found->x;
    ty = found->y;
  }

  // The test uses the adjusted tile. If the footprint had to be shifted, the field is usable only
  // when the new tile happens to be a goal of the group too.
  if (field && field->isGoal(tx, ty)) {
    std::optional<Path> path = field->pathFrom(pos->gridX, pos->gridY);
    if (path && path->size() > 2) {
      const TilePoint end = path->back();
      bool joined = end.x == tx && end.y == ty;
      if (!joined) {
        // The field leads to the nearest of the group's tiles; the last stretch to this unit's
        // own tile is a straight walk, or the field is not used.
        if (auto line = walkLine(nav, t, fp.w, fp.h, end.x, end.y, tx, ty)) {
          // The line begins at the tile where the field path ends, so its first point is skipped
          // to avoid a duplicate. A path ending at (8, 5) with a line (8, 5), (9, 5), (10, 5)
          // gains only the last two.
          path->insert(path->end(), line->begin() + 1, line->end());
          joined = true;
        }
      }
      if (joined) {
        setMovementPath(*mv, *path);
        return true;
      }
    }
  }
  return searchAndSet(ctx, unit, tx, ty, true);
}

EntityBox entityBox(const Entity& e) {
  EntityBox b;
  if (const auto* p = e.get<Position>()) {
    b.x = p->gridX;
    b.y = p->gridY;
  }
  // Sizes are at least 1, so the last tile of a box never lies before its first. attackEntity
  // relies on this when it clamps into the box. An entity without a Position gets a box at (0, 0),
  // so callers that need a real place must check for it.
  if (const auto* bld = e.get<Building>()) {
    b.w = std::max(1, bld->width);
    b.h = std::max(1, bld->height);
  } else {
    const Footprint fp = unitFootprint(e);
    b.w = fp.w;
    b.h = fp.h;
  }
  return b;
}

void attackEntity(SimContext& ctx, Entity& unit, const Entity& target, int x, int y) {
  auto* mv = unit.get<Movement>();
  const auto* pos = unit.get<Position>();
  const auto* combat = unit.get<Combat>();
  if (!mv || !pos || !combat || !ctx.nav) return;
  cancelPendingSpellCast(unit);
  // The target is recorded before range or path is looked at, so it survives each early return
  // below, including those that only stop the unit.
  mv->attackTargetId = target.id();
  mv->holdPosition = false;
  mv->forceMove = false;
  mv->followTargetId.reset();
  // True when attacker and target share an owner, and reset to false for any other target.
  mv->forceAttack = ownerOf(target) == ownerOf(unit);

  const NavGrid& nav = *ctx.nav;
  EntityBox box = entityBox(target);
  // Only the size comes from the target; the corner is the one the caller passed in.
  box.x = x;
  box.y = y;
  const int x1 = box.x + box.w - 1, y1 = box.y + box.h - 1;
  const Footprint fp = unitFootprint(unit);
  const bool flying = unit.has<Flying>();
  // A range that is infinite or not a number becomes 0. The naval minimum then only raises it: 1
  // becomes 3, while 4 stays 4.
  double range = std::isfinite(combat->range) ? combat->range : 0;
  if (!combat->isRanged && !flying && !unit.has<Naval>() && target.has<Naval>())
    range = std::max(range, MELEE_VS_NAVAL_MIN_RANGE);

  const double gap = edgeDistToBox(pos->gridX, pos->gridY, fp.w, fp.h, box.x, box.y, x1, y1);
  if (gap <= range) {
    // The box tile closest to the unit's top-left tile serves as the end of the sight line. A unit
    // at (5, 12) facing a box over x 8 to 10 and y 10 to 13 aims at (8, 12). Melee units skip the
    // line test; a ranged unit with a blocked line goes on to look for another position although
    // it is in range.
    const int nx = std::clamp(pos->gridX, box.x, x1), ny = std::clamp(pos->gridY, box.y, y1);
    if (!combat->isRanged || !nav.lineBlocked(pos->gridX, pos->gridY, nx, ny)) {
      stopMovement(*mv);
      return;
    }
  }

  if (flying) {
    // Keeps the whole footprint on the map: a flyer 2 wide on a map 64 wide goes no further than x
    // = 62. The inner max keeps the clamp bounds valid when the footprint is larger than the map.
    const int gx = std::clamp(box.x, 0, std::max(0, nav.width() - fp.w));
    const int gy = std::clamp(box.y, 0, std::max(0, nav.height() - fp.h));
    searchAndSet(ctx, unit, gx, gy, false);
    return;
  }
  if (!ctx.approach) return;
  if (!ctx.approach->hasPlanBudget()) {
    stopMovement(*mv);
    mv->chaseRepathTimer = 0;
    return;
  }
  const MoveType t = unitMoveType(unit);
  ApproachRequest req;
  req.unitId = static_cast<std::uint32_t>(unit.id());
  req.ax = pos->gridX;
  req.ay = pos->gridY;
  req.fpW = fp.w;
  req.fpH = fp.h;
  req.moveType = t;
  if (const auto* o = unit.get<Owner>()) req.playerId = o->playerId;
  // No search runs with this query; it only supplies the unit's hop ability and distance for the
  // request.
  const PathQuery q = unitPathQuery(ctx, unit, false);
  req.canHop = q.canHop;
  req.hopDistance = q.hopDistance;
  req.targetId = static_cast<std::uint32_t>(target.id());
  req.tx0 = box.x;
  req.ty0 = box.y;
  req.tw = box.w;
  req.th = box.h;
  req.range = range;
  req.ranged = combat->isRanged;
  if (std::optional<ApproachPlan> plan = ctx.approach->planAttackApproach(req)) {
    // A plan with an empty path still counts as an approach: the current movement is left alone
    // and no transport is sought.
    if (!plan->path.empty()) setMovementPath(*mv, plan->path);
    return;
  }
  const bool landish = t == MoveType::LAND || t == MoveType::LAND_FOREST || t == MoveType::JETPACK;
  // Landmasses are compared from the unit's tile to the top-left tile of the target box. On the
  // same landmass a transport would not help, so the unit keeps its target and its current
  // movement.
  if (!landish || nav.isSameLandmass(pos->gridX, pos->gridY, box.x, box.y) || !ctx.world) return;
  // No way over land: the nearest (Manhattan) transport of the owner with room, the lowest id
  // on ties.
  const int owner = ownerOf(unit);
  const Entity* best = nullptr;
  int bestD = 0;
  for (const Entity* e : ctx.world->cached<Transport>()) {
    const auto* tp = e->get<Transport>();
    const auto* tpos = e->get<Position>();
    if (!tpos || tp->isFull() || ownerOf(*e) != owner) continue;
    const int d = std::abs(tpos->gridX - pos->gridX) + std::abs(tpos->gridY - pos->gridY);
    if (!best || d < bestD) {
      best = e;
      bestD = d;
    }
  }
  if (!best) return;
  // The attack target stays set beside the boarding target; only the walk is stopped.
  mv->boardTargetId = best->id();
  stopMovement(*mv);
}

// ------------------------------------------------------------------ gathering

std::optional<DropOffTarget> findDropOffTarget(const SimContext& ctx, const Entity& from, int player,
                                               std::string_view resource) {
  const auto* pos = from.get<Position>();
  if (!pos || !ctx.world || !ctx.nav) return std::nullopt;
  const NavGrid& nav = *ctx.nav;
  const bool oil = resource == "oil";
  const MoveType type = unitMoveType(from);
  const MoveType fit = type == MoveType::JETPACK ? MoveType::LAND : type;
  const Footprint fp = unitFootprint(from);
  auto standable = [&](int x, int y) {
    // Flyers need only their top-left tile inside the map, while other units need their whole
    // footprint to fit.
    return type == MoveType::FLYING ? nav.inBounds(x, y) : nav.placementPasses(fit, x, y, fp.w, fp.h);
  };
  std::optional<DropOffTarget> best;
  double bestD = 0;
  for (const Entity* b : ctx.world->cached<ResourceDrop>()) {
    const auto* drop = b->get<ResourceDrop>();
    const auto* bld = b->get<Building>();
    // The Position check matters because entityBox would otherwise place the building at (0, 0).
    if (!bld || !bld->isComplete || ownerOf(*b) != player || !b->has<Position>()) continue;
    const bool accepts = (resource == "gold" && drop->acceptsGold) || (resource == "lumber" && drop->acceptsLumber) ||
                         (resource == "stone" && drop->acceptsStone) || (oil && drop->acceptsOil);
    if (!accepts) continue;
    const EntityBox box = entityBox(*b);
    bool refinery = false;
    if (oil) {
      const auto* bt = b->get<BuildingType>();
      const rules::BuildingDef* def =
          rules::getBuildingDef(bt ? std::string_view(bt->buildingTypeId) : bld->buildingType);
      refinery = def && def->role == "refinery";
    }
    // The scan covers every top-left tile from which the footprint can touch the box; the gap test
    // removes placements that overlap it. For a 3x3 building at (10, 10) and a 2x2 worker, x and y
    // run from 8 to 13.
    for (int py = box.y - fp.h; py <= box.y + box.h; ++py)
      for (int px = box.x - fp.w; px <= box.x + box.w; ++px) {
        if (chebyshevGap(px, py, fp.w, fp.h, box) != 1 || !standable(px, py)) continue;
        double d = detDistSq(pos->gridX, pos->gridY, px, py);
        // The bonus applies to squared distance, so it weighs less the further away the buildings
        // are. A refinery 25 tiles off scores 625 - 400 = 225, which beats another drop-off at 16
        // tiles (256) but loses to one at 14 (196). Scores may be negative, which is why the first
        // candidate is detected by best and not by a starting value.
        if (refinery) d -= REFINERY_DROP_BONUS;
        if (!best || d < bestD) {
          best = DropOffTarget{TilePoint{px, py}, b->id(), box, refinery};
          bestD = d;
        }
      }
  }
  return best;
}

std::optional<TilePoint> findNearestDropOff(const SimContext& ctx, const Entity& from, int player,
                                            std::string_view resource) {
  const auto t = findDropOffTarget(ctx, from, player, resource);
  if (!t) return std::nullopt;
  return t->tile;
}

void orderGather(SimContext& ctx, Entity& unit, int x, int y, Terrain terrain) {
  auto* g = unit.get<Gatherer>();
  auto* mv = unit.get<Movement>();
  const auto* pos = unit.get<Position>();
  if (!g || !mv || !pos || !ctx.nav) return;
  std::string_view resource;
  if (terrain == Terrain::TREES)
    resource = "lumber";
  else if (terrain == Terrain::GOLD)
    resource = "gold";
  else if (terrain == Terrain::STONE)
    resource = "stone";
  else
    return;
  // A worker already carrying this resource delivers it first, with the new tile stored as its
  // mine target. Carrying anything else, it loses the load: 5 lumber are kept when it is sent to
  // another tree, but zeroed when it is sent to gold.
  if (g->resourceType == resource && g->carryAmount > 0) {
    g->mineTargetX = x;
    g->mineTargetY = y;
    g->state = "returning";
    if (const auto drop = findNearestDropOff(ctx, unit, ownerOf(unit), resource))
      pathUnitTo(ctx, unit, drop->x, drop->y);
    return;
  }
  g->resourceType = std::string(resource);
  g->state = "moving_to_resource";
  g->carryAmount = 0;
  g->targetEntityId.reset();
  g->mineTargetX = x;
  g->mineTargetY = y;
  // Adjacent tiles count as arrived, diagonals included, so the worker stays put and needs no
  // path.
  if (chebyshev(pos->gridX, pos->gridY, x, y) <= 1) {
    stopMovement(*mv);
    return;
  }
  const NavGrid& nav = *ctx.nav;
  const auto tile = nearestOnFirstRing(x, y, GATHER_APPROACH_RINGS, pos->gridX, pos->gridY,
                                       [&](int tx, int ty) { return nav.isWalkable(tx, ty); });
  // When no walkable tile or path is found, the gatherer still keeps its new state and target, and
  // its movement is unchanged.
  if (tile) pathUnitTo(ctx, unit, tile->x, tile->y);
}

void orderGatherOil(SimContext& ctx, Entity& unit, const Entity& rig) {
  auto* g = unit.get<Gatherer>();
  auto* mv = unit.get<Movement>();
  const auto* pos = unit.get<Position>();
  if (!g || !mv || !pos || !ctx.nav || !rig.has<Position>()) return;
  const EntityBox box = entityBox(rig);
  // As with land gathering, oil on board is delivered first and the new rig is remembered. Both
  // searches in this order run without occupancy.
  if (g->resourceType == "oil" && g->carryAmount > 0) {
    g->targetEntityId = rig.id();
    g->state = "returning";
    if (const auto drop = findNearestDropOff(ctx, unit, ownerOf(unit), "oil"))
      searchAndSet(ctx, unit, drop->x, drop->y, false);
    return;
  }
  g->resourceType = "oil";
  g->state = "moving_to_resource";
  g->carryAmount = 0;
  g->targetEntityId = rig.id();
  g->mineTargetX = box.x;
  g->mineTargetY = box.y;
  const Footprint fp = unitFootprint(unit);
  if (chebyshevGap(pos->gridX, pos->gridY, fp.w, fp.h, box) <= 1) {
    stopMovement(*mv);
    return;
  }
  // The water placement of the worker's footprint beside the rig nearest to it (rows top to
  // bottom, left to right; the first found on ties): a ship wider than a tile must not be sent to
  // a tile that would put its hull over the rig.
  const NavGrid& nav = *ctx.nav;
  std::optional<TilePoint> tile;
  double bestD = 0;
  for (int py = box.y - fp.h; py <= box.y + box.h; ++py)
    for (int px = box.x - fp.w; px <= box.x + box.w; ++px) {
      if (chebyshevGap(px, py, fp.w, fp.h, box) != 1) continue;
      // Each tile under the hull must be water; the loops end at the first one that is not.
      bool water = true;
      for (int yy = py; yy < py + fp.h && water; ++yy)
        for (int xx = px; xx < px + fp.w && water; ++xx) water = nav.isWaterWalkable(xx, yy);
      if (!water) continue;
      const double d = detDistSq(pos->gridX, pos->gridY, px, py);
      if (!tile || d < bestD) {
        tile = TilePoint{px, py};
        bestD = d;
      }
    }
  if (tile) searchAndSet(ctx, unit, tile->x, tile->y, false);
}

void orderGatherScrap(SimContext& ctx, Entity& unit, const Entity& node) {
  auto* g = unit.get<Gatherer>();
  auto* mv = unit.get<Movement>();
  const auto* pos = unit.get<Position>();
  const auto* npos = node.get<Position>();
  if (!g || !mv || !pos || !npos || !ctx.nav) return;
  // Unlike the other gathering orders, this one has no delivery step: any scrap payload is
  // discarded and the worker heads straight for the node.
  g->resourceType = "none";
  g->scrapPayload.reset();
  g->targetEntityId = node.id();
  g->state = "moving_to_resource";
  g->retryTicks = 0;
  if (chebyshev(pos->gridX, pos->gridY, npos->gridX, npos->gridY) <= 1) {
    stopMovement(*mv);
    return;
  }
  const NavGrid& nav = *ctx.nav;
  const auto tile = nearestOnFirstRing(npos->gridX, npos->gridY, GATHER_APPROACH_RINGS, pos->gridX, pos->gridY,
                                       [&](int tx, int ty) { return nav.isWalkable(tx, ty); });
  if (tile) pathUnitTo(ctx, unit, tile->x, tile->y);
}

// ------------------------------------------------------------------ taking workers off their work

void extractFromMine(SimContext& ctx, Entity& unit) {
  auto* g = unit.get<Gatherer>();
  // The hidden check makes repeated calls harmless, as a visible worker is not entered into the
  // grids a second time.
  if (!g || !g->isHidden) return;
  g->isHidden = false;
  g->gatherTicks = 0;
  reappear(ctx, unit);
}

void stopGathering(SimContext& ctx, Entity& unit) {
  auto* g = unit.get<Gatherer>();
  if (!g) return;
  g->state = "idle";
  extractFromMine(ctx, unit);
}

void interruptBuilder(SimContext& ctx, Entity& unit) {
  auto* b = unit.get<Builder>();
  if (!b) return;
  // Only a hidden builder has to be put back on the map, but the targets and the repair cost below
  // are cleared for a visible one as well.
  if (b->isHidden) {
    b->isHidden = false;
    b->entryX = -1;
    b->entryY = -1;
    reappear(ctx, unit);
  }
  b->currentBuildTarget.reset();
  b->repairTarget.reset();
  b->repairCostAccum = ResourceCost{};
}

void detachWorker(SimContext& ctx, Entity& unit) {
  auto* g = unit.get<Gatherer>();
  // A visible gatherer keeps its state here, whereas stopGathering sets it to idle in either case.
  // extractFromMine tests the flag itself, so this check is what protects the state.
  if (g && g->isHidden) {
    g->state = "idle";
    extractFromMine(ctx, unit);
  }
  interruptBuilder(ctx, unit);
}

// Touches only the Trader component; a path the unit is already walking is not stopped.
void resetTrader(Entity& unit) {
  auto* t = unit.get<Trader>();
  if (!t) return;
  t->state = "idle";
  t->sourceEntityId.reset();
  t->destinationEntityId.reset();
  t->goldPerTrip = 0;
  t->loadTicks = 0;
  t->retryTicks = 0;
}

}  // namespace korvath::sim
