// What a computer player's personality implies: the values derived from its traits (strategy
// label, strategy modifiers, the effective attack threshold, the army-group ratios, the
// composition weights and role caps of training) and the attack target strategies with their
// building priorities.
//
// Everything here is a pure function of its arguments, so a brain recomputes it whenever its
// traits change (phase shift, adaptation) and nothing is cached that could go stale.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_config.h"

namespace korvath::ai {

// "rush" (aggression >= 0.8), else "boom" (economy >= 0.8), else "defensive" (defensiveness >=
// 0.7), else "balanced". Reported only.
std::string personalityToStrategy(const AITraits& t);

struct StrategyModifiers {
  double attackThresholdMult = 1;
  double economyTimeoutMult = 1;
  double armyBuildTimeoutMult = 1;
  bool operator==(const StrategyModifiers&) const = default;
};
StrategyModifiers personalityToModifiers(const AITraits& t);

// round(attackThreshold x attackThresholdMult), halves upwards.
int effectiveAttackThreshold(int attackThreshold, const StrategyModifiers& m);

struct GroupRatios {
  double defense = 0;
  double harassment = 0;
  double patrol = 0;
  bool operator==(const GroupRatios&) const = default;
};
GroupRatios computeGroupRatios(const AITraits& t);

// The roles training weighs. Weights and caps are listed in this order.
enum class ArmyRole {
  MELEE,
  RANGED,
  HEAVY,
  SIEGE,
  CASTER,
  HEALER,
  FLYER,
  HEAVY_FLYER,
  AIR_FIGHTER,
  NAVAL_RANGED,
  NAVAL_HEAVY,
  NAVAL_STEALTH,
};
inline constexpr std::size_t ARMY_ROLE_COUNT = 12;
std::string_view armyRoleName(ArmyRole r);

// Per role; a role the rules give no weight or no cap (air fighters have no weight, naval roles
// no cap) answers -1.
struct RoleTable {
  std::array<double, ARMY_ROLE_COUNT> values{};
  double operator[](ArmyRole r) const { return values[static_cast<std::size_t>(r)]; }
  double& operator[](ArmyRole r) { return values[static_cast<std::size_t>(r)]; }
  bool operator==(const RoleTable&) const = default;
};
// The focus ("infantry", "ranged", "cavalry", "siege", "air"; "mixed" or anything else changes
// nothing) is applied first, the naval-map adjustments after it.
RoleTable getCompositionWeights(std::string_view focus, bool naval);
RoleTable getRoleCaps(std::string_view focus, bool naval);

// The eight attack target strategies in their fixed order.
const std::array<std::string_view, 8>& attackStrategyNames();
bool isAttackStrategy(std::string_view name);
// The priority of attacking `buildingId` under `strategy`: the "wall" value for ids containing
// "wall", the "path" value for ids containing "path", else the highest value among the strategy's
// keys contained in the id, at least 1 (also for an unknown strategy).
int buildingPriorityFor(std::string_view strategy, std::string_view buildingId);
// The strategies a personality prefers (empty for an unknown name).
const std::vector<std::string_view>& preferredStrategies(std::string_view personality);

// Everything derived from a live personality at once (for the brain and its checks).
struct DerivedPersonality {
  std::string strategy;
  StrategyModifiers modifiers;
  int effectiveAttackThreshold = 0;
  GroupRatios groupRatios;
  TargetingWeights targeting;
  RoleTable compositionWeights;
  RoleTable roleCaps;
};
DerivedPersonality derivePersonality(const AIPersonality& p, const AIConfig& config, bool navalMap);

}  // namespace korvath::ai
