// BroadsideSystem: warships whose spells include `naval_broadside` with auto-cast on fire a cone
// from the side that faces more enemies.
//
// A ship is checked on ticks where (entity id + tick) & 3 = 0, when the spell is off cooldown, no
// cone is winding up and its combat damage is above 0. Port and starboard are its facing angle
// ∓ π/2. Hostile entities within the role's range (centre to centre) that are not invulnerable,
// flying, invisible (unless revealed) or submerged count for a side when their bearing lies within
// the role's half angle of it. With none nothing happens; otherwise a cone (range bonus 0: the
// ship's combat range) winds up towards the side with more targets (port on a tie) with combat
// damage × the role's scale, and the spell goes on cooldown for the role's cooldown.
//
// Promises: deterministic (ascending id, deterministic arctangent, a stated tie rule), candidates
// come from the spatial grid, no allocation once warm except when a broadside starts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr std::string_view NAVAL_BROADSIDE_SPELL = "naval_broadside";

struct BroadsideConfig {
  std::string_view role;
  int cooldownTicks = 0;
  int windUpTicks = 0;
  double halfAngle = 0;
  double rangeTiles = 0;
  double damageScale = 1;
};

extern const std::array<BroadsideConfig, 2> BROADSIDE_CONFIG;
const BroadsideConfig* broadsideConfig(std::string_view role);

// The targets counted on each side.
struct BroadsideCount {
  int port = 0;
  int starboard = 0;
};

class BroadsideSystem : public System {
 public:
  explicit BroadsideSystem(SimContext& ctx) : ctx_(ctx) {}
  void update(double dt) override;
  std::string_view className() const override { return "BroadsideSystem"; }

  // The hostile targets on each side of the ship (what a check this tick would count).
  BroadsideCount countSides(const Entity& ship, const BroadsideConfig& cfg);

 private:
  void check(Entity& ship);

  SimContext& ctx_;
  std::vector<Entity*> scratch_;
  std::vector<std::uint32_t> nearby_;
};

}  // namespace korvath::sim
