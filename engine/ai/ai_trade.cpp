/*
 * Turns surplus stock and distance between markets into income for a computer player. The rules
 * are parsed once from embedded JSON, free functions plan exchanges, gifts and routes from player
 * and market data, and the manager's methods gather the world's state, call those planners and
 * emit the resulting orders on the event bus. Raising a second market, training traders and
 * sending them out share the same route search, so they agree on what counts as a route.
 * Exchanges, training and gifts compare stock or queue before and after emitting, which works only
 * while the bus handles an event before emit returns.
 */
#include "ai/ai_trade.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ai/ai_economy.h"
#include "ai/ai_queries.h"
#include "ai/ai_sites.h"
#include "rules/building_defs.h"
#include "rules/embedded_data.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/systems/commands/command.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/production/production_rules.h"

namespace korvath::ai {
namespace {

using sim::Entity;
using Json = nlohmann::json;

// Neither Exchange nor the trade command carries an amount, so this only feeds the spare-stock
// checks and has to match what executeTrade really moves.
constexpr double LOT = 100;  // what one exchange moves
// The order matters: it is the order of buying in a plan and settles ties between equal surpluses.
constexpr const char* TRADED[] = {"lumber", "stone", "oil"};
constexpr const char* ALL[] = {"gold", "lumber", "stone", "oil"};

[[noreturn]] void rulesFail(const std::string& what) { throw std::logic_error("[AI] ai_trade.json: " + what); }

double number(const Json& root, const char* name, bool whole = false) {
  const auto it = root.find(name);
  // A whole field needs an integer literal: 10 passes, while 10.0 is parsed as a floating-point
  // number and fails.
  if (it == root.end() || !it->is_number() || (whole && !it->is_number_integer()) || it->get<double>() < 0)
    rulesFail(std::string("\"") + name + "\" must be a " + (whole ? "whole " : "") + "number of at least 0");
  return it->get<double>();
}

sim::ResourceCost amounts(const Json& root, const char* name) {
  const auto it = root.find(name);
  if (it == root.end() || !it->is_object()) rulesFail(std::string("\"") + name + "\" must be an object");
  for (const auto& item : it->items())
    if (std::find_if(std::begin(ALL), std::end(ALL), [&](const char* k) { return item.key() == k; }) == std::end(ALL))
      rulesFail(std::string("\"") + name + "\" has an unknown resource \"" + item.key() + "\"");
  // Each of the four resources has to be present, since number() fails on a missing one; a
  // resource that needs no floor is written as 0.
  return {number(*it, "gold"), number(*it, "lumber"), number(*it, "stone"), number(*it, "oil")};
}

AITradeRules readTradeRules() {
  const Json root = Json::parse(rules::embeddedRuleFile("ai_trade.json"));
  if (!root.is_object()) rulesFail("not an object");
  static constexpr const char* KNOWN[] = {"tradeInterval", "maxBuyPrice",     "minSellPrice",   "sellKeep",
                                          "tradesPerPlan", "balanceInterval", "balanceRatio",   "balanceAtLeast",
                                          "giftInterval",  "giftKeep",        "allyShortBelow", "giftAtMost",
                                          "giftAtLeast"};
  // A misspelt name stops here instead of being ignored. A new rule has to be added both to KNOWN
  // and to the reads below.
  for (const auto& item : root.items())
    if (std::find_if(std::begin(KNOWN), std::end(KNOWN), [&](const char* k) { return item.key() == k; }) ==
        std::end(KNOWN))
      rulesFail("unknown field \"" + item.key() + "\"");
  // Each field is read from the file and a missing one throws, so the defaults in AITradeRules
  // never survive this function.
  AITradeRules r;
  r.tradeInterval = ThinkCount(static_cast<std::int64_t>(number(root, "tradeInterval", true)));
  r.maxBuyPrice = number(root, "maxBuyPrice");
  r.minSellPrice = number(root, "minSellPrice");
  r.sellKeep = amounts(root, "sellKeep");
  r.tradesPerPlan = static_cast<int>(number(root, "tradesPerPlan", true));
  r.balanceInterval = ThinkCount(static_cast<std::int64_t>(number(root, "balanceInterval", true)));
  r.balanceRatio = number(root, "balanceRatio");
  r.balanceAtLeast = number(root, "balanceAtLeast");
  r.giftInterval = ThinkCount(static_cast<std::int64_t>(number(root, "giftInterval", true)));
  r.giftKeep = amounts(root, "giftKeep");
  r.allyShortBelow = amounts(root, "allyShortBelow");
  r.giftAtMost = number(root, "giftAtMost");
  r.giftAtLeast = number(root, "giftAtLeast");
  return r;
}

// Any name other than the first three falls through to oil, so callers must pass one of the names
// in ALL.
double of(const sim::ResourceCost& c, std::string_view r) {
  if (r == "gold") return c.gold;
  if (r == "lumber") return c.lumber;
  if (r == "stone") return c.stone;
  return c.oil;
}

double& of(sim::ResourceCost& c, std::string_view r) {
  if (r == "gold") return c.gold;
  if (r == "lumber") return c.lumber;
  if (r == "stone") return c.stone;
  return c.oil;
}

sim::ResourceCost toResources(const rules::Cost& c) {
  return {static_cast<double>(c.gold), static_cast<double>(c.lumber), static_cast<double>(c.stone),
          static_cast<double>(c.oil)};
}

// The surplus of `player` worth selling for the purchase: the traded resource with the most
// beyond need + keep (at least a lot), whose price the rules accept; lumber first on ties.
std::optional<std::string> sellable(const sim::Player& player, const sim::ResourceCost& need,
                                    const AITradeRules& rules) {
  std::optional<std::string> best;
  double bestSpare = 0;
  for (const char* r : TRADED) {
    // With 700 lumber, a need of 200 and a keep of 300, 200 are spare and a lot may go; with 550
    // only 50 are spare and lumber is passed over.
    const double spare = of(player.resources, r) - of(need, r) - of(rules.sellKeep, r);
    if (spare < LOT || player.getTradeRate(r).sellPrice < rules.minSellPrice) continue;
    if (!best || spare > bestSpare) {
      best = r;
      bestSpare = spare;
    }
  }
  return best;
}

}  // namespace

const AITradeRules& aiTradeRules() {
  // Parsed on the first call and kept for the life of the program. If parsing throws, the static
  // stays uninitialised and the next call tries again.
  static const AITradeRules rules = readTradeRules();
  return rules;
}

// Two 3 x 3 footprints at (0, 0) and (20, 10) have their centres at (1, 1) and (21, 11), so dx is
// 20, dy is 10 and the length is 20 + 0.6 * 10 = 26.
double tradeRouteLength(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
  const double dx = std::abs(static_cast<double>((bx + bw / 2) - (ax + aw / 2)));
  const double dy = std::abs(static_cast<double>((by + bh / 2) - (ay + ah / 2)));
  return std::max(dx, dy) + 0.6 * std::min(dx, dy);
}

std::optional<std::vector<Exchange>> planUnblockingExchanges(const sim::Player& player, const sim::ResourceCost& cost,
                                                             const AITradeRules& rules) {
  sim::Player p = player;  // the plan runs on a copy with the market's own prices
  std::vector<Exchange> plan;
  const auto run = [&](const Exchange& x) {
    // Buys and sells both count toward tradesPerPlan, which also bounds the loops below. The limit
    // is tested first, so a full plan leaves the copy untouched.
    if (static_cast<int>(plan.size()) >= rules.tradesPerPlan || !p.executeTrade(x.resource, x.buy)) return false;
    plan.push_back(x);
    return true;
  };
  // Gold for `amount` more: sell surplus until it is there.
  const auto raiseGold = [&](double amount) {
    // The surplus is chosen anew after each lot, so the plan can move from one resource to
    // another. A sale leaves at least the purchase's need plus sellKeep and so never reopens a
    // shortage.
    while (p.resources.gold < amount) {
      const auto s = sellable(p, cost, rules);
      if (!s || !run({*s, false})) return false;
    }
    return true;
  };
  for (const char* r : TRADED)
    while (of(p.resources, r) < of(cost, r)) {
      // Gold is raised to the purchase's own gold plus the lot's price, so buying does not eat
      // into the purchase: with 200 gold needed and a price of 110, selling goes on until 310 are
      // there. The resource being bought is short, so it has no surplus and cannot be the one
      // sold. One failed step drops the whole plan.
      const double price = p.getTradeRate(r).buyPrice;
      if (price > rules.maxBuyPrice || !raiseGold(cost.gold + price) || !run({r, true})) return std::nullopt;
    }
  // Covers a purchase that lacks nothing but gold, for which the loop above never ran.
  if (!raiseGold(cost.gold)) return std::nullopt;
  return plan;
}

std::optional<Exchange> planBalancingExchange(const sim::Player& player, const sim::ResourceCost& reserved,
                                              const AITradeRules& rules) {
  const sim::ResourceCost& s = player.resources;
  // Sales are looked at before purchases, and oil takes no part in balancing.
  for (const char* r : {"lumber", "stone"}) {
    const double stock = of(s, r);
    // With a ratio of 4 and a minimum of 1000, 1200 lumber against 300 gold is sold, while 400
    // against 100 has the ratio but not the size. The stock left after the lot must still cover
    // what is reserved.
    if (stock >= rules.balanceAtLeast && stock >= rules.balanceRatio * s.gold && stock - LOT >= of(reserved, r) &&
        player.getTradeRate(r).sellPrice >= rules.minSellPrice)
      return Exchange{r, false};
  }
  for (const char* r : {"lumber", "stone"}) {
    const double price = player.getTradeRate(r).buyPrice;
    // With no lumber at all the ratio holds for any amount of gold, so balanceAtLeast is what
    // keeps a poor player from buying.
    if (s.gold >= rules.balanceAtLeast && s.gold >= rules.balanceRatio * of(s, r) && s.gold - price >= reserved.gold &&
        price <= rules.maxBuyPrice)
      return Exchange{r, true};
  }
  return std::nullopt;
}

sim::ResourceCost planGift(const sim::ResourceCost& giver, const sim::ResourceCost& ally, const AITradeRules& rules) {
  sim::ResourceCost out;
  for (const char* r : ALL) {
    if (of(ally, r) >= of(rules.allyShortBelow, r)) continue;
    // A giver holding 1250.7 with a floor of 1000 has 250.7 to spare and sends 250. Below its
    // floor the amount is negative and fails the next test.
    const double amount = std::floor(std::min(rules.giftAtMost, of(giver, r) - of(rules.giftKeep, r)));
    // The second condition matters when giftAtLeast is 0, where an empty gift would otherwise
    // pass.
    if (amount >= rules.giftAtLeast && amount > 0) of(out, r) = amount;
  }
  return out;
}

// ------------------------------------------------------------------ the economy manager's trade

namespace {

// A snapshot of the footprint for the route search. The pointer still refers to the world's
// entity, so a list is built for one pass and not kept.
struct Market {
  const Entity* e = nullptr;
  int owner = -1;
  int x = 0, y = 0, w = 1, h = 1;
};

// The complete markets of `role` that belong to `playerId` or to a living ally of it, in
// ascending id.
std::vector<Market> marketsFor(const sim::SimContext& ctx, int playerId, std::string_view role) {
  std::vector<Market> out;
  for (const Entity* e : ctx.world->cached<sim::Building>()) {
    if (!isCompleteBuilding(*e) || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(ai::buildingTypeOf(*e));
    const int owner = ownerOf(*e);
    // Own markets go through the same test, so this relies on isAllied holding between a player
    // and itself; without them bestRoute would have no source.
    if (!def || def->role != role || !ctx.players || !sim::isAllied(*ctx.players, playerId, owner)) continue;
    const sim::Player* p = ctx.player(owner);
    if (!p || !p->isAlive) continue;
    const auto* b = e->get<sim::Building>();
    out.push_back({e, owner, e->get<sim::Position>()->gridX, e->get<sim::Position>()->gridY, std::max(1, b->width),
                   std::max(1, b->height)});
  }
  return out;
}

// The source is one of the player's own markets; the destination may be an ally's.
struct Route {
  sim::EntityId source = 0, destination = 0;
  double goldPerTrip = 0;
};

// The route that pays most per trip from an own market to another own or allied one at least
// `minLength` long (longer first on equal pay, then the first pair found).
std::optional<Route> bestRoute(const std::vector<Market>& markets, int playerId, bool naval, int minLength) {
  std::optional<Route> best;
  double bestLength = 0;
  for (const Market& a : markets) {
    if (a.owner != playerId) continue;
    for (const Market& b : markets) {
      if (a.e == b.e) continue;
      const double length = tradeRouteLength(a.x, a.y, a.w, a.h, b.x, b.y, b.w, b.h);
      if (length < minLength) continue;
      // A route of length 26 between own marketplaces pays 39, to an ally 78. Rounding down makes
      // near lengths tie (26.6 also gives 39), which is why the length is compared next.
      const double gold = std::floor(length * (naval ? 3 : 1.5) * (a.owner != b.owner ? 2 : 1));
      if (!best || gold > best->goldPerTrip || (gold == best->goldPerTrip && length > bestLength)) {
        best = Route{a.e->id(), b.e->id(), gold};
        bestLength = length;
      }
    }
  }
  return best;
}

// The position is the kind of trader, 0 for land and 1 for naval; sendTradersOnRoutes indexes this
// list by it. Training also follows this order, so land traders come first.
constexpr const char* MARKET_ROLES[] = {"marketplace", "merchant_dock"};

bool isTraderOfKind(const rules::UnitDef& def, bool naval) { return def.role == (naval ? "naval_trader" : "trader"); }

}  // namespace

// Nothing comes back from the bus, so a caller that must know whether the order took effect has to
// compare the state before and after.
void AIEconomyManager::issue(const sim::Command& c) {
  ctx_.world->context().eventBus().emit("ai-command-issue",
                                        {{"command", sim::encodeCommand(c)}, {"playerId", playerId_}});
}

bool AIEconomyManager::manageTradeEconomy() {
  if (!thinks_.isMultipleOf(aiTradeRules().tradeInterval)) return false;
  bool any = raiseSecondMarket();
  // The call stands left of `||` so that it runs even when an earlier step has already acted;
  // swapped, the short circuit would skip it.
  any = trainTraders() || any;
  return sendTradersOnRoutes() || any;
}

bool AIEconomyManager::raiseSecondMarket() {
  const sim::Player* p = me();
  const rules::BuildingDef* def = rules::getBuildingDef(p->race + "_marketplace");
  const std::vector<const Entity*> halls = townHalls();
  // A minimum distance of 0 or less turns second markets off. The test for no halls also guards
  // halls.front() further down.
  if (!def || def->campaignOnly || halls.empty() || config_.tradeRouteMinDist <= 0) return false;
  const Entity* first = nullptr;
  int owned = 0;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || ai::buildingTypeOf(*e) != def->id) continue;
    if (!isCompleteBuilding(*e)) return false;  // one at a time
    ++owned;
    if (!first) first = e;
  }
  // Without a first market there is no point to measure a route from.
  if (!first || owned >= 2 || owned >= getAIBuildingCap(ctx_, playerId_, def->role)) return false;
  // A route that is long enough already stands (to an ally's market): no second one is needed.
  if (bestRoute(marketsFor(ctx_, playerId_, def->role), playerId_, false, config_.tradeRouteMinDist)) return false;
  if (errors_.isBuildOnCooldown(def->id, thinks_) || resting(def->id)) return false;
  if (!requirementsComplete(def->requiredBuildings) || !affordableBesideHeld(def->cost, true)) return false;
  // Toward the farthest other own town hall at least the minimum away, else toward the map centre.
  const sim::GridPoint origin = tileOf(*first);
  const sim::TileMap& map = *ctx_.tileMap;
  sim::GridPoint target{map.width() / 2, map.height() / 2};
  // Starting at the minimum keeps nearer halls out: with a minimum of 40, a hall 30 tiles away
  // leaves the map centre as target, one 55 away replaces it. On equal distance the later hall
  // wins.
  double farthest = config_.tradeRouteMinDist;
  for (const Entity* hall : halls) {
    const sim::GridPoint at = tileOf(*hall);
    const double dx = at.x - origin.x, dy = at.y - origin.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d >= farthest) {
      farthest = d;
      target = at;
    }
  }
  // A market standing on the target tile gives no direction to search in, so the target moves one
  // tile aside.
  if (target == origin) target.x += 1;
  const int w = std::max(1, def->width), h = std::max(1, def->height);
  // The wanted distance is raised to the minimum if the configuration sets it lower, so the finder
  // never gets a target below its own limit.
  std::optional<sim::GridPoint> at = findFarBuildLocation(
      *ctx_.nav, map, origin, target, w, h, config_.tradeRouteMinDist,
      std::max(config_.tradeRouteMinDist, config_.tradeRouteTargetDist), makeSiteRule(ctx_, playerId_, *def));
  // The far finder knows nothing of land masses: a site the workers cannot walk to is no site.
  const sim::GridPoint home = tileOf(*halls.front());
  if (at && !reachable_.forOrigin(map, home.x, home.y).has(at->x, at->y)) at.reset();
  if (!at) {
    // Feeds the cooldown tested above, so the costly search is not repeated on each pass while no
    // site exists.
    errors_.markBuildFailed(def->id, thinks_);
    return false;
  }
  return placeBuilding(*def, at);
}

