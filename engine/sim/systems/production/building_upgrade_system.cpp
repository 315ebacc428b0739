/*
 * Turns a building into another type by way of its own production queue. Bus events reach the
 * listeners set up in init, which check the payload fields and hand them to requestUpgrade or
 * cancelUpgrade. A request must pass checkBuildingUpgrade, which only reads the game state, before
 * its cost is spent and an item is queued. Cancelling pays the cost back and removes that item,
 * while completeBuildingUpgrade rewrites the building's components in place and then announces the
 * change. The queued item is what marks an upgrade as under way, so the limit counts scan queues
 * as well as standing buildings.
 */
#include "sim/systems/production/building_upgrade_system.h"

#include <algorithm>

#include "rules/building_defs.h"
#include "rules/vocabulary.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/construction/building_placement.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/production/production_system.h"
#include "sim/systems/production/research_effects.h"

namespace korvath::sim {
namespace {

// 4294967295 is the largest unsigned 32-bit value; it is handed to requestField as the upper limit
// before the result is cast to EntityId.
constexpr long long MAX_ENTITY_ID = 4294967295LL;
constexpr long long MAX_PLAYER_ID = 1000;

bool isUpgradeItem(const QueuedProduction& item) { return item.itemType == ITEM_BUILDING_UPGRADE; }

// Buildings of the id the player has (foundations too) and upgrades of its buildings under way
// towards it.
int ownedOrComing(const SimContext& ctx, std::string_view typeId, int playerId) {
  int n = 0;
  for (Entity* e : ctx.world->cached<Building>()) {
    if (ownerIdOf(*e) != playerId) continue;
    const auto* h = e->get<Health>();
    // A building at zero health no longer takes up a place, while one without a Health component
    // still counts.
    if (h && h->current <= 0) continue;
    if (buildingTypeOf(*e) == typeId) ++n;
    // A building with an upgrade queued still has its old type, so the target is counted from the
    // item. requestUpgrade writes the same id to both fields, and unitType stands in when
    // targetBuildingId is unset.
    if (const auto* q = e->get<ProductionQueue>())
      for (const auto& item : q->queue)
        if (isUpgradeItem(item) && item.targetBuildingId.value_or(item.unitType) == typeId) ++n;
  }
  return n;
}

// Whether the player may have one more aspect-selecting building: its standing ones and the
// upgrades under way towards one stay below the cap of its complete town halls.
bool underObeliskCap(const SimContext& ctx, int playerId) {
  int obelisks = 0, halls = 0;
  for (Entity* e : ctx.world->cached<Building>()) {
    if (ownerIdOf(*e) != playerId) continue;
    const auto* h = e->get<Health>();
    if (h && h->current <= 0) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*e));
    if (def && def->hasAspectSelection) ++obelisks;
    // Halls must be complete to raise the cap, whereas an unfinished aspect-selecting building
    // already uses up a place.
    if (def && def->role == "town_hall" && e->get<Building>()->isComplete) ++halls;
    if (const auto* q = e->get<ProductionQueue>())
      for (const auto& item : q->queue) {
        if (!isUpgradeItem(item)) continue;
        const rules::BuildingDef* t = rules::getBuildingDef(item.targetBuildingId.value_or(item.unitType));
        if (t && t->hasAspectSelection) ++obelisks;
      }
  }
  const Player* p = ctx.player(playerId);
  // Strictly below, so that there is room for the one being asked for: with a cap of 2, one
  // obelisk passes and two refuse.
  return obelisks < getObeliskCap(halls, p && p->hasUpgrade(OBELISK_CAP_UPGRADE));
}

}  // namespace

BuildingUpgradeSystem::BuildingUpgradeSystem(SimContext& ctx) : ctx_(ctx) {}

void BuildingUpgradeSystem::init() {
  if (!world) return;
  EventBus& bus = world->context().eventBus();
  // Each handle is kept with its event name because destroy needs both to unsubscribe.
  const auto listen = [&](const char* name, EventListener fn) { listeners_.emplace_back(name, bus.on(name, std::move(fn))); };
  listen("request-building-upgrade", [this](const EventPayload& p) {
    const auto b = requestField(p, "buildingEntityId", 1, MAX_ENTITY_ID);
    const auto player = requestField(p, "playerId", -1, MAX_PLAYER_ID);
    const auto it = p.is_object() ? p.find("targetBuildingId") : p.end();
    // The target must be present and a string before it is read as one; a payload that fails is
    // dropped without a reply.
    if (b && player && it != p.end() && it->is_string())
      requestUpgrade(static_cast<EntityId>(*b), it->get<std::string>(), static_cast<int>(*player));
  });
  listen("request-cancel-building-upgrade", [this](const EventPayload& p) {
    const auto b = requestField(p, "buildingEntityId", 1, MAX_ENTITY_ID);
    const auto player = requestField(p, "playerId", -1, MAX_PLAYER_ID);
    if (b && player) cancelUpgrade(static_cast<EntityId>(*b), static_cast<int>(*player));
  });
}

