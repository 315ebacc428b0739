// AIBrain: the strategic layer of a rule-based computer player.
//
// At construction it draws its personality and then its phase-shift tick (the first two draws),
// makes its opening, creates its managers and listens to the events it reacts to. Each think, in
// a fixed order: remember the town hall (or rebuild it), update the threat map, revalidate the
// bridges, pass on the enemy base, set goals, adapt, check the phase shift, spend surplus gold,
// update and execute the strategic state, and drive the hero manager.
//
// Determinism: the only draws are the two at construction, the threshold draw on entering
// BUILD_ARMY with adaptive timing, and the managers' own; lists are walked in ascending entity id;
// nothing reads the fog of war or a clock. AI ticks (the driver's) and thinks (one per call) are
// kept apart by type.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_brain_ports.h"
#include "ai/ai_build_orders.h"
#include "ai/ai_config.h"
#include "ai/ai_economy.h"
#include "ai/ai_errors.h"
#include "ai/ai_goals.h"
#include "ai/ai_mind.h"
#include "ai/ai_personality.h"
#include "ai/ai_states.h"
#include "rules/defs.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

inline constexpr AITicks SURRENDER_DELAY_TICKS{600};
inline constexpr AITicks SURRENDER_EARLIEST_TICK{2400};
inline constexpr AITicks ATTACK_NO_PROGRESS_TICKS{300};
inline constexpr double ATTACK_PROGRESS_MIN_MOVE = 3;
inline constexpr int ATTACK_MAX_RETARGETS = 2;
inline constexpr AITicks HOLD_FOR_UPGRADE_TICKS{300};
inline constexpr AITicks GOAL_INTERVAL{1200};
inline constexpr AITicks ADAPT_INTERVAL{600};
inline constexpr AITicks SURPLUS_INTERVAL{200};
inline constexpr AITicks BRIDGE_REVALIDATE_INTERVAL{600};
inline constexpr AITicks DOCK_SEARCH_INTERVAL{200};
inline constexpr AITicks NAVAL_PROGRAMME_LINGER{1200};
inline constexpr double SURPLUS_TRIGGER_GOLD = 3000;
inline constexpr double SURPLUS_TARGET_GOLD = 1500;

// The first personality of `candidates` at which r = draw x total weight, minus the weights walked
// so far, is at most 0 (the first one if none).
const AIPersonality& pickPersonality(const std::vector<PersonalityCandidate>& candidates, double draw);

// A seat as the surrender sees it.
struct SurrenderSeat {
  int playerId = 0;
  int teamId = 0;
  bool alive = true;
};
// The winner a surrender settles: none for an empty list or when living players of more than one
// team remain besides the loser (the match goes on); -1 when none remain; otherwise the lowest id
// among the one remaining team's living players. The creep player never counts.
std::optional<int> resolveSurrenderWinner(int loserId, const std::vector<SurrenderSeat>& players);

// What the surrender check counts.
struct SurrenderPosition {
  int workers = 0;
  int military = 0;
  int buildings = 0;
  bool townHall = false;
  bool townHallAffordable = false;
  bool townHallUnderConstruction = false;
};
bool isHopelessPosition(const SurrenderPosition& p);

// Whether `to` can be reached from `from` over walkable tiles in the four axis directions.
bool reachableByLand(const sim::TileMap& map, sim::GridPoint from, sim::GridPoint to);

class AIBrain : public AIMind {
 public:
  AIBrain(sim::SimContext& ctx, int playerId, int enemy, const AIConfig& config, std::string mapType,
          bool allowSurrender, const ManagerFactory& makeManagers = {});

  void think(AITicks tick) override;
  bool hasSurrendered() const override { return surrendered_; }
  void setEnemy(int playerId) override;
  int enemy() const override { return enemy_; }
  TargetingWeights targetingWeights() const override { return getTargetingWeights(personality_); }
  nlohmann::json debugSnapshot() const override;
  void detach() override;
  ~AIBrain() override { detach(); }

