// The strategic states of a computer player's brain and the transitions between them.
//
// The table is data the brain's checks and the match's invariant tests read: a change of state
// the brain makes must be one of its rows (or the override into DEFEND from any state but DEFEND
// and TURTLE). The brain's own state setter is the only place a state changes with an event.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace korvath::ai {

enum class AIState { OPENING, ECONOMY, BUILD_ARMY, ATTACK, DEFEND, TURTLE, TECH_UP };
inline constexpr int AI_STATE_COUNT = 7;

// "OPENING", "ECONOMY", "BUILD_ARMY", "ATTACK", "DEFEND", "TURTLE", "TECH_UP".
std::string_view aiStateName(AIState s);
std::optional<AIState> aiStateFromName(std::string_view name);

struct AIStateTransition {
  AIState from;
  // none: back to the state before (DEFEND's return; made without an event).
  std::optional<AIState> to;
  std::string_view condition;
};

// Every transition of the brain, in table order; the base-attack override is the last row set
// (one row per state it leaves).
const std::vector<AIStateTransition>& aiStateTransitions();

// Whether the brain may change from `from` to `to` with an "ai-state-change" event.
bool isAllowedStateChange(AIState from, AIState to);

}  // namespace korvath::ai
