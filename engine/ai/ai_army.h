// AIArmyManager: the military of one computer player — what it trains, where new units gather,
// when and how it attacks, when it gives up an attack, how it defends its base and harasses.
//
// The brain drives it: it passes the AI tick (setTick) before anything else on every think, then
// calls the operations its current state asks for. Decisions leave as AI order events
// ("ai-command-attack-move", "ai-command-attack-entity", "ai-command-move", "ai-command-issue")
// and request events ("request-train"); the manager writes nothing in the world itself.
//
// Events of its own: "ai-attack-launched" (playerId, tick, armySize, tacticalPlan,
// attackStrategy) when an attack starts, "ai-retreat" (playerId, tick, unitsRemaining,
// startedWith) when one is given up.
//
// Deterministic: units are walked in ascending id, every random draw comes from the match's
// generator at the points named on the functions below, and nothing reads the fog of war —
// what the player sees is worked out from its own and its allies' sight (ai_threat.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_patrols.h"
#include "ai/ai_ticks.h"
#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {
struct Command;
}

namespace korvath::ai {

class AIThreatMap;
class AIMicroManager;
class AIGroupManager;
class AISpellView;

inline constexpr AITicks CASTER_INTERVAL{30};
inline constexpr AITicks TACTICAL_ORDER_INTERVAL{100};
inline constexpr AITicks DIRECT_TARGET_INTERVAL{30};
inline constexpr AITicks RALLY_ENFORCE_PERIOD{100};
inline constexpr AITicks RALLY_ENFORCE_PHASE{50};
inline constexpr AITicks EXTRA_PRODUCTION_INTERVAL{200};
inline constexpr AITicks RECENT_ATTACK_WINDOW{60};
inline constexpr AITicks RECENT_ATTACK_MEMORY{100};
inline constexpr AITicks PATH_FAILURE_MEMORY{600};
inline constexpr double RETREAT_FRACTION = 0.3;
inline constexpr int RALLY_DISTANCE = 18;
inline constexpr int MAP_EDGE_MARGIN = 2;

// Values of the army's own rules, read strictly from rules/data/ai_army.json (compiled in).
struct AIArmyRules {
  // Training adds to a building's queue only while it holds fewer entries than this: what is
  // queued is paid for at once, and a deep queue in one building locks the stock away while the
  // other buildings stand idle.
  int trainingQueueDepth = 2;
};
const AIArmyRules& aiArmyRules();

// Values of the attack's river crossings and sub-targets, read strictly from
// rules/data/ai_assault.json (compiled in).
struct AIAssaultRules {
  // Walkable tiles within this distance of a bridge location count as the bridge: with them cut
  // out, the land either side of it falls apart.
  int bridgeCutRadius = 6;
  // The army gathers this far short of the bridge's near end before it crosses.
  int bridgeStageDistance = 5;
  // It crosses once this share of it stands within 4 tiles of the gathering point, or after
  // bridgeGatherTicks.
  double bridgeGatherShare = 0.6;
  int bridgeGatherTicks = 200;
  // Sub-targets of several combat groups lie at least this far apart; the side points step by it.
  int subTargetSpacing = 6;
  // Enemy buildings within this distance of the target may be a group's sub-target.
  int subTargetRadius = 30;
  // An attacking main army above this size goes in several combat groups (0: always one).
  int combatGroupSize = 12;
};
const AIAssaultRules& aiAssaultRules();

// The sub-targets of `count` combat groups: the target first, then the enemy building (of
// `buildings`, centres) farthest from those chosen so far while at least `spacing` tiles from
// each (the first in list order on ties), then points `spacing`, `spacing`, 2 x `spacing`,
// 2 x `spacing`, ... tiles to alternating sides of the target across the way f from `home` (the
// first on the side (-f.y, f.x)), each on the first tile `walkable` accepts on rings 0 to 4.
std::vector<sim::GridPoint> attackSubTargets(sim::GridPoint target, sim::GridPoint home,
                                             const std::vector<sim::GridPoint>& buildings, int count, int spacing,
                                             const std::function<bool(int, int)>& walkable);

// ------------------------------------------------------------------ classification

enum class ArmyRole { MELEE, RANGED, HEAVY, SIEGE, CASTER, FLYER, NAVAL, TRANSPORT };
inline constexpr int ARMY_ROLE_COUNT = 8;
std::string_view armyRoleName(ArmyRole r);

// The definition role of a unit ("melee", "heavy_flyer", ...); a hero's is its base unit's.
std::string unitRoleOf(const sim::Entity& e);
// Transports, naval, flyers, then by role: siege; caster and healer; heavy and heavy_flyer;
// ranged (combat marked ranged); melee.
ArmyRole classifyUnit(const sim::Entity& e);
// The wall post a unit of this role takes in defence; none for flyers, ships and transports.
std::optional<PostKind> postKindOf(ArmyRole role);
bool isGroundCombatRole(ArmyRole r);  // melee, ranged, heavy, siege

struct ArmyComposition {
  std::array<std::vector<sim::EntityId>, ARMY_ROLE_COUNT> byRole;
  const std::vector<sim::EntityId>& of(ArmyRole r) const { return byRole[static_cast<int>(r)]; }
  int count(ArmyRole r) const { return static_cast<int>(of(r).size()); }
  int total() const;
};
// The player's military units (own, with combat, not workers, buildings or traders, not parked
// at a negative position), by role, ascending id.
ArmyComposition classifyArmy(const sim::SimContext& ctx, int playerId);
std::vector<sim::Entity*> militaryUnits(const sim::SimContext& ctx, int playerId);

// ------------------------------------------------------------------ decisions without a world

// Composition weights and role caps by definition role for a composition focus, with the naval
// adjustments on naval maps applied after the focus.
double compositionWeight(std::string_view role, std::string_view focus, bool naval);
double roleCap(std::string_view role, std::string_view focus, bool naval);

struct PlanInputs {
  int melee = 0, ranged = 0, heavy = 0, siege = 0, flyers = 0, naval = 0, total = 0;
  std::string focus;    // composition focus of the personality
  std::string pattern;  // attack pattern of the personality
  double aggression = 0.5;
};
PlanInputs planInputsOf(const ArmyComposition& army, const AIPersonality* personality);
// "air_raid", "raid_and_hold", "combined_arms", "siege_push", "ground_push" or "full_assault";
// draws from `random` only where a rule's earlier conditions hold.
std::string chooseTacticalPlan(const PlanInputs& in, sim::GameRandom& random);
// "direct", "flank", "pincer" or "weak_point"; easy never draws, the others draw once.
std::string chooseApproach(std::string_view difficulty, bool hasThreatMap, bool multiVector, int armySize,
                           sim::GameRandom& random);

inline constexpr std::array<std::string_view, 8> ATTACK_STRATEGIES = {
    "economy_raid", "military_crush", "population_strangle", "air_denial",
    "naval_denial", "tech_denial",    "decapitate",          "raze_all"};
bool isAttackStrategy(std::string_view name);
// The personality's preferred strategies (empty for an unknown name).
const std::vector<std::string_view>& preferredStrategies(std::string_view personality);
// A building's priority under a strategy (at least 1 unless the table says 0: walls and paths).
int buildingPriority(std::string_view strategy, std::string_view buildingTypeId);

struct StrategyInputs {
  std::string personality;
  std::string difficulty;
  std::string mapType;
  int flyers = 0, naval = 0, siege = 0, heavy = 0, total = 0;
  // The enemy's buildings as the player knows them.
  bool enemyAir = false, enemyNaval = false, enemyTech = false;
  int enemyFarms = 0;
};
// One draw picks by weight in table order; "raze_all" when every weight is 0.
std::string chooseAttackTargetStrategy(const StrategyInputs& in, sim::GameRandom& random);

// Where a retreating unit goes: the rally point offset by ((id mod 5) - 2) x 2 and
// (floor(id / 5) mod 5 - 2) x 2 tiles, clamped 2 tiles inside the map; when that tile is not
// walkable, the first walkable tile on rings 1..3 around it (rows top to bottom), else the rally
// point itself.
sim::GridPoint retreatPoint(const sim::SimContext& ctx, sim::GridPoint rally, sim::EntityId id);
// The rally offset alone, before clamping.
sim::GridPoint retreatOffset(sim::EntityId id);

// ------------------------------------------------------------------ naval

// A transport crossing with land units: gather at shore points near the embarkation origin
// ("staging"), board when 60 % of the units stand at their points or after 200 ticks
// ("loading"), cross to the landing shore ("crossing"), unload ("landing"), go back and rest 100
// ticks ("cooldown").
struct InvasionWave {
  std::string phase = "staging";
  AITicks phaseStart;
  std::vector<sim::EntityId> transportIds;
  std::vector<sim::EntityId> unitIds;
  sim::GridPoint landingTarget;
  sim::GridPoint embarkOrigin;
  sim::GridPoint embarkWater;   // where the transports wait
  sim::GridPoint landingWater;  // where they unload
  int wave = 0;
  // Cooldown: the transports are back at the embarkation water; the rest is counted from then.
  bool returned = false;
};
inline constexpr AITicks WAVE_LOADING_TIMEOUT{200};
inline constexpr AITicks WAVE_COOLDOWN{100};
inline constexpr int UNLIMITED_GROUND_CAP = -1;

// Naval combat cap by the size of the water body nearest the town hall (counted up to 500):
// below 30 tiles 0, below 80 2, below 200 3, else 5; times max(1, navalCapMult).
int navalCapForWaterBody(int waterTiles, double navalCapMult);
// Ground cap on naval maps by the tiles reachable on foot from the town hall (counted up to
// 1500): below 250 12, below 700 24, below 1500 40, else unlimited; times groundCapMult, at least 4.
int groundCapForLand(int reachableTiles, double groundCapMult);

// ------------------------------------------------------------------ the manager

class AIArmyManager {
 public:
  AIArmyManager(sim::SimContext& ctx, int playerId, const AIConfig& config);
  ~AIArmyManager();
  AIArmyManager(const AIArmyManager&) = delete;
  AIArmyManager& operator=(const AIArmyManager&) = delete;

