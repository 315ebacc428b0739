// The research table: counts per race, the design's telling rows and generated families read
// back exactly, the level-line helper, the migration of retired ids, the generated tooltips and
// the stat-panel sums; and the reader's refusal of malformed definitions.
#include "rules/upgrade_defs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "rules/def_schema.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

// Tells generated research from written entries by what follows the race. The id must begin with
// the race and an underscore, since that many characters are cut off unchecked. Six lines of three
// levels and the eight names below make 6 * 3 + 8 = 26, the number the count test expects for each
// race.
bool isFamilyId(std::string_view race, std::string_view id) {
  const std::string_view suffix = id.substr(race.size() + 1);
  for (std::string_view p : {"oil_drilling_", "oil_distribution_", "oil_surveying_", "quarry_speed_", "quarry_yield_",
                             "quarry_surveying_"})
    if (suffix.substr(0, p.size()) == p) return true;
  // These are compared whole, unlike the level lines above, so a written entry that merely starts
  // with one of these names is not counted as generated.
  for (std::string_view c : {"market_toll_1", "market_toll_2", "caravan_speed", "master_builders_1",
                             "master_builders_2", "sea_toll_1", "sea_toll_2", "merchant_wind"})
    if (suffix == c) return true;
  return false;
}

// The numbers listed are the written entries alone. They add up to 548, and nine races with 26
// generated entries each add 234, which makes the 782 expected below. Adding or removing a written
// entry means changing its race's number here and both totals.
TEST(UpgradeTable, CountsPerRaceMatchTheDesign) {
  const std::pair<const char*, std::size_t> written[] = {{"dwarf", 64},    {"goblin", 61},   {"ratmen", 57},
                                                         {"lizardmen", 68}, {"wood_elf", 62}, {"high_elf", 61},
                                                         {"dark_elf", 59},  {"human", 56},    {"undead", 60}};
  std::size_t total = 0;
  for (const auto& [race, count] : written) {
    std::size_t families = 0, own = 0;
    for (const UpgradeDef* d : getUpgradesByRace(race)) {
      EXPECT_EQ(d->race, race) << d->id;
      (isFamilyId(race, d->id) ? families : own)++;
    }
    EXPECT_EQ(own, count) << race;
    EXPECT_EQ(families, 26u) << race;
    total += own + families;
  }
  EXPECT_EQ(total, 782u);
  // Equality with the sum over the races also shows that no definition belongs to a race outside
  // the nine, since such an entry would appear only in the full list.
  EXPECT_EQ(getAllUpgradeDefs().size(), 782u);
  EXPECT_TRUE(getUpgradesByRace("neutral").empty());
}

// One expected definition. An empty `required` is still compared and states that the research has
// no requirements, whereas an empty `appliesTo` states nothing.
struct Row {
  const char* id;
  const char* site;
  const char* stat;
  double modifier;
  std::vector<std::string> appliesTo;  // checked when not empty
  Cost cost;
  int time;
  std::vector<std::string> required;
};

// The ASSERT returns from this helper only, so a missing id does not keep the caller from checking
// its remaining rows. Modifiers are compared exactly, without a tolerance, so the table has to
// hold the very double that the literal denotes.
void expectRow(const Row& r) {
  const UpgradeDef* d = getUpgradeDef(r.id);
  ASSERT_NE(d, nullptr) << r.id;
  EXPECT_EQ(d->researchedAt, r.site) << r.id;
  EXPECT_EQ(d->effect.stat, r.stat) << r.id;
  EXPECT_EQ(d->effect.modifier, r.modifier) << r.id;
  // In a definition an empty list means every unit; in a row it means the list was left out, so it
  // must not be compared.
  if (!r.appliesTo.empty()) EXPECT_EQ(d->effect.appliesTo, r.appliesTo) << r.id;
  EXPECT_EQ(d->cost, r.cost) << r.id;
  EXPECT_EQ(d->researchTime, r.time) << r.id;
  EXPECT_EQ(d->requiredIds, r.required) << r.id;
}

