/*
 * Counts path searches per lane: beginLane zeroes a lane and sets its allowance from the entity
 * count, then tryConsume spends from it or records a denial, with lane values outside the enum
 * clamped so the array reads stay in bounds.
 */
#include "sim/nav/path_budget.h"

#include <algorithm>
#include <cmath>

namespace korvath::sim {

namespace {
constexpr std::array<std::string_view, PATH_LANE_COUNT> LANE_NAMES = {"combat", "gather", "build", "order", "idle"};
int laneIndex(PathLane lane) { return std::clamp(static_cast<int>(lane), 0, PATH_LANE_COUNT - 1); }
}  // namespace

std::string_view pathLaneName(PathLane lane) { return LANE_NAMES[laneIndex(lane)]; }

std::optional<PathLane> parsePathLane(std::string_view name) {
  for (int i = 0; i < PATH_LANE_COUNT; ++i)
    if (LANE_NAMES[i] == name) return static_cast<PathLane>(i);
  return std::nullopt;
}

int pathBudgetTotal(int entityCount) {
  const int extra = entityCount > 0 ? entityCount / 16 : 0;
  return std::max(20, std::min(120, 20 + extra));
}

void PathBudget::beginLane(PathLane lane, int entityCount) {
  auto& s = lanes_[laneIndex(lane)];
  s.spent = 0;
  s.denials = 0;
  // The share is rounded down but never below one search: with no entities the total is 20, so
  // BUILD gets floor(20 * 0.12) = 2.
  s.allowance = std::max(1, static_cast<int>(std::floor(pathBudgetTotal(entityCount) * PATH_LANE_SHARES[laneIndex(lane)])));
}

bool PathBudget::hasBudget(PathLane lane) const {
  const auto& s = lanes_[laneIndex(lane)];
  return s.spent < s.allowance;
}

bool PathBudget::tryConsume(PathLane lane) {
  auto& s = lanes_[laneIndex(lane)];
  if (s.spent < s.allowance) {
    ++s.spent;
    return true;
  }
  ++s.denials;
  return false;
}

// Counts without asking, so spent may pass the allowance; hasBudget then stays false until the
// next beginLane.
void PathBudget::charge(PathLane lane) { ++lanes_[laneIndex(lane)].spent; }

}  // namespace korvath::sim
