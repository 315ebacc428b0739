/*
 * Turns traits into numbers by fixed linear formulas and thresholds. derivePersonality runs the
 * others in turn and holds no state.
 */
#include "ai/ai_personality.h"

#include <algorithm>

#include "sim/core/rounding.h"

namespace korvath::ai {

std::string personalityToStrategy(const AITraits& t) {
  if (t.aggression >= 0.8) return "rush";
  if (t.economy >= 0.8) return "boom";
  if (t.defensiveness >= 0.7) return "defensive";
  return "balanced";
}

StrategyModifiers personalityToModifiers(const AITraits& t) {
  StrategyModifiers m;
  // Aggression lowers the threshold and defensiveness raises it: with 0.9 and 0.2 this gives 1 -
  // 0.45 + 0.08 = 0.63.
  m.attackThresholdMult = 1 - 0.5 * t.aggression + 0.4 * t.defensiveness;
  m.economyTimeoutMult = 0.4 + 1.2 * t.economy;
  m.armyBuildTimeoutMult = 0.4 + 0.8 * (1 - t.aggression);
  return m;
}

int effectiveAttackThreshold(int attackThreshold, const StrategyModifiers& m) {
  return static_cast<int>(sim::detRound(attackThreshold * m.attackThresholdMult));
}

GroupRatios computeGroupRatios(const AITraits& t) {
  GroupRatios g;
  g.defense = 0.1 + 0.2 * t.defensiveness;
  // A step, not a slope: exactly 0.5 still gets the smaller share.
  g.harassment = t.aggression > 0.5 ? 0.1 : 0.05;
  g.patrol = 0.15 + 0.1 * t.exploration;
  return g;
}

DerivedPersonality derivePersonality(const AIPersonality& p, const AIConfig& config) {
  DerivedPersonality d;
  d.strategy = personalityToStrategy(p.traits);
  d.modifiers = personalityToModifiers(p.traits);
  // Uses d.modifiers, so it must follow the line that fills them.
  d.effectiveAttackThreshold = effectiveAttackThreshold(config.attackThreshold, d.modifiers);
  d.groupRatios = computeGroupRatios(p.traits);
  d.targeting = getTargetingWeights(p);
  return d;
}

}  // namespace korvath::ai
