// The hero table and the experience rules: the heroes per race, the design's telling rows, the
// experience of each level, what kills are worth, the campaign caps, resolved stats and
// footprints; and the reader's refusal of malformed hero definitions.
#include "rules/hero_defs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rules/def_schema.h"
#include "rules/unit_defs.h"

namespace korvath::rules {
namespace {

TEST(HeroTable, HeroesPerRaceInAltarOrder) {
  // The ids are compared as ordered lists, so moving a hero within its race in the table fails
  // here just as adding or removing one does.
  const std::pair<const char*, std::vector<std::string>> races[] = {
      {"dwarf", {"borin", "sigrid", "runvar"}},
      {"goblin", {"grizzik", "skara", "mok"}},
      {"ratmen", {"riktooth", "vexis", "whisper", "grindspark"}},
      {"lizardmen", {"huatec", "kroq_gar", "tiktaqto", "tehenhauin"}},
      {"wood_elf", {"oakheart", "thornwatch", "ashglimmer", "mosswhisper"}},
      {"high_elf", {"vaelindra", "sorvalis", "aethis", "lyndara"}},
      {"dark_elf", {"sable", "vaeleth", "thalindris", "nyx"}},
      {"human", {"aldric", "elara_sunstrike", "thalion"}},
      {"undead", {"vargath", "seraphine", "morathis"}},
  };
  std::size_t total = 0;
  for (const auto& [race, ids] : races) {
    std::vector<std::string> actual;
    for (const HeroDef* h : getHeroDefsForRace(race)) actual.push_back(h->heroId);
    EXPECT_EQ(actual, ids) << race;
    total += actual.size();
  }
  // The per-race sum and the full list must both be 32. A hero whose race is not playable would
  // appear in the full list alone and set the two apart.
  EXPECT_EQ(total, 32u);
  EXPECT_EQ(getAllHeroDefs().size(), 32u);
  EXPECT_TRUE(getHeroDefsForRace("creep").empty());
  EXPECT_EQ(getHeroFullDef("nobody"), nullptr);
}

// Rows are filled by position, so the overrides follow the field order of HeroStatOverrides: hp,
// damage, armor, range, speed, sightRadius, mana. An empty pair of braces means the hero has no
// override there. Swapping two int fields in that struct would still compile but shift the
// expected values.
struct HeroRow {
  const char* id;
  const char* base;
  HeroStatOverrides overrides;
  Cost cost;
  int time, pop;
  double hpPerLevel, damagePerLevel, armorPerLevel;
  std::vector<std::vector<std::string>> tiers;  // ability ids of the tiers at 3, 6 and 9
};

TEST(HeroTable, TheDesignsRowsReadBackExactly) {
  const HeroRow rows[] = {
      {"borin", "dwarf_ironguard", {90, 14, 5, {}, {}, 7, {}}, {400, 100, 50, 0}, 200, 3, 12, 1.5, 0.5,
       {{"battle_cry", "shield_bash"}, {"iron_will", "rally"}, {"last_stand", "earthshatter"}}},
      {"sigrid", "dwarf_crossbowman", {55, 14, {}, 6, {}, 8, {}}, {350, 150, 0, 0}, 200, 3, 10, 2, 0.3,
       {{"precision_shot", "crippling_shot"}, {"scouts_eye", "evasion"}, {"rain_of_bolts", "shadow_strike"}}},
      {"runvar", "dwarf_runesmith", {50, 10, {}, {}, {}, 9, 150}, {450, 50, 100, 0}, 200, 3, 8, 1.5, 0.3,
       {{"rune_blast_hero", "rune_ward"}, {"rune_shield_hero", "mana_burn"}, {"runic_overload", "mass_inscription"}}},
      {"grindspark", "ratmen_rat_ogre", {250, 30, 4, {}, 2, 6, {}}, {500, 100, 150, 0}, 250, 5, 20, 2, 0.5,
       {{"spark_overload", "gnawstone_plating_aura"}, {"warp_cannon", "repair_drones"}, {"doomsphere", "ironclaw_protocol"}}},
      {"vaelindra", "high_elf_mage", {50, 14, {}, {}, {}, 9, 170}, {500, 100, 100, 0}, 220, 5, 8, 2, 0.3,
       {{"geometric_blast", "crystal_focus"}, {"brilliance", "arcane_geometry"}, {"starfall", "prismatic_cascade"}}},
  };
  for (const auto& r : rows) {
    const HeroDef* h = getHeroFullDef(r.id);
    ASSERT_NE(h, nullptr) << r.id;
    EXPECT_EQ(h->baseUnitTypeId, r.base) << r.id;
    const HeroStatOverrides& o = h->statOverrides;
    // These compare optionals, so an unset override matches only an unset one. A table row that
    // spelled out the base unit's own value would fail, although the resolved stats would be the
    // same.
    EXPECT_EQ(o.hp, r.overrides.hp) << r.id;
    EXPECT_EQ(o.damage, r.overrides.damage) << r.id;
    EXPECT_EQ(o.armor, r.overrides.armor) << r.id;
    EXPECT_EQ(o.range, r.overrides.range) << r.id;
    EXPECT_EQ(o.speed, r.overrides.speed) << r.id;
    EXPECT_EQ(o.sightRadius, r.overrides.sightRadius) << r.id;
    EXPECT_EQ(o.mana, r.overrides.mana) << r.id;
    EXPECT_EQ(h->cost, r.cost) << r.id;
    EXPECT_EQ(h->buildTime, r.time) << r.id;
    EXPECT_EQ(h->populationCost, r.pop) << r.id;
    EXPECT_EQ(h->hpPerLevel, r.hpPerLevel) << r.id;
    EXPECT_EQ(h->damagePerLevel, r.damagePerLevel) << r.id;
    EXPECT_EQ(h->armorPerLevel, r.armorPerLevel) << r.id;
    EXPECT_EQ(h->baseXpToLevel, 100) << r.id;
    EXPECT_EQ(h->xpRadius, 20) << r.id;
    // Stops the test on a wrong tier count, because the loop below indexes three tiers without
    // further checks.
    ASSERT_EQ(h->abilityTiers.size(), 3u) << r.id;
    for (std::size_t t = 0; t < 3; ++t) {
      std::vector<std::string> ids;
      for (const auto& c : h->abilityTiers[t].choices) ids.push_back(c.abilityId);
      EXPECT_EQ(ids, r.tiers[t]) << r.id << " tier " << t;
    }
  }
  // Borin's and Sigrid's middle tier and Grindspark's plating are auras; the rest cast spells.
  const HeroDef* borin = getHeroFullDef("borin");
  // Starts at 0, which is no tier's level here, so the 6 expected below can only have been written
  // by the lookup.
  int level = 0;
  const HeroAbilityChoice* rally = findHeroAbility(*borin, "rally", &level);
  ASSERT_NE(rally, nullptr);
  EXPECT_EQ(level, 6);
  EXPECT_EQ(rally->type, "passive_aura");
  ASSERT_TRUE(rally->aura);
  EXPECT_EQ(rally->aura->stat, "damage");
  EXPECT_TRUE(rally->aura->affectsAllies);
  // An unset spellId would compare unequal to the text, so this checks both that the ability has a
  // spell and which one it is.
  EXPECT_EQ(findHeroAbility(*borin, "battle_cry")->spellId, "battle_cry");
  EXPECT_EQ(findHeroAbility(*borin, "fireball"), nullptr);
  EXPECT_EQ(findHeroAbility(*getHeroFullDef("grindspark"), "gnawstone_plating_aura")->type, "passive_aura");
}

TEST(HeroExperience, EachLevelCostsHalfAgainTheOneBefore) {
  const HeroDef& borin = *getHeroFullDef("borin");
  const std::pair<int, double> levels[] = {{-3, 0},   {0, 0},    {1, 0},    {2, 100},  {3, 150},  {4, 225},
                                           {5, 337},  {6, 506},  {7, 759},  {8, 1139}, {9, 1708}, {10, 2562}};
  // Levels 1 and below cost nothing. Level 5 is 100 x 1.5^3 = 337.5, floored to 337; level 10 is
  // 100 x 1.5^8 = 2562.89, floored to 2562.
  for (const auto& [level, xp] : levels) EXPECT_EQ(getXpForLevel(borin, level), xp) << level;
  // The power is taken by repeated multiplication, so far levels stay finite and whole.
  const double far = getXpForLevel(borin, 1000000);
  // Without the clamp to XP_TABLE_LEVELS, a million levels of growth would overflow a double to
  // infinity. Equality with the last table level shows the clamp was applied.
  EXPECT_EQ(far, getXpForLevel(borin, XP_TABLE_LEVELS));
  EXPECT_EQ(far, std::floor(far));
}

TEST(HeroExperience, KillValues) {
  using Kind = KillXpSubject::Kind;
  // The subject is filled by position: kind, typeId, summoned, complete, heroLevel. Fields left
  // off the end keep their defaults, so a short row is a finished, unsummoned victim with no hero
  // level.
  struct Case {
    const char* what;
    KillXpSubject subject;
    int xp;
  };
  // The miner's 50 x 0.25 = 12.5 floors to 12, and Borin's 550 gives 137 before the hero bonus.
  // The summon-only unit earns 5 rather than 0 because its summoned flag is not set: the flag
  // decides, not the definition. The absurd level is held to 100, so its bonus is 50 + 2500;
  // multiplied as given, it would overflow an int.
  const Case cases[] = {
      {"ironguard (80 gold)", {Kind::UNIT, "dwarf_ironguard"}, 20},
      {"miner (50 gold)", {Kind::UNIT, "dwarf_miner"}, 12},
      {"incomplete farm (80 + 40)", {Kind::BUILDING, "dwarf_farm", false, false}, 15},
      {"complete farm", {Kind::BUILDING, "dwarf_farm", false, true}, 30},
      {"level-4 borin (550)", {Kind::UNIT, "hero_borin", false, true, 4}, 137 + 50 + 100},
      {"summoned unit", {Kind::UNIT, "goblin_spirit_ancestor", true}, 0},
      {"summoned building", {Kind::BUILDING, "dwarf_farm", true}, 0},
      {"free summon-only unit", {Kind::UNIT, "ratmen_clockwork_rat"}, 5},
      {"unknown unit", {Kind::UNIT, "dwarf_nobody"}, 5},
      {"unknown building", {Kind::BUILDING, "dwarf_nothing"}, 5},
      {"anything else", {Kind::OTHER, "tree"}, 5},
      {"hero with an absurd level", {Kind::UNIT, "hero_borin", false, true, 2000000000},
       137 + XP_HERO_KILL_BONUS + XP_HERO_KILL_PER_LEVEL * XP_TABLE_LEVELS},
  };
  for (const auto& c : cases) EXPECT_EQ(computeKillXpValue(c.subject), c.xp) << c.what;
}

TEST(HeroExperience, CampaignMissionsCapTheLevel) {
  // Covers both ends of every mission band, then numbers just outside the bands and no mission at
  // all, which fall back to the normal cap of 10.
  const std::pair<std::optional<int>, int> caps[] = {
      {1, 3},  {2, 3},  {4, 3},   {5, 5},   {8, 5},  {9, 7},           {12, 7},
      {13, 10}, {16, 10}, {0, 10}, {17, 10}, {-1, 10}, {std::nullopt, 10},
  };
  for (const auto& [mission, cap] : caps) EXPECT_EQ(heroLevelCap(mission), cap) << mission.value_or(-99);
  // At the cap of mission 2 a hero stops one short of the 225 that level 4 would cost.
  const HeroDef& borin = *getHeroFullDef("borin");
  // The cap for mission 2 is 3, so the next level is 4, which costs 225.
  EXPECT_EQ(getXpForLevel(borin, heroLevelCap(2) + 1) - 1, 224);
}

TEST(HeroStats, BaseUnitWithOverridesLaidOver) {
  struct Case {
    const char* id;
    HeroStats stats;
  };
  // Values run hp, damage, armor, range, speed, sightRadius, mana, attackSpeed. Vaelindra's 170 is
  // her own override, used as it stands. Sigrid and Grindspark have no mana override and end at 0,
  // so a base unit without mana is not raised to the default.
  const Case cases[] = {
      // Borin's ironguard has a little mana, raised to the hero default.
      {"borin", {90, 14, 5, 1, 2.5, 7, HERO_DEFAULT_MANA, 1}},
      {"sigrid", {55, 14, 0, 6, 2.5, 8, 0, 0.8}},
      {"vaelindra", {50, 14, 0, 5, 2.45, 9, 170, 0.7}},
      {"grindspark", {250, 30, 4, 1, 2, 6, 0, 0.88}},
  };
  for (const auto& c : cases) {
    std::optional<HeroStats> s = resolveHeroStats(*getHeroFullDef(c.id));
    ASSERT_TRUE(s) << c.id;
    EXPECT_EQ(*s, c.stats) << c.id;
  }
  // Works on a copy, since the table is constant. Borin's overrides remain, yet a missing base
  // gives no stats at all rather than a partly filled set.
  HeroDef orphan = *getHeroFullDef("borin");
  orphan.baseUnitTypeId = "dwarf_nobody";
  EXPECT_FALSE(resolveHeroStats(orphan));
}

TEST(HeroStats, StatPointsInTheirOrder) {
  ASSERT_EQ(HERO_STAT_DEFS.size(), 3u);
  EXPECT_EQ(HERO_STAT_DEFS[0].id, "might");
  EXPECT_EQ(getHeroStatDef("might")->hp, 8);
  EXPECT_EQ(getHeroStatDef("swiftness")->attackSpeed, 0.1);
  // Exact equality holds because both sides evaluate the same expression. The regeneration per
  // level is a product with another constant, so it is compared with a tolerance for rounding.
  EXPECT_EQ(getHeroStatDef("focus")->focusManaRegen, 0.25 * 0.05);
  EXPECT_EQ(getHeroStatDef("luck"), nullptr);
  EXPECT_DOUBLE_EQ(HERO_MANA_REGEN_PER_LEVEL, 0.0025);
}

TEST(HeroFootprint, HeroUnitTypesFollowTheirBaseUnitThroughTheTable) {
  const std::pair<const char*, Footprint> cases[] = {
      {"hero_borin", {1, 1}}, {"hero_kroq_gar", {2, 2}}, {"hero_tiktaqto", {2, 2}}, {"hero_nobody", {1, 1}}};
  // An unknown hero id still gets a footprint, the 1 by 1 default, rather than an error.
  for (const auto& [id, f] : cases) EXPECT_EQ(getUnitFootprintById(id), f) << id;
  EXPECT_EQ(heroIdOfUnitType("hero_borin"), "borin");
  EXPECT_EQ(heroIdOfUnitType("hero_"), "");
  EXPECT_EQ(heroIdOfUnitType("dwarf_miner"), "");
}

TEST(HeroSchema, MalformedAbilitiesAreRefused) {
  // The head stops inside the open choices array. Each case supplies one choice, and the closing
  // brackets added at the parse end the array, the tier, the tier list and the record.
  const std::string head =
      R"({"heroId":"x","name":"X","race":"dwarf","baseUnitTypeId":"dwarf_ironguard","attackDamageType":"blunt",
          "baseXpToLevel":100,"resource":{"kind":"rage","poolLabel":"Rage"},"abilityTiers":[{"level":3,"choices":[)";
  const std::pair<const char*, const char*> cases[] = {
      {R"({"abilityId":"a","name":"A","type":"active"})", "an active ability names a spellId"},
      {R"({"abilityId":"a","name":"A","type":"passive_aura","spellId":"s"})", "a passive aura carries an aura"},
      {R"({"abilityId":"a","name":"A","type":"passive_aura","aura":{"id":"a","name":"A","stat":"luck","modifier":1}})",
       "aura.stat must be a buff stat"},
      {R"({"abilityId":"a","name":"A","type":"ultimate","spellId":"s"})", "type must be active or passive_aura"},
  };
  for (const auto& [choice, message] : cases) {
    HeroDef d;
    std::vector<FieldError> errors;
    EXPECT_FALSE(readHeroDef(nlohmann::json::parse(head + choice + "]}]}"), d, errors)) << choice;
    bool named = false;
    // The reader may report several errors for one record, so the expected text is looked for in
    // all of them. A refusal alone would not show that the ability rule was the cause.
    for (const auto& e : errors) named = named || e.message.find(message) != std::string::npos;
    EXPECT_TRUE(named) << message;
  }
}

TEST(HeroSchema, ShippedDefinitionsRoundTripThroughTheWriter) {
  for (const HeroDef* h : getAllHeroDefs()) {
    HeroDef back;
    std::vector<FieldError> errors;
    // Goes through text and a fresh parse rather than handing the JSON value straight back, so the
    // written form itself must be readable.
    ASSERT_TRUE(readHeroDef(nlohmann::json::parse(heroDefToJson(*h).dump()), back, errors)) << h->heroId;
    // HeroDef has no equality operator, so the two records are compared by what the writer makes
    // of them.
    EXPECT_EQ(heroDefToJson(back), heroDefToJson(*h)) << h->heroId;
  }
}

}  // namespace
}  // namespace korvath::rules
