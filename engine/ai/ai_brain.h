// AIBrain: the strategic layer of a rule-based computer player.
//
// Built so far: the choice of personality (one draw from the shared generator, weighted by the
// difficulty's candidate list) and the draw of the phase-shift tick, both at construction and in
// that order, the derived targeting weights, the enemy hooks the driver calls, and the error
// tracker fed by the own player's failed orders. Each think runs the economy manager. The state
// machine, goals, build orders and the managers come later and hang off think().
#pragma once

#include <cstdint>
#include <string>

#include "ai/ai_config.h"
#include "ai/ai_economy.h"
#include "ai/ai_errors.h"
#include "ai/ai_mind.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

// The first personality of `candidates` at which r = draw x total weight, minus the weights walked
// so far, is at most 0 (the first one if none).
const AIPersonality& pickPersonality(const std::vector<PersonalityCandidate>& candidates, double draw);

class AIBrain : public AIMind {
 public:
  // Draws the personality, then the phase-shift tick, from the world's generator and emits
  // "ai-personality-selected".
  AIBrain(sim::SimContext& ctx, int playerId, int enemy, const AIConfig& config, std::string mapType,
          bool allowSurrender);

  void think(AITicks tick) override;
  bool hasSurrendered() const override { return surrendered_; }
  void setEnemy(int playerId) override { enemy_ = playerId; }
  int enemy() const override { return enemy_; }
  TargetingWeights targetingWeights() const override { return getTargetingWeights(personality_); }
  nlohmann::json debugSnapshot() const override;
  void detach() override;
  ~AIBrain() override { detach(); }

  const AIPersonality& personality() const { return personality_; }
  AITicks phaseShiftTick() const { return phaseShiftTick_; }
  AITicks lastThinkTick() const { return tick_; }
  ThinkCount thinks() const { return thinks_; }
  // Learns from the own player's "ai-command-error" events.
  AIErrorTracker& errorTracker() { return errors_; }
  AIEconomyManager& economy() { return economy_; }

 private:
  sim::SimContext& ctx_;
  int playerId_;
  int enemy_;
  const AIConfig& config_;
  std::string mapType_;
  bool allowSurrender_;
  bool surrendered_ = false;
  AIPersonality personality_;
  AITicks phaseShiftTick_;
  AITicks tick_;
  ThinkCount thinks_;
  AIErrorTracker errors_;
  AIEconomyManager economy_;
  sim::ListenerHandle errorHandle_ = 0;
};

}  // namespace korvath::ai
