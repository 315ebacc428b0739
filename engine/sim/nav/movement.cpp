/*
 * Turns movement types into their text names and back, picks a unit's type from its traits, and
 * raises footprint sizes to at least 1.
 */
#include "sim/nav/movement.h"

#include <array>

namespace korvath::sim {

namespace {
constexpr std::array<std::string_view, MOVE_TYPE_COUNT> NAMES = {"land",   "land_forest", "naval",
                                                                  "transport", "flying",   "jetpack"};
}

std::string_view moveTypeName(MoveType t) {
  const int i = static_cast<int>(t);
  // A value outside the enum answers "land" instead of reading past the table.
  return i >= 0 && i < MOVE_TYPE_COUNT ? NAMES[i] : std::string_view("land");
}

std::optional<MoveType> parseMoveType(std::string_view name) {
  for (int i = 0; i < MOVE_TYPE_COUNT; ++i)
    if (NAMES[i] == name) return static_cast<MoveType>(i);
  return std::nullopt;
}

MoveType moveTypeFor(const MoveTraits& t) {
  // The first match wins: a flying naval unit is FLYING, and transport without naval counts for
  // nothing.
  if (t.flying) return MoveType::FLYING;
  if (t.naval && t.transport) return MoveType::TRANSPORT;
  if (t.naval) return MoveType::NAVAL;
  if (t.hopper) return MoveType::JETPACK;
  if (t.treeWalker) return MoveType::LAND_FOREST;
  return MoveType::LAND;
}

Footprint normalizedFootprint(int w, int h) { return Footprint{w < 1 ? 1 : w, h < 1 ? 1 : h}; }

}  // namespace korvath::sim
