// Reachability zones: a conservative, cheap answer to "can this unit possibly get there?".
//
// Four layers ("land", "land_forest", "naval", "transport") each hold a zone id per tile,
// brought up to date all at once whenever the grid's passability version or its having cliffs
// differs from the build (a layer whose tile tests did not change is kept as it is, which is
// what flooding it again would give). The answer is false only when both points lie in different non-zero zones, so a
// refusal always means the goal is really out of reach.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/nav/movement.h"

namespace korvath::sim {

class NavGrid;

inline constexpr int ZONE_LAYER_COUNT = 4;
inline constexpr int MAX_ZONES = 65535;

struct ZoneLayer {
  std::vector<std::uint16_t> zone;
  bool open = false;  // too many zones: every passable tile counts as one zone
};

class ReachabilityZones {
 public:
  bool canPossiblyReach(const NavGrid& nav, MoveType t, int sx, int sy, int gx, int gy);
  // The layer of a movement type (after bringing the layers up to date); nullptr for types that
  // always reach.
  const ZoneLayer* layerFor(const NavGrid& nav, MoveType t);
  std::int64_t rebuilds() const { return rebuilds_; }
  // Builds the layers from scratch into `out` (what an up-to-date cache must equal).
  static void buildAll(const NavGrid& nav, std::array<ZoneLayer, ZONE_LAYER_COUNT>& out);

 private:
  void ensure(const NavGrid& nav);
  std::array<ZoneLayer, ZONE_LAYER_COUNT> layers_;
  std::array<std::vector<std::uint8_t>, ZONE_LAYER_COUNT> builtInputs_;  // what each layer was flooded from
  std::vector<std::uint8_t> scratchInputs_;
  const NavGrid* builtFor_ = nullptr;
  std::int64_t builtVersion_ = -1;
  bool builtCliffs_ = false;
  std::int64_t rebuilds_ = 0;
};

// The zone layer index of a movement type (-1 for "flying" and "jetpack").
int zoneLayerIndex(MoveType t);
// The movement type whose tile test a layer floods.
MoveType zoneLayerType(int layer);

}  // namespace korvath::sim
