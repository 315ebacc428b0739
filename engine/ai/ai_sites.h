// Where a computer player puts its buildings: the site finders its brain, economy and army share.
//
// Every finder returns the top-left tile of a footprint, or none. They read the navigation grid
// (walkable means no building stands there), the tile map and, where named, the world; they never
// read the fog of war, walk candidates in a fixed order and keep the first best one, so every peer
// picks the same tile. Searches are bounded by their radius or distance (the quarry and grove
// finders scan the map once with running sums).
//
// A `SiteRule` is asked about a candidate's top-left tile last, after the finder's own tests;
// `makeSiteRule` joins the faction rule with the placement rules of construction, so a site it
// accepts is one the build order will also accept.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/ai_reachable.h"
#include "rules/defs.h"
#include "sim/core/resources.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

using sim::GridPoint;

// Answers whether a footprint may have its top-left tile at (x, y); empty: no rule.
using SiteRule = std::function<bool(int x, int y)>;

inline constexpr int MINING_LANE_HALF_WIDTH = 4;   // footprint tiles this near a lane are refused
inline constexpr int MINING_LANE_OVERHANG = 2;     // a lane reaches this far before and past its ends
inline constexpr int MINING_LANE_TREE_REACH = 15;  // the tree lane goes to the nearest tree this near
inline constexpr int MINING_LANE_MINES = 3;        // lanes go to this many nearest gold mines
inline constexpr int MINE_KEEP_OFF = 3;            // a footprint keeps out of centre +- 3 of those mines
inline constexpr int STONE_KEEP_OFF = 2;
inline constexpr int SITE_CLEARANCE = 2;  // the border that must be walkable around a footprint
inline constexpr int DOCK_MIN_WATER_BODY = 40;
inline constexpr int DOCK_SEARCH_ORIGIN_REACH = 5;
inline constexpr int DOCK_SEARCH_OVERRUN = 15;

// A rectangle kept clear, with a margin around it.
struct AvoidRect {
  int x = 0, y = 0, w = 0, h = 0;
  int margin = 0;
};

// The options of the general finder (defaults as most callers want them).
struct SiteSearch {
  int maxRadius = 20;
  int minRadius = 2;
  // Tiles one of the footprint's neighbours must belong to; none: the origin's reachable area.
  const ReachableTiles* reachable = nullptr;
  // Footprints whose centre lies within half their width + 1 of one of these are refused.
  std::vector<GridPoint> avoid;
  // Needs one side whose two rows or columns of tiles outside the footprint are walkable.
  bool twoWalkableSides = false;
  // Skips the walkable 2-tile border around the footprint.
  bool skipClearance = false;
  // Tile indices (y * width + x), ascending, a footprint may not cover (planned roads).
  const std::vector<int>* reserved = nullptr;
  std::optional<AvoidRect> avoidRect;
  // Rotates where each ring's walk begins (7 x seed + radius positions).
  int spiralSeed = 0;
  SiteRule rule;
};

// A straight lane workers walk between a base and its resources.
struct MiningLane {
  double ax = 0, ay = 0, bx = 0, by = 0;
  // Whether the tile lies within MINING_LANE_HALF_WIDTH of the lane, measured perpendicular,
  // from MINING_LANE_OVERHANG before its start to as far past its end.
  bool near(int x, int y) const;
};
// The lanes from `origin` to the three nearest gold mines and to the nearest tree within 15 tiles.
std::vector<MiningLane> miningLanes(const sim::TileMap& map, GridPoint origin, bool withTreeLane = true);

// The general finder: square rings from the minimum to the maximum radius around the origin, each
// walked clockwise from its top-left corner and rotated by the seed; the first candidate passing
// every test wins. Without one, a relaxed pass (radius 2 up, no lane, reservation or avoid tests)
// pushes candidates that lie near a gold mine straight away from it until they are 3 tiles clear.
std::optional<GridPoint> findBuildLocationSmart(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint origin,
                                                int width, int height, const SiteSearch& search = {});

// Farms: next to the player's farms (score 10 x farms touched edge to edge - distance to the
// origin), never within a mining lane of the origin; without farms the general finder from six
// tiles beyond the origin away from the nearest gold mine, radius 15, clearance skipped.
std::optional<GridPoint> findFarmLocation(const sim::SimContext& ctx, const sim::NavGrid& nav, const sim::TileMap& map,
                                          GridPoint origin, int width, int height, int playerId,
                                          const ReachableTiles* reachable, const std::vector<GridPoint>& avoid,
                                          const SiteRule& rule);

