/*
 * Chooses the top-left tile for a new building's footprint, or nothing when no place fits. The
 * general search walks square rings around an origin, first with strict tests and then with
 * relaxed ones; farms, lumber mills and workshops try their own preferred spots before falling
 * back on it. Quarries and groves score every footprint on the map through running sums, docks are
 * found by a breadth-first walk over land to the coast, and far sites come from repeated general
 * searches. A caller's rule is asked only once a candidate has passed the built-in ground tests.
 */
#include "ai/ai_sites.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ai/ai_queries.h"
#include "rules/building_defs.h"
#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/rounding.h"
#include "sim/systems/construction/building_placement.h"

namespace korvath::ai {
namespace {

using sim::Entity;
using sim::Terrain;

constexpr int T(Terrain t) { return static_cast<int>(t); }

// One tally per thread: siteFinderTally() and resetSiteFinderTally() reach only the counters of
// the thread that calls them, so searches on other threads are not included. The counters do not
// influence any search result.
thread_local SiteFinderTally tally;

void countCall(SiteFinderKind k) { ++tally.calls[static_cast<std::size_t>(k)]; }
void countCandidates(SiteFinderKind k, std::uint64_t n = 1) { tally.candidates[static_cast<std::size_t>(k)] += n; }

double dist(double ax, double ay, double bx, double by) {
  const double dx = ax - bx, dy = ay - by;
  return std::sqrt(dx * dx + dy * dy);
}

// The offset of position k (0 .. 8r - 1) on the square ring of radius r, clockwise from the
// top-left corner: the top edge left to right, the right edge down, the bottom edge right to
// left, the left edge up.
GridPoint ringOffset(int r, int k) {
  // Each edge owns 2r positions, its starting corner but not its ending one, so no corner comes up
  // twice. For r = 1, k = 0 to 7 gives (-1,-1), (0,-1), (1,-1), (1,0), (1,1), (0,1), (-1,1),
  // (-1,0).
  const int side = 2 * r;
  if (k < side) return {-r + k, -r};
  k -= side;
  if (k < side) return {r, -r + k};
  k -= side;
  if (k < side) return {r - k, r};
  k -= side;
  return {-r, r - k};
}

// The % operator keeps the sign of the dividend, so a negative seed would give a negative ring
// position. For -3 and m = 8 the steps are -3, 5, 5.
int positiveMod(int a, int m) { return ((a % m) + m) % m; }

// The nearest gold mines to a point (Euclidean, first listed on ties).
std::vector<GridPoint> nearestMines(const sim::TileMap& map, GridPoint p, int count) {
  std::vector<std::pair<double, std::size_t>> d;
  for (std::size_t i = 0; i < map.goldMineCenters.size(); ++i) {
    const auto& c = map.goldMineCenters[i];
    d.push_back({dist(c.x, c.y, p.x, p.y), i});
  }
  // Only the distance is compared, and the sort is stable, so mines at equal distance keep the
  // map's order. Callers rely on the front entry being the nearest.
  std::stable_sort(d.begin(), d.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GridPoint> out;
  for (std::size_t i = 0; i < d.size() && static_cast<int>(i) < count; ++i)
    out.push_back({map.goldMineCenters[d[i].second].x, map.goldMineCenters[d[i].second].y});
  return out;
}

// The nearest tile of a terrain on square rings 1 .. maxRadius (rows top to bottom, left to right).
std::optional<GridPoint> nearestTerrain(const sim::TileMap& map, GridPoint p, int terrain, int maxRadius,
                                        const std::function<bool(int, int)>& also = {}) {
  if (map.getTile(p.x, p.y) == terrain && (!also || also(p.x, p.y))) return p;
  for (int r = 1; r <= maxRadius; ++r)
    for (int ty = p.y - r; ty <= p.y + r; ++ty) {
      const bool edgeRow = ty == p.y - r || ty == p.y + r;
      // The top and bottom rows are scanned in full, while rows between them jump from the left
      // column to the right one. For r = 2 that is 5 + 5 + 3 x 2 = 16 tiles, the whole ring.
      // Nearest therefore means the smallest ring, not the shortest straight line.
      for (int tx = p.x - r; tx <= p.x + r; tx += edgeRow ? 1 : 2 * r)
        if (map.getTile(tx, ty) == terrain && (!also || also(tx, ty))) return GridPoint{tx, ty};
    }
  return std::nullopt;
}

// Scans the footprint together with a border `range` tiles wide; a 2 x 2 footprint with range 1
// covers 4 x 4 tiles.
bool terrainNear(const sim::TileMap& map, int x, int y, int w, int h, int range, int terrain) {
  for (int yy = y - range; yy < y + h + range; ++yy)
    for (int xx = x - range; xx < x + w + range; ++xx)
      if (map.getTile(xx, yy) == terrain) return true;
  return false;
}

// Looks at the ring of tiles around the footprint, corners included with the top and bottom rows.
// One reachable tile is enough, and the footprint's own tiles are not asked about.
bool touchesReachable(const ReachableTiles& reach, int x, int y, int w, int h) {
  for (int xx = x - 1; xx <= x + w; ++xx)
    if (reach.has(xx, y - 1) || reach.has(xx, y + h)) return true;
  for (int yy = y; yy < y + h; ++yy)
    if (reach.has(x - 1, yy) || reach.has(x + w, yy)) return true;
  return false;
}

bool footprintInside(const sim::TileMap& map, int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && x + w <= map.width() && y + h <= map.height();
}

bool groundFree(const sim::NavGrid& nav, const sim::TileMap& map, int x, int y) {
  return map.isBuildable(x, y) && nav.isWalkable(x, y);
}

bool walkableStrip(const sim::NavGrid& nav, int x, int y, int w, int h) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (!nav.isWalkable(xx, yy)) return false;
  return true;
}

// A side whose two rows (or columns) of tiles outside the footprint are walkable.
bool hasTwoWalkableSide(const sim::NavGrid& nav, int x, int y, int w, int h) {
  // Each strip is two tiles deep and as long as its side, without the corners. One fully walkable
  // strip out of the four is enough.
  return walkableStrip(nav, x, y - 2, w, 2) || walkableStrip(nav, x, y + h, w, 2) ||
         walkableStrip(nav, x - 2, y, 2, h) || walkableStrip(nav, x + w, y, 2, h);
}

// The list holds row-major tile indices and must be ascending for the binary search; a null list
// reserves nothing.
bool reservedTile(const std::vector<int>* reserved, int index) {
  return reserved && std::binary_search(reserved->begin(), reserved->end(), index);
}

bool nearMine(const std::vector<GridPoint>& mines, int x, int y, int w, int h) {
  for (const GridPoint& m : mines)
    if (x <= m.x + MINE_KEEP_OFF && m.x - MINE_KEEP_OFF < x + w && y <= m.y + MINE_KEEP_OFF &&
        m.y - MINE_KEEP_OFF < y + h)
      return true;
  return false;
}

// The per-search constants of the general finder's candidate test.
struct Candidates {
  // The grid, map, reachable set and search settings are held by reference, so they must outlive
  // this object. It is built inside one search and dropped at its end.
  const sim::NavGrid& nav;
  const sim::TileMap& map;
  int w, h;
  const ReachableTiles& reach;
  const SiteSearch& s;
  // Nearest first; relaxed() steps away from the front entry.
  std::vector<GridPoint> mines;
  std::vector<MiningLane> lanes;

