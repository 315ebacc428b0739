/*
 * Answers small rule questions from the generated tables and ranges. Map size lookups replace an
 * absent size with medium before searching, so an empty string still counts as unknown. The choice
 * of a dominant rider filters its input through the same magical type check that callers use.
 */
#include "sim/core/constants.h"

#include <cmath>

namespace korvath::sim {

int getMaxPopulation(std::optional<std::string_view> mapSize) {
  const int* v = findKeyed(MAX_POPULATION_BY_MAP_SIZE, mapSize.value_or("medium"));
  return v ? *v : MAX_POPULATION;
}

int getTunnelPairCap(std::optional<std::string_view> mapSize) {
  const int* v = findKeyed(TUNNEL_PAIRS_BY_MAP_SIZE, mapSize.value_or("medium"));
  return v ? *v : *findKeyed(TUNNEL_PAIRS_BY_MAP_SIZE, "medium");
}

bool isSpectatorId(double id) {
  // NaN fails the floor comparison because it is not equal to itself; infinity passes it and is
  // stopped by the upper bound.
  return std::floor(id) == id && id >= SPECTATOR_ID_BASE && id < SPECTATOR_ID_BASE + MAX_SPECTATORS;
}

bool isMagicalDamageType(std::string_view type) {
  for (std::string_view t : MAGICAL_DAMAGE_TYPES)
    if (t == type) return true;
  return false;
}

bool isPhysicalDamageType(std::string_view type) {
  for (std::string_view t : PHYSICAL_DAMAGE_TYPES)
    if (t == type) return true;
  return false;
}

std::optional<std::string> dominantMagicalRider(const std::vector<ElementAmount>& riders) {
  const ElementAmount* best = nullptr;
  for (const ElementAmount& r : riders) {
    // A NaN taken as the first best would stay, since no amount compares greater than it.
    if (!isMagicalDamageType(r.element) || std::isnan(r.amount)) continue;
    if (best == nullptr || r.amount > best->amount) best = &r;
  }
  if (best == nullptr) return std::nullopt;
  return best->element;
}

std::string resolveArenaCenterpiece(const CenterpieceSetting& v) {
  switch (v.kind) {
    case CenterpieceSetting::Kind::BOOLEAN:
      return v.flag ? "mixed" : "off";
    case CenterpieceSetting::Kind::TEXT:
      return v.text;
    case CenterpieceSetting::Kind::ABSENT:
      break;
  }
  return "mixed";
}

}  // namespace korvath::sim
