// The remains of the dead: rubble where buildings stood and corpses where units fell. Both decay
// by the match's decay speed each tick and are capped in number.
//
// RubbleSystem: every rubble entity loses the decay speed from its timer and is destroyed at 0 or
// below; if more than MAX_RUBBLE remain, those with the least time left go (equal times: the
// lower id first) until MAX_RUBBLE remain. CorpseSystem does the same for corpses (hero corpses
// excepted) with MAX_CORPSES.
//
// The decay speed is a setting of the match (its configuration, which the state hash covers),
// read through the pointer the match hands in; every peer therefore decays at the same speed.
//
// Promises: deterministic (ascending id, a stated tie-break), no allocation once warm.
#pragma once

#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/system.h"

namespace korvath::sim {

class RubbleSystem : public System {
 public:
  // `decaySpeed` (the match's setting) must outlive the system; null decays at speed 1.
  explicit RubbleSystem(const double* decaySpeed = nullptr) : decaySpeed_(decaySpeed) {}
  void update(double dt) override;
  std::string_view className() const override { return "RubbleSystem"; }

 private:
  const double* decaySpeed_;
  std::vector<Entity*> scratch_;
};

class CorpseSystem : public System {
 public:
  explicit CorpseSystem(const double* decaySpeed = nullptr) : decaySpeed_(decaySpeed) {}
  void update(double dt) override;
  std::string_view className() const override { return "CorpseSystem"; }

 private:
  const double* decaySpeed_;
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
