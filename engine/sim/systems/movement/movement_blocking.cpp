// Movement: path searches on the unit's behalf and the ladder a blocked unit climbs — crowd
// arrival, shove, swap, side-step, periodic re-path and finally giving up with a remembered goal.
#include <limits>

#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/nav/flow_field.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

constexpr int SIDE_DX[8] = {0, 1, 0, -1, 1, -1, 1, -1};  // S, E, N, W, SE, SW, NE, NW
constexpr int SIDE_DY[8] = {1, 0, -1, 0, 1, 1, -1, -1};

int sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

bool idleOrHolding(const Movement& m) { return m.state == "idle" || m.state == "hold_position"; }

bool inNextPathTiles(const Movement* m, int x, int y, int count) {
  if (!m) return false;
  const int n = static_cast<int>(m->path.size());
  for (int i = m->pathIndex; i < n && i < m->pathIndex + count; ++i)
    if (m->path[i].x == x && m->path[i].y == y) return true;
  return false;
}

// A unit on an errand of its own (an attack, a follow, a boarding, a garrison, work, trade, an
// item to pick up) never comes to rest in a crowd short of its tile.
bool hasErrand(const Entity& e, const Movement& m) {
  if (m.attackTargetId || m.followTargetId || m.boardTargetId || m.garrisonTargetId) return true;
  if (e.has<Gatherer>() || e.has<Builder>() || e.has<Trader>()) return true;
  const auto* inv = e.get<Inventory>();
  return inv && inv->pickupTargetId;
}

}  // namespace

// ------------------------------------------------------------------ searches

const Path* MovementSystem::search(const Unit& u, int gx, int gy) {
  const PathQuery q = unitPathQuery(ctx_, *u.e);
  if (!ctx_.navWorld->astar.findPathInto(searchPath_, *ctx_.nav, u.pos->gridX, u.pos->gridY, gx, gy, q)) return nullptr;
  smoothIfSegmented(*ctx_.nav, u.type, u.fp, searchPath_, smooth_);
  return &searchPath_;
}

bool MovementSystem::memoDoomed(const Unit& u, int gx, int gy) const {
  const auto& memo = u.mv->repathFail;
  return memo && memo->nav == ctx_.nav->passabilityVersion() && memo->sx == u.pos->gridX && memo->sy == u.pos->gridY &&
         memo->gx == gx && memo->gy == gy && tick_ < memo->retryTick;
}

const Path* MovementSystem::memoSearch(Unit& u, int gx, int gy) {
  const Path* p = search(u, gx, gy);
  if (p) {
    u.mv->repathFail.reset();
  } else {
    RepathFailure f;
    f.nav = ctx_.nav->passabilityVersion();
    f.sx = u.pos->gridX;
    f.sy = u.pos->gridY;
    f.gx = gx;
    f.gy = gy;
    // A search cut short by its iteration cap may succeed later; any other failure never will
    // while the grid stays as it is.
    f.retryTick = ctx_.navWorld->astar.counters.capHit ? tick_ + MOVE_REPATH_MEMO_CAP_RETRY
                                                       : std::numeric_limits<std::int64_t>::max();
    u.mv->repathFail = f;
  }
  return p;
}

bool MovementSystem::gridRepath(Unit& u, int gx, int gy) {
  if (memoDoomed(u, gx, gy)) return false;
  if (!getPathBudget(*ctx_.navWorld).tryConsume(PathLane::COMBAT)) return false;
  u.mv->proactiveRepathCooldown = MOVE_REPATH_COOLDOWN;
  auto p = memoSearch(u, gx, gy);
  if (!p || p->size() < 2 || pathBounces(*u.mv, *p)) return false;
  replaceMovementPath(*u.mv, *p);
  return true;
}

bool MovementSystem::flowFieldRepath(Unit& u, int gx, int gy) {
  const auto field =
      peekFlowFieldTo(*ctx_.navWorld, *ctx_.nav, gx, gy, u.pos->gridX, u.pos->gridY, u.type, u.fp.w, u.fp.h, u.owner);
  if (!field) return false;
  struct Avoid {
    const MovementSystem* self;
    const Unit* unit;
  } avoid{this, &u};
  const auto step = field->stepAvoiding(
      u.pos->gridX, u.pos->gridY, [&avoid](int x, int y) { return avoid.self->occupiedByOther(*avoid.unit, x, y); });
  if (!step) return false;
  Path& p = repathPath_;
  p.assign(1, TilePoint{u.pos->gridX, u.pos->gridY});
  if (!field->appendPathFrom(p, step->x, step->y)) return false;
  // A group's field leads to the nearest of its goals: the last stretch to this unit's own end
  // must be a straight walk, or the field does not serve it.
  if (!(p.back().x == gx && p.back().y == gy)) {
    Path& line = linePath_;
    if (!walkLineInto(line, *ctx_.nav, u.type, u.fp.w, u.fp.h, p.back().x, p.back().y, gx, gy)) return false;
    p.insert(p.end(), line.begin() + 1, line.end());
  }
  if (pathBounces(*u.mv, p)) return false;
  replaceMovementPath(*u.mv, p);
  u.mv->proactiveRepathCooldown = MOVE_REPATH_COOLDOWN;
  return true;
}

