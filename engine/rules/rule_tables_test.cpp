// The shipped tables: id lists, transcribed rows, floors and the audit; and the loader's
// handling of malformed table data.
#include "rules/rule_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rules/building_defs.h"
#include "rules/rules_audit.h"
#include "rules/unit_defs.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

// The id lists per race, in table order, as the game's design lists them.
const std::vector<std::pair<std::string, std::vector<std::string>>> DESIGN_UNIT_IDS = {
    {"dwarf",
       {"dwarf_miner", "dwarf_ironguard", "dwarf_crossbowman", "dwarf_ram_rider", "dwarf_royal_guard",
        "dwarf_steam_cannon", "dwarf_steam_tank", "dwarf_battering_ram", "dwarf_ironjumper", "dwarf_runesmith",
        "dwarf_cleric", "dwarf_gyrocopter", "dwarf_thunderhawk", "dwarf_bomber", "dwarf_steam_tanker",
        "dwarf_ironclad", "dwarf_dreadnought", "dwarf_iron_sub", "dwarf_transport", "dwarf_merchant_ship",
        "dwarf_trade_cart", "dwarf_runeforged_sentinel", "dwarf_deep_prospector", "dwarf_mountain_ranger"}},
    {"goblin",
       {"goblin_peon", "goblin_brawler", "goblin_spirit_ancestor", "goblin_bomb_lobber", "goblin_warg_rider",
        "goblin_ogre_brute", "goblin_demolisher", "goblin_war_wagon", "goblin_battering_ram", "goblin_shaman",
        "goblin_warlock", "goblin_bat_rider", "goblin_wyvern_rider", "goblin_sky_shredder", "goblin_sludge_barge",
        "goblin_troll_destroyer", "goblin_juggernaut", "goblin_gnomish_sub", "goblin_war_raft",
        "goblin_merchant_ship", "goblin_trade_cart", "goblin_boom_wagon", "goblin_smoke_dancer",
        "goblin_scrap_golem", "goblin_carnival_sapper"}},
    {"ratmen",
       {"ratmen_digger", "ratmen_clanrat", "ratmen_clockwork_rat", "ratmen_jezzail", "ratmen_stormvermin",
        "ratmen_spark_cannon", "ratmen_doom_wheel", "ratmen_battering_ram", "ratmen_rat_ogre", "ratmen_warlock",
        "ratmen_plague_priest", "ratmen_gutter_glider", "ratmen_doom_flyer", "ratmen_swarm_drone", "ratmen_scow",
        "ratmen_galley", "ratmen_leviathan", "ratmen_lurker", "ratmen_barge", "ratmen_merchant_ship",
        "ratmen_trade_cart"}},
    {"lizardmen",
       {"lizardmen_skink_worker", "lizardmen_saurus", "lizardmen_skink_skirmisher", "lizardmen_temple_guard",
        "lizardmen_bastiladon", "lizardmen_carnosaur", "lizardmen_battering_ram", "lizardmen_kroxigor",
        "lizardmen_skink_priest", "lizardmen_old_blood", "lizardmen_terradon", "lizardmen_ripperdactyl",
        "lizardmen_coatl", "lizardmen_skink_canoe", "lizardmen_drake_ship", "lizardmen_sea_leviathan",
        "lizardmen_chameleon_stalker", "lizardmen_temple_ark", "lizardmen_merchant_ship", "lizardmen_trade_cart"}},
    {"wood_elf",
       {"wood_elf_tender", "wood_elf_bladedancer", "wood_elf_archer", "wood_elf_wardancer", "wood_elf_siege_beast",
        "wood_elf_battering_ram", "wood_elf_champion", "wood_elf_spirit_warrior", "wood_elf_mage", "wood_elf_healer",
        "wood_elf_eagle", "wood_elf_dragon", "wood_elf_hawk", "wood_elf_skiff", "wood_elf_warship",
        "wood_elf_dreadnought", "wood_elf_shadow_ship", "wood_elf_transport", "wood_elf_trade_cart",
        "wood_elf_merchant_ship", "wood_elf_war_chariot"}},
    {"high_elf",
       {"high_elf_tender", "high_elf_bladedancer", "high_elf_archer", "high_elf_wardancer", "high_elf_siege_beast",
        "high_elf_battering_ram", "high_elf_champion", "high_elf_spirit_warrior", "high_elf_mage", "high_elf_healer",
        "high_elf_eagle", "high_elf_dragon", "high_elf_hawk", "high_elf_skiff", "high_elf_warship",
        "high_elf_dreadnought", "high_elf_shadow_ship", "high_elf_transport", "high_elf_trade_cart",
        "high_elf_merchant_ship", "high_elf_crystal_walker"}},
    {"dark_elf",
       {"dark_elf_tender", "dark_elf_bladedancer", "dark_elf_archer", "dark_elf_wardancer", "dark_elf_siege_beast",
        "dark_elf_battering_ram", "dark_elf_champion", "dark_elf_spirit_warrior", "dark_elf_mage", "dark_elf_healer",
        "dark_elf_eagle", "dark_elf_dragon", "dark_elf_hawk", "dark_elf_skiff", "dark_elf_warship",
        "dark_elf_dreadnought", "dark_elf_shadow_ship", "dark_elf_transport", "dark_elf_trade_cart",
        "dark_elf_merchant_ship", "dark_elf_shadow_engine", "dark_elf_shadow_warrior"}},
    {"human",
       {"human_peasant", "human_man_at_arms", "human_longbowman", "human_knight", "human_paladin", "human_trebuchet",
        "human_war_wagon", "human_battering_ram", "human_wizard", "human_priest", "human_pegasus_rider",
        "human_griffin_rider", "human_royal_griffin", "human_cog", "human_galleon", "human_man_o_war",
        "human_submarine", "human_transport", "human_trade_cart", "human_merchant_ship"}},
    {"undead",
       {"undead_ghoul", "undead_skeleton_warrior", "undead_skeleton_archer", "undead_death_knight", "undead_vampire",
        "undead_bone_catapult", "undead_bone_colossus", "undead_battering_ram", "undead_necromancer", "undead_lich",
        "undead_vampire_bat", "undead_wraith", "undead_bone_dragon", "undead_plague_barge", "undead_ghost_ship",
        "undead_leviathan", "undead_shadow_lurker", "undead_corpse_galley", "undead_trade_cart",
        "undead_merchant_ship"}},
    {"neutral",
       {"merc_elf_ranger", "merc_lizardman_berserker", "merc_ogre_mercenary", "merc_troll_witch_doctor",
        "merc_harpy_windcaller", "merc_shadow_stalker", "merc_gryphon_rider", "merc_feathercrest_talon",
        "merc_storm_drake", "merc_razorwing_swarm", "merc_vulture_shaman", "merc_roc_matriarch", "merc_glade_druid",
        "merc_runeweaver_sage", "merc_runic_eye", "merc_wildfire_warlock", "pirate_elf_corsair", "pirate_sea_drake",
        "pirate_naga_warship", "neutral_air_dummy"}},
    {"creep",
       {"creep_kobold_digger", "creep_kobold_geomancer", "creep_wolf", "creep_dire_bear", "creep_troll_brawler",
        "creep_troll_headhunter", "creep_troll_shaman", "creep_ogre_bruiser", "creep_ogre_magi", "rune_golem",
        "creep_pirate_sloop", "creep_pirate_galleon", "creep_boss_ogre_warlord", "creep_boss_ancient_wyrm", "shaper"}},
};

