// Unit lookups and helpers: tags, animations, descriptions, footprints and race slots.
#include "rules/unit_defs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rules/def_overrides.h"
#include "rules/races.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

// getUnitDef's result is dereferenced unchecked, so every id listed here must have a definition.
// The rows differ in how far the lookup has to fall: the ironclad stops at its own damage type,
// the miner at its role's defaults, and the air dummy, which has neither, ends at medium and
// blunt.
TEST(UnitTags, OwnFieldThenRoleDefaultThenGlobalDefault) {
  struct Case {
    const char* id;
    const char* armor;
    const char* damage;
  };
  const Case cases[] = {
      {"dwarf_ironclad", "light", "siege"},       // own damage type over the naval_ranged default
      {"dwarf_miner", "unarmored", "slash"},      // worker defaults
      {"dwarf_steam_cannon", "fortified", "siege"},
      {"human_wizard", "light", "fire"},
      {"neutral_air_dummy", "medium", "blunt"},   // prop: no role default
      {"dwarf_dreadnought", "fortified", "siege"},
  };
  for (const auto& c : cases) {
    UnitTags tags = resolveUnitTags(*getUnitDef(c.id));
    EXPECT_EQ(tags.armorType, c.armor) << c.id;
    EXPECT_EQ(tags.damageType, c.damage) << c.id;
  }
  EXPECT_TRUE(resolveUnitTags(*getUnitDef("dwarf_miner")).resists->empty());
  UnitTags boss = resolveUnitTags(*getUnitDef("creep_boss_ancient_wyrm"));
  // Only the first resist is compared, so the order of the list counts: fire at 0.6 has to lead.
  EXPECT_EQ(boss.resists->front(), (std::pair<std::string, double>{"fire", 0.6}));
  // The change is made to a copy, so the table's own miner still resolves to "unarmored" for other
  // tests.
  UnitDef own = *getUnitDef("dwarf_miner");
  own.armorType = "ethereal";
  EXPECT_EQ(resolveUnitTags(own).armorType, "ethereal");
}

// The true rows guard against a rule that is too broad: goblin_warg_rider keeps its animations
// while goblin_war_wagon of the same race has none.
TEST(UnitAnimations, VehiclesShipsFlyersAndMachinesHaveNone) {
  const std::pair<const char*, bool> cases[] = {
      {"dwarf_miner", true},          {"dwarf_ironguard", true},       {"goblin_warg_rider", true},
      {"dwarf_gyrocopter", false},    {"dwarf_transport", false},      {"dwarf_steam_cannon", false},
      {"dwarf_trade_cart", false},    {"dwarf_steam_tank", false},     {"ratmen_doom_wheel", false},
      {"goblin_war_wagon", false},    {"dark_elf_shadow_engine", false}, {"high_elf_crystal_walker", false},
      {"wood_elf_war_chariot", false}, {"goblin_boom_wagon", false},   {"lizardmen_carnosaur", true},
  };
  for (const auto& [id, expect] : cases) EXPECT_EQ(unitHasAnimations(*getUnitDef(id)), expect) << id;
}

TEST(UnitDescriptions, OwnTextThenPerIdTableThenRole) {
  EXPECT_EQ(getUnitDescription("neutral_air_dummy"), "Inert flying practice target.");
  EXPECT_EQ(getUnitDescription("dwarf_battering_ram"), "Siege engine. Only attacks buildings. Stubborn and well armoured.");
  EXPECT_EQ(getUnitDescription("creep_wolf"), "Melee infantry.");
  EXPECT_EQ(getUnitDescription("no_such_unit"), std::nullopt);
  // Both units arrive in one batch. The mole is built on the miner, yet keeps the worker text
  // although the batch also gives the miner "Digs.", so a description patched onto the base must
  // not reach a unit derived from it.
  installDefOverrides(nlohmann::json::parse(
      R"({"units":[{"id":"dwarf_mole","baseId":"dwarf_miner","patch":{}},
                   {"id":"dwarf_miner","patch":{"description":"Digs."}}]})"));
  EXPECT_EQ(getUnitDescription("dwarf_mole"), "Worker. Gathers resources.");
  EXPECT_EQ(getUnitDescription("dwarf_miner"), "Digs.");
  // The overrides are shared state that later tests in the process would see. A failed EXPECT
  // above does not skip this line.
  clearDefOverrides();
}

