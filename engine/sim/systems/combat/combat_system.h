// CombatSystem: how units and buildings choose targets, chase them, strike in melee or launch
// projectiles, how struck units react, and the fortress weapons.
//
// Tick: counter, flyer approach claims cleared, the approach planner's tick begun, at most 4
// deferred order resumes; then every entity with position, combat, owner and health in id order
// (skipping the dead, the stunned, buildings frozen with attack halted, units on a bombing run
// and dormant creeps): cooldown, target check (every tick: alive and on the map; on its
// staggered tick, (tick + id) mod 4 = 0: visible, hostile, reachable by the weapon), acquisition
// on (tick + id) mod 8 = 0, then attack in range or chase out of range. Fortresses last.
//
// Promises: deterministic — entities in ascending id, candidates from the spatial grid in
// ascending id with ties to the lower id, random draws (crits, cluster scatter) only from the
// match's generator in a fixed order; attack cadence comes from subtracting dt from a binary64
// cooldown, never from tick counts. Area searches always go through the spatial grid. Invalid
// or stale references (dead targets, ids from events) are dropped, never followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/core/event_bus.h"
#include "sim/core/ordered_containers.h"
#include "sim/core/system.h"
#include "sim/systems/combat/combat_rules.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr int COMBAT_VALIDATE_STAGGER = 4;
inline constexpr int COMBAT_ACQUIRE_STAGGER = 8;
inline constexpr int COMBAT_RESUMES_PER_TICK = 4;
inline constexpr int COMBAT_CHASE_REPATH_TICKS = 20;
inline constexpr int COMBAT_CHASE_FAIL_WAIT = -60;
inline constexpr int COMBAT_CHASE_FAILS_TO_GIVE_UP = 2;
inline constexpr int COMBAT_UNREACHABLE_TICKS = 100;
inline constexpr int COMBAT_KITE_SHOTS = 20;
inline constexpr int COMBAT_FLEE_TILES = 8;
inline constexpr int COMBAT_STUN_TICKS = 10;
inline constexpr int COMBAT_STUN_COOLDOWN_TICKS = 100;
inline constexpr int COMBAT_SURFACE_TICKS = 60;
inline constexpr int COMBAT_IN_COMBAT_TICKS = 100;
inline constexpr int COMBAT_CLUSTER_BOMBLETS = 3;
inline constexpr int COMBAT_CLUSTER_REDRAWS = 20;
// Sound throttles in ticks (200, 220 and 260 ms).
inline constexpr int COMBAT_FIRE_SOUND_TICKS = 4;
inline constexpr int COMBAT_IMPACT_SOUND_TICKS = 5;
inline constexpr int COMBAT_ATTACK_SOUND_TICKS = 6;

// What one launch puts in flight (the fortress and unit shots share it).
struct LaunchSpec {
  std::string_view projectileType = "bolt";
  double damage = 0;
  double speed = 10;
  double aoeRadius = 0;
  std::string_view damageType = "pierce";
  const std::vector<BonusElement>* bonusElements = nullptr;
  double pierceFraction = 0;
  bool isCrit = false;
  bool applyPoison = false;
  double pillageGold = 0;
  // Added to the target's pending damage now and taken off exactly when the projectile resolves.
  double pendingDamage = 0;
  // Ground-targeted bomblets fly to this tile.
  bool groundTargeted = false;
  int groundX = 0, groundY = 0;
};

