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
void floodLayer(const NavGrid& nav, MoveType t, ZoneLayer& layer) {
  const int W = nav.width(), H = nav.height();
  const std::size_t n = static_cast<std::size_t>(W) * H;
  layer.zone.assign(n, 0);
  layer.open = false;
  const bool cliffs = nav.hasCliffs();
  const bool steps = cliffs && moveTypeUsesHeights(t);
  std::vector<std::uint8_t> pass(n, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) pass[y * W + x] = nav.tilePasses(t, x, y);
  auto passes = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && pass[y * W + x]; };
  auto legal = [&](int ax, int ay, int bx, int by) { return !steps || nav.canStepLevel(ax, ay, bx, by); };
  static constexpr int OX[4] = {1, -1, 0, 0}, OY[4] = {0, 0, 1, -1};
  static constexpr int DX[4] = {1, -1, 1, -1}, DY[4] = {1, 1, -1, -1};
  std::vector<int> stack;
  int next = 1;
  for (int s = 0; s < static_cast<int>(n); ++s) {
    if (!pass[s] || layer.zone[s] != 0) continue;
    if (next > MAX_ZONES) {
      layer.open = true;
      return;
    }
    const auto id = static_cast<std::uint16_t>(next++);
    layer.zone[s] = id;
    stack.assign(1, s);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % W, y = i / W;
      for (int k = 0; k < 4; ++k) {
        const int x2 = x + OX[k], y2 = y + OY[k];
        if (!passes(x2, y2) || layer.zone[y2 * W + x2] != 0 || !legal(x, y, x2, y2)) continue;
        layer.zone[y2 * W + x2] = id;
        stack.push_back(y2 * W + x2);
      }
      if (!cliffs) continue;
      for (int k = 0; k < 4; ++k) {
        const int x2 = x + DX[k], y2 = y + DY[k];
        if (!passes(x2, y2) || layer.zone[y2 * W + x2] != 0) continue;
        if (!passes(x2, y) || !passes(x, y2) || !legal(x, y, x2, y2)) continue;
        const bool fromHere = legal(x, y, x2, y) && legal(x, y, x, y2);
        const bool fromThere = legal(x2, y2, x2, y) && legal(x2, y2, x, y2);
        if (!fromHere && !fromThere) continue;
        layer.zone[y2 * W + x2] = id;
        stack.push_back(y2 * W + x2);
      }
    }
  }
}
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
