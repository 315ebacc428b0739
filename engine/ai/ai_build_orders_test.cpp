/*
 * Checks the openings produced from the real embedded table, together with the removal of naval
 * steps. Each order is flattened to one string and compared whole, so a changed step, count or
 * position shows in the failure text. Because the expected lists mirror the authored data and the
 * race definitions, an intended change to either has to be copied here.
 */
#include "ai/ai_build_orders.h"

#include <gtest/gtest.h>

namespace korvath::ai {
namespace {

// Writes the order as comma-separated ids, with a count on train steps only, for example
// "dwarf_miner x3, dwarf_farm". Other step types look alike here, so a build and a research step
// with the same id would not be told apart.
std::string listOf(const BuildOrder& order) {
  std::string out;
  for (const BuildStep& s : order.steps()) {
    if (!out.empty()) out += ", ";
    out += s.id;
    if (s.type == BuildStepType::TRAIN) out += " x" + std::to_string(s.count);
  }
  return out;
}

// The rows vary race, difficulty, map and personality together. The two dwarf rows share the hard
// preset, yet the warlord on a land map starts with three miners and the economist on islands with
// five.
TEST(AIBuildOrderTest, TheOpeningFollowsDifficultyMapKindAndPersonality) {
  const struct {
    const char* race;
    const char* difficulty;
    const char* mapType;
    const char* personality;
    const char* steps;
  } cases[] = {
      {"dwarf", "hard", "standard", "warlord",
       "dwarf_miner x3, dwarf_farm, dwarf_barracks, dwarf_lumber_mill, dwarf_ironguard x3, dwarf_archery_range, "
       "dwarf_crossbowman x2, dwarf_blacksmith, dwarf_quarry, dwarf_stable, dwarf_workshop, dwarf_farm"},
      {"dwarf", "hard", "islands", "economist",
       "dwarf_miner x5, dwarf_farm, dwarf_lumber_mill, dwarf_barracks, dwarf_ironguard x2, dwarf_blacksmith, "
       "dwarf_dock, dwarf_steam_tanker x1, dwarf_transport x2, dwarf_boat_foundry, dwarf_workshop, dwarf_sky_forge, "
       "dwarf_farm, dwarf_archery_range, dwarf_crossbowman x2, dwarf_quarry, dwarf_stable, dwarf_marketplace, "
       "dwarf_farm, dwarf_runic_library"},
      // Cavalry focus puts the stable before the quarry; a land map with navy focus 0.5 builds no dock.
      {"goblin", "medium", "standard", "raider",
       "goblin_peon x4, goblin_farm, goblin_barracks, goblin_lumber_mill, goblin_brawler x2, goblin_archery_range, "
       "goblin_bomb_lobber x2, goblin_stable, goblin_blacksmith, goblin_quarry, goblin_workshop, goblin_marketplace, "
       "goblin_farm"},
      {"goblin", "easy", "standard", "turtle",
       "goblin_peon x3, goblin_farm, goblin_barracks, goblin_brawler x2, goblin_lumber_mill, goblin_archery_range, "
       "goblin_bomb_lobber x2, goblin_farm, goblin_blacksmith, goblin_stable, goblin_quarry, goblin_workshop, "
       "goblin_marketplace, goblin_farm"},
      // Humans have no boat foundry: that step is left out.
      {"human", "easy", "coastal", "warlord",
       "human_peasant x3, human_farm, human_lumber_mill, human_barracks, human_blacksmith, human_man_at_arms x2, "
       "human_dock, human_cog x1, human_transport x2, human_farm, human_archery_range, human_longbowman x2, "
       "human_workshop, human_aviary, human_quarry, human_stable"},
  };
  // A race whose lumber comes from a grove raises one right after its first farm; the others
  // have no building of that role and skip the step (as above).
  const BuildOrder elves = createBuildOrder("wood_elf", getAIConfig("hard"), "standard", *findAIPersonality("warlord"));
  // An ASSERT and not an EXPECT, because the next lines index steps 1 and 2 and must not run on a
  // shorter list.
  ASSERT_GT(elves.steps().size(), 2u);
  EXPECT_EQ(elves.steps()[1].id, "wood_elf_farm");
  EXPECT_EQ(elves.steps()[2].id, "wood_elf_spirit_tree");
  for (const auto& c : cases)
    EXPECT_EQ(listOf(createBuildOrder(c.race, getAIConfig(c.difficulty), c.mapType, *findAIPersonality(c.personality))),
              c.steps)
        << c.race << " " << c.difficulty << " " << c.mapType << " " << c.personality;
}

// Covers both halves of the removal: first a real order with one step done, then the id test alone
// on names chosen for its edge cases.
TEST(AIBuildOrderTest, StrippingNavalStepsKeepsWhatWasDoneAndTheLandSteps) {
  BuildOrder order =
      createBuildOrder("goblin", getAIConfig("hard"), "islands", *findAIPersonality("economist"));
  const std::size_t before = order.steps().size();
  // Moves the index to 1, so the strip starts behind a finished step and the test can see that the
  // index stays put.
  order.advance();  // the workers are done
  EXPECT_EQ(order.stripNavalSteps(), 4u);  // dock, sludge barge, war raft, boat foundry
  EXPECT_EQ(order.steps().size(), before - 4);
  EXPECT_EQ(order.index(), 1u);
  for (const BuildStep& s : order.steps()) EXPECT_FALSE(isNavalStepId(s.id)) << s.id;

  // The "_sub" rows probe the end-of-word rule. In dwarf_subway a letter follows and in
  // goblin_sub_x an underscore, which both continue the word; the hyphen in goblin_sub-x ends it.
  const struct {
    const char* id;
    bool naval;
  } ids[] = {{"dwarf_iron_sub", true},      {"goblin_gnomish_sub", true}, {"dwarf_subway", false},
             {"human_oil_rig", true},       {"dwarf_merchant_ship", true}, {"goblin_sludge_barge", true},
             {"human_barracks", false},     {"dwarf_steam_tanker", true},  {"goblin_sub_x", false}, {"goblin_sub-x", true}};
  for (const auto& c : ids) EXPECT_EQ(isNavalStepId(c.id), c.naval) << c.id;
}

}  // namespace
}  // namespace korvath::ai