  AIState getState() const { return state_; }
  AIState previousState() const { return previous_; }
  const AIPersonality& personality() const { return personality_; }
  const AIPersonality& getPersonality() const { return personality_; }
  // Takes another personality (a copy) and derives everything from it again; the opening stays.
  void setPersonality(const AIPersonality& p);
  const std::string& strategy() const { return strategy_; }
  const StrategyModifiers& modifiers() const { return modifiers_; }
  int effectiveThreshold() const { return effectiveThreshold_; }
  AIGoalManager& getGoalManager() { return goals_; }
  std::optional<sim::GridPoint> getAttackFocus() const { return managers_.army->getAttackFocus(); }
  const BuildOrder& buildOrder() const { return buildOrder_; }
  AITicks phaseShiftTick() const { return phaseShiftTick_; }
  bool hasPhaseShifted() const { return hasPhaseShifted_; }
  AITicks lastThinkTick() const { return tick_; }
  ThinkCount thinks() const { return thinks_; }
  bool hasBeenRushed() const { return hasBeenRushed_; }
  int consecutiveAttackLosses() const { return consecutiveAttackLosses_; }
  bool emergencyRebuild() const { return emergencyRebuild_; }
  bool navalProgramme() const { return needsNaval_; }
  bool bellRung() const { return bellBuilding_.has_value(); }
  const std::vector<sim::GridPoint>& usableBridges() const { return usableBridges_; }
  const std::string& attackStrategy() const { return attackStrategy_; }
  std::optional<sim::GridPoint> defensePoint() const { return defensePoint_; }
  // The brain's recent diagnostic lines, each beginning "[AI] Player <id> ".
  const std::deque<std::string>& diagnostics() const { return log_; }
  // Learns from the own player's "ai-command-error" events.
  AIErrorTracker& errorTracker() { return errors_; }
  AIEconomyManager& economy() { return economy_; }
  AIArmyPort& army() { return *managers_.army; }

  // The steps of a think, callable on their own.
  void generateGoals();
  void adaptMidGame();
  void checkPhaseShift();
  void spendSurplus();
  void updateState();
  void executeState();
  bool checkSurrender();
  void revalidateBridges();
  void rebuildTownHall();
  // Carries out the current build-order step; true when it succeeded (the index moved on).
  bool executeBuildOrderStep();

 private:
  void setState(AIState s);
  void enterBuildArmy();
  void enterDefence();
  void leaveDefence();
  void launchAttack();
  void startAttackProgress();
  bool measureAttackProgress();
  void handleStalledAttack();
  void registerPopLock(std::string_view state);
  void escapePopLock();
  void recompute();
  void announceSurrender();
  void switchNavalOn(const std::string& reason);
  void ensureNavalInfrastructure();
  void runNavalChecks();
  void onCommandError(const sim::EventPayload& p);

  // World questions, all about the own player unless said otherwise.
  sim::Player* self() const;
  int militaryCount() const;
  int armySize() const { return managers_.army->getArmySize(); }
  int townHallTier() const;
  bool townHallUpgradePossible() const;
  bool keyUpgradeNearlyDone() const;
  bool populationCanGrow() const;
  bool populationAtMax() const;
  bool enemyHasDefences() const;
  bool enemyReachableByLand() const;
  bool inTimingWindow() const { return tick_.value < timingWindowEnd_; }
  int completeCount(std::string_view buildingId) const;
  int countOf(std::string_view buildingId, bool complete, bool building) const;
  bool requirementsMet(const rules::BuildingDef& def) const;
  std::optional<sim::GridPoint> centroidOfArmy() const;
  int enemyBuildingCount() const;
  std::pair<double, double> strengths() const;  // (own S, enemy E)

