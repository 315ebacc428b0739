// OccupancyMap: which unit stands on which tile, one entity id per tile (0 = free).
//
// The match holds three (ground, naval, flying). Reads outside the map answer 0 / false and
// writes outside the map are ignored, so a footprint hanging over the edge or a unit parked far
// outside the map never indexes the grid.
#pragma once

#include <cstdint>
#include <vector>

namespace korvath::sim {

class OccupancyMap {
 public:
  OccupancyMap(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  void occupy(int x, int y, std::uint32_t id);
  void vacate(int x, int y, std::uint32_t id);
  bool hasUnit(int x, int y) const { return getOccupant(x, y) != 0; }
  bool isOccupiedByOther(int x, int y, std::uint32_t id) const {
    const std::uint32_t o = getOccupant(x, y);
    return o != 0 && o != id;
  }
  std::uint32_t getOccupant(int x, int y) const { return inBounds(x, y) ? cells_[y * width_ + x] : 0; }
  void occupyArea(int x, int y, int w, int h, std::uint32_t id);
  void occupyAreaIfEmpty(int x, int y, int w, int h, std::uint32_t id);
  void vacateArea(int x, int y, int w, int h, std::uint32_t id);
  bool isAreaOccupiedByOther(int x, int y, int w, int h, std::uint32_t id) const;
  bool hasUnitInArea(int x, int y, int w, int h) const;
  void clear();
  // The occupant per tile, row-major (0 = none), for inner loops.
  const std::uint32_t* cells() const { return cells_.data(); }

 private:
  bool inBounds(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  int width_;
  int height_;
  std::vector<std::uint32_t> cells_;
};

}  // namespace korvath::sim
