/*
 * Checks the terrain, direction, state and mode helpers against expected values written out here,
 * so a change in the shared tables that alters one of these results fails a test. State and mode
 * names are converted to text and back.
 */
#include "sim/core/enums.h"

#include <gtest/gtest.h>

namespace korvath::sim {
namespace {

// Several types fold into another: 4, 5 and 6 give GRASS, 7 and 13 WATER, 11 DUNGEON_FLOOR and 15
// LAVA. The last three entries, 16, -1 and 255, are unlisted values that take the GRASS fallback.
TEST(EnumsTest, BaseTerrain) {
  const struct {
    int t;
    Terrain base;
  } cases[] = {
      {0, Terrain::GRASS},           {1, Terrain::DIRT},          {2, Terrain::WATER},
      {3, Terrain::TREES},           {4, Terrain::GRASS},         {5, Terrain::GRASS},
      {6, Terrain::GRASS},           {7, Terrain::WATER},         {8, Terrain::ROCK},
      {9, Terrain::DUNGEON_FLOOR},   {10, Terrain::DUNGEON_WALL}, {11, Terrain::DUNGEON_FLOOR},
      {12, Terrain::DUNGEON_PILLAR}, {13, Terrain::WATER},        {14, Terrain::LAVA},
      {15, Terrain::LAVA},           {16, Terrain::GRASS},        {-1, Terrain::GRASS},
      {255, Terrain::GRASS},
  };
  for (const auto& c : cases) EXPECT_EQ(getBaseTerrain(c.t), c.base) << c.t;
  EXPECT_EQ(terrainName(13), "SHALLOW_WATER");
  EXPECT_FALSE(terrainName(16).has_value());
}

TEST(EnumsTest, DirectionsStepClockwiseFromDown) {
  const struct {
    Direction d;
    int x, y;
  } cases[] = {
      {Direction::DOWN, 0, 1}, {Direction::DOWN_LEFT, -1, 1}, {Direction::LEFT, -1, 0}, {Direction::UP_LEFT, -1, -1},
      {Direction::UP, 0, -1},  {Direction::UP_RIGHT, 1, -1},  {Direction::RIGHT, 1, 0}, {Direction::DOWN_RIGHT, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(directionVector(c.d).x, c.x);
    EXPECT_EQ(directionVector(c.d).y, c.y);
  }
}

TEST(EnumsTest, StateAndModeNamesRoundTrip) {
  for (GameState s : {GameState::MENU, GameState::PLAYING, GameState::PAUSED, GameState::VICTORY, GameState::DEFEAT})
    EXPECT_EQ(parseGameState(gameStateName(s)), s);
  for (GameMode m :
       {GameMode::SKIRMISH, GameMode::CAMPAIGN, GameMode::MULTIPLAYER, GameMode::AI_VS_AI, GameMode::DUNGEON_CRAWLER})
    EXPECT_EQ(parseGameMode(gameModeName(m)), m);
  // A round trip alone would still pass with two names swapped, so one name is compared literally.
  EXPECT_EQ(gameModeName(GameMode::AI_VS_AI), "AI_VS_AI");
  EXPECT_FALSE(parseGameState("playing").has_value());
  EXPECT_FALSE(parseGameMode("").has_value());
}

}  // namespace
}  // namespace korvath::sim