class CombatSystem : public System {
 public:
  explicit CombatSystem(SimContext& ctx);

  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "CombatSystem"; }

  std::int64_t tick() const { return tick_; }
  // Damage in flight towards a target (0 when none).
  double pendingDamage(EntityId target) const;

  // Target search (`findTarget`) within radius R, and the building search; exposed for tests
  // and the computer opponents.
  Entity* findTarget(Entity& searcher, double radius);
  Entity* findBuildingTarget(Entity& searcher, double radius);

  struct Counters {
    std::int64_t spatialQueries = 0;
    std::int64_t candidatesExamined = 0;
    std::int64_t attacks = 0;
    std::int64_t projectilesLaunched = 0;
  };
  const Counters& counters() const { return counters_; }
  void resetCounters() { counters_ = Counters{}; }

 private:
  struct Attacker {
    Entity* e = nullptr;
    Position* pos = nullptr;
    Combat* combat = nullptr;
    Owner* owner = nullptr;
    Movement* mv = nullptr;
    const rules::UnitDef* def = nullptr;
    CombatBox box;
    bool possessed = false;
    bool holding = false;
  };

  void unitStep(Entity& e, double dt);
  Entity* currentTarget(Attacker& a);
  void clearTarget(Attacker& a, bool clearForced);
  Entity* acquire(Attacker& a);
  void engage(Attacker& a, Entity& target);
  void attack(Attacker& a, Entity& target);
  bool rangedAttack(Attacker& a, Entity& target);
  void meleeAttack(Attacker& a, Entity& target);
  void afterMeleeHit(Attacker& a, Entity& target, double dealt, bool crit);
  void reactToMelee(Attacker& a, Entity& target);
  bool tryKite(Attacker& a);
  void chase(Attacker& a, Entity& target);
  bool chaseFlyer(Attacker& a, Entity& target, const CombatBox& box);
  void fortressStep(Entity& f, double dt);

  // Shared pieces.
  bool hostile(int a, int b) const;
  bool allied(int a, int b) const;
  bool canHitTarget(const Attacker& a, const Entity& target) const;
  bool hasUpgrade(int playerId, std::string_view upgrade) const;
  bool hasRaceUpgrade(const Attacker& a, std::string_view suffix) const;
  double buffStat(const Entity& e, const char* stat) const;
  double rawDamage(const Attacker& a, const Entity& target) const;
  Entity& launch(Entity& source, int sourcePlayer, Entity* target, const LaunchSpec& shot);
  void addPending(EntityId target, double amount);
  void subtractPending(EntityId target, double amount);
  void emitEntityAttacked(const Entity& target, EntityId attacker, int attackerPlayer);
  void playSound(std::string_view id, const Entity& at);
  bool throttle(std::unordered_map<std::string, std::int64_t>& table, const std::string& key, int ticks);
  void face(Attacker& a, const Entity& target);
  bool pathTo(Entity& unit, int x, int y);
  bool flee(Entity& unit, const Entity& attacker);
  void requestResume(EntityId id);
  void runResumes();
  void resumeOrder(Entity& unit);
  void onEntityAttacked(const EventPayload& p);
  void onProjectileResolved(const EventPayload& p);
  void onEntityDied(const EventPayload& p);
  void onPillageGold(const EventPayload& p);
  Entity* entityFromPayload(const EventPayload& p, const char* key) const;

  SimContext& ctx_;
  std::int64_t tick_ = 0;
  Counters counters_;
  // Damage in flight per target; looked up, never walked.
  std::unordered_map<EntityId, double> pending_;
  // The tick from which each brawler may stun again; looked up, never walked.
  std::unordered_map<EntityId, std::int64_t> stunReadyTick_;
  // The target an entity without movement (a tower) is engaged with; looked up, never walked.
  std::unordered_map<EntityId, EntityId> engaged_;
  // Sound throttles: the tick a key may sound again; looked up, never walked.
  std::unordered_map<std::string, std::int64_t> fireSoundReady_;
  std::unordered_map<std::string, std::int64_t> impactSoundReady_;
  std::unordered_map<std::string, std::int64_t> attackSoundReady_;
  struct FlyerClaim {
    EntityId target;
    int x, y;
  };
  std::vector<FlyerClaim> flyerClaims_;
  OrderedSet<EntityId> resumeQueue_;
  std::vector<ListenerHandle> listeners_;
  std::vector<std::string> listenerNames_;
  // Scratch reused every tick.
  std::vector<Entity*> fighters_;
  std::vector<Entity*> fortresses_;
  std::vector<std::uint32_t> nearby_;
  std::vector<EntityId> resumeNow_;
  struct FortressTarget {
    Entity* e;
    double dist;
  };
  std::vector<FortressTarget> fortressTargets_;
  std::vector<EntityId> fortressUsed_;
  std::string keyScratch_;
  // A special attack's own cooldown for the attack under way (0: the attack rate's).
  double cooldownOverride_ = 0;
};

}  // namespace korvath::sim
