// The trading side of a computer player's economy: trade routes between markets, exchanges at
// its marketplace and resources sent to allies. The economy manager runs them last in each think
// (AIEconomyManager::manageTradeEconomy, tradeToUnblock, balanceMarketplace, giftToAllies, in
// ai_trade.cpp); what they weigh lives in rules/data/ai_trade.json, read strictly.
//
// - Trade economy: with a complete marketplace the player raises a second one about
//   `tradeRouteTargetDist` tiles from the first (the far finder), trains traders at its markets
//   up to `maxTraders` of ai_economy.json, one queued at a time and only while a route exists, and
//   sends idle traders on the route that pays most per trip: from an own market to an own or
//   allied one of the trader's kind (marketplaces for carts, merchant docks for ships) whose length
//   is at least `tradeRouteMinDist`.
// - Trade to unblock: when the next purchase (the opening's current step, a farm at the
//   population cap, the next research) is out of reach only for want of one resource, the
//   player sells surplus and buys what is missing, but only when the whole plan makes the purchase
//   affordable; otherwise it trades nothing.
// - Balancing: a stock far out of proportion to gold is sold down a lot at a time, and gold far
//   out of proportion buys the scarce one.
// - Gifts: surplus above generous floors goes to the first ally (ascending id) that is short,
//   through "send_resources", at most once every `giftInterval` thinks.
//
// Exchanges go through the "trade_exchange" command, routes through "assign_trade_route" and
// gifts through "send_resources", all as "ai-command-issue" orders; a plan is worked out on a
// copy of the player record with the market's own prices, so it never asks for a trade the
// market would refuse.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_ticks.h"
#include "sim/core/player.h"
#include "sim/core/resources.h"

namespace korvath::ai {

struct AITradeRules {
  ThinkCount tradeInterval{10};  // thinks between passes of the trade economy
  double maxBuyPrice = 150;      // no lot is bought dearer
  double minSellPrice = 50;      // no lot is sold cheaper
  sim::ResourceCost sellKeep;    // selling leaves at least this beyond what the purchase needs
  int tradesPerPlan = 6;         // the most exchanges one plan may take
  ThinkCount balanceInterval{50};
  double balanceRatio = 4;       // a stock this many times another is far out of proportion
  double balanceAtLeast = 1000;  // ... once it holds at least this much
  ThinkCount giftInterval{100};
  sim::ResourceCost giftKeep;        // the giver keeps at least this of each resource
  sim::ResourceCost allyShortBelow;  // an ally holding less than this of a resource is short of it
  double giftAtMost = 300;           // of each resource per gift
  double giftAtLeast = 50;           // smaller amounts are not sent
};
const AITradeRules& aiTradeRules();

// What the player's exchanges came to (a sell brings gold in, a buy sends gold out).
struct TradeStats {
  int buys = 0;
  int sells = 0;
  double goldIn = 0;
  double goldOut = 0;
  int gifts = 0;
  bool operator==(const TradeStats&) const = default;
};

// One exchange at the marketplace: a lot of `resource` ("lumber", "stone" or "oil") bought or sold.
struct Exchange {
  std::string resource;
  bool buy = false;
  bool operator==(const Exchange&) const = default;
};

// The exchanges that make `cost` affordable for `player` (its stock and the market's prices):
// missing lumber, stone and oil are bought (lumber, stone, oil in that order), and gold the
// purchase or the buying lacks comes from selling what lies beyond the purchase's needs and
// `sellKeep` (the largest such surplus first, lumber before stone before oil on ties). Empty when
// nothing is missing, and nullopt when trading cannot make it affordable within the rules' limits.
std::optional<std::vector<Exchange>> planUnblockingExchanges(const sim::Player& player, const sim::ResourceCost& cost,
                                                             const AITradeRules& rules);

// One exchange that brings stocks far out of proportion back toward gold, or none: a resource
// (lumber, then stone) of at least balanceAtLeast and balanceRatio times the gold is sold; gold
// of at least balanceAtLeast and balanceRatio times lumber (then stone) buys it. `reserved` is
// what must stay in stock (the next purchase); prices outside the rules' bounds refuse.
std::optional<Exchange> planBalancingExchange(const sim::Player& player, const sim::ResourceCost& reserved,
                                              const AITradeRules& rules);

// What the giver sends an ally: of each resource the ally is short of, min(giftAtMost, what
// the giver holds beyond giftKeep), floored, and left out below giftAtLeast.
sim::ResourceCost planGift(const sim::ResourceCost& giver, const sim::ResourceCost& ally, const AITradeRules& rules);

// The length of a trade route between two footprints as the trade command measures it:
// max(|dx|, |dy|) + 0.6 x min(|dx|, |dy|) between the centres (top-left + floor(size / 2)).
double tradeRouteLength(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh);

}  // namespace korvath::ai
