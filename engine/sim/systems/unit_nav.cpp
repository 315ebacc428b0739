/*
 * Derives movement type, footprint and occupancy map from an entity's components and unit type;
 * the map is looked up by the movement type, so the two agree.
 */
#include "sim/systems/unit_nav.h"

#include "rules/unit_defs.h"
#include "sim/core/components.h"

namespace korvath::sim {

MoveType unitMoveType(const Entity& unit) {
  MoveTraits traits;
  traits.flying = unit.has<Flying>();
  traits.naval = unit.has<Naval>();
  // Transport without Naval does not set this trait.
  traits.transport = traits.naval && unit.has<Transport>();
  traits.hopper = unit.has<Hopper>();
  if (const auto* type = unit.get<UnitType>()) {
    // An id without a definition leaves treeWalker at its default.
    if (const auto* def = rules::getUnitDef(type->unitTypeId)) traits.treeWalker = def->treeWalker;
  }
  return moveTypeFor(traits);
}

Footprint unitFootprint(const Entity& unit) {
  const auto* type = unit.get<UnitType>();
  if (!type) return Footprint{};
  const auto fp = rules::getUnitFootprintById(type->unitTypeId);
  return normalizedFootprint(fp.w, fp.h);
}

OccupancyMap& unitOccupancy(const SimContext& ctx, const Entity& unit) {
  return ctx.occupancyFor(unitMoveType(unit));
}

}  // namespace korvath::sim
