/*
 * Builds the seven rows that say how each element stacks, decays, weakens its target and bursts.
 * Each element's function starts from the defaults of ElementalStatusDef, so a feature it does not
 * set, such as a burst or a freeze, stays off. DEFS keeps the results for the life of the program,
 * and both lookups hand out access to those same rows rather than copies.
 */
#include "sim/systems/status/elemental_defs.h"

#include "shared/constants.h"

namespace korvath::sim {
namespace {

ElementalStatusDef fire() {
  ElementalStatusDef d;
  d.element = "fire";
  d.statusName = "Burning";
  d.sustained = true;
  d.threshold = 1;
  d.maxStacks = 5;
  d.decayTicks = 40;
  // The buff carries the negated sum: one stack gives -0.6 and five give -1.4.
  d.effects[0] = {"poison", 0.4, 0.2, false};
  d.effectDurationTicks = 30;
  return d;
}

ElementalStatusDef frost() {
  ElementalStatusDef d;
  d.element = "frost";
  d.statusName = "Chill";
  d.sustained = true;
  d.threshold = 1;
  d.maxStacks = 5;
  d.decayTicks = 40;
  d.effects[0] = {"speed", 0.05, 0.03, false};
  d.effects[1] = {"attackSpeed", 0.04, 0.03, false};
  d.effectDurationTicks = 20;
  d.burst = ElementBurst::STUN;
  d.burstAt = 5;
  d.burstTicks = 20;
  d.buildingMaxStacks = BUILDING_FROST_MAX_STACKS;
  d.freezeTicks = BUILDING_FREEZE_TICKS;
  d.freezeProductionScale = BUILDING_FREEZE_PRODUCTION_SCALE;
  d.freezeHaltsAttack = true;
  return d;
}

ElementalStatusDef nature() {
  ElementalStatusDef d;
  d.element = "nature";
  d.statusName = "Poison";
  d.sustained = true;
  d.threshold = 1;
  d.maxStacks = 8;
  d.decayTicks = 50;
  d.effects[0] = {"poison", 0.3, 0.15, false};
  d.effectDurationTicks = 40;
  d.buildingsImmune = true;
  return d;
}

ElementalStatusDef shadow() {
  ElementalStatusDef d;
  d.element = "shadow";
  d.statusName = "Wither";
  d.sustained = true;
  d.threshold = 1;
  d.maxStacks = 5;
  d.decayTicks = 40;
  // Buildings are spared this poison but still get the armor change, -1 per stack and -5 at the
  // cap.
  d.effects[0] = {"poison", 0.2, 0.1, true};
  d.effects[1] = {"armor", 0, 1, false};
  d.effectDurationTicks = 30;
  return d;
}

ElementalStatusDef lightning() {
  ElementalStatusDef d;
  d.element = "lightning";
  d.statusName = "Overload";
  d.sustained = false;
  // The status tick tests sustained before threshold, so here burstAt alone decides when something
  // happens.
  d.threshold = 4;
  d.maxStacks = 4;
  d.decayTicks = 40;
  d.burst = ElementBurst::STUN;
  d.burstAt = 4;
  d.burstTicks = 10;
  d.burstTicksVsCasters = 24;
  d.freezeTicks = BUILDING_LIGHTNING_STALL_TICKS;
  d.freezeProductionScale = BUILDING_LIGHTNING_PRODUCTION_SCALE;
  d.freezeHaltsAttack = true;
  return d;
}

ElementalStatusDef holy() {
  ElementalStatusDef d;
  d.element = "holy";
  d.statusName = "Sear";
  d.sustained = false;
  d.threshold = 3;
  d.maxStacks = 3;
  d.decayTicks = 40;
  d.burst = ElementBurst::PURGE;
  d.burstAt = 3;
  return d;
}

ElementalStatusDef arcane() {
  ElementalStatusDef d;
  d.element = "arcane";
  d.statusName = "Destabilize";
  d.sustained = true;
  // The drain and the silence start at the same level: at 3 stacks a spellcaster loses 3 + 2 × 3 =
  // 9 mana, and the silence then clears the stacks unless a lockout is running.
  d.threshold = 3;
  d.maxStacks = 4;
  d.decayTicks = 40;
  d.manaDrainBase = 3;
  d.manaDrainPerStack = 2;
  d.burst = ElementBurst::SILENCE;
  d.burstAt = 3;
  d.burstTicks = 30;
  return d;
}

// Keep this order equal to ELEMENT_STATUS_ORDER, because the status tick walks this array.
const std::array<ElementalStatusDef, 7> DEFS = {fire(), frost(), nature(), shadow(), lightning(), holy(), arcane()};

}  // namespace

const std::array<ElementalStatusDef, 7>& elementalStatusDefs() { return DEFS; }

const ElementalStatusDef* elementalStatusDef(std::string_view element) {
  for (const auto& d : DEFS)
    if (d.element == element) return &d;
  return nullptr;
}

}  // namespace korvath::sim