// Order inside each list matters, since the test compares whole vectors. The nine playable races
// hold 302 ids, neutral 12 and creep 7, which makes the 321 checked below; adding a building means
// updating its list and that total.
const std::vector<std::pair<std::string, std::vector<std::string>>> DESIGN_BUILDING_IDS = {
    {"dwarf",
       {"dwarf_town_hall", "dwarf_stronghold", "dwarf_citadel", "dwarf_barracks", "dwarf_archery_range",
        "dwarf_workshop", "dwarf_farm", "dwarf_animal_farm", "dwarf_tower", "dwarf_archer_tower",
        "dwarf_cannon_tower", "dwarf_runic_beacon", "dwarf_path", "dwarf_upgraded_path", "dwarf_torch", "dwarf_wall",
        "dwarf_lumber_mill", "dwarf_blacksmith", "dwarf_quarry", "dwarf_stable", "dwarf_sky_forge",
        "dwarf_runic_library", "dwarf_marketplace", "dwarf_bank", "dwarf_dock", "dwarf_merchant_dock",
        "dwarf_boat_foundry", "dwarf_refinery", "dwarf_oil_rig", "dwarf_fortress", "dwarf_observatory",
        "dwarf_hall_of_ancestors", "dwarf_runvar_observatory", "dwarf_hero_shrine", "dwarf_runeforged_bastion"}},
    {"goblin",
       {"goblin_town_hall", "goblin_war_camp", "goblin_warlord_keep", "goblin_barracks", "goblin_archery_range",
        "goblin_workshop", "goblin_farm", "goblin_beast_pen", "goblin_tower", "goblin_arrow_spitter",
        "goblin_boom_tower", "goblin_snitch_spire", "goblin_path", "goblin_upgraded_path", "goblin_torch",
        "goblin_wall", "goblin_lumber_mill", "goblin_blacksmith", "goblin_quarry", "goblin_stable",
        "goblin_bat_roost", "goblin_hex_hut", "goblin_marketplace", "goblin_loot_hoard", "goblin_dock",
        "goblin_merchant_dock", "goblin_boat_foundry", "goblin_refinery", "goblin_oil_rig", "goblin_fortress",
        "goblin_observatory", "goblin_spirit_lodge", "goblin_mok_shrine", "goblin_salvage_depot",
        "goblin_carnival_stage"}},
    {"ratmen",
       {"ratmen_town_hall", "ratmen_warlord_warren", "ratmen_council_hall", "ratmen_barracks",
        "ratmen_archery_range", "ratmen_workshop", "ratmen_farm", "ratmen_farm_t2", "ratmen_tower",
        "ratmen_arrow_tower", "ratmen_cannon_tower", "ratmen_warp_sensor", "ratmen_path", "ratmen_upgraded_path",
        "ratmen_torch", "ratmen_wall", "ratmen_lumber_mill", "ratmen_blacksmith", "ratmen_quarry", "ratmen_stable",
        "ratmen_glider_roost", "ratmen_gnawstone_spire", "ratmen_brewblight_lab", "ratmen_marketplace",
        "ratmen_loot_hoard", "ratmen_dock", "ratmen_merchant_dock", "ratmen_boat_foundry", "ratmen_refinery",
        "ratmen_oil_rig", "ratmen_fortress", "ratmen_observatory", "ratmen_tunnel_seer_hall", "ratmen_gnawhole",
        "ratmen_corruption_node"}},
    {"lizardmen",
       {"lizardmen_town_hall", "lizardmen_sun_temple", "lizardmen_great_pyramid", "lizardmen_barracks",
        "lizardmen_archery_range", "lizardmen_workshop", "lizardmen_farm", "lizardmen_farm_t2", "lizardmen_tower",
        "lizardmen_arrow_tower", "lizardmen_cannon_tower", "lizardmen_solar_beacon", "lizardmen_torch",
        "lizardmen_wall", "lizardmen_path", "lizardmen_upgraded_path", "lizardmen_lumber_mill",
        "lizardmen_blacksmith", "lizardmen_quarry", "lizardmen_stable", "lizardmen_beast_den",
        "lizardmen_star_chamber", "lizardmen_marketplace", "lizardmen_blood_font", "lizardmen_dock",
        "lizardmen_merchant_dock", "lizardmen_boat_foundry", "lizardmen_refinery", "lizardmen_oil_rig",
        "lizardmen_fortress", "lizardmen_observatory", "lizardmen_sacrificial_altar", "lizardmen_obelisk",
        "lizardmen_pyramid"}},
    {"wood_elf",
       {"wood_elf_town_hall", "wood_elf_high_grove", "wood_elf_eternal_citadel", "wood_elf_barracks",
        "wood_elf_archery_range", "wood_elf_workshop", "wood_elf_farm", "wood_elf_farm_t2", "wood_elf_tower",
        "wood_elf_arrow_tower", "wood_elf_cannon_tower", "wood_elf_runic_beacon", "wood_elf_torch", "wood_elf_wall",
        "wood_elf_path", "wood_elf_upgraded_path", "wood_elf_lumber_mill", "wood_elf_blacksmith", "wood_elf_quarry",
        "wood_elf_stable", "wood_elf_eyrie", "wood_elf_crystal_tower", "wood_elf_marketplace", "wood_elf_bank",
        "wood_elf_fortress", "wood_elf_ancient_grove", "wood_elf_observatory", "wood_elf_dock",
        "wood_elf_merchant_dock", "wood_elf_boat_foundry", "wood_elf_refinery", "wood_elf_oil_rig",
        "wood_elf_spirit_tree"}},
    {"high_elf",
       {"high_elf_town_hall", "high_elf_high_grove", "high_elf_eternal_citadel", "high_elf_barracks",
        "high_elf_archery_range", "high_elf_workshop", "high_elf_farm", "high_elf_farm_t2", "high_elf_tower",
        "high_elf_arrow_tower", "high_elf_cannon_tower", "high_elf_runic_beacon", "high_elf_torch", "high_elf_wall",
        "high_elf_path", "high_elf_upgraded_path", "high_elf_lumber_mill", "high_elf_blacksmith", "high_elf_quarry",
        "high_elf_stable", "high_elf_eyrie", "high_elf_crystal_tower", "high_elf_marketplace", "high_elf_bank",
        "high_elf_fortress", "high_elf_ancient_grove", "high_elf_observatory", "high_elf_dock",
        "high_elf_merchant_dock", "high_elf_boat_foundry", "high_elf_refinery", "high_elf_oil_rig",
        "high_elf_energy_crystal", "high_elf_arcane_spire"}},
    {"dark_elf",
       {"dark_elf_town_hall", "dark_elf_high_grove", "dark_elf_eternal_citadel", "dark_elf_barracks",
        "dark_elf_archery_range", "dark_elf_workshop", "dark_elf_farm", "dark_elf_farm_t2", "dark_elf_tower",
        "dark_elf_arrow_tower", "dark_elf_cannon_tower", "dark_elf_runic_beacon", "dark_elf_torch", "dark_elf_wall",
        "dark_elf_path", "dark_elf_upgraded_path", "dark_elf_lumber_mill", "dark_elf_blacksmith", "dark_elf_quarry",
        "dark_elf_stable", "dark_elf_eyrie", "dark_elf_crystal_tower", "dark_elf_marketplace", "dark_elf_bank",
        "dark_elf_fortress", "dark_elf_ancient_grove", "dark_elf_observatory", "dark_elf_dock",
        "dark_elf_merchant_dock", "dark_elf_boat_foundry", "dark_elf_refinery", "dark_elf_oil_rig"}},
    {"human",
       {"human_town_hall", "human_keep", "human_castle", "human_barracks", "human_archery_range", "human_workshop",
        "human_stable", "human_aviary", "human_cathedral", "human_knights_hall", "human_farm", "human_manor",
        "human_lumber_mill", "human_blacksmith", "human_quarry", "human_marketplace", "human_bank", "human_tower",
        "human_archer_tower", "human_cannon_tower", "human_signal_tower", "human_wall", "human_path",
        "human_upgraded_path", "human_torch", "human_fortress", "human_dock", "human_merchant_dock",
        "human_shipwright", "human_refinery", "human_oil_rig", "human_observatory"}},
    {"undead",
       {"undead_town_hall", "undead_dark_sanctum", "undead_black_citadel", "undead_barracks", "undead_archery_range",
        "undead_workshop", "undead_stable", "undead_belfry", "undead_crypt_spire", "undead_tomb_of_lords",
        "undead_farm", "undead_mass_grave", "undead_lumber_mill", "undead_blacksmith", "undead_quarry",
        "undead_marketplace", "undead_soul_vault", "undead_tower", "undead_shadow_tower", "undead_plague_tower",
        "undead_soul_beacon", "undead_wall", "undead_path", "undead_upgraded_path", "undead_torch",
        "undead_fortress", "undead_dock", "undead_merchant_dock", "undead_boat_foundry", "undead_refinery",
        "undead_oil_rig", "undead_observatory"}},
    {"neutral",
       {"neutral_mercenary_camp", "neutral_item_shop", "neutral_brazier", "neutral_dungeon_crate",
        "neutral_dungeon_urn", "neutral_dungeon_barrel", "neutral_melee_dummy", "neutral_ranged_dummy",
        "gambling_den", "neutral_pirate_platform", "neutral_feathercrest_aerie", "neutral_verdant_runic_spire"}},
    {"creep",
       {"creep_kobold_den", "creep_wolf_den", "creep_bear_cave", "creep_troll_hut", "creep_ogre_mound",
        "creep_pirate_wreck", "ancient_runestone"}},
};

