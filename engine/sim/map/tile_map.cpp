/*
 * Stores a map as a grid of terrain tiles, with parallel grids for the ground underneath and the
 * resources left on each tile. Lookups outside the map read as -1, which the terrain predicates
 * reject, so area and neighbour scans can run past the edge. When a tile's terrain changes through
 * play or editing, terrainVersion goes up and listeners get an event. Cliff levels, ramps,
 * levelled tiles and sight blockers are optional layers that stay empty until needed. Changes to
 * the height layers drop the cached TerrainHeight, which terrainHeight() rebuilds on demand.
 */
#include "sim/map/tile_map.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "sim/core/js_number.h"
#include "sim/map/terrain_height.h"

namespace korvath::sim {
namespace {

// Must be constexpr so that its results can serve as case labels.
constexpr int T(Terrain t) { return static_cast<int>(t); }

// Terrain that lies on top of other ground, so setTile leaves the base beneath it alone. ROCK is
// not included and becomes its own base.
bool isResourceTerrain(Terrain t) {
  return t == Terrain::TREES || t == Terrain::GOLD || t == Terrain::STONE || t == Terrain::OIL;
}

// NaN, infinity, zero and negative amounts count as not given, so setTile falls back to a kept or
// default amount.
bool givenAmount(const std::optional<double>& a) { return a && std::isfinite(*a) && *a > 0; }

}  // namespace

// Takes an int rather than a Terrain so that getTile's -1 can be passed straight in and end at the
// default case.
bool terrainWalkable(int t) {
  switch (t) {
    case T(Terrain::GRASS): case T(Terrain::DIRT): case T(Terrain::TREE_STUMP): case T(Terrain::DUNGEON_FLOOR):
    case T(Terrain::DUNGEON_DOOR): case T(Terrain::SHALLOW_WATER): case T(Terrain::SHALLOW_LAVA):
      return true;
    default:
      return false;
  }
}

// Narrower than walkable: shallow water and shallow lava can be crossed but are not land to build
// on. Dungeon doors pass here and are ruled out only by terrainBuildable.
bool terrainLandBuildable(int t) {
  switch (t) {
    case T(Terrain::GRASS): case T(Terrain::DIRT): case T(Terrain::TREE_STUMP): case T(Terrain::DUNGEON_FLOOR):
    case T(Terrain::DUNGEON_DOOR):
      return true;
    default:
      return false;
  }
}

bool terrainBuildable(int t) { return terrainLandBuildable(t) && t != T(Terrain::DUNGEON_DOOR); }

// Oil counts as water here, so a patch that runs dry and turns to WATER doesn't change the answer.
bool terrainIsWater(int t) {
  return t == T(Terrain::WATER) || t == T(Terrain::OIL) || t == T(Terrain::SHALLOW_WATER);
}

bool terrainIsDeepWater(int t) { return t == T(Terrain::WATER) || t == T(Terrain::OIL); }

// Negative sizes become 0, which gives an empty map. The sizes are widened before multiplying so
// that a large map cannot overflow int.
TileMap::TileMap(int width, int height) : width_(std::max(0, width)), height_(std::max(0, height)) {
  const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  tiles_.assign(n, Terrain::GRASS);
  baseTerrain_.assign(n, Terrain::GRASS);
  treeHealth_.assign(n, 0);
  rockHealth_.assign(n, 0);
  goldAmounts_.assign(n, 0);
  stoneAmounts_.assign(n, 0);
  oilAmounts_.assign(n, 0);
}

// Lists each copied member by hand, so a new field must be added here or copies lose it.
// terrainHeight_ is left out on purpose; the copy rebuilds it from its own layers.
TileMap::TileMap(const TileMap& o)
    : terrainVersion(o.terrainVersion),
      goldMineCenters(o.goldMineCenters),
      oilPatchCenters(o.oilPatchCenters),
      bridgeLocations(o.bridgeLocations),
      expansionSites(o.expansionSites),
      vistaSeed(o.vistaSeed),
      vistaMapType(o.vistaMapType),
      vistaRockStyle(o.vistaRockStyle),
      vistaRockDensity(o.vistaRockDensity),
      heightSeed(o.heightSeed),
      dungeonLayout(o.dungeonLayout),
      doodads(o.doodads),
      width_(o.width_),
      height_(o.height_),
      tiles_(o.tiles_),
      baseTerrain_(o.baseTerrain_),
      treeHealth_(o.treeHealth_),
      rockHealth_(o.rockHealth_),
      goldAmounts_(o.goldAmounts_),
      stoneAmounts_(o.stoneAmounts_),
      oilAmounts_(o.oilAmounts_),
      sightOverlay_(o.sightOverlay_),
      cliffLevel_(o.cliffLevel_),
      rampMask_(o.rampMask_),
      flattened_(o.flattened_),
      bedDepth_(o.bedDepth_) {}

// Builds the full copy first and then moves it in, so a failed allocation leaves this map
// unchanged.
TileMap& TileMap::operator=(const TileMap& o) {
  if (this != &o) {
    TileMap copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// Defaulted here, where TerrainHeight is a complete type, which deleting the cached object
// requires.
TileMap::TileMap(TileMap&&) noexcept = default;
TileMap& TileMap::operator=(TileMap&&) noexcept = default;
TileMap::~TileMap() = default;

int TileMap::getTile(int x, int y) const { return isInBounds(x, y) ? T(tiles_[index(x, y)]) : -1; }

bool TileMap::isWalkable(int x, int y) const { return terrainWalkable(getTile(x, y)); }
bool TileMap::isLandBuildable(int x, int y) const { return terrainLandBuildable(getTile(x, y)); }
bool TileMap::isBuildable(int x, int y) const { return terrainBuildable(getTile(x, y)); }
bool TileMap::isWaterTile(int x, int y) const { return terrainIsWater(getTile(x, y)); }
bool TileMap::isDeepWater(int x, int y) const { return terrainIsDeepWater(getTile(x, y)); }
bool TileMap::isShallowWater(int x, int y) const { return getTile(x, y) == T(Terrain::SHALLOW_WATER); }
bool TileMap::isLavaTile(int x, int y) const { return getTile(x, y) == T(Terrain::LAVA); }
bool TileMap::isShallowLava(int x, int y) const { return getTile(x, y) == T(Terrain::SHALLOW_LAVA); }
bool TileMap::isAnyLava(int x, int y) const { return isLavaTile(x, y) || isShallowLava(x, y); }

// One shallow tile is enough for true; this does not ask whether the whole area is shallow.
bool TileMap::isShallowWaterArea(int x, int y, int w, int h) const {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (isShallowWater(xx, yy)) return true;
  return false;
}

bool TileMap::blocksLineOfSight(int x, int y) const {
  const int t = getTile(x, y);
  if (t == T(Terrain::DUNGEON_WALL) || t == T(Terrain::DUNGEON_PILLAR)) return true;
  return sightOverlayAt(x, y);
}

// Walks a Bresenham line and tests only the tiles strictly between the two ends, so a viewer or
// target standing on a blocking tile doesn't block itself. From (0,0) to (3,1) it tests (1,0) and
// (2,1).
bool TileMap::lineBlocked(int x0, int y0, int x1, int y1) const {
  const int dx = std::abs(x1 - x0);
  const int dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx - dy;
  int x = x0;
  int y = y0;
  while (true) {
    if (x == x1 && y == y1) return false;
    // Both tests use the same e2, so x and y can advance in one step. Such a diagonal step passes
    // between two tiles without testing either.
    const int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
    // The target must be recognised before the blocking test, or a blocking target would hide
    // itself.
    if (x == x1 && y == y1) return false;
    if (blocksLineOfSight(x, y)) return true;
  }
}

bool TileMap::isCoastalTile(int x, int y) const {
  if (!isLandBuildable(x, y)) return false;
  for (const auto& d : DIRECTION_VECTORS)
    if (isWaterTile(x + d.x, y + d.y)) return true;
  return false;
}

// Needs at least one water and one land tile. Anything else in the footprint, such as trees, lava
// or a tile off the map, rejects it at once.
bool TileMap::isCoastlineBuildable(int x, int y, int w, int h) const {
  bool water = false;
  bool land = false;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      if (!isInBounds(xx, yy)) return false;
      if (isWaterTile(xx, yy)) {
        water = true;
      } else if (isLandBuildable(xx, yy)) {
        land = true;
      } else {
        return false;
      }
    }
  }
  return water && land;
}

// Off-map tiles are not water and fail the test. An empty footprint passes, unlike in
// isCoastlineBuildable.
bool TileMap::isWaterBuildable(int x, int y, int w, int h) const {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (!isWaterTile(xx, yy)) return false;
  return true;
}

// Counts connected water breadth first but stops at limit, so the cost stays bounded: a lake of
// 500 tiles with a limit of 100 returns 100. Use it to ask whether a body is large enough, not for
// its exact size.
int TileMap::getWaterBodySize(int x, int y, int limit) const {
  if (!isWaterTile(x, y) || limit <= 0) return 0;
  std::vector<std::uint8_t> seen(tiles_.size(), 0);
  std::deque<int> queue{index(x, y)};
  seen[index(x, y)] = 1;
  int visited = 0;
  while (!queue.empty() && visited < limit) {
    const int i = queue.front();
    queue.pop_front();
    ++visited;
    const int cx = i % width_;
    const int cy = i / width_;
    for (const auto& d : DIRECTION_VECTORS) {
      const int nx = cx + d.x;
      const int ny = cy + d.y;
      if (!isWaterTile(nx, ny)) continue;
      const int j = index(nx, ny);
      if (seen[j]) continue;
      // Marked when queued rather than when taken out, so a tile reached from several neighbours
      // is counted once.
      seen[j] = 1;
      queue.push_back(j);
    }
  }
  return visited;
}

// Returns the first centre whose 3 by 3 block contains the tile, or -1. The index is valid only
// until goldMineCenters changes.
int TileMap::findMineCenter(int x, int y) const {
  for (std::size_t i = 0; i < goldMineCenters.size(); ++i) {
    const auto& c = goldMineCenters[i];
    if (std::abs(c.x - x) <= 1 && std::abs(c.y - y) <= 1) return static_cast<int>(i);
  }
  return -1;
}

GoldMineTotal TileMap::getGoldMineTotal(int x, int y) const {
  const int m = findMineCenter(x, y);
  // A gold tile outside any mine is reported on its own, against the default amount.
  if (m < 0) return {goldAmount(x, y), DEFAULT_GOLD_AMOUNT};
  const auto& c = goldMineCenters[m];
  double amount = 0;
  int goldTiles = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      amount += goldAmount(c.x + dx, c.y + dy);
      if (getTile(c.x + dx, c.y + dy) == T(Terrain::GOLD)) ++goldTiles;
    }
  }
  // Without a recorded count, the tiles that are still gold stand in for it, and at least 1 keeps
  // the total above zero once they are gone. With a recorded count of 9 and 500 per tile, the
  // total is 4500.
  const double count = c.originalTileCount ? *c.originalTileCount : std::max(1, goldTiles);
  const double perTile = c.originalGoldPerTile ? *c.originalGoldPerTile : DEFAULT_GOLD_AMOUNT;
  return {amount, count * perTile};
}

