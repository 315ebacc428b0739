/*
 * Holds the live corruption grids as flat row-by-row arrays the size of the tile map, and decides
 * which tiles can be corrupted. The active set is a list plus one flag per tile: activation
 * appends and flags, deactivation only drops the flag, and compactActive later rebuilds the list
 * from the flags. Code walking active() must therefore test isActive or compact first. clearTile
 * resets a tile, compacts and raises version, which tells readers that the layer changed.
 */
#include "sim/map/corruption_map.h"

#include <algorithm>

#include "sim/core/enums.h"
#include "sim/map/tile_map.h"

namespace korvath::sim {

int corruptionStyleForRace(std::string_view race) {
  if (race == "undead") return CORRUPTION_STYLE_UNDEAD;
  if (race == "ratmen") return CORRUPTION_STYLE_RATMEN;
  if (race == "goblin") return CORRUPTION_STYLE_GOBLIN;
  if (race == "dark_elf") return CORRUPTION_STYLE_DARK_ELF;
  return CORRUPTION_STYLE_NONE;
}

CorruptionMap::CorruptionMap(const TileMap& map)
    : level(static_cast<std::size_t>(map.tileCount()), 0),
      style(static_cast<std::size_t>(map.tileCount()), 0),
      owner(static_cast<std::size_t>(map.tileCount()), -1),
      buildingFootprint(static_cast<std::size_t>(map.tileCount()), 0),
      doodadFade(static_cast<std::size_t>(map.tileCount()), 255),
      map_(map),
      width_(map.width()),
      height_(map.height()),
      activeFlag_(static_cast<std::size_t>(map.tileCount()), 0) {}

bool CorruptionMap::isEligible(int x, int y) const {
  if (!inBounds(x, y) || !map_.isInBounds(x, y)) return false;
  const int i = map_.index(x, y);
  const Terrain t = map_.tileAt(i);
  const bool grassy = t == Terrain::GRASS ||
                      ((t == Terrain::TREES || t == Terrain::TREE_STUMP || t == Terrain::GOLD || t == Terrain::STONE) &&
                       map_.baseAt(i) == Terrain::GRASS);
  if (!grassy) return false;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      // Neighbours off the map are skipped, so the border itself does not rule a tile out.
      if ((dx == 0 && dy == 0) || !map_.isInBounds(x + dx, y + dy)) continue;
      const Terrain n = map_.tileAt(map_.index(x + dx, y + dy));
      if (n == Terrain::WATER || n == Terrain::OIL || n == Terrain::SHALLOW_WATER) return false;
    }
  }
  return true;
}

void CorruptionMap::clearTile(int x, int y) {
  if (!inBounds(x, y)) return;
  const auto i = static_cast<std::size_t>(index(x, y));
  // A tile already neutral and inactive leaves version alone, which spares readers a pointless
  // resync.
  if (level[i] == 0 && style[i] == 0 && owner[i] == -1 && !activeFlag_[i]) return;
  level[i] = 0;
  style[i] = 0;
  owner[i] = -1;
  deactivate(static_cast<int>(i));
  compactActive();
  ++version;
}

void CorruptionMap::activate(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= activeFlag_.size() || activeFlag_[static_cast<std::size_t>(i)]) return;
  activeFlag_[static_cast<std::size_t>(i)] = 1;
  active_.push_back(i);
  ++activeCount_;
}

// The entry stays in active_, so removal needs no search and activeCount_ may fall below the
// list's length.
void CorruptionMap::deactivate(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= activeFlag_.size() || !activeFlag_[static_cast<std::size_t>(i)]) return;
  activeFlag_[static_cast<std::size_t>(i)] = 0;
  --activeCount_;
}

void CorruptionMap::compactActive() {
  // Each flagged tile has at least one entry, so equal sizes mean there are no stale or repeated
  // ones.
  if (active_.size() == activeCount_) return;
  // A tile removed and added again sits in the list twice: keep only its newest place.
  std::vector<std::uint8_t> seen(activeFlag_.size(), 0);
  std::vector<int> kept;
  kept.reserve(activeCount_);
  // Walking backwards meets the newest entry first, and the reverse below restores oldest-first
  // order. Adding 5 and 7, removing 5 and adding it again leaves 5, 7, 5 with a count of 2; the
  // result is 7, 5.
  for (std::size_t k = active_.size(); k-- > 0;) {
    const int i = active_[k];
    if (activeFlag_[static_cast<std::size_t>(i)] && !seen[static_cast<std::size_t>(i)]) {
      seen[static_cast<std::size_t>(i)] = 1;
      kept.push_back(i);
    }
  }
  std::reverse(kept.begin(), kept.end());
  active_ = std::move(kept);
}

}  // namespace korvath::sim
