// MatchStatistics: what each player has done in the match, as the result screen shows it —
// units trained and lost, buildings built and lost, and (from the player record, which counts
// every delivery) resources gathered by type. It only listens to the match's events and never
// changes the match.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/core/event_bus.h"
#include "sim/core/player.h"
#include "sim/core/resources.h"

namespace korvath::sim {

struct PlayerTotals {
  int unitsTrained = 0;
  int unitsLost = 0;
  int buildingsBuilt = 0;
  int buildingsLost = 0;
  bool operator==(const PlayerTotals&) const = default;
};

class MatchStatistics {
 public:
  // Starts listening: "unit-trained", "building-complete", "entity-died".
  void listen(EventBus& bus);
  // A player's totals; zeros for a player with none.
  PlayerTotals totals(int playerId) const;
  // {"id", "unitsTrained", "unitsLost", "buildingsBuilt", "buildingsLost", "resourcesGathered"
  // {gold, lumber, stone, oil}: the player's gathered totals} for each player given, in order.
  nlohmann::json toJson(const std::vector<Player>& players) const;

 private:
  std::map<int, PlayerTotals> totals_;
};

}  // namespace korvath::sim
