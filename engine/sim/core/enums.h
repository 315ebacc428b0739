// Shared enumerations of the simulation: grid directions, terrain tile types, player slots, game
// states and modes. The numeric values are part of map files, saves and the render snapshot and
// never change; names given as text ("PLAYING", "SKIRMISH") are the system's own keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvath::sim {

// Eight grid directions, clockwise from DOWN (y grows downwards).
enum class Direction : std::uint8_t {
  DOWN = 0,
  DOWN_LEFT = 1,
  LEFT = 2,
  UP_LEFT = 3,
  UP = 4,
  UP_RIGHT = 5,
  RIGHT = 6,
  DOWN_RIGHT = 7,
};
inline constexpr int DIRECTION_COUNT = 8;

struct GridStep {
  int x;
  int y;
};

// The grid step of each Direction, indexed by its value.
inline constexpr std::array<GridStep, DIRECTION_COUNT> DIRECTION_VECTORS = {{
    {0, 1},    // DOWN
    {-1, 1},   // DOWN_LEFT
    {-1, 0},   // LEFT
    {-1, -1},  // UP_LEFT
    {0, -1},   // UP
    {1, -1},   // UP_RIGHT
    {1, 0},    // RIGHT
    {1, 1},    // DOWN_RIGHT
}};

inline constexpr GridStep directionVector(Direction d) { return DIRECTION_VECTORS[static_cast<int>(d) & 7]; }

// Terrain tile types. Tile grids may hold values outside this list (outside input); every
// helper below accepts any integer.
enum class Terrain : std::uint8_t {
  GRASS = 0,
  DIRT = 1,
  WATER = 2,
  TREES = 3,
  GOLD = 4,
  STONE = 5,
  TREE_STUMP = 6,
  OIL = 7,
  ROCK = 8,
  DUNGEON_FLOOR = 9,
  DUNGEON_WALL = 10,
  DUNGEON_DOOR = 11,
  DUNGEON_PILLAR = 12,
  SHALLOW_WATER = 13,
  LAVA = 14,
  SHALLOW_LAVA = 15,
};
inline constexpr int TERRAIN_COUNT = 16;

// True when v is one of the listed Terrain values.
constexpr bool isTerrainValue(int v) { return v >= 0 && v < TERRAIN_COUNT; }

// The base terrain of a tile type; any value not listed gives GRASS.
Terrain getBaseTerrain(int t);
inline Terrain getBaseTerrain(Terrain t) { return getBaseTerrain(static_cast<int>(t)); }

// The upper-case name of a Terrain value ("SHALLOW_WATER"); std::nullopt for an unlisted value.
std::optional<std::string_view> terrainName(int t);

// Player slots of a single-player match.
enum class PlayerID : std::int32_t {
  PLAYER = 0,
  AI = 1,
};

enum class GameState : std::uint8_t {
  MENU,
  PLAYING,
  PAUSED,
  VICTORY,
  DEFEAT,
};

enum class GameMode : std::uint8_t {
  SKIRMISH,
  CAMPAIGN,
  MULTIPLAYER,
  AI_VS_AI,
  DUNGEON_CRAWLER,
};

// Text forms ("PLAYING", "AI_VS_AI") and their strict parsers (exact, case-sensitive match).
std::string_view gameStateName(GameState s);
std::optional<GameState> parseGameState(std::string_view text);
std::string_view gameModeName(GameMode m);
std::optional<GameMode> parseGameMode(std::string_view text);

}  // namespace korvath::sim
