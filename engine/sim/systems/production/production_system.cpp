/*
 * Turns training, cancel and installation requests into paid items in building queues, then counts
 * those items down each tick until they become units, building upgrades or detectors. Requests
 * arrive as events whose fields are checked before use, and payment happens only after the last
 * refusal test. The tick walks complete, living buildings and hands each to the slot walk, which
 * asks the unit maker whether a finished item may leave the queue. The player's population is
 * raised when units are made, so checks made at request time add what queues already hold. Events
 * must be connected by init and released by destroy.
 */
#include "sim/systems/production/production_system.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/production/building_upgrade_system.h"
#include "sim/systems/production/research_effects.h"
#include "sim/systems/production/trained_unit.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

// The largest value of a 32-bit unsigned integer. Ids are range-checked against it before the cast
// to EntityId, and finishUnit stores unit ids in the occupancy as 32-bit values.
constexpr long long MAX_ENTITY_ID = 4294967295LL;
constexpr long long MAX_PLAYER_ID = 1000;

bool isLocal(const SimContext& ctx, int playerId) { return playerId == ctx.localPlayerId; }

// The payload is built only when somebody listens, so a match without an audience for sounds skips
// the work.
void playSound(SimContext& ctx, std::string_view soundId) {
  EventBus& bus = ctx.world->context().eventBus();
  if (bus.hasAudience("play-sound")) bus.emit("play-sound", {{"soundId", soundId}});
}

// Both conditions count: a building with the Mercenary component that belongs to a player takes
// the ordinary training path and the ordinary owner check on cancel.
bool isMercenaryCamp(const Entity& b) { return b.has<Mercenary>() && ownerIdOf(b) == NEUTRAL_PLAYER_ID; }

// An entity without a Health component counts as alive.
bool isAliveEntity(const Entity& e) {
  const auto* h = e.get<Health>();
  return !h || h->current > 0;
}

// A living hero of the player within the camp's hiring radius of its footprint.
bool heroNear(const SimContext& ctx, const Entity& camp, int playerId) {
  const auto* merc = camp.get<Mercenary>();
  const EntityBox box = entityBox(camp);
  const double r = merc ? merc->heroProximityRadius : 0;
  for (const Entity* e : ctx.world->cached<UnitType>()) {
    if (ownerIdOf(*e) != playerId || !isAliveEntity(*e) || e->has<Building>()) continue;
    if (e->get<UnitType>()->unitTypeId.rfind("hero_", 0) != 0) continue;
    const auto* p = e->get<Position>();
    if (!p) continue;
    // The distance is measured to the nearest tile of the footprint, not to its corner or centre.
    // A camp at x 10 with width 3 covers 10 to 12: a hero at 15 gives max(-5, 0, 3) = 3, one at 11
    // gives 0. The radius is inclusive, so dx 3 and dy 0 pass with a radius of 3.
    const double dx = std::max({box.x - p->gridX, 0, p->gridX - (box.x + box.w - 1)});
    const double dy = std::max({box.y - p->gridY, 0, p->gridY - (box.y + box.h - 1)});
    if (dx * dx + dy * dy <= r * r) return true;
  }
  return false;
}

// The refund of an item: what its request paid.
ResourceCost itemRefund(const SimContext& ctx, const QueuedProduction& item, int payer) {
  const Player* player = ctx.player(payer);
  if (!isUnitItem(item)) {
    // The dereference relies on isUnitItem being true for items without an itemType, which is how
    // requestTrain and hireMercenary queue their units.
    const std::string& kind = *item.itemType;
    if (kind == ITEM_BUILDING_UPGRADE) {
      // Upgrade items carry no stored price here, so it is worked out again from the target's
      // definition through the player's getBuildingCost. An unknown target or player gives an
      // empty refund.
      const rules::BuildingDef* target = rules::getBuildingDef(item.targetBuildingId.value_or(item.unitType));
      if (!target || !player) return {};
      return player->getBuildingCost(toResourceCost(target->cost));
    }
    if (kind == ITEM_WATCHER_INSTALL) return {WATCHER_COST.gold, WATCHER_COST.lumber, WATCHER_COST.stone, WATCHER_COST.oil};
    // A price recorded on the research item wins over the definition's list price.
    if (item.actualCost) return *item.actualCost;
    const rules::UpgradeDef* def = rules::getUpgradeDef(item.upgradeId.value_or(""));
    return def ? toResourceCost(def->cost) : ResourceCost{};
  }
  return resolveTrainable(item.unitType).cost;
}

}  // namespace

