/*
 * Turns type ids from the rules into live entities of a match. Unit and building spawns follow one
 * path: look up the definition, settle on a tile (often by a ring search around the wished one),
 * create the entity with its components, then enter it in the spatial index. Buildings also change
 * the map, the navigation grid and the building grid, and push units off their ground. Every
 * refusal comes before the entity is created, so a failed spawn leaves nothing behind. A hero is
 * spawned as a unit first and receives its hero components afterwards.
 */
#include "sim/match/entity_factories.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rules/building_defs.h"
#include "rules/hero_defs.h"
#include "rules/unit_defs.h"
#include "rules/vocabulary.h"
#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/rounding.h"
#include "sim/systems/corruption_systems.h"
#include "sim/systems/health_resists.h"
#include "sim/systems/heroes/hero_level_system.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/production/research_effects.h"

namespace korvath::sim {
namespace {

bool hasRole(const rules::BuildingDef& def, std::string_view role) { return def.role == role; }

// A dead id, an entity without a building type and an unknown type all give an empty role, which
// roleMayTouch refuses. The view points into the rule definition and is not a copy.
std::string_view roleOfBuilding(const World& world, EntityId id) {
  const Entity* e = world.getEntity(id);
  if (!e) return {};
  const auto* type = e->get<BuildingType>();
  if (!type) return {};
  const rules::BuildingDef* def = rules::getBuildingDef(type->buildingTypeId);
  return def ? std::string_view(def->role) : std::string_view();
}

// A tile inside the map that a building's border may not touch unless it is walkable.
bool borderTileOk(const MatchState& s, int x, int y, const std::function<bool(EntityId)>* borderAllowed) {
  // Tiles beyond the map edge count as fine, so a building may stand right against the edge.
  if (!s.nav.inBounds(x, y)) return true;
  if (s.nav.isWalkable(x, y)) return true;
  if (!borderAllowed) return false;
  // Zero means the tile is blocked by something other than a recorded building, such as terrain,
  // so no exception between roles can apply.
  const EntityId b = s.buildings.at(x, y);
  return b != 0 && (*borderAllowed)(b);
}

// Walks the one-tile frame around the footprint: the rows above and below with their corners, then
// the two side columns. A 2 by 2 building at (10,10) tests x 9 to 12 on rows 9 and 12, then rows
// 10 and 11 at x 9 and 12, which makes 12 tiles with none tested twice.
bool borderOk(const MatchState& s, int x, int y, int w, int h, const std::function<bool(EntityId)>* borderAllowed) {
  for (int xx = x - 1; xx <= x + w; ++xx) {
    if (!borderTileOk(s, xx, y - 1, borderAllowed) || !borderTileOk(s, xx, y + h, borderAllowed)) return false;
  }
  for (int yy = y; yy < y + h; ++yy) {
    if (!borderTileOk(s, x - 1, yy, borderAllowed) || !borderTileOk(s, x + w, yy, borderAllowed)) return false;
  }
  return true;
}

bool landClearTile(const MatchState& s, int x, int y) {
  return s.nav.isLandBuildable(x, y) && s.nav.isWalkable(x, y) && !s.nav.isStructureBlocked(x, y);
}

// Negative ids are hostile to nobody. Two different seats are hostile when either has no player
// record; otherwise the teams decide.
bool isHostilePair(const MatchState& s, int a, int b) {
  if (a == b || a < 0 || b < 0) return false;
  const Player* pa = getPlayerById(s.players, a);
  const Player* pb = getPlayerById(s.players, b);
  if (!pa || !pb) return true;
  return pa->teamId != pb->teamId;
}

// The tile is free for a pushed unit: walkable and held by no other unit (occupancy or a
// unit already standing there).
bool tileHeldByOther(const MatchState& s, int x, int y, EntityId self, const std::vector<Entity*>& mobiles) {
  const std::uint32_t occ = s.groundOccupancy.getOccupant(x, y);
  if (occ != 0 && occ != static_cast<std::uint32_t>(self)) return true;
  for (const Entity* u : mobiles) {
    if (u->id() == self) continue;
    const auto* p = u->get<Position>();
    if (p && p->gridX == x && p->gridY == y) return true;
  }
  return false;
}

// A pushed unit no longer stands where its path began, so the path, targets and gathering job are
// all dropped together. Keeping one of them would let the unit resume an order planned from its
// old tile.
void resetToIdle(Entity& unit) {
  if (auto* m = unit.get<Movement>()) {
    m->path.clear();
    m->pathIndex = 0;
    m->state = "idle";
    m->attackTargetId.reset();
    m->attackMoveTarget.reset();
    m->forceMove = false;
    m->goalX = m->goalY = -1;
  }
  if (auto* g = unit.get<Gatherer>()) {
    g->state = "idle";
    g->resourceType = "none";
    g->targetEntityId.reset();
    g->mineTargetX = g->mineTargetY = -1;
  }
}

// The far edges are exclusive: a width of 3 at x 10 covers 10, 11 and 12.
bool insideFootprint(int x, int y, int fx, int fy, int w, int h) {
  return x >= fx && y >= fy && x < fx + w && y < fy + h;
}

// Units standing on a new footprint step off it; then (with `nudgeIdle`) the owner's idle units
// near it make room.
void clearFootprintOfUnits(MatchState& s, int fx, int fy, int w, int h, int owner, bool nudgeIdle) {
  std::vector<Entity*> mobiles = s.world.getEntitiesWith({ComponentType::Position, ComponentType::Movement});
  mobiles.erase(std::remove_if(mobiles.begin(), mobiles.end(),
                               [](Entity* e) { return e->has<Building>() || e->has<Flying>(); }),
                mobiles.end());
  const TilePoint c = footprintCentreTile(fx, fy, w, h);
  for (Entity* u : mobiles) {
    auto* p = u->get<Position>();
    if (!insideFootprint(p->gridX, p->gridY, fx, fy, w, h)) continue;
    const EntityId self = u->id();
    // Rings grow from the centre of the footprint, not from the unit, so the inner ones may lie
    // wholly inside it. For a 4 by 4 building at (10,10) the centre is (12,12): ring 1 covers 11
    // to 13 and offers nothing, and ring 2 first leaves the footprint at (14,10).
    for (int r = 1; r <= PUSH_OUT_RINGS; ++r) {
      bool moved = false;
      for (int yy = c.y - r; yy <= c.y + r && !moved; ++yy) {
        for (int xx = c.x - r; xx <= c.x + r && !moved; ++xx) {
          if (std::abs(xx - c.x) != r && std::abs(yy - c.y) != r) continue;
          if (insideFootprint(xx, yy, fx, fy, w, h) || !s.nav.isWalkable(xx, yy)) continue;
          if (tileHeldByOther(s, xx, yy, self, mobiles)) continue;
          // The old tile is released before the position changes, because its coordinates are read
          // from that position. The next pushed unit sees this one through its Position, which
          // tileHeldByOther checks besides the occupancy grid.
          s.groundOccupancy.vacate(p->gridX, p->gridY, static_cast<std::uint32_t>(self));
          p->setGrid(xx, yy);
          s.spatial.update(static_cast<std::uint32_t>(self), xx, yy);
          moved = true;
        }
      }
      if (moved) break;
    }
    // Runs for each unit found on the footprint, also when no ring had a free tile and the unit
    // stayed where it was.
    resetToIdle(*u);
  }
  if (!nudgeIdle) return;

  // Where the owner's idle units are sent: 12 tiles from the centre toward the first enemy
  // town hall (lowest id), else toward the map centre.
  double tx = s.map.width() / 2.0;
  double ty = s.map.height() / 2.0;
  for (Entity* b : s.world.getEntitiesWith({ComponentType::Building, ComponentType::Owner})) {
    const auto* bt = b->get<BuildingType>();
    const rules::BuildingDef* def = bt ? rules::getBuildingDef(bt->buildingTypeId) : nullptr;
    if (!def || def->role != "town_hall" || !isHostilePair(s, owner, b->get<Owner>()->playerId)) continue;
    const auto* bp = b->get<Position>();
    const auto* bb = b->get<Building>();
    if (!bp) continue;
    const TilePoint hc = footprintCentreTile(bp->gridX, bp->gridY, bb->width, bb->height);
    tx = hc.x;
    ty = hc.y;
    break;
  }
  double dx = tx - c.x;
  double dy = ty - c.y;
  const double dist = std::sqrt(dx * dx + dy * dy);
  // A target on the centre tile has no direction and would divide by zero, so the units are sent
  // along positive x instead.
  if (dist < 1) {
    dx = 1;
    dy = 0;
  } else {
    dx /= dist;
    dy /= dist;
  }
  // The goal stays at least one tile inside the map. From centre (12,12) toward a hall centred on
  // (51,51), each axis moves 12 * 0.707 = 8.49 tiles, so the goal is (20,20). The inner max keeps
  // the upper bound from falling below 1 on tiny maps, which std::clamp does not permit.
  const int gx = std::clamp(static_cast<int>(detRound(c.x + dx * IDLE_NUDGE_TILES)), 1, std::max(1, s.map.width() - 2));
  const int gy = std::clamp(static_cast<int>(detRound(c.y + dy * IDLE_NUDGE_TILES)), 1, std::max(1, s.map.height() - 2));
  for (Entity* u : mobiles) {
    const auto* o = u->get<Owner>();
    auto* m = u->get<Movement>();
    const auto* p = u->get<Position>();
    // Units pushed off the footprint above were just set to idle, so they qualify here too and
    // walk on from the tile they were moved to.
    if (!o || o->playerId != owner || m->state != "idle") continue;
    if (std::abs(p->gridX - c.x) + std::abs(p->gridY - c.y) > IDLE_NUDGE_DISTANCE) continue;
    // A remembered goal: the movement system's goal retry walks it there as a forced move.
    m->goalX = gx;
    m->goalY = gy;
    m->goalRetries = MOVE_GOAL_RETRIES;
    m->goalRetryCooldown = 0;
    m->forceMove = true;
  }
}

// Rubble goes when its rectangle shares at least one tile with the footprint; touching edges do
// not count. Rubble 2 wide at x 8 ends before a building at x 10 and stays. A size of zero is
// treated as one tile.
void removeRubble(MatchState& s, int x, int y, int w, int h) {
  for (Entity* e : s.world.getEntitiesWith({ComponentType::Rubble, ComponentType::Position})) {
    const auto* r = e->get<Rubble>();
    const auto* p = e->get<Position>();
    const bool overlaps = p->gridX < x + w && x < p->gridX + std::max(1, r->gridWidth) && p->gridY < y + h &&
                          y < p->gridY + std::max(1, r->gridHeight);
    if (overlaps) s.world.destroyEntity(e->id());
  }
}

// The two counts differ on purpose of the limit rule: owned includes buildings still under
// construction, while the town halls reported through the pointer must be complete.
int countOwned(const World& world, std::string_view typeId, int playerId, int* completedTownHalls) {
  int owned = 0;
  int halls = 0;
  for (Entity* e : world.getEntitiesWith({ComponentType::BuildingType, ComponentType::Owner})) {
    if (e->get<Owner>()->playerId != playerId) continue;
    const std::string& id = e->get<BuildingType>()->buildingTypeId;
    if (id == typeId) ++owned;
    const auto* b = e->get<Building>();
    const rules::BuildingDef* def = rules::getBuildingDef(id);
    if (def && def->role == "town_hall" && b && b->isComplete) ++halls;
  }
  *completedTownHalls = halls;
  return owned;
}

}  // namespace

// Tries the wished tile, then the outline of ever larger squares around it, so the result is the
// nearest fit counted in rings. Ties go to the smallest y, then the smallest x, which keeps the
// choice repeatable. Two rings test at most 1 + 8 + 16 = 25 tiles. Nothing is clipped to the map
// here, so the test must cope with coordinates outside it. For footprints, the tile is the top
// left corner.
std::optional<TilePoint> ringSearch(int x, int y, int rings, const PlacementTest& fits) {
  if (fits(x, y)) return TilePoint{x, y};
  for (int r = 1; r <= rings; ++r) {
    for (int yy = y - r; yy <= y + r; ++yy) {
      for (int xx = x - r; xx <= x + r; ++xx) {
        if (std::abs(xx - x) != r && std::abs(yy - y) != r) continue;
        if (fits(xx, yy)) return TilePoint{xx, yy};
      }
    }
  }
  return std::nullopt;
}

std::optional<TilePoint> findWalkablePlacement(const NavGrid& nav, int x, int y, int w, int h) {
  return ringSearch(x, y, PLACEMENT_SEARCH_RINGS, [&](int cx, int cy) { return nav.isAreaClear(cx, cy, w, h); });
}

std::optional<TilePoint> findWaterPlacement(const NavGrid& nav, int x, int y, int w, int h, int rings) {
  return ringSearch(x, y, rings, [&](int cx, int cy) { return nav.isWaterAreaClear(cx, cy, w, h); });
}

// The borderAllowed pointer selects two things at once: the looser tile test inside the footprint,
// and the exception for blocked border tiles. With null, an unwalkable border tile inside the map
// always rejects the spot.
std::optional<TilePoint> findClearArea(const MatchState& s, int x, int y, int w, int h,
                                       const std::function<bool(EntityId)>* borderAllowed, int rings) {
  return ringSearch(x, y, rings, [&](int cx, int cy) {
    for (int yy = cy; yy < cy + h; ++yy)
      for (int xx = cx; xx < cx + w; ++xx) {
        if (borderAllowed) {
          // Farms, walls, towers and paths: buildable and walkable.
          if (!s.map.isBuildable(xx, yy) || !s.nav.isWalkable(xx, yy)) return false;
        } else if (!landClearTile(s, xx, yy)) {
          return false;
        }
      }
    return borderOk(s, cx, cy, w, h, borderAllowed);
  });
}

std::optional<TilePoint> findCoastalArea(const MatchState& s, int x, int y, int w, int h, int rings) {
  return ringSearch(x, y, rings, [&](int cx, int cy) {
    // The footprint as a whole must pass the coastline test first. Then each tile is judged by its
    // own kind: water must be passable for ships, and land must be walkable or shoreline. There is
    // no border check, unlike on land.
    if (!s.map.isCoastlineBuildable(cx, cy, w, h)) return false;
    for (int yy = cy; yy < cy + h; ++yy)
      for (int xx = cx; xx < cx + w; ++xx) {
        if (s.map.isWaterTile(xx, yy) ? !s.nav.isWaterWalkable(xx, yy)
                                       : !(s.nav.isWalkable(xx, yy) || s.nav.isShoreline(xx, yy)))
          return false;
      }
    return true;
  });
}

std::optional<TilePoint> findWaterArea(const MatchState& s, int x, int y, int w, int h, int rings) {
  return findWaterPlacement(s.nav, x, y, w, h, rings);
}

// Integer division picks the tile right of and below the middle for even sizes: a width of 4 at x
// 10 gives 12, and a width of 3 gives 11.
TilePoint footprintCentreTile(int x, int y, int w, int h) { return {x + w / 2, y + h / 2}; }

// The first role is the new building, the second the one already standing, and the table is not
// symmetric: a path may go beside a wall, but a wall gets no exception for a path. borderTileOk
// asks only about unwalkable tiles, so walkable neighbours never need an entry here.
bool roleMayTouch(std::string_view role, std::string_view neighbour) {
  if (role == "farm") return neighbour == "farm";
  if (role == "wall") return neighbour == "wall" || neighbour == "tower";
  if (role == "tower") return neighbour == "wall";
  if (role == "path") return neighbour == "path" || neighbour == "wall";
  return false;
}

// Returns nullopt for an unknown type or when no fitting tile is found. An id without a player
// record still gets a unit, with the race of the definition and no population counted. The
// population cap is not checked here, so that decision belongs to the caller.
std::optional<EntityId> spawnUnit(MatchState& s, std::string_view typeId, int x, int y, int playerId,
                                  std::optional<int> summonTicks, bool isSummon) {
  const rules::UnitDef* def = rules::getUnitDef(typeId);
  // A hero type is its base unit with the hero's own stats laid over it.
  const rules::HeroDef* hero = nullptr;
  std::optional<rules::HeroStats> heroStats;
  // From here on def is the hero's base unit. Role, flying or naval movement, attack speed and
  // tags come from it, while hit points, armour, speed, damage, range, sight and mana come from
  // heroStats.
  if (!def) {
    hero = rules::getHeroFullDef(rules::heroIdOfUnitType(typeId));
    if (hero) heroStats = rules::resolveHeroStats(*hero);
    if (!heroStats) return std::nullopt;
    def = rules::getUnitDef(hero->baseUnitTypeId);
  }
  const rules::Footprint fp = rules::getUnitFootprintById(typeId);
  std::optional<TilePoint> at;
  if (def->isFlying) {
    // Flyers take the exact tile without a search, so lack of room never refuses them.
    at = TilePoint{x, y};
  } else if (def->isNaval) {
    at = findWaterPlacement(s.nav, x, y, fp.w, fp.h);
  } else {
    at = findWalkablePlacement(s.nav, x, y, fp.w, fp.h);
  }
  if (!at) return std::nullopt;

  const rules::UnitTags tags = rules::resolveUnitTags(*def);
  Player* owner = s.player(playerId);
  Entity& e = s.world.createEntity();
  e.add<Position>(at->x, at->y);
  const double hp = heroStats ? heroStats->hp : def->hp;
  const double armor = heroStats ? heroStats->armor : def->armor;
  e.add<Health>(hp, armor, 0, 0, std::string(tags.armorType), resistMap(tags.resists));
  e.add<Movement>(heroStats ? heroStats->speed : def->speed);
  e.add<Combat>(heroStats ? heroStats->damage : def->damage, heroStats ? heroStats->range : def->range,
                def->attackSpeed, def->canAttackAir, def->isRanged, def->aoeRadius, std::string(tags.damageType));
  e.add<Selectable>();
  e.add<Owner>(playerId, owner ? owner->race : def->race);
  e.add<FogRevealer>(heroStats ? heroStats->sightRadius : def->sightRadius);
  // The entity keeps the hero type id it was asked for, not the id of the base unit that supplied
  // the definition.
  e.add<UnitType>(hero ? std::string(typeId) : def->id);
  if (def->role == "worker" || def->role == "naval_worker") {
    e.add<Gatherer>(def->maxCarry, def->gatherRate);
    e.add<Builder>();
  }
  // Carts and trade ships carry gold between markets.
  if (def->role == "trader" || def->role == "naval_trader") e.add<Trader>(def->role == "naval_trader");
  if (def->isFlying) e.add<Flying>();
  if (def->isNaval) e.add<Naval>();
  if (def->role == "naval_transport") e.add<Transport>(6);
  if (def->corpseCapacity > 0) e.add<CorpseCarrier>(def->corpseCapacity, def->vacuumRadius);
  if (def->role == "naval_stealth") e.add<Stealth>();
  if (def->innateStealth) e.add<Invisible>(0, false, true);
  if (def->canHop) e.add<Hopper>(def->hopDistance);
  if (def->canTrample) e.add<Trample>(def->trampleDamage);
  const double mana = heroStats ? heroStats->mana : def->mana;
  if (mana > 0) {
    e.add<Spellcaster>(mana);
    e.add<SpellCooldown>();
  }
  // Summoned units are free of population, and a hero costs its own amount rather than that of its
  // base unit.
  if (!isSummon && owner) owner->population += hero ? hero->populationCost : def->populationCost;
  s.spatial.insert(static_cast<std::uint32_t>(e.id()), at->x, at->y);
  if (isSummon) {
    // A lifetime is optional: a summon without ticks is marked as summoned but gets no expiry
    // component. Ticks passed for a unit that is not a summon are ignored.
    if (summonTicks) e.add<SummonLifetime>(*summonTicks);
    e.add<Summoned>();
  }
  if (def->invulnerable) e.add<Invulnerable>(std::nullopt);
  return e.id();
}

std::optional<EntityId> spawnHero(MatchState& s, std::string_view heroId, int x, int y, int playerId,
                                  const HeroProgress* progress) {
  const rules::HeroDef* def = rules::getHeroFullDef(heroId);
  if (!def) return std::nullopt;
  const auto id = spawnUnit(s, "hero_" + def->heroId, x, y, playerId);
  Entity* e = id ? s.world.getEntity(*id) : nullptr;
  if (!e) return std::nullopt;
  // The hero components must be on the entity before saved progress is restored to it. Without
  // progress the hero stays as attached.
  attachHeroComponents(s.world, *e, *def);
  if (progress) restoreHeroProgress(*e, *def, *progress);
  return id;
}

namespace {

// rings < 0: a foundation at exactly (x, y), where the caller's placement rules already allowed it.
std::optional<EntityId> spawnBuildingWithin(MatchState& s, std::string_view typeId, int x, int y, int playerId,
                                            bool complete, int rings);

}  // namespace

// The building may end up some rings away from the requested tile, so callers needing its real
// place must read the Position of the returned entity.
std::optional<EntityId> spawnBuilding(MatchState& s, std::string_view typeId, int x, int y, int playerId,
                                      bool complete) {
  return spawnBuildingWithin(s, typeId, x, y, playerId, complete, PLACEMENT_SEARCH_RINGS);
}

// The -1 selects the branch that skips the search and the terrain tests, so the caller must have
// validated the tile. The building limit still applies.
std::optional<EntityId> placeFoundationAt(MatchState& s, std::string_view typeId, int x, int y, int playerId) {
  return spawnBuildingWithin(s, typeId, x, y, playerId, false, -1);
}

namespace {

std::optional<EntityId> spawnBuildingWithin(MatchState& s, std::string_view typeId, int x, int y, int playerId,
                                            bool complete, int rings) {
  const rules::BuildingDef* def = rules::getBuildingDef(typeId);
  if (!def) return std::nullopt;
  const int w = std::max(1, def->width);
  const int h = std::max(1, def->height);
  Player* owner = s.player(playerId);

  // Only real seats are limited; other ids, such as negative ones, can own any number. The check
  // runs before the map is touched.
  if (playerId >= 0 && playerId <= MAX_SEAT_PLAYER_ID) {
    int halls = 0;
    const int owned = countOwned(s.world, def->id, playerId, &halls);
    if (rules::buildingLimitReached(*def, owned, halls)) return std::nullopt;
  }

  std::optional<TilePoint> at;
  const bool foundation = rings < 0;
  if (foundation) {
    at = TilePoint{x, y};
  } else if (hasRole(*def, "oil_rig")) {
    // A rig needs oil under its whole footprint and gets no search: it stands exactly here or is
    // refused.
    bool allOil = true;
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) allOil = allOil && s.map.getTile(xx, yy) == static_cast<int>(Terrain::OIL);
    if (allOil) at = TilePoint{x, y};
  } else if (def->isQuarry || hasRole(*def, "quarry")) {
    // One stone tile under the footprint is enough for a quarry. It is not searched for a better
    // place either.
    bool stone = false;
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) stone = stone || s.map.getTile(xx, yy) == static_cast<int>(Terrain::STONE);
    if (stone) at = TilePoint{x, y};
  } else if (def->isWaterBuilding) {
    at = findWaterArea(s, x, y, w, h, rings);
  } else if (def->isCoastalBuilding) {
    at = findCoastalArea(s, x, y, w, h, rings);
  } else if (def->role == "farm" || def->role == "wall" || def->role == "tower" || def->role == "path") {
    const std::string role = def->role;
    // The role is copied into the callback, which runs only while findClearArea is searching, so
    // passing the address of this local is enough.
    const std::function<bool(EntityId)> allowed = [&s, role](EntityId b) {
      return roleMayTouch(role, roleOfBuilding(s.world, b));
    };
    at = findClearArea(s, x, y, w, h, &allowed, rings);
  } else {
    at = findClearArea(s, x, y, w, h, nullptr, rings);
  }
  if (!at) return std::nullopt;
  const int bx = at->x;
  const int by = at->y;