// Reduces definitions to their ids in the order given, so a failed comparison prints readable
// names instead of pointers. Def is deduced, which lets units and buildings share it; null entries
// are not expected, as each pointer is dereferenced.
template <class Def>
std::vector<std::string> idsOf(const std::vector<const Def*>& defs) {
  std::vector<std::string> ids;
  for (const Def* d : defs) ids.push_back(d->id);
  return ids;
}

// Checks the lists in both directions. The comparison per race finds a missing, extra or moved id
// within that race, and the totals find what it cannot see: entries whose race has no list here.
TEST(RuleTables, IdListsPerRaceMatchTheDesignInOrder) {
  std::size_t units = 0, buildings = 0;
  for (const auto& [race, ids] : DESIGN_UNIT_IDS) {
    EXPECT_EQ(idsOf(getUnitsByRace(race)), ids) << race;
    units += ids.size();
  }
  for (const auto& [race, ids] : DESIGN_BUILDING_IDS) {
    EXPECT_EQ(idsOf(getBuildingsByRace(race)), ids) << race;
    buildings += ids.size();
  }
  // These two totals count the lists in this file, so an id dropped from both a list and the data
  // still shows.
  EXPECT_EQ(units, 229u);
  EXPECT_EQ(buildings, 321u);
  // The same numbers taken from the tables themselves. An entry under a race that neither list
  // names would pass the loops above but raise these.
  EXPECT_EQ(getAllUnitDefs().size(), 229u);
  EXPECT_EQ(getAllBuildingDefs().size(), 321u);
  // 229 units less the 20 neutral and 15 creep ones, which buildRuleTables leaves out of its
  // playableUnitIds list.
  EXPECT_EQ(playableUnitIds().size(), 194u);
}

