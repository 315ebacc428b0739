// ItemSystem: buying at shops and using what a hero carries.
//
// "request-buy-item" {shopEntityId, itemId, heroEntityId?, playerId}: the item must exist and the
// shop have a position; the shop answers the player with a key (shops.h) and has the item in
// stock (not_sold_here); a buyer stands within the buy radius (no_hero_nearby); a bag-expansion
// tome on a bag at its full size is refused (bag_full); the player has the price in gold (no_gold,
// with "not-enough-resources"). Then the gold is paid: a tome takes effect at once (hp raises the
// maximum and current health, damage the attack damage, bag_slots the bag) and is counted on the
// inventory; anything else goes into the inventory, or onto the ground tile below the shop when
// it is full. "item-purchased" and the purchase sound follow; a refusal is one
// "item-purchase-failed" {reason}.
//
// "request-use-item" {heroEntityId, slotIndex, playerId}: the player's own hero and a filled slot;
// a consumable whose item spell heals or restores mana takes effect on the hero (a hero without
// mana: no_mana_pool) and loses one unit; "item-used" and the drinking sound follow. Items whose
// effect needs the spell, eating or portal rules are refused with cast_failed until those rules
// exist. Gear is not worn yet: it stays in the bag.
//
// Deterministic: no randomness, heroes searched in ascending id.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/core/world.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

class ItemSystem : public System {
 public:
  explicit ItemSystem(SimContext& ctx) : ctx_(ctx) {}
  void init() override;
  void destroy() override;
  void update(double) override {}
  std::string_view className() const override { return "ItemSystem"; }

  // Each returns whether the request was carried out.
  bool buy(const EventPayload& p);
  bool use(const EventPayload& p);

 private:
  bool refuse(const char* failEvent, int playerId, const char* reason);

  SimContext& ctx_;
  std::vector<std::pair<std::string, ListenerHandle>> listeners_;
};

}  // namespace korvath::sim
