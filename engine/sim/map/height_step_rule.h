// HeightStepRule: the one height rule the simulation uses. A ground unit may step between two
// neighbouring tiles of the same cliff level, or of levels one apart when both tiles are ramps.
// A map without a cliff grid has no rule (every step is allowed). Coordinates outside the map
// are clamped to its edge.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace korvath::sim {

class TileMap;

bool canStepBetweenLevels(int a, int b, bool rampA, bool rampB);

class HeightStepRule {
 public:
  HeightStepRule(int width, int height, std::vector<std::uint8_t> levels, std::vector<std::uint8_t> ramps);
  // No rule for a map without a cliff grid of width * height entries.
  static std::optional<HeightStepRule> forMap(const TileMap& map);

  int levelAt(int x, int y) const;
  bool isRamp(int x, int y) const;
  bool canStep(int x1, int y1, int x2, int y2) const;

 private:
  int clampedIndex(int x, int y) const;
  int width_;
  int height_;
  std::vector<std::uint8_t> levels_;
  std::vector<std::uint8_t> ramps_;
};

}  // namespace korvath::sim
