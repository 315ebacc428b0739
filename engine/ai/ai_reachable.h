// ReachableTiles: which tiles a computer player can reach on foot from a point.
//
// The walkable tiles of a tile map are labelled into 8-connected components once per terrain
// version (`ReachableTilesCache`); `forOrigin(x, y)` keeps the components that touch the 3 x 3
// tiles around the origin, and `has(x, y)` answers whether a tile belongs to one of them. The
// origin tile itself always belongs when any component was kept, so a building's own tile counts
// as reachable from it. `ReachableTiles::EMPTY` holds nothing.
//
// Deterministic: labels are given in row-major order of the first tile of each component.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/map/tile_map.h"

namespace korvath::ai {

// The labelling of one terrain version: 0 for tiles that cannot be walked, else 1 + component.
struct TileComponents {
  int width = 0;
  int height = 0;
  std::int64_t version = -1;
  std::vector<std::int32_t> label;
  std::vector<std::int32_t> size;  // tiles per component, indexed by label - 1

  static TileComponents build(const sim::TileMap& map);
  int at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? label[static_cast<std::size_t>(y) * width + x] : 0;
  }
};

class ReachableTiles {
 public:
  static const ReachableTiles EMPTY;

  ReachableTiles() = default;
  ReachableTiles(std::shared_ptr<const TileComponents> labels, int originX, int originY);

  bool has(int x, int y) const;
  bool empty() const { return kept_.empty(); }
  // The number of tiles in the kept components.
  int tileCount() const;

 private:
  std::shared_ptr<const TileComponents> labels_;
  std::vector<std::int32_t> kept_;  // ascending
  int originX_ = -1, originY_ = -1;
};

// The labelling of one tile map, rebuilt when its size or terrain version changes.
class ReachableTilesCache {
 public:
  ReachableTiles forOrigin(const sim::TileMap& map, int x, int y);
  const TileComponents& labels(const sim::TileMap& map);
  std::int64_t rebuilds() const { return rebuilds_; }

 private:
  std::shared_ptr<const TileComponents> labels_;
  std::int64_t rebuilds_ = 0;
};

}  // namespace korvath::ai
