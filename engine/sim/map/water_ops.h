// Water operations on a map's height data: water bodies share one surface level, and the
// drawn water bed gets a depth per lattice corner.
#pragma once

#include <optional>
#include <vector>

namespace korvath::sim {

class TileMap;

struct WaterNormalizeResult {
  int components = 0;    // water bodies visited
  int changedTiles = 0;  // tiles whose level was lowered
  int clearedRamps = 0;  // ramp flags removed from water tiles
};

// Every four-connected body of water tiles (WATER, OIL, SHALLOW_WATER), in row-major order of
// its first tile, is set to the lowest level found in it (with a cliff grid, which is kept even
// if every level becomes 0) and loses its ramp flags (with or without a cliff grid; the ramp
// mask is dropped when no ramp remains).
WaterNormalizeResult normalizeWaterSurfaceLevels(TileMap& map);

// Depth of the water bed in pixels at each of the (width + 1) * (height + 1) corners; nullopt
// for a map without water or lava tiles.
std::optional<std::vector<double>> computeBedDepth(const TileMap& map);

// Stores the bed in the map (and so its drawing heights), or none without a cliff grid.
void applyWaterBed(TileMap& map, const std::optional<std::vector<double>>& bed);

}  // namespace korvath::sim
