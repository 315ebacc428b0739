/*
 * Carries units across water by moving them between the map and a transport's cargo list. Bus
 * events and the per-tick update() end in the same few steps: board() takes a unit off the grids
 * and parks it, landTileAround() looks for a free spot, and setDown() puts the unit back. The
 * cargo holds ids, so units are looked up through the world again before use. Cargo, position,
 * occupancy map and spatial grid have to change together, or a unit would block tiles it has left.
 * Within a tick, transports are handled before boarders.
 */
#include "sim/systems/transport/transport_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

int ownerOf(const Entity& e) {
  // An entity without an Owner counts as neutral, so board() treats two ownerless entities as
  // having the same owner.
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

std::optional<EntityId> idField(const EventPayload& p, const char* key) {
  const auto it = p.is_object() ? p.find(key) : p.end();
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // The negated range test also turns away NaN, for which both comparisons are false. It runs
  // before the cast because converting an out-of-range double to an integer is undefined. 7
  // passes, while 0, 7.5 and 4294967296 give none.
  if (!(v >= 1 && v <= 4294967295.0) || v != std::floor(v)) return std::nullopt;
  return static_cast<EntityId>(v);
}

void stopInPlace(Movement& mv) {
  mv.state = "idle";
  mv.path.clear();
  mv.pathIndex = 0;
}

// The larger of the two axis gaps between two boxes (0 when they touch or overlap).
int boxGap(const EntityBox& a, const EntityBox& b) {
  // At most one of the two differences is positive. Boxes one tile wide at x 33 and x 37 give 37 -
  // 34 = 3, and direct neighbours give 0.
  const int gx = std::max({0, b.x - (a.x + a.w), a.x - (b.x + b.w)});
  const int gy = std::max({0, b.y - (a.y + a.h), a.y - (b.y + b.h)});
  return std::max(gx, gy);
}

}  // namespace

TransportSystem::TransportSystem(SimContext& ctx) : ctx_(ctx) {}

void TransportSystem::init() {
  if (!world) return;
  EventBus& bus = world->context().eventBus();
  // The handlers capture this, so each name and handle is kept for destroy() to unregister.
  listeners_.emplace_back("transport-unload-all", bus.on("transport-unload-all", [this](const EventPayload& p) {
    const auto id = idField(p, "entityId");
    Entity* t = id && world ? world->getEntity(*id) : nullptr;
    if (t && t->has<Transport>()) unloadAll(*t);
  }));
  listeners_.emplace_back("transport-unload-single", bus.on("transport-unload-single", [this](const EventPayload& p) {
    const auto id = idField(p, "transportId");
    const auto unit = idField(p, "unitId");
    Entity* t = id && world ? world->getEntity(*id) : nullptr;
    if (t && unit && t->has<Transport>()) unloadOne(*t, *unit);
  }));
  listeners_.emplace_back("entity-died", bus.on("entity-died", [this](const EventPayload& p) {
    const auto id = idField(p, "entityId");
    Entity* t = id && world ? world->getEntity(*id) : nullptr;
    if (t && t->has<Transport>()) sink(*t);
  }));
}

void TransportSystem::destroy() {
  if (world && !world->context().eventBus().isCleared())
    for (const auto& [name, h] : listeners_) world->context().eventBus().off(name, h);
  listeners_.clear();
}

std::optional<GridPoint> TransportSystem::landTileAround(const Entity& around, const Entity& unit) const {
  const Footprint fp = unitFootprint(unit);
  return landTileAround(around, fp.w, fp.h);
}

std::optional<GridPoint> TransportSystem::landTileAround(const Entity& around, int w, int h) const {
  if (!ctx_.nav || !ctx_.groundOccupancy) return std::nullopt;
  const EntityBox box = entityBox(around);
  const OccupancyMap& occupancy = *ctx_.groundOccupancy;
  // (x, y) is the top-left tile of the block, and a single unwalkable or occupied tile rejects the
  // whole spot.
  const auto placeable = [&](int x, int y) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (!ctx_.nav->isWalkable(xx, yy) || occupancy.hasUnit(xx, yy)) return false;
    return true;
  };
  for (int r = 1; r <= TRANSPORT_LAND_RINGS; ++r)
    for (int y = box.y - r; y <= box.y + box.h + r - 1; ++y)
      for (int x = box.x - r; x <= box.x + box.w + r - 1; ++x) {
        // Inner cells are the footprint itself or smaller rings that have already failed. Around a
        // one-tile footprint at x 33, ring 3 spans x 30 to 36, and its middle rows test only those
        // two columns.
        const bool inner = x > box.x - r && x < box.x + box.w + r - 1 && y > box.y - r && y < box.y + box.h + r - 1;
        if (!inner && placeable(x, y)) return GridPoint{x, y};
      }
  return std::nullopt;
}

