/*
 * Keeps one seat's economy: it pays costs, discounts building prices, trades lots against gold and
 * tests build regions. Upgrades act through the suffix of their id, so one rule serves ids with
 * different prefixes. spend subtracts without looking at the stock, so a caller has to ask
 * canAfford first. Gathering and trading both reach the amounts by name through resourceField,
 * whose null result is how an unknown resource is refused.
 */
#include "sim/core/player.h"

#include <algorithm>

#include "sim/core/rounding.h"

namespace korvath::sim {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool anyUpgradeEndsWith(const OrderedSet<std::string>& ups, std::string_view suffix) {
  for (const auto& u : ups)
    if (endsWith(u, suffix)) return true;
  return false;
}

constexpr double TRADE_LOT = 100;
constexpr double TRADE_STEP = 5;
constexpr double TRADE_BUY_MAX = 200;
constexpr double TRADE_BUY_MIN = 100;
constexpr double TRADE_SELL_MAX = 100;
constexpr double TRADE_SELL_MIN = 20;

}  // namespace

double* resourceField(ResourceCost& r, std::string_view type) {
  if (type == "gold") return &r.gold;
  if (type == "lumber") return &r.lumber;
  if (type == "stone") return &r.stone;
  if (type == "oil") return &r.oil;
  return nullptr;
}

Player::Player(int playerId, std::string playerRace, std::optional<int> team, bool ai)
    : id(playerId), race(std::move(playerRace)), teamId(team ? *team : playerId), isAI(ai) {
  // Gold gets no rate because it is the other side of each trade.
  for (const char* r : {"lumber", "stone", "oil"}) tradeRates.set(r, TradeRate{});
}

// A zero amount is skipped, so a stock that is already negative blocks only a cost that names that
// resource.
bool Player::canAfford(const ResourceCost& c) const {
  const ResourceCost& s = resources;
  return !((c.gold != 0 && c.gold > s.gold) || (c.lumber != 0 && c.lumber > s.lumber) ||
           (c.stone != 0 && c.stone > s.stone) || (c.oil != 0 && c.oil > s.oil));
}

void Player::spend(const ResourceCost& c) {
  if (c.gold != 0) resources.gold -= c.gold;
  if (c.lumber != 0) resources.lumber -= c.lumber;
  if (c.stone != 0) resources.stone -= c.stone;
  if (c.oil != 0) resources.oil -= c.oil;
}

bool Player::addResource(std::string_view type, double amount) {
  double* stock = resourceField(resources, type);
  double* total = resourceField(totalGathered, type);
  if (!stock || !total) return false;
  *stock += amount;
  *total += amount;
  return true;
}

bool Player::hasGearShopUnlock() const { return anyUpgradeEndsWith(upgrades, "_gear_shop"); }

double Player::getBuildingCostDiscount() const {
  double discount = 0;
  for (const auto& u : upgrades) {
    // Level 2 ends the scan at once, while level 1 is only remembered, because a later entry may
    // still be level 2.
    if (endsWith(u, "_master_builders_2")) return 0.2;
    if (endsWith(u, "_master_builders_1")) discount = 0.1;
  }
  return discount;
}

ResourceCost Player::getBuildingCost(const ResourceCost& cost) const {
  ResourceCost out = cost;
  const double d = getBuildingCostDiscount();
  if (d > 0) {
    out.gold = detRound(out.gold * (1 - d));
    out.lumber = detRound(out.lumber * (1 - d));
    out.stone = detRound(out.stone * (1 - d));
    out.oil = detRound(out.oil * (1 - d));
  }
  if (buildingLumberDiscount > 0 && out.lumber > 0)
    out.lumber = std::max(0.0, detRound(out.lumber * (1 - buildingLumberDiscount)));
  return out;
}

double Player::getTradeKeepFraction(bool naval) const {
  // Level 2 is tested before level 1 because a seat may hold both.
  if (anyUpgradeEndsWith(upgrades, naval ? "_sea_toll_2" : "_market_toll_2")) return 1;
  if (anyUpgradeEndsWith(upgrades, naval ? "_sea_toll_1" : "_market_toll_1")) return 0.8;
  return 0.6;
}

// The tests all come before the first change, so a refused trade leaves stocks and rates as they
// were.
bool Player::executeTrade(std::string_view resource, bool buy) {
  TradeRate* rate = tradeRates.find(resource);
  double* stock = resourceField(resources, resource);
  if (!rate || !stock || resource == "gold") return false;
  if (buy) {
    if (resources.gold < rate->buyPrice) return false;
    resources.gold -= rate->buyPrice;
    *stock += TRADE_LOT;
    // The trade is paid at the old price, then both prices move and stop at their own caps: a buy
    // at 100/100 costs 100 and leaves 105/100.
    rate->buyPrice = std::min(TRADE_BUY_MAX, rate->buyPrice + TRADE_STEP);
    rate->sellPrice = std::min(TRADE_SELL_MAX, rate->sellPrice + TRADE_STEP);
  } else {
    if (*stock < TRADE_LOT) return false;
    *stock -= TRADE_LOT;
    resources.gold += rate->sellPrice;
    rate->sellPrice = std::max(TRADE_SELL_MIN, rate->sellPrice - TRADE_STEP);
    rate->buyPrice = std::max(TRADE_BUY_MIN, rate->buyPrice - TRADE_STEP);
  }
  return true;
}

TradeRate Player::getTradeRate(std::string_view resource) const {
  const TradeRate* r = tradeRates.find(resource);
  return r ? *r : TradeRate{};
}

// An unset list means no limit, whereas an empty list forbids every tile.
bool Player::canBuildAtTile(int x, int y) const {
  if (!buildableRegions) return true;
  for (const auto& r : *buildableRegions)
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
  return false;
}

Player* getPlayerById(std::vector<Player>& players, int id) {
  // The cast only takes off the const that was added here to reach the other overload.
  return const_cast<Player*>(getPlayerById(static_cast<const std::vector<Player>&>(players), id));
}

const Player* getPlayerById(const std::vector<Player>& players, int id) {
  if (id >= 0 && static_cast<std::size_t>(id) < players.size() && players[static_cast<std::size_t>(id)].id == id)
    return &players[static_cast<std::size_t>(id)];
  for (const auto& p : players)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace korvath::sim
