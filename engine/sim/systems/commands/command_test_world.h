// A small world for the command tests: a map drawn as text ('.' grass, '#' rock, 'T' trees,
// '~' water, 'g' gold, 'S' stone), its grids and caches, a few seats, and units and buildings
// made the way the match makes them. Every event emitted is recorded in order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/match_context.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/nav/approach_planner.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"
#include "sim/nav/spatial_grid.h"
#include "sim/systems/commands/command_system.h"
#include "sim/systems/sim_context.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim::cmdtest {

// Rows are indexed by y first, so the result has `h` strings of `w` characters. drawnMap has no
// case for '.', which therefore falls to its default and becomes grass.
inline std::vector<std::string> openRows(int w, int h) { return std::vector<std::string>(h, std::string(w, '.')); }

// Needs at least one row, and no row shorter than the first: the first row alone sets the width,
// and rows[y][x] is read without a bounds check. A character with no case of its own becomes
// grass, so a typo in a drawing gives open ground, not an error.
inline TileMap drawnMap(const std::vector<std::string>& rows) {
  TileMap m(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) {
      switch (rows[y][x]) {
        case '#':
          m.setTile(x, y, Terrain::ROCK);
          break;
        case 'T':
          m.setTile(x, y, Terrain::TREES);
          break;
        case '~':
          m.setTile(x, y, Terrain::WATER);
          break;
        case 'g':
          m.setTile(x, y, Terrain::GOLD);
          break;
        case 'S':
          m.setTile(x, y, Terrain::STONE);
          break;
        default:
          m.setTile(x, y, Terrain::GRASS);
          break;
      }
    }
  return m;
}

// Seats 0 (dwarf) and 1 (goblin) on team 0, seat 2 (goblin) on team 1, and the creep player.
inline std::vector<Player> defaultSeats() {
  return {Player(0, "dwarf", 0), Player(1, "goblin", 0), Player(2, "goblin", 1),
          Player(8, "creep", std::nullopt, true)};
}

// Wires the real grids, caches and CommandSystem together by address. `sim` and `approach` keep
// pointers to sibling members and two lambdas capture `this`, so the object has to stay where it
// was constructed.
class CommandWorld {
 public:
  explicit CommandWorld(const std::vector<std::string>& rows = openRows(32, 32),
                        std::vector<Player> seats = defaultSeats())
      : map(drawnMap(rows)),
        nav(map),
        ground(map.width(), map.height()),
        naval(map.width(), map.height()),
        flying(map.width(), map.height()),
        spatial(map.width(), map.height()),
        players(std::move(seats)),
        commands(sim, [this](std::string_view type, int x, int y, int owner) -> std::optional<EntityId> {
          // The callback takes (type, x, y, owner) while building() takes the owner second, hence
          // the reordering. What a command places starts unfinished.
          return building(type, owner, x, y, false).id();
        }) {
    // The planner and `sim` get the same three occupancy maps, so a tile taken by unit() is seen
    // by both. `commands` was handed `sim` before this body filled in its pointers.
    approach.setWorld(&navWorld, &nav, &ground, &naval, &flying);
    sim.world = &world;
    sim.tileMap = &map;
    sim.nav = &nav;
    sim.navWorld = &navWorld;
    sim.approach = &approach;
    sim.groundOccupancy = &ground;
    sim.navalOccupancy = &naval;
    sim.flyingOccupancy = &flying;
    sim.spatial = &spatial;
    sim.players = &players;
    sim.localPlayerId = 0;
    // Copies the name and payload, so a recorded event does not depend on the emitter's storage.
    mctx.setEventObserver([this](std::string_view name, const nlohmann::json& payload) {
      events.emplace_back(std::string(name), payload);
    });
  }