// Follows connected gold wherever it leads, so it can count beyond the 3 by 3 block that
// getGoldMineTotal adds up.
int TileMap::countGoldTilesInCluster(int x, int y) const {
  if (getTile(x, y) != T(Terrain::GOLD)) return 0;
  std::vector<std::uint8_t> seen(tiles_.size(), 0);
  std::deque<int> queue{index(x, y)};
  seen[index(x, y)] = 1;
  int count = 0;
  while (!queue.empty()) {
    const int i = queue.front();
    queue.pop_front();
    ++count;
    for (const auto& d : DIRECTION_VECTORS) {
      const int nx = i % width_ + d.x;
      const int ny = i / width_ + d.y;
      if (getTile(nx, ny) != T(Terrain::GOLD)) continue;
      const int j = index(nx, ny);
      if (!seen[j]) {
        seen[j] = 1;
        queue.push_back(j);
      }
    }
  }
  return count;
}

int TileMap::getCliffLevel(int x, int y) const {
  if (cliffLevel_.empty() || !isInBounds(x, y)) return 0;
  return cliffLevel_[index(x, y)];
}

bool TileMap::isRamp(int x, int y) const {
  return !rampMask_.empty() && isInBounds(x, y) && rampMask_[index(x, y)] != 0;
}

bool TileMap::sightOverlayAt(int x, int y) const {
  return !sightOverlay_.empty() && isInBounds(x, y) && sightOverlay_[index(x, y)] != 0;
}

