/*
 * Moves projectiles and turns their arrival into damage, events and removal. Each tick step either
 * counts down a landed bomb's fuse, or aims, moves and checks for arrival. Bombs and bomblets go
 * through land and later detonate; other shots go through hit, which runs direct damage, splash
 * and pierce in that order. Both paths end in resolve, which destroys the projectile, so nothing
 * may use it afterwards. The area searches share one scratch list, nearby_, so one search must be
 * finished before the next begins.
 */
#include "sim/systems/combat/projectile_system.h"

#include <algorithm>
#include <cmath>

#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/systems/combat/combat_rules.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/status/elemental_status.h"

namespace korvath::sim {
namespace {

constexpr double TILE = COMPONENT_TILE_SIZE;

// The point a projectile flies at: a building's footprint centre, a unit's moving centre.
void aimPoint(const Entity& t, double& x, double& y) {
  // For a unit the pixel position is taken as the top left corner of its box, so half the box is
  // added: with 32-pixel tiles, a box one tile wide at pixel 64 is aimed at 80.
  const CombatBox b = combatBoxOf(t);
  if (t.has<Building>()) {
    boxCentrePixels(b, x, y);
    return;
  }
  const auto* p = t.get<Position>();
  x = p->pixelX + b.w * TILE / 2;
  y = p->pixelY + b.h * TILE / 2;
}

void setPixel(Position& pos, double x, double y) {
  pos.pixelX = x;
  pos.pixelY = y;
  // Rounding goes down, not towards zero, so a shot bowed past the map's edge to pixel -1 is on
  // tile -1 and not on tile 0.
  pos.gridX = static_cast<int>(std::floor(x / TILE));
  pos.gridY = static_cast<int>(std::floor(y / TILE));
}

// Squared tile distance from (x, y) to the nearest tile of the entity's box.
double squaredToBox(const Entity& e, int x, int y) {
  // The result stays squared because callers compare it with a squared radius, which spares a root
  // for each candidate.
  const CombatBox b = combatBoxOf(e);
  int nx = 0, ny = 0;
  nearestBoxTile(b, x, y, nx, ny);
  const double dx = nx - x, dy = ny - y;
  return dx * dx + dy * dy;
}

}  // namespace

ProjectileSystem::ProjectileSystem(SimContext& ctx) : ctx_(ctx) {}

void ProjectileSystem::update(double dt) {
  if (!world) return;
  world->query<Projectile, Position>(projectiles_);
  for (Entity* e : projectiles_) {
    // The list was filled before the first step, so a projectile may have left the world since
    // then.
    if (!e->world()) continue;
    step(*e, *e->get<Projectile>(), *e->get<Position>(), dt);
  }
  live_ = world->cached<Projectile>().size();
}

bool ProjectileSystem::sourceIsHero(const Projectile& p) const {
  // Ids below 1 stand for no source. A source that can no longer be found counts as not a hero.
  const Entity* s = p.sourceEntityId >= 1 ? world->getEntity(p.sourceEntityId) : nullptr;
  return s && s->has<Hero>();
}

bool ProjectileSystem::alliedToSource(const Projectile& p, const Entity& e) const {
  const auto* o = e.get<Owner>();
  // Something without an owner is nobody's ally, so a bomb can hurt it.
  if (!o) return false;
  // Without a player table only the shooter's own entities count as allied.
  return ctx_.players ? isAllied(*ctx_.players, p.sourcePlayerId, o->playerId) : p.sourcePlayerId == o->playerId;
}

void ProjectileSystem::step(Entity& e, Projectile& p, Position& pos, double dt) {
  // 1. A landed bomb waits out its fuse.
  if (p.landed) {
    // The fuse counts updates and ignores dt. Set to 30 on landing, it reaches 0 in the thirtieth
    // update after that one.
    p.fuseTimer -= 1;
    if (p.fuseTimer <= 0) detonate(e, p, pos);
    return;
  }
  // Speed is in tiles per second: 10 tiles x 32 pixels x 0.05 s gives 16 pixels a step. A
  // negative, infinite or NaN speed becomes 0, which keeps bad values out of the position.
  const double stepPx = (std::isfinite(p.speed) && p.speed > 0 ? p.speed : 0) * TILE * dt;
  double tx = 0, ty = 0;
  Entity* target = nullptr;
  const bool bomb = p.projectileType == "bomb" || p.projectileType == "cluster_bomb";
  if (p.isClusterBomb) {
    // 2. A bomblet flies straight to the centre of its ground tile.
    tx = (p.groundTargetX + 0.5) * TILE;
    ty = (p.groundTargetY + 0.5) * TILE;
  } else {
    // 3. Everything else homes on its target.
    if (p.targetEntityId) target = world->getEntity(*p.targetEntityId);
    if (!target || !target->world() || !target->has<Position>()) {
      if (bomb) {
        land(e, p, pos);
      } else {
        resolve(e, p, false);
      }
      return;
    }
    // The aim is read again each step, so the shot turns with a moving target.
    aimPoint(*target, tx, ty);
  }
  const double dx = tx - pos.pixelX, dy = ty - pos.pixelY;
  const double remaining = std::sqrt(dx * dx + dy * dy);
  // 4. Arrival.
  if (remaining <= stepPx) {
    setPixel(pos, tx, ty);
    if (bomb || p.isClusterBomb) {
      land(e, p, pos);
    } else {
      // The target cannot be null here: just bomblets skip the lookup above, and they took the
      // other branch.
      hit(e, p, *target);
    }
    return;
  }
  // 5. A step along the straight line, plus the change of the sideways bow.
  const double ux = dx / remaining, uy = dy / remaining;
  double nx = pos.pixelX + ux * stepPx, ny = pos.pixelY + uy * stepPx;
  // The bow is a sideways offset that follows half a sine wave: 0 at launch, curveAmount tiles
  // when travelled equals left, 0 again at the end. The position already contains the offset of
  // the last step, so only the difference is added, along the perpendicular (-uy, ux). Flying due
  // east with curveAmount 1, the offset grows to about 32 pixels in y and then shrinks back.
  if (p.curveAmount != 0) {
    const double sx = (p.sourceX + 0.5) * TILE, sy = (p.sourceY + 0.5) * TILE;
    const double tdx = nx - sx, tdy = ny - sy;
    const double travelled = std::sqrt(tdx * tdx + tdy * tdy);
    const double left = remaining - stepPx;
    const double total = travelled + left;
    const double bow = total > 0 ? detSin(DET_PI * travelled / total) * p.curveAmount * TILE : 0;
    const double change = bow - p.curveApplied;
    nx += -uy * change;
    ny += ux * change;
    p.curveApplied = bow;
  }
  setPixel(pos, nx, ny);
}

void ProjectileSystem::land(Entity&, Projectile& p, Position& pos) {
  // From now on step does nothing but count the fuse, so the position stays put and detonate can
  // use it as the centre of the blast.
  p.landed = true;
  p.fuseTimer = BOMB_FUSE_TICKS;
  p.fuseMaxTime = BOMB_FUSE_TICKS;
  p.groundTargetX = pos.gridX;
  p.groundTargetY = pos.gridY;
}

void ProjectileSystem::detonate(Entity& e, Projectile& p, Position& pos) {
  const int cx = pos.gridX, cy = pos.gridY;
  // An unusable radius becomes 0, which leaves only victims at distance 0 from the bomb's tile.
  const double r = std::isfinite(p.aoeRadius) && p.aoeRadius > 0 ? p.aoeRadius : 0;
  EventBus& bus = world->context().eventBus();
  if (ctx_.spatial) {
    ++counters_.spatialQueries;
    // The query is a coarse pick, 4 tiles wider than the blast. The exact test is squaredToBox
    // below, so a large building counts as soon as its nearest tile lies within r.
    ctx_.spatial->queryRadiusInto(nearby_, cx, cy, r + 4);
    for (std::uint32_t cid : nearby_) {
      ++counters_.candidatesExamined;
      Entity* v = world->getEntity(static_cast<EntityId>(cid));
      // The bomb's own target is not left out, because a bomb deals no direct damage before this
      // point.
      if (!v || !v->world() || v->has<Invulnerable>() || alliedToSource(p, *v)) continue;
      auto* h = v->get<Health>();
      if (!h || !v->has<Position>() || squaredToBox(*v, cx, cy) > r * r) continue;
      DamageHit hit;
      hit.attackerEntityId = p.sourceEntityId;
      hit.attackerPlayerId = p.sourcePlayerId;
      hit.damageType = p.damageType;
      const double dealt = applyDamage(*v, resolveDamage(p.damage, p.damageType, *h), hit);
      payPillage(p, *v);
      applyHitElements(*v, p.damageType, p.bonusElements, dealt, sourceIsHero(p));
      damageNumber(*v, dealt, p.isCrit);
      emitAttacked(p, *v);
    }
  }
  // Rocks take the full damage figure, without armour or falloff, and do so even when there is no
  // spatial grid.
  damageRocks(cx, cy, r, p.damage);
  // Effects for display and sound are built only if someone listens; events that carry game state,
  // such as "projectile-resolved", are emitted regardless.
  if (bus.hasAudience("bomb-explode")) bus.emit("bomb-explode", {{"x", cx}, {"y", cy}, {"radius", r}});
  if (bus.hasAudience("play-sound"))
    bus.emit("play-sound", {{"soundId", "explosion"}, {"x", pos.pixelX}, {"y", pos.pixelY}});
  resolve(e, p, true);
}

void ProjectileSystem::hit(Entity& e, Projectile& p, Entity& target) {
  const auto* tp = target.get<Position>();
  // Splash and pierce are centred on the unit's tile or the middle tile of a building. The halves
  // are whole numbers: a building 3 wide at x 10 gives 11, one 4 wide gives 12.
  int cx = tp->gridX, cy = tp->gridY;
  if (target.has<Building>()) {
    const CombatBox b = combatBoxOf(target);
    cx = b.x + b.w / 2;
    cy = b.y + b.h / 2;
  }
  directDamage(p, target);
  if (p.aoeRadius > 0) areaDamage(p, target, cx, cy);
  if (p.pierceFraction > 0) pierce(p, target, cx, cy);
  EventBus& bus = world->context().eventBus();
  if (bus.hasAudience("play-sound")) {
    // The first match wins, so a spell keeps its own sound even when its damage is magical.
    std::string_view sound = "arrow_impact";
    if (p.spellId) sound = "spell_impact";
    else if (isMagical(p.damageType)) sound = "magic_impact";
    else if (p.projectileType == "cannon") sound = "cannon_impact";
    else if (p.projectileType == "torpedo") sound = "torpedo_impact";
    bus.emit("play-sound", {{"soundId", sound}, {"x", tp->pixelX}, {"y", tp->pixelY}});
  }
  if (p.projectileType == "cannon" && p.aoeRadius >= 1 && bus.hasAudience("screen-shake"))
    bus.emit("screen-shake", {{"intensity", p.aoeRadius >= 2 ? 2 : 1}});
  resolve(e, p, true);
}

void ProjectileSystem::directDamage(Projectile& p, Entity& target) {
  auto* h = target.get<Health>();
  // An invulnerable target ends everything here, including events, lifesteal and poison; splash
  // and pierce still follow in hit.
  if (!h || target.has<Invulnerable>()) return;
  // Armour is applied to the base damage and to each bonus element on its own. The ranged
  // resistance then scales the sum, with a floor of 1: a sum of 20 at 0.25 becomes 15, and at a
  // resistance of 1 it still deals 1.
  double dmg = resolveDamage(p.damage, p.damageType, *h);
  for (const BonusElement& b : p.bonusElements) dmg += resolveDamage(b.amount, b.element, *h);
  if (h->rangedResist > 0) dmg = std::max(1.0, detRound(dmg * (1 - h->rangedResist)));
  DamageHit hit;
  hit.attackerEntityId = p.sourceEntityId;
  hit.attackerPlayerId = p.sourcePlayerId;
  hit.damageType = p.damageType;
  const double dealt = applyDamage(target, dmg, hit);
  payPillage(p, target);
  Entity* source = p.sourceEntityId >= 1 ? world->getEntity(p.sourceEntityId) : nullptr;
  // A source outside the world gets no lifesteal or mirrored damage, though its id still goes into
  // the hit and the events.
  if (source && !source->world()) source = nullptr;
  const bool heroSource = source && source->has<Hero>();
  applyHitElements(target, p.damageType, p.bonusElements, dealt, heroSource);
  EventBus& bus = world->context().eventBus();
  if (heroSource) bus.emit("attack-landed", {{"attackerEntityId", p.sourceEntityId}, {"targetEntityId", target.id()}, {"damage", dealt}});
  if (source) {
    if (const auto* buff = source->get<Buff>()) {
      // Mirrored damage is a share of dmg, the figure after armour and resistance, and names the
      // target as attacker.
      const double mirror = buff->getStatBonus("damageMirror");
      if (mirror > 0) {
        DamageHit back;
        back.attackerEntityId = target.id();
        applyDamage(*source, dmg * mirror, back);
      }
    }
  }
  if (p.isCrit) bus.emit("crit-landed", {{"attackerEntityId", p.sourceEntityId}, {"targetEntityId", target.id()}, {"damage", dealt}});
  damageNumber(target, dealt, p.isCrit);
  emitAttacked(p, target);
  if (source) {
    const rules::UnitDef* def = unitDefOf(*source);
    const auto* buff = source->get<Buff>();
    const double steal = (buff ? buff->getStatBonus("lifesteal") : 0) + (def ? def->lifesteal : 0);
    auto* sh = source->get<Health>();
    // The health check matters because the mirrored damage above may just have killed the source,
    // and lifesteal must not revive it. With dmg 20 and a steal of 0.15 it regains 3, never past
    // its maximum.
    if (steal > 0 && sh && sh->current > 0) sh->current = std::min(sh->max, sh->current + detRound(dmg * steal));
  }
  if (p.applyPoison) {
    auto* buff = target.get<Buff>();
    if (!buff) buff = &target.add<Buff>();
    bool refreshed = false;
    // A second dart resets the time of the existing entry and does not add another, so the poison
    // does not stack.
    for (BuffEntry& b : buff->buffs)
      if (b.id == "poison_dart") {
        b.remainingTicks = POISON_DART_TICKS;
        refreshed = true;
      }
    if (!refreshed) {
      BuffEntry b;
      b.id = "poison_dart";
      b.stat = "poison";
      b.modifier = POISON_DART_MODIFIER;
      b.remainingTicks = POISON_DART_TICKS;
      b.sourceEntityId = p.sourceEntityId >= 1 ? std::optional<EntityId>(p.sourceEntityId) : std::nullopt;
      buff->addBuff(b);
    }
  }
}

void ProjectileSystem::areaDamage(Projectile& p, Entity& target, int cx, int cy) {
  if (!ctx_.spatial) return;
  const double r = p.aoeRadius;
  ++counters_.spatialQueries;
  ctx_.spatial->queryRadiusInto(nearby_, cx, cy, r + 4);
  for (std::uint32_t cid : nearby_) {
    ++counters_.candidatesExamined;
    Entity* v = world->getEntity(static_cast<EntityId>(cid));
    // The target is skipped because directDamage has already dealt with it. Things without an
    // owner take no splash, unlike in detonate.
    if (!v || !v->world() || v == &target || !v->has<Owner>() || !v->has<Position>()) continue;
    auto* h = v->get<Health>();
    if (!h || v->has<Invulnerable>() || alliedToSource(p, *v) || squaredToBox(*v, cx, cy) > r * r) continue;
    DamageHit hit;
    hit.attackerEntityId = p.sourceEntityId;
    hit.attackerPlayerId = p.sourcePlayerId;
    hit.damageType = p.damageType;
    // Splash alone changes this setting; the other hits in this system keep the default of
    // DamageHit.
    hit.clampAtZero = false;
    const double dealt = applyDamage(*v, resolveDamage(p.damage, p.damageType, *h), hit);
    applyHitElements(*v, p.damageType, p.bonusElements, dealt, sourceIsHero(p));
  }
  damageRocks(cx, cy, r, p.damage);
  EventBus& bus = world->context().eventBus();
  if (bus.hasAudience("aoe-impact")) bus.emit("aoe-impact", {{"x", cx}, {"y", cy}, {"radius", r}});
}

void ProjectileSystem::pierce(Projectile& p, Entity& target, int cx, int cy) {
  if (!ctx_.spatial) return;
  ++counters_.spatialQueries;
  ctx_.spatial->queryRadiusInto(nearby_, cx, cy, PIERCE_SEARCH_TILES);
  // The nearest living enemy is chosen by distance from the impact tile alone. The comparison is
  // strict, so of two equally near the one earlier in the query result wins.
  Entity* best = nullptr;
  double bestD = 0;
  for (std::uint32_t cid : nearby_) {
    ++counters_.candidatesExamined;
    Entity* v = world->getEntity(static_cast<EntityId>(cid));
    if (!v || !v->world() || v == &target || v->has<Invulnerable>() || !v->has<Position>()) continue;
    const auto* h = v->get<Health>();
    if (!h || h->current <= 0 || alliedToSource(p, *v)) continue;
    const double d = squaredToBox(*v, cx, cy);
    // The reach is two tiles in a straight line: an offset of (2, 0) gives 4 and counts, (2, 1)
    // gives 5 and does not.
    if (d > PIERCE_REACH_SQ) continue;
    if (!best || d < bestD) {
      best = v;
      bestD = d;
    }
  }
  if (!best) return;
  Health& h = *best->get<Health>();
  // The share is rounded and kept at 1 or more before armour: 20 damage at a fraction of 0.5 goes
  // in as 10.
  double dmg = resolveDamage(std::max(1.0, detRound(p.damage * p.pierceFraction)), p.damageType, h);
  if (h.rangedResist > 0) dmg = std::max(1.0, detRound(dmg * (1 - h.rangedResist)));
  DamageHit hit;
  hit.attackerEntityId = p.sourceEntityId;
  hit.attackerPlayerId = p.sourcePlayerId;
  hit.damageType = p.damageType;
  applyDamage(*best, dmg, hit);
  emitAttacked(p, *best);
}

void ProjectileSystem::damageRocks(int cx, int cy, double radius, double amount) {
  // Written as negations so that NaN is turned away too.
  if (!ctx_.tileMap || !(radius > 0) || !(amount > 0)) return;
  // The cap bounds the scan to 33 by 33 tiles however large the radius. Below it the circle test
  // decides: a radius of 1.5 scans 2 tiles out, takes (1, 1) at 2 against 2.25 and drops (2, 0) at
  // 4.
  const int r = static_cast<int>(std::ceil(std::min(radius, 16.0)));
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x) {
      const double dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy > radius * radius) continue;
      if (ctx_.tileMap->rockHealth(x, y) > 0) ctx_.tileMap->damageRock(x, y, amount);
    }
}