  // The tests every pass shares: footprint ground, clearance, reachability, stone.
  bool basic(int x, int y, bool checkReserved) const {
    // Checked before any tile is read, so the loops below stay on the map and the reserved index
    // cannot wrap into another row.
    if (!footprintInside(map, x, y, w, h)) return false;
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) {
        if (!groundFree(nav, map, xx, yy) || nav.hasRoad(xx, yy)) return false;
        // Reserved tiles bind the strict pass only; relaxed() calls with checkReserved false.
        if (checkReserved && reservedTile(s.reserved, yy * map.width() + xx)) return false;
      }
    if (!s.skipClearance)
      for (int yy = y - SITE_CLEARANCE; yy < y + h + SITE_CLEARANCE; ++yy)
        for (int xx = x - SITE_CLEARANCE; xx < x + w + SITE_CLEARANCE; ++xx) {
          if (xx >= x && xx < x + w && yy >= y && yy < y + h) continue;
          // Tiles beyond the map edge do not count as blocked, so a building may stand right at
          // the border.
          if (map.isInBounds(xx, yy) && !nav.isWalkable(xx, yy)) return false;
        }
    if (!touchesReachable(reach, x, y, w, h)) return false;
    if (terrainNear(map, x, y, w, h, STONE_KEEP_OFF, T(Terrain::STONE))) return false;
    if (s.twoWalkableSides && !hasTwoWalkableSide(nav, x, y, w, h)) return false;
    return true;
  }

  bool avoided(int x, int y) const {
    const double cx = x + w / 2.0, cy = y + h / 2.0;
    // The radius grows with the width: a footprint 3 wide must keep its centre at least 2.5 tiles
    // from each avoided point, one 4 wide at least 3.
    for (const GridPoint& p : s.avoid)
      if (dist(cx, cy, p.x, p.y) < w / 2.0 + 1) return true;
    if (s.avoidRect) {
      const AvoidRect& r = *s.avoidRect;
      // The rectangle is widened by its margin on all sides. Touching the widened edge is allowed;
      // overlapping it is not.
      if (x < r.x + r.w + r.margin && r.x - r.margin < x + w && y < r.y + r.h + r.margin && r.y - r.margin < y + h)
        return true;
    }
    return false;
  }

  bool onLane(int x, int y) const {
    // One footprint tile on one lane is enough to refuse the site, so even the corner of a
    // building cannot narrow the path of the gatherers.
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        for (const MiningLane& l : lanes)
          if (l.near(xx, yy)) return true;
    return false;
  }

  bool strict(int x, int y) const {
    // The caller's rule comes last, so it is asked only about candidates that survived all the
    // other tests.
    if (!basic(x, y, true) || avoided(x, y) || nearMine(mines, x, y, w, h) || onLane(x, y)) return false;
    return !s.rule || s.rule(x, y);
  }

  // The relaxed pass: a candidate near a gold mine is pushed straight away from the nearest one
  // until it keeps 3 tiles from the mine's tiles.
  std::optional<GridPoint> relaxed(int x, int y) const {
    // Compared with strict(), this pass ignores reserved tiles, avoided places and mining lanes.
    // Ground, clearance, reachability, stone and the caller's rule still apply, and they are
    // tested at the shifted position, not at the one passed in.
    if (!mines.empty() && nearMine(mines, x, y, w, h)) {
      const GridPoint m = mines.front();
      const double dx = x + w / 2.0 - m.x, dy = y + h / 2.0 - m.y;
      const double len = std::sqrt(dx * dx + dy * dy);
      // A footprint centred exactly on the mine has no direction to be pushed in.
      if (len <= 0) return std::nullopt;
      const double ux = dx / len, uy = dy / len;
      bool clear = false;
      for (int step = 1; step <= 2 * (MINE_KEEP_OFF + std::max(w, h)) + 2; ++step) {
        // Each step is measured from the starting tile, so rounding errors do not add up. With a
        // keep-off of 3, a mine at (20, 20) and a 2 x 2 footprint at (21, 19), the direction is
        // (1, 0); x 22 and 23 still collide and step 3 settles on (24, 19).
        const int nx = x + static_cast<int>(sim::detRound(ux * step));
        const int ny = y + static_cast<int>(sim::detRound(uy * step));
        if (!nearMine({m}, nx, ny, w, h)) {
          x = nx;
          y = ny;
          clear = true;
          break;
        }
      }
      if (!clear) return std::nullopt;
    }
    if (!basic(x, y, false)) return std::nullopt;
    if (s.rule && !s.rule(x, y)) return std::nullopt;
    return GridPoint{x, y};
  }
};

std::optional<GridPoint> ringWalk(int minR, int maxR, int seed, GridPoint origin,
                                  const std::function<bool(int, int)>& pass) {
  for (int r = std::max(0, minR); r <= maxR; ++r) {
    // Radius 0 is the origin alone and is handled apart, because its ring length of 0 would make
    // the modulo below divide by zero.
    if (r == 0) {
      if (pass(origin.x, origin.y)) return origin;
      continue;
    }
    const int n = 8 * r;
    // The seed turns the starting point of each ring; all of its positions are still tried, and a
    // smaller ring still wins over a larger one. Seed 1 at radius 2 starts at (7 + 2) mod 16 = 9,
    // which is offset (1, 2).
    const int rot = positiveMod(7 * seed + r, n);
    for (int i = 0; i < n; ++i) {
      const GridPoint o = ringOffset(r, (i + rot) % n);
      if (pass(origin.x + o.x, origin.y + o.y)) return GridPoint{origin.x + o.x, origin.y + o.y};
    }
  }
  return std::nullopt;
}

std::optional<GridPoint> ringSearch(SiteFinderKind kind, int minR, int maxR, int seed, GridPoint origin,
                                    const std::function<bool(int, int)>& pass) {
  // Wrapping the test puts the counting in one place: each position the walk tries adds one
  // candidate, whether it passes or not.
  const std::function<bool(int, int)> counted = [&](int x, int y) {
    countCandidates(kind);
    return pass(x, y);
  };
  return ringWalk(minR, maxR, seed, origin, counted);
}

// Lists the top-left tiles of the player's living buildings with the given role, foundations
// included. When `sizes` is given it is filled in step, so the same index in both lists means the
// same building. A stored size below 1 is raised to 1.
std::vector<std::pair<int, int>> ownBoxes(const sim::SimContext& ctx, int playerId, std::string_view role,
                                          std::vector<std::pair<int, int>>* sizes) {
  std::vector<std::pair<int, int>> out;
  if (!ctx.world) return out;
  for (const Entity* e : ctx.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*e));
    if (!def || def->role != role) continue;
    const auto* p = e->get<sim::Position>();
    const auto* b = e->get<sim::Building>();
    out.push_back({p->gridX, p->gridY});
    if (sizes) sizes->push_back({std::max(1, b->width), std::max(1, b->height)});
  }
  return out;
}

