// Fog of war: one viewer's knowledge of the map — every tile hidden (never seen), fogged (seen
// before, terrain remembered) or visible (seen now by the viewer or an ally).
//
// The fog belongs to the viewing player and may differ between peers, so nothing in the
// simulation reads it: it is a presentation layer that happens to be refreshed on the tick.
// Questions of vision that do change the simulation go through playerHasVisionAt(), which is
// computed from entities alone and reads the same on every peer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/entity_id.h"
#include "sim/core/system.h"

namespace korvath::sim {

class Entity;
class TileMap;
class World;
class DayNightCycle;

enum class FogState : std::uint8_t { HIDDEN = 0, FOGGED = 1, VISIBLE = 2 };

inline constexpr int MAX_PREFETCH_BAND_TILES = 32;
inline constexpr int VFX_VISIBILITY_MARGIN_TILES = 1;

class FogOfWar {
 public:
  FogOfWar(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Every tile of the disc dx² + dy² ≤ r² around (cx, cy) becomes visible. With a cliff grid
  // (width × height levels), tiles d ≥ 1 levels above the observer are seen only within
  // max(1, r − uphillSightPenalty(d)); more than 7 levels above, never.
  void reveal(int cx, int cy, double r, const std::vector<std::uint8_t>* cliffLevels = nullptr, int observerLevel = 0);
  // Dungeon sight: the centre, then recursive shadowcasting over the eight octants within r,
  // stopped by tiles for which `blocks` is true.
  void revealWithWalls(int cx, int cy, double r, const std::function<bool(int, int)>& blocks);
  // Visible tiles become fogged, remembering terrainAt(x, y) when given.
  void resetVisibility(const std::function<int(int, int)>* terrainAt = nullptr);
  // Hidden tiles become fogged with their terrain remembered.
  void exploreAll(const std::function<int(int, int)>& terrainAt);

  bool isVisible(int x, int y) const { return getState(x, y) == FogState::VISIBLE; }
  bool isExplored(int x, int y) const { return getState(x, y) != FogState::HIDDEN; }
  // Outside the map: hidden and -1.
  FogState getState(int x, int y) const;
  int getMemorizedTerrain(int x, int y) const;
  int getVisibleDistance(int x, int y) const;
  // Visible, or within `band` tiles (chamfer distance) of the visible area.
  bool isVisibleWithin(int x, int y, int band) const;
  // Within the prefetch band (capped at MAX_PREFETCH_BAND_TILES) of the visible area.
  bool isWithinPrefetchBand(int x, int y, int band) const;
  // Two raster passes: 0 on visible tiles, else 1 + the nearest 8-neighbour, capped at 32.
  void updateVisibleDistanceField();
  // Everything shown (spectators, a reveal cheat); the distance field becomes all 0.
  void setAllRevealed(bool on);
  bool allRevealed() const { return allRevealed_; }
  // Whose view this is (the fog system keeps it current); -1 before a system has claimed it.
  int viewerPlayerId() const { return viewer_; }
  void setViewerPlayerId(int playerId) { viewer_ = playerId; }

  static int highGroundSightBonus(int level);
  static int uphillSightPenalty(int levelDifference);
  static int prefetchBandForSpeed(double speed);

  const std::vector<FogState>& states() const { return state_; }
  bool dirty = false;
  std::int64_t stateVersion = 0;

 private:
  bool inBounds(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  void setVisible(int i);
  void castLight(int cx, int cy, int row, double start, double end, int radius, double r2, int xx, int xy, int yx,
                 int yy, const std::function<bool(int, int)>& blocks);

  int width_;
  int height_;
  std::vector<FogState> state_;
  std::vector<int> memorizedTerrain_;
  std::vector<std::uint8_t> visibleDistance_;
  bool allRevealed_ = false;
  int viewer_ = -1;
};

// ------------------------------------------------------------------ vision used by the simulation

struct RevealerDisc {
  int cx = 0;
  int cy = 0;
  double radius = 0;
  bool operator==(const RevealerDisc&) const = default;
};

// The centre of an entity's footprint, (⌊x + w/2⌋, ⌊y + h/2⌋); a unit's footprint is 1 × 1.
RevealerDisc footprintCentre(const Entity& e);
// None for an entity without position or fog revealer and for an incomplete building; else the
// footprint centre and max(1, sight radius + buff sightRadius).
std::optional<RevealerDisc> revealerDisc(const Entity& e);
// True when any of the player's own revealers has a disc containing the tile. No night, height
// or ally rules apply.
bool playerHasVisionAt(const World& world, int playerId, int x, int y);

// ------------------------------------------------------------------ the per-tick fog update

struct FogOfWarOptions {
  // Whether owner `other` shares its vision with `viewer` (the viewer itself always does).
  std::function<bool(int viewer, int other)> isAllied;
  // Whether a player's research lets a unit type see at night without the penalty.
  std::function<bool(int playerId, std::string_view unitTypeId)> hasNightVision;
  // Dungeon maps: sight is stopped by walls.
  bool dungeon = false;
};

class FogOfWarSystem : public System {
 public:
  FogOfWarSystem(FogOfWar& fog, const TileMap& map, const DayNightCycle& cycle, int viewerPlayerId,
                 FogOfWarOptions options = {});

  void update(double dt) override;
  std::string_view className() const override { return "FogOfWarSystem"; }

  int playerId() const { return viewer_; }
  // Changes the viewer and recomputes on the next update.
  void setPlayerId(int playerId);
  void forceRecompute() { forceNext_ = true; }
  // Runs the recompute now (the update's work on a recompute tick).
  void recompute();

 private:
  FogOfWar& fog_;
  const TileMap& map_;
  const DayNightCycle& cycle_;
  int viewer_;
  FogOfWarOptions options_;
  std::int64_t calls_ = 0;
  bool forceNext_ = true;
  bool revealedFieldCleared_ = false;
  std::function<int(int, int)> terrainAt_;
  std::function<bool(int, int)> blocks_;
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
