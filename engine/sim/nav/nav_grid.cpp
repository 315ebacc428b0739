/*
 * Holds per-tile values for what may be walked, sailed, built on or seen through, copied from the
 * tile map and then changed as structures and terrain come and go. Single-tile changes of
 * passability go through bump, which raises version_ and records the place, so a reader that
 * remembers a version can ask passabilityRegionsSince what changed. Land regions are numbered
 * again only when asked for after componentsStale_ was set. The grid keeps a pointer to the map,
 * so the map must outlive it.
 */
#include "sim/nav/nav_grid.h"

#include <algorithm>
#include <cstdlib>

#include "sim/map/tile_map.h"

namespace korvath::sim {

NavGrid::NavGrid(const TileMap& map) : map_(&map), width_(std::max(0, map.width())), height_(std::max(0, map.height())) {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  walkable_.assign(n, 0);
  water_.assign(n, 0);
  landBuildable_.assign(n, 0);
  sight_.assign(n, 0);
  shoreline_.assign(n, 0);
  structure_.assign(n, 0);
  trees_.assign(n, 0);
  speed_.assign(n, 1.0);
  corruption_.assign(n, 1.0);
  speedOwner_.assign(n, -1);
  corruptionOwner_.assign(n, -1);
  landComponent_.assign(n, 0);
  landmassComponent_.assign(n, 0);
  cellsW_ = (width_ + DIRTY_REGION_QUANTUM - 1) / DIRTY_REGION_QUANTUM;
  cellsH_ = (height_ + DIRTY_REGION_QUANTUM - 1) / DIRTY_REGION_QUANTUM;
  cellRegion_.assign(static_cast<std::size_t>(cellsW_) * cellsH_, 0);
  dungeon_ = !map.dungeonLayout.is_null();
  initFromMap();
}

bool NavGrid::shorelineFromMap(int x, int y) const {
  if (dungeon_ || !map_->isLandBuildable(x, y)) return false;
  // One deep neighbour is needed and one shallow neighbour rules the tile out, so finding deep
  // water cannot end the scan early.
  bool deep = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      if (map_->isShallowWater(x + dx, y + dy)) return false;
      if (map_->isDeepWater(x + dx, y + dy)) deep = true;
    }
  return deep;
}

void NavGrid::initFromMap() {
  readHeights();
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const int i = index(x, y);
      shoreline_[i] = shorelineFromMap(x, y);
      // A shoreline tile is closed to ground units even where the terrain can be walked, so the
      // shoreline must be known first.
      walkable_[i] = map_->isWalkable(x, y) && !shoreline_[i];
      water_[i] = map_->isWaterTile(x, y);
      landBuildable_[i] = map_->isLandBuildable(x, y);
      sight_[i] = map_->blocksLineOfSight(x, y);
      trees_[i] = map_->getTile(x, y) == static_cast<int>(Terrain::TREES);
    }
  componentsStale_ = true;
}

void NavGrid::readHeights() {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  // A level grid counts only when it has one entry for every tile; n > 0 keeps an empty map from
  // matching an empty grid. A ramp mask of another size is dropped, and then only steps between
  // equal levels are legal.
  hasCliffs_ = n > 0 && map_->cliffLevelGrid().size() == n;
  if (hasCliffs_) {
    levels_ = map_->cliffLevelGrid();
    ramps_ = map_->rampMaskGrid().size() == n ? map_->rampMaskGrid() : std::vector<std::uint8_t>();
    stepBits_.assign(n, 0);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) computeStepBits(x, y);
  } else {
    levels_.clear();
    ramps_.clear();
    stepBits_.clear();
  }
}

// Bit d answers the move to neighbour d. Neighbours beyond the edge are clamped onto the map, so a
// set bit does not prove that the target exists: at x = 0 the move straight left compares the tile
// with itself.
void NavGrid::computeStepBits(int x, int y) {
  std::uint8_t bits = 0;
  for (int d = 0; d < 8; ++d)
    if (canStepLevel(x, y, x + NEIGHBOUR_DX[d], y + NEIGHBOUR_DY[d])) bits = static_cast<std::uint8_t>(bits | (1u << d));
  stepBits_[index(x, y)] = bits;
}

