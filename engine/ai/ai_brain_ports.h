// The managers a computer player's brain drives, as the brain sees them.
//
// The brain creates one of each every match and calls them in the order of its think. Each port
// here is the brain's view of one manager; the defaults answer from the world where the brain
// needs an answer (the army counts the player's soldiers) and otherwise do nothing, so a brain
// runs whole even where a manager is missing. A factory given to the brain may supply any of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_ticks.h"
#include "sim/core/resources.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

class AIArmyPort {
 public:
  virtual ~AIArmyPort() = default;
  virtual void setTick(AITicks) {}
  virtual void trainUnits() {}
  virtual void buildAdditionalProductionIfNeeded() {}
  virtual void manageCasters() {}
  virtual void harassIfReady() {}
  virtual void attack() {}
  virtual void defend() {}
  virtual void resetAttack() {}
  virtual int getArmySize() const = 0;
  virtual bool isBaseUnderAttack() const { return false; }
  virtual bool hasSignificantPathFailures() const { return false; }
  virtual void respondToThreats() {}
  virtual void clearCritters() {}
  virtual void enforceExclusionZone() {}
  virtual void manageNavalPatrol() {}
  virtual void manageGroundPatrol() {}
  virtual void positionDefensiveUnits(const std::vector<sim::GridPoint>&, const std::vector<sim::GridPoint>&,
                                      const std::vector<sim::GridPoint>&) {}
  virtual void setAttackTargetStrategy(const std::string&) {}
  virtual std::optional<sim::GridPoint> getAttackFocus() const { return std::nullopt; }
  virtual double getNavalTransportGoldReserve() const { return 0; }
  virtual void setEnemy(int) {}
  virtual void setKnownEnemyBase(std::optional<sim::GridPoint>) {}
  virtual void setBridges(const std::vector<sim::GridPoint>&) {}
  virtual void setPersonality(const AIPersonality&) {}
  virtual void setSpendingFreeze(bool) {}
  virtual void setWaterNearBase(bool) {}
  virtual void pickHeroAbilities(sim::EntityId) {}
  virtual void pickHeroStatPoints(sim::EntityId) {}
};

class AIThreatPort {
 public:
  virtual ~AIThreatPort() = default;
  virtual void update(AITicks) {}
  virtual double estimatedEnemyStrength() const = 0;
  virtual double ownStrength() const = 0;
  // What the map knows of the enemy's defences (none: the brain looks at the world).
  virtual std::optional<bool> enemyHasDefences() const { return std::nullopt; }
};

class AIScoutPort {
 public:
  virtual ~AIScoutPort() = default;
  virtual void update() {}
  virtual std::optional<sim::GridPoint> knownEnemyBase() const { return std::nullopt; }
  virtual void scoutForAttack() {}
  virtual void setEnemy(int) {}
};

class AIGroupPort {
 public:
  virtual ~AIGroupPort() = default;
  virtual void update(AITicks) {}
  virtual void prepareForAttack() {}
  virtual void splitAfterAttack() {}
  virtual void setNavalMap(bool) {}
  virtual void setKnownEnemyBase(std::optional<sim::GridPoint>) {}
  virtual void setBridges(const std::vector<sim::GridPoint>&) {}
  virtual void setDefensivePositions(const std::vector<sim::GridPoint>&, const std::vector<sim::GridPoint>&,
                                     const std::vector<sim::GridPoint>&) {}
  virtual void setEnemy(int) {}
};

class AIHeroPort {
 public:
  virtual ~AIHeroPort() = default;
  virtual void update(AITicks, bool /*attacking*/, bool /*defending*/, bool /*buildingArmy*/) {}
};

// The army the brain falls back on: it counts the player's living soldiers and does nothing else.
class BasicArmy : public AIArmyPort {
 public:
  BasicArmy(const sim::SimContext& ctx, int playerId) : ctx_(ctx), playerId_(playerId) {}
  int getArmySize() const override;

 private:
  const sim::SimContext& ctx_;
  int playerId_;
};

struct AIBrainManagers {
  std::unique_ptr<AIArmyPort> army;
  std::unique_ptr<AIScoutPort> scout;
  std::unique_ptr<AIHeroPort> hero;
  // Only when the preset asks for them (threat map, army groups); may stay empty otherwise.
  std::unique_ptr<AIThreatPort> threat;
  std::unique_ptr<AIGroupPort> groups;
};

struct ManagerSetup {
  sim::SimContext* ctx = nullptr;
  int playerId = 0;
  int enemy = 0;
  const AIConfig* config = nullptr;
  const AIPersonality* personality = nullptr;  // the brain's live copy
  std::string mapType = "standard";
  bool wantsThreatMap = false;
  bool wantsMicro = false;
  bool wantsGroups = false;
};
// Fills what it can; the brain puts its defaults where a manager is missing. Without a factory
// the brain makes the rule-based managers (ai_brain_managers.h).
using ManagerFactory = std::function<AIBrainManagers(const ManagerSetup&)>;

}  // namespace korvath::ai
