/*
 * Finds tile paths over a NavGrid with A*, and walks or straightens paths afterwards. Entry points
 * screen a request, send far goals through segmented, which chains shorter searches between
 * waypoints, and reach search by way of coreSearch. There prepare must run first: it opens a new
 * generation, so that records left in tiles_ by earlier runs read as blank, and restarts the node
 * pool and heap. Tile records, pool and heap refer to each other by index, and parent links yield
 * the path at the end. The free functions below the class use no AStar state; smoothPathInto
 * relies on the same step tests as walkLineInto.
 */
#include "sim/nav/astar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/core/rounding.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/occupancy_map.h"

namespace korvath::sim {

namespace {
constexpr unsigned CARDINAL_BITS = 0x5A;  // directions 1, 3, 4 and 6

// The directions a unit may take, given bit d = "neighbour d passable and the step there legal":
// every such cardinal, and a diagonal only when both cardinals beside it qualify too.
inline unsigned allowedMoves(unsigned ok) {
  // Directions count row by row: 0 to 2 above, 3 and 4 beside, 5 to 7 below. With only north
  // blocked, ok is 0xFD, the diagonals come out as 0xA0 and the result is 0xF8: both upper
  // diagonals go along with north.
  const unsigned n = (ok >> 1) & 1, w = (ok >> 3) & 1, e = (ok >> 4) & 1, s = (ok >> 6) & 1;
  const unsigned diagonals = (w & n) | ((e & n) << 2) | ((w & s) << 5) | ((e & s) << 7);
  return ok & (CARDINAL_BITS | diagonals);
}

// Number of moves on open ground when diagonals count as one: from (0, 0) to (7, 3) it is 7.
int chebyshev(int ax, int ay, int bx, int by) { return std::max(std::abs(ax - bx), std::abs(ay - by)); }
}  // namespace

// The start makes one node and an expansion at most one per direction, hops included, so the
// largest cap gives 1 + 8 * 8000 = 64001, below 65535. Raising a cap past 8191 needs a wider node
// field.
static_assert(1 + 8 * static_cast<long long>(ASTAR_CAP_WATER) <= 0xFFFF, "node indices must fit the tile record");

void AStar::prepare(const NavGrid& nav) {
  // Records are indexed by y * width + x, so a change of either dimension voids them all.
  if (nav.width() != width_ || nav.height() != height_) {
    width_ = nav.width();
    height_ = nav.height();
    tiles_.assign(static_cast<std::size_t>(width_) * height_, 0);
    generation_ = 0;
  }
  // Generations run from 1 to 2047. Zero is kept for blank records, and 2048 shifted into the
  // stamp bits would wrap to zero and make every blank record look current, hence the wipe and the
  // restart at 1.
  if (++generation_ == TILE_STAMP_LIMIT) {
    std::fill(tiles_.begin(), tiles_.end(), 0);
    generation_ = 1;
  }
  // The pool and heap grow by doubling, which could never leave size zero, so they need a first
  // size before any push.
  if (nodeTile_.empty()) {
    nodeTile_.resize(NODE_POOL_INITIAL);
    parent_.resize(NODE_POOL_INITIAL);
    ng_.resize(NODE_POOL_INITIAL);
    heap_.resize(OPEN_HEAP_INITIAL);
  }
  nodeCount_ = 0;
  heapSize_ = 0;
}

// Nodes are only appended during a search, never freed or moved to another index, so parent links
// and the indices in tile records stay valid even when the vectors reallocate.
__attribute__((always_inline)) inline int AStar::newNode(int tile, double g, int parent) {
  if (nodeCount_ == static_cast<int>(nodeTile_.size())) {
    const std::size_t n = nodeTile_.size() * 2;
    nodeTile_.resize(n);
    parent_.resize(n);
    ng_.resize(n);
  }
  const int k = nodeCount_++;
  nodeTile_[k] = tile;
  ng_[k] = g;
  parent_[k] = parent;
  return k;
}

// Push: append, then move up while the parent's priority is strictly greater.
__attribute__((always_inline)) inline void AStar::heapPush(double f, int node) {
  // Growth comes before the data pointer is taken, because resize may move the storage.
  if (heapSize_ + 1 >= static_cast<int>(heap_.size())) heap_.resize(heap_.size() * 2);
  HeapEntry* h = heap_.data();
  int i = heapSize_++;
  while (i > 0) {
    const int p = (i - 1) >> 1;
    if (!(h[p].f > f)) break;
    h[i] = h[p];
    i = p;
  }
  h[i] = HeapEntry{f, node};
}

// Pop: take the root, move the last entry to the root and sift it down, swapping with the
// smaller child; the right child is chosen only when strictly smaller than the left one.
__attribute__((always_inline)) inline int AStar::heapPop() {
  // The heap must not be empty; the caller checks heapSize_ before each call.
  HeapEntry* h = heap_.data();
  const int top = h[0].node;
  const int size = --heapSize_;
  if (size > 0) {
    const HeapEntry last = h[size];
    int i = 0;
    for (;;) {
      const int l = 2 * i + 1;
      if (l >= size) break;
      // When the right child is slot `size` it holds the moved entry itself: it is then taken
      // only when smaller than the left child, and the test below stops there just as it would
      // at the left child, so the choice needs no bounds branch.
      const int c = l + static_cast<int>(h[l + 1].f < h[l].f);
      // A child equal to the moved entry also stops the sift. Which of several equal priorities
      // comes out first decides between equally good paths, so changing a strict comparison here
      // or in heapPush changes results.
      if (!(h[c].f < last.f)) break;
      h[i] = h[c];
      i = c;
    }
    h[i] = last;
  }
  return top;
}

// Runs search, timed only when a clock is set; failed searches add their time as well.
bool AStar::coreSearch(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const GoalSpec* set,
                       const PathQuery& q) {
  if (!timing.clock) return search(out, nav, sx, sy, gx, gy, set, q);
  const double t0 = timing.clock();
  const bool found = search(out, nav, sx, sy, gx, gy, set, q);
  timing.ms += timing.clock() - t0;
  return found;
}

bool AStar::search(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const GoalSpec* set,
                   const PathQuery& q) {
  // Rejected before prepare, so a start off the map uses up no generation and is not counted as a
  // search.
  if (!nav.inBounds(sx, sy)) return false;
  prepare(nav);
  ++counters.searches;
  const MoveType type = q.moveType;
  const Footprint fp = normalizedFootprint(q.unitW, q.unitH);
  const int fw = fp.w, fh = fp.h;
  const int W = width_, H = height_;
  const std::size_t n = static_cast<std::size_t>(W) * H;
  const bool heights = moveTypeUsesHeights(type) && nav.hasCliffs();
  const bool hop = q.canHop && q.hopDistance > 0;
  const bool speeds = q.playerId.has_value() && nav.hasSpeedModifiers();
  // Without an own id the unit could not be told apart from others on the map, so occupancy is
  // ignored; the 0 fallback in self is then never read.
  const bool occupancy = q.occupancy != nullptr && q.selfId.has_value();
  const std::uint32_t self = q.selfId.value_or(0);
  // 1x1 occupancy of a grid-sized map is read straight from its cells.
  const std::uint32_t* occupants =
      occupancy && fw == 1 && fh == 1 && q.occupancy->width() == W && q.occupancy->height() == H
          ? q.occupancy->cells()
          : nullptr;
  const int cap = (type == MoveType::NAVAL || type == MoveType::TRANSPORT) ? ASTAR_CAP_WATER : ASTAR_CAP_OTHER;

  // A tile's record counts only when stamped with this search's generation; the first write of
  // a search clears what an older search left.
  std::uint32_t* const T = tiles_.data();
  // Taken after prepare, which may have advanced the generation and reallocated tiles_. Nothing
  // resizes tiles_ during the search, so T stays valid throughout.
  const std::uint32_t stamp = generation_ << TILE_STAMP_SHIFT;
  const std::uint32_t STAMP_BITS = ~((1u << TILE_STAMP_SHIFT) - 1);
  auto current = [&](int j) { return (T[j] & STAMP_BITS) == stamp; };
  auto has = [&](int j, std::uint32_t flag) { return current(j) && (T[j] & flag) != 0; };
  auto touch = [&](int j) -> std::uint32_t& {
    if (!current(j)) T[j] = stamp;
    return T[j];
  };

  // Placement of the footprint at (x, y): the plain types read their byte layer; footprints
  // wider than a tile are tested once per tile and search.
  const MoveType placeType = type == MoveType::JETPACK ? MoveType::LAND : type;
  const std::uint8_t* layer = nav.passLayer(placeType);
  // Set only for 1x1 units whose type has a byte layer; otherwise neighbours go through placement.
  const std::uint8_t* walk = (fw == 1 && fh == 1) ? nav.passLayer(type) : nullptr;
  auto placement = [&](int x, int y) -> bool {
    if (fw == 1 && fh == 1) {
      if (layer) return x >= 0 && y >= 0 && x < W && y < H && layer[y * W + x] != 0;
      return nav.tilePasses(type, x, y);
    }
    // (x, y) is the footprint's lowest corner and must be on the map before it can index a record.
    if (!(x >= 0 && y >= 0 && x < W && y < H)) return false;
    const int i = y * W + x;
    if (has(i, TILE_PASS_KNOWN)) return (T[i] & TILE_PASS_OK) != 0;
    bool ok;
    if (layer) {
      // The far edges must fit too: a footprint 2 wide on a map 64 wide fits at x = 62 but not at
      // x = 63.
      ok = x + fw <= W && y + fh <= H;
      for (int yy = 0; ok && yy < fh; ++yy) {
        const std::uint8_t* row = layer + (y + yy) * W + x;
        for (int xx = 0; xx < fw; ++xx)
          if (row[xx] == 0) {
            ok = false;
            break;
          }
      }
    } else {
      ok = nav.placementPasses(placeType, x, y, fw, fh);
    }
    // A failure is remembered as well, as TILE_PASS_KNOWN alone. The flags are or-ed in so that a
    // goal or open mark on the tile survives.
    touch(i) |= ok ? (TILE_PASS_KNOWN | TILE_PASS_OK) : TILE_PASS_KNOWN;
    return ok;
  };

  int bx0 = gx, by0 = gy, bx1 = gx, by1 = gy;
  double slack = 0;
  if (set) {
    bx0 = set->boxX0;
    by0 = set->boxY0;
    bx1 = set->boxX1;
    by1 = set->boxY1;
    slack = set->heuristicSlack;
    // Goals are marked before the first push, because the main loop recognises a goal only by this
    // flag. Indices off the map are skipped, as they would write outside T.
    for (int g : set->goals)
      if (g >= 0 && static_cast<std::size_t>(g) < n) touch(g) |= TILE_GOAL;
  } else if (nav.inBounds(gx, gy)) {
    touch(gy * W + gx) |= TILE_GOAL;
  }
  // std::clamp needs its low bound not above its high one, so an inverted box collapses onto its
  // first corner.
  const int bx1c = std::max(bx0, bx1), by1c = std::max(by0, by1);
  // For a goal set, measures to the nearest point of the box and takes off the slack, never going
  // below zero: 5 tiles beside the box with slack 1 gives 4, with slack 6 gives 0.
  auto heuristic = [&](int x, int y) {
    if (!set) return octileDistance(x - gx, y - gy);
    const int cx = std::clamp(x, bx0, bx1c);
    const int cy = std::clamp(y, by0, by1c);
    const double h = octileDistance(x - cx, y - cy) - slack;
    return h < 0 ? 0.0 : h;
  };

  const std::uint8_t* stepBits = heights && fw == 1 && fh == 1 ? nav.stepBitsData() : nullptr;
  int offset[8];
  for (int d = 0; d < 8; ++d) offset[d] = NEIGHBOUR_DY[d] * W + NEIGHBOUR_DX[d];
  // A new open node for tile j (the tile's record then names it).
  auto push = [&](int j, double g, double f, int parent) __attribute__((always_inline)) {
    const int k = newNode(j, g, parent);
    const std::uint32_t rec = T[j];
    const std::uint32_t base = (rec & STAMP_BITS) == stamp ? (rec & ~TILE_NODE_MASK) : stamp;
    T[j] = base | TILE_OPEN | static_cast<std::uint32_t>(k);
    heapPush(f, k);
  };

  const int startTile = sy * W + sx;
  // Parent -1 marks the start and ends the walk back along the parents. The start's own
  // passability is not tested.
  push(startTile, 0, heuristic(sx, sy), -1);

  int expansions = 0;
  // The goal node, once taken. The path is built after the loop: with no object to destroy
  // alive inside it, the loop's calls need no unwinding paths (in WebAssembly those cost a
  // round trip through the host on every call).
  int found = -1;
  while (heapSize_ > 0 && expansions < cap) {
    ++expansions;
    int cur = -1;
    while (heapSize_ > 0) {
      const int k = heapPop();
      // Drops outdated entries. If a tile was pushed at cost 5 and again at 4.4, the cheaper node
      // has the lower priority value, comes out first and closes the tile, and the other is passed
      // over here.
      if (!has(nodeTile_[k], TILE_CLOSED)) {
        cur = k;
        break;
      }
    }
    // Only outdated entries were left, so everything reachable has been expanded.
    if (cur < 0) break;
    const int ci = nodeTile_[cur];
    const int y = ci / W, x = ci - y * W;
    // The goal is tested when taken, not when pushed, so a cheaper way to it found while it was
    // open still wins.
    if (has(ci, TILE_GOAL)) {
      found = cur;
      break;
    }
    touch(ci) |= TILE_CLOSED;
    const double g = ng_[cur];
    // A tile away from the map edge has all eight neighbours inside, so no bounds tests.
    const bool inner = x > 0 && y > 0 && x < W - 1 && y < H - 1;
    // Passability of the eight neighbours as bits, read once (the diagonal tests reuse the
    // cardinals).
    unsigned pass = 0;
    // Bits follow the direction numbers, row above first and left to right. They must match
    // NEIGHBOUR_DX and NEIGHBOUR_DY, which turn the same numbers into coordinates below.
    if (walk && inner) {
      const std::uint8_t* c = walk + ci;
      pass = static_cast<unsigned>(c[-W - 1] != 0) | static_cast<unsigned>(c[-W] != 0) << 1 |
             static_cast<unsigned>(c[-W + 1] != 0) << 2 | static_cast<unsigned>(c[-1] != 0) << 3 |
             static_cast<unsigned>(c[1] != 0) << 4 | static_cast<unsigned>(c[W - 1] != 0) << 5 |
             static_cast<unsigned>(c[W] != 0) << 6 | static_cast<unsigned>(c[W + 1] != 0) << 7;
    } else {
      for (int d = 0; d < 8; ++d) {
        const int x2 = x + NEIGHBOUR_DX[d], y2 = y + NEIGHBOUR_DY[d];
        const bool ok = walk ? (x2 >= 0 && y2 >= 0 && x2 < W && y2 < H && walk[y2 * W + x2] != 0) : placement(x2, y2);
        pass |= static_cast<unsigned>(ok) << d;
      }
    }
    // Height rules are a second mask beside passability: all ones when heights don't matter,
    // precomputed bits for a 1x1 unit if there are any, otherwise worked out for the footprint.
    const unsigned gate = !heights ? 0xFFu : stepBits ? stepBits[ci] : nav.stepMask(x, y, fw, fh);
    const unsigned open = pass & gate;
    if (!hop) {
      // Without hops the directions to try are known before any is tried: inside, not closed,
      // passable, legal, and for a diagonal both cardinals beside it open. They are taken in
      // the fixed order 0..7.
      unsigned closed = 0;
      std::uint32_t recs[8];
      // Reads a record without a branch: the multiplier-like mask is all ones for a current stamp
      // and zero for an old one, so an old record becomes 0, with no flags set.
      auto load = [&](int d, int j) __attribute__((always_inline)) {
        std::uint32_t r = T[j];
        r &= 0u - static_cast<std::uint32_t>((r & STAMP_BITS) == stamp);
        recs[d] = r;
        closed |= ((r >> 16) & 1u) << d;
      };
      // The shift by 16 in load picks the closed flag by position.
      static_assert(TILE_CLOSED == 1u << 16);
      if (inner) {
        load(0, ci - W - 1);
        load(1, ci - W);
        load(2, ci - W + 1);
        load(3, ci - 1);
        load(4, ci + 1);
        load(5, ci + W - 1);
        load(6, ci + W);
        load(7, ci + W + 1);
      } else {
        // At the map edge a neighbour index may lie outside T or on another row, so only passable
        // directions are read.
        for (int d = 0; d < 8; ++d) {
          if ((pass >> d) & 1)
            load(d, ci + offset[d]);
          else
            recs[d] = 0;
        }
      }
      // Closed tiles are removed after the diagonal rule, not before: a closed cardinal is still
      // open ground and must not forbid the diagonals beside it.
      unsigned moves = allowedMoves(open) & ~closed;
      while (moves) {
        const int d = __builtin_ctz(moves);
        // Takes the lowest set bit and clears it, so moves 0b10010 gives direction 1, then 4. Push
        // order settles heap ties and so belongs to the result.
        moves &= moves - 1;
        const int j = ci + offset[d];
        // The records read before the loop are still good here, since each direction names a
        // different tile and a push changes only its own.
        const std::uint32_t rec = recs[d];
        const bool diagonal = ((CARDINAL_BITS >> d) & 1) == 0;
        double step = diagonal ? DIAGONAL_STEP_COST : 1.0;
        const int x2 = x + NEIGHBOUR_DX[d], y2 = y + NEIGHBOUR_DY[d];
        // The tile being entered sets the speed. Dividing before the penalty is added keeps the
        // penalty unscaled: a diagonal at modifier 2 onto an occupied tile costs 0.707 + 30.
        if (speeds) step /= nav.getSpeedModifier(x2, y2, q.playerId);
        // An occupied tile is dear, not blocked, so a unit goes through only when the way round
        // costs more. Goal tiles are exempt, whoever stands there.
        if (occupancy && !(rec & TILE_GOAL)) {
          const bool taken = occupants ? (occupants[j] != 0 && occupants[j] != self)
                                       : q.occupancy->isAreaOccupiedByOther(x2, y2, fw, fh, self);
          if (taken) step += OCCUPIED_STEP_PENALTY;
        }
        const double ng = g + step;
        // The node in the record is the cheapest so far, because only a strictly lower cost
        // replaces it. On equal cost the earlier parent stays.
        if ((rec & TILE_OPEN) && !(ng < ng_[rec & TILE_NODE_MASK])) continue;
        push(j, ng, ng + heuristic(x2, y2), cur);
      }
      continue;
    }
    // One neighbour, in the fixed order 0..7; its offsets are constants.
    auto visit = [&]<int D>() {
      constexpr int dx = NEIGHBOUR_DX[D], dy = NEIGHBOUR_DY[D];
      constexpr bool diagonal = dx != 0 && dy != 0;
      const int x2 = x + dx, y2 = y + dy;
      const int j = ci + dy * W + dx;
      const bool inside = inner || (x2 >= 0 && y2 >= 0 && x2 < W && y2 < H);
      std::uint32_t rec = 0;
      if (inside) {
        rec = T[j];
        // An old record counts as blank. Off the map rec stays 0 and T is not touched.
        if ((rec & STAMP_BITS) != stamp) rec = 0;
        if (rec & TILE_CLOSED) return;
      }
      if (!((pass >> D) & 1)) {
        if (!hop) return;
        // Lands e + 1 tiles away, so e = 1 clears one tile at cost 2, or 2.828 diagonally. Tiles
        // beyond the first are not required to be blocked, and speed and occupancy play no part in
        // the cost.
        for (int e = 1; e <= q.hopDistance; ++e) {
          const int lx = x + dx * (e + 1), ly = y + dy * (e + 1);
          // Farther landings in this direction would be off the map too.
          if (!nav.inBounds(lx, ly)) break;
          const int lj = ly * W + lx;
          if (has(lj, TILE_CLOSED) || !placement(lx, ly)) continue;
          if (heights && !nav.canStepLevelArea(x, y, lx, ly, fw, fh)) continue;
          const double lg = g + (e + 1) * (diagonal ? DIAGONAL_STEP_COST : 1.0);
          // The nearest usable landing settles the direction: if it is already open at no greater
          // cost, farther ones are not tried.
          if (has(lj, TILE_OPEN) && !(lg < ng_[T[lj] & TILE_NODE_MASK])) break;
          push(lj, lg, lg + heuristic(lx, ly), cur);
          break;
        }
        return;
      }
      // A passable neighbour behind an illegal height step is simply refused; hops start only over
      // impassable ones.
      if (!((gate >> D) & 1)) return;
      if constexpr (diagonal) {
        // Picks the cardinals on either side: direction 2, up and right, needs bits 4 and 1. Same
        // rule as allowedMoves.
        constexpr int cx = dx < 0 ? 3 : 4, cy = dy < 0 ? 1 : 6;
        if (((open >> cx) & (open >> cy) & 1) == 0) return;
      }
      // Costs and tie handling must stay equal to the loop for units without hops, or the two
      // kinds would rate the same ground differently.
      double step = diagonal ? DIAGONAL_STEP_COST : 1.0;
      if (speeds) step /= nav.getSpeedModifier(x2, y2, q.playerId);
      if (occupancy && !(rec & TILE_GOAL)) {
        const bool taken = occupants ? (occupants[j] != 0 && occupants[j] != self)
                                     : q.occupancy->isAreaOccupiedByOther(x2, y2, fw, fh, self);
        if (taken) step += OCCUPIED_STEP_PENALTY;
      }
      const double ng = g + step;
      if ((rec & TILE_OPEN) && !(ng < ng_[rec & TILE_NODE_MASK])) return;
      push(j, ng, ng + heuristic(x2, y2), cur);
    };
    // Ascending order, for the same heap ties as in the mask loop.
    visit.template operator()<0>();
    visit.template operator()<1>();
    visit.template operator()<2>();
    visit.template operator()<3>();
    visit.template operator()<4>();
    visit.template operator()<5>();
    visit.template operator()<6>();
    visit.template operator()<7>();
  }
  counters.expansions += expansions;
  // A goal taken on the last allowed expansion is a success, not a cap hit.
  if (found < 0 && expansions >= cap) {
    ++iterationCapHits;
    counters.capHit = true;
  }
  if (found < 0) return false;
  // Parents run from goal to start, so the chain is counted first and then written from the back.
  // A hop leaves only its take-off and landing tiles, so consecutive tiles of a path can be more
  // than one apart.
  std::size_t length = 0;
  for (int k = found; k >= 0; k = parent_[k]) ++length;
  out.resize(length);
  for (int k = found; k >= 0; k = parent_[k]) out[--length] = TilePoint{nodeTile_[k] % W, nodeTile_[k] / W};
  return true;
}

namespace {
std::optional<Path> pathOrNone(bool found, Path&& p) {
  if (!found) return std::nullopt;
  return std::optional<Path>(std::move(p));
}
}  // namespace

std::optional<Path> AStar::findPath(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  Path p;
  const bool found = findPathInto(p, nav, sx, sy, gx, gy, q);
  return pathOrNone(found, std::move(p));
}

bool AStar::findPathInto(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  // Cleared once per request and not in findPathDirectInto, so a cap hit on any leg of a segmented
  // path remains visible.
  counters.capHit = false;
  // A distance of exactly PATH_SEGMENT_LENGTH is still searched in one piece.
  if (chebyshev(sx, sy, gx, gy) > PATH_SEGMENT_LENGTH) return segmented(out, nav, sx, sy, gx, gy, q);
  return findPathDirectInto(out, nav, sx, sy, gx, gy, q);
}

std::optional<Path> AStar::findPathDirect(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  Path p;
  const bool found = findPathDirectInto(p, nav, sx, sy, gx, gy, q);
  return pathOrNone(found, std::move(p));
}

bool AStar::findPathDirectInto(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  const Footprint fp = normalizedFootprint(q.unitW, q.unitH);
  const MoveType t = q.moveType == MoveType::JETPACK ? MoveType::LAND : q.moveType;
  // Cheap refusals first: a goal that can't hold the footprint would otherwise cost a search up to
  // its cap.
  if (!nav.placementPasses(t, gx, gy, fp.w, fp.h)) return false;
  if (q.moveType == MoveType::LAND && nav.hasCliffs()) {
    const int a = nav.getLandComponent(sx, sy), b = nav.getLandComponent(gx, gy);
    // Component 0 proves nothing either way, so only two different nonzero components rule the
    // path out.
    if (a != 0 && b != 0 && a != b) return false;
  }
  return coreSearch(out, nav, sx, sy, gx, gy, nullptr, q);
}

std::optional<Path> AStar::findPathSegmented(const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  counters.capHit = false;
  Path p;
  const bool found = segmented(p, nav, sx, sy, gx, gy, q);
  return pathOrNone(found, std::move(p));
}

bool AStar::segmented(Path& out, const NavGrid& nav, int sx, int sy, int gx, int gy, const PathQuery& q) {
  const int dx = gx - sx, dy = gy - sy;
  const int m = chebyshev(sx, sy, gx, gy);
  // Start and goal coincide, so there is no line to divide.
  if (m <= 0) return findPathDirectInto(out, nav, sx, sy, gx, gy, q);
  // Rounds up: a distance of 75 gives (75 + 29) / 30 = 3 legs, with waypoints at one and two
  // thirds of the line.
  const int legs = (m + PATH_SEGMENT_LENGTH - 1) / PATH_SEGMENT_LENGTH;
  const Footprint fp = normalizedFootprint(q.unitW, q.unitH);
  const MoveType t = q.moveType == MoveType::JETPACK ? MoveType::LAND : q.moveType;
  const int ringMax = (q.moveType == MoveType::NAVAL || q.moveType == MoveType::TRANSPORT) ? 20 : 5;
  std::vector<TilePoint>& waypoints = waypoints_;
  waypoints.clear();
  for (int i = 1; i < legs; ++i) {
    const int wx = static_cast<int>(detRound(sx + static_cast<double>(dx) * i / legs));
    const int wy = static_cast<int>(detRound(sy + static_cast<double>(dy) * i / legs));
    if (nav.placementPasses(t, wx, wy, fp.w, fp.h)) {
      waypoints.push_back(TilePoint{wx, wy});
      continue;
    }
    bool found = false;
    TilePoint best{};
    // Looks for a replacement in growing square rings round the blocked waypoint. The first ring
    // with a usable tile is finished, so its best tile is taken, and no wider one is tried.
    for (int r = 1; r <= ringMax && !found; ++r) {
      double bestDist = 0;
      for (int y = wy - r; y <= wy + r; ++y)
        for (int x = wx - r; x <= wx + r; ++x) {
          // Keeps only the ring's rim; the inside was covered by smaller rings.
          if (std::max(std::abs(x - wx), std::abs(y - wy)) != r) continue;
          if (!nav.placementPasses(t, x, y, fp.w, fp.h)) continue;
          // Cross product of the line's direction and the offset from the start, which grows with
          // the distance from the line. Dividing by m rather than the true length scales all
          // candidates alike and leaves their order unchanged.
          const double dist =
              std::fabs(static_cast<double>(dy) * x - static_cast<double>(dx) * y + static_cast<double>(dx) * sy -
                        static_cast<double>(dy) * sx) /
              m;
          // On a tie the first tile in row order stays.
          if (!found || dist < bestDist) {
            found = true;
            bestDist = dist;
            best = TilePoint{x, y};
          }
        }
    }
    // With no usable tile the waypoint is left out and the next leg just gets longer.
    if (found) waypoints.push_back(best);
  }
  waypoints.push_back(TilePoint{gx, gy});

  out.clear();
  Path& leg = leg_;
  int cx = sx, cy = sy;
  std::size_t next = 0;
  while (next < waypoints.size()) {
    bool found = false;
    std::size_t reached = next;
    // A waypoint that can't be reached is skipped and later ones are tried from the same position.
    for (std::size_t k = next; k < waypoints.size(); ++k) {
      found = findPathDirectInto(leg, nav, cx, cy, waypoints[k].x, waypoints[k].y, q);
      if (found) {
        reached = k;
        break;
      }
    }
    // The legs joined so far are kept, so the result can be true with a path that ends short of
    // the goal. Callers that need arrival must compare the last tile.
    if (!found) break;
    // Each later leg begins on the tile where the previous one ended, so that tile is dropped: two
    // legs of 26 tiles make 51.
    const std::size_t from = out.empty() ? 0 : 1;
    out.insert(out.end(), leg.begin() + static_cast<std::ptrdiff_t>(from), leg.end());
    cx = waypoints[reached].x;
    cy = waypoints[reached].y;
    next = reached + 1;
  }
  return !out.empty();
}

std::optional<Path> AStar::findPathToGoals(const NavGrid& nav, int sx, int sy, const GoalSpec& goalSet,
                                           const PathQuery& q) {
  Path p;
  const bool found = findPathToGoalsInto(p, nav, sx, sy, goalSet, q);
  return pathOrNone(found, std::move(p));
}

bool AStar::findPathToGoalsInto(Path& out, const NavGrid& nav, int sx, int sy, const GoalSpec& goalSet,
                                const PathQuery& q) {
  counters.capHit = false;
  const int W = nav.width();
  const int n = W * nav.height();
  GoalSpec& checked = goalSet_;
  std::vector<int>& goals = checked.goals;
  goals.clear();
  for (int g : goalSet.goals)
    if (g >= 0 && g < n) goals.push_back(g);
  if (goals.empty() || !nav.inBounds(sx, sy)) return false;
  const int si = sy * W + sx;
  // Already on a goal: the path is the start alone and no search is run.
  for (int g : goals)
    if (g == si) {
      out.assign(1, TilePoint{sx, sy});
      return true;
    }
  const int bx = std::clamp(sx, goalSet.boxX0, std::max(goalSet.boxX0, goalSet.boxX1));
  const int by = std::clamp(sy, goalSet.boxY0, std::max(goalSet.boxY0, goalSet.boxY1));
  // Too far for one search, so the request narrows to the goal nearest the start and the others
  // are ignored. The strict comparison favours the earlier goal in the list.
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
    return segmented(out, nav, sx, sy, best % W, best / W, q);
  }
  checked.boxX0 = goalSet.boxX0;
  checked.boxY0 = goalSet.boxY0;
  checked.boxX1 = goalSet.boxX1;
  checked.boxY1 = goalSet.boxY1;
  checked.heuristicSlack = goalSet.heuristicSlack;
  // The coordinates are placeholders: with a set given, search takes its targets and estimate from
  // the set.
  return coreSearch(out, nav, sx, sy, -1, -1, &checked, q);
}