// The rows mix levelled lines, single-unit research, building effects and stats that carry a
// parameter after a colon. Requirements are compared in order: in the attack line the previous
// level comes first and the race's building second, so level 3 lists dwarf_attack_2 and then
// dwarf_citadel.
TEST(UpgradeTable, TheDesignsDwarfRowsReadBackExactly) {
  const Row rows[] = {
      {"dwarf_attack_1", "dwarf_blacksmith", "damage", 1, {}, {150, 0, 50, 0}, 100, {}},
      {"dwarf_attack_2", "dwarf_blacksmith", "damage", 2, {}, {250, 0, 100, 0}, 140, {"dwarf_attack_1", "dwarf_stronghold"}},
      {"dwarf_attack_3", "dwarf_blacksmith", "damage", 3, {}, {350, 0, 150, 0}, 180, {"dwarf_attack_2", "dwarf_citadel"}},
      {"dwarf_armor_2", "dwarf_blacksmith", "armor", 1, {}, {250, 0, 100, 0}, 140, {"dwarf_armor_1", "dwarf_stronghold"}},
      {"dwarf_arrow_fletching", "dwarf_archery_range", "range", 2, {"dwarf_crossbowman"}, {200, 100, 0, 0}, 120,
       {"dwarf_stronghold"}},
      {"dwarf_quiver", "dwarf_archery_range", "attackSpeed", 0.2, {"dwarf_crossbowman"}, {250, 100, 0, 0}, 140,
       {"dwarf_citadel"}},
      {"dwarf_gold_carry", "dwarf_town_hall", "maxCarry", 10, {}, {200, 0, 100, 0}, 100, {"dwarf_mining_speed"}},
      {"dwarf_dual_training", "dwarf_barracks", "parallelTraining", 2, {"dwarf_barracks"}, {300, 150, 100, 0}, 120,
       {"dwarf_stronghold"}},
      {"dwarf_ground_strike", "dwarf_sky_forge", "canAttackGround", 1, {"dwarf_thunderhawk"}, {200, 0, 0, 100}, 140, {}},
      {"dwarf_road_upgrade", "dwarf_citadel", "roadUpgrade", 1, {}, {100, 0, 100, 0}, 120, {}},
      {"dwarf_wall_fortification", "dwarf_workshop", "wallFortification", 1, {}, {200, 0, 200, 0}, 140,
       {"dwarf_stronghold"}},
      {"dwarf_building_reinforcement", "dwarf_workshop", "buildingReinforcement", 0.25, {}, {300, 100, 300, 0}, 180,
       {"dwarf_citadel"}},
      {"dwarf_forge_heated_rounds", "dwarf_blacksmith", "addElement:fire", 5, {"dwarf_crossbowman", "dwarf_steam_cannon"},
       {250, 0, 100, 0}, 150, {"dwarf_stronghold"}},
      {"dwarf_runic_plating", "dwarf_blacksmith", "armorType:heavy", 1, {"dwarf_ironguard"}, {300, 0, 150, 0}, 160,
       {"dwarf_stronghold"}},
      {"dwarf_cartography", "dwarf_observatory", "mapExplore", 1, {}, {500, 150, 150, 0}, 200, {}},
  };
  for (const auto& r : rows) expectRow(r);
  // The melee lines reach the melee and heavy units, the ironguard first.
  EXPECT_EQ(getUpgradeDef("dwarf_attack_1")->effect.appliesTo.front(), "dwarf_ironguard");
}

