/*
 * Checks the constant lookups, the damage type rules and the generated values against literal
 * expectations. Several tests walk a table of cases and print the input on failure to identify the
 * row. The expected numbers repeat the generated data, so changing a tested value there means
 * changing it here too.
 */
#include "sim/core/constants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvath::sim {
namespace {

// An unknown size separates the two fallbacks: giant gets the general population cap of 200 but
// medium's 2 tunnel pairs. SMALL and the empty string do the same, as keys match exactly.
TEST(ConstantsTest, PopulationAndTunnelCapsByMapSize) {
  const struct {
    std::optional<std::string_view> size;
    int population, tunnels;
  } cases[] = {
      {std::nullopt, 150, 2}, {"small", 100, 1}, {"medium", 150, 2}, {"large", 200, 3},
      {"huge", 200, 4},       {"giant", 200, 2}, {"SMALL", 200, 2},  {"", 200, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getMaxPopulation(c.size), c.population) << c.size.value_or("(none)");
    EXPECT_EQ(getTunnelPairCap(c.size), c.tunnels) << c.size.value_or("(none)");
  }
}

// Levels 1 and 3 are the ends of the survey table; 0, -1 and 4 must give no value instead of
// reading outside it.
TEST(ConstantsTest, LevelTablesAreReadFromLevelOne) {
  const struct {
    int level;
    std::optional<double> bonus;
  } cases[] = {{1, 0.1}, {2, 0.2}, {3, 0.3}, {0, std::nullopt}, {4, std::nullopt}, {-1, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(levelEntry(OIL_SURVEY_BONUS, c.level), c.bonus) << c.level;
  EXPECT_EQ(levelEntry(QUARRY_SPEED_INTERVALS, 3), 75);
}

TEST(ConstantsTest, SpectatorIds) {
  // The range holds 100 through 103; 100.5 fails for its fraction, and infinity, which equals its
  // own floor, fails at the upper bound.
  const struct {
    double id;
    bool spectator;
  } cases[] = {{100, true}, {103, true}, {104, false},          {99, false},      {100.5, false},
               {-1, false}, {8, false},  {std::nan(""), false}, {INFINITY, false}};
  for (const auto& c : cases) EXPECT_EQ(isSpectatorId(c.id), c.spectator) << c.id;
}

TEST(ConstantsTest, DamageVocabulary) {
  // A mismatch must end the test here, because the loop uses these sizes to index the magical
  // list.
  ASSERT_EQ(DAMAGE_TYPE_ORDER.size(), PHYSICAL_DAMAGE_TYPES.size() + MAGICAL_DAMAGE_TYPES.size());
  for (std::size_t i = 0; i < DAMAGE_TYPE_ORDER.size(); ++i) {
    const std::string_view expected = i < PHYSICAL_DAMAGE_TYPES.size()
                                          ? PHYSICAL_DAMAGE_TYPES[i]
                                          : MAGICAL_DAMAGE_TYPES[i - PHYSICAL_DAMAGE_TYPES.size()];
    EXPECT_EQ(DAMAGE_TYPE_ORDER[i], expected);
    // Unequal answers mean that the type belongs to exactly one group.
    EXPECT_NE(isMagicalDamageType(expected), isPhysicalDamageType(expected)) << expected;
  }
  EXPECT_FALSE(isMagicalDamageType("Fire"));
  EXPECT_EQ(*findKeyed(ROLE_DEFAULT_ARMOR, "naval_transport"), "fortified");
  EXPECT_EQ(*findKeyed(ROLE_DEFAULT_DAMAGE, "healer"), "holy");
  EXPECT_EQ(findKeyed(ROLE_DEFAULT_DAMAGE, "dragon"), nullptr);
}

TEST(ConstantsTest, DominantMagicalRider) {
  const double nan = std::nan("");
  const struct {
    std::vector<ElementAmount> riders;
    std::optional<std::string> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{{"slash", 9}, {"siege", 3}}, std::nullopt},
      {{{"slash", 9}, {"fire", 1}}, "fire"},
      {{{"frost", 2}, {"fire", 5}, {"holy", 5}}, "fire"},  // first of the largest
      {{{"frost", 2}, {"frost", 2}, {"water", 2}}, "frost"},
      {{{"fire", nan}, {"frost", 1}}, "frost"},
      {{{"bogus", 50}, {"nature", 0}}, "nature"},
  };
  // The amount counts only after the type passes: bogus at 50 loses to nature at 0.
  for (const auto& c : cases) EXPECT_EQ(dominantMagicalRider(c.riders), c.expected);
}

TEST(ConstantsTest, ArenaCenterpiece) {
  using K = CenterpieceSetting::Kind;
  EXPECT_EQ(resolveArenaCenterpiece({}), "mixed");
  EXPECT_EQ(resolveArenaCenterpiece({K::BOOLEAN, true, ""}), "mixed");
  EXPECT_EQ(resolveArenaCenterpiece({K::BOOLEAN, false, ""}), "off");
  EXPECT_EQ(resolveArenaCenterpiece({K::TEXT, false, "fountain"}), "fountain");
}

TEST(ConstantsTest, GeneratedValuesKeepTheirTypes) {
  // Fractions stay binary64; whole counts are integers usable as sizes.
  static_assert(std::is_same_v<decltype(DAMAGE_MULT_MAX), const double>);
  static_assert(std::is_same_v<decltype(TICK_MS), const int>);
  EXPECT_EQ(BURN_LIGHT_THRESHOLD, 0.66);
  // The tick length must divide a second exactly, so that whole ticks add up to 1000 ms.
  EXPECT_EQ(TICK_MS * TICKS_PER_SECOND, 1000);
  EXPECT_EQ(STARTING_RESOURCES.gold, 400);
  EXPECT_EQ(findKeyed(STARTING_RESOURCE_PRESETS, "high")->stone, 200);
  EXPECT_EQ(DEFAULT_MAP_SETTINGS.riverCount, "per-player");
  EXPECT_EQ(*findKeyed(MAP_SIZE, "LARGE"), 164);
  EXPECT_FALSE(GAME_VERSION.empty());
}

}  // namespace
}  // namespace korvath::sim
