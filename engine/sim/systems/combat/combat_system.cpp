/*
 * Advances all fighting by one tick: queued orders are resumed first, then every mobile or fixed
 * fighter steps, then the fortresses fire. A fighter counts down its cooldown, keeps or finds a
 * target, and then strikes it or walks closer. Damage still in flight is booked per target when a
 * projectile is launched and released by its resolve event, and both unit and fortress searches
 * read that table to avoid wasting shots. Costly checks are spread over ticks by entity id, and
 * searches share one candidate buffer, so nothing may start a second search while looping over the
 * first. The world must be set before init, which registers the event handlers, and still be set
 * at destroy, which removes them.
 */
#include "sim/systems/combat/combat_system.h"

#include <algorithm>
#include <cmath>

#include "rules/unit_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

bool isAlive(const Entity& e) {
  const auto* h = e.get<Health>();
  return h && h->current > 0;
}

// Negative coordinates mark an entity parked inside something, the same convention the spatial
// grid uses.
bool onMap(const Entity& e) {
  const auto* p = e.get<Position>();
  return p && p->gridX >= 0 && p->gridY >= 0;
}

// An entity id from an event field: a whole number within the id range.
std::optional<EntityId> idField(const EventPayload& p, const char* key) {
  if (!p.is_object()) return std::nullopt;
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Written as a negated range so that NaN fails too. The upper bound keeps the cast to an id
  // defined, and the floor test refuses a value such as 3.5.
  if (!(v >= 1 && v <= 2147483647.0) || v != std::floor(v)) return std::nullopt;
  return static_cast<EntityId>(v);
}

}  // namespace

CombatSystem::CombatSystem(SimContext& ctx) : ctx_(ctx) {}

// Handles and names are stored in step, because removing a listener needs both. Each handler
// captures this, so the system must stay at its address until destroy has run, and a second init
// without a destroy would register every handler twice.
void CombatSystem::init() {
  if (!world) return;
  EventBus& bus = world->context().eventBus();
  auto listen = [&](const char* name, void (CombatSystem::*fn)(const EventPayload&)) {
    listeners_.push_back(bus.on(name, [this, fn](const EventPayload& p) { (this->*fn)(p); }));
    listenerNames_.emplace_back(name);
  };
  listen("entity-attacked", &CombatSystem::onEntityAttacked);
  listen("projectile-resolved", &CombatSystem::onProjectileResolved);
  listen("entity-died", &CombatSystem::onEntityDied);
  listen("pillage-gold", &CombatSystem::onPillageGold);
}

void CombatSystem::destroy() {
  if (world)
    for (std::size_t i = 0; i < listeners_.size(); ++i) world->context().eventBus().off(listenerNames_[i], listeners_[i]);
  // Clearing both lists makes a repeated destroy do nothing.
  listeners_.clear();
  listenerNames_.clear();
}

double CombatSystem::pendingDamage(EntityId target) const {
  const auto it = pending_.find(target);
  return it == pending_.end() ? 0 : it->second;
}

void CombatSystem::addPending(EntityId target, double amount) {
  // The negated comparison turns away NaN as well as zero and negative amounts, any of which would
  // corrupt the running sum.
  if (!(amount > 0)) return;
  pending_[target] += amount;
}

void CombatSystem::subtractPending(EntityId target, double amount) {
  const auto it = pending_.find(target);
  if (it == pending_.end() || !(amount > 0)) return;
  it->second -= amount;
  // The sum never goes below zero: 10 booked and 12 released leaves 0. The entry itself stays
  // until the target dies.
  if (!(it->second > 0)) it->second = 0;
}

// ------------------------------------------------------------------ the tick

void CombatSystem::update(double dt) {
  if (!world) return;
  // The tick is advanced before anything else because every stagger, stun and sound throttle below
  // compares against it.
  ++tick_;
  // Flyer claims hold for one tick only, and beginTick has to run before any unit asks for path
  // budget.
  flyerClaims_.clear();
  if (ctx_.approach) ctx_.approach->beginTick();
  runResumes();

  // The list is a snapshot taken before anyone acts. Units strike in list order, so one killed by
  // an earlier unit no longer gets its own blow this tick, which the checks in the loop ensure.
  world->query<Position, Combat, Owner, Health>(fighters_);
  for (Entity* e : fighters_) {
    if (!e->world()) continue;  // destroyed earlier this tick
    if (!isAlive(*e)) continue;
    // A frozen, stunned, bombing or dormant unit skips its whole step, so its cooldown stands
    // still as well.
    if (const auto* f = e->get<BuildingFreeze>(); f && f->haltAttack) continue;
    if (e->has<Stunned>() || e->has<BombingRun>()) continue;
    if (const auto* c = e->get<Creep>(); c && c->isDormant) continue;
    unitStep(*e, dt);
  }

  world->query<Position, FortressCombat, Owner, Health>(fortresses_);
  for (Entity* f : fortresses_) {
    if (!f->world() || !isAlive(*f)) continue;
    if (const auto* b = f->get<Building>(); b && !b->isComplete) continue;
    if (const auto* fr = f->get<BuildingFreeze>(); fr && fr->haltAttack) continue;
    fortressStep(*f, dt);
  }
}