  removeRubble(s, bx, by, w, h);

  const rules::BuildingTags tags = rules::resolveBuildingTags(*def);
  const bool isPath = def->role == "path";
  const bool isTorch = def->role == "torch";
  // A foundation starts at a tenth of its hit points, rounded down: 1255 gives 125. The maximum is
  // still the full value, and only health.current is lowered below.
  const double hp = complete ? def->hp : std::floor(def->hp * 0.1);
  Entity& e = s.world.createEntity();
  e.add<Position>(bx, by);
  auto& health = e.add<Health>(def->hp, def->armor, 0, 0, std::string(tags.armorType), resistMap(tags.resists));
  health.current = hp;
  if (!isPath) e.add<Selectable>();
  e.add<Owner>(playerId, owner ? owner->race : def->race);
  auto& building = e.add<Building>(w, h, def->id);
  if (complete) {
    building.buildProgress = 100;
    building.isComplete = true;
    // The default rally point lies below the building with one free row between: a 3 by 3 at
    // (10,10) rallies at (11,14).
    building.rallyX = bx + w / 2;
    building.rallyY = by + h + 1;
  }
  e.add<FogRevealer>(def->sightRadius);
  e.add<BuildingType>(def->id);
  ensureScrapSpawnerForBuilding(e, def->id);
  // A building that can neither train, research nor upgrade has no queue, so code reading
  // ProductionQueue must accept null.
  if (!def->produces.empty() || !def->researches.empty() || !def->upgradesTo.empty()) e.add<ProductionQueue>();
  if (def->isResourceDrop) e.add<ResourceDrop>(def->acceptsGold, def->acceptsLumber, def->acceptsStone, def->acceptsOil);
  if (def->attackDamage > 0) {
    e.add<Combat>(def->attackDamage, def->attackRange, def->attackSpeed, def->canAttackAir, true, def->aoeRadius,
                  std::string(tags.damageType));
  }
  if (def->fortressWeapons) {
    auto& fc = e.add<FortressCombat>();
    auto weapon = [](const rules::FortressWeapon& wpn) {
      FortressWeapon out;
      out.count = wpn.count;
      out.weapon = {{"damage", wpn.damage},
                    {"range", wpn.range},
                    {"attackSpeed", wpn.attackSpeed},
                    {"aoeRadius", wpn.aoeRadius},
                    {"canAttackAir", wpn.canAttackAir}};
      return out;
    };
    fc.cannons = weapon(def->fortressWeapons->cannons);
    fc.arrows = weapon(def->fortressWeapons->arrows);
  }
  if (def->isQuarry || hasRole(*def, "quarry")) {
    // Tiles are stored as offsets from the building's corner, with the stone read from the map.
    // This, the tree count and the oil sum must stay ahead of clearResourceTiles below, which
    // works on the same footprint.
    std::vector<StoneTile> tiles;
    for (int yy = by; yy < by + h; ++yy)
      for (int xx = bx; xx < bx + w; ++xx)
        if (s.map.getTile(xx, yy) == static_cast<int>(Terrain::STONE))
          tiles.push_back({xx - bx, yy - by, s.map.stoneAmount(xx, yy)});
    e.add<Quarry>(std::move(tiles));
  }
  if (def->isLumberGrove || hasRole(*def, "lumber_grove")) {
    auto countTrees = [&](int x0, int y0, int x1, int y1, bool ringOnly) {
      int n = 0;
      double total = 0;
      for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx) {
          if (ringOnly && insideFootprint(xx, yy, bx, by, w, h)) continue;
          if (s.map.getTile(xx, yy) == static_cast<int>(Terrain::TREES)) {
            ++n;
            total += s.map.treeHealth(xx, yy);
          }
        }
      return std::pair<int, double>(n, total);
    };
    auto [n, total] = countTrees(bx, by, bx + w - 1, by + h - 1, false);
    // With no tree under the building, the one-tile ring around it is counted instead. A 2 by 2
    // grove at (10,10) scans 9 to 12 on both axes and skips its own 4 tiles, leaving 12.
    if (n == 0) std::tie(n, total) = countTrees(bx - 1, by - 1, bx + w, by + h, true);
    e.add<LumberGrove>(n, total);
  }
  if (hasRole(*def, "oil_rig")) {
    double oil = 0;
    for (int yy = by; yy < by + h; ++yy)
      for (int xx = bx; xx < bx + w; ++xx) oil += s.map.oilAmount(xx, yy);
    // When the map holds no oil amount for these tiles, the rig starts with 10000 instead of being
    // empty.
    e.add<OilRig>(oil == 0 ? 10000 : oil);
  }
  if (hasRole(*def, "bank")) e.add<IncomeGenerator>(BANK_GOLD_PER_INTERVAL);
  if (hasRole(*def, "loot_hoard")) e.add<IncomeGenerator>(LOOT_HOARD_GOLD_PER_INTERVAL, LOOT_HOARD_BOUNTY_RATE);
  if (def->detectionRadius) e.add<SensorTower>(*def->detectionRadius);

  // Terrain and navigation.
  s.map.clearResourceTiles(bx, by, w, h);
  // Paths and torches leave the ground walkable. Land buildings level and block their area, while
  // water and coastal ones use a blocking call that also consults the map.
  const bool waterLike = def->isWaterBuilding || def->isCoastalBuilding;
  if (!waterLike && !isPath && !isTorch) {
    s.map.levelFootprint(bx, by, w, h);
    s.nav.blockArea(bx, by, w, h);
  } else if (waterLike) {
    s.nav.blockBuildingFootprint(bx, by, w, h, s.map);
  }
  if (isPath && complete) {
    // The upgrade id is built from the owner's race, for example "dwarf_road_upgrade". Without an
    // owner record the path gives the basic bonus, and an unfinished path gives none here.
    const bool upgraded = owner && owner->hasUpgrade(owner->race + "_road_upgrade");
    for (int yy = by; yy < by + h; ++yy)
      for (int xx = bx; xx < bx + w; ++xx)
        s.nav.setSpeedModifier(xx, yy, upgraded ? UPGRADED_PATH_SPEED_BONUS : PATH_SPEED_BONUS, playerId);
  }
  // Every building is recorded, walkable ones included, because borderTileOk finds the neighbour's
  // role through this grid.
  s.buildings.mark(bx, by, w, h, e.id());

  // Runs after the area is blocked, so the walkability test already sees the new building.
  // Foundations push units off the footprint but do not send idle ones away.
  if (!isPath && !isTorch) clearFootprintOfUnits(s, bx, by, w, h, playerId, !foundation);

  if (complete && owner) {
    // Research bonuses and the population cap are granted here only to finished buildings with a
    // player record; a foundation keeps the plain maximum. Current health is raised along with the
    // maximum, so the building starts undamaged.
    health.max = researchedBuildingMaxHp(*owner, def->role, health.max);
    health.current = health.max;
    if (def->populationProvided > 0)
      owner->maxPopulation = std::min(owner->maxPopulation + def->populationProvided, getMaxPopulation(s.mapSize));
  }
  // The spatial index gets the true middle, fractions included: 3 wide at x 10 is entered at 11.5,
  // while Position keeps the top left corner.
  s.spatial.insert(static_cast<std::uint32_t>(e.id()), bx + w / 2.0, by + h / 2.0);
  return e.id();
}

}  // namespace

}  // namespace korvath::sim
