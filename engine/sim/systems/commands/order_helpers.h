// Order helpers: the small operations every order is made of — spreading a group over
// destination tiles, sending a unit somewhere, sending it to attack, sending a worker to a
// resource, and taking a worker off whatever it was doing.
//
// They are free functions over the match's SimContext so that the command system, movement and
// the later rule systems share one meaning of "move this unit there". Deterministic: every
// search has a stated scan order and tie rule; nothing reads the fog of war. A unit without the
// components an operation needs is left as it is.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/enums.h"
#include "sim/map/tile_map.h"
#include "sim/nav/flow_field.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr int SPREAD_RINGS = 10;
inline constexpr int MOVE_FIT_RINGS = 5;
inline constexpr int GATHER_APPROACH_RINGS = 5;
inline constexpr int MAX_QUEUED_WAYPOINTS = 50;
// A melee ground unit attacking a ship reaches at least this far.
inline constexpr double MELEE_VS_NAVAL_MIN_RANGE = 3;

// n target tiles around (x, y): the centre first when it is walkable (water-walkable for naval
// groups), then the border tiles of the square rings of radius 1 to 10, rows top to bottom and
// tiles left to right, skipping tiles that are not walkable, until n are found. When fewer than n
// exist, the last tile found (or the centre) is repeated.
std::vector<TilePoint> spreadDestinations(const NavGrid& nav, int x, int y, int n, bool naval);
void spreadDestinationsInto(std::vector<TilePoint>& out, const NavGrid& nav, int x, int y, int n, bool naval);

// The shared flow fields of one group order: one per (movement type, footprint, owner), toward
// the spread tiles of the group's members of that kind, built on first use. A kind with a single
// member gets no field (a plain search serves it better).
class GroupFlowFields {
 public:
  // Starts a new group order (keeps storage).
  void clear();
  // A member of the order and the tile it was given. Add every member before asking for fields.
  void addMember(const Entity& unit, TilePoint goal);
  // The field for the unit's kind, or null (fields off, a hopper, a lone member, no field).
  const FlowField* fieldFor(SimContext& ctx, const Entity& unit);

 private:
  struct Kind {
    MoveType moveType = MoveType::LAND;
    int w = 1, h = 1;
    int owner = 0;
    std::vector<TilePoint> goals;
    std::vector<TilePoint> starts;
    bool built = false;
    std::shared_ptr<const FlowField> field;
  };
  Kind* kindOf(MoveType t, int w, int h, int owner);
  std::vector<Kind> kinds_;
  std::size_t used_ = 0;
};

// Gives the unit the path to (x, y) for its movement type and footprint (flyers search without
// occupancy, others avoid occupied tiles, hoppers may hop) and sets it moving. Nothing else of
// its orders changes; false (and movement untouched) when there is no path.
bool pathUnitTo(SimContext& ctx, Entity& unit, int x, int y);

// The move order: cancels a pending spell cast, clears the attack target, hold position and the
// attack-move target, sets forced move and clears forced attack. When the footprint does not fit
// at (x, y), the first tile on rings 1 to 5 where it fits is used instead (none: no path). The
// group field is used when (x, y) is one of its goals and it gives a path of more than one step
// that can be joined to (x, y) by a straight walk; otherwise a path search. False when no path
// was set (movement then keeps its path and state).
bool moveEntityTo(SimContext& ctx, Entity& unit, int x, int y, const FlowField* field = nullptr);

// The attack order on `target` whose box has its top-left tile at (x, y) (see the command
// table): in range the unit stops and combat takes over; otherwise flyers path to the box, the
// others ask the approach planner (out of plan budget: stop and let combat retry), and a land
// unit whose target is on another landmass with no approach asks for its owner's nearest
// transport that has room.
void attackEntity(SimContext& ctx, Entity& unit, const Entity& target, int x, int y);

// Gathering orders. `orderGather` takes lumber from trees, gold from gold and stone from stone
// tiles (other terrain: nothing happens).
void orderGather(SimContext& ctx, Entity& unit, int x, int y, Terrain terrain);
void orderGatherOil(SimContext& ctx, Entity& unit, const Entity& rig);
void orderGatherScrap(SimContext& ctx, Entity& unit, const Entity& node);

// Taking a worker off its work.
// A hidden gatherer comes out of its mine or rig: visible, back on its tile in the occupancy and
// the spatial grid, gather ticks reset.
void extractFromMine(SimContext& ctx, Entity& unit);
// The gatherer goes idle and comes out of its mine.
void stopGathering(SimContext& ctx, Entity& unit);
// A builder hidden in a construction comes out; build target, repair target and the repair cost
// accumulator are cleared.
void interruptBuilder(SimContext& ctx, Entity& unit);
// A hidden gatherer goes idle and comes out; then the builder is interrupted.
void detachWorker(SimContext& ctx, Entity& unit);
// The trader forgets its route: idle, no source or destination, no trip gold, no load or retry ticks.
void resetTrader(Entity& unit);
// Removes a pending spell cast.
void cancelPendingSpellCast(Entity& unit);

// The box of an entity on the map: a building's footprint, else its unit footprint.
struct EntityBox {
  int x = 0, y = 0, w = 1, h = 1;
};
EntityBox entityBox(const Entity& e);

// Where a worker delivers: the top-left tile of its footprint beside the building, the building
// and its box (the anchor of the trip), and whether the building is a refinery.
struct DropOffTarget {
  TilePoint tile;
  EntityId buildingId = 0;
  EntityBox box;
  bool refinery = false;
};
inline constexpr double REFINERY_DROP_BONUS = 400;

// The drop-off a worker of `player` carrying `resource` heads for, the one rule for commands and
// the gather system: over the player's complete buildings whose drop accepts it (ascending id),
// every placement of the worker's footprint touching the building from outside (rows top to
// bottom, left to right) where the worker can stand (water-walkable for naval workers, walkable
// otherwise); the smallest squared distance to `from` wins, 400 less at a refinery when the
// resource is oil, the first found on ties.
std::optional<DropOffTarget> findDropOffTarget(const SimContext& ctx, const Entity& from, int player,
                                               std::string_view resource);
// Its tile.
std::optional<TilePoint> findNearestDropOff(const SimContext& ctx, const Entity& from, int player,
                                            std::string_view resource);

}  // namespace korvath::sim
