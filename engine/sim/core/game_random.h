// GameRandom: the only random source of the simulation.
//
// A 32-bit xorshift generator over one signed 32-bit state. Every draw changes the state, so the
// number and order of draws are part of the simulation: code that draws must do so in the
// deterministic order of its iteration, and presentation code never draws. The state can be read
// back with getState() and restored with seed(), which is how saves and state transfers carry it.
//
// Promises: identical sequences on every build (no platform arithmetic beyond 32-bit integer
// operations and exact binary64 division); never fails, whatever the seed.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

namespace korvath::sim {

class GameRandom {
 public:
  // A generator with state 1.
  GameRandom() = default;
  // A generator seeded as seed(v) would seed it.
  explicit GameRandom(double v) { seed(v); }

  // state = v converted to a signed 32-bit integer (truncated toward zero, wrapped modulo 2^32;
  // NaN and the infinities give 0); a state of 0 becomes 1.
  void seed(double v);

  // seed() for a value read from outside input (a saved rngState, a peer's seed): a JSON number is
  // converted as seed() converts it; anything else (text, true, null, a missing value) counts as 0
  // and so gives state 1.
  void seedFromJson(const nlohmann::json& v);

  // The next value in [0, 1): the new state read as unsigned 32-bit, divided by 2^32.
  double next();

  // min + floor(next() * (max - min + 1)): an integer in [min, max], both ends included.
  // Evaluated in binary64 exactly as written, so a reversed range behaves the same on every build.
  std::int32_t nextInt(std::int32_t min, std::int32_t max);

  // The current state as a signed 32-bit integer.
  std::int32_t getState() const { return state_; }

  // The state that follows `s` (one step of the generator), without touching any instance.
  static std::int32_t step(std::int32_t s);

 private:
  std::int32_t state_ = 1;
};

}  // namespace korvath::sim
