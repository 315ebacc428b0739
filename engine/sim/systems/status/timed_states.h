// Stuns and invulnerability: the two timed states that other systems only read.
//
// StunSystem holds every stunned unit where it is — movement idle, no path, no attack target —
// and counts the stun down, removing it at 0. InvulnerabilitySystem counts invulnerability down
// and removes it at 0; an endless one (no remaining ticks) never ends.
//
// Promises: deterministic (ascending id, no random draws), no allocation once warm.
#pragma once

#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/system.h"

namespace korvath::sim {

class StunSystem : public System {
 public:
  void update(double dt) override;
  std::string_view className() const override { return "StunSystem"; }

 private:
  std::vector<Entity*> scratch_;
};

class InvulnerabilitySystem : public System {
 public:
  void update(double dt) override;
  std::string_view className() const override { return "InvulnerabilitySystem"; }

 private:
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
