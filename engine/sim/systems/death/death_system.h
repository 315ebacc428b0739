// DeathSystem: what happens to every entity whose health has fallen to 0 or below.
//
// Each tick, for the dead in ascending id: a building frees its footprint (a path gives its tiles
// their normal speed back, a quarry gives its unmined stone back to the map) and most leave
// rubble; a unit leaves its tile in the occupancy map of its kind; population and housing are
// given back; the last attacker of a dead unit is credited with the kill; "entity-died" (and
// "hero-died" for heroes) is emitted with the full death record; an ordinary unit plays its death
// sound and may leave a corpse. After the loop every dead entity leaves the spatial grid and is
// destroyed.
//
// Promises: deterministic — ascending id, one draw of the match's random generator per rubble
// (its decay time), nothing else random; no out-of-map grid is ever indexed (the grids ignore
// changes outside the map); a dead entity is handled exactly once. Once warm a tick without deaths
// allocates nothing.
#pragma once

#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// Whether a dead unit of this type leaves a corpse. The definition's `leavesCorpse` decides when
// it is given. Otherwise no corpse is left by heroes ("hero_"), dungeon bosses ("dungeon_boss_"),
// elites ("_elite"), the big and mounted units of the no-corpse list, flyers and siege units.
bool unitLeavesCorpse(std::string_view unitTypeId);

// The record "entity-died" carries for an entity (alive or dead): entityId, playerId, isBuilding,
// isFlying, isNaval, isWall, killerEntityId (when a last attacker is known), pixelX, pixelY,
// gridX, gridY, unitTypeId, direction and, for buildings, gridW, gridH, buildProgress,
// buildingComplete, buildingTypeId, buildingRole.
EventPayload deathPayload(const Entity& e);

class DeathSystem : public System {
 public:
  explicit DeathSystem(SimContext& ctx) : ctx_(ctx) {}
  void update(double dt) override;
  std::string_view className() const override { return "DeathSystem"; }

 private:
  void handle(Entity& e);
  void buildingDied(Entity& e);
  void unitDied(Entity& e);
  void creditKill(const Entity& victim);

  SimContext& ctx_;
  std::vector<Entity*> scratch_;
  std::vector<Entity*> dead_;
};

}  // namespace korvath::sim
