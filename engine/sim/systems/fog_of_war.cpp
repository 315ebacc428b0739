/*
 * Keeps one viewer's picture of the map, in which a tile is hidden, fogged or visible, and answers
 * vision questions for the simulation. On every second call, or sooner when forced, the system's
 * update drops all visible tiles to fogged, paints the sight of the viewer's and allied entities
 * anew, and then rebuilds the distance field from the result. That order matters, since the field
 * reads the finished states. Changes to tile states raise stateVersion and set dirty. The vision
 * test for a player works from the entities alone and does not read this picture.
 */
#include "sim/systems/fog_of_war.h"

#include <algorithm>
#include <cmath>

#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/systems/day_night.h"

namespace korvath::sim {

namespace {
// Stands for "this far or farther": the distance field starts from it and only ever lowers it, so
// no stored distance exceeds it.
constexpr std::uint8_t FAR = static_cast<std::uint8_t>(MAX_PREFETCH_BAND_TILES);
constexpr int MAX_LEVEL = 7;

int clampLevel(int v) { return v < 0 ? 0 : (v > MAX_LEVEL ? MAX_LEVEL : v); }

// Octant transforms for shadowcasting: (xx, xy, yx, yy).
constexpr int OCTANTS[8][4] = {{1, 0, 0, 1},  {0, 1, 1, 0},  {0, -1, 1, 0}, {-1, 0, 0, 1},
                               {-1, 0, 0, -1}, {0, -1, -1, 0}, {0, 1, -1, 0}, {1, 0, 0, -1}};
}  // namespace

FogOfWar::FogOfWar(int width, int height)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      state_(static_cast<std::size_t>(width_) * height_, FogState::HIDDEN),
      memorizedTerrain_(static_cast<std::size_t>(width_) * height_, -1),
      visibleDistance_(static_cast<std::size_t>(width_) * height_, FAR) {}

// A tile that is already visible leaves the version alone, so overlapping discs and shared octant
// edges count once. The index is not checked here; callers must pass one inside the map.
void FogOfWar::setVisible(int i) {
  if (state_[static_cast<std::size_t>(i)] == FogState::VISIBLE) return;
  state_[static_cast<std::size_t>(i)] = FogState::VISIBLE;
  ++stateVersion;
  dirty = true;
}

// Paints a disc clipped to the map, so the centre itself may lie outside. The cliff grid is used
// only when it has one entry per tile; otherwise the disc is flat.
void FogOfWar::reveal(int cx, int cy, double r, const std::vector<std::uint8_t>* cliffLevels, int observerLevel) {
  // Written as a negation so that NaN is turned away along with negative radii.
  if (!(r >= 0)) return;
  const double r2 = r * r;
  const int ext = static_cast<int>(std::floor(r));
  const bool levels = cliffLevels && cliffLevels->size() == state_.size();
  const int observer = clampLevel(observerLevel);
  const int y0 = std::max(0, cy - ext), y1 = std::min(height_ - 1, cy + ext);
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - cy;
    // Not negative, because the rows go no farther than floor(r) from the centre. With r = 2.5,
    // the row two away has rest 2.25 and half-width 1, and the row one away has rest 5.25 and
    // half-width 2.
    const double rest = r2 - dy * dy;
    // The row's half-width: the largest dx with dx² ≤ rest, corrected after the square root.
    int span = static_cast<int>(std::floor(std::sqrt(rest)));
    while (static_cast<double>(span + 1) * (span + 1) <= rest) ++span;
    while (span > 0 && static_cast<double>(span) * span > rest) --span;
    const int x0 = std::max(0, cx - span), x1 = std::min(width_ - 1, cx + span);
    const int rowStart = y * width_;
    for (int x = x0; x <= x1; ++x) {
      const int i = rowStart + x;
      if (levels) {
        const int d = static_cast<int>((*cliffLevels)[static_cast<std::size_t>(i)]) - observer;
        // Tiles more than MAX_LEVEL above the observer are not revealed at any distance.
        if (d > MAX_LEVEL) continue;
        if (d >= 1) {
          const double dx = x - cx;
          // Higher ground is seen less far, but at least one tile. With r = 6, a tile three levels
          // up is seen within 6 - 2 = 4; level or lower ground keeps the full radius.
          const double rr = std::max(1.0, r - uphillSightPenalty(d));
          if (dx * dx + dy * dy > rr * rr) continue;
        }
      }
      setVisible(i);
    }
  }
}