bool MovementSystem::straightRepath(Unit& u, int gx, int gy) {
  Path& line = linePath_;
  if (!walkLineInto(line, *ctx_.nav, u.type, u.fp.w, u.fp.h, u.pos->gridX, u.pos->gridY, gx, gy) || line.size() < 2)
    return false;
  const TilePoint second = line[1];
  if (occupiedByOther(u, second.x, second.y) && !gathererPassesThrough(u, second.x, second.y) &&
      !trampleThrough(u, second.x, second.y))
    return false;
  if (pathBounces(*u.mv, line)) return false;
  replaceMovementPath(*u.mv, line);
  u.mv->proactiveRepathCooldown = MOVE_REPATH_COOLDOWN;
  return true;
}

bool MovementSystem::repathChain(Unit& u) {
  // A single step (a nudge, side-step or spread) has nothing to route around; searching again
  // would only stretch it into a longer path and lose the goal the unit keeps meanwhile.
  if (u.mv->path.size() < 2) return false;
  const GridPoint end = u.mv->path.back();
  if (flowFieldRepath(u, end.x, end.y)) return true;
  if (u.type != MoveType::JETPACK && straightRepath(u, end.x, end.y)) return true;
  if (!canPossiblyReach(*ctx_.navWorld, *ctx_.nav, u.type, u.pos->gridX, u.pos->gridY, end.x, end.y)) return false;
  return gridRepath(u, end.x, end.y);
}

// ------------------------------------------------------------------ the blocking ladder

void MovementSystem::blocked(Unit& u, int nx, int ny) {
  Movement& m = *u.mv;
  ++m.waitTicks;
  if (m.waitTicks >= MOVE_CROWD_ARRIVAL_TICKS && crowdArrival(u, nx, ny)) return;

  // The occupant of the wanted footprint (first in row order).
  std::uint32_t occupant = 0;
  for (int yy = ny; yy < ny + u.fp.h && occupant == 0; ++yy)
    for (int xx = nx; xx < nx + u.fp.w && occupant == 0; ++xx) {
      const std::uint32_t o = u.occ->getOccupant(xx, yy);
      if (o != 0 && o != u.id) occupant = o;
    }
  Unit other;
  Entity* oe = occupant ? world->getEntity(static_cast<EntityId>(occupant)) : nullptr;
  const bool haveOther = oe && !oe->has<Building>() && makeUnit(oe, other);

  if (m.waitTicks >= MOVE_SHOVE_TICKS && haveOther && idleOrHolding(*other.mv) && !other.mv->holdPosition &&
      !oe->has<Knockback>())
    shove(u, other, nx, ny);

  if (m.waitTicks >= MOVE_SWAP_TICKS && haveOther && u.id > other.id && m.proactiveRepathCooldown == 0) {
    bool comingHere = false;
    const Movement& om = *other.mv;
    if (om.state == "moving" && om.pathIndex < static_cast<int>(om.path.size())) {
      const GridPoint on = om.path[om.pathIndex];
      comingHere = on.x == u.pos->gridX && on.y == u.pos->gridY;
    }
    if (idleOrHolding(om) || comingHere) {
      if (trySwap(u, other)) return;
      if (sideStepAndRepath(u, nx, ny)) return;
    }
  }

  if (m.waitTicks >= MOVE_GIVE_UP_TICKS) {
    if (!settleAtOwnCrowd(u, nx, ny)) giveUp(u);
    return;
  }

  if (m.waitTicks >= MOVE_PERIODIC_REPATH_TICKS &&
      (m.waitTicks + static_cast<int>(u.id % MOVE_PERIODIC_REPATH_TICKS)) % MOVE_PERIODIC_REPATH_TICKS == 0 &&
      m.proactiveRepathCooldown == 0)
    repathChain(u);
}

