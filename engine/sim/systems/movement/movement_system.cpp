/*
 * Advances units by one tick: knockbacks and possessed units first, then timers, goal retries and
 * patrols, then followers, and last the step along the path. The earlier passes mostly decide, by
 * setting a path and the state "moving", and stepUnit carries that out in the same tick. The
 * passes share the Position and Movement records and an occupancy map for the movement type;
 * placeOnTile keeps tile, previous tile, spatial index and occupancy in step. The search budget is
 * opened at the start of the tick, before a pass can draw on it.
 */
#include "sim/systems/movement/movement_system.h"

#include <cmath>

#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/nav/flow_field.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

const std::string STAT_SPEED = "speed";
const std::string STAT_SPEED_PCT = "speedPct";

// Neighbours in the nudge and fallback side-step order: S, E, N, W, SE, SW, NE, NW (y grows south).
constexpr int NUDGE_DX[8] = {0, 1, 0, -1, 1, -1, 1, -1};
constexpr int NUDGE_DY[8] = {1, 0, -1, 0, 1, 1, -1, -1};

bool isIdleOrHolding(const Movement& m) { return m.state == "idle" || m.state == "hold_position"; }

// A tile's pixel position is its coordinate times the tile size, so rounding changes tile halfway
// between two of them: 3.4 tiles gives 3, 3.6 gives 4.
int tileOfPixel(double px) { return static_cast<int>(detRound(px / COMPONENT_TILE_SIZE)); }

// Pixel coordinates stay far inside the int range for any map; outside data is not trusted.
bool pixelInRange(double px) { return px > -1.0e7 && px < 1.0e7; }

}  // namespace

MovementSystem::MovementSystem(SimContext& ctx) : ctx_(ctx) {}

void MovementSystem::init() {
  if (!world) return;
  knockbackListener_ =
      world->context().eventBus().on("knockback-applied", [this](const EventPayload& p) { onKnockbackRequest(p); });
}

void MovementSystem::destroy() {
  // The callback captures this, so it has to come off the bus before the system goes away.
  if (knockbackListener_ && world) world->context().eventBus().off("knockback-applied", *knockbackListener_);
  knockbackListener_.reset();
}

// Returns false for a null entity or one without Position or Movement; u is then only partly
// filled and must not be used. The owner is left empty for an entity without one.
bool MovementSystem::makeUnit(Entity* e, Unit& u) const {
  if (!e) return false;
  u.e = e;
  u.pos = e->get<Position>();
  u.mv = e->get<Movement>();
  if (!u.pos || !u.mv) return false;
  u.type = unitMoveType(*e);
  u.fp = unitFootprint(*e);
  u.occ = &ctx_.occupancyFor(u.type);
  u.id = static_cast<std::uint32_t>(e->id());
  if (const auto* o = e->get<Owner>())
    u.owner = o->playerId;
  else
    u.owner.reset();
  return true;
}

// ------------------------------------------------------------------ tick

void MovementSystem::update(double dt) {
  // Without a world or a map nothing moves and the tick counter stands still.
  if (!world || !ctx_.nav || !ctx_.navWorld) return;
  // 1. counters, budget lanes, flow-field cache
  ++tick_;
  const int entityCount = static_cast<int>(world->entityCount());
  PathBudget& budget = getPathBudget(*ctx_.navWorld);
  budget.beginLane(PathLane::COMBAT, entityCount);
  budget.beginLane(PathLane::IDLE, entityCount);
  budget.beginLane(PathLane::ORDER, entityCount);
  advanceFlowFieldTick(*ctx_.navWorld, *ctx_.nav);

  // 2. knockbacks
  knockbackStep();

  // 3. possessed units
  world->query<DirectControl, Movement, Position>(possessed_);
  for (Entity* e : possessed_) directStep(e, dt);

  // 4.-7. every non-building mover, in id order
  world->query<Position, Movement>(movers_);
  // What a unit is (movement type, footprint, owner) is looked up once a tick; its records are
  // read afresh before each pass.
  units_.clear();
  for (Entity* e : movers_) {
    Unit u;
    if (!e->has<Building>() && makeUnit(e, u)) units_.push_back(u);
  }
  // All units finish this pass before one of them steps, so a decision does not depend on who has
  // already moved along its path this tick.
  for (Unit& u : units_)
    if (refresh(u)) firstPass(u);
  for (Entity* e : movers_) idleFlyer(e);
  for (Entity* e : movers_) followStep(e);
  for (Unit& u : units_)
    if (refresh(u)) stepUnit(u, dt);
}

// Reads only the two records again; type, footprint and owner stay as makeUnit found them. On
// false the caller skips the unit for that pass.
bool MovementSystem::refresh(Unit& u) const {
  u.pos = u.e->get<Position>();
  u.mv = u.e->get<Movement>();
  return u.pos && u.mv;
}

