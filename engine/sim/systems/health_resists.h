// A definition's resists (a damage type and the fraction of it taken off) as a unit's or
// building's Health holds them, in the definition's order; none gives an empty map.
#pragma once

#include <string>

#include "rules/defs.h"
#include "sim/core/ordered_containers.h"

namespace korvath::sim {

inline OrderedMap<std::string, double> resistMap(const rules::Resists* resists) {
  OrderedMap<std::string, double> out;
  if (resists)
    for (const auto& [type, fraction] : *resists) out.set(type, fraction);
  return out;
}

}  // namespace korvath::sim
