// NavGrid: the per-tile passability picture that movement and path search read.
//
// Built from a TileMap when the match is assembled and kept current by building placement and
// terrain changes. Every change of passability increments `passabilityVersion()` and records a
// dirty rectangle (per 16 x 16 cell, at most 256 kept) so caches can drop only what changed.
//
// Contract: deterministic; every query outside the map answers a neutral value (false, sight
// blocked, component 0, speed 1) and every change outside the map is ignored, so entities parked
// far outside the map can never index a grid. The tile map passed at construction must outlive
// the grid; it is read again when footprints are unblocked and when terrain changes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/nav/movement.h"

namespace korvath::sim {

class TileMap;

inline constexpr int DIRTY_REGION_QUANTUM = 16;
inline constexpr int MAX_DIRTY_REGIONS = 256;
inline constexpr int MAX_LAND_COMPONENTS = 65535;
// The neighbour order of every grid search: (-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1),
// (0, 1), (1, 1).
inline constexpr int NEIGHBOUR_DX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
inline constexpr int NEIGHBOUR_DY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

struct DirtyRegion {
  std::int64_t v = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct DirtyRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const DirtyRect&) const = default;
};

struct HeightArrays {
  const std::vector<std::uint8_t>* levels = nullptr;
  const std::vector<std::uint8_t>* ramps = nullptr;  // may be empty
};

class NavGrid {
 public:
  explicit NavGrid(const TileMap& map);

