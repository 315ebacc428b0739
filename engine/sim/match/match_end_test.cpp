// How a match ends: eliminations in player order, "game-over" when one team is left, surrenders,
// the stalemate detector of a watched match; and how it begins: seeds, seats and start positions.
#include <gtest/gtest.h>

#include <set>

#include "sim/core/components.h"
#include "sim/core/state_hash.h"
#include "ai/ai_system.h"
#include "sim/match/game.h"

namespace korvath::sim {
namespace {

std::string meadow(std::vector<TilePoint> spawns, int side = 64) {
  TileMap map(side, side);
  return serializeMap(map, Json::object(), MapContent{}, spawns, MapExtras{});
}

using Payload = nlohmann::json;

struct Seen {
  std::vector<std::pair<std::string, Payload>> events;
  void watch(Game& game) {
    game.context().setEventObserver([this](std::string_view name, const Payload& p) {
      if (name == "player-eliminated" || name == "game-over") events.emplace_back(std::string(name), p);
    });
  }
};

// Seats on teams as given (seat 0 the user, the others computer players), an empty map.
MatchConfig emptyMatch(const std::vector<int>& teams) {
  MatchConfig c;
  c.customMapData = meadow({{10, 10}, {53, 53}, {53, 10}, {10, 53}});
  for (int i = 0; i < static_cast<int>(teams.size()); ++i)
    c.slots.push_back({i, i == 0 ? "human" : "ai", "dwarf", teams[static_cast<std::size_t>(i)], {}});
  c.startContent = false;
  c.mapSeed = 5;
  return c;
}

void kill(Game& game, EntityId id) {
  game.world().getEntity(id)->get<Health>()->current = 0;
  game.update(0.05);
}

TEST(MatchEndTest, TheLastEnemyBuildingFallingEliminatesItsOwnerAndThenEndsTheMatch) {
  // Seat 0 against seats 1 and 2 together.
  Game game(emptyMatch({0, 1, 1}));
  game.init();
  ASSERT_TRUE(game.spawnBuilding("dwarf_town_hall", 8, 8, 0, true));
  const auto farm1 = game.spawnBuilding("dwarf_farm", 40, 40, 1, true);
  const auto farm2 = game.spawnBuilding("dwarf_farm", 50, 8, 2, true);
  Seen seen;
  seen.watch(game);

  kill(game, *farm1);
  EXPECT_EQ(seen.events, (std::vector<std::pair<std::string, Payload>>{
                             {"player-eliminated", {{"playerId", 1}, {"teamId", 1}, {"isLocalPlayer", false}}}}));
  EXPECT_EQ(game.state(), "PLAYING") << "seat 2 still stands for team 1";

  kill(game, *farm2);
  ASSERT_EQ(seen.events.size(), 3u);
  EXPECT_EQ(seen.events[1], (std::pair<std::string, Payload>{"player-eliminated",
                                                          {{"playerId", 2}, {"teamId", 1}, {"isLocalPlayer", false}}}));
  EXPECT_EQ(seen.events[2], (std::pair<std::string, Payload>{"game-over", {{"winner", 0}, {"state", "VICTORY"}}}));
  EXPECT_EQ(game.state(), "VICTORY");
  ASSERT_TRUE(game.result());
  EXPECT_EQ(game.result()->tick, 2);
  EXPECT_EQ(game.statistics().totals(1).buildingsLost, 1);
  EXPECT_EQ(game.statistics().totals(0), PlayerTotals{});

  game.update(0.05);
  EXPECT_EQ(game.tick(), 2) << "a finished match does not tick";
}

TEST(MatchEndTest, LosingTheLastHoldingIsADefeatAndTheWinnerIsTheFirstLivingPlayerOfTheLastTeam) {
  Game game(emptyMatch({0, 1, 1}));
  game.init();
  const auto hall = game.spawnBuilding("dwarf_town_hall", 8, 8, 0, true);
  ASSERT_TRUE(game.spawnUnit("dwarf_ironguard", 40, 40, 2));
  ASSERT_TRUE(game.spawnUnit("dwarf_miner", 50, 50, 1));
  Seen seen;
  seen.watch(game);
  kill(game, *hall);
  ASSERT_EQ(seen.events.size(), 2u);
  EXPECT_EQ(seen.events[0].second["playerId"], 0);
  EXPECT_EQ(seen.events[0].second["isLocalPlayer"], true);
  EXPECT_EQ(seen.events[1].second, (Payload{{"winner", 1}, {"state", "DEFEAT"}}));
  EXPECT_EQ(game.state(), "DEFEAT");
}

TEST(MatchEndTest, SurrenderComesOnlyFromASeatedPlayerAndWithMoreSeatsGoesThroughTheEndConditions) {
  struct Case {
    const char* name;
    std::vector<int> teams;
    std::vector<int> senders;
    std::vector<std::string> events;
    std::string state;
  };
  const Case cases[] = {
      {"the user concedes a duel", {0, 1}, {0}, {"player-eliminated", "game-over"}, "DEFEAT"},
      {"the opponent concedes a duel", {0, 1}, {1}, {"player-eliminated", "game-over"}, "VICTORY"},
      {"nobody at seat 5 or the creeps' seat", {0, 1}, {5, CREEP_PLAYER_ID}, {}, "PLAYING"},
      {"one of three: the match goes on", {0, 1, 2}, {2}, {"player-eliminated"}, "PLAYING"},
      {"two of three: the last one wins", {0, 1, 2}, {2, 1}, {"player-eliminated", "player-eliminated", "game-over"},
       "VICTORY"},
      {"the user's team mate: the team plays on", {0, 0, 1}, {1}, {"player-eliminated"}, "PLAYING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game(emptyMatch(c.teams));
    game.init();
    for (int i = 0; i < static_cast<int>(c.teams.size()); ++i)
      ASSERT_TRUE(game.spawnBuilding("dwarf_farm", 8 + 12 * i, 8, i, true));
    Seen seen;
    seen.watch(game);
    for (int sender : c.senders) game.surrender(sender);
    std::vector<std::string> names;
    for (const auto& [name, payload] : seen.events) names.push_back(name);
    EXPECT_EQ(names, c.events);
    EXPECT_EQ(game.state(), c.state);
    if (c.state != "PLAYING") {
      EXPECT_EQ(seen.events.back().second["state"], c.state);
      EXPECT_EQ(seen.events.back().second["winner"], c.state == "VICTORY" ? 0 : 1);
    }
  }
}

TEST(MatchEndTest, StatisticsCountWhatEachPlayerTrainedBuiltAndLost) {
  Game game(emptyMatch({0, 1}));
  game.init();
  const auto hall = game.spawnBuilding("dwarf_town_hall", 8, 8, 0, true);
  const auto farm = game.spawnBuilding("dwarf_farm", 40, 40, 1, true);
  const auto guard = game.spawnUnit("dwarf_ironguard", 50, 50, 1);
  game.recalculatePopulation();
  Command train;
  train.type = CommandType::TRAIN;
  train.playerId = 0;
  train.buildingEntityId = *hall;
  train.unitTypeId = "dwarf_miner";
  game.commandSystem().issueCommandAs(train);
  for (int i = 0; i < 2000 && game.statistics().totals(0).unitsTrained == 0; ++i) game.update(0.05);
  kill(game, *guard);
  game.getPlayer(0)->addResource("gold", 25);
  PlayerTotals mine;
  mine.unitsTrained = 1;
  PlayerTotals theirs;
  theirs.unitsLost = 1;
  EXPECT_EQ(game.statistics().totals(0), mine);
  EXPECT_EQ(game.statistics().totals(1), theirs);
  const Payload rows = game.statistics().toJson(game.players());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["resourcesGathered"]["gold"], 25);
  EXPECT_EQ(rows[2]["id"], CREEP_PLAYER_ID);
  EXPECT_TRUE(farm);
}

// Two computer seats watched on an empty map; each seat's resources as given.
MatchConfig watched(double gold) {
  MatchConfig c = emptyMatch({0, 1});
  c.aiVsAi = WatchConfig{};
  c.aiVsAi->bonusResources = {0, 0, 0, 0};
  for (auto& seat : c.slots) seat.res.gold = gold;
  return c;
}

TEST(MatchEndTest, AWatchedMatchEndsInAStalemateForEachReasonAtItsTime) {
  struct Case {
    const char* name;
    MatchConfig config;
    bool army;
    bool keepBusy;
    std::int64_t tick;
    std::string reason;
  };
  MatchConfig limited = watched(500);
  limited.aiVsAi->stalemateTimeoutTicks = 900;
  // Each soldier of the armies below stands in a cell of rock of its own, so that the computer
  // players' orders move nobody.
  MatchConfig caged = watched(500);
  {
    TileMap map(64, 64);
    const auto cage = [&map](int x, int y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx != 0 || dy != 0) map.setTile(x + dx, y + dy, Terrain::ROCK);
    };
    for (int i = 0; i < 3; ++i) {
      cage(4 + 2 * i, 4);
      cage(55 + 2 * i, 58);
    }
    caged.customMapData = serializeMap(map, Json::object(), MapContent{}, {{10, 10}, {53, 53}, {53, 10}, {10, 53}}, MapExtras{});
  }
  const Case cases[] = {
      {"the time limit", limited, false, false, 900, "Absolute game time limit reached"},
      {"nothing happens", watched(500), false, false, 12000, "No combat or production activity for 600 seconds"},
      // A build order 10 ticks before the activity timeout is stamped at its check; the hall it
      // raises takes the seat's last resources, so nothing happens for 600 seconds after that.
      {"a build order, then nothing", watched(500), false, false, 12600 + 12000,
       "No combat or production activity for 600 seconds"},
      // From tick 12000 a snapshot every 600 ticks; 13 of them without movement.
      {"armies stand still", caged, true, true, 19200, "Military units stationary for 360 seconds"},
      // Checked first at tick 600, deadlocked from then on.
      {"nobody can pay or work", watched(0), false, true, 1800,
       "Resource deadlock \u2014 all players have no gold, no workers, and no production for 60 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game(c.config);
    game.init();
    // Computer seats are raised to their preset's resource floors when they take their seats;
    // the broke world is broke from its first tick.
    if (c.config.slots[0].res.gold == 0.0) {
      for (Player& p : game.players()) p.resources = ResourceCost{};
    } else {
      // Each computer seat holds a town hall and a worker, so it is not hopeless and never
      // surrenders, and has nothing to spend, so it stands idle: only the detector ends the match.
      for (Player& p : game.players()) p.resources = ResourceCost{};
      ASSERT_TRUE(game.spawnBuilding("dwarf_town_hall", 12, 40, 0, true));
      ASSERT_TRUE(game.spawnBuilding("dwarf_town_hall", 40, 12, 1, true));
      ASSERT_TRUE(game.spawnUnit("dwarf_miner", 12, 46, 0));
      ASSERT_TRUE(game.spawnUnit("dwarf_miner", 46, 12, 1));
    }
    EXPECT_EQ(game.mode(), "AI_VS_AI");
    EXPECT_EQ(game.localPlayerId(), -1);
    if (std::string(c.name) == "a build order, then nothing") {
      const auto miner = game.spawnUnit("dwarf_miner", 20, 20, 0);
      ASSERT_TRUE(miner);
      while (game.tick() < 11990 && !game.result()) game.update(0.05);
      ASSERT_FALSE(game.result());
      Command build;
      build.type = CommandType::BUILD;
      build.playerId = 0;
      build.builderIds = {*miner};
      build.buildingTypeId = "dwarf_town_hall";
      build.gridX = 24;
      build.gridY = 24;
      // The hall's price, and nothing more, less the hall's 400.
      game.getPlayer(0)->resources = ResourceCost{400, 200, 100, 0};
      const double gold = game.getPlayer(0)->resources.gold;
      game.commandSystem().issueCommandAs(build);
      ASSERT_EQ(game.getPlayer(0)->resources.gold, gold - 400) << "the hall was paid for";
    }
    if (c.army)
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(game.spawnUnit("dwarf_ironguard", 4 + 2 * i, 4, 0));
        ASSERT_TRUE(game.spawnUnit("dwarf_ironguard", 55 + 2 * i, 58, 1));
      }
    std::vector<Payload> overs;
    game.context().eventBus().on("game-over", [&](const Payload& p) { overs.push_back(p); });
    while (!game.result() && game.tick() < 30000) {
      if (c.keepBusy && game.tick() % 1000 == 0) game.context().eventBus().emit("request-build", Json::object());
      game.update(0.05);
    }
    ASSERT_TRUE(game.result());
    EXPECT_EQ(game.result()->tick, c.tick);
    ASSERT_EQ(overs.size(), 1u);
    EXPECT_EQ(overs[0], (Payload{{"winner", -1}, {"state", "stalemate"}, {"reason", c.reason}}));
  }
}

TEST(MatchEndTest, AWatchedMatchIsWonByTheLastComputerStanding) {
  MatchConfig c = watched(500);
  Game game(c);
  game.init();
  ASSERT_TRUE(game.spawnBuilding("dwarf_farm", 8, 8, 0, true));
  const auto farm = game.spawnBuilding("dwarf_farm", 40, 40, 1, true);
  // The seat's 500 and the medium computer player's starting bonus of 200.
  EXPECT_EQ(game.getPlayer(0)->resources.gold, 700);
  kill(game, *farm);
  ASSERT_TRUE(game.result());
  EXPECT_EQ(game.result()->winner, 0);
  EXPECT_EQ(game.result()->state, "ai_vs_ai_complete");
  EXPECT_EQ(game.state(), "VICTORY");
}

TEST(MatchEndTest, AHopelessComputerPlayerSurrendersThroughTheMatchAndItsOpponentWins) {
  // Seat 1 (a computer player) holds one soldier, caged in rock, and nothing else: from AI tick
  // 2400 its position is hopeless, and 600 ticks later it surrenders.
  TileMap map(64, 64);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) map.setTile(40 + dx, 40 + dy, Terrain::ROCK);
  MatchConfig c = emptyMatch({0, 1});
  c.customMapData = serializeMap(map, Json::object(), MapContent{}, {{10, 10}, {53, 53}}, MapExtras{});
  Game game(c);
  game.init();
  ASSERT_TRUE(game.spawnBuilding("dwarf_town_hall", 8, 8, 0, true));
  ASSERT_TRUE(game.spawnUnit("dwarf_ironguard", 40, 40, 1));
  Seen seen;
  seen.watch(game);
  auto* system = dynamic_cast<ai::AISystem*>(game.computerOpponents().at(0));
  ASSERT_NE(system, nullptr);
  while (!game.result() && game.tick() < 4000) {
    EXPECT_TRUE(system->aiTick() < ai::AITicks(3000)) << "still playing at AI tick " << system->aiTick().value;
    game.update(0.05);
  }
  ASSERT_TRUE(game.result());
  EXPECT_EQ(system->aiTick(), ai::AITicks(3000));
  EXPECT_EQ(game.result()->winner, 0);
  EXPECT_EQ(game.result()->surrendered, 1);
  EXPECT_EQ(game.state(), "VICTORY");
  EXPECT_EQ(seen.events, (std::vector<std::pair<std::string, Payload>>{
                             {"player-eliminated", {{"playerId", 1}, {"teamId", 1}, {"isLocalPlayer", false}}},
                             {"game-over", {{"winner", 0}, {"state", "VICTORY"}}}}));
}