// The shipped data must pass the whole audit. This is also the baseline for the next test: since
// the unbroken tables give no violation, whatever a broken copy reports comes from its one edit.
TEST(RuleTables, AuditFindsNoViolation) {
  AuditReport report = auditRuleTables();
  for (const auto& v : report.violations) ADD_FAILURE() << v.rule << ": " << v.message;
  EXPECT_TRUE(report.json["ok"].get<bool>());
}

// These four helpers give write access to one definition in a test's own copy of the tables. The
// id has to exist: find returns NOT_FOUND, the largest size_t, for an unknown one, and the
// subscript is unchecked. Edits must leave ids alone, because the index keeps its own copy of each
// id and would not follow.
UnitDef& u(RuleTables& t, const char* id) { return t.units[t.unitIndex.find(id)].def; }
BuildingDef& b(RuleTables& t, const char* id) { return t.buildings[t.buildingIndex.find(id)].def; }
UpgradeDef& up(RuleTables& t, const char* id) { return t.upgrades[t.upgradeIndex.find(id)].def; }
HeroDef& hero(RuleTables& t, const char* id) { return t.heroes[t.heroIndex.find(id)].def; }

// Proves that the audit can fail. Each case damages one thing in a fresh copy and expects a
// violation under the named rule, which guards against a rule that silently stops looking at its
// data.
TEST(RuleTables, AuditNamesTheRuleEachFaultBreaks) {
  struct Case {
    const char* rule;
    // A plain function pointer is enough because none of the lambdas captures anything; the table
    // copy comes in as the argument.
    void (*breakIt)(RuleTables&);
  };
  // Some rules are approached from different sides. For produces, dwarf_nobody is no unit at all,
  // while goblin_brawler is real but of another race. For hero-altar, one case adds a hero to a
  // barracks and another only swaps two entries, so order counts as well as membership. The
  // role-floor case sets human_farm to 100 hit points after loading, when the loader can no longer
  // raise it; the farm floor starts at 380 before any tile is added.
  const Case cases[] = {
      {"produces", [](RuleTables& t) { b(t, "dwarf_barracks").produces.push_back("dwarf_nobody"); }},
      {"produces", [](RuleTables& t) { b(t, "dwarf_barracks").produces.push_back("goblin_brawler"); }},
      {"trainable", [](RuleTables& t) { b(t, "dwarf_stable").produces.clear(); }},
      {"upgrade-links", [](RuleTables& t) { b(t, "dwarf_stronghold").upgradesFrom = "dwarf_farm"; }},
      {"unit-requires", [](RuleTables& t) { u(t, "dwarf_ironguard").requiredBuildings = {"dwarf_castle"}; }},
      {"tree-walkers", [](RuleTables& t) { u(t, "wood_elf_archer").treeWalker = false; }},
      {"worker-invariant", [](RuleTables& t) { u(t, "human_peasant").buildTime = 45; }},
      {"hireling-invariant", [](RuleTables& t) { u(t, "merc_elf_ranger").buildTime = 30; }},
      {"innate-stealth", [](RuleTables& t) { u(t, "human_knight").innateStealth = true; }},
      {"researches", [](RuleTables& t) { b(t, "dwarf_barracks").researches.push_back("dwarf_attack_1"); }},
      {"shared-research", [](RuleTables& t) { b(t, "human_refinery").researches.clear(); }},
      {"race-slots", [](RuleTables& t) { t.races[0].units[0] = "goblin_peon"; }},
      {"hero-altar", [](RuleTables& t) { b(t, "dwarf_barracks").produces.push_back("hero_borin"); }},
      {"requires-corruption", [](RuleTables& t) { b(t, "goblin_barracks").requiresCorruption = true; }},
      {"role-floor", [](RuleTables& t) { b(t, "human_farm").hp = 100; }},
      {"upgrade-site", [](RuleTables& t) { up(t, "dwarf_attack_1").researchedAt = "dwarf_barracks"; }},
      {"upgrade-site", [](RuleTables& t) { b(t, "dwarf_barracks").researches.push_back("dwarf_no_such_research"); }},
      {"upgrade-requires", [](RuleTables& t) { up(t, "dwarf_attack_2").requiredIds.push_back("dwarf_attack_9"); }},
      {"upgrade-requires", [](RuleTables& t) { up(t, "dwarf_attack_1").requiredIds = {"dwarf_attack_3"}; }},
      {"upgrade-levels", [](RuleTables& t) { up(t, "dwarf_attack_3").requiredIds = {"dwarf_citadel"}; }},
      {"upgrade-applies-to", [](RuleTables& t) { up(t, "dwarf_attack_1").effect.appliesTo.push_back("goblin_brawler"); }},
      {"upgrade-counts", [](RuleTables& t) { up(t, "goblin_berserk").race = "ratmen"; }},
      // A research whose stat nothing applies, or that changes units but names none, does nothing.
      {"research-acts", [](RuleTables& t) { up(t, "wood_elf_gold_carry").effect.stat = "carryCapacity"; }},
      {"research-acts", [](RuleTables& t) { up(t, "human_wall_fortification").effect.stat = "wallHP"; }},
      {"research-acts", [](RuleTables& t) { up(t, "dwarf_quiver").effect.appliesTo.clear(); }},
      {"research-acts", [](RuleTables& t) { up(t, "undead_raise_dead").effect.unlocksSpells.clear(); }},
      {"hero-count", [](RuleTables& t) { hero(t, "borin").race = "goblin"; }},
      {"hero-altar", [](RuleTables& t) { std::swap(b(t, "dwarf_hall_of_ancestors").produces[0], b(t, "dwarf_hall_of_ancestors").produces[1]); }},
      {"hero-base-unit", [](RuleTables& t) { hero(t, "mok").baseUnitTypeId = "dwarf_runesmith"; }},
      {"hero-constants", [](RuleTables& t) { hero(t, "nyx").populationCost = 3; }},
      {"hero-tiers", [](RuleTables& t) { hero(t, "aldric").abilityTiers[1].choices.pop_back(); }},
      {"hero-tiers", [](RuleTables& t) { hero(t, "sable").abilityTiers[2].level = 10; }},
  };
  for (const auto& c : cases) {
    // A deep copy: the process-wide tables are constant and shared with other tests, and each case
    // must start from whole data. The copied index stays right because it holds positions, not
    // pointers, and so leads into the copy's own vectors.
    RuleTables t = ruleTables();
    c.breakIt(t);
    AuditReport report = auditRuleTables(t);
    bool named = false;
    // The expected rule may stand anywhere in the list, since one edit can upset further rules.
    // Once true, named stays true.
    for (const auto& v : report.violations) named = named || v.rule == c.rule;
    EXPECT_TRUE(named) << c.rule;
    // The summary flag has to agree with the list, so a caller that reads only the JSON also
    // learns of the fault.
    EXPECT_FALSE(report.json["ok"].get<bool>()) << c.rule;
  }
}

