// The elemental status table: what stacking each magical element does to the entity it is stacked
// on. Magical hits add stacks (applyHitElements); the elemental status system turns stacks into
// their sustained effect and, for the elements that have one, their burst.
//
// The table is constant data; every lookup is a scan of seven rows and allocates nothing.
#pragma once

#include <array>
#include <string_view>

namespace korvath::sim {

// One stat an element's sustained effect changes: the buff carries −(base + perStack × stacks).
struct ElementEffect {
  std::string_view stat;  // empty: the row is unused
  double base = 0;
  double perStack = 0;
  bool skippedOnBuildings = false;
};

enum class ElementBurst { NONE, STUN, PURGE, SILENCE };

struct ElementalStatusDef {
  std::string_view element;
  std::string_view statusName;
  bool sustained = false;  // the kind: sustained, or burst
  int threshold = 1;       // stacks from which the sustained effect applies
  int maxStacks = 1;
  int decayTicks = 40;     // one stack is lost every this many ticks
  std::array<ElementEffect, 2> effects{};
  int effectDurationTicks = 20;
  double manaDrainBase = 0;      // mana drained per tick from spellcasters: base + perStack × stacks
  double manaDrainPerStack = 0;
  ElementBurst burst = ElementBurst::NONE;
  int burstAt = 0;               // stacks at which the burst goes off (0: no burst)
  int burstTicks = 0;            // stun or silence length
  int burstTicksVsCasters = 0;   // stun length against spellcasters (0: as burstTicks)
  bool buildingsImmune = false;
  int buildingMaxStacks = 0;     // 0: as maxStacks
  // The freeze a building gets instead of the burst (freezeTicks 0: none).
  int freezeTicks = 0;
  double freezeProductionScale = 1;
  bool freezeHaltsAttack = false;

  bool hasBurst() const { return burst != ElementBurst::NONE || freezeTicks > 0; }
  int maxStacksFor(bool building) const { return building && buildingMaxStacks > 0 ? buildingMaxStacks : maxStacks; }
  // The stacks at which the burst (or, for a building, the freeze) goes off.
  int burstLevelFor(bool building) const { return building && buildingMaxStacks > 0 ? buildingMaxStacks : burstAt; }
};

// The purge of a holy burst: one positive buff removed and this armour change added.
inline constexpr double HOLY_PURGE_ARMOR = -3;
inline constexpr int HOLY_PURGE_ARMOR_TICKS = 40;
inline constexpr int ELEM_EFFECT_DEFAULT_DURATION_TICKS = 20;

// The elements with a status, in the order the status tick visits them.
inline constexpr std::array<std::string_view, 7> ELEMENT_STATUS_ORDER = {"fire",      "frost", "nature", "shadow",
                                                                         "lightning", "holy",  "arcane"};

// The row of an element; null for an element without a status (water, physical types, unknown).
const ElementalStatusDef* elementalStatusDef(std::string_view element);

// Every row, in ELEMENT_STATUS_ORDER.
const std::array<ElementalStatusDef, 7>& elementalStatusDefs();

}  // namespace korvath::sim