// Scans one octant row by row, away from the origin, between the slopes start (toward the
// diagonal) and end (toward the axis). Where a wall begins, a recursive call takes over the open
// part before it from the next row on, while this call goes on behind the wall. With a wall on the
// diagonal tile of row 1, start drops from 1 to 1/3; in row 2 the diagonal tile (right slope 0.6)
// is then skipped and its neighbour (0.2) is still seen.
void FogOfWar::castLight(int cx, int cy, int row, double start, double end, int radius, double r2, int xx, int xy,
                         int yx, int yy, const std::function<bool(int, int)>& blocks) {
  if (start < end) return;
  double newStart = 0;
  for (int j = row; j <= radius; ++j) {
    int dx = -j - 1;
    const int dy = -j;
    bool blocked = false;
    while (dx <= 0) {
      ++dx;
      const int X = cx + dx * xx + dy * xy;
      const int Y = cy + dx * yx + dy * yy;
      const double lSlope = (dx - 0.5) / (dy + 0.5);
      const double rSlope = (dx + 0.5) / (dy - 0.5);
      if (start < rSlope) continue;
      if (end > lSlope) break;
      const bool inside = inBounds(X, Y);
      // Marked before the wall test, so a blocking tile is itself seen and only what lies behind
      // it stays dark.
      if (inside && static_cast<double>(dx) * dx + static_cast<double>(dy) * dy <= r2) setVisible(Y * width_ + X);
      // Tiles outside the map count as walls, which also keeps the callback from being asked about
      // them.
      const bool wall = !inside || blocks(X, Y);
      if (blocked) {
        if (wall) {
          newStart = rSlope;
          continue;
        }
        blocked = false;
        start = newStart;
      } else if (wall && j < radius) {
        blocked = true;
        castLight(cx, cy, j + 1, start, lSlope, radius, r2, xx, xy, yx, yy, blocks);
        newStart = rSlope;
      }
    }
    // The row ended in wall, so nothing farther is open to this call; the recursive calls have
    // already covered the gaps before it.
    if (blocked) break;
  }
}

void FogOfWar::revealWithWalls(int cx, int cy, double r, const std::function<bool(int, int)>& blocks) {
  if (!inBounds(cx, cy) || !(r >= 0)) return;
  setVisible(cy * width_ + cx);
  const int radius = static_cast<int>(std::floor(r));
  for (const auto& o : OCTANTS) castLight(cx, cy, 1, 1.0, 0.0, radius, r * r, o[0], o[1], o[2], o[3], blocks);
}

// Terrain is memorized at the moment sight is dropped, so a fogged tile shows what stood there
// then. A tile that is revealed again right afterwards has changed twice, so the version moves
// even if the picture ends up the same.
void FogOfWar::resetVisibility(const std::function<int(int, int)>* terrainAt) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
      if (state_[i] != FogState::VISIBLE) continue;
      state_[i] = FogState::FOGGED;
      if (terrainAt && *terrainAt) memorizedTerrain_[i] = (*terrainAt)(x, y);
      ++stateVersion;
      dirty = true;
    }
  }
}

void FogOfWar::exploreAll(const std::function<int(int, int)>& terrainAt) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
      // Tiles seen before keep their state and their older memory.
      if (state_[i] != FogState::HIDDEN) continue;
      state_[i] = FogState::FOGGED;
      memorizedTerrain_[i] = terrainAt ? terrainAt(x, y) : -1;
      ++stateVersion;
      dirty = true;
    }
  }
}

FogState FogOfWar::getState(int x, int y) const {
  if (!inBounds(x, y)) return FogState::HIDDEN;
  // The stored states are left as they are under a full reveal, so switching it off brings the
  // earlier picture back.
  if (allRevealed_) return FogState::VISIBLE;
  return state_[static_cast<std::size_t>(y) * width_ + x];
}

int FogOfWar::getMemorizedTerrain(int x, int y) const {
  return inBounds(x, y) ? memorizedTerrain_[static_cast<std::size_t>(y) * width_ + x] : -1;
}

int FogOfWar::getVisibleDistance(int x, int y) const {
  return inBounds(x, y) ? visibleDistance_[static_cast<std::size_t>(y) * width_ + x] : MAX_PREFETCH_BAND_TILES;
}

bool FogOfWar::isVisibleWithin(int x, int y, int band) const {
  if (!inBounds(x, y)) return false;
  return isVisible(x, y) || getVisibleDistance(x, y) <= band;
}

bool FogOfWar::isWithinPrefetchBand(int x, int y, int band) const {
  return isVisibleWithin(x, y, std::min(band, MAX_PREFETCH_BAND_TILES));
}

