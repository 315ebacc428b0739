/*
 * Answers whether a step between two tiles fits their cliff levels. The rule object owns copies of
 * the level and ramp grids, taken when it is built, so later changes to the map do not reach it.
 */
#include "sim/map/height_step_rule.h"

#include <algorithm>
#include <cstdlib>

#include "sim/map/tile_map.h"

namespace korvath::sim {

bool canStepBetweenLevels(int a, int b, bool rampA, bool rampB) {
  if (a == b) return true;
  // Levels 1 and 2 connect when both tiles are ramps; 1 and 3 do not, ramps or not.
  return std::abs(a - b) == 1 && rampA && rampB;
}

HeightStepRule::HeightStepRule(int width, int height, std::vector<std::uint8_t> levels,
                               std::vector<std::uint8_t> ramps)
    : width_(std::max(1, width)), height_(std::max(1, height)), levels_(std::move(levels)), ramps_(std::move(ramps)) {
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  // A level grid of the wrong size becomes flat ground at level 0, and a wrong ramp grid means no
  // ramps. This keeps indexing in range.
  if (levels_.size() != n) levels_.assign(n, 0);
  if (ramps_.size() != n) ramps_.clear();
}

std::optional<HeightStepRule> HeightStepRule::forMap(const TileMap& map) {
  if (map.cliffLevelGrid().size() != static_cast<std::size_t>(map.tileCount()) || map.tileCount() == 0)
    return std::nullopt;
  return HeightStepRule(map.width(), map.height(), map.cliffLevelGrid(), map.rampMaskGrid());
}

int HeightStepRule::clampedIndex(int x, int y) const {
  return std::clamp(y, 0, height_ - 1) * width_ + std::clamp(x, 0, width_ - 1);
}

int HeightStepRule::levelAt(int x, int y) const { return levels_[clampedIndex(x, y)]; }

bool HeightStepRule::isRamp(int x, int y) const { return !ramps_.empty() && ramps_[clampedIndex(x, y)] != 0; }

// Distance is not checked here, so callers must pass neighbouring tiles.
bool HeightStepRule::canStep(int x1, int y1, int x2, int y2) const {
  return canStepBetweenLevels(levelAt(x1, y1), levelAt(x2, y2), isRamp(x1, y1), isRamp(x2, y2));
}

}  // namespace korvath::sim