// Counts living and queued traders of both kinds against one cap, then orders at most one. A kind
// with no route long enough is skipped, so no trader is trained without somewhere to go.
bool AIEconomyManager::trainTraders() {
  const int cap = aiEconomyRules().maxTraders;
  int traders = 0;
  bool queued = false;
  for (const Entity* e : ctx_.world->cached<sim::Trader>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e)) ++traders;
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_) continue;
    for (const sim::QueuedProduction& item : e->get<sim::ProductionQueue>()->queue) {
      const rules::UnitDef* u = sim::isUnitItem(item) ? rules::getUnitDef(item.unitType) : nullptr;
      if (u && (isTraderOfKind(*u, false) || isTraderOfKind(*u, true))) {
        ++traders;
        queued = true;
      }
    }
  }
  // One queued trader at any of the player's buildings holds back the next, whatever its kind.
  if (queued || traders >= cap) return false;
  for (const char* role : MARKET_ROLES) {
    const bool naval = std::string_view(role) == "merchant_dock";
    const std::vector<Market> markets = marketsFor(ctx_, playerId_, role);
    if (!bestRoute(markets, playerId_, naval, config_.tradeRouteMinDist)) continue;
    for (const Market& m : markets) {
      // Allied markets are in the list as possible destinations; training happens only at own
      // ones.
      if (m.owner != playerId_ || !m.e->has<sim::ProductionQueue>()) continue;
      // Needs no null check, because marketsFor drops buildings without a definition.
      const rules::BuildingDef* def = rules::getBuildingDef(ai::buildingTypeOf(*m.e));
      for (const std::string& id : def->produces) {
        const rules::UnitDef* u = rules::getUnitDef(id);
        if (!u || !isTraderOfKind(*u, naval) || !affordableBesideHeld(u->cost, true)) continue;
        const std::size_t before = m.e->get<sim::ProductionQueue>()->queue.size();
        ctx_.world->context().eventBus().emit(
            "request-train", {{"buildingEntityId", m.e->id()}, {"unitTypeId", id}, {"playerId", playerId_}});
        // A longer queue is the sign that the request was accepted. If it was refused, the search
        // goes on with the next unit or market.
        if (m.e->get<sim::ProductionQueue>()->queue.size() > before) return true;
      }
    }
  }
  return false;
}

