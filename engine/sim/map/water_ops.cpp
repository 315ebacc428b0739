/*
 * Gives each connected body of water one surface level and works out how deep the bed lies at
 * every tile corner. Normalizing changes the map's levels and ramps, the depth computation just
 * reads terrain, and the last step stores its result on the map. Apply the bed after normalizing
 * and before terrain heights are built, because building them can drop an all-zero cliff grid, and
 * without that grid the bed is discarded.
 */
#include "sim/map/water_ops.h"

#include <algorithm>
#include <limits>

#include "sim/map/tile_map.h"

namespace korvath::sim {
namespace {

enum class Wet { DRY, SHALLOW, DEEP };

// Lava is wet here although terrainIsWater rejects it, so lava gets a bed depth but its surface is
// never levelled. OIL counts as deep.
Wet classify(Terrain t) {
  switch (t) {
    case Terrain::SHALLOW_WATER:
    case Terrain::SHALLOW_LAVA:
      return Wet::SHALLOW;
    case Terrain::WATER:
    case Terrain::OIL:
    case Terrain::LAVA:
      return Wet::DEEP;
    default:
      return Wet::DRY;
  }
}

// Eases from 0 at a to 1 at b, flat outside that range; a and b must differ. With a = 0, b = 2 and
// v = 1, t is 0.5 and so is the result.
double smoothstep(double a, double b, double v) {
  const double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Two-pass chamfer distance to the nearest target tile; cells outside the map count as 0.
std::vector<double> chamfer(const std::vector<std::uint8_t>& target, int w, int h) {
  constexpr double D = 1.41421356;
  const double INF = std::numeric_limits<double>::infinity();
  std::vector<double> d(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) d[i] = target[i] ? 0 : INF;
  // Treating the outside as distance 0 makes the map edge act like a shore, and leaves no infinite
  // distance even when the grid has no target.
  auto at = [&](int x, int y) { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0 : d[y * w + x]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double& v = d[y * w + x];
      v = std::min({v, at(x - 1, y) + 1, at(x, y - 1) + 1, at(x - 1, y - 1) + D, at(x + 1, y - 1) + D});
    }
  }
  // The first pass carried distances from the west and north; this one must run in reverse so that
  // those from the east and south build on values already updated.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = w - 1; x >= 0; --x) {
      double& v = d[y * w + x];
      v = std::min({v, at(x + 1, y) + 1, at(x, y + 1) + 1, at(x + 1, y + 1) + D, at(x - 1, y + 1) + D});
    }
  }
  return d;
}

}  // namespace

// Flood-fills each body over its four direct neighbours, then lowers all its tiles to the lowest
// level found. Levels 3, 1, 2 become 1, 1, 1 and count as two changed tiles. Bodies touching only
// at a corner stay separate.
WaterNormalizeResult normalizeWaterSurfaceLevels(TileMap& map) {
  WaterNormalizeResult result;
  const bool hasLevels = map.hasHeight();
  if (!hasLevels && map.rampMaskGrid().empty()) return result;
  const int w = map.width();
  const int h = map.height();
  const std::vector<std::uint8_t> levels = map.cliffLevelGrid();  // empty without a cliff grid
  // Edited as a copy and installed once at the end.
  std::vector<std::uint8_t> ramps = map.rampMaskGrid();
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * h, 0);
  std::vector<int> body;
  for (int start = 0; start < w * h; ++start) {
    if (seen[start] || !terrainIsWater(static_cast<int>(map.tileAt(start)))) continue;
    ++result.components;
    body.clear();
    body.push_back(start);
    seen[start] = 1;
    int lowest = hasLevels ? levels[start] : 0;
    // The list is both queue and member list. It grows while being walked, so it is indexed;
    // iterators could be invalidated by push_back.
    for (std::size_t k = 0; k < body.size(); ++k) {
      const int i = body[k];
      if (hasLevels) lowest = std::min<int>(lowest, levels[i]);
      const int x = i % w;
      const int y = i / w;
      const int nx[4] = {x + 1, x - 1, x, x};
      const int ny[4] = {y, y, y + 1, y - 1};
      for (int n = 0; n < 4; ++n) {
        // False outside the map, so the index below stays in range and never wraps into the next
        // row.
        if (!map.isWaterTile(nx[n], ny[n])) continue;
        const int j = ny[n] * w + nx[n];
        if (!seen[j]) {
          seen[j] = 1;
          body.push_back(j);
        }
      }
    }
    for (int i : body) {
      // Stored tile by tile: the grid stays even when every level ends up 0, because the water
      // bed that follows still needs it (a flat map with a lake is not a flat height field).
      if (hasLevels && levels[i] != lowest) {
        map.setCliffLevel(i % w, i / w, lowest);
        ++result.changedTiles;
      }
      if (!ramps.empty() && ramps[i]) {
        ramps[i] = 0;
        ++result.clearedRamps;
      }
    }
  }
  // Ramp flags leave water whether or not the map has levels; the mask goes with the last one.
  if (result.clearedRamps > 0) map.installRamps(std::move(ramps));
  if (result.changedTiles > 0 || result.clearedRamps > 0) map.invalidateTerrainHeight();
  return result;
}

