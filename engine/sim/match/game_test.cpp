/*
 * Builds whole matches from small maps serialized in memory and checks what init assembles, what
 * it refuses and what the first ticks do. The helpers make the map text and a MatchConfig; a test
 * then constructs a Game, calls init, advances it with update(0.05) where time matters, and reads
 * the result back through the accessors. The system order is checked twice through printedOrder,
 * once for a real match and once for a bare World filled from SYSTEM_ORDER. Unit definitions read
 * through rules::getUnitDef are shared between matches, so a map's overrides last until the next
 * init clears them.
 */
#include "sim/match/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/match/start_positions.h"
#include "sim/match/system_order.h"
#include "sim/nav/flow_field.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/movement/movement_path.h"

namespace korvath::sim {
namespace {

// A 64 x 64 meadow with starts in its four corners.
std::string fourCornerMap(int starts = 4) {
  TileMap map(64, 64);
  const std::vector<TilePoint> all = {{12, 12}, {51, 51}, {51, 12}, {12, 51}};
  // Takes the first `starts` corners, so the argument must be from 0 to 4. With 3, the start at
  // (12, 51) is left out and a four-seat match lacks one.
  std::vector<TilePoint> spawns(all.begin(), all.begin() + starts);
  return serializeMap(map, Json::object(), MapContent{}, spawns, MapExtras{});
}

// Seat 3 asks for a "random" race, which is drawn from the seed 7. The seats name no team and no
// resource amounts. The fixed order of races matters to tests that rely on seat 2 being undead.
MatchConfig fourSeats(std::string map) {
  MatchConfig c;
  c.customMapData = std::move(map);
  const char* races[] = {"dwarf", "goblin", "undead", "random"};
  for (int i = 0; i < 4; ++i) c.slots.push_back({i, i == 0 ? "human" : "ai", races[i], std::nullopt, {}});
  c.mapSeed = 7;
  return c;
}

TEST(GameTest, FourSeatsGetTheirBasesAndTheMatchRuns) {
  Game game(fourSeats(fourCornerMap()));
  game.init();
  EXPECT_EQ(game.state(), "PLAYING");
  EXPECT_EQ(game.localPlayerId(), 0);
  // Four seats plus the creep player, who comes last and is not among the competing players.
  ASSERT_EQ(game.players().size(), 5u);
  EXPECT_EQ(game.players().back().id, CREEP_PLAYER_ID);
  ASSERT_EQ(game.competingPlayers().size(), 4u);

  int halls = 0;
  for (Entity* e : game.world().getEntitiesWith({ComponentType::Building})) {
    const int owner = e->get<Owner>()->playerId;
    const auto start = game.startPositionForPlayer(owner);
    ASSERT_TRUE(start);
    // The building's grid position is its corner and not the start tile: for the start at x = 12
    // the hall is at x = 10.
    EXPECT_EQ(e->get<Position>()->gridX, start->x - 2);
    EXPECT_EQ(e->get<Building>()->buildingType, game.getPlayer(owner)->race + "_town_hall");
    ++halls;
  }
  EXPECT_EQ(halls, 4);
  // Twenty entities in all. Less the four halls, that leaves sixteen, or four per seat, which
  // agrees with the population of 4 checked for player 0.
  EXPECT_EQ(game.world().entityCount(), 4u * 5u);
  EXPECT_EQ(game.getPlayer(0)->population, 4);

  // Encodings made during init are taken out of the count, so the check below is about ticks
  // alone: 30 updates must add exactly 30 encodings.
  const std::int64_t before = game.snapshots().encodings();
  for (int i = 0; i < 30; ++i) game.update(0.05);
  EXPECT_EQ(game.tick(), 30);
  EXPECT_EQ(game.snapshots().encodings(), before + 30);
  EXPECT_TRUE(game.fog().isVisible(12, 12)) << "the local player sees its base";
  EXPECT_FALSE(game.fog().isExplored(51, 51)) << "and not the far corner";
  EXPECT_GT(game.corruption().activeCount(), 0u) << "the undead hall corrupts the ground around it";
}

TEST(GameTest, SameConfigurationSameMatch) {
  // Each call builds and discards a full match and returns its players with their races, then each
  // entity's id and tile. The ids make the creation order part of the comparison, and seat 3's
  // drawn race makes the random draw part of it. Every entity must have a Position here.
  auto layout = [] {
    Game game(fourSeats(fourCornerMap()));
    game.init();
    std::vector<std::string> out;
    for (const Player& p : game.players()) out.push_back(std::to_string(p.id) + p.race);
    for (Entity* e : game.world().getAllEntities())
      out.push_back(std::to_string(e->id()) + ":" + std::to_string(e->get<Position>()->gridX) + "," +
                    std::to_string(e->get<Position>()->gridY));
    return out;
  };
  EXPECT_EQ(layout(), layout());
}

// Each case pairs a configuration with the exact text the player gets. The texts also pin down
// which check comes first when a configuration breaks more than one rule.
TEST(GameTest, StartFailuresNameTheProblemAndBuildNothing) {
  struct Case {
    const char* name;
    MatchConfig config;
    std::string message;
  };
  // Left entirely at its defaults: no map text and no map type, which gives the "no map was given"
  // message. Naming a map type, as `generated` does below, gives a different one.
  MatchConfig noMap;
  MatchConfig badMap;
  badMap.customMapData = "{\"v\": 2}";
  // Seat lists built in code are held to the same rules as configuration records.
  MatchConfig nineSeats = fourSeats(fourCornerMap());
  // Adds ids 4 to 8, so the ninth seat also takes the creep player's id. The expected message
  // speaks of the number of seats, so the count must be checked before the ids.
  for (int i = 4; i < 9; ++i) nineSeats.slots.push_back({i, "ai", "dwarf", std::nullopt, {}});
  MatchConfig creepSeat = fourSeats(fourCornerMap());
  // The "seat 1" in the message is the position in this list counted from 0, not the player id,
  // which is 8.
  creepSeat.slots = {{0, "human", "dwarf", std::nullopt, {}}, {8, "ai", "dwarf", std::nullopt, {}}};
  MatchConfig repeatedSeat = fourSeats(fourCornerMap());
  repeatedSeat.slots = {{0, "human", "dwarf", std::nullopt, {}}, {0, "ai", "dwarf", std::nullopt, {}}};
  // Modes that come later are refused before anything is built.
  MatchConfig mission = fourSeats(fourCornerMap());
  mission.missionId = "dwarf_01";
  MatchConfig dungeon = fourSeats(fourCornerMap());
  dungeon.dungeon = true;
  MatchConfig unseededPeers = fourSeats(fourCornerMap());
  // Has a multiplayer block but no map seed. The copy below adds the seed and gets the general
  // refusal instead, so the seed is checked before multiplayer matches are turned away.
  unseededPeers.multiplayer = MultiplayerConfig{};
  MatchConfig peers = unseededPeers;
  peers.multiplayer->mapSeed = 12;
  MatchConfig generated;
  generated.mapType = "river";
  std::vector<Case> cases = {
      {"a campaign mission", mission, "Cannot start the match: campaign missions are not available yet."},
      {"a dungeon run", dungeon, "Cannot start the match: dungeon runs are not available yet."},
      {"peers without a map seed", unseededPeers,
       "[Korvath] Refusing to start a multiplayer match without a map seed — every client would generate a "
       "different map. The lobby must supply multiplayerConfig.mapSeed."},
      {"peers", peers, "Cannot start the match: multiplayer matches are not available yet."},
      {"a generated map", generated,
       "Cannot start the match: generated maps (\"river\") are not available yet. Choose a hand-made map."},
      {"three starts for four players", fourSeats(fourCornerMap(3)),
       "Cannot start a 4-player match on this small custom map: the map provides only 3 start positions for 4 "
       "players, so 1 of them would begin with no base. Choose a map with more start positions, or reduce the "
       "number of players."},
      {"no map", noMap, "Cannot start the match: no map was given."},
      {"nine seats", nineSeats,
       "Cannot start the match: it has 9 seats, but at most 8 players can compete (player ids 0-7; 8 is the creep "
       "player)."},
      {"the creep player's id", creepSeat, "Cannot start the match: seat 1 has player id 8, outside 0-7."},
      {"a repeated id", repeatedSeat, "Cannot start the match: seat 1 repeats player id 0."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Game game(c.config);
    try {
      game.init();
      // FAIL leaves the whole test, so a configuration that wrongly starts also ends the remaining
      // cases.
      FAIL() << "started";
    } catch (const MatchStartError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(game.state(), "MENU");
    // Asks Game and not world(), because a refused match has no world to dereference; entityCount
    // answers 0 in that case.
    EXPECT_EQ(game.entityCount(), 0u);
  }
  // Only the exception type is checked here. The text for an unreadable map is left open, which is
  // why this case is not in the table.
  Game broken(badMap);
  EXPECT_THROW(broken.init(), MatchStartError);
}

// The rejected records cover wrong kinds of value, unknown races and seat kinds, repeated or
// out-of-range ids, too many seats, and amounts outside 0 to MAX_SEAT_RESOURCE, such as 1e12
// against the limit of 1e9.
TEST(GameTest, ConfigurationIsCheckedAsOutsideInput) {
  const char* bad[] = {
      R"({"slots": {}})",
      R"({"slots": [{"playerId": 9}]})",
      R"({"slots": [{"playerId": 1}, {"playerId": 1}]})",
      R"({"slots": [{"playerId": 0, "race": "gnome"}]})",
      R"({"slots": [{"playerId": 0, "kind": "robot"}]})",
      R"({"customMapData": 5})",
      R"({"slots": [0,1,2,3,4,5,6,7,8]})",
      R"({"slots": [{"playerId": 0, "res": 5}]})",
      R"({"slots": [{"playerId": 0, "res": {"gold": -1}}]})",
      R"({"slots": [{"playerId": 0, "res": {"oil": "lots"}}]})",
      R"({"slots": [{"playerId": 0, "res": {"stone": 1e12}}]})",
      R"({"startContent": "no"})",
      R"({"biome": 3})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseMatchConfig(nlohmann::json::parse(text)), MatchStartError);
  }
  // The record's "multiplayerConfig" key fills the `multiplayer` field, and the unknown key
  // "extra" is ignored. Both biomes are kept apart by the parser; choosing between them is left to
  // the match.
  const MatchConfig ok = parseMatchConfig(nlohmann::json::parse(
      R"({"customMapData": "x", "startContent": false, "biome": "cave",
          "multiplayerConfig": {"mapSeed": 1, "biome": "deep_cave"},
          "slots": [{"playerId": 2, "kind": "ai", "race": "dwarf", "teamId": 1, "res": {"gold": 50}}], "extra": true})"));
  ASSERT_EQ(ok.slots.size(), 1u);
  EXPECT_EQ(ok.slots[0].playerId, 2);
  EXPECT_EQ(ok.slots[0].teamId, 1);
  EXPECT_EQ(ok.slots[0].res.gold, 50);
  // An amount that is not given stays absent rather than becoming 0, because 0 is a valid amount
  // that replaces the start amount.
  EXPECT_FALSE(ok.slots[0].res.lumber);
  EXPECT_FALSE(ok.startContent);
  EXPECT_EQ(ok.biome, "cave");
  ASSERT_TRUE(ok.multiplayer);
  EXPECT_EQ(ok.multiplayer->biome, "deep_cave");
}

TEST(GameTest, WithoutStartContentTheMatchStartsEmptyAndSeatResourcesApply) {
  // Three seats on a map with two starts: without start content nobody needs one.
  MatchConfig c = fourSeats(fourCornerMap(2));
  // Drops the "random" seat, leaving three seats on a map with two starts. With start content this
  // would be refused.
  c.slots.pop_back();
  c.startContent = false;
  c.slots[1].res.gold = 1234;
  // An explicit 0 must replace the starting oil. The check below expects 0, which an absent value
  // would not give.
  c.slots[1].res.oil = 0;
  Game game(c);
  game.init();
  EXPECT_EQ(game.world().entityCount(), 0u);
  EXPECT_FALSE(game.startPositionForPlayer(0));
  // Seat 1 is a computer seat of the match's difficulty (medium): its starting bonus (200 gold,
  // 100 lumber) comes on top of the seat's amounts, and its floors (400 lumber, 150 stone) apply.
  EXPECT_EQ(game.getPlayer(1)->resources, (ResourceCost{1434, 400, 150, 0}));
  // A human seat without amounts of its own gets the plain starting resources, with neither the
  // bonus nor the floors of a computer seat.
  EXPECT_EQ(game.getPlayer(0)->resources, PLAYER_STARTING_RESOURCES);
  const auto id = game.spawnUnit("dwarf_miner", 5, 5, 0);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 1) << "the first entity of an empty match";
}

TEST(GameTest, TheDecaySpeedIsASettingOfTheMatch) {
  for (const char* text : {R"({"decaySpeedMultiplier": "2"})", R"({"decaySpeedMultiplier": -1})",
                           R"({"decaySpeedMultiplier": 101})", R"({"decaySpeedMultiplier": true})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseMatchConfig(nlohmann::json::parse(text)), MatchStartError);
  }
  EXPECT_EQ(parseMatchConfig(nlohmann::json::parse(R"({"decaySpeedMultiplier": 2.5})")).decaySpeedMultiplier, 2.5);
  EXPECT_EQ(parseMatchConfig(nlohmann::json::object()).decaySpeedMultiplier, 1);
  MatchConfig nan = fourSeats(fourCornerMap());
  // Set in code, so the parser never sees it. init has to check the range itself, and a
  // not-a-number value must not slip through the comparison.
  nan.decaySpeedMultiplier = std::nan("");
  Game refused(nan);
  EXPECT_THROW(refused.init(), MatchStartError);

  // The same fallen hall in two matches that differ only in the setting.
  auto rubbleAfter = [](double speed) {
    MatchConfig config = fourSeats(fourCornerMap());
    config.decaySpeedMultiplier = speed;
    Game game(config);
    game.init();
    // Without further map content the only buildings are the four halls, so the first one listed
    // is a hall. Setting its health to 0 leaves it to the match's ticks to turn it into rubble.
    Entity* hall = game.world().getEntitiesWith({ComponentType::Building})[0];
    hall->get<Health>()->current = 0;
    // One tick goes to the death and ten to decay: the timer must be 10 lower at speed 1 and 20
    // lower at speed 2.
    for (int i = 0; i < 11; ++i) game.update(0.05);
    const auto rubble = game.world().getEntitiesWith({ComponentType::Rubble});
    return rubble.size() == 1 ? std::pair(rubble[0]->get<Rubble>()->maxDecayTimer, rubble[0]->get<Rubble>()->decayTimer)
                              : std::pair(0, -1.0);
  };
  const auto [start1, left1] = rubbleAfter(1);
  const auto [start2, left2] = rubbleAfter(2);
  // Also catches the pair (0, -1) that rubbleAfter returns when there is not exactly one rubble
  // entity, and stops before the comparisons below lose their meaning.
  ASSERT_GE(start1, 600);
  // The setting changes how fast the timer runs down, not the value it starts from.
  EXPECT_EQ(start1, start2);
  EXPECT_EQ(left1, start1 - 10);
  EXPECT_EQ(left2, start2 - 20);
}

// "name@priority", one per registered system, in tick order.
std::vector<std::string> printedOrder(const World& world) {
  std::vector<std::string> out;
  for (const auto& s : world.systems()) {
    std::ostringstream row;
    // The stream prints a double with six significant digits, so a priority such as 8 + 0.3 reads
    // "8.3" whatever its last bits are. The expected rows are printed the same way.
    row << s->timingName << '@' << s->priority;
    out.push_back(row.str());
  }
  return out;
}

TEST(GameTest, TheRegisteredOrderIsTheTablesBuiltRows) {
  Game game(fourSeats(fourCornerMap()));
  game.init();
  std::vector<std::string> expected;
  for (const SystemSlot& slot : SYSTEM_ORDER) {
    // Rows not marked as built are left out of the expectation, so marking a row as built without
    // registering its system, or the reverse, fails this test.
    if (!slot.built) continue;
    if (slot.name == "AISystem") {
      // One per computer seat (players 1 to 3), in ascending player id.
      for (int id = 1; id <= 3; ++id) {
        std::ostringstream row;
        row << slot.name << (id > 1 ? "#" + std::to_string(id) : std::string()) << '@' << computerOpponentPriority(id);
        expected.push_back(row.str());
      }
      continue;
    }
    std::ostringstream row;
    row << slot.name << '@' << slot.priority;
    expected.push_back(row.str());
  }
  EXPECT_EQ(printedOrder(game.world()), expected);
  EXPECT_EQ(game.computerOpponents().size(), 3u);
  // The expected list comes from the table itself, so the comparison alone would still pass if
  // rows were dropped from both sides. This lower bound prevents that.
  EXPECT_GE(expected.size(), 23u);
  // The table itself ascends, and every name in it is unique.
  for (std::size_t i = 1; i < SYSTEM_ORDER.size(); ++i) {
    // Equal priorities are allowed, since ties are settled by the order of registration. Names
    // must differ because rows are looked up by name.
    EXPECT_LE(SYSTEM_ORDER[i - 1].priority, SYSTEM_ORDER[i].priority) << SYSTEM_ORDER[i].name;
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(SYSTEM_ORDER[i].name, SYSTEM_ORDER[j].name);
  }
}

// A system that does nothing but carry a name, so a table row can be registered without its real
// system. className returns a view of the object's own string, which stays valid as long as the
// system does.
struct NamedSystem : System {
  explicit NamedSystem(std::string n) : name(std::move(n)) {}
  void update(double) override {}
  std::string_view className() const override { return name; }
  std::string name;
};

TEST(SystemOrderTest, EqualPrioritiesKeepTheTableOrderAndComputerOpponentsTakeTheirSeatsPriority) {
  // Every row of the table, built or not, registered as the match registers its rows: in table
  // order, the computer-opponent row once per computer seat in ascending player id.
  MatchContext ctx;
  World world(ctx);
  // Chosen around the critters' priority of 8.5: seat 3 comes before it at 8.3, seat 5 ties with
  // it, and seat 7 follows at 8.7.
  const std::vector<int> computerSeats = {0, 3, 5, 7};
  for (const SystemSlot& slot : SYSTEM_ORDER) {
    if (slot.name != "AISystem") {
      world.emplaceSystem<NamedSystem>(slot.priority, std::string(slot.name));
      continue;
    }
    for (int id : computerSeats)
      world.emplaceSystem<NamedSystem>(computerOpponentPriority(id), "AISystem" + std::to_string(id));
  }
  const std::vector<std::string> order = printedOrder(world);
  // Returns n rows beginning at `from`, or an empty list when that row is missing, so a lost row
  // shows as a failed comparison. The range end is not checked: at least n rows must follow from
  // the match.
  auto slice = [&](const std::string& from, std::size_t n) {
    const auto it = std::find(order.begin(), order.end(), from);
    return it == order.end() ? std::vector<std::string>{} : std::vector<std::string>(it, it + static_cast<long>(n));
  };
  // The three pairs of equal priority run in table order.
  EXPECT_EQ(slice("CampaignBuildingEffectSystem@5.25", 2),
            (std::vector<std::string>{"CampaignBuildingEffectSystem@5.25", "MercenarySystem@5.25"}));
  EXPECT_EQ(slice("BossAbilitySystem@5.45", 2), (std::vector<std::string>{"BossAbilitySystem@5.45", "ItemSystem@5.45"}));
  EXPECT_EQ(slice("ElementalStatusSystem@6.9", 2), (std::vector<std::string>{"ElementalStatusSystem@6.9", "DoorSystem@6.9"}));
  // Computer opponents at 8 + 0.1 x player id: seat 5 ties with the critters and runs first, seat 7
  // runs after them.
  EXPECT_EQ(slice("UnitRankSystem@7.6", 7),
            (std::vector<std::string>{"UnitRankSystem@7.6", "AISystem0@8", "AISystem3@8.3", "AISystem5@8.5",
                                      "CritterSystem@8.5", "AISystem7@8.7", "SelectionSystem@9"}));
  // Compared exactly, because the tie depends on it. A value slightly off 8.5 would let the
  // priority decide and not the order of registration.
  EXPECT_EQ(computerOpponentPriority(5), systemPriority("CritterSystem"));
  // The single computer-opponent row is replaced by one row per seat, here four, so the world
  // holds three systems more than the table has rows.
  EXPECT_EQ(order.size(), SYSTEM_ORDER.size() - 1 + computerSeats.size());
}

TEST(GameTest, NavigationCachesFollowTerrainAndDeaths) {
  Game game(fourSeats(fourCornerMap()));
  game.init();
  NavWorld& nw = game.navWorld();
  NavGrid& nav = game.navGrid();
  // The two tiles lie on either side of x = 30, where the wall goes up later. Asking now also
  // makes sure that an answer from before the wall exists, which the later query must not repeat.
  EXPECT_TRUE(canPossiblyReach(nw, nav, MoveType::LAND, 20, 30, 40, 30));
  const auto field = groupFlowField(nw, nav, {{40, 30}}, {{20, 30}}, MoveType::LAND, 1, 1, 0);
  ASSERT_TRUE(field);
  // A wall of rock across the meadow, laid through the tile map as any terrain change is.
  for (int y = 0; y < 64; ++y) game.tileMap().setTile(30, y, Terrain::ROCK);
  game.update(0.05);
  // The wall fills column 30 over all 64 rows, so no gap is left to walk through. One tick after
  // the change, the grid and the reachability answer must both have followed it.
  EXPECT_FALSE(canPossiblyReach(nw, nav, MoveType::LAND, 20, 30, 40, 30));
  const auto rebuilt = groupFlowField(nw, nav, {{40, 30}}, {{20, 30}}, MoveType::LAND, 1, 1, 0);
  ASSERT_TRUE(rebuilt);
  // `field` still holds the earlier result, so a different pointer means that a new field was
  // built and not that memory was reused.
  EXPECT_NE(rebuilt.get(), field.get()) << "the field built before the wall is stale";
  // The goal at (40, 30) is cut off from (20, 30). A field is still returned for it, and the
  // missing connection shows in isReachable.
  EXPECT_FALSE(rebuilt->isReachable(20, 30));

  // Unit 101 claims a place against target 102. The event below names only the target, so the
  // claim must be released through the target's death and not through that of its holder.
  game.approachPlanner().claim(101, 102, 5, 5);
  game.context().eventBus().emit("entity-died", {{"entityId", 102}});
  EXPECT_FALSE(game.approachPlanner().claimOf(101));
}

TEST(GameTest, AUnitGivenAPathWalksItInTheMatch) {
  Game game(fourSeats(fourCornerMap()));
  game.init();
  const auto id = game.spawnUnit("dwarf_ironguard", 30, 30, 0);
  ASSERT_TRUE(id);
  Entity* u = game.world().getEntity(*id);
  // Occupancy is read only after a tick has run for the newly spawned unit.
  game.update(0.05);
  EXPECT_EQ(game.groundOccupancy().getOccupant(30, 30), static_cast<std::uint32_t>(*id));
  // The query comes from the unit itself, so the search follows that unit's own movement rules.
  // The target is six tiles to the east in the same row.
  const auto path = game.navWorld().astar.findPath(game.navGrid(), 30, 30, 36, 30, unitPathQuery(game.simContext(), *u));
  ASSERT_TRUE(path);
  setMovementPath(*u->get<Movement>(), *path);
  // Stops as soon as the unit no longer moves. The limit of 200 ticks keeps a stuck unit from
  // hanging the test, and the position check below then fails.
  for (int i = 0; i < 200 && u->get<Movement>()->state == "moving"; ++i) game.update(0.05);
  EXPECT_EQ(u->get<Position>()->gridX, 36);
  EXPECT_EQ(game.groundOccupancy().getOccupant(36, 30), static_cast<std::uint32_t>(*id));
  // An occupant of 0 means a free tile. The unit must release the tile it left, or it would go on
  // blocking others there.
  EXPECT_EQ(game.groundOccupancy().getOccupant(30, 30), 0u);
}

TEST(StartPositionsTest, TeamMatesAvoidMirrorStartsAndStandClose) {
  // Four starts symmetric under a half-turn of a 100 x 100 board: 0 <-> 1, 2 <-> 3.
  const std::vector<TilePoint> starts = {{10, 10}, {89, 89}, {10, 60}, {89, 39}};
  // A half-turn of a 100-tile board takes (x, y) to (99 - x, 99 - y), so (10, 60) goes to (89,
  // 39). Entry i of the result is the index of the start opposite start i.
  const auto pairing = symmetricStartPairing(starts, 100, 100);
  ASSERT_TRUE(pairing);
  EXPECT_EQ(*pairing, (std::vector<int>{1, 0, 3, 2}));

  // Each member is a player id followed by a team id, and the starts come back in member order.
  // From (10, 10) the distance to (10, 60) is 50 tiles and to (89, 39) about 84, so the nearer one
  // wins; (89, 89) is ruled out as the mirror.
  const std::vector<TeamMember> twoVersusTwo = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
  const auto got = assignStartsToTeams(twoVersusTwo, starts, 100, 100);
  // Team 0 (players 0 and 1) takes starts 0 and 2, the closest pair that is not mirrored.
  EXPECT_EQ(got, (std::vector<TilePoint>{{10, 10}, {10, 60}, {89, 89}, {89, 39}}));

  const std::vector<TeamMember> freeForAll = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(assignStartsToTeams(freeForAll, starts, 100, 100), starts) << "no team of two keeps the map order";
}

}  // namespace
}  // namespace korvath::sim

namespace korvath::sim {
namespace {

// Has two starts, so it suits matches of two seats. The buildings and the mercenary camps are
// separate lists in the map's content, which lets a test vary one and keep the other.
std::string mapWithContent(const Json& buildings, const Json& mercCamps) {
  TileMap map(64, 64);
  MapContent content;
  content.buildings = buildings;
  content.mercCamps = mercCamps;
  return serializeMap(map, Json::object(), content, {{12, 12}, {51, 51}}, MapExtras{});
}

TEST(GameTest, RefusedDefinitionOverridesBecomeWarnings) {
  MapExtras extras;
  // The first entry patches an existing unit and is valid. The second derives a new unit from a
  // base that does not exist and must be refused without taking the first one down with it.
  extras.defOverrides = Json::parse(R"({"units": [{"id": "dwarf_miner", "patch": {"hp": 45}},
                                                  {"id": "dwarf_mole", "baseId": "nobody", "patch": {}}]})");
  TileMap map(64, 64);
  MatchConfig config =
      fourSeats(serializeMap(map, Json::object(), MapContent{}, {{12, 12}, {51, 51}, {51, 12}, {12, 51}}, extras));
  Game game(config);
  game.init();
  ASSERT_EQ(game.warnings().size(), 1u);
  const MatchWarning& w = game.warnings()[0];
  EXPECT_EQ(w.severity, "error");
  EXPECT_EQ(w.path, "unit:dwarf_mole.baseId");
  // The index is the position within the "units" list, counted from 0, so it points at the second
  // entry.
  EXPECT_EQ(w.index, 1);
  EXPECT_NE(w.text.find("unknown base id 'nobody'"), std::string::npos) << w.text;
  EXPECT_EQ(rules::getUnitDef("dwarf_miner")->hp, 45) << "the valid entry still installs";
  EXPECT_EQ(rules::getUnitDef("dwarf_mole"), nullptr);

