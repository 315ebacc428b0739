/*
 * Gives single units short-range orders in a fight by emitting command events rather than changing
 * the units itself. Only one run in MICRO_EVERY_NTH_CALL does work, and it handles a capped slice
 * of the units, so retreat state, cooldowns and the resume point persist between runs. From level
 * 1 badly hurt units pull back; from level 2 siege and ranged units also step away from melee
 * enemies, and the group then concentrates on one weak target. The retreat list is refreshed
 * before any order is chosen, because the later steps skip units on it.
 */
#include "ai/ai_micro.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_army.h"
#include "ai/ai_queries.h"
#include "sim/core/components.h"
#include "sim/systems/commands/ownership.h"

namespace korvath::ai {

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;

namespace {

// Extends the line from threat through from by the given distance: from (10, 10) with a threat at
// (8, 10) and 3 tiles gives (13, 10). On a shared tile there is no direction, so it goes towards
// +x. The result may lie off the map; order() clamps it.
GridPoint awayFrom(GridPoint from, GridPoint threat, double by) {
  const double d = std::max(1e-9, gridDist(from, threat));
  const double ux = d > 1e-6 ? (from.x - threat.x) / d : 1, uy = d > 1e-6 ? (from.y - threat.y) / d : 0;
  return {static_cast<int>(sim::detRound(from.x + ux * by)), static_cast<int>(sim::detRound(from.y + uy * by))};
}

// A unit without usable health counts as full, so it never retreats.
double healthFraction(const Entity& e) {
  const auto* h = e.get<sim::Health>();
  return h && h->max > 0 ? h->current / h->max : 1;
}

}  // namespace

bool AIMicroManager::isRetreating(EntityId id) const {
  return std::find(retreating_.begin(), retreating_.end(), id) != retreating_.end();
}

const Entity* AIMicroManager::nearestEnemy(const Entity& u, double radius, bool meleeOnly) const {
  if (!ctx_.spatial || !ctx_.players) return nullptr;
  const GridPoint at = tileOf(u);
  std::vector<std::uint32_t> ids;
  ctx_.spatial->queryRadiusInto(ids, at.x, at.y, radius);
  const Entity* best = nullptr;
  double bestD = 0;
  for (std::uint32_t id : ids) {
    const Entity* e = ctx_.world->getEntity(id);
    if (!e || !e->has<sim::UnitType>() || !e->has<sim::Combat>() || !isAliveEntity(*e) || e->has<sim::Invisible>())
      continue;
    const int o = ownerOf(*e);
    if (o == playerId_ || !sim::isHostile(*ctx_.players, playerId_, o)) continue;
    if (meleeOnly && e->get<sim::Combat>()->isRanged) continue;
    const double d = gridDist(at, tileOf(*e));
    // Distance is checked again here, so the result does not depend on how exact the grid query
    // is.
    if (d > radius) continue;
    // The strict comparison keeps the first of equally near enemies in query order.
    if (!best || d < bestD) best = e, bestD = d;
  }
  return best;
}

void AIMicroManager::order(const char* event, const Entity& u, GridPoint p) {
  if (ctx_.tileMap) {
    p.x = std::clamp(p.x, 0, ctx_.tileMap->width() - 1);
    p.y = std::clamp(p.y, 0, ctx_.tileMap->height() - 1);
  }
  ctx_.world->context().eventBus().emit(event,
                                        {{"entityId", u.id()}, {"targetX", p.x}, {"targetY", p.y}, {"playerId", playerId_}});
}

// Counts passes, not calls to run(). An entry added at 3 drops to 2, then 1, and is erased at the
// start of the third pass after it, so it blocks two passes.
void AIMicroManager::tickCooldowns() {
  for (auto* list : {&kiteCooldown_, &siegeCooldown_}) {
    for (auto& [id, n] : *list) --n;
    list->erase(std::remove_if(list->begin(), list->end(), [](const auto& p) { return p.second <= 0; }), list->end());
  }
}

void AIMicroManager::run(const std::vector<EntityId>& unitIds, std::optional<GridPoint> rally) {
  if (level_ < 1 || !ctx_.world) return;
  ++calls_;
  if (calls_ % MICRO_EVERY_NTH_CALL != 0) return;
  tickCooldowns();
  std::vector<EntityId> ids = unitIds;
  // Ascending unique ids are what the resume point below relies on.
  std::stable_sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<const Entity*> units;
  for (EntityId id : ids) {
    const Entity* e = ctx_.world->getEntity(id);
    if (e && isAliveEntity(*e) && ownerOf(*e) == playerId_ && tileOf(*e).x >= 0) units.push_back(e);
  }
  // Leaving needs 75 % health while entering needs less than 25 %, so a unit healed to 60 % stays
  // out of kiting and focus fire.
  retreating_.erase(std::remove_if(retreating_.begin(), retreating_.end(),
                                   [&](EntityId id) {
                                     const Entity* e = ctx_.world->getEntity(id);
                                     return !e || !isAliveEntity(*e) || healthFraction(*e) >= 0.75;
                                   }),
                    retreating_.end());
  // At most MICRO_UNITS_PER_PASS units, resuming after the last one handled.
  std::vector<const Entity*> pass;
  for (const Entity* e : units)
    if (e->id() > resumeAfter_ && static_cast<int>(pass.size()) < MICRO_UNITS_PER_PASS) pass.push_back(e);
  for (const Entity* e : units)
    if (e->id() <= resumeAfter_ && static_cast<int>(pass.size()) < MICRO_UNITS_PER_PASS) pass.push_back(e);
  // With a cap of 2 and ids 1, 2, 3, the passes take 1 2, then 3 1, then 2 3. Zero restarts from
  // the lowest id.
  resumeAfter_ = pass.empty() || pass.size() == units.size() ? 0 : pass.back()->id();
  const auto cooling = [](const auto& list, EntityId id) {
    return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.first == id; });
  };
  for (const Entity* u : pass) {
    const GridPoint at = tileOf(*u);
    if (healthFraction(*u) < 0.25) {
      if (const Entity* threat = nearestEnemy(*u, 8, false)) {
        order("ai-command-move", *u, rally ? *rally : awayFrom(at, tileOf(*threat), 5));
        if (!isRetreating(u->id())) retreating_.push_back(u->id());
        continue;
      }
    }
    if (level_ < 2 || isRetreating(u->id())) continue;
    const auto* c = u->get<sim::Combat>();
    if (!c) continue;
    const ArmyRole role = classifyUnit(*u);
    if (role == ArmyRole::SIEGE && !cooling(siegeCooldown_, u->id())) {
      if (const Entity* m = nearestEnemy(*u, 3, true)) {
        GridPoint to = awayFrom(at, tileOf(*m), 4);
        // Halfway between the escape tile and the rally point: (20, 10) and (10, 10) give (15,
        // 10).
        if (rally) to = {(to.x + rally->x) / 2, (to.y + rally->y) / 2};
        order("ai-command-move", *u, to);
        siegeCooldown_.emplace_back(u->id(), SIEGE_RETREAT_COOLDOWN_PASSES);
        continue;
      }
    }
    // With an attackSpeed of 2, the timer must be at least 0.6 for the unit to step back.
    if (c->isRanged && c->attackSpeed > 0 && c->cooldownTimer >= 0.3 * c->attackSpeed && !cooling(kiteCooldown_, u->id())) {
      if (const Entity* m = nearestEnemy(*u, c->range + 2, true)) {
        order("ai-command-move", *u, awayFrom(at, tileOf(*m), 3));
        kiteCooldown_.emplace_back(u->id(), KITE_COOLDOWN_PASSES);
      }
    }
  }
  if (level_ < 2 || units.empty()) return;
  // Focus fire.
  double sx = 0, sy = 0;
  for (const Entity* u : units) sx += tileOf(*u).x, sy += tileOf(*u).y;
  const GridPoint centre{static_cast<int>(std::floor(sx / units.size())), static_cast<int>(std::floor(sy / units.size()))};
  std::vector<std::uint32_t> near;
  if (!ctx_.spatial) return;
  ctx_.spatial->queryRadiusInto(near, centre.x, centre.y, 10);
  const Entity* weakest = nullptr;
  for (std::uint32_t id : near) {
    const Entity* e = ctx_.world->getEntity(id);
    if (!e || !e->has<sim::Health>() || e->has<sim::Invisible>()) continue;
    const int o = ownerOf(*e);
    if (o < 0 || o == playerId_ || !sim::isHostile(*ctx_.players, playerId_, o)) continue;
    const double hp = e->get<sim::Health>()->current;
    if (hp <= 0 || gridDist(centre, tileOf(*e)) > 10) continue;
    if (!weakest || hp < weakest->get<sim::Health>()->current) weakest = e;
  }
  if (!weakest) return;
  int sent = 0;
  // Draws on the whole group, not just this pass's slice.
  for (const Entity* u : units) {
    if (sent >= 5) break;
    if (isRetreating(u->id())) continue;
    const auto* c = u->get<sim::Combat>();
    if (!c || gridDist(tileOf(*u), tileOf(*weakest)) > c->range + 2) continue;
    if (weakest->has<sim::Flying>() && !c->canAttackAir) continue;
    const auto* mv = u->get<sim::Movement>();
    // Units already on the target use up the limit of five without a repeated order: three
    // attacking leaves room for two more.
    if (mv && mv->attackTargetId && *mv->attackTargetId == weakest->id()) {
      ++sent;
      continue;
    }
    ctx_.world->context().eventBus().emit(
        "ai-command-attack-entity", {{"entityId", u->id()}, {"targetEntityId", weakest->id()}, {"playerId", playerId_}});
    ++sent;
  }
}

}  // namespace korvath::ai
