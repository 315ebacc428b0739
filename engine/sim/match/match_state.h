// MatchState: the pieces of a running match that the entity factories and the start content
// work on — the world, the terrain and its navigation structures, the players and the map size.
//
// It only refers to them; the match (Game) owns them. Tests build one over a small hand-made map.
#pragma once

#include <string>
#include <vector>

#include "sim/core/entity_id.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/occupancy_map.h"
#include "sim/nav/spatial_grid.h"

namespace korvath::sim {

// Which building covers each tile (0 = none), row-major; kept by the building factory so that
// placement can tell a farm from a barracks next to a footprint.
class BuildingGrid {
 public:
  BuildingGrid(int width, int height) : width_(width), height_(height), cells_(static_cast<std::size_t>(width) * height, 0) {}
  EntityId at(int x, int y) const { return inBounds(x, y) ? cells_[static_cast<std::size_t>(y * width_ + x)] : 0; }
  void mark(int x, int y, int w, int h, EntityId id) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (inBounds(xx, yy)) cells_[static_cast<std::size_t>(yy * width_ + xx)] = id;
  }
  // Clears only the tiles that still name `id`.
  void clear(int x, int y, int w, int h, EntityId id) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (inBounds(xx, yy) && cells_[static_cast<std::size_t>(yy * width_ + xx)] == id)
          cells_[static_cast<std::size_t>(yy * width_ + xx)] = 0;
  }

 private:
  bool inBounds(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  int width_;
  int height_;
  std::vector<EntityId> cells_;
};

struct MatchState {
  World& world;
  TileMap& map;
  NavGrid& nav;
  OccupancyMap& groundOccupancy;
  OccupancyMap& navalOccupancy;
  OccupancyMap& flyingOccupancy;
  SpatialGrid& spatial;
  BuildingGrid& buildings;
  std::vector<Player>& players;
  // "small", "medium", "large" or "huge": the population cap.
  std::string mapSize = "medium";

  Player* player(int id) { return getPlayerById(players, id); }
};

}  // namespace korvath::sim