// --- straight walks ---

namespace {
// Keeps a reference to the grid, so it must not outlive it.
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
  // A jetpack is placed by land rules, but whether heights matter is decided by its own type.
  return Walker{nav, t == MoveType::JETPACK ? MoveType::LAND : t, fp.w, fp.h, moveTypeUsesHeights(t) && nav.hasCliffs()};
}

// The steps of walkLine's Bresenham walk from (x, y) to (x1, y1): `visit` sees every new tile;
// false as soon as a step is illegal (the start placement included).
template <class Visit>
bool walkSteps(const Walker& wk, int x, int y, int x1, int y1, Visit&& visit) {
  if (!wk.pass(x, y)) return false;
  const int dx = std::abs(x1 - x), dy = std::abs(y1 - y);
  const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
  // Bresenham error term. From (0, 0) to (3, 1) it starts at 2 and the walk visits (1, 0), (2, 1)
  // and (3, 1).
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
    if (!wk.pass(nx, ny) || !wk.legal(x, y, nx, ny)) return false;
    // A diagonal needs both tiles beside it passable and legally reachable, the corner rule of the
    // search.
    if (nx != x && ny != y) {
      if (!wk.pass(nx, y) || !wk.pass(x, ny) || !wk.legal(x, y, nx, y) || !wk.legal(x, y, x, ny)) return false;
    }
    x = nx;
    y = ny;
    // Called only for tiles that passed, and never for the start, which callers add themselves.
    visit(x, y);
  }
  return true;
}