void MovementSystem::knockbackStep() {
  world->query<Knockback, Position>(knocked_);
  for (Entity* e : knocked_) {
    auto* kb = e->get<Knockback>();
    auto* pos = e->get<Position>();
    if (!kb || !pos) continue;
    kb->remainingTicks -= 1;
    const double total = kb->totalTicks > 0 ? kb->totalTicks : 1;
    // Counts from 0 at the source to 1 at the target. With 4 ticks in all, the first call leaves 3
    // and gives 0.25, the fourth leaves 0 and gives 1. The position is worked out from the source
    // each time, so rounding errors do not add up.
    double t = 1 - kb->remainingTicks / total;
    if (t > 1) t = 1;
    const double sx = static_cast<double>(kb->sourceGridX) * COMPONENT_TILE_SIZE;
    const double sy = static_cast<double>(kb->sourceGridY) * COMPONENT_TILE_SIZE;
    const double tx = static_cast<double>(kb->targetGridX) * COMPONENT_TILE_SIZE;
    const double ty = static_cast<double>(kb->targetGridY) * COMPONENT_TILE_SIZE;
    pos->pixelX = sx + (tx - sx) * t;
    pos->pixelY = sy + (ty - sy) * t;
    Unit u;
    const bool mobile = makeUnit(e, u);
    if (mobile && e->has<Charging>()) emitChargeTrail(u, tx, ty);
    if (kb->remainingTicks <= 0) {
      const int gx = kb->targetGridX, gy = kb->targetGridY;
      e->remove<Knockback>();
      if (mobile) {
        // The landing tile may have been taken during the flight, so it is claimed only if empty.
        // The unit lands there either way and may then share the tile.
        placeOnTile(u, gx, gy, true, true, true);
        u.mv->attackTargetId.reset();
      } else {
        // An entity without Movement has no occupancy to carry along here, so only its tile and
        // the spatial index change.
        pos->setGrid(gx, gy);
        if (ctx_.spatial) ctx_.spatial->update(static_cast<std::uint32_t>(e->id()), gx, gy);
      }
    }
    // Done on each tick of the flight, not just on landing: an order given meanwhile would
    // otherwise leave a path that starts where the unit no longer is.
    if (auto* m = e->get<Movement>()) {
      m->state = "idle";
      m->path.clear();
      m->pathIndex = 0;
    }
  }
}

void MovementSystem::firstPass(Unit& u) {
  Entity* e = u.e;
  Movement& m = *u.mv;
  if (m.proactiveRepathCooldown > 0) --m.proactiveRepathCooldown;
  // The decrement runs only above 0, so the id is forgotten on the tick the count goes from 1 to
  // 0; a count already at 0 leaves it alone.
  if (m.unreachableTargetCooldown > 0 && --m.unreachableTargetCooldown == 0) m.unreachableTargetId.reset();
  if (e->has<Knockback>()) return;
  // Units parked off the map (inside a building or a transport) are left alone.
  if (!ctx_.nav->inBounds(u.pos->gridX, u.pos->gridY)) return;

  const auto* gatherer = e->get<Gatherer>();
  const auto* builder = e->get<Builder>();
  // Workers at work (gathering, building, repairing) leave their goals and patrols to their own
  // systems; a worker sent somewhere by a plain order is treated like any other unit.
  const bool busyGatherer = gatherer && gatherer->state != "idle";
  const bool busyBuilder = builder && (builder->currentBuildTarget || builder->repairTarget);
  const bool hidden = (gatherer && gatherer->isHidden) || (builder && builder->isHidden);
  if (hidden) return;

  if (isIdleOrHolding(m)) {
    if (!(gatherer && gatherer->state == "waiting_at_mine")) {
      // Repeated each tick because the claim succeeds only on an empty area: a unit that shares
      // its tile takes it over once the other one has left.
      reoccupy(u);
      if (u.type != MoveType::FLYING) rescueIfStranded(u, false);
    }
  }

  // Goal retries of idle units.
  if (m.state == "idle" && m.goalX >= 0) {
    // The leftover goal is dropped as soon as something else directs the unit, it stands on the
    // goal or its retries are used up. Otherwise it is tried again at intervals of
    // MOVE_GOAL_RETRY_COOLDOWN ticks.
    const bool patrol = m.patrolA && m.patrolB;
    if (m.attackTargetId || m.followTargetId || patrol || !m.path.empty() || busyGatherer || busyBuilder ||
        (u.pos->gridX == m.goalX && u.pos->gridY == m.goalY) || m.goalRetries <= 0) {
      m.goalX = m.goalY = -1;
      m.goalRetries = 0;
      m.goalRetryCooldown = 0;
    } else {
      if (m.goalRetryCooldown > 0) --m.goalRetryCooldown;
      if (m.goalRetryCooldown == 0) {
        // An occupied goal costs a retry but no search. If the budget refuses the search, neither
        // retries nor cooldown change, so the unit asks again on the next tick.
        if (u.occ->isAreaOccupiedByOther(m.goalX, m.goalY, u.fp.w, u.fp.h, u.id)) {
          --m.goalRetries;
          m.goalRetryCooldown = MOVE_GOAL_RETRY_COOLDOWN;
        } else if (getPathBudget(*ctx_.navWorld).tryConsume(PathLane::IDLE)) {
          --m.goalRetries;
          m.goalRetryCooldown = MOVE_GOAL_RETRY_COOLDOWN;
          // A path of one tile is just the tile the unit stands on, so it does not count as a way
          // to the goal.
          if (auto p = search(u, m.goalX, m.goalY); p && p->size() > 1) {
            setMovementPath(m, *p);
            m.forceMove = true;
          }
        }
      }
    }
  }

  // Patrol legs of idle units.
  if (m.state == "idle" && !m.attackTargetId && m.patrolA && m.patrolB && m.path.empty() && !busyGatherer &&
      !busyBuilder && m.proactiveRepathCooldown == 0) {
    // patrolFlip turns the direction on arrival, so only the current end has to be searched. This
    // also picks up a leg that found no budget at that moment.
    const GridPoint end = m.patrolTowardA ? *m.patrolA : *m.patrolB;
    if (!(u.pos->gridX == end.x && u.pos->gridY == end.y) && getPathBudget(*ctx_.navWorld).tryConsume(PathLane::IDLE)) {
      auto p = search(u, end.x, end.y);
      if (p && p->size() > 1) {
        setMovementPath(m, *p);
        m.forceMove = false;
      } else {
        // Without this pause an end that cannot be reached would draw on the idle lane every tick.
        // The same counter holds back re-paths in stepUnit.
        m.proactiveRepathCooldown = MOVE_PATROL_FAIL_COOLDOWN;
      }
    }
  }

  // Moving ground and sea units left on ground they cannot stand on.
  const auto* hop = e->get<Hopper>();
  // A unit in mid hop is exempt, since stepUnit still has to bring its hop to an end.
  if (m.state == "moving" && u.type != MoveType::FLYING && !(hop && hop->isHopping) &&
      !placementOk(u, u.pos->gridX, u.pos->gridY))
    rescueIfStranded(u, true);
}