bool MovementSystem::crowdArrival(Unit& u, int nx, int ny) {
  Movement& m = *u.mv;
  const Entity& e = *u.e;
  if (m.path.size() < 2 || hasErrand(e, m)) return false;
  const GridPoint end = m.path.back();
  bool postNear = false;
  // Every occupant of the footprint at (x, y) is a resting unit without a goal; false when none.
  auto restingCrowd = [&](int x, int y) {
    bool any = false;
    for (int yy = y; yy < y + u.fp.h; ++yy)
      for (int xx = x; xx < x + u.fp.w; ++xx) {
        const std::uint32_t o = u.occ->getOccupant(xx, yy);
        if (o == 0 || o == u.id) continue;
        const Entity* b = world->getEntity(static_cast<EntityId>(o));
        const auto* bm = b ? b->get<Movement>() : nullptr;
        if (!bm || b->has<Building>() || !idleOrHolding(*bm) || bm->goalX >= 0 || b->has<Knockback>()) return false;
        const auto* bo = b->get<Owner>();
        if (bo && u.owner && bo->playerId == *u.owner && bm->postX >= 0 &&
            chebyshev(bm->postX, bm->postY, end.x, end.y) <= MOVE_CROWD_POST_RANGE)
          postNear = true;
        any = true;
      }
    return any;
  };
  if (!restingCrowd(nx, ny) || !restingCrowd(end.x, end.y) || !postNear) return false;

  if (m.patrolA && m.patrolB) {
    m.patrolTowardA = !m.patrolTowardA;
    const GridPoint to = m.patrolTowardA ? *m.patrolA : *m.patrolB;
    const Path* p = nullptr;
    if (getPathBudget(*ctx_.navWorld).tryConsume(PathLane::IDLE)) p = search(u, to.x, to.y);
    if (p && p->size() > 1) {
      setMovementPath(m, *p);
    } else {
      m.state = "idle";
      m.path.clear();
      m.pathIndex = 0;
      m.waitTicks = 0;
      reoccupy(u);
    }
    return true;
  }
  restShortOf(u, end);
  m.postX = end.x;
  m.postY = end.y;
  return true;
}

void MovementSystem::restShortOf(Unit& u, GridPoint end) {
  // The unit's walk is over: no goal to come back to, and an attack-move that ended in the crowd
  // ends here.
  Movement& m = *u.mv;
  m.goalX = m.goalY = -1;
  m.goalRetries = 0;
  if (m.attackMoveTarget &&
      chebyshev(m.attackMoveTarget->x, m.attackMoveTarget->y, end.x, end.y) <= MOVE_CROWD_POST_RANGE)
    m.attackMoveTarget.reset();
  arrive(u, false);
}

bool MovementSystem::settleAtOwnCrowd(Unit& u, int nx, int ny) {
  // A unit that waited the whole while in front of its own side's units resting where they
  // arrived takes its place where it stands. Its tile lies behind a crowd that will not open
  // (say, a free tile walled in by units that got there first); remembering it as a goal would
  // only send the unit pressing against the same crowd again and again.
  Movement& m = *u.mv;
  const Entity& e = *u.e;
  if (m.path.empty() || (m.patrolA && m.patrolB) || hasErrand(e, m)) return false;
  if (!u.owner) return false;
  bool any = false;
  for (int yy = ny; yy < ny + u.fp.h; ++yy)
    for (int xx = nx; xx < nx + u.fp.w; ++xx) {
      const std::uint32_t o = u.occ->getOccupant(xx, yy);
      if (o == 0 || o == u.id) continue;
      const Entity* b = world->getEntity(static_cast<EntityId>(o));
      const auto* bm = b ? b->get<Movement>() : nullptr;
      const auto* bo = b ? b->get<Owner>() : nullptr;
      if (!bm || !bo || b->has<Building>() || b->has<Knockback>() || bo->playerId != *u.owner) return false;
      if (!idleOrHolding(*bm) || bm->holdPosition || bm->goalX >= 0 || bm->postX < 0) return false;
      any = true;
    }
  if (!any) return false;
  const GridPoint end = m.path.back();
  restShortOf(u, end);
  if (m.state == "idle") {
    m.postX = u.pos->gridX;
    m.postY = u.pos->gridY;
  }
  return true;
}

void MovementSystem::shove(Unit& u, Unit& blocker, int nx, int ny) {
  (void)nx;
  (void)ny;
  const auto* bo = blocker.e->get<Owner>();
  const bool sameOwner = bo && u.owner && bo->playerId == *u.owner;
  if (u.e->has<Gatherer>() && !blocker.e->has<Gatherer>() && sameOwner && bigShove(u, blocker)) return;
  const int bx = blocker.pos->gridX, by = blocker.pos->gridY;
  const int tx = bx + sign(bx - u.pos->gridX), ty = by + sign(by - u.pos->gridY);
  const auto s = findSideStep(blocker, bx, by, tx, ty, &u, true);
  if (!s) return;
  Movement& bm = *blocker.mv;
  const bool onPost = bm.postX == bx && bm.postY == by;
  setOneStepPath(bm, s->x, s->y);
  if (onPost) rememberGoal(bm, bx, by, MOVE_SHOVE_GOAL_RETRIES, MOVE_GOAL_RETRY_COOLDOWN);
}

