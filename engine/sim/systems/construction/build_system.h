// BuildSystem: raises foundations into buildings, repairs damaged buildings and cancels
// foundations.
//
// Each tick it first counts the builders working on each foundation, then, builder by builder
// in ascending id: a builder next to its foundation goes inside and adds progress (one builder
// finishes a building in `buildTime` ticks; several add up, each paying a share of the cost for
// the help in whole units); the foundation's health rises with its progress; at 100 the building
// is complete, the builder comes out next to it and takes its next foundation. Then repairers heal
// one hit point per tick at a fraction of the cost, and every AUTO_REPAIR_SCAN_INTERVAL ticks idle
// builders with auto-repair look for a damaged building of their owner nearby. The request
// "request-cancel-building" refunds and removes a foundation.
//
// Promises: deterministic (builders and buildings in ascending id, every search with a stated scan
// order); every path search is paid from the `build` lane of the path budget; a refused request
// changes nothing; once warm a tick allocates nothing except where a search runs or an event is
// emitted. Where foundations are placed is building_placement.h; the foundation itself is made by
// the match's building factory.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/core/resources.h"
#include "sim/core/system.h"
#include "sim/systems/construction/building_placement.h"
#include "sim/systems/sim_context.h"

namespace korvath::rules {
struct BuildingDef;
}

namespace korvath::sim {

class Player;

// Progress per tick of one builder when a building has no build time.
inline constexpr double BUILD_PROGRESS_PER_SECOND_NO_TIME = 10;
// A foundation starts at this share of its hit points and reaches full health at 100 % progress.
inline constexpr double FOUNDATION_HEALTH_SHARE = 0.1;
// An ejected builder looks for a free tile this many rings around its entry tile or the building.
inline constexpr int EJECT_RINGS = 50;
// A builder that finished a quarry or lumber mill looks this far (each axis) for stone or trees.
inline constexpr int AFTER_BUILD_GATHER_RANGE = 15;

class BuildSystem : public System {
 public:
  explicit BuildSystem(SimContext& ctx);

  std::string_view className() const override { return "BuildSystem"; }
  void init() override;
  void destroy() override;
  void update(double dt) override;

  bool canPlaceBuildingByType(int x, int y, int w, int h, std::string_view buildingTypeId, int playerId,
                              const PlacementFlags& flags = {}) const {
    return sim::canPlaceBuildingByType(ctx_, x, y, w, h, buildingTypeId, playerId, flags);
  }

  // "request-cancel-building": an incomplete building of `playerId` is removed, its race-adjusted
  // gold, lumber and stone refunded and its builders sent out. False (nothing changed) otherwise.
  bool cancelBuilding(EntityId building, int playerId);

 private:
  struct Box {
    int x = 0, y = 0, w = 1, h = 1;
  };
  enum class Walk { UNDER_WAY, WAITING, FAILED };

  void countWorkers();
  int workersOn(EntityId foundation) const;
  void constructionStep(Entity& unit, double dt);
  void repairStep(Entity& unit, double dt);
  void autoRepairScan();

  void completeBuilding(Entity& building, const rules::BuildingDef* def);
  // The finishing builder's next work: its queue, the nearest foundation of its owner, or the
  // resource of the building it finished.
  void takeNextWork(Entity& unit, const rules::BuildingDef* finished);
  // The next foundation of the builder's queue that still stands unfinished; false when none.
  bool takeQueuedFoundation(Entity& unit);
  void assignFoundation(Entity& unit, const Entity& foundation);

  bool inWorkBox(const Entity& unit, const Box& box) const;
  bool standable(const Entity& unit, int x, int y) const;
  // A free tile around the box for the unit: for construction the first in the order columns
  // x - 1 .. x + w (above, then below the footprint), then rows (left, then right); for repairs
  // and ships the nearest of them by squared distance.
  std::optional<TilePoint> tileNextTo(const Entity& unit, const Box& box, bool nearest) const;
  // Paid from the build lane: WAITING when the lane is spent, FAILED without a tile or a path.
  Walk walkNextTo(Entity& unit, const Box& box, bool nearest = false);
  void goInside(Entity& unit);
  // A hidden builder comes out: on its entry tile when free, else on the first free tile of
  // the rings around the entry tile (around `completed` after a completion), else where it is.
  void eject(Entity& unit, const Box* completed);
  // Charges the whole units of `accrued` to `payer`; false when it cannot pay them.
  static bool chargeWholeUnits(Player* payer, ResourceCost& accrued);

  SimContext& ctx_;
  std::optional<ListenerHandle> cancelListener_;
  // Scratch kept between ticks.
  std::vector<Entity*> builders_;
  std::vector<Entity*> cancelScratch_;
  std::vector<std::pair<EntityId, int>> workers_;  // foundation id -> builders working on it
};

}  // namespace korvath::sim