// One expected unit, filled by position, so the order of the members is the column order of the
// rows below. A new member has to go in at the matching place in every row; values of the same
// type that change places still compile.
struct UnitRow {
  const char* id;
  const char* role;
  int hp, damage, armor, range;
  double attackSpeed, speed;
  int sight;
  Cost cost;
  int time, pop;
};

// Holds hand-copied numbers against the loaded definitions, so a slip in the data or in
// readUnitDef shows up. The rows spread over seven roles, and creep_wolf adds a race that is not
// playable. A deliberate balance change to one of these units has to be made here as well.
TEST(RuleTables, TranscribedUnitRowsReadBackExactly) {
  // Zeros are checked like any other value: dwarf_trade_cart has no damage and no attack speed,
  // and creep_wolf has no build time and no population cost.
  const UnitRow rows[] = {
      {"dwarf_miner", "worker", 30, 3, 0, 1, 0.8, 2.5, 5, {50, 0, 0, 0}, 40, 1},
      {"dwarf_ironguard", "melee", 60, 8, 3, 1, 1, 2.5, 5, {80, 0, 0, 0}, 50, 1},
      {"dwarf_crossbowman", "ranged", 40, 10, 0, 5, 0.8, 2.5, 6, {90, 30, 0, 0}, 60, 1},
      {"dwarf_steam_cannon", "siege", 70, 30, 0, 8, 0.4, 1.5, 7, {200, 80, 40, 0}, 100, 2},
      {"dwarf_battering_ram", "siege", 150, 50, 2, 1, 0.4, 1.2, 4, {200, 80, 40, 0}, 90, 2},
      {"dwarf_gyrocopter", "flyer", 50, 6, 0, 3, 0.8, 4, 9, {180, 60, 20, 0}, 65, 1},
      {"dwarf_ironclad", "naval_ranged", 120, 15, 2, 6, 0.8, 2.5, 6, {250, 100, 0, 100}, 80, 1},
      {"dwarf_trade_cart", "trader", 40, 0, 0, 0, 0, 2.5, 4, {100, 50, 0, 0}, 60, 1},
      {"creep_wolf", "melee", 45, 6, 0, 1, 1.1, 3.4, 6, {60, 0, 0, 0}, 0, 0},
  };
  for (const auto& r : rows) {
    const UnitDef* d = getUnitDef(r.id);
    // ASSERT leaves the whole test at once, which keeps a null pointer from being dereferenced
    // below; the EXPECT lines after it carry on and so show every wrong field of the row. Rows
    // after a missing unit are not checked in that run.
    ASSERT_NE(d, nullptr) << r.id;
    EXPECT_EQ(d->role, r.role) << r.id;
    EXPECT_EQ(d->hp, r.hp) << r.id;
    EXPECT_EQ(d->damage, r.damage) << r.id;
    EXPECT_EQ(d->armor, r.armor) << r.id;
    EXPECT_EQ(d->range, r.range) << r.id;
    // Exact comparison of doubles works here because the literal 0.8 and the number parsed from
    // the table round to the same double, as long as nothing is computed in between. Passing the
    // value through a float would already make it fail.
    EXPECT_EQ(d->attackSpeed, r.attackSpeed) << r.id;
    EXPECT_EQ(d->speed, r.speed) << r.id;
    EXPECT_EQ(d->sightRadius, r.sight) << r.id;
    EXPECT_EQ(d->cost, r.cost) << r.id;
    EXPECT_EQ(d->buildTime, r.time) << r.id;
    EXPECT_EQ(d->populationCost, r.pop) << r.id;
  }
  // From here on the checks cover fields that the rows leave out. The ids repeat ones from the
  // rows, so the assertion in the loop has already shown that these pointers are not null.
  const UnitDef* miner = getUnitDef("dwarf_miner");
  EXPECT_EQ(miner->maxCarry, 10);
  EXPECT_EQ(miner->gatherRate, 1);
  EXPECT_EQ(getUnitDef("dwarf_ironguard")->mana, 30);
  EXPECT_TRUE(getUnitDef("dwarf_crossbowman")->canAttackAir);
  const UnitDef* cannon = getUnitDef("dwarf_steam_cannon");
  EXPECT_EQ(cannon->aoeRadius, 2);
  EXPECT_EQ(getUnitFootprintById("dwarf_steam_cannon"), (Footprint{2, 2}));
  EXPECT_FALSE(getUnitDef("dwarf_battering_ram")->canAttackUnits);
  EXPECT_EQ(getUnitFootprintById("dwarf_battering_ram"), (Footprint{2, 2}));
  const UnitDef* gyro = getUnitDef("dwarf_gyrocopter");
  EXPECT_TRUE(gyro->isFlying && gyro->canAttackAir);
  EXPECT_EQ(getUnitFootprintById("dwarf_gyrocopter"), (Footprint{2, 2}));
  const UnitDef* ironclad = getUnitDef("dwarf_ironclad");
  EXPECT_TRUE(ironclad->isNaval);
  EXPECT_EQ(ironclad->damageType, "siege");
  EXPECT_FALSE(unitCanAttack(*getUnitDef("dwarf_trade_cart")));
  const UnitDef* wolf = getUnitDef("creep_wolf");
  EXPECT_EQ(wolf->bounty, 10);
  // Has to come before the next line, which reads through lootTable; with no table there would be
  // nothing to read.
  ASSERT_TRUE(wolf->lootTable);
  EXPECT_EQ(wolf->lootTable->dropChance, 0.15);
}