// Writes 1 or 0 for count tiles of one row. Nothing is range-checked: x, y and x + count - 1 must
// lie on the map, or the reads run into the next row or off the arrays.
void NavGrid::tilePassesRow(MoveType t, int x, int y, int count, std::uint8_t* out) const {
  const std::size_t i0 = static_cast<std::size_t>(index(x, y));
  switch (t) {
    case MoveType::LAND:
    case MoveType::JETPACK:
      for (int k = 0; k < count; ++k) out[k] = walkable_[i0 + k] != 0;
      return;
    case MoveType::LAND_FOREST:
      for (int k = 0; k < count; ++k) out[k] = (walkable_[i0 + k] | trees_[i0 + k]) != 0;
      return;
    case MoveType::NAVAL:
      for (int k = 0; k < count; ++k) out[k] = water_[i0 + k] != 0;
      return;
    case MoveType::TRANSPORT:
      for (int k = 0; k < count; ++k) out[k] = (water_[i0 + k] | shoreline_[i0 + k]) != 0;
      return;
    case MoveType::FLYING:
      for (int k = 0; k < count; ++k) out[k] = 1;
      return;
  }
  for (int k = 0; k < count; ++k) out[k] = 0;
}

// --- area tests ---

bool NavGrid::isAreaClear(int x, int y, int w, int h) const {
  // A footprint with w or h below 1 covers no tile and counts as clear; the three tests after this
  // one behave alike.
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (!isWalkable(xx, yy)) return false;
  return true;
}
bool NavGrid::isWaterAreaClear(int x, int y, int w, int h) const {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (!isWaterWalkable(xx, yy)) return false;
  return true;
}
bool NavGrid::isTransportAreaClear(int x, int y, int w, int h) const {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (!isTransportWalkable(xx, yy)) return false;
  return true;
}
bool NavGrid::isLandAreaClear(int x, int y, int w, int h) const {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (!isLandBuildable(xx, yy)) return false;
  return true;
}
bool NavGrid::isShallowWaterArea(int x, int y, int w, int h) const { return map_->isShallowWaterArea(x, y, w, h); }

// Walks a Bresenham line and leaves out both end tiles, so equal or touching tiles are never
// blocked. From (0, 0) to (2, 1), err starts at 1: the first turn moves to (1, 0), which is
// tested; the second moves on both axes to the end and stops.
bool NavGrid::lineBlocked(int x0, int y0, int x1, int y1) const {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy;
  int x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    const int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
    if (x == x1 && y == y1) break;
    if (isSightBlocked(x, y)) return true;
  }
  return false;
}

// --- regions ---

