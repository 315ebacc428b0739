/*
 * Pins the numbers a personality leads to, so that a change to a trait, a preset or a formula
 * shows up as a named failing row. The first test runs derivePersonality for seven personalities
 * under three difficulty presets; the other two check the army manager's tables for training
 * weights, role caps and building priorities. The tables hold literal results instead of repeating
 * the formulas.
 */
#include "ai/ai_personality.h"

#include <gtest/gtest.h>

#include "ai/ai_army.h"

namespace korvath::ai {
namespace {

// Strategy, modifiers and group ratios depend on the traits alone, so one expected set serves all
// three presets; only the effective threshold changes with difficulty. For warlord the multiplier
// 0.63 turns 6, 9 and 14 into 3.78, 5.67 and 8.82, which round to 4, 6 and 9.
TEST(AIPersonalityTest, DerivedValuesOfEveryPersonalityUnderEveryPreset) {
  const struct {
    const char* name;
    const char* strategy;
    StrategyModifiers mods;  // threshold, economy timeout, army build timeout
    GroupRatios groups;      // defense, harassment, patrol
    int easy, medium, hard;  // effective attack threshold (base 6, 9, 14)
  } cases[] = {
      {"warlord", "rush", {0.63, 0.76, 0.48}, {0.14, 0.1, 0.2}, 4, 6, 9},
      {"turtle", "defensive", {1.26, 1.12, 1.04}, {0.28, 0.05, 0.18}, 8, 11, 18},
      {"economist", "boom", {1.05, 1.48, 0.96}, {0.2, 0.05, 0.19}, 6, 9, 15},
      {"tactician", "balanced", {0.95, 1.0, 0.8}, {0.2, 0.05, 0.22}, 6, 9, 13},
      {"raider", "balanced", {0.77, 1.0, 0.64}, {0.16, 0.1, 0.23}, 5, 7, 11},
      {"fortress", "defensive", {1.12, 1.12, 0.88}, {0.26, 0.05, 0.19}, 7, 10, 16},
      // 9 x 0.5 = 4.5 rounds up.
      {"berserker", "rush", {0.5, 0.64, 0.4}, {0.1, 0.1, 0.19}, 3, 5, 7},
  };
  for (const auto& c : cases) {
    const AIPersonality* p = findAIPersonality(c.name);
    // Stops the test at an unknown name, since p is dereferenced below.
    ASSERT_NE(p, nullptr) << c.name;
    const std::pair<const char*, int> presets[] = {{"easy", c.easy}, {"medium", c.medium}, {"hard", c.hard}};
    for (const auto& [difficulty, threshold] : presets) {
      const DerivedPersonality d = derivePersonality(*p, getAIConfig(difficulty));
      const std::string where = std::string(c.name) + " on " + difficulty;
      EXPECT_EQ(d.strategy, c.strategy) << where;
      // Compared with a tolerance because decimal fractions such as 0.63 have no exact double
      // form.
      EXPECT_NEAR(d.modifiers.attackThresholdMult, c.mods.attackThresholdMult, 1e-9) << where;
      EXPECT_NEAR(d.modifiers.economyTimeoutMult, c.mods.economyTimeoutMult, 1e-9) << where;
      EXPECT_NEAR(d.modifiers.armyBuildTimeoutMult, c.mods.armyBuildTimeoutMult, 1e-9) << where;
      EXPECT_EQ(d.effectiveAttackThreshold, threshold) << where;
      EXPECT_NEAR(d.groupRatios.defense, c.groups.defense, 1e-9) << where;
      EXPECT_NEAR(d.groupRatios.harassment, c.groups.harassment, 1e-9) << where;
      EXPECT_NEAR(d.groupRatios.patrol, c.groups.patrol, 1e-9) << where;
      // One weight stands for the whole set here, as a sign that the targeting weights are those
      // getTargetingWeights gives for the same personality.
      EXPECT_EQ(d.targeting.proximity, getTargetingWeights(*p).proximity) << where;
    }
  }
}

// The tables the army trains by, as the personality's focus and a naval map shape them.
TEST(AIPersonalityTest, CompositionWeightsAndRoleCapsByFocusThenNavalMap) {
  // Rows for the same focus and role with and without naval show what a naval map changes.
  // Infantry melee keeps its weight of 1.8 while its cap falls from 0.65 to 0.25, and siege falls
  // from 0.45 to 0.15. The air focus keeps 1.8 and 0.5 for flyers on a naval map. A focus with no
  // known name still gets usable values.
  const struct {
    const char* focus;
    bool naval;
    const char* role;
    double weight, cap;
  } cases[] = {
      {"mixed", false, "melee", 1, 0.45},           {"infantry", false, "melee", 1.8, 0.65},
      {"infantry", true, "melee", 1.8, 0.25},       {"infantry", false, "heavy", 1.3, 0.45},
      {"ranged", false, "ranged", 1.8, 0.7},        {"ranged", false, "melee", 1.2, 0.45},
      {"cavalry", false, "heavy", 1.8, 0.55},       {"cavalry", false, "ranged", 1.2, 0.5},
      {"siege", false, "siege", 1.8, 0.45},         {"siege", true, "siege", 1.8, 0.15},
      {"siege", false, "melee", 1.3, 0.55},         {"air", false, "flyer", 1.8, 0.5},
      {"mixed", true, "flyer", 1.2, 0.5},           {"air", true, "flyer", 1.8, 0.5},
      {"mixed", true, "heavy_flyer", 0.8, 0.3},     {"mixed", false, "healer", 0.4, 0.1},
      {"unknown", false, "caster", 0.5, 0.15},      {"ranged", true, "ranged", 1.8, 0.3},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.focus) + (c.naval ? " naval " : " ") + c.role;
    EXPECT_NEAR(compositionWeight(c.role, c.focus, c.naval), c.weight, 1e-12) << where;
    EXPECT_NEAR(roleCap(c.role, c.focus, c.naval), c.cap, 1e-12) << where;
  }
  const struct {
    const char* focus;
    bool naval;
    const char* role;
    double value;
  } capsOnly[] = {{"air", false, "air_fighter", 0.35}, {"mixed", false, "air_fighter", 0.2}, {"mixed", true, "air_fighter", 0.35}};
  // Either an air focus or a naval map lifts the fighter cap from 0.2 to 0.35.
  for (const auto& c : capsOnly) EXPECT_NEAR(roleCap(c.role, c.focus, c.naval), c.value, 1e-12) << c.focus << " " << c.role;
  // Ships keep a small weight on a land map, 0.3 for naval_ranged, against 1.4 on a naval one.
  const struct {
    bool naval;
    const char* role;
    double value;
  } navalWeights[] = {{false, "naval_ranged", 0.3}, {true, "naval_ranged", 1.4}, {true, "naval_heavy", 1.0}, {true, "naval_stealth", 0.6}};
  for (const auto& c : navalWeights) EXPECT_NEAR(compositionWeight(c.role, "mixed", c.naval), c.value, 1e-12) << c.role;
}

// The same building can rank differently by strategy: a wall counts 1 for raze_all but 0 for
// economy_raid. A path stays at 0 even for raze_all.
TEST(AIPersonalityTest, BuildingPrioritiesOfTheAttackStrategies) {
  const struct {
    const char* strategy;
    const char* building;
    int priority;
  } cases[] = {
      {"economy_raid", "dwarf_farm", 8},           {"population_strangle", "goblin_farm", 9},
      {"decapitate", "dwarf_citadel", 9},          {"decapitate", "goblin_warlord_keep", 9},
      {"military_crush", "dwarf_quarry", 1},       {"raze_all", "human_wall", 1},
      {"economy_raid", "human_wall", 0},           {"raze_all", "ratmen_path", 0},
      {"naval_denial", "dwarf_boat_foundry", 9},   {"naval_denial", "dwarf_merchant_dock", 9},
      {"tech_denial", "goblin_hex_hut", 9},        {"air_denial", "goblin_bat_roost", 9},
      {"decapitate", "dwarf_tower", 7},            {"economy_raid", "dwarf_town_hall", 4},
      {"economy_raid", "dwarf_altar", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(buildingPriority(c.strategy, c.building), c.priority) << c.strategy << " " << c.building;
  EXPECT_EQ(preferredStrategies("tactician").size(), 5u);
  // An unknown personality yields an empty list, not a default one.
  EXPECT_TRUE(preferredStrategies("nobody").empty());
}

}  // namespace
}  // namespace korvath::ai
