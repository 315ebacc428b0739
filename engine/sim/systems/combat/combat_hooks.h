// Where the attacks that replace shots join the ordinary ranged attack.
//
// A ranged attacker offers its shot to `startSpecialAttack` before launching a projectile: the
// bomber starts a bombing run, the cone cannons a cone blast and dragons their breath, each
// through its start event ("bombing-run-start", "cone-attack-start", "breath-attack-start") for
// the systems that play them out.
#pragma once

#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// True when the shot of `attacker` at `target` became a special attack (the attacker then fires
// no projectile). `cooldownSeconds` is set to the attack's own cooldown when it has one (the cone's
// wind-up is added to the attack rate's), else left at 0. `attackCooldown` is the attack rate's.
bool startSpecialAttack(SimContext& ctx, Entity& attacker, const Entity& target, double attackCooldown,
                        double& cooldownSeconds);

}  // namespace korvath::sim