// The listeners capture this, so they have to come off the bus before the system goes away.
// Clearing the list makes a second call harmless.
void BuildingUpgradeSystem::destroy() {
  if (world)
    for (const auto& [name, handle] : listeners_) world->context().eventBus().off(name, handle);
  listeners_.clear();
}

BuildingUpgradeCheck checkBuildingUpgrade(const SimContext& ctx, const Entity& b, std::string_view targetId, int playerId) {
  BuildingUpgradeCheck out;
  // Returns the result as filled in so far: buildTime is set once the target is known, but cost
  // stays at its default for refusals that come before the price is worked out.
  const auto refuse = [&](std::string_view reason) {
    out.reason = reason;
    return out;
  };
  const Player* player = ctx.player(playerId);
  if (!ctx.world || !player || ownerIdOf(b) != playerId) return refuse("invalid");
  const auto* queue = b.get<ProductionQueue>();
  const auto* bld = b.get<Building>();
  if (!queue || !bld) return refuse("invalid");
  const rules::BuildingDef* target = rules::getBuildingDef(targetId);
  if (target) out.buildTime = target->buildTime;
  if (static_cast<int>(queue->queue.size()) >= queue->maxQueueSize) return refuse("queue-full");
  // One upgrade per queue at a time; cancelUpgrade relies on this when it takes the first upgrade
  // item it finds.
  if (std::any_of(queue->queue.begin(), queue->queue.end(), isUpgradeItem)) return refuse("upgrade-running");
  if (!bld->isComplete) return refuse("incomplete");
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(b));
  if (!def || !target || std::find(def->upgradesTo.begin(), def->upgradesTo.end(), targetId) == def->upgradesTo.end())
    return refuse("not-offered");
  if (!rules::requirementsMet(target->requiredBuildings, completeBuildingTypes(ctx, playerId)))
    return refuse("requirements-not-met");
  out.cost = player->getBuildingCost(toResourceCost(target->cost));
  if (!player->canAfford(out.cost)) return refuse("cannot-afford");
  if (target->hasAspectSelection && !underObeliskCap(ctx, playerId)) return refuse("obelisk-cap");
  // The building itself is not yet of the target type, so it does not count here. With a maxCount
  // of 1, one owned or coming elsewhere refuses the request.
  if (target->maxCount && ownedOrComing(ctx, target->id, playerId) >= *target->maxCount) return refuse("max-count");
  out.ok = true;
  return out;
}

bool BuildingUpgradeSystem::requestUpgrade(EntityId id, std::string_view targetId, int playerId) {
  Entity* b = world ? world->getEntity(id) : nullptr;
  if (!b) return false;
  const BuildingUpgradeCheck check = checkBuildingUpgrade(ctx_, *b, targetId, playerId);
  if (!check.ok) {
    // Only a lack of resources is reported to the player; the other refusals just return false.
    if (check.reason == "cannot-afford") reportCannotAffordAs(ctx_, playerId, "gold");
    return false;
  }
  Player* player = ctx_.player(playerId);
  const rules::BuildingDef* target = rules::getBuildingDef(targetId);
  auto* queue = b->get<ProductionQueue>();
  // Nothing is changed before this point, which keeps a refused request free of side effects. The
  // pointers need no null check, since the passed check has already established player, target and
  // queue.
  player->spend(check.cost);
  QueuedProduction item;
  item.unitType = target->id;
  item.itemType = std::string(ITEM_BUILDING_UPGRADE);
  item.targetBuildingId = target->id;
  item.timeRemaining = item.totalTime = target->buildTime;
  queue->queue.push_back(std::move(item));
  // Sent after the item is in the queue, so listeners that look there find it.
  world->context().eventBus().emit("building-upgrade-started",
                                   {{"entityId", b->id()}, {"newType", target->id}, {"playerId", playerId}});
  return true;
}

