// Shops: which shop key a building answers a player with, what it has in stock, and which hero
// of the player buys there. Shared by the item system and the computer players' shopping.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr int SHOP_BUY_RADIUS = 10;

struct ShopKey {
  std::string key;     // empty when refused
  std::string reason;  // "not_sold_here" or "research_required" when refused
};

// The neutral vault answers "neutral_shop"; the player's own complete blacksmith answers
// "blacksmith:<race>" once the player holds an upgrade whose id ends in "_gear_shop" (else
// research_required); the player's own complete altar "altar:<race>". Anything else (the
// gambling den included: it gambles, it does not sell) is not_sold_here.
ShopKey shopKeyFor(const SimContext& ctx, const Entity& shop, int playerId);

// The item ids on sale: a shop-stock component's list when the building has one; at the neutral
// vault its base stock (items sold at "neutral_shop" that are consumables, scrolls, town portals
// or tomes, or common or uncommon); else every item sold under the key. By price, then name,
// except a shop-stock list, which keeps its own order.
std::vector<std::string> shopItems(const Entity& shop, std::string_view key);

// Chebyshev distance from a tile to the nearest tile of the shop's footprint.
int distanceToFootprint(const Entity& shop, int x, int y);

// The buying hero: the given one when it is the player's, alive, carries an inventory and stands
// within SHOP_BUY_RADIUS of the shop; otherwise the nearest such hero of the player (lower id on
// ties); none when there is no such hero.
Entity* shopBuyer(const SimContext& ctx, const Entity& shop, int playerId, std::optional<EntityId> heroId);

}  // namespace korvath::sim
