#include "ai/ai_heroes.h"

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

double healthFraction(const Entity& e) {
  const auto* h = e.get<sim::Health>();
  return h && h->max > 0 ? h->current / h->max : 1;
}

}  // namespace

AIHeroManager::AIHeroManager(sim::SimContext& ctx, int playerId, const AIConfig& config)
    : ctx_(ctx), playerId_(playerId), config_(config) {}

bool AIHeroManager::isResting(EntityId hero) const {
  return std::find(resting_.begin(), resting_.end(), hero) != resting_.end();
}

bool AIHeroManager::mayOrder(EntityId hero) const {
  for (const auto& [id, at] : lastOrder_)
    if (id == hero) return tick_ - at >= HERO_ORDER_SPACING;
  return true;
}

void AIHeroManager::ordered(EntityId hero) {
  for (auto& [id, at] : lastOrder_)
    if (id == hero) {
      at = tick_;
      return;
    }
  lastOrder_.emplace_back(hero, tick_);
}

void AIHeroManager::update(AITicks tick, bool attacking, bool, bool) {
  tick_ = tick;
  if (!ctx_.world || config_.heroMicroLevel < 1) return;
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!th) return;
  GridPoint home = tileOf(*th);
  if (const auto* b = th->get<sim::Building>()) home.x += b->width / 2, home.y += b->height + 1;
  sim::EventBus& bus = ctx_.world->context().eventBus();
  const auto move = [&](const Entity& h, GridPoint p, const char* ev) {
    bus.emit(ev, {{"entityId", h.id()}, {"targetX", p.x}, {"targetY", p.y}, {"playerId", playerId_}});
    ordered(h.id());
  };
  const std::vector<Entity*> mil = militaryUnits(ctx_, playerId_);
  int armyCount = 0;
  double cx = 0, cy = 0;
  for (const Entity* e : mil)
    if (!e->has<sim::Hero>()) cx += tileOf(*e).x, cy += tileOf(*e).y, ++armyCount;
  const double retreatAt = config_.heroMicroLevel >= 2 ? 0.45 : 0.35;
  for (const Entity* h : mil) {
    if (!h->has<sim::Hero>()) continue;
    const double hp = healthFraction(*h);
    if (isResting(h->id())) {
      if (hp >= 0.8) resting_.erase(std::find(resting_.begin(), resting_.end(), h->id()));
      continue;
    }
    bool danger = hp < retreatAt;
    if (!danger && config_.heroMicroLevel >= 2 && ctx_.spatial && ctx_.players) {
      std::vector<std::uint32_t> ids;
      const GridPoint at = tileOf(*h);
      ctx_.spatial->queryRadiusInto(ids, at.x, at.y, 10);
      double hostile = 0, friendly = 0;
      for (std::uint32_t id : ids) {
        const Entity* e = ctx_.world->getEntity(id);
        if (!e || !e->has<sim::UnitType>() || !e->has<sim::Combat>() || !isAliveEntity(*e)) continue;
        const double s = e->get<sim::Combat>()->damage * (0.5 + healthFraction(*e));
        const int o = ownerOf(*e);
        if (o == playerId_) friendly += s;
        else if (o >= 0 && sim::isHostile(*ctx_.players, playerId_, o)) hostile += s;
      }
      danger = hostile > 1.5 * friendly;
    }
    if (danger) {
      if (mayOrder(h->id())) {
        move(*h, home, "ai-command-move");
        if (hp < retreatAt) resting_.push_back(h->id());
      }
      continue;
    }
    if (!attacking || !mayOrder(h->id())) continue;
    const int needed = std::max(3, static_cast<int>(std::ceil(config_.attackThreshold / 2.0)));
    if (armyCount < needed) {
      const GridPoint at = tileOf(*h);
      if ((at.x - home.x) * (at.x - home.x) + (at.y - home.y) * (at.y - home.y) > 36) move(*h, home, "ai-command-move");
      continue;
    }
    const GridPoint centre{static_cast<int>(std::floor(cx / armyCount)), static_cast<int>(std::floor(cy / armyCount))};
    const GridPoint at = tileOf(*h);
    if ((at.x - centre.x) * (at.x - centre.x) + (at.y - centre.y) * (at.y - centre.y) > 64)
      move(*h, centre, "ai-command-attack-move");
  }
}

}  // namespace korvath::ai