// Both numberings flood four-neighbours in the order (1, 0), (-1, 0), (0, 1), (0, -1) from the
// first unnumbered tile in row-major order, on a copy of the map framed by unwalkable tiles (so a
// neighbour is an index step); ids are copied out at the end. The land regions also need a legal
// level step; the landmasses ignore heights.
void NavGrid::computeComponents() const {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  // The frame adds a column on each side and a row above and below. At width 5, P is 7 and tile
  // (0, 0) sits at index 8, with frame tiles at 7 and 1 as its left and upper neighbours.
  const int P = width_ + 2;
  const std::size_t pn = static_cast<std::size_t>(P) * (height_ + 2);
  std::vector<std::uint8_t> free(pn), bits;
  std::vector<std::uint16_t> comp(pn);
  std::vector<int> stack;
  const int OFFSET[4] = {1, -1, P, -P};
  static constexpr int BIT[4] = {4, 3, 6, 1};  // the step-bit numbers of those four moves
  for (int pass = 0; pass < 2; ++pass) {
    const bool heights = pass == 0 && hasCliffs_;
    auto& out = pass == 0 ? landComponent_ : landmassComponent_;
    if (pass == 1 && !hasCliffs_) {
      landmassComponent_ = landComponent_;
      break;
    }
    std::fill(free.begin(), free.end(), 0);
    std::fill(comp.begin(), comp.end(), 0);
    if (heights) bits.assign(pn, 0);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const std::size_t pi = static_cast<std::size_t>(y + 1) * P + x + 1;
        // This array doubles as the not-yet-visited mark and is used up by the flood, so it is
        // filled again for the second pass.
        free[pi] = walkable_[index(x, y)];
        if (heights) bits[pi] = stepBits_[index(x, y)];
      }
    int next = 1;
    for (int y = 0; y < height_ && next <= MAX_LAND_COMPONENTS; ++y)
      for (int x = 0; x < width_; ++x) {
        const int s0 = (y + 1) * P + x + 1;
        if (!free[s0]) continue;
        if (next > MAX_LAND_COMPONENTS) break;  // later tiles keep 0
        const auto id = static_cast<std::uint16_t>(next++);
        // Tiles are marked when pushed, not when popped, so none enters the stack twice.
        comp[s0] = id;
        free[s0] = 0;
        stack.assign(1, s0);
        while (!stack.empty()) {
          const int pi = stack.back();
          stack.pop_back();
          for (int k = 0; k < 4; ++k) {
            const int q = pi + OFFSET[k];
            if (!free[q] || (heights && !((bits[pi] >> BIT[k]) & 1))) continue;
            comp[q] = id;
            free[q] = 0;
            stack.push_back(q);
          }
        }
      }
    out.assign(n, 0);
    for (int y = 0; y < height_; ++y)
      std::copy(comp.begin() + (y + 1) * P + 1, comp.begin() + (y + 1) * P + 1 + width_,
                out.begin() + static_cast<std::ptrdiff_t>(y) * width_);
  }
  componentsStale_ = false;
}

void NavGrid::refreshComponents() const {
  if (componentsStale_) computeComponents();
}

int NavGrid::getLandComponent(int x, int y) const {
  if (!inBounds(x, y)) return 0;
  refreshComponents();
  return landComponent_[index(x, y)];
}
bool NavGrid::isSameLandComponent(int x1, int y1, int x2, int y2) const {
  const int a = getLandComponent(x1, y1), b = getLandComponent(x2, y2);
  return a != 0 && a == b;
}
int NavGrid::getLandmassComponent(int x, int y) const {
  if (!inBounds(x, y)) return 0;
  refreshComponents();
  return landmassComponent_[index(x, y)];
}
bool NavGrid::isSameLandmass(int x1, int y1, int x2, int y2) const {
  const int a = getLandmassComponent(x1, y1), b = getLandmassComponent(x2, y2);
  return a != 0 && a == b;
}

// --- heights ---

int NavGrid::cliffLevelAt(int x, int y) const {
  if (!hasCliffs_ || width_ == 0 || height_ == 0) return 0;
  return levels_[index(std::clamp(x, 0, width_ - 1), std::clamp(y, 0, height_ - 1))];
}

bool NavGrid::canStepLevel(int x1, int y1, int x2, int y2) const {
  if (!hasCliffs_) return true;
  const int a = index(std::clamp(x1, 0, width_ - 1), std::clamp(y1, 0, height_ - 1));
  const int b = index(std::clamp(x2, 0, width_ - 1), std::clamp(y2, 0, height_ - 1));
  const int la = levels_[a], lb = levels_[b];
  // Equal levels always connect; levels one apart need a ramp on both tiles, and levels two apart
  // never connect. The answer is the same in either direction.
  if (la == lb) return true;
  return std::abs(la - lb) == 1 && !ramps_.empty() && ramps_[a] && ramps_[b];
}

bool NavGrid::canStepLevelArea(int x1, int y1, int x2, int y2, int w, int h) const {
  if (!hasCliffs_) return true;
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx)
      if (!canStepLevel(x1 + dx, y1 + dy, x2 + dx, y2 + dy)) return false;
  return true;
}

