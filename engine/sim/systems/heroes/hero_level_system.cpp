/*
 * Gives heroes their components and lets them grow: kills earn XP, XP earns levels, and levels
 * earn points that are spent on abilities and stats. HeroLevelSystem is driven by bus events for
 * deaths, finished training and the player's choices, and it announces each successful change with
 * an event of its own. The rules for level gains, learning and spending live in local helpers that
 * send nothing. Restoring a saved hero uses the same helpers, so a rebuilt hero goes through the
 * same gains as one that earned them in play.
 */
#include "sim/systems/heroes/hero_level_system.h"

#include <algorithm>
#include <cmath>

#include "rules/hero_defs.h"
#include "shared/constants.h"
#include "sim/systems/commands/ownership.h"

namespace korvath::sim {
namespace {

bool isAbilityLevel(int level) {
  return std::find(rules::HERO_ABILITY_LEVELS.begin(), rules::HERO_ABILITY_LEVELS.end(), level) !=
         rules::HERO_ABILITY_LEVELS.end();
}

// The hero record of `e` and its definition, both or neither.
std::pair<Hero*, const rules::HeroDef*> heroOf(Entity& e) {
  Hero* h = e.get<Hero>();
  // A hero whose id has no definition is treated as no hero at all, so callers need to test only
  // one of the two pointers.
  const rules::HeroDef* def = h ? rules::getHeroFullDef(h->heroId) : nullptr;
  if (!def) return {nullptr, nullptr};
  return {h, def};
}

// What one level gives: hit points, damage, armour (when the gain is positive) and, for a
// spellcaster, 12 more maximum mana (current mana too, up to the maximum) and regeneration.
void applyLevelGain(Entity& e, const rules::HeroDef& def) {
  if (auto* h = e.get<Health>()) {
    h->max += def.hpPerLevel;
    // Current health rises by the same amount as the maximum. A hero missing 30 hit points before
    // the level is still missing 30 after it.
    h->current += def.hpPerLevel;
    if (def.armorPerLevel > 0) h->armor += def.armorPerLevel;
  }
  if (auto* c = e.get<Combat>()) c->damage += def.damagePerLevel;
  if (auto* sc = e.get<Spellcaster>()) {
    sc->maxMana += rules::HERO_MANA_PER_LEVEL;
    sc->mana = std::min(sc->mana + rules::HERO_MANA_PER_LEVEL, sc->maxMana);
    sc->manaRegen += rules::HERO_MANA_REGEN_PER_LEVEL;
  }
}

// The learning rule; null when refused, else the ability learned.
const rules::HeroAbilityChoice* learn(Entity& e, Hero& h, const rules::HeroDef& def, std::string_view abilityId) {
  int tierLevel = 0;
  const rules::HeroAbilityChoice* choice = rules::findHeroAbility(def, abilityId, &tierLevel);
  // All refusals come before anything is changed: an unknown ability, no point to spend, a level
  // below the ability's tier, or an ability already learned.
  if (!choice || h.abilityPoints <= 0 || h.level < tierLevel) return nullptr;
  if (std::find(h.learnedAbilities.begin(), h.learnedAbilities.end(), abilityId) != h.learnedAbilities.end())
    return nullptr;
  if (choice->type == "active") {
    if (!e.has<Spellcaster>()) {
      // A hero that becomes a caster late gets the mana of the levels it already has. At level 5
      // that is four times the gain per level on top of the default, the same growth that
      // applyLevelGain would have given a caster from level 1.
      const int gained = h.level - 1;
      e.add<Spellcaster>(rules::HERO_DEFAULT_MANA + rules::HERO_MANA_PER_LEVEL * gained,
                         BASE_CASTER_MANA_REGEN_PER_SEC + rules::HERO_MANA_REGEN_PER_LEVEL * gained);
    }
    if (!e.has<SpellCooldown>()) e.add<SpellCooldown>();
    // No spell definitions to copy from yet: the ability is kept and marked as not castable.
    h.uncastableAbilities.push_back(choice->abilityId);
  } else if (choice->type == "passive_aura" && choice->aura) {
    const rules::AuraDef& a = *choice->aura;
    Aura* aura = e.get<Aura>();
    if (!aura) aura = &e.add<Aura>();
    // The aura is stored as a JSON record copied from the definition, so later reads do not depend
    // on the definition itself.
    nlohmann::json record{{"id", a.id},
                          {"name", a.name},
                          {"radius", a.radius},
                          {"stat", a.stat},
                          {"modifier", a.modifier},
                          {"affectsAllies", a.affectsAllies},
                          {"affectsEnemies", a.affectsEnemies},
                          {"targetClass", a.targetClass.empty() ? std::string("unit") : a.targetClass}};
    // Written only when set; for other auras the key is absent, not false.
    if (a.groundOnly) record["groundOnly"] = true;
    aura->auras.push_back(std::move(record));
  } else {
    // Other kinds of ability, and an aura ability without aura data, are refused before the point
    // is taken.
    return nullptr;
  }
  h.learnedAbilities.push_back(choice->abilityId);
  --h.abilityPoints;
  return choice;
}

// Returns a pointer into the hero's own record, so the caller can test the count against the cap
// and raise it in the same place. An unknown stat gives null.
int* spentSlot(HeroStats& s, std::string_view stat) {
  if (stat == "might") return &s.might;
  if (stat == "swiftness") return &s.swiftness;
  if (stat == "focus") return &s.focus;
  return nullptr;
}

// The stat-point rule; the stat's new count, or none when refused.
std::optional<int> spend(Entity& e, Hero& h, const rules::HeroDef& def, std::string_view stat) {
  const rules::HeroStatDef* sd = rules::getHeroStatDef(stat);
  int* slot = spentSlot(h.spentStats, stat);
  if (!sd || !slot || h.statPoints <= 0 || *slot >= rules::HERO_STAT_CAP) return std::nullopt;
  // Focus raises whatever the hero fights with, so its effect depends on the resource kind in the
  // definition and on the matching component being present.
  if (sd->id == "focus") {
    const std::string& kind = def.resource.kind;
    auto* pool = e.get<HeroResource>();
    auto* sc = e.get<Spellcaster>();
    if (kind == "rage" && pool) {
      // For rage only the maximum grows. Energy and mana below also fill the current amount by the
      // same number.
      pool->maxPool += sd->focusPool;
      pool->genBonus += sd->focusRageGain;
    } else if (kind == "energy" && pool) {
      pool->maxPool += sd->focusPool;
      pool->pool += sd->focusPool;
      pool->poolRegenPerSec += sd->focusEnergyRegen;
    } else if (kind == "mana" && sc) {
      sc->maxMana += sd->focusPool;
      sc->mana += sd->focusPool;
      sc->manaRegen += sd->focusManaRegen;
    } else {
      return std::nullopt;  // nothing for the point to raise
    }
  } else {
    // Might and swiftness share this branch: each adds whatever hit points, damage, attack speed
    // and movement speed its definition holds, to the components the hero has.
    if (auto* hp = e.get<Health>()) {
      hp->max += sd->hp;
      hp->current += sd->hp;
    }
    if (auto* c = e.get<Combat>()) {
      c->damage += sd->damage;
      c->attackSpeed += sd->attackSpeed;
    }
    if (auto* m = e.get<Movement>()) m->speed += sd->speed;
  }
  // The count and the point change only after the effect is applied, so a refused focus point
  // costs nothing.
  ++*slot;
  --h.statPoints;
  return *slot;
}

// Reads an entity id from an event. It must be a whole number from 1 to 4294967295; the range is
// tested in the negated form so that NaN fails too, and the cast at the end cannot overflow.
std::optional<EntityId> entityField(const EventPayload& p, const char* key) {
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!(v >= 1 && v <= 4294967295.0) || v != std::floor(v)) return std::nullopt;
  return static_cast<EntityId>(v);
}

// The view points into the payload's own string, so it is good only while the event is being
// handled. A missing or non-text field gives an empty view.
std::string_view textField(const EventPayload& p, const char* key) {
  const auto it = p.find(key);
  if (it == p.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

bool attachHeroComponents(World& world, Entity& e, const rules::HeroDef& def) {
  // Makes a second call harmless: no component is added twice and no second event is sent.
  if (e.has<Hero>()) return false;
  Hero& h = e.add<Hero>(def.heroId);
  h.xpToNextLevel = rules::getXpForLevel(def, 2);
  if (!e.has<Buff>()) e.add<Buff>();
  if (!e.has<SpellCooldown>()) e.add<SpellCooldown>();
  if (!e.has<Inventory>()) e.add<Inventory>();
  if (!e.has<Equipment>()) e.add<Equipment>();
  const std::string& kind = def.resource.kind;
  // Only rage and energy need this pool. Mana is kept in the Spellcaster component, which is set
  // up below.
  if ((kind == "rage" || kind == "energy") && !e.has<HeroResource>())
    e.add<HeroResource>(nlohmann::json{
        {"kind", kind}, {"poolLabel", def.resource.poolLabel}, {"pointLabel", def.resource.pointLabel}});
  if (const auto stats = rules::resolveHeroStats(def); stats && stats->mana > 0) {
    if (auto* sc = e.get<Spellcaster>()) {
      // An existing caster keeps its larger maximum if it has one, and starts with full mana in
      // either case.
      sc->maxMana = std::max<double>(sc->maxMana, stats->mana);
      sc->mana = sc->maxMana;
    } else {
      e.add<Spellcaster>(stats->mana);
    }
  }
  const auto* owner = e.get<Owner>();
  // Sent last, so listeners find the hero with all its components in place. A hero without an
  // owner is reported under the neutral player.
  world.context().eventBus().emit(
      "hero-trained", {{"heroId", def.heroId}, {"entityId", e.id()}, {"playerId", owner ? owner->playerId : NEUTRAL_PLAYER_ID}});
  return true;
}

// Replays saved progress on a hero that already has its components; a hero of another kind is left
// untouched. Levels come first because learning and spending check the level and use up the points
// those levels give. No level-up, learning or spending events are sent.
void restoreHeroProgress(Entity& e, const rules::HeroDef& def, const HeroProgress& progress) {
  Hero* h = e.get<Hero>();
  if (!h || h->heroId != def.heroId) return;
  // Bounded by the overall maximum level, not by the mission's cap, which grantXp applies.
  const int target = std::min(progress.level, rules::HERO_MAX_LEVEL);
  while (h->level < target) {
    applyLevelGain(e, def);
    ++h->level;
    if (isAbilityLevel(h->level)) ++h->abilityPoints;
    ++h->statPoints;
  }
  // Progress towards the next level is not carried over: the hero starts its level with no XP.
  h->xp = 0;
  h->xpToNextLevel = rules::getXpForLevel(def, h->level + 1);
  // Runs through the normal rule, so an entry the hero has no level or point for is skipped
  // without an error.
  for (const std::string& id : progress.learnedAbilities) learn(e, *h, def, id);
  const std::pair<const char*, int> spent[] = {{"might", progress.spentStats.might},
                                               {"swiftness", progress.spentStats.swiftness},
                                               {"focus", progress.spentStats.focus}};
  // Each point goes through the normal rule as well. A hero raised from level 1 to 3 gains two
  // stat points here, so a record asking for more than the points at hand has the surplus refused.
  for (const auto& [stat, count] : spent)
    for (int i = 0; i < std::min(count, rules::HERO_STAT_CAP); ++i) spend(e, *h, def, stat);
  // Done after the stat points, because they can raise the maximum too.
  if (auto* hp = e.get<Health>()) hp->current = hp->max;
}

// ------------------------------------------------------------------ HeroLevelSystem

void HeroLevelSystem::init() {
  if (!world) return;
  EventBus& bus = world->context().eventBus();
  // Keeps the event name with the handle, as both are needed to unsubscribe in destroy().
  auto listen = [&](const char* name, void (HeroLevelSystem::*fn)(const EventPayload&)) {
    listeners_.emplace_back(name, bus.on(name, [this, fn](const EventPayload& p) { (this->*fn)(p); }));
  };
  listen("entity-died", &HeroLevelSystem::onEntityDied);
  listen("unit-trained", &HeroLevelSystem::onUnitTrained);
  // These two events are requests. Their payload is unpacked here, and one without a usable entity
  // id is dropped; the called methods decide whether the choice is allowed.
  listeners_.emplace_back("hero-learn-ability", bus.on("hero-learn-ability", [this](const EventPayload& p) {
    if (const auto id = p.is_object() ? entityField(p, "entityId") : std::nullopt)
      learnAbility(*id, textField(p, "heroId"), textField(p, "abilityId"));
  }));
  listeners_.emplace_back("hero-spend-stat-point", bus.on("hero-spend-stat-point", [this](const EventPayload& p) {
    if (const auto id = p.is_object() ? entityField(p, "entityId") : std::nullopt)
      spendStatPoint(*id, textField(p, "heroId"), textField(p, "stat"));
  }));
}

// The callbacks hold a pointer to this system, so they must leave the bus before the system goes
// away. Clearing the list makes a repeated call do nothing.
void HeroLevelSystem::destroy() {
  if (world)
    for (const auto& [name, handle] : listeners_) world->context().eventBus().off(name, handle);
  listeners_.clear();
}

int HeroLevelSystem::levelCap() const { return rules::heroLevelCap(missionNumber_); }

void HeroLevelSystem::grantXp(Entity& e, double xp) {
  auto [h, def] = heroOf(e);
  // Written as a negated test so that NaN is refused along with zero and negative amounts.
  if (!h || !(xp > 0)) return;
  const int cap = levelCap();
  h->xp += xp;
  // One grant can bring several levels. With thresholds of 100 and then 150, 260 XP gives two
  // levels and leaves 10, provided the mission's cap allows both.
  while (h->xp >= h->xpToNextLevel && h->level < cap) {
    ++h->level;
    applyLevelGain(e, *def);
    // The old threshold has to be subtracted before the next line replaces it.
    h->xp -= h->xpToNextLevel;
    h->xpToNextLevel = rules::getXpForLevel(*def, h->level + 1);
    if (isAbilityLevel(h->level)) ++h->abilityPoints;
    ++h->statPoints;
    const auto* pos = e.get<Position>();
    const auto* owner = e.get<Owner>();
    // Sent once for each level gained, after the gains and points are in place. "newLevel" and
    // "level" carry the same number.
    world->context().eventBus().emit("hero-leveled-up", {{"heroId", h->heroId},
                                                         {"entityId", e.id()},
                                                         {"newLevel", h->level},
                                                         {"level", h->level},
                                                         {"playerId", owner ? owner->playerId : NEUTRAL_PLAYER_ID},
                                                         {"pixelX", pos ? pos->pixelX : 0.0},
                                                         {"pixelY", pos ? pos->pixelY : 0.0}});
  }
  // At the cap the bar stops one short of the threshold and the surplus is lost. If a later
  // mission raises the cap, the hero levels with its next point instead of jumping several levels
  // at once.
  if (h->level >= cap && h->xp >= h->xpToNextLevel) h->xp = h->xpToNextLevel - 1;
}

bool HeroLevelSystem::learnAbility(EntityId heroEntityId, std::string_view heroId, std::string_view abilityId) {
  Entity* e = world ? world->getEntity(heroEntityId) : nullptr;
  if (!e) return false;
  auto [h, def] = heroOf(*e);
  // The caller names both the entity and the hero, and they must agree, so a request meant for
  // another hero changes nothing.
  if (!h || h->heroId != heroId) return false;
  const rules::HeroAbilityChoice* choice = learn(*e, *h, *def, abilityId);
  if (!choice) return false;
  world->context().eventBus().emit("hero-ability-learned",
                                   {{"heroId", h->heroId}, {"abilityId", choice->abilityId}, {"abilityName", choice->name}});
  return true;
}

bool HeroLevelSystem::spendStatPoint(EntityId heroEntityId, std::string_view heroId, std::string_view stat) {
  Entity* e = world ? world->getEntity(heroEntityId) : nullptr;
  if (!e) return false;
  auto [h, def] = heroOf(*e);
  if (!h || h->heroId != heroId) return false;
  const std::optional<int> value = spend(*e, *h, *def, stat);
  if (!value) return false;
  // Sent only when the point was really spent. It carries the stat's new count and the points left
  // after the deduction.
  world->context().eventBus().emit("hero-stat-spent", {{"heroId", h->heroId},
                                                       {"entityId", e->id()},
                                                       {"stat", std::string(stat)},
                                                       {"newValue", *value},
                                                       {"remainingPoints", h->statPoints}});
  return true;
}

// Gives XP for a death to the living heroes near it that are neither on the victim's side nor
// allied with it. Who struck the last blow is not looked at, and each hero in range gets the full
// value, not a share.
void HeroLevelSystem::onEntityDied(const EventPayload& p) {
  if (!world || !p.is_object()) return;
  const auto id = entityField(p, "entityId");
  Entity* victim = id ? world->getEntity(*id) : nullptr;
  if (!victim) return;
  const auto* pos = victim->get<Position>();
  const auto* owner = victim->get<Owner>();
  // Only a death the death system is handling: the victim is still in the world, out of health.
  if (!pos || !owner) return;
  // A victim without a Health component passes this test; one that still has hit points is not
  // counted as dead.
  if (const auto* hp = victim->get<Health>(); hp && hp->current > 0) return;
  rules::KillXpSubject subject;
  if (const auto* b = victim->get<Building>()) {
    subject.kind = rules::KillXpSubject::Kind::BUILDING;
    subject.typeId = b->buildingType;
    subject.complete = b->isComplete;
  } else if (const auto* u = victim->get<UnitType>()) {
    subject.kind = rules::KillXpSubject::Kind::UNIT;
    subject.typeId = u->unitTypeId;
  }
  subject.summoned = victim->has<Summoned>();
  // The victim's own hero level is handed to the XP rule along with its type and whether it was
  // summoned.
  if (const auto* vh = victim->get<Hero>()) subject.heroLevel = vh->level;
  const int value = rules::computeKillXpValue(subject);
  if (value <= 0) return;
  world->query<Hero, Position, Owner>(heroes_);
  for (Entity* e : heroes_) {
    if (e == victim || e->get<Owner>()->playerId == owner->playerId) continue;
    if (ctx_.players && isAllied(*ctx_.players, owner->playerId, e->get<Owner>()->playerId)) continue;
    if (const auto* hp = e->get<Health>(); hp && hp->current <= 0) continue;
    const rules::HeroDef* def = rules::getHeroFullDef(e->get<Hero>()->heroId);
    if (!def) continue;
    // The distance is measured in tiles between grid positions and compared as squares. With a
    // radius of 10, an offset of (6, 8) gives 100 and still counts.
    const double dx = e->get<Position>()->gridX - pos->gridX;
    const double dy = e->get<Position>()->gridY - pos->gridY;
    if (dx * dx + dy * dy > def->xpRadius * def->xpRadius) continue;
    grantXp(*e, value);
  }
}

void HeroLevelSystem::onUnitTrained(const EventPayload& p) {
  if (!world || !p.is_object()) return;
  const std::string_view type = textField(p, "unitType");
  const rules::HeroDef* def = rules::getHeroFullDef(rules::heroIdOfUnitType(type));
  const auto id = entityField(p, "entityId");
  Entity* e = def && id ? world->getEntity(*id) : nullptr;
  const auto* unit = e ? e->get<UnitType>() : nullptr;
  // The event's type must match what the entity really is, so an event with the wrong id cannot
  // turn another unit into a hero. Units that are no heroes have already dropped out, as no
  // definition was found for them.
  if (!unit || unit->unitTypeId != type) return;
  attachHeroComponents(*world, *e, *def);
}

}  // namespace korvath::sim
