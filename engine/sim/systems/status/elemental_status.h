// Elemental statuses: magical hits stack their element on the target, and once per tick the
// stacks decay, apply their sustained effect (damage over time, slows, armour loss, mana drain)
// and, where the element has one, go off as a burst (stun, silence, purge) or, on buildings, as a
// freeze that scales production down and may halt attacks.
//
// Promises: deterministic — entities in ascending id, elements in ELEMENT_STATUS_ORDER, no random
// draws; stacks never exceed the element's maximum; a resist reduces the stacks a hit adds before
// they are added. Once warm, a tick that only refreshes effects allocates nothing.
//
// A burst starts a lockout of ELEM_BURST_LOCKOUT_TICKS that counts down only on ticks on which the
// entity carries stacks of that element. The lockout outlives the stacks: the status record stays
// on the entity while any element has stacks or a lockout is still to run, so a second burst of
// the same element always needs the full lockout spent under fresh stacks.
#pragma once

#include <string_view>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/entity.h"
#include "sim/core/system.h"

namespace korvath::sim {

// Stacks a hit adds: each bonus element adds ELEM_STACK_DEFAULT_PER_HIT stacks of its element; the
// hit's own damage type adds its stacks only when the source is a hero. Nothing happens unless
// damage was dealt (dealtDamage > 0) and the target has health. Elements without a status, and
// elements a building is immune to on buildings, add nothing.
void applyHitElements(Entity& target, std::string_view damageType, const std::vector<BonusElement>& bonusElements,
                      double dealtDamage, bool sourceIsHero);

// Adds n stacks of one element: n becomes round(n × (1 − clamp(resist, −0.75, 0.9))) with the
// target's resist to the element; a positive result raises the stacks up to the maximum (the
// building maximum on buildings) and restarts the decay timer; a change of the stack count emits
// "elemental-status-changed" {entityId, element, statusName, stacks, maxStacks}. Returns the
// stacks the entity now carries of the element.
double addElementStacks(Entity& target, std::string_view element, double n);

class ElementalStatusSystem : public System {
 public:
  void update(double dt) override;
  std::string_view className() const override { return "ElementalStatusSystem"; }

 private:
  void tickEntity(Entity& e);
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
