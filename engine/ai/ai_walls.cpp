/*
 * Turns the positions of a hall and its enemy into an ordered list of wall tiles, with gate and
 * tower spots. computeWallArc picks a unit direction and a distance, then either lays a straight
 * line or takes shell sizes from wallShells. Each shell becomes tiles in shellTiles, openGates
 * cuts the main one, and what remains is appended without duplicates. Nothing is kept between
 * calls, and blocked ground can yield fewer walls.
 */
#include "ai/ai_walls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/core/det_math.h"
#include "sim/core/rounding.h"

namespace korvath::ai {
namespace {

using sim::GridPoint;

constexpr double PI = 3.14159265358979323846;

int roundInt(double v) { return static_cast<int>(sim::detRound(v)); }

bool standable(const sim::TileMap& map, const sim::NavGrid& nav, GridPoint p) {
  return map.isBuildable(p.x, p.y) && nav.isWalkable(p.x, p.y);
}

// The tiles of a straight line from a to b, both ends included (a first).
std::vector<GridPoint> tileLine(GridPoint a, GridPoint b) {
  std::vector<GridPoint> out;
  int x = a.x, y = a.y;
  const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  // dy is held negative, so err weighs both axes in one number and a single pass may step x and y
  // together, giving diagonal neighbours. When a equals b the line is that one tile.
  int err = dx + dy;
  while (true) {
    out.push_back({x, y});
    if (x == b.x && y == b.y) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return out;
}

// The first insertion keeps its place, so a tile shared by two segments or shells retains its
// earlier turn in the build order.
void addUnique(std::vector<GridPoint>& tiles, GridPoint p) {
  if (std::find(tiles.begin(), tiles.end(), p) == tiles.end()) tiles.push_back(p);
}

std::vector<GridPoint> shellTiles(const sim::TileMap& map, const sim::NavGrid& nav, GridPoint hall, double ux,
                                  double uy, const WallShell& shell) {
  const int samples = 4 * shell.walls;
  const double half = shell.angleDegrees / 2 * PI / 180;
  std::vector<GridPoint> kept;
  for (int i = 0; i < samples; ++i) {
    // Dividing by samples - 1 puts the first and last points on the two edges of the angle. With
    // 42 walls over 120 degrees, 168 points lie about 0.72 degrees apart, under a quarter tile at
    // radius 18, so neighbours often round to the same tile.
    const double phi = samples == 1 ? 0 : -half + 2 * half * i / (samples - 1);
    const double c = sim::detCos(phi), s = sim::detSin(phi);
    const GridPoint p{hall.x + roundInt(shell.radius * (ux * c - uy * s)),
                      hall.y + roundInt(shell.radius * (ux * s + uy * c))};
    if (standable(map, nav, p) && (kept.empty() || !(kept.back() == p))) kept.push_back(p);
  }
  std::vector<GridPoint> tiles;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i == 0) {
      addUnique(tiles, kept[0]);
      continue;
    }
    for (const GridPoint& t : tileLine(kept[i - 1], kept[i]))
      if (standable(map, nav, t)) addUnique(tiles, t);
  }
  // Tiles run from the negative edge of the angle to the positive one, so the cut shortens only
  // the positive end.
  if (static_cast<int>(tiles.size()) > shell.walls) tiles.resize(static_cast<std::size_t>(shell.walls));
  return tiles;
}

// Opens gates of GATE_WIDTH tiles centred on the given indices of a shell's tiles, each flanked
// by two 2 x 2 tower spots over the tiles just beyond its ends, which the walls then leave free.
void openGates(std::vector<GridPoint>& tiles, const std::vector<std::size_t>& centres, WallArc& arc) {
  // Needs a non-empty list and centres within it. The centres index the uncut list, so tiles are
  // only marked at first and removed once every gate is placed.
  std::vector<bool> open(tiles.size(), false);
  std::vector<GridPoint> towers;
  for (const std::size_t mid : centres) {
    const std::size_t first = mid >= GATE_WIDTH / 2 ? mid - GATE_WIDTH / 2 : 0;
    const std::size_t last = std::min(tiles.size() - 1, first + GATE_WIDTH - 1);
    arc.gates.push_back(tiles[mid]);
    for (std::size_t i = first; i <= last; ++i) open[i] = true;
    if (first > 0) towers.push_back(tiles[first - 1]);
    if (last + 1 < tiles.size()) towers.push_back(tiles[last + 1]);
  }
  for (const GridPoint& t : towers) arc.gatehouseTowers.push_back(t);
  std::vector<GridPoint> kept;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (open[i]) continue;
    bool underTower = false;
    for (const GridPoint& t : towers)
      underTower =
          underTower || (tiles[i].x >= t.x && tiles[i].x < t.x + 2 && tiles[i].y >= t.y && tiles[i].y < t.y + 2);
    if (!underTower) kept.push_back(tiles[i]);
  }
  tiles = std::move(kept);
}

}  // namespace