bool MovementSystem::bigShove(Unit& mover, Unit& blocker) {
  PathBudget& budget = getPathBudget(*ctx_.navWorld);
  if (!budget.hasBudget(PathLane::COMBAT) || blocker.mv->proactiveRepathCooldown != 0) return false;
  blocker.mv->proactiveRepathCooldown = MOVE_REPATH_COOLDOWN;
  const int bx = blocker.pos->gridX, by = blocker.pos->gridY;
  const int ax = sign(bx - mover.pos->gridX), ay = sign(by - mover.pos->gridY);
  int dirs[3][2];
  if (ax != 0 && ay != 0) {
    dirs[0][0] = ax, dirs[0][1] = 0;
    dirs[1][0] = 0, dirs[1][1] = ay;
  } else {
    dirs[0][0] = -ay, dirs[0][1] = ax;
    dirs[1][0] = ay, dirs[1][1] = -ax;
  }
  dirs[2][0] = ax, dirs[2][1] = ay;
  for (const auto& d : dirs) {
    if (d[0] == 0 && d[1] == 0) continue;
    for (int dist : {MOVE_BIG_SHOVE_NEAR, MOVE_BIG_SHOVE_FAR}) {
      const int x = bx + d[0] * dist, y = by + d[1] * dist;
      if (!placementOk(blocker, x, y) || occupiedByOther(blocker, x, y)) continue;
      if (!budget.tryConsume(PathLane::COMBAT)) return false;
      auto p = search(blocker, x, y);
      if (p && p->size() > 2) {
        setMovementPath(*blocker.mv, *p);
        return true;
      }
    }
  }
  return false;
}

bool MovementSystem::trySwap(Unit& u, Unit& o) {
  if (u.type == MoveType::FLYING || o.type == MoveType::FLYING || u.occ != o.occ) return false;
  const auto* oo = o.e->get<Owner>();
  if (!oo || !u.owner || oo->playerId != *u.owner) return false;
  if (u.fp.w != o.fp.w || u.fp.h != o.fp.h) return false;
  for (const Unit* x : {&u, &o}) {
    const auto* hop = x->e->get<Hopper>();
    if ((hop && hop->isHopping) || x->e->has<Knockback>() || x->e->has<Stunned>()) return false;
  }
  if (o.mv->state == "direct" || o.e->has<Building>()) return false;
  const int ux = u.pos->gridX, uy = u.pos->gridY, ox = o.pos->gridX, oy = o.pos->gridY;
  if (chebyshev(ux, uy, ox, oy) != 1) return false;
  if (!canEnter(u, ux, uy, ox, oy) || !canEnter(o, ox, oy, ux, uy)) return false;
  // Both stand in a narrow lane: the tiles on both sides across the swap direction are closed.
  const int dx = ox - ux, dy = oy - uy;
  const int px = -dy, py = dx;
  for (const Unit* x : {&u, &o}) {
    const int sx = x->pos->gridX, sy = x->pos->gridY;
    if (placementOk(*x, sx + px, sy + py) || placementOk(*x, sx - px, sy - py)) return false;
  }

  Movement& om = *o.mv;
  if (om.state == "moving") {
    if (!om.path.empty()) {
      const GridPoint end = om.path.back();
      if (!(end.x == ux && end.y == uy)) rememberGoal(om, end.x, end.y, MOVE_GOAL_RETRIES, 1);
    }
    om.state = "idle";
    om.path.clear();
    om.pathIndex = 0;
    om.waitTicks = 0;
  }
  placeOnTile(u, ox, oy, true);
  placeOnTile(o, ux, uy, true);
  Movement& m = *u.mv;
  m.waitTicks = 0;
  if (m.pathIndex < static_cast<int>(m.path.size()) && m.path[m.pathIndex].x == ox && m.path[m.pathIndex].y == oy)
    ++m.pathIndex;
  if (m.pathIndex >= static_cast<int>(m.path.size())) arrive(u, m.path.size() > 1);
  return true;
}

