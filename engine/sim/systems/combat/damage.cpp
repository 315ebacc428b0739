/*
 * Turns a raw hit into a whole number of damage and, as a separate step, takes damage off an
 * entity. resolveDamage picks the matching resist out of Health and hands over to
 * resolveDamageValues, which does the arithmetic with the multiplier from typeVsArmor. applyDamage
 * does not call the formula: it subtracts the amount it is given, so a caller that wants armour to
 * count resolves first. No state is kept between calls.
 */
#include "sim/systems/combat/damage.h"

#include <cmath>

#include "shared/constants.h"
#include "sim/core/constants.h"
#include "sim/core/rounding.h"

namespace korvath::sim {
namespace {

// No hit does more than this; keeps the integer result defined for absurd inputs.
constexpr double MAX_RESOLVED_DAMAGE = 1e9;

// The column of an armour type in the table's row record; 1 for an armour type outside it.
double columnOf(const ArmorMultipliers& row, std::string_view armorType) {
  if (armorType == "unarmored") return row.unarmored;
  if (armorType == "light") return row.light;
  if (armorType == "medium") return row.medium;
  if (armorType == "heavy") return row.heavy;
  if (armorType == "fortified") return row.fortified;
  if (armorType == "magic") return row.magic;
  if (armorType == "hero") return row.hero;
  if (armorType == "ethereal") return row.ethereal;
  return 1;
}

// Infinities are replaced as well as NaN, so an endless raw value becomes 0 instead of the largest
// hit.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

bool isMagical(std::string_view damageType) { return isMagicalDamageType(damageType); }

double typeVsArmor(std::string_view damageType, std::string_view armorType) {
  const ArmorMultipliers* row = findKeyed(TYPE_VS_ARMOR, damageType);
  if (row == nullptr) return 1;
  return columnOf(*row, armorType);
}

// For example, 50 siege against fortified with armour 5 leaves a base of 45, times 1.5 is 67.5,
// which rounds up to 68.
int resolveDamageValues(double raw, std::string_view damageType, std::string_view armorType, double armor,
                        double magicResist, double resist, double extraArmor) {
  const bool magical = isMagical(damageType);
  // Values from outside (a tooltip, an override) may be anything; a value that is not a number
  // counts as none.
  raw = finiteOr(raw, 0);
  const double reduction = finiteOr(magical ? magicResist : armor, 0) + finiteOr(extraArmor, 0);
  double base = raw - reduction;
  const double floor = magical ? 0 : 1;
  // Written as a negation so that a NaN would also land on the floor.
  if (!(base > floor)) base = floor;
  double m = typeVsArmor(damageType, armorType);
  // Must come before the clamp, which would lift 0 to DAMAGE_MULT_MIN and let physical hits hurt
  // ethereal targets.
  if (m == 0) return 0;
  // Lightning against magic armour has 1.5: a resist of 0.5 makes it 0.75, while a resist of -1
  // makes it 3, which the clamp cuts to 2.
  if (magical) m = m * (1 - finiteOr(resist, 0));
  if (m < DAMAGE_MULT_MIN) m = DAMAGE_MULT_MIN;
  if (m > DAMAGE_MULT_MAX) m = DAMAGE_MULT_MAX;
  double result = detRound(base * m);
  if (!(result >= 1)) result = 1;
  // Has to precede the cast, because converting a double that does not fit an int is undefined.
  if (result > MAX_RESOLVED_DAMAGE) result = MAX_RESOLVED_DAMAGE;
  return static_cast<int>(result);
}

int resolveDamage(double raw, std::string_view damageType, const Health& health, double extraArmor) {
  // Physical types skip the lookup, so a resist stored under one has no effect.
  const double resist = isMagical(damageType) ? health.resists.get(damageType, 0.0) : 0.0;
  return resolveDamageValues(raw, damageType, health.armorType, health.armor, health.magicResist, resist, extraArmor);
}

EffectivenessHint getEffectivenessHint(std::string_view damageType) {
  EffectivenessHint hint;
  for (std::string_view armorType : ARMOR_TYPES) {
    const double m = typeVsArmor(damageType, armorType);
    if (m >= 1.25) hint.strongVs.push_back(armorType);
    // A multiplier of 0 means immune, not weak, and is listed in neither group.
    if (m <= 0.75 && m > 0) hint.weakVs.push_back(armorType);
  }
  return hint;
}

double applyDamage(Entity& target, double amount, const DamageHit& hit) {
  auto* health = target.get<Health>();
  // The negated test also turns away a NaN amount, which would otherwise spoil the health for
  // good.
  if (health == nullptr || !(amount > 0)) return 0;
  double next = health->current - amount;
  if (hit.clampAtZero && next < 0) next = 0;
  // Measured after the clamp: a hit of 9 on 6 health returns 6.
  const double taken = health->current - next;
  health->current = next;
  // A hit without an attacker, with an id of -1, keeps the last one recorded.
  if (hit.attackerEntityId >= 0) health->lastAttackerEntityId = hit.attackerEntityId;
  return taken;
}

}  // namespace korvath::sim
