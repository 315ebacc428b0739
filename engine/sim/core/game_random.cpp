#include "sim/core/game_random.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "sim/core/js_number.h"

namespace korvath::sim {

void GameRandom::seed(double v) {
  const std::int32_t s = toInt32(v);
  state_ = s == 0 ? 1 : s;
}

void GameRandom::seedFromJson(const nlohmann::json& v) { seed(v.is_number() ? v.get<double>() : 0.0); }

std::int32_t GameRandom::step(std::int32_t s) {
  s ^= shl32(s, 13);
  s ^= sar32(s, 17);
  s ^= shl32(s, 5);
  return s;
}

double GameRandom::next() {
  state_ = step(state_);
  return static_cast<double>(asUint32(state_)) / TWO_POW_32;
}

std::int32_t GameRandom::nextInt(std::int32_t min, std::int32_t max) {
  const double lo = static_cast<double>(min);
  const double span = static_cast<double>(max) - lo + 1.0;
  const double drawn = next() * span;
  // floor is exact; the sum is an integer within int32 range for every int32 min and max.
  return static_cast<std::int32_t>(lo + std::floor(drawn));
}

}  // namespace korvath::sim
