/*
 * Checks the preset and personality tables through their lookups, and the conversion of ticks into
 * think counts. Each test walks a table of cases with the expected numbers written out, so
 * changing one of these values in the compiled-in data fails here until its row is changed too.
 * Only the first test reads the raw JSON; the others see the parsed records.
 */
#include "ai/ai_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rules/embedded_data.h"

namespace korvath::ai {
namespace {

TEST(AIConfigTest, EveryPresetCarriesExactlyTheFieldsOfTheRecord) {
  const nlohmann::json root = nlohmann::json::parse(rules::embeddedRuleFile("ai_presets.json"));
  ASSERT_EQ(root.at("presets").size(), 3u);
  // Equal counts and every listed name present together mean the two sets of names are the same: a
  // surplus key breaks the count, a misspelt one breaks the lookup.
  for (const auto& [name, body] : root.at("presets").items()) {
    EXPECT_EQ(body.size(), aiConfigFieldNames().size()) << name;
    for (std::string_view field : aiConfigFieldNames()) EXPECT_TRUE(body.contains(field)) << name << "." << field;
  }
}

// The match is exact and heeds case, so "HARD" gives medium although "hard" is a preset.
TEST(AIConfigTest, NamesResolveToTheirPresetLlmToHardAndAnythingElseToMedium) {
  const struct {
    const char* asked;
    const char* given;
  } cases[] = {{"easy", "easy"}, {"medium", "medium"}, {"hard", "hard"}, {"llm", "hard"},
               {"", "medium"},   {"HARD", "medium"},   {"insane", "medium"}};
  for (const auto& c : cases) EXPECT_EQ(getAIConfig(c.asked).difficulty, c.given) << c.asked;
}

// Each getter turns its field into a double, so one table can hold int, double and bool fields,
// with flags compared as 0 and 1. The comparison is exact, which works because a literal such as
// 1.1 and the same number parsed from JSON give the same double.
TEST(AIConfigTest, PresetValuesAcrossTheThreeDifficulties) {
  const AIConfig& e = getAIConfig("easy");
  const AIConfig& m = getAIConfig("medium");
  const AIConfig& h = getAIConfig("hard");
  const struct {
    const char* field;
    double easy, medium, hard;
    double (*get)(const AIConfig&);
  } cases[] = {
      {"thinkInterval", 40, 30, 20, [](const AIConfig& c) { return double(c.thinkInterval); }},
      {"gatherBonus", 1, 1, 1.1, [](const AIConfig& c) { return c.gatherBonus; }},
      {"buildSpeedMultiplier", 1, 1, 1.25, [](const AIConfig& c) { return c.buildSpeedMultiplier; }},
      {"attackThreshold", 6, 9, 14, [](const AIConfig& c) { return double(c.attackThreshold); }},
      {"maxWorkers", 15, 25, 35, [](const AIConfig& c) { return double(c.maxWorkers); }},
      {"maxTownHallTier", 2, 3, 3, [](const AIConfig& c) { return double(c.maxTownHallTier); }},
      {"cheat gold", 0, 0, 25, [](const AIConfig& c) { return c.resourceCheatPerMinute.gold; }},
      {"cheat stone", 0, 0, 5, [](const AIConfig& c) { return c.resourceCheatPerMinute.stone; }},
      {"bonus lumber", 0, 100, 150, [](const AIConfig& c) { return c.startingResourceBonus.lumber; }},
      {"floor gold", 300, 600, 600, [](const AIConfig& c) { return c.minResourceFloor.gold; }},
      {"floor stone", 50, 150, 150, [](const AIConfig& c) { return c.minResourceFloor.stone; }},
      {"minMilitaryBuildingsForArmy", 1, 1, 2, [](const AIConfig& c) { return double(c.minMilitaryBuildingsForArmy); }},
      {"economyTimeoutTicks", 2400, 1800, 1200, [](const AIConfig& c) { return double(c.economyTimeoutTicks); }},
      {"maxWalls", 0, 16, 30, [](const AIConfig& c) { return double(c.maxWalls); }},
      {"threatMapUpdateInterval", 0, 100, 20, [](const AIConfig& c) { return double(c.threatMapUpdateInterval); }},
      {"usesAdvancedStates", 0, 0, 1, [](const AIConfig& c) { return double(c.usesAdvancedStates); }},
      {"usesArmyGroups", 1, 1, 1, [](const AIConfig& c) { return double(c.usesArmyGroups); }},
      {"allInRushTick", 0, 0, 3600, [](const AIConfig& c) { return double(c.allInRushTick); }},
      {"navalCapMult", 1, 1.3, 1.7, [](const AIConfig& c) { return c.navalCapMult; }},
      {"defendReactionDelayTicks", 100, 40, 0, [](const AIConfig& c) { return double(c.defendReactionDelayTicks); }},
      {"maxSalvageWorkers", 1, 2, 3, [](const AIConfig& c) { return double(c.maxSalvageWorkers); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.get(e), c.easy) << c.field;
    EXPECT_EQ(c.get(m), c.medium) << c.field;
    EXPECT_EQ(c.get(h), c.hard) << c.field;
  }
  // Text fields do not fit the table of doubles and are compared one by one.
  EXPECT_EQ(e.counterCompMode, "off");
  EXPECT_EQ(m.counterCompMode, "role");
  EXPECT_EQ(h.counterCompMode, "matrix");
  EXPECT_EQ(m.intelMode, "scouted");
  EXPECT_EQ(h.intelMode, "omniscient");
}

TEST(AIConfigTest, TargetingWeightsOfTheSevenPersonalities) {
  const struct {
    const char* name;
    double proximity, strength, opportunism, retaliation, switchMargin;
  } cases[] = {
      {"warlord", 0.85, 0.86, 0.11, 0.5, 0.152},   {"turtle", 0.93, 0.95, 0.76, 1.2, 0.14},
      {"economist", 0.89, 1.04, 0.29, 0.8, 0.128}, {"tactician", 0.77, 1.31, 0.35, 0.8, 0.092},
      {"raider", 0.73, 0.95, 0.87, 0.6, 0.14},     {"fortress", 0.89, 0.95, 0.73, 1.1, 0.14},
      {"berserker", 0.89, 0.68, 0.33, 0.3, 0.176},
  };
  // The count is pinned so that a personality added to the data without a row below fails here.
  ASSERT_EQ(aiPersonalities().size(), 7u);
  for (const auto& c : cases) {
    const AIPersonality* p = findAIPersonality(c.name);
    // Stops the test before the null pointer would be read on the next line.
    ASSERT_NE(p, nullptr) << c.name;
    const TargetingWeights w = getTargetingWeights(*p);
    EXPECT_NEAR(w.proximity, c.proximity, 1e-12) << c.name;
    EXPECT_NEAR(w.strength, c.strength, 1e-12) << c.name;
    EXPECT_NEAR(w.opportunism, c.opportunism, 1e-12) << c.name;
    EXPECT_NEAR(w.retaliation, c.retaliation, 1e-12) << c.name;
    EXPECT_NEAR(w.switchMargin, c.switchMargin, 1e-12) << c.name;
  }
  // The traits are the tactician's, yet opportunism is 0.5 under another name and 0.35 under its
  // own, so the weight depends on the name as well as on the traits.
  AIPersonality unnamed = *findAIPersonality("tactician");
  unnamed.name = "someone";
  EXPECT_NEAR(getTargetingWeights(unnamed).opportunism, 0.5, 1e-12);
}

// 300 ticks at an interval of 40 are 7.5 thinks and give 8; 10 ticks at 40 would round to 0 but
// give 1. An interval of 0 counts as 1, so 50 ticks are 50 thinks.
TEST(AIConfigTest, ThinksForRoundsTicksOverTheIntervalAndNeverGivesLessThanOne) {
  const struct {
    std::int64_t ticks, interval, thinks;
  } cases[] = {{300, 20, 15}, {300, 40, 8}, {2400, 30, 80}, {240, 40, 6}, {10, 40, 1}, {0, 20, 1}, {50, 0, 50}};
  for (const auto& c : cases)
    EXPECT_EQ(thinksFor(AITicks(c.ticks), AITicks(c.interval)), ThinkCount(c.thinks)) << c.ticks << "/" << c.interval;
}

}  // namespace
}  // namespace korvath::ai
