// Where a building may be placed, as the build command checks it.
//
// This is the plain part of the placement rules: the footprint lies inside the map and inside the
// player's buildable regions; land buildings stand on buildable, walkable, non-coastal land on one
// height level; water buildings on water (oil rigs on oil), coastal ones on water and land with at
// least one of each; no other building (foundations included) overlaps it and no unit of another
// player or critter stands in it. The role rules (farm, wall, tower and path perimeters), the
// town-hall and refinery distances, the faction (corruption, energy field) rules and the caps
// belong to construction and are not checked here; the building factory still enforces the caps.
#pragma once

#include <string_view>

#include "sim/systems/sim_context.h"

namespace korvath::sim {

bool canPlaceBuildingByType(const SimContext& ctx, int x, int y, int w, int h, std::string_view buildingTypeId,
                            int playerId);

}  // namespace korvath::sim