// Stands in for the hero table and receives the id without its "hero_" prefix. An empty answer
// means no base unit, and "loop" answers with a hero id that leads back to itself.
std::string_view testHeroes(std::string_view heroId) {
  if (heroId == "borin") return "dwarf_ironguard";
  if (heroId == "flyer") return "dwarf_gyrocopter";
  if (heroId == "loop") return "hero_loop";
  return {};
}

// hero_flyer takes the gyrocopter's 2 by 2, while hero_loop must end at 1 by 1 rather than follow
// itself forever.
TEST(UnitFootprint, KnownIdsUseTheirGridAndHeroesTheirBaseUnit) {
  setHeroBaseUnitLookup(&testHeroes);
  const std::pair<const char*, Footprint> cases[] = {
      {"dwarf_miner", {1, 1}},     {"dwarf_steam_tank", {2, 2}}, {"hero_borin", {1, 1}}, {"hero_flyer", {2, 2}},
      {"hero_unknown", {1, 1}},    {"hero_loop", {1, 1}},        {"nothing", {1, 1}},    {"hero_", {1, 1}},
  };
  for (const auto& [id, f] : cases) EXPECT_EQ(getUnitFootprintById(id), f) << id;
  // Removing the lookup drops the same hero from 2 by 2 to the 1 by 1 fallback, and leaves no test
  // function installed for later tests.
  setHeroBaseUnitLookup(nullptr);
  EXPECT_EQ(getUnitFootprintById("hero_flyer"), (Footprint{1, 1}));
}

TEST(Races, SlotsDisplayAndOrder) {
  EXPECT_EQ(getAllPlayableRaces().front(), "dwarf");
  EXPECT_EQ(getAllPlayableRaces().back(), "undead");
  const std::tuple<const char*, const char*, const char*> units[] = {
      {"dwarf", "worker", "dwarf_miner"},           {"goblin", "healer", "goblin_warlock"},
      {"undead", "navalHeavy", "undead_leviathan"}, {"human", "tank", "human_war_wagon"},
      {"high_elf", "tank", "high_elf_crystal_walker"}, {"ratmen", "airFighter", "ratmen_swarm_drone"},
      {"lizardmen", "ram", "lizardmen_battering_ram"}, {"dwarf", "wizard", ""}, {"trolls", "worker", ""},
  };
  // An empty id answers both a slot the race does not fill (dwarf wizard) and a race that does not
  // exist (trolls).
  for (const auto& [race, slot, id] : units) EXPECT_EQ(getRaceUnit(race, slot), id) << race << "." << slot;
  EXPECT_EQ(getRaceBuilding("goblin", "bank"), "goblin_loot_hoard");
  EXPECT_EQ(getRaceBuilding("human", "heroBuilding"), "human_knights_hall");
  EXPECT_EQ(getRaceBuilding("human", "tower"), "");
  EXPECT_EQ(getRaceDisplayName("ratmen"), "Ratmen");
  EXPECT_EQ(getRacePluralName("undead"), "The Hollowed Host");
  EXPECT_EQ(getRacePluralName("neutral"), "");
  const RaceConfig* dwarf = getRaceConfig("dwarf");
  ASSERT_NE(dwarf, nullptr);
  EXPECT_EQ(dwarf->display.color, "#daa520");
  EXPECT_EQ(dwarf->display.colorGradient, "#826313");
}

}  // namespace
}  // namespace korvath::rules