// Collects the components once for the whole step. Position, Combat and Owner are certain from the
// query, while Movement and the unit definition may be null, as for a tower that cannot move.
void CombatSystem::unitStep(Entity& e, double dt) {
  Attacker a;
  a.e = &e;
  a.pos = e.get<Position>();
  a.combat = e.get<Combat>();
  a.owner = e.get<Owner>();
  a.mv = e.get<Movement>();
  a.def = unitDefOf(e);
  a.box = combatBoxOf(e);
  a.possessed = e.has<DirectControl>();
  a.holding = a.mv && a.mv->holdPosition;

  // 1. The cooldown runs down in binary64 seconds; the attack below waits for <= 0.
  if (a.combat->cooldownTimer > 0) a.combat->cooldownTimer -= dt;

  // 2-3. The current target, else one acquired on this entity's acquisition tick.
  Entity* target = currentTarget(a);
  if (!target) target = acquire(a);
  if (target) engage(a, *target);
}

// A unit with Movement keeps its target there; one without it keeps it in engaged_. Code that sets
// or clears a target has to respect this split, as clearTarget and acquire do.
Entity* CombatSystem::currentTarget(Attacker& a) {
  std::optional<EntityId> id;
  if (a.mv) {
    id = a.mv->attackTargetId;
  } else if (const auto it = engaged_.find(a.e->id()); it != engaged_.end()) {
    id = it->second;
  }
  if (!id) return nullptr;
  Entity* t = world->getEntity(*id);
  // Checked every tick: the target exists, lives and stands on the map.
  if (!t || !t->world() || !isAlive(*t) || !onMap(*t)) {
    // A target that is gone also ends a forced attack. The unit's earlier order is queued, not
    // resumed at once, so many losses in one tick do not cause a burst of path searches.
    clearTarget(a, true);
    requestResume(a.e->id());
    return nullptr;
  }
  // Checked on the staggered tick.
  if ((tick_ + a.e->id()) % COMBAT_VALIDATE_STAGGER == 0) {
    const int me = a.owner->playerId;
    const int them = t->get<Owner>() ? t->get<Owner>()->playerId : NEUTRAL_PLAYER_ID;
    bool drop = false, dropForced = false;
    // These cases exclude each other in order. Losing sight of the target ends even a forced
    // attack, while the other reasons leave the forced flag as it is. An allied target is kept
    // only under a forced attack.
    if (isHiddenWorker(*t) || (isUnrevealedInvisible(*t) && hostile(me, them))) {
      drop = dropForced = true;
    } else if (allied(me, them) && !(a.mv && a.mv->forceAttack)) {
      drop = true;
    } else if (isFlyer(*t) && !a.combat->canAttackAir) {
      drop = true;
    } else if (!a.mv || a.holding || a.possessed) {
      // Holders and towers keep what they acquired only while it stays in reach: they never chase.
      if (boxEdgeDistance(a.box, combatBoxOf(*t)) > effectiveRange(*a.e, *a.combat, *t)) drop = true;
    }
    if (drop) {
      clearTarget(a, dropForced);
      requestResume(a.e->id());
      return nullptr;
    }
  }
  return t;
}

void CombatSystem::clearTarget(Attacker& a, bool clearForced) {
  if (a.mv) {
    a.mv->attackTargetId.reset();
    if (clearForced) a.mv->forceAttack = false;
  } else {
    engaged_.erase(a.e->id());
  }
}

// Looks for units first and falls back to buildings. Attack-moving units search as far as they
// see, even when they are gatherers, while other gatherers, directly controlled units and units
// under a forced move pick nothing themselves.
Entity* CombatSystem::acquire(Attacker& a) {
  if ((tick_ + a.e->id()) % COMBAT_ACQUIRE_STAGGER != 0) return nullptr;
  const Combat& c = *a.combat;
  const double range = std::isfinite(c.range) ? c.range : 0;
  const auto* fog = a.e->get<FogRevealer>();
  const double sight = fog ? fog->sightRadius : 0;
  // Range 1 with sight 8 searches 8 tiles; without a FogRevealer the same unit searches 3.
  const double wide = fog ? std::max(range + 2, sight) : range + 2;
  const bool forcedMove = a.mv && a.mv->forceMove;
  const bool gatherer = a.e->has<Gatherer>();
  const bool attackMoving = a.mv && a.mv->attackMoveTarget && a.mv->state == "moving" && !a.possessed && !a.holding;
  const bool canAttackUnits = !a.def || a.def->canAttackUnits;
  if (c.damage <= 0) return nullptr;

  Entity* found = nullptr;
  if (attackMoving) found = findTarget(*a.e, wide);
  // The second search repeats the first when that one already looked as far (an attack-moving
  // unit is never holding): it would find nothing either.
  if (!found && !attackMoving && !a.possessed && !forcedMove && !gatherer && canAttackUnits)
    found = findTarget(*a.e, a.holding ? range : wide);
  // Buildings are sought a little further out than units. With range 5 and sight 9, an
  // attack-moving unit looks 11 tiles away and any other 8.
  if (!found && !a.possessed && !forcedMove && !gatherer)
    found = findBuildingTarget(*a.e, attackMoving ? std::max(range + 3, sight + 2) : range + 3);
  if (!found) return nullptr;
  if (a.mv) {
    a.mv->attackTargetId = found->id();
  } else {
    engaged_[a.e->id()] = found->id();
  }
  return found;
}

