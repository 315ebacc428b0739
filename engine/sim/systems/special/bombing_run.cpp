/*
 * Carries a bomber through its pass as a small state machine kept in the BombingRun component. A
 * start event or a direct call adds the component and hands the approach to the ordinary Movement
 * path, while update watches the distance to the target. When it is close enough, drop releases
 * the projectile and plans the arc in one go; from the next tick on fly moves the pixel position
 * itself, and finish returns the unit to idle. drop gives up the unit's tiles in the occupancy map
 * and finish claims tiles again, so the two belong together.
 */
#include "sim/systems/special/bombing_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/special/special_common.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

constexpr double TILE = COMPONENT_TILE_SIZE;

// Floors before the cast because a plain cast rounds towards zero: half a tile left of the map
// (-0.5) would land on tile 0 instead of -1.
int tileOfPixel(double px) { return static_cast<int>(std::floor(px / TILE)); }

// Replaces whatever path the unit had with the target tile as its single point, so no route is
// planned around anything.
void aimAt(Movement& m, int x, int y) {
  m.path.assign(1, GridPoint{x, y});
  m.pathIndex = 0;
  m.state = "moving";
  m.waitTicks = 0;
}

}  // namespace

void BombingRunSystem::init() {
  listener_ = world->context().eventBus().on("bombing-run-start", [this](const EventPayload& p) { onStart(p); });
}

// The callback captures this, so it must leave the bus before the system goes away. With the
// handle cleared, a second call does nothing.
void BombingRunSystem::destroy() {
  if (listener_ && world) world->context().eventBus().off("bombing-run-start", *listener_);
  listener_.reset();
}

void BombingRunSystem::onStart(const EventPayload& p) {
  if (auto s = readSpecialStart(ctx_, p)) startBombingRun(*s->entity, s->targetGridX, s->targetGridY);
}

bool BombingRunSystem::startBombingRun(Entity& e, int tx, int ty) {
  if (e.has<BombingRun>() || !ctx_.tileMap || !ctx_.tileMap->isInBounds(tx, ty)) return false;
  auto* m = e.get<Movement>();
  const auto* h = e.get<Health>();
  // An entity without Health counts as alive.
  if (!m || !e.has<Position>() || (h && h->current <= 0)) return false;
  e.add<BombingRun>(tx, ty);
  m->attackTargetId.reset();
  m->forceAttack = false;
  aimAt(*m, tx, ty);
  return true;
}

void BombingRunSystem::update(double) {
  if (!world) return;
  world->query<BombingRun>(scratch_);
  for (Entity* e : scratch_) {
    const auto* h = e->get<Health>();
    // A dead bomber keeps its record but takes no further step here.
    if (h && h->current <= 0) continue;
    if (!e->has<Position>() || !e->has<Movement>()) {
      e->remove<BombingRun>();
      continue;
    }
    BombingRun& run = *e->get<BombingRun>();
    if (run.state == "approaching") {
      const Position& p = *e->get<Position>();
      // The larger of the two axis distances decides: for target (10, 10), a bomber on (9, 11)
      // drops, one on (8, 10) is 2 away and flies on.
      if (std::max(std::abs(p.gridX - run.targetGridX), std::abs(p.gridY - run.targetGridY)) <= 1) {
        drop(*e);
      } else {
        Movement& m = *e->get<Movement>();
        // Something held the bomber (a stun): it takes up its approach again.
        if (m.state != "moving" || m.path.empty()) aimAt(m, run.targetGridX, run.targetGridY);
      }
    } else if (run.state == "arcing_away") {
      fly(*e);
    } else {
      // drop swaps "dropping" for "arcing_away" before it returns, so a normal run does not come
      // here. An unknown state ends the run and leaves Movement as it is.
      e->remove<BombingRun>();
    }
  }
}

