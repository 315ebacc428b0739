// Where the elemental and special-attack rules join the ordinary attacks.
//
// Every hit of the combat rules calls `applyHitElements` after its damage is applied, and a
// ranged attacker offers its shot to `startSpecialAttack` before launching a projectile. Both are
// the meeting points for the elemental statuses (stacks, bursts, building freeze and stall) and
// the attacks that replace shots (bombing runs, cones, breath); until those rules are in, a hit
// adds no stacks and every shooter fires an ordinary projectile.
#pragma once

#include <string_view>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// Elemental stacks of one hit: the hit's own damage type (when magical) and its bonus elements.
// `baseTypeOnly` limits it to the damage type (hero projectiles).
void applyHitElements(SimContext& ctx, Entity& target, EntityId sourceId, std::string_view damageType,
                      const std::vector<BonusElement>* bonusElements, bool baseTypeOnly = false);

// The shot of `attacker` at `target` with damage `damage` replaced by a special attack (a
// bombing run for the bomber, a cone for the cone cannons, breath for dragons). True when one
// was started: the attacker then fires no projectile. `cooldownSeconds` may be set to the
// attack's own cooldown.
bool startSpecialAttack(SimContext& ctx, Entity& attacker, Entity& target, double damage, double& cooldownSeconds);

}  // namespace korvath::sim