// In reach, the unit stops and turns, then passes a row of refusals before it may strike. Out of
// reach it chases, if it is free to move.
void CombatSystem::engage(Attacker& a, Entity& t) {
  const CombatBox tbox = combatBoxOf(t);
  const double dist = boxEdgeDistance(a.box, tbox);
  const double reach = effectiveRange(*a.e, *a.combat, t);
  if (dist <= reach) {
    if (a.mv && a.mv->state == "moving") {
      a.mv->state = "idle";
      a.mv->path.clear();
      a.mv->pathIndex = 0;
    }
    // Turning comes before the cooldown test, so a waiting unit keeps facing its target.
    face(a, t);
    const bool tFlies = isFlyer(t);
    // From here on a refusal only ends this tick and keeps the target. currentTarget validates on
    // a stagger, so these tests catch a target that became hidden, allied or airborne in between.
    if (tFlies && !a.combat->canAttackAir) return;
    // Against ships effectiveRange grants melee land units at least this reach; the test stops
    // those whose own range is longer.
    if (isNavalEntity(t) && isMeleeLand(*a.e, *a.combat) && dist > MELEE_NAVAL_REACH) return;
    if (!tFlies && a.def && !a.def->canAttackGround && !hasRaceUpgrade(a, "_ground_strike")) return;
    if (!t.has<Building>() && a.def && !a.def->canAttackUnits) return;
    if (a.combat->cooldownTimer > 0) return;
    const int them = t.get<Owner>() ? t.get<Owner>()->playerId : NEUTRAL_PLAYER_ID;
    if (t.has<Invulnerable>() || isHiddenWorker(t)) return;
    if (isUnrevealedInvisible(t) && hostile(a.owner->playerId, them)) return;
    if (allied(a.owner->playerId, them) && !(a.mv && a.mv->forceAttack)) return;
    // Surfacing waits until all refusals are passed, so a submarine does not reveal itself while
    // it is merely waiting for its cooldown.
    if (auto* s = a.e->get<Stealth>(); s && s->isSubmerged && s->canSubmerge) {
      s->isSubmerged = false;
      s->submergeTimer = COMBAT_SURFACE_TICKS;
      playSound("submarine_surface", *a.e);
    }
    attack(a, t);
    return;
  }
  if (a.mv && !a.holding && !a.possessed && a.mv->attackTargetId) chase(a, t);
}

void CombatSystem::attack(Attacker& a, Entity& t) {
  // Cleared before each attack so that a special cooldown from another unit's shot cannot leak
  // into this one.
  cooldownOverride_ = 0;
  if (a.combat->isRanged) {
    // A blocked shot costs neither cooldown nor rage and is not counted as an attack.
    if (!rangedAttack(a, t)) return;
  } else {
    meleeAttack(a, t);
  }
  ++counters_.attacks;
  a.combat->cooldownTimer = cooldownOverride_ > 0
                                ? cooldownOverride_
                                : attackCooldownSeconds(a.combat->attackSpeed, buffStat(*a.e, "attackSpeed"));
  if (a.e->has<Hero>()) {
    if (auto* r = a.e->get<HeroResource>(); r && r->kind == "rage") {
      // Each attack gives 8 rage plus the bonus, up to the maximum, and restarts the decay. A pool
      // of 95 with a bonus of 2 and a maximum of 100 ends at 100.
      r->pool = std::min(r->maxPool, r->pool + 8 + r->genBonus);
      r->decayTimer = 0;
    }
  }
}

// ------------------------------------------------------------------ target search

bool CombatSystem::hostile(int a, int b) const { return ctx_.players ? isHostile(*ctx_.players, a, b) : a != b; }
// Without a player table the ids alone decide: equal ids are allies and, in hostile, different ids
// are enemies.
bool CombatSystem::allied(int a, int b) const { return ctx_.players ? isAllied(*ctx_.players, a, b) : a == b; }

bool CombatSystem::hasUpgrade(int playerId, std::string_view upgrade) const {
  const Player* p = ctx_.player(playerId);
  return p && p->hasUpgrade(upgrade);
}

// Joins race and suffix to the upgrade name, so race "goblin" with "_sonar" asks for
// "goblin_sonar". Only the owner of the attacker is read, which lets findTarget pass one that is
// otherwise mostly empty.
bool CombatSystem::hasRaceUpgrade(const Attacker& a, std::string_view suffix) const {
  const Player* p = ctx_.player(a.owner->playerId);
  if (!p || p->upgrades.size() == 0) return false;
  std::string key = a.owner->race;
  key += suffix;
  return p->hasUpgrade(key);
}

// Entities without buffs give 0, so callers can add the result without a test.
double CombatSystem::buffStat(const Entity& e, const char* stat) const {
  const auto* b = e.get<Buff>();
  return b ? b->getStatBonus(stat) : 0;
}

bool CombatSystem::canHitTarget(const Attacker& a, const Entity& t) const {
  if (isFlyer(t)) return a.combat->canAttackAir;
  return true;
}

