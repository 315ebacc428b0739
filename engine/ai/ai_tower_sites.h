// Strategic tower sites of a computer player: the narrowest passage on the way from its town hall
// toward the enemy, and its gold mines' sides toward the enemy.
//
// Everything here reads the navigation grid and the tile map only, walks candidates in a fixed
// order and keeps the first best one, so every peer picks the same tiles.
#pragma once

#include <optional>
#include <vector>

#include "ai/ai_reachable.h"
#include "ai/ai_sites.h"

namespace korvath::ai {

// A narrow passage on a straight line: its centre tile, its width across the line and the line's
// unit direction.
struct Choke {
  GridPoint at;
  int width = 0;
  double dirX = 0, dirY = 0;
};

// The narrowest passage on the line from `from` toward `toward`: the tiles nearest .. farthest
// tiles out along the line (rounded half up), each walkable and (with `reachable`) reachable; a
// sample's width is the walkable run across the line through it, counted up to halfWidth tiles
// to either side (stopping at the first tile that cannot be walked). The narrowest sample
// narrower than maxWidth wins, the nearest to `from` on ties; none without one (open ground).
std::optional<Choke> findChokeToward(const sim::NavGrid& nav, GridPoint from, GridPoint toward, int nearest,
                                     int farthest, int halfWidth, int maxWidth,
                                     const ReachableTiles* reachable = nullptr);

// What a tower site near a point must keep clear of.
struct TowerSiteSearch {
  int radius = 4;  // square rings 0 .. radius around the point hold the top-left tile
  // The line a passage runs along (through `through` in direction dir): footprint tiles keep more
  // than 1.5 tiles off it, so the passage stays open.
  std::optional<Choke> keepOpen;
  std::vector<GridPoint> mines;      // footprint tiles keep out of centre +- MINE_KEEP_OFF
  std::vector<MiningLane> lanes;     // and off these lanes
  const ReachableTiles* reachable = nullptr;  // a tile of the 1-tile ring around it belongs here
  SiteRule rule;
};

// The top-left tile of a w x h footprint near `point`: on each ring (rows top to bottom, tiles left
// to right) the passing candidate whose footprint centre lies nearest the point, the first such
// ring winning; a candidate passes when every footprint tile is walkable, keeps the clearances
// above and the rule accepts it. None without one.
std::optional<GridPoint> findTowerSiteNear(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint point, int w,
                                           int h, const TowerSiteSearch& search);

}  // namespace korvath::ai
