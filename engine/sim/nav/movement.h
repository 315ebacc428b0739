// Movement types: which tiles a unit may stand on, by the way it moves.
//
// A unit of footprint w x h at (x, y) covers x .. x + w - 1, y .. y + h - 1 and may stand there
// only when every covered tile passes its type's tile test. The names are the system's own keys.
#pragma once

#include <optional>
#include <string_view>

namespace korvath::sim {

enum class MoveType : unsigned char {
  LAND = 0,
  LAND_FOREST = 1,
  NAVAL = 2,
  TRANSPORT = 3,
  FLYING = 4,
  JETPACK = 5,
};
inline constexpr int MOVE_TYPE_COUNT = 6;

std::string_view moveTypeName(MoveType t);
std::optional<MoveType> parseMoveType(std::string_view name);

// What decides a unit's movement type, in the order the choice is made.
struct MoveTraits {
  bool flying = false;       // has the "flying" component
  bool naval = false;        // has the "naval" component
  bool transport = false;    // has the "transport" component
  bool hopper = false;       // has the "hopper" component
  bool treeWalker = false;   // its unit definition marks it a tree walker
};
MoveType moveTypeFor(const MoveTraits& traits);

// Ground types read cliff levels (a move must be a legal step); the others ignore heights.
constexpr bool moveTypeUsesHeights(MoveType t) {
  return t == MoveType::LAND || t == MoveType::LAND_FOREST || t == MoveType::JETPACK;
}

// A footprint of a unit: sizes below 1 count as 1.
struct Footprint {
  int w = 1;
  int h = 1;
};
Footprint normalizedFootprint(int w, int h);

}  // namespace korvath::sim
