/*
 * Plays the gathering rules through a small simulated match: a test builds a map, places workers
 * and a drop-off, issues a real gather command and then ticks the world until a load is taken or
 * delivered. GatherWorld supplies the ticking and the command, and GoldWorld and OilWorld add the
 * usual gold and oil layouts on top of it. Results are read from the worker's Gatherer component,
 * the map or rig, the occupancy map and the player's stock. Tick counts are exact in many checks,
 * so a change in when a worker enters, waits or unloads shows up here. The tie-break hash is
 * checked on its own, without a world.
 */
#include "sim/systems/gather/gather_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/heap_count_test_util.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/gather/tie_break.h"
#include "sim/systems/movement/movement_system.h"

namespace korvath::sim {
namespace {

using cmdtest::CommandWorld;

// A command world whose tick runs movement and gathering, with the map's changes reaching the
// navigation grid as in a match.
class GatherWorld : public CommandWorld {
 public:
  explicit GatherWorld(const std::vector<std::string>& rows) : CommandWorld(rows) {
    // The grid has to hear of tile changes because a tile can change type in mid-test, for example
    // when its last gold is taken. Without the sink, paths would still be planned on the old
    // terrain.
    map.setEventSink([this](std::string_view, int x, int y) { nav.onTerrainChanged(x, y); });
    world.emplaceSystem<MovementSystem>(1, sim);
    gather = &world.emplaceSystem<GatherSystem>(2, sim);
  }
  // Each step is 0.05 seconds, so 20 ticks make one second of game time.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) world.update(0.05);
  }
  // Goes through the command executor instead of writing to the Gatherer component, so the order
  // handling is under test as well. The command is issued in the name of `player`, which has to
  // suit the owner of the units.
  void gatherAt(const std::vector<EntityId>& ids, int x, int y, int player = 0) {
    Command c = command(CommandType::GATHER, player);
    c.entityIds = ids;
    c.targetX = x;
    c.targetY = y;
    commands.executeCommand(c);
  }
  GatherSystem* gather = nullptr;
};

std::vector<std::string> field(int w, int h) { return std::vector<std::string>(h, std::string(w, '.')); }

// Pins exact results, since a changed hash would send units to different tiles in the same match.
// For (1, 2, 3) the first sum is 8075862702, already past 32 bits, and is reduced to 3780895406
// before the first shift. For all zeros every product is zero, so the hash stays 0.
TEST(TieBreakHash, KnownValues) {
  EXPECT_EQ(tieBreakHash(1, 2, 3), -443110538);
  EXPECT_EQ(tieBreakHash(10, 20, 100), 1452212367);
  EXPECT_EQ(tieBreakHash(0, 0, 0), 0);
}

// In 32 bits the difference -4000000000 would wrap to 294967296, a positive number, and turn the
// order round. That is why the hashes are compared directly and not subtracted.
TEST(TieBreakHash, EqualScoresGoToTheLowerHashEvenWhereTheDifferenceOverflows) {
  // -2e9 - 2e9 does not fit 32 bits: compared by value the negative hash still goes first.
  EXPECT_TRUE(tieBreakBefore(5, -2000000000, 5, 2000000000));
  EXPECT_FALSE(tieBreakBefore(5, 2000000000, 5, -2000000000));
  // The hash counts only between equal scores: 4 goes before 5 although its hash is the higher
  // one.
  EXPECT_TRUE(tieBreakBefore(4, 2000000000, 5, -2000000000));
}

// A worker beside a single gold tile, a town hall to the west.
struct GoldWorld : GatherWorld {
  GoldWorld() : GatherWorld(field(24, 16)) { hall = building("dwarf_town_hall", 0, 2, 6).id(); }
  EntityId hall = 0;
};

// The stay lasts 80 ticks divided by the gather rate: 80 at rate 1, 40 at rate 2 and 80 / 1.25 =
// 64 at rate 1.25. The size of the load stays at 10 whatever the rate.
TEST(GatherSystem, TicksInsideAGoldMineFollowTheGatherRate) {
  struct Case {
    double rate;
    int ticksInside;
  };
  for (const Case c : {Case{1, 80}, Case{2, 40}, Case{1.25, 64}}) {
    GoldWorld w;
    w.map.setTile(12, 8, Terrain::GOLD, 1000);
    Entity& miner = w.unit("dwarf_miner", 0, 11, 8);
    miner.get<Gatherer>()->gatherRate = c.rate;
    w.gatherAt({miner.id()}, 12, 8);
    int inside = 0;
    // The loop ends on the tick that hands over the load. By then the state is already
    // "returning", so that tick is not counted as one inside. The limit of 400 only stops a worker
    // that never gets its load from hanging the test.
    for (int t = 0; t < 400 && miner.get<Gatherer>()->carryAmount == 0; ++t) {
      w.tick();
      if (miner.get<Gatherer>()->state == "inside_mine") ++inside;
    }
    EXPECT_EQ(inside, c.ticksInside) << c.rate;
    const auto* g = miner.get<Gatherer>();
    EXPECT_EQ(g->carryAmount, 10) << c.rate;
    EXPECT_EQ(g->state, "returning") << c.rate;
    EXPECT_FALSE(g->isHidden);
    EXPECT_EQ(w.map.goldAmount(12, 8), 990);
    // The trip ends at the hall with ten gold, and the worker heads back to the mine.
    for (int t = 0; t < 200 && w.players[0].resources.gold == 400; ++t) w.tick();
    EXPECT_EQ(w.players[0].resources.gold, 410) << c.rate;
    EXPECT_EQ(g->carryAmount, 0);
    EXPECT_EQ(g->state, "moving_to_resource");
  }
}

// The mine takes five workers, and the sixth is created and ordered last, so it is the one left
// outside. Its wait spans the first tick and the 29 after it; on the 31st it gives up on x = 12
// and targets the other gold tile at x = 16.
TEST(GatherSystem, ASixthWorkerWaitsThirtyTicksThenTakesAnotherGoldTile) {
  GoldWorld w;
  w.map.setTile(12, 8, Terrain::GOLD, 1000);
  w.map.setTile(16, 8, Terrain::GOLD, 1000);
  std::vector<EntityId> ids;
  for (const TilePoint p : {TilePoint{11, 7}, TilePoint{11, 8}, TilePoint{11, 9}, TilePoint{12, 7}, TilePoint{12, 9}})
    ids.push_back(w.unit("dwarf_miner", 0, p.x, p.y).id());
  Entity& sixth = w.unit("dwarf_miner", 0, 13, 8);
  ids.push_back(sixth.id());
  w.gatherAt(ids, 12, 8);
  w.tick();
  EXPECT_EQ(w.gather->mineOccupants(12, 8), MINE_MAX_OCCUPANTS);
  EXPECT_EQ(w.gather->getMineWorkerInfo(12, 8).size(), 5u);
  EXPECT_EQ(sixth.get<Gatherer>()->state, "waiting_at_mine");
  // A waiting worker is off the occupancy map.
  EXPECT_EQ(w.ground.getOccupant(13, 8), 0u);
  w.tick(29);
  EXPECT_EQ(sixth.get<Gatherer>()->state, "waiting_at_mine");
  w.tick();
  EXPECT_NE(sixth.get<Gatherer>()->state, "waiting_at_mine");
  EXPECT_EQ(sixth.get<Gatherer>()->mineTargetX, 16);
  // Twenty ticks are enough for the short walk from x = 13 to the second tile. The first mine must
  // still be full afterwards, as the sixth worker never held a place in it.
  w.tick(20);
  EXPECT_EQ(sixth.get<Gatherer>()->state, "inside_mine");
  EXPECT_EQ(w.gather->mineOccupants(16, 8), 1);
  EXPECT_EQ(w.gather->mineOccupants(12, 8), MINE_MAX_OCCUPANTS);
}

// With 4 gold in the tile the load is 4 and the tile becomes grass; with 25 the load is the usual
// 10 and gold is left, so the tile stays as it is.
TEST(GatherSystem, TheLastGoldOfATileIsTheLoadAndTheTileTurnsBack) {
  struct Case {
    double gold;
    double load;
    int tileAfter;
  };
  for (const Case c : {Case{4, 4, static_cast<int>(Terrain::GRASS)}, Case{25, 10, static_cast<int>(Terrain::GOLD)}}) {
    GoldWorld w;
    w.map.setTile(12, 8, Terrain::GOLD, c.gold);
    Entity& first = w.unit("dwarf_miner", 0, 11, 8);
    Entity& second = w.unit("dwarf_miner", 0, 12, 7);
    w.gatherAt({first.id(), second.id()}, 12, 8);
    // Both workers enter on the first tick and are still inside after the 80th. The 81st tick
    // hands out the load, so the checks straddle the exact moment of the change.
    w.tick(80);
    EXPECT_EQ(first.get<Gatherer>()->state, "inside_mine");
    w.tick();
    EXPECT_EQ(first.get<Gatherer>()->carryAmount, c.load) << c.gold;
    EXPECT_EQ(w.map.getTile(12, 8), c.tileAfter) << c.gold;
    if (c.tileAfter == static_cast<int>(Terrain::GRASS)) {
      // The other worker inside leaves empty-handed and idle.
      EXPECT_EQ(second.get<Gatherer>()->state, "idle");
      EXPECT_EQ(second.get<Gatherer>()->carryAmount, 0);
      EXPECT_FALSE(second.get<Gatherer>()->isHidden);
      EXPECT_EQ(w.ground.getOccupant(12, 7), static_cast<std::uint32_t>(second.id()));
      // Long enough for the first worker to walk to the hall. Only its 4 gold arrive, which makes
      // 404 from the starting 400; the idle worker adds nothing.
      w.tick(100);
      EXPECT_EQ(w.players[0].resources.gold, 404);
    }
  }
}

TEST(GatherSystem, LumberAndStoneAreTakenBesideTheTileAndDelivered) {
  struct Case {
    Terrain terrain;
    int ticks;
    const char* resource;
  };
  for (const Case c :
       {Case{Terrain::TREES, LUMBER_GATHER_TICKS, "lumber"}, Case{Terrain::STONE, STONE_GATHER_TICKS, "stone"}}) {
    GoldWorld w;
    w.map.setTile(12, 8, c.terrain, 100);
    Entity& worker = w.unit("dwarf_miner", 0, 11, 8);
    w.gatherAt({worker.id()}, 12, 8);
    int gathering = 0;
    for (int t = 0; t < 200 && worker.get<Gatherer>()->carryAmount == 0; ++t) {
      w.tick();
      if (worker.get<Gatherer>()->state == "gathering") ++gathering;
    }
    // Gathering starts on the first tick, and the load is taken on the tick the count is reached.
    EXPECT_EQ(gathering, c.ticks) << c.resource;
    EXPECT_EQ(worker.get<Gatherer>()->carryAmount, 10);
    // Swings come at a fixed interval, so their number is the whole-number quotient of the
    // gathering ticks and HARVEST_SWING_EVERY.
    EXPECT_EQ(w.eventsNamed("harvest-swing").size(), static_cast<std::size_t>(c.ticks / HARVEST_SWING_EVERY));
    // Read while the load is still being carried, so the difference after the walk is exactly the
    // delivery of 10.
    const double before = *resourceField(w.players[0].resources, c.resource);
    w.tick(100);
    EXPECT_EQ(*resourceField(w.players[0].resources, c.resource), before + 10) << c.resource;
    ASSERT_FALSE(w.eventsNamed("resource-gathered").empty());
    const auto ev = w.eventsNamed("resource-gathered").front();
    EXPECT_EQ(ev["resourceType"], c.resource);
    EXPECT_EQ(ev["amount"], 10);
    EXPECT_EQ(ev["playerId"], 0);
  }
}

TEST(GatherSystem, ALoadIsCreditedOnlyBesideTheDropOff) {
  // The hall stands on an island: the worker never reaches it and keeps its load.
  auto rows = field(24, 16);
  // Draws a one-tile ring of water from (0, 4) to (8, 12) around the hall at (2, 6). The miner at
  // x = 13 starts outside it.
  for (int y = 4; y <= 12; ++y)
    for (int x = 0; x <= 8; ++x)
      if (x == 0 || x == 8 || y == 4 || y == 12) rows[y][x] = '~';
  GatherWorld w(rows);
  w.building("dwarf_town_hall", 0, 2, 6);
  w.map.setTile(14, 8, Terrain::GOLD, 100);
  Entity& miner = w.unit("dwarf_miner", 0, 13, 8);
  w.gatherAt({miner.id()}, 14, 8);
  // Leaves time to fill the load and then to give up on the way home. The stock must still be 400,
  // with the 10 gold kept on the now idle worker.
  w.tick(400);
  EXPECT_EQ(w.players[0].resources.gold, 400);
  EXPECT_EQ(miner.get<Gatherer>()->carryAmount, 10);
  EXPECT_EQ(miner.get<Gatherer>()->state, "idle");
}

// Land west of x = 8, water east of it; a tanker beside a rig, a drop-off on the shore.
struct OilWorld : GatherWorld {
  // Static because its result is passed to the base constructor, which runs before any member of
  // this object exists.
  static std::vector<std::string> rows() {
    auto r = field(20, 12);
    for (auto& row : r)
      for (int x = 8; x < 20; ++x) row[x] = '~';
    return r;
  }
  explicit OilWorld(const char* dropType) : GatherWorld(rows()) {
    building(dropType, 0, 6, 2);
    Entity& r = building("dwarf_oil_rig", 0, 14, 6);
    r.add<OilRig>(10000);
    rig = r.id();
    Entity& t = unit("dwarf_steam_tanker", 0, 12, 6);
    // Fixes the load at 10, so the amounts credited in the tests show the drop-off and upgrade
    // bonuses directly.
    t.get<Gatherer>()->maxCarry = 10;
    tanker = t.id();
  }
  EntityId rig = 0, tanker = 0;
};

// The bonus is added when the oil is credited, not when it is pumped: the rig loses 10 in each
// case. A dock credits 10, a refinery 15, and survey levels 1 to 3 bring the dock to 11, 12 and
// 13.
TEST(GatherSystem, OilLoadsAtADockAndAtARefinery) {
  struct Case {
    const char* drop;
    int surveyLevel;
    double credited;
  };
  for (const Case c : {Case{"dwarf_dock", 0, 10}, Case{"dwarf_refinery", 0, 15}, Case{"dwarf_dock", 1, 11},
                       Case{"dwarf_dock", 2, 12}, Case{"dwarf_dock", 3, 13}}) {
    OilWorld w(c.drop);
    // Inserts the lower levels too, so the case for level 3 holds all three upgrades, as a player
    // who researched them in order would.
    for (int n = 1; n <= c.surveyLevel; ++n) w.players[0].upgrades.insert("dwarf_oil_surveying_" + std::to_string(n));
    w.gatherAt({w.tanker}, 14, 6);
    Entity& tanker = *w.world.getEntity(w.tanker);
    w.tick();
    EXPECT_EQ(tanker.get<Gatherer>()->state, "inside_mine");
    EXPECT_TRUE(tanker.get<Gatherer>()->isHidden);
    // 40 gather ticks at the tanker's rate of 1.25 are 32 ticks.
    w.tick(32);
    EXPECT_FALSE(tanker.get<Gatherer>()->isHidden);
    EXPECT_EQ(w.world.getEntity(w.rig)->get<OilRig>()->oilAmount, 9990);
    for (int t = 0; t < 200 && w.players[0].resources.oil == 0; ++t) w.tick();
    EXPECT_EQ(w.players[0].resources.oil, c.credited) << c.drop << " " << c.surveyLevel;
    // Back to the rig for the next load.
    EXPECT_EQ(tanker.get<Gatherer>()->state, "moving_to_resource");
  }
}

// After 50 ticks, more than the 32 a load takes, the rig is still full and the tanker was sent to
// idle instead of waiting hidden inside.
TEST(GatherSystem, AnotherSidesRigIsNotWorked) {
  OilWorld w("dwarf_dock");
  w.world.getEntity(w.rig)->get<Owner>()->playerId = 2;
  w.gatherAt({w.tanker}, 14, 6);
  w.tick(50);
  const auto* g = w.world.getEntity(w.tanker)->get<Gatherer>();
  EXPECT_EQ(g->state, "idle");
  EXPECT_FALSE(g->isHidden);
  EXPECT_EQ(w.world.getEntity(w.rig)->get<OilRig>()->oilAmount, 10000);
}

TEST(GatherSystem, AnAlliedRigIsWorkedForTheWorkersOwnerUntilItTurnsHostile) {
  // Player 1 is an ally of player 0: its rig is worked, and the oil goes to the worker's owner.
  struct Case {
    int ownerAfterFirstLoad;
    double oilAmount;
  };
  for (const Case c : {Case{1, 9980}, Case{2, 9990}}) {
    OilWorld w("dwarf_dock");
    w.world.getEntity(w.rig)->get<Owner>()->playerId = 1;
    w.gatherAt({w.tanker}, 14, 6);
    // Stops at the first delivery, so the rig changes hands between two loads and not while the
    // tanker is pumping.
    for (int t = 0; t < 200 && w.players[0].resources.oil == 0; ++t) w.tick();
    ASSERT_EQ(w.players[0].resources.oil, 10) << c.ownerAfterFirstLoad;
    EXPECT_EQ(w.players[1].resources.oil, 0);
    w.world.getEntity(w.rig)->get<Owner>()->playerId = c.ownerAfterFirstLoad;
    // Enough for the way back and one more load, but not for a third. A rig that stays allied
    // therefore ends at 9980, while one that turned hostile keeps the 9990 left by the first load.
    w.tick(120);
    EXPECT_EQ(w.world.getEntity(w.rig)->get<OilRig>()->oilAmount, c.oilAmount) << c.ownerAfterFirstLoad;
    if (c.ownerAfterFirstLoad == 2) EXPECT_EQ(w.world.getEntity(w.tanker)->get<Gatherer>()->state, "idle");
  }
}

// The node holds 7 gold. When it belongs to the peon's own player 1, the stock rises from 400 to
// 407; when it belongs to player 2, the peon leaves it alone and the stock stays at 400.
TEST(GatherSystem, AGoblinWorkerSalvagesItsOwnScrapAndDeliversThePayload) {
  struct Case {
    int nodeOwner;
    double goldAfter;
  };
  for (const Case c : {Case{1, 407}, Case{2, 400}}) {
    GatherWorld w(field(24, 16));
    w.building("goblin_town_hall", 1, 2, 6);
    Entity& node = w.world.createEntity();
    node.add<Position>(14, 8);
    node.add<ScrapNode>(0, c.nodeOwner, 1, 0, std::vector<ResourceAmount>{{"gold", 7}});
    Entity& peon = w.unit("goblin_peon", 1, 12, 8);
    // No gather command is given in this test: with this flag set the worker looks for scrap by
    // itself.
    peon.get<Gatherer>()->autoSalvage = true;
    w.tick(300);
    EXPECT_EQ(w.players[1].resources.gold, c.goldAfter) << c.nodeOwner;
    EXPECT_EQ(w.world.getEntity(node.id()) == nullptr, c.nodeOwner == 1);
  }
}

TEST(GatherSystem, AWarmTickInsideAMineAllocatesNothing) {
  GoldWorld w;
  w.map.setTile(12, 8, Terrain::GOLD, 1000);
  std::vector<EntityId> ids;
  for (const TilePoint p : {TilePoint{11, 7}, TilePoint{11, 8}, TilePoint{11, 9}})
    ids.push_back(w.unit("dwarf_miner", 0, p.x, p.y).id());
  w.gatherAt(ids, 12, 8);
  // Lets the workers enter the mine and reusable buffers grow to their working size, so that the
  // count below covers only steady ticks.
  w.tick(5);
  const long long before = testing::heapAllocations();
  // Ends at tick 25, well within the 80 ticks of a stay, so no load, state change or walk falls
  // into the measured span.
  w.tick(20);
  EXPECT_EQ(testing::heapAllocations(), before);
}

// A worker inside a mine holds no tile on the occupancy map. Revealing it must therefore restore
// both the flag and the tile, or other units could be placed on top of it. The gather count starts
// again from zero, so the time already spent inside is lost.
TEST(GatherSystem, RevealingAHiddenWorkerPutsItBackOnItsTile) {
  GoldWorld w;
  w.map.setTile(12, 8, Terrain::GOLD, 1000);
  Entity& miner = w.unit("dwarf_miner", 0, 11, 8);
  w.gatherAt({miner.id()}, 12, 8);
  w.tick(3);
  ASSERT_TRUE(miner.get<Gatherer>()->isHidden);
  EXPECT_EQ(w.ground.getOccupant(11, 8), 0u);
  revealHiddenWorker(w.sim, miner);
  EXPECT_FALSE(miner.get<Gatherer>()->isHidden);
  EXPECT_EQ(miner.get<Gatherer>()->gatherTicks, 0);
  EXPECT_EQ(w.ground.getOccupant(11, 8), static_cast<std::uint32_t>(miner.id()));
  // Its next tick takes it back into the mine.
  w.tick();
  EXPECT_EQ(miner.get<Gatherer>()->state, "inside_mine");
  EXPECT_EQ(w.gather->mineOccupants(12, 8), 1);
}

}  // namespace
}  // namespace korvath::sim