// Two sweeps give the distance to the nearest visible tile with diagonal steps costing 1, capped
// at FAR. From a single visible tile at (5, 5), tile (8, 6) gets 3. Each sweep relies on
// neighbours it has already finished, so the directions of the loops must match the neighbours
// read.
void FogOfWar::updateVisibleDistanceField() {
  const int w = width_, h = height_;
  std::uint8_t* d = visibleDistance_.data();
  for (std::size_t i = 0; i < state_.size(); ++i) d[i] = state_[i] == FogState::VISIBLE ? 0 : FAR;
  auto lower = [](std::uint8_t& cell, std::uint8_t neighbour) {
    if (neighbour + 1 < cell) cell = static_cast<std::uint8_t>(neighbour + 1);
  };
  // Forward pass: west, north-west, north, north-east.
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = d + static_cast<std::size_t>(y) * w;
    const std::uint8_t* up = y > 0 ? row - w : nullptr;
    for (int x = 0; x < w; ++x) {
      if (x > 0) lower(row[x], row[x - 1]);
      if (up) {
        if (x > 0) lower(row[x], up[x - 1]);
        lower(row[x], up[x]);
        if (x + 1 < w) lower(row[x], up[x + 1]);
      }
    }
  }
  // Backward pass: east, south-east, south, south-west.
  for (int y = h - 1; y >= 0; --y) {
    std::uint8_t* row = d + static_cast<std::size_t>(y) * w;
    const std::uint8_t* down = y + 1 < h ? row + w : nullptr;
    for (int x = w - 1; x >= 0; --x) {
      if (x + 1 < w) lower(row[x], row[x + 1]);
      if (down) {
        if (x + 1 < w) lower(row[x], down[x + 1]);
        lower(row[x], down[x]);
        if (x > 0) lower(row[x], down[x - 1]);
      }
    }
  }
}

void FogOfWar::setAllRevealed(bool on) {
  if (on != allRevealed_) {
    ++stateVersion;
    dirty = true;
  }
  allRevealed_ = on;
  if (on) std::fill(visibleDistance_.begin(), visibleDistance_.end(), std::uint8_t{0});
}

int FogOfWar::highGroundSightBonus(int level) { return level <= 0 ? 0 : std::min(level, 2); }
int FogOfWar::uphillSightPenalty(int d) { return d <= 0 ? 0 : std::min(d, 2); }
int FogOfWar::prefetchBandForSpeed(double speed) {
  const double s = std::isfinite(speed) ? std::max(0.0, speed) : 0;
  // Three tiles per unit of speed, rounded up, and at least 8: speed 2 gives 6, raised to 8. The
  // upper limit is applied last and wins.
  return std::min(MAX_PREFETCH_BAND_TILES, std::max(8, static_cast<int>(std::ceil(s * 3))));
}

// ------------------------------------------------------------------ vision used by the simulation

RevealerDisc footprintCentre(const Entity& e) {
  const auto* p = e.get<Position>();
  const auto* b = e.get<Building>();
  const int w = b ? b->width : 1;
  const int h = b ? b->height : 1;
  RevealerDisc d;
  if (p) {
    // For a 1 × 1 entity this is its own tile; a building 4 wide at x = 10 is centred on 12, one 3
    // wide on 11.
    d.cx = static_cast<int>(std::floor(p->gridX + w / 2.0));
    d.cy = static_cast<int>(std::floor(p->gridY + h / 2.0));
  }
  return d;
}

namespace {
double sightOf(const Entity& e, const FogRevealer& fr) {
  double bonus = 0;
  if (const auto* buff = e.get<Buff>()) bonus = buff->getStatBonus("sightRadius");
  // A negative bonus cannot push sight below one tile.
  return std::max(1.0, fr.sightRadius + bonus);
}
bool isFoundation(const Entity& e) {
  const auto* b = e.get<Building>();
  return b && !b->isComplete;
}
}  // namespace

// Only the buffed sight radius counts here. Night, submersion, direct control, cliffs and walls
// are applied in recompute alone, so this disc can differ from what the fog shows.
std::optional<RevealerDisc> revealerDisc(const Entity& e) {
  const auto* fr = e.get<FogRevealer>();
  if (!fr || !e.has<Position>() || isFoundation(e)) return std::nullopt;
  RevealerDisc d = footprintCentre(e);
  d.radius = sightOf(e, *fr);
  return d;
}

