#include "ai/ai_trade.h"

#include <gtest/gtest.h>

#include "ai/ai_economy.h"
#include "ai/ai_order_adapter.h"
#include "ai/ai_salvage.h"
#include "rules/building_defs.h"
#include "rules/upgrade_defs.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/gather/gather_system.h"
#include "sim/systems/gather/trade_system.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/production/production_system.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;

sim::Player stocked(sim::ResourceCost stock) {
  sim::Player p(2, "dwarf", 1, true);
  p.resources = stock;
  return p;
}

TEST(AITradeTest, AnExchangePlanMakesThePurchaseAffordableOrIsNotMade) {
  using X = Exchange;
  const struct {
    const char* what;
    sim::ResourceCost stock, cost;
    std::optional<std::vector<Exchange>> plan;
  } cases[] = {
      {"nothing missing", {500, 500, 0, 0}, {200, 100, 0, 0}, std::vector<Exchange>{}},
      {"lumber bought with spare gold, dearer each lot",
       {1000, 50, 0, 0},
       {200, 250, 0, 0},
       std::vector<X>{{"lumber", true}, {"lumber", true}}},
      {"stone sold for the gold to buy lumber",
       {50, 0, 800, 0},
       {0, 100, 0, 0},
       std::vector<X>{{"stone", false}, {"lumber", true}}},
      {"gold raised from the larger surplus",
       {350, 600, 400, 0},
       {500, 0, 0, 0},
       std::vector<X>{{"lumber", false}, {"lumber", false}}},
      {"too little to sell: no trade at all", {100, 0, 150, 0}, {0, 300, 0, 0}, std::nullopt},
      {"what the purchase needs is not sold", {0, 200, 0, 0}, {100, 200, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const sim::Player p = stocked(c.stock);
    const auto plan = planUnblockingExchanges(p, c.cost, aiTradeRules());
    EXPECT_EQ(plan, c.plan) << c.what;
    if (!plan) continue;
    sim::Player after = p;
    for (const Exchange& x : *plan) ASSERT_TRUE(after.executeTrade(x.resource, x.buy)) << c.what;
    EXPECT_TRUE(after.canAfford(c.cost)) << c.what;
  }
  // Past the dearest price the rules allow, nothing is bought.
  sim::Player dear = stocked({5000, 0, 0, 0});
  dear.tradeRates.set("lumber", sim::TradeRate{aiTradeRules().maxBuyPrice + 5, 100});
  EXPECT_EQ(planUnblockingExchanges(dear, {0, 100, 0, 0}, aiTradeRules()), std::nullopt);
}

TEST(AITradeTest, StocksFarOutOfProportionAreTradedTowardGold) {
  const AITradeRules& r = aiTradeRules();
  const struct {
    sim::ResourceCost stock, reserved;
    std::optional<Exchange> expected;
  } cases[] = {
      {{200, 2000, 0, 0}, {}, Exchange{"lumber", false}},
      {{200, 2000, 0, 0}, {0, 2000, 0, 0}, std::nullopt},  // the next purchase needs it all
      {{600, 2000, 0, 0}, {}, std::nullopt},               // not four times the gold
      {{2000, 100, 600, 0}, {}, Exchange{"lumber", true}},
      {{2000, 600, 100, 0}, {}, Exchange{"stone", true}},
      {{800, 100, 100, 0}, {}, std::nullopt},  // too little gold to count
  };
  for (const auto& c : cases)
    EXPECT_EQ(planBalancingExchange(stocked(c.stock), c.reserved, r), c.expected)
        << c.stock.gold << "/" << c.stock.lumber << "/" << c.stock.stone;
}

TEST(AITradeTest, AGiftIsTheSurplusAboveTheFloorsOfWhatTheAllyIsShortOf) {
  const AITradeRules& r = aiTradeRules();
  const double floorGold = r.giftKeep.gold;
  const struct {
    sim::ResourceCost giver, ally, gift;
  } cases[] = {
      {{floorGold + 1000, 5000, 0, 0}, {0, 5000, 5000, 5000}, {r.giftAtMost, 0, 0, 0}},
      {{floorGold + 120.5, 5000, 0, 0}, {0, 0, 5000, 5000}, {120, r.giftAtMost, 0, 0}},
      {{floorGold + 10, 0, 0, 0}, {0, 0, 0, 0}, {}},  // below the smallest gift
      {{9000, 9000, 9000, 9000}, {5000, 5000, 5000, 5000}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(planGift(c.giver, c.ally, r), c.gift) << c.giver.gold;
}

constexpr int AI = 2;

// An open 64 x 64 meadow: seat 0 (dwarf, team 0, an enemy), seat 1 (dwarf, team 1, the ally),
// the computer player (seat 2, team 1), and the creep player; the order adapter carries the
// computer player's orders to the command system, and movement, trade and production run.
struct TradeWorld : CommandWorld {
  explicit TradeWorld(const char* race = "dwarf", const char* difficulty = "hard")
      : CommandWorld(sim::cmdtest::openRows(64, 64),
                     {sim::Player(0, "dwarf", 0), sim::Player(1, "dwarf", 1), sim::Player(AI, race, 1),
                      sim::Player(8, "creep", std::nullopt, true)}),
        config(getAIConfig(difficulty)),
        adapter(
            sim,
            [this](std::string_view t, int x, int y, int o) -> std::optional<sim::EntityId> {
              return building(t, o, x, y, false).id();
            },
            [this](const sim::Command& c) { commands.issueCommandAs(c); }),
        economy(sim, AI, config, errors) {
    world.emplaceSystem<sim::MovementSystem>(1, sim);
    world.emplaceSystem<sim::GatherSystem>(2, sim);
    world.emplaceSystem<sim::TradeSystem>(2.8, sim);
    world.emplaceSystem<sim::ProductionSystem>(4, sim);
    adapter.attach(mctx.eventBus());
    adapter.addComputerPlayer(AI);
    me().maxPopulation = 40;
  }
  sim::Player& me() { return *sim::getPlayerById(players, AI); }
  sim::Player& seat(int id) { return *sim::getPlayerById(players, id); }
  sim::Entity& market(int owner, int x, int y) {
    sim::Entity& m = building(seat(owner).race + "_marketplace", owner, x, y);
    m.add<sim::ProductionQueue>();
    return m;
  }
  // `n` thinks of the economy, 20 ticks apart (a hard player's interval).
  void play(int thinks, const std::function<void()>& eachTick = {}) {
    for (int i = 0; i < thinks; ++i) {
      sim::getPathBudget(navWorld).beginLane(sim::PathLane::ORDER, 1600);
      economy.manage();
      for (int t = 0; t < 20; ++t) {
        world.update(0.05);
        if (eachTick) eachTick();
      }
    }
  }
  int traders() const {
    int n = 0;
    for (const sim::Entity* e : world.cached<sim::Trader>()) n += e->get<sim::Owner>()->playerId == AI;
    return n;
  }
  std::vector<nlohmann::json> builds(std::string_view type) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : eventsNamed("ai-command-build"))
      if (e["buildingTypeId"] == type) out.push_back(e);
    return out;
  }
  AIConfig config;
  AIErrorTracker errors;
  AIOrderAdapter adapter;
  AIEconomyManager economy;
};

// Two own markets 30 tiles apart and a cart: the computer player sends it on the route, trains
// more carts up to the cap, and the loads pay it gold. Markets closer than the preset's minimum
// make no route, so no cart is sent or trained.
TEST(AITradeTest, TradersRunBetweenMarketsFarEnoughApartAndBringGold) {
  const struct {
    const char* difficulty;
    int secondX;
    bool route;
  } cases[] = {{"hard", 34, true}, {"medium", 34, true}, {"hard", 16, false}};
  for (const auto& c : cases) {
    TradeWorld w("dwarf", c.difficulty);
    const sim::EntityId a = w.market(AI, 4, 30).id(), b = w.market(AI, c.secondX, 30).id();
    const sim::EntityId cart = w.unit("dwarf_trade_cart", AI, 8, 31).id();
    w.me().resources = {1000, 1000, 0, 0};
    w.config.researchesUpgrades = false;  // the market's toll research would change the pay
    w.play(400);
    const auto* t = w.world.getEntity(cart)->get<sim::Trader>();
    EXPECT_EQ(t->sourceEntityId.has_value(), c.route) << c.difficulty << " " << c.secondX;
    if (!c.route) {
      EXPECT_EQ(w.traders(), 1) << "no cart trained without a route";
      continue;
    }
    EXPECT_EQ(*t->sourceEntityId, a);
    EXPECT_EQ(*t->destinationEntityId, b);
    EXPECT_EQ(t->goldPerTrip, 45) << "(30 tiles) x 1.5";
    EXPECT_EQ(w.traders(), aiEconomyRules().maxTraders) << c.difficulty;
    // Four more carts cost 400 gold, every load paid 27 (45 x 0.6), and the market's exchanges
    // (gold piling up buys stone) are in the trade figures.
    int loads = 0;
    for (const auto& e : w.eventsNamed("floating-text")) loads += e.value("text", std::string()) == "+27";
    EXPECT_GT(loads, 5) << c.difficulty;
    const TradeStats& s = w.economy.getTradeStats();
    EXPECT_EQ(w.me().resources.gold, 1000 - 100 * (aiEconomyRules().maxTraders - 1) + 27 * loads - s.goldOut + s.goldIn)
        << c.difficulty;
  }
}

TEST(AITradeTest, ASecondMarketGoesUpFarFromTheFirst) {
  TradeWorld w;
  w.building("dwarf_stronghold", AI, 6, 6);
  w.building("dwarf_barracks", AI, 12, 6);
  const sim::EntityId first = w.market(AI, 6, 14).id();
  // Tech buildings, towers and walls take a worker each think.
  for (int i = 0; i < 16; ++i) w.unit("dwarf_miner", AI, 10 + i % 8, 12 + i / 8);
  w.me().resources = {5000, 5000, 5000, 0};
  w.play(10);
  const auto markets = w.builds("dwarf_marketplace");
  ASSERT_EQ(markets.size(), 1u);
  const sim::GridPoint at{markets[0]["gridX"].get<int>(), markets[0]["gridY"].get<int>()};
  const auto* p = w.world.getEntity(first)->get<sim::Position>();
  const double length = tradeRouteLength(p->gridX, p->gridY, 3, 3, at.x, at.y, 3, 3);
  EXPECT_GE(length, w.config.tradeRouteMinDist);
  EXPECT_LE(length, w.config.tradeRouteTargetDist + 10);
  w.play(10);
  EXPECT_EQ(w.builds("dwarf_marketplace").size(), 1u) << "only a second one";
}

// The opening's step waits for lumber the player lacks: with a marketplace, spare gold buys it;
// without one, or without the gold, nothing is traded.
TEST(AITradeTest, TradingUnblocksAStepShortOfLumber) {
  const struct {
    bool market;
    double gold;
    bool unblocked;
  } cases[] = {{true, 1000, true}, {false, 1000, false}, {true, 250, false}};
  for (const auto& c : cases) {
    TradeWorld w;
    if (c.market) w.market(AI, 4, 30);
    const sim::ResourceCost barracks{200, 100, 0, 0};
    w.economy.setPendingDemand(barracks);
    w.me().resources = {c.gold, 20, 0, 0};
    ASSERT_EQ(w.economy.blockedPurchase(), barracks);
    EXPECT_EQ(w.economy.tradeToUnblock(), c.unblocked);
    EXPECT_EQ(w.me().canAfford(barracks), c.unblocked) << c.market << " " << c.gold;
    EXPECT_EQ(w.economy.getTradeStats().buys, c.unblocked ? 1 : 0);
    EXPECT_EQ(w.economy.getTradeStats().goldOut, c.unblocked ? 100 : 0);
    if (!c.unblocked) {
      EXPECT_EQ(w.me().resources, (sim::ResourceCost{c.gold, 20, 0, 0}));
    }
  }
}

// A research the player cannot pay for is a purchase to trade for only on the think before the
// research pass (the exchanges' gain would be spent on other things until then).
TEST(AITradeTest, ResearchIsTradedForRightBeforeTheResearchPass) {
  TradeWorld w;
  w.building("dwarf_blacksmith", AI, 20, 20);
  w.me().resources = {100, 0, 0, 0};
  const rules::UpgradeDef* attack = rules::getUpgradeDef("dwarf_attack_1");
  for (std::int64_t think = 1; think < RESEARCH_INTERVAL.value; ++think) {
    w.economy.manage();
    const auto blocked = w.economy.blockedPurchase();
    ASSERT_EQ(blocked.has_value(), think == RESEARCH_INTERVAL.value - 1) << "think " << think;
    if (blocked) {
      EXPECT_EQ(blocked->gold, attack->cost.gold);
      EXPECT_EQ(blocked->stone, attack->cost.stone);
    }
  }
}

TEST(AITradeTest, AGiftReachesAShortAllyAtMostEveryIntervalAndNeverAnEnemy) {
  TradeWorld w;
  for (int seat : {0, 1, AI}) w.market(seat, 4 + 20 * seat, 4);
  w.me().resources = {10000, 0, 0, 0};
  const int thinks = 250;
  w.play(thinks, [&] {
    w.seat(0).resources.gold = 0;
    w.seat(1).resources.gold = 0;
  });
  const auto gifts = w.eventsNamed("resources-gifted");
  const int expected = static_cast<int>((thinks - 1) / aiTradeRules().giftInterval.value) + 1;
  EXPECT_EQ(static_cast<int>(gifts.size()), expected);
  EXPECT_EQ(w.economy.getTradeStats().gifts, expected);
  for (const auto& g : gifts) {
    EXPECT_EQ(g["toPlayerId"], 1) << "never the enemy, short as it is";
    EXPECT_EQ(g["gold"], aiTradeRules().giftAtMost);
  }
  // An ally without a market of its own gets nothing.
  TradeWorld bare;
  bare.market(AI, 4, 4);
  bare.me().resources = {10000, 0, 0, 0};
  bare.seat(1).resources = {};
  EXPECT_FALSE(bare.economy.giftToAllies());
  EXPECT_EQ(bare.seat(1).resources.gold, 0);
}

// Goblin scrap: never more salvagers than the preset allows, nor than one per six workers;
// every pile comes home, and a worker carrying scrap is neither re-sent nor taken to build.
TEST(AITradeTest, GoblinSalvageKeepsToItsCapAndBringsTheScrapHome) {
  const struct {
    const char* difficulty;
    int peons, most;
  } cases[] = {{"hard", 18, 3}, {"hard", 11, 1}, {"medium", 18, 2}};
  for (const auto& c : cases) {
    TradeWorld w("goblin", c.difficulty);
    w.building("goblin_town_hall", AI, 4, 4);
    for (int i = 0; i < c.peons; ++i) w.unit("goblin_peon", AI, 10 + i % 9, 10 + i / 9);
    const int piles = 5;
    for (int i = 0; i < piles; ++i) {
      sim::Entity& node = w.world.createEntity();
      node.add<sim::Position>(14 + 3 * i, 18);
      node.add<sim::ScrapNode>(0, AI, 1, 0, std::vector<sim::ResourceAmount>{{"oil", 5}});
    }
    w.me().resources = {};
    int most = 0;
    w.play(150, [&] {
      int now = 0;
      for (const sim::Entity* e : w.world.cached<sim::Gatherer>()) now += isSalvagingScrap(*e->get<sim::Gatherer>());
      most = std::max(most, now);
    });
    EXPECT_EQ(most, c.most) << c.difficulty << " " << c.peons;
    EXPECT_EQ(w.me().resources.oil, 5 * piles) << c.difficulty << " " << c.peons;
    EXPECT_TRUE(w.world.cached<sim::ScrapNode>().empty());
  }
  // A worker on its way home with scrap is no free worker: the foundation gets the gold gatherer.
  TradeWorld b("goblin");
  b.building("goblin_town_hall", AI, 4, 4);
  sim::Entity& carrier = b.unit("goblin_peon", AI, 20, 20);
  auto* g = carrier.get<sim::Gatherer>();
  g->state = "returning";
  g->scrapPayload = std::vector<sim::ResourceAmount>{{"gold", 7}};
  sim::Entity& miner = b.unit("goblin_peon", AI, 30, 30);
  miner.get<sim::Gatherer>()->state = "moving_to_resource";
  miner.get<sim::Gatherer>()->resourceType = "gold";
  const sim::EntityId farm = b.building("goblin_farm", AI, 22, 22, false).id();
  b.economy.sendBuildersToFoundations();
  EXPECT_FALSE(carrier.get<sim::Builder>()->currentBuildTarget);
  EXPECT_EQ(miner.get<sim::Builder>()->currentBuildTarget, farm);
  EXPECT_TRUE(g->scrapPayload);
}

}  // namespace
}  // namespace korvath::ai
