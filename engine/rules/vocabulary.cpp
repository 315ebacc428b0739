#include "rules/vocabulary.h"

namespace korvath::rules {

bool isDamageType(std::string_view s) { return indexOf(DAMAGE_TYPE_ORDER, s) >= 0; }
bool isArmorType(std::string_view s) { return indexOf(ARMOR_TYPES, s) >= 0; }
bool isUnitRole(std::string_view s) { return indexOf(UNIT_ROLES, s) >= 0; }
bool isBuildingRole(std::string_view s) { return indexOf(BUILDING_ROLES, s) >= 0; }
bool isPlayableRace(std::string_view s) { return indexOf(PLAYABLE_RACES, s) >= 0; }
bool isRaceKey(std::string_view s) { return isPlayableRace(s) || s == NEUTRAL_RACE || s == CREEP_RACE; }

namespace {

const Resists& emptyResists() {
  static const Resists none;
  return none;
}

}  // namespace

std::string_view roleDefaultArmor(std::string_view role) {
  const std::string_view* armor = sim::findKeyed(sim::ROLE_DEFAULT_ARMOR, role);
  return armor ? *armor : std::string_view();
}

std::string_view roleDefaultDamage(std::string_view role) {
  const std::string_view* damage = sim::findKeyed(sim::ROLE_DEFAULT_DAMAGE, role);
  return damage ? *damage : std::string_view();
}

UnitTags resolveUnitTags(const UnitDef& def) {
  UnitTags tags{};
  if (def.armorType) {
    tags.armorType = *def.armorType;
  } else {
    tags.armorType = roleDefaultArmor(def.role);
    if (tags.armorType.empty()) tags.armorType = DEFAULT_ARMOR_TYPE;
  }
  if (def.damageType) {
    tags.damageType = *def.damageType;
  } else {
    tags.damageType = roleDefaultDamage(def.role);
    if (tags.damageType.empty()) tags.damageType = DEFAULT_DAMAGE_TYPE;
  }
  tags.resists = def.resists ? &*def.resists : &emptyResists();
  return tags;
}

BuildingTags resolveBuildingTags(const BuildingDef& def) {
  BuildingTags tags{};
  tags.armorType = def.armorType ? std::string_view(*def.armorType) : BUILDING_DEFAULT_ARMOR;
  if (def.attackDamageType)
    tags.damageType = *def.attackDamageType;
  else if (def.role == "siege" || def.role == "fortress")
    tags.damageType = "siege";
  else
    tags.damageType = "pierce";
  tags.resists = def.resists ? &*def.resists : &emptyResists();
  return tags;
}

}  // namespace korvath::rules
