// ConeAttackSystem: telegraphed blasts that some siege units fire instead of a shot, and the
// broadsides of warships (which start a cone of their own).
//
// A blast starts on "cone-attack-start" {entityId, targetGridX, targetGridY} (or startConeAttack)
// for a unit of CONE_ATTACK_CONFIG: its source is the unit's footprint centre, its axis points at
// the target tile's centre, its length is combat range + the range bonus, and damage, damage
// type, bonus elements and air ability are copied from the combat record (no buff bonuses); the
// wind-up sound and "cone-telegraph-vfx" go out. When the wind-up has run out the cone fires:
// every entity within length + 4 tiles (a spatial-grid search around the source tile) with
// position and health — not the unit itself, not invulnerable, not a flyer unless air can be hit,
// not owned by a player that is not hostile (ownerless entities can be hit), not a hidden worker,
// not already dead — is hit when the centre of any of its footprint tiles lies in the cone
// (pointInCone). A hit is resolved by resolveDamage, stacks the elements (the base type only for
// heroes), shows a damage number and emits "entity-attacked" and a small impact; then the fire
// sound, a screen shake (2, 5 ticks) and "cone-blast-vfx".
//
// Promises: deterministic (ascending id; the axis from the deterministic arctangent, the unit's
// facing when the target is its own centre); outside values in the start event are checked; a
// unit already winding up a blast ignores another start. No allocation once warm except events.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

struct ConeAttackConfig {
  std::string_view unitTypeId;
  int windUpTicks = 0;
  double halfAngle = 0;
  double rangeBonusTiles = 0;
  std::string_view windUpSound;
  std::string_view fireSound;
};

extern const std::array<ConeAttackConfig, 2> CONE_ATTACK_CONFIG;
// The row of a unit type; null for types that fire ordinary shots.
const ConeAttackConfig* coneAttackConfig(std::string_view unitTypeId);

// A cone ready to wind up.
struct ConeSpec {
  double angle = 0;
  double halfAngle = 0;
  double lengthTiles = 0;
  double damage = 0;
  int windUpTicks = 0;
  std::string_view windUpSound;
  std::string_view fireSound;
};

// Puts a cone on the unit (source = its footprint centre; type, bonus elements, air ability and
// owner from its records) and emits the wind-up sound and "cone-telegraph-vfx". False when the
// unit already winds one up or lacks position or combat.
bool beginCone(Entity& unit, const ConeSpec& shot);

class ConeAttackSystem : public System {
 public:
  explicit ConeAttackSystem(SimContext& ctx) : ctx_(ctx) {}
  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "ConeAttackSystem"; }

  // A blast of a CONE_ATTACK_CONFIG unit at a tile; false when nothing started.
  bool startConeAttack(Entity& unit, int targetGridX, int targetGridY);

 private:
  void fire(Entity& e);
  bool inCone(const Entity& target, const ConeAttack& cone) const;

  SimContext& ctx_;
  std::optional<ListenerHandle> listener_;
  std::vector<Entity*> scratch_;
  std::vector<std::uint32_t> nearby_;
};

}  // namespace korvath::sim
