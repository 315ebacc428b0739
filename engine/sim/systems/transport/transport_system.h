// TransportSystem (tick priority 6.5): units board naval transports, ride parked off the map, and
// are set down on land again.
//
// Each tick, by ascending id:
// - boarding: a unit with a board target whose movement is idle boards when the gap between the
//   two footprints (the larger of the two axis gaps) is at most BOARD_REACH tiles; otherwise it
//   walks to the first tile of the land ring search around the transport, and the order is
//   dropped when there is no such tile or no path of more than one tile (unless the transport is
//   moving: then it is tried again next tick). Boarding needs room aboard, the same owner, and a
//   unit that is neither naval, flying nor a building; the unit is appended to the cargo and
//   parked: out of the occupancy map and the spatial grid, at tile (PARKED_TILE, PARKED_TILE),
//   idle, without path or orders.
// - unload targets: a transport with an unload target and no cargo forgets it and emits
//   "transport-empty-arrived" {entityId}. Otherwise, once it stands idle: when the land ring search
//   finds a tile for a block as wide and as high as the widest and highest of its cargo, everything
//   is unloaded; when it finds none even for one tile, the transport sails for the first tile of the
//   shoreline search (rings 1 to SHORELINE_RINGS around it, rows top to bottom, columns left to
//   right: a tile where its footprint floats with walkable land on the ring around the footprint,
//   for one tile its eight neighbours), and the
//   target is dropped when there is no such tile or no way there; otherwise what fits is unloaded.
//   Unloading ends the order.
// - a transport whose health is 0 sinks (also on "entity-died"): every unit aboard is set down on
//   the land ring search around the wreck with max(1, floor(health / 2)) health; one for which no
//   tile exists is put on the wreck's tile with health 0.
//
// "transport-unload-all" {entityId} unloads every unit aboard, in cargo order, each on the first
// tile of the land ring search for its footprint (so the next takes another tile); a unit without
// a tile stays aboard, one that no longer exists leaves the cargo. "transport-unload-single"
// {transportId, unitId} does the same for one unit.
//
// The land ring search around a w x h footprint at (x, y): rings r = 1 to 10, rows y - r to
// y + h + r - 1 top to bottom, columns x - r to x + w + r - 1 left to right, cells of ring r only;
// the first tile where the unit's footprint stands on walkable land holding no unit wins.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr int BOARD_REACH = 5;
inline constexpr int TRANSPORT_LAND_RINGS = 10;
inline constexpr int PARKED_TILE = -100;
inline constexpr int SHORELINE_RINGS = 15;

class TransportSystem : public System {
 public:
  explicit TransportSystem(SimContext& ctx);

  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "TransportSystem"; }

  // Sets down every unit aboard that finds a tile; the number set down.
  int unloadAll(Entity& transport);
  // Sets down one unit aboard; false when it is not aboard or finds no tile.
  bool unloadOne(Entity& transport, EntityId unitId);

 private:
  void board(Entity& unit, Entity& transport);
  void sink(Entity& transport);
  // The first tile of the land ring search around `around` where `unit` can stand.
  std::optional<GridPoint> landTileAround(const Entity& around, const Entity& unit) const;
  // The same for a w x h block of ground units.
  std::optional<GridPoint> landTileAround(const Entity& around, int w, int h) const;
  void followUnloadTarget(Entity& transport);
  void setDown(Entity& unit, GridPoint at);

  SimContext& ctx_;
  std::vector<std::pair<std::string, ListenerHandle>> listeners_;
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