// Rectangles share an edge segment (touch side to side without overlapping).
bool touchEdge(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
  // Overlap in one axis plus touching borders in the other means a shared edge. For 2 x 2 boxes,
  // (0, 0) and (2, 1) touch along a row, while (0, 0) and (2, 2) meet only at a corner and do not
  // count.
  const bool rowsOverlap = ay < by + bh && by < ay + ah;
  const bool colsOverlap = ax < bx + bw && bx < ax + aw;
  return (rowsOverlap && (ax + aw == bx || bx + bw == ax)) || (colsOverlap && (ay + ah == by || by + bh == ay));
}

}  // namespace

// Tests the tile's centre against a band around the segment: t is the distance along the lane and
// perp the distance to its side. For a lane from (10.5, 10.5) to (20.5, 10.5), tile (15, 12) has t
// = 5 and perp = 2.
bool MiningLane::near(int x, int y) const {
  const double px = x + 0.5, py = y + 0.5;
  const double dx = bx - ax, dy = by - ay;
  const double len = std::sqrt(dx * dx + dy * dy);
  // A lane without length has no direction, so it becomes a disc around its single point.
  if (len <= 0) return dist(px, py, ax, ay) <= MINING_LANE_HALF_WIDTH;
  const double ux = dx / len, uy = dy / len;
  const double t = (px - ax) * ux + (py - ay) * uy;
  // The band runs a little past both ends, which keeps the ground just behind the origin and the
  // resource clear as well.
  if (t < -MINING_LANE_OVERHANG || t > len + MINING_LANE_OVERHANG) return false;
  const double perp = std::fabs((px - ax) * uy - (py - ay) * ux);
  return perp <= MINING_LANE_HALF_WIDTH;
}

std::vector<MiningLane> miningLanes(const sim::TileMap& map, GridPoint origin, bool withTreeLane) {
  std::vector<MiningLane> lanes;
  // Lanes run between tile centres, hence the half-tile shift at both ends.
  const double ox = origin.x + 0.5, oy = origin.y + 0.5;
  for (const GridPoint& m : nearestMines(map, origin, MINING_LANE_MINES))
    lanes.push_back({ox, oy, m.x + 0.5, m.y + 0.5});
  if (withTreeLane)
    if (const auto tree = nearestTerrain(map, origin, T(Terrain::TREES), MINING_LANE_TREE_REACH))
      lanes.push_back({ox, oy, tree->x + 0.5, tree->y + 0.5});
  return lanes;
}

namespace {

std::optional<GridPoint> generalSearch(SiteFinderKind kind, const sim::NavGrid& nav, const sim::TileMap& map,
                                       GridPoint origin, int w, int h, const SiteSearch& s, bool withTreeLane,
                                       const std::function<bool(int, int)>& extra) {
  if (w <= 0 || h <= 0) return std::nullopt;
  // Declared at function scope because `reach` may point to it for the whole search. It stays
  // valid after the local cache is gone, since it shares ownership of the labels.
  ReachableTiles own;
  const ReachableTiles* reach = s.reachable;
  // An empty set is treated like a missing one and replaced by the tiles reachable from the
  // origin; otherwise no candidate could pass the reachability test.
  if (!reach || reach->empty()) {
    ReachableTilesCache cache;
    own = cache.forOrigin(map, origin.x, origin.y);
    reach = &own;
  }
  Candidates c{
      nav, map, w, h, *reach, s, nearestMines(map, origin, MINING_LANE_MINES), miningLanes(map, origin, withTreeLane)};
  if (auto found = ringSearch(kind, s.minRadius, s.maxRadius, s.spiralSeed, origin,
                              [&](int x, int y) { return c.strict(x, y) && (!extra || extra(x, y)); }))
    return found;
  std::optional<GridPoint> result;
  // The second walk starts at ring 2, whatever minRadius was. Its return value is ignored because
  // it names the position tried, while relaxed() may have moved the site; the moved one is kept in
  // `result`.
  ringSearch(kind, 2, s.maxRadius, s.spiralSeed, origin, [&](int x, int y) {
    result = c.relaxed(x, y);
    // The extra condition is checked at the shifted tile, and clearing the result lets the walk go
    // on to the next candidate.
    if (result && extra && !extra(result->x, result->y)) result.reset();
    return result.has_value();
  });
  return result;
}

}  // namespace

