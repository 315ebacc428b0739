// Heroes in a whole match: a hard computer player raises its race's hero building once its town
// hall allows it and trains a hero there, well within 25 minutes of play.
#include <gtest/gtest.h>

#include <string>

#include "ai_match.h"
#include "map_file.h"
#include "rules/races.h"

namespace korvath::tools {
namespace {

TEST(AIHeroesInAMatch, AHardPlayerRaisesItsHeroBuildingAndTrainsAHero) {
  AiMatchSetup setup;
  std::string error;
  ASSERT_TRUE(readMapFile(std::string(KORVATH_CLASSIC_MAPS) + "/greenfold.json", setup.mapText, error)) << error;
  ASSERT_TRUE(parseSeats("goblin,goblin", "hard", "ai", setup.seats, error)) << error;
  setup.seed = 3;
  setup.watch = true;
  const std::string altar(rules::getRaceBuilding("goblin", "heroBuilding"));
  long raisedAt = -1, heroAt = -1;
  int raisedBy = -1, heroFor = -1;
  AiMatch match(setup, [&](const sim::Json& line) {
    if (raisedAt < 0 && line["event"] == "ai-command-build" && line["payload"]["buildingTypeId"] == altar) {
      raisedAt = line["tick"].get<long>();
      raisedBy = line["payload"]["playerId"].get<int>();
    }
  });
  match.game().context().eventBus().on("unit-trained", [&](const sim::EventPayload& p) {
    if (heroAt < 0 && p["unitType"].get<std::string>().rfind("hero_", 0) == 0) {
      heroAt = static_cast<long>(match.game().tick());
      heroFor = p["playerId"].get<int>();
    }
  });
  match.run(30000, [&](AiMatch&) { return heroAt < 0; });
  ASSERT_GE(raisedAt, 0) << "no hero building was ordered";
  ASSERT_GE(heroAt, 0) << "no hero was trained";
  EXPECT_EQ(heroFor, raisedBy);
  EXPECT_GT(heroAt, raisedAt);
}

}  // namespace
}  // namespace korvath::tools
