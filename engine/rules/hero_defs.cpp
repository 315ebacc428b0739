/*
 * Answers hero lookups and works out level costs, starting stats and kill experience. The data
 * comes from the constant rule tables and the header's constants; the one thing built here is a
 * set of pointer lists, made on first use and shared from then on. Starting stats and kill values
 * also consult the unit and building definitions, for a hero's base values or a victim's cost. An
 * unknown id is no error: it comes back as null, nullopt, an empty list or the minimum kill value,
 * so callers must check what they get.
 */
#include "rules/hero_defs.h"

#include <cmath>

#include "rules/building_defs.h"
#include "rules/rule_tables.h"
#include "rules/unit_defs.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

struct HeroLists {
  std::vector<const HeroDef*> all;
  std::array<std::vector<const HeroDef*>, PLAYABLE_RACES.size()> byRace;
};

const HeroLists& heroLists() {
  // Built once, even if several threads arrive together. The pointers aim at table entries, which
  // live as long as the process, so the lists need no rebuilding.
  static const HeroLists lists = [] {
    HeroLists l;
    for (const auto& e : ruleTables().heroes) {
      l.all.push_back(&e.def);
      const int r = indexOf(PLAYABLE_RACES, e.def.race);
      // A race outside PLAYABLE_RACES has a negative index; its hero stays in `all` but joins no
      // race list.
      if (r >= 0) l.byRace[r].push_back(&e.def);
    }
    return l;
  }();
  return lists;
}

constexpr std::string_view HERO_PREFIX = "hero_";

}  // namespace

int campaignLevelCap(int missionNumber) {
  for (const auto& c : CAMPAIGN_LEVEL_CAPS)
    if (missionNumber >= c.firstMission && missionNumber <= c.lastMission) return c.cap;
  return HERO_MAX_LEVEL;
}

int heroLevelCap(std::optional<int> missionNumber) {
  if (!missionNumber) return HERO_MAX_LEVEL;
  const int cap = campaignLevelCap(*missionNumber);
  return cap < HERO_MAX_LEVEL ? cap : HERO_MAX_LEVEL;
}

const HeroStatDef* getHeroStatDef(std::string_view stat) {
  for (const auto& s : HERO_STAT_DEFS)
    if (s.id == stat) return &s;
  return nullptr;
}

const HeroDef* getHeroFullDef(std::string_view heroId) {
  const HeroEntry* e = ruleTables().findHero(heroId);
  return e ? &e->def : nullptr;
}

const std::vector<const HeroDef*>& getHeroDefsForRace(std::string_view race) {
  static const std::vector<const HeroDef*> NONE;
  const int r = indexOf(PLAYABLE_RACES, race);
  return r < 0 ? NONE : heroLists().byRace[r];
}

const std::vector<const HeroDef*>& getAllHeroDefs() { return heroLists().all; }

std::string_view heroIdOfUnitType(std::string_view unitTypeId) {
  // A bare prefix also gives an empty view. Any other result points into the caller's string and
  // must not outlive it.
  if (unitTypeId.size() <= HERO_PREFIX.size() || unitTypeId.substr(0, HERO_PREFIX.size()) != HERO_PREFIX) return {};
  return unitTypeId.substr(HERO_PREFIX.size());
}

double getXpForLevel(const HeroDef& def, int level) {
  if (level <= 1) return 0;
  if (level > XP_TABLE_LEVELS) level = XP_TABLE_LEVELS;
  double xp = def.baseXpToLevel;
  // Rounding waits for the end: from a base of 100, level 6 is 506.25, so 506, while flooring at
  // each step would give 505.
  for (int l = 2; l < level; ++l) xp *= XP_LEVEL_GROWTH;
  return std::floor(xp);
}

std::optional<HeroStats> resolveHeroStats(const HeroDef& def) {
  const UnitDef* base = getUnitDef(def.baseUnitTypeId);
  if (!base) return std::nullopt;
  const HeroStatOverrides& o = def.statOverrides;
  HeroStats s;
  s.hp = o.hp.value_or(base->hp);
  s.damage = o.damage.value_or(base->damage);
  s.armor = o.armor.value_or(base->armor);
  s.range = o.range.value_or(base->range);
  s.speed = o.speed.value_or(base->speed);
  s.sightRadius = o.sightRadius.value_or(base->sightRadius);
  // An override stands as written, even 0 or below the default. Without one, base mana of 30
  // becomes 100, 180 stays 180, and 0 stays 0.
  if (o.mana)
    s.mana = *o.mana;
  else if (base->mana > 0)
    s.mana = base->mana > HERO_DEFAULT_MANA ? base->mana : HERO_DEFAULT_MANA;
  s.attackSpeed = base->attackSpeed;
  return s;
}

const HeroAbilityChoice* findHeroAbility(const HeroDef& def, std::string_view abilityId, int* tierLevel) {
  for (const auto& tier : def.abilityTiers)
    for (const auto& choice : tier.choices)
      if (choice.abilityId == abilityId) {
        if (tierLevel) *tierLevel = tier.level;
        return &choice;
      }
  return nullptr;
}

int computeKillXpValue(const KillXpSubject& s) {
  if (s.summoned) return 0;
  auto worth = [](int totalCost, double factor) {
    // The factor is applied before the single floor, and the minimum comes last, so an unknown
    // type with cost 0 is still worth 5.
    const double v = std::floor(totalCost * XP_RESOURCE_COST_MULTIPLIER * factor);
    return v > XP_MIN_PER_KILL ? static_cast<int>(v) : XP_MIN_PER_KILL;
  };
  switch (s.kind) {
    case KillXpSubject::Kind::BUILDING: {
      const BuildingDef* def = getBuildingDef(s.typeId);
      return worth(def ? def->cost.total() : 0, s.complete ? 1.0 : XP_INCOMPLETE_BUILDING_MULTIPLIER);
    }
    case KillXpSubject::Kind::UNIT: {
      int total = 0;
      if (const UnitDef* def = getUnitDef(s.typeId))
        total = def->cost.total();
      else if (const HeroDef* hero = getHeroFullDef(heroIdOfUnitType(s.typeId)))
        total = hero->cost.total();
      int xp = worth(total, 1.0);
      if (s.heroLevel) {
        // A level read from a saved game is held to the table's range before it is multiplied.
        const int level = *s.heroLevel < 0 ? 0 : *s.heroLevel > XP_TABLE_LEVELS ? XP_TABLE_LEVELS : *s.heroLevel;
        xp += XP_HERO_KILL_BONUS + XP_HERO_KILL_PER_LEVEL * level;
      }
      return xp;
    }
    case KillXpSubject::Kind::OTHER:
      break;
  }
  return XP_MIN_PER_KILL;
}

}  // namespace korvath::rules
