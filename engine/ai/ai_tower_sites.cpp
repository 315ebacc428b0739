/*
 * Both searches scan the grid exhaustively and keep no state between calls. One samples a straight
 * line tile by tile and measures how far the ground stays walkable across it; the other tries the
 * top-left tiles of growing square rings until a footprint passes its checks. The Choke from the
 * first can be handed to the second as keepOpen, and its direction must have length 1 for offLine
 * to give a distance in tiles.
 */
#include "ai/ai_tower_sites.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/core/rounding.h"
#include "sim/map/tile_map.h"
#include "sim/nav/nav_grid.h"

namespace korvath::ai {
namespace {

int roundHalfUp(double v) { return static_cast<int>(sim::detRound(v)); }

// Perpendicular distance of (px, py) from the line through `c` along its direction.
double offLine(const Choke& c, double px, double py) {
  return std::abs((px - c.at.x) * c.dirY - (py - c.at.y) * c.dirX);
}

}  // namespace

std::optional<Choke> findChokeToward(const sim::NavGrid& nav, GridPoint from, GridPoint toward, int nearest,
                                     int farthest, int halfWidth, int maxWidth, const ReachableTiles* reachable) {
  const double dx = toward.x - from.x, dy = toward.y - from.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // Both points on one tile give no direction, and the divisions below would be by zero.
  if (len <= 0) return std::nullopt;
  const double ux = dx / len, uy = dy / len;
  std::optional<Choke> best;
  const int last = std::min(farthest, static_cast<int>(std::floor(len)));
  for (int t = std::max(1, nearest); t <= last; ++t) {
    const GridPoint c{from.x + roundHalfUp(t * ux), from.y + roundHalfUp(t * uy)};
    if (!nav.isWalkable(c.x, c.y) || (reachable && !reachable->has(c.x, c.y))) continue;
    int width = 1;
    for (const int side : {-1, 1})
      for (int k = 1; k <= halfWidth; ++k) {
        // (-uy, ux) is the line's direction turned by 90 degrees. On a diagonal, steps 1 and 2
        // (0.71 and 1.41 per axis) round to the same tile and both count, so width is in steps,
        // not distinct tiles.
        const int x = c.x + roundHalfUp(side * k * -uy), y = c.y + roundHalfUp(side * k * ux);
        if (!nav.isWalkable(x, y)) break;
        ++width;
      }
    // Ground open on both sides measures 1 + 2 * halfWidth, 9 for a halfWidth of 4, so a larger
    // maxWidth would let open ground through.
    if (width >= maxWidth) continue;
    if (!best || width < best->width) best = Choke{c, width, ux, uy};
  }
  return best;
}

std::optional<GridPoint> findTowerSiteNear(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint point, int w,
                                           int h, const TowerSiteSearch& search) {
  const auto passes = [&](int x, int y) {
    if (x < 0 || y < 0 || x + w > map.width() || y + h > map.height()) return false;
    for (int ty = y; ty < y + h; ++ty)
      for (int tx = x; tx < x + w; ++tx) {
        if (!nav.isWalkable(tx, ty)) return false;
        if (search.keepOpen && offLine(*search.keepOpen, tx, ty) <= 1.5) return false;
        for (const GridPoint& m : search.mines)
          if (std::max(std::abs(tx - m.x), std::abs(ty - m.y)) <= MINE_KEEP_OFF) return false;
        for (const MiningLane& lane : search.lanes)
          if (lane.near(tx, ty)) return false;
      }
    if (search.reachable) {
      bool touches = false;
      for (int ty = y - 1; ty <= y + h && !touches; ++ty)
        for (int tx = x - 1; tx <= x + w && !touches; ++tx) {
          const bool ring = tx == x - 1 || tx == x + w || ty == y - 1 || ty == y + h;
          // A corner contact is enough; footprint tiles themselves do not count.
          touches = ring && search.reachable->has(tx, ty);
        }
      if (!touches) return false;
    }
    return !search.rule || search.rule(x, y);
  };
  for (int r = 0; r <= search.radius; ++r) {
    std::optional<GridPoint> best;
    double bestD = 0;
    for (int y = point.y - r; y <= point.y + r; ++y)
      for (int x = point.x - r; x <= point.x + r; ++x) {
        // Only the ring's edge is tested, because smaller rings have covered the inside.
        if (std::max(std::abs(x - point.x), std::abs(y - point.y)) != r || !passes(x, y)) continue;
        // The ring is measured from the top-left tile but the ranking from the footprint's centre:
        // a 3 x 3 site at the point itself scores 2, yet wins over one centred on it, which
        // belongs to ring 1.
        const double cx = x + (w - 1) / 2.0 - point.x, cy = y + (h - 1) / 2.0 - point.y;
        const double d = cx * cx + cy * cy;
        if (!best || d < bestD) {
          best = GridPoint{x, y};
          bestD = d;
        }
      }
    if (best) return best;
  }
  return std::nullopt;
}

}  // namespace korvath::ai
