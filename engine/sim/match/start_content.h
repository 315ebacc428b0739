// Start content: what stands on the map when a match begins — the map's own buildings and
// units, each competing player's start base and the neutral content (creep camps, hirelings'
// camps, shops, pools, critters) — created in a fixed order, because entity ids follow creation
// order and every peer must number them alike.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/map/map_json.h"
#include "sim/match/match_state.h"

namespace korvath::sim {

// A match that cannot start; what() is the message shown to the player.
class MatchStartError : public std::runtime_error {
 public:
  explicit MatchStartError(const std::string& message) : std::runtime_error(message) {}
};

struct StartSeat {
  int playerId = 0;
  TilePoint start;
};

// One start base per seat, in the given order: the town hall at (sx - 2, sy - 2), complete;
// STARTING_WORKERS workers at (sx - 2 + i mod 3, sy + 3 + floor(i / 3)); one melee unit at
// (sx + 2, sy + 3). Throws MatchStartError when a race has no town hall definition (checked for
// every seat before anything is created) or when a town hall finds no room.
void spawnStartBases(MatchState& s, const std::vector<StartSeat>& seats);

// The map's building entries in order, then its unit entries. Returns whether any building is
// owned by a seat (0-7), which means the map sets up the bases itself.
bool spawnMapEntities(MatchState& s, const Json& buildings, const Json& units);

// Creep families: tier, squad and spawner building.
int creepFamilyTier(std::string_view family);
std::vector<std::string> getCreepSquadForCamp(std::string_view family, int tier);
std::string_view creepSpawnerForFamily(std::string_view family);
// The family whose spawner building is `buildingTypeId`; empty when none.
std::string_view creepFamilyOfSpawner(std::string_view buildingTypeId);
extern const std::vector<std::vector<std::string>> CREEP_NEUTRAL_GUARD_SQUADS;

// A creep camp: the family's spawner for the creep player with its squad around the footprint.
std::optional<EntityId> spawnCreepCamp(MatchState& s, std::string_view family, int tier, int x, int y);
// A mercenary building (invulnerable, neutral) whose stock holds 1-4 of each unit it offers.
std::optional<EntityId> spawnMercenaryBuilding(MatchState& s, std::string_view typeId, int x, int y);
// A magic pool: blocks its 3 x 3 area and reveals 5 tiles.
std::optional<EntityId> spawnMagicPool(MatchState& s, std::string_view poolType, int x, int y);
std::optional<EntityId> spawnCritter(MatchState& s, std::string_view critterType, int x, int y);

// The map's neutral content at once, in the fixed order: critters, magic pools, hirelings'
// camps (mercenary camps, platforms, aeries, spires), shops, creep camps.
void spawnNeutralContent(MatchState& s, const Json& critters, const Json& pools, const Json& mercCamps);

}  // namespace korvath::sim
