/*
 * Drives a CommandSystem inside a small CommandWorld and checks what each order leaves behind:
 * changed components on units, or the exact events emitted. A test builds units and buildings,
 * fills a Command, runs it through executeCommand, executeJson or the queue, then reads
 * components, player stock or the recorded events. No test here advances ticks, so the checks see
 * the state right after an order and not its later outcome. Table tests mostly build a fresh world
 * per row; the two that share one world depend on row order or on clearing the events.
 */
#include "sim/systems/commands/command_system.h"

#include <gtest/gtest.h>

#include "sim/systems/commands/command_test_world.h"

namespace korvath::sim {
namespace {

using cmdtest::CommandWorld;
using cmdtest::openRows;
using Json = nlohmann::json;

// Everything a command could change about a unit's orders, as one comparable text.
std::string ordersOf(const Entity& e) {
  // The entity must have a Movement, which is read without a check. Gatherer and Builder are
  // optional and add their part only when present. Targets and tiles are reduced to flags and
  // counts, so two orders with the same state and equally long paths give the same text.
  const auto* m = e.get<Movement>();
  // State and path length come first because the repair test matches this text by its beginning,
  // such as "idle path0".
  std::string s = m->state + " path" + std::to_string(m->path.size()) + " wp" + std::to_string(m->waypoints.size()) +
                  (m->holdPosition ? " hold" : "") + (m->patrolB ? " patrol" : "") +
                  (m->followTargetId ? " follow" : "") + (m->attackTargetId ? " attack" : "") +
                  (m->attackMoveTarget ? " amove" : "") + (m->boardTargetId ? " board" : "");
  // The carried amount is not part of the text, so a test that cares about cargo has to read
  // carryAmount itself.
  if (const auto* g = e.get<Gatherer>()) s += " gather:" + g->state + ":" + g->resourceType;
  if (const auto* b = e.get<Builder>())
    s += std::string(b->autoRepair ? " autorepair" : "") + (b->repairTarget ? " repair" : "") +
         (b->currentBuildTarget ? " build" : "");
  return s;
}

// Puts a unit in mid-walk without running a command, so that a later stop or overwrite can be
// seen. The path holds three tiles starting with the one the unit stands on; tests that expect an
// untouched path compare against that 3.
void setMoving(Entity& e) {
  auto* m = e.get<Movement>();
  const auto* p = e.get<Position>();
  m->state = "moving";
  m->path = {{p->gridX, p->gridY}, {p->gridX + 1, p->gridY}, {p->gridX + 2, p->gridY}};
}

// ------------------------------------------------------------------ entry points

TEST(CommandSystemTest, IssuedCommandsRunAtOnceInSinglePlayerAndGoToTheTurnLayerInMultiplayer) {
  CommandWorld w;
  Entity& b = w.building("dwarf_barracks", 0, 10, 10);
  Command train = w.command(CommandType::TRAIN, 5);
  train.buildingEntityId = b.id();
  train.unitTypeId = "dwarf_ironguard";

  w.commands.queueCommand(train);  // stamps the local player over the 5
  // Both the count and the order matter: the request is emitted while the command executes, and
  // "game-command" follows once it has been applied.
  ASSERT_EQ(w.events.size(), 2u);
  EXPECT_EQ(w.events[0].first, "request-train");
  EXPECT_EQ(w.events[0].second["playerId"], 0);
  EXPECT_EQ(w.events[1].first, "game-command");
  // queueCommand takes its argument by value, so `train` still names player 5 here. The expected
  // command is therefore a copy with the local player's id, 0, and `train` can be queued again
  // below to test the stamp a second time.
  Command stamped = train;
  stamped.playerId = 0;
  EXPECT_EQ(w.events[1].second, (Json{{"command", encodeCommand(stamped)}}));

  w.events.clear();
  // Switching the same world to multiplayer changes only where an issued command goes. The event
  // list was cleared just before, so anything found in it afterwards would come from a command
  // that ran too early.
  w.sim.multiplayer = true;
  std::vector<Command> handed;
  w.commands.onCommandIssued = [&](const Command& c) { handed.push_back(c); };
  w.commands.queueCommand(train);
  EXPECT_TRUE(w.events.empty()) << "nothing runs before its turn";
  ASSERT_EQ(handed.size(), 1u);
  // The hook receives the command after stamping, so what goes out to the turn layer carries
  // player 0 and not the 5 the caller wrote.
  EXPECT_EQ(handed[0], stamped);

  // The turn comes: list order, each followed by "game-command".
  Command cancel = w.command(CommandType::CANCEL_TRAIN, 0);
  cancel.buildingEntityId = b.id();
  cancel.queueIndex = 0;
  // The multiplayer flag is still set, so this also shows that commands of a due turn are executed
  // directly and not handed to the hook again. The cancel is listed second and must come out
  // second.
  w.commands.addPendingCommands({stamped, cancel});
  EXPECT_EQ(w.commands.pendingCount(), 2u);
  w.commands.executePendingCommands();
  std::vector<std::string> names;
  for (const auto& [n, p] : w.events) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"request-train", "game-command", "request-cancel-train", "game-command"}));
  // A turn is consumed by executing it; commands left in the list would run again with the next
  // turn.
  EXPECT_EQ(w.commands.pendingCount(), 0u);
}

TEST(CommandSystemTest, OutsideInputThatDecodesIsExecuted) {
  CommandWorld w;
  Entity& u = w.unit("dwarf_ironguard", 0, 3, 3);
  EXPECT_TRUE(w.commands.executeJson(Json{
      {"type", "move"}, {"playerId", 0}, {"entityIds", {u.id()}}, {"targetX", 12}, {"targetY", 4}, {"queue", false}}));
  EXPECT_EQ(w.commands.rejectedCommandCount(), 0);
  // ASSERT ends the test here if the path is empty, because calling back() on an empty vector is
  // undefined behaviour.
  ASSERT_FALSE(u.get<Movement>()->path.empty());
  EXPECT_EQ(u.get<Movement>()->path.back(), (GridPoint{12, 4}));
  // Another player's peer cannot order this unit, however well formed its command.
  Entity& v = w.unit("dwarf_ironguard", 0, 3, 8);
  // The return value only tells whether the input decoded. This command is well formed, so it
  // yields true although it moves nothing; the refusal happens later, when unit control is
  // checked.
  EXPECT_TRUE(w.commands.executeJson(Json{
      {"type", "move"}, {"playerId", 2}, {"entityIds", {v.id()}}, {"targetX", 12}, {"targetY", 8}, {"queue", false}}));
  EXPECT_EQ(v.get<Movement>()->state, "idle");
}