std::optional<GridPoint> findBuildLocationSmart(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint origin,
                                                int width, int height, const SiteSearch& search) {
  countCall(SiteFinderKind::GENERAL);
  return generalSearch(SiteFinderKind::GENERAL, nav, map, origin, width, height, search, true, {});
}

// Places farms side by side. It first tries the eight spots around each existing farm and takes
// the best score; without farms, or when none of these spots fits, it falls back on the general
// search from a start on the side away from the nearest gold mine.
std::optional<GridPoint> findFarmLocation(const sim::SimContext& ctx, const sim::NavGrid& nav, const sim::TileMap& map,
                                          GridPoint origin, int width, int height, int playerId,
                                          const ReachableTiles* reachable, const std::vector<GridPoint>& avoid,
                                          const SiteRule& rule) {
  countCall(SiteFinderKind::FARM);
  ReachableTiles own;
  if (!reachable || reachable->empty()) {
    ReachableTilesCache cache;
    own = cache.forOrigin(map, origin.x, origin.y);
    reachable = &own;
  }
  std::vector<std::pair<int, int>> sizes;
  const std::vector<std::pair<int, int>> farms = ownBoxes(ctx, playerId, "farm", &sizes);
  const std::vector<MiningLane> lanes = miningLanes(map, origin);
  const std::vector<GridPoint> mines = nearestMines(map, origin, MINING_LANE_MINES);
  // The lanes are computed once for the origin, and this test serves both the spots beside farms
  // and the fallback search.
  auto onLane = [&](int x, int y) {
    for (int yy = y; yy < y + height; ++yy)
      for (int xx = x; xx < x + width; ++xx)
        for (const MiningLane& l : lanes)
          if (l.near(xx, yy)) return true;
    return false;
  };
  if (!farms.empty()) {
    std::optional<GridPoint> best;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::size_t f = 0; f < farms.size(); ++f) {
      const auto [fx, fy] = farms[f];
      const auto [fw, fh] = sizes[f];
      // Spots flush with the farm: four at its sides and four at its corners. For a 2 x 2 farm at
      // (10, 10) and a new 2 x 2 one, x and y each take 8, 10 or 12, without (10, 10) itself. A
      // corner spot shares no edge with this farm but may share one with another.
      const int offX[8] = {-width, 0, fw, -width, fw, -width, 0, fw};
      const int offY[8] = {-height, -height, -height, 0, 0, fh, fh, fh};
      for (int k = 0; k < 8; ++k) {
        int x = fx + offX[k], y = fy + offY[k];
        countCandidates(SiteFinderKind::FARM);
        // Pushed away from a gold mine it lies on.
        for (int push = 0; push < 8 && nearMine(mines, x, y, width, height); ++push) {
          // Moves one tile on both axes per round, away from the nearest mine. Eight rounds may
          // not be enough, so the mine test is repeated further down.
          const GridPoint m = mines.front();
          x += (x + width / 2.0 >= m.x) ? 1 : -1;
          y += (y + height / 2.0 >= m.y) ? 1 : -1;
        }
        // The footprint must fit with a border of one tile, so spots beside existing farms never
        // lie at the map edge.
        if (!footprintInside(map, x - 1, y - 1, width + 2, height + 2)) continue;
        bool ground = true;
        for (int yy = y; yy < y + height && ground; ++yy)
          for (int xx = x; xx < x + width && ground; ++xx) ground = groundFree(nav, map, xx, yy);
        if (!ground || !touchesReachable(*reachable, x, y, width, height)) continue;
        const double cx = x + width / 2.0, cy = y + height / 2.0;
        bool avoided = false;
        for (const GridPoint& p : avoid) avoided = avoided || dist(cx, cy, p.x, p.y) < width / 2.0 + 1;
        if (avoided || terrainNear(map, x, y, width, height, STONE_KEEP_OFF, T(Terrain::STONE))) continue;
        if (nearMine(mines, x, y, width, height) || onLane(x, y)) continue;
        if (rule && !rule(x, y)) continue;
        int touching = 0;
        // Counted at the final position, since a push may have separated the spot from the farm it
        // was derived from.
        for (std::size_t g = 0; g < farms.size(); ++g)
          touching += touchEdge(x, y, width, height, farms[g].first, farms[g].second, sizes[g].first, sizes[g].second);
        // One shared edge is worth ten tiles of distance: two edges at distance 12 score 8 and
        // beat one edge at distance 5, which also shows as 5. Equal scores keep the earlier spot.
        const double score = 10.0 * touching - dist(x, y, origin.x, origin.y);
        if (score > bestScore) {
          bestScore = score;
          best = GridPoint{x, y};
        }
      }
    }
    if (best) return best;
  }
  GridPoint start{origin.x + 4, origin.y + 4};
  if (!mines.empty()) {
    const double dx = origin.x - mines.front().x, dy = origin.y - mines.front().y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Six tiles from the origin, straight away from the nearest mine: origin (20, 20) with a mine
    // at (20, 10) starts at (20, 26). Without a mine, or with one on the origin itself, the
    // diagonal start above stays.
    if (len > 0)
      start = {origin.x + static_cast<int>(sim::detRound(6 * dx / len)),
               origin.y + static_cast<int>(sim::detRound(6 * dy / len))};
  }
  SiteSearch s;
  s.maxRadius = 15;
  // This set was worked out for the origin, so reachability is still judged from there although
  // the search starts elsewhere.
  s.reachable = reachable;
  s.avoid = avoid;
  // The clearance ring would refuse any site with a blocked tile beside it, and so keep farms from
  // standing together.
  s.skipClearance = true;
  s.rule = rule;
  // The lanes are the town hall's, not those of the shifted start.
  return generalSearch(SiteFinderKind::FARM, nav, map, start, width, height, s, true,
                       [&](int x, int y) { return !onLane(x, y); });
}

