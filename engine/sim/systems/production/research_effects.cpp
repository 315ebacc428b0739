#include "sim/systems/production/research_effects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "rules/building_defs.h"
#include "rules/upgrade_defs.h"
#include "rules/vocabulary.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/entity.h"
#include "sim/core/player.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/fog_of_war.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {
namespace {

// Research buffs never run out: the buff rules treat a count of 0 as spent and below 0 as
// lasting for ever.
constexpr int PERMANENT_BUFF_TICKS = -1;

int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// The suffix of a typed stat ("fire" of "resist:fire"), empty when `stat` is not of `family`.
std::string_view typedStat(std::string_view stat, std::string_view family) {
  if (stat.size() <= family.size() + 1 || stat.substr(0, family.size()) != family || stat[family.size()] != ':')
    return {};
  return stat.substr(family.size() + 1);
}

// A new maximum for `hp` that keeps its fraction of health, rounded down.
void setMaxKeepingFraction(Health& hp, double newMax) {
  if (!(hp.max > 0)) return;
  hp.current = std::floor(newMax * hp.current / hp.max);
  hp.max = newMax;
}

void addRange(Entity& unit, Combat& combat, double m) {
  // A possessed ranged unit shoots at a multiple of its range and gets the plain range back when
  // released: both take the research.
  if (auto* dc = unit.get<DirectControl>(); dc && dc->restoreCombatRange) {
    *dc->restoreCombatRange += m;
    combat.range += m * POSSESSION_RANGE_MULTIPLIER;
    return;
  }
  combat.range += m;
}

// Records on the unit's spellcaster every spell this research opens to it. Until the spells of
// each unit and their definitions are tables of their own, the entry carries the spell id and
// the research it needs; a unit without mana gets an empty spellcaster to hold it.
void unlockSpells(Entity& unit, const rules::UpgradeDef& upgrade) {
  if (upgrade.effect.unlocksSpells.empty()) return;
  auto* caster = unit.get<Spellcaster>();
  if (!caster) caster = &unit.add<Spellcaster>();
  if (!unit.has<SpellCooldown>()) unit.add<SpellCooldown>();
  for (const std::string& spellId : upgrade.effect.unlocksSpells) {
    bool known = false;
    for (const SpellEntry& s : caster->spells) known = known || s.id == spellId;
    if (known) continue;
    SpellEntry entry;
    entry.id = spellId;
    entry.requiresResearch = upgrade.id;
    caster->spells.push_back(std::move(entry));
  }
}

// The change one research makes to one unit it reaches.
void applyToUnit(Entity& unit, const rules::UpgradeDef& upgrade) {
  const std::string& stat = upgrade.effect.stat;
  const double m = upgrade.effect.modifier;
  auto* combat = unit.get<Combat>();
  auto* hp = unit.get<Health>();
  if (stat == "damage") {
    if (combat) combat->damage += m;
  } else if (stat == "range") {
    if (combat) addRange(unit, *combat, m);
  } else if (stat == "attackSpeed") {
    if (combat) combat->attackSpeed += m;
  } else if (stat == "armor") {
    if (hp) hp->armor += m;
  } else if (stat == "magicResist") {
    if (hp) hp->magicResist += m;
  } else if (stat == "speed") {
    if (auto* mv = unit.get<Movement>()) mv->speed += m;
  } else if (stat == "gatherRate") {
    if (auto* g = unit.get<Gatherer>()) g->gatherRate += m;
  } else if (stat == "maxCarry") {
    if (auto* g = unit.get<Gatherer>()) g->maxCarry += m;
  } else if (stat == "manaRegen") {
    if (auto* caster = unit.get<Spellcaster>()) caster->manaRegen += m * LEGACY_MANA_REGEN_TUNING_SCALE;
  } else if (stat == "spellPower") {
    auto* buffs = unit.get<Buff>();
    if (!buffs) buffs = &unit.add<Buff>();
    BuffEntry b;
    b.id = upgrade.id;
    b.stat = "spellPower";
    b.modifier = m;
    b.remainingTicks = PERMANENT_BUFF_TICKS;
    buffs->addBuff(b);
  } else if (stat == "hopDistance") {
    if (auto* hop = unit.get<Hopper>()) hop->hopDistance += m;
  } else if (stat == "unlockSpell") {
    unlockSpells(unit, upgrade);
  } else if (const std::string_view t = typedStat(stat, "resist"); !t.empty()) {
    if (hp) hp->resists.set(std::string(t), hp->resists.get(t, 0.0) + m);
  } else if (const std::string_view t = typedStat(stat, "damageType"); !t.empty()) {
    if (combat) combat->damageType = std::string(t);
  } else if (const std::string_view t = typedStat(stat, "addElement"); !t.empty()) {
    if (combat) combat->addBonusElement(std::string(t), m);
  } else if (const std::string_view t = typedStat(stat, "armorType"); !t.empty()) {
    if (hp) hp->armorType = std::string(t);
  }
}

bool changesUnits(const rules::UpgradeDef& upgrade) {
  return rules::upgradeStatKind(upgrade.effect.stat) == rules::UpgradeStatKind::UNIT;
}

// The complete buildings of `playerId` whose role is `role` (every role when empty), by id.
std::vector<Entity*> completeBuildingsOf(const SimContext& ctx, int playerId, std::string_view role = {}) {
  std::vector<Entity*> out;
  for (Entity* e : ctx.world->getEntitiesWith({ComponentType::Building})) {
    const auto* b = e->get<Building>();
    if (!b->isComplete || ownerOf(*e) != playerId) continue;
    if (!role.empty()) {
      const rules::BuildingDef* def = rules::getBuildingDef(b->buildingType);
      if (!def || def->role != role) continue;
    }
    out.push_back(e);
  }
  return out;
}

// Every complete path of the player becomes its race's upgraded path, and units move on it at
// the upgraded speed. Health is left as it is.
void upgradePaths(SimContext& ctx, int playerId, const rules::UpgradeDef& upgrade) {
  const std::string target = upgrade.race + "_upgraded_path";
  const bool targetKnown = rules::getBuildingDef(target) != nullptr;
  for (Entity* e : completeBuildingsOf(ctx, playerId, "path")) {
    auto* b = e->get<Building>();
    if (targetKnown) {
      b->buildingType = target;
      if (auto* type = e->get<BuildingType>()) type->buildingTypeId = target;
    }
    const auto* pos = e->get<Position>();
    if (!pos || !ctx.nav) continue;
    for (int y = pos->gridY; y < pos->gridY + std::max(1, b->height); ++y)
      for (int x = pos->gridX; x < pos->gridX + std::max(1, b->width); ++x)
        ctx.nav->setSpeedModifier(x, y, UPGRADED_PATH_SPEED_BONUS, playerId);
  }
}

void fortifyWalls(SimContext& ctx, int playerId) {
  for (Entity* e : completeBuildingsOf(ctx, playerId, "wall"))
    if (auto* hp = e->get<Health>()) setMaxKeepingFraction(*hp, hp->max * 2);
}

void reinforceBuildings(SimContext& ctx, int playerId, double modifier) {
  for (Entity* e : completeBuildingsOf(ctx, playerId))
    if (auto* hp = e->get<Health>()) setMaxKeepingFraction(*hp, std::floor(hp->max * (1 + modifier)));
}

// The fog shown at this machine is one player's view (the local player's, or the seat a
// spectator follows), which its allies' discoveries share: a chart researched by anyone else
// must not lift it.
void exploreForViewer(SimContext& ctx, int playerId) {
  if (!ctx.fog || !ctx.tileMap || !ctx.players) return;
  const int viewer = ctx.fog->viewerPlayerId();
  if (viewer < 0 || !isAllied(*ctx.players, viewer, playerId)) return;
  const TileMap& map = *ctx.tileMap;
  ctx.fog->exploreAll([&map](int x, int y) { return map.getTile(x, y); });
}

}  // namespace