// Returns (w + 1) * (h + 1) corner depths, row by row, or nothing when no tile is wet. Tile depths
// come from shore distance, are averaged onto corners, blurred, then held within limits.
std::optional<std::vector<double>> computeBedDepth(const TileMap& map) {
  const int w = map.width();
  const int h = map.height();
  const int n = w * h;
  std::vector<Wet> cls(static_cast<std::size_t>(n));
  bool anyWet = false;
  for (int i = 0; i < n; ++i) {
    cls[i] = classify(map.tileAt(i));
    anyWet = anyWet || cls[i] != Wet::DRY;
  }
  if (!anyWet) return std::nullopt;

  std::vector<std::uint8_t> dry(n), notDeep(n);
  for (int i = 0; i < n; ++i) {
    dry[i] = cls[i] == Wet::DRY;
    notDeep[i] = cls[i] != Wet::DEEP;
  }
  const std::vector<double> dOut = chamfer(dry, w, h);
  const std::vector<double> dDeep = chamfer(notDeep, w, h);
  std::vector<double> depth(n, 0);
  for (int i = 0; i < n; ++i) {
    // Shallow runs from 6 to 16 and deep from 20 to 46. The 0.5 measures from the tile's edge: a
    // shallow tile at distance 1 gives 6 + 10 * 0.15625, about 7.56.
    if (cls[i] == Wet::SHALLOW) depth[i] = 6 + 10 * smoothstep(0, 2, dOut[i] - 0.5);
    else if (cls[i] == Wet::DEEP) depth[i] = 20 + 26 * smoothstep(0, 5, dDeep[i] - 0.5);
  }

  const int cw = w + 1;
  const int ch = h + 1;
  std::vector<double> corner(static_cast<std::size_t>(cw) * ch, 0);
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      double sum = 0;
      int count = 0;
      for (int k = 0; k < 4; ++k) {
        const int tx = cx - 1 + k % 2;
        const int ty = cy - 1 + k / 2;
        // Corners on the map edge average just the tiles that exist; dry tiles count as 0.
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        sum += depth[ty * w + tx];
        ++count;
      }
      corner[cy * cw + cx] = count ? sum / count : 0;
    }
  }
  std::vector<double> tmp(corner.size());
  // Each pass blurs rows into tmp, then columns back, so no value is read after being overwritten.
  // Edge corners repeat themselves.
  for (int pass = 0; pass < 2; ++pass) {
    for (int cy = 0; cy < ch; ++cy)
      for (int cx = 0; cx < cw; ++cx)
        tmp[cy * cw + cx] = (corner[cy * cw + std::max(0, cx - 1)] + corner[cy * cw + cx] +
                             corner[cy * cw + std::min(cw - 1, cx + 1)]) / 3;
    for (int cy = 0; cy < ch; ++cy)
      for (int cx = 0; cx < cw; ++cx)
        corner[cy * cw + cx] = (tmp[std::max(0, cy - 1) * cw + cx] + tmp[cy * cw + cx] +
                                tmp[std::min(ch - 1, cy + 1) * cw + cx]) / 3;
  }
  // The blur drags depths across the shore and the shallow border, so the limits are applied
  // afterwards. All-deep and any-shallow cannot both hold, so the two limits of 20 never conflict.
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      bool anyWetHere = false;
      bool allDeep = true;
      bool anyShallow = false;
      int count = 0;
      for (int k = 0; k < 4; ++k) {
        const int tx = cx - 1 + k % 2;
        const int ty = cy - 1 + k / 2;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        ++count;
        const Wet c = cls[ty * w + tx];
        anyWetHere = anyWetHere || c != Wet::DRY;
        allDeep = allDeep && c == Wet::DEEP;
        anyShallow = anyShallow || c == Wet::SHALLOW;
      }
      double& v = corner[cy * cw + cx];
      if (anyWetHere) v = std::max(v, 6.0);
      if (count > 0 && allDeep) v = std::max(v, 20.0);
      if (anyShallow) v = std::min(v, 20.0);
    }
  }
  return corner;
}

void applyWaterBed(TileMap& map, const std::optional<std::vector<double>>& bed) {
  if (!map.hasHeight() || !bed) {
    // An empty bed also clears one left from an earlier call.
    map.setBedDepth({});
    return;
  }
  map.setBedDepth(*bed);
}

}  // namespace korvath::sim
