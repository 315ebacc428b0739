// What a computer player learns from its failed orders.
//
// The order adapter answers every failed order with one "ai-command-error" event for the
// ordering player (AIOrderError is its payload). Each computer player keeps an AIErrorTracker: the
// resource tiles it should stop sending workers to, the building types whose placement failed
// (skipped for BUILD_RETRY_COOLDOWN of its own thinks), unreachable positions, and the most
// recent errors, which it can also summarise as text for a model that decides for it.
//
// Counts are think counts of the owning player, never simulation ticks.
#pragma once

#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ai_ticks.h"
#include "sim/core/resources.h"

namespace korvath::ai {

inline constexpr std::string_view AI_COMMAND_ERROR_EVENT = "ai-command-error";
inline constexpr std::size_t MAX_RECENT_ERRORS = 20;
inline constexpr ThinkCount BUILD_RETRY_COOLDOWN{400};
// How many of the recent errors the text summary lists.
inline constexpr std::size_t ERROR_SUMMARY_LINES = 5;

struct AIErrorSuggestion {
  std::string action;  // "try-alternative-location", "use-naval-route", "blacklist-resource", ...
  nlohmann::json details = nlohmann::json::object();
};

struct AIOrderError {
  int playerId = -1;
  std::string commandType;  // "move", "attack-move", "naval-attack-move", "gather", "gather-oil", "build", "naval-build"
  std::string reason;       // "no-path", "no-clear-area", "no-coastline", "no-water", "no-worker-available", ...
  std::string message;
  nlohmann::json context = nlohmann::json::object();
  std::vector<AIErrorSuggestion> suggestions;
  std::int64_t tick = 0;  // the simulation tick of the failure

  nlohmann::json toJson() const;
  // None for a payload that is not a well-formed error record.
  static std::optional<AIOrderError> fromJson(const nlohmann::json& payload);
};

class AIErrorTracker {
 public:
  // Keeps the error (the newest MAX_RECENT_ERRORS) and learns from it: a gather without a path
  // blacklists the resource tile named in its context ("targetX", "targetY"); a build that found no
  // clear area, coastline or water marks its building type ("buildingTypeId") as failed now.
  void record(const AIOrderError& error, ThinkCount now);

  bool isBlacklisted(int x, int y) const;
  void blacklist(int x, int y);
  void markBuildFailed(std::string_view buildingTypeId, ThinkCount now);
  // Whether a placement of this type failed less than BUILD_RETRY_COOLDOWN thinks ago.
  bool isBuildOnCooldown(std::string_view buildingTypeId, ThinkCount now) const;
  void markUnreachable(int x, int y);
  bool isUnreachable(int x, int y) const;
  // Forgets the blacklist and the errors recorded more than `age` thinks before `now`.
  void clearBlacklistAndErrorsOlderThan(ThinkCount now, ThinkCount age);

  const std::deque<std::pair<AIOrderError, ThinkCount>>& recentErrors() const { return recent_; }
  // "Previous command errors:" and one line per error among the last five ("" without errors).
  std::string summary() const;

 private:
  std::vector<sim::GridPoint> blacklist_;
  std::vector<std::pair<std::string, ThinkCount>> failedBuilds_;
  std::vector<sim::GridPoint> unreachable_;
  std::deque<std::pair<AIOrderError, ThinkCount>> recent_;
};

}  // namespace korvath::ai
