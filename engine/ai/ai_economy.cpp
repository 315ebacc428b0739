#include "ai/ai_economy.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_queries.h"
#include "sim/core/components.h"
#include "sim/core/rounding.h"
#include "sim/systems/commands/order_helpers.h"

namespace korvath::ai {
namespace {

using sim::Entity;

constexpr double MINE_NEAR_HALL = 9;   // a complete town hall this near: 6 workers
constexpr double MINE_BASE_REACH = 25;  // a town hall this near: 8 workers; none: 3
constexpr int MINE_CAP_NEAR = 6;
constexpr int MINE_CAP_FAR = 8;
constexpr int MINE_CAP_ALONE = 3;

bool isGoldOrLumber(const sim::Gatherer& g) { return g.resourceType == "gold" || g.resourceType == "lumber"; }

sim::Terrain terrainOf(GatherChoice c) { return c == GatherChoice::GOLD ? sim::Terrain::GOLD : sim::Terrain::TREES; }

}  // namespace

bool canGatherTrees(std::string_view race) { return race != "wood_elf"; }

double lumberShareFor(std::string_view race, double goldShare) { return canGatherTrees(race) ? 1 - goldShare : 0; }

GatherChoice chooseIdleAssignment(int gold, int lumber, double goldShare, double lumberShare, bool mineHasRoom) {
  const double next = gold + lumber + 1;
  const double goldTarget = std::ceil(next * goldShare);
  const double lumberTarget = std::ceil(next * lumberShare);
  if (gold < goldTarget && mineHasRoom) return GatherChoice::GOLD;
  if (lumberShare > 0 && lumber < lumberTarget) return GatherChoice::LUMBER;
  if (mineHasRoom || lumberShare <= 0) return GatherChoice::GOLD;
  return GatherChoice::LUMBER;
}

RebalanceMove planRebalance(int gold, int lumber, double goldShare, bool lumberAllowed, bool mineHasRoom) {
  const double share = lumberAllowed ? goldShare : 1;
  const int deviation = static_cast<int>(sim::detRound((gold + lumber) * share)) - gold;
  if (std::abs(deviation) <= 1) return {};
  RebalanceMove m;
  m.to = deviation > 0 ? GatherChoice::GOLD : GatherChoice::LUMBER;
  const int leaving = deviation > 0 ? lumber : gold;
  m.count = std::max(0, std::min({MAX_REBALANCE_MOVES, std::abs(deviation) - 1, leaving - 1}));
  if (m.to == GatherChoice::GOLD && !mineHasRoom) m.count = 0;
  if (m.to == GatherChoice::LUMBER && !lumberAllowed) m.count = 0;
  if (m.count == 0) return {};
  return m;
}

AIEconomyManager::AIEconomyManager(sim::SimContext& ctx, int playerId, const AIConfig& config, AIErrorTracker& errors)
    : ctx_(ctx), playerId_(playerId), config_(config), errors_(errors) {}

void AIEconomyManager::manage() {
  ++thinks_;
  if (thinks_.isMultipleOf(ThinkCount(2400))) errors_.clearBlacklistAndErrorsOlderThan(thinks_, ThinkCount(2400));
  if (thinks_.isMultipleOf(STALE_TARGET_CHECK_INTERVAL)) idleWorkersWithExhaustedTargets();
  assignIdleWorkers();
  if (thinks_.isMultipleOf(thinksFor(REBALANCE_INTERVAL, config_.thinkTicks()))) rebalanceGatherers();
}

std::vector<AIEconomyManager::Mine> AIEconomyManager::mines() const {
  std::vector<Mine> out;
  if (!ctx_.tileMap || !ctx_.world) return out;
  const sim::Player* me = ctx_.player(playerId_);
  const std::vector<std::string> chain = me ? townHallChain(me->race) : std::vector<std::string>{};
  std::vector<std::pair<sim::GridPoint, bool>> halls;  // position, complete
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && e->has<sim::Position>() &&
        std::find(chain.begin(), chain.end(), buildingTypeOf(*e)) != chain.end())
      halls.push_back({{e->get<sim::Position>()->gridX, e->get<sim::Position>()->gridY}, isCompleteBuilding(*e)});
  for (const sim::GoldMineCenter& c : ctx_.tileMap->goldMineCenters) {
    Mine m{c.x, c.y, MINE_CAP_ALONE, 0};
    for (const auto& [at, complete] : halls) {
      const double dx = at.x - c.x, dy = at.y - c.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (complete && d <= MINE_NEAR_HALL) {
        m.cap = MINE_CAP_NEAR;
        break;
      }
      if (d <= MINE_BASE_REACH) m.cap = MINE_CAP_FAR;
    }
    out.push_back(m);
  }
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (ownerOf(*e) != playerId_) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (g->resourceType != "gold" || g->state == "idle" || g->mineTargetX < 0) continue;
    for (Mine& m : out)
      if (std::max(std::abs(g->mineTargetX - m.x), std::abs(g->mineTargetY - m.y)) <= MINE_TARGET_REACH) {
        ++m.gatherers;
        break;
      }
  }
  return out;
}