// The unit must have a Position; the callers check that first.
void TransportSystem::setDown(Entity& unit, GridPoint at) {
  auto* pos = unit.get<Position>();
  pos->setGrid(at.x, at.y);
  const Footprint fp = unitFootprint(unit);
  const auto id = static_cast<std::uint32_t>(unit.id());
  unitOccupancy(ctx_, unit).occupyArea(at.x, at.y, fp.w, fp.h, id);
  if (ctx_.spatial) {
    // board() took the unit out of the spatial grid, so insert is the usual branch; a unit still
    // registered there is moved instead.
    if (ctx_.spatial->has(id))
      ctx_.spatial->update(id, at.x, at.y);
    else
      ctx_.spatial->insert(id, at.x, at.y);
  }
  if (auto* mv = unit.get<Movement>()) stopInPlace(*mv);
}

int TransportSystem::unloadAll(Entity& transport) {
  auto* t = transport.get<Transport>();
  int n = 0;
  // The loop walks a copy because unload() removes ids from the cargo itself.
  const std::vector<EntityId> cargo = t->cargo;
  for (EntityId id : cargo) {
    Entity* u = world->getEntity(id);
    if (!u || !u->has<Position>()) {
      t->unload(id);
      continue;
    }
    // The search comes before the unit leaves the cargo, so a failed one changes nothing and can
    // be repeated later.
    const auto at = landTileAround(transport, *u);
    if (!at) continue;
    t->unload(id);
    setDown(*u, *at);
    ++n;
  }
  return n;
}

bool TransportSystem::unloadOne(Entity& transport, EntityId unitId) {
  auto* t = transport.get<Transport>();
  if (std::find(t->cargo.begin(), t->cargo.end(), unitId) == t->cargo.end()) return false;
  Entity* u = world->getEntity(unitId);
  if (!u || !u->has<Position>()) {
    t->unload(unitId);
    return false;
  }
  const auto at = landTileAround(transport, *u);
  if (!at) return false;
  t->unload(unitId);
  setDown(*u, *at);
  return true;
}

void TransportSystem::board(Entity& unit, Entity& transport) {
  auto* t = transport.get<Transport>();
  auto* mv = unit.get<Movement>();
  // Cleared before the checks, so a refused unit does not ask again every tick.
  mv->boardTargetId.reset();
  if (t->isFull() || ownerOf(unit) != ownerOf(transport) || unit.has<Naval>() || unit.has<Flying>() ||
      unit.has<Building>())
    return;
  // The map is left untouched until the cargo has accepted the unit.
  if (!t->board(unit.id())) return;
  auto* pos = unit.get<Position>();
  const Footprint fp = unitFootprint(unit);
  const auto id = static_cast<std::uint32_t>(unit.id());
  // The tiles are freed while the position still names them. After parking, the old tiles could no
  // longer be found and would stay occupied.
  unitOccupancy(ctx_, unit).vacateArea(pos->gridX, pos->gridY, fp.w, fp.h, id);
  if (ctx_.spatial) ctx_.spatial->remove(id);
  pos->setGrid(PARKED_TILE, PARKED_TILE);
  stopInPlace(*mv);
  // Leftover orders would otherwise take hold again once the unit is back on land.
  mv->attackTargetId.reset();
  mv->attackMoveTarget.reset();
  mv->followTargetId.reset();
  mv->holdPosition = false;
  mv->waypoints.clear();
  mv->waypointIndex = 0;
}

void TransportSystem::sink(Entity& transport) {
  auto* t = transport.get<Transport>();
  if (t->cargo.empty()) return;
  // This empties the cargo in one go, so when update() sinks a transport that "entity-died" has
  // already sunk, the check above ends the call.
  const std::vector<EntityId> cargo = t->unloadAll();
  const auto* wreck = transport.get<Position>();
  for (EntityId id : cargo) {
    Entity* u = world->getEntity(id);
    if (!u || !u->has<Position>()) continue;
    auto* h = u->get<Health>();
    if (const auto at = landTileAround(transport, *u)) {
      setDown(*u, *at);
      // 40 health becomes 20 and 41 also becomes 20; 1 would round down to 0, so it is kept at 1.
      if (h) h->current = std::max(1.0, std::floor(0.5 * h->current));
    } else {
      // Nowhere to stand: it goes down with the wreck.
      u->get<Position>()->setGrid(wreck ? wreck->gridX : 0, wreck ? wreck->gridY : 0);
      // Unlike setDown(), this branch does not enter the unit in the occupancy map or the spatial
      // grid.
      if (h) h->current = 0;
    }
  }
}