// Like UnitRow, filled by position. A single size stands for width and height, so only square
// footprints can be listed; hp and armor are the values after the role floor, not necessarily the
// ones written in the data file.
struct BuildingRow {
  const char* id;
  const char* role;
  int size, hp, armor;
  Cost cost;
  int time;
};

// Rows come in three kinds. Some sit exactly on the floor, such as dwarf_barracks with 480 + 22 *
// 9 = 678 hit points and dwarf_dock with 600 + 18 * 9 = 762. Some lie above it: dwarf_stronghold
// keeps 900 where the floor is 840, and armor 7 where it is 5. Others have a role without a floor:
// path, torch and oil_rig.
TEST(RuleTables, TranscribedBuildingRowsReadBackExactlyAfterFloors) {
  const BuildingRow rows[] = {
      {"dwarf_town_hall", "town_hall", 4, 840, 5, {400, 200, 100, 0}, 200},
      {"dwarf_stronghold", "town_hall", 4, 900, 7, {500, 200, 200, 0}, 90},
      {"dwarf_citadel", "town_hall", 4, 1200, 10, {700, 300, 300, 0}, 120},
      {"dwarf_farm", "farm", 2, 460, 3, {80, 40, 0, 0}, 60},
      {"dwarf_barracks", "barracks", 3, 678, 4, {200, 100, 0, 0}, 120},
      {"dwarf_tower", "tower", 2, 428, 5, {150, 50, 50, 0}, 100},
      {"dwarf_cannon_tower", "tower", 2, 500, 7, {200, 50, 125, 0}, 80},
      {"dwarf_wall", "wall", 1, 300, 8, {0, 0, 20, 0}, 20},
      {"dwarf_path", "path", 1, 80, 0, {0, 0, 5, 0}, 10},
      {"dwarf_torch", "torch", 1, 50, 0, {0, 15, 0, 0}, 30},
      {"dwarf_quarry", "quarry", 2, 532, 4, {150, 60, 0, 0}, 100},
      {"dwarf_oil_rig", "oil_rig", 2, 300, 0, {200, 100, 0, 0}, 100},
      {"dwarf_bank", "bank", 2, 616, 6, {400, 100, 200, 0}, 160},
      {"dwarf_fortress", "fortress", 4, 2400, 12, {600, 300, 300, 0}, 540},
      {"dwarf_dock", "dock", 3, 762, 4, {300, 200, 0, 0}, 140},
  };
  for (const auto& r : rows) {
    const BuildingDef* d = getBuildingDef(r.id);
    ASSERT_NE(d, nullptr) << r.id;
    EXPECT_EQ(d->role, r.role) << r.id;
    EXPECT_EQ(d->width, r.size) << r.id;
    EXPECT_EQ(d->height, r.size) << r.id;
    EXPECT_EQ(d->hp, r.hp) << r.id;
    EXPECT_EQ(d->armor, r.armor) << r.id;
    EXPECT_EQ(d->cost, r.cost) << r.id;
    EXPECT_EQ(d->buildTime, r.time) << r.id;
  }
  // The remaining checks cover fields outside the rows, among them drop-off flags, population,
  // sight, garrison, production and upgrade links. Their ids all occur in the rows above, hence no
  // further null checks.
  const BuildingDef* hall = getBuildingDef("dwarf_town_hall");
  // The negated last term matters: a town hall does not take oil, while dwarf_dock, checked at the
  // end, does.
  EXPECT_TRUE(hall->isResourceDrop && hall->acceptsGold && hall->acceptsLumber && hall->acceptsStone && !hall->acceptsOil);
  EXPECT_EQ(hall->populationProvided, 10);
  EXPECT_EQ(hall->sightRadius, 10);
  // Compared as vectors, so the order of production is fixed too. Lists of two or more need the
  // outer parentheses, since the macro would split them at the comma; lists of one, such as
  // upgradesTo below, do without.
  EXPECT_EQ(hall->produces, (std::vector<std::string>{"dwarf_miner", "dwarf_deep_prospector"}));
  EXPECT_EQ(hall->tier, 1);
  EXPECT_EQ(hall->upgradesTo, std::vector<std::string>{"dwarf_stronghold"});
  const BuildingDef* stronghold = getBuildingDef("dwarf_stronghold");
  EXPECT_EQ(stronghold->requiredBuildings, std::vector<std::string>{"dwarf_barracks"});
  EXPECT_EQ(stronghold->garrisonCapacity, 12);
  EXPECT_EQ(stronghold->sightRadius, 11);
  const BuildingDef* citadel = getBuildingDef("dwarf_citadel");
  EXPECT_EQ(citadel->requiredBuildings, (std::vector<std::string>{"dwarf_blacksmith", "dwarf_workshop"}));
  EXPECT_EQ(citadel->garrisonCapacity, 18);
  EXPECT_EQ(citadel->sightRadius, 12);
  EXPECT_EQ(getBuildingDef("dwarf_farm")->populationProvided, 6);
  EXPECT_EQ(getBuildingDef("dwarf_farm")->upgradesTo, std::vector<std::string>{"dwarf_animal_farm"});
  EXPECT_EQ(getBuildingDef("dwarf_barracks")->produces,
            (std::vector<std::string>{"dwarf_ironguard", "dwarf_royal_guard"}));
  const BuildingDef* tower = getBuildingDef("dwarf_tower");
  EXPECT_EQ(tower->attackDamage, 12);
  EXPECT_EQ(tower->attackRange, 6);
  EXPECT_EQ(tower->attackSpeed, 0.6);
  EXPECT_EQ(tower->upgradesTo,
            (std::vector<std::string>{"dwarf_archer_tower", "dwarf_cannon_tower", "dwarf_runic_beacon"}));
  const BuildingDef* cannon = getBuildingDef("dwarf_cannon_tower");
  EXPECT_EQ(cannon->attackDamage, 25);
  EXPECT_EQ(cannon->attackDamageType, "siege");
  EXPECT_EQ(cannon->attackRange, 8);
  EXPECT_EQ(cannon->attackSpeed, 0.4);
  EXPECT_EQ(cannon->aoeRadius, 1.5);
  EXPECT_FALSE(cannon->canAttackAir);
  EXPECT_EQ(getBuildingDef("dwarf_wall")->sightRadius, 1);
  EXPECT_EQ(getBuildingDef("dwarf_torch")->sightRadius, 5);
  EXPECT_TRUE(getBuildingDef("dwarf_quarry")->isQuarry);
  EXPECT_TRUE(getBuildingDef("dwarf_oil_rig")->navalBuildOnly);
  EXPECT_EQ(getBuildingDef("dwarf_bank")->maxCount, 12);
  EXPECT_EQ(getBuildingDef("dwarf_bank")->buildLimitPerTownHall, 4);
  const BuildingDef* fortress = getBuildingDef("dwarf_fortress");
  EXPECT_EQ(fortress->maxCount, 1);
  // Guards the two references taken next, which read through fortressWeapons.
  ASSERT_TRUE(fortress->fortressWeapons);
  const FortressWeapon& c = fortress->fortressWeapons->cannons;
  const FortressWeapon& a = fortress->fortressWeapons->arrows;
  // Packing the numbers into one vector gives a single comparison that prints all of them on
  // failure. The explicit double() is there because braces refuse an implicit conversion from int
  // variables to double.
  EXPECT_EQ((std::vector<double>{double(c.count), double(c.damage), double(c.range), c.attackSpeed, c.aoeRadius}),
            (std::vector<double>{2, 30, 9, 0.35, 1.5}));
  EXPECT_FALSE(c.canAttackAir);
  EXPECT_EQ((std::vector<double>{double(a.count), double(a.damage), double(a.range), a.attackSpeed}),
            (std::vector<double>{3, 14, 8, 1}));
  EXPECT_TRUE(a.canAttackAir);
  const BuildingDef* dock = getBuildingDef("dwarf_dock");
  EXPECT_TRUE(dock->isCoastalBuilding && dock->isResourceDrop && dock->acceptsOil);
  EXPECT_EQ(dock->produces.size(), 5u);
}

