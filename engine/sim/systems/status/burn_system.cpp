/*
 * Wears down damaged buildings at a fixed tick interval: update gathers the buildings, burnDamage
 * turns each one's health into a loss, and a combat number reports it.
 */
#include "sim/systems/status/burn_system.h"

#include <algorithm>

#include "rules/building_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/event_bus.h"
#include "sim/core/world.h"

namespace korvath::sim {

int BurnSystem::burnDamage(double current, double max) {
  // Written as negated comparisons so that NaN health gives 0; a building already at 0 takes no
  // further burns.
  if (!(current > 0) || !(current < max * BURN_LIGHT_THRESHOLD)) return 0;
  return current < max * BURN_HEAVY_THRESHOLD ? BURN_DAMAGE_HEAVY : BURN_DAMAGE_LIGHT;
}

void BurnSystem::update(double) {
  // The counter moves only while a world is set, because the null test short-circuits the
  // increment.
  if (!world || ++ticks_ % BURN_INTERVAL_TICKS != 0) return;
  world->query<Building, Health>(scratch_);
  for (Entity* e : scratch_) {
    const Building& b = *e->get<Building>();
    if (!b.isComplete) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(b.buildingType);
    // A building type without a definition is not exempt and can burn.
    if (def && (def->role == "wall" || def->role == "path")) continue;
    Health& h = *e->get<Health>();
    const int damage = burnDamage(h.current, h.max);
    if (damage == 0) continue;
    h.current = std::max(0.0, h.current - damage);
    double x = 0, y = 0;
    if (const auto* p = e->get<Position>()) {
      x = p->pixelX + b.width * COMPONENT_TILE_SIZE / 2.0;
      y = p->pixelY + b.height * COMPONENT_TILE_SIZE / 2.0;
    }
    world->context().eventBus().emit(
        "combat-number",
        {{"entityId", e->id()}, {"amount", damage}, {"kind", "dot"}, {"element", "fire"}, {"x", x}, {"y", y}});
  }
}

}  // namespace korvath::sim
