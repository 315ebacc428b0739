/*
 * Answers a damage question given as JSON by filling in the inputs of the formula and running it.
 * Each side starts from defaults, is overwritten by a named definition, and then by values given
 * outright. The damage type is settled before the target is looked at, because the target's resist
 * depends on it. Bad input leaves by exception, so no partial answer is returned.
 */
#include "sim/systems/combat/damage_query.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "rules/vocabulary.h"
#include "sim/systems/combat/damage.h"

namespace korvath::sim {
namespace {

using nlohmann::json;

// A missing or null field gives the fallback, which is not range-checked itself. Both bounds are
// allowed values.
double number(const json& in, const char* key, double fallback, double lo, double hi) {
  const auto it = in.find(key);
  if (it == in.end() || it->is_null()) return fallback;
  if (!it->is_number()) throw std::invalid_argument(std::string("\"") + key + "\" must be a number");
  const double v = it->get<double>();
  // NaN compares false with both bounds, so finiteness needs its own test.
  if (!std::isfinite(v) || v < lo || v > hi)
    throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
  return v;
}

// Returns a pointer into `in`, valid only as long as that record is, or null when the field is
// missing or null. The limit is 64 bytes.
const std::string* text(const json& in, const char* key) {
  const auto it = in.find(key);
  if (it == in.end() || it->is_null()) return nullptr;
  if (!it->is_string() || it->get_ref<const std::string&>().size() > 64)
    throw std::invalid_argument(std::string("\"") + key + "\" must be a short text");
  return &it->get_ref<const std::string&>();
}

// A definition without resists, or without an entry for this type, counts as 0.
double resistOf(const rules::Resists* resists, std::string_view type) {
  if (!resists) return 0;
  for (const auto& [t, v] : *resists)
    if (t == type) return v;
  return 0;
}

}  // namespace

json resolveDamageQuery(const json& in) {
  if (!in.is_object()) throw std::invalid_argument("the damage query must be an object");
  constexpr double BIG = 1e6;
  double raw = 0;
  std::string damageType = "slash";
  if (const std::string* id = text(in, "attackerUnitTypeId")) {
    const rules::UnitDef* def = rules::getUnitDef(*id);
    if (!def) throw std::invalid_argument("unknown attacker unit type");
    raw = def->damage;
    damageType = std::string(rules::resolveUnitTags(*def).damageType);
  }
  raw = number(in, "raw", raw, 0, BIG);
  if (const std::string* t = text(in, "damageType")) damageType = *t;
  // Checked after merging, so it covers the default, the definition's type and a given one. The
  // formula itself would accept an unknown type as physical; a query may not.
  if (!rules::isDamageType(damageType)) throw std::invalid_argument("unknown damage type");

  std::string armorType = "medium";
  double armor = 0, magicResist = 0, resist = 0;
  // A unit id takes precedence: the building id is read only when no unit id is given. With
  // neither, the target is medium with no armour or resists.
  if (const std::string* id = text(in, "targetUnitTypeId")) {
    const rules::UnitDef* def = rules::getUnitDef(*id);
    if (!def) throw std::invalid_argument("unknown target unit type");
    const auto tags = rules::resolveUnitTags(*def);
    armorType = std::string(tags.armorType);
    armor = def->armor;
    resist = resistOf(tags.resists, damageType);
  } else if (const std::string* bid = text(in, "targetBuildingTypeId")) {
    const rules::BuildingDef* def = rules::getBuildingDef(*bid);
    if (!def) throw std::invalid_argument("unknown target building type");
    const auto tags = rules::resolveBuildingTags(*def);
    armorType = std::string(tags.armorType);
    armor = def->armor;
    resist = resistOf(tags.resists, damageType);
  }
  if (const std::string* t = text(in, "armorType")) armorType = *t;
  if (!rules::isArmorType(armorType)) throw std::invalid_argument("unknown armour type");
  // Whatever the definition supplied is now the fallback. Magic resist is not taken from a
  // definition, so it stays 0 unless given.
  armor = number(in, "armor", armor, 0, BIG);
  magicResist = number(in, "magicResist", magicResist, 0, BIG);
  resist = number(in, "resist", resist, -1, 1);
  const double extraArmor = number(in, "extraArmor", 0, -BIG, BIG);

  const int damage =
      resolveDamageValues(raw, damageType, armorType, armor, magicResist, resist, extraArmor);
  const auto hint = getEffectivenessHint(damageType);
  // The multiplier reported is the plain table value, before resist and clamp, so damage divided
  // by base can differ from it.
  json out = {{"damage", damage},
              {"damageType", damageType},
              {"armorType", armorType},
              {"multiplier", typeVsArmor(damageType, armorType)},
              {"strongVs", json::array()},
              {"weakVs", json::array()}};
  for (auto s : hint.strongVs) out["strongVs"].push_back(std::string(s));
  for (auto s : hint.weakVs) out["weakVs"].push_back(std::string(s));
  return out;
}


}  // namespace korvath::sim
