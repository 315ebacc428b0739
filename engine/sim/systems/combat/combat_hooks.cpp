/*
 * Swaps a shot for a special attack by announcing it on the world's event bus: the attacker's unit
 * type id picks the event, which carries the attacker's id and the target's grid position rather
 * than the target itself. Neither entity is changed here.
 */
#include "sim/systems/combat/combat_hooks.h"

#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/special/cone_attack.h"

namespace korvath::sim {

bool startSpecialAttack(SimContext& ctx, Entity& attacker, const Entity& target, double attackCooldown,
                        double& cooldownSeconds) {
  cooldownSeconds = 0;
  const auto* type = attacker.get<UnitType>();
  const auto* tp = target.get<Position>();
  if (!type || !tp || !ctx.world) return false;
  const std::string_view id = type->unitTypeId;
  const char* event = nullptr;
  if (id == "dwarf_bomber") {
    if (!attacker.has<BombingRun>()) event = "bombing-run-start";
  } else if (const ConeAttackConfig* cone = coneAttackConfig(id)) {
    if (!attacker.has<ConeAttack>()) {
      event = "cone-attack-start";
      // The cast keeps the division in floating point, so a wind-up shorter than a second still
      // adds its fraction.
      cooldownSeconds = attackCooldown + static_cast<double>(cone->windUpTicks) / TICKS_PER_SECOND;
    }
  } else if (id.find("dragon") != std::string_view::npos) {
    if (!attacker.has<BreathAttack>()) event = "breath-attack-start";
  }
  if (!event) return false;
  ctx.world->context().eventBus().emit(
      event, {{"entityId", attacker.id()}, {"targetGridX", tp->gridX}, {"targetGridY", tp->gridY}});
  return true;
}

}  // namespace korvath::sim
