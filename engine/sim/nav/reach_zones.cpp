#include "sim/nav/reach_zones.h"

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

MoveType zoneLayerType(int layer) {
  static constexpr MoveType TYPES[ZONE_LAYER_COUNT] = {MoveType::LAND, MoveType::LAND_FOREST, MoveType::NAVAL,
                                                        MoveType::TRANSPORT};
  return TYPES[layer];
}

namespace {
// Step-bit numbers of the neighbour order used everywhere else: (-1,-1)=0, (0,-1)=1, (1,-1)=2,
// (-1,0)=3, (1,0)=4, (-1,1)=5, (0,1)=6, (1,1)=7.
constexpr int bitOf(int dx, int dy) { return (dy + 1) * 3 + (dx + 1) - ((dy + 1) * 3 + (dx + 1) > 4 ? 1 : 0); }

void floodLayer(const NavGrid& nav, MoveType t, ZoneLayer& layer) {
  const int W = nav.width(), H = nav.height();
  const std::size_t n = static_cast<std::size_t>(W) * H;
  layer.zone.assign(n, 0);
  layer.open = false;
  const bool cliffs = nav.hasCliffs();
  const bool steps = cliffs && moveTypeUsesHeights(t);
  // Legal steps come from the grid's packed step bits (all legal without heights).
  const std::uint8_t* stepBits = steps ? nav.stepBitsData() : nullptr;
  std::vector<std::uint8_t> pass(n, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) pass[y * W + x] = nav.tilePasses(t, x, y);
  auto passes = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && pass[y * W + x]; };
  auto legal = [&](int i, int bit) { return !stepBits || ((stepBits[i] >> bit) & 1); };
  static constexpr int OX[4] = {1, -1, 0, 0}, OY[4] = {0, 0, 1, -1};
  static constexpr int DX[4] = {1, -1, 1, -1}, DY[4] = {1, 1, -1, -1};
  std::vector<std::uint64_t> stack;  // x in the low 32 bits, y above
  int next = 1;
  for (int s = 0; s < static_cast<int>(n); ++s) {
    if (!pass[s] || layer.zone[s] != 0) continue;
    if (next > MAX_ZONES) {
      layer.open = true;
      return;
    }
    const auto id = static_cast<std::uint16_t>(next++);
    layer.zone[s] = id;
    stack.assign(1, (static_cast<std::uint64_t>(s / W) << 32) | static_cast<std::uint32_t>(s % W));
    while (!stack.empty()) {
      const std::uint64_t packed = stack.back();
      stack.pop_back();
      const int x = static_cast<int>(packed & 0xFFFFFFFFu), y = static_cast<int>(packed >> 32);
      const int i = y * W + x;
      for (int k = 0; k < 4; ++k) {
        const int x2 = x + OX[k], y2 = y + OY[k];
        if (!passes(x2, y2) || layer.zone[y2 * W + x2] != 0 || !legal(i, bitOf(OX[k], OY[k]))) continue;
        layer.zone[y2 * W + x2] = id;
        stack.push_back((static_cast<std::uint64_t>(y2) << 32) | static_cast<std::uint32_t>(x2));
      }
      if (!cliffs) continue;
      for (int k = 0; k < 4; ++k) {
        const int dx = DX[k], dy = DY[k];
        const int x2 = x + dx, y2 = y + dy;
        if (!passes(x2, y2) || layer.zone[y2 * W + x2] != 0) continue;
        if (!passes(x2, y) || !passes(x, y2) || !legal(i, bitOf(dx, dy))) continue;
        const int j = y2 * W + x2;
        const bool fromHere = legal(i, bitOf(dx, 0)) && legal(i, bitOf(0, dy));
        const bool fromThere = legal(j, bitOf(0, -dy)) && legal(j, bitOf(-dx, 0));
        if (!fromHere && !fromThere) continue;
        layer.zone[j] = id;
        stack.push_back((static_cast<std::uint64_t>(y2) << 32) | static_cast<std::uint32_t>(x2));
      }
    }
  }
}
static_assert(bitOf(-1, -1) == 0 && bitOf(0, -1) == 1 && bitOf(1, -1) == 2 && bitOf(-1, 0) == 3 && bitOf(1, 0) == 4 &&
              bitOf(-1, 1) == 5 && bitOf(0, 1) == 6 && bitOf(1, 1) == 7);
}  // namespace

void ReachabilityZones::buildAll(const NavGrid& nav, std::array<ZoneLayer, ZONE_LAYER_COUNT>& out) {
  for (int l = 0; l < ZONE_LAYER_COUNT; ++l) floodLayer(nav, zoneLayerType(l), out[l]);
}

void ReachabilityZones::ensure(const NavGrid& nav) {
  if (builtFor_ == &nav && builtVersion_ == nav.passabilityVersion() && builtCliffs_ == nav.hasCliffs()) return;
  buildAll(nav, layers_);
  builtFor_ = &nav;
  builtVersion_ = nav.passabilityVersion();
  builtCliffs_ = nav.hasCliffs();
  ++rebuilds_;
}

const ZoneLayer* ReachabilityZones::layerFor(const NavGrid& nav, MoveType t) {
  const int l = zoneLayerIndex(t);
  if (l < 0) return nullptr;
  ensure(nav);
  return &layers_[l];
}

bool ReachabilityZones::canPossiblyReach(const NavGrid& nav, MoveType t, int sx, int sy, int gx, int gy) {
  if (t == MoveType::FLYING || t == MoveType::JETPACK) return true;
  if (!nav.inBounds(sx, sy) || !nav.inBounds(gx, gy)) return true;
  const ZoneLayer* layer = layerFor(nav, t);
  if (!layer || layer->open) return true;
  const int a = layer->zone[nav.index(sx, sy)], b = layer->zone[nav.index(gx, gy)];
  return a == 0 || b == 0 || a == b;
}

}  // namespace korvath::sim