bool AIEconomyManager::sendTradersOnRoutes() {
  std::optional<Route> routes[2];
  // Tells a kind not yet searched from one searched without result, so each kind's markets are
  // gathered at most once per call however many traders are idle.
  bool looked[2] = {false, false};
  bool any = false;
  for (const Entity* e : ctx_.world->cached<sim::Trader>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
    const auto* t = e->get<sim::Trader>();
    // A trader with both ends set is left on its route, even if a better one has appeared since;
    // one with either end missing counts as idle.
    if (t->sourceEntityId && t->destinationEntityId) continue;
    const int kind = t->isNavalTrader ? 1 : 0;
    if (!looked[kind]) {
      routes[kind] =
          bestRoute(marketsFor(ctx_, playerId_, MARKET_ROLES[kind]), playerId_, kind == 1, config_.tradeRouteMinDist);
      looked[kind] = true;
    }
    if (!routes[kind]) continue;
    sim::Command c;
    c.type = sim::CommandType::ASSIGN_TRADE_ROUTE;
    c.playerId = playerId_;
    c.unitId = e->id();
    c.sourceEntityId = routes[kind]->source;
    c.destinationEntityId = routes[kind]->destination;
    issue(c);
    // Means that an order was given, not that it was accepted.
    any = true;
  }
  return any;
}