// Gives nullopt for a payload that is not an object, a missing key, a value that is not a number,
// a fraction or a value out of range, so callers can drop the whole request with one test.
std::optional<long long> requestField(const EventPayload& p, const char* key, long long lo, long long hi) {
  if (!p.is_object()) return std::nullopt;
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // The range test is written as a negation so that NaN, which fails both comparisons, is refused
  // too. It must come before the cast, because converting a double outside the integer's range is
  // undefined. With bounds 1 and 1000, 3.0 passes while 3.5 and 0 do not.
  if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) || v != std::floor(v)) return std::nullopt;
  return static_cast<long long>(v);
}

void reportCannotAffordAs(SimContext& ctx, int playerId, std::string_view resource) {
  if (!isLocal(ctx, playerId)) return;
  ctx.world->context().eventBus().emit("not-enough-resources", {{"resource", resource}, {"playerId", playerId}});
}

// Counts the short resources and remembers the last one. A cost of 100 gold and 50 lumber against
// a stock of 80 and 60 reports "gold"; with only 20 lumber two are short and it reports
// "resources".
void reportCannotAfford(SimContext& ctx, int playerId, const ResourceCost& cost) {
  const Player* p = ctx.player(playerId);
  if (!p) return;
  const ResourceCost& have = p->resources;
  std::string_view missing;
  int shortCount = 0;
  const auto check = [&](double need, double stock, std::string_view name) {
    // The zero test keeps a resource that is not part of the price from being named when its stock
    // is below zero.
    if (need != 0 && need > stock) {
      ++shortCount;
      missing = name;
    }
  };
  check(cost.gold, have.gold, "gold");
  check(cost.lumber, have.lumber, "lumber");
  check(cost.stone, have.stone, "stone");
  check(cost.oil, have.oil, "oil");
  reportCannotAffordAs(ctx, playerId, shortCount > 1 ? std::string_view("resources") : missing);
}

void reportNoFood(SimContext& ctx, int playerId) {
  if (isLocal(ctx, playerId)) ctx.world->context().eventBus().emit("not-enough-food", {{"playerId", playerId}});
}

void reportRefused(SimContext& ctx, int playerId) {
  if (isLocal(ctx, playerId)) playSound(ctx, "error_buzz");
}

ProductionSystem::ProductionSystem(SimContext& ctx) : ctx_(ctx) {}

void ProductionSystem::init() {
  if (!world) return;
  EventBus& bus = world->context().eventBus();
  // The name is kept with the handle because destroy needs both to unsubscribe.
  const auto listen = [&](const char* name, EventListener fn) { listeners_.emplace_back(name, bus.on(name, std::move(fn))); };
  listen("request-train", [this](const EventPayload& p) {
    const auto b = requestField(p, "buildingEntityId", 1, MAX_ENTITY_ID);
    const auto player = requestField(p, "playerId", -1, MAX_PLAYER_ID);
    const auto it = p.is_object() ? p.find("unitTypeId") : p.end();
    if (b && player && it != p.end() && it->is_string())
      requestTrain(static_cast<EntityId>(*b), it->get<std::string>(), static_cast<int>(*player));
  });
  listen("request-cancel-train", [this](const EventPayload& p) {
    const auto b = requestField(p, "buildingEntityId", 1, MAX_ENTITY_ID);
    const auto player = requestField(p, "playerId", -1, MAX_PLAYER_ID);
    // These bounds only keep the cast to int in range; cancelTrain compares the index with the
    // real queue length.
    const auto index = requestField(p, "queueIndex", -1000000, 1000000);
    if (b && player && index) cancelTrain(static_cast<EntityId>(*b), static_cast<int>(*index), static_cast<int>(*player));
  });
  listen("request-install-watcher", [this](const EventPayload& p) {
    const auto b = requestField(p, "buildingEntityId", 1, MAX_ENTITY_ID);
    const auto player = requestField(p, "playerId", -1, MAX_PLAYER_ID);
    if (b && player) installWatcher(static_cast<EntityId>(*b), static_cast<int>(*player));
  });
  // The slot count shown for a building follows its owner's research and its completion.
  const auto refreshSlots = [this](const EventPayload& p) {
    // workQueue also sets parallelSlots, but it never runs for a building with an empty queue, so
    // this keeps idle buildings current.
    const auto player = requestField(p, "playerId", 0, MAX_PLAYER_ID);
    if (!player || !world) return;
    for (Entity* b : world->cached<ProductionQueue>())
      if (ownerIdOf(*b) == *player) b->get<ProductionQueue>()->parallelSlots = trainingSlots(ctx_, *b);
  };
  listen("upgrade-complete", refreshSlots);
  listen("building-complete", refreshSlots);
  listen("entity-died", [this](const EventPayload& p) {
    if (!p.is_object()) return;
    // An unfinished building met no requirements, so its loss needs no walk over the queues. The
    // lost building must already be out of the completeBuildingTypes count when this event is
    // raised, or its dependants would stay queued.
    const auto complete = p.find("buildingComplete");
    if (complete == p.end() || !complete->is_boolean() || !complete->get<bool>()) return;
    if (const auto player = requestField(p, "playerId", 0, MAX_PLAYER_ID)) dropUnmetItems(static_cast<int>(*player));
  });
}

