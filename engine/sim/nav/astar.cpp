#include "sim/nav/astar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/core/rounding.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/occupancy_map.h"

namespace korvath::sim {

namespace {
constexpr int DIR_X[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int DIR_Y[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

int chebyshev(int ax, int ay, int bx, int by) { return std::max(std::abs(ax - bx), std::abs(ay - by)); }
}  // namespace

void AStar::prepare(const NavGrid& nav) {
  if (nav.width() != width_ || nav.height() != height_) {
    width_ = nav.width();
    height_ = nav.height();
    const std::size_t n = static_cast<std::size_t>(width_) * height_;
    tiles_.assign(n, TileState{});
    passStamp_.assign(n, 0);
    passValue_.assign(n, 0);
    generation_ = 0;
  }
  if (++generation_ == 0) {
    std::fill(tiles_.begin(), tiles_.end(), TileState{});
    std::fill(passStamp_.begin(), passStamp_.end(), 0);
    generation_ = 1;
  }
  if (nx_.empty()) {
    nx_.resize(NODE_POOL_INITIAL);
    ny_.resize(NODE_POOL_INITIAL);
    parent_.resize(NODE_POOL_INITIAL);
    ng_.resize(NODE_POOL_INITIAL);
    nf_.resize(NODE_POOL_INITIAL);
    heapF_.resize(OPEN_HEAP_INITIAL);
    heapNode_.resize(OPEN_HEAP_INITIAL);
  }
  nodeCount_ = 0;
  heapSize_ = 0;
}

bool AStar::placement(const NavGrid& nav, int x, int y) {
  if (w_ == 1 && h_ == 1) return nav.tilePasses(type_, x, y);
  if (!nav.inBounds(x, y)) return false;
  const int i = y * width_ + x;
  if (passStamp_[i] == generation_) return passValue_[i] != 0;
  const MoveType t = type_ == MoveType::JETPACK ? MoveType::LAND : type_;
  const bool ok = nav.placementPasses(t, x, y, w_, h_);
  passStamp_[i] = generation_;
  passValue_[i] = ok;
  return ok;
}

int AStar::newNode(int x, int y, double g, double f, int parent) {
  if (nodeCount_ == static_cast<int>(nx_.size())) {
    const std::size_t n = nx_.size() * 2;
    nx_.resize(n);
    ny_.resize(n);
    parent_.resize(n);
    ng_.resize(n);
    nf_.resize(n);
  }
  const int k = nodeCount_++;
  nx_[k] = x;
  ny_[k] = y;
  ng_[k] = g;
  nf_[k] = f;
  parent_[k] = parent;
  return k;
}

// Push: append, then move up while the parent's priority is strictly greater.
void AStar::heapPush(double f, int node) {
  if (heapSize_ == static_cast<int>(heapF_.size())) {
    heapF_.resize(heapF_.size() * 2);
    heapNode_.resize(heapNode_.size() * 2);
  }
  int i = heapSize_++;
  while (i > 0) {
    const int p = (i - 1) >> 1;
    if (!(heapF_[p] > f)) break;
    heapF_[i] = heapF_[p];
    heapNode_[i] = heapNode_[p];
    i = p;
  }
  heapF_[i] = f;
  heapNode_[i] = node;
}

// Pop: take the root, move the last entry to the root and sift it down, swapping with the
// smaller child; the right child is chosen only when strictly smaller than the left one.
int AStar::heapPop() {
  const int top = heapNode_[0];
  --heapSize_;
  if (heapSize_ > 0) {
    const double f = heapF_[heapSize_];
    const int node = heapNode_[heapSize_];
    int i = 0;
    for (;;) {
      const int l = 2 * i + 1, r = l + 1;
      if (l >= heapSize_) break;
      int c = l;
      if (r < heapSize_ && heapF_[r] < heapF_[l]) c = r;
      if (!(heapF_[c] < f)) break;
      heapF_[i] = heapF_[c];
      heapNode_[i] = heapNode_[c];
      i = c;
    }
    heapF_[i] = f;
    heapNode_[i] = node;
  }
  return top;
}

std::optional<Path> AStar::coreSearch(const NavGrid& nav, int sx, int sy, int gx, int gy, const GoalSpec* set,
                                      const PathQuery& q) {
  if (!nav.inBounds(sx, sy)) return std::nullopt;
  prepare(nav);
  ++counters.searches;
  type_ = q.moveType;
  const Footprint fp = normalizedFootprint(q.unitW, q.unitH);
  w_ = fp.w;
  h_ = fp.h;
  const int W = width_;
  const std::size_t n = static_cast<std::size_t>(W) * height_;
  const bool heights = moveTypeUsesHeights(type_) && nav.hasCliffs();
  const bool hop = q.canHop && q.hopDistance > 0;
  const bool speeds = q.playerId.has_value() && nav.hasSpeedModifiers();
  // 1x1 units of the plain types read the grid's own byte layer directly.
  const std::uint8_t* walk = (w_ == 1 && h_ == 1) ? nav.passLayer(type_) : nullptr;
  const bool occupancy = q.occupancy != nullptr && q.selfId.has_value();
  const std::uint32_t self = q.selfId.value_or(0);
  const int cap = (type_ == MoveType::NAVAL || type_ == MoveType::TRANSPORT) ? ASTAR_CAP_WATER : ASTAR_CAP_OTHER;

  int bx0 = gx, by0 = gy, bx1 = gx, by1 = gy;
  double slack = 0;
  if (set) {
    bx0 = set->boxX0;
    by0 = set->boxY0;
    bx1 = set->boxX1;
    by1 = set->boxY1;
    slack = set->heuristicSlack;
    for (int g : set->goals)
      if (g >= 0 && static_cast<std::size_t>(g) < n) tiles_[g].goal = generation_;
  } else if (nav.inBounds(gx, gy)) {
    tiles_[gy * W + gx].goal = generation_;
  }
  auto heuristic = [&](int x, int y) {
    if (!set) return octileDistance(x - gx, y - gy);
    const int cx = std::clamp(x, bx0, std::max(bx0, bx1));
    const int cy = std::clamp(y, by0, std::max(by0, by1));
    const double h = octileDistance(x - cx, y - cy) - slack;
    return h < 0 ? 0.0 : h;
  };

  const int start = newNode(sx, sy, 0, heuristic(sx, sy), -1);
  tiles_[sy * W + sx].open = generation_;
  tiles_[sy * W + sx].node = start;
  heapPush(nf_[start], start);

  auto relax = [&](int x, int y, double g, int parent) {
    const int j = y * W + x;
    if (tiles_[j].open == generation_ && !(g < ng_[tiles_[j].node])) return;
    const double f = g + heuristic(x, y);
    const int k = newNode(x, y, g, f, parent);
    tiles_[j].open = generation_;
    tiles_[j].node = k;
    heapPush(f, k);
  };

  int expansions = 0;
  std::optional<Path> result;
  while (heapSize_ > 0 && expansions < cap) {
    ++expansions;
    int cur = -1;
    while (heapSize_ > 0) {
      const int k = heapPop();
      if (tiles_[ny_[k] * W + nx_[k]].closed != generation_) {
        cur = k;
        break;
      }
    }
    if (cur < 0) break;
    const int x = nx_[cur], y = ny_[cur];
    const int ci = y * W + x;
    if (tiles_[ci].goal == generation_) {
      Path p;
      for (int k = cur; k >= 0; k = parent_[k]) p.push_back(TilePoint{nx_[k], ny_[k]});
      std::reverse(p.begin(), p.end());
      result = std::move(p);
      break;
    }
    tiles_[ci].closed = generation_;
    const double g = ng_[cur];
    // Passability of the eight neighbours, read once (the diagonal tests reuse the orthogonals).
    bool pass8[8];
    for (int d = 0; d < 8; ++d) {
      const int x2 = x + DIR_X[d], y2 = y + DIR_Y[d];
      pass8[d] = walk ? (x2 >= 0 && y2 >= 0 && x2 < W && y2 < height_ && walk[y2 * W + x2] != 0)
                      : placement(nav, x2, y2);
    }
    for (int d = 0; d < 8; ++d) {
      const int dx = DIR_X[d], dy = DIR_Y[d];
      const int x2 = x + dx, y2 = y + dy;
      const bool inside = x2 >= 0 && y2 >= 0 && x2 < W && y2 < height_;
      if (inside && tiles_[y2 * W + x2].closed == generation_) continue;
      const bool diagonal = dx != 0 && dy != 0;
      if (!pass8[d]) {
        if (!hop) continue;
        for (int e = 1; e <= q.hopDistance; ++e) {
          const int lx = x + dx * (e + 1), ly = y + dy * (e + 1);
          if (!nav.inBounds(lx, ly)) break;
          if (tiles_[ly * W + lx].closed == generation_ || !placement(nav, lx, ly)) continue;
          if (heights && !nav.canStepLevelArea(x, y, lx, ly, w_, h_)) continue;
          relax(lx, ly, g + (e + 1) * (diagonal ? DIAGONAL_STEP_COST : 1.0), cur);
          break;
        }
        continue;
      }
      if (heights && !nav.canStepLevelArea(x, y, x2, y2, w_, h_)) continue;
      if (diagonal) {
        if (!pass8[dx < 0 ? 3 : 4] || !pass8[dy < 0 ? 1 : 6]) continue;
        if (heights && (!nav.canStepLevelArea(x, y, x2, y, w_, h_) || !nav.canStepLevelArea(x, y, x, y2, w_, h_)))
          continue;
      }
      double step = diagonal ? DIAGONAL_STEP_COST : 1.0;
      if (speeds) step /= nav.getSpeedModifier(x2, y2, q.playerId);
      if (occupancy && tiles_[y2 * W + x2].goal != generation_ &&
          q.occupancy->isAreaOccupiedByOther(x2, y2, w_, h_, self))
        step += OCCUPIED_STEP_PENALTY;
      relax(x2, y2, g + step, cur);
    }
  }
  counters.expansions += expansions;
  if (!result && expansions >= cap) {
    ++iterationCapHits;
    counters.capHit = true;
  }
  return result;
}

std::optional<Path> AStar::findPath(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  counters.capHit = false;
  if (chebyshev(sx, sy, gx, gy) > PATH_SEGMENT_LENGTH) return segmented(nav, sx, sy, gx, gy, q);
  return findPathDirect(nav, sx, sy, gx, gy, q);
}

std::optional<Path> AStar::findPathDirect(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  const Footprint fp = normalizedFootprint(q.unitW, q.unitH);
  const MoveType t = q.moveType == MoveType::JETPACK ? MoveType::LAND : q.moveType;
  if (!nav.placementPasses(t, gx, gy, fp.w, fp.h)) return std::nullopt;
  if (q.moveType == MoveType::LAND && nav.hasCliffs()) {
    const int a = nav.getLandComponent(sx, sy), b = nav.getLandComponent(gx, gy);
    if (a != 0 && b != 0 && a != b) return std::nullopt;
  }
  return coreSearch(nav, sx, sy, gx, gy, nullptr, q);
}

std::optional<Path> AStar::findPathSegmented(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  counters.capHit = false;
  return segmented(nav, sx, sy, gx, gy, q);
}

std::optional<Path> AStar::segmented(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  const int dx = gx - sx, dy = gy - sy;
  const int m = chebyshev(sx, sy, gx, gy);
  if (m <= 0) return findPathDirect(nav, sx, sy, gx, gy, q);
  const int legs = (m + PATH_SEGMENT_LENGTH - 1) / PATH_SEGMENT_LENGTH;
  const Footprint fp = normalizedFootprint(q.unitW, q.unitH);
  const MoveType t = q.moveType == MoveType::JETPACK ? MoveType::LAND : q.moveType;
  const int ringMax = (q.moveType == MoveType::NAVAL || q.moveType == MoveType::TRANSPORT) ? 20 : 5;
  std::vector<TilePoint> waypoints;
  for (int i = 1; i < legs; ++i) {
    const int wx = static_cast<int>(detRound(sx + static_cast<double>(dx) * i / legs));
    const int wy = static_cast<int>(detRound(sy + static_cast<double>(dy) * i / legs));
    if (nav.placementPasses(t, wx, wy, fp.w, fp.h)) {
      waypoints.push_back(TilePoint{wx, wy});
      continue;
    }
    bool found = false;
    TilePoint best{};
    for (int r = 1; r <= ringMax && !found; ++r) {
      double bestDist = 0;
      for (int y = wy - r; y <= wy + r; ++y)
        for (int x = wx - r; x <= wx + r; ++x) {
          if (std::max(std::abs(x - wx), std::abs(y - wy)) != r) continue;
          if (!nav.placementPasses(t, x, y, fp.w, fp.h)) continue;
          const double dist =
              std::fabs(static_cast<double>(dy) * x - static_cast<double>(dx) * y + static_cast<double>(dx) * sy -
                        static_cast<double>(dy) * sx) /
              m;
          if (!found || dist < bestDist) {
            found = true;
            bestDist = dist;
            best = TilePoint{x, y};
          }
        }
    }
    if (found) waypoints.push_back(best);
  }
  waypoints.push_back(TilePoint{gx, gy});

  Path out;
  int cx = sx, cy = sy;
  std::size_t next = 0;
  while (next < waypoints.size()) {
    std::optional<Path> leg;
    std::size_t reached = next;
    for (std::size_t k = next; k < waypoints.size(); ++k) {
      leg = findPathDirect(nav, cx, cy, waypoints[k].x, waypoints[k].y, q);
      if (leg) {
        reached = k;
        break;
      }
    }
    if (!leg) break;
    const std::size_t from = out.empty() ? 0 : 1;
    for (std::size_t i = from; i < leg->size(); ++i) out.push_back((*leg)[i]);
    cx = waypoints[reached].x;
    cy = waypoints[reached].y;
    next = reached + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Path> AStar::findPathToGoals(const NavGrid& nav, int sx, int sy, const GoalSpec& goalSet,
                                           const PathQuery& q) {
  counters.capHit = false;
  const int W = nav.width();
  const int n = W * nav.height();
  std::vector<int> goals;
  goals.reserve(goalSet.goals.size());
  for (int g : goalSet.goals)
    if (g >= 0 && g < n) goals.push_back(g);
  if (goals.empty() || !nav.inBounds(sx, sy)) return std::nullopt;
  const int si = sy * W + sx;
  for (int g : goals)
    if (g == si) return Path{TilePoint{sx, sy}};
  const int bx = std::clamp(sx, goalSet.boxX0, std::max(goalSet.boxX0, goalSet.boxX1));
  const int by = std::clamp(sy, goalSet.boxY0, std::max(goalSet.boxY0, goalSet.boxY1));
  if (chebyshev(sx, sy, bx, by) > PATH_SEGMENT_LENGTH) {
    int best = goals.front();
    double bestD = octileDistance(best % W - sx, best / W - sy);
    for (int g : goals) {
      const double d = octileDistance(g % W - sx, g / W - sy);
      if (d < bestD) {
        bestD = d;
        best = g;
      }
    }
    return segmented(nav, sx, sy, best % W, best / W, q);
  }
  GoalSpec checked = goalSet;
  checked.goals = std::move(goals);
  return coreSearch(nav, sx, sy, -1, -1, &checked, q);
}

// --- straight walks ---

namespace {
struct Walker {
  const NavGrid& nav;
  MoveType t;
  int w, h;
  bool heights;
  bool pass(int x, int y) const { return nav.placementPasses(t, x, y, w, h); }
  bool legal(int x0, int y0, int x1, int y1) const { return !heights || nav.canStepLevelArea(x0, y0, x1, y1, w, h); }
};

Walker makeWalker(const NavGrid& nav, MoveType t, int unitW, int unitH) {
  const Footprint fp = normalizedFootprint(unitW, unitH);
  return Walker{nav, t == MoveType::JETPACK ? MoveType::LAND : t, fp.w, fp.h, moveTypeUsesHeights(t) && nav.hasCliffs()};
}

int truncInt(double v) {
  if (!std::isfinite(v)) return -1;
  const double t = std::trunc(v);
  if (t < -1e9) return -1000000000;
  if (t > 1e9) return 1000000000;
  return static_cast<int>(t);
}
}  // namespace

std::optional<Path> walkLine(const NavGrid& nav, MoveType t, int unitW, int unitH, double fx0, double fy0, double fx1,
                             double fy1) {
  const Walker wk = makeWalker(nav, t, unitW, unitH);
  int x = truncInt(fx0), y = truncInt(fy0);
  const int x1 = truncInt(fx1), y1 = truncInt(fy1);
  if (!wk.pass(x, y)) return std::nullopt;
  Path out{TilePoint{x, y}};
  const int dx = std::abs(x1 - x), dy = std::abs(y1 - y);
  const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
  int err = dx - dy;
  while (!(x == x1 && y == y1)) {
    const int e2 = 2 * err;
    int nx = x, ny = y;
    if (e2 > -dy) {
      err -= dy;
      nx += sx;
    }
    if (e2 < dx) {
      err += dx;
      ny += sy;
    }
    if (!wk.pass(nx, ny) || !wk.legal(x, y, nx, ny)) return std::nullopt;
    if (nx != x && ny != y) {
      if (!wk.pass(nx, y) || !wk.pass(x, ny) || !wk.legal(x, y, nx, y) || !wk.legal(x, y, x, ny)) return std::nullopt;
    }
    x = nx;
    y = ny;
    out.push_back(TilePoint{x, y});
  }
  return out;
}

Path smoothPath(const NavGrid& nav, MoveType t, int unitW, int unitH, const Path& path) {
  Path pts;
  for (const auto& p : path)
    if (pts.empty() || !(pts.back() == p)) pts.push_back(p);
  if (pts.size() <= 2) return pts;
  Path out{pts[0]};
  std::size_t i = 0;
  while (i + 1 < pts.size()) {
    std::size_t j = i + 1;
    std::optional<Path> best;
    for (std::size_t k = i + 2; k < pts.size(); ++k) {
      auto walk = walkLine(nav, t, unitW, unitH, pts[i].x, pts[i].y, pts[k].x, pts[k].y);
      if (!walk) break;
      j = k;
      best = std::move(walk);
    }
    if (j > i + 1) {
      out.insert(out.end(), best->begin() + 1, best->end());
      i = j;
      continue;
    }
    const TilePoint a = pts[i], b = pts[i + 1];
    if (std::abs(a.x - b.x) > 1 || std::abs(a.y - b.y) > 1) {
      auto walk = walkLine(nav, t, unitW, unitH, a.x, a.y, b.x, b.y);
      if (walk)
        out.insert(out.end(), walk->begin() + 1, walk->end());
      else
        out.push_back(b);
    } else {
      out.push_back(b);
    }
    i = i + 1;
  }
  return out;
}

}  // namespace korvath::sim