// Looks for a mill site near the closest usable tree, around a point most of the way there. When
// there is no such tree, or no ring around that point has a valid site, the general search around
// the origin decides.
std::optional<GridPoint> findLumberMillLocation(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint origin,
                                                int width, int height, int maxRadius, int seed, const SiteRule& rule,
                                                const ReachableTiles* reachable) {
  countCall(SiteFinderKind::LUMBER_MILL);
  ReachableTiles own;
  if (!reachable || reachable->empty()) {
    ReachableTilesCache cache;
    own = cache.forOrigin(map, origin.x, origin.y);
    reachable = &own;
  }
  SiteSearch s;
  s.maxRadius = maxRadius;
  s.reachable = reachable;
  s.spiralSeed = seed;
  s.rule = rule;
  const auto tree = nearestTerrain(map, origin, T(Terrain::TREES), maxRadius, [&](int x, int y) {
    // A tree counts only if one of its eight neighbours can be reached, so woods on another island
    // or behind water do not attract the mill.
    for (int d = 0; d < 8; ++d)
      if (reachable->has(x + sim::NEIGHBOUR_DX[d], y + sim::NEIGHBOUR_DY[d])) return true;
    return false;
  });
  if (tree) {
    // The aim lies 70% of the way from the origin to the tree: a tree 10 tiles east gives an aim 7
    // tiles east.
    const GridPoint aim{origin.x + static_cast<int>(sim::detRound(0.7 * (tree->x - origin.x))),
                        origin.y + static_cast<int>(sim::detRound(0.7 * (tree->y - origin.y)))};
    // The mill belongs on the way to the trees: only the gold lanes are kept clear.
    Candidates c{nav,
                 map,
                 width,
                 height,
                 *reachable,
                 s,
                 nearestMines(map, origin, MINING_LANE_MINES),
                 miningLanes(map, origin, false)};
    for (int r = 1; r <= maxRadius; ++r) {
      std::optional<GridPoint> best;
      double bestD = std::numeric_limits<double>::infinity();
      // The whole ring is compared before choosing, and the site whose centre is closest to the
      // tree wins. An inner ring still beats an outer one, even if the outer one has a site closer
      // to the tree.
      for (int k = 0; k < 8 * r; ++k) {
        const GridPoint o = ringOffset(r, k);
        const int x = aim.x + o.x, y = aim.y + o.y;
        countCandidates(SiteFinderKind::LUMBER_MILL);
        if (!c.strict(x, y)) continue;
        const double d = dist(x + width / 2.0, y + height / 2.0, tree->x + 0.5, tree->y + 0.5);
        if (d < bestD) {
          bestD = d;
          best = GridPoint{x, y};
        }
      }
      if (best) return best;
    }
  }
  // This fallback keeps the tree lane clear again, unlike the search around the aim.
  return generalSearch(SiteFinderKind::LUMBER_MILL, nav, map, origin, width, height, s, true, {});
}

std::optional<GridPoint> findWorkshopLocation(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint origin,
                                              int width, int height, int maxRadius,
                                              std::optional<GridPoint> enemyDirection, const std::vector<int>* reserved,
                                              int seed, const SiteRule& rule, const ReachableTiles* reachable) {
  countCall(SiteFinderKind::WORKSHOP);
  (void)enemyDirection;  // any free side serves; the side facing the enemy is the one units leave by
  SiteSearch s;
  s.maxRadius = maxRadius;
  s.reachable = reachable;
  s.reserved = reserved;
  s.spiralSeed = seed;
  s.rule = rule;
  // A workshop wants free ground on one side, two tiles deep and four long. The length is fixed
  // and measured from the footprint's top or left corner, whatever the building's size.
  auto strip = [&](int x, int y) {
    return walkableStrip(nav, x + width, y, 2, 4) || walkableStrip(nav, x - 2, y, 2, 4) ||
           walkableStrip(nav, x, y + height, 4, 2) || walkableStrip(nav, x, y - 2, 4, 2);
  };
  ReachableTiles own;
  // Settled before the candidate tester is built, because that binds a reference to the set
  // s.reachable points to.
  if (!s.reachable || s.reachable->empty()) {
    ReachableTilesCache cache;
    own = cache.forOrigin(map, origin.x, origin.y);
    s.reachable = &own;
  }
  Candidates c{
      nav, map, width, height, *s.reachable, s, nearestMines(map, origin, MINING_LANE_MINES), miningLanes(map, origin)};
  if (auto found = ringSearch(SiteFinderKind::WORKSHOP, s.minRadius, s.maxRadius, seed, origin,
                              [&](int x, int y) { return c.strict(x, y) && strip(x, y); }))
    return found;
  // No site had a free strip, so the same search runs again without that wish, strict first and
  // then relaxed.
  return generalSearch(SiteFinderKind::WORKSHOP, nav, map, origin, width, height, s, true, {});
}

namespace {

// Finds the footprint covering the most tiles of one resource, weighed against distance. Two
// tables of running sums make the content of any footprint cost four reads, so the whole map can
// be compared without looking at each tile again for each footprint.
std::optional<GridPoint> resourceSite(SiteFinderKind kind, const sim::NavGrid& nav, const sim::TileMap& map, int w,
                                      int h, GridPoint origin, const ReachableTiles& reach, int resource,
                                      const SiteRule& rule) {
  const int W = map.width(), H = map.height();
  // A footprint larger than the map has no valid position.
  if (w <= 0 || h <= 0 || w > W || h > H) return std::nullopt;
  // Most calls on a map without the resource end here, before the sums are built.
  const std::vector<sim::Terrain>& tiles = map.tiles();
  if (std::find(tiles.begin(), tiles.end(), static_cast<Terrain>(resource)) == tiles.end()) return std::nullopt;
  // The whole map counts as candidates at once; the loops below do not count one by one.
  countCandidates(kind, static_cast<std::uint64_t>(map.tileCount()));
  // Running sums of resource tiles and of tiles a footprint may not hold.
  std::vector<std::int32_t> res((W + 1) * (H + 1), 0), bad((W + 1) * (H + 1), 0);
  auto at = [W](int x, int y) { return y * (W + 1) + x; };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool isRes = map.getTile(x, y) == resource;
      // A resource tile is accepted even where groundFree() would refuse it, because covering it
      // is the purpose; a structure on it still rules it out.
      const bool ok = !nav.isStructureBlocked(x, y) && (isRes || groundFree(nav, map, x, y));
      res[at(x + 1, y + 1)] = res[at(x, y + 1)] + res[at(x + 1, y)] - res[at(x, y)] + (isRes ? 1 : 0);
      bad[at(x + 1, y + 1)] = bad[at(x, y + 1)] + bad[at(x + 1, y)] - bad[at(x, y)] + (ok ? 0 : 1);
    }
  auto sum = [&](const std::vector<std::int32_t>& s, int x, int y) {
    // The area up to the far corner, minus the parts to the left and above, plus the part removed
    // twice. For a 2 x 2 footprint at (3, 4) that is s(5, 6) - s(3, 6) - s(5, 4) + s(3, 4).
    return s[at(x + w, y + h)] - s[at(x, y + h)] - s[at(x + w, y)] + s[at(x, y)];
  };
  std::optional<GridPoint> best;
  double bestScore = -std::numeric_limits<double>::infinity();
  for (int y = 0; y + h <= H; ++y)
    for (int x = 0; x + w <= W; ++x) {
      const int n = sum(res, x, y);
      if (n == 0 || sum(bad, x, y) != 0) continue;
      // One more resource tile is worth ten tiles of distance: 4 tiles at distance 15 score 25 and
      // lose to 3 tiles at distance 2 with 28.
      const double score = 10.0 * n - dist(x, y, origin.x, origin.y);
      // The score is compared first, so reachability and the rule are asked only for a footprint
      // that would become the best. On a tie the first in row order stays.
      if (score <= bestScore || !touchesReachable(reach, x, y, w, h)) continue;
      if (rule && !rule(x, y)) continue;
      bestScore = score;
      best = GridPoint{x, y};
    }
  return best;
}

}  // namespace

