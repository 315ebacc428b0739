// InterimDeathSystem: the smallest honest handling of death until the death rules (corpses,
// rubble, kill credit, bounties) exist. It runs in the death system's slot of the tick order and
// is to be replaced by it whole.
//
// Each tick, in ascending id, every entity with health at or below 0 (projectiles aside) emits
// "entity-died" {entityId, playerId, killerEntityId, x, y, and its unitTypeId or buildingTypeId},
// leaves the occupancy maps, the building blocks of the navigation grid and the spatial grid,
// and is destroyed.
#pragma once

#include <vector>

#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

class InterimDeathSystem : public System {
 public:
  explicit InterimDeathSystem(SimContext& ctx) : ctx_(ctx) {}
  void update(double dt) override;
  // It holds the death rules' row of the tick order until they replace it.
  std::string_view className() const override { return "DeathSystem"; }

 private:
  SimContext& ctx_;
  std::vector<Entity*> mortal_;
};

}  // namespace korvath::sim