// The listeners capture this, so they have to be removed before the system goes away. Clearing the
// list makes a second call do nothing.
void ProductionSystem::destroy() {
  if (world)
    for (const auto& [name, handle] : listeners_) world->context().eventBus().off(name, handle);
  listeners_.clear();
}

// ------------------------------------------------------------------ requests

bool ProductionSystem::requestTrain(EntityId id, std::string_view unitTypeId, int playerId) {
  Entity* b = world ? world->getEntity(id) : nullptr;
  if (!b || !b->has<Building>()) return false;
  // Camps branch off first because validateTrain judges a player's own building, while a camp
  // belongs to the neutral player.
  if (isMercenaryCamp(*b)) return hireMercenary(*b, unitTypeId, playerId);
  const TrainCheck check = validateTrain(ctx_, *b, unitTypeId, playerId, rules_);
  if (!check.ok) {
    if (check.reason == "cannot-afford")
      reportCannotAfford(ctx_, playerId, check.cost);
    else if (check.reason == "population")
      reportNoFood(ctx_, playerId);
    else if (check.reason == "not-allowed" || check.reason == "hero-duplicate" || check.reason == "hero-cap" ||
             check.reason == "campaign-cap")
      reportRefused(ctx_, playerId);
    return false;
  }
  // The player and the queue are used without null tests from here on; an ok answer from
  // validateTrain is what vouches for both.
  Player* player = ctx_.player(playerId);
  player->spend(check.cost);
  player->arcane -= check.arcaneCost;
  QueuedProduction item;
  item.unitType = std::string(unitTypeId);
  // totalTime keeps the full duration while workQueue lowers timeRemaining.
  item.timeRemaining = item.totalTime = check.buildTime;
  b->get<ProductionQueue>()->queue.push_back(std::move(item));
  return true;
}

bool ProductionSystem::hireMercenary(Entity& camp, std::string_view unitTypeId, int playerId) {
  Player* player = ctx_.player(playerId);
  auto* queue = camp.get<ProductionQueue>();
  auto* merc = camp.get<Mercenary>();
  const TrainableUnit t = resolveTrainable(unitTypeId);
  // Heroes cannot be hired at a camp, nor can ids without registered training stats.
  if (!player || !queue || !merc || !t.unit || !t.registered || t.hero) return false;
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(camp));
  if (!def || std::find(def->produces.begin(), def->produces.end(), unitTypeId) == def->produces.end()) return false;
  if (!heroNear(ctx_, camp, playerId)) return false;
  const std::string key(unitTypeId);
  if (merc->stock.get(key, 0) <= 0) return false;
  if (static_cast<int>(queue->queue.size()) >= queue->maxQueueSize) return false;
  if (!player->canAfford(t.cost)) {
    reportCannotAfford(ctx_, playerId, t.cost);
    return false;
  }
  // Queued units count here because they join the population only when made. With 40 living, 3
  // queued and a hire of 2, a maximum of 45 is accepted and 44 is refused.
  if (player->population + pendingPopulation(ctx_, playerId) + t.populationCost * t.spawnCount > player->maxPopulation) {
    reportNoFood(ctx_, playerId);
    return false;
  }
  player->spend(t.cost);
  // Stock is taken at the hire, not at delivery, so two queued hires cannot claim the same unit.
  // cancelTrain puts it back.
  merc->stock.set(key, merc->stock.get(key, 0) - 1);
  QueuedProduction item;
  item.unitType = key;
  item.timeRemaining = item.totalTime = t.buildTime;
  // The camp's owner is neutral, so this field is the record of who paid: itemPlayer reads it to
  // decide who receives the unit and whose population it counts for.
  item.hiringPlayerId = playerId;
  queue->queue.push_back(std::move(item));
  if (isLocal(ctx_, playerId)) playSound(ctx_, "merc_hire");
  return true;
}