// Sends one exchange and judges it by the gold: an unchanged amount means it did not happen, and
// the statistics stay as they were.
bool AIEconomyManager::exchange(const Exchange& x) {
  sim::Player* p = ctx_.player(playerId_);
  const double gold = p->resources.gold;
  sim::Command c;
  c.type = sim::CommandType::TRADE_EXCHANGE;
  c.playerId = playerId_;
  c.resourceType = x.resource;
  c.isBuying = x.buy;
  issue(c);
  const double change = p->resources.gold - gold;
  if (change == 0) return false;
  if (x.buy) {
    ++tradeStats_.buys;
    // The change is negative for a buy, so subtracting it adds to the total: going from 1000 to
    // 890 gold adds 110 to goldOut.
    tradeStats_.goldOut -= change;
  } else {
    ++tradeStats_.sells;
    tradeStats_.goldIn += change;
  }
  return true;
}

// A merchant dock does not count here, unlike for gifts.
bool AIEconomyManager::ownsCompleteMarketplace() const {
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isCompleteBuilding(*e) && isAliveEntity(*e))
      if (const rules::BuildingDef* def = rules::getBuildingDef(ai::buildingTypeOf(*e));
          def && def->role == "marketplace")
        return true;
  return false;
}

// Returns the first purchase in a fixed order that the stock cannot cover: opening step, held
// building, farm, research. An affordable one is passed over so that a later one can be
// considered, and an all-zero cost means there is none.
std::optional<sim::ResourceCost> AIEconomyManager::blockedPurchase() const {
  const sim::Player* p = me();
  // The opening's current step.
  const sim::ResourceCost& step = pendingDemand_;
  if (step != sim::ResourceCost{} && !p->canAfford(step)) return step;
  // The missing production building whose cost is held.
  if (held_ != sim::ResourceCost{} && !p->canAfford(held_)) return held_;
  // A farm at the population cap, while none is going up and the cap allows one.
  const rules::BuildingDef* farm = p->race == "high_elf" ? rules::getBuildingDef("high_elf_energy_crystal") : nullptr;
  // Reached by the other races, and by high elves if the crystal has no definition.
  if (!farm) farm = rules::getBuildingDef(p->race + "_farm");
  // Units still in production count too, so the farm is asked for before they fill the remaining
  // room.
  const int pop = p->population + sim::pendingPopulation(ctx_, playerId_);
  if (farm && p->maxPopulation > 0 && pop >= p->maxPopulation - FARM_POPULATION_MARGIN) {
    int farms = 0;
    bool building = false;
    for (const Entity* e : ctx_.world->cached<sim::Building>())
      if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && ai::buildingTypeOf(*e) == farm->id) {
        ++farms;
        building = building || !isCompleteBuilding(*e);
      }
    const sim::ResourceCost cost = toResources(farm->cost);
    if (!building && farms < getAIBuildingCap(ctx_, playerId_, farm->role) && !p->canAfford(cost)) return cost;
  }
  // The research next in line, when nothing in the line can be paid for; only on the think
  // before a research pass, so what the exchanges bring is not spent elsewhere meanwhile.
  if (config_.researchesUpgrades && ThinkCount(thinks_.value + 1).isMultipleOf(RESEARCH_INTERVAL)) {
    const std::vector<ResearchCandidate> line = researchCandidates();
    bool anyAffordable = false;
    for (const ResearchCandidate& r : line)
      anyAffordable = anyAffordable || affordableBesideHeld(r.upgrade->cost, true);
    if (!line.empty() && !anyAffordable) {
      sim::ResourceCost cost = toResources(line.front().upgrade->cost);
      // Research is paid for only beside the held cost and the gold reserve, so trading must reach
      // the sum: 300 gold for the upgrade, 200 held and a reserve of 100 make 600. Aiming at 300
      // would leave the upgrade still refused.
      cost.gold += held_.gold + reserve();
      cost.lumber += held_.lumber;
      cost.stone += held_.stone;
      cost.oil += held_.oil;
      return cost;
    }
  }
  return std::nullopt;
}