std::optional<GridPoint> findQuarryLocation(const sim::NavGrid& nav, const sim::TileMap& map, int width, int height,
                                            GridPoint origin, const ReachableTiles& reachable, const SiteRule& rule) {
  countCall(SiteFinderKind::QUARRY);
  return resourceSite(SiteFinderKind::QUARRY, nav, map, width, height, origin, reachable, T(Terrain::STONE), rule);
}

std::optional<GridPoint> findLumberGroveLocation(const sim::NavGrid& nav, const sim::TileMap& map, int width,
                                                 int height, GridPoint origin, const ReachableTiles& reachable,
                                                 const SiteRule& rule) {
  countCall(SiteFinderKind::GROVE);
  return resourceSite(SiteFinderKind::GROVE, nav, map, width, height, origin, reachable, T(Terrain::TREES), rule);
}

namespace {

bool isDockLand(int t) {
  // Trees count as land here, so the walk to the coast passes through woods; it measures closeness
  // and not a route for units.
  return t == T(Terrain::GRASS) || t == T(Terrain::DIRT) || t == T(Terrain::TREE_STUMP) || t == T(Terrain::TREES);
}

// Bounded flood over water from one tile: whether the body holds at least `limit` tiles.
class WaterBodies {
 public:
  explicit WaterBodies(const sim::TileMap& map) : map_(map), stamp_(map.tileCount(), 0) {}
  bool atLeast(int x, int y, int limit) {
    const int start = map_.index(x, y);
    // Verdicts are remembered per starting tile and without the limit, so one object must be used
    // with a single limit. Another tile of the same water is flooded again.
    for (const auto& [i, big] : known_)
      if (i == start) return big;
    // A new mark for each flood makes the old stamps stale, so the array need not be cleared
    // between floods.
    ++mark_;
    queue_.assign(1, start);
    stamp_[start] = mark_;
    std::size_t head = 0;
    // The queue keeps every tile found, so its length is the size known so far. Stopping at the
    // limit bounds the cost on a large sea.
    while (head < queue_.size() && static_cast<int>(queue_.size()) < limit) {
      const int i = queue_[head++];
      const int cx = i % map_.width(), cy = i / map_.width();
      // Water joins along edges only; two ponds that meet at a corner are separate bodies.
      const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
      for (int d = 0; d < 4; ++d) {
        const int nx = cx + dx[d], ny = cy + dy[d];
        if (!map_.isWaterTile(nx, ny)) continue;
        const int j = map_.index(nx, ny);
        if (stamp_[j] == mark_) continue;
        stamp_[j] = mark_;
        queue_.push_back(j);
      }
    }
    const bool big = static_cast<int>(queue_.size()) >= limit;
    known_.push_back({start, big});
    return big;
  }

 private:
  const sim::TileMap& map_;
  std::vector<std::int32_t> stamp_;
  std::int32_t mark_ = 0;
  std::vector<int> queue_;
  std::vector<std::pair<int, bool>> known_;
};

int manhattan(int ax, int ay, int bx, int by) { return std::abs(ax - bx) + std::abs(ay - by); }

}  // namespace

