// BombingRunSystem: the bomber's run — fly straight at the target tile, drop a bomb there and
// turn away along a half-circle arc.
//
// A run starts on "bombing-run-start" {entityId, targetGridX, targetGridY} (or startBombingRun):
// the bomber drops its attack target and flies at the tile (state "approaching"). Within one tile
// (Chebyshev) it drops a `bomb` projectile at its own position (combat damage, speed 10, radius
// `aoeRadius` or 1.5, no target entity), emits "bombing-run-drop" and turns away: ten waypoints on
// a half circle of radius 4.5 tiles whose centre lies 4.5 tiles to the right of its heading, each
// rounded to a tile and kept inside the map, flown at 3 tiles per second (4.8 pixels per tick),
// its tile the floor of its pixel position. After the last waypoint the run ends and the bomber
// is idle. While it runs, the combat system leaves the bomber alone; a move, attack-move or stop
// order removes the run record, and with it this system's hold on the bomber, at once.
//
// Promises: deterministic (ascending id, deterministic sine and cosine, no random draws); the
// heading is the bomber's facing, so a run that starts on the target tile still has a direction;
// outside values in the start event are checked (whole numbers, a living entity that can move,
// a tile on the map) and a bomber already on a run ignores another start.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr double BOMB_SPEED = 10;
inline constexpr double BOMB_DEFAULT_RADIUS = 1.5;
inline constexpr double BOMBING_ARC_RADIUS_TILES = 4.5;
inline constexpr int BOMBING_ARC_WAYPOINTS = 10;
inline constexpr double BOMBING_ARC_PIXELS_PER_TICK = 4.8;

class BombingRunSystem : public System {
 public:
  explicit BombingRunSystem(SimContext& ctx) : ctx_(ctx) {}
  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "BombingRunSystem"; }

  // Starts a run of `bomber` at the tile; false (nothing changed) when it already runs one, is
  // dead, cannot move or the tile is off the map.
  bool startBombingRun(Entity& bomber, int targetGridX, int targetGridY);

 private:
  void onStart(const EventPayload& p);
  void drop(Entity& e);
  void fly(Entity& e);
  void finish(Entity& e);

  SimContext& ctx_;
  std::optional<ListenerHandle> listener_;
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
