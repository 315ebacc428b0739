// Burning buildings: once a second a badly damaged building loses hit points to fire.
//
// Every 20th tick of the system, each complete building other than walls and paths whose health
// is above 0 and below BURN_LIGHT_THRESHOLD of its maximum loses BURN_DAMAGE_LIGHT, or
// BURN_DAMAGE_HEAVY below BURN_HEAVY_THRESHOLD (never below 0), shown as a fire damage-over-time
// number. Nobody is credited with the damage: the last attacker stays as it was.
//
// Promises: deterministic (ascending id), no allocation once warm except the emitted events.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/system.h"

namespace korvath::sim {

inline constexpr int BURN_INTERVAL_TICKS = 20;

class BurnSystem : public System {
 public:
  void update(double dt) override;
  std::string_view className() const override { return "BurnSystem"; }

  // The hit points a building of this health loses to one burn (0: it does not burn).
  static int burnDamage(double current, double max);

 private:
  std::int64_t ticks_ = 0;
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
