// The shipped rule tables, built once from the embedded data files on first use.
//
// Building the tables applies the role floors and role resists to playable-race buildings and
// merges the creep tables after the written entries. The tables never change afterwards; a map's
// overrides are laid over them by the override layer (def_overrides.h), never written into them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/defs.h"

namespace korvath::rules {

struct UnitEntry {
  UnitDef def;
  nlohmann::json source;  // the entry as the override layer's merge sees it
};

struct BuildingEntry {
  BuildingDef def;
  nlohmann::json source;
};

struct RaceDisplay {
  std::string name;
  std::string pluralName;
  std::string color;          // "#rrggbb"
  std::string colorGradient;  // "#rrggbb" darker shade at the bottom of the vertical gradient
};

struct RaceConfig {
  std::string race;
  std::array<std::string, 20> units;     // by RACE_UNIT_SLOTS
  std::array<std::string, 5> buildings;  // by RACE_BUILDING_SLOTS
  RaceDisplay display;
};

struct RuleTables {
  std::vector<UnitEntry> units;  // table order: written entries, then the creep table
  std::map<std::string, std::size_t, std::less<>> unitIndex;
  std::vector<BuildingEntry> buildings;
  std::map<std::string, std::size_t, std::less<>> buildingIndex;
  std::vector<RaceConfig> races;  // PLAYABLE_RACES order
  std::map<std::string, std::string, std::less<>> unitDescriptions;
  std::vector<std::string> playableUnitIds;

  const UnitEntry* findUnit(std::string_view id) const {
    auto it = unitIndex.find(id);
    return it == unitIndex.end() ? nullptr : &units[it->second];
  }
  const BuildingEntry* findBuilding(std::string_view id) const {
    auto it = buildingIndex.find(id);
    return it == buildingIndex.end() ? nullptr : &buildings[it->second];
  }
};

// The process-wide tables (built on first call; throws std::runtime_error naming the file and
// entry if the shipped data is malformed, which the tests guard against).
const RuleTables& ruleTables();

// Builds tables from the given file texts. Exposed for tests of the loader itself.
RuleTables buildRuleTables(std::string_view unitsJson, std::string_view creepUnitsJson, std::string_view buildingsJson,
                           std::string_view creepBuildingsJson, std::string_view racesJson,
                           std::string_view descriptionsJson);

struct RoleFloor {
  int hpBase;
  int hpPerTile;
  int armor;
};
// The floor of a building role, or nullptr when the role has none.
const RoleFloor* roleFloor(std::string_view role);
// Floor hit points for a footprint of `area` tiles: round(hpBase + hpPerTile * area).
int floorHp(const RoleFloor& floor, int area);
// The default resists of a building role (empty when it has none).
const Resists& roleDefaultResists(std::string_view role);

}  // namespace korvath::rules