bool BuildingUpgradeSystem::cancelUpgrade(EntityId id, int playerId) {
  Entity* b = world ? world->getEntity(id) : nullptr;
  auto* queue = b ? b->get<ProductionQueue>() : nullptr;
  Player* owner = ctx_.player(playerId);
  // A missing building leaves queue null, so the test stops before b is dereferenced.
  if (!queue || !owner || ownerIdOf(*b) != playerId) return false;
  const auto at = std::find_if(queue->queue.begin(), queue->queue.end(), isUpgradeItem);
  if (at == queue->queue.end()) return false;
  // Must run before the erase, which invalidates the iterator. The whole cost comes back however
  // much time has passed; an item with an unknown target is removed without a refund.
  if (const rules::BuildingDef* target = rules::getBuildingDef(at->targetBuildingId.value_or(at->unitType)))
    refundTo(*owner, owner->getBuildingCost(toResourceCost(target->cost)));
  queue->queue.erase(at);
  return true;
}

void completeBuildingUpgrade(SimContext& ctx, Entity& building, std::string_view targetId) {
  const rules::BuildingDef* target = rules::getBuildingDef(targetId);
  auto* bld = building.get<Building>();
  if (!target || !bld || !ctx.world) return;
  const int owner = ownerIdOf(building);
  // Copied because buildingTypeOf returns a view into a component that is overwritten below, and
  // the event still needs the old id.
  const std::string oldType(buildingTypeOf(building));
  if (Player* player = ctx.player(owner))
    if (const rules::BuildingDef* old = rules::getBuildingDef(oldType))
      player->maxPopulation = std::max(0, player->maxPopulation - old->populationProvided);

  bld->buildingType = target->id;
  bld->width = std::max(1, target->width);
  bld->height = std::max(1, target->height);
  // buildingTypeOf reads this component ahead of Building, so leaving it unchanged would make the
  // building still answer to its old type.
  if (auto* t = building.get<BuildingType>()) t->buildingTypeId = target->id;
  const rules::BuildingTags tags = rules::resolveBuildingTags(*target);
  if (auto* h = building.get<Health>()) {
    const Player* player = ctx.player(owner);
    h->max = h->current = player ? researchedBuildingMaxHp(*player, target->role, target->hp) : target->hp;
    h->armor = target->armor;
    h->armorType = std::string(tags.armorType);
    // Cleared first, so that resists of the old type do not linger when the target lacks them.
    h->resists.clear();
    if (tags.resists)
      for (const auto& [type, fraction] : *tags.resists) h->resists.set(type, fraction);
  }
  if (auto* fog = building.get<FogRevealer>()) fog->sightRadius = target->sightRadius;
  if (target->attackDamage > 0) {
    auto* c = building.get<Combat>();
    if (!c) c = &building.add<Combat>();
    c->damage = target->attackDamage;
    c->range = target->attackRange;
    c->attackSpeed = target->attackSpeed;
    c->aoeRadius = target->aoeRadius;
    c->canAttackAir = target->canAttackAir;
    c->isRanged = true;
    c->damageType = std::string(tags.damageType);
  } else if (building.has<Combat>()) {
    building.remove<Combat>();
  }
  if (target->detectionRadius) {
    if (auto* s = building.get<SensorTower>())
      s->detectionRadius = *target->detectionRadius;
    else
      building.add<SensorTower>(*target->detectionRadius);
  }
  // A queue that exists is left alone, which keeps its remaining items and its settings.
  if ((!target->produces.empty() || !target->researches.empty() || !target->upgradesTo.empty()) &&
      !building.has<ProductionQueue>())
    building.add<ProductionQueue>();
  if (target->isResourceDrop) {
    auto* d = building.get<ResourceDrop>();
    if (!d) d = &building.add<ResourceDrop>();
    d->acceptsGold = target->acceptsGold;
    d->acceptsLumber = target->acceptsLumber;
    d->acceptsStone = target->acceptsStone;
    d->acceptsOil = target->acceptsOil;
  }
  if (target->garrisonCapacity && *target->garrisonCapacity > 0) {
    if (auto* g = building.get<Garrison>())
      g->capacity = *target->garrisonCapacity;
    else
      building.add<Garrison>(*target->garrisonCapacity);
  }
  EventBus& bus = ctx.world->context().eventBus();
  // By now all components match the new type, so listeners to either event see the finished
  // building.
  bus.emit("building-upgraded",
           {{"entityId", building.id()}, {"oldType", oldType}, {"newType", target->id}, {"playerId", owner}});
  bus.emit("building-complete", {{"entityId", building.id()}, {"buildingType", target->id}, {"playerId", owner}});
}

}  // namespace korvath::sim