// Seats whose races are all drawn.
MatchConfig randomRaces(std::optional<double> seed) {
  MatchConfig c;
  c.customMapData = meadow({{10, 10}, {53, 53}, {53, 10}, {10, 53}});
  for (int i = 0; i < 4; ++i) c.slots.push_back({i, i == 0 ? "human" : "ai", "random", std::nullopt, {}});
  c.mapSeed = seed;
  c.startContent = false;
  return c;
}

std::string racesOf(const std::vector<Player>& players) {
  std::string out;
  for (const Player& p : players) out += p.race + " ";
  return out;
}

TEST(MatchSeedTest, TheSeedChosenAtSetUpDrawsTheRandomRacesAndStaysInTheConfiguration) {
  std::set<std::string> draws;
  for (double seed : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
    Game a(randomRaces(seed)), b(randomRaces(seed));
    a.init();
    b.init();
    EXPECT_EQ(racesOf(a.players()), racesOf(b.players()));
    EXPECT_EQ(a.config().mapSeed, seed);
    draws.insert(racesOf(a.players()));
  }
  EXPECT_GT(draws.size(), 3u) << "different seeds, different races";
  // A configuration without a seed keeps the one the match used, so it can be built again.
  Game unseeded(randomRaces(std::nullopt));
  unseeded.init();
  ASSERT_TRUE(unseeded.config().mapSeed);
  Game again(unseeded.config());
  again.init();
  EXPECT_EQ(racesOf(again.players()), racesOf(unseeded.players()));
}

