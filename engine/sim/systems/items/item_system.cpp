/*
 * Turns buy and use requests from the event bus into changes to a hero and to the player's gold.
 * Both handlers read the payload, look up the entities and make their checks, and they change
 * state only once no refusal can follow. Malformed requests are dropped silently, while refusals
 * under the shop and item rules send a failure event with a reason. The handlers hold a pointer to
 * this system, so those subscribed in init must be removed in destroy.
 */
#include "sim/systems/items/item_system.h"

#include <algorithm>

#include "rules/item_defs.h"
#include "sim/core/components.h"
#include "sim/systems/items/shops.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/production/production_system.h"

namespace korvath::sim {
namespace {

// Absent, non-integer and negative values all give none, so a negative number does not reach the
// cast to EntityId.
std::optional<EntityId> idField(const EventPayload& p, const char* key) {
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number_integer() || it->get<long long>() < 0) return std::nullopt;
  return static_cast<EntityId>(it->get<long long>());
}

// Negative values pass here, so callers check the range themselves, as use() does with the slot.
std::optional<int> intField(const EventPayload& p, const char* key) {
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

}  // namespace

void ItemSystem::init() {
  if (!world) return;
  EventBus& bus = world->context().eventBus();
  listeners_.emplace_back("request-buy-item", bus.on("request-buy-item", [this](const EventPayload& p) { buy(p); }));
  listeners_.emplace_back("request-use-item", bus.on("request-use-item", [this](const EventPayload& p) { use(p); }));
}

void ItemSystem::destroy() {
  if (world)
    for (const auto& [name, handle] : listeners_) world->context().eventBus().off(name, handle);
  listeners_.clear();
}

// Returns false so that a caller can report and give up in one return statement.
bool ItemSystem::refuse(const char* failEvent, int playerId, const char* reason) {
  world->context().eventBus().emit(failEvent, {{"playerId", playerId}, {"reason", reason}});
  return false;
}

bool ItemSystem::buy(const EventPayload& p) {
  if (!world || !p.is_object()) return false;
  const auto shopId = idField(p, "shopEntityId");
  const auto playerId = intField(p, "playerId");
  const auto itemIt = p.find("itemId");
  if (!shopId || !playerId || itemIt == p.end() || !itemIt->is_string()) return false;
  const rules::ItemDef* def = rules::getItemDef(itemIt->get<std::string>());
  Entity* shop = world->getEntity(*shopId);
  Player* player = ctx_.player(*playerId);
  if (!def || !shop || !shop->has<Position>() || !player) return false;
  const ShopKey key = shopKeyFor(ctx_, *shop, *playerId);
  if (key.key.empty()) return refuse("item-purchase-failed", *playerId, key.reason.c_str());
  const std::vector<std::string> stock = shopItems(*shop, key.key);
  if (std::find(stock.begin(), stock.end(), def->id) == stock.end())
    return refuse("item-purchase-failed", *playerId, "not_sold_here");
  // The hero in the request is only a preference: if it cannot buy here another may be chosen, so
  // the code below works with buyer. A buyer has an Inventory by the rules of shopBuyer, which is
  // why inv is used without a null check.
  Entity* buyer = shopBuyer(ctx_, *shop, *playerId, idField(p, "heroEntityId"));
  if (!buyer) return refuse("item-purchase-failed", *playerId, "no_hero_nearby");
  auto* inv = buyer->get<Inventory>();
  // Checked before payment, because a tome is consumed at once and would cost gold without adding
  // a slot.
  if (def->tomeKind == "bag_slots" && inv->maxSlots >= INVENTORY_MAX_SLOTS)
    return refuse("item-purchase-failed", *playerId, "bag_full");
  if (player->resources.gold < def->price) {
    reportCannotAffordAs(ctx_, *playerId, "gold");
    return refuse("item-purchase-failed", *playerId, "no_gold");
  }
  // No refusal may come after this line, since the gold is gone and is not paid back below.
  player->resources.gold -= def->price;
  if (def->category == "tome") {
    if (def->tomeKind == "hp") {
      // The maximum rises first so that the new value caps the health: 80 of 100 with a tome of 50
      // becomes 130 of 150.
      if (auto* h = buyer->get<Health>()) h->max += def->tomeAmount, h->current = std::min(h->max, h->current + def->tomeAmount);
    } else if (def->tomeKind == "damage") {
      if (auto* c = buyer->get<Combat>()) c->damage += def->tomeAmount;
    } else if (def->tomeKind == "bag_slots") {
      inv->expandSlots(static_cast<int>(def->tomeAmount));
    }
    inv->consumedTomes.set(def->id, inv->consumedTomes.get(def->id, 0) + 1);
    world->context().eventBus().emit("tome-consumed", {{"heroEntityId", buyer->id()}, {"itemId", def->id}});
  } else if (!inv->addItem(def->id, def->isConsumable())) {
    // A full inventory does not undo the sale. The item lands in the row just below the footprint,
    // at its middle column: a 3 x 3 shop at (10, 4) gives (10 + 1, 4 + 3) = (11, 7).
    const auto* pos = shop->get<Position>();
    const auto* b = shop->get<Building>();
    Entity& ground = world->createEntity();
    ground.add<Position>(pos->gridX + (b ? b->width / 2 : 0), pos->gridY + (b ? b->height : 1));
    ground.add<GroundItem>(def->id);
    world->context().eventBus().emit("item-delivered-to-ground", {{"itemId", def->id}, {"playerId", *playerId}});
  }
  EventBus& bus = world->context().eventBus();
  bus.emit("item-purchased", {{"playerId", *playerId}, {"itemId", def->id}, {"heroEntityId", buyer->id()},
                              {"shopEntityId", *shopId}, {"price", def->price}});
  if (*playerId == ctx_.localPlayerId && bus.hasAudience("play-sound")) bus.emit("play-sound", {{"soundId", "item_purchase"}});
  return true;
}

bool ItemSystem::use(const EventPayload& p) {
  if (!world || !p.is_object()) return false;
  const auto heroId = idField(p, "heroEntityId");
  const auto slot = intField(p, "slotIndex");
  const auto playerId = intField(p, "playerId");
  if (!heroId || !slot || !playerId) return false;
  Entity* hero = world->getEntity(*heroId);
  auto* inv = hero ? hero->get<Inventory>() : nullptr;
  const auto* h = hero ? hero->get<Health>() : nullptr;
  if (!inv || ownerIdOf(*hero) != *playerId || !h || h->current <= 0) return false;
  // The range tests must come before the slot is indexed.
  if (*slot < 0 || *slot >= static_cast<int>(inv->slots.size()) || inv->slots[*slot].isEmpty()) return false;
  InventorySlot& s = inv->slots[*slot];
  const rules::ItemDef* def = rules::getItemDef(s.itemId);
  // Gear, unknown items and consumables without an item spell all end with a null spell and share
  // one refusal.
  const rules::ItemSpellDef* spell = def && def->isConsumable() ? rules::getItemSpellDef(def->consumableSpellId) : nullptr;
  if (!spell) return refuse("item-use-failed", *playerId, "cast_failed");
  if (spell->kind == "heal") {
    auto* health = hero->get<Health>();
    // The unit is used up even if part of the healing is lost: 90 of 100 with 50 gives 100.
    health->current = std::min(health->max, health->current + spell->amount);
  } else {
    auto* caster = hero->get<Spellcaster>();
    // Kinds other than heal are handled as mana. Refusing before the count drops keeps the item in
    // the bag.
    if (!caster || caster->maxMana <= 0) return refuse("item-use-failed", *playerId, "no_mana_pool");
    caster->mana = std::min(caster->maxMana, caster->mana + spell->amount);
  }
  // Copied because emptying the slot overwrites s.itemId, which the event still needs.
  const std::string itemId = s.itemId;
  if (--s.count <= 0) s = InventorySlot{};
  EventBus& bus = world->context().eventBus();
  bus.emit("item-used", {{"heroEntityId", *heroId}, {"itemId", itemId}, {"slotIndex", *slot}, {"playerId", *playerId}});
  if (bus.hasAudience("play-sound")) bus.emit("play-sound", {{"soundId", "potion_drink"}});
  return true;
}

}  // namespace korvath::sim
