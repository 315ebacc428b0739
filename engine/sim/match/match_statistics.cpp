/*
 * Counts units and buildings per player from the match's events and writes them out as JSON. The
 * handlers set up by listen() fill one map keyed by player id, which totals() and toJson() read.
 * Gathered resources come straight from the player records, not from events.
 */
#include "sim/match/match_statistics.h"

#include <optional>

namespace korvath::sim {
namespace {

// Gives no id for a payload that is not an object, or an id that is missing, not an integer or
// outside 0 to 1000, so such an event creates no map entry.
std::optional<int> playerOf(const EventPayload& p) {
  const auto it = p.is_object() ? p.find("playerId") : p.end();
  if (it == p.end() || !it->is_number_integer()) return std::nullopt;
  const auto id = it->get<std::int64_t>();
  if (id < 0 || id > 1000) return std::nullopt;
  return static_cast<int>(id);
}

}  // namespace

void MatchStatistics::listen(EventBus& bus) {
  bus.on("unit-trained", [this](const EventPayload& p) {
    if (const auto id = playerOf(p)) ++totals_[*id].unitsTrained;
  });
  bus.on("building-complete", [this](const EventPayload& p) {
    if (const auto id = playerOf(p)) ++totals_[*id].buildingsBuilt;
  });
  bus.on("entity-died", [this](const EventPayload& p) {
    const auto id = playerOf(p);
    if (!id) return;
    // A missing or non-boolean flag counts the death as a unit. The find is valid here because
    // playerOf already required an object.
    const auto building = p.find("isBuilding");
    if (building != p.end() && building->is_boolean() && building->get<bool>())
      ++totals_[*id].buildingsLost;
    else
      ++totals_[*id].unitsLost;
  });
}

PlayerTotals MatchStatistics::totals(int playerId) const {
  // Looks up with find because operator[] would insert an entry and cannot be used in a const
  // method.
  const auto it = totals_.find(playerId);
  return it == totals_.end() ? PlayerTotals{} : it->second;
}

nlohmann::json MatchStatistics::toJson(const std::vector<Player>& players) const {
  nlohmann::json out = nlohmann::json::array();
  for (const Player& p : players) {
    const PlayerTotals t = totals(p.id);
    out.push_back({{"id", p.id},
                   {"unitsTrained", t.unitsTrained},
                   {"unitsLost", t.unitsLost},
                   {"buildingsBuilt", t.buildingsBuilt},
                   {"buildingsLost", t.buildingsLost},
                   {"resourcesGathered",
                    {{"gold", p.totalGathered.gold},
                     {"lumber", p.totalGathered.lumber},
                     {"stone", p.totalGathered.stone},
                     {"oil", p.totalGathered.oil}}}});
  }
  return out;
}

}  // namespace korvath::sim
