// The hero manager's errands: shopping, hiring mercenaries, clearing creep camps (ai_heroes.h).
#include <algorithm>
#include <cmath>

#include "ai/ai_army.h"
#include "ai/ai_heroes.h"
#include "ai/ai_queries.h"
#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"

namespace korvath::ai {

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;

namespace {

// An entity with no Health component, or with a maximum of 0, counts as being at full health, so
// the health limits below do not hold it back.
double healthFraction(const Entity& e) {
  const auto* h = e.get<sim::Health>();
  return h && h->max > 0 ? h->current / h->max : 1;
}

// The distance stays squared and whole, so any limit compared with it must be squared as well, as
// the callers do with their rule distances.
long long distSq(GridPoint a, GridPoint b) {
  const long long dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Damage x health: the strength the threat map and the creep-camp choice compare.
double strengthOf(const Entity& e) {
  // Anything that lacks a Combat or Health component, or has no health left, adds 0, so dead or
  // harmless entities do not tip a comparison of sums.
  const auto* c = e.get<sim::Combat>();
  const auto* h = e.get<sim::Health>();
  return c && h && h->current > 0 ? c->damage * h->current : 0;
}

struct Box {
  int x, y, w, h;
};

// The entity's tile is taken as the top-left corner of its footprint. Without a Building component
// the footprint is that one tile.
Box boxOf(const Entity& b) {
  const GridPoint p = tileOf(b);
  const auto* bld = b.get<sim::Building>();
  return {p.x, p.y, bld ? bld->width : 1, bld ? bld->height : 1};
}

// Standing still is not enough: a unit with an attack target is left alone, so re-sent orders do
// not pull it out of a fight.
bool idle(const Entity& e) {
  const auto* m = e.get<sim::Movement>();
  return m && m->state == "idle" && !m->attackTargetId;
}

// Within the camp's hiring radius both as the production rules measure it (Euclidean to the
// footprint) and as the camp's top-left tile does (Chebyshev).
bool atCamp(const Entity& hero, const Entity& camp) {
  // Both measures must hold. For a 3x3 camp at (10,10) with radius 3, a hero at (14,10) is 2 tiles
  // from the footprint's last column, 12, but 4 from the top-left tile, so he is not there yet.
  const auto* merc = camp.get<sim::Mercenary>();
  const double r = merc ? merc->heroProximityRadius : 0;
  const GridPoint p = tileOf(hero);
  const Box b = boxOf(camp);
  const int dx = std::max({b.x - p.x, 0, p.x - (b.x + b.w - 1)});
  const int dy = std::max({b.y - p.y, 0, p.y - (b.y + b.h - 1)});
  return dx * dx + dy * dy <= r * r && std::max(std::abs(p.x - b.x), std::abs(p.y - b.y)) <= r;
}

}  // namespace

// The walkable tile touching the building's footprint nearest to `from` (rows top to bottom,
// columns left to right on ties); the top-left tile when none is walkable.
static GridPoint besideBuilding(const sim::SimContext& ctx, const Entity& b, GridPoint from) {
  // The loops cover the footprint plus a margin of one tile, and the ring test drops the inside,
  // which leaves the border with its corners. Without a nav grid each border tile counts as
  // walkable. The strict comparison keeps the first tile found on ties.
  const Box box = boxOf(b);
  std::optional<GridPoint> best;
  for (int y = box.y - 1; y <= box.y + box.h; ++y)
    for (int x = box.x - 1; x <= box.x + box.w; ++x) {
      const bool ring = x == box.x - 1 || x == box.x + box.w || y == box.y - 1 || y == box.y + box.h;
      if (!ring || (ctx.nav && !ctx.nav->isWalkable(x, y))) continue;
      if (!best || distSq({x, y}, from) < distSq(*best, from)) best = GridPoint{x, y};
    }
  return best.value_or(GridPoint{box.x, box.y});
}

// ------------------------------------------------------------------ shopping

namespace {

// The result is 0 on the footprint itself. On one axis, a shop at x 5 with width 2 ends at 6, so a
// hero at x 9 is 3 away; the larger of the two axes counts.
int distanceToShop(const AIShop& s, GridPoint p) {
  const int dx = std::max({s.x - p.x, 0, p.x - (s.x + s.width - 1)});
  const int dy = std::max({s.y - p.y, 0, p.y - (s.y + s.height - 1)});
  return std::max(dx, dy);
}

// The pointer leads into the shop's own item list, so it holds only while that shop object stays
// where it is; null means the item is not on offer.
const AIShopItem* offer(const AIShop& s, const std::string& itemId) {
  for (const AIShopItem& i : s.items)
    if (i.itemId == itemId) return &i;
  return nullptr;
}

}  // namespace

// Each call does at most one thing: carry on a running trip, buy once on the spot, or start one
// trip. A running trip is looked at first and ends the call, so the player never has two shopping
// trips at once.
void AIHeroManager::shop(GridPoint home) {
  sim::Player* me = ctx_.player(playerId_);
  if (!me) return;
  const int floor = config_.difficulty == "hard" ? HERO_ITEM_GOLD_FLOOR_HARD : HERO_ITEM_GOLD_FLOOR;
  const AIHeroRules& rules = aiHeroRules();
  const int radius = shops_->buyRadius();
  // The shops this player may buy at, near enough to home.
  std::vector<AIShop> shops;
  // A shop stays in the list only if the border tile nearest home can be reached from home. The
  // list is built afresh on each call, so a shop that drops out of it also ends a trip already
  // under way.
  for (AIShop& s : shops_->shopsFor(playerId_)) {
    if (distSq({s.x, s.y}, home) > static_cast<long long>(rules.maxShopDistance) * rules.maxShopDistance) continue;
    const Entity* b = ctx_.world->getEntity(s.id);
    if (b && reachableFromHome(home, besideBuilding(ctx_, *b, home))) shops.push_back(std::move(s));
  }
  sim::EventBus& bus = ctx_.world->context().eventBus();
  // Buying restarts the shopping interval too, so the next search is counted from the purchase on
  // arrival and not from the start of the trip.
  const auto buy = [&](const Entity& hero, sim::EntityId shopId, const std::string& item) {
    bus.emit("request-buy-item",
             {{"shopEntityId", shopId}, {"itemId", item}, {"heroEntityId", hero.id()}, {"playerId", playerId_}});
    lastShopping_ = tick_;
  };
  // A running trip: buy on arrival (gold allowing), re-send an idle hero, give up after a while.
  for (const Errand& e : errands_) {
    // endErrand erases from errands_, the list this loop is walking, so each branch past this line
    // must return and not go on to the next element.
    if (e.kind != ErrandKind::SHOP) continue;
    const Entity* hero = ctx_.world->getEntity(e.hero);
    const auto s = std::find_if(shops.begin(), shops.end(), [&](const AIShop& x) { return x.id == e.target; });
    const AIShopItem* item = s == shops.end() ? nullptr : offer(*s, e.itemId);
    if (!hero || !item || tick_ - e.since > AITicks(rules.shoppingGiveUpTicks)) {
      endErrand(e.hero);
      return;
    }
    const GridPoint at = tileOf(*hero);
    if (distanceToShop(*s, at) <= radius) {
      // Gold may have been spent during the walk, so the floor is tested again on arrival. The
      // errand ends whether or not the purchase goes out.
      if (me->resources.gold - item->price >= floor) buy(*hero, s->id, item->itemId);
      endErrand(e.hero);
      return;
    }
    // Only a hero who has come to a stop is sent again, and only when the order spacing allows it;
    // one still walking keeps his path.
    if (const Entity* b = ctx_.world->getEntity(s->id); b && idle(*hero) && mayOrder(hero->id()))
      order(*hero, besideBuilding(ctx_, *b, at), "ai-command-move");
    return;
  }
  // The tick is stored before the search, so a search that finds nothing also waits a full
  // interval. With no tick stored yet the first search runs at once.
  if (lastShopping_ && tick_ - *lastShopping_ < HERO_SHOPPING_INTERVAL) return;
  lastShopping_ = tick_;
  if (shops.empty()) return;
  for (const Entity* hero : ownHeroes()) {
    if (isResting(hero->id()) || onErrand(hero->id())) continue;
    const auto* inv = hero->get<sim::Inventory>();
    if (!inv) continue;
    // Counts bag slots (a slot with a count of 0 or less still counts as one), worn equipment and
    // tomes already consumed. Without the last, a tome would seem missing after use and be bought
    // again.
    const auto held = [&](const std::string& id) {
      int n = 0;
      for (const sim::InventorySlot& s : inv->slots)
        if (s.itemId == id) n += s.count > 0 ? s.count : 1;
      if (const auto* eq = hero->get<sim::Equipment>())
        for (const auto& worn : eq->slots)
          if (worn && *worn == id) ++n;
      return n + inv->consumedTomes.get(id, 0);
    };
    const auto prefs = rules.itemPreferences.find(heroArchetype(*hero));
    if (prefs == rules.itemPreferences.end()) continue;
    const GridPoint at = tileOf(*hero);
    // The list runs from most to least wanted. Continue tries the next item for this hero, while
    // break gives up on his list and moves on to the next hero.
    for (const std::string& itemId : prefs->second) {
      // The nearest shop selling it (Chebyshev to the footprint, lower id on ties).
      const AIShop* best = nullptr;
      const AIShopItem* item = nullptr;
      for (const AIShop& s : shops) {
        const AIShopItem* o = offer(s, itemId);
        if (o && (!best || distanceToShop(s, at) < distanceToShop(*best, at))) best = &s, item = o;
      }
      if (!best) continue;
      const int have = held(itemId);
      // With potionsCarried at 2, a hero holding two of a consumable moves on to his next wish;
      // anything not consumable is wanted once.
      if (have >= (item->consumable ? rules.potionsCarried : 1)) continue;
      // Without a free slot, an item still passes if it is a consumable with a held count above 0.
      if (inv->firstFreeSlot() < 0 && !(item->consumable && have > 0)) continue;
      // The first wanted item on sale is the one saved for: nothing further down is bought instead.
      if (me->resources.gold - item->price < floor) break;
      if (distanceToShop(*best, at) <= radius) {
        buy(*hero, best->id, itemId);
        return;
      }
      const Entity* b = ctx_.world->getEntity(best->id);
      // These checks guard the walk only; a hero already within buying range has bought above
      // without them. If one fails, his turn ends and the next hero is tried.
      if (!b || hostileNear(*hero, 10) || healthFraction(*hero) <= HERO_SHOP_TRAVEL_ABOVE || !mayOrder(hero->id())) break;
      errands_.push_back({ErrandKind::SHOP, hero->id(), best->id, itemId, tick_, {}});
      order(*hero, besideBuilding(ctx_, *b, at), "ai-command-move");
      return;
    }
  }
}

// ------------------------------------------------------------------ mercenaries

void AIHeroManager::hireMercenaries(GridPoint home) {
  sim::Player* me = ctx_.player(playerId_);
  if (!me) return;
  const AIHeroRules::Mercenaries& rules = aiHeroRules().mercenaries;
  // The reserve comes from an optional callback; when none is set, hiring may spend gold down to
  // 0.
  const double reserve = goldReserve_ ? goldReserve_() : 0;
  // The unit of the camp to hire now: in stock, paid for while keeping the reserve, with room;
  // the dearest such (the camp's list order on ties).
  const auto pick = [&](const Entity& camp) -> const rules::UnitDef* {
    // Called both to choose a camp and again before each hire, because gold, population and stock
    // change in between. Null means there is nothing to hire at present.
    const auto* merc = camp.get<sim::Mercenary>();
    const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(camp));
    if (!merc || !def) return nullptr;
    const rules::UnitDef* best = nullptr;
    for (const std::string& u : def->produces) {
      const rules::UnitDef* ud = rules::getUnitDef(u);
      if (!ud || merc->stock.get(u, 0) <= 0) continue;
      const sim::ResourceCost cost{static_cast<double>(ud->cost.gold), static_cast<double>(ud->cost.lumber),
                                   static_cast<double>(ud->cost.stone), static_cast<double>(ud->cost.oil)};
      // The reserve applies to gold alone, while canAfford covers all four resources. With 500
      // gold and a reserve of 200, a unit costing 350 would leave 150 and is passed over.
      if (me->resources.gold - ud->cost.gold < reserve || !me->canAfford(cost)) continue;
      if (me->population + ud->populationCost > me->maxPopulation) continue;
      if (!best || ud->cost.gold > best->cost.gold) best = ud;
    }
    return best;
  };
  const auto hire = [&](const Entity& camp) {
    sim::EventBus& bus = ctx_.world->context().eventBus();
    // The stock is compared straight after the event, so this relies on the request being handled
    // inside emit. If the stock has not dropped, the loop stops, as it would otherwise repeat the
    // same request.
    for (int n = 0; n < rules.hiresPerVisit; ++n) {
      const rules::UnitDef* ud = pick(camp);
      if (!ud) return;
      const int before = camp.get<sim::Mercenary>()->stock.get(ud->id, 0);
      bus.emit("request-train", {{"unitTypeId", ud->id}, {"buildingEntityId", camp.id()}, {"playerId", playerId_}});
      if (camp.get<sim::Mercenary>()->stock.get(ud->id, 0) >= before) return;  // refused
    }
  };
  // As with shopping, a running trip takes up the whole call, and each branch returns because
  // endErrand changes the list being walked.
  for (const Errand& e : errands_) {
    if (e.kind != ErrandKind::MERCENARY) continue;
    const Entity* hero = ctx_.world->getEntity(e.hero);
    const Entity* camp = ctx_.world->getEntity(e.target);
    if (!hero || !camp || tick_ - e.since > AITicks(rules.giveUpTicks)) {
      endErrand(e.hero);
      return;
    }
    if (atCamp(*hero, *camp)) {
      hire(*camp);
      endErrand(e.hero);
      return;
    }
    if (idle(*hero) && mayOrder(hero->id())) order(*hero, besideBuilding(ctx_, *camp, tileOf(*hero)), "ai-command-move");
    return;
  }
  if (lastMercenaries_ && tick_ - *lastMercenaries_ < AITicks(rules.intervalTicks)) return;
  lastMercenaries_ = tick_;
  // The camp nearest home with something to hire (lower id on ties).
  const Entity* camp = nullptr;
  for (const Entity* c : ctx_.world->cached<sim::Mercenary>()) {
    if (ownerOf(*c) != sim::NEUTRAL_PLAYER_ID || !c->has<sim::Building>() || !c->has<sim::ProductionQueue>()) continue;
    if (buildingTypeOf(*c) == "neutral_pirate_platform") continue;  // hired with a ship, not a hero
    const long long d = distSq(tileOf(*c), home);
    // Testing pick here leaves out camps that have nothing affordable now, so no hero sets out for
    // one. The reachability test comes last, for camps that passed the rest.
    if (d > static_cast<long long>(rules.maxCampDistance) * rules.maxCampDistance || !pick(*c)) continue;
    if (!reachableFromHome(home, besideBuilding(ctx_, *c, home))) continue;
    if (!camp || d < distSq(tileOf(*camp), home)) camp = c;
  }
  if (!camp) return;
  // The fit hero nearest the camp; one standing there hires at once.
  const Entity* hero = nullptr;
  for (const Entity* h : ownHeroes())
    if (fitForErrand(*h, rules.minHeroHealth) && (!hero || distSq(tileOf(*h), tileOf(*camp)) < distSq(tileOf(*hero), tileOf(*camp))))
      hero = h;
  if (!hero) return;
  // Hiring on the spot sends the hero nowhere, so it needs neither an errand nor the order
  // spacing.
  if (atCamp(*hero, *camp)) {
    hire(*camp);
    return;
  }
  // The interval was already restarted above, so a hero ordered too recently puts the next attempt
  // off by a whole interval.
  if (!mayOrder(hero->id())) return;
  errands_.push_back({ErrandKind::MERCENARY, hero->id(), camp->id(), {}, tick_, {}});
  order(*hero, besideBuilding(ctx_, *camp, tileOf(*hero)), "ai-command-move");
}

// ------------------------------------------------------------------ creep camps

void AIHeroManager::farmCreeps(GridPoint home) {
  const AIHeroRules::CreepFarming& rules = aiHeroRules().creepFarming;
  // The CreepSpawner is read without a null check, so callers must pass only entities that have
  // one. Dead creeps and those with a negative tile are left out.
  const auto creepsOf = [&](const Entity& camp) {
    std::vector<const Entity*> out;
    for (EntityId id : camp.get<sim::CreepSpawner>()->aliveCreepIds)
      if (const Entity* c = ctx_.world->getEntity(id); c && isAliveEntity(*c) && tileOf(*c).x >= 0) out.push_back(c);
    return out;
  };
  const auto strengthOfAll = [](const std::vector<const Entity*>& units) {
    double s = 0;
    for (const Entity* u : units) s += strengthOf(*u);
    return s;
  };
  const auto sendHome = [&](const std::vector<const Entity*>& party) {
    for (const Entity* u : party) order(*u, home, "ai-command-move");
  };
  // One camp is farmed at a time. The party is rebuilt from ids on each call since members may
  // have died, and the hero is added apart because e.party holds only the escort.
  for (const Errand& e : errands_) {
    if (e.kind != ErrandKind::CREEP_CAMP) continue;
    const Entity* hero = ctx_.world->getEntity(e.hero);
    const Entity* camp = ctx_.world->getEntity(e.target);
    std::vector<const Entity*> party;
    if (hero) party.push_back(hero);
    for (EntityId id : e.party)
      if (const Entity* u = ctx_.world->getEntity(id); u && isAliveEntity(*u)) party.push_back(u);
    const std::vector<const Entity*> creeps = camp && camp->has<sim::CreepSpawner>() ? creepsOf(*camp) : std::vector<const Entity*>{};
    // Cleared, gone, too long, or the party is losing: everyone turns home.
    if (!hero || creeps.empty() || tick_ - e.since > AITicks(rules.giveUpTicks) || strengthOfAll(party) < strengthOfAll(creeps)) {
      // Starting needs strengthRatio times the creeps' strength, but going on needs only a match.
      // With a ratio of 1.5 and creeps worth 1000, a party sets out at 1500 and turns back below
      // 1000.
      sendHome(party);
      endErrand(e.hero);
      return;
    }
    const GridPoint target = tileOf(*creeps.front());
    // Idle members more than 2 tiles off are sent again: an offset of (2,1) gives 5 and counts,
    // (2,0) gives 4 and does not. The spacing test is for the hero alone, as order() records only
    // heroes.
    for (const Entity* u : party)
      if (idle(*u) && distSq(tileOf(*u), target) > 4 && (!u->has<sim::Hero>() || mayOrder(u->id())))
        order(*u, target, "ai-command-attack-move");
    return;
  }
  if (lastFarming_ && tick_ - *lastFarming_ < AITicks(rules.intervalTicks)) return;
  lastFarming_ = tick_;
  for (const Entity* hero : ownHeroes()) {
    if (!fitForErrand(*hero, rules.minHeroHealth) || !mayOrder(hero->id())) continue;
    // The escort: idle soldiers within the radius of the hero, nearest first (lower id on ties),
    // none already on an errand's party.
    std::vector<const Entity*> escort;
    for (const Entity* u : militaryUnits(ctx_, playerId_)) {
      if (u->has<sim::Hero>() || !idle(*u) || distSq(tileOf(*u), tileOf(*hero)) > static_cast<long long>(rules.escortRadius) * rules.escortRadius)
        continue;
      const bool busy = std::any_of(errands_.begin(), errands_.end(), [&](const Errand& e) {
        return std::find(e.party.begin(), e.party.end(), u->id()) != e.party.end();
      });
      if (!busy) escort.push_back(u);
    }
    // The stable sort keeps the order of militaryUnits among equals, and sorting must come before
    // the cut to escortSize so that the nearest soldiers remain.
    std::stable_sort(escort.begin(), escort.end(), [&](const Entity* a, const Entity* b) {
      return distSq(tileOf(*a), tileOf(*hero)) < distSq(tileOf(*b), tileOf(*hero));
    });
    if (static_cast<int>(escort.size()) > rules.escortSize) escort.resize(static_cast<std::size_t>(rules.escortSize));
    std::vector<const Entity*> party = escort;
    party.insert(party.begin(), hero);
    const double own = strengthOfAll(party);
    // The nearest camp to home that the party beats (lower id on ties).
    const Entity* best = nullptr;
    std::vector<const Entity*> bestCreeps;
    for (const Entity* c : ctx_.world->cached<sim::CreepSpawner>()) {
      if (!isAliveEntity(*c) || distSq(tileOf(*c), home) > static_cast<long long>(rules.maxCampDistance) * rules.maxCampDistance)
        continue;
      const std::vector<const Entity*> creeps = creepsOf(*c);
      // An empty camp is skipped first, which is also what makes the front() calls on the creep
      // lists valid here and below.
      if (creeps.empty() || own < rules.strengthRatio * strengthOfAll(creeps)) continue;
      if (!reachableFromHome(home, tileOf(*creeps.front()))) continue;
      if (!best || distSq(tileOf(*c), home) < distSq(tileOf(*best), home)) best = c, bestCreeps = creeps;
    }
    if (!best) continue;
    // The errand stores ids and not pointers, since any of these entities may be gone by a later
    // call.
    Errand e{ErrandKind::CREEP_CAMP, hero->id(), best->id(), {}, tick_, {}};
    for (const Entity* u : escort) e.party.push_back(u->id());
    errands_.push_back(std::move(e));
    const GridPoint target = tileOf(*bestCreeps.front());
    for (const Entity* u : party) order(*u, target, "ai-command-attack-move");
    return;
  }
}

}  // namespace korvath::ai
