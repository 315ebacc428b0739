// How much a hit does: the damage formula over the damage-type-versus-armour-type table, and the
// one place where damage is taken off an entity's health.
//
// Promises: pure and deterministic (binary64 in the written order, halves rounded upwards); an
// unknown damage type counts as physical and an unknown armour type multiplies by 1; nothing here
// throws or reads anything but its arguments.
//
// Every hit of the combat rules (melee, projectiles, area, pierce, cleave, thorns, mirror) goes
// through applyDamage, so that whatever hangs off a hit (elemental stacks, death, kill credit)
// has one hook to hang from.
#pragma once

#include <string_view>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/entity.h"

namespace korvath::sim {

// One of the eight magical damage types.
bool isMagical(std::string_view damageType);

// The table multiplier for (damage type, armour type); 1 when either is not in the table.
double typeVsArmor(std::string_view damageType, std::string_view armorType);

// The damage a hit of `raw` of `damageType` does to the owner of `health` (whose armour is raised
// by `extraArmor`, a buff):
//   reduction = (magical ? magicResist : armor) + extraArmor
//   base      = max(magical ? 0 : 1, raw - reduction)
//   m         = table(type, armorType), 0 answers 0; magical: m x (1 - resists[type])
//   result    = max(1, round(base x clamp(m, DAMAGE_MULT_MIN, DAMAGE_MULT_MAX)))
int resolveDamage(double raw, std::string_view damageType, const Health& health, double extraArmor = 0);

// The same formula over loose values (the WebAssembly boundary and tooltips): `resist` is the
// target's resist to this damage type.
int resolveDamageValues(double raw, std::string_view damageType, std::string_view armorType, double armor,
                        double magicResist, double resist, double extraArmor = 0);

// The armour types a damage type does well (multiplier >= 1.25) and badly (<= 0.75, > 0)
// against, in the table's column order.
struct EffectivenessHint {
  std::vector<std::string_view> strongVs;
  std::vector<std::string_view> weakVs;
};
EffectivenessHint getEffectivenessHint(std::string_view damageType);

// What one applied hit was.
struct DamageHit {
  EntityId attackerEntityId = -1;
  int attackerPlayerId = -1;
  std::string_view damageType;
  // Direct hits never take health below 0; area hits may (the death rules deal with it).
  bool clampAtZero = true;
};

// Takes `amount` off the target's health and records the attacker. Returns the amount taken (0
// for a target without health or an amount that is not positive).
double applyDamage(Entity& target, double amount, const DamageHit& hit);

}  // namespace korvath::sim