void TransportSystem::followUnloadTarget(Entity& transport) {
  auto* t = transport.get<Transport>();
  if (t->cargo.empty()) {
    t->unloadTarget.reset();
    world->context().eventBus().emit("transport-empty-arrived", EventPayload{{"entityId", transport.id()}});
    return;
  }
  // While the transport sails, its unload target stays set, and the land search runs again once it
  // is idle.
  const auto* mv = transport.get<Movement>();
  if (mv && mv->state != "idle") return;
  // Width and height are maximised separately, so cargo of 2 x 1 and 1 x 2 asks for a 2 x 2 block.
  int w = 1, h = 1;
  for (EntityId id : t->cargo)
    if (const Entity* u = world->getEntity(id)) {
      const Footprint fp = unitFootprint(*u);
      w = std::max(w, fp.w);
      h = std::max(h, fp.h);
    }
  if (!landTileAround(transport, w, h) && !landTileAround(transport, 1, 1)) {
    // No land within reach: sail for the nearest shore.
    const auto* pos = transport.get<Position>();
    const Footprint fp = unitFootprint(transport);
    const MoveType type = unitMoveType(transport);
    const auto isLand = [&](int x, int y) {
      return ctx_.tileMap && ctx_.tileMap->isInBounds(x, y) && ctx_.tileMap->isWalkable(x, y) &&
             !ctx_.tileMap->isWaterTile(x, y);
    };
    std::optional<GridPoint> shore;
    for (int r = 1; r <= SHORELINE_RINGS && !shore; ++r)
      for (int y = pos->gridY - r; y <= pos->gridY + r && !shore; ++y)
        for (int x = pos->gridX - r; x <= pos->gridX + r && !shore; ++x) {
          // Only cells whose larger axis distance is exactly r belong to this ring: for r = 2,
          // offset (1, 2) is tested and (1, 1) is skipped.
          if (std::max(std::abs(x - pos->gridX), std::abs(y - pos->gridY)) != r) continue;
          if (!ctx_.nav->placementPasses(type, x, y, fp.w, fp.h)) continue;
          // Land next to the transport's footprint (a footprint of one tile: its eight neighbours).
          for (int yy = y - 1; yy <= y + fp.h && !shore; ++yy)
            for (int xx = x - 1; xx <= x + fp.w && !shore; ++xx)
              if ((xx < x || xx >= x + fp.w || yy < y || yy >= y + fp.h) && isLand(xx, yy)) shore = GridPoint{x, y};
        }
    const bool there = shore && shore->x == pos->gridX && shore->y == pos->gridY;
    // When a path is found the target is kept, so the unloading goes on after arrival.
    if (!shore || there || !pathUnitTo(ctx_, transport, shore->x, shore->y)) t->unloadTarget.reset();
    return;
  }
  unloadAll(transport);
  t->unloadTarget.reset();
}

void TransportSystem::update(double) {
  if (!world) return;
  // Walking a copy keeps the loop valid if the world's cached list changes meanwhile.
  for (Entity* e : world->cached<Transport>()) scratch_.push_back(e);
  for (Entity* t : scratch_) {
    const auto* h = t->get<Health>();
    // Sinking takes precedence over an unload target.
    if (h && h->current <= 0) sink(*t);
    else if (t->get<Transport>()->unloadTarget && t->has<Position>()) followUnloadTarget(*t);
  }
  scratch_.clear();
  // Boarders come second, so a unit boarding now is first seen by its transport's unload target on
  // the next tick.
  world->query<Movement, Position>(scratch_);
  for (Entity* u : scratch_) {
    auto* mv = u->get<Movement>();
    // A unit still walking is left alone and has its distance checked when it stops.
    if (!mv->boardTargetId || mv->state != "idle") continue;
    Entity* transport = world->getEntity(*mv->boardTargetId);
    if (!transport || !transport->has<Transport>() || !transport->has<Position>()) {
      mv->boardTargetId.reset();
      continue;
    }
    if (boxGap(entityBox(*u), entityBox(*transport)) <= BOARD_REACH) {
      board(*u, *transport);
      continue;
    }
    const auto* tm = transport->get<Movement>();
    const bool transportMoving = tm && tm->state == "moving";
    const auto at = landTileAround(*transport, *u);
    bool walking = false;
    if (at) {
      const std::vector<GridPoint> before = mv->path;
      walking = pathUnitTo(ctx_, *u, at->x, at->y) && mv->path.size() > 1;
      // The unit is left idle, as the check above would otherwise skip it on the next try.
      if (!walking) {
        mv->path = before;
        stopInPlace(*mv);
      }
    }
    // A moving transport may offer another tile next tick, so the order survives; one without
    // Movement counts as standing still.
    if (!walking && !transportMoving) mv->boardTargetId.reset();
  }
  scratch_.clear();
}

}  // namespace korvath::sim
