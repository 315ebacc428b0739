/*
 * Labels the connected regions of each movement layer by flood fill and answers reachability by
 * comparing two labels. A query passes through layerFor to ensure, which floods again just those
 * layers whose saved inputs differ from the grid's present ones, and canPossiblyReach then reads
 * the ids. Id 0 marks an impassable tile. Whenever the labels cannot decide, the answer is true,
 * so callers may treat false as final.
 */
#include "sim/nav/reach_zones.h"

#include <algorithm>

#include "sim/nav/nav_grid.h"

namespace korvath::sim {

int zoneLayerIndex(MoveType t) {
  switch (t) {
    case MoveType::LAND: return 0;
    case MoveType::LAND_FOREST: return 1;
    case MoveType::NAVAL: return 2;
    case MoveType::TRANSPORT: return 3;
    default: return -1;
  }
}

// Inverse of zoneLayerIndex, so the two orders must stay in step. The array is read unchecked:
// layer must lie in 0 to ZONE_LAYER_COUNT - 1.
MoveType zoneLayerType(int layer) {
  static constexpr MoveType TYPES[ZONE_LAYER_COUNT] = {MoveType::LAND, MoveType::LAND_FOREST, MoveType::NAVAL,
                                                        MoveType::TRANSPORT};
  return TYPES[layer];
}

namespace {
// Step-bit numbers of the neighbour order used everywhere else: (-1,-1)=0, (0,-1)=1, (1,-1)=2,
// (-1,0)=3, (1,0)=4, (-1,1)=5, (0,1)=6, (1,1)=7.
constexpr int bitOf(int dx, int dy) { return (dy + 1) * 3 + (dx + 1) - ((dy + 1) * 3 + (dx + 1) > 4 ? 1 : 0); }

// The flood works on a copy of the map with a one-tile frame of impassable tiles, so neighbours
// are index steps without bounds tests; zone ids are copied out at the end.
void floodLayer(const NavGrid& nav, MoveType t, ZoneLayer& layer) {
  const int W = nav.width(), H = nav.height();
  const std::size_t n = static_cast<std::size_t>(W) * H;
  layer.zone.assign(n, 0);
  layer.open = false;
  if (n == 0) return;
  const bool cliffs = nav.hasCliffs();
  const bool steps = cliffs && moveTypeUsesHeights(t);
  const int P = W + 2;
  const std::size_t pn = static_cast<std::size_t>(P) * (H + 2);
  // pass keeps the tile test for the corner checks below, while free loses each tile as a zone
  // claims it. Both start at 0, which makes the frame impassable.
  std::vector<std::uint8_t> pass(pn, 0), free(pn, 0), bits(steps ? pn : 0, 0);
  std::vector<std::uint16_t> zone(pn, 0);
  const std::uint8_t* stepBits = steps ? nav.stepBitsData() : nullptr;
  for (int y = 0; y < H; ++y) {
    const std::size_t row = static_cast<std::size_t>(y + 1) * P + 1;
    nav.tilePassesRow(t, 0, y, W, pass.data() + row);
    std::copy(pass.begin() + static_cast<std::ptrdiff_t>(row), pass.begin() + static_cast<std::ptrdiff_t>(row + W),
              free.begin() + static_cast<std::ptrdiff_t>(row));
    if (steps) std::copy(stepBits + static_cast<std::size_t>(y) * W, stepBits + static_cast<std::size_t>(y + 1) * W,
                         bits.begin() + static_cast<std::ptrdiff_t>(row));
  }
  // Legal steps come from the grid's packed step bits (all legal without heights).
  auto legal = [&](int pi, int bit) { return !steps || ((bits[pi] >> bit) & 1); };
  const int ORTHO[4] = {1, -1, P, -P};
  static constexpr int ORTHO_BIT[4] = {bitOf(1, 0), bitOf(-1, 0), bitOf(0, 1), bitOf(0, -1)};
  static constexpr int DX[4] = {1, -1, 1, -1}, DY[4] = {1, 1, -1, -1};
  std::vector<int> stack;
  int next = 1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int s0 = (y + 1) * P + x + 1;
      if (!free[s0]) continue;
      // Ids are 16 bits wide, so a region after number 65535 has no id left. The half-made labels
      // are wiped and the layer is marked open, which canPossiblyReach answers with true.
      if (next > MAX_ZONES) {
        layer.zone.assign(n, 0);
        layer.open = true;
        return;
      }
      const auto id = static_cast<std::uint16_t>(next++);
      zone[s0] = id;
      free[s0] = 0;
      stack.assign(1, s0);
      while (!stack.empty()) {
        const int pi = stack.back();
        stack.pop_back();
        for (int k = 0; k < 4; ++k) {
          const int q = pi + ORTHO[k];
          if (!free[q] || !legal(pi, ORTHO_BIT[k])) continue;
          zone[q] = id;
          // Claimed when pushed rather than when popped, so no tile enters the stack twice.
          free[q] = 0;
          stack.push_back(q);
        }
        // Without cliffs every step is legal and a diagonal needs both corner tiles passable, so
        // the straight steps have already joined its two ends.
        if (!cliffs) continue;
        for (int k = 0; k < 4; ++k) {
          const int dx = DX[k], dy = DY[k];
          const int q = pi + dy * P + dx;
          if (!free[q]) continue;
          if (!pass[pi + dx] || !pass[pi + dy * P] || !legal(pi, bitOf(dx, dy))) continue;
          // Besides its own step bit, a diagonal needs both straight steps legal out of one of its
          // ends: from this tile forwards, or from the far tile back.
          const bool fromHere = legal(pi, bitOf(dx, 0)) && legal(pi, bitOf(0, dy));
          const bool fromThere = legal(q, bitOf(0, -dy)) && legal(q, bitOf(-dx, 0));
          if (!fromHere && !fromThere) continue;
          zone[q] = id;
          free[q] = 0;
          stack.push_back(q);
        }
      }
    }
  for (int y = 0; y < H; ++y)
    std::copy(zone.begin() + (y + 1) * P + 1, zone.begin() + (y + 1) * P + 1 + W, layer.zone.begin() + static_cast<std::ptrdiff_t>(y) * W);
}
// The centre would be number 4, so higher numbers move down by one: (1,0) counts as 3 + 2 = 5 and
// becomes 4.
static_assert(bitOf(-1, -1) == 0 && bitOf(0, -1) == 1 && bitOf(1, -1) == 2 && bitOf(-1, 0) == 3 && bitOf(1, 0) == 4 &&
              bitOf(-1, 1) == 5 && bitOf(0, 1) == 6 && bitOf(1, 1) == 7);
}  // namespace

