// The hero table and the experience rules read from it: what a level costs, what a kill is
// worth, the level caps of campaign missions and the stat points a hero spends.
//
// Heroes are trained at their race's altar as the unit type `hero_<heroId>`; everything a hero
// definition does not override comes from its base unit. The table is constant; lookups answer
// pointers into it and allocate nothing.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "rules/defs.h"
#include "shared/constants.h"

namespace korvath::rules {

// Experience.
inline constexpr double XP_RESOURCE_COST_MULTIPLIER = 0.25;
inline constexpr int XP_MIN_PER_KILL = 5;
inline constexpr double XP_INCOMPLETE_BUILDING_MULTIPLIER = 0.5;
inline constexpr int XP_HERO_KILL_BONUS = 50;
inline constexpr int XP_HERO_KILL_PER_LEVEL = 25;
// Each level needs 1.5 times the experience of the one before.
inline constexpr double XP_LEVEL_GROWTH = 1.5;

// Levels and what each level gives.
inline constexpr int HERO_MAX_LEVEL = 10;
inline constexpr int HERO_DEFAULT_MANA = 100;
inline constexpr int HERO_MANA_PER_LEVEL = 12;
inline constexpr double HERO_MANA_REGEN_PER_LEVEL = 0.05 * sim::LEGACY_MANA_REGEN_TUNING_SCALE;  // 0.0025
inline constexpr int HERO_STAT_CAP = 6;
// Levels that give an ability point (the ability tiers open at the same levels).
inline constexpr std::array<int, 3> HERO_ABILITY_LEVELS = {3, 6, 9};

// Campaign missions cap the level of heroes: missions 1-4 at 3, 5-8 at 5, 9-12 at 7, 13-16 at 10.
struct CampaignLevelCap {
  int firstMission;
  int lastMission;
  int cap;
};
inline constexpr std::array<CampaignLevelCap, 4> CAMPAIGN_LEVEL_CAPS = {
    CampaignLevelCap{1, 4, 3}, CampaignLevelCap{5, 8, 5}, CampaignLevelCap{9, 12, 7}, CampaignLevelCap{13, 16, 10}};

// The cap of a campaign mission number; missions outside the numbered acts keep the normal cap.
int campaignLevelCap(int missionNumber);
// The level a hero may reach: the mission's cap when a mission number is set (never above the
// normal cap), else the normal cap.
int heroLevelCap(std::optional<int> missionNumber);

// The stat points a hero spends, in their fixed order, and what one point gives.
struct HeroStatDef {
  std::string_view id;
  std::string_view name;
  int hp = 0;              // maximum and current hit points
  int damage = 0;
  double speed = 0;        // tiles per second
  double attackSpeed = 0;  // attacks per second
  // focus, by the hero's resource: rage heroes +10 maximum pool and +1 rage per attack; energy
  // heroes +10 maximum and current pool and +1 regeneration per second; mana heroes +10 maximum
  // and current mana and +0.25 x 0.05 mana regeneration per second.
  int focusPool = 0;
  double focusRageGain = 0;
  double focusEnergyRegen = 0;
  double focusManaRegen = 0;
};
inline constexpr std::array<HeroStatDef, 3> HERO_STAT_DEFS = {
    HeroStatDef{"might", "Might", 8, 1, 0, 0, 0, 0, 0, 0},
    HeroStatDef{"swiftness", "Swiftness", 0, 0, 0.1, 0.1, 0, 0, 0, 0},
    HeroStatDef{"focus", "Focus", 0, 0, 0, 0, 10, 1, 1, 0.25 * 0.05},
};
// The stat of that id, or null.
const HeroStatDef* getHeroStatDef(std::string_view stat);

// The definition of a hero id ("borin"), or null.
const HeroDef* getHeroFullDef(std::string_view heroId);
// The heroes of a race in table order (their altar's button order); empty for other keys.
const std::vector<const HeroDef*>& getHeroDefsForRace(std::string_view race);
const std::vector<const HeroDef*>& getAllHeroDefs();

// "borin" for "hero_borin"; an empty view for an id without the prefix.
std::string_view heroIdOfUnitType(std::string_view unitTypeId);

// Experience that reaching `level` costs from the level before: 0 for level 1 or below, else
// floor(baseXpToLevel x 1.5^(level - 2)), the power taken by repeated multiplication (100, 150,
// 225, 337, 506, ...). Levels above XP_TABLE_LEVELS cost what that level costs.
inline constexpr int XP_TABLE_LEVELS = 100;
double getXpForLevel(const HeroDef& def, int level);

// A hero's stats as it is created: its base unit's values with the overrides laid over them.
// Mana is the override; without one, a base unit with mana is raised to HERO_DEFAULT_MANA.
struct HeroStats {
  int hp = 0;
  int damage = 0;
  int armor = 0;
  int range = 0;
  double speed = 0;
  int sightRadius = 0;
  int mana = 0;
  double attackSpeed = 0;  // always the base unit's
  bool operator==(const HeroStats&) const = default;
};
// None when the base unit is unknown.
std::optional<HeroStats> resolveHeroStats(const HeroDef& def);

// The ability of a hero with that id, searched over its tiers, or null; `tierLevel` receives
// the level its tier opens at.
const HeroAbilityChoice* findHeroAbility(const HeroDef& def, std::string_view abilityId, int* tierLevel = nullptr);

// What killing an entity is worth to the heroes around it, from what the entity is (the
// systems fill this from its components).
struct KillXpSubject {
  enum class Kind { UNIT, BUILDING, OTHER };
  Kind kind = Kind::OTHER;
  std::string_view typeId;        // unit or building type
  bool summoned = false;
  bool complete = true;           // buildings: construction finished
  std::optional<int> heroLevel;   // the victim is a hero of this level
};
// 0 for a summoned entity. A building: max(5, floor(total cost x 0.25 x (1, or 0.5 while
// incomplete))). A unit: max(5, floor(total cost x 0.25)) from its unit definition, or its hero
// definition when its type is no unit; a hero adds 50 + 25 x its level. Anything else: 5.
int computeKillXpValue(const KillXpSubject& subject);

}  // namespace korvath::rules