// Small table texts for the loader: floors and role resists apply to playable races only, and
// a declared value above the floor stays.
constexpr const char* NO_UNITS = "[]";
// Has one race with empty slot records. loadRaces stops at the list length, 1 against 9, so
// neither the empty slots nor the display are ever read.
constexpr const char* RACES_JSON = R"([
  {"race":"dwarf","units":{},"buildings":{},"display":{"name":"D","pluralName":"Ds","color":"#daa520"}}])";

// Three entries cover the outcomes: dwarf_low lies under its floor and is raised, dwarf_high lies
// above and keeps its values, and neutral_low repeats dwarf_low's numbers under a race that gets
// no floors, so only the race can explain the difference.
TEST(RuleTablesLoader, FloorsAndRoleResistsApplyToPlayableRacesOnly) {
  const char* buildings = R"([
    {"id":"dwarf_low","name":"L","race":"dwarf","role":"town_hall","width":4,"height":4,"hp":600,"armor":2},
    {"id":"dwarf_high","name":"H","race":"dwarf","role":"farm","width":2,"height":2,"hp":900,"armor":9,
     "resists":{"holy":0.5}},
    {"id":"neutral_low","name":"N","race":"neutral","role":"town_hall","width":4,"height":4,"hp":600,"armor":2}])";
  // Nine races are required; the loader reports the short list rather than reading past it.
  EXPECT_THROW(buildRuleTables(NO_UNITS, NO_UNITS, buildings, "[]", RACES_JSON, "{}"), std::runtime_error);
  // Builds a races table that loadRaces accepts: all races in PLAYABLE_RACES order with every slot
  // filled. Taking the names from the vocabulary arrays keeps the text right when a slot is
  // renamed.
  std::string races = "[";
  for (std::size_t i = 0; i < PLAYABLE_RACES.size(); ++i) {
    std::string units = "{", slots = "{";
    // The comma goes before each entry except the first, as JSON allows none at the end. The value
    // x is accepted though no such unit is loaded, because loadRaces asks only for a string.
    for (std::size_t s = 0; s < RACE_UNIT_SLOTS.size(); ++s)
      units += (s ? ",\"" : "\"") + std::string(RACE_UNIT_SLOTS[s]) + "\":\"x\"";
    for (std::size_t s = 0; s < RACE_BUILDING_SLOTS.size(); ++s)
      slots += (s ? ",\"" : "\"") + std::string(RACE_BUILDING_SLOTS[s]) + "\":\"x\"";
    races += (i ? "," : "") + std::string("{\"race\":\"") + std::string(PLAYABLE_RACES[i]) + "\",\"units\":" + units +
             "},\"buildings\":" + slots + "},\"display\":{\"name\":\"n\",\"pluralName\":\"p\",\"color\":\"#ff8000\"}}";
  }
  races += "]";
  // The same buildings text as in the throwing call above now loads, which shows that the earlier
  // error came from the races table alone. Upgrades and heroes take their default of an empty
  // list.
  RuleTables t = buildRuleTables(NO_UNITS, NO_UNITS, buildings, "[]", races, "{}");
  const BuildingDef& low = t.findBuilding("dwarf_low")->def;
  // 600 is below 520 + 20 * 16 = 840 and armor 2 is below 5, so both are raised, each by its own
  // test.
  EXPECT_EQ(low.hp, 840);
  EXPECT_EQ(low.armor, 5);
  EXPECT_EQ(*low.resists, (Resists{{"fire", 0.15}, {"frost", 0.15}}));
  // The stored JSON has to carry the raised value too, as the override layer merges over this copy
  // and not over def.
  EXPECT_EQ(t.findBuilding("dwarf_low")->source["hp"], 840);
  const BuildingDef& high = t.findBuilding("dwarf_high")->def;
  // A 2 by 2 farm has a floor of 380 + 20 * 4 = 460 and armor 3, both under the declared 900 and
  // 9; a floor raises values and never lowers them.
  EXPECT_EQ(high.hp, 900);
  EXPECT_EQ(high.armor, 9);
  // The declared set stands alone: the farm default of fire -0.3 is not merged into it.
  EXPECT_EQ(*high.resists, (Resists{{"holy", 0.5}}));
  const BuildingDef& neutral = t.findBuilding("neutral_low")->def;
  // Same role and size as dwarf_low, but neutral is not a playable race, so the loader skips both
  // steps and leaves resists unset instead of empty.
  EXPECT_EQ(neutral.hp, 600);
  EXPECT_FALSE(neutral.resists);
  // 255, 128 and 0 times 3 / 5 give 153, 76 and 0, which are 99, 4c and 00 in hex.
  EXPECT_EQ(t.races[0].display.colorGradient, "#994c00");
}