TEST(CommandSystemTest, RefusedInputIsCountedAndChangesNothing) {
  CommandWorld w;
  Entity& u = w.unit("dwarf_ironguard", 0, 3, 3);
  const std::string before = ordersOf(u);
  // Three different reasons to refuse: a fractional tile coordinate, an unknown command type, and
  // a value that is not an object. Each adds one to the counter, which gives the 3 checked below.
  const Json refused[] = {
      Json{{"type", "move"}, {"playerId", 0}, {"entityIds", {u.id()}}, {"targetX", 1.5}, {"targetY", 4}},
      Json{{"type", "teleport"}, {"playerId", 0}},
      Json::array(),
  };
  for (const Json& j : refused) EXPECT_FALSE(w.commands.executeJson(j)) << j.dump();
  EXPECT_EQ(w.commands.rejectedCommandCount(), 3);
  EXPECT_TRUE(w.events.empty());
  EXPECT_EQ(ordersOf(u), before);
}

TEST(CommandSystemTest, OnlySeatedPlayersOrderAnything) {
  CommandWorld w;
  Entity& u = w.unit("dwarf_ironguard", 0, 3, 3);
  Entity& critter = w.unit("dwarf_ironguard", NEUTRAL_PLAYER_ID, 6, 6);
  // The critter belongs to the first actor in this list, so a check of unit ownership alone would
  // let that order through. It has to be stopped earlier, by the test for a seated player.
  for (int actor : {NEUTRAL_PLAYER_ID, 100, 42}) {
    Command c = w.command(CommandType::MOVE, actor);
    c.entityIds = {u.id(), critter.id()};
    c.targetX = 20;
    c.targetY = 20;
    w.commands.executeCommand(c);
  }
  EXPECT_EQ(u.get<Movement>()->state, "idle");
  EXPECT_EQ(critter.get<Movement>()->state, "idle") << "a spectator does not command the neutral player's units";
}

// ------------------------------------------------------------------ the prologue

TEST(CommandSystemTest, PolymorphedUnitsAreLeftOutOfTheList) {
  CommandWorld w;
  Entity& sheep = w.unit("dwarf_ironguard", 0, 3, 3);
  Entity& guard = w.unit("dwarf_ironguard", 0, 3, 6);
  // Both units walk beforehand so that the stop leaves a trace on whichever unit it reaches: an
  // idle state and an empty path. The sheep must keep its three path tiles, while the guard in the
  // same command still obeys.
  setMoving(sheep);
  setMoving(guard);
  sheep.add<Polymorphed>(100, 2.5, 10);
  Command stop = w.command(CommandType::STOP);
  stop.entityIds = {sheep.id(), guard.id()};
  w.commands.executeCommand(stop);
  EXPECT_EQ(sheep.get<Movement>()->state, "moving");
  EXPECT_EQ(sheep.get<Movement>()->path.size(), 3u);
  EXPECT_EQ(guard.get<Movement>()->state, "idle");
  EXPECT_TRUE(guard.get<Movement>()->path.empty());
}

