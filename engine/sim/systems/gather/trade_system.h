// TradeSystem (tick priority 2.8): traders run between two markets (marketplaces for carts,
// merchant docks for ships) and bring their owner gold at every load.
//
// A route is set by the `assign_trade_route` command (gold per trip included). States cycle
// moving_to_dest -> loading_dest -> moving_to_source -> loading_source -> moving_to_dest. A
// trader within one tile of the market it heads for loads for 40 ticks, then its owner gets
// floor(gold per trip × keep fraction) gold (0.6; 0.8 and 1 with the first and second toll
// research of its kind) and it heads for the other end. A trader that cannot get there re-paths
// on its first retry and every 20th; after 200 retries, or when either end is no longer a
// building or belongs to a player who is out, the route is dropped.
//
// Deterministic: traders in ascending id; the end tile is the free placement around the market
// nearest to the trader, equal scores broken by the tie-break hash.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/system.h"
#include "sim/map/tile_map.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr int TRADE_LOAD_TICKS = 40;
inline constexpr int TRADE_RETRY_EVERY = 20;
inline constexpr int TRADE_GIVE_UP_RETRIES = 200;
inline constexpr double TRADE_HELD_TILE_PENALTY = 100;

class TradeSystem : public System {
 public:
  explicit TradeSystem(SimContext& ctx);

  void update(double dt) override;
  std::string_view className() const override { return "TradeSystem"; }

  // The gold one load pays the trader's owner.
  static double loadPay(const Player& owner, double goldPerTrip, bool naval);

 private:
  void updateTrader(Entity& e);
  bool headFor(Entity& trader, const Entity& market);

  SimContext& ctx_;
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
