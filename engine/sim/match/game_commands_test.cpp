// Orders given to a whole match: the command system the match registers, foundations placed by
// the match's own factory, and a surrender that the match turns into an elimination.
#include <gtest/gtest.h>

#include "sim/core/components.h"
#include "sim/match/game.h"
#include "sim/match/system_order.h"

namespace korvath::sim {
namespace {

// Offers four corner starts, so seats() can ask for up to four players. With more seats than
// starts, init would refuse the match.
std::string cornerMap() {
  TileMap map(64, 64);
  return serializeMap(map, Json::object(), MapContent{}, {{12, 12}, {51, 51}, {51, 12}, {12, 51}}, MapExtras{});
}

// The last value of each slot is its team id, so seat i is alone on team i. That matters for the
// surrender test: with one of four seats gone, three teams remain and the match goes on. Seat 0 is
// the human, the others are computer seats.
MatchConfig seats(int n) {
  MatchConfig c;
  c.customMapData = cornerMap();
  for (int i = 0; i < n; ++i) c.slots.push_back({i, i == 0 ? "human" : "ai", i == 0 ? "dwarf" : "goblin", i});
  c.mapSeed = 3;
  return c;
}

// Returns the first Builder entity owned by the player, in the order the world lists them, or null
// when there is none. Owner is read without a null check, so every Builder entity in the match
// must carry one.
Entity* firstWorkerOf(Game& game, int player) {
  for (Entity* e : game.world().getEntitiesWith({ComponentType::Builder}))
    if (e->get<Owner>()->playerId == player) return e;
  return nullptr;
}

TEST(GameCommandsTest, ABuildOrderPlacesTheFoundationExactlyWhereItWasAskedAndPaysForIt) {
  Game game(seats(2));
  game.init();
  EXPECT_EQ(game.commandSystem().className(), "CommandSystem");
  EXPECT_EQ(game.commandSystem().priority, systemPriority("CommandSystem"));
  Entity* worker = firstWorkerOf(game, 0);
  ASSERT_NE(worker, nullptr);
  const double gold = game.getPlayer(0)->resources.gold;
  Command build;
  build.type = CommandType::BUILD;
  build.playerId = 0;
  build.builderIds = {worker->id()};
  build.buildingTypeId = "dwarf_barracks";
  build.gridX = 20;
  build.gridY = 12;
  // No tick runs between this call and the checks below, so the foundation, the payment and the
  // worker's assignment must all be done when it returns.
  game.commandSystem().issueCommandAs(build);

  Entity* foundation = nullptr;
  for (Entity* e : game.world().getEntitiesWith({ComponentType::Building}))
    if (e->get<Building>()->buildingType == "dwarf_barracks") foundation = e;
  ASSERT_NE(foundation, nullptr);
  EXPECT_EQ(foundation->get<Position>()->gridX, 20);
  EXPECT_EQ(foundation->get<Position>()->gridY, 12);
  EXPECT_FALSE(foundation->get<Building>()->isComplete);
  EXPECT_EQ(game.getPlayer(0)->resources.gold, gold - 200);
  EXPECT_EQ(worker->get<Builder>()->currentBuildTarget, foundation->id());
  EXPECT_EQ(worker->get<Movement>()->state, "moving");
}

TEST(GameCommandsTest, SurrenderInAFourSeatMatchEliminatesOnlyTheSurrenderingSeat) {
  Game game(seats(4));
  game.init();
  std::vector<std::pair<std::string, nlohmann::json>> seen;
  // The observer is set after init, so the events of the assembly stay out of the list and only
  // what the surrender causes is recorded.
  game.context().setEventObserver(
      [&](std::string_view name, const nlohmann::json& p) { seen.emplace_back(std::string(name), p); });
  Command surrender;
  surrender.type = CommandType::SURRENDER;
  surrender.playerId = 2;
  game.commandSystem().executeCommand(surrender);
  EXPECT_FALSE(game.getPlayer(2)->isAlive);
  for (int id : {0, 1, 3}) EXPECT_TRUE(game.getPlayer(id)->isAlive) << id;
  std::vector<std::string> names;
  for (const auto& [n, p] : seen) names.push_back(n);
  // The whole list is compared, so the order counts: the request comes first, then the
  // elimination, then the surrender notice. It also shows that no "game-over" was emitted.
  EXPECT_EQ(names,
            (std::vector<std::string>{"request-eliminate-player", "player-eliminated", "mp-player-surrendered"}));
  // Team 2 equals the seat id because seats() puts each seat on its own team.
  EXPECT_EQ(seen[1].second, (nlohmann::json{{"playerId", 2}, {"teamId", 2}, {"isLocalPlayer", false}}));

  // A second surrender of the same seat, which has left the match, is not even asked for.
  seen.clear();
  game.commandSystem().executeCommand(surrender);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(game.state(), "PLAYING");
}

}  // namespace
}  // namespace korvath::sim