bool TileMap::isFlattened(int x, int y) const {
  return !flattened_.empty() && isInBounds(x, y) && flattened_[index(x, y)] != 0;
}

int TileMap::footprintLevelSpread(int x, int y, int w, int h) const {
  if (cliffLevel_.empty()) return 0;
  // Both bounds start outside the valid range, so hi stays -1 if no footprint tile lies on the
  // map, and the spread is then 0. Levels 1 and 2 give a spread of 1.
  int lo = MAX_CLIFF_LEVEL + 1;
  int hi = -1;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      if (!isInBounds(xx, yy)) continue;
      const int v = cliffLevel_[index(xx, yy)];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  return hi < 0 ? 0 : hi - lo;
}

double TileMap::resourceAmount(int x, int y) const {
  switch (static_cast<Terrain>(std::max(0, getTile(x, y)))) {
    case Terrain::TREES: return treeHealth(x, y);
    case Terrain::GOLD: return goldAmount(x, y);
    case Terrain::STONE: return stoneAmount(x, y);
    case Terrain::OIL: return oilAmount(x, y);
    case Terrain::ROCK: return rockHealth(x, y);
    default: return 0;
  }
}

// Replaces a tile and keeps the resource grids in step, so that afterwards only the grid matching
// the new terrain can hold an amount for it.
void TileMap::setTile(int x, int y, Terrain t, std::optional<double> amount) {
  if (!isInBounds(x, y)) return;
  const int i = index(x, y);
  const Terrain old = tiles_[i];
  tiles_[i] = t;
  const bool changed = old != t;
  if (changed) ++terrainVersion;
  // A resource keeps the ground it was placed on as its base; that is what restoreBase and
  // clearResourceTiles bring back later.
  if (!isResourceTerrain(t)) baseTerrain_[i] = t;

  const bool given = givenAmount(amount);
  // A given amount wins. Otherwise a tile already of this kind keeps what it has left, and a new
  // one gets the default: gold with 40 left that is set to GOLD again stays at 40.
  auto stamp = [&](std::vector<double>& grid, Terrain kind, double fallback) {
    if (given) {
      grid[i] = *amount;
    } else if (!(old == kind && grid[i] > 0)) {
      grid[i] = fallback;
    }
  };
  if (t == Terrain::TREES) stamp(treeHealth_, Terrain::TREES, DEFAULT_TREE_HEALTH); else treeHealth_[i] = 0;
  if (t == Terrain::GOLD) stamp(goldAmounts_, Terrain::GOLD, DEFAULT_GOLD_AMOUNT); else goldAmounts_[i] = 0;
  if (t == Terrain::STONE) stamp(stoneAmounts_, Terrain::STONE, DEFAULT_STONE_AMOUNT); else stoneAmounts_[i] = 0;
  if (t == Terrain::OIL) stamp(oilAmounts_, Terrain::OIL, OIL_PATCH_AMOUNT); else oilAmounts_[i] = 0;
  // Rock ignores the amount argument; setResourceAmount is the way to set another value.
  if (t == Terrain::ROCK) {
    if (old != Terrain::ROCK || rockHealth_[i] <= 0) rockHealth_[i] = DEFAULT_ROCK_HEALTH;
  } else {
    rockHealth_[i] = 0;
  }
  // Sent last, so listeners see the tile and its amounts already settled. A change of amount alone
  // sends nothing.
  if (changed) emit(EVENT_TERRAIN_CHANGED, x, y);
}