// Walks outward over land from around the origin and tests footprints at each coast tile it meets.
// Unlike the other finders' scores, a lower score is better here. Shortly after the first valid
// site the walk ends, so that a nearby coast does not cost a search of the whole map.
std::optional<GridPoint> findDockLocation(const sim::TileMap& map, GridPoint origin, int width, int height,
                                          std::optional<int> maxDistance, const sim::NavGrid& nav,
                                          const std::vector<GridPoint>& avoidPoints, std::optional<GridPoint> enemy,
                                          const SiteRule& rule) {
  countCall(SiteFinderKind::DOCK);
  const int W = map.width(), H = map.height();
  if (W == 0 || H == 0 || width <= 0 || height <= 0) return std::nullopt;
  // A map without water (most land maps) has no coast to search.
  const std::vector<sim::Terrain>& tiles = map.tiles();
  if (std::none_of(tiles.begin(), tiles.end(), [](sim::Terrain t) { return sim::terrainIsWater(static_cast<int>(t)); }))
    return std::nullopt;
  // Without a given distance the limit is 70% of the longer map side, rounded down: 67 tiles on a
  // map 96 wide and high.
  const int limit = maxDistance ? *maxDistance : static_cast<int>(std::floor(0.7 * std::max(W, H)));
  std::vector<std::int32_t> depth(map.tileCount(), -1);
  std::vector<int> queue;
  for (int y = origin.y - DOCK_SEARCH_ORIGIN_REACH; y <= origin.y + DOCK_SEARCH_ORIGIN_REACH; ++y)
    for (int x = origin.x - DOCK_SEARCH_ORIGIN_REACH; x <= origin.x + DOCK_SEARCH_ORIGIN_REACH; ++x)
      if (map.isInBounds(x, y) && isDockLand(map.getTile(x, y))) {
        // All land tiles in the square around the origin start at depth 0, so the walk begins even
        // when the origin's own tile is not land.
        depth[map.index(x, y)] = 0;
        queue.push_back(map.index(x, y));
      }
  WaterBodies bodies(map);
  std::optional<GridPoint> best;
  double bestScore = std::numeric_limits<double>::infinity();
  std::optional<int> stopAt;
  auto test = [&](int x, int y) {
    countCandidates(SiteFinderKind::DOCK);
    if (!map.isCoastlineBuildable(x, y, width, height)) return;
    std::optional<GridPoint> firstWater;
    for (int yy = y; yy < y + height; ++yy)
      for (int xx = x; xx < x + width; ++xx) {
        if (map.isWaterTile(xx, yy)) {
          // Both kinds of ground must be free: water tiles for ships, and land tiles either
          // walkable or shoreline.
          if (!nav.isWaterWalkable(xx, yy)) return;
          if (!firstWater) firstWater = GridPoint{xx, yy};
        } else if (!nav.isWalkable(xx, yy) && !nav.isShoreline(xx, yy)) {
          return;
        }
      }
    // Ponds are refused. Only the body holding the first water tile of the footprint is measured.
    if (!firstWater || !bodies.atLeast(firstWater->x, firstWater->y, DOCK_MIN_WATER_BODY)) return;
    if (rule && !rule(x, y)) return;
    // Adds the distance from the origin, three times that to the nearest oil and twice that to the
    // enemy, so sites towards oil and the enemy are preferred. At 10, 5 and 20 tiles the score is
    // 10 + 15 + 40 = 65. Each avoided point within 3 tiles adds 100, which discourages a site
    // without forbidding it.
    double score = manhattan(x, y, origin.x, origin.y);
    if (!map.oilPatchCenters.empty()) {
      int oil = std::numeric_limits<int>::max();
      for (const sim::TilePoint& o : map.oilPatchCenters) oil = std::min(oil, manhattan(x, y, o.x, o.y));
      score += 3.0 * oil;
    }
    if (enemy) score += 2.0 * manhattan(x, y, enemy->x, enemy->y);
    for (const GridPoint& p : avoidPoints)
      if (manhattan(x, y, p.x, p.y) <= 3) score += 100;
    if (score < bestScore) {
      bestScore = score;
      best = GridPoint{x, y};
    }
  };
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int i = queue[head];
    const int x = i % W, y = i / W;
    // The queue holds depths in ascending order, so nothing behind this tile can be nearer.
    if (stopAt && depth[i] > *stopAt) break;
    const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    bool coast = false;
    for (int d = 0; d < 4; ++d) coast = coast || map.isWaterTile(x + dx[d], y + dy[d]);
    if (coast) {
      const bool hadBest = best.has_value();
      // Covers the footprints that contain the coast tile and those just beside it: 5 x 5
      // positions for a 3 x 3 dock. Neighbouring coast tiles repeat many of them, which does not
      // change the result because only a lower score replaces the best.
      for (int oy = -height; oy <= 1; ++oy)
        for (int ox = -width; ox <= 1; ++ox) test(x + ox, y + oy);
      // Set once, by the first coast tile that yields a site. The few steps beyond it let a
      // slightly farther site with a better score still win.
      if (!hadBest && best) stopAt = depth[i] + DOCK_SEARCH_OVERRUN;
    }
    for (int d = 0; d < 4; ++d) {
      const int nx = x + dx[d], ny = y + dy[d];
      if (!map.isInBounds(nx, ny) || !isDockLand(map.getTile(nx, ny))) continue;
      const int j = map.index(nx, ny);
      // The limit is measured straight from the origin, not along the walk, so a detour around a
      // bay does not use it up.
      if (depth[j] >= 0 || manhattan(nx, ny, origin.x, origin.y) > limit) continue;
      depth[j] = depth[i] + 1;
      queue.push_back(j);
    }
  }
  return best;
}

// Runs the general search around up to twenty points in the target's direction and keeps the
// result farthest from the origin. Results closer than minDistance are dropped. These searches are
// tallied as general ones; only the call itself counts as far.
std::optional<GridPoint> findFarBuildLocation(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint origin,
                                              GridPoint target, int width, int height, int minDistance,
                                              int targetDistance, const SiteRule& rule) {
  countCall(SiteFinderKind::FAR);
  const double dx = target.x - origin.x, dy = target.y - origin.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // With target and origin on the same tile there is no direction, so east is used.
  const double ux = len > 0 ? dx / len : 1, uy = len > 0 ? dy / len : 0;
  // The shorter distances are held at minDistance: a target distance of 14 with a minimum of 10
  // gives 14, 18, 10 and 10.
  const int distances[4] = {targetDistance, targetDistance + 4, std::max(minDistance, targetDistance - 4),
                            std::max(minDistance, targetDistance - 8)};
  const int sideways[5] = {0, -6, 6, -10, 10};
  std::optional<GridPoint> best;
  double bestD = -1;
  SiteSearch s;
  s.maxRadius = 6;
  s.rule = rule;
  for (const int d : distances)
    for (const int side : sideways) {
      // `side` shifts the point at right angles to the direction. From (10, 10) towards (30, 10),
      // distance 20 and side 6 give (30, 16).
      const GridPoint at{origin.x + static_cast<int>(sim::detRound(ux * d - uy * side)),
                         origin.y + static_cast<int>(sim::detRound(uy * d + ux * side))};
      if (!map.isInBounds(at.x, at.y)) continue;
      const auto found = findBuildLocationSmart(nav, map, at, width, height, s);
      if (!found) continue;
      const double fd = dist(found->x, found->y, origin.x, origin.y);
      // Strictly farther, so on equal distance the point tried earlier wins.
      if (fd >= minDistance && fd > bestD) {
        bestD = fd;
        best = found;
      }
    }
  return best;
}