void MovementSystem::idleFlyer(Entity* e) {
  if (!e->has<Flying>() || e->has<Building>()) return;
  Unit u;
  if (!makeUnit(e, u) || !isIdleOrHolding(*u.mv) || e->has<Knockback>()) return;
  // The reservation is settled before the nudge, because the nudge may set a new path or make a
  // new reservation. A resting flyer gives back a tile it reserved elsewhere and keeps the one it
  // stands on.
  releaseFlyReservation(u, true);
  nudgeIfStacked(u);
}

void MovementSystem::followStep(Entity* e) {
  auto* m = e->get<Movement>();
  if (!m || !m->followTargetId) return;
  if (e->has<Building>()) {
    m->followTargetId.reset();
    return;
  }
  if (e->has<Knockback>() || e->has<Stunned>() || m->state == "direct") return;
  Unit u;
  if (!makeUnit(e, u)) return;
  if (m->followRepathCooldown > 0) --m->followRepathCooldown;
  Entity* target = world->getEntity(*m->followTargetId);
  const Position* tp = target ? target->get<Position>() : nullptr;
  const Health* th = target ? target->get<Health>() : nullptr;
  // A target without Health cannot run out of it, so following ends only when the target or its
  // Position is gone or its health is at zero.
  if (!target || !tp || (th && th->current <= 0)) {
    m->followTargetId.reset();
    if (m->state == "moving") {
      m->state = "idle";
      m->path.clear();
      m->pathIndex = 0;
    }
    m->forceMove = false;
    return;
  }
  // Sizes are kept at 1 or more so that the clamps below have a valid range. A target at x 10 with
  // width 3 covers 10 to 12: a follower at 15 is measured to 12, dx -3, and one at 11 to its own
  // column, dx 0.
  int tw = 1, th2 = 1;
  if (const auto* b = target->get<Building>()) {
    tw = b->width > 0 ? b->width : 1;
    th2 = b->height > 0 ? b->height : 1;
  } else {
    const Footprint fp = unitFootprint(*target);
    tw = fp.w;
    th2 = fp.h;
  }
  // Distance from the follower's tile to the nearest tile of the target's footprint.
  const int nx =
      u.pos->gridX < tp->gridX ? tp->gridX : (u.pos->gridX > tp->gridX + tw - 1 ? tp->gridX + tw - 1 : u.pos->gridX);
  const int ny =
      u.pos->gridY < tp->gridY ? tp->gridY : (u.pos->gridY > tp->gridY + th2 - 1 ? tp->gridY + th2 - 1 : u.pos->gridY);
  const double dx = nx - u.pos->gridX, dy = ny - u.pos->gridY;
  if (dx * dx + dy * dy <= MOVE_FOLLOW_STOP_DISTANCE * MOVE_FOLLOW_STOP_DISTANCE) {
    if (m->state == "moving") {
      // Exact comparison of doubles works here because placeOnTile snaps to this very product.
      const bool atRest = u.pos->pixelX == static_cast<double>(u.pos->gridX) * COMPONENT_TILE_SIZE &&
                          u.pos->pixelY == static_cast<double>(u.pos->gridY) * COMPONENT_TILE_SIZE;
      if (atRest || m->pathIndex >= static_cast<int>(m->path.size())) {
        m->state = "idle";
        m->path.clear();
        m->pathIndex = 0;
        reoccupy(u);
      } else {
        // Between two tiles: finish the step under way and stop there.
        m->path.resize(static_cast<std::size_t>(m->pathIndex) + 1);
      }
    }
    return;
  }
  // Compared with the target's tile at the last search, not at the last tick, so slow movement
  // still counts once it adds up to a tile.
  const bool targetMoved = chebyshev(tp->gridX, tp->gridY, m->followLastTargetX, m->followLastTargetY) >= 1;
  const bool noPath = m->path.empty() || m->pathIndex >= static_cast<int>(m->path.size());
  // The budget is asked last, so a share is spent only when a search really follows.
  if (m->followRepathCooldown == 0 && (targetMoved || noPath) &&
      getPathBudget(*ctx_.navWorld).tryConsume(PathLane::COMBAT)) {
    // Set before the search, so a target that cannot be reached costs one search per cooldown
    // rather than one per tick. When no path is found the old one stays.
    m->followRepathCooldown = MOVE_FOLLOW_REPATH_COOLDOWN;
    m->followLastTargetX = tp->gridX;
    m->followLastTargetY = tp->gridY;
    if (auto p = search(u, tp->gridX, tp->gridY)) {
      setMovementPath(*m, *p);
      m->forceMove = true;
      m->attackMoveTarget.reset();
    }
  }
}

