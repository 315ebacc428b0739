// Lookups over the building definitions, through the override layer (kind "building"), and
// the helpers built on the upgrade chains: predecessors, requirement checks, produced units.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rules/defs.h"

namespace korvath::rules {

const BuildingDef* getBuildingDef(std::string_view id);

// Every definition in table order, override clones appended.
std::vector<const BuildingDef*> getAllBuildingDefs();

// The definitions of `race` (and, when `raceOnly` is set, only for that race), in table order.
std::vector<const BuildingDef*> getBuildingsByRace(std::string_view race);

// `requested` when the building produces it; else its single product when it has exactly one;
// else an empty view.
std::string_view resolveProducedUnit(std::string_view buildingId, std::string_view requested = {});

// True when the building produces anything or is a tunnel.
bool buildingCanRally(std::string_view buildingId);

// The root of the id's upgrade chain (the id itself when it has no `upgradesFrom`).
std::string_view getBaseBuildingId(std::string_view id);

// The id followed by each `upgradesFrom` ancestor, nearest first. A chain that loops or runs
// longer than MAX_UPGRADE_CHAIN stops there.
std::vector<std::string_view> getBuildingAndPredecessors(std::string_view id);
inline constexpr int MAX_UPGRADE_CHAIN = 8;

// Whether every id of `requiredBuildings` is satisfied by the completed buildings, each of
// which counts as itself and every building it was upgraded from.
bool requirementsMet(const std::vector<std::string>& requiredBuildings,
                     const std::vector<std::string_view>& completedBuildingIds);

// Whether the owner may not place another building of this id: it already owns `maxCount` of
// them (foundations included), or `buildLimitPerTownHall` times its completed town halls.
bool buildingLimitReached(const BuildingDef& def, int ownedOfThisId, int completedTownHalls);

// Population cap of a map size ("small" 100, "medium" 150, "large" and "huge" 200; other sizes
// are treated as medium).
int getMaxPopulation(std::string_view mapSize);

}  // namespace korvath::rules