bool ProductionSystem::cancelTrain(EntityId id, int queueIndex, int playerId) {
  Entity* b = world ? world->getEntity(id) : nullptr;
  auto* queue = b ? b->get<ProductionQueue>() : nullptr;
  if (!queue || queueIndex < 0 || queueIndex >= static_cast<int>(queue->queue.size())) return false;
  // This refers into the queue, so the refund and the stock return must both read it before the
  // erase below.
  const QueuedProduction& item = queue->queue[static_cast<std::size_t>(queueIndex)];
  const bool camp = isMercenaryCamp(*b);
  // At a camp only the hirer may take its hire back; elsewhere only the owner.
  if (camp ? item.hiringPlayerId != playerId : ownerIdOf(*b) != playerId) return false;
  Player* payer = ctx_.player(playerId);
  if (!payer) return false;
  refundTo(*payer, itemRefund(ctx_, item, playerId));
  if (camp && isUnitItem(item)) {
    auto* merc = b->get<Mercenary>();
    merc->stock.set(item.unitType, merc->stock.get(item.unitType, 0) + 1);
  }
  queue->queue.erase(queue->queue.begin() + queueIndex);
  return true;
}

bool ProductionSystem::installWatcher(EntityId id, int playerId) {
  Entity* b = world ? world->getEntity(id) : nullptr;
  Player* player = ctx_.player(playerId);
  if (!b || !player || ownerIdOf(*b) != playerId) return false;
  const auto* bld = b->get<Building>();
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*b));
  if (!bld || !bld->isComplete || !def || (def->role != "tower" && def->role != "sensor_tower") || b->has<SubDetector>())
    return false;
  auto* queue = b->get<ProductionQueue>();
  // A tower may have no queue yet. One is added only after the price test below, so a refused
  // request leaves the entity as it was.
  if (queue) {
    if (static_cast<int>(queue->queue.size()) >= queue->maxQueueSize) return false;
    for (const auto& item : queue->queue)
      if (item.itemType == ITEM_BUILDING_UPGRADE || item.itemType == ITEM_WATCHER_INSTALL) return false;
  }
  const ResourceCost cost{WATCHER_COST.gold, WATCHER_COST.lumber, WATCHER_COST.stone, WATCHER_COST.oil};
  if (!player->canAfford(cost)) {
    reportCannotAffordAs(ctx_, playerId, "gold");
    return false;
  }
  if (!queue) queue = &b->add<ProductionQueue>();
  player->spend(cost);
  QueuedProduction item;
  // unitType merely names the tower itself; itemType is what sends the item down the installation
  // branch of workQueue.
  item.unitType = std::string(buildingTypeOf(*b));
  item.itemType = std::string(ITEM_WATCHER_INSTALL);
  item.timeRemaining = item.totalTime = WATCHER_INSTALL_TIME;
  queue->queue.push_back(std::move(item));
  return true;
}