// ------------------------------------------------------------------ stepping

void MovementSystem::stepUnit(Unit& u, double dt) {
  Entity* e = u.e;
  Movement& m = *u.mv;
  if (e->has<Knockback>()) return;
  if (m.state == "moving" && !m.path.empty() && m.pathIndex < static_cast<int>(m.path.size()) && e->has<Charging>()) {
    const GridPoint& n = m.path[m.pathIndex];
    emitChargeTrail(u, static_cast<double>(n.x) * COMPONENT_TILE_SIZE, static_cast<double>(n.y) * COMPONENT_TILE_SIZE);
  }
  // Trampling and a hop under way come before the tests for state and stun, so both go on for a
  // unit that is stunned or no longer has a path.
  if (e->has<Trample>()) trample(u);
  // A hop under way lands whatever happened to the order meanwhile.
  if (auto* hop = e->get<Hopper>(); hop && hop->isHopping) {
    continueHop(u);
    return;
  }
  if (m.state != "moving" || m.path.empty()) return;
  if (e->has<Stunned>()) return;

  const int pathLen = static_cast<int>(m.path.size());
  // A longer path that ends elsewhere gives up the goal, so that a later retry does not pull the
  // unit back to it. One-step paths, as set by nudges, leave the goal standing.
  if (m.goalX >= 0 && pathLen > 1 && !(m.path.back().x == m.goalX && m.path.back().y == m.goalY)) {
    m.goalX = m.goalY = -1;
    m.goalRetries = 0;
  }
  if (u.type == MoveType::FLYING) {
    u.occ->vacateArea(u.pos->gridX, u.pos->gridY, u.fp.w, u.fp.h, u.id);
    // A tile reserved by flyingSpread is kept only while the current path ends on it; a new path
    // leading elsewhere frees it here.
    releaseFlyReservation(u, false);
  }
  // Tiles of the path the unit already rests on cost nothing (a searched path starts on its tile).
  while (m.pathIndex < pathLen) {
    const GridPoint& n = m.path[m.pathIndex];
    if (n.x != u.pos->gridX || n.y != u.pos->gridY) break;
    // A unit that is on the tile but off its exact position keeps it as the next target and walks
    // back onto it before going on.
    if (u.pos->pixelX != static_cast<double>(n.x) * COMPONENT_TILE_SIZE ||
        u.pos->pixelY != static_cast<double>(n.y) * COMPONENT_TILE_SIZE)
      break;
    ++m.pathIndex;
  }
  if (m.pathIndex >= pathLen) {
    arrive(u, pathLen > 1);
    return;
  }
  const GridPoint next = m.path[m.pathIndex];
  // A gap in a hopper's path is a hop: from (4, 4) to (7, 4) is distance 3 and hops, while the
  // diagonal step to (5, 5) is distance 1 and is walked.
  if (e->has<Hopper>() && chebyshev(u.pos->gridX, u.pos->gridY, next.x, next.y) > 1) {
    startHop(u, next.x, next.y);
    return;
  }
  const bool grounded = u.type != MoveType::FLYING;
  // The unit's own tile is left out: two units can share one, and a unit walking back to its
  // tile's exact position would otherwise be held up by the other. The facing is set first, so a
  // blocked unit looks at the obstacle.
  if (grounded && !(next.x == u.pos->gridX && next.y == u.pos->gridY) && blockedAt(u, next.x, next.y)) {
    m.direction = vectorToDirection(next.x - u.pos->gridX, next.y - u.pos->gridY);
    blocked(u, next.x, next.y);
    return;
  }

  const double step = stepPixels(u, dt);
  const double tx = static_cast<double>(next.x) * COMPONENT_TILE_SIZE;
  const double ty = static_cast<double>(next.y) * COMPONENT_TILE_SIZE;
  const double dx = tx - u.pos->pixelX, dy = ty - u.pos->pixelY;
  const double dist = std::sqrt(dx * dx + dy * dy);
  // Snapping prevents overshoot, and what is left of the step is not carried over to the next
  // tile. A distance of 0 also ends here as long as the step is not negative, which keeps it out
  // of the division below.
  if (dist <= step) {
    // A worker crossing a fellow worker must not claim the tile, or the other's entry would be
    // overwritten. Both answers depend on the tile's occupant, so they are taken before the unit
    // is placed.
    const bool passing = grounded && gathererPassesThrough(u, next.x, next.y) && occupiedByOther(u, next.x, next.y);
    const bool tramplerTile = e->has<Trample>();
    placeOnTile(u, next.x, next.y, true, !passing && grounded, tramplerTile);
    m.waitTicks = 0;
    ++m.pathIndex;
    if (dist > 0) m.direction = vectorToDirection(dx, dy);
    if (m.pathIndex < pathLen) {
      const GridPoint& after = m.path[m.pathIndex];
      // Looks one tile ahead, so the unit can turn off before it stands in front of the obstacle.
      if (grounded && m.proactiveRepathCooldown == 0 && blockedAt(u, after.x, after.y)) repathChain(u);
      return;
    }
    if (m.patrolA && m.patrolB) {
      // If no new leg is found, the finished path is still in place and the return below is taken.
      // On the next tick the index is at the end, so the unit arrives through the check above and
      // firstPass can search the leg again.
      patrolFlip(u);
      if (m.state == "moving" && !m.path.empty()) return;
    }
    arrive(u, pathLen > 1);
    return;
  }

  const double oldX = u.pos->pixelX, oldY = u.pos->pixelY;
  // Moves straight at the target: with dx 3, dy 4 and a step of 2 the distance is 5 and the unit
  // advances by 1.2 and 1.6.
  const double nx = oldX + dx / dist * step;
  const double ny = oldY + dy / dist * step;
  if (!pixelInRange(nx) || !pixelInRange(ny)) return;
  m.direction = vectorToDirection(dx, dy);
  const int tileX = tileOfPixel(nx), tileY = tileOfPixel(ny);
  // Still nearest to the same tile, so only the pixels change and neither terrain nor occupancy
  // needs a test.
  if (tileX == u.pos->gridX && tileY == u.pos->gridY) {
    u.pos->pixelX = nx;
    u.pos->pixelY = ny;
    return;
  }
  // The tile under the new position need not be the next one of the path: on the way to a distant
  // tile the straight line crosses others, so it gets its own terrain test. Until the checks pass,
  // the position is left untouched.
  if (!canEnter(u, u.pos->gridX, u.pos->gridY, tileX, tileY)) {
    const GridPoint end = m.path.back();
    if (m.proactiveRepathCooldown == 0) {
      const bool reachable =
          canPossiblyReach(*ctx_.navWorld, *ctx_.nav, u.type, u.pos->gridX, u.pos->gridY, end.x, end.y);
      // Reachability is asked first, so no search is started for an end that lies out of reach. If
      // the re-path fails but memoDoomed does not confirm it as hopeless, the unit is not stopped
      // here and can try again on a later tick.
      if (!reachable || !gridRepath(u, end.x, end.y)) {
        if (!reachable || memoDoomed(u, end.x, end.y)) {
          // No way on from here: stop instead of pressing against the obstacle forever.
          m.state = "idle";
          m.path.clear();
          m.pathIndex = 0;
          m.forceMove = false;
          reoccupy(u);
        }
      }
    }
    return;
  }
  // The cases run from passing to stopping. A worker moves on without claiming the tile, a
  // trampler claims it only if empty, a unit whose blockers are leaving waits, and what remains
  // goes to blocked. In the last two cases the unit does not move here.
  if (grounded && occupiedByOther(u, tileX, tileY)) {
    if (gathererPassesThrough(u, tileX, tileY)) {
      u.pos->pixelX = nx;
      u.pos->pixelY = ny;
      placeOnTile(u, tileX, tileY, false, false);
      return;
    }
    if (trampleThrough(u, tileX, tileY)) {
      u.pos->pixelX = nx;
      u.pos->pixelY = ny;
      placeOnTile(u, tileX, tileY, false, true, true);
      return;
    }
    if (blockersLeaving(u, tileX, tileY)) {
      // Wait a tick for it. The tick counts as waiting, so units that each wait for the other to
      // leave stop counting as leaving after three ticks and climb the blocking ladder instead.
      ++m.waitTicks;
      return;
    }
    blocked(u, tileX, tileY);
    return;
  }
  u.pos->pixelX = nx;
  u.pos->pixelY = ny;
  placeOnTile(u, tileX, tileY, false);
}

