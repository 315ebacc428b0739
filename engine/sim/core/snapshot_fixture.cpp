/*
 * Builds two repeatable worlds and turns an encoded snapshot back into JSON. The small world is
 * made entity by entity, and later entities store the ids of earlier ones, so the hall and the
 * hero must come before whatever points at them. A separate step then changes the gatherer, which
 * gives two states with a known difference. The crowd world draws its numbers from one seeded
 * sequence, so the order of the draws is part of the result. The dump reads through a decoded
 * view, so it shows what was encoded, not the components.
 */
#include "sim/core/snapshot_fixture.h"

#include "sim/core/components.h"
#include "sim/core/world.h"

namespace korvath::sim {

void buildSnapshotFixture(World& world) {
  Entity& worker = world.createEntity();
  worker.add<Position>(4, 5);
  worker.add<Owner>(0, "dwarf");
  worker.add<UnitType>("dwarf_miner");
  worker.add<Health>(30).current = 21;
  auto& move = worker.add<Movement>(2.5);
  move.state = "moving";
  move.direction = Direction::RIGHT;
  // The path ends on the first waypoint, (7, 5), which leaves the leg to (9, 8) still to be
  // walked.
  move.path = {{5, 5}, {6, 5}, {7, 5}};
  move.waypoints = {{7, 5}, {9, 8}};
  worker.add<Selectable>().isSelected = true;
  auto& gatherer = worker.add<Gatherer>(10, 1);
  gatherer.resourceType = "gold";
  gatherer.state = "returning";
  worker.add<Builder>();
  worker.add<Experience>().rank = 2;

  Entity& hall = world.createEntity();
  hall.add<Position>(10, 10);
  hall.add<Owner>(0, "dwarf");
  hall.add<BuildingType>("dwarf_town_hall");
  auto& b = hall.add<Building>(4, 4, "dwarf_town_hall");
  b.isComplete = true;
  b.buildProgress = 1;
  b.rallyX = 15;
  b.rallyY = 12;
  hall.add<Health>(1500);
  auto& queue = hall.add<ProductionQueue>();
  QueuedProduction miner;
  miner.unitType = "dwarf_miner";
  // 10 of 40 left puts the unit at 1 - 10 / 40 = 0.75 of its production.
  miner.timeRemaining = 10;
  miner.totalTime = 40;
  queue.queue.push_back(miner);

  Entity& hero = world.createEntity();
  hero.add<Position>(20, 7);
  hero.add<Owner>(1, "undead");
  hero.add<UnitType>("undead_lich");
  hero.add<Hero>("lich_king").level = 3;
  hero.add<Spellcaster>(120.0).mana = 80;
  hero.add<Health>(400);
  hero.add<Combat>(20, 6, 1.0, true, true);
  hero.add<Movement>(2.0).direction = Direction::UP_LEFT;
  // The chained assignment above yields the direction, not the component, so it is fetched again.
  // It was just added, hence no null check.
  auto& patrol = *hero.get<Movement>();
  patrol.patrolA = GridPoint{20, 7};
  patrol.patrolB = GridPoint{25, 7};
  hero.add<Aura>(std::vector<nlohmann::json>{{{"id", "frost"}, {"radius", 6.5}}});

  Entity& bolt = world.createEntity();
  bolt.add<Position>(18, 7);
  // The hero reference is still used after another createEntity call, as is the hall's further
  // down, so growing the world must not move existing entities.
  auto& p = bolt.add<Projectile>(hero.id(), 20, 8, 640, 224, 0, "magic");
  p.sourceEntityId = hero.id();
  p.damageType = "frost";
  p.spellId = "frost_nova";
  p.bonusElements = {{"fire", 2}, {"shadow", 5}};
  p.isCrit = true;

  Entity& corpse = world.createEntity();
  corpse.add<Position>(6, 14);
  corpse.add<Corpse>("human_footman", "human", 300, 77);

  Entity& sheep = world.createEntity();
  sheep.add<Position>(30, 30);
  sheep.add<Critter>().critterType = "sheep";

  Entity& rubble = world.createEntity();
  rubble.add<Position>(26, 20);
  rubble.add<Rubble>(3, 3, "human_barracks", 500);

  Entity& pool = world.createEntity();
  pool.add<Position>(34, 4);
  pool.add<MagicPool>("mana", 4, 1, 3, 3);

  Entity& cart = world.createEntity();
  cart.add<Position>(12, 24);
  cart.add<Owner>(0, "dwarf");
  cart.add<UnitType>("dwarf_trade_cart");
  auto& trader = cart.add<Trader>();
  trader.state = "moving_to_dest";
  trader.sourceEntityId = hall.id();

  Entity& skeleton = world.createEntity();
  skeleton.add<Position>(22, 9);
  skeleton.add<Owner>(1, "undead");
  skeleton.add<UnitType>("undead_skeleton");
  skeleton.add<SummonLifetime>(600).remainingTicks = 450;

  Entity& tunnel = world.createEntity();
  tunnel.add<Position>(2, 30);
  tunnel.add<Owner>(0, "dwarf");
  tunnel.add<TunnelEndpoint>("exit", std::optional<EntityId>(hall.id()));
}

void advanceSnapshotFixture(World& world) {
  // Only the worker has a Gatherer, so it alone changes: 16 pixels is half a 32-pixel cell, and
  // health goes from 21 to 18. Position is read unchecked, so a gatherer without one would crash
  // here.
  for (Entity* e : world.getEntitiesWith({ComponentType::Gatherer})) {
    auto* pos = e->get<Position>();
    pos->pixelX += 16;
    if (auto* h = e->get<Health>()) h->current -= 3;
  }
}

void buildCrowdFixture(World& world, int units, int mapSize) {
  static constexpr const char* RACES[] = {"dwarf", "undead", "goblin", "human", "ratmen", "dark_elf", "high_elf", "wood_elf"};
  std::uint32_t s = 0x9e3779b9u;
  // Unsigned arithmetic wraps at 32 bits, the same on every platform. The low eight bits are
  // dropped because they repeat quickly in such a generator. Results run from 0 to n - 1; an n of
  // 0 or less gives 0 instead of dividing by zero.
  auto next = [&s](int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(n > 0 ? n : 1));
  };
  for (int i = 0; i < units; ++i) {
    Entity& e = world.createEntity();
    const int x = next(mapSize);  // two statements: argument order differs between compilers
    const int y = next(mapSize);
    e.add<Position>(x, y);
    const int owner = i % 8;
    e.add<Owner>(owner, RACES[owner]);
    // Every draw shifts all later ones, so adding, removing or reordering a call to next changes
    // the rest of the world. This one gives 5 to 9.
    e.add<FogRevealer>(5 + next(5));
    e.add<Health>(100).current = 50 + next(50);
    // Index 0 counts too: 25 units give buildings at 0, 10 and 20.
    if (i % 10 == 0) {
      e.add<BuildingType>("dwarf_barracks");
      e.add<Building>(2, 2, "dwarf_barracks").isComplete = true;
    } else {
      e.add<UnitType>(i % 3 == 0 ? "dwarf_miner" : "dwarf_ironguard");
      auto& m = e.add<Movement>(2.5);
      m.state = i % 2 ? "moving" : "idle";
      m.direction = static_cast<Direction>(next(8));
      e.add<Combat>(8, 1, 1.0).cooldownTimer = 0.1 * next(10);
      e.add<Selectable>();
    }
  }
}