// Lumber mills: 70 % of the way from the origin to the nearest reachable tree, on the ring nearest
// to that point, the candidate nearest to the tree; else the general finder.
std::optional<GridPoint> findLumberMillLocation(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint origin,
                                                int width, int height, int maxRadius, int seed, const SiteRule& rule,
                                                const ReachableTiles* reachable = nullptr);

// Workshops: the general finder's tests plus a walkable 4 x 2 strip beside one side (for the
// siege engines it builds); else the general finder.
std::optional<GridPoint> findWorkshopLocation(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint origin,
                                              int width, int height, int maxRadius,
                                              std::optional<GridPoint> enemyDirection, const std::vector<int>* reserved,
                                              int seed, const SiteRule& rule,
                                              const ReachableTiles* reachable = nullptr);

// Quarries on stone and groves on trees: the footprint holds only that resource or buildable
// ground, at least one resource tile, no building, and touches the reachable area; score
// 10 x resource tiles - distance to the origin, the highest first in row order.
std::optional<GridPoint> findQuarryLocation(const sim::NavGrid& nav, const sim::TileMap& map, int width, int height,
                                            GridPoint origin, const ReachableTiles& reachable,
                                            const SiteRule& rule = {});
std::optional<GridPoint> findLumberGroveLocation(const sim::NavGrid& nav, const sim::TileMap& map, int width,
                                                 int height, GridPoint origin, const ReachableTiles& reachable,
                                                 const SiteRule& rule = {});

// Coastal buildings: breadth-first over land from the tiles within 5 of the origin, up to a
// Manhattan distance (default 0.7 x the longer side); footprints on the coast over a water body of
// at least 40 tiles, scored 3 x distance to the nearest oil + distance to the origin + 2 x distance
// to the enemy + 100 per avoid point within 3 tiles; the lowest wins.
std::optional<GridPoint> findDockLocation(const sim::TileMap& map, GridPoint origin, int width, int height,
                                          std::optional<int> maxDistance, const sim::NavGrid& nav,
                                          const std::vector<GridPoint>& avoidPoints, std::optional<GridPoint> enemy,
                                          const SiteRule& rule = {});

// A site far from the origin toward the target: distances target, target + 4, target - 4 and
// target - 8 (at least the minimum), sideways 0, -6, 6, -10, 10, the general finder with radius 6
// at each; the result farthest from the origin that is at least the minimum distance away.
std::optional<GridPoint> findFarBuildLocation(const sim::NavGrid& nav, const sim::TileMap& map, GridPoint origin,
                                              GridPoint target, int width, int height, int minDistance = 18,
                                              int targetDistance = 24, const SiteRule& rule = {});

// The smallest ring a base's next building is looked for on: 2 while at most 8 own buildings lie
// within Manhattan distance 20 of the point, else min(12, 2 + floor((count - 8) / 3)).
int computeMinBuildRadius(const sim::SimContext& ctx, int playerId, GridPoint point);

// The faction rule of a building with special ground (empty for the others): an energy-field
// building's centre within 8 tiles of a complete own energy crystal's; a corruption building on
// tiles of the player's own corruption (from the corruption map, or without one from the area
// around its complete ratmen buildings).
SiteRule makeFactionGatePredicate(const sim::SimContext& ctx, const sim::TileMap& map, int playerId,
                                  const rules::BuildingDef& def, const sim::CorruptionMap* corruption);

// The faction rule joined with construction's placement rules for this building and player.
SiteRule makeSiteRule(const sim::SimContext& ctx, int playerId, const rules::BuildingDef& def);

// What the finders cost: calls and candidate footprints tested, per finder, in a per-thread tally.
// An instrument for benchmarks and tests; nothing in the simulation reads it.
enum class SiteFinderKind : unsigned char { GENERAL, FARM, LUMBER_MILL, WORKSHOP, QUARRY, GROVE, DOCK, FAR };
inline constexpr std::size_t SITE_FINDER_KIND_COUNT = 8;
std::string_view siteFinderName(SiteFinderKind kind);
struct SiteFinderTally {
  std::array<std::uint64_t, SITE_FINDER_KIND_COUNT> calls{};
  std::array<std::uint64_t, SITE_FINDER_KIND_COUNT> candidates{};
};
SiteFinderTally& siteFinderTally();
void resetSiteFinderTally();

}  // namespace korvath::ai
