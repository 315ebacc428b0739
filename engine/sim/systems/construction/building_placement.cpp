/*
 * Decides whether a footprint may take a building and names the first rule that forbids it.
 * placementRefusal runs the checks in a fixed order: map bounds, exploration, regions, caps, units
 * in the way, keep-off distances, faction rules and level ground, then one terrain branch chosen
 * by the kind of building. When several rules are broken the earliest one is reported, so
 * reordering the checks changes the answer callers see. The helpers only read the world's building
 * list, the nav grid, the tile map, the corruption map and the occupancy maps. The small cap
 * functions at the end are shared with the header's other users.
 */
#include "sim/systems/construction/building_placement.h"

#include <algorithm>

#include "rules/building_defs.h"
#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/systems/fog_of_war.h"

namespace korvath::sim {
namespace {

// An entity without an owner counts as neutral, so comparing it with a player needs no special
// case.
int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// The BuildingType component decides when it is present, even if its id is unknown and the result
// is null. Callers must handle null.
const rules::BuildingDef* defOf(const Entity& e) {
  if (const auto* t = e.get<BuildingType>()) return rules::getBuildingDef(t->buildingTypeId);
  if (const auto* b = e.get<Building>()) return rules::getBuildingDef(b->buildingType);
  return nullptr;
}

// Half-open box: x 10 with w 4 covers 10 to 13, and 14 is already outside.
struct Box {
  int x = 0, y = 0, w = 1, h = 1;
  bool contains(int tx, int ty) const { return tx >= x && ty >= y && tx < x + w && ty < y + h; }
};

// Returns false and leaves `out` alone without a position or building. Sizes below 1 are raised to
// 1, so a building without a size still covers its own tile.
bool boxOf(const Entity& e, Box& out) {
  const auto* p = e.get<Position>();
  const auto* b = e.get<Building>();
  if (!p || !b) return false;
  out = {p->gridX, p->gridY, std::max(1, b->width), std::max(1, b->height)};
  return true;
}

// The building (or foundation) covering the tile, lowest id first; null when none.
const Entity* buildingAt(const SimContext& ctx, int x, int y) {
  // The first hit is returned, so the lowest-id promise rests on the cached list being in
  // ascending id.
  for (const Entity* e : ctx.world->cached<Building>()) {
    Box b;
    if (boxOf(*e, b) && b.contains(x, y)) return e;
  }
  return nullptr;
}

// Owner and completion play no part, so foundations block as well. The comparisons are strict, so
// neighbours may touch: a building on x 10-13 does not overlap a new one starting at x 14.
bool overlapsBuilding(const SimContext& ctx, int x, int y, int w, int h) {
  for (const Entity* e : ctx.world->cached<Building>()) {
    Box b;
    if (boxOf(*e, b) && b.x < x + w && x < b.x + b.w && b.y < y + h && y < b.y + b.h) return true;
  }
  return false;
}

// A unit of another player (or a critter) stands on the tile in this occupancy map.
bool foreignUnitOn(const SimContext& ctx, const OccupancyMap* occ, int x, int y, int playerId) {
  // Without an occupancy map no unit can be in the way; occupant 0 means the tile is empty.
  if (!occ) return false;
  const std::uint32_t id = occ->getOccupant(x, y);
  if (id == 0) return false;
  const Entity* e = ctx.world->getEntity(static_cast<EntityId>(id));
  // A building found here is left to the overlap test, which gives its own refusal.
  if (!e || e->has<Building>()) return false;
  // Critters block whoever owns them, so this comes before the comparison of owners. Below it, own
  // units do not block, while units without an owner count as neutral and do.
  if (e->has<Critter>()) return true;
  return ownerOf(*e) != playerId;
}

// Grows the footprint by `range` on all four sides, corners included: x 10 with w 4 and range 1
// scans x 9-14. Near the map edge this asks getTile for tiles beyond the map.
bool terrainWithin(const TileMap& map, int x, int y, int w, int h, int range, Terrain t) {
  for (int yy = y - range; yy < y + h + range; ++yy)
    for (int xx = x - range; xx < x + w + range; ++xx)
      if (map.getTile(xx, yy) == static_cast<int>(t)) return true;
  return false;
}

// One tile of the plain rule: buildable, walkable and not coastal (overlap is checked apart).
bool plainTile(const SimContext& ctx, int x, int y) {
  return ctx.tileMap->isBuildable(x, y) && ctx.nav->isWalkable(x, y) && !ctx.tileMap->isCoastalTile(x, y);
}

PlacementRefusal plainRule(const SimContext& ctx, int x, int y, int w, int h) {
  // Overlap comes first because the tiles under a building are not walkable either; the other way
  // round an occupied site would be reported as bad terrain.
  if (overlapsBuilding(ctx, x, y, w, h)) return PlacementRefusal::OVERLAP;
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx)
      if (!plainTile(ctx, xx, yy)) return PlacementRefusal::TERRAIN;
  return PlacementRefusal::NONE;
}

// The building roles a footprint of `role` may touch (empty: the ring must be walkable).
bool roleMayTouch(std::string_view role, std::string_view neighbour) {
  // The relation is not symmetric: a new path may touch a wall, but a new wall may not touch a
  // path. Towers may stand against walls but not against other towers.
  if (role == "farm") return neighbour == "farm";
  if (role == "wall") return neighbour == "wall" || neighbour == "tower";
  if (role == "tower") return neighbour == "wall";
  if (role == "path") return neighbour == "path" || neighbour == "wall";
  if (role == "torch") return neighbour == "path";
  return false;
}

// Every in-map tile of the one-tile ring is walkable or covered by a building of an allowed role.
bool perimeterFree(const SimContext& ctx, int x, int y, int w, int h, std::string_view role) {
  auto ok = [&](int tx, int ty) {
    // Tiles beyond the map pass, so building along the edge is possible. A blocked tile without a
    // known building on it, such as impassable terrain, fails below.
    if (!ctx.nav->inBounds(tx, ty) || ctx.nav->isWalkable(tx, ty)) return true;
    const Entity* b = buildingAt(ctx, tx, ty);
    const rules::BuildingDef* def = b ? defOf(*b) : nullptr;
    return def && roleMayTouch(role, def->role);
  };
  // The rows above and below include the corners and the side columns leave them out, so each ring
  // tile is checked once.
  for (int xx = x - 1; xx <= x + w; ++xx)
    if (!ok(xx, y - 1) || !ok(xx, y + h)) return false;
  for (int yy = y; yy < y + h; ++yy)
    if (!ok(x - 1, yy) || !ok(x + w, yy)) return false;
  return true;
}

// All three must hold: corruption on the tile, of the ratmen style, belonging to this player.
bool ownRatmenCorruption(const CorruptionMap& c, int x, int y, int playerId) {
  return c.levelAt(x, y) > 0 && c.styleAt(x, y) == CORRUPTION_STYLE_RATMEN && c.ownerAt(x, y) == playerId;
}

// Accepts null so that the result of buildingAt can be passed straight in. Foundations do not
// count, so a path cannot be extended from a piece that is still being built.
bool isCompleteRatmenPathOf(const Entity* e, int playerId) {
  if (!e || ownerOf(*e) != playerId) return false;
  const auto* b = e->get<Building>();
  const rules::BuildingDef* def = defOf(*e);
  return b && b->isComplete && def && def->role == "path" && def->race == "ratmen";
}

// The caller must have checked that the corruption map exists, since it is dereferenced at once.
PlacementRefusal factionRules(const SimContext& ctx, const rules::BuildingDef& def, int x, int y, int w, int h,
                              int playerId) {
  const CorruptionMap& c = *ctx.corruption;
  // Tunnels are exempt and may open in another player's corruption; for other buildings a single
  // foreign tile refuses the site.
  if (!def.isTunnel) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (c.levelAt(xx, yy) > 0 && c.ownerAt(xx, yy) != playerId) return PlacementRefusal::FOREIGN_CORRUPTION;
  }
  // Stricter than the rule above: every tile needs the player's own ratmen corruption, so clean
  // ground is refused too.
  if (def.requiresCorruption) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (!ownRatmenCorruption(c, xx, yy, playerId)) return PlacementRefusal::NEEDS_CORRUPTION;
  }
  if (def.requiresEnergyField) {
    // Centres use integer division: x 10 with w 4 gives 12, with w 3 gives 11. Crystals are
    // measured the same way below, so both ends round alike.
    const int cx = x + w / 2, cy = y + h / 2;
    bool inField = false;
    for (const Entity* e : ctx.world->cached<Building>()) {
      const rules::BuildingDef* d = defOf(*e);
      Box b;
      // Only finished crystals of the same player give a field.
      if (!d || !d->isEnergyCrystal || ownerOf(*e) != playerId || !e->get<Building>()->isComplete || !boxOf(*e, b))
        continue;
      const int dx = b.x + b.w / 2 - cx, dy = b.y + b.h / 2 - cy;
      // Squared distances keep the comparison in whole numbers, and a site exactly at the radius
      // is still inside.
      if (dx * dx + dy * dy <= ENERGY_FIELD_RADIUS * ENERGY_FIELD_RADIUS) {
        inField = true;
        break;
      }
    }
    if (!inField) return PlacementRefusal::NEEDS_ENERGY_FIELD;
  }
  // A ratmen path must join the player's corruption or a finished path along one of its four
  // sides; touching only at a corner is not enough.
  if (def.role == "path" && def.race == "ratmen") {
    bool touches = false;
    auto side = [&](int tx, int ty) {
      if (ownRatmenCorruption(c, tx, ty, playerId) || isCompleteRatmenPathOf(buildingAt(ctx, tx, ty), playerId))
        touches = true;
    };
    for (int xx = x; xx < x + w && !touches; ++xx) {
      side(xx, y - 1);
      side(xx, y + h);
    }
    for (int yy = y; yy < y + h && !touches; ++yy) {
      side(x - 1, yy);
      side(x + w, yy);
    }
    if (!touches) return PlacementRefusal::PATH_DETACHED;
  }
  return PlacementRefusal::NONE;
}