void applyResearchEffect(SimContext& ctx, int playerId, const rules::UpgradeDef& upgrade) {
  if (!ctx.world) return;
  const std::string& stat = upgrade.effect.stat;
  if (rules::isMapRevealStat(stat)) {
    exploreForViewer(ctx, playerId);
  } else if (stat == "roadUpgrade") {
    upgradePaths(ctx, playerId, upgrade);
  } else if (stat == "wallFortification") {
    fortifyWalls(ctx, playerId);
  } else if (stat == "buildingReinforcement") {
    reinforceBuildings(ctx, playerId, upgrade.effect.modifier);
  } else if (changesUnits(upgrade)) {
    for (Entity* e : ctx.world->getEntitiesWith({ComponentType::UnitType})) {
      if (ownerOf(*e) != playerId) continue;
      const std::string& type = e->get<UnitType>()->unitTypeId;
      for (const std::string& listed : upgrade.effect.appliesTo)
        if (listed == type) {
          applyToUnit(*e, upgrade);
          break;
        }
    }
  }
}

void applyOwnedResearch(SimContext& ctx, Entity& unit) {
  const auto* type = unit.get<UnitType>();
  const Player* owner = ctx.player(ownerOf(unit));
  if (!type || !owner) return;
  for (const std::string& id : owner->upgrades) {
    const rules::UpgradeDef* upgrade = rules::getUpgradeDef(id);
    if (upgrade && changesUnits(*upgrade) && rules::upgradeAppliesTo(*upgrade, type->unitTypeId))
      applyToUnit(unit, *upgrade);
  }
}

double researchedBuildingMaxHp(const Player& owner, std::string_view role, double baseMax) {
  double max = baseMax;
  if (role == "wall" && owner.hasUpgrade(owner.race + "_wall_fortification")) max *= 2;
  const std::string reinforcement = owner.race + "_building_reinforcement";
  if (owner.hasUpgrade(reinforcement))
    if (const rules::UpgradeDef* def = rules::getUpgradeDef(reinforcement))
      max = std::floor(max * (1 + def->effect.modifier));
  return max;
}

}  // namespace korvath::sim
