// AIEconomyManager: the economy of one computer player, run once per think of its brain.
//
// Built so far: keeping workers busy and balanced between gold and lumber.
// - Idle workers are assigned one by one. With the totals of the working gatherers and the
//   targets ceil((total + 1) x share) for gold and ceil((total + 1) x (1 - share)) for lumber, a
//   worker goes to gold while gold is below its target and a mine has room, else to lumber while
//   lumber is below its target, else to gold if a mine has room, else to lumber.
// - Every thinksFor(240) thinks the working gatherers are rebalanced: the deviation
//   round((gold + lumber) x share) - gold moves at most min(2, |deviation| - 1) workers, none
//   when |deviation| <= 1, always leaving one on the side they leave, never to gold without room
//   in a mine, never a worker moved in the last thinksFor(2400) thinks.
// - A race whose workers cannot gather trees has a lumber share of 0 in both: its workers are
//   never sent to lumber (an order that would be ignored) and never stand idle waiting for one.
//
// Orders leave as "ai-command-gather" events for the order adapter. Counts are the manager's own
// thinks (ThinkCount); the world is read in ascending entity id and nothing reads the fog.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_errors.h"
#include "ai/ai_ticks.h"
#include "sim/core/entity.h"
#include "sim/core/resources.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

inline constexpr double DEFAULT_GOLD_SHARE = 0.55;
inline constexpr AITicks REBALANCE_INTERVAL{240};
inline constexpr AITicks REBALANCE_WORKER_COOLDOWN{2400};
inline constexpr int MAX_REBALANCE_MOVES = 2;
inline constexpr int REBALANCE_REACH = 26;   // tiles to the new resource
inline constexpr int MINE_TARGET_REACH = 4;  // a gatherer's target this near a mine's centre counts for it
inline constexpr int RESOURCE_SEARCH_NEAR = 30;
inline constexpr int RESOURCE_SEARCH_FAR = 50;
inline constexpr ThinkCount STALE_TARGET_CHECK_INTERVAL{40};

// Whether workers of this race take lumber from trees (wood elves do not fell trees).
bool canGatherTrees(std::string_view race);
// The lumber share the rules use for a race: 1 - goldShare, or 0 when it cannot gather trees.
double lumberShareFor(std::string_view race, double goldShare);

enum class GatherChoice { GOLD, LUMBER };

// Where the next idle worker goes, given the working gold and lumber gatherers.
GatherChoice chooseIdleAssignment(int gold, int lumber, double goldShare, double lumberShare, bool mineHasRoom);

// How many working gatherers rebalancing moves, and to which side (none: count 0).
struct RebalanceMove {
  int count = 0;
  GatherChoice to = GatherChoice::GOLD;
  bool operator==(const RebalanceMove&) const = default;
};
RebalanceMove planRebalance(int gold, int lumber, double goldShare, bool lumberAllowed, bool mineHasRoom);

class AIEconomyManager {
 public:
  AIEconomyManager(sim::SimContext& ctx, int playerId, const AIConfig& config, AIErrorTracker& errors);

  // One think's economy.
  void manage();

  double getGoldShare() const { return goldShare_; }
  void setGoldShare(double share) { goldShare_ = share; }
  ThinkCount thinks() const { return thinks_; }

  // The steps of manage(), callable on their own.
  void assignIdleWorkers();
  void rebalanceGatherers();
  void idleWorkersWithExhaustedTargets();

  // Gold mines of the map with their worker caps and how many gatherers target each.
  struct Mine {
    int x = 0, y = 0;
    int cap = 0;
    int gatherers = 0;
  };
  std::vector<Mine> mines() const;

 private:
  bool isFreeWorker(const sim::Entity& e) const;
  bool anyMineHasRoom(const std::vector<Mine>& mines) const;
  // The nearest tile of `terrain` around (x, y) on square rings 1 .. maxRadius that is not
  // blacklisted: rows top to bottom, tiles left to right on each ring, the first found wins.
  std::optional<sim::GridPoint> nearestResource(int x, int y, sim::Terrain terrain, int maxRadius) const;
  bool sendTo(sim::Entity& worker, GatherChoice choice, int maxRadius);
  ThinkCount lastMoved(sim::EntityId id) const;

  sim::SimContext& ctx_;
  int playerId_;
  const AIConfig& config_;
  AIErrorTracker& errors_;
  ThinkCount thinks_;
  double goldShare_ = DEFAULT_GOLD_SHARE;
  std::vector<std::pair<sim::EntityId, ThinkCount>> movedAt_;
  std::vector<sim::Entity*> scratch_;
};

}  // namespace korvath::ai
