// The shared constants of the simulation and the small operations over them.
//
// The values come from engine/sim/core/shared/constants.json, from which the build generates both
// this C++ form and the client's TypeScript module, so the two languages never disagree.
// Whole-numbered constants are `int`; divide them as double where a fraction is meant
// (TICK_MS / 1000.0).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/constants.h"

namespace korvath::sim {

// The population cap of a map size ("small" ... "huge"); medium's when none is given, 200 for an
// unknown size.
int getMaxPopulation(std::optional<std::string_view> mapSize = std::nullopt);

// The number of tunnel pairs of a map size; medium's for an absent or unknown size.
int getTunnelPairCap(std::optional<std::string_view> mapSize = std::nullopt);

// The entry of a table that the rules index by level 1 .. N (research levels, tiers): level L
// reads entry L - 1. Every such read goes through here; a level outside 1 .. N gives none.
template <class T, std::size_t N>
constexpr std::optional<T> levelEntry(const std::array<T, N>& table, int level) {
  if (level < 1 || static_cast<std::size_t>(level) > N) return std::nullopt;
  return table[static_cast<std::size_t>(level - 1)];
}

// True when id is a whole number with SPECTATOR_ID_BASE <= id < SPECTATOR_ID_BASE + MAX_SPECTATORS.
bool isSpectatorId(double id);

bool isMagicalDamageType(std::string_view type);
bool isPhysicalDamageType(std::string_view type);

struct ElementAmount {
  std::string element;
  double amount = 0;
};

// Of a list of {element, amount}, the magical element with the largest amount (the first one on
// ties; entries whose amount is NaN never win); std::nullopt when no entry is magical.
std::optional<std::string> dominantMagicalRider(const std::vector<ElementAmount>& riders);

// The arena centerpiece setting as stored in map settings: absent or true mean "mixed", false
// means "off", text is kept as it is.
struct CenterpieceSetting {
  enum class Kind { ABSENT, BOOLEAN, TEXT } kind = Kind::ABSENT;
  bool flag = false;
  std::string text;
};
std::string resolveArenaCenterpiece(const CenterpieceSetting& v);

}  // namespace korvath::sim
