/*
 * Answers three questions for a purchase: which catalogue a shop opens to a player, what it has in
 * stock, and which hero does the buying. The key from the first step selects the stock in the
 * second; an empty key comes with the reason for refusal. Nothing here changes the world, so a
 * purchase can be checked in full before payment.
 */
#include "sim/systems/items/shops.h"

#include <algorithm>
#include <cstdlib>

#include "rules/building_defs.h"
#include "rules/item_defs.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/production/production_rules.h"

namespace korvath::sim {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  // The size test comes first because the subtraction would wrap around for a shorter string.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool alive(const Entity& e) {
  const auto* h = e.get<Health>();
  return !h || h->current > 0;
}

}  // namespace

ShopKey shopKeyFor(const SimContext& ctx, const Entity& shop, int playerId) {
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(shop));
  if (!def) return {{}, "not_sold_here"};
  // Answered before owner and completion are looked at, so neither matters for this role.
  if (def->role == "item_shop") return {"neutral_shop", {}};
  const auto* b = shop.get<Building>();
  const Player* p = ctx.player(playerId);
  const bool ownComplete = p && b && b->isComplete && ownerIdOf(shop) == playerId;
  if (def->role == "blacksmith" && ownComplete) {
    for (const std::string& u : p->upgrades)
      if (endsWith(u, "_gear_shop")) return {"blacksmith:" + p->race, {}};
    return {{}, "research_required"};
  }
  if (def->role == "altar" && ownComplete) return {"altar:" + p->race, {}};
  return {{}, "not_sold_here"};
}

std::vector<std::string> shopItems(const Entity& shop, std::string_view key) {
  // Stock set on the entity replaces the catalogue and its filter, even when the list is empty.
  if (const auto* s = shop.get<ShopStock>()) return s->itemIds;
  std::vector<std::string> out;
  for (const rules::ItemDef* d : rules::getShopItems(key)) {
    if (key == "neutral_shop") {
      const bool kept = d->category == "consumable" || d->category == "scroll" || d->category == "town_portal" ||
                        d->category == "tome" || d->rarity == "common" || d->rarity == "uncommon";
      if (!kept) continue;
    }
    out.push_back(d->id);
  }
  return out;
}

int distanceToFootprint(const Entity& shop, int x, int y) {
  const auto* p = shop.get<Position>();
  if (!p) return 1 << 20;
  const auto* b = shop.get<Building>();
  const int w = b ? b->width : 1, h = b ? b->height : 1;
  // An axis gives 0 within the footprint: a shop 3 wide at x 4 covers 4 to 6, so x 8 gives 2. The
  // larger axis counts, so a diagonal step is 1.
  const int dx = std::max({p->gridX - x, 0, x - (p->gridX + w - 1)});
  const int dy = std::max({p->gridY - y, 0, y - (p->gridY + h - 1)});
  return std::max(dx, dy);
}

Entity* shopBuyer(const SimContext& ctx, const Entity& shop, int playerId, std::optional<EntityId> heroId) {
  if (!ctx.world) return nullptr;
  const auto eligible = [&](const Entity& e) {
    const auto* p = e.get<Position>();
    return e.has<Hero>() && e.has<Inventory>() && ownerIdOf(e) == playerId && alive(e) && p &&
           distanceToFootprint(shop, p->gridX, p->gridY) <= SHOP_BUY_RADIUS;
  };
  // A named hero that is not eligible is no error; the search falls back to the nearest one.
  if (heroId)
    if (Entity* e = ctx.world->getEntity(*heroId); e && eligible(*e)) return e;
  Entity* best = nullptr;
  int bestD = 0;
  for (Entity* e : ctx.world->cached<Hero>()) {
    if (!eligible(*e)) continue;
    const auto* p = e->get<Position>();
    const int d = distanceToFootprint(shop, p->gridX, p->gridY);
    // Equal distances go to the lower id, so the choice does not depend on the order of the cached
    // list.
    if (!best || d < bestD || (d == bestD && e->id() < best->id())) best = e, bestD = d;
  }
  return best;
}

}  // namespace korvath::sim