// Changes only what will appear once the resource on top is gone; the visible tile stays, so no
// event is due.
void TileMap::setBaseTerrain(int x, int y, Terrain t) {
  if (isInBounds(x, y)) baseTerrain_[index(x, y)] = t;
}

// Discards the stored bases: grass and dirt tiles become their own base and everything else gets
// grass, so a deposit mined out later leaves grass.
void TileMap::rebuildBaseTerrainForSave() {
  for (std::size_t i = 0; i < tiles_.size(); ++i)
    baseTerrain_[i] = (tiles_[i] == Terrain::GRASS || tiles_[i] == Terrain::DIRT) ? tiles_[i] : Terrain::GRASS;
}

// Writes the value as it is and never changes the terrain. A deposit set to 0 stays in place until
// the next harvest call, which takes 0 and converts it.
void TileMap::setResourceAmount(int x, int y, double amount) {
  if (!isInBounds(x, y)) return;
  const int i = index(x, y);
  switch (tiles_[i]) {
    case Terrain::TREES: treeHealth_[i] = amount; break;
    case Terrain::GOLD: goldAmounts_[i] = amount; break;
    case Terrain::STONE: stoneAmounts_[i] = amount; break;
    case Terrain::OIL: oilAmounts_[i] = amount; break;
    case Terrain::ROCK: rockHealth_[i] = amount; break;
    default: break;
  }
}

