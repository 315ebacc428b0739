/*
 * Keeps a running guess of where the enemy is and sends units to refine it. update() is the
 * per-think entry point: it advances the think counter, then detects and scouts on one interval
 * and checks whether to forget the base on another. detectBase() writes the base, role counts and
 * strength that the getters report, while scouts are moved by events on the world's event bus.
 * Without a personality both traits count as 0.5, and without a set enemy every hostile player is
 * considered.
 */
#include "ai/ai_scout.h"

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

}  // namespace

AIScoutManager::AIScoutManager(sim::SimContext& ctx, int playerId, const AIConfig& config)
    : ctx_(ctx), playerId_(playerId), config_(config), sight_(ctx, playerId) {}

bool AIScoutManager::isEnemy(int owner) const {
  if (!ctx_.players || owner < 0 || owner == playerId_ || owner == CREEP_PLAYER) return false;
  // Once an enemy is set, other hostile players no longer count for detection or for keeping the
  // base remembered.
  if (enemy_ >= 0 && owner != enemy_) return false;
  return sim::isHostile(*ctx_.players, playerId_, owner);
}

ThinkCount AIScoutManager::scoutInterval() const {
  const double exploration = personality_ ? personality_->traits.exploration : 0.5;
  const double base = config_.thinkInterval >= 40 ? 400 : 200;
  // With a base of 200, exploration 0.5 gives 200 thinks and 1.0 gives 100. The minimum of 1 keeps
  // the modulo in update() from dividing by zero.
  return ThinkCount(std::max<std::int64_t>(1, static_cast<std::int64_t>(sim::detRound(base * (1.5 - exploration)))));
}

ThinkCount AIScoutManager::forgetInterval() const {
  const double adaptability = personality_ ? personality_->traits.adaptability : 0.5;
  return ThinkCount(std::max<std::int64_t>(1, static_cast<std::int64_t>(sim::detRound(1200 * (1.5 - adaptability)))));
}

std::vector<GridPoint> AIScoutManager::quadrantCentres() const {
  const int w = ctx_.tileMap ? ctx_.tileMap->width() : 0, h = ctx_.tileMap ? ctx_.tileMap->height() : 0;
  // A map 48 tiles wide gives columns 12 and 36. Without a tile map all four centres are (0, 0).
  return {{w / 4, h / 4}, {w / 2 + w / 4, h / 4}, {w / 4, h / 2 + h / 4}, {w / 2 + w / 4, h / 2 + h / 4}};
}

void AIScoutManager::detectBase() {
  if (!ctx_.world) return;
  const bool scouted = config_.intelMode != "omniscient";
  if (scouted) sight_.refresh();
  double bx = 0, by = 0, ux = 0, uy = 0;
  int nb = 0, nu = 0;
  std::vector<std::pair<std::string, int>> roles;
  double strength = 0;
  for (const Entity* e : ctx_.world->cached<sim::Owner>()) {
    // An entity without a valid tile is left out, since its -1 coordinates would pull the mean
    // position off.
    if (!isEnemy(ownerOf(*e)) || !isAliveEntity(*e) || !e->has<sim::Position>() || tileOf(*e).x < 0) continue;
    if (!e->has<sim::Building>() && !e->has<sim::UnitType>()) continue;
    if (scouted && !sight_.sees(*e)) continue;
    const GridPoint p = tileOf(*e);
    if (e->has<sim::Building>()) {
      bx += p.x, by += p.y, ++nb;
    } else {
      ux += p.x, uy += p.y, ++nu;
      if (config_.tracksEnemyComp && isMilitaryUnit(*e)) {
        const std::string role = unitRoleOf(*e);
        auto it = std::find_if(roles.begin(), roles.end(), [&](const auto& r) { return r.first == role; });
        if (it == roles.end()) roles.emplace_back(role, 1);
        else ++it->second;
        const auto* c = e->get<sim::Combat>();
        const auto* h = e->get<sim::Health>();
        // Each unit adds damage times current health, so 10 damage at 60 health adds 600; a
        // missing component adds nothing.
        strength += (c ? c->damage : 0) * (h ? h->current : 0);
      }
    }
  }
  // Seen buildings replace the known base each time, while units only fill in a missing one.
  // Buildings at x 10 and 13 average 11.5, stored as 11.
  if (nb > 0) base_ = GridPoint{static_cast<int>(std::floor(bx / nb)), static_cast<int>(std::floor(by / nb))};
  else if (nu > 0 && !base_) base_ = GridPoint{static_cast<int>(std::floor(ux / nu)), static_cast<int>(std::floor(uy / nu))};
  if (config_.tracksEnemyComp) {
    if (!roles.empty()) {
      std::stable_sort(roles.begin(), roles.end());
      roles_ = roles;
      strength_ = strength;
      lastSighting_ = thinks_;
    } else if (thinks_ - lastSighting_ > ThinkCount(600)) {
      strength_ *= 0.5;
      if (strength_ < 1) strength_ = 0;
      // Restarting the clock makes the next halving wait for more than 600 further thinks. The
      // role counts stay as last seen.
      lastSighting_ = thinks_;
    }
  }
}

