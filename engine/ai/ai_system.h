// AISystem: the driver of one rule-based computer player.
//
// At creation it takes the difficulty's preset, picks the primary enemy, chooses the think phase
// (a tick offset no other computer player of the match with the same interval uses), gives the
// player the preset's gather and build multipliers, its starting bonus and its resource floors,
// creates the mind and records the target in the match's registry. Each update advances the AI
// tick; on a multiple of the think interval it may re-choose the primary enemy (only with several
// enemies, once every 600 ticks), adds the per-minute bonus (every 1200 ticks) and lets the mind
// think. A surrendered mind is never asked again.
//
// Deterministic: the only random draws are the mind's; enemies are scored in the order given and
// ties keep the earlier one; nothing reads the fog of war or a clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_mind.h"
#include "ai/ai_registry.h"
#include "ai/ai_ticks.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

inline constexpr AITicks ENEMY_REVIEW_INTERVAL{600};
inline constexpr AITicks RESOURCE_BONUS_INTERVAL{1200};

struct AISystemSetup {
  int playerId = 1;
  std::vector<int> enemies;
  std::string difficulty = "medium";
  std::string mapType = "standard";
  bool allowSurrender = true;
};

// Everything a mind is built from.
struct AIMindSetup {
  sim::SimContext* ctx = nullptr;
  int playerId = 0;
  int enemy = 0;
  const AIConfig* config = nullptr;
  std::string mapType;
  bool allowSurrender = true;
};
using MindFactory = std::function<std::unique_ptr<AIMind>(const AIMindSetup&)>;

// One candidate enemy's standing as the driver scores it.
struct EnemyScore {
  int playerId = -1;
  double score = 0;
};

// The first tick value the driver's counter starts from, given the phases already taken:
// start = floor(id x interval / 8); the first t in start .. start + interval - 1 whose phase
// interval - (t mod interval) is free; start + id when every phase is taken. Returns (t, phase),
// phase 0 meaning none was free.
std::pair<AITicks, int> chooseThinkOffset(const AIRegistry& registry, int playerId, int thinkInterval);

class AISystem : public ComputerOpponent {
 public:
  AISystem(sim::SimContext& ctx, AIRegistry& registry, AISystemSetup setup, const MindFactory& makeMind = {});

  std::string_view className() const override { return "AISystem"; }
  void update(double dt) override;
  void destroy() override { mind_->detach(); }

  int getPlayerId() const override { return setup_.playerId; }
  int getPrimaryEnemy() const override { return primaryEnemy_; }
  void setEnemies(const std::vector<int>& enemies) override;
  std::string_view getDifficulty() const override { return config_.difficulty; }
  nlohmann::json getDebugSnapshot() const override { return mind_->debugSnapshot(); }

  AIMind& getBrain() { return *mind_; }
  const AIConfig& config() const { return config_; }
  AITicks aiTick() const { return counter_; }
  const std::vector<int>& enemies() const { return enemies_; }
  // The scores of the current candidates (alive, hostile enemies), in enemy order.
  std::vector<EnemyScore> scoreEnemies() const;

 private:
  void choosePrimaryEnemy();
  void addResourceBonus(const ResourceTriple& amounts);

  sim::SimContext& ctx_;
  AIRegistry& registry_;
  AISystemSetup setup_;
  const AIConfig& config_;
  std::vector<int> enemies_;
  int primaryEnemy_ = -1;
  AITicks counter_;
  std::unique_ptr<AIMind> mind_;
};

}  // namespace korvath::ai
