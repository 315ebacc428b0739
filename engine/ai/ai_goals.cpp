/*
 * Keeps goals in one list and closes them by expiry, by their own check or by type. Closing sets a
 * flag, and a trim afterwards drops surplus completed goals while active ones stay. Callers get
 * references and pointers into that list, so they must not keep them across a later change.
 */
#include "ai/ai_goals.h"

#include <algorithm>

namespace korvath::ai {

// The returned reference points into goals_, so the next added goal or a trim can invalidate it.
const AIGoal& AIGoalManager::addGoal(int priority, std::string type, std::string description,
                                     std::function<bool()> check, AITicks now, std::int64_t expiresAfterTicks) {
  AIGoal g;
  g.id = "goal_" + std::to_string(++counter_);
  g.priority = priority;
  g.type = std::move(type);
  g.description = std::move(description);
  g.check = std::move(check);
  g.createdTick = now;
  g.expiresAfterTicks = expiresAfterTicks;
  goals_.push_back(std::move(g));
  return goals_.back();
}

bool AIGoalManager::hasActiveGoal(std::string_view type) const {
  return std::any_of(goals_.begin(), goals_.end(), [&](const AIGoal& g) { return !g.completed && g.type == type; });
}

void AIGoalManager::update(AITicks now) {
  for (AIGoal& g : goals_) {
    if (g.completed) continue;
    // The age must exceed the limit: with 100 ticks, a goal made at 50 expires at 151. The check
    // of an expired goal is not run.
    const bool expired = g.expiresAfterTicks > 0 && (now - g.createdTick).value > g.expiresAfterTicks;
    if (expired || (g.check && g.check())) g.completed = true;
  }
  trimCompleted();
}

void AIGoalManager::completeAll(std::string_view type) {
  for (AIGoal& g : goals_)
    if (g.type == type) g.completed = true;
  trimCompleted();
}

void AIGoalManager::trimCompleted() {
  std::size_t completed = 0;
  for (const AIGoal& g : goals_) completed += g.completed;
  if (completed <= MAX_COMPLETED_GOALS) return;
  // With 12 completed goals, drop is 2: the two added earliest go, whenever they were completed.
  std::size_t drop = completed - MAX_COMPLETED_GOALS;
  std::vector<AIGoal> kept;
  kept.reserve(goals_.size() - drop);
  for (AIGoal& g : goals_) {
    if (g.completed && drop > 0) {
      --drop;
      continue;
    }
    kept.push_back(std::move(g));
  }
  goals_ = std::move(kept);
}

std::vector<const AIGoal*> AIGoalManager::activeGoals() const {
  std::vector<const AIGoal*> out;
  for (const AIGoal& g : goals_)
    if (!g.completed) out.push_back(&g);
  std::stable_sort(out.begin(), out.end(), [](const AIGoal* a, const AIGoal* b) { return a->priority > b->priority; });
  return out;
}

}  // namespace korvath::ai
