// BreathAttackSystem: a dragon's breath, a front that sweeps along a line and hurts each enemy it
// passes once.
//
// A breath starts on "breath-attack-start" {entityId, targetGridX, targetGridY} (or
// startBreathAttack): its source is the dragon's position plus one tile in x and y, its end the
// source plus length × the unit vector towards the target tile's centre, length = min(range + 1,
// 5) tiles (4 without a definition); damage is the combat damage (20 without combat); it lasts 20
// ticks; the sound "dragon_breath" and "breath-attack-vfx" go out. Each tick the front reaches
// progress × length; every hostile, non-invulnerable, living entity not hit before whose centre
// projects onto the axis between 0 and the front and lies within 0.75 tile of the axis takes
// max(1, damage − armour) (its health may go below 0), records the dragon as its attacker and gets
// the dragon's debuff (BREATH_DEBUFFS; refreshed when present).
//
// Promises: deterministic (ascending id; a breath aimed at its own source follows the dragon's
// facing, never NaN); candidates come from the spatial grid; outside values in the start event
// are checked; a dragon already breathing ignores another start.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr int BREATH_TICKS = 20;
inline constexpr double BREATH_MAX_TILES = 5;
inline constexpr double BREATH_DEFAULT_TILES = 4;
inline constexpr double BREATH_DEFAULT_DAMAGE = 20;
inline constexpr double BREATH_HALF_WIDTH_TILES = 0.75;

struct BreathDebuff {
  std::string_view unitTypeId;
  std::string_view element;
  std::string_view debuffId;
  std::string_view stat;
  double modifier = 0;
  int durationTicks = 0;
};

extern const std::array<BreathDebuff, 4> BREATH_DEBUFFS;
const BreathDebuff* breathDebuff(std::string_view unitTypeId);

class BreathAttackSystem : public System {
 public:
  explicit BreathAttackSystem(SimContext& ctx) : ctx_(ctx) {}
  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "BreathAttackSystem"; }

  bool startBreathAttack(Entity& dragon, int targetGridX, int targetGridY);

 private:
  void sweep(Entity& dragon);

  SimContext& ctx_;
  std::optional<ListenerHandle> listener_;
  std::vector<Entity*> scratch_;
  std::vector<std::uint32_t> nearby_;
};

}  // namespace korvath::sim
