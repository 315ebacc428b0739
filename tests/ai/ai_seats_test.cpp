// The set-up page's computer seats become computer players: a configuration written as the
// skirmish set-up writes it (seats with kind, race, team and, for computers, a difficulty; watch
// mode's "aiVsAiConfig") makes one computer player per computer seat at that seat's difficulty,
// and every one of them thinks and sends its workers out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ai/ai_brain.h"
#include "ai/ai_system.h"
#include "map_file.h"
#include "sim/core/components.h"
#include "sim/match/game.h"

namespace korvath::tools {
namespace {

TEST(ComputerSeats, TheSetUpsSeatsAndDifficultiesBecomeComputerPlayersThatThink) {
  std::string map, error;
  ASSERT_TRUE(readMapFile(std::string(KORVATH_CLASSIC_MAPS) + "/four_rivers.json", map, error)) << error;
  struct Case {
    const char* name;
    const char* config;  // the set-up's configuration without its map
    std::vector<std::pair<int, std::string>> computers;  // player id, difficulty
    const char* mode;
  };
  const std::vector<Case> cases = {
      {"skirmish: you, a hard and an easy computer, a closed seat",
       R"({"mapSeed": 5, "slots": [
            {"playerId": 0, "kind": "human", "race": "dwarf", "teamId": 0},
            {"playerId": 1, "kind": "ai", "race": "random", "teamId": 1, "difficulty": "hard"},
            {"playerId": 2, "kind": "ai", "race": "goblin", "teamId": 2, "difficulty": "easy"},
            {"playerId": 3, "kind": "none", "race": "random", "teamId": 3}],
          "mapSettings": {"startingResources": "medium"}})",
       {{1, "hard"}, {2, "easy"}},
       "SKIRMISH"},
      {"watch mode: four computers of three difficulties",
       R"({"mapSeed": 9, "slots": [
            {"playerId": 0, "kind": "ai", "race": "human", "teamId": 0, "difficulty": "medium"},
            {"playerId": 1, "kind": "ai", "race": "undead", "teamId": 1, "difficulty": "hard"},
            {"playerId": 2, "kind": "ai", "race": "wood_elf", "teamId": 2, "difficulty": "easy"},
            {"playerId": 3, "kind": "ai", "race": "ratmen", "teamId": 3, "difficulty": "hard"}],
          "mapSettings": {"startingResources": "medium"}, "aiVsAiConfig": {}})",
       {{0, "medium"}, {1, "hard"}, {2, "easy"}, {3, "hard"}},
       "AI_VS_AI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json config = nlohmann::json::parse(c.config);
    config["customMapData"] = map;
    sim::Game game(sim::parseMatchConfig(config));
    game.init();
    EXPECT_EQ(game.mode(), c.mode);
    std::vector<std::pair<int, std::string>> made;
    for (const ai::ComputerOpponent* o : game.computerOpponents())
      made.emplace_back(o->getPlayerId(), std::string(o->getDifficulty()));
    EXPECT_EQ(made, c.computers);
    for (int i = 0; i < 400; ++i) game.update(0.05);
    for (ai::ComputerOpponent* o : game.computerOpponents()) {
      auto* system = dynamic_cast<ai::AISystem*>(o);
      ASSERT_NE(system, nullptr);
      auto* brain = dynamic_cast<ai::AIBrain*>(&system->getBrain());
      ASSERT_NE(brain, nullptr);
      EXPECT_GE(brain->thinks().value, 400 / system->config().thinkInterval - 1) << "player " << o->getPlayerId();
      int working = 0;
      for (const sim::Entity* e : game.world().cached<sim::Gatherer>())
        if (e->get<sim::Owner>()->playerId == o->getPlayerId() &&
            (e->get<sim::Gatherer>()->state != "idle" || (e->has<sim::Builder>() && e->get<sim::Builder>()->currentBuildTarget)))
          ++working;  // gathering or raising a building
      EXPECT_GT(working, 0) << "player " << o->getPlayerId();
    }
  }
}

}  // namespace
}  // namespace korvath::tools
