// A small open world for the tests of the status, special-attack and death systems: the grids a
// match gives its systems, two hostile seats (dwarf 0, goblin 1) and an allied one (dwarf 2, team
// 0), hand-built units and buildings, and a record of every event in emission order.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/event_bus.h"
#include "sim/systems/test_world.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim::testing {

class RulesTestWorld : public TestWorld {
 public:
  explicit RulesTestWorld(int w = 32, int h = 32) {
    auto tiles = std::make_unique<TileMap>(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) tiles->setTile(x, y, Terrain::GRASS);
    buildGrids(std::move(tiles));
    players.emplace_back(0, "dwarf", 0);
    players.emplace_back(1, "goblin", 1);
    players.emplace_back(2, "dwarf", 0);
    ctx.eventBus().setObserver([this](std::string_view name, const EventPayload& p) {
      events.emplace_back(std::string(name), p);
    });
  }

  // A unit of a real type (its definition's health, armour, combat, flags and footprint), placed
  // by hand on (x, y) in the spatial grid and its occupancy map.
  Entity& unit(const std::string& type, int x, int y, int owner = 0) {
    const rules::UnitDef* def = rules::getUnitDef(type);
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Owner>(owner, owner == 1 ? "goblin" : "dwarf");
    e.add<UnitType>(type);
    e.add<Health>(def ? def->hp : 100, def ? def->armor : 0);
    e.add<Movement>(def ? def->speed : 2.5);
    if (def) {
      e.add<Combat>(def->damage, def->range, def->attackSpeed, def->canAttackAir, def->isRanged, def->aoeRadius);
      if (def->isFlying) e.add<Flying>();
      if (def->isNaval) e.add<Naval>();
    }
    spatial->insert(static_cast<std::uint32_t>(e.id()), x, y);
    const Footprint fp = unitFootprint(e);
    unitOccupancy(sim, e).occupyArea(x, y, fp.w, fp.h, static_cast<std::uint32_t>(e.id()));
    return e;
  }

  // A building of a real type, blocking its footprint, in the spatial grid by its centre.
  Entity& building(const std::string& type, int x, int y, int owner = 0, bool complete = true) {
    const rules::BuildingDef* def = rules::getBuildingDef(type);
    const int w = def ? def->width : 2, h = def ? def->height : 2;
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Owner>(owner, owner == 1 ? "goblin" : "dwarf");
    e.add<BuildingType>(type);
    auto& b = e.add<Building>(w, h, type);
    b.isComplete = complete;
    b.buildProgress = complete ? 100 : 10;
    e.add<Health>(def ? def->hp : 1000, def ? def->armor : 0, 0, 0, "fortified");
    if (def && def->role != "path" && def->role != "torch") nav->blockArea(x, y, w, h);
    spatial->insert(static_cast<std::uint32_t>(e.id()), x + w / 2.0, y + h / 2.0);
    return e;
  }

  // The events of one name, in emission order.
  std::vector<EventPayload> eventsNamed(std::string_view name) const {
    std::vector<EventPayload> out;
    for (const auto& [n, p] : events)
      if (n == name) out.push_back(p);
    return out;
  }

  std::vector<std::pair<std::string, EventPayload>> events;
};

}  // namespace korvath::sim::testing
