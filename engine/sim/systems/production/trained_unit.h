// A unit as production makes it: the components a unit of its definition is created with (the
// same set the match's unit factory gives), with the stats registered for training; a hero
// (`hero_<heroId>`) takes its registered stats from its hero definition and everything else
// from its base unit. The unit is placed on exactly the tile given and counted in the spatial
// grid; occupancy, research and population are the caller's.
#pragma once

#include <string_view>

#include "sim/core/entity.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// Null when the id has no registered stats.
Entity* createTrainedUnit(SimContext& ctx, const TrainableUnit& unit, std::string_view unitTypeId, int x, int y,
                          int playerId);

}  // namespace korvath::sim
