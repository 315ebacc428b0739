// The computer players' random draws.
//
// A computer player draws from the match's generator only at a few named points (its personality,
// its phase-shift tick, the attack threshold on entering BUILD_ARMY, the rally offsets, the
// attack's plan, approach, flank side and target strategy, the reserve's scatter). Every such draw
// goes through aiDraw with its point, which counts it in a per-thread tally. The tally is an
// instrument for tests (they compare it with the draws the generator made while a computer player
// was deciding); nothing in the simulation reads it, so it never changes what a match does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/core/game_random.h"

namespace korvath::ai {

enum class AIDrawPoint : unsigned char {
  PERSONALITY,
  PHASE_SHIFT_TICK,
  ATTACK_THRESHOLD,
  RALLY_OFFSET,
  ATTACK_PLAN,
  ATTACK_APPROACH,
  FLANK_SIDE,
  TARGET_STRATEGY,
  RESERVE_SCATTER,
};
inline constexpr std::size_t AI_DRAW_POINT_COUNT = 9;

std::string_view aiDrawPointName(AIDrawPoint point);

// random.next(), counted under `point`.
double aiDraw(sim::GameRandom& random, AIDrawPoint point);

struct AIDrawTally {
  std::array<std::uint64_t, AI_DRAW_POINT_COUNT> perPoint{};
  std::uint64_t total() const;
};
// This thread's tally since the last reset.
AIDrawTally& aiDrawTally();
void resetAIDrawTally();

}  // namespace korvath::ai
