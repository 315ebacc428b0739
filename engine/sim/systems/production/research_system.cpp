/*
 * Takes research requests from the event bus or a direct call, queues them on a building, counts
 * them down and grants the finished upgrade to the building's owner. A request passes through
 * checkResearch, which also prices it; the price is then spent and an item joins the building's
 * ProductionQueue, which it may share with other kinds of production. Cancelling reads the same
 * item to work out the refund, so what is stored on it at request time matters later. The update
 * loop advances the queue head, then records the upgrade, applies its effect and announces it, in
 * that order.
 */
#include "sim/systems/production/research_system.h"

#include <algorithm>

#include "rules/building_defs.h"
#include "rules/upgrade_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/production/production_system.h"
#include "sim/systems/production/research_effects.h"

namespace korvath::sim {
namespace {

constexpr long long MAX_ENTITY_ID = 4294967295LL;
constexpr long long MAX_PLAYER_ID = 1000;

bool isRoadUpgrade(std::string_view id) { return id == "dwarf_road_upgrade" || id == "goblin_road_upgrade"; }

bool isResearch(const QueuedProduction& item) { return item.itemType == ITEM_RESEARCH; }

// Searches the queues of all buildings, not just the one asked, so a player cannot pay for the
// same upgrade at two buildings at once. The match is per player: another player's queued copy
// does not block.
bool queuedAnywhere(const SimContext& ctx, std::string_view upgradeId, int playerId) {
  for (Entity* b : ctx.world->cached<ProductionQueue>())
    for (const auto& item : b->get<ProductionQueue>()->queue)
      if (isResearch(item) && item.upgradeId == upgradeId && itemPlayer(*b, item) == playerId) return true;
  return false;
}

}  // namespace

// For a road upgrade the price depends on the paths standing at the moment of the call: with 4
// complete paths, each resource costs its base plus 4 times its per-tile amount. The same call can
// therefore give another price later.
ResourceCost researchPrice(const SimContext& ctx, const rules::UpgradeDef& def, int playerId, bool* computed) {
  if (computed) *computed = false;
  if (!isRoadUpgrade(def.id)) return toResourceCost(def.cost);
  double paths = 0;
  for (const Entity* e : ctx.world->cached<Building>()) {
    const auto* b = e->get<Building>();
    const auto* h = e->get<Health>();
    // Foundations and paths at zero health are not charged for; a path without a Health component
    // still counts.
    if (!b->isComplete || ownerIdOf(*e) != playerId || (h && h->current <= 0)) continue;
    const rules::BuildingDef* bdef = rules::getBuildingDef(buildingTypeOf(*e));
    if (bdef && bdef->role == "path") ++paths;
  }
  if (computed) *computed = true;
  return {ROAD_UPGRADE_BASE_COST.gold + ROAD_UPGRADE_PER_TILE_COST.gold * paths,
          ROAD_UPGRADE_BASE_COST.lumber + ROAD_UPGRADE_PER_TILE_COST.lumber * paths,
          ROAD_UPGRADE_BASE_COST.stone + ROAD_UPGRADE_PER_TILE_COST.stone * paths,
          ROAD_UPGRADE_BASE_COST.oil + ROAD_UPGRADE_PER_TILE_COST.oil * paths};
}

ResearchSystem::ResearchSystem(SimContext& ctx) : ctx_(ctx) {}

void ResearchSystem::init() {
  if (!world) return;
  EventBus& bus = world->context().eventBus();
  // Keeps each event name with its handle, because destroy needs both to unsubscribe.
  const auto listen = [&](const char* name, EventListener fn) { listeners_.emplace_back(name, bus.on(name, std::move(fn))); };
  listen("request-research", [this](const EventPayload& p) {
    const auto b = requestField(p, "buildingEntityId", 1, MAX_ENTITY_ID);
    const auto player = requestField(p, "playerId", -1, MAX_PLAYER_ID);
    const auto it = p.is_object() ? p.find("upgradeId") : p.end();
    if (b && player && it != p.end() && it->is_string())
      requestResearch(static_cast<EntityId>(*b), it->get<std::string>(), static_cast<int>(*player));
  });
  listen("request-cancel-research", [this](const EventPayload& p) {
    const auto b = requestField(p, "buildingEntityId", 1, MAX_ENTITY_ID);
    const auto player = requestField(p, "playerId", -1, MAX_PLAYER_ID);
    const bool hasIndex = p.is_object() && p.contains("queueIndex") && !p["queueIndex"].is_null();
    // An absent or null index becomes -1, which picks the first research item. An index that is
    // present but rejected leaves the optional empty, so the request is dropped instead of
    // cancelling some other item.
    const auto index = hasIndex ? requestField(p, "queueIndex", -1, 1000000) : std::optional<long long>(-1);
    if (b && player && index) cancelResearch(static_cast<EntityId>(*b), static_cast<int>(*index), static_cast<int>(*player));
  });
}

void ResearchSystem::destroy() {
  if (world)
    for (const auto& [name, handle] : listeners_) world->context().eventBus().off(name, handle);
  listeners_.clear();
}

ResearchCheck checkResearch(const SimContext& ctx, const Entity& b, std::string_view upgradeId, int playerId,
                            const std::optional<std::vector<std::string>>& allowed) {
  ResearchCheck out;
  const auto refuse = [&](std::string_view reason) {
    out.reason = reason;
    return out;
  };
  if (!ctx.world) return refuse("invalid");
  if (allowed && std::find(allowed->begin(), allowed->end(), upgradeId) == allowed->end()) return refuse("not-allowed");
  const rules::UpgradeDef* def = rules::getUpgradeDef(upgradeId);
  const Player* player = ctx.player(playerId);
  if (!def || !b.has<Building>() || !player || ownerIdOf(b) != playerId) return refuse("invalid");
  // Set before the remaining checks, so later refusals still carry the research time. The cost is
  // filled in further down, so of the refusals only "cannot-afford" comes with a price.
  out.researchTime = def->researchTime;
  // Research is taken only where it is offered.
  const rules::BuildingDef* bdef = rules::getBuildingDef(buildingTypeOf(b));
  const bool offered = bdef && std::find(bdef->researches.begin(), bdef->researches.end(), upgradeId) != bdef->researches.end();
  if (!offered) return refuse("not-offered");
  const auto* queue = b.get<ProductionQueue>();
  // Counts every queued item, not just research. A building that has no queue yet passes, since
  // requestResearch adds one.
  if (queue && static_cast<int>(queue->queue.size()) >= queue->maxQueueSize) return refuse("queue-full");
  if (player->hasUpgrade(upgradeId)) return refuse("already-researched");
  if (queuedAnywhere(ctx, upgradeId, playerId)) return refuse("already-queued");
  if (!researchRequirementsMet(ctx, *def, playerId, completeBuildingTypes(ctx, playerId)))
    return refuse("requirements-not-met");
  out.cost = researchPrice(ctx, *def, playerId, &out.computed);
  if (!player->canAfford(out.cost)) return refuse("cannot-afford");
  out.ok = true;
  return out;
}

bool ResearchSystem::requestResearch(EntityId id, std::string_view upgradeId, int playerId) {
  if (!world) return false;
  Entity* b = world->getEntity(id);
  // Tested here ahead of checkResearch because this refusal is reported to the player, even when
  // the building does not exist.
  if (allowed_ && std::find(allowed_->begin(), allowed_->end(), upgradeId) == allowed_->end()) {
    reportRefused(ctx_, playerId);
    return false;
  }
  if (!b) return false;
  const ResearchCheck check = checkResearch(ctx_, *b, upgradeId, playerId, allowed_);
  if (!check.ok) {
    if (check.reason == "cannot-afford") reportCannotAfford(ctx_, playerId, check.cost);
    return false;
  }
  const rules::UpgradeDef* def = rules::getUpgradeDef(upgradeId);
  Player* player = ctx_.player(playerId);
  // From here on the request has been accepted. The queue component is added only now, so a
  // refused request leaves the building as it was.
  auto* queue = b->get<ProductionQueue>();
  if (!queue) queue = &b->add<ProductionQueue>();
  player->spend(check.cost);
  QueuedProduction item;
  item.itemType = std::string(ITEM_RESEARCH);
  item.upgradeId = def->id;
  item.timeRemaining = item.totalTime = def->researchTime;
  // Keeps the price paid when it was computed, since it cannot be derived again after the path
  // count changes. Ordered with 4 paths and cancelled with 7, a road upgrade still refunds the
  // price for 4.
  if (check.computed) item.actualCost = check.cost;
  queue->queue.push_back(std::move(item));
  return true;
}

bool ResearchSystem::cancelResearch(EntityId id, int queueIndex, int playerId) {
  Entity* b = world ? world->getEntity(id) : nullptr;
  auto* queue = b ? b->get<ProductionQueue>() : nullptr;
  Player* owner = ctx_.player(playerId);
  if (!queue || !owner || ownerIdOf(*b) != playerId) return false;
  auto& items = queue->queue;
  // The queue size stands for "nothing found". In a queue of unit, research, research, index -1
  // resolves to 1, while index 0 is refused because that item is not research.
  std::size_t at = items.size();
  if (queueIndex < 0) {
    for (std::size_t i = 0; i < items.size() && at == items.size(); ++i)
      if (isResearch(items[i])) at = i;
  } else if (queueIndex < static_cast<int>(items.size()) && isResearch(items[static_cast<std::size_t>(queueIndex)])) {
    at = static_cast<std::size_t>(queueIndex);
  }
  if (at == items.size()) return false;
  const QueuedProduction& item = items[at];
  ResourceCost refund;
  if (item.actualCost) {
    refund = *item.actualCost;
  } else if (const rules::UpgradeDef* def = rules::getUpgradeDef(item.upgradeId.value_or(""))) {
    refund = toResourceCost(def->cost);
  }
  // Must come before the erase, which invalidates the reference to the item.
  refundTo(*owner, refund);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

void ResearchSystem::update(double dt) {
  if (!world) return;
  world->query<ProductionQueue, Building>(buildings_);
  for (Entity* b : buildings_) {
    auto& items = b->get<ProductionQueue>()->queue;
    const auto* h = b->get<Health>();
    // Research waits while another kind of item is at the head, and pauses while the building is
    // at zero health.
    if (!b->get<Building>()->isComplete || items.empty() || !isResearch(items.front()) || (h && h->current <= 0)) continue;
    QueuedProduction& head = items.front();
    // At a speed factor of 2, a research of 10 seconds finishes after 5 seconds of game time. Time
    // left over in the finishing step is not passed on to the next item.
    head.timeRemaining -= dt * productionSpeedFactor(*b);
    if (head.timeRemaining > 0) continue;
    // Copied out because erasing the head leaves its reference dangling.
    const std::string upgradeId = head.upgradeId.value_or("");
    items.erase(items.begin());
    // The upgrade goes to whoever owns the building at completion.
    const int owner = ownerIdOf(*b);
    Player* player = ctx_.player(owner);
    const rules::UpgradeDef* def = rules::getUpgradeDef(upgradeId);
    if (!player || !def) continue;
    // Recorded before the effect and the event, so code that reads the player's upgrades during
    // either already finds this one.
    player->upgrades.insert(upgradeId);
    applyResearchEffect(ctx_, owner, *def);
    world->context().eventBus().emit("upgrade-complete", {{"upgradeId", upgradeId}, {"playerId", owner}});
  }
}

}  // namespace korvath::sim
