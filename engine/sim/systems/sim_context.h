// SimContext: what the rule systems of one match reach besides their world — the terrain, the
// navigation grid and its caches, the three occupancy maps, the spatial grid, the corruption
// layer and the players.
//
// It only refers to them; the match owns them and fills one SimContext before it registers its
// systems. Tests build one over a small hand-made map. Systems must not keep pointers into it
// past the match's teardown.
#pragma once

#include <vector>

#include "sim/core/entity.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/map/corruption_map.h"
#include "sim/map/tile_map.h"
#include "sim/nav/approach_planner.h"
#include "sim/nav/movement.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"
#include "sim/nav/spatial_grid.h"

namespace korvath::sim {

class FogOfWar;

struct SimContext {
  World* world = nullptr;
  TileMap* tileMap = nullptr;
  NavGrid* nav = nullptr;
  NavWorld* navWorld = nullptr;
  ApproachPlanner* approach = nullptr;
  OccupancyMap* groundOccupancy = nullptr;
  OccupancyMap* navalOccupancy = nullptr;
  OccupancyMap* flyingOccupancy = nullptr;
  SpatialGrid* spatial = nullptr;
  std::vector<Player>* players = nullptr;
  // The faction corruption layer (none in small test worlds: its placement rules are then off).
  CorruptionMap* corruption = nullptr;
  // The fog shown at this machine (its viewer's view; none in small test worlds). Rules may
  // chart it for the viewer but never decide anything from it: it differs between peers.
  FogOfWar* fog = nullptr;
  // The player at this machine's controls (-1: a spectator); commands without a playerId act for it.
  int localPlayerId = 0;
  // In a lockstep match commands go to the turn layer instead of being executed at once.
  bool multiplayer = false;
  // The host of a multiplayer match (the only one who may eliminate a player).
  int hostPlayerId = 0;

  Player* player(int id) const { return players ? getPlayerById(*players, id) : nullptr; }
  // The occupancy map a unit of this movement type stands in.
  OccupancyMap& occupancyFor(MoveType t) const {
    if (t == MoveType::FLYING) return *flyingOccupancy;
    if (t == MoveType::NAVAL || t == MoveType::TRANSPORT) return *navalOccupancy;
    return *groundOccupancy;
  }
};

}  // namespace korvath::sim