// Counts only the player's own revealers, not those of allies, and gives the same answer whoever
// the fog's viewer is.
bool playerHasVisionAt(const World& world, int playerId, int x, int y) {
  for (const Entity* e : world.getEntitiesWithCached(ComponentType::FogRevealer)) {
    const auto* owner = e->get<Owner>();
    if (!owner || owner->playerId != playerId) continue;
    const auto disc = revealerDisc(*e);
    if (!disc) continue;
    const double dx = x - disc->cx, dy = y - disc->cy;
    if (dx * dx + dy * dy <= disc->radius * disc->radius) return true;
  }
  return false;
}

// ------------------------------------------------------------------ the per-tick fog update

FogOfWarSystem::FogOfWarSystem(FogOfWar& fog, const TileMap& map, const DayNightCycle& cycle, int viewerPlayerId,
                               FogOfWarOptions options)
    : fog_(fog), map_(map), cycle_(cycle), viewer_(viewerPlayerId), options_(std::move(options)) {
  // Both callbacks capture this, so they are tied to this very object and its map.
  terrainAt_ = [this](int x, int y) { return map_.getTile(x, y); };
  blocks_ = [this](int x, int y) { return map_.blocksLineOfSight(x, y); };
  fog_.setViewerPlayerId(viewerPlayerId);
}

void FogOfWarSystem::setPlayerId(int playerId) {
  viewer_ = playerId;
  fog_.setViewerPlayerId(playerId);
  // Without this the new viewer could wait one more call for a picture of their own.
  forceNext_ = true;
}

void FogOfWarSystem::update(double) {
  if (fog_.allRevealed()) {
    // Zeroes the distance field once per full reveal. The flag is already on, so the version does
    // not move.
    if (!revealedFieldCleared_) fog_.setAllRevealed(true);
    revealedFieldCleared_ = true;
    return;
  }
  revealedFieldCleared_ = false;
  // A forced run does not shift the rhythm: calls_ advances either way, so the next even call
  // recomputes as well.
  const bool due = forceNext_ || calls_ % 2 == 0;
  ++calls_;
  if (!due) return;
  forceNext_ = false;
  recompute();
}

void FogOfWarSystem::recompute() {
  fog_.resetVisibility(&terrainAt_);
  if (!world) {
    fog_.updateVisibleDistanceField();
    return;
  }
  const int penalty = cycle_.getSightPenalty();
  const bool cliffs = map_.hasHeight();
  const auto& levels = map_.cliffLevelGrid();
  world->query<Position, Owner, FogRevealer>(scratch_);
  for (const Entity* ep : scratch_) {
    const Entity& e = *ep;
    const int owner = e.get<Owner>()->playerId;
    // Without an alliance callback only the viewer's own entities reveal.
    if (owner != viewer_ && !(options_.isAllied && options_.isAllied(viewer_, owner))) continue;
    if (isFoundation(e)) continue;
    double r = sightOf(e, *e.get<FogRevealer>());
    if (e.has<DirectControl>()) {
      r = std::min(r * POSSESSION_SIGHT_MULTIPLIER,
                   static_cast<double>(options_.dungeon ? DUNGEON_POSSESSION_REVEAL_RADIUS : POSSESSION_MAX_REVEAL_RADIUS));
    }
    // Comes after the cap for direct control and before the night penalty, so the penalty is taken
    // from the halved radius: 9 becomes 4 first.
    if (const auto* st = e.get<Stealth>(); st && st->isSubmerged) r = std::floor(r / 2);
    // Revealed without Health marks an entity that keeps its full radius at night and ignores
    // cliffs; dungeon walls still stop it.
    const bool flare = e.has<Revealed>() && !e.has<Health>();
    if (penalty > 0 && !flare) {
      const auto* ut = e.get<UnitType>();
      const bool nightVision = ut && options_.hasNightVision && options_.hasNightVision(owner, ut->unitTypeId);
      if (!nightVision) r = std::max(static_cast<double>(NIGHT_SIGHT_MINIMUM), r - penalty);
    }
    const RevealerDisc c = footprintCentre(e);
    if (options_.dungeon) {
      fog_.revealWithWalls(c.cx, c.cy, r, blocks_);
    } else if (cliffs && !flare) {
      const int level = clampLevel(map_.getCliffLevel(c.cx, c.cy));
      // Added after the night minimum, so high ground gives up to two tiles even in the dark.
      r += FogOfWar::highGroundSightBonus(level);
      fog_.reveal(c.cx, c.cy, r, &levels, level);
    } else {
      fog_.reveal(c.cx, c.cy, r);
    }
  }
  fog_.updateVisibleDistanceField();
}

}  // namespace korvath::sim
