// Entity factories: the only way units and buildings come into a match — start content,
// triggers, campaign scripts, tools and the dungeon mode all create them here.
//
// Promises: deterministic (every search has a fixed scan order, every walk over entities goes
// by ascending id); an unknown type, a spot with no room or a refused building gives no entity
// and changes nothing; ids follow creation order.
//
// Placement searches look at the requested tile first, then at the square rings of radius 1 to
// 8 around it, each ring's border tiles only, rows top to bottom and columns left to right; the
// first candidate that fits wins. A candidate is the top-left tile of the footprint.
//
// The centre tile of a footprint of w x h at (x, y) is (x + floor(w / 2), y + floor(h / 2)):
// for an even size that is the tile right of and below the geometric centre (a 4 x 4 town hall
// at (10, 10) has its centre tile at (12, 12)).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "sim/core/entity_id.h"
#include "sim/match/match_state.h"

namespace korvath::rules {
struct BuildingDef;
}

namespace korvath::sim {

struct HeroProgress;

inline constexpr int PLACEMENT_SEARCH_RINGS = 8;
inline constexpr int PUSH_OUT_RINGS = 5;
inline constexpr int IDLE_NUDGE_DISTANCE = 10;
inline constexpr int IDLE_NUDGE_TILES = 12;
// Seats 0-7 are bound by building limits; neutral and creep buildings are not.
inline constexpr int MAX_SEAT_PLAYER_ID = 7;

using PlacementTest = std::function<bool(int x, int y)>;

// The requested tile, then rings 1 .. rings: the first tile (x, y) for which `fits` holds.
std::optional<TilePoint> ringSearch(int x, int y, int rings, const PlacementTest& fits);

// The placement searches, within PLACEMENT_SEARCH_RINGS unless told otherwise (0: the requested
// tile only).
std::optional<TilePoint> findWalkablePlacement(const NavGrid& nav, int x, int y, int w, int h);
std::optional<TilePoint> findWaterPlacement(const NavGrid& nav, int x, int y, int w, int h,
                                            int rings = PLACEMENT_SEARCH_RINGS);
// Land-clear footprint (buildable land, walkable, no structure) whose in-map border is walkable;
// with `borderAllowed`, a border tile may instead belong to a building for which it answers true.
std::optional<TilePoint> findClearArea(const MatchState& s, int x, int y, int w, int h,
                                       const std::function<bool(EntityId)>* borderAllowed = nullptr,
                                       int rings = PLACEMENT_SEARCH_RINGS);
// Coastline-buildable footprint: water tiles water-walkable, land tiles walkable or shoreline.
std::optional<TilePoint> findCoastalArea(const MatchState& s, int x, int y, int w, int h,
                                         int rings = PLACEMENT_SEARCH_RINGS);
std::optional<TilePoint> findWaterArea(const MatchState& s, int x, int y, int w, int h,
                                       int rings = PLACEMENT_SEARCH_RINGS);

// The centre tile of a footprint (see above).
TilePoint footprintCentreTile(int x, int y, int w, int h);

// A unit of `typeId` for `playerId` near (x, y). Summons (isSummon) cost no population and get
// "summoned" and a "summonLifetime" of summonTicks (when given).
std::optional<EntityId> spawnUnit(MatchState& s, std::string_view typeId, int x, int y, int playerId,
                                  std::optional<int> summonTicks = std::nullopt, bool isSummon = false);

// `typeId` may be a hero type `hero_<heroId>`: the hero's base unit with the hero's stats laid over
// it (hit points, damage, armour, range, speed, sight, mana) and the hero's population cost; the
// hero components are not part of it (see spawnHero).

// A hero of `heroId` for `playerId` near (x, y): the unit of its hero type with the hero
// components laid on ("hero-trained" is emitted), then the saved progress replayed when given.
std::optional<EntityId> spawnHero(MatchState& s, std::string_view heroId, int x, int y, int playerId,
                                  const HeroProgress* progress = nullptr);

// A building of `typeId` for `playerId` near (x, y); complete ones start at full health.
std::optional<EntityId> spawnBuilding(MatchState& s, std::string_view typeId, int x, int y, int playerId,
                                      bool complete = false);

// An incomplete building (a foundation) of `typeId` with its top-left tile exactly at (x, y), as
// spawnBuilding makes it, for a spot the construction placement rules have allowed: there is no
// area search, units standing on the footprint step off it and nobody else is nudged. None for an
// unknown type or one at its building limit.
std::optional<EntityId> placeFoundationAt(MatchState& s, std::string_view typeId, int x, int y, int playerId);

// The role rule of farms, walls, towers and paths: which neighbouring building roles a
// footprint of `role` may touch. Empty for roles that keep a free border.
bool roleMayTouch(std::string_view role, std::string_view neighbourRole);

}  // namespace korvath::sim