void MovementSystem::patrolFlip(Unit& u) {
  Movement& m = *u.mv;
  // Turned before the budget is asked, so that a refused search still leaves the right end for
  // firstPass.
  m.patrolTowardA = !m.patrolTowardA;
  const GridPoint end = m.patrolTowardA ? *m.patrolA : *m.patrolB;
  if (!getPathBudget(*ctx_.navWorld).tryConsume(PathLane::IDLE)) return;
  if (auto p = search(u, end.x, end.y); p && p->size() > 1) {
    setMovementPath(m, *p);
    m.forceMove = false;
  }
}

bool MovementSystem::startNextWaypoint(Unit& u) {
  Movement& m = *u.mv;
  // Waypoints without a usable path are skipped until one works or the list ends. The index moves
  // on before the search, so a failed waypoint is not tried twice.
  while (m.waypointIndex >= 0 && m.waypointIndex < static_cast<int>(m.waypoints.size())) {
    const Waypoint wp = m.waypoints[m.waypointIndex];
    ++m.waypointIndex;
    // Charged without asking: the search runs in any case but still counts against the lane.
    getPathBudget(*ctx_.navWorld).charge(PathLane::COMBAT);
    auto p = search(u, wp.x, wp.y);
    if (!p || p->size() < 2) continue;
    if (wp.mode == "attack") {
      if (u.e->has<Combat>()) m.attackMoveTarget = GridPoint{wp.x, wp.y};
      m.forceMove = false;
    } else {
      m.forceMove = true;
    }
    reoccupy(u);
    setMovementPath(m, *p);
    return true;
  }
  return false;
}