void ReachabilityZones::buildAll(const NavGrid& nav, std::array<ZoneLayer, ZONE_LAYER_COUNT>& out) {
  for (int l = 0; l < ZONE_LAYER_COUNT; ++l) floodLayer(nav, zoneLayerType(l), out[l]);
}

namespace {
// Everything a layer's flood reads: each tile's test, whether the map has cliffs, and for the
// types that climb, the step bits.
void layerInputs(const NavGrid& nav, MoveType t, std::vector<std::uint8_t>& out) {
  const int W = nav.width(), H = nav.height();
  const std::size_t n = static_cast<std::size_t>(W) * H;
  const bool steps = nav.hasCliffs() && moveTypeUsesHeights(t);
  // Layout: n tile bytes, one cliff byte, then n step-bit bytes for climbing types. A 4 by 3 map
  // gives 12 + 1 + 12 = 25 bytes.
  out.resize(n + 1 + (steps ? n : 0));
  for (int y = 0; y < H; ++y) nav.tilePassesRow(t, 0, y, W, out.data() + static_cast<std::size_t>(y) * W);
  out[n] = nav.hasCliffs();
  if (steps) std::copy(nav.stepBitsData(), nav.stepBitsData() + n, out.begin() + static_cast<std::ptrdiff_t>(n + 1));
}
}  // namespace

// A passability change usually touches one or two layers (a felled tree opens land, not water):
// a layer whose inputs are what they were is already what a flood would make of them.
void ReachabilityZones::ensure(const NavGrid& nav) {
  if (builtFor_ == &nav && builtVersion_ == nav.passabilityVersion() && builtCliffs_ == nav.hasCliffs()) return;
  for (int l = 0; l < ZONE_LAYER_COUNT; ++l) {
    layerInputs(nav, zoneLayerType(l), scratchInputs_);
    // The inputs do not record the map's width, so a 2 by 6 and a 3 by 4 map could compare equal.
    // Matching bytes therefore count only for the same grid.
    if (builtFor_ == &nav && scratchInputs_ == builtInputs_[l]) continue;
    floodLayer(nav, zoneLayerType(l), layers_[l]);
    // Keeps the inputs just flooded and hands the old buffer on as scratch; layerInputs resizes
    // and overwrites it for the next layer.
    builtInputs_[l].swap(scratchInputs_);
  }
  builtFor_ = &nav;
  builtVersion_ = nav.passabilityVersion();
  builtCliffs_ = nav.hasCliffs();
  // Counts passes that got beyond the early return, even if every layer was then kept.
  ++rebuilds_;
}

const ZoneLayer* ReachabilityZones::layerFor(const NavGrid& nav, MoveType t) {
  const int l = zoneLayerIndex(t);
  if (l < 0) return nullptr;
  ensure(nav);
  // Points into the cache, so a later call with a changed grid alters what the caller sees.
  return &layers_[l];
}

bool ReachabilityZones::canPossiblyReach(const NavGrid& nav, MoveType t, int sx, int sy, int gx, int gy) {
  if (t == MoveType::FLYING || t == MoveType::JETPACK) return true;
  // Has to come before the zone lookup, which indexes the array with these coordinates.
  if (!nav.inBounds(sx, sy) || !nav.inBounds(gx, gy)) return true;
  const ZoneLayer* layer = layerFor(nav, t);
  if (!layer || layer->open) return true;
  const int a = layer->zone[nav.index(sx, sy)], b = layer->zone[nav.index(gx, gy)];
  return a == 0 || b == 0 || a == b;
}

}  // namespace korvath::sim
