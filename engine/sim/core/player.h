// Player: the per-seat record of a match — resources, population, upgrades, trade rates and
// the regions a seat may build in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/ordered_containers.h"
#include "sim/core/resources.h"

namespace korvath::sim {

// STARTING_RESOURCES: gold 400, lumber 200, stone 100, oil 0.
inline constexpr ResourceCost PLAYER_STARTING_RESOURCES{400, 200, 100, 0};

struct TradeRate {
  double buyPrice = 100;
  double sellPrice = 100;
  bool operator==(const TradeRate&) const = default;
};

struct TileRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const TileRect&) const = default;
};

class Player {
 public:
  Player(int playerId, std::string playerRace, std::optional<int> team = std::nullopt, bool ai = false);

  int id;
  std::string race;
  int teamId;
  bool isAlive = true;
  std::optional<int> controlledBy;
  ResourceCost resources = PLAYER_STARTING_RESOURCES;
  ResourceCost totalGathered;
  int population = 0;
  int maxPopulation = 0;
  bool isAI = false;
  OrderedSet<std::string> upgrades;
  double gatherMultiplier = 1;
  double buildSpeedMultiplier = 1;
  double arcane = 0;
  std::optional<int> warpTargetBuildingId;
  double buildingLumberDiscount = 0;
  std::optional<std::vector<TileRect>> buildableRegions;
  OrderedMap<std::string, TradeRate> tradeRates;

  bool canAfford(const ResourceCost& cost) const;
  void spend(const ResourceCost& cost);
  // Adds to the stock and to the gathered total; false (and no change) for an unknown type.
  bool addResource(std::string_view type, double amount);
  bool hasUpgrade(std::string_view upgradeId) const { return upgrades.contains(upgradeId); }
  bool hasGearShopUnlock() const;
  double getBuildingCostDiscount() const;
  ResourceCost getBuildingCost(const ResourceCost& cost) const;
  double getTradeKeepFraction(bool naval) const;
  // Buys or sells 100 of `resource` at the current rate; false when the resource is not traded
  // or the stock does not allow it.
  bool executeTrade(std::string_view resource, bool buy);
  TradeRate getTradeRate(std::string_view resource) const;
  bool canBuildAtTile(int x, int y) const;
};

// The player whose id is `id`: the element at index `id` when it matches, else a search.
Player* getPlayerById(std::vector<Player>& players, int id);
const Player* getPlayerById(const std::vector<Player>& players, int id);

// The resource stock of a record by name ("gold", "lumber", "stone", "oil"); null otherwise.
double* resourceField(ResourceCost& r, std::string_view type);

}  // namespace korvath::sim
