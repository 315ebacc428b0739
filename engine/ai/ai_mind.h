// The seams of a computer player.
//
// AIMind is what the driver (AISystem) asks to decide: the rule-based brain today. The driver
// owns the clock, the bonuses and the choice of enemy; the mind only thinks when told to.
//
// ComputerOpponent is what the match sees of any computer player, whatever decides for it: the
// rule-based driver, and later an opponent whose decisions come from a remote model. Both are
// simulation systems registered at the computer opponents' priority.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_ticks.h"
#include "sim/core/system.h"

namespace korvath::ai {

class AIMind {
 public:
  virtual ~AIMind() = default;
  // One decision pass at AI tick `tick`.
  virtual void think(AITicks tick) = 0;
  virtual bool hasSurrendered() const = 0;
  // The primary enemy changed (the driver chose another one).
  virtual void setEnemy(int playerId) = 0;
  virtual int enemy() const = 0;
  // The weights the driver scores enemies with (from the live personality).
  virtual TargetingWeights targetingWeights() const = 0;
  virtual nlohmann::json debugSnapshot() const { return nlohmann::json::object(); }
  // Releases event subscriptions (the match's teardown).
  virtual void detach() {}
};

class ComputerOpponent : public sim::System {
 public:
  virtual int getPlayerId() const = 0;
  virtual int getPrimaryEnemy() const = 0;
  // Drops the own player; keeps the old list when nothing is left; re-chooses the primary enemy.
  virtual void setEnemies(const std::vector<int>& enemies) = 0;
  virtual std::string_view getDifficulty() const = 0;
  virtual nlohmann::json getDebugSnapshot() const = 0;
};

}  // namespace korvath::ai
