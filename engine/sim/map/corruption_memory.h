// CorruptionMemory: what the local player knows of the corruption layer — presentation only.
//
// While the player sees a tile (the fog shows it, everything is revealed, or the corruption is
// their own) the remembered copy follows the live layer; fogged tiles keep what was seen last;
// hidden tiles are forgotten. Enemy undead blight is masked when its owner has the masking
// upgrade. The simulation never reads any of this, and nothing here writes the layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/map/corruption_map.h"

namespace korvath::sim {

// The viewer's fog as the memory needs it: 0 hidden, 1 fogged, 2 visible per tile, and a
// version that changes whenever any tile's state does.
struct FogVisibility {
  int width = 0;
  int height = 0;
  std::function<int(int, int)> stateAt;
  std::function<std::int64_t()> version;
  std::function<bool()> allRevealed;
};

inline constexpr int DEAD_TREE_MIN_LEVEL = 96;
inline constexpr std::string_view CORRUPTION_FOG_MISMATCH_WARNING =
    "[CorruptionMap] fog dimensions mismatch — memory not attached";

class CorruptionMemory {
 public:
  explicit CorruptionMemory(const CorruptionMap& layer) : layer_(layer) {}

  // Attaches the viewer's fog; a fog of another size is refused with the mismatch warning
  // (written to standard error) and the memory stays absent. Returns whether it is attached.
  bool attachFogMemory(FogVisibility fog);
  bool attached() const { return attached_; }
  // Brings the memory up to date; does nothing when neither the layer nor the fog changed.
  // Returns whether it ran.
  bool syncFogMemory();
  // Copies the whole live layer into the memory (a reveal).
  void snapshotFogMemoryAll();

  // What the local player has seen: the memory when attached, else the live layer.
  int seenLevelAt(int x, int y) const;
  int seenStyleAt(int x, int y) const;
  int seenOwnerAt(int x, int y) const;
  int seenFadeAt(int x, int y) const;
  const std::vector<int>& seenActive() const;

  void configureMasking(int localPlayerId, std::function<bool(int playerId)> hasMaskingUpgrade,
                        std::function<bool(int a, int b)> isAllied = {});
  bool isCorruptionVisibleToLocal(int x, int y) const;
  // Dead trees stand on remembered undead tiles of level 96 or more that the player may see.
  bool isDeadTreeVisibleAt(int x, int y) const;
  // The style name that tints trees on the tile ("" for none).
  std::string_view treeTintFactionAt(int x, int y) const;

  std::int64_t memVersion = 0;

 private:
  bool sees(int x, int y, int state) const;
  void copyTile(std::size_t i);
  void forgetTile(std::size_t i);

  const CorruptionMap& layer_;
  FogVisibility fog_;
  bool attached_ = false;
  std::vector<std::uint8_t> level_, style_, fade_;
  std::vector<std::int16_t> owner_;
  std::vector<int> active_;
  mutable std::vector<int> liveActive_;
  std::optional<std::uint64_t> syncedLayerVersion_;
  std::optional<std::int64_t> syncedFogVersion_;
  int localPlayerId_ = 0;
  std::function<bool(int)> hasMaskingUpgrade_;
  std::function<bool(int, int)> isAllied_;
};

}  // namespace korvath::sim
