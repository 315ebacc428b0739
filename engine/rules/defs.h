// Definition records of units, buildings, research and heroes, as the rule tables hold them after load.
//
// Definitions are constant once built: lookups hand out const pointers that stay valid until
// the override layer is installed or cleared again (table entries stay valid for the life of
// the process). Optional fields carry their documented default when the table omits them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvath::rules {

struct Cost {
  int gold = 0;
  int lumber = 0;
  int stone = 0;
  int oil = 0;
  int total() const { return gold + lumber + stone + oil; }
  bool operator==(const Cost&) const = default;
};

// Magical damage fractions removed per damage type (negative means extra damage), in the order
// the definition lists them.
using Resists = std::vector<std::pair<std::string, double>>;

struct MotionTrail {
  std::string color;
  int length = 0;
};

struct LootEntry {
  std::string itemId;
  int weight = 0;
};

struct LootTable {
  double dropChance = 0;
  std::vector<LootEntry> entries;
};

struct UnitDef {
  std::string id;
  std::optional<std::string> damageType;
  std::string deathStyle;
  std::string name;
  std::string race;
  std::string role;
  int hp = 1;
  int damage = 0;
  int armor = 0;
  int range = 0;
  double attackSpeed = 0;
  double speed = 0;
  int sightRadius = 0;
  bool isFlying = false;
  bool isNaval = false;
  bool isRanged = false;
  bool canAttackAir = false;
  bool canAttackGround = false;
  double aoeRadius = 0;
  int maxCarry = 0;
  double gatherRate = 0;
  int mana = 0;
  Cost cost;
  int buildTime = 0;
  int populationCost = 1;
  // "requires" in the tables (a reserved word in C++).
  std::vector<std::string> requiredBuildings;
  std::string spriteKey;
  std::string modelId;
  std::optional<std::string> portraitKey;
  std::optional<std::string> iconKey;
  int gridWidth = 1;
  int gridHeight = 1;
  std::optional<double> renderScale;
  std::optional<double> bakeYawOffset;
  std::optional<MotionTrail> motionTrail;
  bool treeWalker = false;
  bool canAttackUnits = true;
  bool summonOnly = false;
  bool campaignOnly = false;
  bool innateStealth = false;
  std::optional<int> spawnCount;
  bool canHop = false;
  int hopDistance = 3;
  bool canTrample = false;
  int trampleDamage = 25;
  int thorns = 0;
  double lifesteal = 0;
  bool suicideAttack = false;
  int arcaneCost = 0;
  int corpseCapacity = 0;
  int vacuumRadius = 0;
  bool invulnerable = false;
  // Whether the unit leaves a corpse when it dies; absent: the death rules decide by kind.
  std::optional<bool> leavesCorpse;
  std::optional<std::string> armorType;
  std::optional<Resists> resists;
  std::optional<std::string> description;
  int bounty = 0;
  std::optional<LootTable> lootTable;
};

struct AuraDef {
  std::string id;
  std::string name;
  double radius = 0;
  std::string stat;
  double modifier = 0;
  bool affectsAllies = false;
  bool affectsEnemies = false;
  std::string targetClass;  // "unit" or "building"
  bool groundOnly = false;
};

struct FortressWeapon {
  int count = 0;
  int damage = 0;
  int range = 0;
  double attackSpeed = 0;
  double aoeRadius = 0;
  bool canAttackAir = false;
};

struct FortressWeapons {
  FortressWeapon cannons;
  FortressWeapon arrows;
};

