/*
 * Finds narrow strips of land with water on opposite sides that join separate stretches of ground,
 * and returns one tile for each. Water bodies are labelled first; land tiles then get a cost that
 * grows with the width of the strip, and the costs spread into nearby shallows. Tiles with a
 * finite cost form clusters, the other tiles that are not deep water form land regions, and a
 * cluster counts only when it touches two large regions. labelRegions does all three groupings.
 */
#include "sim/map/bridges.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvath::sim {
namespace {

// Labels the connected regions of tiles where `member` holds; returns the label per tile (-1
// outside) and fills the size of each label.
template <class Member>
std::vector<int> labelRegions(int w, int h, bool eight, Member member, std::vector<int>& sizes) {
  std::vector<int> label(static_cast<std::size_t>(w) * h, -1);
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (label[start] >= 0 || !member(start)) continue;
    const int id = static_cast<int>(sizes.size());
    sizes.push_back(0);
    stack.assign(1, start);
    // Tiles are labelled when pushed, not when popped, so none enters the stack twice or is
    // counted twice.
    label[start] = id;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      ++sizes[id];
      const int x = i % w;
      const int y = i / w;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
          const int nx = x + dx;
          const int ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int j = ny * w + nx;
          if (label[j] < 0 && member(j)) {
            label[j] = id;
            stack.push_back(j);
          }
        }
      }
    }
  }
  return label;
}

}  // namespace

std::vector<TilePoint> deriveBridgeLocations(const TileMap& map) {
  const int w = map.width();
  const int h = map.height();
  const int n = w * h;
  std::vector<TilePoint> bridges;
  int waterTiles = 0;
  bool anyDeep = false;
  for (int i = 0; i < n; ++i) {
    const int t = static_cast<int>(map.tileAt(i));
    waterTiles += terrainIsWater(t) ? 1 : 0;
    anyDeep = anyDeep || terrainIsDeepWater(t);
  }
  if (!anyDeep) return bridges;

  std::vector<int> bodySize;
  const std::vector<int> body = labelRegions(
      w, h, true, [&](int i) { return terrainIsWater(static_cast<int>(map.tileAt(i))); }, bodySize);
  // The smaller of 1% of the map and 10% of its water, at least 1. With 10000 tiles and 500 of
  // water that is min(100, 50) = 50.
  const int minBody = std::min(std::max(1, n / 100), std::max(1, waterTiles / 10));

  constexpr double NONE = std::numeric_limits<double>::infinity();
  std::vector<double> cost(static_cast<std::size_t>(n), NONE);
  const int axes[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  // `body` labels exactly the water tiles, so it answers "is water" without a terrain lookup in
  // this loop, which visits up to 96 tiles for every land tile.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (body[y * w + x] >= 0) continue;
      for (const auto& a : axes) {
        const bool diagonal = a[0] != 0 && a[1] != 0;
        const int weight = diagonal ? 2 : 1;
        int steps[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
          const int sx = side == 0 ? a[0] : -a[0];
          const int sy = side == 0 ? a[1] : -a[1];
          // Reaches 12 tiles straight and 8 diagonally (8 * 8 * 2 = 128, while 9 gives 162).
          for (int k = 1; k * k * weight <= 144; ++k) {
            const int px = x + sx * k;
            const int py = y + sy * k;
            if (px < 0 || py < 0 || px >= w || py >= h) break;
            const int b = body[py * w + px];
            if (b < 0) continue;
            // The nearest water decides: a body that is too small ends the search with steps at 0,
            // even if a large one lies behind it.
            if (bodySize[b] >= minBody) steps[side] = k;
            break;
          }
        }
        if (steps[0] == 0 || steps[1] == 0) continue;
        // Water 3 tiles away on one side and 2 on the other costs 5000 straight, 7070 diagonally;
        // the cheapest axis wins.
        const double c = (steps[0] + steps[1]) * (diagonal ? 1414.0 : 1000.0);
        cost[y * w + x] = std::min(cost[y * w + x], c);
      }
    }
  }
  // Shallow water next to a crossing belongs to the crossing: two rounds of growth.
  for (int round = 0; round < 2; ++round) {
    // Reading from a copy limits each round to one tile; updating in place would let a cost run
    // along the scan direction.
    const std::vector<double> before = cost;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!map.isShallowWater(x, y) || before[y * w + x] != NONE) continue;
        double best = NONE;
        for (const auto& d : DIRECTION_VECTORS) {
          if (map.isInBounds(x + d.x, y + d.y)) best = std::min(best, before[(y + d.y) * w + x + d.x]);
        }
        cost[y * w + x] = best;
      }
    }
  }
  auto candidate = [&](int i) { return cost[i] != NONE; };

  std::vector<int> landSize;
  // Joined by edges only, so two banks that meet just at a corner stay separate regions.
  const std::vector<int> land = labelRegions(
      w, h, false,
      [&](int i) { return !terrainIsDeepWater(static_cast<int>(map.tileAt(i))) && !candidate(i); }, landSize);
  const int minLand = std::max(1, n / 100);

  std::vector<int> clusterSize;
  const std::vector<int> cluster = labelRegions(w, h, true, candidate, clusterSize);
  std::vector<std::vector<int>> members(clusterSize.size());
  for (int i = 0; i < n; ++i)
    if (cluster[i] >= 0) members[cluster[i]].push_back(i);

  for (const auto& tiles : members) {
    std::vector<int> touched;
    double sw = 0, sx = 0, sy = 0;
    for (int i : tiles) {
      const int x = i % w;
      const int y = i / w;
      for (const auto& d : DIRECTION_VECTORS) {
        if (!map.isInBounds(x + d.x, y + d.y)) continue;
        const int r = land[(y + d.y) * w + x + d.x];
        if (r >= 0 && landSize[r] >= minLand && std::find(touched.begin(), touched.end(), r) == touched.end())
          touched.push_back(r);
      }
      // Narrower places pull the centre harder: cost 2000 weighs 22000. The widest strip, 24 steps
      // at 24000, would weigh 0, so the floor of 1 keeps sw above zero.
      const double wt = std::max(1.0, 24000 - cost[i]);
      sw += wt;
      sx += wt * x;
      sy += wt * y;
    }
    // A thin headland has water on both sides but touches only one large region, so it is dropped
    // here.
    if (touched.size() < 2) continue;
    const int bx = static_cast<int>(std::floor(sx / sw + 0.5));
    const int by = static_cast<int>(std::floor(sy / sw + 0.5));
    int best = tiles.front();
    // The centre of a bent cluster can fall outside it. The nearest member is taken then, and on
    // equal distance the one with the lowest index, as tiles are in ascending order.
    if (!(map.isInBounds(bx, by) && cluster[by * w + bx] == cluster[tiles.front()])) {
      long long bestD = std::numeric_limits<long long>::max();
      for (int i : tiles) {
        const long long dx = i % w - bx;
        const long long dy = i / w - by;
        if (dx * dx + dy * dy < bestD) {
          bestD = dx * dx + dy * dy;
          best = i;
        }
      }
    } else {
      best = by * w + bx;
    }
    bridges.push_back({best % w, best / w});
  }
  // Clusters are numbered by their first tile, not by the tile chosen for them, so the result is
  // put in row order here.
  std::stable_sort(bridges.begin(), bridges.end(),
                   [](const TilePoint& a, const TilePoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return bridges;
}

}  // namespace korvath::sim
