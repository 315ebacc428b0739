// The fixed vocabulary of the rule tables: damage and armour types, unit and building roles,
// race keys and race slots, and the role defaults that fill a definition's missing tags.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "rules/defs.h"
#include "shared/constants.h"

namespace korvath::rules {

// Damage and armour vocabulary and their defaults come from the shared constants.
using sim::ARMOR_TYPES;
using sim::BUILDING_DEFAULT_ARMOR;
using sim::DAMAGE_TYPE_ORDER;
using sim::DEFAULT_ARMOR_TYPE;
using sim::DEFAULT_DAMAGE_TYPE;
using sim::DEFAULT_PROJECTILE_DAMAGE_TYPE;
using sim::DEFAULT_SPELL_DAMAGE_TYPE;
using sim::MAGICAL_DAMAGE_TYPES;
using sim::PHYSICAL_DAMAGE_TYPES;

inline constexpr std::array<std::string_view, 18> UNIT_ROLES = {
    "worker",       "melee",         "ranged",      "heavy",          "siege",           "caster",
    "healer",       "flyer",         "air_fighter", "heavy_flyer",    "naval_worker",    "naval_ranged",
    "naval_heavy",  "naval_stealth", "naval_transport", "trader",     "naval_trader",    "prop"};

inline constexpr std::array<std::string_view, 36> BUILDING_ROLES = {
    "town_hall",   "farm",          "barracks",  "archery_range",  "workshop",     "stable",
    "blacksmith",  "lumber_mill",   "quarry",    "sky_forge",      "library",      "altar",
    "marketplace", "observatory",   "bank",      "loot_hoard",     "tower",        "sensor_tower",
    "wall",        "path",          "torch",     "fortress",       "dock",         "merchant_dock",
    "boat_foundry", "refinery",     "oil_rig",   "lumber_grove",   "tunnel",       "corruption_node",
    "special",     "prop",          "mercenary_camp", "item_shop", "gambling_den", "creep_spawner"};

inline constexpr std::array<std::string_view, 5> DEATH_STYLES = {"ragdoll", "sink", "shatter", "crash", "topple"};

// The nine playable races, in their fixed order.
inline constexpr std::array<std::string_view, 9> PLAYABLE_RACES = {"dwarf",    "goblin",   "ratmen", "lizardmen", "wood_elf",
                                                                   "high_elf", "dark_elf", "human",  "undead"};
inline constexpr std::string_view NEUTRAL_RACE = "neutral";
inline constexpr std::string_view CREEP_RACE = "creep";

// Unit slots of a race configuration, in order.
inline constexpr std::array<std::string_view, 20> RACE_UNIT_SLOTS = {
    "worker",     "melee",       "ranged",      "heavy",       "elite",       "siege",        "caster",
    "healer",     "flyer",       "airFighter",  "heavyFlyer",  "navalWorker", "navalRanged",  "navalHeavy",
    "navalStealth", "navalTransport", "tradeCart", "merchantShip", "tank",     "ram"};
// Building slots of a race configuration, in order.
inline constexpr std::array<std::string_view, 5> RACE_BUILDING_SLOTS = {"skyForge", "magicBuilding", "heroBuilding",
                                                                        "bank", "sensorTower"};

template <std::size_t N>
constexpr int indexOf(const std::array<std::string_view, N>& list, std::string_view value) {
  for (std::size_t i = 0; i < N; ++i)
    if (list[i] == value) return static_cast<int>(i);
  return -1;
}

bool isDamageType(std::string_view s);
bool isArmorType(std::string_view s);
bool isUnitRole(std::string_view s);
bool isBuildingRole(std::string_view s);
bool isPlayableRace(std::string_view s);
// A race key, `neutral` or `creep`.
bool isRaceKey(std::string_view s);

// Role defaults of units; roles without a default answer an empty view.
std::string_view roleDefaultArmor(std::string_view role);
std::string_view roleDefaultDamage(std::string_view role);

struct UnitTags {
  std::string_view armorType;
  std::string_view damageType;
  const Resists* resists;  // never null; an empty list when the definition has none
};

// The definition's own armour type, damage type and resists, else the role defaults, else the
// global defaults. The views point into `def` or into static storage.
UnitTags resolveUnitTags(const UnitDef& def);

struct BuildingTags {
  std::string_view armorType;
  std::string_view damageType;
  const Resists* resists;
};
BuildingTags resolveBuildingTags(const BuildingDef& def);

// How a research's effect stat takes hold.
enum class UpgradeStatKind {
  // Changes each listed unit of the player at completion and every such unit created later:
  // damage, armor, range, attackSpeed, speed, gatherRate, maxCarry, manaRegen, spellPower,
  // magicResist, resist:<damage type>, damageType:<magical type>, addElement:<magical type>,
  // armorType:<armour type>, hopDistance, unlockSpell.
  UNIT,
  // Changes the player's existing buildings at completion: roadUpgrade, wallFortification,
  // buildingReinforcement.
  BUILDINGS,
  // Read through the stat by another rule: parallelTraining, nightVision and the map-reveal
  // stats mapExplore, cartography, mapReveal.
  READ_BY_RULE,
  // Nothing at completion; the rule concerned tests whether the player has the research id.
  BY_ID,
};

// The kind of a research stat, or none for a stat no rule knows (a typed stat must name a type
// of its family: any damage type for resist:, a magical one for damageType: and addElement:).
std::optional<UpgradeStatKind> upgradeStatKind(std::string_view stat);

// Buff stats an aura may carry (the stats the combat, movement, fog, regeneration, spell and
// gathering rules read from an entity's buffs).
bool isBuffStat(std::string_view stat);

inline bool unitCanAttack(const UnitDef& def) { return def.damage > 0; }
inline bool buildingCanAttack(const BuildingDef& def) { return def.attackDamage > 0; }

// Voice lines per unit: `<unitId>_ack_<n>` and `<unitId>_annoyed_<n>`, n from 1.
inline constexpr int UNIT_ACK_COUNT = 5;
inline constexpr int UNIT_ANNOYED_COUNT = 3;

}  // namespace korvath::rules