  // --- called by the brain
  // First in every think. On the first call every production building gets the rally point;
  // afterwards rally points are re-enforced on the first call at or after each tick 100k + 50,
  // so a player whose think ticks never land on such a tick re-enforces them too. Units trained
  // since the last call are routed here.
  void setTick(AITicks tick);
  void trainUnits();
  void buildAdditionalProductionIfNeeded();
  void manageCasters();
  void harassIfReady();
  void attack();
  void defend();
  void resetAttack();
  int getArmySize() const;
  bool isBaseUnderAttack() const;
  bool hasSignificantPathFailures() const;
  void respondToThreats();
  void clearCritters();
  void enforceExclusionZone();
  void manageNavalPatrol();
  void manageGroundPatrol();
  void positionDefensiveUnits(const std::vector<sim::GridPoint>& walls, const std::vector<sim::GridPoint>& gates,
                              const std::vector<sim::GridPoint>& towers);
  void pickHeroAbilities(sim::EntityId hero);
  void pickHeroStatPoints(sim::EntityId hero);
  // One of ATTACK_STRATEGIES; anything else is ignored.
  void setAttackTargetStrategy(std::string_view name);
  // Where the running attack is aimed (none without one).
  std::optional<sim::GridPoint> getAttackFocus() const;
  int getNavalTransportGoldReserve() const;

