// The demonstration world: a handful of entities wandering a small field, moved by one system.
//
// It exists to show the engine running (the start page, `korvath-sim demo`) and to check that
// every build computes the same states: the same seed and size give the same state hash after
// every tick, natively and in WebAssembly.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/system.h"
#include "sim/core/world.h"

namespace korvath::sim {

struct DemoConfig {
  std::int32_t seed = 20260101;
  int entities = 12;
  int fieldWidth = 24;   // tiles
  int fieldHeight = 16;  // tiles
};

inline constexpr int DEMO_MAX_ENTITIES = 10000;
inline constexpr int DEMO_MAX_FIELD = 512;

// Moves every entity with "position" and "movement" along its direction, turning at the field's
// edges and now and then at random; each turn emits "demo-turned" {entityId, direction, tick}.
class DemoMoverSystem : public System {
 public:
  DemoMoverSystem(int fieldWidth, int fieldHeight) : width_(fieldWidth), height_(fieldHeight) {}
  void update(double dt) override;
  std::string_view className() const override { return "DemoMoverSystem"; }

 private:
  int width_;
  int height_;
  std::int64_t tick_ = 0;
};

// Fills `world` (built in the current match context) with the demo entities and its system.
// Throws std::invalid_argument for sizes outside [1, DEMO_MAX_ENTITIES] or fields outside
// [1, DEMO_MAX_FIELD] tiles.
void buildDemoWorld(World& world, const DemoConfig& config);

// FNV-1a (32-bit) over the ids, grid cells, pixel positions (their binary64 bits), directions
// and the match's random state: equal states give equal hashes on every build.
std::uint32_t demoStateHash(const World& world);

// The hash as eight lower-case hexadecimal digits.
std::string hashHex(std::uint32_t h);

}  // namespace korvath::sim
