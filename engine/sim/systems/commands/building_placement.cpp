/*
 * Decides whether a footprint of w by h tiles can take a given building type. Checks that hold for
 * all types come first: bounds, the player's regions, other buildings and foreign units. The
 * type's flags then choose the terrain test for water or oil, coast, or plain land. It changes
 * nothing, and the first failed tile ends it.
 */
#include "sim/systems/commands/building_placement.h"

#include "rules/building_defs.h"
#include "sim/core/components.h"

namespace korvath::sim {
namespace {

// A unit of another player (or a critter) stands on the tile in this occupancy map.
bool foreignUnitOn(const SimContext& ctx, const OccupancyMap* occ, int x, int y, int playerId) {
  if (!occ || !ctx.world) return false;
  const std::uint32_t id = occ->getOccupant(x, y);
  // Id 0 marks an empty tile. Buildings found in the map are passed over here, since
  // overlapsBuilding judges them.
  if (id == 0) return false;
  const Entity* e = ctx.world->getEntity(static_cast<EntityId>(id));
  if (!e || e->has<Building>()) return false;
  if (e->has<Critter>()) return true;
  const auto* o = e->get<Owner>();
  return !o || o->playerId != playerId;
}

bool overlapsBuilding(const SimContext& ctx, int x, int y, int w, int h) {
  if (!ctx.world) return false;
  for (const Entity* e : ctx.world->cached<Building>()) {
    const auto* p = e->get<Position>();
    const auto* b = e->get<Building>();
    if (!p) continue;
    const int bw = b->width < 1 ? 1 : b->width, bh = b->height < 1 ? 1 : b->height;
    // Edges that only touch do not overlap: a footprint 2 wide at x 4 covers 4 and 5, so a
    // building at 6 is no obstacle.
    if (p->gridX < x + w && x < p->gridX + bw && p->gridY < y + h && y < p->gridY + bh) return true;
  }
  return false;
}

}  // namespace

bool canPlaceBuildingByType(const SimContext& ctx, int x, int y, int w, int h, std::string_view buildingTypeId,
                            int playerId) {
  if (!ctx.nav || !ctx.tileMap || w < 1 || h < 1) return false;
  const NavGrid& nav = *ctx.nav;
  const TileMap& map = *ctx.tileMap;
  // For a rectangle two opposite corners inside the map are enough.
  if (!nav.inBounds(x, y) || !nav.inBounds(x + w - 1, y + h - 1)) return false;
  if (const Player* p = ctx.player(playerId)) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (!p->canBuildAtTile(xx, yy)) return false;
  }
  // An unknown type has no flags and is judged as a land building.
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeId);
  const bool water = def && def->isWaterBuilding;
  const bool coastal = def && def->isCoastalBuilding;
  const bool oilRig = def && def->role == "oil_rig";

  if (overlapsBuilding(ctx, x, y, w, h)) return false;
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      if (!water && foreignUnitOn(ctx, ctx.groundOccupancy, xx, yy, playerId)) return false;
      if ((water || coastal) && foreignUnitOn(ctx, ctx.navalOccupancy, xx, yy, playerId)) return false;
    }

  if (water || oilRig) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) {
        if (oilRig ? map.getTile(xx, yy) != static_cast<int>(Terrain::OIL) : !nav.isWaterWalkable(xx, yy)) return false;
        if (nav.isStructureBlocked(xx, yy)) return false;
      }
    return true;
  }
  if (coastal) return map.isCoastlineBuildable(x, y, w, h);

  // The top left tile sets the height the rest must match.
  const int level = nav.cliffLevelAt(x, y);
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      if (!nav.isLandBuildable(xx, yy) || !nav.isWalkable(xx, yy) || nav.isStructureBlocked(xx, yy)) return false;
      if (map.isCoastalTile(xx, yy)) return false;
      if (nav.hasCliffs() && nav.cliffLevelAt(xx, yy) != level) return false;
    }
  return true;
}

}  // namespace korvath::sim