int computeMinBuildRadius(const sim::SimContext& ctx, int playerId, GridPoint point) {
  int count = 0;
  if (ctx.world)
    for (const Entity* e : ctx.world->cached<sim::Building>()) {
      if (ownerOf(*e) != playerId || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
      const auto* p = e->get<sim::Position>();
      // Foundations count too, and distance is the sum of both axis offsets.
      if (manhattan(p->gridX, p->gridY, point.x, point.y) <= 20) ++count;
    }
  if (count <= 8) return 2;
  // Grows by one tile for every three buildings beyond eight, to spread a crowded base: 14
  // buildings give 4, and from 38 on it stays at 12.
  return std::min(12, 2 + (count - 8) / 3);
}

// Builds the test for ground that a faction's building needs. The energy field is considered
// first, then corruption, and a building needing neither gets an empty rule. Lists of buildings
// are copied when the rule is made, so crystals or buildings finished later are seen only by a new
// rule.
SiteRule makeFactionGatePredicate(const sim::SimContext& ctx, const sim::TileMap& map, int playerId,
                                  const rules::BuildingDef& def, const sim::CorruptionMap* corruption) {
  const int w = std::max(1, def.width), h = std::max(1, def.height);
  if (def.requiresEnergyField) {
    std::vector<std::pair<int, int>> crystals;  // footprint centres
    if (ctx.world)
      for (const Entity* e : ctx.world->cached<sim::Building>()) {
        const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(*e));
        if (!d || !d->isEnergyCrystal || ownerOf(*e) != playerId || !isCompleteBuilding(*e) || !isAliveEntity(*e) ||
            !e->has<sim::Position>())
          continue;
        const auto* p = e->get<sim::Position>();
        const auto* b = e->get<sim::Building>();
        crystals.push_back({p->gridX + std::max(1, b->width) / 2, p->gridY + std::max(1, b->height) / 2});
      }
    return [crystals, w, h](int x, int y) {
      // Distance runs from centre to centre with halves rounded down, so a footprint 3 wide at x
      // 10 has its centre at 11. Without a complete crystal every site is refused.
      const int cx = x + w / 2, cy = y + h / 2;
      for (const auto& [kx, ky] : crystals) {
        const int dx = kx - cx, dy = ky - cy;
        if (dx * dx + dy * dy <= sim::ENERGY_FIELD_RADIUS * sim::ENERGY_FIELD_RADIUS) return true;
      }
      return false;
    };
  }
  // Callers must test an empty rule before calling it, as makeSiteRule() does.
  if (!def.requiresCorruption) return {};
  if (corruption)
    return [corruption, playerId, w, h](int x, int y) {
      for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
          if (corruption->levelAt(xx, yy) <= 0 || corruption->styleAt(xx, yy) != sim::CORRUPTION_STYLE_RATMEN ||
              corruption->ownerAt(xx, yy) != playerId)
            return false;
      return true;
    };
  // Without a corruption map: the area around the player's complete ratmen buildings.
  struct Spread {
    int x, y, w, h, r;
  };
  std::vector<Spread> spreads;
  if (ctx.world)
    for (const Entity* e : ctx.world->cached<sim::Building>()) {
      const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(*e));
      if (!d || d->race != "ratmen" || ownerOf(*e) != playerId || !isCompleteBuilding(*e) || !isAliveEntity(*e) ||
          !e->has<sim::Position>())
        continue;
      const auto* p = e->get<sim::Position>();
      const int bw = std::max(1, d->width), bh = std::max(1, d->height);
      int r;
      if (d->isCorruptionNode) {
        r = 12;
      } else if (d->role == "path" || d->role == "wall") {
        r = 2;
      } else {
        const double sight = d->sightRadius > 0 ? d->sightRadius : 5;
        // Larger buildings with longer sight spread farther, within 3 to 8 tiles: 3 x 3 with sight
        // 6 gives 3 + 3 = 6.
        r = std::clamp(static_cast<int>(sim::detRound(std::max(bw, bh) + 0.5 * sight)), 3, 8);
      }
      // One tile is taken off as a margin, so the example of 6 becomes 5, a corruption node 11 and
      // a path or wall 1.
      spreads.push_back({p->gridX, p->gridY, bw, bh, std::max(1, r - 1)});
    }
  const sim::TileMap* m = &map;
  return [spreads, m, w, h](int x, int y) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) {
        if (!m->isInBounds(xx, yy)) return false;
        const int i = m->index(xx, yy);
        const Terrain t = m->tileAt(i);
        // Trees, stumps, gold and stone count when the ground beneath them is grass.
        const bool ground =
            t == Terrain::GRASS ||
            ((t == Terrain::TREES || t == Terrain::TREE_STUMP || t == Terrain::GOLD || t == Terrain::STONE) &&
             m->baseAt(i) == Terrain::GRASS);
        if (!ground) return false;
        bool inside = false;
        for (const Spread& s : spreads) {
          // The distance from the tile to the building's footprint (a rounded rectangle).
          const int dx = std::max({s.x - xx, 0, xx - (s.x + s.w - 1)});
          const int dy = std::max({s.y - yy, 0, yy - (s.y + s.h - 1)});
          if (dx * dx + dy * dy <= s.r * s.r) {
            inside = true;
            break;
          }
        }
        // Every footprint tile must be covered by some building's spread, though not all by the
        // same one.
        if (!inside) return false;
      }
    return true;
  };
}

SiteRule makeSiteRule(const sim::SimContext& ctx, int playerId, const rules::BuildingDef& def) {
  // The context must have a tile map at this point, since it is dereferenced without a test.
  SiteRule faction = makeFactionGatePredicate(ctx, *ctx.tileMap, playerId, def, ctx.corruption);
  // Kept as a pointer, so the context must live as long as the rule. The id and sizes are copied,
  // so the definition need not.
  const sim::SimContext* c = &ctx;
  std::string id = def.id;
  const int w = std::max(1, def.width), h = std::max(1, def.height);
  return [faction = std::move(faction), c, id, w, h, playerId](int x, int y) {
    // The faction test runs first; the full placement check is left for sites that pass it.
    if (faction && !faction(x, y)) return false;
    return sim::canPlaceBuildingByType(*c, x, y, w, h, id, playerId);
  };
}

std::string_view siteFinderName(SiteFinderKind kind) {
  static constexpr std::string_view NAMES[SITE_FINDER_KIND_COUNT] = {"general", "farm",  "lumber_mill", "workshop",
                                                                     "quarry",  "grove", "dock",        "far"};
  // The enum value is the index, so the names must stay in the order of the enumerators.
  return NAMES[static_cast<std::size_t>(kind)];
}

SiteFinderTally& siteFinderTally() { return tally; }
void resetSiteFinderTally() { tally = SiteFinderTally{}; }

}  // namespace korvath::ai