// Filters the candidates near the searcher and returns the best scored one, or null. It changes no
// orders; the caller decides what to do with the result.
Entity* CombatSystem::findTarget(Entity& searcher, double radius) {
  const auto* pos = searcher.get<Position>();
  const auto* combat = searcher.get<Combat>();
  const auto* owner = searcher.get<Owner>();
  // The negated comparison also refuses a NaN radius.
  if (!pos || !combat || !owner || !ctx_.spatial || !(radius >= 0) || !std::isfinite(radius)) return nullptr;
  const auto* mv = searcher.get<Movement>();
  const rules::UnitDef* def = unitDefOf(searcher);
  const CombatBox box = combatBoxOf(searcher);
  const bool buildingOnly = def && !def->canAttackUnits;
  const auto* dc = searcher.get<DirectControl>();
  // This is only a carrier for hasRaceUpgrade, which reads the owner. The const_cast satisfies the
  // field's type, and nothing is written through it.
  Attacker a;
  a.e = &searcher;
  a.owner = const_cast<Owner*>(owner);
  const bool groundBlocked = def && !def->canAttackGround && !hasRaceUpgrade(a, "_ground_strike");
  const bool detects = searcher.has<Stealth>() || searcher.has<SubDetector>() || searcher.has<SensorTower>() ||
                       (isFlyer(searcher) && hasRaceUpgrade(a, "_sonar"));
  const bool creep = owner->playerId == CREEP_PLAYER_ID;
  const bool meleeLand = isMeleeLand(searcher, *combat);
  // The target that chase last gave up on is skipped, or the unit would pick it again at once. The
  // value -1 stands for none.
  const EntityId unreachable = mv && mv->unreachableTargetId ? *mv->unreachableTargetId : -1;
  const bool searcherFlies = isFlyer(searcher);

  ++counters_.spatialQueries;
  ctx_.spatial->queryRadiusInto(nearby_, pos->gridX, pos->gridY, radius + 2);
  // A cheap cut on tile origins before the costlier tests, since the grid answers with whole
  // cells. For radius 6 the limit is 100, so an offset of (8, 7), at 113, is dropped here.
  const double outer = (radius + 4) * (radius + 4);
  Entity* best = nullptr;
  double bestScore = 0;
  for (std::uint32_t cid : nearby_) {
    ++counters_.candidatesExamined;
    const auto id = static_cast<EntityId>(cid);
    if (id == searcher.id() || id == unreachable) continue;
    Entity* c = world->getEntity(id);
    if (!c || !c->world() || c->has<Ghost>()) continue;
    const auto* co = c->get<Owner>();
    const auto* ch = c->get<Health>();
    const auto* cp = c->get<Position>();
    if (!co || !ch || !cp || !(c->has<Combat>() || c->has<UnitType>())) continue;
    if (creep && co->playerId < 0) continue;
    if (!hostile(owner->playerId, co->playerId) || ch->current <= 0) continue;
    const double dx = cp->gridX - pos->gridX, dy = cp->gridY - pos->gridY;
    if (dx * dx + dy * dy > outer) continue;
    const bool isBuilding = c->has<Building>();
    if (buildingOnly && !isBuilding) continue;
    // A directly controlled unit does not pick buildings by itself; only the one the player has
    // locked passes.
    if (dc && isBuilding && (!dc->lockedTargetId || *dc->lockedTargetId != id)) continue;
    const bool flies = isFlyer(*c);
    if (groundBlocked && !flies) continue;
    if (isHiddenWorker(*c) || c->has<Invulnerable>()) continue;
    if (flies && !combat->canAttackAir) continue;
    if (isSubmergedUnrevealed(*c) && !detects) continue;
    if (isUnrevealedInvisible(*c)) continue;
    const CombatBox cbox = combatBoxOf(*c);
    // Creeps also need a free line to the target. The test walks the map, so it comes after the
    // cheap ones.
    if (creep && ctx_.nav) {
      int nx = 0, ny = 0;
      nearestBoxTile(cbox, pos->gridX, pos->gridY, nx, ny);
      if (ctx_.nav->lineBlocked(pos->gridX, pos->gridY, nx, ny)) continue;
    }
    const double d = boxEdgeDistance(box, cbox);
    const double limit = meleeLand && isNavalEntity(*c) ? std::min(MELEE_NAVAL_REACH, radius) : radius;
    if (d > limit) continue;
    // Threat and distance only order candidates within a tier. An enemy that can hurt the searcher
    // gains 1000, and one whose booked damage already kills it loses 500. A ranged unit of threat
    // 6 at distance 4 scores 1002, or 502 when doomed, and both beat a harmless trader at distance
    // 2 with -1.
    double score = threatOf(*c) - d;
    if (const auto* cc = c->get<Combat>()) {
      bool canHitUs = !searcherFlies || cc->canAttackAir;
      if (const rules::UnitDef* cdef = unitDefOf(*c); cdef && !cdef->canAttackGround) canHitUs = false;
      if (canHitUs && cc->damage > 0) score += 1000;
    }
    if (ch->current - pendingDamage(id) <= 0) score -= 500;
    if (!best || score > bestScore) {  // ascending ids: ties keep the lower id
      best = c;
      bestScore = score;
    }
  }
  return best;
}

// Returns the nearest hostile building that has no Combat component; armed ones are left to
// findTarget. Distance is the only measure, and equal distances go to the lower id.
Entity* CombatSystem::findBuildingTarget(Entity& searcher, double radius) {
  const auto* pos = searcher.get<Position>();
  const auto* owner = searcher.get<Owner>();
  if (!pos || !owner || !ctx_.spatial || !(radius >= 0) || !std::isfinite(radius)) return nullptr;
  const CombatBox box = combatBoxOf(searcher);
  ++counters_.spatialQueries;
  // Buildings sit in the spatial grid at their top-left tile; reach covers their footprints.
  ctx_.spatial->queryRadiusInto(nearby_, pos->gridX, pos->gridY, radius + 4);
  Entity* best = nullptr;
  double bestDist = 0;
  for (std::uint32_t cid : nearby_) {
    ++counters_.candidatesExamined;
    Entity* c = world->getEntity(static_cast<EntityId>(cid));
    if (!c || !c->world() || !c->has<Building>() || c->has<Combat>() || c->has<Invulnerable>()) continue;
    const auto* co = c->get<Owner>();
    if (!co || !hostile(owner->playerId, co->playerId) || !isAlive(*c)) continue;
    if (owner->playerId == CREEP_PLAYER_ID && co->playerId < 0) continue;
    const double d = boxEdgeDistance(box, combatBoxOf(*c));
    if (d > radius) continue;
    if (!best || d < bestDist) {
      best = c;
      bestDist = d;
    }
  }
  return best;
}

// ------------------------------------------------------------------ chase