void MovementSystem::arrive(Unit& u, bool finishedLongPath) {
  Movement& m = *u.mv;
  if (finishedLongPath) {
    m.postX = u.pos->gridX;
    m.postY = u.pos->gridY;
  }
  // Cleared before the next waypoint is tried, because startNextWaypoint may store a new path
  // here. For the same reason the idle state is set only when it finds none.
  m.path.clear();
  m.pathIndex = 0;
  m.waitTicks = 0;
  if (startNextWaypoint(u)) return;
  m.state = "idle";
  m.forceMove = false;
  m.waypoints.clear();
  m.waypointIndex = 0;
  // A goal the unit does not stand on survives, so firstPass can retry it while the unit is idle.
  if (m.goalX < 0 || (m.goalX == u.pos->gridX && m.goalY == u.pos->gridY)) {
    m.goalX = m.goalY = -1;
    m.goalRetries = 0;
  }
  if (m.attackMoveTarget && m.attackMoveTarget->x == u.pos->gridX && m.attackMoveTarget->y == u.pos->gridY)
    m.attackMoveTarget.reset();
  if (u.type == MoveType::FLYING) {
    releaseFlyReservation(u, true);
    // flyingSpread has already set the unit moving to a reserved tile, so it must not claim this
    // one or be nudged as well.
    if (u.occ->isAreaOccupiedByOther(u.pos->gridX, u.pos->gridY, u.fp.w, u.fp.h, u.id) && flyingSpread(u)) return;
  }
  reoccupy(u);
  // Gatherers are not pushed apart here; workers of one player may pass through each other's
  // tiles.
  if (!u.e->has<Gatherer>()) nudgeIfStacked(u);
}

// ------------------------------------------------------------------ geometry and occupancy

double MovementSystem::stepPixels(const Unit& u, double dt) const {
  double speed = u.mv->speed;
  double pct = 0;
  if (const auto* buff = u.e->get<Buff>()) {
    speed += buff->getStatBonus(STAT_SPEED);
    pct = buff->getStatBonus(STAT_SPEED_PCT);
  }
  // Flat bonuses come before the percentage: speed 2 with bonus 1 and 0.5 percent bonus as a
  // fraction gives 3 * 1.5 = 4.5 tiles per unit of dt.
  double base = speed * (1 + pct);
  if (!(base >= MOVE_MIN_SPEED)) base = MOVE_MIN_SPEED;  // NaN included
  // The minimum speed applies before the terrain factors, so these can still take the unit below
  // it.
  const double tileMod = ctx_.nav->getSpeedModifier(u.pos->gridX, u.pos->gridY, u.owner);
  const double shallow = u.e->has<Naval>() && ctx_.nav->isShallowWaterArea(u.pos->gridX, u.pos->gridY, u.fp.w, u.fp.h)
                             ? NAVAL_SHALLOW_SPEED_MULT
                             : 1.0;
  return base * tileMod * shallow * COMPONENT_TILE_SIZE * dt;
}

bool MovementSystem::placementOk(const Unit& u, int x, int y) const {
  return ctx_.nav->placementPasses(u.type, x, y, u.fp.w, u.fp.h);
}

// Judges terrain only; occupancy is asked separately. Heights matter just for the types that use
// them, and both the target area and the step from the old one must pass.
bool MovementSystem::canEnter(const Unit& u, int fromX, int fromY, int toX, int toY) const {
  if (!placementOk(u, toX, toY)) return false;
  if (moveTypeUsesHeights(u.type) && ctx_.nav->hasCliffs() &&
      !ctx_.nav->canStepLevelArea(fromX, fromY, toX, toY, u.fp.w, u.fp.h))
    return false;
  return true;
}

bool MovementSystem::occupiedByOther(const Unit& u, int x, int y) const {
  return u.occ->isAreaOccupiedByOther(x, y, u.fp.w, u.fp.h, u.id);
}

// True only if each other occupant of the area is a working gatherer of the same player; a single
// different one is enough for false. An empty area also gives false, so this says nothing about
// whether the tile is free.
bool MovementSystem::gathererPassesThrough(const Unit& u, int x, int y) const {
  const auto* g = u.e->get<Gatherer>();
  if (!g || (g->state != "moving_to_resource" && g->state != "returning")) return false;
  bool any = false;
  for (int yy = y; yy < y + u.fp.h; ++yy)
    for (int xx = x; xx < x + u.fp.w; ++xx) {
      const std::uint32_t o = u.occ->getOccupant(xx, yy);
      if (o == 0 || o == u.id) continue;
      const Entity* other = world->getEntity(static_cast<EntityId>(o));
      const auto* og = other ? other->get<Gatherer>() : nullptr;
      const auto* oo = other ? other->get<Owner>() : nullptr;
      if (!og || og->state == "idle" || !oo || !u.owner || oo->playerId != *u.owner) return false;
      any = true;
    }
  return any;
}

