// AIGoalManager: the goals a computer player's brain sets itself, with their priorities, checks
// and expiry. Goals are kept in the order they were added; completed ones stay for display, the
// ten most recent of them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_ticks.h"

namespace korvath::ai {

inline constexpr std::size_t MAX_COMPLETED_GOALS = 10;

struct AIGoal {
  std::string id;  // "goal_1", "goal_2", ...
  int priority = 0;
  std::string type;  // "economy", "military", "tech", "defense", "expansion", "naval"
  std::string description;
  std::function<bool()> check;  // done when it answers true
  bool completed = false;
  AITicks createdTick;
  std::int64_t expiresAfterTicks = -1;  // -1: never
};

class AIGoalManager {
 public:
  // Adds an active goal and returns it.
  const AIGoal& addGoal(int priority, std::string type, std::string description, std::function<bool()> check,
                        AITicks now, std::int64_t expiresAfterTicks);
  bool hasActiveGoal(std::string_view type) const;
  // Marks goals completed when expired (age > expiry, expiry > 0) or when their check passes, then
  // trims the completed ones to the ten most recent.
  void update(AITicks now);
  // Marks every active goal of `type` completed.
  void completeAll(std::string_view type);
  // Active goals by descending priority (ties: the earlier one first).
  std::vector<const AIGoal*> activeGoals() const;
  const std::vector<AIGoal>& goals() const { return goals_; }

 private:
  void trimCompleted();

  std::vector<AIGoal> goals_;
  int counter_ = 0;
};

}  // namespace korvath::ai
