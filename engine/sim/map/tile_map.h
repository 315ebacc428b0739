// TileMap: the match's terrain grid with per-tile resources, gold mines, optional cliff levels
// and ramps, and the rules that say which tiles can be walked, built on, sailed or seen through.
//
// Contract: every query outside the map answers false, 0 or -1 and every change outside the map
// does nothing, so callers may pass any coordinates. Optional grids (cliff levels, ramps, sight
// overlay, flattened footprints) stay absent until a non-zero value is stored. Each change of a
// tile's terrain or level bumps `terrainVersion` and is announced through the event sink
// ("terrain-changed", "tree-felled", "gold-mine-collapsed"), synchronously, in change order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/constants.h"
#include "sim/core/enums.h"

namespace korvath::sim {

class TerrainHeight;

inline constexpr int HEIGHT_LEVELS = 8;
inline constexpr int MAX_CLIFF_LEVEL = 7;
inline constexpr int SEA_LEVEL = 0;
inline constexpr double LEVEL_HEIGHT_PX = 32;
inline constexpr double SMOOTH_AMPLITUDE_PX = 32;
inline constexpr int SHORE_SMOOTH_FADE_TILES = 4;

// DEFAULT_TREE_HEALTH, DEFAULT_GOLD_AMOUNT, DEFAULT_STONE_AMOUNT, OIL_PATCH_AMOUNT and
// DEFAULT_ROCK_HEALTH come from the shared constants (sim/core/constants.h).
inline constexpr int DEFAULT_WATER_BODY_LIMIT = 200;

inline constexpr std::string_view EVENT_TERRAIN_CHANGED = "terrain-changed";
inline constexpr std::string_view EVENT_TREE_FELLED = "tree-felled";
inline constexpr std::string_view EVENT_GOLD_MINE_COLLAPSED = "gold-mine-collapsed";

struct TilePoint {
  int x = 0;
  int y = 0;
  bool operator==(const TilePoint&) const = default;
};

struct GoldMineCenter {
  int x = 0;
  int y = 0;
  std::optional<double> originalTileCount;
  std::optional<double> originalGoldPerTile;
  std::string variantId;  // drawing variant; empty means none
  bool variantDerived = false;  // picked from the position because the file named none
};

struct GoldMineTotal {
  double amount = 0;
  double maxAmount = 0;
};

// Receives the map's events: name and tile.
using TileEventSink = std::function<void(std::string_view name, int x, int y)>;

class TileMap {
 public:
  TileMap(int width, int height);
  TileMap(const TileMap& other);
  TileMap& operator=(const TileMap& other);
  TileMap(TileMap&&) noexcept;
  TileMap& operator=(TileMap&&) noexcept;
  ~TileMap();

  int width() const { return width_; }
  int height() const { return height_; }
  int tileCount() const { return width_ * height_; }
  int index(int x, int y) const { return y * width_ + x; }

  void setEventSink(TileEventSink sink) { sink_ = std::move(sink); }