double TileMap::harvestTree(int x, int y, double amount) {
  // Written as a negated comparison so that a NaN amount is refused as well.
  if (getTile(x, y) != T(Terrain::TREES) || !(amount > 0)) return 0;
  const int i = index(x, y);
  // Never takes more than is left: asking for 10 from a tree with 5 returns 5 and fells it.
  const double taken = std::min(amount, treeHealth_[i]);
  treeHealth_[i] -= taken;
  if (treeHealth_[i] <= 0) {
    treeHealth_[i] = 0;
    // The base is left alone, so clearResourceTiles can later replace the stump with the ground
    // under the tree.
    tiles_[i] = Terrain::TREE_STUMP;
    ++terrainVersion;
    emit(EVENT_TERRAIN_CHANGED, x, y);
    emit(EVENT_TREE_FELLED, x, y);
  }
  return taken;
}

// Returns true only for the hit that breaks the rock; until then the damage adds up in
// rockHealth_.
bool TileMap::damageRock(int x, int y, double damage) {
  if (getTile(x, y) != T(Terrain::ROCK)) return false;
  const int i = index(x, y);
  rockHealth_[i] -= damage;
  if (!(rockHealth_[i] <= 0)) return false;
  rockHealth_[i] = 0;
  tiles_[i] = Terrain::DIRT;
  // setTile stored ROCK as the base too, so it must change as well, or a deposit placed here later
  // would turn back into rock.
  baseTerrain_[i] = Terrain::DIRT;
  ++terrainVersion;
  emit(EVENT_TERRAIN_CHANGED, x, y);
  return true;
}

// Callers set the amount to zero first, because the event goes out from here.
void TileMap::restoreBase(int i) {
  tiles_[i] = baseTerrain_[i];
  ++terrainVersion;
  emit(EVENT_TERRAIN_CHANGED, i % width_, i / width_);
}

double TileMap::mineGold(int x, int y, double amount) {
  if (getTile(x, y) != T(Terrain::GOLD) || !(amount > 0)) return 0;
  const int i = index(x, y);
  const double taken = std::min(amount, goldAmounts_[i]);
  goldAmounts_[i] -= taken;
  if (goldAmounts_[i] <= 0) {
    goldAmounts_[i] = 0;
    // The tile must stop being gold before collapseCheck runs, which otherwise would still find
    // gold in the mine.
    restoreBase(i);
    collapseCheck(x, y);
  }
  return taken;
}

