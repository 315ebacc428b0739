/*
 * Exercises the Player rules mostly through small case tables, with the edge values chosen to sit
 * exactly on a limit. Each test builds its own Player, so no state passes between tests. Within
 * the spending and trading tests the steps share one Player, so their order matters to the
 * expected amounts.
 */
#include "sim/core/player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvath::sim {
namespace {

// Upgrades go in by vector order, which lets a case put level 2 ahead of level 1.
Player withUpgrades(std::vector<std::string> ups) {
  Player p(0, "dwarf");
  for (auto& u : ups) p.upgrades.insert(u);
  return p;
}

TEST(Player, StartsFromTheSeatDefaults) {
  Player p(3, "goblin");
  EXPECT_EQ(p.teamId, 3);
  EXPECT_EQ(p.resources, (ResourceCost{400, 200, 100, 0}));
  EXPECT_EQ(p.getTradeRate("stone"), (TradeRate{100, 100}));
  // An explicit team 0 has to survive and not be taken for an absent team, which would give 1.
  EXPECT_EQ(Player(1, "dwarf", 0, true).teamId, 0);
}

TEST(Player, AffordAndSpendLookOnlyAtNamedAmounts) {
  Player p(0, "dwarf");
  p.resources = {100, 0, 5, -10};
  struct Case {
    ResourceCost cost;
    bool affordable;
  } cases[] = {
      {{100, 0, 0, 0}, true},
      {{101, 0, 0, 0}, false},
      {{0, 1, 0, 0}, false},
      {{50, 0, 5, 0}, true},
      {{0, 0, 0, 0}, true},  // oil is negative, but a zero amount never blocks
  };
  for (const auto& c : cases) EXPECT_EQ(p.canAfford(c.cost), c.affordable) << c.cost.gold << "/" << c.cost.lumber;
  p.spend({30, 0, 5, 0});
  // Oil stays at -10 because the cost names none of it.
  EXPECT_EQ(p.resources, (ResourceCost{70, 0, 0, -10}));
  EXPECT_TRUE(p.addResource("lumber", 25));
  EXPECT_FALSE(p.addResource("mana", 25));
  EXPECT_EQ(p.resources.lumber, 25);
  // The refused "mana" call must leave the total alone, so only the 25 lumber shows.
  EXPECT_EQ(p.totalGathered, (ResourceCost{0, 25, 0, 0}));
}

TEST(Player, BuildingCostDiscounts) {
  struct Case {
    std::vector<std::string> upgrades;
    double lumberDiscount;
    ResourceCost want;
  } cases[] = {
      {{}, 0, {125, 75, 10, 0}},
      {{"dwarf_master_builders_1"}, 0, {113, 68, 9, 0}},  // 112.5 and 67.5 go up
      {{"dwarf_master_builders_1", "dwarf_master_builders_2"}, 0, {100, 60, 8, 0}},
      {{"dwarf_master_builders_2", "dwarf_master_builders_1"}, 0, {100, 60, 8, 0}},
      {{}, 0.5, {125, 38, 10, 0}},
      {{"x_master_builders_1"}, 2.0, {113, 0, 9, 0}},  // lumber floors at 0
  };
  for (const auto& c : cases) {
    Player p = withUpgrades(c.upgrades);
    p.buildingLumberDiscount = c.lumberDiscount;
    EXPECT_EQ(p.getBuildingCost({125, 75, 10, 0}), c.want) << c.upgrades.size() << " " << c.lumberDiscount;
  }
}

TEST(Player, UpgradeSuffixRules) {
  struct Case {
    std::vector<std::string> upgrades;
    double land, naval;
    bool gear;
  } cases[] = {
      {{}, 0.6, 0.6, false},
      {{"h_market_toll_1"}, 0.8, 0.6, false},
      {{"h_market_toll_1", "h_market_toll_2", "h_sea_toll_1"}, 1, 0.8, false},
      {{"h_sea_toll_2", "dwarf_gear_shop"}, 0.6, 1, true},
  };
  for (const auto& c : cases) {
    Player p = withUpgrades(c.upgrades);
    EXPECT_EQ(p.getTradeKeepFraction(false), c.land);
    EXPECT_EQ(p.getTradeKeepFraction(true), c.naval);
    EXPECT_EQ(p.hasGearShopUnlock(), c.gear);
  }
}

TEST(Player, TradesMoveRatesWithinTheirBounds) {
  Player p(0, "human");
  p.resources = {1000, 0, 0, 0};
  p.tradeRates.set("lumber", {200, 100});
  // The buy pays the full 200, taking gold from 1000 to 800.
  EXPECT_TRUE(p.executeTrade("lumber", true));
  EXPECT_EQ(p.getTradeRate("lumber"), (TradeRate{200, 100}));  // both at their caps
  EXPECT_EQ(p.resources.gold, 800);
  EXPECT_EQ(p.resources.lumber, 100);

  p.tradeRates.set("stone", {100, 20});
  p.resources.stone = 150;
  // The sale pays the floor price of 20, so gold goes from 800 to 820 and stone from 150 to 50.
  EXPECT_TRUE(p.executeTrade("stone", false));
  EXPECT_EQ(p.getTradeRate("stone"), (TradeRate{100, 20}));  // both at their floors
  EXPECT_EQ(p.resources.gold, 820);
  EXPECT_FALSE(p.executeTrade("stone", false));  // 50 left: not a whole lot

  p.tradeRates.set("oil", {105, 60});
  p.resources.oil = 100;
  // Neither price is at a floor here, so both drop by 5.
  EXPECT_TRUE(p.executeTrade("oil", false));
  EXPECT_EQ(p.getTradeRate("oil"), (TradeRate{100, 55}));

  p.resources.gold = 10;
  // The lumber price is 200 against 10 gold; this and the two refusals after it must leave the
  // gold at 10.
  EXPECT_FALSE(p.executeTrade("lumber", true));
  EXPECT_FALSE(p.executeTrade("gold", true));
  EXPECT_FALSE(p.executeTrade("mithril", false));
  EXPECT_EQ(p.resources.gold, 10);
}

TEST(Player, BuildableRegionsAreHalfOpenRectangles) {
  Player p(0, "dwarf");
  EXPECT_TRUE(p.canBuildAtTile(-50, 999));
  // This rectangle covers x from 2 to 5 and y from 3 to 4, so the cases probe the last tile inside
  // and the first outside on each axis.
  p.buildableRegions = std::vector<TileRect>{{2, 3, 4, 2}};
  struct Case {
    int x, y;
    bool ok;
  } cases[] = {{2, 3, true}, {5, 4, true}, {6, 4, false}, {5, 5, false}, {1, 3, false}};
  for (const auto& c : cases) EXPECT_EQ(p.canBuildAtTile(c.x, c.y), c.ok) << c.x << "," << c.y;
  // A list that is present but empty has to forbid building, unlike the unset list at the start.
  p.buildableRegions = std::vector<TileRect>{};
  EXPECT_FALSE(p.canBuildAtTile(0, 0));
}

TEST(Player, LookupByIdPrefersTheMatchingIndex) {
  // Ids are out of step with indexes on purpose, so that ids 1 and 5 can be found only by the
  // search.
  std::vector<Player> seats{Player(0, "a"), Player(5, "b"), Player(1, "c")};
  EXPECT_EQ(getPlayerById(seats, 0)->race, "a");
  EXPECT_EQ(getPlayerById(seats, 1)->race, "c");  // index 1 holds id 5: searched
  EXPECT_EQ(getPlayerById(seats, 5)->race, "b");
  EXPECT_EQ(getPlayerById(seats, -1), nullptr);
  EXPECT_EQ(getPlayerById(seats, 9), nullptr);
}

}  // namespace
}  // namespace korvath::sim
