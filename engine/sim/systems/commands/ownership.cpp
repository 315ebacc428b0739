#include "sim/systems/commands/ownership.h"

#include <optional>

#include "shared/constants.h"

namespace korvath::sim {
namespace {

// The team number of a player; none for an id without a record (its own unique team).
std::optional<int> teamNumber(const std::vector<Player>& players, int id) {
  // The creep player is never on a seat's team, whatever number its record carries.
  if (id == CREEP_PLAYER_ID) return -2;
  if (const Player* p = getPlayerById(players, id)) return p->teamId;
  return std::nullopt;
}

}  // namespace

bool isAllied(const std::vector<Player>& players, int a, int b) {
  if (a == b) return true;
  if (a == NEUTRAL_PLAYER_ID || b == NEUTRAL_PLAYER_ID) return false;
  const std::optional<int> ta = teamNumber(players, a);
  const std::optional<int> tb = teamNumber(players, b);
  if (!ta || !tb) return false;
  return *ta >= -2 && *tb >= -2 && *ta == *tb;
}

bool isHostile(const std::vector<Player>& players, int a, int b) {
  if (a == NEUTRAL_PLAYER_ID || b == NEUTRAL_PLAYER_ID) return false;
  return !isAllied(players, a, b);
}

bool canControl(const std::vector<Player>& players, int actor, int owner) {
  if (actor == owner) return true;
  if (actor == NEUTRAL_PLAYER_ID || owner == NEUTRAL_PLAYER_ID) return false;
  if (actor == CREEP_PLAYER_ID || owner == CREEP_PLAYER_ID) return false;
  const Player* o = getPlayerById(players, owner);
  if (!o || !o->controlledBy || *o->controlledBy != actor) return false;
  return isAllied(players, actor, owner);
}

}  // namespace korvath::sim
