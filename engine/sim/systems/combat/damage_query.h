// A damage question asked from outside the simulation (tooltips, previews): one JSON record in,
// the resolved damage and the damage type's strengths out.
//
// The record names the attacker by "attackerUnitTypeId" (damage and damage type from its
// definition) or gives "raw" and "damageType"; the target by "targetUnitTypeId" or
// "targetBuildingTypeId" (armour, armour type and resists from the definition) or gives
// "armorType", "armor", "magicResist" and "resist"; given values win over a definition's.
// "extraArmor" is buff armour. Outside input: every field is checked (numbers finite and within
// 0..1e6, resist -1..1, extraArmor -1e6..1e6; types from their closed sets; ids known to the rule
// tables) and anything else throws std::invalid_argument naming the field.
#pragma once

#include <nlohmann/json.hpp>

namespace korvath::sim {

// {"damage", "damageType", "armorType", "multiplier", "strongVs", "weakVs"}.
nlohmann::json resolveDamageQuery(const nlohmann::json& query);

}  // namespace korvath::sim
