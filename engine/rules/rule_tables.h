// The shipped rule tables, built once from the embedded data files on first use.
//
// Building the tables applies the role floors and role resists to playable-race buildings and
// merges the creep tables after the written entries. The tables never change afterwards; a map's
// overrides are laid over them by the override layer (def_overrides.h), never written into them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/defs.h"

namespace korvath::rules {

// Open-addressing index from id to position, built once: one hash of the id and, on a hit, one
// string comparison. Never iterated, so its layout cannot leak into simulation order.
class IdIndex {
 public:
  void insert(std::string_view id, std::size_t position);
  // The position of `id`, or NOT_FOUND.
  std::size_t find(std::string_view id) const;
  bool contains(std::string_view id) const { return find(id) != NOT_FOUND; }
  static constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = 0;
    std::string id;
    bool used = false;
  };
  static std::uint32_t hashOf(std::string_view id);
  void grow();
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

struct UnitEntry {
  UnitDef def;
  nlohmann::json source;  // the entry as the override layer's merge sees it
};

struct BuildingEntry {
  BuildingDef def;
  nlohmann::json source;
};

struct UpgradeEntry {
  UpgradeDef def;
};

struct HeroEntry {
  HeroDef def;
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
  IdIndex unitIndex;
  std::vector<BuildingEntry> buildings;
  IdIndex buildingIndex;
  std::vector<RaceConfig> races;  // PLAYABLE_RACES order
  std::map<std::string, std::string, std::less<>> unitDescriptions;
  std::vector<std::string> playableUnitIds;
  std::vector<UpgradeEntry> upgrades;  // table order
  IdIndex upgradeIndex;
  std::vector<HeroEntry> heroes;  // table order
  IdIndex heroIndex;            // by heroId

  const UnitEntry* findUnit(std::string_view id) const {
    std::size_t i = unitIndex.find(id);
    return i == IdIndex::NOT_FOUND ? nullptr : &units[i];
  }
  const BuildingEntry* findBuilding(std::string_view id) const {
    std::size_t i = buildingIndex.find(id);
    return i == IdIndex::NOT_FOUND ? nullptr : &buildings[i];
  }
  const UpgradeEntry* findUpgrade(std::string_view id) const {
    std::size_t i = upgradeIndex.find(id);
    return i == IdIndex::NOT_FOUND ? nullptr : &upgrades[i];
  }
  const HeroEntry* findHero(std::string_view heroId) const {
    std::size_t i = heroIndex.find(heroId);
    return i == IdIndex::NOT_FOUND ? nullptr : &heroes[i];
  }
};

// The process-wide tables (built on first call; throws std::runtime_error naming the file and
// entry if the shipped data is malformed, which the tests guard against).
const RuleTables& ruleTables();

// Builds tables from the given file texts. Exposed for tests of the loader itself.
RuleTables buildRuleTables(std::string_view unitsJson, std::string_view creepUnitsJson, std::string_view buildingsJson,
                           std::string_view creepBuildingsJson, std::string_view racesJson,
                           std::string_view descriptionsJson, std::string_view upgradesJson = "[]",
                           std::string_view heroesJson = "[]");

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