// Feeds broken unit lists to the loader and checks that the message leads to the spot: the file
// for damage to the whole text, the entry id for a bad field, and the repeated id for a duplicate.
TEST(RuleTablesLoader, MalformedTablesFailWithTheFileAndEntryNamed) {
  struct Case {
    const char* units;
    // A fragment of the message, not all of it, so the text around it may change. For a bad field
    // the full message runs: rule table units.json, entry 'a_x': and then the field errors.
    const char* expect;
  };
  // The text goes through loadUnits step by step: syntax first, then the list shape, then the
  // fields, then the duplicate check. In the last case both entries are valid by themselves, so
  // only unitIndex can object. An unknown field is an error and not ignored, so a misspelt name
  // cannot leave a default in place unnoticed.
  const Case cases[] = {
      {"{", "units.json is not valid JSON"},
      {R"({"id":"x"})", "units.json must be a list"},
      {R"([{"id":"a_x","name":"X","race":"dwarf","role":"melee","hp":"many"}])", "entry 'a_x': hp must be an integer"},
      {R"([{"id":"a_x","name":"X","race":"elves","role":"melee","hp":5}])", "race must be a race key"},
      {R"([{"id":"a_x","name":"X","race":"dwarf","role":"melee","hp":5,"hitpoints":5}])", "unknown field 'hitpoints'"},
      {R"([{"id":"a_x","name":"X","race":"dwarf","role":"melee","hp":5},
           {"id":"a_x","name":"X","race":"dwarf","role":"melee","hp":5}])",
       "duplicate unit id 'a_x'"},
  };
  for (const auto& c : cases) {
    try {
      // The races argument is an empty list and would be refused as well, but units are loaded
      // first, so the expected message must come from them. Loading races earlier would make every
      // case fail.
      buildRuleTables(c.units, "[]", "[]", "[]", "[]", "{}");
      ADD_FAILURE() << "no error for " << c.units;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace korvath::rules
