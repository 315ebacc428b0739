// Bridge locations derived from the terrain, for maps whose file carries no bridge records:
// one bridge on every narrow land or shallow crossing that joins two large land regions across
// water.
#pragma once

#include <vector>

#include "sim/map/tile_map.h"

namespace korvath::sim {

inline constexpr int BRIDGE_MIN_LENGTH = 7;
inline constexpr int BRIDGE_LENGTH_VARIANTS = 3;

// Sorted by y, then x.
std::vector<TilePoint> deriveBridgeLocations(const TileMap& map);

}  // namespace korvath::sim