// Follows the same pattern: one occupant that is not a victim refuses the whole area, and an empty
// area gives false.
bool MovementSystem::trampleThrough(const Unit& u, int x, int y) const {
  if (!u.e->has<Trample>()) return false;
  bool any = false;
  for (int yy = y; yy < y + u.fp.h; ++yy)
    for (int xx = x; xx < x + u.fp.w; ++xx) {
      const std::uint32_t o = u.occ->getOccupant(xx, yy);
      if (o == 0 || o == u.id) continue;
      const Entity* other = world->getEntity(static_cast<EntityId>(o));
      if (!other || !isTrampleVictim(u, *other)) return false;
      any = true;
    }
  return any;
}

bool MovementSystem::blockersLeaving(const Unit& u, int x, int y) const {
  // Collects the distinct blockers, since a large one fills several tiles of the area. More than
  // two count as not leaving. The list is a shared member, so its content lasts only until the
  // next call.
  blockerScratch_.clear();
  for (int yy = y; yy < y + u.fp.h; ++yy)
    for (int xx = x; xx < x + u.fp.w; ++xx) {
      const std::uint32_t o = u.occ->getOccupant(xx, yy);
      if (o == 0 || o == u.id) continue;
      bool seen = false;
      for (std::uint32_t s : blockerScratch_) seen = seen || s == o;
      if (seen) continue;
      blockerScratch_.push_back(o);
      if (blockerScratch_.size() > 2) return false;
    }
  if (blockerScratch_.empty()) return false;
  for (std::uint32_t o : blockerScratch_) {
    const Entity* other = world->getEntity(static_cast<EntityId>(o));
    if (!other || other->has<Building>()) return false;
    const auto* om = other->get<Movement>();
    const auto* op = other->get<Position>();
    if (!om || !op || om->state != "moving" || om->path.empty() || om->pathIndex >= static_cast<int>(om->path.size()))
      return false;
    // A blocker that has itself waited this long no longer counts as leaving, which breaks up
    // units waiting in a circle.
    if (om->waitTicks >= MOVE_LEAVING_MAX_WAIT) return false;
    // Its next tile: a path that has not started yet still begins on the tile it stands on.
    int idx = om->pathIndex;
    const int len = static_cast<int>(om->path.size());
    while (idx < len && om->path[idx].x == op->gridX && om->path[idx].y == op->gridY) ++idx;
    if (idx >= len) return false;
    const GridPoint on = om->path[idx];
    const Footprint ofp = unitFootprint(*other);
    auto overlaps = [&](int ax, int ay) {
      // Areas that merely touch do not overlap: a blocker going to x 5 with width 2 covers 5 and
      // 6, so an area starting at 7 is clear of it.
      return on.x < ax + u.fp.w && ax < on.x + ofp.w && on.y < ay + u.fp.h && ay < on.y + ofp.h;
    };
    // The blocker must clear the wanted area and must not be heading for this unit's own. Two
    // units that want to swap places would otherwise wait for each other.
    if (overlaps(u.pos->gridX, u.pos->gridY) || overlaps(x, y)) return false;
  }
  return true;
}

// A tile whose blockers are leaving does not count as blocked, so the unit keeps walking towards
// it. The wait comes in stepUnit, where its pixels would cross into that tile.
bool MovementSystem::blockedAt(const Unit& u, int x, int y) const {
  return occupiedByOther(u, x, y) && !gathererPassesThrough(u, x, y) && !trampleThrough(u, x, y) &&
         !blockersLeaving(u, x, y);
}

void MovementSystem::placeOnTile(Unit& u, int x, int y, bool snapPixels, bool takeOccupancy, bool onlyIfEmpty) {
  Position& p = *u.pos;
  const bool moved = p.gridX != x || p.gridY != y;
  if (moved) {
    // Has to come before the new coordinates are written, as it needs the old ones. The previous
    // tile changes only on a real move, so snapping in place keeps what pathBounces compares with.
    u.occ->vacateArea(p.gridX, p.gridY, u.fp.w, u.fp.h, u.id);
    u.mv->prevGridX = p.gridX;
    u.mv->prevGridY = p.gridY;
    p.gridX = x;
    p.gridY = y;
    if (ctx_.spatial) ctx_.spatial->update(u.id, x, y);
  }
  // Without snapping the caller sets the pixels itself, as in a step that ends between two tiles.
  if (snapPixels) {
    p.pixelX = static_cast<double>(x) * COMPONENT_TILE_SIZE;
    p.pixelY = static_cast<double>(y) * COMPONENT_TILE_SIZE;
  }
  // Flyers leave the flying map while they move; they take it again when they arrive.
  if (takeOccupancy && !(u.type == MoveType::FLYING && u.mv->state == "moving")) {
    if (onlyIfEmpty)
      u.occ->occupyAreaIfEmpty(x, y, u.fp.w, u.fp.h, u.id);
    else
      u.occ->occupyArea(x, y, u.fp.w, u.fp.h, u.id);
  }
}

// Claims the tile only if it is empty, so a unit sharing a tile does not push out the one that
// holds it.
void MovementSystem::reoccupy(const Unit& u) {
  u.occ->occupyAreaIfEmpty(u.pos->gridX, u.pos->gridY, u.fp.w, u.fp.h, u.id);
}

