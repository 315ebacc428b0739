// Path budget: how many path searches each kind of activity may start in one tick.
//
// The tick's total is max(20, min(120, 20 + floor(entities / 16))), shared out to five lanes.
// Each system resets its own lanes at the start of its tick; a refused search is counted as a
// denial and the caller tries again on a later tick.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvath::sim {

enum class PathLane : unsigned char { COMBAT = 0, GATHER = 1, BUILD = 2, ORDER = 3, IDLE = 4 };
inline constexpr int PATH_LANE_COUNT = 5;
inline constexpr std::array<double, PATH_LANE_COUNT> PATH_LANE_SHARES = {0.45, 0.18, 0.12, 0.18, 0.07};

std::string_view pathLaneName(PathLane lane);
std::optional<PathLane> parsePathLane(std::string_view name);
// The searches allowed per tick for a world of `entityCount` entities.
int pathBudgetTotal(int entityCount);

struct PathLaneStats {
  int spent = 0;
  int allowance = 1;
  int denials = 0;
};

class PathBudget {
 public:
  void beginLane(PathLane lane, int entityCount);
  bool hasBudget(PathLane lane) const;
  bool tryConsume(PathLane lane);
  void charge(PathLane lane);
  const std::array<PathLaneStats, PATH_LANE_COUNT>& getStats() const { return lanes_; }

 private:
  std::array<PathLaneStats, PATH_LANE_COUNT> lanes_{};
};

}  // namespace korvath::sim
