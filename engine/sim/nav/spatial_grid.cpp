/*
 * Buckets entity ids into square cells so that an area query reads a few lists instead of every
 * entity. Each tracked id sits in exactly one cell list, and cellOf_ remembers which, so moves and
 * removals go straight to that list; the two must change together. Positions themselves are not
 * stored. Queries gather whole cells and sort the ids, so the answer doesn't depend on the order
 * of earlier inserts and moves.
 */
#include "sim/nav/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace korvath::sim {

namespace {
// Only negative or non-finite positions count as parked; one past the far edge is kept and lands
// in the last row or column.
bool parked(double x, double y) { return !std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0; }

int clampCell(double v, int cellSize, int count) {
  const double t = std::trunc(v / cellSize);
  // The negated test also catches NaN, and both range checks run on the double because casting an
  // out-of-range value to int is undefined.
  if (!(t >= 0)) return 0;
  if (t >= count - 1) return count - 1;
  return static_cast<int>(t);
}
}  // namespace

SpatialGrid::SpatialGrid(int width, int height, int cellSize) : cellSize_(cellSize < 1 ? 1 : cellSize) {
  // Rounds up so a partial cell at the edge still counts: width 100 with cells of 16 gives 115 /
  // 16 = 7.
  gridWidth_ = std::max(1, (std::max(0, width) + cellSize_ - 1) / cellSize_);
  gridHeight_ = std::max(1, (std::max(0, height) + cellSize_ - 1) / cellSize_);
  cells_.resize(static_cast<std::size_t>(gridWidth_) * gridHeight_);
}

int SpatialGrid::cellIndex(double x, double y) const {
  return clampCell(y, cellSize_, gridHeight_) * gridWidth_ + clampCell(x, cellSize_, gridWidth_);
}

void SpatialGrid::removeFromCell(int cell, std::uint32_t id) {
  auto& v = cells_[cell];
  auto it = std::find(v.begin(), v.end(), id);
  // Overwriting with the last id avoids shifting the list but scrambles its order, which sortIds
  // makes harmless.
  if (it != v.end()) {
    *it = v.back();
    v.pop_back();
  }
}

bool SpatialGrid::insert(std::uint32_t id, double x, double y) {
  if (parked(x, y)) return false;
  auto it = cellOf_.find(id);
  if (it != cellOf_.end()) {
    update(id, x, y);
    return true;
  }
  const int c = cellIndex(x, y);
  cells_[c].push_back(id);
  cellOf_.emplace(id, c);
  return true;
}

void SpatialGrid::remove(std::uint32_t id) {
  auto it = cellOf_.find(id);
  if (it == cellOf_.end()) return;
  removeFromCell(it->second, id);
  cellOf_.erase(it);
}

void SpatialGrid::update(std::uint32_t id, double x, double y) {
  auto it = cellOf_.find(id);
  if (it == cellOf_.end()) return;
  if (parked(x, y)) {
    remove(id);
    return;
  }
  const int c = cellIndex(x, y);
  if (c == it->second) return;
  removeFromCell(it->second, id);
  cells_[c].push_back(id);
  it->second = c;
}

namespace {
// Ascending order. An id sits in one cell only, so the ids are distinct and every sort orders
// them alike; this one needs no memory beyond the kept second buffer (a stable sort takes a
// temporary buffer from the heap on every call): insertion for short lists, else a radix sort
// by bytes up to the largest id's highest byte.
void sortIds(std::vector<std::uint32_t>& v, std::vector<std::uint32_t>& scratch) {
  const std::size_t n = v.size();
  if (n <= 32) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint32_t x = v[i];
      std::size_t j = i;
      for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
      v[j] = x;
    }
    return;
  }
  std::uint32_t largest = 0;
  for (std::uint32_t x : v) largest = x > largest ? x : largest;
  if (scratch.size() < n) scratch.resize(n);
  std::uint32_t* from = v.data();
  std::uint32_t* to = scratch.data();
  for (int shift = 0; shift < 32 && (largest >> shift) != 0; shift += 8) {
    // Counts go one slot up, so after the running sum start[d] is the first output position for
    // byte d.
    std::size_t start[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++start[((from[i] >> shift) & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    for (std::size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // After an odd number of passes the result lies in scratch: a largest id of 70000 takes three
  // passes, so it is copied back.
  if (from != v.data()) std::copy(from, from + n, v.data());
}
}  // namespace

// No id is tested against the rectangle itself: with cells of 16, x from 20 to 40 returns
// everything filed in columns 1 and 2, so ids from 16 up to 48.
void SpatialGrid::queryRectInto(std::vector<std::uint32_t>& out, double x0, double y0, double x1, double y1) const {
  out.clear();
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const int cx0 = clampCell(std::min(x0, x1), cellSize_, gridWidth_);
  const int cx1 = clampCell(std::max(x0, x1), cellSize_, gridWidth_);
  const int cy0 = clampCell(std::min(y0, y1), cellSize_, gridHeight_);
  const int cy1 = clampCell(std::max(y0, y1), cellSize_, gridHeight_);
  for (int cy = cy0; cy <= cy1; ++cy)
    for (int cx = cx0; cx <= cx1; ++cx) {
      const auto& v = cells_[cy * gridWidth_ + cx];
      out.insert(out.end(), v.begin(), v.end());
    }
  sortIds(out, sortScratch_);
}

void SpatialGrid::queryRadiusInto(std::vector<std::uint32_t>& out, double x, double y, double r) const {
  queryRectInto(out, x - r, y - r, x + r, y + r);
}

std::vector<std::uint32_t> SpatialGrid::queryRadius(double x, double y, double r) const {
  std::vector<std::uint32_t> out;
  queryRadiusInto(out, x, y, r);
  return out;
}

std::vector<std::uint32_t> SpatialGrid::queryRect(double x0, double y0, double x1, double y1) const {
  std::vector<std::uint32_t> out;
  queryRectInto(out, x0, y0, x1, y1);
  return out;
}

void SpatialGrid::clear() {
  for (auto& c : cells_) c.clear();
  cellOf_.clear();
}

}  // namespace korvath::sim
