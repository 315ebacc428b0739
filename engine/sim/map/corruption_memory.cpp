/*
 * Keeps the local player's own copy of the corruption grids under fog and answers display queries
 * from it. attachFogMemory sizes and empties the copy, and syncFogMemory then copies, keeps or
 * forgets each tile according to the fog. The seen methods read that copy, or the live layer while
 * no fog is attached, and the visibility, dead-tree and tint checks build on them. A sync has to
 * follow changes in the layer or the fog, and it notices them only through their version numbers.
 */
#include "sim/map/corruption_memory.h"

#include <cstdio>

namespace korvath::sim {

bool CorruptionMemory::attachFogMemory(FogVisibility fog) {
  // stateAt is required because the sync calls it for every tile; version and allRevealed may be
  // empty. A refusal also detaches a fog attached earlier, so reads go back to the live layer.
  if (fog.width != layer_.width() || fog.height != layer_.height() || !fog.stateAt) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(CORRUPTION_FOG_MISMATCH_WARNING.size()), CORRUPTION_FOG_MISMATCH_WARNING.data());
    attached_ = false;
    return false;
  }
  fog_ = std::move(fog);
  const std::size_t n = static_cast<std::size_t>(layer_.width()) * layer_.height();
  level_.assign(n, 0);
  style_.assign(n, 0);
  fade_.assign(n, 255);
  owner_.assign(n, -1);
  active_.clear();
  attached_ = true;
  // Emptying both versions makes the next sync run even if the new fog reports the same numbers as
  // the old one.
  syncedLayerVersion_.reset();
  syncedFogVersion_.reset();
  ++memVersion;
  return true;
}

bool CorruptionMemory::sees(int x, int y, int state) const {
  if (state == 2) return true;
  if (fog_.allRevealed && fog_.allRevealed()) return true;
  // The level test keeps a tile that has an owner but no corruption from counting as seen.
  return layer_.ownerAt(x, y) == localPlayerId_ && layer_.levelAt(x, y) > 0;
}

void CorruptionMemory::copyTile(std::size_t i) {
  level_[i] = layer_.level[i];
  style_[i] = layer_.style[i];
  owner_[i] = layer_.owner[i];
  fade_[i] = layer_.doodadFade[i];
}

void CorruptionMemory::forgetTile(std::size_t i) {
  level_[i] = 0;
  style_[i] = 0;
  owner_[i] = -1;
  fade_[i] = 255;
}

bool CorruptionMemory::syncFogMemory() {
  if (!attached_) return false;
  const std::int64_t fogVersion = fog_.version ? fog_.version() : 0;
  // An empty optional equals no number, so the first sync after a reset passes this test. With no
  // version callback the fog counts as 0, and then only layer changes bring on a sync.
  if (syncedLayerVersion_ == layer_.version && syncedFogVersion_ == fogVersion) return false;
  syncedLayerVersion_ = layer_.version;
  syncedFogVersion_ = fogVersion;
  bool changed = false;
  active_.clear();
  for (int y = 0; y < layer_.height(); ++y) {
    for (int x = 0; x < layer_.width(); ++x) {
      const auto i = static_cast<std::size_t>(layer_.index(x, y));
      const int state = fog_.stateAt(x, y);
      const auto before = level_[i];
      const auto beforeStyle = style_[i];
      // Fog state 1 without own corruption matches neither branch, so the old values stay: if the
      // live level falls from 200 to 64 under fog, the memory still says 200.
      if (sees(x, y, state)) {
        copyTile(i);
      } else if (state == 0) {
        forgetTile(i);
      }
      // Only level and style count as a change for memVersion; owner and fade are copied without
      // raising it.
      changed = changed || before != level_[i] || beforeStyle != style_[i];
      if (level_[i] > 0) active_.push_back(static_cast<int>(i));
    }
  }
  if (changed) ++memVersion;
  return true;
}

// The synced versions are left alone, so the snapshot holds until the layer or fog version moves
// on. The next sync then forgets hidden tiles again.
void CorruptionMemory::snapshotFogMemoryAll() {
  if (!attached_) return;
  active_.clear();
  for (std::size_t i = 0; i < level_.size(); ++i) {
    copyTile(i);
    if (level_[i] > 0) active_.push_back(static_cast<int>(i));
  }
  ++memVersion;
}

int CorruptionMemory::seenLevelAt(int x, int y) const {
  if (!attached_) return layer_.levelAt(x, y);
  return layer_.inBounds(x, y) ? level_[static_cast<std::size_t>(layer_.index(x, y))] : 0;
}
int CorruptionMemory::seenStyleAt(int x, int y) const {
  if (!attached_) return layer_.styleAt(x, y);
  return layer_.inBounds(x, y) ? style_[static_cast<std::size_t>(layer_.index(x, y))] : 0;
}
int CorruptionMemory::seenOwnerAt(int x, int y) const {
  if (!attached_) return layer_.ownerAt(x, y);
  return layer_.inBounds(x, y) ? owner_[static_cast<std::size_t>(layer_.index(x, y))] : -1;
}
int CorruptionMemory::seenFadeAt(int x, int y) const {
  // Checked before either grid is indexed; 255 is the neutral fade.
  if (!layer_.inBounds(x, y)) return 255;
  const auto i = static_cast<std::size_t>(layer_.index(x, y));
  return attached_ ? fade_[i] : layer_.doodadFade[i];
}
const std::vector<int>& CorruptionMemory::seenActive() const {
  if (attached_) return active_;
  // The layer's list may still hold removed tiles, so they are filtered out here. The result
  // shares one buffer, which the next unattached call overwrites.
  liveActive_.clear();
  for (const int i : layer_.active())
    if (layer_.isActive(i)) liveActive_.push_back(i);
  return liveActive_;
}

void CorruptionMemory::configureMasking(int localPlayerId, std::function<bool(int)> hasMaskingUpgrade,
                                        std::function<bool(int, int)> isAllied) {
  localPlayerId_ = localPlayerId;
  hasMaskingUpgrade_ = std::move(hasMaskingUpgrade);
  isAllied_ = std::move(isAllied);
  syncedLayerVersion_.reset();  // ownership of tiles now decides what is seen
}

// Only undead corruption owned by another player can be masked. Tiles without an owner stay
// visible, an ally's are shown despite the upgrade, and with no upgrade callback nothing is
// masked.
bool CorruptionMemory::isCorruptionVisibleToLocal(int x, int y) const {
  if (seenLevelAt(x, y) <= 0) return false;
  const int owner = seenOwnerAt(x, y);
  if (seenStyleAt(x, y) != CORRUPTION_STYLE_UNDEAD || owner == localPlayerId_ || owner < 0) return true;
  if (isAllied_ && isAllied_(localPlayerId_, owner)) return true;
  return !(hasMaskingUpgrade_ && hasMaskingUpgrade_(owner));
}

bool CorruptionMemory::isDeadTreeVisibleAt(int x, int y) const {
  return seenStyleAt(x, y) == CORRUPTION_STYLE_UNDEAD && seenLevelAt(x, y) >= DEAD_TREE_MIN_LEVEL &&
         isCorruptionVisibleToLocal(x, y);
}

std::string_view CorruptionMemory::treeTintFactionAt(int x, int y) const {
  if (!isCorruptionVisibleToLocal(x, y)) return "";
  const int s = seenStyleAt(x, y);
  return s > 0 && s < static_cast<int>(CORRUPTION_STYLE_NAMES.size()) ? CORRUPTION_STYLE_NAMES[static_cast<std::size_t>(s)] : "";
}

}  // namespace korvath::sim