  // Where a building goes: the site finders behind one call.
  struct SiteRequest {
    SiteRequest(std::string id, sim::GridPoint at, int minR, int maxR, bool bothSides = false, bool avoidHall = false)
        : buildingId(std::move(id)), origin(at), minRadius(minR), maxRadius(maxR), twoSides(bothSides),
          avoidTownHall(avoidHall) {}
    std::string buildingId;
    sim::GridPoint origin;
    int minRadius = 2;
    int maxRadius = 20;
    bool twoSides = false;
    bool avoidTownHall = false;
    // Choose the finder by the building's kind (quarry, grove, coastal, lumber mill, workshop);
    // else the general finder.
    bool byKind = false;
    std::optional<sim::GridPoint> towards;
    // The area the site must touch is the one of this point (default: the origin's).
    std::optional<sim::GridPoint> reachableFrom;
  };
  std::optional<sim::GridPoint> findSite(const SiteRequest& r) const;
  int minimumBuildRadius(sim::GridPoint around) const;
  // Spends the cost and emits "ai-command-build"; false when unaffordable or when the order was
  // refused (and paid back).
  bool placeBuilding(const rules::BuildingDef& def, sim::GridPoint at);
  bool buildStep(const BuildStep& step);
  bool trainStep(const BuildStep& step);
  bool researchStep(const BuildStep& step);
  bool buildSurplusFarm();
  bool buildSurplusProduction();
  bool surplusExpand();
  // What the current opening step still waits to pay for (a train step: at most three units).
  sim::ResourceCost pendingDemand() const;
  void upgradeFarms();

  void say(const std::string& text);

  sim::SimContext& ctx_;
  int playerId_;
  int enemy_;
  const AIConfig& config_;
  std::string mapType_;
  bool allowSurrender_;
  AIPersonality personality_;
  std::string strategy_;
  StrategyModifiers modifiers_;
  int effectiveThreshold_ = 0;
  AITicks phaseShiftTick_;
  bool hasPhaseShifted_ = false;

  AIState state_ = AIState::OPENING;
  AIState previous_ = AIState::OPENING;
  AITicks stateEntered_;
  AITicks tick_;
  ThinkCount thinks_;
  BuildOrder buildOrder_;
  std::optional<int> stepBaseline_;  // units of its type held when the current train step began
  AIGoalManager goals_;
  AITicks lastGoalTick_;
  AITicks lastSurplusTick_{-9999};
  AITicks lastThreatUpdate_{-9999};

  bool hasBeenRushed_ = false;
  bool scoutedForAttack_ = false;
  bool allInTriggered_ = false;
  std::optional<sim::EntityId> bellBuilding_;
  int consecutiveAttackLosses_ = 0;
  std::optional<AITicks> lastLossTick_;
  bool surrendered_ = false;
  std::optional<AITicks> hopelessSince_;
  bool emergencyRebuild_ = false;
  std::optional<sim::GridPoint> lastTownHall_;
  std::optional<sim::GridPoint> defensePoint_;

  bool needsNaval_ = false;
  bool earlyNavalChecked_ = false;
  bool lateNavalChecked_ = false;
  AITicks navalSince_;
  AITicks lastDockSearch_{-9999};

  std::vector<sim::GridPoint> bridgeCandidates_;
  std::vector<sim::GridPoint> usableBridges_;
  AITicks lastBridgeCheck_{-9999};

  // Attack progress.
  AITicks attackStart_;
  int enemyBuildingsAtStart_ = 0;
  int bestEnemyBuildings_ = 0;
  std::optional<std::pair<double, double>> progressCentroid_;
  AITicks lastProgress_;
  int retargets_ = 0;

  // Pop lock.
  int popLockCount_ = 0;
  std::string popLockState_;

  std::optional<AITicks> baseAttackSince_;
  std::int64_t lastStructureHit_ = -1;
  std::int64_t timingWindowEnd_ = -1;
  std::string attackStrategy_;

  AIErrorTracker errors_;
  mutable AIEconomyManager economy_;  // mutable: its reachable-area cache fills on const questions
  AIBrainManagers managers_;
  std::vector<std::pair<std::string, sim::ListenerHandle>> handles_;
  std::deque<std::string> log_;
};

}  // namespace korvath::ai