std::optional<TilePoint> MovementSystem::nearestFreeTile(const Unit& u) const {
  const NavGrid& nav = *ctx_.nav;
  const int cx = u.pos->gridX, cy = u.pos->gridY;
  const bool water = u.type == MoveType::NAVAL || u.type == MoveType::TRANSPORT;
  const int rings = water ? MOVE_WATER_RESCUE_RINGS : MOVE_RESCUE_RINGS;
  const bool levels = !water && nav.hasCliffs();
  const int level = levels ? nav.cliffLevelAt(cx, cy) : 0;
  auto fits = [&](int x, int y, bool sameLevel) {
    for (int yy = y; yy < y + u.fp.h; ++yy)
      for (int xx = x; xx < x + u.fp.w; ++xx) {
        bool ok;
        if (u.type == MoveType::TRANSPORT)
          ok = nav.isTransportWalkable(xx, yy);
        else if (water)
          ok = nav.isWaterWalkable(xx, yy);
        else if (u.type == MoveType::LAND_FOREST)
          ok = nav.isForestWalkable(xx, yy);
        else
          ok = nav.isWalkable(xx, yy);
        if (!ok) return false;
      }
    if (u.occ->isAreaOccupiedByOther(x, y, u.fp.w, u.fp.h, u.id)) return false;
    return !sameLevel || nav.cliffLevelAt(x, y) == level;
  };
  // On maps with cliffs the first pass goes through all rings for a place on the unit's own level,
  // and only then does the second accept any level. A farther tile on the same level thus wins
  // over a nearer one above or below.
  for (int pass = levels ? 0 : 1; pass < 2; ++pass) {
    for (int r = 1; r <= rings; ++r)
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          // Skips the inside of the ring, which smaller rings have covered: for r 2 that leaves 16
          // of 25 tiles. Within a ring the scan runs by rows from the top left, so the choice
          // among equals is fixed.
          if (dx != -r && dx != r && dy != -r && dy != r) continue;
          if (fits(cx + dx, cy + dy, pass == 0)) return TilePoint{cx + dx, cy + dy};
        }
  }
  return std::nullopt;
}

void MovementSystem::rescueIfStranded(Unit& u, bool stop) {
  if (placementOk(u, u.pos->gridX, u.pos->gridY)) return;
  const auto to = nearestFreeTile(u);
  if (!to) return;
  // Moves the unit at once instead of giving it a path. If no free place was found it stays, and
  // firstPass tries again next tick while it is still stranded.
  placeOnTile(u, to->x, to->y, true, true, true);
  if (stop) {
    u.mv->state = "idle";
    u.mv->path.clear();
    u.mv->pathIndex = 0;
    u.mv->forceMove = false;
  }
}

// Only sets a path, and true means that one was set. A nudge from idleFlyer is walked in the same
// tick, one made on arrival in stepUnit on the next.
bool MovementSystem::nudgeIfStacked(Unit& u) {
  if (!occupiedByOther(u, u.pos->gridX, u.pos->gridY)) return false;
  for (int i = 0; i < 8; ++i) {
    const int x = u.pos->gridX + NUDGE_DX[i], y = u.pos->gridY + NUDGE_DY[i];
    if (canEnter(u, u.pos->gridX, u.pos->gridY, x, y) && !occupiedByOther(u, x, y)) {
      setOneStepPath(*u.mv, x, y);
      return true;
    }
  }
  // With all eight neighbours ruled out, a flyer looks farther away; other units stay stacked
  // until a neighbour becomes free.
  if (u.type == MoveType::FLYING) return flyingSpread(u);
  return false;
}

bool MovementSystem::flyingSpread(Unit& u) {
  const int cx = u.pos->gridX, cy = u.pos->gridY;
  for (int r = 1; r <= MOVE_FLY_SPREAD_RINGS; ++r)
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        if (dx != -r && dx != r && dy != -r && dy != r) continue;
        const int x = cx + dx, y = cy + dy;
        if (!placementOk(u, x, y) || u.occ->hasUnitInArea(x, y, u.fp.w, u.fp.h)) continue;
        // Has to run before the fields are overwritten, as it reads the old reservation from them.
        // Claiming the new tile right away makes the next flyer that spreads choose another.
        releaseFlyReservation(u, false);
        u.occ->occupyArea(x, y, u.fp.w, u.fp.h, u.id);
        u.mv->flyReserveX = x;
        u.mv->flyReserveY = y;
        setOneStepPath(*u.mv, x, y);
        return true;
      }
  return false;
}

void MovementSystem::releaseFlyReservation(Unit& u, bool keepIfAt) {
  Movement& m = *u.mv;
  if (m.flyReserveX < 0) return;
  const bool atIt = m.flyReserveX == u.pos->gridX && m.flyReserveY == u.pos->gridY;
  const bool isEnd = !m.path.empty() && m.path.back().x == m.flyReserveX && m.path.back().y == m.flyReserveY;
  // A resting flyer keeps the reservation it stands on, a moving one the reservation its path ends
  // on. With (12, 7) reserved, a path from (10, 7) to (12, 7) keeps it and a path to (20, 3) frees
  // it. At rest on (12, 7) only the note is erased and the occupancy stays.
  if (keepIfAt ? atIt : isEnd) {
    if (atIt) m.flyReserveX = m.flyReserveY = -1;  // the tile is simply its own now
    return;
  }
  u.occ->vacateArea(m.flyReserveX, m.flyReserveY, u.fp.w, u.fp.h, u.id);
  m.flyReserveX = m.flyReserveY = -1;
}

}  // namespace korvath::sim