// Rule 4: the caps of the owner, foundations included.
PlacementRefusal caps(const SimContext& ctx, const rules::BuildingDef& def, int playerId, const PlacementFlags& flags) {
  // One pass collects all counts. Only finished town halls count towards `halls`, while `owned`,
  // `obelisks` and `entrances` include foundations, so a player cannot pass a cap by placing
  // several sites at once.
  int owned = 0, halls = 0, obelisks = 0, entrances = 0;
  for (const Entity* e : ctx.world->cached<Building>()) {
    if (ownerOf(*e) != playerId) continue;
    const rules::BuildingDef* d = defOf(*e);
    if (!d) continue;
    if (d->id == def.id) ++owned;
    if (d->role == "town_hall" && e->get<Building>()->isComplete) ++halls;
    if (d->hasAspectSelection) ++obelisks;
    if (d->isTunnel) {
      // A tunnel pair counts once, through its entrance. A tunnel without an endpoint component is
      // taken as an entrance, so it uses up the cap as well.
      const auto* end = e->get<TunnelEndpoint>();
      if (!end || end->role != "exit") ++entrances;
    }
  }
  // Without a finished town hall the cap is 0 and even the first obelisk is refused. An unknown
  // player is treated as lacking the upgrade.
  if (def.hasAspectSelection) {
    const Player* p = ctx.player(playerId);
    const bool ambition = p && p->hasUpgrade(OBELISK_CAP_UPGRADE);
    if (obelisks >= getObeliskCap(halls, ambition)) return PlacementRefusal::OBELISK_CAP;
  }
  if (rules::buildingLimitReached(def, owned, halls)) return PlacementRefusal::COUNT_LIMIT;
  // Applied only when the caller asks for it. The site itself would be one more entrance, so
  // reaching the cap already refuses.
  if (flags.checkTunnelCap && def.isTunnel && entrances >= tunnelCapForMapWidth(ctx.tileMap->width()))
    return PlacementRefusal::TUNNEL_CAP;
  return PlacementRefusal::NONE;
}

}  // namespace

