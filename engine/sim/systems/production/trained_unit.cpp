/*
 * Turns a trainable record into a live entity. Stats are settled first, from the unit definition
 * or from the hero that replaces them; then components are attached according to role, flags and
 * mana, and last the entity enters the spatial grid. Each refusal comes before createEntity, so a
 * null result leaves the world as it was.
 */
#include "sim/systems/production/trained_unit.h"

#include "rules/hero_defs.h"
#include "rules/vocabulary.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/systems/health_resists.h"

namespace korvath::sim {
namespace {

// The one hireling that heals itself by a hit point every tick.
constexpr std::string_view SELF_HEALING_HIRELING = "merc_lizardman_berserker";
constexpr double SELF_HEALING_PER_TICK = 1;

}  // namespace

Entity* createTrainedUnit(SimContext& ctx, const TrainableUnit& t, std::string_view unitTypeId, int x, int y,
                          int playerId) {
  if (!t.unit || !t.registered || !ctx.world) return nullptr;
  const rules::UnitDef& def = *t.unit;
  int hp = def.hp, damage = def.damage, armor = def.armor, range = def.range, sight = def.sightRadius, mana = def.mana;
  double speed = def.speed, attackSpeed = def.attackSpeed;
  if (t.hero) {
    const auto stats = rules::resolveHeroStats(*t.hero);
    // A hero that cannot be resolved gives null, not a unit with its base definition's stats.
    if (!stats) return nullptr;
    hp = stats->hp;
    damage = stats->damage;
    armor = stats->armor;
    range = stats->range;
    speed = stats->speed;
    sight = stats->sightRadius;
    mana = stats->mana;
    attackSpeed = stats->attackSpeed;
  }
  const rules::UnitTags tags = rules::resolveUnitTags(def);
  const Player* owner = ctx.player(playerId);
  Entity& e = ctx.world->createEntity();
  e.add<Position>(x, y);
  // A hero's armour type is "hero" whatever the base unit's tags say, while its resistances still
  // come from those tags.
  auto& health = e.add<Health>(hp, armor, 0, 0, std::string(t.hero ? std::string_view("hero") : tags.armorType),
                               resistMap(tags.resists));
  if (unitTypeId == SELF_HEALING_HIRELING) health.regenRate = SELF_HEALING_PER_TICK;
  e.add<Movement>(speed);
  e.add<Combat>(damage, range, attackSpeed, def.canAttackAir, def.isRanged, def.aoeRadius, std::string(tags.damageType));
  e.add<Selectable>();
  // An id without a player still gets an Owner record, with the race of the unit definition.
  e.add<Owner>(playerId, owner ? owner->race : def.race);
  e.add<FogRevealer>(sight);
  e.add<UnitType>(std::string(unitTypeId));
  if (def.role == "worker" || def.role == "naval_worker") {
    e.add<Gatherer>(def.maxCarry, def.gatherRate);
    e.add<Builder>();
  }
  if (def.role == "trader" || def.role == "naval_trader") e.add<Trader>(def.role == "naval_trader");
  if (def.isFlying) e.add<Flying>();
  if (def.isNaval) e.add<Naval>();
  if (def.role == "naval_transport") e.add<Transport>(6);
  if (def.corpseCapacity > 0) e.add<CorpseCarrier>(def.corpseCapacity, def.vacuumRadius);
  if (def.role == "naval_stealth") e.add<Stealth>();
  if (def.innateStealth) e.add<Invisible>(0, false, true);
  if (def.canHop) e.add<Hopper>(def.hopDistance);
  if (def.canTrample) e.add<Trample>(def.trampleDamage);
  // Tests the settled mana, so a hero with mana becomes a caster even when its base unit has none.
  if (mana > 0) {
    e.add<Spellcaster>(mana);
    e.add<SpellCooldown>();
  }
  if (def.invulnerable) e.add<Invulnerable>(std::nullopt);
  // The grid is optional: without one the unit is still created, but not entered for radius
  // searches.
  if (ctx.spatial) ctx.spatial->insert(static_cast<std::uint32_t>(e.id()), x, y);
  return &e;
}

}  // namespace korvath::sim
