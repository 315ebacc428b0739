/*
 * Clicks on a small battlefield and compares the whole answer of clickOrders, turned into one line
 * of text, with the line each case expects. A table row builds a new Field, may alter it, makes
 * its query from the field's entity ids and then its expected text from the same ids. Because
 * commands are joined in issue order, a row checks both which group an entity joins and the order
 * of the groups. Two further tests cover spectators, empty selections, the acknowledgement flag
 * and the sorting class of unit types.
 */
#include "sim/systems/commands/click_orders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/systems/commands/command_test_world.h"

namespace korvath::sim {
namespace {

using cmdtest::CommandWorld;

// The orders as one line: each command's type and the fields it names, in issue order.
std::string describe(const ClickOrders& o) {
  // A JSON object keeps its keys sorted here, so dump() lists the fields alphabetically whatever
  // order the encoder wrote them in. An expected string must do the same: entityIds, queue,
  // targetX, targetY, type.
  std::string s;
  for (const Command& c : o.commands) {
    nlohmann::json j = encodeCommand(c);
    // The player id is left out of the compared text, so the expected strings need not carry it
    // and the table does not check it.
    j.erase("playerId");
    if (!s.empty()) s += " | ";
    s += j.dump();
  }
  // Each extra starts with a space, so an answer without commands begins with one, as in "
  // sound:dwarf_cant_carry".
  if (o.marker) s += " marker(" + std::to_string(o.marker->x) + "," + std::to_string(o.marker->y) + ")";
  if (o.highlight) s += " highlight" + std::to_string(*o.highlight);
  for (const ClickSound& snd : o.sounds) s += " sound:" + snd.soundId;
  return s;
}

// A world of seat 0 (dwarf), its team-mate seat 1 and the enemy seat 2; forest in column 20.
struct Field {
  // Members are initialised in the order they are declared: the rows feed the world, and the world
  // must exist before units are placed in it. Column 20 is trees in each of the 32 rows, so a
  // click at x = 20 hits forest whatever its y.
  std::vector<std::string> rows = [] {
    auto r = cmdtest::openRows(32, 32);
    for (auto& row : r) row[20] = 'T';
    return r;
  }();
  CommandWorld w{rows};
  EntityId soldier = w.unit("dwarf_ironguard", 0, 4, 4).id();
  EntityId archer = w.unit("dwarf_crossbowman", 0, 5, 4).id();
  EntityId miner = w.unit("dwarf_miner", 0, 6, 4).id();
  EntityId enemy = w.unit("goblin_brawler", 2, 10, 10).id();
  EntityId ally = w.unit("goblin_brawler", 1, 12, 10).id();
  EntityId barracks = w.building("dwarf_barracks", 0, 2, 12).id();
  // The last argument leaves the farm unfinished. The rows click it at (8,14) and at (9,15), so
  // they rely on its footprint covering both tiles.
  EntityId foundation = w.building("dwarf_farm", 0, 8, 14, false).id();
  EntityId ship = w.unit("dwarf_transport", 0, 25, 25).id();
  // These stay 0 until a row's setUp creates the entity; a row that uses one of them must fill it
  // there.
  EntityId cart = 0, nearMarket = 0, farMarket = 0, item = 0, tunnel = 0;
};

TEST(ClickOrders, SmartClickTable) {
  // The query and the expected text are functions because the entity ids they contain exist only
  // once the row's Field is built. An empty setUp means the field is used as it stands.
  struct Row {
    const char* name;
    std::function<ClickQuery(Field&)> query;
    std::function<std::string(Field&)> want;
    std::function<void(Field&)> setUp = {};
  };
  // The seat keeps its default 0 and no picked entity is passed, so the rows act for the dwarf
  // player and exercise the lookup of the entity at the tile.
  auto q = [](std::vector<EntityId> sel, int x, int y, ClickMode mode = ClickMode::SMART, bool shift = false) {
    ClickQuery c;
    c.mode = mode;
    c.selection = std::move(sel);
    c.x = x;
    c.y = y;
    c.shift = shift;
    return c;
  };
  auto id = [](EntityId e) { return std::to_string(e); };
  const std::vector<Row> rows = {
      {"fighters on an enemy attack it",
       [&](Field& f) { return q({f.soldier, f.archer}, 10, 10); },
       [&](Field& f) {
         return R"({"entityIds":[)" + id(f.soldier) + "," + id(f.archer) + R"(],"targetEntityId":)" + id(f.enemy) +
                R"(,"type":"attack"})" + " highlight" + id(f.enemy);
       }},
      {"a team-mate's unit is followed by nobody and attacked by nobody: the fighters walk there",
       [&](Field& f) { return q({f.soldier}, 12, 10); },
       [&](Field& f) { return R"({"entityIds":[)" + id(f.soldier) + R"(],"queue":false,"targetX":12,"targetY":10,"type":"move"} marker(12,10))"; }},
      {"a worker on trees gathers; the soldier beside it moves there (gather first)",
       [&](Field& f) { return q({f.soldier, f.miner}, 20, 6); },
       [&](Field& f) {
         // The soldier is selected first, yet the gather command is expected first: the group
         // order decides, not the selection. There is no marker, as the tree tile cannot be walked
         // on.
         return R"({"entityIds":[)" + id(f.miner) + R"(],"targetX":20,"targetY":6,"type":"gather"} | {"entityIds":[)" +
                id(f.soldier) + R"(],"queue":false,"targetX":20,"targetY":6,"type":"move"})";
       }},
      {"a worker carrying gold cannot take lumber",
       [&](Field& f) { return q({f.miner}, 20, 6); },
       [&](Field&) { return std::string(" sound:dwarf_cant_carry"); },
       [&](Field& f) {
         // The miner is alone and already holds gold, so the expected text is the refusal sound
         // with no command at all.
         auto* g = f.w.world.getEntity(f.miner)->get<Gatherer>();
         g->resourceType = "gold";
         g->carryAmount = 5;
       }},
      {"a worker on its own foundation builds it; the soldier follows nobody and moves",
       [&](Field& f) { return q({f.miner, f.soldier}, 8, 14); },
       [&](Field& f) {
         return R"({"entityIds":[)" + id(f.miner) + R"(],"targetEntityId":)" + id(f.foundation) +
                R"(,"type":"repair"} | {"entityIds":[)" + id(f.soldier) +
                R"(],"queue":false,"targetX":8,"targetY":14,"type":"move"})";
       }},
      {"an own unit is followed, but not by itself",
       [&](Field& f) { return q({f.soldier, f.archer}, 5, 4); },
       [&](Field& f) {
         // The archer is both clicked and selected, so the group splits: the soldier follows it,
         // while the archer gets a plain move to its own tile.
         return R"({"entityIds":[)" + id(f.soldier) + R"(],"targetEntityId":)" + id(f.archer) +
                R"(,"type":"follow"} | {"entityIds":[)" + id(f.archer) +
                R"(],"queue":false,"targetX":5,"targetY":4,"type":"move"} marker(5,4))";
       }},
      {"in the patrol mode an own unit is not followed: the group patrols",
       [&](Field& f) { return q({f.soldier}, 5, 4, ClickMode::PATROL); },
       [&](Field& f) { return R"({"entityIds":[)" + id(f.soldier) + R"(],"targetX":5,"targetY":4,"type":"patrol"})"; }},
      {"a barracks with units: the rally point comes before the move, Shift queues the move",
       [&](Field& f) { return q({f.barracks, f.soldier}, 16, 16, ClickMode::SMART, true); },
       [&](Field& f) {
         return R"({"buildingEntityId":)" + id(f.barracks) + R"(,"type":"set_rally","x":16,"y":16} | {"entityIds":[)" +
                id(f.soldier) + R"(],"queue":true,"targetX":16,"targetY":16,"type":"move"} marker(16,16))";
       }},
      {"an own transport is boarded by ground units",
       [&](Field& f) { return q({f.soldier}, 25, 25); },
       [&](Field& f) { return R"({"entityIds":[)" + id(f.soldier) + R"(],"transportId":)" + id(f.ship) + R"(,"type":"board"})"; }},
      {"a loaded transport on open ground goes there to set its cargo down; the soldier moves",
       [&](Field& f) { return q({f.ship, f.archer}, 16, 16); },
       [&](Field& f) {
         // The ship is selected first, yet the archer's move is expected first. The ship needs a
         // command of its own because unloadAtTarget applies to a whole command; the encoder omits
         // the flag when it is false, so the archer's move does not show it.
         return R"({"entityIds":[)" + id(f.archer) + R"(],"queue":false,"targetX":16,"targetY":16,"type":"move"} | {"entityIds":[)" +
                id(f.ship) + R"(],"queue":false,"targetX":16,"targetY":16,"type":"move","unloadAtTarget":true} marker(16,16))";
       },
       [&](Field& f) { f.w.world.getEntity(f.ship)->get<Transport>()->cargo.push_back(f.soldier); }},
      {"a loaded transport on trees only moves",
       [&](Field& f) { return q({f.ship}, 20, 2); },
       [&](Field& f) { return R"({"entityIds":[)" + id(f.ship) + R"(],"queue":false,"targetX":20,"targetY":2,"type":"move"})"; },
       [&](Field& f) { f.w.world.getEntity(f.ship)->get<Transport>()->cargo.push_back(f.soldier); }},
      {"an empty transport on open ground only moves",
       [&](Field& f) { return q({f.ship}, 16, 16); },
       [&](Field& f) { return R"({"entityIds":[)" + id(f.ship) + R"(],"queue":false,"targetX":16,"targetY":16,"type":"move"} marker(16,16))"; }},
      {"the enemy's units order nothing",
       [&](Field& f) { return q({f.enemy}, 4, 4); },
       [&](Field&) { return std::string(); }},
      {"an unfinished barracks sets no rally point",
       [&](Field& f) { return q({f.barracks}, 16, 16); },
       [&](Field&) { return std::string(); },
       [&](Field& f) { f.w.world.getEntity(f.barracks)->get<Building>()->isComplete = false; }},
      {"outside the map nothing happens",
       [&](Field& f) { return q({f.soldier}, 40, 4); },
       [&](Field&) { return std::string(); }},
      {"a trade cart on a marketplace: the route from the farthest other one to the clicked one",
       [&](Field& f) { return q({f.cart}, 4, 26); },
       [&](Field& f) {
         return R"({"destinationEntityId":)" + id(f.nearMarket) + R"(,"sourceEntityId":)" + id(f.farMarket) +
                R"(,"type":"assign_trade_route","unitId":)" + id(f.cart) + "}";
       },
       [&](Field& f) {
         f.cart = f.w.unit("dwarf_trade_cart", 0, 2, 20).id();
         f.nearMarket = f.w.building("dwarf_marketplace", 0, 3, 25).id();
         // A decoy: its corner is 5 columns from the clicked market at x = 3, while the one at x =
         // 14 is 11 columns away and must be chosen as the source.
         f.w.building("dwarf_marketplace", 0, 8, 25);
         f.farMarket = f.w.building("dwarf_marketplace", 1, 14, 25).id();  // a team-mate's counts
       }},
      {"a hero picks up the item on the ground; the others walk there",
       [&](Field& f) { return q({f.soldier, f.archer}, 16, 2); },
       [&](Field& f) {
         return R"({"groundItemEntityId":)" + std::to_string(f.item) + R"(,"heroEntityId":)" + id(f.archer) +
                R"(,"type":"pickup_item"} | {"entityIds":[)" + id(f.soldier) +
                R"(],"queue":false,"targetX":16,"targetY":2,"type":"move"} marker(16,2))";
       },
       [&](Field& f) {
         // The crossbowman becomes a hero for this row by gaining these two components; the
         // soldier has neither and is expected to walk.
         Entity& a = *f.w.world.getEntity(f.archer);
         a.add<Hero>();
         a.add<Inventory>();
         Entity& item = f.w.world.createEntity();
         item.add<Position>(16, 2);
         item.add<GroundItem>("healing_potion");
         f.item = item.id();
       }},
      {"an own tunnel takes the ground units",
       [&](Field& f) { return q({f.soldier}, 25, 14); },
       [&](Field& f) { return R"({"entityIds":[)" + id(f.soldier) + R"(],"tunnelId":)" + id(f.tunnel) + R"(,"type":"travel_tunnel"})"; },
       [&](Field& f) {
         // A farm with a tunnel component added serves as the entrance. The click at (25,14) lands
         // one column to the right of its corner at (24,14).
         Entity& t = f.w.building("dwarf_farm", 0, 24, 14);
         t.add<TunnelEndpoint>("entrance");
         f.tunnel = t.id();
       }},
      {"the attack mode attacks an entity, even a team-mate's",
       [&](Field& f) { return q({f.soldier, f.miner, f.barracks}, 12, 10, ClickMode::ATTACK); },
       [&](Field& f) {
         // The barracks is selected as well but must not appear among the attackers, while the
         // miner must.
         return R"({"entityIds":[)" + id(f.soldier) + "," + id(f.miner) + R"(],"targetEntityId":)" + id(f.ally) +
                R"(,"type":"attack"} highlight)" + id(f.ally);
       }},
      {"the attack mode on empty ground attack-moves",
       [&](Field& f) { return q({f.soldier}, 14, 3, ClickMode::ATTACK, true); },
       [&](Field& f) { return R"({"entityIds":[)" + id(f.soldier) + R"(],"queue":true,"targetX":14,"targetY":3,"type":"attack_move"})"; }},
      {"the move mode on trees: workers gather, the others move",
       [&](Field& f) { return q({f.soldier, f.miner}, 20, 2, ClickMode::MOVE); },
       [&](Field& f) {
         return R"({"entityIds":[)" + id(f.miner) + R"(],"targetX":20,"targetY":2,"type":"gather"} | {"entityIds":[)" +
                id(f.soldier) + R"(],"queue":false,"targetX":20,"targetY":2,"type":"move"})";
       }},
      {"the repair mode sends only the builders",
       [&](Field& f) { return q({f.soldier, f.miner}, 9, 15, ClickMode::REPAIR); },
       [&](Field& f) { return R"({"entityIds":[)" + id(f.miner) + R"(],"targetEntityId":)" + id(f.foundation) + R"(,"type":"repair"})"; }},
  };
  for (const Row& r : rows) {
    // A new field for each row keeps one row's setUp from leaking into the next. setUp has to run
    // before the query is made, because the query copies ids such as cart, which are still 0 until
    // then.
    Field f;
    if (r.setUp) r.setUp(f);
    ClickQuery query = r.query(f);
    EXPECT_EQ(describe(clickOrders(f.w.sim, query)), r.want(f)) << r.name;
  }
}

TEST(ClickOrders, SpectatorsAndEmptySelectionsOrderNothing) {
  Field f;
  ClickQuery q;
  q.x = 10;
  q.y = 10;
  EXPECT_TRUE(clickOrders(f.w.sim, q).commands.empty()) << "empty selection";
  q.selection = {f.soldier};
  q.playerId = -1;
  EXPECT_TRUE(clickOrders(f.w.sim, q).commands.empty()) << "spectator";
  q.playerId = 0;
  // The same click with a real seat gives one order on the enemy at (10,10), which shows that the
  // empty answers above came from the selection and the seat, not from a lack of target.
  const ClickOrders o = clickOrders(f.w.sim, q);
  ASSERT_EQ(o.commands.size(), 1u);
  EXPECT_TRUE(o.acknowledge) << "the player's own unit answers the order";
}

TEST(ClickOrders, SelectionClassesOfUnitTypes) {
  // The classes depend on the unit definitions, so changing a unit's mana, range or damage can
  // change its expected number. The ironguard is expected in class 1, not with the ram rider in 3,
  // and an unknown type falls back to 4.
  const std::vector<std::pair<const char*, int>> rows = {
      {"dwarf_runesmith", 1}, {"dwarf_cleric", 1},        {"dwarf_crossbowman", 2},
      {"dwarf_ram_rider", 3}, {"dwarf_ironguard", 1}, {"dwarf_miner", 4},         {"dwarf_transport", 4},
      {"dwarf_trade_cart", 4}, {"no_such_unit", 4},
  };
  for (const auto& [type, cls] : rows) EXPECT_EQ(selectionClassOfUnitType(type), cls) << type;
}

}  // namespace
}  // namespace korvath::sim