// Converting a double outside int's range is undefined, so large values are limited to a billion
// either way and non-finite ones become -1. Truncation goes toward zero: -0.5 becomes 0.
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
  Path out;
  const bool ok = walkLineInto(out, nav, t, unitW, unitH, fx0, fy0, fx1, fy1);
  return pathOrNone(ok, std::move(out));
}

bool walkLineInto(Path& out, const NavGrid& nav, MoveType t, int unitW, int unitH, double fx0, double fy0, double fx1,
                  double fy1) {
  const Walker wk = makeWalker(nav, t, unitW, unitH);
  const int x = truncInt(fx0), y = truncInt(fy0);
  out.assign(1, TilePoint{x, y});
  return walkSteps(wk, x, y, truncInt(fx1), truncInt(fy1), [&out](int wx, int wy) { out.push_back(TilePoint{wx, wy}); });
}

Path smoothPath(const NavGrid& nav, MoveType t, int unitW, int unitH, const Path& path) {
  // Copied because smoothPathInto edits its input.
  Path pts = path, out;
  smoothPathInto(out, nav, t, unitW, unitH, pts);
  return out;
}

void smoothPathInto(Path& out, const NavGrid& nav, MoveType t, int unitW, int unitH, Path& pts) {
  // Repeated points would count as stretches of no length in the probing below.
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() <= 2) {
    out = pts;
    return;
  }
  // The probing walks only test their steps; the tiles are written once, for the walk taken.
  const Walker wk = makeWalker(nav, t, unitW, unitH);
  auto clear = [&wk](TilePoint a, TilePoint b) { return walkSteps(wk, a.x, a.y, b.x, b.y, [](int, int) {}); };
  out.assign(1, pts[0]);
  auto append = [&wk, &out](TilePoint a, TilePoint b) {
    // The result can be ignored, since append only repeats a walk that clear has just accepted.
    walkSteps(wk, a.x, a.y, b.x, b.y, [&out](int x, int y) { out.push_back(TilePoint{x, y}); });
  };
  std::size_t i = 0;
  while (i + 1 < pts.size()) {
    std::size_t j = i + 1;
    // Probes ever farther points and stops at the first that fails, so a later point that might be
    // visible again is not considered. Only passability and height steps are tested, not speed or
    // occupancy.
    for (std::size_t k = i + 2; k < pts.size(); ++k) {
      if (!clear(pts[i], pts[k])) break;
      j = k;
    }
    if (j > i + 1) {
      append(pts[i], pts[j]);
      i = j;
      continue;
    }
    const TilePoint a = pts[i], b = pts[i + 1];
    // A gap between neighbouring points is filled in when it can be walked. Otherwise, as with a
    // hop over blocked ground, the point is copied and the gap remains.
    if ((std::abs(a.x - b.x) > 1 || std::abs(a.y - b.y) > 1) && clear(a, b))
      append(a, b);
    else
      out.push_back(b);
    i = i + 1;
  }
}

}  // namespace korvath::sim
