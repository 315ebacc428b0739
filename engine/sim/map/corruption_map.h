// CorruptionMap: the per-tile ground corruption that undead, ratmen, goblin and dark-elf
// buildings spread around themselves.
//
// The grids here are simulation state (the sync hash covers them): level, style, owner, the
// building-footprint mark and the decoration fade. Every read outside the map answers the
// neutral value (level 0, style 0, owner -1). What one player remembers of the layer under fog,
// and what is masked from them, lives in CorruptionMemory (corruption_memory.h), never here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvath::sim {

class TileMap;

inline constexpr int CORRUPTION_STYLE_NONE = 0;
inline constexpr int CORRUPTION_STYLE_UNDEAD = 1;
inline constexpr int CORRUPTION_STYLE_RATMEN = 2;
inline constexpr int CORRUPTION_STYLE_GOBLIN = 3;
inline constexpr int CORRUPTION_STYLE_DARK_ELF = 4;
inline constexpr std::array<std::string_view, 5> CORRUPTION_STYLE_NAMES = {"", "undead", "ratmen", "goblin", "dark_elf"};

// The style a race spreads (CORRUPTION_STYLE_BY_RACE); 0 for races that spread none.
int corruptionStyleForRace(std::string_view race);

inline constexpr int CORRUPTION_LEVEL_STEP = 64;
inline constexpr int CORRUPTION_MAX_LEVEL = 255;
inline constexpr int CORRUPTION_DOODAD_FADE_STEP = 64;

// Drawing constants (the layer's tint and decorations), by style where a table.
inline constexpr double CORRUPTION_DOODAD_DENSITY_OFF = 0;
inline constexpr double CORRUPTION_DOODAD_DENSITY_LOW = 0.00675;
inline constexpr double CORRUPTION_DOODAD_DENSITY_HIGH = 0.0135;
inline constexpr int CORRUPTION_DOODAD_MIN = 240;
inline constexpr std::array<double, 5> CORRUPTION_GROUND_BLEND = {0, 1, 1, 0.75, 1};
inline constexpr std::array<double, 5> CORRUPTION_GROUND_LIGHTEN = {0, 0, 0, 0.12, 0};
inline constexpr std::string_view UNDEAD_BLIGHT_MASKING_UPGRADE = "undead_blight_masking";

class CorruptionMap {
 public:
  // Sized like the tile map; `map` must outlive the layer.
  explicit CorruptionMap(const TileMap& map);

  int width() const { return width_; }
  int height() const { return height_; }
  bool inBounds(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  int index(int x, int y) const { return y * width_ + x; }

  int levelAt(int x, int y) const { return inBounds(x, y) ? level[static_cast<std::size_t>(index(x, y))] : 0; }
  int styleAt(int x, int y) const { return inBounds(x, y) ? style[static_cast<std::size_t>(index(x, y))] : 0; }
  int ownerAt(int x, int y) const { return inBounds(x, y) ? owner[static_cast<std::size_t>(index(x, y))] : -1; }

  // Inside the map; grass, or trees, stump, gold or stone over grass; and no neighbour of the
  // eight (inside the map) is water, oil or shallow water.
  bool isEligible(int x, int y) const;
  // Removes the tile's corruption (level, style, owner) and takes it out of the active set.
  void clearTile(int x, int y);

  // Adds or removes a tile index from the active set (kept in insertion order).
  void activate(int i);
  void deactivate(int i);
  bool isActive(int i) const { return activeFlag_[static_cast<std::size_t>(i)] != 0; }
  // The active tiles, oldest first. Removals are compacted by compactActive().
  const std::vector<int>& active() const { return active_; }
  std::size_t activeCount() const { return activeCount_; }
  void compactActive();

  const TileMap& tileMap() const { return map_; }

  std::vector<std::uint8_t> level;
  std::vector<std::uint8_t> style;
  std::vector<std::int16_t> owner;
  std::vector<std::uint8_t> buildingFootprint;
  std::vector<std::uint8_t> doodadFade;
  std::uint64_t version = 0;
  std::uint64_t doodadSuppressVersion = 0;

 private:
  const TileMap& map_;
  int width_;
  int height_;
  std::vector<int> active_;               // may hold removed entries until compacted
  std::vector<std::uint8_t> activeFlag_;  // 1 while the tile is in the set
  std::size_t activeCount_ = 0;
};

}  // namespace korvath::sim
