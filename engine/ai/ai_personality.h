// What a computer player's personality implies for its brain: the values derived from its traits
// (strategy label, strategy modifiers, the effective attack threshold, the army-group ratios, the
// targeting weights). The composition weights, role caps and attack target strategies the army
// trains and attacks by are with the army manager (ai_army.h).
//
// Everything here is a pure function of its arguments, so a brain recomputes it whenever its
// traits change (phase shift, adaptation) and nothing is cached that could go stale.
#pragma once

#include <string>
#include <string_view>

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

// Everything derived from a live personality at once (for the brain and its checks).
struct DerivedPersonality {
  std::string strategy;
  StrategyModifiers modifiers;
  int effectiveAttackThreshold = 0;
  GroupRatios groupRatios;
  TargetingWeights targeting;
};
DerivedPersonality derivePersonality(const AIPersonality& p, const AIConfig& config);

}  // namespace korvath::ai