  // --- set by the brain
  void setEnemy(int playerId) { enemy_ = playerId; }
  void setKnownEnemyBase(std::optional<sim::GridPoint> p) { knownEnemyBase_ = p; }
  void setThreatMap(AIThreatMap* m) { threatMap_ = m; }
  void setMicroManager(AIMicroManager* m) { micro_ = m; }
  void setGroupManager(AIGroupManager* m) { groups_ = m; }
  // What the casters may cast (null: their own spell copies, ai_casters.h).
  void setSpellView(const AISpellView* v) { spellView_ = v; }
  void setBridges(std::vector<sim::GridPoint> bridges) { bridges_ = std::move(bridges); }
  // The brain's live personality (kept by pointer: trait changes are seen at once); may be null.
  void setPersonality(const AIPersonality* p) { personality_ = p; }
  void setSpendingFreeze(bool on) { spendingFrozen_ = on; }
  void setWaterNearBase(bool on) { waterNearBase_ = on; }
  void setMapType(std::string mapType) { mapType_ = std::move(mapType); }
  // Gold the economy keeps for tech buildings; training never spends below it.
  void setTechGoldReserve(int gold) { techGoldReserve_ = gold; }
  // The gold training keeps back: the tech-building and the naval-transport reserves.
  int goldReserve() const { return techGoldReserve_ + getNavalTransportGoldReserve(); }