  // --- queries ---
  bool isInBounds(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  int getTile(int x, int y) const;  // -1 outside
  Terrain tileAt(int i) const { return tiles_[i]; }
  Terrain baseAt(int i) const { return baseTerrain_[i]; }
  bool isWalkable(int x, int y) const;
  bool isLandBuildable(int x, int y) const;
  bool isBuildable(int x, int y) const;
  bool isWaterTile(int x, int y) const;
  bool isDeepWater(int x, int y) const;
  bool isShallowWater(int x, int y) const;
  bool isShallowWaterArea(int x, int y, int w, int h) const;
  bool isLavaTile(int x, int y) const;
  bool isShallowLava(int x, int y) const;
  bool isAnyLava(int x, int y) const;
  bool blocksLineOfSight(int x, int y) const;
  bool lineBlocked(int x0, int y0, int x1, int y1) const;
  bool isCoastalTile(int x, int y) const;
  bool isCoastlineBuildable(int x, int y, int w, int h) const;
  bool isWaterBuildable(int x, int y, int w, int h) const;
  int getWaterBodySize(int x, int y, int limit = DEFAULT_WATER_BODY_LIMIT) const;
  GoldMineTotal getGoldMineTotal(int x, int y) const;
  int countGoldTilesInCluster(int x, int y) const;
  bool hasHeight() const { return !cliffLevel_.empty(); }
  int getCliffLevel(int x, int y) const;
  bool isRamp(int x, int y) const;
  int footprintLevelSpread(int x, int y, int w, int h) const;

  double treeHealth(int x, int y) const { return cellOr(treeHealth_, x, y); }
  double rockHealth(int x, int y) const { return cellOr(rockHealth_, x, y); }
  double goldAmount(int x, int y) const { return cellOr(goldAmounts_, x, y); }
  double stoneAmount(int x, int y) const { return cellOr(stoneAmounts_, x, y); }
  double oilAmount(int x, int y) const { return cellOr(oilAmounts_, x, y); }
  // The amount that belongs to the tile's terrain (tree health, gold, stone, oil, rock health).
  double resourceAmount(int x, int y) const;
  bool sightOverlayAt(int x, int y) const;
  bool isFlattened(int x, int y) const;

  // --- changes ---
  void setTile(int x, int y, Terrain t, std::optional<double> amount = std::nullopt);
  // Sets only what lies under a resource; no event.
  void setBaseTerrain(int x, int y, Terrain t);
  // The base terrain of a saved game that carries none: GRASS and DIRT stay, every other
  // tile's base becomes GRASS.
  void rebuildBaseTerrainForSave();
  // Overwrites the amount of the tile's own resource (no terrain change, no event).
  void setResourceAmount(int x, int y, double amount);
  double harvestTree(int x, int y, double amount);
  bool damageRock(int x, int y, double damage);
  double mineGold(int x, int y, double amount);
  double mineStone(int x, int y, double amount);
  double mineOil(int x, int y, double amount);
  void clearResourceTiles(int x, int y, int w, int h);
  void setSightOverlay(int x, int y, bool on);
  void setCliffLevel(int x, int y, double level);
  void ensureCliffLevel();
  void setRamp(int x, int y, bool on);
  void ensureRampMask();
  int levelFootprint(int x, int y, int w, int h);
  void invalidateTerrainHeight();
  const TerrainHeight& terrainHeight();

  // Whole-grid access for loaders, writers and exports (row-major, width * height).
  const std::vector<Terrain>& tiles() const { return tiles_; }
  const std::vector<Terrain>& baseTerrain() const { return baseTerrain_; }
  const std::vector<std::uint8_t>& cliffLevelGrid() const { return cliffLevel_; }
  const std::vector<std::uint8_t>& rampMaskGrid() const { return rampMask_; }
  const std::vector<std::uint8_t>& flattenedFootprintMask() const { return flattened_; }
  // Installs a whole cliff grid (values clamped to 0-7) and ramp mask (0/1); an all-zero grid
  // or an empty vector leaves the map without that grid.
  void installLevels(std::vector<std::uint8_t> levels);
  void installRamps(std::vector<std::uint8_t> ramps);
  void dropCliffLevel() { cliffLevel_.clear(); invalidateTerrainHeight(); }
  void dropRampMask() { rampMask_.clear(); invalidateTerrainHeight(); }
  const std::vector<double>& bedDepth() const { return bedDepth_; }
  void setBedDepth(std::vector<double> bed);

  std::int64_t terrainVersion = 0;
  std::vector<GoldMineCenter> goldMineCenters;
  std::vector<TilePoint> oilPatchCenters;
  std::vector<TilePoint> bridgeLocations;
  std::vector<TilePoint> expansionSites;
  std::optional<std::int32_t> vistaSeed;
  std::string vistaMapType;
  std::string vistaRockStyle;
  std::string vistaRockDensity;
  std::optional<std::int32_t> heightSeed;
  nlohmann::ordered_json dungeonLayout;  // null when unset
  nlohmann::ordered_json doodads;        // null when unset

  // The seed of the drawing height noise: heightSeed, else vistaSeed, else one derived from the size.
  std::int32_t drawingSeed() const;

 private:
  double cellOr(const std::vector<double>& g, int x, int y) const {
    return isInBounds(x, y) ? g[index(x, y)] : 0;
  }
  void emit(std::string_view name, int x, int y) const {
    if (sink_) sink_(name, x, y);
  }
  void collapseCheck(int x, int y);
  int findMineCenter(int x, int y) const;
  void restoreBase(int i);

  int width_;
  int height_;
  std::vector<Terrain> tiles_;
  std::vector<Terrain> baseTerrain_;
  std::vector<double> treeHealth_;
  std::vector<double> rockHealth_;
  std::vector<double> goldAmounts_;
  std::vector<double> stoneAmounts_;
  std::vector<double> oilAmounts_;
  std::vector<std::uint8_t> sightOverlay_;
  std::vector<std::uint8_t> cliffLevel_;
  std::vector<std::uint8_t> rampMask_;
  std::vector<std::uint8_t> flattened_;
  std::vector<double> bedDepth_;
  std::unique_ptr<TerrainHeight> terrainHeight_;
  TileEventSink sink_;
};

// Per-terrain rules, for any integer value (values outside the sixteen satisfy none).
bool terrainWalkable(int t);
bool terrainLandBuildable(int t);
bool terrainBuildable(int t);
bool terrainIsWater(int t);
bool terrainIsDeepWater(int t);

}  // namespace korvath::sim
