// TerrainHeight: the continuous height field drawn for a map, built from its cliff levels,
// ramps, levelled building footprints, water-bed depths and a seeded smooth noise.
//
// Drawing only: the simulation never reads these heights (it uses HeightStepRule). Every value
// is computed in binary64 without transcendental functions, so native and WebAssembly builds
// draw the same terrain. Lookups clamp coordinates into the map and never fail.
#pragma once

#include <cstdint>
#include <vector>

namespace korvath::sim {

// The smooth noise height in pixels at a lattice corner, and bilinearly inside a tile at a
// fractional tile position.
double smoothHeightCornerAt(std::int32_t seed, double cx, double cy);
double smoothHeightAtTile(std::int32_t seed, double x, double y);

class TerrainHeight {
 public:
  TerrainHeight(int width, int height, std::int32_t seed);
  static TerrainHeight flat(int width, int height, std::int32_t seed = 0) { return TerrainHeight(width, height, seed); }

  // Levels are kept only when their length is width * height and their maximum is above 0.
  void setLevels(const std::vector<std::uint8_t>& levels);
  // Corner depths ((width + 1) * (height + 1)); any other length means no bed.
  void setBedDepth(const std::vector<double>& bed);
  void setRamps(const std::vector<std::uint8_t>& ramps);
  void setFlattened(const std::vector<std::uint8_t>& mask);

  int width() const { return width_; }
  int height() const { return height_; }
  std::int32_t seed() const { return seed_; }
  int maxLevel() const { return maxLevel_; }
  bool hasLevels() const { return !levels_.empty(); }
  bool hasBed() const { return !bed_.empty(); }
  bool isFlat() const { return maxLevel_ == 0 && bed_.empty(); }
  bool hasRampCorners() const;

  int levelAt(int x, int y) const;
  bool isRampAt(int x, int y) const;
  // The level at corner (cx, cy) in {0,1}^2 of tile (x, y).
  double cornerLevel(int x, int y, int cx, int cy) const;
  double smoothAt(double px, double py) const;
  double heightAt(double px, double py) const;
  double tileCornerHeight(int x, int y, int cx, int cy) const;
  void normalAt(double px, double py, double out[3]) const;

  // Bulk exports for the renderer, one call per grid: one byte of level per tile (row-major),
  // and the smooth corner field ((width + 1) * (height + 1) values, row-major).
  std::vector<std::uint8_t> levelTextureData() const;
  std::vector<float> smoothTextureData() const;
  // Heights in pixels of every lattice corner, taking tile (x, y)'s top-left corner for
  // corner (x, y) and the right/bottom edge tiles for the last column/row.
  std::vector<float> cornerHeightData() const;

 private:
  void ensureBuilt() const;
  int clampX(int x) const { return x < 0 ? 0 : (x >= width_ ? width_ - 1 : x); }
  int clampY(int y) const { return y < 0 ? 0 : (y >= height_ ? height_ - 1 : y); }

  int width_;
  int height_;
  std::int32_t seed_;
  int maxLevel_ = 0;
  std::vector<std::uint8_t> levels_;
  std::vector<std::uint8_t> ramps_;
  std::vector<std::uint8_t> flattened_;
  std::vector<double> bed_;
  mutable bool built_ = false;
  mutable std::vector<double> smooth_;       // (w + 1) * (h + 1)
  mutable std::vector<double> rampCorners_;  // 4 per tile, index 2 * cy + cx; empty when none
};

}  // namespace korvath::sim