std::string_view placementRefusalName(PlacementRefusal refusal) {
  // Without a default case compilers can warn when a new refusal has no name here; the last return
  // catches values outside the enum.
  switch (refusal) {
    case PlacementRefusal::NONE: return "none";
    case PlacementRefusal::OUTSIDE_MAP: return "outside-map";
    case PlacementRefusal::NOT_EXPLORED: return "not-explored";
    case PlacementRefusal::OUTSIDE_REGIONS: return "outside-regions";
    case PlacementRefusal::OBELISK_CAP: return "obelisk-cap";
    case PlacementRefusal::COUNT_LIMIT: return "count-limit";
    case PlacementRefusal::TUNNEL_CAP: return "tunnel-cap";
    case PlacementRefusal::UNIT_IN_THE_WAY: return "unit-in-the-way";
    case PlacementRefusal::GOLD_NEAR_TOWN_HALL: return "gold-near-town-hall";
    case PlacementRefusal::OIL_NEAR_REFINERY: return "oil-near-refinery";
    case PlacementRefusal::FOREIGN_CORRUPTION: return "foreign-corruption";
    case PlacementRefusal::NEEDS_CORRUPTION: return "needs-corruption";
    case PlacementRefusal::NEEDS_ENERGY_FIELD: return "needs-energy-field";
    case PlacementRefusal::PATH_DETACHED: return "path-detached";
    case PlacementRefusal::UNEVEN_GROUND: return "uneven-ground";
    case PlacementRefusal::OVERLAP: return "overlap";
    case PlacementRefusal::TERRAIN: return "terrain";
    case PlacementRefusal::PERIMETER: return "perimeter";
  }
  return "unknown";
}