// Every line that isFamilyId knows has at least one row, spread over the eight races other than
// dwarf. The rows pin down how levels depend on each other: the first level of oil distribution
// needs the first level of drilling, while the first level of oil surveying needs nothing. Quarry
// costs grow with the level, with 75, 150 and 225 in the first column for levels 1, 2 and 3, and
// from level 2 on a building of the race is required beside the previous level.
TEST(UpgradeTable, GeneratedFamiliesFollowTheirRulesForEveryRace) {
  const Row rows[] = {
      {"goblin_oil_drilling_2", "goblin_refinery", "oilDrilling", 2, {"goblin_oil_rig"}, {200, 100, 0, 0}, 120,
       {"goblin_oil_drilling_1"}},
      {"ratmen_oil_distribution_1", "ratmen_refinery", "oilDistribution", 1, {"ratmen_oil_rig"}, {100, 50, 0, 0}, 80,
       {"ratmen_oil_drilling_1"}},
      {"undead_oil_distribution_3", "undead_refinery", "oilDistribution", 5, {}, {400, 150, 0, 0}, 160,
       {"undead_oil_distribution_2"}},
      {"human_oil_surveying_1", "human_refinery", "oilSurveying", 0.1, {}, {150, 75, 0, 0}, 80, {}},
      {"lizardmen_quarry_speed_1", "lizardmen_quarry", "quarrySpeed", 1, {"lizardmen_quarry"}, {75, 0, 40, 0}, 80, {}},
      {"wood_elf_quarry_yield_2", "wood_elf_quarry", "quarryYield", 0.16, {}, {150, 0, 80, 0}, 120,
       {"wood_elf_quarry_yield_1", "wood_elf_high_grove"}},
      {"ratmen_quarry_surveying_3", "ratmen_quarry", "quarrySurveying", 0.3, {}, {225, 0, 120, 0}, 160,
       {"ratmen_quarry_surveying_2", "ratmen_council_hall"}},
      {"human_market_toll_2", "human_marketplace", "tradeTaxLand", 1, {}, {400, 150, 0, 0}, 150,
       {"human_market_toll_1", "human_castle"}},
      {"dark_elf_caravan_speed", "dark_elf_marketplace", "speed", 0.5, {"dark_elf_trade_cart"}, {200, 100, 0, 0}, 100, {}},
      {"goblin_master_builders_1", "goblin_marketplace", "buildingCostDiscount", 0.1, {}, {250, 100, 50, 0}, 110,
       {"goblin_war_camp"}},
      {"lizardmen_master_builders_2", "lizardmen_marketplace", "buildingCostDiscount", 0.2, {}, {400, 200, 150, 0}, 170,
       {"lizardmen_master_builders_1", "lizardmen_great_pyramid"}},
      {"high_elf_sea_toll_2", "high_elf_merchant_dock", "tradeTaxNaval", 1, {}, {450, 150, 0, 100}, 160,
       {"high_elf_sea_toll_1", "high_elf_eternal_citadel"}},
      {"undead_merchant_wind", "undead_merchant_dock", "speed", 0.5, {"undead_merchant_ship"}, {250, 100, 0, 100}, 100, {}},
  };
  for (const auto& r : rows) expectRow(r);
}

TEST(UpgradeTable, EveryRacesGoldCarryRaisesItsWorkersCarry) {
  // The elven courts' gold_carry once named a stat nothing applied; it raises the carry like
  // every other race's.
  for (std::string_view race : PLAYABLE_RACES) {
    // The id is put together from the race name, so a race added to PLAYABLE_RACES needs a
    // gold_carry entry of its own. A missing one ends the test at that race.
    const UpgradeDef* d = getUpgradeDef(std::string(race) + "_gold_carry");
    ASSERT_NE(d, nullptr) << race;
    EXPECT_EQ(d->effect.stat, "maxCarry") << race;
    EXPECT_EQ(d->effect.modifier, 10) << race;
    // An empty list would pass the carry bonus to every unit instead of the race's workers.
    EXPECT_FALSE(d->effect.appliesTo.empty()) << race;
  }
  EXPECT_EQ(getUpgradeDef("wood_elf_gold_carry")->effect.appliesTo.front(), "wood_elf_tender");
}

