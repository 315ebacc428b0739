// Building lookups: produced units, upgrade chains and requirements, limits, tags.
#include "rules/building_defs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rules/def_overrides.h"
#include "rules/unit_defs.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

// Covers each outcome of the produced-unit choice, including a request the building cannot meet.
TEST(ProducedUnit, RequestedThenSingleProductElseNone) {
  // Each row is building, requested unit and expected result, where an empty string stands for no
  // request or no result. The marketplace rows show the single product winning over a mismatched
  // request, while the barracks gets no such fallback.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"dwarf_barracks", "", ""},
      {"dwarf_barracks", "dwarf_royal_guard", "dwarf_royal_guard"},
      {"dwarf_barracks", "dwarf_miner", ""},
      {"dwarf_marketplace", "", "dwarf_trade_cart"},
      {"dwarf_marketplace", "dwarf_ironguard", "dwarf_trade_cart"},
      {"dwarf_farm", "", ""},
      {"no_building", "dwarf_miner", ""},
  };
  for (const auto& [b, req, expect] : cases) EXPECT_EQ(resolveProducedUnit(b, req), expect) << b << " " << req;
}

// Checks the walk itself and then the requirement checks that depend on it.
TEST(UpgradeChains, PredecessorsNearestFirstAndRequirementsCountThem) {
  auto chain = getBuildingAndPredecessors("dwarf_citadel");
  EXPECT_EQ(chain, (std::vector<std::string_view>{"dwarf_citadel", "dwarf_stronghold", "dwarf_town_hall"}));
  EXPECT_EQ(getBaseBuildingId("dwarf_citadel"), "dwarf_town_hall");
  // A second, separate chain, followed by a building that has no predecessor and so is its own
  // base.
  EXPECT_EQ(getBaseBuildingId("dwarf_cannon_tower"), "dwarf_tower");
  EXPECT_EQ(getBaseBuildingId("dwarf_barracks"), "dwarf_barracks");
  EXPECT_EQ(getBuildingAndPredecessors("unknown"), std::vector<std::string_view>{"unknown"});

  const std::vector<std::string> needsHall = {"dwarf_town_hall"};
  // The citadel's chain contains the town hall, so owning only the citadel satisfies the need for
  // a hall.
  EXPECT_TRUE(requirementsMet(needsHall, {"dwarf_citadel"}));
  EXPECT_TRUE(requirementsMet(getBuildingDef("dwarf_fortress")->requiredBuildings, {"dwarf_citadel", "dwarf_blacksmith"}));
  // Differs from the line above only in the hall tier: a stronghold does not count as the citadel
  // it could become.
  EXPECT_FALSE(requirementsMet(getBuildingDef("dwarf_fortress")->requiredBuildings, {"dwarf_stronghold", "dwarf_blacksmith"}));
  // Upgrades count downwards only; a town hall does not satisfy a need for its later form.
  EXPECT_FALSE(requirementsMet({"dwarf_citadel"}, {"dwarf_town_hall"}));
  // No requirements are met even by an owner without buildings.
  EXPECT_TRUE(requirementsMet({}, {}));
}

TEST(UpgradeChains, LoopsFromOverridesEndTheWalk) {
  // The patch makes the root point back at the top of its own chain, so citadel, stronghold and
  // town hall form a ring.
  installDefOverrides(nlohmann::json::parse(R"({"buildings":[
      {"id":"dwarf_town_hall","patch":{"upgradesFrom":"dwarf_citadel"}}]})"));
  // After the town hall the next ancestor would be the citadel, which is already in the chain, so
  // the walk stops at three entries and the base stays the town hall.
  auto chain = getBuildingAndPredecessors("dwarf_citadel");
  EXPECT_EQ(chain, (std::vector<std::string_view>{"dwarf_citadel", "dwarf_stronghold", "dwarf_town_hall"}));
  EXPECT_EQ(getBaseBuildingId("dwarf_citadel"), "dwarf_town_hall");
  // The layer outlives the test, so the ring has to be removed before other tests read these
  // buildings.
  clearDefOverrides();
}

// Arguments after the definition are the number owned and the number of completed town halls.
TEST(BuildingLimits, MaxCountAndPerTownHall) {
  const BuildingDef& bank = *getBuildingDef("dwarf_bank");
  EXPECT_FALSE(buildingLimitReached(bank, 3, 1));
  EXPECT_TRUE(buildingLimitReached(bank, 4, 1));  // one hall, four banks: no fifth
  EXPECT_FALSE(buildingLimitReached(bank, 4, 2));
  EXPECT_TRUE(buildingLimitReached(bank, 12, 5));
  // Zero halls allow zero banks, so the limit is reached before the first one.
  EXPECT_TRUE(buildingLimitReached(bank, 0, 0));
  const BuildingDef& fortress = *getBuildingDef("dwarf_fortress");
  // The fortress is not tied to halls: none are needed for the first, and three halls do not
  // permit a second.
  EXPECT_FALSE(buildingLimitReached(fortress, 0, 0));
  EXPECT_TRUE(buildingLimitReached(fortress, 1, 3));
  EXPECT_FALSE(buildingLimitReached(*getBuildingDef("dwarf_farm"), 200, 1));
}

TEST(BuildingTags, WeaponTypeByOwnFieldThenRoleAndFortifiedArmour) {
  // Rows hold building, expected armour type and expected damage type.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"dwarf_tower", "fortified", "pierce"},
      {"dwarf_cannon_tower", "fortified", "siege"},
      {"dwarf_fortress", "fortified", "siege"},
      {"high_elf_arcane_spire", "fortified", "arcane"},
  };
  for (const auto& [id, armor, damage] : cases) {
    BuildingTags tags = resolveBuildingTags(*getBuildingDef(id));
    EXPECT_EQ(tags.armorType, armor) << id;
    EXPECT_EQ(tags.damageType, damage) << id;
  }
  // Compares the whole resist table, so an extra entry would fail as well as a wrong value.
  EXPECT_EQ(*resolveBuildingTags(*getBuildingDef("dwarf_farm")).resists, (Resists{{"fire", -0.3}}));
  EXPECT_TRUE(buildingCanAttack(*getBuildingDef("dwarf_tower")));
  EXPECT_FALSE(buildingCanAttack(*getBuildingDef("dwarf_farm")));
}

TEST(BuildingRally, ProducersAndTunnels) {
  // The gnawhole case covers tunnels, and the unknown id must give false rather than fail.
  const std::pair<const char*, bool> cases[] = {
      {"dwarf_barracks", true}, {"dwarf_farm", false}, {"ratmen_gnawhole", true}, {"nothing", false}};
  for (const auto& [id, expect] : cases) EXPECT_EQ(buildingCanRally(id), expect) << id;
}

TEST(MaxPopulation, ByMapSize) {
  // The last two rows, an empty and an unknown size, must land on the medium cap.
  const std::pair<const char*, int> cases[] = {
      {"small", 100}, {"medium", 150}, {"large", 200}, {"huge", 200}, {"", 150}, {"gigantic", 150}};
  for (const auto& [size, cap] : cases) EXPECT_EQ(getMaxPopulation(size), cap) << size;
}

}  // namespace
}  // namespace korvath::rules
