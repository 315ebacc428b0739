/*
 * Turns the brain's states into names and back, and answers whether a change of state is allowed
 * by searching one fixed table. Names and states are tied together only by position.
 */
#include "ai/ai_states.h"

#include <array>

namespace korvath::ai {
namespace {
// Keep the order of the enum, whose values index this array. A state added without a name here
// would get an empty one.
constexpr std::array<std::string_view, AI_STATE_COUNT> NAMES = {"OPENING", "ECONOMY", "BUILD_ARMY", "ATTACK",
                                                                "DEFEND",  "TURTLE",  "TECH_UP"};
}

std::string_view aiStateName(AIState s) { return NAMES[static_cast<std::size_t>(s)]; }

// The match is exact, so "attack" in lower case gives nothing.
std::optional<AIState> aiStateFromName(std::string_view name) {
  for (std::size_t i = 0; i < NAMES.size(); ++i)
    if (NAMES[i] == name) return static_cast<AIState>(i);
  return std::nullopt;
}

const std::vector<AIStateTransition>& aiStateTransitions() {
  using S = AIState;
  // Built on the first call and kept for the whole run, so the returned reference stays valid. The
  // condition texts are descriptions and are not evaluated here.
  static const std::vector<AIStateTransition> table = {
      {S::OPENING, S::ECONOMY, "build order done, or economyTimeoutTicks elapsed"},
      {S::ECONOMY, S::BUILD_ARMY, "4 workers and enough military buildings, or scaled economy timeout"},
      {S::BUILD_ARMY, S::ATTACK, "all-in, threshold reached, timeout with army >= 3, pop-lock fallback with army >= 1"},
      {S::BUILD_ARMY, S::TECH_UP, "own strength over twice the enemy's (advanced states), or pop-lock escape"},
      {S::BUILD_ARMY, S::ECONOMY, "pop-locked but population can grow, or pop-lock escape without army"},
      {S::ATTACK, S::BUILD_ARMY, "army wiped, or stalled attack out of retargets"},
      {S::ATTACK, S::TURTLE, "army wiped or stalled attack out of retargets while the enemy is clearly stronger"},
      {S::DEFEND, std::nullopt, "base no longer under attack (no event)"},
      {S::TURTLE, S::BUILD_ARMY, "army rebuilt or 2400 ticks"},
      {S::TECH_UP, S::BUILD_ARMY, "1200 ticks, army over 1.5 x threshold, or no upgrade possible"},
      {S::OPENING, S::DEFEND, "base under attack"},
      {S::ECONOMY, S::DEFEND, "base under attack"},
      {S::BUILD_ARMY, S::DEFEND, "base under attack"},
      {S::ATTACK, S::DEFEND, "base under attack"},
      {S::TECH_UP, S::DEFEND, "base under attack"},
  };
  return table;
}

bool isAllowedStateChange(AIState from, AIState to) {
  // A row without a target equals no state, so leaving DEFEND is refused whatever `to` is. TURTLE
  // to DEFEND has no row and is refused too.
  for (const AIStateTransition& t : aiStateTransitions())
    if (t.from == from && t.to == to) return true;
  return false;
}

}  // namespace korvath::ai