std::uint8_t NavGrid::stepMask(int x, int y, int w, int h) const {
  if (!hasCliffs_) return 0xFF;
  // ANDing the tiles' bits keeps bit d only if that move is legal for every covered tile, the same
  // question canStepLevelArea answers for one move. 0xFF and 0xFE give 0xFE, so neighbour 0 is
  // closed to the whole footprint.
  if (w >= 1 && h >= 1 && x >= 0 && y >= 0 && x + w <= width_ && y + h <= height_) {
    std::uint8_t bits = 0xFF;
    for (int yy = y; yy < y + h; ++yy) {
      const std::uint8_t* row = stepBits_.data() + static_cast<std::size_t>(yy) * width_;
      for (int xx = x; xx < x + w; ++xx) bits &= row[xx];
    }
    return bits;
  }
  // A footprint reaching outside the map: the clamped answers, one by one.
  std::uint8_t bits = 0;
  for (int d = 0; d < 8; ++d)
    if (canStepLevelArea(x, y, x + NEIGHBOUR_DX[d], y + NEIGHBOUR_DY[d], w, h)) bits = static_cast<std::uint8_t>(bits | (1u << d));
  return bits;
}

std::optional<HeightArrays> NavGrid::heightArrays() const {
  if (!hasCliffs_) return std::nullopt;
  // The result points at the grid's own arrays, so it follows later height changes and must not
  // outlive the grid. The ramp array may be empty.
  return HeightArrays{&levels_, &ramps_};
}

// --- versions ---

void NavGrid::recordDirty(int x, int y) {
  const int cell = (y / DIRTY_REGION_QUANTUM) * cellsW_ + x / DIRTY_REGION_QUANTUM;
  // cellRegion_ holds a region's index plus one, 0 for none. A second change in a cell widens its
  // rectangle and renews its version, so a reader may be told of tiles that did not change, but
  // does not miss one that did.
  if (cellRegion_[cell] != 0) {
    DirtyRegion& r = regions_[cellRegion_[cell] - 1];
    r.x0 = std::min(r.x0, x);
    r.y0 = std::min(r.y0, y);
    r.x1 = std::max(r.x1, x);
    r.y1 = std::max(r.y1, y);
    r.v = version_;
    return;
  }
  if (static_cast<int>(regions_.size()) >= MAX_DIRTY_REGIONS) {
    regions_.clear();
    std::fill(cellRegion_.begin(), cellRegion_.end(), 0);
    // The change at hand is still recorded below, so the horizon stops one short of version_. At
    // version 50 it becomes 49: a reader at 49 gets the new rectangle, one at 48 gets no answer.
    dirtyHorizon_ = version_ - 1;
  }
  regions_.push_back(DirtyRegion{version_, x, y, x, y});
  cellRegion_[cell] = static_cast<int>(regions_.size());
}

void NavGrid::recordDirtyAll() {
  regions_.clear();
  std::fill(cellRegion_.begin(), cellRegion_.end(), 0);
  // Callers raise version_ first; readers at any older version then get none and must take the
  // whole grid as changed.
  dirtyHorizon_ = version_;
}

void NavGrid::bump(int x, int y) {
  ++version_;
  recordDirty(x, y);
}

std::optional<std::vector<DirtyRect>> NavGrid::passabilityRegionsSince(std::int64_t v) const {
  // An empty list means nothing changed since v; none means that the record no longer reaches back
  // that far.
  if (v >= version_) return std::vector<DirtyRect>();
  if (v < dirtyHorizon_) return std::nullopt;
  std::vector<DirtyRect> out;
  for (const auto& r : regions_)
    if (r.v > v) out.push_back(DirtyRect{r.x0, r.y0, r.x1, r.y1});
  return out;
}

// --- changes ---

void NavGrid::setWalkable(int x, int y, bool on) {
  if (!inBounds(x, y)) return;
  const int i = index(x, y);
  // A tile under a structure cannot be opened here; closing it is still allowed.
  if (on && structure_[i]) return;
  if (static_cast<bool>(walkable_[i]) != on) {
    walkable_[i] = on;
    // Closing a tile can only split a region, so the ids are then left as they are: tiles parted
    // since the last count may still share an id.
    if (on) componentsStale_ = true;
    bump(x, y);
  }
  landBuildable_[i] = on && map_->isLandBuildable(x, y);
}