void CombatSystem::chase(Attacker& a, Entity& t) {
  Movement& mv = *a.mv;
  // The counter grows on each tick of the chase. An idle unit may plan as soon as it is not
  // negative, so a negative restart value after a failure acts as a waiting time.
  mv.chaseRepathTimer += 1;
  const bool idle = mv.state != "moving";
  // A moving unit re-plans less often, and the low three bits of its id spread a group over eight
  // different ticks.
  const bool due = (idle && mv.chaseRepathTimer >= 0) ||
                   mv.chaseRepathTimer >= COMBAT_CHASE_REPATH_TICKS + (a.e->id() & 7);
  if (!due) return;
  const CombatBox tbox = combatBoxOf(t);
  const bool flies = isFlyer(*a.e);
  const double reach = effectiveRange(*a.e, *a.combat, t);
  const Footprint fp{a.box.w, a.box.h};
  const MoveType type = unitMoveType(*a.e);
  const auto selfId = static_cast<std::uint32_t>(a.e->id());
  const auto targetId = static_cast<std::uint32_t>(t.id());

  // A path whose end still serves is kept, which spares a new plan while the target stands still
  // or moves only slightly.
  if (!idle && !mv.path.empty()) {
    const GridPoint end = mv.path.back();
    bool good = false;
    if (flies) {
      // A flyer's path may end up to 2 tiles outside the target's box. For a box at x 10 that is 3
      // wide, the end may have x from 8 to 14.
      good = end.x >= tbox.x - 2 && end.x <= tbox.x + tbox.w - 1 + 2 && end.y >= tbox.y - 2 &&
             end.y <= tbox.y + tbox.h - 1 + 2;
    } else if (ctx_.approach) {
      const OccupancyMap& occ = unitOccupancy(ctx_, *a.e);
      // For a ground unit the end tile must still allow the attack, must not be occupied by
      // another unit and must not be claimed by another attacker of this target.
      good = ctx_.approach->isValidAttackTile(end.x, end.y, fp.w, fp.h, type, tbox.x, tbox.y, tbox.w, tbox.h, reach,
                                              a.combat->isRanged) &&
             !occ.isAreaOccupiedByOther(end.x, end.y, fp.w, fp.h, selfId) &&
             !ctx_.approach->isClaimedByOther(targetId, end.x, end.y, selfId);
    }
    if (good) {
      mv.chaseRepathTimer = 0;
      return;
    }
  }

  bool found = false;
  if (flies) {
    found = chaseFlyer(a, t, tbox);
    if (!found) return;  // no grant this tick: try again next tick
  } else {
    // Running out of budget returns before the failure count, so a busy tick does not bring the
    // unit closer to giving up.
    if (!ctx_.approach || !ctx_.approach->hasPlanBudget()) return;
    ApproachRequest req;
    req.unitId = selfId;
    req.ax = a.pos->gridX;
    req.ay = a.pos->gridY;
    req.fpW = fp.w;
    req.fpH = fp.h;
    req.moveType = type;
    req.playerId = a.owner->playerId;
    if (const auto* hop = a.e->get<Hopper>()) {
      req.canHop = true;
      // The hop distance is limited before the cast, so a negative or oversized value cannot turn
      // into a wrong integer.
      req.hopDistance = static_cast<int>(std::min<double>(MAX_HOP_DISTANCE, std::max(0.0, hop->hopDistance)));
    }
    req.targetId = targetId;
    req.tx0 = tbox.x;
    req.ty0 = tbox.y;
    req.tw = tbox.w;
    req.th = tbox.h;
    req.range = reach;
    req.ranged = a.combat->isRanged;
    if (auto plan = ctx_.approach->planAttackApproach(req)) {
      setMovementPath(mv, plan->path);
      found = true;
    }
  }
  if (found) {
    mv.chaseRepathTimer = 0;
    mv.consecutiveChaseFailures = 0;
    return;
  }
  // After a failed plan the unit waits. After enough failures in a row it marks the target as
  // unreachable, drops it together with a forced attack, and queues its former order. The count
  // restarts so that the next target gets the full number of tries.
  mv.chaseRepathTimer = COMBAT_CHASE_FAIL_WAIT;
  mv.consecutiveChaseFailures += 1;
  if (mv.consecutiveChaseFailures >= COMBAT_CHASE_FAILS_TO_GIVE_UP) {
    mv.consecutiveChaseFailures = 0;
    mv.unreachableTargetId = t.id();
    mv.unreachableTargetCooldown = COMBAT_UNREACHABLE_TICKS;
    mv.attackTargetId.reset();
    mv.forceAttack = false;
    requestResume(a.e->id());
  }
}

