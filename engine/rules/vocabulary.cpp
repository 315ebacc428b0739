#include "rules/vocabulary.h"

namespace korvath::rules {

bool isDamageType(std::string_view s) { return indexOf(DAMAGE_TYPE_ORDER, s) >= 0; }
bool isArmorType(std::string_view s) { return indexOf(ARMOR_TYPES, s) >= 0; }
bool isUnitRole(std::string_view s) { return indexOf(UNIT_ROLES, s) >= 0; }
bool isBuildingRole(std::string_view s) { return indexOf(BUILDING_ROLES, s) >= 0; }
bool isPlayableRace(std::string_view s) { return indexOf(PLAYABLE_RACES, s) >= 0; }
bool isRaceKey(std::string_view s) { return isPlayableRace(s) || s == NEUTRAL_RACE || s == CREEP_RACE; }

namespace {

struct RoleDefault {
  std::string_view role;
  std::string_view armor;
  std::string_view damage;
};

constexpr RoleDefault ROLE_DEFAULTS[] = {
    {"worker", "unarmored", "slash"},         {"trader", "unarmored", "slash"},
    {"naval_trader", "unarmored", "slash"},   {"naval_worker", "unarmored", "slash"},
    {"melee", "medium", "slash"},             {"ranged", "light", "pierce"},
    {"caster", "light", "arcane"},            {"healer", "light", "holy"},
    {"heavy", "heavy", "slash"},              {"heavy_flyer", "heavy", "pierce"},
    {"siege", "fortified", "siege"},          {"flyer", "light", "pierce"},
    {"air_fighter", "light", "pierce"},       {"naval_ranged", "light", "pierce"},
    {"naval_stealth", "light", "pierce"},     {"naval_heavy", "fortified", "siege"},
    {"naval_transport", "fortified", "siege"},
};

const RoleDefault* findRole(std::string_view role) {
  for (const auto& r : ROLE_DEFAULTS)
    if (r.role == role) return &r;
  return nullptr;
}

const Resists& emptyResists() {
  static const Resists none;
  return none;
}

}  // namespace

std::string_view roleDefaultArmor(std::string_view role) {
  const RoleDefault* r = findRole(role);
  return r ? r->armor : std::string_view();
}

std::string_view roleDefaultDamage(std::string_view role) {
  const RoleDefault* r = findRole(role);
  return r ? r->damage : std::string_view();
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