  // --- read back (brain, traces, tests)
  AITicks tick() const { return tick_; }
  int attackArmySize() const { return attackArmySize_; }
  bool attackRunning() const { return attackArmySize_ > 0; }
  AITicks lastAttackTick() const { return lastAttackTick_; }
  const std::string& tacticalPlan() const { return plan_; }
  const std::string& approach() const { return approach_; }
  const std::string& attackTargetStrategy() const { return strategy_; }
  std::optional<sim::GridPoint> flankWaypoint() const { return flank_; }
  // Computed once from the town hall and the map, then cached.
  std::optional<sim::GridPoint> rallyPoint();
  // Ticks at which rally points were (re-)enforced, oldest first (the last 16).
  const std::vector<AITicks>& rallyEnforcements() const { return rallyEnforced_; }
  const std::vector<std::pair<std::string, std::int64_t>>& trainCounts() const { return trainCounts_; }
  // Cached after the first call (0 / UNLIMITED_GROUND_CAP without a town hall).
  int navalCombatCap();
  int groundCap();
  const std::vector<InvasionWave>& invasionWaves() const { return waves_; }
  // The bridge the army is crossing by (none when no crossing is under way).
  std::optional<sim::GridPoint> bridgeInUse() const;
  // Where the army's staging point before the bridge lies, and whether it is crossing yet.
  std::optional<sim::GridPoint> bridgeStagingPoint() const;
  bool crossingBridge() const;
  // The sub-targets of the last orders to several combat groups (empty: one group).
  const std::vector<sim::GridPoint>& subTargets() const { return subTargets_; }
  // Critter hunts, chases out of the exclusion zone, patrol routes and wall posts.
  const GuardState& guardState() const { return guard_; }
  // The wall post a unit holds (none without one).
  std::optional<WallPost> wallPostOf(sim::EntityId id) const;

 private:
  struct RecentAttack {
    sim::EntityId victim = 0;
    sim::EntityId attacker = 0;
    AITicks tick;
    sim::GridPoint at;
    bool building = false;
    bool worker = false;
  };

  sim::EventBus& bus() const;
  sim::GameRandom& rng() const;
  const sim::Entity* townHall() const;
  std::optional<sim::GridPoint> townHallTile() const;
  bool isNavalMap() const;

  void enforceRallyPoints();
  void routeNewUnits();
  void routeNewUnit(sim::Entity& unit);

  // Training helpers.
  struct Candidate {
    std::string unitId;
    std::string role;
    std::string building;
  };
  std::vector<Candidate> trainingCandidates() const;
  bool trainFrom(const Candidate& c, bool ignoreReserves);
  std::int64_t timesTrained(std::string_view unitId) const;
  void countTrained(std::string_view unitId);
  void trainHeroes();

  // Attack helpers.
  void launchAttack(const ArmyComposition& army);
  std::optional<sim::GridPoint> chooseTarget() const;
  void issueAttackOrders(const ArmyComposition& army, sim::GridPoint target);
  void assignDirectTargets(const ArmyComposition& army, sim::GridPoint target);
  void retreat(const ArmyComposition& army);
  std::optional<sim::GridPoint> computeFlank(sim::GridPoint from, sim::GridPoint target);
  std::optional<sim::GridPoint> walkableNear(sim::GridPoint p, int rings) const;
  void planApproach(const ArmyComposition& army);
  std::optional<sim::GridPoint> enemyTownHallTile() const;
  StrategyInputs strategyInputs(const ArmyComposition& army) const;

  // Naval.
  bool transportNeeded(sim::GridPoint target);
  void runTransportAttack(const ArmyComposition& army, sim::GridPoint target);
  void updateWaves(sim::GridPoint target);
  std::optional<sim::GridPoint> shoreNear(sim::GridPoint p, bool waterSide) const;
  void navalTrace(const std::string& reason, const nlohmann::json& details);
  void issue(const sim::Command& c);

  // Assault (ai_army_assault.cpp): naval units, river crossings by bridge, combat groups, the
  // plans of a transport attack.
  struct BridgeCrossing {
    sim::GridPoint bridge, nearEnd, farEnd, stage;
    int nearLabel = 0, farLabel = 0;
    std::vector<sim::EntityId> units;  // those before the river at the last orders
    bool crossing = false;
    AITicks since;
  };
  void sendNavalUnits(const ArmyComposition& army, sim::GridPoint target);
  // Soldiers that boarded a transport of their own accord (an attack order on a target across
  // the water asks for one) are set down again where it stands, unless a wave carries them.
  void unloadStrayCargo();
  sim::GridPoint retargetOnOwnLand(sim::GridPoint target) const;
  const std::vector<std::int32_t>& bridgeCutLabels();
  int cutLabelNear(sim::GridPoint p);
  std::optional<BridgeCrossing> planBridgeCrossing(sim::GridPoint from, int nearLabel, int farLabel, sim::GridPoint target);
  // Gives the land units that still need the bridge their orders and takes them out of `army`.
  void runBridgeAttack(ArmyComposition& army, sim::GridPoint target);
  // With two or more combat groups each runs the plan on its own sub-target; false otherwise.
  bool issueCombatGroupOrders(const ArmyComposition& army, sim::GridPoint target);
  // Land units on the target's land (and flyers) in a transport attack.
  void runLandedPlan(const ArmyComposition& ashore, sim::GridPoint target);
  bool headingTo(const sim::Entity& unit, sim::GridPoint p) const;
  void navalAttackMove(const sim::Entity& unit, sim::GridPoint p);

