// How a unit meets the navigation structures: its movement type, its footprint and the occupancy
// map it stands in. Commands, movement and every later system that paths a unit ask here, so
// that they all agree on what a unit is allowed to stand on.
#pragma once

#include "sim/core/entity.h"
#include "sim/nav/movement.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// flying (the flying marker), transport (a naval transport), naval, jetpack (a hopper),
// land_forest (a tree walker by its definition), else land.
MoveType unitMoveType(const Entity& unit);
// The footprint of the unit's type (1 x 1 for entities without a unit type).
Footprint unitFootprint(const Entity& unit);
// The occupancy map the unit stands in: flying, naval (naval units and transports) or ground.
OccupancyMap& unitOccupancy(const SimContext& ctx, const Entity& unit);

}  // namespace korvath::sim