bool AIEconomyManager::anyMineHasRoom(const std::vector<Mine>& mines) const {
  return std::any_of(mines.begin(), mines.end(), [](const Mine& m) { return m.gatherers < m.cap; });
}

bool AIEconomyManager::isFreeWorker(const Entity& e) const {
  if (ownerOf(e) != playerId_ || !isAliveEntity(e) || !e.has<sim::UnitType>() || !e.has<sim::Movement>() ||
      !e.has<sim::Position>() || e.has<sim::Naval>())
    return false;
  const auto* g = e.get<sim::Gatherer>();
  if (!g || g->isHidden) return false;
  if (const auto* b = e.get<sim::Builder>(); b && (b->currentBuildTarget || b->repairTarget || b->isHidden)) return false;
  return true;
}

std::optional<sim::GridPoint> AIEconomyManager::nearestResource(int x, int y, sim::Terrain terrain, int maxRadius) const {
  const sim::TileMap& map = *ctx_.tileMap;
  const int want = static_cast<int>(terrain);
  for (int r = 1; r <= maxRadius; ++r)
    for (int ty = y - r; ty <= y + r; ++ty) {
      const bool edgeRow = ty == y - r || ty == y + r;
      for (int tx = x - r; tx <= x + r; tx += edgeRow ? 1 : 2 * r) {
        if (map.getTile(tx, ty) == want && !errors_.isBlacklisted(tx, ty)) return sim::GridPoint{tx, ty};
      }
    }
  return std::nullopt;
}

bool AIEconomyManager::sendTo(Entity& worker, GatherChoice choice, int maxRadius) {
  const auto* pos = worker.get<sim::Position>();
  const auto tile = nearestResource(pos->gridX, pos->gridY, terrainOf(choice), maxRadius);
  if (!tile) return false;
  ctx_.world->context().eventBus().emit(
      "ai-command-gather", {{"entityId", worker.id()}, {"targetX", tile->x}, {"targetY", tile->y}, {"playerId", playerId_}});
  return true;
}

void AIEconomyManager::idleWorkersWithExhaustedTargets() {
  if (!ctx_.tileMap) return;
  scratch_ = ctx_.world->cached<sim::Gatherer>();
  for (Entity* e : scratch_) {
    if (ownerOf(*e) != playerId_ || e->has<sim::Naval>()) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (g->state == "idle" || g->mineTargetX < 0 || !isGoldOrLumber(*g)) continue;
    const int tile = ctx_.tileMap->getTile(g->mineTargetX, g->mineTargetY);
    const int want = static_cast<int>(g->resourceType == "gold" ? sim::Terrain::GOLD : sim::Terrain::TREES);
    if (tile != want) sim::stopGathering(ctx_, *e);
  }
}