bool AIEconomyManager::tradeToUnblock() {
  if (!ownsCompleteMarketplace()) return false;
  const std::optional<sim::ResourceCost> cost = blockedPurchase();
  if (!cost) return false;
  const auto plan = planUnblockingExchanges(*me(), *cost, aiTradeRules());
  if (!plan || plan->empty()) return false;
  // Later steps assume the stock the earlier ones leave, so the first that fails ends the plan.
  // The method still returns true, since it has acted on a plan.
  for (const Exchange& x : *plan)
    if (!exchange(x)) break;
  return true;
}

bool AIEconomyManager::balanceMarketplace() {
  if (!thinks_.isMultipleOf(aiTradeRules().balanceInterval) || !ownsCompleteMarketplace()) return false;
  const std::optional<Exchange> x = planBalancingExchange(*me(), pendingDemand_, aiTradeRules());
  return x && exchange(*x);
}

bool AIEconomyManager::giftToAllies() {
  const AITradeRules& r = aiTradeRules();
  // lastGift_ is shared by all allies, so a gift to one delays the next to any of them.
  if (thinks_ - lastGift_ < r.giftInterval || !ctx_.players) return false;
  const sim::Player* p = me();
  const auto hasMarket = [&](int player) {
    for (const Entity* e : ctx_.world->cached<sim::Building>())
      if (ownerOf(*e) == player && isCompleteBuilding(*e) && isAliveEntity(*e))
        if (const rules::BuildingDef* def = rules::getBuildingDef(ai::buildingTypeOf(*e));
            def && (def->role == "marketplace" || def->role == "merchant_dock"))
          return true;
    return false;
  };
  if (!hasMarket(playerId_)) return false;
  std::vector<const sim::Player*> allies;
  for (const sim::Player& other : *ctx_.players)
    if (other.id != playerId_ && other.isAlive && other.id >= 0 && other.id < CREEP_PLAYER &&
        sim::isAllied(*ctx_.players, playerId_, other.id))
      allies.push_back(&other);
  // Ascending id makes the choice independent of the order of the player list.
  std::stable_sort(allies.begin(), allies.end(),
                   [](const sim::Player* a, const sim::Player* b) { return a->id < b->id; });
  for (const sim::Player* ally : allies) {
    const sim::ResourceCost gift = planGift(p->resources, ally->resources, r);
    // An ally that needs nothing, or has no complete market of either kind, is passed over for the
    // next.
    if (gift == sim::ResourceCost{} || !hasMarket(ally->id)) continue;
    sim::Command c;
    c.type = sim::CommandType::SEND_RESOURCES;
    c.playerId = playerId_;
    c.toPlayerId = ally->id;
    for (const char* k : ALL)
      if (const double v = of(gift, k); v > 0) {
        if (std::string_view(k) == "gold") c.resources.gold = v;
        if (std::string_view(k) == "lumber") c.resources.lumber = v;
        if (std::string_view(k) == "stone") c.resources.stone = v;
        if (std::string_view(k) == "oil") c.resources.oil = v;
      }
    // A copy, not a reference, because p points at the live record that the order changes.
    const sim::ResourceCost before = p->resources;
    issue(c);
    // Set whether or not the gift went through, so a refused one also waits out the full interval;
    // only a changed stock counts in the statistics.
    lastGift_ = thinks_;
    if (p->resources != before) ++tradeStats_.gifts;
    // One ally per pass: the next gift is planned from the stock left after this one.
    return true;
  }
  return false;
}

}  // namespace korvath::ai