  // A unit of `type` for `owner` on (x, y), with the components the unit factory gives it.
  Entity& unit(std::string_view type, int owner, int x, int y) {
    // The definition is used without a null check, so `type` has to be one the rules know.
    const rules::UnitDef* def = rules::getUnitDef(type);
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Health>(def->hp);
    e.add<Movement>(def->speed);
    e.add<Combat>(def->damage, def->range, def->attackSpeed, def->canAttackAir, def->isRanged);
    // The seat's race wins over the definition's: a unit made for default seat 1 is owned as
    // "goblin" whatever its type. An owner without a seat, such as 5, falls back to the
    // definition's race.
    const Player* p = getPlayerById(players, owner);
    e.add<Owner>(owner, p ? p->race : def->race);
    e.add<UnitType>(def->id);
    if (def->role == "worker" || def->role == "naval_worker") {
      e.add<Gatherer>(def->maxCarry, def->gatherRate);
      e.add<Builder>();
    }
    if (def->isFlying) e.add<Flying>();
    if (def->isNaval) e.add<Naval>();
    if (def->role == "naval_transport") e.add<Transport>(6);
    if (def->role == "trader" || def->role == "naval_trader") e.add<Trader>(def->role == "naval_trader");
    // Both helpers take the entity itself, so its components are added before this point.
    const Footprint fp = unitFootprint(e);
    unitOccupancy(sim, e).occupyArea(x, y, fp.w, fp.h, static_cast<std::uint32_t>(e.id()));
    spatial.insert(static_cast<std::uint32_t>(e.id()), x, y);
    return e;
  }

  // A building of `type` for `owner` with its top-left tile at (x, y); complete ones at full health.
  Entity& building(std::string_view type, int owner, int x, int y, bool complete = true) {
    const rules::BuildingDef* def = rules::getBuildingDef(type);
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    auto& hp = e.add<Health>(def->hp);
    // An unfinished building starts with a tenth of its health: 500 gives 50.
    if (!complete) hp.current = def->hp / 10;
    const Player* p = getPlayerById(players, owner);
    e.add<Owner>(owner, p ? p->race : def->race);
    auto& b = e.add<Building>(def->width, def->height, def->id);
    b.isComplete = complete;
    b.buildProgress = complete ? 100 : 0;
    e.add<BuildingType>(def->id);
    if (def->isResourceDrop)
      e.add<ResourceDrop>(def->acceptsGold, def->acceptsLumber, def->acceptsStone, def->acceptsOil);
    // Water and coastal buildings leave the nav grid as it was; other buildings block their whole
    // area at once, even when unfinished.
    if (!def->isWaterBuilding && !def->isCoastalBuilding) nav.blockArea(x, y, def->width, def->height);
    // Indexed by its centre, where units use their corner tile. Dividing by 2.0 keeps the half: x
    // 10 with width 3 gives 11.5.
    spatial.insert(static_cast<std::uint32_t>(e.id()), x + def->width / 2.0, y + def->height / 2.0);
    return e;
  }

  // Fills in the type and player; the test sets whatever else the order needs.
  Command command(CommandType type, int player = 0) {
    Command c;
    c.type = type;
    c.playerId = player;
    return c;
  }

  // Returns copies of the payloads in the order emitted, or an empty vector when nothing matched.
  std::vector<nlohmann::json> eventsNamed(std::string_view name) const {
    std::vector<nlohmann::json> out;
    for (const auto& [n, p] : events)
      if (n == name) out.push_back(p);
    return out;
  }

  // Declaration order is construction order here. The context comes before the scope and world
  // that take it, `map` before the grids sized from it, and `sim` before `commands`.
  MatchContext mctx;
  MatchContextScope scope{mctx};
  TileMap map;
  NavGrid nav;
  OccupancyMap ground, naval, flying;
  SpatialGrid spatial;
  NavWorld navWorld;
  ApproachPlanner approach;
  std::vector<Player> players;
  World world{mctx};
  SimContext sim;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  CommandSystem commands;
};

}  // namespace korvath::sim::cmdtest