void AIEconomyManager::assignIdleWorkers() {
  if (!ctx_.world || !ctx_.tileMap) return;
  const sim::Player* me = ctx_.player(playerId_);
  if (!me) return;
  const double lumberShare = lumberShareFor(me->race, goldShare_);
  int gold = 0, lumber = 0;
  scratch_ = ctx_.world->cached<sim::Gatherer>();
  for (const Entity* e : scratch_) {
    if (ownerOf(*e) != playerId_ || e->has<sim::Naval>() || !isAliveEntity(*e)) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (g->state == "idle") continue;
    gold += g->resourceType == "gold";
    lumber += g->resourceType == "lumber";
  }
  std::vector<Mine> mineList = mines();
  for (Entity* e : scratch_) {
    if (!isFreeWorker(*e) || e->get<sim::Gatherer>()->state != "idle") continue;
    const GatherChoice choice = chooseIdleAssignment(gold, lumber, goldShare_, lumberShare, anyMineHasRoom(mineList));
    const GatherChoice other = choice == GatherChoice::GOLD ? GatherChoice::LUMBER : GatherChoice::GOLD;
    bool sent = sendTo(*e, choice, RESOURCE_SEARCH_NEAR) || sendTo(*e, choice, RESOURCE_SEARCH_FAR);
    GatherChoice went = choice;
    if (!sent && (other == GatherChoice::GOLD || lumberShare > 0)) {
      sent = sendTo(*e, other, RESOURCE_SEARCH_FAR);
      went = other;
    }
    if (!sent) continue;
    if (went == GatherChoice::GOLD) {
      ++gold;
      mineList = mines();
    } else {
      ++lumber;
    }
  }
}

ThinkCount AIEconomyManager::lastMoved(sim::EntityId id) const {
  for (const auto& [who, at] : movedAt_)
    if (who == id) return at;
  return ThinkCount(-1000000);
}

void AIEconomyManager::rebalanceGatherers() {
  if (!ctx_.world || !ctx_.tileMap) return;
  const sim::Player* me = ctx_.player(playerId_);
  if (!me) return;
  const ThinkCount cooldown = thinksFor(REBALANCE_WORKER_COOLDOWN, config_.thinkTicks());
  std::vector<Entity*> goldWorkers, lumberWorkers;
  for (Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (!isFreeWorker(*e)) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (!isGoldOrLumber(*g) || g->state == "idle" || g->state == "returning" || g->state == "inside_mine") continue;
    if (thinks_ - lastMoved(e->id()) < cooldown) continue;
    (g->resourceType == "gold" ? goldWorkers : lumberWorkers).push_back(e);
  }
  const RebalanceMove move =
      planRebalance(static_cast<int>(goldWorkers.size()), static_cast<int>(lumberWorkers.size()), goldShare_,
                    canGatherTrees(me->race), anyMineHasRoom(mines()));
  std::vector<Entity*>& from = move.to == GatherChoice::GOLD ? lumberWorkers : goldWorkers;
  int moved = 0;
  for (Entity* e : from) {
    if (moved >= move.count) break;
    const auto* pos = e->get<sim::Position>();
    const auto tile = nearestResource(pos->gridX, pos->gridY, terrainOf(move.to), REBALANCE_REACH);
    if (!tile) continue;
    sim::stopGathering(ctx_, *e);
    ctx_.world->context().eventBus().emit(
        "ai-command-gather", {{"entityId", e->id()}, {"targetX", tile->x}, {"targetY", tile->y}, {"playerId", playerId_}});
    bool found = false;
    for (auto& [who, at] : movedAt_)
      if (who == e->id()) {
        at = thinks_;
        found = true;
      }
    if (!found) movedAt_.emplace_back(e->id(), thinks_);
    ++moved;
  }
}

}  // namespace korvath::ai