void BombingRunSystem::drop(Entity& e) {
  BombingRun& run = *e.get<BombingRun>();
  Position& pos = *e.get<Position>();
  Movement& m = *e.get<Movement>();
  run.state = "dropping";
  const auto* combat = e.get<Combat>();
  Entity& bomb = world->createEntity();
  auto& bp = bomb.add<Position>(pos.gridX, pos.gridY);
  bp.pixelX = pos.pixelX;
  bp.pixelY = pos.pixelY;
  // Without Combat the bomb still falls, but with damage 0 and the default radius.
  auto& proj = bomb.add<Projectile>(std::nullopt, combat ? combat->damage : 0, BOMB_SPEED, pos.gridX, pos.gridY,
                                    combat && combat->aoeRadius > 0 ? combat->aoeRadius : BOMB_DEFAULT_RADIUS, "bomb");
  proj.groundTargetX = pos.gridX;
  proj.groundTargetY = pos.gridY;
  proj.sourceEntityId = e.id();
  if (const auto owner = ownerId(e)) proj.sourcePlayerId = *owner;
  if (const auto* u = e.get<UnitType>()) proj.sourceUnitTypeId = u->unitTypeId;
  if (combat) {
    proj.damageType = combat->damageType;
    proj.bonusElements = combat->bonusElements;
  }
  EventBus& bus = world->context().eventBus();
  bus.emit("bombing-run-drop",
           {{"entityId", e.id()}, {"projectileEntityId", bomb.id()}, {"gridX", pos.gridX}, {"gridY", pos.gridY}});
  bus.emit("play-sound", {{"soundId", "bombing_run_whoosh"}, {"x", pos.pixelX}, {"y", pos.pixelY}});

  // The turn: a half circle to the right of the heading, back the way it came.
  const Vec2 d = facingVector(m.direction);
  // The heading turned by a quarter: (1, 0) gives (0, 1).
  const Vec2 side{-d.y, d.x};
  const double r = BOMBING_ARC_RADIUS_TILES;
  const double cx = pos.gridX + side.x * r, cy = pos.gridY + side.y * r;
  const int maxX = ctx_.tileMap ? ctx_.tileMap->width() - 1 : pos.gridX;
  const int maxY = ctx_.tileMap ? ctx_.tileMap->height() - 1 : pos.gridY;
  run.arcWaypoints.clear();
  // k starts at 1 because angle 0 is the bomber's own position. From (20, 20) with heading (1, 0)
  // the centre is (20, 24.5), and k = 10 gives (20, 29), nine tiles to the side.
  for (int k = 1; k <= BOMBING_ARC_WAYPOINTS; ++k) {
    const double t = DET_PI * k / BOMBING_ARC_WAYPOINTS;
    const double c = detCos(t), s = detSin(t);
    const double wx = cx - side.x * r * c + d.x * r * s;
    const double wy = cy - side.y * r * c + d.y * r * s;
    // On a map 25 tiles high, row 29 becomes 24. The inner max keeps the upper bound from falling
    // below 0, since std::clamp needs ordered bounds.
    run.arcWaypoints.push_back({std::clamp(static_cast<int>(detRound(wx)), 0, std::max(0, maxX)),
                                std::clamp(static_cast<int>(detRound(wy)), 0, std::max(0, maxY))});
  }
  run.waypointIndex = 0;
  run.bombDropped = true;
  run.state = "arcing_away";
  // Flying under its own steering: the movement system keeps its hands off a moving unit without a
  // path, and the bomber is off the flying map until it settles.
  m.path.clear();
  m.pathIndex = 0;
  m.state = "moving";
  const Footprint fp = unitFootprint(e);
  OccupancyMap& occ = unitOccupancy(ctx_, e);
  occ.vacateArea(pos.gridX, pos.gridY, fp.w, fp.h, static_cast<std::uint32_t>(e.id()));
  // A reserved tile is separate from the one the bomber stands on and would stay blocked if left
  // behind; -1 marks that there is none.
  if (m.flyReserveX >= 0) occ.vacateArea(m.flyReserveX, m.flyReserveY, fp.w, fp.h, static_cast<std::uint32_t>(e.id()));
  m.flyReserveX = m.flyReserveY = -1;
}

// Moves one tick along the arc. Waypoints are compared with the pixel position as tile corners
// (tile × TILE), not centres, so landing on one makes the floored tile exactly the waypoint's.
void BombingRunSystem::fly(Entity& e) {
  BombingRun& run = *e.get<BombingRun>();
  Position& pos = *e.get<Position>();
  Movement& m = *e.get<Movement>();
  if (run.waypointIndex >= static_cast<int>(run.arcWaypoints.size())) {
    finish(e);
    return;
  }
  const GridPoint wp = run.arcWaypoints[static_cast<std::size_t>(run.waypointIndex)];
  const double tx = wp.x * TILE, ty = wp.y * TILE;
  const double dx = tx - pos.pixelX, dy = ty - pos.pixelY;
  const double dist = std::sqrt(dx * dx + dy * dy);
  // Clamping can put a waypoint right where the bomber already is. The distance is then 0, the old
  // facing stays and the waypoint is used up in this tick.
  if (dist > 0) m.direction = vectorToDirection(dx, dy);
  // Snapping within one step prevents overshooting, and leaves the division below with a distance
  // that is greater than 0.
  if (dist <= BOMBING_ARC_PIXELS_PER_TICK) {
    pos.pixelX = tx;
    pos.pixelY = ty;
    ++run.waypointIndex;
  } else {
    pos.pixelX += dx / dist * BOMBING_ARC_PIXELS_PER_TICK;
    pos.pixelY += dy / dist * BOMBING_ARC_PIXELS_PER_TICK;
  }
  const int gx = tileOfPixel(pos.pixelX), gy = tileOfPixel(pos.pixelY);
  // The tile bookkeeping runs just when a tile border is crossed; the spatial grid must follow, or
  // radius queries would look for the bomber on its old tile.
  if (gx != pos.gridX || gy != pos.gridY) {
    const Footprint fp = unitFootprint(e);
    unitOccupancy(ctx_, e).vacateArea(pos.gridX, pos.gridY, fp.w, fp.h, static_cast<std::uint32_t>(e.id()));
    m.prevGridX = pos.gridX;
    m.prevGridY = pos.gridY;
    pos.gridX = gx;
    pos.gridY = gy;
    if (ctx_.spatial) ctx_.spatial->update(static_cast<std::uint32_t>(e.id()), gx, gy);
  }
  // Finishing in the tick that reaches the last waypoint avoids an extra idle tick. finish removes
  // the run record, so run must not be used after it.
  if (run.waypointIndex >= static_cast<int>(run.arcWaypoints.size())) finish(e);
}

// Clearing "moving" matters as much as removing the record: a moving unit with an empty path is
// one the movement system leaves alone. The footprint is claimed at the tile where the arc ended.
void BombingRunSystem::finish(Entity& e) {
  e.remove<BombingRun>();
  Movement& m = *e.get<Movement>();
  m.state = "idle";
  m.path.clear();
  m.pathIndex = 0;
  const Position& pos = *e.get<Position>();
  const Footprint fp = unitFootprint(e);
  unitOccupancy(ctx_, e).occupyAreaIfEmpty(pos.gridX, pos.gridY, fp.w, fp.h, static_cast<std::uint32_t>(e.id()));
}

}  // namespace korvath::sim
