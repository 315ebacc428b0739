// BuildingUpgradeSystem: requests to upgrade a building into one of its `upgradesTo` targets and
// their cancellation; the upgrade item itself counts down in the production queue
// (ProductionSystem), which calls completeBuildingUpgrade when it is done.
//
// Promises: a refused request changes nothing; a cancellation refunds the race-adjusted cost of
// the target to the building's owner; a completed upgrade leaves the building exactly as a
// building of the target type is made, apart from its id, position, queue and rally point.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/core/resources.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

class BuildingUpgradeSystem : public System {
 public:
  explicit BuildingUpgradeSystem(SimContext& ctx);

  std::string_view className() const override { return "BuildingUpgradeSystem"; }
  void init() override;
  void destroy() override;
  void update(double) override {}

  // "request-building-upgrade": false (nothing changed) when refused.
  bool requestUpgrade(EntityId building, std::string_view targetBuildingId, int playerId);
  // "request-cancel-building-upgrade": the upgrade item of a building the player owns.
  bool cancelUpgrade(EntityId building, int playerId);

 private:
  SimContext& ctx_;
  std::vector<std::pair<std::string, ListenerHandle>> listeners_;
};

// Whether the player may upgrade the building into `targetBuildingId` now: ok, or the first
// failed check in this order: invalid (unknown building or player, not the player's, no queue),
// queue-full, upgrade-running (one is queued here already), incomplete, not-offered,
// requirements-not-met, cannot-afford, obelisk-cap, max-count. With the race-adjusted cost.
struct BuildingUpgradeCheck {
  bool ok = false;
  std::string_view reason;
  ResourceCost cost;
  double buildTime = 0;
};
BuildingUpgradeCheck checkBuildingUpgrade(const SimContext& ctx, const Entity& building, std::string_view targetBuildingId,
                                          int playerId);

// The building becomes a `targetBuildingId`: type and footprint, full health with the target's
// armour and resists, sight, weapon, sensor, queue, resource drop and garrison; the old type's
// housing leaves its owner's maximum, and "building-upgraded" and "building-complete" follow.
void completeBuildingUpgrade(SimContext& ctx, Entity& building, std::string_view targetBuildingId);

}  // namespace korvath::sim