// Town halls beyond the limit add nothing, and a negative count is treated as 0.
int getObeliskCap(int completedTownHalls, bool monumentalAmbition) {
  const int halls = std::clamp(completedTownHalls, 0, OBELISK_CAP_TOWN_HALLS);
  return halls * (monumentalAmbition ? OBELISKS_PER_TOWN_HALL_AMBITIOUS : OBELISKS_PER_TOWN_HALL);
}

// Upper bounds are inclusive: width 96 is still small and 97 is medium. A 32-tile map falls under
// small.
int tunnelCapForMapWidth(int width) {
  if (width <= 96) return getTunnelPairCap("small");
  if (width <= 128) return getTunnelPairCap("medium");
  if (width <= 164) return getTunnelPairCap("large");
  return getTunnelPairCap("huge");
}

PlacementRefusal placementRefusal(const SimContext& ctx, int x, int y, int w, int h, std::string_view buildingTypeId,
                                  int playerId, const PlacementFlags& flags) {
  // World, nav grid and tile map are needed by the checks below, so a context lacking one of them
  // is refused as outside the map, as is an empty footprint. The corruption and occupancy maps may
  // be absent; their checks are then left out.
  if (!ctx.world || !ctx.nav || !ctx.tileMap || w < 1 || h < 1) return PlacementRefusal::OUTSIDE_MAP;
  const NavGrid& nav = *ctx.nav;
  const TileMap& map = *ctx.tileMap;
  // Sizes come from the definitions (at most 4); the sum cannot overflow for any in-map x.
  if (!nav.inBounds(x, y) || w > nav.width() || h > nav.height() || !nav.inBounds(x + w - 1, y + h - 1))
    return PlacementRefusal::OUTSIDE_MAP;

  // 1. Explored by the local viewer (placement preview).
  if (flags.requireExploredBy) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (!flags.requireExploredBy->isExplored(xx, yy)) return PlacementRefusal::NOT_EXPLORED;
  }
  // 2. Buildable regions.
  if (const Player* p = ctx.player(playerId)) {
    // Every tile must lie in the player's regions. An id without a player has no regions to check
    // and passes on.
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (!p->canBuildAtTile(xx, yy)) return PlacementRefusal::OUTSIDE_REGIONS;
  }
  // 3. An unknown type: the plain rule alone.
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeId);
  // Caps, units, keep-off distances and level ground are not looked at in this case, since they
  // depend on the definition.
  if (!def) return plainRule(ctx, x, y, w, h);

  // 4. Caps.
  if (const PlacementRefusal r = caps(ctx, *def, playerId, flags); r != PlacementRefusal::NONE) return r;

  // 5. Units in the way, keep-off distances, faction rules, height.
  const bool water = def->isWaterBuilding;
  const bool coastal = def->isCoastalBuilding;
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      // Water buildings look only for ships, coastal ones for ships and ground units, and all
      // others only for ground units.
      const bool foreign = water     ? foreignUnitOn(ctx, ctx.navalOccupancy, xx, yy, playerId)
                           : coastal ? foreignUnitOn(ctx, ctx.navalOccupancy, xx, yy, playerId) ||
                                           foreignUnitOn(ctx, ctx.groundOccupancy, xx, yy, playerId)
                                     : foreignUnitOn(ctx, ctx.groundOccupancy, xx, yy, playerId);
      if (foreign) return PlacementRefusal::UNIT_IN_THE_WAY;
    }
  if (def->role == "town_hall" && terrainWithin(map, x, y, w, h, RESOURCE_KEEP_OFF_TILES, Terrain::GOLD))
    return PlacementRefusal::GOLD_NEAR_TOWN_HALL;
  if (def->role == "refinery" && terrainWithin(map, x, y, w, h, RESOURCE_KEEP_OFF_TILES, Terrain::OIL))
    return PlacementRefusal::OIL_NEAR_REFINERY;
  // Without a corruption map all faction rules are left out, the energy field included.
  if (ctx.corruption) {
    if (const PlacementRefusal r = factionRules(ctx, *def, x, y, w, h, playerId); r != PlacementRefusal::NONE) return r;
  }
  // Land buildings need a footprint on a single level; water and coastal buildings are exempt.
  if (!water && !coastal && map.footprintLevelSpread(x, y, w, h) > 0) return PlacementRefusal::UNEVEN_GROUND;

  // 6. Buildings with terrain of their own.
  if (def->isQuarry || def->role == "quarry" || def->isLumberGrove || def->role == "lumber_grove") {
    const bool quarry = def->isQuarry || def->role == "quarry";
    const Terrain resource = quarry ? Terrain::STONE : Terrain::TREES;
    if (overlapsBuilding(ctx, x, y, w, h)) return PlacementRefusal::OVERLAP;
    bool found = false;
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) {
        // A resource tile passes without the plain test; each other tile must pass it. One
        // resource tile under the footprint is enough for either kind.
        if (map.getTile(xx, yy) == static_cast<int>(resource))
          found = true;
        else if (!plainTile(ctx, xx, yy))
          return PlacementRefusal::TERRAIN;
      }
    // A grove also draws on the trees of the ring around it.
    if (!found && !quarry) found = terrainWithin(map, x, y, w, h, 1, Terrain::TREES);
    // A quarry without stone under it or a grove with no trees under or around it is refused as
    // terrain, even on open ground.
    return found ? PlacementRefusal::NONE : PlacementRefusal::TERRAIN;
  }
  if (water) {
    if (overlapsBuilding(ctx, x, y, w, h)) return PlacementRefusal::OVERLAP;
    const bool rig = def->role == "oil_rig";
    // An oil rig needs oil under every tile; other water buildings need water under every tile.
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (rig ? map.getTile(xx, yy) != static_cast<int>(Terrain::OIL) : !map.isWaterTile(xx, yy))
          return PlacementRefusal::TERRAIN;
    return PlacementRefusal::NONE;
  }
  if (coastal) {
    if (overlapsBuilding(ctx, x, y, w, h)) return PlacementRefusal::OVERLAP;
    if (!map.isCoastlineBuildable(x, y, w, h)) return PlacementRefusal::TERRAIN;
    // After the check of the footprint as a whole, each tile may be water, walkable or shoreline;
    // only a tile that is none of these is refused.
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (!map.isWaterTile(xx, yy) && !nav.isWalkable(xx, yy) && !nav.isShoreline(xx, yy))
          return PlacementRefusal::TERRAIN;
    return PlacementRefusal::NONE;
  }
  // 6 (torches) and 7: the plain rule and a free perimeter.
  const bool perimeterRole =
      def->role == "torch" ||
      (playerId != 0 && (def->role == "farm" || def->role == "wall" || def->role == "tower" || def->role == "path"));
  // Torches need the free ring for every player, the other four roles only when the player is not
  // 0. So player 0 may set a wall against a farm, while player 1 gets PERIMETER. The plain rule
  // runs first, so a fault under the footprint is reported before one in the ring.
  if (const PlacementRefusal r = plainRule(ctx, x, y, w, h); r != PlacementRefusal::NONE) return r;
  if (perimeterRole && !perimeterFree(ctx, x, y, w, h, def->role)) return PlacementRefusal::PERIMETER;
  // 8. Everything else: the plain rule.
  return PlacementRefusal::NONE;
}

}  // namespace korvath::sim