void ProductionSystem::dropUnmetItems(int playerId) {
  if (!world) return;
  Player* player = ctx_.player(playerId);
  if (!player) return;
  const std::vector<std::string_view> owned = completeBuildingTypes(ctx_, playerId);
  // update fills the same buildings_ list, so a call from inside either loop would change the list
  // being walked.
  world->query<ProductionQueue>(buildings_);
  for (Entity* b : buildings_) {
    auto& queue = b->get<ProductionQueue>()->queue;
    // The index advances only past kept items, since an erase moves the next one into the same
    // place: removing B from A, B, C at index 1 puts C there, and C is judged next.
    for (std::size_t i = 0; i < queue.size();) {
      const QueuedProduction& item = queue[i];
      bool unmet = false;
      if (itemPlayer(*b, item) == playerId) {
        if (isUnitItem(item)) {
          const TrainableUnit t = resolveTrainable(item.unitType);
          // Heroes and unknown ids are kept whatever was lost. Building upgrades and installations
          // reach neither branch and stay queued as well.
          unmet = t.unit && !t.hero && !rules::requirementsMet(t.unit->requiredBuildings, owned);
        } else if (item.itemType == ITEM_RESEARCH) {
          const rules::UpgradeDef* def = rules::getUpgradeDef(item.upgradeId.value_or(""));
          unmet = def && !researchRequirementsMet(ctx_, *def, playerId, owned);
        }
      }
      if (!unmet) {
        ++i;
        continue;
      }
      refundTo(*player, itemRefund(ctx_, item, playerId));
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// ------------------------------------------------------------------ tick

void ProductionSystem::update(double dt) {
  // rally uses ctx_.nav without testing it, so no queue is worked while there is no navigation.
  if (!world || !ctx_.nav) return;
  world->query<ProductionQueue, Building>(buildings_);
  for (Entity* b : buildings_) {
    if (!b->get<Building>()->isComplete || b->get<ProductionQueue>()->queue.empty() || !isAliveEntity(*b)) continue;
    workQueue(*b, dt);
  }
}

void ProductionSystem::workQueue(Entity& building, double dt) {
  auto* queue = building.get<ProductionQueue>();
  const int slots = trainingSlots(ctx_, building);
  queue->parallelSlots = slots;
  // Game time is scaled once for the whole building: a speed buff of 0.5 without a freeze turns a
  // dt of 0.1 into a step of 0.15.
  const double step = dt * productionSpeedFactor(building);
  // The index counts slots in use, and the queue size is read again each round because items leave
  // during the walk. With 2 slots and units A, B, C, a finished A is erased, B is worked at index
  // 0 and C at index 1, all in the same tick.
  for (int i = 0; i < slots && i < static_cast<int>(queue->queue.size());) {
    QueuedProduction& item = queue->queue[static_cast<std::size_t>(i)];
    // Research still takes up a slot, so with one slot and research at the head the units behind
    // it wait.
    if (item.itemType == ITEM_RESEARCH) {
      ++i;
      continue;
    }
    if (item.itemType == ITEM_BUILDING_UPGRADE) {
      item.timeRemaining -= step;
      if (item.timeRemaining <= 0) {
        // The target is copied because the erase ends the life of the item it comes from. The
        // upgrade is applied after the erase, so it meets a queue that no longer holds the
        // finished item.
        const std::string target = item.targetBuildingId.value_or(item.unitType);
        queue->queue.erase(queue->queue.begin() + i);
        completeBuildingUpgrade(ctx_, building, target);
      }
      // Items behind an upgrade get no time this tick, even when slots are left; items ahead of it
      // have already had theirs.
      break;
    }
    if (item.itemType == ITEM_WATCHER_INSTALL) {
      item.timeRemaining -= step;
      if (item.timeRemaining <= 0) {
        queue->queue.erase(queue->queue.begin() + i);
        if (!building.has<SubDetector>()) building.add<SubDetector>(WATCHER_RADIUS);
        world->context().eventBus().emit("watcher-installed",
                                         {{"entityId", building.id()}, {"playerId", ownerIdOf(building)}});
      }
      break;
    }
    if (item.timeRemaining > 0) item.timeRemaining -= step;
    if (item.timeRemaining <= 0) {
      item.timeRemaining = 0;
      // A refusal leaves the unit at zero in its slot, to be tried again next tick, while the walk
      // goes on to the remaining slots.
      if (finishUnit(building, item)) {
        queue->queue.erase(queue->queue.begin() + i);
        continue;  // the next item takes this slot
      }
    }
    ++i;
  }
}

// Falls back to the building itself unless the warp target is still the owner's living, complete
// energy crystal. This is tested at each delivery because the stored id may name a building lost
// since. Hires leave from their camp, as its owner is not the hirer.
const Entity& ProductionSystem::spawnAnchor(const Entity& building, int owner) const {
  const Player* player = ctx_.player(owner);
  if (!player || !player->warpTargetBuildingId || ownerIdOf(building) != owner) return building;
  const Entity* crystal = world->getEntity(static_cast<EntityId>(*player->warpTargetBuildingId));
  if (!crystal || ownerIdOf(*crystal) != owner || !isAliveEntity(*crystal)) return building;
  const auto* bld = crystal->get<Building>();
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*crystal));
  if (!bld || !bld->isComplete || !def || !def->isEnergyCrystal) return building;
  return *crystal;
}

bool ProductionSystem::finishUnit(Entity& building, const QueuedProduction& item) {
  const TrainableUnit t = resolveTrainable(item.unitType);
  if (!t.unit || !t.registered) return true;  // nothing to make: dropped
  const int owner = itemPlayer(building, item);
  Player* player = ctx_.player(owner);
  if (!player) return true;
  // Tested again at delivery because the population or its maximum may have changed since the
  // request. Queued population is left out, since this item is still in the queue and would be
  // counted twice.
  if (player->population + t.populationCost * t.spawnCount > player->maxPopulation) return false;
  const Entity& anchor = spawnAnchor(building, owner);
  const EntityBox box = entityBox(anchor);
  const rules::Footprint fp = rules::getUnitFootprintById(item.unitType);
  const MoveType type = moveTypeOfDef(*t.unit);
  const int rings = t.unit->isNaval ? SPAWN_RINGS_NAVAL : SPAWN_RINGS;
  const Building* bld = building.get<Building>();
  // A rally point of (0, 0) means none is set.
  const bool rallies = bld->rallyX != 0 || bld->rallyY != 0;
  int made = 0;
  for (int n = 0; n < t.spawnCount; ++n) {
    const auto tile = findSpawnTile(ctx_, box.x, box.y, box.w, box.h, fp.w, fp.h, type, rings);
    if (!tile) break;
    Entity* unit = createTrainedUnit(ctx_, t, item.unitType, tile->x, tile->y, owner);
    if (!unit) break;
    // Research is applied before the event goes out, so listeners to "unit-trained" see the unit
    // with its owner's upgrades.
    applyOwnedResearch(ctx_, *unit);
    // The tiles must be taken before the next round of the loop, or findSpawnTile could give the
    // second unit of a batch the same place.
    ctx_.occupancyFor(type).occupyArea(tile->x, tile->y, fp.w, fp.h, static_cast<std::uint32_t>(unit->id()));
    ++made;
    world->context().eventBus().emit("unit-trained",
                                     {{"entityId", unit->id()}, {"unitType", item.unitType}, {"playerId", owner}});
    if (rallies) rally(*unit, building);
  }
  if (made == 0) return false;  // no room for the first: wait
  // Only units really made are counted: a batch of 2 at cost 1 that finds a single free tile adds
  // 1.
  player->population += t.populationCost * made;
  return true;
}

void ProductionSystem::rally(Entity& unit, const Entity& building) {
  const Building* bld = building.get<Building>();
  if (!bld) return;
  const int rx = bld->rallyX, ry = bld->rallyY;
  if (auto* g = unit.get<Gatherer>()) {
    // Without a map the tile is -1, which matches no resource, and the gatherer makes the plain
    // move at the end.
    const int tile = ctx_.tileMap ? ctx_.tileMap->getTile(rx, ry) : -1;
    const char* resource = tile == static_cast<int>(Terrain::TREES)   ? "lumber"
                           : tile == static_cast<int>(Terrain::GOLD)  ? "gold"
                           : tile == static_cast<int>(Terrain::STONE) ? "stone"
                                                                       : nullptr;
    if (resource) {
      g->resourceType = resource;
      g->state = "moving_to_resource";
      g->carryAmount = 0;
      // South, east, north, west, then the diagonals.
      const int order[8][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
      for (const auto& d : order) {
        // The worker is sent to the first walkable tile beside the resource, not onto it. When all
        // eight are blocked it keeps the gathering state set above but gets no path here.
        if (!ctx_.nav->isWalkable(rx + d[0], ry + d[1])) continue;
        pathUnitTo(ctx_, unit, rx + d[0], ry + d[1]);
        return;
      }
      return;
    }
  }
  moveEntityTo(ctx_, unit, rx, ry);
}

}  // namespace korvath::sim
