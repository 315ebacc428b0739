/*
 * Builds the rule-based managers of one computer player and joins them together. The ports hold
 * the concrete managers and forward the brain's calls to them, so the brain depends on the
 * abstract ports alone. makeRuleBasedManagers creates the ports, gives the army manager raw
 * pointers to the threat map and the groups, and gives the hero manager a callback into the army.
 * Those links own nothing: the returned AIBrainManagers owns the ports, so the set has to be kept
 * and dropped together.
 */
#include "ai/ai_brain_managers.h"

#include "ai/ai_army.h"
#include "ai/ai_groups.h"
#include "ai/ai_heroes.h"
#include "ai/ai_micro.h"
#include "ai/ai_scout.h"
#include "ai/ai_threat.h"

namespace korvath::ai {
namespace {

// Owns the army manager and, when wanted, the micro manager it works with. setPersonality is not
// overridden here: the personality reaches the army manager once, in the constructor, as the
// pointer to the brain's live copy.
class ArmyPort : public AIArmyPort {
 public:
  explicit ArmyPort(const ManagerSetup& s) : army(*s.ctx, s.playerId, *s.config) {
    army.setEnemy(s.enemy);
    army.setPersonality(s.personality);
    army.setMapType(s.mapType);
    if (s.wantsMicro) {
      micro = std::make_unique<AIMicroManager>(*s.ctx, s.playerId, s.config->combatMicroLevel);
      army.setMicroManager(micro.get());
    }
  }
  void setTick(AITicks t) override { army.setTick(t); }
  void trainUnits() override { army.trainUnits(); }
  void buildAdditionalProductionIfNeeded() override { army.buildAdditionalProductionIfNeeded(); }
  void manageCasters() override { army.manageCasters(); }
  void harassIfReady() override { army.harassIfReady(); }
  void attack() override { army.attack(); }
  void defend() override { army.defend(); }
  void resetAttack() override { army.resetAttack(); }
  int getArmySize() const override { return army.getArmySize(); }
  bool isBaseUnderAttack() const override { return army.isBaseUnderAttack(); }
  bool hasSignificantPathFailures() const override { return army.hasSignificantPathFailures(); }
  void respondToThreats() override { army.respondToThreats(); }
  void clearCritters() override { army.clearCritters(); }
  void enforceExclusionZone() override { army.enforceExclusionZone(); }
  void manageNavalPatrol() override { army.manageNavalPatrol(); }
  void manageGroundPatrol() override { army.manageGroundPatrol(); }
  // The three lists have the same type, so a swapped order of walls, gates and towers would
  // compile without a warning.
  void positionDefensiveUnits(const std::vector<sim::GridPoint>& walls, const std::vector<sim::GridPoint>& gates,
                              const std::vector<sim::GridPoint>& towers) override {
    army.positionDefensiveUnits(walls, gates, towers);
  }
  void setAttackTargetStrategy(const std::string& s) override { army.setAttackTargetStrategy(s); }
  std::optional<sim::GridPoint> getAttackFocus() const override { return army.getAttackFocus(); }
  double getNavalTransportGoldReserve() const override { return army.getNavalTransportGoldReserve(); }
  void setEnemy(int id) override { army.setEnemy(id); }
  void setKnownEnemyBase(std::optional<sim::GridPoint> p) override { army.setKnownEnemyBase(p); }
  void setBridges(const std::vector<sim::GridPoint>& b) override { army.setBridges(b); }
  void setSpendingFreeze(bool on) override { army.setSpendingFreeze(on); }
  void setWaterNearBase(bool on) override { army.setWaterNearBase(on); }
  void pickHeroAbilities(sim::EntityId id) override { army.pickHeroAbilities(id); }
  void pickHeroStatPoints(sim::EntityId id) override { army.pickHeroStatPoints(id); }

