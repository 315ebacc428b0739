/*
 * Drives a day-night cycle of 5120 ticks by passing tick numbers to update() and reading phase,
 * night strength and light back from the getters. The readings follow the last update, so each
 * test updates first and queries afterwards. The table-driven tests build a fresh cycle per row,
 * which keeps one row's state out of the next. Freeze, director time and a forced phase are
 * checked as ways of overriding the tick passed in.
 */
#include "sim/systems/day_night.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvath::sim {
namespace {

TEST(DayNightCycle, PhaseFactorAndPenaltyOverTheCycle) {
  struct Case {
    std::int64_t tick;
    DayPhase phase;
    double factor;
    int penalty;
  };
  // Dusk lasts 320 ticks from 2240, so tick 2399 gives 159/320 and 2400 gives exactly 0.5, where
  // the penalty starts. Dawn mirrors this: 4960 still has the penalty, 4961 does not. The last row
  // adds a whole cycle to 2400 and must read the same.
  const std::vector<Case> cases = {
      {0, DayPhase::DAY, 0, 0},          {2239, DayPhase::DAY, 0, 0},
      {2240, DayPhase::DUSK, 0, 0},      {2399, DayPhase::DUSK, 159.0 / 320, 0},
      {2400, DayPhase::DUSK, 0.5, 1},    {2560, DayPhase::NIGHT, 1, 1},
      {4799, DayPhase::NIGHT, 1, 1},     {4800, DayPhase::DAWN, 1, 1},
      {4960, DayPhase::DAWN, 0.5, 1},    {4961, DayPhase::DAWN, 1 - 161.0 / 320, 0},
      {5120, DayPhase::DAY, 0, 0},       {5120 + 2400, DayPhase::DUSK, 0.5, 1},
  };
  for (const Case& c : cases) {
    DayNightCycle cycle;
    cycle.update(c.tick);
    EXPECT_EQ(cycle.getPhase(), c.phase) << c.tick;
    EXPECT_DOUBLE_EQ(cycle.getNightFactor(), c.factor) << c.tick;
    EXPECT_EQ(cycle.getSightPenalty(), c.penalty) << c.tick;
  }
}

TEST(DayNightCycle, DerivedReadings) {
  EXPECT_EQ(DayNightCycle::DAY_TICKS, 2560);
  EXPECT_EQ(DayNightCycle::NIGHT_TICKS, 2560);
  // 0.71875 of 5120 ticks is tick 3680, midway between the start of night at 2560 and the start of
  // dawn at 4800.
  EXPECT_DOUBLE_EQ(MIDNIGHT_PROGRESS, 0.71875);
  DayNightCycle cycle;
  cycle.update(1000);
  EXPECT_EQ(cycle.getTicksUntilDusk(), 1240);
  EXPECT_EQ(cycle.getTicksUntilDawn(), 0);
  EXPECT_FALSE(cycle.isNight());
  EXPECT_DOUBLE_EQ(cycle.getRegenMultiplier(), 1);
  cycle.update(3000);
  // The count runs to the end of dawn, 5120 - 3000 = 2120, not to its start at 4800.
  EXPECT_EQ(cycle.getTicksUntilDawn(), 2120);
  EXPECT_EQ(cycle.getTicksUntilDusk(), 0);
  EXPECT_TRUE(cycle.isFullNight());
  EXPECT_DOUBLE_EQ(cycle.getRegenMultiplier(), 2);
  EXPECT_DOUBLE_EQ(cycle.getOverlayAlpha(), 0.45);
}

TEST(DayNightCycle, JustEnteredPhaseOnlyOnTheFirstTick) {
  DayNightCycle cycle;
  cycle.update(2239);
  EXPECT_FALSE(cycle.justEnteredPhase(DayPhase::DUSK));
  cycle.update(2240);
  EXPECT_TRUE(cycle.justEnteredPhase(DayPhase::DUSK));
  cycle.update(2241);
  EXPECT_FALSE(cycle.justEnteredPhase(DayPhase::DUSK));
}

TEST(DayNightCycle, FreezeDirectorAndForcedPhase) {
  DayNightCycle cycle;
  cycle.update(3000);
  EXPECT_TRUE(cycle.toggleFreeze());
  cycle.update(9000);
  EXPECT_EQ(cycle.getCycleTick(), 3000);
  EXPECT_FALSE(cycle.toggleFreeze());
  // After the thaw the cycle takes its place from the tick passed in, 9000 % 5120 = 3880, instead
  // of resuming from 3000.
  cycle.update(9000);
  EXPECT_EQ(cycle.getCycleTick(), 9000 % 5120);

  cycle.setDirectorTime(0.5, 0);  // held at the start of night
  cycle.update(123);
  EXPECT_EQ(cycle.getCycleTick(), 2560);
  cycle.setDirectorTime(std::nullopt);
  cycle.update(123);
  EXPECT_EQ(cycle.getCycleTick(), 123);

  // Tick 0 is plain day with factor 0, so a factor of 1 can come only from the forced phase.
  cycle.setForcedPhase(DayPhase::NIGHT);
  cycle.update(0);
  EXPECT_EQ(cycle.getNightFactor(), 1);
  EXPECT_FALSE(cycle.getAmbientOverlay().has_value());
}

TEST(DayNightCycle, AmbientLightAroundDawnAndDusk) {
  struct Case {
    std::int64_t tick;
    std::optional<AmbientOverlay> light;
  };
  const std::vector<Case> cases = {
      {4960, AmbientOverlay{255, 160, 80, 0.05}},  // halfway through dawn
      {192, AmbientOverlay{255, 160, 80, 0.05}},   // halfway through the dawn light's fade
      {1200, std::nullopt},                        // midday
      {2144, AmbientOverlay{255, 170, 50, 0.06}},  // golden light rising
      {2400, AmbientOverlay{255, 170, 50, 0.06}},  // and setting through dusk
      {3000, std::nullopt},                        // full night
  };
  for (const Case& c : cases) {
    DayNightCycle cycle;
    cycle.update(c.tick);
    const auto got = cycle.getAmbientOverlay();
    // A mismatch has to end the test here, because the comparisons below dereference the expected
    // light.
    ASSERT_EQ(got.has_value(), c.light.has_value()) << c.tick;
    if (got) {
      EXPECT_EQ(got->r, c.light->r);
      EXPECT_NEAR(got->alpha, c.light->alpha, 1e-12) << c.tick;
    }
  }
}

}  // namespace
}  // namespace korvath::sim
