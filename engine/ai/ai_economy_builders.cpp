// Builders that do not reach their foundations: sent again, replaced, and foundations nobody
// reaches cancelled.
#include <algorithm>

#include "ai/ai_economy.h"
#include "ai/ai_queries.h"
#include "rules/building_defs.h"
#include "sim/core/components.h"
#include "sim/systems/commands/order_helpers.h"

namespace korvath::ai {
namespace {

// Tiles from the unit to the footprint (Chebyshev; 0 on or inside it).
int tilesToFootprint(const sim::Entity& unit, const sim::Entity& foundation) {
  const auto* u = unit.get<sim::Position>();
  const auto* f = foundation.get<sim::Position>();
  const auto* b = foundation.get<sim::Building>();
  const int x1 = f->gridX + std::max(1, b->width) - 1, y1 = f->gridY + std::max(1, b->height) - 1;
  const int dx = u->gridX < f->gridX ? f->gridX - u->gridX : u->gridX > x1 ? u->gridX - x1 : 0;
  const int dy = u->gridY < f->gridY ? f->gridY - u->gridY : u->gridY > y1 ? u->gridY - y1 : 0;
  return std::max(dx, dy);
}

}  // namespace

bool AIEconomyManager::gaveUpOn(sim::EntityId foundation, sim::EntityId worker) const {
  for (const FoundationWatch& w : foundationWatch_)
    if (w.foundation == foundation) return std::find(w.gaveUp.begin(), w.gaveUp.end(), worker) != w.gaveUp.end();
  return false;
}

int AIEconomyManager::handleStuckBuilders() {
  const AIEconomyRules& r = aiEconomyRules();
  bool anyFree = false;
  for (const sim::Entity* w : ctx_.world->cached<sim::Builder>())
    if (isFreeWorker(*w)) {
      anyFree = true;
      break;
    }
  std::vector<FoundationWatch> next;
  int actions = 0;
  for (sim::Entity* f : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*f) != playerId_ || isCompleteBuilding(*f) || !isAliveEntity(*f) || !f->has<sim::Position>()) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(ai::buildingTypeOf(*f));
    if (!def || def->isWaterBuilding) continue;
    FoundationWatch w;
    w.foundation = f->id();
    for (const FoundationWatch& old : foundationWatch_)
      if (old.foundation == f->id()) w = old;
    sim::Entity* builder = nullptr;
    for (sim::Entity* u : ctx_.world->cached<sim::Builder>())
      if (ownerOf(*u) == playerId_ && isAliveEntity(*u) && u->has<sim::Position>() &&
          u->get<sim::Builder>()->currentBuildTarget == f->id()) {
        builder = u;
        break;
      }
    const double progress = f->get<sim::Building>()->buildProgress;
    const bool advanced = progress > w.progress;
    w.progress = progress;
    if (builder) {
      w.unserved = 0;
      const int d = tilesToFootprint(*builder, *f);
      if (builder->id() != w.builder) {
        w.builder = builder->id();
        w.bestDistance = d;
        w.stalls = 0;
        w.resent = false;
      } else if (builder->get<sim::Builder>()->isHidden || advanced || d < w.bestDistance) {
        w.bestDistance = std::min(w.bestDistance, d);
        w.stalls = 0;
        w.resent = false;
      } else if (++w.stalls >= r.builderStuckChecks) {
        w.stalls = 0;
        if (!w.resent) {
          // Sent again: a fresh path from where it stands.
          w.resent = true;
          const auto* at = f->get<sim::Position>();
          sim::moveEntityTo(ctx_, *builder, at->gridX, at->gridY);
        } else {
          // It gives the foundation up; another free worker takes it.
          w.gaveUp.push_back(builder->id());
          w.builder = 0;
          w.resent = false;
          sim::interruptBuilder(ctx_, *builder);
          sim::stopGathering(ctx_, *builder);  // idle: the idle assignment sends it on
        }
        ++actions;
      }
    } else {
      // A builder that was on it and left it unbuilt, alive (the construction system drops one that
      // finds no path to it), gave it up.
      if (w.builder != 0 && !advanced)
        if (const sim::Entity* old = ctx_.world->getEntity(w.builder); old && isAliveEntity(*old))
          w.gaveUp.push_back(w.builder);
      w.builder = 0;
      w.stalls = 0;
      w.resent = false;
      if (anyFree) ++w.unserved;
    }
    if (static_cast<int>(w.gaveUp.size()) >= r.builderAttempts || w.unserved >= r.foundationUnservedChecks) {
      ctx_.world->context().eventBus().emit("request-cancel-building",
                                            {{"buildingEntityId", f->id()}, {"playerId", playerId_}});
      errors_.markBuildFailed(def->id, thinks_);
      ++actions;
      continue;
    }
    next.push_back(std::move(w));
  }
  foundationWatch_ = std::move(next);
  return actions;
}

}  // namespace korvath::ai
