/*
 * Keeps one occupant id per tile in a row-major array, where 0 means empty. The area calls walk
 * their rectangle and pass each tile to a single-tile call, so writes hanging over the map edge
 * are dropped tile by tile. Occupying replaces whatever id was there, while vacating clears a tile
 * only if it still holds the given id.
 */
#include "sim/nav/occupancy_map.h"

#include <algorithm>

namespace korvath::sim {

// Negative sizes count as 0, and widening before the multiplication avoids int overflow.
OccupancyMap::OccupancyMap(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)), cells_(static_cast<std::size_t>(width_) * height_, 0) {}

void OccupancyMap::occupy(int x, int y, std::uint32_t id) {
  if (inBounds(x, y)) cells_[y * width_ + x] = id;
}

void OccupancyMap::vacate(int x, int y, std::uint32_t id) {
  // A unit leaving late must not erase the one that has since taken its tile.
  if (inBounds(x, y) && cells_[y * width_ + x] == id) cells_[y * width_ + x] = 0;
}

void OccupancyMap::occupyArea(int x, int y, int w, int h, std::uint32_t id) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) occupy(xx, yy, id);
}

void OccupancyMap::occupyAreaIfEmpty(int x, int y, int w, int h, std::uint32_t id) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      const std::uint32_t o = getOccupant(xx, yy);
      if (o == 0 || o == id) occupy(xx, yy, id);
    }
}

void OccupancyMap::vacateArea(int x, int y, int w, int h, std::uint32_t id) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) vacate(xx, yy, id);
}

bool OccupancyMap::isAreaOccupiedByOther(int x, int y, int w, int h, std::uint32_t id) const {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (isOccupiedByOther(xx, yy, id)) return true;
  return false;
}

bool OccupancyMap::hasUnitInArea(int x, int y, int w, int h) const {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (hasUnit(xx, yy)) return true;
  return false;
}

void OccupancyMap::clear() { std::fill(cells_.begin(), cells_.end(), 0); }

}  // namespace korvath::sim