// Chooses a tile beside or over the target that no other flyer took this tick, so that flyers
// attacking one target spread around it.
bool CombatSystem::chaseFlyer(Attacker& a, Entity& t, const CombatBox& tbox) {
  if (!ctx_.approach || !ctx_.nav || !ctx_.approach->tryConsumeMicroPath()) return false;
  const int w = ctx_.nav->width(), h = ctx_.nav->height();
  // Claims are compared per target, so flyers after different targets may choose the same tile.
  const auto claimed = [&](int x, int y) {
    for (const FlyerClaim& c : flyerClaims_)
      if (c.target == t.id() && c.x == x && c.y == y) return true;
    return false;
  };
  // This is the nearest position at which the boxes touch or overlap. For a target at x 10 that is
  // 2 wide, a flyer 1 wide coming from x 3 goes to x 9, and one at x 11 stays there.
  int gx = std::clamp(a.pos->gridX, tbox.x - a.box.w, tbox.x + tbox.w);
  int gy = std::clamp(a.pos->gridY, tbox.y - a.box.h, tbox.y + tbox.h);
  if (claimed(gx, gy)) {
    // The nearest unclaimed tile of the ring just outside the box (row-major on ties).
    bool have = false;
    int bestD = 0;
    for (int y = tbox.y - 1; y <= tbox.y + tbox.h; ++y) {
      for (int x = tbox.x - 1; x <= tbox.x + tbox.w; ++x) {
        const bool ring = x == tbox.x - 1 || x == tbox.x + tbox.w || y == tbox.y - 1 || y == tbox.y + tbox.h;
        if (!ring || x < 0 || y < 0 || x >= w || y >= h || claimed(x, y)) continue;
        const int d = (x - a.pos->gridX) * (x - a.pos->gridX) + (y - a.pos->gridY) * (y - a.pos->gridY);
        if (!have || d < bestD) {
          have = true;
          bestD = d;
          gx = x;
          gy = y;
        }
      }
    }
    // With the whole ring taken, the flyer keeps its present path and asks again later.
    if (!have) return false;
  }
  // The whole body has to fit on the map: with width 64 and a body 2 wide, x is at most 62.
  gx = std::clamp(gx, 0, std::max(0, w - a.box.w));
  gy = std::clamp(gy, 0, std::max(0, h - a.box.h));
  // The claim is made before the path is searched, so flyers that step later in this tick already
  // see it.
  flyerClaims_.push_back({t.id(), gx, gy});
  // A flyer already in place counts as a success here, because pathTo would report an empty path
  // as a failure.
  if (gx == a.pos->gridX && gy == a.pos->gridY) return true;
  return pathTo(*a.e, gx, gy);
}

bool CombatSystem::pathTo(Entity& unit, int x, int y) {
  auto* pos = unit.get<Position>();
  auto* mv = unit.get<Movement>();
  if (!pos || !mv || !ctx_.nav || !ctx_.navWorld) return false;
  const bool flies = isFlyer(unit);
  const PathQuery q = unitPathQuery(ctx_, unit, !flies);
  auto path = ctx_.navWorld->astar.findPath(*ctx_.nav, pos->gridX, pos->gridY, x, y, q);
  // On failure the present path stays untouched, so callers can keep the unit on its old course.
  if (!path || path->empty()) return false;
  smoothIfSegmented(*ctx_.nav, q.moveType, Footprint{q.unitW, q.unitH}, *path);
  setMovementPath(*mv, *path);
  return true;
}

void CombatSystem::face(Attacker& a, const Entity& t) {
  if (!a.mv) return;
  double ax = 0, ay = 0, tx = 0, ty = 0;
  boxCentrePixels(a.box, ax, ay);
  boxCentrePixels(combatBoxOf(t), tx, ty);
  // With both centres on one point there is no direction, and the old facing stays.
  if (tx != ax || ty != ay) a.mv->direction = vectorToDirection(tx - ax, ty - ay);
}

// ------------------------------------------------------------------ order resume and reactions

void CombatSystem::requestResume(EntityId id) { resumeQueue_.insert(id); }

// The batch is copied out first because entries are erased from the queue as they are served. What
// exceeds the limit per tick waits for the next one.
void CombatSystem::runResumes() {
  resumeNow_.clear();
  for (EntityId id : resumeQueue_) {
    if (static_cast<int>(resumeNow_.size()) >= COMBAT_RESUMES_PER_TICK) break;
    resumeNow_.push_back(id);
  }
  for (EntityId id : resumeNow_) {
    // A request is used up even when the unit is dead or busy again, so none is served twice.
    resumeQueue_.erase(id);
    Entity* e = world->getEntity(id);
    if (!e || !e->world() || !isAlive(*e)) continue;
    const auto* mv = e->get<Movement>();
    if (!mv || mv->attackTargetId) continue;  // found a target again meanwhile
    resumeOrder(*e);
  }
}

// An attack-move takes precedence over a patrol. With neither, the unit stays where it is.
void CombatSystem::resumeOrder(Entity& unit) {
  auto* mv = unit.get<Movement>();
  const auto* pos = unit.get<Position>();
  if (!mv || !pos) return;
  if (mv->attackMoveTarget) {
    const GridPoint goal = *mv->attackMoveTarget;
    if (goal.x == pos->gridX && goal.y == pos->gridY) {
      mv->attackMoveTarget.reset();
      return;
    }
    // The goal was copied beforehand and is stored again after the path is set, so the order
    // stands whatever setting the path does to it.
    if (pathTo(unit, goal.x, goal.y)) mv->attackMoveTarget = goal;
    return;
  }
  if (mv->patrolA && mv->patrolB) {
    const GridPoint leg = mv->patrolTowardA ? *mv->patrolA : *mv->patrolB;
    // acquire refuses units under a forced move, so the flag has to go for the patrol to engage
    // enemies on its way.
    mv->forceMove = false;
    if (leg.x != pos->gridX || leg.y != pos->gridY) pathTo(unit, leg.x, leg.y);
  }
}

Entity* CombatSystem::entityFromPayload(const EventPayload& p, const char* key) const {
  const auto id = idField(p, key);
  if (!id || !world) return nullptr;
  Entity* e = world->getEntity(*id);
  return e && e->world() ? e : nullptr;
}

// Handles only flight; fighting back is decided in reactToMelee. Units that already have a target,
// or are directly controlled, are left alone.
void CombatSystem::onEntityAttacked(const EventPayload& p) {
  Entity* t = entityFromPayload(p, "targetEntityId");
  Entity* attacker = entityFromPayload(p, "attackerEntityId");
  if (!t || !attacker || !isAlive(*t)) return;
  auto* mv = t->get<Movement>();
  if (!mv || mv->attackTargetId || t->has<DirectControl>()) return;
  const auto* owner = t->get<Owner>();
  bool shouldFlee = false;
  // Three kinds of unit run: gatherers, standing transports of AI players, and units hit by a
  // flyer they cannot shoot at.
  if (t->has<Gatherer>()) {
    shouldFlee = true;
  } else if (t->has<Transport>() && owner && mv->state != "moving") {
    const Player* p2 = ctx_.player(owner->playerId);
    shouldFlee = p2 && p2->isAI;
  } else if (const auto* c = t->get<Combat>(); c && isFlyer(*attacker) && !c->canAttackAir) {
    shouldFlee = true;
  }
  if (shouldFlee) flee(*t, *attacker);
}