void NavGrid::setWaterWalkable(int x, int y, bool on) {
  if (!inBounds(x, y)) return;
  const int i = index(x, y);
  if (on && structure_[i]) return;
  if (static_cast<bool>(water_[i]) != on) {
    water_[i] = on;
    bump(x, y);
  }
}

void NavGrid::setSightBlocked(int x, int y, bool on) {
  if (inBounds(x, y)) sight_[index(x, y)] = on;
}

void NavGrid::setStructureBlocked(int x, int y, bool on) {
  if (!inBounds(x, y)) return;
  const int i = index(x, y);
  if ((structure_[i] != 0) != on) {
    structure_[i] = on;
    bump(x, y);
  }
}

void NavGrid::blockArea(int x, int y, int w, int h) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      if (!inBounds(xx, yy)) continue;
      const int i = index(xx, yy);
      // Read before the writes. Blocking an area again changes nothing and raises no version,
      // while a first 2 x 2 block on open ground raises it four times, once per tile.
      const bool changed = !structure_[i] || walkable_[i];
      structure_[i] = 1;
      walkable_[i] = 0;
      if (changed) bump(xx, yy);
    }
}

// Restores one tile's passability from the tile map: water stays sailable, a shoreline keeps its
// mark (and stays closed to ground units), land is walkable only where the terrain is.
void NavGrid::restoreFromMap(int x, int y) {
  const int i = index(x, y);
  // The old values decide whether the version moves; a lifted structure mark counts even if
  // nothing else differs.
  const std::uint8_t oldWalk = walkable_[i], oldWater = water_[i], oldShore = shoreline_[i], oldStruct = structure_[i];
  structure_[i] = 0;
  shoreline_[i] = shorelineFromMap(x, y);
  walkable_[i] = map_->isWalkable(x, y) && !shoreline_[i];
  water_[i] = map_->isWaterTile(x, y);
  landBuildable_[i] = map_->isLandBuildable(x, y);
  trees_[i] = map_->getTile(x, y) == static_cast<int>(Terrain::TREES);
  if (walkable_[i] && !oldWalk) componentsStale_ = true;
  if (oldWalk != walkable_[i] || oldWater != water_[i] || oldShore != shoreline_[i] || oldStruct) bump(x, y);
}

void NavGrid::unblockArea(int x, int y, int w, int h) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (inBounds(xx, yy)) restoreFromMap(xx, yy);
}

void NavGrid::blockWaterArea(int x, int y, int w, int h) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      if (!inBounds(xx, yy)) continue;
      const int i = index(xx, yy);
      const bool changed = !structure_[i] || water_[i];
      structure_[i] = 1;
      water_[i] = 0;
      if (changed) bump(xx, yy);
    }
}

void NavGrid::unblockWaterArea(int x, int y, int w, int h) { unblockArea(x, y, w, h); }

void NavGrid::blockBuildingFootprint(int x, int y, int w, int h, const TileMap& map) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      if (!inBounds(xx, yy)) continue;
      const int i = index(xx, yy);
      const bool changed = water_[i] || walkable_[i] || shoreline_[i];
      structure_[i] = 1;
      if (map.isWaterTile(xx, yy)) {
        water_[i] = 0;
        if (map.isShallowWater(xx, yy)) {
          walkable_[i] = 0;
          landBuildable_[i] = 0;
        }
      } else {
        walkable_[i] = 0;
        landBuildable_[i] = 0;
        // TRANSPORT passes on a shoreline mark alone, so a building on the shore must clear it to
        // close the tile.
        shoreline_[i] = 0;
      }
      if (changed) bump(xx, yy);
    }
}

void NavGrid::resetStructureBlocks() {
  // Only the marks go; closed tiles in walkable_ and water_ stay closed until rebuilt, for example
  // by recomputeFromTileMap, which skips tiles still marked and so must come after.
  std::fill(structure_.begin(), structure_.end(), 0);
  ++version_;
  recordDirtyAll();
  componentsStale_ = true;
}

