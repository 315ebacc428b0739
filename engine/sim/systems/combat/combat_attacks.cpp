// The two kinds of attack of the combat system: the ranged shot (projectiles, cluster bombs,
// kiting) and the melee blow with everything that follows a hit.
#include <algorithm>
#include <cmath>

#include "rules/unit_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/systems/combat/combat_hooks.h"
#include "sim/systems/special/special_geometry.h"
#include "sim/systems/combat/combat_system.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/status/elemental_status.h"

namespace korvath::sim {
namespace {

// An entity without Health counts as dead, so callers that pass this test may read its Health
// afterwards.
bool isAlive(const Entity& e) {
  const auto* h = e.get<Health>();
  return h && h->current > 0;
}

bool hasBuffId(const Entity& e, std::string_view id) {
  if (const auto* b = e.get<Buff>())
    for (const BuffEntry& entry : b->buffs)
      if (entry.id == id) return true;
  return false;
}

std::string_view unitTypeIdOf(const Entity& e) {
  if (const auto* t = e.get<UnitType>()) return t->unitTypeId;
  return {};
}

}  // namespace

// Flat bonuses are added before the percentage, and the percentage factor never falls below 0.1.
// With damage 20, a flat bonus of 5 and damagePct 0.5 the result is 25 * 1.5 = 37.5; with
// damagePct -1.5 the factor would be -0.5, is raised to 0.1, and the result is 2.5. Crits, race
// bonuses and armor are applied by the callers.
double CombatSystem::rawDamage(const Attacker& a, const Entity& target) const {
  double d = a.combat->damage + buffStat(*a.e, "damage");
  if (target.has<Building>()) d += buffStat(*a.e, "siegeDamage");
  return d * std::max(0.1, 1 + buffStat(*a.e, "damagePct"));
}

// Turns a LaunchSpec into a projectile entity standing at the source. Both unit shots and fortress
// weapons end here, so this is the one place where damage in flight is booked against a target.
Entity& CombatSystem::launch(Entity& source, int sourcePlayer, Entity* target, const LaunchSpec& shot) {
  const CombatBox sbox = combatBoxOf(source);
  double px = 0, py = 0;
  boxCentrePixels(sbox, px, py);
  Entity& e = world->createEntity();
  auto& pos = e.add<Position>(sbox.x, sbox.y);
  pos.pixelX = px;
  pos.pixelY = py;
  // The projectile type and damage type are views in the spec and are copied into strings here,
  // because the projectile outlives the spec and must not point into the shooter's data.
  auto& p = e.add<Projectile>(target ? std::optional<EntityId>(target->id()) : std::nullopt, shot.damage, shot.speed,
                              sbox.x, sbox.y, shot.aoeRadius, std::string(shot.projectileType));
  p.damageType = std::string(shot.damageType);
  if (shot.bonusElements) p.bonusElements = *shot.bonusElements;
  p.pierceFraction = shot.pierceFraction;
  p.isCrit = shot.isCrit;
  p.applyPoison = shot.applyPoison;
  p.pillageGold = shot.pillageGold;
  // The shooter is recorded by id, owner and type instead of by pointer, since it may be gone
  // before the projectile lands.
  p.sourceEntityId = source.id();
  p.sourcePlayerId = sourcePlayer;
  if (const auto* t = source.get<UnitType>()) p.sourceUnitTypeId = t->unitTypeId;
  // A ground shot flies to a fixed tile, yet it can still carry a target, which is then used for
  // the pending damage below.
  if (shot.groundTargeted) {
    p.isClusterBomb = true;
    p.groundTargetX = shot.groundX;
    p.groundTargetY = shot.groundY;
  }
  // The same amount goes onto the projectile and into the system's table. onProjectileResolved
  // later subtracts what the event reports, so the two must stay equal or the target would keep
  // looking doomed, or not doomed enough, to the target searches.
  if (target && shot.pendingDamage > 0) {
    p.pendingDamage = shot.pendingDamage;
    addPending(target->id(), shot.pendingDamage);
  }
  ++counters_.projectilesLaunched;
  return e;
}

// Returns false only when the line to the target is blocked. The caller then sets no cooldown, so
// the shot is tried again next tick. A shot replaced by a special attack returns true although no
// projectile was launched.
bool CombatSystem::rangedAttack(Attacker& a, Entity& t) {
  const CombatBox tbox = combatBoxOf(t);
  int nx = 0, ny = 0;
  // The line is tested to the target tile nearest the shooter, so a wide building can be shot at
  // by its near side. The test comes before any event or random draw, so a blocked shot leaves no
  // trace.
  nearestBoxTile(tbox, a.pos->gridX, a.pos->gridY, nx, ny);
  if (ctx_.nav && ctx_.nav->lineBlocked(a.pos->gridX, a.pos->gridY, nx, ny)) return false;

  const std::string_view type = projectileTypeFor(*a.e);
  // This cleaned range feeds only the projectile speed and the kiting check. A range that is not
  // finite becomes 0, which also switches kiting off.
  const double range = std::isfinite(a.combat->range) ? a.combat->range : 0;
  const auto* tOwner = t.get<Owner>();
  double D = rawDamage(a, t) * raceMultiplier(*a.combat, tOwner ? std::string_view(tOwner->race) : std::string_view());

  EventBus& bus = world->context().eventBus();
  // The payload is built only when somebody listens, which saves the work on most shots of a
  // silent simulation.
  if (bus.hasAudience("attack-start")) {
    double sx = 0, sy = 0, tx = 0, ty = 0;
    boxCentrePixels(a.box, sx, sy);
    boxCentrePixels(tbox, tx, ty);
    bus.emit("attack-start", {{"attackerEntityId", a.e->id()},
                              {"targetEntityId", t.id()},
                              {"attackKind", "ranged"},
                              {"unitTypeId", unitTypeIdOf(*a.e)},
                              {"projectileType", type},
                              {"sourceX", sx},
                              {"sourceY", sy},
                              {"targetX", tx},
                              {"targetY", ty}});
  }

  // The special attack gets the same rate cooldown that attack() would set. If it reports a longer
  // or shorter one of its own, that value travels back through cooldownOverride_. Returning here
  // skips the crit draw, the firing sound and the kiting count.
  double special = 0;
  const double rateCooldown = attackCooldownSeconds(a.combat->attackSpeed, buffStat(*a.e, "attackSpeed"));
  if (startSpecialAttack(ctx_, *a.e, t, rateCooldown, special)) {
    if (special > 0) cooldownOverride_ = special;
    return true;
  }

  bool crit = false;
  const double critChance = buffStat(*a.e, "critChance");
  // The random stream is shared, so a draw is made only when there is a chance to crit. Drawing
  // unconditionally would shift every later random result. With a chance of 0.25, a draw of 0.24
  // crits and 0.25 does not.
  if (critChance > 0) {
    const double draw = world->context().gameRandom.next();
    crit = draw < critChance;
  }
  if (crit) D *= 2;

  const double speed = projectileSpeedFor(type, range);
  const int me = a.owner->playerId;
  // The higher upgrade is asked first because the amounts replace each other and do not add up.
  // The gold rides on the projectile, while melee hits pay it out directly in afterMeleeHit.
  double pillage = 0;
  if (a.owner->race == "goblin") {
    if (hasUpgrade(me, "goblin_pillage_2"))
      pillage = 2;
    else if (hasUpgrade(me, "goblin_pillage_1"))
      pillage = 1;
  }

  if (type == "cluster_bomb") {
    // Three bomblets at distinct offsets around the target's tile, each a bomb to its own tile.
    const double share = std::ceil(D / COMBAT_CLUSTER_BOMBLETS);
    const auto* tpos = t.get<Position>();
    int offsets[COMBAT_CLUSTER_BOMBLETS][2] = {};
    GameRandom& random = world->context().gameRandom;
    for (int i = 0; i < COMBAT_CLUSTER_BOMBLETS; ++i) {
      int ox = 0, oy = 0;
      // The redraws are bounded, so a repeated offset is accepted after the last attempt. Each
      // attempt takes two random draws, and the number of attempts therefore affects the stream
      // for everyone after it.
      for (int attempt = 0; attempt < COMBAT_CLUSTER_REDRAWS; ++attempt) {
        // With draws in [0, 1) the distance lies in [1, 2). The larger of the two components is at
        // least about 0.71, so rounding never yields the target's own tile, and no component
        // exceeds 2. A distance of 1.5 at 45 degrees gives 1.06 on both axes, hence the offset (1,
        // 1).
        const double r = 1 + random.next();
        const double angle = random.next() * 2 * DET_PI;
        ox = static_cast<int>(detRound(detCos(angle) * r));
        oy = static_cast<int>(detRound(detSin(angle) * r));
        bool repeats = false;
        for (int j = 0; j < i; ++j) repeats = repeats || (offsets[j][0] == ox && offsets[j][1] == oy);
        if (!repeats) break;
      }
      offsets[i][0] = ox;
      offsets[i][1] = oy;
      LaunchSpec shot;
      shot.projectileType = "bomb";
      // The share was rounded up, so the bomblets together can exceed the full damage: 20 split
      // over three gives 7 each, 21 in all.
      shot.damage = share;
      shot.speed = speed;
      shot.aoeRadius = a.combat->aoeRadius;
      shot.damageType = a.combat->damageType;
      shot.bonusElements = &a.combat->bonusElements;
      shot.isCrit = crit;
      shot.pillageGold = pillage;
      // Each bomblet books its own share on the target, and each is taken off separately when that
      // bomblet resolves.
      shot.pendingDamage = share;
      shot.groundTargeted = true;
      // A bomblet scattered past the map's edge lands on the edge.
      const int w = ctx_.nav ? ctx_.nav->width() : tpos->gridX + ox + 1;
      const int h = ctx_.nav ? ctx_.nav->height() : tpos->gridY + oy + 1;
      shot.groundX = std::clamp(tpos->gridX + ox, 0, std::max(0, w - 1));
      shot.groundY = std::clamp(tpos->gridY + oy, 0, std::max(0, h - 1));
      launch(*a.e, me, &t, shot);
    }
  } else {
    LaunchSpec shot;
    shot.projectileType = type;
    shot.damage = D;
    shot.speed = speed;
    shot.aoeRadius = a.combat->aoeRadius;
    shot.damageType = a.combat->damageType;
    shot.bonusElements = &a.combat->bonusElements;
    shot.pierceFraction = a.combat->pierceFraction;
    shot.isCrit = crit;
    shot.applyPoison = unitTypeIdOf(*a.e) == "goblin_bat_rider" && hasUpgrade(me, "goblin_poison_dart");
    shot.pillageGold = pillage;
    // What is booked is the unit's base damage, without buffs, race bonus or crit. A unit with
    // damage 10 that crits for 20 still books 10.
    shot.pendingDamage = a.combat->damage;
    launch(*a.e, me, &t, shot);
  }

  // One firing sound per unit type at most every 200 ms.
  if (bus.hasAudience("play-sound")) {
    // The key is the unit type, so all shooters of one type share a single throttle. The scratch
    // string is reused to spare an allocation per shot.
    keyScratch_ = unitTypeIdOf(*a.e);
    if (throttle(fireSoundReady_, keyScratch_, COMBAT_FIRE_SOUND_TICKS)) {
      std::string_view sound = "arrow_fire";
      if (type == "torpedo") sound = "torpedo_launch";
      else if (type == "bomb" || type == "cluster_bomb") sound = "bomb_fuse";
      else if (type == "cannon") sound = isNavalEntity(*a.e) ? "ship_cannon" : "cannon_fire";
      else if (type == "magic") sound = "spell_cast";
      playSound(sound, *a.e);
    }
  }

  // Kiting: every 20 shots a ranged unit steps away from melee that came too close.
  if (range > 1 && !a.holding && a.mv) {
    // The counter is the one chase() uses for ticks; here it counts shots. It is reset only when
    // tryKite succeeds, so a refused attempt is repeated on the next shot and not after another
    // full round.
    a.mv->chaseRepathTimer += 1;
    if (a.mv->chaseRepathTimer >= COMBAT_KITE_SHOTS && tryKite(a)) a.mv->chaseRepathTimer = 0;
  }
  return true;
}

// Returns true when a retreat path was set or when nothing threatens the unit, and false when the
// path budget or the path search refused. The caller keeps its counter on false.
bool CombatSystem::tryKite(Attacker& a) {
  const double range = a.combat->range;
  const double close = 0.6 * range;
  ++counters_.spatialQueries;
  // The grid knows one point per entity, while the threat test measures between box edges, so the
  // query reaches 2 tiles further. With range 5, an enemy closer than 3 counts and the query
  // radius is 5.
  ctx_.spatial->queryRadiusInto(nearby_, a.pos->gridX, a.pos->gridY, close + 2);
  const bool flies = isFlyer(*a.e);
  Entity* nearest = nullptr;
  double nearestD = 0;
  for (std::uint32_t cid : nearby_) {
    ++counters_.candidatesExamined;
    Entity* c = world->getEntity(static_cast<EntityId>(cid));
    if (!c || !c->world() || c == a.e || !c->has<UnitType>() || !isAlive(*c)) continue;
    const auto* cc = c->get<Combat>();
    const auto* co = c->get<Owner>();
    // Only hostile melee units that can do damage are worth stepping away from; ranged enemies
    // would still reach the unit.
    if (!cc || !co || cc->isRanged || cc->damage <= 0 || !hostile(a.owner->playerId, co->playerId)) continue;
    if (flies && !cc->canAttackAir) continue;
    const double d = boxEdgeDistance(a.box, combatBoxOf(*c));
    if (d >= close) continue;
    // Candidates come in ascending id and the comparison is strict, so of two equally near threats
    // the lower id wins.
    if (!nearest || d < nearestD) {
      nearest = c;
      nearestD = d;
    }
  }
  if (!nearest) return true;
  // The budget is asked for only once a threat is known, so units with nobody near do not use it
  // up.
  if (!ctx_.approach || !ctx_.nav || !ctx_.approach->tryConsumeMicroPath()) return false;
  const auto* np = nearest->get<Position>();
  double dx = a.pos->gridX - np->gridX, dy = a.pos->gridY - np->gridY;
  const double len = std::sqrt(dx * dx + dy * dy);
  // On the same tile there is no direction to normalize, and dividing by zero is avoided by
  // stepping towards positive x.
  if (len == 0) {
    dx = 1;
    dy = 0;
  } else {
    dx /= len;
    dy /= len;
  }
  // The goal lies three tiles straight away from the threat, kept on the map. A unit at (10, 10)
  // with its enemy at (8, 10) goes to (13, 10).
  const int kx = std::clamp(static_cast<int>(detRound(a.pos->gridX + dx * 3)), 0, ctx_.nav->width() - 1);
  const int ky = std::clamp(static_cast<int>(detRound(a.pos->gridY + dy * 3)), 0, ctx_.nav->height() - 1);
  return pathTo(*a.e, kx, ky);
}

void CombatSystem::meleeAttack(Attacker& a, Entity& t) {
  EventBus& bus = world->context().eventBus();
  const CombatBox tbox = combatBoxOf(t);
  if (bus.hasAudience("attack-start")) {
    double sx = 0, sy = 0, tx = 0, ty = 0;
    boxCentrePixels(a.box, sx, sy);
    boxCentrePixels(tbox, tx, ty);
    bus.emit("attack-start", {{"attackerEntityId", a.e->id()},
                              {"targetEntityId", t.id()},
                              {"attackKind", "melee"},
                              {"unitTypeId", unitTypeIdOf(*a.e)},
                              {"sourceX", sx},
                              {"sourceY", sy},
                              {"targetX", tx},
                              {"targetY", ty}});
  }
  double D = rawDamage(a, t);
  bool crit = false;
  const double critChance = buffStat(*a.e, "critChance");
  // As with ranged shots, no chance to crit means no draw from the shared random stream.
  if (critChance > 0) {
    const double draw = world->context().gameRandom.next();
    crit = draw < critChance;
  }
  if (crit) D *= 2;
  const auto* tOwner = t.get<Owner>();
  D *= raceMultiplier(*a.combat, tOwner ? std::string_view(tOwner->race) : std::string_view());

  // Health is dereferenced without a test because targets reach this point only after an isAlive
  // check or an equivalent one in the searches.
  Health& th = *t.get<Health>();
  // The armor buff is passed only for the main damage. Each bonus element is resolved on its own
  // against the same Health and then added to the total.
  double dealt = resolveDamage(D, a.combat->damageType, th, buffStat(t, "armor"));
  for (const BonusElement& b : a.combat->bonusElements) dealt += resolveDamage(b.amount, b.element, th);
  DamageHit hit;
  hit.attackerEntityId = a.e->id();
  hit.attackerPlayerId = a.owner->playerId;
  hit.damageType = a.combat->damageType;
  // From here two figures are in use: dealt is the resolved damage, taken is what applyDamage
  // returns. Elements and hero-damage-dealt use taken; the landed events and all follow-up effects
  // use dealt.
  const double taken = applyDamage(t, dealt, hit);
  applyHitElements(t, a.combat->damageType, a.combat->bonusElements, taken, a.e->has<Hero>());
  if (t.has<DirectControl>()) th.markDamaged(IN_COMBAT_DURATION_TICKS);
  if (a.e->has<Hero>()) bus.emit("attack-landed", {{"attackerEntityId", a.e->id()}, {"targetEntityId", t.id()}, {"damage", dealt}});
  if (crit) bus.emit("crit-landed", {{"attackerEntityId", a.e->id()}, {"targetEntityId", t.id()}, {"damage", dealt}});
  if (a.possessed)
    bus.emit("hero-damage-dealt", {{"attackerEntityId", a.e->id()}, {"targetEntityId", t.id()}, {"damage", taken}});
  afterMeleeHit(a, t, dealt, crit);
}

// Runs the follow-ups of a melee hit in a fixed order that later steps depend on. The attacker may
// already be dead from reflected damage partway through, and the remaining steps still run.
void CombatSystem::afterMeleeHit(Attacker& a, Entity& t, double dealt, bool) {
  EventBus& bus = world->context().eventBus();
  const int me = a.owner->playerId;
  Health& ah = *a.e->get<Health>();
  // Damage thrown back at the attacker is credited to the target and its owner. An ownerless
  // target counts as neutral.
  DamageHit back;
  back.attackerEntityId = t.id();
  back.attackerPlayerId = t.get<Owner>() ? t.get<Owner>()->playerId : NEUTRAL_PLAYER_ID;

  // 1-3. Mirror, thorns, lifesteal.
  if (const double mirror = buffStat(*a.e, "damageMirror"); mirror > 0) applyDamage(*a.e, dealt * mirror, back);
  const rules::UnitDef* tdef = unitDefOf(t);
  const double thorns = buffStat(t, "thorns") + (tdef ? tdef->thorns : 0);
  if (thorns > 0) applyDamage(*a.e, thorns, back);
  const double steal = buffStat(*a.e, "lifesteal") + (a.def ? a.def->lifesteal : 0);
  // Healing comes after mirror and thorns and needs health above 0, so lifesteal cannot revive an
  // attacker killed by its own hit. With 97 of 100 health, 30 dealt and a steal of 0.2, the heal
  // of 6 stops at 100.
  if (steal > 0 && ah.current > 0) ah.current = std::min(ah.max, ah.current + detRound(dealt * steal));

  // 4. The hit and its impact sound.
  if (bus.hasAudience("melee-attack-hit"))
    bus.emit("melee-attack-hit", {{"attackerEntityId", a.e->id()}, {"targetEntityId", t.id()}, {"damage", dealt}});
  if (bus.hasAudience("play-sound")) {
    // This throttle is per attacker, unlike the firing sound, which is per unit type.
    keyScratch_ = std::to_string(a.e->id());
    if (throttle(impactSoundReady_, keyScratch_, COMBAT_IMPACT_SOUND_TICKS)) {
      const std::string& armor = t.get<Health>()->armorType;
      std::string_view sound = "flesh_impact";
      if (a.combat->damageType == "siege") sound = "heavy_impact";
      else if (armor == "heavy" || armor == "fortified" || armor == "medium" || armor == "magic") sound = "metal_impact";
      playSound(sound, t);
    }
  }

  // 5. Charge knock-back along the rounded unit vector from attacker to target.
  const std::string_view myType = unitTypeIdOf(*a.e);
  const bool ram = myType == "dwarf_ram_rider" && hasBuffId(*a.e, "ram_charge_buff");
  if ((a.e->has<Charging>() || ram) && t.has<Movement>() && !t.has<Building>()) {
    double ax = 0, ay = 0, tx = 0, ty = 0;
    boxCentrePixels(a.box, ax, ay);
    boxCentrePixels(combatBoxOf(t), tx, ty);
    // On the same spot (a flyer charging onto its target) the push follows the attacker's facing.
    const auto* mv = a.e->get<Movement>();
    const GridStep push = knockbackStep(ax, ay, tx, ty, mv ? mv->direction : Direction::DOWN);
    const int tiles = ram && hasUpgrade(me, "dwarf_ram_extended_knockback") ? 3 : 2;
    if (push.x != 0 || push.y != 0) {
      // The push is only announced; no position is changed here.
      bus.emit("knockback-applied", {{"entityId", t.id()}, {"dirX", push.x}, {"dirY", push.y}, {"maxTiles", tiles}});
      playSound("knockback_impact", t);
    }
  }

  // 6. Cleave: the eight tiles around the target.
  double cleave = a.combat->cleaveFraction;
  // The upgrade lifts the fraction to at least one half and does not add to a larger one the unit
  // already has.
  if (myType == "dwarf_ironguard" && hasUpgrade(me, "dwarf_ironguard_cleave")) cleave = std::max(cleave, 0.5);
  const auto* tp = t.get<Position>();
  if (cleave > 0 && ctx_.spatial) {
    // The share is rounded down but never below 1: 15 dealt at one half gives 7.
    const double share = std::max(1.0, std::floor(dealt * cleave));
    ++counters_.spatialQueries;
    // A radius of 1.5 takes in the diagonal neighbours, about 1.41 away.
    ctx_.spatial->queryRadiusInto(nearby_, tp->gridX, tp->gridY, 1.5);
    for (std::uint32_t cid : nearby_) {
      ++counters_.candidatesExamined;
      Entity* c = world->getEntity(static_cast<EntityId>(cid));
      if (!c || !c->world() || c == &t || c == a.e) continue;
      const auto* cp = c->get<Position>();
      const auto* ch = c->get<Health>();
      const auto* co = c->get<Owner>();
      if (!cp || !ch || !co || !hostile(me, co->playerId)) continue;
      const int ddx = std::abs(cp->gridX - tp->gridX), ddy = std::abs(cp->gridY - tp->gridY);
      // The grid returns whole cells, so the exact test is made here. The larger axis distance
      // must be 1, which leaves out units on the target's own tile.
      if (std::max(ddx, ddy) != 1) continue;
      DamageHit h;
      h.attackerEntityId = a.e->id();
      h.attackerPlayerId = me;
      h.damageType = a.combat->damageType;
      // Cleave subtracts the plain armor value and skips resolveDamage. A share of 7 against armor
      // 3 does 4, and against armor 10 it still does 1.
      applyDamage(*c, std::max(1.0, share - ch->armor), h);
      if (bus.hasAudience("melee-attack-hit"))
        bus.emit("melee-attack-hit", {{"attackerEntityId", a.e->id()}, {"targetEntityId", c->id()}, {"cleave", true}});
    }
    if (bus.hasAudience("aoe-impact")) bus.emit("aoe-impact", {{"x", tp->gridX}, {"y", tp->gridY}, {"radius", 1}});
  }

  // 7. Suicide attackers blow up around the target and die.
  if (a.def && a.def->suicideAttack && ctx_.spatial) {
    const double r = std::max(1.0, a.combat->aoeRadius);
    ++counters_.spatialQueries;
    ctx_.spatial->queryRadiusInto(nearby_, tp->gridX, tp->gridY, r + 2);
    for (std::uint32_t cid : nearby_) {
      ++counters_.candidatesExamined;
      Entity* c = world->getEntity(static_cast<EntityId>(cid));
      // The target is left out because the blow has already hit it, and the attacker because it
      // dies below.
      if (!c || !c->world() || c == &t || c == a.e || c->has<Invulnerable>()) continue;
      const auto* cp = c->get<Position>();
      const auto* ch = c->get<Health>();
      const auto* co = c->get<Owner>();
      if (!cp || !ch || !co || !hostile(me, co->playerId)) continue;
      const double ddx = cp->gridX - tp->gridX, ddy = cp->gridY - tp->gridY;
      // The blast is a circle between tile origins. With radius 2, an offset of (2, 0) is inside
      // and (2, 1) is outside.
      if (ddx * ddx + ddy * ddy > r * r) continue;
      DamageHit h;
      h.attackerEntityId = a.e->id();
      h.attackerPlayerId = me;
      h.damageType = a.combat->damageType;
      applyDamage(*c, resolveDamage(a.combat->damage, a.combat->damageType, *ch), h);
    }
    if (bus.hasAudience("aoe-impact")) bus.emit("aoe-impact", {{"x", tp->gridX}, {"y", tp->gridY}, {"radius", r}});
    playSound("explosion", t);
    ah.current = 0;
  }

  // 8. The brawler's club stun.
  if (myType == "goblin_brawler" && hasUpgrade(me, "goblin_club_stun") && !t.has<Stunned>()) {
    // The cooldown belongs to the attacker and is stored as the tick when the next stun is
    // allowed. A target already stunned is neither stunned again nor does it use up the cooldown.
    const auto it = stunReadyTick_.find(a.e->id());
    if (it == stunReadyTick_.end() || tick_ >= it->second) {
      t.add<Stunned>(COMBAT_STUN_TICKS);
      stunReadyTick_[a.e->id()] = tick_ + COMBAT_STUN_COOLDOWN_TICKS;
    }
  }

  // 9. Pillage: goblins take gold from the buildings they hit.
  const int them = back.attackerPlayerId;
  if (t.has<Building>() && a.owner->race == "goblin" && hostile(me, them)) {
    const double gold = hasUpgrade(me, "goblin_pillage_2") ? 2 : hasUpgrade(me, "goblin_pillage_1") ? 1 : 0;
    if (gold > 0)
      if (Player* p = ctx_.player(me)) p->resources.gold += gold;
  }

  // 10. Attack sound and the attack notice.
  if (bus.hasAudience("play-sound")) {
    // The key is written again because the scratch string is set above only inside another block,
    // and this sound has its own table.
    keyScratch_ = std::to_string(a.e->id());
    if (throttle(attackSoundReady_, keyScratch_, COMBAT_ATTACK_SOUND_TICKS)) playSound("melee_attack", *a.e);
  }
  emitEntityAttacked(t, a.e->id(), me);

  // 11. The target's answer.
  reactToMelee(a, t);
}

// Only names the attacker as the new target; the blow itself follows in the target's own step. A
// unit that already has a target or an attack-move keeps it.
void CombatSystem::reactToMelee(Attacker& a, Entity& t) {
  auto* mv = t.get<Movement>();
  if (!mv || !t.world() || !isAlive(t) || mv->attackTargetId || mv->attackMoveTarget || t.has<DirectControl>()) return;
  const auto* tc = t.get<Combat>();
  if (!tc || tc->damage <= 0 || t.has<Gatherer>()) return;  // gatherers flee (the attack notice handles it)
  // A unit walking under a forced move keeps walking.
  if (mv->forceMove) return;
  if (mv->state != "idle" && mv->state != "moving") return;
  if (isFlyer(*a.e) && !tc->canAttackAir) return;  // it flees instead (the attack notice handles it)
  mv->attackTargetId = a.e->id();
}

}  // namespace korvath::sim