double TileMap::mineStone(int x, int y, double amount) {
  if (getTile(x, y) != T(Terrain::STONE) || !(amount > 0)) return 0;
  const int i = index(x, y);
  const double taken = std::min(amount, stoneAmounts_[i]);
  stoneAmounts_[i] -= taken;
  if (stoneAmounts_[i] <= 0) {
    stoneAmounts_[i] = 0;
    restoreBase(i);
  }
  return taken;
}

double TileMap::mineOil(int x, int y, double amount) {
  if (getTile(x, y) != T(Terrain::OIL) || !(amount > 0)) return 0;
  const int i = index(x, y);
  const double taken = std::min(amount, oilAmounts_[i]);
  oilAmounts_[i] -= taken;
  if (oilAmounts_[i] <= 0) {
    oilAmounts_[i] = 0;
    // Becomes water whatever the base says, since rebuildBaseTerrainForSave may have set that to
    // grass.
    tiles_[i] = Terrain::WATER;
    baseTerrain_[i] = Terrain::WATER;
    ++terrainVersion;
    emit(EVENT_TERRAIN_CHANGED, x, y);
  }
  return taken;
}

void TileMap::collapseCheck(int x, int y) {
  const int m = findMineCenter(x, y);
  if (m < 0) return;
  // The position is copied because the erase below would leave a reference into the vector
  // invalid.
  const TilePoint c{goldMineCenters[m].x, goldMineCenters[m].y};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (getTile(c.x + dx, c.y + dy) == T(Terrain::GOLD)) return;
  // Removed before the event, so a listener that looks up this entry no longer finds it.
  goldMineCenters.erase(goldMineCenters.begin() + m);
  emit(EVENT_GOLD_MINE_COLLAPSED, c.x, c.y);
}

void TileMap::clearResourceTiles(int x, int y, int w, int h) {
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      if (!isInBounds(xx, yy)) continue;
      const int i = index(xx, yy);
      const Terrain t = tiles_[i];
      // Oil and rock are left standing; only trees, stumps, gold and stone are cleared.
      if (t != Terrain::TREES && t != Terrain::GOLD && t != Terrain::STONE && t != Terrain::TREE_STUMP) continue;
      treeHealth_[i] = 0;
      goldAmounts_[i] = 0;
      stoneAmounts_[i] = 0;
      // A stump on a stump base (or any tile already equal to its base) is not a change.
      if (tiles_[i] == baseTerrain_[i]) continue;
      tiles_[i] = baseTerrain_[i];
      ++terrainVersion;
      emit(EVENT_TERRAIN_CHANGED, xx, yy);
    }
  }
}

void TileMap::setSightOverlay(int x, int y, bool on) {
  if (!isInBounds(x, y)) return;
  if (sightOverlay_.empty()) {
    // Switching off a tile in a missing layer changes nothing, so no grid is allocated for it.
    if (!on) return;
    sightOverlay_.assign(tiles_.size(), 0);
  }
  sightOverlay_[index(x, y)] = on ? 1 : 0;
}

void TileMap::setCliffLevel(int x, int y, double level) {
  if (!isInBounds(x, y)) return;
  // Non-finite levels become 0 and fractions are cut towards zero before clamping, so 2.9 counts
  // as 2 and negative values as 0.
  double v = std::isfinite(level) ? std::trunc(level) : 0;
  const int lv = static_cast<int>(std::clamp(v, 0.0, static_cast<double>(MAX_CLIFF_LEVEL)));
  if (cliffLevel_.empty()) {
    if (lv == 0) return;
    cliffLevel_.assign(tiles_.size(), 0);
  }
  cliffLevel_[index(x, y)] = static_cast<std::uint8_t>(lv);
  invalidateTerrainHeight();
}