bool CombatSystem::flee(Entity& unit, const Entity& attacker) {
  const auto* up = unit.get<Position>();
  const auto* ap = attacker.get<Position>();
  auto* mv = unit.get<Movement>();
  if (!up || !ap || !mv || !ctx_.nav || !ctx_.approach) return false;
  double dx = up->gridX - ap->gridX, dy = up->gridY - ap->gridY;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) {
    dx = 1;
    dy = 0;
  } else {
    dx /= len;
    dy /= len;
  }
  const int w = ctx_.nav->width(), h = ctx_.nav->height();
  // The goal keeps one tile away from the map's edge. On a map 64 wide, x lies between 1 and 62.
  const int fx = std::clamp(static_cast<int>(detRound(up->gridX + dx * COMBAT_FLEE_TILES)), 1, std::max(1, w - 2));
  const int fy = std::clamp(static_cast<int>(detRound(up->gridY + dy * COMBAT_FLEE_TILES)), 1, std::max(1, h - 2));
  if (!ctx_.approach->tryConsumeMicroPath()) return false;
  // Orders are dropped only after a path was found, so a unit that cannot flee keeps what it was
  // doing.
  if (!pathTo(unit, fx, fy)) return false;
  mv->attackTargetId.reset();
  mv->attackMoveTarget.reset();
  // A gatherer inside a mine keeps its state; any other forgets its resource and becomes idle.
  if (auto* g = unit.get<Gatherer>(); g && g->state != "inside_mine") {
    g->state = "idle";
    g->targetEntityId.reset();
  }
  return true;
}

// The counterpart of launch: releases the damage booked there. If the target has died meanwhile,
// its entry is gone and nothing happens.
void CombatSystem::onProjectileResolved(const EventPayload& p) {
  const auto target = idField(p, "targetEntityId");
  if (!target) return;
  const auto it = p.find("pendingDamage");
  if (it == p.end() || !it->is_number()) return;
  const double amount = it->get<double>();
  if (std::isfinite(amount)) subtractPending(*target, amount);
}

// Drops what is stored under the dead entity's id, both as a target and as an attacker, so these
// tables do not grow with every death.
void CombatSystem::onEntityDied(const EventPayload& p) {
  const auto id = idField(p, "entityId");
  if (!id) return;
  pending_.erase(*id);
  stunReadyTick_.erase(*id);
  engaged_.erase(*id);
}

void CombatSystem::onPillageGold(const EventPayload& p) {
  if (!p.is_object()) return;
  const auto pid = p.find("playerId");
  const auto amount = p.find("amount");
  if (pid == p.end() || amount == p.end() || !pid->is_number_integer() || !amount->is_number()) return;
  const double gold = amount->get<double>();
  // Refuses NaN, zero and negative amounts as well as anything above 1000.
  if (!(gold > 0) || gold > 1000) return;
  // Read as 64 bits and checked before narrowing, so a huge number cannot wrap round to a valid
  // player.
  const auto player = pid->get<std::int64_t>();
  if (player < 0 || player >= MAX_PLAYERS) return;
  if (Player* pl = ctx_.player(static_cast<int>(player))) pl->resources.gold += gold;
}

// ------------------------------------------------------------------ fortress weapons