  // Mutable lets the const queries above call the manager even through methods that are not const.
  mutable AIArmyManager army;
  // Empty unless the preset wants micro. The army manager holds just the raw pointer; since
  // members are destroyed in reverse order, this object goes before the army manager does.
  std::unique_ptr<AIMicroManager> micro;
};

class ScoutPort : public AIScoutPort {
 public:
  explicit ScoutPort(const ManagerSetup& s) : scout(*s.ctx, s.playerId, *s.config) {
    scout.setEnemy(s.enemy);
    scout.setPersonality(s.personality);
  }
  void update() override { scout.update(); }
  std::optional<sim::GridPoint> knownEnemyBase() const override { return scout.knownEnemyBase(); }
  void scoutForAttack() override { scout.scoutForAttack(); }
  // The base found so far belonged to the former enemy, so it is forgotten together with the
  // change; otherwise the brain could be sent to the wrong place.
  void setEnemy(int id) override {
    scout.setEnemy(id);
    scout.forgetBase();
  }
  AIScoutManager scout;
};

class HeroPort : public AIHeroPort {
 public:
  explicit HeroPort(const ManagerSetup& s) : heroes(*s.ctx, s.playerId, *s.config) {}
  void update(AITicks t, bool attacking, bool defending, bool buildingArmy) override {
    heroes.update(t, attacking, defending, buildingArmy);
  }
  AIHeroManager heroes;
};

class ThreatPort : public AIThreatPort {
 public:
  explicit ThreatPort(const ManagerSetup& s) : map(*s.ctx, s.playerId, s.config->intelMode) {}
  void update(AITicks t) override { map.update(t); }
  double estimatedEnemyStrength() const override { return map.enemyStrength(); }
  double ownStrength() const override { return map.ownStrength(); }
  std::optional<bool> enemyHasDefences() const override { return map.enemyHasDefences(); }
  // Public so that makeRuleBasedManagers can hand its address to the army manager.
  AIThreatMap map;
};

class GroupPort : public AIGroupPort {
 public:
  explicit GroupPort(const ManagerSetup& s) : groups(*s.ctx, s.playerId, *s.config) { groups.setPersonality(s.personality); }
  void update(AITicks t) override { groups.update(t); }
  void prepareForAttack() override { groups.prepareForAttack(); }
  void splitAfterAttack() override { groups.splitAfterAttack(); }
  void setNavalMap(bool on) override { groups.setNavalMap(on); }
  void setKnownEnemyBase(std::optional<sim::GridPoint> p) override { groups.setKnownEnemyBase(p); }
  void setBridges(const std::vector<sim::GridPoint>& b) override { groups.setBridges(b); }
  void setDefensivePositions(const std::vector<sim::GridPoint>& walls, const std::vector<sim::GridPoint>& gates,
                             const std::vector<sim::GridPoint>& towers) override {
    groups.setDefensivePositions(walls, gates, towers);
  }
  AIGroupManager groups;
};

}  // namespace

AIBrainManagers makeRuleBasedManagers(const ManagerSetup& setup) {
  AIBrainManagers m;
  auto army = std::make_unique<ArmyPort>(setup);
  // Taken before the port is moved into the result. Moving a unique_ptr leaves the object where it
  // is on the heap, so this reference stays valid for the wiring below.
  AIArmyManager& manager = army->army;
  m.army = std::move(army);
  m.scout = std::make_unique<ScoutPort>(setup);
  auto hero = std::make_unique<HeroPort>(setup);
  // The hero manager gets a function instead of a number, so it reads the reserve as it stands
  // when it asks. The function refers to the army manager, which must therefore outlive its last
  // call.
  hero->heroes.setGoldReserve([&manager] { return manager.goldReserve(); });
  m.hero = std::move(hero);
  if (setup.wantsThreatMap) {
    auto threat = std::make_unique<ThreatPort>(setup);
    // The address is taken before the port moves into the result and stays good afterwards, as
    // with the army. Without a threat map m.threat stays empty and the army manager is not given
    // one.
    manager.setThreatMap(&threat->map);
    m.threat = std::move(threat);
  }
  if (setup.wantsGroups) {
    auto groups = std::make_unique<GroupPort>(setup);
    manager.setGroupManager(&groups->groups);
    m.groups = std::move(groups);
  }
  return m;
}

}  // namespace korvath::ai
