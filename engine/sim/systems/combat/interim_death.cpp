/*
 * Turns health at or below zero into removal from the world. One pass collects the candidates into
 * a reused list, then each dead one is announced first, cleared from the maps second and destroyed
 * last, since the later steps still read its components.
 */
#include "sim/systems/combat/interim_death.h"

#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {

void InterimDeathSystem::update(double) {
  if (!world) return;
  world->query<Health, Position>(mortal_);
  for (Entity* e : mortal_) {
    // The list is taken once per tick, so an entry can have left the world by the time its turn
    // comes.
    if (!e->world() || e->has<Projectile>()) continue;
    const auto* h = e->get<Health>();
    if (h->current > 0) continue;
    const auto* pos = e->get<Position>();
    const auto* owner = e->get<Owner>();
    EventPayload died = {{"entityId", e->id()},
                         {"playerId", owner ? owner->playerId : -1},
                         {"killerEntityId", h->lastAttackerEntityId},
                         {"x", pos->gridX},
                         {"y", pos->gridY}};
    if (const auto* u = e->get<UnitType>()) died["unitTypeId"] = u->unitTypeId;
    if (const auto* b = e->get<BuildingType>()) died["buildingTypeId"] = b->buildingTypeId;
    world->context().eventBus().emit("entity-died", died);
    const auto id = static_cast<std::uint32_t>(e->id());
    if (const auto* b = e->get<Building>()) {
      if (ctx_.nav)
        for (int y = pos->gridY; y < pos->gridY + b->height; ++y)
          for (int x = pos->gridX; x < pos->gridX + b->width; ++x) {
            // Tiles already open are skipped, so onTerrainChanged is called just for tiles whose
            // block was really lifted.
            if (!ctx_.nav->isStructureBlocked(x, y)) continue;
            ctx_.nav->setStructureBlocked(x, y, false);
            ctx_.nav->onTerrainChanged(x, y);
          }
    } else if (e->has<Movement>() && ctx_.groundOccupancy && ctx_.navalOccupancy && ctx_.flyingOccupancy) {
      const Footprint fp = unitFootprint(*e);
      unitOccupancy(ctx_, *e).vacateArea(pos->gridX, pos->gridY, fp.w, fp.h, id);
    }
    if (ctx_.spatial) ctx_.spatial->remove(id);
    world->destroyEntity(e->id());
  }
}

}  // namespace korvath::sim