// Gives callers a full grid even if it is all zero. A later terrainHeight() call drops it again if
// the map is still flat.
void TileMap::ensureCliffLevel() {
  if (cliffLevel_.empty()) cliffLevel_.assign(tiles_.size(), 0);
  invalidateTerrainHeight();
}

void TileMap::setRamp(int x, int y, bool on) {
  if (!isInBounds(x, y)) return;
  if (rampMask_.empty()) {
    if (!on) return;
    rampMask_.assign(tiles_.size(), 0);
  }
  rampMask_[index(x, y)] = on ? 1 : 0;
  invalidateTerrainHeight();
}

// An all-zero mask draws the same as none, so the cached heights can stay.
void TileMap::ensureRampMask() {
  if (rampMask_.empty()) rampMask_.assign(tiles_.size(), 0);
}

// A grid of the wrong length or with only zeros clears the layer, so an empty vector means no
// cliffs and lookups can return early. Levels above the maximum are lowered to it.
void TileMap::installLevels(std::vector<std::uint8_t> levels) {
  bool any = false;
  if (levels.size() == tiles_.size()) {
    for (auto& v : levels) {
      if (v > MAX_CLIFF_LEVEL) v = MAX_CLIFF_LEVEL;
      any = any || v != 0;
    }
  }
  if (any) cliffLevel_ = std::move(levels); else cliffLevel_.clear();
  invalidateTerrainHeight();
}

void TileMap::installRamps(std::vector<std::uint8_t> ramps) {
  bool any = false;
  if (ramps.size() == tiles_.size()) {
    for (auto& v : ramps) {
      // Normalises any non-zero flag to 1.
      v = v ? 1 : 0;
      any = any || v != 0;
    }
  }
  if (any) rampMask_ = std::move(ramps); else rampMask_.clear();
  invalidateTerrainHeight();
}

// Depths belong to tile corners, so a 10 by 8 map needs 11 * 9 = 99 values. Any other length
// removes the bed.
void TileMap::setBedDepth(std::vector<double> bed) {
  const std::size_t corners = static_cast<std::size_t>(width_ + 1) * static_cast<std::size_t>(height_ + 1);
  if (bed.size() == corners) bedDepth_ = std::move(bed); else bedDepth_.clear();
  invalidateTerrainHeight();
}

