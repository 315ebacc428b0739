// AIHeroManager: keeps a computer player's heroes alive and near the fight.
//
// Per update, for each own living hero (ascending id), with orders to one hero at least 40 AI
// ticks apart: below 35 % health (45 % at hero micro level 2) it retreats home and rests until
// 80 %; at level 2 it also retreats when the hostile strength within 10 tiles exceeds 1.5 x the
// friendly strength there (damage x (0.5 + health fraction)); while attacking it stays home when
// the army is smaller than max(3, ceil(attackThreshold / 2)) and otherwise keeps within 8 tiles
// of the army's centre. Below 20 % it drinks a healing potion it carries (at most every 100
// ticks). Enemies are found through the spatial grid.
#pragma once

#include <utility>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_ticks.h"
#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

inline constexpr AITicks HERO_ORDER_SPACING{40};
inline constexpr AITicks HERO_POTION_SPACING{100};

class AIHeroManager {
 public:
  AIHeroManager(sim::SimContext& ctx, int playerId, const AIConfig& config);

  void update(AITicks tick, bool attacking, bool defending, bool buildingArmy);
  bool isResting(sim::EntityId hero) const;

 private:
  bool mayOrder(sim::EntityId hero) const;
  void ordered(sim::EntityId hero);

  sim::SimContext& ctx_;
  int playerId_;
  const AIConfig& config_;
  AITicks tick_;
  std::vector<std::pair<sim::EntityId, AITicks>> lastOrder_;
  std::vector<std::pair<sim::EntityId, AITicks>> lastPotion_;
  std::vector<sim::EntityId> resting_;
};

}  // namespace korvath::ai
