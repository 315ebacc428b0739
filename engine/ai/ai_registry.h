// AIRegistry: what the computer players of one match share — which think phases are taken (so
// that two players with the same think interval never think on the same tick) and whom each one
// currently targets (so that allies can focus the same enemy).
//
// The match owns one and hands it to every computer player it creates; nothing here is saved,
// since both are rebuilt when the players are created again. Iteration is in insertion order.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace korvath::ai {

class AIRegistry {
 public:
  // Whether a player with think interval `interval` already thinks in `phase`.
  bool phaseTaken(int interval, int phase) const {
    for (const auto& p : phases_)
      if (p.first == interval && p.second == phase) return true;
    return false;
  }
  void takePhase(int interval, int phase) {
    if (!phaseTaken(interval, phase)) phases_.emplace_back(interval, phase);
  }

  void setTarget(int aiPlayerId, int targetPlayerId) {
    for (auto& t : targets_)
      if (t.first == aiPlayerId) {
        t.second = targetPlayerId;
        return;
      }
    targets_.emplace_back(aiPlayerId, targetPlayerId);
  }
  std::optional<int> targetOf(int aiPlayerId) const {
    for (const auto& t : targets_)
      if (t.first == aiPlayerId) return t.second;
    return std::nullopt;
  }
  // (computer player, its target) in the order the players were created.
  const std::vector<std::pair<int, int>>& targets() const { return targets_; }

 private:
  std::vector<std::pair<int, int>> phases_;
  std::vector<std::pair<int, int>> targets_;
};

}  // namespace korvath::ai