// Picks the quadrant first and the scout second. The quadrant is marked explored when the order is
// sent, not on arrival, and stays unmarked when no scout is found. `sent` is written only on
// success.
bool AIScoutManager::sendScout(EntityId exclude, EntityId& sent) {
  int q = -1;
  for (int i = 0; i < 4 && q < 0; ++i)
    if (!explored_[i]) q = i;
  if (q < 0) {
    std::fill(explored_.begin(), explored_.end(), false);
    q = 0;
  }
  const std::vector<Entity*> mil = militaryUnits(ctx_, playerId_);
  const Entity* scout = nullptr;
  if (mil.size() <= 2) {
    for (const Entity* e : ctx_.world->cached<sim::Gatherer>())
      if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && e->has<sim::UnitType>() && tileOf(*e).x >= 0 &&
          e->get<sim::Gatherer>()->state == "idle" && e->id() != exclude) {
        scout = e;
        break;
      }
  } else {
    for (auto it = mil.rbegin(); it != mil.rend(); ++it)
      if ((*it)->id() != exclude) {
        scout = *it;
        break;
      }
  }
  if (!scout) return false;
  const GridPoint to = quadrantCentres()[q];
  explored_[q] = true;
  ctx_.world->context().eventBus().emit("ai-command-move",
                                        {{"entityId", scout->id()}, {"targetX", to.x}, {"targetY", to.y}, {"playerId", playerId_}});
  sent = scout->id();
  return true;
}

void AIScoutManager::update() {
  if (!ctx_.world) return;
  ++thinks_;
  if (!config_.scoutsMap) return;
  // The counter was already raised, so subtracting 1 makes the first think match; at an interval
  // of 200 the matches are thinks 1, 201 and 401.
  if ((thinks_.value - 1) % scoutInterval().value == 0) {
    detectBase();
    EntityId first = 0;
    sendScout(0, first);
    const double exploration = personality_ ? personality_->traits.exploration : 0.5;
    const int army = static_cast<int>(militaryUnits(ctx_, playerId_).size());
    if ((config_.multiScout || exploration > 0.7) && army > (exploration > 0.7 ? 4 : 10)) {
      EntityId second = 0;
      // The first scout is excluded, and its quadrant is already marked, so the second unit heads
      // elsewhere.
      sendScout(first, second);
    }
  }
  if (base_ && thinks_.value % forgetInterval().value == 0) {
    const bool scouted = config_.intelMode != "omniscient";
    // Sight is refreshed here too, because detection above does not run on every think that
    // reaches this check.
    if (scouted) sight_.refresh();
    if (!scouted || sight_.sees(base_->x, base_->y)) {
      bool enemyNear = false;
      if (ctx_.spatial) {
        std::vector<std::uint32_t> ids;
        ctx_.spatial->queryRadiusInto(ids, base_->x, base_->y, 10);
        for (std::uint32_t id : ids) {
          const Entity* e = ctx_.world->getEntity(id);
          if (e && isEnemy(ownerOf(*e)) && isAliveEntity(*e)) enemyNear = true;
        }
      }
      if (!enemyNear) base_.reset();
    }
  }
}

void AIScoutManager::scoutForAttack() {
  if (!base_) return;
  const std::vector<Entity*> mil = militaryUnits(ctx_, playerId_);
  if (mil.size() <= 2) return;
  const Entity* weakest = nullptr;
  for (const Entity* e : mil) {
    const auto* h = e->get<sim::Health>();
    // Strict comparison keeps the earlier unit when health is equal.
    if (!weakest || (h && h->current < weakest->get<sim::Health>()->current)) weakest = e;
  }
  ctx_.world->context().eventBus().emit(
      "ai-command-move", {{"entityId", weakest->id()}, {"targetX", base_->x}, {"targetY", base_->y}, {"playerId", playerId_}});
}

}  // namespace korvath::ai