nlohmann::json dumpSnapshotRows(const SnapshotView& view) {
  nlohmann::json out = nlohmann::json::object();
  auto header = nlohmann::json::array();
  // An invalid view leaves the header as an empty array, because validity is tested before the
  // buffer is touched.
  for (int i = 0; i < SNAPSHOT_HEADER_FLOATS && view.valid(); ++i) header.push_back(view.buffers[0][i]);
  out["header"] = header;
  auto rows = nlohmann::json::array();
  for (int i = 0; i < view.entityCount(); ++i) {
    auto row = nlohmann::json::array();
    for (int k = 0; k < SNAPSHOT_CORE_STRIDE; ++k) row.push_back(view.row(i)[k]);
    rows.push_back(row);
  }
  out["rows"] = rows;
  auto side = nlohmann::json::object();
  for (int t = 0; t < SIDE_TABLE_COUNT; ++t) {
    auto table = nlohmann::json::array();
    // Buffer 0 holds the header and core rows, so side table t sits at t + 1.
    const float* data = view.buffers[static_cast<std::size_t>(t) + 1];
    const int stride = SIDE_TABLE_STRIDES[static_cast<std::size_t>(t)];
    for (int r = 0; r < view.sideCount(t); ++r) {
      auto row = nlohmann::json::array();
      // The row base skips any floats in front of the first row; routes, for example, start at 1
      // and buildings at 0.
      for (int k = 0; k < stride; ++k) row.push_back(data[sideTableRowBase(t) + stride * r + k]);
      table.push_back(row);
    }
    side[std::string(SIDE_TABLE_NAMES[static_cast<std::size_t>(t)])] = table;
  }
  out["side"] = side;
  auto strings = nlohmann::json::array();
  if (view.strings) {
    for (const auto& [hash, text] : view.strings->entries()) strings.push_back({hash, text});
  }
  out["strings"] = strings;
  return out;
}

}  // namespace korvath::sim