TEST(MatchSeedTest, PeersDrawRandomRacesOnlyAfterSeedingFromTheMapSeed) {
  const LoadedMap map = deserializeMap(meadow({{10, 10}, {53, 53}}));
  std::set<std::string> draws;
  for (double before : {1.0, 77.0, 4242.0}) {
    // Whatever the generator held, and whatever the single-player part of the configuration asked.
    MatchConfig c = randomRaces(before);
    c.multiplayer = MultiplayerConfig{};
    c.multiplayer->mapSeed = 31;
    c.multiplayer->localPlayerId = 1;
    GameRandom random(before);
    random.next();
    const AssembledPlayers got = assemblePlayers(c, map, c.customMapData, random);
    ASSERT_EQ(got.players.size(), 2u) << "the multiplayer seats, not the configuration's";
    EXPECT_EQ(got.localPlayerId, 1);
    draws.insert(racesOf(got.players));
  }
  EXPECT_EQ(draws.size(), 1u);
}

TEST(MatchSetUpTest, StartingResourcesComeFromThePresetThenTheSeat) {
  struct Case {
    std::string preset;
    SeatResources seat;
    ResourceCost expected;
    std::string kind = "human";
  };
  const Case cases[] = {
      {"medium", {}, {400, 200, 100, 0}},
      {"low", {}, {200, 100, 50, 0}},
      {"high", {}, {800, 400, 200, 0}},
      {"high", {.gold = 5, .oil = 7}, {5, 400, 200, 7}},
      // A computer seat (medium) then adds its starting bonus (200 gold, 100 lumber) and is raised
      // to its floors (600 gold, 400 lumber, 150 stone).
      {"high", {.gold = 5, .oil = 7}, {600, 500, 200, 7}, "ai"},
      {"low", {}, {600, 400, 150, 0}, "ai"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset + " " + c.kind);
    MatchConfig config = emptyMatch({0, 1});
    config.startingResources = c.preset;
    config.slots[1].kind = c.kind;
    config.slots[1].res = c.seat;
    Game game(config);
    game.init();
    EXPECT_EQ(game.getPlayer(1)->resources, c.expected);
  }
  EXPECT_EQ(parseMatchConfig(Json::parse(R"({"mapSettings": {"startingResources": "low"}})")).startingResources, "low");
  EXPECT_THROW(parseMatchConfig(Json::parse(R"({"mapSettings": {"startingResources": "lots"}})")), MatchStartError);
  EXPECT_THROW(parseMatchConfig(Json::parse(R"({"slots": [{"playerId": 0, "difficulty": "brutal"}]})")), MatchStartError);
}