void CombatSystem::fortressStep(Entity& f, double dt) {
  auto* fc = f.get<FortressCombat>();
  const int me = f.get<Owner>()->playerId;
  struct Group {
    FortressWeapon* w;
    bool cannon;
  };
  // Cannons come first and therefore have first choice of the targets. A missing weapon leaves a
  // null entry that the loops skip.
  Group groups[2] = {{fc->cannons ? &*fc->cannons : nullptr, true}, {fc->arrows ? &*fc->arrows : nullptr, false}};
  bool anyReady = false;
  double longest = 0;
  for (Group& g : groups) {
    if (!g.w) continue;
    FortressWeapon& w = *g.w;
    if (w.weapon.is_object()) {
      if (auto s = w.weapon.find("attackSpeed"); w.attackSpeed <= 0 && s != w.weapon.end() && s->is_number())
        w.attackSpeed = s->get<double>();
    }
    if (static_cast<int>(w.cooldownTimers.size()) != w.count) {
      // A weapon record built without its timers: staggered as a new one would be.
      w.cooldownTimers.assign(static_cast<std::size_t>(std::max(0, w.count)), 0.0);
      // The first shots are spread over one attack interval. Four barrels at 0.5 attacks per
      // second start at 0, 0.5, 1 and 1.5 seconds.
      if (w.attackSpeed > 0 && std::isfinite(w.attackSpeed))
        for (int i = 0; i < w.count; ++i) w.cooldownTimers[static_cast<std::size_t>(i)] = i * (1.0 / w.attackSpeed / w.count);
    }
    for (double& cd : w.cooldownTimers) {
      if (cd > 0) cd -= dt;
      if (cd <= 0) anyReady = true;
    }
    // One search at the longest range serves both weapons; each checks its own range when it
    // fires.
    const double r = w.weapon.value("range", 0.0);
    if (std::isfinite(r) && r > longest) longest = r;
  }
  // With all barrels cooling down, the search is skipped altogether.
  if (!anyReady || !ctx_.spatial) return;

  const CombatBox box = combatBoxOf(f);
  const auto* pos = f.get<Position>();
  ++counters_.spatialQueries;
  // The query starts at the centre of the footprint and is widened by its longer side. A 4 by 4
  // fortress with range 8 asks for radius 14.
  ctx_.spatial->queryRadiusInto(nearby_, pos->gridX + box.w / 2.0, pos->gridY + box.h / 2.0,
                                longest + std::max(box.w, box.h) + 2);
  fortressTargets_.clear();
  for (std::uint32_t cid : nearby_) {
    ++counters_.candidatesExamined;
    Entity* c = world->getEntity(static_cast<EntityId>(cid));
    if (!c || !c->world() || c == &f || c->has<FortressCombat>()) continue;
    const auto* co = c->get<Owner>();
    const auto* ch = c->get<Health>();
    if (!co || !ch || !c->has<Position>() || ch->current <= 0 || !hostile(me, co->playerId)) continue;
    if (c->has<Invulnerable>() || isHiddenWorker(*c) || isSubmergedUnrevealed(*c) || isUnrevealedInvisible(*c)) continue;
    // Targets that damage in flight will already kill are left out entirely, where findTarget only
    // lowers their score.
    if (ch->current - pendingDamage(c->id()) <= 0) continue;
    const double d = boxEdgeDistance(box, combatBoxOf(*c));
    if (d > longest) continue;
    fortressTargets_.push_back({c, d});
  }
  std::stable_sort(fortressTargets_.begin(), fortressTargets_.end(), [](const FortressTarget& x, const FortressTarget& y) {
    return x.dist < y.dist;  // candidates arrive in ascending id: equal distances keep it
  });
  // A target hit by one barrel is closed to all others of this fortress for the tick, across both
  // weapons, so a volley spreads out.
  fortressUsed_.clear();
  const rules::BuildingDef* def = buildingDefOf(f);
  for (Group& g : groups) {
    if (!g.w) continue;
    FortressWeapon& w = *g.w;
    const double damage = w.weapon.value("damage", 0.0);
    const double range = w.weapon.value("range", 0.0);
    const double aoe = w.weapon.value("aoeRadius", 0.0);
    const bool air = w.weapon.value("canAttackAir", false);
    bool fired = false;
    for (double& cd : w.cooldownTimers) {
      if (cd > 0) continue;
      Entity* pick = nullptr;
      for (const FortressTarget& t : fortressTargets_) {
        if (std::find(fortressUsed_.begin(), fortressUsed_.end(), t.e->id()) != fortressUsed_.end()) continue;
        if (isFlyer(*t.e) && !air) continue;
        if (t.dist > range) continue;
        pick = t.e;
        break;
      }
      // A barrel that finds nobody keeps its expired timer and tries again next tick.
      if (!pick) continue;
      fortressUsed_.push_back(pick->id());
      LaunchSpec shot;
      shot.projectileType = g.cannon ? "cannon" : "bolt";
      shot.damage = damage;
      shot.speed = projectileSpeedFor(shot.projectileType, range);
      shot.aoeRadius = aoe;
      // The damage type from the building's definition wins; without one, cannons do siege and
      // arrows pierce damage.
      shot.damageType = def && def->attackDamageType ? std::string_view(*def->attackDamageType)
                                                      : (g.cannon ? std::string_view("siege") : std::string_view("pierce"));
      shot.pendingDamage = damage;
      // Launching books the damage at once, so fortresses that step later in this tick already
      // take it into account.
      launch(f, me, pick, shot);
      cd = attackCooldownSeconds(w.attackSpeed, 0);
      fired = true;
      emitEntityAttacked(*pick, f.id(), me);
    }
    if (fired) {
      keyScratch_ = std::to_string(f.id());
      // The suffix separates the two weapons and keeps these keys apart from the plain ids that
      // melee impacts use in the same table.
      keyScratch_ += g.cannon ? ":cannons" : ":arrows";
      if (throttle(impactSoundReady_, keyScratch_, COMBAT_IMPACT_SOUND_TICKS))
        playSound(g.cannon ? "cannon_fire" : "arrow_fire", f);
    }
  }
}

// ------------------------------------------------------------------ events and sounds

void CombatSystem::emitEntityAttacked(const Entity& target, EntityId attacker, int attackerPlayer) {
  const auto* o = target.get<Owner>();
  world->context().eventBus().emit("entity-attacked", {{"targetEntityId", target.id()},
                                                       {"attackerEntityId", attacker},
                                                       {"targetPlayerId", o ? o->playerId : NEUTRAL_PLAYER_ID},
                                                       {"attackerPlayerId", attackerPlayer}});
}

void CombatSystem::playSound(std::string_view id, const Entity& at) {
  EventBus& bus = world->context().eventBus();
  if (!bus.hasAudience("play-sound")) return;
  double px = 0, py = 0;
  boxCentrePixels(combatBoxOf(at), px, py);
  bus.emit("play-sound", {{"soundId", id}, {"x", px}, {"y", py}});
}

// The table holds the tick from which a key may sound again. With a wait of 6, a call at tick 100
// passes and stores 106; ticks 101 to 105 are refused without lengthening the wait, and 106 passes
// and stores 112.
bool CombatSystem::throttle(std::unordered_map<std::string, std::int64_t>& table, const std::string& key, int ticks) {
  const auto [it, added] = table.try_emplace(key, tick_ + ticks);
  if (added) return true;
  if (tick_ < it->second) return false;
  it->second = tick_ + ticks;
  return true;
}

}  // namespace korvath::sim
