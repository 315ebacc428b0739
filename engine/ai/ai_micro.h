// AIMicroManager: unit-by-unit combat moves of a computer player's committed units.
//
// It acts on every third call and on at most 10 units per pass (in ascending id, resuming after
// the last unit handled). Level 1: a unit below 25 % health with an enemy within 8 tiles retreats
// 5 tiles straight away from the nearest enemy (or to the given rally point) and stays in retreat
// until it is healthy again (at least 75 %). Level 2 adds kiting (a ranged unit whose attack is
// cooling down, at least 30 % of its interval left, steps 3 tiles away from the nearest enemy
// melee unit within its range + 2; then waits 20 passes), siege retreat (a siege unit moves 4
// tiles away from an enemy melee unit within 3 tiles, averaged with the rally point when given;
// then waits 30 passes) and focus fire (up to 5 units not in retreat, with the target within
// their range + 2, onto the enemy with the lowest positive health within 10 tiles of the
// committed units' centre).
//
// Enemies are found through the spatial grid; orders leave as AI order events.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

inline constexpr int MICRO_EVERY_NTH_CALL = 3;
inline constexpr int MICRO_UNITS_PER_PASS = 10;
inline constexpr int KITE_COOLDOWN_PASSES = 20;
inline constexpr int SIEGE_RETREAT_COOLDOWN_PASSES = 30;

class AIMicroManager {
 public:
  AIMicroManager(sim::SimContext& ctx, int playerId, int level) : ctx_(ctx), playerId_(playerId), level_(level) {}

  void run(const std::vector<sim::EntityId>& units, std::optional<sim::GridPoint> rally);
  int calls() const { return calls_; }
  bool isRetreating(sim::EntityId id) const;

 private:
  const sim::Entity* nearestEnemy(const sim::Entity& u, double radius, bool meleeOnly) const;
  void order(const char* event, const sim::Entity& u, sim::GridPoint p);
  void tickCooldowns();

  sim::SimContext& ctx_;
  int playerId_;
  int level_;
  int calls_ = 0;
  sim::EntityId resumeAfter_ = 0;
  std::vector<sim::EntityId> retreating_;
  std::vector<std::pair<sim::EntityId, int>> kiteCooldown_, siegeCooldown_;
};

}  // namespace korvath::ai
