// Where a building may be placed: the placement rules of construction, in their fixed order.
//
// The build command, the placement preview and the computer players all ask here, so that a
// foundation is placed only where every one of them would have allowed it. placementRefusal names
// the first rule that refuses; canPlaceBuildingByType is that answer as a yes or no.
//
// The order: (1) with the explored flag, every footprint tile explored by the local viewer;
// (2) inside the player's buildable regions; (3) an unknown building type takes the plain rule
// alone; (4) the obelisk cap, maxCount and the per-town-hall limit (foundations count), and with
// the tunnel-cap flag the map's tunnel cap; (5) no unit of another player or critter on the
// footprint, no gold within 5 tiles of a town hall, no oil within 5 tiles of a refinery, the
// faction rules, and a land footprint on one height level; (6) the terrain of quarries, lumber
// groves, water, coastal buildings and torches; (7) the free perimeter of farms, walls, towers and
// paths for players other than player 0; (8) the plain rule: buildable, walkable, not coastal land
// with no building on it.
//
// Promises: read-only and deterministic (tiles row by row, buildings in ascending id); a footprint
// that leaves the map is refused before anything is read.
#pragma once

#include <string_view>

#include "sim/systems/sim_context.h"

namespace korvath::sim {

class FogOfWar;

// A town hall keeps this far from gold, a refinery from oil (tiles around the footprint).
inline constexpr int RESOURCE_KEEP_OFF_TILES = 5;
// The obelisk cap counts at most this many completed town halls, each worth 6 obelisks (9 with
// the research below).
inline constexpr int OBELISK_CAP_TOWN_HALLS = 3;
inline constexpr int OBELISKS_PER_TOWN_HALL = 6;
inline constexpr int OBELISKS_PER_TOWN_HALL_AMBITIOUS = 9;
inline constexpr std::string_view OBELISK_CAP_UPGRADE = "lizardmen_monumental_ambition";

enum class PlacementRefusal : unsigned char {
  NONE,                 // placeable
  OUTSIDE_MAP,          // a footprint tile outside the map, or an empty footprint
  NOT_EXPLORED,         // 1
  OUTSIDE_REGIONS,      // 2
  OBELISK_CAP,          // 4
  COUNT_LIMIT,          // 4: maxCount or buildLimitPerTownHall
  TUNNEL_CAP,           // 4
  UNIT_IN_THE_WAY,      // 5: another player's unit or a critter
  GOLD_NEAR_TOWN_HALL,  // 5
  OIL_NEAR_REFINERY,    // 5
  FOREIGN_CORRUPTION,   // 5: faction rule
  NEEDS_CORRUPTION,     // 5: faction rule
  NEEDS_ENERGY_FIELD,   // 5: faction rule
  PATH_DETACHED,        // 5: faction rule (ratmen paths)
  UNEVEN_GROUND,        // 5
  OVERLAP,              // 6-8: another building or foundation on the footprint
  TERRAIN,              // 6-8: a tile of the wrong kind for this building
  PERIMETER,            // 6-7: the ring around the footprint is not free
};
std::string_view placementRefusalName(PlacementRefusal refusal);

struct PlacementFlags {
  // Count the player's tunnel entrances against the map's tunnel cap.
  bool checkTunnelCap = false;
  // Local placement preview only: every footprint tile must be explored in this viewer's fog.
  const FogOfWar* requireExploredBy = nullptr;
};

PlacementRefusal placementRefusal(const SimContext& ctx, int x, int y, int w, int h, std::string_view buildingTypeId,
                                  int playerId, const PlacementFlags& flags = {});

inline bool canPlaceBuildingByType(const SimContext& ctx, int x, int y, int w, int h,
                                   std::string_view buildingTypeId, int playerId, const PlacementFlags& flags = {}) {
  return placementRefusal(ctx, x, y, w, h, buildingTypeId, playerId, flags) == PlacementRefusal::NONE;
}

// Obelisks a player may own: min(completed town halls, 3) x 6, or x 9 with monumental ambition.
int getObeliskCap(int completedTownHalls, bool monumentalAmbition);

// The tunnel entrances a map allows by its width: up to 96 tiles small (1), up to 128 medium (2),
// up to 164 large (3), else huge (4).
int tunnelCapForMapWidth(int width);

}  // namespace korvath::sim
