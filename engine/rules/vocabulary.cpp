/*
 * Answers membership questions about the rule vocabulary, fills in the armour, damage and resist
 * tags a definition leaves open, and sorts research stats by how they take effect. Names are
 * matched exactly, case included, against fixed lists. The two resolvers hand out views and
 * pointers instead of copies, so their result must not outlive the definition passed in.
 */
#include "rules/vocabulary.h"

namespace korvath::rules {

bool isDamageType(std::string_view s) { return indexOf(DAMAGE_TYPE_ORDER, s) >= 0; }
bool isArmorType(std::string_view s) { return indexOf(ARMOR_TYPES, s) >= 0; }
bool isUnitRole(std::string_view s) { return indexOf(UNIT_ROLES, s) >= 0; }
bool isBuildingRole(std::string_view s) { return indexOf(BUILDING_ROLES, s) >= 0; }
bool isPlayableRace(std::string_view s) { return indexOf(PLAYABLE_RACES, s) >= 0; }
// PLAYABLE_RACES leaves out the last two keys, so "creep" is a race key without being a playable
// race.
bool isRaceKey(std::string_view s) { return isPlayableRace(s) || s == NEUTRAL_RACE || s == CREEP_RACE; }

namespace {

// One shared instance with static lifetime; a local object would leave the resists pointer of the
// tags dangling once the resolver returned.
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
  // Presence alone decides: a set armour type is used without a vocabulary check, and the role
  // default, then the global one, are tried only when it is unset.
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
  // Without an attack type of its own, a "fortress" resolves to siege and a "tower" to pierce. The
  // role matters only here, since armour has one default for all buildings.
  if (def.attackDamageType)
    tags.damageType = *def.attackDamageType;
  else if (def.role == "siege" || def.role == "fortress")
    tags.damageType = "siege";
  else
    tags.damageType = "pierce";
  tags.resists = def.resists ? &*def.resists : &emptyResists();
  return tags;
}

namespace {

constexpr std::string_view UNIT_STATS[] = {"damage",    "armor",      "range",      "attackSpeed", "speed",
                                           "gatherRate", "maxCarry",  "manaRegen",  "spellPower",  "magicResist",
                                           "hopDistance", "unlockSpell"};
constexpr std::string_view BUILDING_STATS[] = {"roadUpgrade", "wallFortification", "buildingReinforcement"};
constexpr std::string_view READ_STATS[] = {"parallelTraining", "nightVision", "mapExplore", "cartography", "mapReveal"};
// Mind the spelling: spellUnlock belongs to this list, while unlockSpell is a unit stat and gives
// another kind.
constexpr std::string_view BY_ID_STATS[] = {
    "quarrySpeed",      "quarryYield",       "quarrySurveying",  "oilDrilling",       "oilDistribution",
    "oilSurveying",     "groveSpeed",        "groveEfficiency",  "groveBonus",        "tradeTaxLand",
    "tradeTaxNaval",    "buildingCostDiscount", "canAttackGround", "cleaveAttack",     "stunAttack",
    "poisonAttack",     "extendedKnockback", "pillage",          "subDetection",      "detectEnemySensors",
    "counterScrying",   "revealSensors",     "trueSightDetection", "submergeSpeed",   "subCloak",
    "blightMasking",    "corruptionMasking", "raiseDuration",    "spellUnlock",       "unlockSpellGate",
    "unlockGearShop",   "obeliskTier",       "obeliskRadius",    "obeliskMinor",      "obeliskDuality",
    "obeliskCap",       "pyramidWardTier",   "roadSpeed",        "wallHP",            "buildingHP",
    "carryCapacity",    "chargeDamage"};

constexpr std::string_view BUFF_STATS[] = {
    "damage",  "damagePct",   "siegeDamage", "critChance", "armor",     "damageMirror",  "thorns",
    "lifesteal", "attackSpeed", "speed",     "speedPct",   "sightRadius", "hpRegen",     "maxHpPct",
    "poison",  "spellPower",  "manaRegen",   "magicResist", "gatherRatePct", "productionSpeed"};

// The same scan as indexOf, for built-in arrays whose length comes from the initialiser, so an
// entry can be added without updating a count.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view s) {
  for (std::string_view v : list)
    if (v == s) return true;
  return false;
}

bool isMagicalDamageType(std::string_view s) { return indexOf(MAGICAL_DAMAGE_TYPES, s) >= 0; }

}  // namespace

std::optional<UpgradeStatKind> upgradeStatKind(std::string_view stat) {
  if (listed(UNIT_STATS, stat)) return UpgradeStatKind::UNIT;
  if (listed(BUILDING_STATS, stat)) return UpgradeStatKind::BUILDINGS;
  if (listed(READ_STATS, stat)) return UpgradeStatKind::READ_BY_RULE;
  if (listed(BY_ID_STATS, stat)) return UpgradeStatKind::BY_ID;
  // No plain stat contains a colon, so only a typed stat can still match. In "resist:x" the colon
  // is at 6, which gives the family "resist" and the type "x".
  const std::size_t colon = stat.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view family = stat.substr(0, colon);
  const std::string_view type = stat.substr(colon + 1);
  if (family == "resist" && isDamageType(type)) return UpgradeStatKind::UNIT;
  // A damage type outside MAGICAL_DAMAGE_TYPES passes for resist above but yields no kind here.
  if ((family == "damageType" || family == "addElement") && isMagicalDamageType(type)) return UpgradeStatKind::UNIT;
  if (family == "armorType" && isArmorType(type)) return UpgradeStatKind::UNIT;
  return std::nullopt;
}

// Separate from the upgrade stats: damagePct is valid here but has no upgrade kind, and range is
// the reverse.
bool isBuffStat(std::string_view stat) { return listed(BUFF_STATS, stat); }

}  // namespace korvath::rules
