// The tie-break hash of candidate tiles: equally scored tiles for one unit are ordered by a hash
// of the tile and the unit's id, so units standing side by side pick different tiles instead of
// all crowding the first one.
//
// h(x, y, id): r = 0x9E3779B1 × id + 0x466F45D × x + 0x127409F × y; twice r = ((r >>> 16) ^ r) ×
// 0x45D9F3B; the result is (r >>> 16) ^ r. Products and sums are binary64 (above 2^53 they round
// to the nearest representable value); before every shift and xor the value is taken modulo 2^32
// (the shift of the unsigned value, the xor of the signed values, giving a signed 32-bit result).
// Hashes are compared by value: the difference of two 32-bit values may not fit in 32 bits.
#pragma once

#include <cstdint>

#include "sim/core/js_number.h"

namespace korvath::sim {

inline std::int32_t tieBreakHash(int x, int y, double id) {
  double r = 2654435761.0 * id + 73856093.0 * x + 19349663.0 * y;
  for (int i = 0; i < 2; ++i) {
    const std::int32_t mixed = static_cast<std::int32_t>(toUint32(r) >> 16) ^ toInt32(r);
    r = static_cast<double>(mixed) * 73244475.0;
  }
  return static_cast<std::int32_t>(toUint32(r) >> 16) ^ toInt32(r);
}

// Candidate a goes before candidate b: the lower score, then the lower hash.
inline bool tieBreakBefore(double scoreA, std::int32_t hashA, double scoreB, std::int32_t hashB) {
  if (scoreA != scoreB) return scoreA < scoreB;
  return hashA < hashB;
}

}  // namespace korvath::sim
