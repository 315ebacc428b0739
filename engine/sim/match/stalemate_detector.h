// StalemateDetector: ends a match between computer opponents that has stopped going anywhere —
// past an absolute time limit, after a long stretch without combat or production, when every
// army stands still, or when nobody has gold, workers or production left.
//
// The match marks activity from its events and calls check() once per tick; the first reason
// found is answered once and never again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/entity_id.h"
#include "sim/core/player.h"
#include "sim/core/world.h"

namespace korvath::sim {

struct StalemateSettings {
  std::int64_t timeoutTicks = 72000;
  std::int64_t checkInterval = 600;
  std::int64_t activityTimeoutTicks = 12000;
  int armyStuckSnapshots = 6;
  double armyStuckDisplacementTiles = 2;
  std::int64_t deadlockTicks = 1200;
  double deadlockGold = 100;
  int minArmyForStuck = 1;
  std::int64_t minTickForStuck = 0;
};

// The settings of a watched match between computer opponents: its own time limit, and longer
// patience with a language-model opponent.
StalemateSettings watchModeStalemateSettings(std::int64_t timeoutTicks, bool languageModelOpponent = false);

// Events that count as activity.
inline constexpr const char* STALEMATE_ACTIVITY_EVENTS[] = {"entity-died", "building-complete", "unit-trained",
                                                            "request-train", "request-build"};

class StalemateDetector {
 public:
  explicit StalemateDetector(StalemateSettings settings = {}) : settings_(settings) {}

  // Something happened; the next check stamps it with its tick.
  void markActivity() { activityPending_ = true; }
  // The reason the match is a stalemate at `tick`, once; none otherwise.
  std::optional<std::string> check(std::int64_t tick, const World& world, const std::vector<Player>& players);

  const StalemateSettings& settings() const { return settings_; }

 private:
  std::optional<std::string> fire(std::string reason);
  std::optional<std::string> armyTest(const World& world, const std::vector<Player>& players);
  bool deadlocked(const World& world, const std::vector<Player>& players) const;

  StalemateSettings settings_;
  bool fired_ = false;
  bool activityPending_ = false;
  std::int64_t lastActivityTick_ = 0;
  std::optional<std::int64_t> deadlockSince_;
  // Each snapshot: the tile of every military unit of a living seat, by id.
  std::vector<std::map<EntityId, std::pair<double, double>>> snapshots_;
};

}  // namespace korvath::sim
