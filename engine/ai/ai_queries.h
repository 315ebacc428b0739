// Read-only questions a computer player asks about the world: whose is this entity, which
// building is a player's town hall, who are its workers and soldiers.
//
// Deterministic: every list is in ascending entity id, every "first" is the lowest id. Nothing
// here reads the fog of war; a computer player sees the world the rules see.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/resources.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

// The owner id of the map's neutral creeps.
inline constexpr int CREEP_PLAYER = 8;

int ownerOf(const sim::Entity& e);
// The entity's tile; {-1, -1} without a position.
sim::GridPoint tileOf(const sim::Entity& e);
// The centre tile of a building's footprint, a unit's own tile otherwise.
sim::GridPoint centreTileOf(const sim::Entity& e);
// Standing and not fighting. An attack-move that ended short of its tile keeps its target, so
// the target alone does not make a unit busy.
bool standsIdle(const sim::Entity& e);

// Squared and straight-line distances between two tiles.
inline int gridDistSq(sim::GridPoint a, sim::GridPoint b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
double gridDist(sim::GridPoint a, sim::GridPoint b);
// The building type id of a building entity ("" for anything else).
std::string_view buildingTypeOf(const sim::Entity& e);
bool isCompleteBuilding(const sim::Entity& e);
bool isAliveEntity(const sim::Entity& e);

// `<race>_town_hall` followed by its successive first upgrade targets.
std::vector<std::string> townHallChain(std::string_view race);
// The player's first living building of its town-hall chain (complete or not); null without one.
const sim::Entity* findTownHall(const sim::SimContext& ctx, int playerId);

// A worker is a unit with a gatherer; traders carry a trader record. Military units are the other
// living units with combat that are neither.
bool isWorker(const sim::Entity& e);
bool isTrader(const sim::Entity& e);
bool isMilitaryUnit(const sim::Entity& e);

// The player's living buildings, foundations included.
int countBuildings(const sim::SimContext& ctx, int playerId);
int countWorkers(const sim::SimContext& ctx, int playerId);

}  // namespace korvath::ai
