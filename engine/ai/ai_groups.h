// AIGroupManager: a computer player's army in groups with roles — a reserve that new units
// enter, the main army, a defence force, patrols and harassment squads.
//
// Rebalancing (every 60 AI ticks, with 3 or more military units) keeps the groups the army's size
// asks for (groupTargets below) and moves units from the reserve and from groups above their size
// into groups below it, lowest ids first; a role whose group was wiped is not re-created for 200
// ticks. Behaviours run every 40 ticks: the main army gathers at its staging point (forward
// toward the known enemy base with forwardStaging), the defence force holds at the town hall
// (behind the wall line, when it has been given one),
// patrols walk a square around it, harassment squads go for the enemy's workers. With graduated
// defence the threat near the base decides which groups engage.
//
// Random draws: two per new unit sent to a spot near the town hall. Enemies are found through the
// spatial grid; orders leave as AI order events.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_patrols.h"
#include "ai/ai_ticks.h"
#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

inline constexpr AITicks GROUP_REBALANCE_INTERVAL{60};
inline constexpr AITicks GROUP_ZONE_INTERVAL{200};
inline constexpr AITicks GROUP_BEHAVIOUR_INTERVAL{40};
inline constexpr AITicks GROUP_RECREATE_DELAY{200};

struct ArmyGroup {
  int id = 0;
  std::string role;                 // "reserve", "main_army", "defense_force", "patrol", "harassment"
  std::string behavior = "idle";    // "idle", "patrolling", "engaging", "staging", "attacking"
  std::vector<sim::EntityId> unitIds;  // ascending
  std::optional<sim::GridPoint> rallyPoint;
  std::vector<sim::GridPoint> waypoints;
  int waypointIndex = 0;
  int maxSize = 0;
  int minSize = 0;
  AITicks lastOrderTick{-1000000};
  AITicks lastWipeTick{-1000000};
};

// The sizes the groups get for an army of n military units (0: no such group).
struct GroupTargets {
  int mainArmy = 0;
  int defense = 0;
  std::vector<int> patrols;
  std::vector<int> harassment;
  bool operator==(const GroupTargets&) const = default;
};
GroupTargets groupTargets(int n, std::string_view difficulty, const AITraits& traits, bool harassesEnemy,
                          bool knownEnemyBase, bool navalMap);

// Threat near the base by hostile combat units within 20 tiles of the town hall.
std::string threatLevel(int hostileUnits, double hostileStrength, double ownStrength);

class AIGroupManager {
 public:
  AIGroupManager(sim::SimContext& ctx, int playerId, const AIConfig& config);

  void setPersonality(const AIPersonality* p) { personality_ = p; }
  void setKnownEnemyBase(std::optional<sim::GridPoint> p) { knownEnemyBase_ = p; }
  void setBridges(std::vector<sim::GridPoint> b) { bridges_ = std::move(b); }
  void setNavalMap(bool on) { navalMap_ = on; }
  void setDefensivePositions(std::vector<sim::GridPoint> walls, std::vector<sim::GridPoint> gates,
                             std::vector<sim::GridPoint> towers);
  const std::vector<sim::GridPoint>& gatePositions() const { return gates_; }
  // The loop the army manager worked out (ai_patrols.h): patrol groups walk it in order, the n-th
  // of k groups starting n / k of the way round; empty: the square around the town hall.
  void setPatrolRoute(std::vector<sim::GridPoint> route) { patrolRoute_ = std::move(route); }

  void update(AITicks tick);
  // A unit trained since the last update: it enters the reserve.
  void addNewUnit(sim::EntityId id);
  // ATTACK starts: the reserve merges into the main army; a main army above the combat group
  // size (rules/data/ai_assault.json) is split into combat groups, further "main_army" groups.
  void prepareForAttack();
  // ATTACK ends: the combat groups join the first main army again; the forward rally ratio falls
  // by 0.15 (at least 0.2) when the main army was wiped, else rises by 0.1 (at most 0.7).
  void splitAfterAttack();

  const std::vector<ArmyGroup>& groups() const { return groups_; }
  const ArmyGroup* group(std::string_view role, int nth = 0) const;
  // The group a unit is in (null when in none).
  const ArmyGroup* groupOf(sim::EntityId id) const;
  double forwardRallyRatio() const { return forwardRatio_; }
  const std::string& currentThreatLevel() const { return threat_; }
  // Whether a unit is held back from attacks (defence force, patrol, harassment).
  bool isHeldBack(sim::EntityId id) const;

 private:
  ArmyGroup& ensure(std::string_view role, int nth);
  void clean();
  void rebalance();
  void runBehaviours();
  std::optional<sim::GridPoint> townHallTile() const;
  std::optional<sim::GridPoint> stagingPoint() const;
  void order(const char* event, sim::EntityId unit, sim::GridPoint p);
  // The defence force on the wall posts (ai_patrols.h): the i-th of n units of a kind takes post
  // i x P / n of the P posts of its kind; false when the group has no post to take.
  bool holdWallPosts(const ArmyGroup& g, sim::GridPoint home);

  sim::SimContext& ctx_;
  int playerId_;
  const AIConfig& config_;
  const AIPersonality* personality_ = nullptr;
  std::optional<sim::GridPoint> knownEnemyBase_;
  std::vector<sim::GridPoint> bridges_;
  std::vector<sim::GridPoint> walls_, gates_, towers_;
  std::vector<sim::GridPoint> patrolRoute_;
  std::vector<WallPost> posts_;  // worked out for the walls, gates and hall below
  std::vector<sim::GridPoint> postWalls_, postGates_;
  sim::GridPoint postHome_{-1, -1};
  AITicks postsTick_{-1000000};
  std::vector<std::uint8_t> postReach_;
  bool navalMap_ = false;
  AITicks tick_;
  AITicks lastRebalance_{-1000000};
  AITicks lastBehaviour_{-1000000};
  int nextId_ = 1;
  std::vector<ArmyGroup> groups_;
  std::vector<std::pair<std::string, AITicks>> wipedAt_;
  std::vector<sim::EntityId> newUnits_;
  double forwardRatio_ = 0.3;
  bool mainWiped_ = false;
  bool attacking_ = false;
  std::string threat_ = "none";
};

}  // namespace korvath::ai