void ProjectileSystem::resolve(Entity& e, Projectile& p, bool) {
  ++counters_.resolved;
  world->context().eventBus().emit(
      "projectile-resolved",
      {{"projectileId", e.id()},
       {"targetEntityId", p.targetEntityId ? *p.targetEntityId : -1},
       {"pendingDamage", p.pendingDamage}});
  // Destruction comes last because the event above reads the entity's id and the projectile's
  // fields.
  world->destroyEntity(e.id());
}

void ProjectileSystem::payPillage(const Projectile& p, const Entity& victim) {
  // Pillage is paid per hit on a hostile player's building, whatever damage was dealt. A shot with
  // no player behind it earns nothing.
  if (!(p.pillageGold > 0) || !victim.has<Building>() || p.sourcePlayerId < 0) return;
  const auto* o = victim.get<Owner>();
  if (!o || !ctx_.players || !isHostile(*ctx_.players, p.sourcePlayerId, o->playerId)) return;
  world->context().eventBus().emit("pillage-gold", {{"playerId", p.sourcePlayerId}, {"amount", p.pillageGold}});
}

void ProjectileSystem::emitAttacked(const Projectile& p, const Entity& target) {
  const auto* o = target.get<Owner>();
  world->context().eventBus().emit("entity-attacked", {{"targetEntityId", target.id()},
                                                       {"attackerEntityId", p.sourceEntityId},
                                                       {"targetPlayerId", o ? o->playerId : NEUTRAL_PLAYER_ID},
                                                       {"attackerPlayerId", p.sourcePlayerId}});
}

void ProjectileSystem::damageNumber(const Entity& target, double amount, bool crit) {
  const double n = detRound(amount);
  // Hits that round to 0 show no number.
  if (n < 1) return;
  EventBus& bus = world->context().eventBus();
  if (!bus.hasAudience("combat-number")) return;
  double x = 0, y = 0;
  boxCentrePixels(combatBoxOf(target), x, y);
  bus.emit("combat-number", {{"entityId", target.id()}, {"amount", n}, {"kind", "damage"}, {"isCrit", crit}, {"x", x}, {"y", y}});
}

}  // namespace korvath::sim