  int width() const { return width_; }
  int height() const { return height_; }
  bool inBounds(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  int index(int x, int y) const { return y * width_ + x; }
  const TileMap& tileMap() const { return *map_; }

  // --- tile tests (false outside the map unless stated) ---
  bool isWalkable(int x, int y) const { return inBounds(x, y) && walkable_[index(x, y)]; }
  bool isWaterWalkable(int x, int y) const { return inBounds(x, y) && water_[index(x, y)]; }
  bool isTransportWalkable(int x, int y) const {
    return inBounds(x, y) && (water_[index(x, y)] || shoreline_[index(x, y)]);
  }
  bool isForestWalkable(int x, int y) const {
    return inBounds(x, y) && (walkable_[index(x, y)] || trees_[index(x, y)]);
  }
  bool isShoreline(int x, int y) const { return inBounds(x, y) && shoreline_[index(x, y)]; }
  bool isLandBuildable(int x, int y) const { return inBounds(x, y) && landBuildable_[index(x, y)]; }
  bool isSightBlocked(int x, int y) const { return !inBounds(x, y) || sight_[index(x, y)]; }  // blocked outside
  bool isStructureBlocked(int x, int y) const { return inBounds(x, y) && structure_[index(x, y)] != 0; }
  bool hasRoad(int x, int y) const { return inBounds(x, y) && speed_[index(x, y)] > 1; }
  bool isAreaClear(int x, int y, int w, int h) const;
  bool isWaterAreaClear(int x, int y, int w, int h) const;
  bool isTransportAreaClear(int x, int y, int w, int h) const;
  bool isLandAreaClear(int x, int y, int w, int h) const;
  bool isShallowWaterArea(int x, int y, int w, int h) const;
  bool lineBlocked(int x0, int y0, int x1, int y1) const;

  // The movement type's tile test on one tile, and on a whole footprint.
  bool tilePasses(MoveType t, int x, int y) const {
    if (!inBounds(x, y)) return false;
    const int i = index(x, y);
    switch (t) {
      case MoveType::LAND:
      case MoveType::JETPACK: return walkable_[i] != 0;
      case MoveType::LAND_FOREST: return walkable_[i] || trees_[i];
      case MoveType::NAVAL: return water_[i] != 0;
      case MoveType::TRANSPORT: return water_[i] || shoreline_[i];
      case MoveType::FLYING: return true;
    }
    return false;
  }
  // The movement type's tile test of `count` tiles of row y from x on, one byte each (the
  // tiles must lie inside the map).
  void tilePassesRow(MoveType t, int x, int y, int count, std::uint8_t* out) const;
  bool placementPasses(MoveType t, int x, int y, int w, int h) const {
    if (w == 1 && h == 1) return tilePasses(t, x, y);
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (!tilePasses(t, xx, yy)) return false;
    return true;
  }

  // --- regions ---
  int getLandComponent(int x, int y) const;
  bool isSameLandComponent(int x1, int y1, int x2, int y2) const;
  int getLandmassComponent(int x, int y) const;
  bool isSameLandmass(int x1, int y1, int x2, int y2) const;
  // Renumbers the regions now if a tile has opened since they were numbered.
  void refreshComponents() const;

  // --- heights ---
  bool hasCliffs() const { return hasCliffs_; }
  int cliffLevelAt(int x, int y) const;  // clamped into the map
  bool canStepLevel(int x1, int y1, int x2, int y2) const;
  bool canStepLevelArea(int x1, int y1, int x2, int y2, int w, int h) const;
  // The eight `canStepLevelArea` answers of a w x h footprint at (x, y) at once: bit d is set when
  // it may step by (NEIGHBOUR_DX[d], NEIGHBOUR_DY[d]). All bits are set on a map without cliffs.
  std::uint8_t stepMask(int x, int y, int w, int h) const;
  // The 1 x 1 step masks of every tile, row-major (nullptr without cliffs).
  const std::uint8_t* stepBitsData() const { return hasCliffs_ ? stepBits_.data() : nullptr; }
  std::optional<HeightArrays> heightArrays() const;

  // --- changes ---
  void setWalkable(int x, int y, bool on);
  void setWaterWalkable(int x, int y, bool on);
  void setSightBlocked(int x, int y, bool on);
  void setStructureBlocked(int x, int y, bool on);
  void blockArea(int x, int y, int w, int h);
  void unblockArea(int x, int y, int w, int h);
  void blockWaterArea(int x, int y, int w, int h);
  void unblockWaterArea(int x, int y, int w, int h);
  void blockBuildingFootprint(int x, int y, int w, int h, const TileMap& map);
  void resetStructureBlocks();
  // A tile's terrain or level changed on the tile map: re-read it (walkability, water, trees,
  // sight, level and ramp). This is what "terrain-changed" is wired to.
  void onTerrainChanged(int x, int y);
  // Re-reads walkability and water-walkability of every tile from the tile map (save restore).
  void recomputeFromTileMap();

  // --- speeds ---
  double getSpeedModifier(int x, int y, std::optional<int> playerId = std::nullopt) const {
    if (!playerId || !inBounds(x, y) || !anySpeed_) return 1;
    const int i = index(x, y);
    double s = 1;
    if (speed_[i] > s && speedOwner_[i] == *playerId) s = speed_[i];
    if (corruption_[i] > s && corruptionOwner_[i] == *playerId) s = corruption_[i];
    return s;
  }
  // True once any tile has carried a road or blight speed (searches skip speed reads before).
  bool hasSpeedModifiers() const { return anySpeed_; }
  void setSpeedModifier(int x, int y, double value, int owner = -1);
  void setCorruptionSpeed(int x, int y, double value, int owner);
  void clearCorruptionSpeed(int x, int y);

  // --- versions ---
  std::int64_t passabilityVersion() const { return version_; }
  std::int64_t dirtyHorizon() const { return dirtyHorizon_; }
  const std::vector<DirtyRegion>& dirtyRegions() const { return regions_; }
  // Empty when nothing changed since v; nullopt when the history before v is forgotten.
  std::optional<std::vector<DirtyRect>> passabilityRegionsSince(std::int64_t v) const;

  // The byte layer that is exactly a movement type's 1x1 tile test, if there is one ("land" and
  // "jetpack": walkable; "naval": water-walkable); nullptr otherwise.
  const std::uint8_t* passLayer(MoveType t) const {
    if (t == MoveType::LAND || t == MoveType::JETPACK) return walkable_.data();
    if (t == MoveType::NAVAL) return water_.data();
    return nullptr;
  }
  // Flat grids for inner loops (row-major).
  const std::vector<std::uint8_t>& walkableGrid() const { return walkable_; }

 private:
  void initFromMap();
  void readHeights();
  void computeStepBits(int x, int y);
  bool shorelineFromMap(int x, int y) const;
  void bump(int x, int y);
  void recordDirty(int x, int y);
  void recordDirtyAll();
  void restoreFromMap(int x, int y);
  void computeComponents() const;

  const TileMap* map_;
  int width_;
  int height_;
  bool dungeon_ = false;
  std::vector<std::uint8_t> walkable_, water_, landBuildable_, sight_, shoreline_, structure_, trees_;
  std::vector<double> speed_, corruption_;
  std::vector<int> speedOwner_, corruptionOwner_;
  bool anySpeed_ = false;  // a tile has been given a speed modifier
  mutable std::vector<std::uint16_t> landComponent_, landmassComponent_;
  mutable bool componentsStale_ = true;
  bool hasCliffs_ = false;
  std::vector<std::uint8_t> levels_, ramps_;
  // Per tile, bit d: `canStepLevel` from the tile towards neighbour d (empty without cliffs).
  std::vector<std::uint8_t> stepBits_;
  std::int64_t version_ = 0;
  std::vector<DirtyRegion> regions_;
  std::int64_t dirtyHorizon_ = 0;
  int cellsW_ = 0, cellsH_ = 0;
  std::vector<int> cellRegion_;  // region index + 1, 0 = none
};

}  // namespace korvath::sim