  // Orders.
  void attackMove(const sim::Entity& unit, sim::GridPoint p);
  void moveTo(const sim::Entity& unit, sim::GridPoint p);
  void attackEntity(const sim::Entity& unit, sim::EntityId target);

  bool walkable(int x, int y) const;
  sim::GridPoint clampInside(sim::GridPoint p) const;
  bool isHostileTo(int otherPlayer) const;
  bool isVisibleEnemy(const sim::Entity& e) const;
  void onEntityAttacked(const sim::EventPayload& p);
  void onUnitTrained(const sim::EventPayload& p);
  void onCommandError(const sim::EventPayload& p);
  void forgetOldAttacks();

  // Home duties (ai_army_patrols.cpp).
  bool guardBusy(sim::EntityId id) const;
  bool isChased(sim::EntityId target) const;
  void startChase(const sim::Entity& target, bool critter, int count);
  void runChases(sim::GridPoint home);

  sim::SimContext& ctx_;
  int playerId_;
  const AIConfig& config_;
  int enemy_ = -1;
  std::string mapType_ = "standard";
  const AIPersonality* personality_ = nullptr;
  AIThreatMap* threatMap_ = nullptr;
  AIMicroManager* micro_ = nullptr;
  AIGroupManager* groups_ = nullptr;
  const AISpellView* spellView_ = nullptr;
  std::vector<sim::GridPoint> bridges_;
  std::optional<sim::GridPoint> knownEnemyBase_;
  bool spendingFrozen_ = false;
  bool waterNearBase_ = false;
  int techGoldReserve_ = 0;

  AITicks tick_;
  bool firstTick_ = true;
  AITicks nextRallyEnforce_;
  std::vector<AITicks> rallyEnforced_;
  std::optional<sim::GridPoint> rally_;
  bool rallyComputed_ = false;

  int attackArmySize_ = 0;
  AITicks lastAttackTick_{-1000000};
  AITicks lastHarassTick_{-1000000};
  AITicks lastCasterTick_{-1000000};
  AITicks lastTacticalTick_{-1000000};
  AITicks lastDirectTick_{-1000000};
  AITicks lastExtraProductionTick_{-1000000};
  std::int64_t rotation_ = 0;
  std::vector<std::pair<std::string, std::int64_t>> trainCounts_;
  std::vector<sim::EntityId> attackers_;
  std::vector<sim::EntityId> harassSquad_;
  std::vector<sim::EntityId> pendingNew_;
  std::vector<RecentAttack> recentAttacks_;
  std::vector<sim::EntityId> pathFailedUnits_;
  int pathFailures_ = 0;
  AITicks lastPathFailureTick_{-1000000};
  std::string plan_;
  std::string approach_ = "direct";
  std::string strategy_;
  bool strategyForced_ = false;
  std::optional<sim::GridPoint> flank_;
  // The weak point held nothing to attack once the army stood there: aim at the base instead.
  bool weakPointSpent_ = false;
  // Pincer flanking groups: each unit's own waypoint; weak point: the two points and the halves.
  std::vector<std::pair<sim::EntityId, sim::GridPoint>> via_;
  std::vector<sim::GridPoint> weakTargets_;
  std::vector<sim::EntityId> secondHalf_;
  std::vector<sim::EntityId> flankPassed_;
  std::vector<sim::EntityId> flankOrdered_;
  std::optional<sim::GridPoint> focus_;
  std::vector<std::pair<sim::EntityId, sim::EntityId>> directTargets_;  // unit -> target
  std::optional<int> navalCap_, groundCap_;
  std::vector<InvasionWave> waves_;
  int waveCount_ = 0;
  std::string lastNavalTrace_;
  std::optional<BridgeCrossing> bridgeCrossing_;
  std::vector<std::int32_t> cutLabels_;
  std::int64_t cutVersion_ = -1;
  std::vector<sim::GridPoint> cutBridges_;
  std::vector<sim::GridPoint> subTargets_;
  std::vector<std::pair<std::string, sim::ListenerHandle>> handles_;
  GuardState guard_;
};

}  // namespace korvath::ai
