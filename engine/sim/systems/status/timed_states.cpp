/*
 * Both updates collect the carriers of a state into a reused list before the loop, so that the
 * state can be removed while looping.
 */
#include "sim/systems/status/timed_states.h"

#include "sim/core/components.h"
#include "sim/core/world.h"

namespace korvath::sim {

void StunSystem::update(double) {
  if (!world) return;
  world->query<Stunned>(scratch_);
  for (Entity* e : scratch_) {
    if (auto* m = e->get<Movement>()) {
      m->state = "idle";
      m->path.clear();
      m->pathIndex = 0;
      m->attackTargetId.reset();
    }
    // Counting down after the hold lets a stun of 1 still hold its unit for one tick.
    if (--e->get<Stunned>()->remainingTicks <= 0) e->remove<Stunned>();
  }
}

void InvulnerabilitySystem::update(double) {
  if (!world) return;
  world->query<Invulnerable>(scratch_);
  for (Entity* e : scratch_) {
    auto& inv = *e->get<Invulnerable>();
    if (!inv.remainingTicks) continue;  // endless
    if (--*inv.remainingTicks <= 0) e->remove<Invulnerable>();
  }
}

}  // namespace korvath::sim
