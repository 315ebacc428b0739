#include "sim/core/enums.h"

namespace korvath::sim {
namespace {

constexpr std::array<Terrain, TERRAIN_COUNT> BASE_TERRAIN = {
    Terrain::GRASS,           // GRASS
    Terrain::DIRT,            // DIRT
    Terrain::WATER,           // WATER
    Terrain::TREES,           // TREES
    Terrain::GRASS,           // GOLD
    Terrain::GRASS,           // STONE
    Terrain::GRASS,           // TREE_STUMP
    Terrain::WATER,           // OIL
    Terrain::ROCK,            // ROCK
    Terrain::DUNGEON_FLOOR,   // DUNGEON_FLOOR
    Terrain::DUNGEON_WALL,    // DUNGEON_WALL
    Terrain::DUNGEON_FLOOR,   // DUNGEON_DOOR
    Terrain::DUNGEON_PILLAR,  // DUNGEON_PILLAR
    Terrain::WATER,           // SHALLOW_WATER
    Terrain::LAVA,            // LAVA
    Terrain::LAVA,            // SHALLOW_LAVA
};

constexpr std::array<std::string_view, TERRAIN_COUNT> TERRAIN_NAMES = {
    "GRASS",          "DIRT",          "WATER", "TREES",         "GOLD",         "STONE",
    "TREE_STUMP",     "OIL",           "ROCK",  "DUNGEON_FLOOR", "DUNGEON_WALL", "DUNGEON_DOOR",
    "DUNGEON_PILLAR", "SHALLOW_WATER", "LAVA",  "SHALLOW_LAVA",
};

constexpr std::array<std::string_view, 5> GAME_STATE_NAMES = {"MENU", "PLAYING", "PAUSED", "VICTORY", "DEFEAT"};
constexpr std::array<std::string_view, 5> GAME_MODE_NAMES = {"SKIRMISH", "CAMPAIGN", "MULTIPLAYER", "AI_VS_AI",
                                                             "DUNGEON_CRAWLER"};

}  // namespace

Terrain getBaseTerrain(int t) { return isTerrainValue(t) ? BASE_TERRAIN[t] : Terrain::GRASS; }

std::optional<std::string_view> terrainName(int t) {
  if (!isTerrainValue(t)) return std::nullopt;
  return TERRAIN_NAMES[t];
}

std::string_view gameStateName(GameState s) { return GAME_STATE_NAMES[static_cast<int>(s) % GAME_STATE_NAMES.size()]; }

std::optional<GameState> parseGameState(std::string_view text) {
  for (std::size_t i = 0; i < GAME_STATE_NAMES.size(); ++i)
    if (GAME_STATE_NAMES[i] == text) return static_cast<GameState>(i);
  return std::nullopt;
}

std::string_view gameModeName(GameMode m) { return GAME_MODE_NAMES[static_cast<int>(m) % GAME_MODE_NAMES.size()]; }

std::optional<GameMode> parseGameMode(std::string_view text) {
  for (std::size_t i = 0; i < GAME_MODE_NAMES.size(); ++i)
    if (GAME_MODE_NAMES[i] == text) return static_cast<GameMode>(i);
  return std::nullopt;
}

}  // namespace korvath::sim