// Levels the ground under a building: marks the footprint as flattened, lowers it to its lowest
// level, then eases nearby cliffs down to match. Returns how many tiles were affected, or 0 if the
// map has no cliff levels.
int TileMap::levelFootprint(int x, int y, int w, int h) {
  if (cliffLevel_.empty()) return 0;
  int lo = MAX_CLIFF_LEVEL + 1;
  int hi = -1;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      if (!isInBounds(xx, yy)) continue;
      const int v = cliffLevel_[index(xx, yy)];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (hi < 0) lo = hi = 0;

  std::vector<int> changed;
  std::vector<std::uint8_t> inSet(tiles_.size(), 0);
  // inSet removes duplicates while changed keeps the order of first arrival, so each tile sends
  // one event and the order is repeatable.
  auto join = [&](int i) {
    if (!inSet[i]) {
      inSet[i] = 1;
      changed.push_back(i);
    }
  };
  if (flattened_.empty()) flattened_.assign(tiles_.size(), 0);
  std::deque<int> queue;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      if (!isInBounds(xx, yy)) continue;
      const int i = index(xx, yy);
      // Tiles flattened earlier don't start the search, so levelling the same footprint again
      // doesn't report its group anew.
      if (flattened_[i]) continue;
      flattened_[i] = 1;
      join(i);
      queue.push_back(i);
    }
  }
  // TerrainHeight rests a whole connected group on its lowest corner, so adding tiles can shift
  // older ones. Flattened tiles reached from the new ones are therefore reported as changed too.
  while (!queue.empty()) {
    const int i = queue.front();
    queue.pop_front();
    for (const auto& d : DIRECTION_VECTORS) {
      const int nx = i % width_ + d.x;
      const int ny = i / width_ + d.y;
      if (!isInBounds(nx, ny)) continue;
      const int j = index(nx, ny);
      if (!flattened_[j] || inSet[j]) continue;
      join(j);
      queue.push_back(j);
    }
  }
  if (hi > lo) {
    for (int yy = y; yy < y + h; ++yy) {
      for (int xx = x; xx < x + w; ++xx) {
        if (!isInBounds(xx, yy)) continue;
        const int i = index(xx, yy);
        if (cliffLevel_[i] != lo) {
          cliffLevel_[i] = static_cast<std::uint8_t>(lo);
          join(i);
        }
      }
    }
  }
  if (changed.empty()) return 0;

  // Serves as both the margin around the footprint and the limit on passes. A footprint with
  // levels 1 and 2 gives 2: two tiles further out on each side and at most two passes.
  const int m = (hi - lo) + 1;
  const int wx0 = std::max(0, x - m);
  const int wy0 = std::max(0, y - m);
  const int wx1 = std::min(width_ - 1, x + w - 1 + m);
  const int wy1 = std::min(height_ - 1, y + h - 1 + m);
  for (int pass = 0; pass < m; ++pass) {
    bool any = false;
    for (int yy = wy0; yy <= wy1; ++yy) {
      for (int xx = wx0; xx <= wx1; ++xx) {
        const int i = index(xx, yy);
        const int v = cliffLevel_[i];
        if (v <= 0) continue;
        int lowest = MAX_CLIFF_LEVEL + 1;
        for (const auto& d : DIRECTION_VECTORS) {
          if (isInBounds(xx + d.x, yy + d.y)) lowest = std::min<int>(lowest, cliffLevel_[index(xx + d.x, yy + d.y)]);
        }
        // A tile may stand at most one level above its lowest neighbour, so a 2 beside a 0 drops
        // to 1. The first test covers a tile with no neighbour on the map, where lowest keeps its
        // starting value.
        if (lowest <= MAX_CLIFF_LEVEL && v > lowest + 1) {
          // Written in place, so tiles visited later in the same pass already see the lower level.
          cliffLevel_[i] = static_cast<std::uint8_t>(lowest + 1);
          join(i);
          any = true;
        }
      }
    }
    if (!any) break;
  }
  // Affected tiles lose their ramps, including older flattened ones that the search reached.
  for (int i : changed)
    if (!rampMask_.empty()) rampMask_[i] = 0;
  // Must come before the events, or a listener asking for terrainHeight() would get the old field.
  invalidateTerrainHeight();
  for (int i : changed) emit(EVENT_TERRAIN_CHANGED, i % width_, i / width_);
  return static_cast<int>(changed.size());
}

// Ends the life of the cached field, so a reference returned earlier by terrainHeight() must not
// be kept across a height change.
void TileMap::invalidateTerrainHeight() { terrainHeight_.reset(); }

// An explicit height seed wins over the vista seed. With neither, the seed comes from the map
// size, so maps of equal size share the same noise.
std::int32_t TileMap::drawingSeed() const {
  if (heightSeed) return *heightSeed;
  if (vistaSeed) return *vistaSeed;
  return imul32(0x466F45D, width_) ^ imul32(0x127409F, height_);
}

// Creates the field on first use and hands it the current layers; its grids are computed later, on
// the first query that needs them.
const TerrainHeight& TileMap::terrainHeight() {
  if (!terrainHeight_) {
    auto th = std::make_unique<TerrainHeight>(width_, height_, drawingSeed());
    th->setLevels(cliffLevel_);
    th->setBedDepth(bedDepth_);
    th->setRamps(rampMask_);
    th->setFlattened(flattened_);
    // With no level above 0 and no bed, the level grid carries no information, so it returns to
    // the empty form that means no cliffs.
    if (th->isFlat()) cliffLevel_.clear();
    terrainHeight_ = std::move(th);
  }
  return *terrainHeight_;
}

}  // namespace korvath::sim
