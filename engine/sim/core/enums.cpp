/*
 * Ties the header's enumerations to the shared tables and converts between their values and names.
 * Compile-time checks compare member values, player slots, direction steps and selected names, so
 * a mismatch there stops the build. Since the checks make a table member's value equal its
 * position, the functions can index the tables by value and cast a found index back to an
 * enumerator.
 */
#include "sim/core/enums.h"

#include "shared/enums.h"

namespace korvath::sim {
namespace {

// The enumerations above are written out for readers of the header; their values, names and
// tables come from the shared source, and these checks keep the two identical.
template <typename E, std::size_t N>
constexpr bool sameMembers(const std::array<shared::EnumMember, N>& members, int count) {
  // A table of another length fails before the loop, which then requires the values 0, 1, 2 and so
  // on without gaps.
  if (static_cast<int>(N) != count) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (members[i].value != static_cast<int>(i)) return false;
  return true;
}

static_assert(sameMembers<Direction>(shared::DIRECTION_MEMBERS, DIRECTION_COUNT));
static_assert(sameMembers<Terrain>(shared::TERRAIN_MEMBERS, TERRAIN_COUNT));
// The header has no count constant for GameState or GameMode, so adding a member means changing
// the 5 here as well.
static_assert(sameMembers<GameState>(shared::GAME_STATE_MEMBERS, 5));
static_assert(sameMembers<GameMode>(shared::GAME_MODE_MEMBERS, 5));
static_assert(shared::PLAYER_ID_MEMBERS.size() == 2);
static_assert(static_cast<int>(PlayerID::PLAYER) == shared::PLAYER_ID_MEMBERS[0].value);
static_assert(static_cast<int>(PlayerID::AI) == shared::PLAYER_ID_MEMBERS[1].value);

constexpr bool sameName(std::string_view a, std::string_view b) { return a == b; }
// The value checks would still pass if two names traded places, so a few names are pinned to their
// enumerators.
static_assert(sameName(shared::DIRECTION_MEMBERS[static_cast<int>(Direction::DOWN_RIGHT)].name, "DOWN_RIGHT"));
static_assert(sameName(shared::DIRECTION_MEMBERS[static_cast<int>(Direction::UP_LEFT)].name, "UP_LEFT"));
static_assert(sameName(shared::TERRAIN_MEMBERS[static_cast<int>(Terrain::SHALLOW_LAVA)].name, "SHALLOW_LAVA"));
static_assert(sameName(shared::TERRAIN_MEMBERS[static_cast<int>(Terrain::DUNGEON_DOOR)].name, "DUNGEON_DOOR"));
static_assert(sameName(shared::TERRAIN_MEMBERS[static_cast<int>(Terrain::OIL)].name, "OIL"));
static_assert(sameName(shared::GAME_STATE_MEMBERS[static_cast<int>(GameState::VICTORY)].name, "VICTORY"));
static_assert(sameName(shared::GAME_MODE_MEMBERS[static_cast<int>(GameMode::AI_VS_AI)].name, "AI_VS_AI"));

constexpr bool sameSteps() {
  for (int i = 0; i < DIRECTION_COUNT; ++i)
    if (DIRECTION_VECTORS[i].x != shared::DIRECTION_VECTORS[i][0] ||
        DIRECTION_VECTORS[i].y != shared::DIRECTION_VECTORS[i][1])
      return false;
  return true;
}
static_assert(sameSteps());

template <std::size_t N>
std::optional<std::size_t> indexOfName(const std::array<shared::EnumMember, N>& members, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (members[i].name == text) return i;
  return std::nullopt;
}

}  // namespace

Terrain getBaseTerrain(int t) {
  // The range test runs before the lookup, so -1 or 16 gives GRASS and never indexes the table.
  return isTerrainValue(t) ? static_cast<Terrain>(shared::TERRAIN_BASE[t]) : Terrain::GRASS;
}

std::optional<std::string_view> terrainName(int t) {
  if (!isTerrainValue(t)) return std::nullopt;
  return shared::TERRAIN_MEMBERS[t].name;
}

std::string_view gameStateName(GameState s) {
  // The remainder keeps the index inside the table: 5 cast to GameState gives 5 % 5 = 0, the first
  // name.
  return shared::GAME_STATE_MEMBERS[static_cast<std::size_t>(s) % shared::GAME_STATE_MEMBERS.size()].name;
}

std::optional<GameState> parseGameState(std::string_view text) {
  const auto i = indexOfName(shared::GAME_STATE_MEMBERS, text);
  if (!i) return std::nullopt;
  // The cast relies on index and value being equal: "VICTORY" is found at index 3, which is
  // GameState::VICTORY.
  return static_cast<GameState>(*i);
}

std::string_view gameModeName(GameMode m) {
  return shared::GAME_MODE_MEMBERS[static_cast<std::size_t>(m) % shared::GAME_MODE_MEMBERS.size()].name;
}

std::optional<GameMode> parseGameMode(std::string_view text) {
  const auto i = indexOfName(shared::GAME_MODE_MEMBERS, text);
  if (!i) return std::nullopt;
  return static_cast<GameMode>(*i);
}

}  // namespace korvath::sim