bool MovementSystem::sideStepAndRepath(Unit& u, int nx, int ny) {
  PathBudget& budget = getPathBudget(*ctx_.navWorld);
  if (!budget.hasBudget(PathLane::COMBAT) || u.mv->path.empty()) return false;
  const auto s = findSideStep(u, u.pos->gridX, u.pos->gridY, nx, ny, &u, false);
  if (!s) return false;
  budget.tryConsume(PathLane::COMBAT);
  u.mv->proactiveRepathCooldown = MOVE_REPATH_COOLDOWN;
  const GridPoint end = u.mv->path.back();
  const PathQuery q = unitPathQuery(ctx_, *u.e);
  Path& p = searchPath_;
  if (!ctx_.navWorld->astar.findPathInto(p, *ctx_.nav, s->x, s->y, end.x, end.y, q) || p.empty()) return false;
  smoothIfSegmented(*ctx_.nav, u.type, u.fp, p, smooth_);
  // A way on whose first step from the side-step tile is straight back onto the tile the unit
  // stands on bounces: it goes nowhere around the blocker, and since every step taken restarts the
  // wait, a unit stepping aside and back would never come to give up. It stays and waits instead.
  if (p.size() > 1 && p[1].x == u.pos->gridX && p[1].y == u.pos->gridY) return false;
  replaceMovementPath(*u.mv, p);  // starts with the side-step tile
  return true;
}

std::optional<TilePoint> MovementSystem::findSideStep(const Unit& u, int x, int y, int towardsX, int towardsY,
                                                      const Unit* asker, bool sortForShove) {
  const Movement* askerMv = asker ? asker->mv : nullptr;
  const int dx = sign(towardsX - x), dy = sign(towardsY - y);
  int cand[2][2];
  if (dx != 0 && dy != 0) {
    cand[0][0] = x + dx, cand[0][1] = y;
    cand[1][0] = x, cand[1][1] = y + dy;
  } else {
    cand[0][0] = x - dy, cand[0][1] = y + dx;
    cand[1][0] = x + dy, cand[1][1] = y - dx;
  }
  auto freeToEnter = [&](int cx, int cy) { return canEnter(u, x, y, cx, cy) && !occupiedByOther(u, cx, cy); };
  for (const auto& c : cand)
    if (!(c[0] == x && c[1] == y) && freeToEnter(c[0], c[1]) && !inNextPathTiles(askerMv, c[0], c[1], 4))
      return TilePoint{c[0], c[1]};

  struct Option {
    int x, y, score;
  } options[8];
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    const int cx = x + SIDE_DX[i], cy = y + SIDE_DY[i];
    if ((cx == towardsX && cy == towardsY) || !freeToEnter(cx, cy)) continue;
    const int score = (inNextPathTiles(askerMv, cx, cy, 4) ? 0 : 100) + chebyshev(cx, cy, towardsX, towardsY);
    options[n++] = Option{cx, cy, score};
  }
  if (n == 0) return std::nullopt;
  if (sortForShove) {
    // Highest score first; insertion keeps equal scores in scan order.
    for (int i = 1; i < n; ++i) {
      const Option o = options[i];
      int j = i - 1;
      while (j >= 0 && options[j].score < o.score) {
        options[j + 1] = options[j];
        --j;
      }
      options[j + 1] = o;
    }
  }
  return TilePoint{options[0].x, options[0].y};
}

void MovementSystem::rememberGoal(Movement& m, int x, int y, int retries, int cooldown) {
  m.goalX = x;
  m.goalY = y;
  m.goalRetries = retries;
  m.goalRetryCooldown = cooldown;
}

void MovementSystem::giveUp(Unit& u) {
  Movement& m = *u.mv;
  // A unit stuck on a single step keeps the goal it already had (it was stepping aside).
  if (!m.path.empty() && !(m.path.size() == 1 && m.goalX >= 0)) {
    const GridPoint end = m.path.back();
    // Giving up again on a retry of the same goal spends from the retries left instead of
    // starting a fresh set, so a goal that stays out of reach is given up for good in the end.
    if (m.goalX == end.x && m.goalY == end.y) {
      if (m.goalRetries > 0) {
        m.goalRetryCooldown = MOVE_GOAL_RETRY_COOLDOWN;
      } else {
        m.goalX = m.goalY = -1;
        m.goalRetries = 0;
      }
    } else if (!(end.x == u.pos->gridX && end.y == u.pos->gridY)) {
      rememberGoal(m, end.x, end.y, MOVE_GOAL_RETRIES, MOVE_GOAL_RETRY_COOLDOWN);
    }
  }
  m.state = "idle";
  m.path.clear();
  m.pathIndex = 0;
  m.waitTicks = 0;
  m.forceMove = false;
  reoccupy(u);
}

}  // namespace korvath::sim