int wallCountFor(int maxWalls, double defensiveness) { return roundInt(maxWalls * (0.5 + defensiveness)); }

double wallArcRadius(double enemyDistance) { return std::clamp(0.3 * enemyDistance, 10.0, 28.0); }

std::vector<WallShell> wallShells(double enemyDistance, int maxWalls, double defensiveness, double arcAngleDegrees,
                                  bool hard) {
  const double r = wallArcRadius(enemyDistance);
  const int s = wallCountFor(maxWalls, defensiveness);
  std::vector<WallShell> shells{{r, arcAngleDegrees, s, true}};
  // The integer division drops the fraction: 42 walls give 168 / 10 = 16 for the inner shell and
  // 126 / 10 = 12 for the outer.
  if (hard && s >= 20) shells.push_back({std::max(r - 5, 7.0), 0.6 * arcAngleDegrees, s * 4 / 10, false});
  if (hard && s >= 25)
    shells.push_back({std::min(r + 5, 0.5 * enemyDistance), 0.5 * arcAngleDegrees, s * 3 / 10, false});
  return shells;
}

WallArc computeWallArc(const sim::TileMap& map, const sim::NavGrid& nav, const WallArcInput& in) {
  WallArc arc;
  double dx, dy, d;
  if (in.enemyBase) {
    dx = in.enemyBase->x - in.hall.x;
    dy = in.enemyBase->y - in.hall.y;
    d = std::sqrt(dx * dx + dy * dy);
  } else {
    dx = map.width() / 2.0 - in.hall.x;
    dy = map.height() / 2.0 - in.hall.y;
    d = WALL_UNKNOWN_ENEMY_DISTANCE;
  }
  const double len = std::sqrt(dx * dx + dy * dy);
  // A hall on the target itself has no direction, so +x stands in and a division by zero is
  // avoided.
  const double ux = len > 0 ? dx / len : 1, uy = len > 0 ? dy / len : 0;
  if (in.maxWalls <= 0) return arc;
  if (in.arcAngleDegrees <= 0) {
    const double r = wallArcRadius(d);
    const int s = wallCountFor(in.maxWalls, in.defensiveness);
    const double cx = in.hall.x + r * ux, cy = in.hall.y + r * uy;
    arc.shells = 1;
    // The bound on k ends the search when too little ground is standable. Offsets run 0, 1, -1, 2,
    // -2, 3 and so on, of which -2, 5 and -7 are the first ones skipped.
    for (int k = 0; static_cast<int>(arc.walls.size()) < s && k < 4 * s + 8; ++k) {
      const int offset = (k + 1) / 2 * (k % 2 == 1 ? 1 : -1);
      if (k % 5 == 4) continue;  // every fifth offset stays open
      const GridPoint p{roundInt(cx - uy * offset), roundInt(cy + ux * offset)};
      if (standable(map, nav, p)) addUnique(arc.walls, p);
    }
    return arc;
  }
  const std::vector<WallShell> shells = wallShells(d, in.maxWalls, in.defensiveness, in.arcAngleDegrees, in.hard);
  arc.shells = static_cast<int>(shells.size());
  for (const WallShell& shell : shells) {
    std::vector<GridPoint> tiles = shellTiles(map, nav, in.hall, ux, uy, shell);
    if (shell.gates && in.maxGates >= 1 && tiles.size() > 10) {
      const std::size_t mid = tiles.size() / 2, third = tiles.size() / 3;
      // With 42 tiles the centres are 21 and 14, exactly 7 apart: the gates take indices 19 to 23
      // and 12 to 16, leaving 17 and 18 to anchor one tower each.
      std::vector<std::size_t> centres{mid};
      // A second gate at a third of the shell, when its gatehouse keeps clear of the first one's.
      if (in.maxGates >= 2 && tiles.size() > 16 && mid - third >= GATE_WIDTH + 2)
        centres.insert(centres.begin(), third);
      openGates(tiles, centres, arc);
    }
    for (const GridPoint& t : tiles) addUnique(arc.walls, t);
  }
  return arc;
}

}  // namespace korvath::ai