TEST(MatchSetUpTest, TwoVersusTwoOnAHalfTurnMapPutsTeamMatesOnNeighbouringStartsFirstFoundOnATie) {
  // The corners of a 100 x 100 board: a half-turn pairs 0 with 1 and 2 with 3. Team mates never
  // take a mirrored pair; the two edges left are equally short, and the first found wins.
  MatchConfig c;
  c.customMapData = meadow({{10, 10}, {89, 89}, {89, 10}, {10, 89}}, 100);
  c.slots = {{0, "human", "dwarf", 0, {}}, {1, "ai", "goblin", 0, {}}, {2, "ai", "human", 1, {}}, {3, "ai", "undead", 1, {}}};
  Game game(c);
  game.init();
  const std::vector<TilePoint> expected = {{10, 10}, {89, 10}, {89, 89}, {10, 89}};
  for (int id = 0; id < 4; ++id) EXPECT_EQ(game.startPositionForPlayer(id), expected[static_cast<std::size_t>(id)]) << id;
}

TEST(MatchSetUpTest, AMatchRunTwiceFromOneSeedIsTheSameMatch) {
  auto run = [] {
    MatchConfig c;
    c.customMapData = meadow({{12, 12}, {51, 51}});
    c.slots = {{0, "human", "random", std::nullopt, {}}, {1, "ai", "random", std::nullopt, {}}};
    c.mapSeed = 99;
    Game game(c);
    game.init();
    for (int i = 0; i < 400; ++i) game.update(0.05);
    return worldStateHash(game.world(), game.players());
  };
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace korvath::sim
