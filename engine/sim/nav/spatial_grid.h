// SpatialGrid: a coarse bucket index of entity ids for radius and rectangle queries.
//
// Positions are tile coordinates (fractions allowed). Query results are candidate lists sorted by
// ascending id; callers test exact distances themselves. Entities at negative or non-finite
// coordinates (parked inside a building or a transport) are refused by `insert` and dropped by
// `update`, so they never land in a cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvath::sim {

inline constexpr int SPATIAL_CELL_SIZE = 8;

class SpatialGrid {
 public:
  SpatialGrid(int width, int height, int cellSize = SPATIAL_CELL_SIZE);

  int cellSize() const { return cellSize_; }
  int gridWidth() const { return gridWidth_; }
  int gridHeight() const { return gridHeight_; }

  // False (and nothing stored) for a parked position.
  bool insert(std::uint32_t id, double x, double y);
  void remove(std::uint32_t id);
  void update(std::uint32_t id, double x, double y);
  std::vector<std::uint32_t> queryRadius(double x, double y, double r) const;
  void queryRadiusInto(std::vector<std::uint32_t>& out, double x, double y, double r) const;
  std::vector<std::uint32_t> queryRect(double x0, double y0, double x1, double y1) const;
  void queryRectInto(std::vector<std::uint32_t>& out, double x0, double y0, double x1, double y1) const;
  void clear();
  std::size_t size() const { return cellOf_.size(); }
  bool has(std::uint32_t id) const { return cellOf_.count(id) != 0; }

 private:
  int cellIndex(double x, double y) const;
  void removeFromCell(int cell, std::uint32_t id);

  int cellSize_;
  int gridWidth_;
  int gridHeight_;
  std::vector<std::vector<std::uint32_t>> cells_;
  std::unordered_map<std::uint32_t, int> cellOf_;  // looked up only, never iterated
  mutable std::vector<std::uint32_t> sortScratch_;  // the second buffer of a query's sort
};

}  // namespace korvath::sim