void NavGrid::onTerrainChanged(int x, int y) {
  if (!inBounds(x, y)) return;
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  const bool mapCliffs = map_->cliffLevelGrid().size() == n;
  const bool mapRamps = map_->rampMaskGrid().size() == n;
  // Levels or ramps came or went as a whole, so comparing a single tile is not enough and all
  // heights are read again.
  if (mapCliffs != hasCliffs_ || (hasCliffs_ && mapRamps != !ramps_.empty())) {
    readHeights();
    ++version_;
    recordDirtyAll();
    componentsStale_ = true;
  } else if (hasCliffs_) {
    const int i = index(x, y);
    const std::uint8_t lv = map_->cliffLevelGrid()[i];
    const std::uint8_t rp = mapRamps ? map_->rampMaskGrid()[i] : 0;
    if (lv != levels_[i] || (!ramps_.empty() && rp != ramps_[i])) {
      levels_[i] = lv;
      if (!ramps_.empty()) ramps_[i] = rp;
      // The neighbours' bits also hold their step onto this tile, so a 3 x 3 block is rebuilt, cut
      // at the map edge.
      for (int yy = std::max(0, y - 1); yy <= std::min(height_ - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(width_ - 1, x + 1); ++xx) computeStepBits(xx, yy);
      componentsStale_ = true;
      bump(x, y);
    }
  }
  // The tile and its neighbours: a changed tile can make or unmake a shoreline next to it.
  for (int yy = y - 1; yy <= y + 1; ++yy)
    for (int xx = x - 1; xx <= x + 1; ++xx) {
      if (!inBounds(xx, yy)) continue;
      const int i = index(xx, yy);
      trees_[i] = map_->getTile(xx, yy) == static_cast<int>(Terrain::TREES);
      sight_[i] = map_->blocksLineOfSight(xx, yy);
      // Trees and sight follow the terrain even under a structure; the passability of such a tile
      // waits until restoreFromMap reopens it.
      if (structure_[i]) continue;
      const bool shore = shorelineFromMap(xx, yy);
      if (shore != static_cast<bool>(shoreline_[i])) {
        shoreline_[i] = shore;
        bump(xx, yy);
      }
      setWalkable(xx, yy, map_->isWalkable(xx, yy) && !shore);
      setWaterWalkable(xx, yy, map_->isWaterTile(xx, yy));
    }
}

void NavGrid::recomputeFromTileMap() {
  readHeights();
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const int i = index(x, y);
      // Tiles under a structure keep their blocks.
      if (structure_[i]) continue;
      shoreline_[i] = shorelineFromMap(x, y);
      walkable_[i] = map_->isWalkable(x, y) && !shoreline_[i];
      water_[i] = map_->isWaterTile(x, y);
      landBuildable_[i] = map_->isLandBuildable(x, y);
      trees_[i] = map_->getTile(x, y) == static_cast<int>(Terrain::TREES);
    }
  ++version_;
  recordDirtyAll();
  componentsStale_ = true;
}

// --- speeds ---

void NavGrid::setSpeedModifier(int x, int y, double value, int owner) {
  // Speeds change what a step costs, not where a unit may stand, so the version stays as it is.
  if (!inBounds(x, y)) return;
  speed_[index(x, y)] = value;
  speedOwner_[index(x, y)] = owner;
  anySpeed_ = true;
}

void NavGrid::setCorruptionSpeed(int x, int y, double value, int owner) {
  if (!inBounds(x, y)) return;
  corruption_[index(x, y)] = value;
  corruptionOwner_[index(x, y)] = owner;
  anySpeed_ = true;
}

// Puts back the neutral speed and owner; anySpeed_ stays raised, as the setter raises it whatever
// the value.
void NavGrid::clearCorruptionSpeed(int x, int y) { setCorruptionSpeed(x, y, 1, -1); }

}  // namespace korvath::sim