// Sends every listed order to a mixed group of an ally's, an enemy's and the player's own unit.
// The foreign ones must keep their orders, and the own one must change, which proves that the
// command was not simply dropped as a whole.
TEST(CommandSystemTest, AnotherPlayersUnitsAreUntouchedByEveryUnitOrder) {
  CommandWorld w;
  Entity& mine = w.unit("dwarf_miner", 0, 4, 4);
  Entity& ally = w.unit("goblin_peon", 1, 4, 8);  // team-mate, not handed over
  Entity& enemy = w.unit("goblin_peon", 2, 4, 12);
  Entity& target = w.unit("goblin_peon", 2, 14, 4);
  Entity& transport = w.unit("goblin_war_raft", 2, 20, 20);
  // Gives the gather order something to find at (8, 8), the tile the commands aim at. The
  // navigation data is told after the map is changed.
  w.map.setTile(8, 8, Terrain::TREES);
  w.nav.onTerrainChanged(8, 8);
  for (Entity* e : {&ally, &enemy}) {
    setMoving(*e);
    // The foreign workers carry 5 gold so that an order to return resources would have something
    // to act on if it wrongly reached them.
    e->get<Gatherer>()->carryAmount = 5;
    e->get<Gatherer>()->resourceType = "gold";
  }
  struct Case {
    const char* name;
    CommandType type;
  };
  // One world serves the whole table, so each row starts from the orders the previous row left on
  // `mine`, and the row order matters. Stop follows patrol and so has something to clear; on an
  // idle miner it could leave the text unchanged and fail the last check.
  const Case cases[] = {
      {"move", CommandType::MOVE},
      {"attack_move", CommandType::ATTACK_MOVE},
      {"patrol", CommandType::PATROL},
      {"stop", CommandType::STOP},
      {"hold", CommandType::HOLD_POSITION},
      {"attack", CommandType::ATTACK},
      {"follow", CommandType::FOLLOW},
      {"gather", CommandType::GATHER},
      {"board", CommandType::BOARD},
      {"return", CommandType::RETURN_RESOURCES},
      {"auto repair", CommandType::TOGGLE_AUTO_REPAIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for every row, because the miner's orders carry over from one row to the next.
    const std::string allyBefore = ordersOf(ally), enemyBefore = ordersOf(enemy), mineBefore = ordersOf(mine);
    // One command carries the fields for every order in the table, a tile, a target entity and a
    // transport, so the rows need nothing but a type.
    Command cmd = w.command(c.type);
    cmd.entityIds = {ally.id(), enemy.id(), mine.id()};
    cmd.targetX = 8;
    cmd.targetY = 8;
    cmd.targetEntityId = target.id();
    cmd.transportId = transport.id();
    w.commands.executeCommand(cmd);
    EXPECT_EQ(ordersOf(ally), allyBefore);
    EXPECT_EQ(ordersOf(enemy), enemyBefore);
    // Return and board are excluded for the player's own miner: it was given no cargo, and the
    // raft belongs to player 2, so neither order has to change it.
    if (c.type != CommandType::RETURN_RESOURCES && c.type != CommandType::BOARD)
      EXPECT_NE(ordersOf(mine), mineBefore) << "the player's own unit obeys";
  }
}

// ------------------------------------------------------------------ group orders

TEST(CommandSystemTest, AMoveSendsEachUnitToItsOwnSpreadTile) {
  CommandWorld w(openRows(30, 20));
  std::vector<EntityId> ids;
  // The units stand in a column at x = 1 with y = 1, 3, 5 and 7. Their order in `ids` is the order
  // in which spread tiles are handed out.
  for (int i = 0; i < 4; ++i) ids.push_back(w.unit("dwarf_ironguard", 0, 1, 1 + 2 * i).id());
  Command move = w.command(CommandType::MOVE);
  move.entityIds = ids;
  move.targetX = 20;
  move.targetY = 10;
  w.commands.executeCommand(move);
  // The first unit gets the clicked tile itself, and the next three take the row above it from
  // left to right: (19, 9), (20, 9), (21, 9). Changing the search order of the spread changes
  // these tiles, and with them the outcome of the simulation.
  const GridPoint expected[] = {{20, 10}, {19, 9}, {20, 9}, {21, 9}};
  for (int i = 0; i < 4; ++i) {
    const auto* m = w.world.getEntity(ids[i])->get<Movement>();
    EXPECT_EQ(m->state, "moving") << i;
    ASSERT_FALSE(m->path.empty());
    EXPECT_EQ(m->path.back(), expected[i]) << i;
    EXPECT_TRUE(m->forceMove);
  }
}

TEST(CommandSystemTest, AQueuedMoveSkipsUnitsWithFiftyWaypointsAndStartsIdleOnes) {
  CommandWorld w(openRows(30, 20));
  Entity& full = w.unit("dwarf_ironguard", 0, 1, 1);
  Entity& almost = w.unit("dwarf_ironguard", 0, 1, 3);
  Entity& idle = w.unit("dwarf_ironguard", 0, 1, 5);
  setMoving(full);
  setMoving(almost);
  // One unit has no free slot and the other exactly one, so the limit is tested on both sides: the
  // first must be passed over and the second must end exactly at the maximum.
  full.get<Movement>()->waypoints.assign(MAX_QUEUED_WAYPOINTS, Waypoint{5, 5, "move"});
  almost.get<Movement>()->waypoints.assign(MAX_QUEUED_WAYPOINTS - 1, Waypoint{5, 5, "move"});
  // A copy and not a reference, so it keeps the waypoints and path as they were before the
  // command.
  const auto fullBefore = *full.get<Movement>();
  Command move = w.command(CommandType::MOVE);
  move.entityIds = {full.id(), almost.id(), idle.id()};
  move.targetX = 20;
  move.targetY = 10;
  move.queue = true;
  w.commands.executeCommand(move);

  EXPECT_EQ(full.get<Movement>()->waypoints, fullBefore.waypoints);
  EXPECT_EQ(full.get<Movement>()->path, fullBefore.path);
  const auto* a = almost.get<Movement>();
  // Its last free slot is now taken. Being the first unit that accepts the order, it gets the
  // clicked tile (20, 10), although it is second in the command; had the full unit been counted,
  // that tile would have gone to a unit that ignores it.
  ASSERT_EQ(a->waypoints.size(), static_cast<std::size_t>(MAX_QUEUED_WAYPOINTS));
  EXPECT_EQ(a->waypoints.back(), (Waypoint{20, 10, "move"})) << "the spread runs over the units that take it";
  EXPECT_EQ(a->path.size(), 3u) << "a moving unit keeps its current leg";
  const auto* i = idle.get<Movement>();
  EXPECT_EQ(i->state, "moving");
  // The idle unit has no current leg to finish, so its new waypoint, number 0, becomes its path at
  // once and the index already points past it.
  EXPECT_EQ(i->waypointIndex, 1);
  ASSERT_FALSE(i->path.empty());
  EXPECT_EQ(i->path.back(), (GridPoint{19, 9}));
}

// ------------------------------------------------------------------ gathering and trade

TEST(CommandSystemTest, WoodElvesNeverGatherFromTrees) {
  std::vector<std::string> rows = openRows(20, 20);
  // Rows are indexed by y first, so this is tile (8, 5) and the next line is tile (8, 12),
  // matching the x and y of the cases.
  rows[5][8] = 'T';
  rows[12][8] = 'g';
  struct Case {
    const char* worker;
    int player;
    int x, y;
    const char* state;
    const char* resource;
  };
  // The second row sends a dwarf to the very tile the elf was refused, which shows that the trees
  // can be gathered. The third sends the elf to gold, so the refusal concerns trees and not
  // gathering as such.
  const Case cases[] = {
      {"wood_elf_tender", 0, 8, 5, "idle", "none"},
      {"dwarf_miner", 1, 8, 5, "moving_to_resource", "lumber"},
      {"wood_elf_tender", 0, 8, 12, "moving_to_resource", "gold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.worker) + " at " + std::to_string(c.y));
    CommandWorld w(rows, {Player(0, "wood_elf", 0), Player(1, "dwarf", 1), Player(8, "creep", std::nullopt, true)});
    Entity& worker = w.unit(c.worker, c.player, 2, 9);
    Command gather = w.command(CommandType::GATHER, c.player);
    gather.entityIds = {worker.id()};
    gather.targetX = c.x;
    gather.targetY = c.y;
    w.commands.executeCommand(gather);
    EXPECT_EQ(worker.get<Gatherer>()->state, c.state);
    EXPECT_EQ(worker.get<Gatherer>()->resourceType, c.resource);
    // The state is wrapped in std::string so that the text is compared; two plain char pointers
    // would compare addresses.
    EXPECT_EQ(worker.get<Movement>()->state, std::string(c.state) == "idle" ? "idle" : "moving");
  }
}

TEST(CommandSystemTest, TradeRouteGoldDependsOnDistanceAndOwners) {
  struct Case {
    const char* name;
    int destOwner;
    const char* destType;
    double gold;
  };
  // The centres (2, 2) and (32, 42) lie 30 tiles apart across and 40 down, so the distance is 50.
  // An ally's marketplace pays exactly twice the 87 gold of a route between two own ones. A gold
  // value of 0 marks a refused route.
  const Case cases[] = {
      {"two own marketplaces", 0, "dwarf_marketplace", 87},
      {"to an ally's marketplace", 1, "goblin_marketplace", 174},
      {"to an enemy's marketplace", 2, "goblin_marketplace", 0},
      {"to a town hall", 0, "dwarf_town_hall", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWorld w(openRows(48, 48));
    Entity& a = w.building("dwarf_marketplace", 0, 1, 1);     // centre (2, 2)
    Entity& b = w.building(c.destType, c.destOwner, 31, 41);  // 3 x 3: centre (32, 42)
    Entity& cart = w.unit("dwarf_trade_cart", 0, 10, 10);
    // The cart is walking when the route is assigned; otherwise the later check for an idle
    // Movement would pass even if assigning did not stop it.
    setMoving(cart);
    Command route = w.command(CommandType::ASSIGN_TRADE_ROUTE);
    route.unitId = cart.id();
    route.sourceEntityId = a.id();
    route.destinationEntityId = b.id();
    w.commands.executeCommand(route);
    const auto* t = cart.get<Trader>();
    EXPECT_EQ(t->goldPerTrip, c.gold);
    if (c.gold > 0) {
      EXPECT_EQ(t->state, "moving_to_dest");
      EXPECT_EQ(t->sourceEntityId, a.id());
      EXPECT_EQ(cart.get<Movement>()->state, "idle") << "its movement is stopped";
    } else {
      // A refused route leaves the trader idle with no gold per trip, so it does not start on a
      // half-assigned route.
      EXPECT_EQ(t->state, "idle");
    }
  }
}

TEST(CommandSystemTest, SendResourcesMovesOnlyWholePositiveAffordableAmountsBetweenAlliedMarkets) {
  struct Case {
    const char* name;
    int to;
    ResourceAmounts amounts;
    bool moved;
  };
  // The first amount is gold. A single bad entry refuses the whole gift: 10 gold beside a fraction
  // of 0.5 moves nothing, not even the 10. The row with 1000 relies on the starting stock being
  // lower than that.
  const Case cases[] = {
      {"ten gold", 1, {10.0, std::nullopt, std::nullopt, std::nullopt}, true},
      {"ten and a half", 1, {10.5, std::nullopt, std::nullopt, std::nullopt}, false},
      {"nothing", 1, {0.0, std::nullopt, std::nullopt, std::nullopt}, false},
      {"a fraction beside a whole", 1, {10.0, 0.5, std::nullopt, std::nullopt}, false},
      {"negative", 1, {-5.0, std::nullopt, std::nullopt, std::nullopt}, false},
      {"more than the stock", 1, {1000.0, std::nullopt, std::nullopt, std::nullopt}, false},
      {"to an enemy", 2, {10.0, std::nullopt, std::nullopt, std::nullopt}, false},
      {"to oneself", 0, {10.0, std::nullopt, std::nullopt, std::nullopt}, false},
      {"to a player without a market", 3, {10.0, std::nullopt, std::nullopt, std::nullopt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Player> seats = cmdtest::defaultSeats();
    // Inserted at position 3, so the seats before it keep their places and the checks below can
    // read players 0 and 1 by index. This player gets no building, which is what its row tests.
    seats.insert(seats.begin() + 3, Player(3, "human", 0));
    CommandWorld w(openRows(40, 40), seats);
    w.building("dwarf_marketplace", 0, 1, 1);
    w.building("goblin_marketplace", 1, 10, 1);
    // The enemy owns a marketplace too, so its row can only be refused for the missing alliance
    // and not for a missing market.
    w.building("goblin_marketplace", 2, 20, 1);
    Command send = w.command(CommandType::SEND_RESOURCES);
    send.toPlayerId = c.to;
    send.resources = c.amounts;
    // Both are copies of the stock before the command. The recipient is looked up by id, since it
    // differs from row to row and may be the sender.
    const ResourceCost before0 = w.players[0].resources, beforeTo = getPlayerById(w.players, c.to)->resources;
    w.commands.executeCommand(send);
    if (!c.moved) {
      EXPECT_EQ(w.players[0].resources, before0);
      EXPECT_EQ(getPlayerById(w.players, c.to)->resources, beforeTo);
      EXPECT_TRUE(w.events.empty());
      continue;
    }
    EXPECT_EQ(w.players[0].resources.gold, before0.gold - 10);
    EXPECT_EQ(w.players[1].resources.gold, beforeTo.gold + 10);
    const auto texts = w.eventsNamed("floating-text");
    // The sender's loss is announced first and the recipient's gain second.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]["text"], "-10 gold");
    EXPECT_EQ(texts[1]["text"], "+10 gold");
    EXPECT_EQ(w.eventsNamed("resources-gifted").size(), 1u);
  }
}

// ------------------------------------------------------------------ the mends

TEST(CommandMendsTest, UnloadSingleNeedsControlOfTheTransportAndTheUnitInItsCargo) {
  struct Case {
    const char* name;
    int transportOwner;
    int unitOwner;
    bool inCargo;
    bool emitted;
  };
  // The last row shows that controlling the transport is not enough: the passenger must also be a
  // unit the acting player may control.
  const Case cases[] = {
      {"own transport, own passenger", 0, 0, true, true},
      {"an enemy's transport", 2, 2, true, false},
      {"a unit that is not aboard", 0, 0, false, false},
      {"an ally's passenger on the own transport", 0, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWorld w;
    Entity& t = w.unit("dwarf_transport", c.transportOwner, 10, 10);
    Entity& p = w.unit("dwarf_ironguard", c.unitOwner, 3, 3);
    // Puts the passenger into the cargo directly, without a board order, so this test does not
    // depend on boarding rules. That is also how an enemy's or ally's unit gets aboard here.
    if (c.inCargo) t.get<Transport>()->board(p.id());
    Command unload = w.command(CommandType::UNLOAD_SINGLE);
    unload.transportId = t.id();
    unload.unitId = p.id();
    w.commands.executeCommand(unload);
    EXPECT_EQ(w.eventsNamed("transport-unload-single").size(), c.emitted ? 1u : 0u);
  }
}

// The smart click of a loaded transport on open ground: a move that gives the transport the tile
// to set its cargo down by. Only the mover's own loaded transports take it.
TEST(CommandSystemTest, MoveWithUnloadAtTargetGivesLoadedTransportsTheirUnloadTile) {
  CommandWorld w;
  Entity& loaded = w.unit("dwarf_transport", 0, 10, 10);
  Entity& empty = w.unit("dwarf_transport", 0, 14, 10);
  Entity& enemys = w.unit("dwarf_transport", 2, 18, 10);
  Entity& rider = w.unit("dwarf_ironguard", 0, 3, 3);
  Entity& enemyRider = w.unit("dwarf_ironguard", 2, 3, 6);
  loaded.get<Transport>()->board(rider.id());
  enemys.get<Transport>()->board(enemyRider.id());

  Command plain = w.command(CommandType::MOVE);
  plain.entityIds = {loaded.id()};
  plain.targetX = 20;
  plain.targetY = 4;
  // The plain move runs first, on the same loaded transport, so the unload tile found later can
  // only come from the flag on the second command.
  w.commands.executeCommand(plain);
  EXPECT_FALSE(loaded.get<Transport>()->unloadTarget) << "a plain move unloads nothing";

  // Copying the plain move keeps its target (20, 4); only the unit list and the flag differ.
  Command unload = plain;
  unload.entityIds = {loaded.id(), empty.id(), enemys.id()};
  unload.unloadAtTarget = true;
  w.commands.executeCommand(unload);
  // An empty optional must not be dereferenced, so the test stops here if no unload tile was set.
  ASSERT_TRUE(loaded.get<Transport>()->unloadTarget);
  EXPECT_EQ(loaded.get<Transport>()->unloadTarget->x, 20);
  EXPECT_EQ(loaded.get<Transport>()->unloadTarget->y, 4);
  EXPECT_FALSE(empty.get<Transport>()->unloadTarget) << "nothing aboard";
  EXPECT_FALSE(enemys.get<Transport>()->unloadTarget) << "not the mover's";
}

TEST(CommandMendsTest, PossessionCommandsNeedTheActingPlayersPossessedUnit) {
  struct Case {
    const char* name;
    CommandType type;
    int actor;
    bool changed;
  };
  const Case cases[] = {
      {"end by the owner", CommandType::POSSESS_END, 0, true},
      {"end by another player", CommandType::POSSESS_END, 2, false},
      {"end by a team-mate", CommandType::POSSESS_END, 1, false},
      {"target by the owner", CommandType::POSSESS_TARGET, 0, true},
      {"target by another player", CommandType::POSSESS_TARGET, 2, false},
      {"steer by another player", CommandType::DIRECT_MOVE, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWorld w;
    Entity& archer = w.unit("dwarf_crossbowman", 0, 5, 5);
    Entity& foe = w.unit("goblin_peon", 2, 8, 5);
    Command start = w.command(CommandType::POSSESS_START);
    start.entityId = archer.id();
    w.commands.executeCommand(start);
    // The rows below read through the DirectControl pointer, so the test cannot go on without it.
    ASSERT_TRUE(archer.has<DirectControl>());
    // The crossbowman's own range is 5. Possession multiplies it, and ending the possession must
    // bring back exactly 5, which the table checks further down.
    EXPECT_EQ(archer.get<Combat>()->range, 5 * POSSESSION_RANGE_MULTIPLIER);
    EXPECT_TRUE(archer.get<Movement>()->holdPosition);

    // Carries the fields of all three possession orders at once, so only the type and the actor
    // decide what happens.
    Command cmd = w.command(c.type, c.actor);
    cmd.entityId = archer.id();
    cmd.targetEntityId = foe.id();
    cmd.dirX = 3;
    cmd.dirY = 4;
    w.commands.executeCommand(cmd);
    switch (c.type) {
      case CommandType::POSSESS_END:
        // Left side is true when the possession has ended. A refused attempt must also leave the
        // widened range in place, which the next check covers.
        EXPECT_EQ(!archer.has<DirectControl>(), c.changed);
        EXPECT_EQ(archer.get<Combat>()->range, c.changed ? 5 : 5 * POSSESSION_RANGE_MULTIPLIER);
        break;
      case CommandType::POSSESS_TARGET:
        EXPECT_EQ(archer.get<DirectControl>()->lockedTargetId.has_value(), c.changed);
        // Locking a target sets it in two places, the direct control and the movement's attack
        // target; a refusal must touch neither.
        EXPECT_EQ(archer.get<Movement>()->attackTargetId.has_value(), c.changed);
        break;
      // Only the steering order reaches this branch. Its single row is refused, so the direction
      // must still be 0 and not the 3 that was sent.
      default:
        EXPECT_EQ(archer.get<DirectControl>()->dirX != 0, c.changed);
        break;
    }
  }
}

TEST(CommandMendsTest, NobodyRepairsABuildingItsPlayerMayNotControl) {
  struct Case {
    const char* name;
    int owner;
    bool complete;
    bool damaged;
    const char* orders;
  };
  // An ally's building is refused like an enemy's, because being on the same team does not give
  // control. The foundation row is accepted without any damage, since helping to finish it counts
  // as work.
  const Case cases[] = {
      {"own damaged building", 0, true, true, "moving path"},
      {"own foundation: assists", 0, false, false, "moving path"},
      {"own building at full health", 0, true, false, "idle path0"},
      {"an enemy's damaged building", 2, true, true, "idle path0"},
      {"an ally's damaged building", 1, true, true, "idle path0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWorld w;
    Entity& b = w.building(c.owner == 0 ? "dwarf_barracks" : "goblin_barracks", c.owner, 12, 12, c.complete);
    if (c.damaged) b.get<Health>()->current = 100;
    Entity& miner = w.unit("dwarf_miner", 0, 3, 3);
    Command repair = w.command(CommandType::REPAIR);
    repair.entityIds = {miner.id()};
    repair.targetEntityId = b.id();
    w.commands.executeCommand(repair);
    const auto* builder = miner.get<Builder>();
    // Either field counts as working, as a worker may be set to repair a building or to construct
    // one, and this test accepts both.
    const bool working = builder->repairTarget || builder->currentBuildTarget;
    // rfind with position 0 finds the text only at the very beginning, so this is a "starts with"
    // check. The length of a walking miner's path is left open, while "idle path0" demands an
    // empty one.
    EXPECT_EQ(ordersOf(miner).rfind(c.orders, 0), 0u) << ordersOf(miner);
    EXPECT_EQ(working, std::string(c.orders) != "idle path0");
  }
}

TEST(CommandMendsTest, BuildEnforcesTheRaceAndTheRequiredCompletedBuildings) {
  struct Case {
    const char* name;
    const char* type;
    const char* hall;  // the town hall the dwarf player owns ("" for none)
    bool hallComplete;
    bool placed;
  };
  // The unfinished hall must not satisfy the requirement, and the goblin barracks is refused
  // although a finished hall stands. The farm shows that a building without requirements can be
  // placed with no hall at all.
  const Case cases[] = {
      {"barracks after a town hall", "dwarf_barracks", "dwarf_town_hall", true, true},
      {"barracks without a town hall", "dwarf_barracks", "", true, false},
      {"barracks beside an unfinished hall", "dwarf_barracks", "dwarf_town_hall", false, false},
      {"another race's barracks", "goblin_barracks", "dwarf_town_hall", true, false},
      {"a farm needs nothing", "dwarf_farm", "", true, true},
      {"an unknown building", "dwarf_castle_in_the_air", "dwarf_town_hall", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWorld w;
    if (*c.hall) w.building(c.hall, 0, 2, 2, c.hallComplete);
    Entity& miner = w.unit("dwarf_miner", 0, 10, 10);
    const ResourceCost before = w.players[0].resources;
    // Counted after the hall and the miner exist, so the only possible difference is the new
    // foundation.
    const std::size_t entities = w.world.entityCount();
    Command build = w.command(CommandType::BUILD);
    build.builderIds = {miner.id()};
    build.buildingTypeId = c.type;
    build.gridX = 14;
    build.gridY = 14;
    w.commands.executeCommand(build);
    EXPECT_EQ(w.world.entityCount(), entities + (c.placed ? 1 : 0));
    // The stock must change exactly when the building is placed: a refused order costs nothing.
    EXPECT_EQ(w.players[0].resources == before, !c.placed);
    EXPECT_EQ(miner.get<Builder>()->currentBuildTarget.has_value(), c.placed);
    if (c.placed) {
      // Looked up only for rows that were placed, because the result is dereferenced and one row
      // names a building type that does not exist.
      const auto* def = rules::getBuildingDef(c.type);
      EXPECT_EQ(w.players[0].resources.gold, before.gold - def->cost.gold);
      // at(0) throws if no sound was emitted, which fails the test instead of reading past the end
      // of the list.
      EXPECT_EQ(w.eventsNamed("play-sound").at(0)["soundId"], "dwarf_construction");
    }
  }
}

TEST(CommandMendsTest, SurrenderNamesTheOtherSeatInADuelAndEliminatesTheActorInLargerMatches) {
  struct Case {
    const char* name;
    std::vector<int> seats;
    int actor;
    std::optional<int> winner;  // none: the match goes on
  };
  // The winner is the id of the other seat, not its position. With seats 0 and 3, a surrender by 0
  // names 3; computing it as 1 minus the actor would name 1, a player who is not in the match.
  const Case cases[] = {
      {"seat 0 of 0 and 1", {0, 1}, 0, 1},
      {"seat 1 of 0 and 1", {0, 1}, 1, 0},
      {"seat 0 of 0 and 3", {0, 3}, 0, 3},
      {"seat 3 of 0 and 3", {0, 3}, 3, 0},
      {"seat 2 of four", {0, 1, 2, 3}, 2, std::nullopt},
      {"seat 0 of three", {0, 4, 5}, 0, std::nullopt},
  };
  // A sender that is not a seated player changes nothing.
  for (int stranger : {5, CREEP_PLAYER_ID, -1, 100}) {
    SCOPED_TRACE(stranger);
    CommandWorld w(openRows(16, 16), {Player(0, "dwarf", 0), Player(1, "dwarf", 1)});
    w.commands.executeCommand(w.command(CommandType::SURRENDER, stranger));
    EXPECT_TRUE(w.eventsNamed("request-surrender").empty());
    EXPECT_TRUE(w.eventsNamed("request-eliminate-player").empty());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Player> seats;
    for (int id : c.seats) seats.emplace_back(id, "dwarf", id);
    // The creep player is in every world but does not count as a seat: with seats 0 and 1 the
    // match has three players and is still decided as a duel.
    seats.emplace_back(CREEP_PLAYER_ID, "creep", std::nullopt, true);
    CommandWorld w(openRows(16, 16), seats);
    w.commands.executeCommand(w.command(CommandType::SURRENDER, c.actor));
    const auto over = w.eventsNamed("request-surrender");
    const auto eliminate = w.eventsNamed("request-eliminate-player");
    if (c.winner) {
      ASSERT_EQ(over.size(), 1u);
      EXPECT_EQ(over[0], (Json{{"playerId", c.actor}, {"winner", *c.winner}}));
      EXPECT_TRUE(eliminate.empty());
    } else {
      EXPECT_TRUE(over.empty());
      ASSERT_EQ(eliminate.size(), 1u);
      // In a larger match the actor is both the one who asks and the one to be removed, and no
      // winner is named.
      EXPECT_EQ(eliminate[0], (Json{{"targetPlayerId", c.actor}, {"playerId", c.actor}}));
    }
  }
}

// ------------------------------------------------------------------ forwarders

TEST(CommandForwardersTest, EachForwarderEmitsItsRequestWithTheResolvedOwner) {
  // One world serves all the cases. That works because these commands emit requests that nothing
  // here carries out, and the events are cleared before each case.
  CommandWorld w;
  const EntityId own = w.building("dwarf_barracks", 0, 2, 2).id();
  const EntityId foreign = w.building("goblin_barracks", 2, 20, 2).id();
  Entity& tunnel = w.building("dwarf_barracks", 0, 2, 20);
  tunnel.add<TunnelEndpoint>();
  Entity& hero = w.unit("dwarf_ironguard", 0, 10, 10);
  // The inventory is what lets this unit be accepted as a hero; the unit named `bagless` differs
  // from it in that respect and is refused near the end.
  hero.add<Inventory>();
  Entity& bagless = w.unit("dwarf_ironguard", 0, 10, 12);
  Entity& foeHero = w.unit("goblin_peon", 2, 10, 14);
  foeHero.add<Inventory>();
  Entity& transport = w.unit("dwarf_transport", 0, 20, 20);

  struct Case {
    const char* name;
    Command command;
    // The complete list of events the command must emit, name and payload. An empty list means
    // that the command is dropped without a trace.
    std::vector<std::pair<std::string, Json>> expected;
  };
  auto cmd = [&](CommandType t, int player = 0) { return w.command(t, player); };
  std::vector<Case> cases;
  {
    Command c = cmd(CommandType::TRAIN);
    c.buildingEntityId = own;
    c.unitTypeId = "dwarf_ironguard";
    cases.push_back(
        {"train",
         c,
         {{"request-train", {{"unitTypeId", "dwarf_ironguard"}, {"buildingEntityId", own}, {"playerId", 0}}}}});
    // The building belongs to player 2, yet the request goes out with the issuer's id 0. Whether
    // player 0 may train there is left to the system that handles the request, unlike the watcher
    // on a foreign building, which is dropped at once.
    c.buildingEntityId = foreign;
    cases.push_back(
        {"train at a foreign building: the issuer asks",
         c,
         {{"request-train", {{"unitTypeId", "dwarf_ironguard"}, {"buildingEntityId", foreign}, {"playerId", 0}}}}});
  }
  {
    Command c = cmd(CommandType::CANCEL_TRAIN);
    c.buildingEntityId = own;
    c.queueIndex = 2;
    cases.push_back({"cancel_train",
                     c,
                     {{"request-cancel-train", {{"buildingEntityId", own}, {"queueIndex", 2}, {"playerId", 0}}}}});
  }
  {
    Command c = cmd(CommandType::RESEARCH);
    c.buildingEntityId = own;
    c.upgradeId = "dwarf_melee_damage_1";
    cases.push_back(
        {"research",
         c,
         {{"request-research", {{"upgradeId", "dwarf_melee_damage_1"}, {"buildingEntityId", own}, {"playerId", 0}}}}});
  }
  {
    // No queue index is set, and the request then carries -1 in its place.
    Command c = cmd(CommandType::CANCEL_RESEARCH);
    c.buildingEntityId = own;
    cases.push_back({"cancel_research",
                     c,
                     {{"request-cancel-research", {{"buildingEntityId", own}, {"queueIndex", -1}, {"playerId", 0}}}}});
  }
  {
    Command c = cmd(CommandType::BUILD_UPGRADE);
    c.buildingEntityId = own;
    c.targetBuildingId = "dwarf_stronghold";
    cases.push_back({"build_upgrade",
                     c,
                     {{"request-building-upgrade",
                       {{"buildingEntityId", own}, {"targetBuildingId", "dwarf_stronghold"}, {"playerId", 0}}}}});
  }
  {
    Command c = cmd(CommandType::CANCEL_BUILDING_UPGRADE);
    c.buildingEntityId = own;
    cases.push_back({"cancel_building_upgrade",
                     c,
                     {{"request-cancel-building-upgrade", {{"buildingEntityId", own}, {"playerId", 0}}}}});
    // Each case holds its own copy of the command, so changing the type here does not alter the
    // one already stored, and the building id carries over.
    c.type = CommandType::CANCEL_BUILDING;
    cases.push_back(
        {"cancel_building", c, {{"request-cancel-building", {{"buildingEntityId", own}, {"playerId", 0}}}}});
    c.type = CommandType::GARRISON_BELL;
    // This request names only the building and carries no player id.
    cases.push_back({"garrison_bell", c, {{"garrison-bell-toggle", {{"buildingEntityId", own}}}}});
    c.type = CommandType::INSTALL_WATCHER;
    cases.push_back(
        {"install_watcher", c, {{"request-install-watcher", {{"buildingEntityId", own}, {"playerId", 0}}}}});
    c.buildingEntityId = foreign;
    cases.push_back({"install_watcher on a foreign building", c, {}});
  }
  {
    Command c = cmd(CommandType::CAST_SPELL);
    c.casterId = hero.id();
    c.spellId = "heal";
    c.targetX = 4;
    c.targetY = 5;
    // The command has a point and no target entity, so the payload must not contain a target
    // entity key at all; an extra null would fail the comparison.
    cases.push_back({"cast_spell at a point",
                     c,
                     {{"request-cast-spell",
                       {{"casterEntityId", hero.id()}, {"spellId", "heal"}, {"targetX", 4}, {"targetY", 5}}}}});
    c.casterId = foeHero.id();
    cases.push_back({"cast_spell by a foreign caster", c, {}});
  }
  {
    Command c = cmd(CommandType::PLACE_TUNNEL_EXIT);
    c.entranceId = tunnel.id();
    c.gridX = 7;
    c.gridY = 8;
    cases.push_back(
        {"place_tunnel_exit",
         c,
         {{"request-tunnel-exit", {{"entranceId", tunnel.id()}, {"gridX", 7}, {"gridY", 8}, {"playerId", 0}}}}});
  }
  {
    Command c = cmd(CommandType::UNLOAD);
    c.transportId = transport.id();
    cases.push_back({"unload", c, {{"transport-unload-all", {{"entityId", transport.id()}}}}});
  }
  {
    Command c = cmd(CommandType::ELIMINATE_PLAYER);
    c.targetPlayerId = 2;
    cases.push_back(
        {"eliminate_player by the host", c, {{"request-eliminate-player", {{"targetPlayerId", 2}, {"playerId", 0}}}}});
    // The same command from seat 1 is dropped: seat 0 acts as the host here, and removing another
    // player is reserved for the host.
    c.playerId = 1;
    cases.push_back({"eliminate_player by another seat", c, {}});
  }
  {
    Command c = cmd(CommandType::BUY_ITEM);
    c.shopEntityId = own;
    c.itemId = "potion";
    // With no hero in the command, the key is left out of the request. The gamble case below sets
    // one and expects it to be present.
    cases.push_back({"buy_item without a hero",
                     c,
                     {{"request-buy-item", {{"shopEntityId", own}, {"itemId", "potion"}, {"playerId", 0}}}}});
    c.type = CommandType::GAMBLE_BUY;
    c.equipSlot = "ring";
    c.heroEntityId = hero.id();
    cases.push_back({"gamble_buy",
                     c,
                     {{"request-gamble-buy",
                       {{"shopEntityId", own}, {"equipSlot", "ring"}, {"heroEntityId", hero.id()}, {"playerId", 0}}}}});
    // The shop id now names a unit of the same player, so this is refused because it is not a
    // building and not because of its owner.
    c.shopEntityId = hero.id();
    cases.push_back({"a shop that is not a building", c, {}});
  }
  {
    const EntityId h = hero.id();
    Command c = cmd(CommandType::PICKUP_ITEM);
    c.heroEntityId = h;
    // The id 77, like 78 for the door below, is not taken from an entity made in this test. It has
    // to be passed on unchanged; only the hero is resolved here.
    c.groundItemEntityId = 77;
    cases.push_back({"pickup_item", c, {{"request-pickup-item", {{"heroEntityId", h}, {"groundItemEntityId", 77}}}}});
    // Assigning a new command clears all fields, while the lines that set only the type keep the
    // hero and slot of the case before.
    c = cmd(CommandType::TOGGLE_DOOR);
    c.heroEntityId = h;
    c.doorEntityId = 78;
    cases.push_back({"toggle_door", c, {{"request-toggle-door", {{"heroEntityId", h}, {"doorEntityId", 78}}}}});
    c = cmd(CommandType::DROP_ITEM);
    c.heroEntityId = h;
    c.slotIndex = 3;
    cases.push_back(
        {"drop_item", c, {{"request-drop-item", {{"heroEntityId", h}, {"slotIndex", 3}, {"playerId", 0}}}}});
    c.type = CommandType::EQUIP_ITEM;
    cases.push_back(
        {"equip_item", c, {{"request-equip-item", {{"heroEntityId", h}, {"slotIndex", 3}, {"playerId", 0}}}}});
    c.type = CommandType::SELL_ITEM;
    c.mode = "gold";
    cases.push_back(
        {"sell_item",
         c,
         {{"request-sell-item", {{"heroEntityId", h}, {"slotIndex", 3}, {"mode", "gold"}, {"playerId", 0}}}}});
    c.type = CommandType::USE_ITEM;
    // The command still holds the mode "gold" from the sale above, which must not leak into this
    // payload. The target entity appears because it is set.
    c.targetEntityId = foeHero.id();
    cases.push_back({"use_item",
                     c,
                     {{"request-use-item",
                       {{"heroEntityId", h}, {"slotIndex", 3}, {"playerId", 0}, {"targetEntityId", foeHero.id()}}}}});
    c = cmd(CommandType::REORDER_INVENTORY);
    c.heroEntityId = h;
    c.fromSlot = 1;
    c.toSlot = 4;
    cases.push_back({"reorder_inventory",
                     c,
                     {{"request-reorder-inventory", {{"heroEntityId", h}, {"fromSlot", 1}, {"toSlot", 4}}}}});
    c = cmd(CommandType::UNEQUIP_ITEM);
    c.heroEntityId = h;
    c.equipSlot = "boots";
    cases.push_back({"unequip_item",
                     c,
                     {{"request-unequip-item", {{"heroEntityId", h}, {"equipSlot", "boots"}, {"playerId", 0}}}}});
    c.type = CommandType::DROP_EQUIPPED_ITEM;
    cases.push_back({"drop_equipped_item",
                     c,
                     {{"request-drop-equipped-item", {{"heroEntityId", h}, {"equipSlot", "boots"}, {"playerId", 0}}}}});
    c = cmd(CommandType::SET_ACTION_BAR);
    c.heroEntityId = h;
    c.op = "swap";
    // Two indexes are given for a swap, and the second one appears in the payload because it is
    // set.
    c.index = 1;
    c.index2 = 2;
    cases.push_back({"set_action_bar",
                     c,
                     {{"request-set-action-bar",
                       {{"heroEntityId", h}, {"op", "swap"}, {"index", 1}, {"playerId", 0}, {"index2", 2}}}}});
    // The hero ability and stat events name the unit as "entityId", not "heroEntityId" as the item
    // requests do, and they carry no player id.
    c = cmd(CommandType::LEARN_HERO_ABILITY);
    c.heroEntityId = h;
    c.heroId = "borin";
    c.abilityId = "thunder";
    cases.push_back({"learn_hero_ability",
                     c,
                     {{"hero-learn-ability", {{"heroId", "borin"}, {"entityId", h}, {"abilityId", "thunder"}}}}});
    c = cmd(CommandType::SPEND_HERO_STAT);
    c.heroEntityId = h;
    c.heroId = "borin";
    c.stat = "might";
    cases.push_back(
        {"spend_hero_stat", c, {{"hero-spend-stat-point", {{"heroId", "borin"}, {"entityId", h}, {"stat", "might"}}}}});
    c.heroEntityId = bagless.id();
    cases.push_back({"a hero without an inventory does not resolve", c, {}});
    // This unit has an inventory, so only its owner, player 2, can be the reason it is refused.
    c.heroEntityId = foeHero.id();
    cases.push_back({"an enemy's hero does not resolve", c, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.events.clear();
    w.commands.executeCommand(c.command);
    // Compares the whole list, so a missing, additional or reordered event fails the case, as does
    // a payload with one key too many. The order of keys inside a payload does not matter.
    EXPECT_EQ(w.events, c.expected);
  }
}

}  // namespace
}  // namespace korvath::sim