struct BuildingDef {
  std::string id;
  std::string name;
  std::string race;
  std::string role;
  int width = 1;
  int height = 1;
  int hp = 1;
  int armor = 0;
  Cost cost;
  // Raising a foundation reads it as ticks (one builder finishes in buildTime ticks); a building
  // upgrade's countdown reads it as seconds, as training times are.
  int buildTime = 0;
  std::vector<std::string> produces;
  // "requires" in the tables (a reserved word in C++).
  std::vector<std::string> requiredBuildings;
  bool isResourceDrop = false;
  bool acceptsGold = false;
  bool acceptsLumber = false;
  bool acceptsStone = false;
  bool acceptsOil = false;
  int attackDamage = 0;
  int attackRange = 0;
  double attackSpeed = 0.6;
  double aoeRadius = 0;
  bool canAttackAir = true;
  std::optional<std::string> attackDamageType;
  int sightRadius = 0;
  int populationProvided = 0;
  std::string spriteKey;
  std::string modelId;
  std::optional<std::string> portraitKey;
  std::optional<std::string> iconKey;
  int spriteGridHeight = 1;
  std::vector<std::string> researches;
  std::string description;
  std::optional<int> tier;
  std::optional<std::string> upgradesFrom;
  std::vector<std::string> upgradesTo;
  std::optional<int> maxCount;
  std::optional<int> buildLimitPerTownHall;
  std::optional<int> garrisonCapacity;
  bool isCoastalBuilding = false;
  bool isWaterBuilding = false;
  bool navalBuildOnly = false;
  bool isQuarry = false;
  bool isLumberGrove = false;
  bool requiresCorruption = false;
  bool isCorruptionNode = false;
  bool requiresEnergyField = false;
  bool isEnergyCrystal = false;
  int producesArcane = 0;
  bool isTunnel = false;
  bool hasAspectSelection = false;
  std::vector<std::string> spells;
  int spellcasterMana = 0;
  double spellcasterManaRegen = 0;
  std::vector<AuraDef> auras;
  std::optional<int> detectionRadius;
  std::optional<FortressWeapons> fortressWeapons;
  bool campaignOnly = false;
  bool noRubble = false;
  std::optional<std::string> raceOnly;
  std::optional<std::string> armorType;
  std::optional<Resists> resists;
};

// One research: where and how long it is researched, what it costs and requires, and its single
// effect. `requires` lists upgrade ids the player must have or building ids it must own.
struct UpgradeEffect {
  std::string stat;  // "damage", "resist:fire", "parallelTraining", ...
  double modifier = 0;
  std::vector<std::string> appliesTo;  // unit or building ids; empty: no particular target
  // For spell-gating stats (`unlockSpell`, `spellUnlock`): the spells whose `requiresResearch`
  // names this research.
  std::vector<std::string> unlocksSpells;
};

struct UpgradeDef {
  std::string id;
  std::string name;
  std::string race;
  Cost cost;  // table value, not race-adjusted
  int researchTime = 0;  // seconds of game time
  std::string researchedAt;
  UpgradeEffect effect;
  // "requires" in the tables (a reserved word in C++).
  std::vector<std::string> requiredIds;
  std::optional<std::string> description;
  std::optional<std::string> iconKey;
};

// Stats a hero definition lays over its base unit's values.
struct HeroStatOverrides {
  std::optional<int> hp;
  std::optional<int> damage;
  std::optional<int> armor;
  std::optional<int> range;
  std::optional<double> speed;
  std::optional<int> sightRadius;
  std::optional<int> mana;
};

struct HeroAbilityChoice {
  std::string abilityId;
  std::string name;
  std::string type;                    // "active" or "passive_aura"
  std::optional<std::string> spellId;  // active abilities
  std::optional<AuraDef> aura;         // passive auras (targetClass "unit")
  std::string description;
  std::string iconKey;
};

struct HeroAbilityTier {
  int level = 0;
  std::vector<HeroAbilityChoice> choices;
};

// What a hero spends on its kit: "rage", "energy" or "mana", with the display labels.
struct HeroResourceModel {
  std::string kind;
  std::string poolLabel;
  std::string pointLabel;  // energy heroes' combo points; empty otherwise
};

struct HeroDef {
  std::string heroId;  // the unit type is hero_<heroId>
  std::string name;
  std::string description;
  std::string race;
  std::string baseUnitTypeId;
  std::string classAnalog;  // design note only
  std::string attackDamageType;
  std::optional<std::string> resistStrong;
  std::optional<std::string> resistWeak;
  HeroStatOverrides statOverrides;
  std::string portraitKey;
  std::string modelId;
  int baseXpToLevel = 100;
  double hpPerLevel = 0;
  double damagePerLevel = 0;
  double armorPerLevel = 0;
  std::vector<HeroAbilityTier> abilityTiers;
  Cost cost;
  int buildTime = 0;  // seconds
  int populationCost = 3;
  double xpRadius = 20;  // tiles
  HeroResourceModel resource;
};

// Footprint of a unit in tiles.
struct Footprint {
  int w = 1;
  int h = 1;
  bool operator==(const Footprint&) const = default;
};

}  // namespace korvath::rules