  // Built while the first match still exists. The definitions are shared, so after this init the
  // first match would read the plain values as well, and two matches with different overrides
  // cannot run side by side.
  Game plain(fourSeats(fourCornerMap()));
  plain.init();
  EXPECT_TRUE(plain.warnings().empty());
  EXPECT_EQ(rules::getUnitDef("dwarf_miner")->hp, 30) << "the next match clears the overrides";
}

// A building that belongs to a seat ("p" of 0) means the map supplies the bases, and then nobody
// gets a start base, not even seat 1, which owns nothing here. Neutral buildings ("p" of -1) leave
// the start bases in place.
TEST(GameTest, MapContentDecidesTheStartBases) {
  struct Case {
    const char* name;
    Json buildings;
    int townHalls;
  };
  const Case cases[] = {
      {"a seat-owned building: the map sets up the bases", Json::parse(R"([{"t": "dwarf_barracks", "x": 30, "y": 30, "p": 0}])"), 0},
      {"only neutral buildings: start bases as usual", Json::parse(R"([{"t": "neutral_item_shop", "x": 30, "y": 30, "p": -1}])"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchConfig config;
    // The camp at (40, 10) is the same in both cases, so it must be set up whether or not the
    // start bases are.
    config.customMapData = mapWithContent(c.buildings, Json::parse("[[40, 10]]"));
    config.slots = {{0, "human", "dwarf", std::nullopt, {}}, {1, "ai", "human", std::nullopt, {}}};
    Game game(config);
    game.init();
    int halls = 0;
    // Stays true only if every building with a negative owner id is invulnerable. A single
    // exception turns it false for the rest of the loop.
    bool neutralInvulnerable = true;
    const Mercenary* camp = nullptr;
    for (Entity* e : game.world().getEntitiesWith({ComponentType::Building})) {
      if (e->get<Building>()->buildingType.find("_town_hall") != std::string::npos) ++halls;
      if (e->get<Owner>()->playerId < 0) neutralInvulnerable = neutralInvulnerable && e->has<Invulnerable>();
      if (e->has<Mercenary>()) camp = e->get<Mercenary>();
    }
    EXPECT_EQ(halls, c.townHalls);
    EXPECT_TRUE(neutralInvulnerable);
    // Has to stop the test on failure, because the stock is read through this pointer next.
    ASSERT_NE(camp, nullptr);
    EXPECT_FALSE(camp->stock.empty()) << "the camp offers its hirelings";
    for (const auto& [unit, stock] : camp->stock) {
      EXPECT_GE(stock, MERCENARY_MIN_STOCK) << unit;
      EXPECT_LE(stock, MERCENARY_MAX_STOCK) << unit;
    }
  }
}


// A 16 x 16 meadow with a pond (deep and shallow water, an oil patch) and the given biome.
std::string pondMap(const std::string& biome) {
  TileMap map(16, 16);
  map.setTile(7, 7, Terrain::WATER);
  map.setTile(8, 7, Terrain::SHALLOW_WATER);
  map.setTile(7, 8, Terrain::WATER);
  map.setTile(8, 8, Terrain::OIL);
  // The oil tile and the list of patch centres are separate data, so the centre is added by hand.
  // The biome test relies on both being cleared together.
  map.oilPatchCenters.push_back({8, 8});
  Json meta = Json::object();
  // An empty biome leaves the key out, so the map names none and the match's biome stays empty
  // unless the configuration gives one.
  if (!biome.empty()) meta["biome"] = biome;
  return serializeMap(map, meta, MapContent{}, {{2, 2}, {13, 13}}, MapExtras{});
}

// The rows cover the order of choice and its effects. A configured biome wins over the map's:
// "winter" on a "deep_cave" map gives neither night nor lava. A plain "cave" brings the night but
// keeps its water and oil.
TEST(GameTest, TheBiomeDecidesNightAndDeepCavesTurnWaterToLava) {
  struct Case {
    std::string configured, mapOwn, chosen;
    bool night;
    Terrain water, shallow, oil;
  };
  const Terrain W = Terrain::WATER, S = Terrain::SHALLOW_WATER, O = Terrain::OIL, L = Terrain::LAVA,
                SL = Terrain::SHALLOW_LAVA;
  const Case cases[] = {
      {"", "", "", false, W, S, O},
      {"", "forest", "forest", false, W, S, O},
      {"", "cave", "cave", true, W, S, O},
      {"", "deep_cave", "deep_cave", true, L, SL, L},
      {"deep_cave", "forest", "deep_cave", true, L, SL, L},
      {"winter", "deep_cave", "winter", false, W, S, O},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("configured \"" + c.configured + "\", map \"" + c.mapOwn + "\"");
    MatchConfig config;
    config.customMapData = pondMap(c.mapOwn);
    config.biome = c.configured;
    // The night and the terrain do not depend on start content, so the match is left empty. No
    // seats are configured either; the match falls back to its default players.
    config.startContent = false;
    Game game(std::move(config));
    game.init();
    EXPECT_EQ(game.biome(), c.chosen);
    EXPECT_EQ(game.dayNight().isFullNight(), c.night);
    // The night is checked again after a tick because the day/night clock runs in update. A forced
    // night must hold there and not only right after init.
    game.update(0.05);
    EXPECT_EQ(game.dayNight().isFullNight(), c.night);
    EXPECT_EQ(game.dayNight().getNightFactor(), c.night ? 1.0 : 0.0);

    const TileMap& map = game.tileMap();
    EXPECT_EQ(map.getTile(7, 7), static_cast<int>(c.water));
    EXPECT_EQ(map.getTile(7, 8), static_cast<int>(c.water));
    EXPECT_EQ(map.getTile(8, 7), static_cast<int>(c.shallow));
    EXPECT_EQ(map.getTile(8, 8), static_cast<int>(c.oil));
    // Taken from the expected oil tile, which turns to lava only in the "deep_cave" rows. The
    // checks below then expect the patch list and the oil amount to be gone along with the tile.
    const bool lava = c.oil == L;
    EXPECT_EQ(map.oilPatchCenters.empty(), lava);
    EXPECT_EQ(map.oilAmount(8, 8) > 0, !lava);
    // The navigation grid is built from the converted map: no ship sails on lava.
    EXPECT_EQ(game.navGrid().isWaterWalkable(7, 7), !lava);
  }
}

}  // namespace
}  // namespace korvath::sim