// The first rows show that a gap does not matter: levels 1 and 3 give 3, and level 2 alone gives
// 2. The later ones are near misses that must give 0. Levels 4 and 0 lie outside the range, while
// "dwarf_quarry_speed_12" and "dwarf_quarry_speedy_2" have 21 characters where the 18 of the
// prefix plus 2 allow only 20. The prefix "dwarf_quarry" must not claim the speed line either.
TEST(UpgradeLineLevel, HighestLevelHeldCountsWhateverIsMissingBelow) {
  struct Case {
    std::vector<std::string> upgrades;
    const char* prefix;
    int level;
  };
  const Case cases[] = {
      {{"dwarf_quarry_speed_1", "dwarf_quarry_speed_3"}, "dwarf_quarry_speed", 3},
      {{"dwarf_quarry_speed_2"}, "dwarf_quarry_speed", 2},
      {{"dwarf_quarry_speed_1", "dwarf_attack_3"}, "dwarf_quarry_speed", 1},
      {{}, "dwarf_quarry_speed", 0},
      {{"dwarf_quarry_speed_4", "dwarf_quarry_speed_0", "dwarf_quarry_speed"}, "dwarf_quarry_speed", 0},
      {{"dwarf_quarry_speed_12", "dwarf_quarry_speedy_2"}, "dwarf_quarry_speed", 0},
      {{"dwarf_quarry_speed_3"}, "dwarf_quarry", 0},
      {{"goblin_quarry_speed_3"}, "dwarf_quarry_speed", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(upgradeLineLevel(c.upgrades, c.prefix), c.level) << c.prefix;
  // Any range of string views serves.
  const std::string_view views[] = {"human_oil_drilling_2"};
  EXPECT_EQ(upgradeLineLevel(views, "human_oil_drilling"), 2);
}

// The duplicate row shows how order is settled. "goblin_quarry_speed_2" is already in the result
// when "goblin_quarry_speed" expands to levels 1, 2 and 3, so only 1 and 3 are added behind it and
// the line ends up as 2, 1, 3.
TEST(MigrateUpgradeIds, RetiredQuarryIdsBecomeAllThreeLevels) {
  using Ids = std::vector<std::string>;
  struct Case {
    Ids in;
    Ids out;
  };
  const Case cases[] = {
      {{"dwarf_quarry_bonus"}, {"dwarf_quarry_surveying_1", "dwarf_quarry_surveying_2", "dwarf_quarry_surveying_3"}},
      {{"high_elf_quarry_efficiency", "high_elf_attack_1"},
       {"high_elf_quarry_yield_1", "high_elf_quarry_yield_2", "high_elf_quarry_yield_3", "high_elf_attack_1"}},
      // Duplicates, whether written twice or produced by the migration, are kept once.
      {{"goblin_quarry_speed_2", "goblin_quarry_speed", "goblin_attack_1", "goblin_attack_1"},
       {"goblin_quarry_speed_2", "goblin_quarry_speed_1", "goblin_quarry_speed_3", "goblin_attack_1"}},
      // Only the nine races' ids are retired forms.
      {{"elf_quarry_speed", "quarry_speed", "dwarf_quarry_speed_1"}, {"elf_quarry_speed", "quarry_speed", "dwarf_quarry_speed_1"}},
      {{}, {}},
  };
  // The first input id labels a failure; the row with no input has none, so the check for empty
  // comes before the index.
  for (const auto& c : cases) EXPECT_EQ(migrateUpgradeIds(c.in), c.out) << (c.in.empty() ? "" : c.in[0]);
}

// Builds a definition that need not be in the table. The description stays unset, so
// getUpgradeDescription has to generate the text. The id matters beyond its label: its markers
// choose the unit group and its last two characters the level suffix.
UpgradeDef fixture(const char* id, const char* stat, double modifier, std::vector<std::string> appliesTo) {
  UpgradeDef d;
  d.id = id;
  d.race = "dwarf";
  d.effect.stat = stat;
  d.effect.modifier = modifier;
  d.effect.appliesTo = std::move(appliesTo);
  return d;
}

// Ids are chosen to steer the wording. "dwarf_edge_2" has no group marker and ends in a level,
// giving "melee units" and "(upgrade 2 of 3)"; "dwarf_air_guns" gives "flying units" and no
// suffix. The lists of one, two and three units cover each way of joining names, and the ship row
// with no units reads "your forces". Whole modifiers print without a fraction. The texts are
// compared in full, so rewording a template means changing its row here.
TEST(UpgradeDescription, GeneratedFromEachTemplate) {
  struct Case {
    UpgradeDef def;
    const char* text;
  };
  const Case cases[] = {
      {fixture("dwarf_edge_2", "damage", 2, {"dwarf_ironguard"}),
       "+2 attack damage for your melee units \u2014 Ironguard. A flat boost with no elemental effect (upgrade 2 of 3)."},
      {fixture("dwarf_ranged_plates_1", "armor", 1, {"dwarf_crossbowman", "dwarf_steam_cannon"}),
       "+1 armor for your ranged units \u2014 Crossbowman and Steam Cannon \u2014 reducing physical damage taken "
       "(upgrade 1 of 3)."},
      {fixture("dwarf_air_guns", "damage", 1, {"dwarf_gyrocopter", "dwarf_thunderhawk", "dwarf_bomber"}),
       "+1 attack damage for your flying units \u2014 Gyrocopter, Thunderhawk and Bomber. A flat boost with no "
       "elemental effect."},
      {fixture("dwarf_ship_plates_3", "armor", 2, {}),
       "+2 armor for your ships \u2014 your forces \u2014 reducing physical damage taken (upgrade 3 of 3)."},
      {fixture("dwarf_picks", "gatherRate", 0.2, {"dwarf_miner"}), "Speeds up resource gathering for Miner."},
      {fixture("dwarf_sacks", "maxCarry", 10, {"dwarf_miner"}),
       "+10 carrying capacity for Miner, so each trip hauls more resources."},
      {fixture("dwarf_calm", "manaRegen", 0.5, {"dwarf_runesmith", "dwarf_cleric"}),
       "Increases mana regeneration for your casters (Runesmith and Cleric)."},
      {fixture("dwarf_runes", "spellPower", 5, {"dwarf_runesmith"}),
       "+5 spell damage and healing for your casters (Runesmith)."},
      {fixture("dwarf_wards", "magicResist", 2, {"dwarf_ironguard"}),
       "+2 magic resistance for Ironguard, reducing damage taken from spells."},
      {fixture("dwarf_boilers", "speed", 0.3, {"dwarf_ironclad"}), "Increases movement speed for Ironclad."},
      {fixture("dwarf_cobbles", "roadSpeed", 1, {}), "Units move faster along your roads and paths."},
      {fixture("dwarf_stocks", "range", 2, {"dwarf_crossbowman"}), "+2 attack range for Crossbowman."},
      {fixture("dwarf_cranks", "attackSpeed", 0.2, {"dwarf_crossbowman"}), "Increases attack speed for Crossbowman."},
      {fixture("dwarf_tolls", "tradeTaxLand", 0.8, {}),
       "Reduces the trade tax, so your trade carts keep more gold per trip."},
      {fixture("dwarf_dues", "tradeTaxNaval", 0.8, {}),
       "Reduces the trade tax, so your merchant ships keep more gold per trip."},
      {fixture("dwarf_masons", "buildingCostDiscount", 0.1, {}), "Reduces the resource cost of all your buildings."},
      // Any other stat; an id that is no definition is named by its words.
      {fixture("dwarf_golem_oil", "resist:fire", 0.25, {"dwarf_stone_golem"}), "+0.25 resist:fire for Stone Golem."},
  };
  for (const auto& c : cases) EXPECT_EQ(getUpgradeDescription(c.def), c.text) << c.def.id;
  // Damage has a template of its own, so this shows that a written description wins even where a
  // sentence could be generated.
  UpgradeDef own = fixture("dwarf_x", "damage", 1, {});
  own.description = "Written by hand.";
  EXPECT_EQ(getUpgradeDescription(own), "Written by hand.");
}

// These definitions come from the table, not from fixture(). oilDrilling and quarryYield have no
// sentence of their own, so they show their raw stat names through the last template, while the
// toll and the wind use the trade tax and speed sentences.
TEST(UpgradeDescription, TheGeneratedFamiliesAreDescribedByTheirStat) {
  const std::pair<const char*, const char*> cases[] = {
      {"dwarf_oil_drilling_1", "+1 oilDrilling for Oil Rig."},
      {"dwarf_quarry_yield_2", "+0.16 quarryYield for Quarry."},
      {"dwarf_market_toll_1", "Reduces the trade tax, so your trade carts keep more gold per trip."},
      {"dwarf_merchant_wind", "Increases movement speed for Merchant Ship."},
  };
  for (const auto& [id, text] : cases) {
    const UpgradeDef* d = getUpgradeDef(id);
    ASSERT_NE(d, nullptr) << id;
    // Makes sure the text compared next is really generated; a description added to the table
    // would otherwise be returned in its place.
    EXPECT_FALSE(d->description) << id;
    EXPECT_EQ(getUpgradeDescription(*d), text) << id;
  }
}

// The expected values follow the field order damage, armor, magicResist, range, attackSpeed,
// speed. The ironguard's damage of 3 is 1 + 2 from the two attack levels. The crossbowman gets 1
// from the ranged line instead and 0.2 from the quiver, but no armor, because dwarf_armor_1 does
// not reach it. Magic resistance of 2 reaches both. The unknown id is skipped without disturbing
// the rest.
TEST(UpgradeBonuses, SumTheResearchThatReachesTheUnit) {
  const std::vector<std::string> ids = {"dwarf_attack_1", "dwarf_attack_2", "dwarf_armor_1", "dwarf_ranged_attack_1",
                                        "dwarf_quiver",   "dwarf_magic_resist_1", "no_such_research"};
  UpgradeBonuses ironguard{3, 1, 2, 0, 0, 0};
  UpgradeBonuses crossbow{1, 0, 2, 0, 0.2, 0};
  EXPECT_EQ(getUpgradeBonusesForUnit(ids, "dwarf_ironguard"), ironguard);
  EXPECT_EQ(getUpgradeBonusesForUnit(ids, "dwarf_crossbowman"), crossbow);
  // None of the listed research reaches a goblin unit. If one of these entries had an empty
  // `appliesTo`, it would count here as well.
  EXPECT_EQ(getUpgradeBonusesForUnit(ids, "goblin_brawler"), UpgradeBonuses{});
}

// A stat with a colon is accepted only if both halves are known: "resist:slash" is a unit stat,
// but "resist:" without a value and "armorType:paper" are not, and "damageType:slash" fails
// although slash is a valid value after "resist:". No value means the text is not a research stat
// at all.
TEST(UpgradeStats, KindsAndMapRevealStats) {
  const std::pair<const char*, std::optional<UpgradeStatKind>> kinds[] = {
      {"damage", UpgradeStatKind::UNIT},          {"resist:slash", UpgradeStatKind::UNIT},
      {"addElement:frost", UpgradeStatKind::UNIT}, {"armorType:heavy", UpgradeStatKind::UNIT},
      {"damageType:slash", std::nullopt},         {"resist:", std::nullopt},
      {"armorType:paper", std::nullopt},          {"wallFortification", UpgradeStatKind::BUILDINGS},
      {"nightVision", UpgradeStatKind::READ_BY_RULE}, {"quarrySpeed", UpgradeStatKind::BY_ID},
      {"bogus", std::nullopt},                    {"", std::nullopt},
  };
  for (const auto& [stat, kind] : kinds) EXPECT_EQ(upgradeStatKind(stat), kind) << stat;
  for (const char* stat : {"mapExplore", "cartography", "mapReveal"}) EXPECT_TRUE(isMapRevealStat(stat)) << stat;
  // The comparison is exact, so "mapexplore" in lower case does not count as mapExplore.
  for (const char* stat : {"nightVision", "mapexplore", ""}) EXPECT_FALSE(isMapRevealStat(stat)) << stat;
}

// Each text is valid JSON, so the refusal comes from the definition reader and not from the
// parser. The second string is a fragment that has to occur in one of the reported messages, which
// leaves the reader free to add detail around it or to report further errors.
TEST(UpgradeSchema, MalformedDefinitionsAreRefusedWithTheFieldNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"dwarf_x","name":"X","race":"dwarf","researchTime":10,"researchedAt":"dwarf_blacksmith"})",
       "effect is required"},
      {R"({"id":"dwarf_x","name":"X","race":"dwarf","researchTime":10,"researchedAt":"dwarf_blacksmith",
           "effect":{"stat":"carryCapacityish","modifier":1}})",
       "effect.stat must be a research stat"},
      {R"({"id":"dwarf_x","name":"X","race":"creep","researchTime":10,"researchedAt":"dwarf_blacksmith",
           "effect":{"stat":"damage","modifier":1}})",
       "race must be a playable race"},
      {R"({"id":"Dwarf X","name":"X","race":"dwarf","researchTime":10,"researchedAt":"dwarf_blacksmith",
           "effect":{"stat":"damage","modifier":1}})",
       "id must be an id"},
      {R"({"id":"dwarf_x","name":"X","race":"dwarf","researchTime":1e9,"researchedAt":"dwarf_blacksmith",
           "effect":{"stat":"damage","modifier":1}})",
       "researchTime must be an integer"},
      {R"({"id":"dwarf_x","name":"X","race":"dwarf","researchTime":10,"researchedAt":"dwarf_blacksmith",
           "effect":{"stat":"damage","modifier":1,"target":"all"}})",
       "unknown field 'effect.target'"},
  };
  for (const auto& [text, message] : cases) {
    UpgradeDef d;
    std::vector<FieldError> errors;
    EXPECT_FALSE(readUpgradeDef(nlohmann::json::parse(text), d, errors)) << text;
    // The wanted message may stand anywhere in the list, so the whole list is searched and one
    // match is enough.
    bool named = false;
    for (const auto& e : errors) named = named || e.message.find(message) != std::string::npos;
    EXPECT_TRUE(named) << message;
  }
}

// Every definition is written to JSON text, parsed again and read back, so its numbers have to
// survive being printed as well. Both sides are compared in their written form, which means the
// check covers the fields that the writer puts out. A field added to the definition therefore
// needs its place in both reader and writer.
TEST(UpgradeSchema, ShippedDefinitionsRoundTripThroughTheWriter) {
  for (const UpgradeDef* d : getAllUpgradeDefs()) {
    UpgradeDef back;
    std::vector<FieldError> errors;
    // A definition the reader refuses ends the test here, since comparing a partly filled `back`
    // would say nothing useful.
    ASSERT_TRUE(readUpgradeDef(nlohmann::json::parse(upgradeDefToJson(*d).dump()), back, errors)) << d->id;
    EXPECT_EQ(upgradeDefToJson(back), upgradeDefToJson(*d)) << d->id;
  }
}

}  // namespace
}  // namespace korvath::rules
