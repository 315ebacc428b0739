/*
 * Computes the walking cost from every tile of a box to its nearest goal by flooding outward from
 * the goals, so many units can walk to the same place by stepping to cheaper neighbours. The entry
 * points at the end choose a box and perhaps a corridor mask, then ask the cache in NavWorld,
 * which returns a fresh field or floods a new one. A flood may stop once the requested start tiles
 * are settled, so callers must check coverage before trusting a cached field. Grid changes and
 * age, tracked by tick, decide when a cached field is rebuilt.
 */
#include "sim/nav/flow_field.h"

#include <algorithm>
#include <cmath>

#include "sim/core/rounding.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_world.h"

namespace korvath::sim {

namespace {

// A vector that is not in the table falls back to DOWN rather than failing.
Direction directionOf(int dx, int dy) {
  for (int d = 0; d < DIRECTION_COUNT; ++d)
    if (DIRECTION_VECTORS[d].x == dx && DIRECTION_VECTORS[d].y == dy) return static_cast<Direction>(d);
  return Direction::DOWN;
}

// A box wholly off the map comes back inverted, not empty: on a map 64 wide, columns 70 to 80
// become 70 to 63. buildFlowField turns such a box into an empty field.
TileBox clampBox(const NavGrid& nav, TileBox b) {
  b.x0 = std::max(0, b.x0);
  b.y0 = std::max(0, b.y0);
  b.x1 = std::min(nav.width() - 1, b.x1);
  b.y1 = std::min(nav.height() - 1, b.y1);
  return b;
}

// Keeps '|' free to act as the key's separator. '%' is escaped too so that two ids cannot collide:
// "a|b" gives "a%7Cb", while a literal "a%7Cb" gives "a%257Cb".
std::string escapeMaskId(const std::string& id) {
  std::string out;
  for (char c : id) {
    if (c == '%')
      out += "%25";
    else if (c == '|')
      out += "%7C";
    else
      out += c;
  }
  return out;
}

// flowFieldKey starts with this text and peekServing matches on it, so both must go on building it
// here. A request without a player is written as -1.
std::string shapePrefix(MoveType t, int w, int h, std::optional<int> playerId) {
  const Footprint fp = normalizedFootprint(w, h);
  return std::string(moveTypeName(t)) + "|" + std::to_string(fp.w) + "x" + std::to_string(fp.h) + "|" +
         std::to_string(playerId.value_or(-1));
}
}  // namespace

// --- the field ---

std::uint16_t FlowField::enterCardAt(int x, int y) const {
  // The array stays empty when the field was built without speed modifiers, which means the plain
  // straight cost applies everywhere.
  if (!inside(x, y) || enterCard.empty()) return 1000;
  return enterCard[local(x, y)];
}

std::uint16_t FlowField::enterDiagAt(int x, int y) const {
  if (!inside(x, y) || enterDiag.empty()) return 1414;
  return enterDiag[local(x, y)];
}

std::int32_t FlowField::costAt(int x, int y) const {
  // An empty field has no cost array to index, hence the width test beside the bounds test.
  if (!inside(x, y) || width == 0) return FLOW_UNREACHABLE;
  return cost[local(x, y)];
}

bool FlowField::isGoal(int x, int y) const { return inside(x, y) && width > 0 && goal[local(x, y)] != 0; }

// The start tile itself is not tested, only the tiles being entered. Tiles closed by a chunk mask
// also count as impassable here, so a walk cannot leave the corridor its costs were computed in.
bool FlowField::legalMove(int x, int y, int x2, int y2) const {
  if (!inside(x2, y2) || !passable[local(x2, y2)]) return false;
  if (stepGate_ && !nav_->canStepLevelArea(x, y, x2, y2, unitW_, unitH_)) return false;
  if (x2 != x && y2 != y) {
    if (!inside(x2, y) || !inside(x, y2) || !passable[local(x2, y)] || !passable[local(x, y2)]) return false;
    if (stepGate_ && (!nav_->canStepLevelArea(x, y, x2, y, unitW_, unitH_) ||
                      !nav_->canStepLevelArea(x, y, x, y2, unitW_, unitH_)))
      return false;
  }
  return true;
}

// Picks the cheapest legal neighbour costing less than the current tile plus extra. With 3000 here
// and extra 0 only cheaper tiles qualify; extra 1 also admits a sidestep to another tile at 3000.
// On equal costs the earlier neighbour in table order wins, which keeps the choice repeatable.
std::optional<FlowStep> FlowField::stepAvoiding(int x, int y, const std::function<bool(int, int)>& avoid,
                                                int extra) const {
  const std::int32_t here = costAt(x, y);
  if (here == FLOW_UNREACHABLE || isGoal(x, y)) return std::nullopt;
  // Widened so that a large extra cannot overflow the 32-bit cost.
  const long long limit = static_cast<long long>(here) + extra;
  std::optional<FlowStep> best;
  for (int d = 0; d < 8; ++d) {
    const int x2 = x + NEIGHBOUR_DX[d], y2 = y + NEIGHBOUR_DY[d];
    const std::int32_t c = costAt(x2, y2);
    if (c == FLOW_UNREACHABLE || !(c < limit)) continue;
    if (best && !(c < best->cost)) continue;
    // Legality and the caller's test run only for a neighbour that would beat the best so far, so
    // avoid is not called for every neighbour.
    if (!legalMove(x, y, x2, y2)) continue;
    if (avoid && avoid(x2, y2)) continue;
    best = FlowStep{x2, y2, directionOf(NEIGHBOUR_DX[d], NEIGHBOUR_DY[d]), c};
  }
  return best;
}

std::optional<Path> FlowField::pathFrom(int x, int y, int maxSteps) const {
  Path out;
  if (!appendPathFrom(out, x, y, maxSteps)) return std::nullopt;
  return out;
}

// Adds the start tile and then one tile per step. An unreachable start leaves out untouched; when
// no step can be made from a start that is not a goal, the result is false but the start tile
// stays appended.
bool FlowField::appendPathFrom(Path& out, int x, int y, int maxSteps) const {
  if (!isReachable(x, y)) return false;
  const std::size_t start = out.size();
  out.push_back(TilePoint{x, y});
  int cx = x, cy = y;
  for (int i = 0; i < maxSteps && !isGoal(cx, cy); ++i) {
    const auto s = step(cx, cy);
    if (!s) break;
    cx = s->x;
    cy = s->y;
    out.push_back(TilePoint{cx, cy});
  }
  // A walk that stopped short of a goal still succeeds if it moved at least one tile, so a caller
  // that needs arrival must check the last tile. The count is relative to start because out may
  // already hold earlier tiles.
  return isGoal(cx, cy) || out.size() - start > 1;
}

FlowField buildFlowField(const NavGrid& nav, const FlowFieldRequest& req) {
  FlowScratch scratch;
  return buildFlowField(nav, req, scratch);
}

namespace {
// Per-tile bits: closed tiles have a final cost, goal and settle tiles are exempt from the chunk
// mask, and the counted bit stops a repeated settle tile from being counted twice.
constexpr std::uint8_t FLOOD_CLOSED = 2, FLOOD_GOAL = 8, FLOOD_SETTLE = 16, FLOOD_COUNTED = 32;
// The flood relies on two facts about enter costs (1000 and 1414 divided by a speed of 1 to 4):
// none is below a bucket's width, so a step never lands in the window being taken; and a window
// plus the largest step stays inside the ring of buckets, so no entry wraps onto it.
static_assert(1000 / 4 >= FLOW_BUCKET_WIDTH, "a step must leave the current bucket window");
// With eight buckets of 250 the ring spans 2000, and 250 + 1414 = 1664 fits inside it.
static_assert(FLOW_BUCKET_WIDTH + 1414 <= FLOW_BUCKET_WIDTH * FLOW_BUCKET_COUNT, "a step must not wrap the ring");

// In the flood's cost grid a tile the unit cannot enter holds a negative cost, so one compare
// both tests passability and improvement: every real step cost is positive.
constexpr std::int32_t COST_BLOCKED = -1, COST_EXCLUDED = -2;

// Borrows the scratch arrays for one run; flood changes state, cost, the buckets and both counters
// in place.
struct FloodInput {
  std::uint8_t* state;
  std::int32_t* cost;
  // Bits follow the fixed neighbour order: 1 is (-1, -1), 2 is (0, -1), 4 is (1, -1), and so on to
  // 128 for (1, 1).
  const std::uint8_t* gate;                     // per padded tile, or null: every step legal
  const std::uint16_t *card, *diag;             // per padded tile, or null: 1000 and 1414
  FlowBucket* buckets;
  // Counts entries in all buckets, outdated ones included; the flood ends when it reaches zero.
  std::size_t queued;
  int rowStride;
  long long maxExpansions;
  // Settle tiles still to be closed. If it starts at zero no tile carries the settle bit, so the
  // early stop cannot fire.
  int unsettled;
};

struct FloodResult {
  int expanded = 0;
  // Set both when the expansion budget runs out and when the last settle tile is closed; in either
  // case tiles further out may lack a cost.
  bool truncated = false;
  // Set when a closed tile touches one that only the mask shut, meaning an unmasked flood might
  // have gone further.
  bool maskClipped = false;
};

// The bucketed flood: eight buckets of width 250 taken last in first out, the cursor moving on
// by 250 over an empty bucket; taking a tile closes it and counts it. Neighbours are tried in the
// fixed order (-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (0, 1), (1, 1); a diagonal
// needs both cardinals beside it open and, with the step gate, all three steps legal. Closed
// neighbours need no test of their own: a closed tile costs less than the end of the window
// being taken, and every step costs at least the window's width, so it is never improved.
template <bool GATE, bool SPEEDS, bool MASKED>
FloodResult flood(FloodInput& in) {
  FloodResult r;
  std::uint8_t* const state = in.state;
  std::int32_t* const cost = in.cost;
  FlowBucket* const buckets = in.buckets;
  const int pw = in.rowStride;
  bool clipped = false;
  long long cursor = 0;
  // A tile that improves is queued again and its older entry stays behind. That is harmless:
  // entries hold only the index, the cost is read from the grid, and the closed test drops the
  // later one.
  auto improve = [&](int q, std::int32_t nc) __attribute__((always_inline)) {
    cost[q] = nc;
    buckets[(nc / FLOW_BUCKET_WIDTH) % FLOW_BUCKET_COUNT].push(q);
    ++in.queued;
  };
  for (;;) {
    FlowBucket& bucket = buckets[(cursor / FLOW_BUCKET_WIDTH) % FLOW_BUCKET_COUNT];
    if (bucket.size == 0) {
      // An empty bucket ends the flood only if nothing is queued elsewhere; otherwise the cursor
      // moves on to the next window.
      if (in.queued == 0) break;
      cursor += FLOW_BUCKET_WIDTH;
      continue;
    }
    const int p = bucket.pop();
    --in.queued;
    if (state[p] & FLOOD_CLOSED) continue;
    state[p] |= FLOOD_CLOSED;
    ++r.expanded;
    // The tile that exceeds the budget is already closed and counted, so expanded ends one above
    // the limit, but its neighbours are not tried.
    if (r.expanded > in.maxExpansions) {
      r.truncated = true;
      break;
    }
    // Stopping here is sound because a tile's cost is final once it is closed.
    if ((state[p] & FLOOD_SETTLE) && --in.unsettled == 0) {
      r.truncated = true;
      break;
    }
    const std::int32_t* c = cost + p;
    const std::int32_t cNW = c[-pw - 1], cN = c[-pw], cNE = c[-pw + 1], cW = c[-1], cE = c[1], cSW = c[pw - 1],
                       cS = c[pw], cSE = c[pw + 1];
    if constexpr (MASKED)
      clipped = clipped || cNW == COST_EXCLUDED || cN == COST_EXCLUDED || cNE == COST_EXCLUDED || cW == COST_EXCLUDED ||
                cE == COST_EXCLUDED || cSW == COST_EXCLUDED || cS == COST_EXCLUDED || cSE == COST_EXCLUDED;
    const unsigned g = GATE ? in.gate[p] : 0xFFu;
    // Each flag joins passability with the gate bit, so the diagonal tests below check both
    // cardinals for cliffs as well as for blocked tiles.
    const bool openN = cN >= 0 && (g & 2), openW = cW >= 0 && (g & 8), openE = cE >= 0 && (g & 16),
               openS = cS >= 0 && (g & 64);
    const std::int32_t here = c[0];
    // The flood runs from the goal outward but units walk the other way, so a step is charged for
    // entering this tile, not the neighbour. At speed 2 here, every neighbour pays 500 straight or
    // 707 diagonal.
    const std::int32_t card = here + (SPEEDS ? in.card[p] : 1000);
    const std::int32_t diag = here + (SPEEDS ? in.diag[p] : 1414);
    if (openN && openW && (g & 1) && diag < cNW) improve(p - pw - 1, diag);
    if ((g & 2) && card < cN) improve(p - pw, card);
    if (openN && openE && (g & 4) && diag < cNE) improve(p - pw + 1, diag);
    if ((g & 8) && card < cW) improve(p - 1, card);
    if ((g & 16) && card < cE) improve(p + 1, card);
    if (openS && openW && (g & 32) && diag < cSW) improve(p + pw - 1, diag);
    if ((g & 64) && card < cS) improve(p + pw, card);
    if (openS && openE && (g & 128) && diag < cSE) improve(p + pw + 1, diag);
  }
  r.maskClipped = clipped;
  return r;
}
}  // namespace

// The flood runs on a copy of the bounds with a one-tile frame of impassable tiles around it, so
// a neighbour is always an index step away and needs no bounds test; tile flags, costs and the
// legal steps sit in the reused scratch and are copied into the field at the end.
FlowField buildFlowField(const NavGrid& nav, const FlowFieldRequest& req, FlowScratch& scratch) {
  FlowField f;
  const Footprint fp = normalizedFootprint(req.unitWidth, req.unitHeight);
  // The field keeps this pointer for the step tests in legalMove, so the grid must outlive the
  // field.
  f.nav_ = &nav;
  f.unitW_ = fp.w;
  f.unitH_ = fp.h;
  f.stepGate_ = nav.hasCliffs() && (req.moveType == MoveType::LAND || req.moveType == MoveType::LAND_FOREST);
  f.bounds = clampBox(nav, req.bounds.value_or(TileBox{0, 0, nav.width() - 1, nav.height() - 1}));
  f.width = std::max(0, f.bounds.x1 - f.bounds.x0 + 1);
  f.height = std::max(0, f.bounds.y1 - f.bounds.y0 + 1);
  // Both sizes are zeroed, even if only one was, because the accessors recognise an empty field by
  // its width.
  if (f.width == 0 || f.height == 0) {
    f.width = f.height = 0;
    return f;
  }
  const int fw = f.width, fh = f.height;
  const int pw = fw + 2;
  const std::size_t n = static_cast<std::size_t>(fw) * fh;
  const std::size_t pn = static_cast<std::size_t>(pw) * (fh + 2);
  // Maps a map tile to the framed grid. With bounds starting at (16, 16) and 32 columns, a row is
  // 34 long and tile (16, 16) lands at index 35.
  auto padded = [&](int x, int y) { return (y - f.bounds.y0 + 1) * pw + (x - f.bounds.x0 + 1); };
  std::vector<std::uint8_t>& state = scratch.state;
  std::vector<std::int32_t>& cost = scratch.cost;
  state.assign(pn, 0);
  // The frame is never written after this, so it stays blocked and stops the flood at the edge of
  // the bounds.
  cost.assign(pn, COST_BLOCKED);
  const bool speeds = req.playerId.has_value() && nav.hasSpeedModifiers();
  if (f.stepGate_) scratch.gate.assign(pn, 0);
  if (speeds) {
    scratch.card.assign(pn, 1000);
    scratch.diag.assign(pn, 1414);
  }
  f.passable.assign(n, 0);
  if (speeds) {
    f.enterCard.assign(n, 1000);
    f.enterDiag.assign(n, 1414);
  }
  f.goal.assign(n, 0);
  if (req.chunkMask) f.chunkMaskId = req.chunkMask->id;
  for (const auto& p : req.goals)
    if (f.inside(p.x, p.y)) state[padded(p.x, p.y)] |= FLOOD_GOAL;  // never masked out
  // Must be marked before the passability pass below, which lets settle tiles through the mask so
  // that a start outside the corridor is still a valid tile.
  for (const auto& p : req.settle)
    if (f.inside(p.x, p.y)) state[padded(p.x, p.y)] |= FLOOD_SETTLE;
  // Jetpack reads the land layer, yet stepGate_ was decided from the original type above, so
  // cliffs do not restrict its steps.
  const MoveType t = req.moveType == MoveType::JETPACK ? MoveType::LAND : req.moveType;
  const std::uint8_t* layer = nav.passLayer(t);
  const int mapW = nav.width();
  // The common case, a 1 x 1 unit of a type with its own byte layer, no corridor mask and no
  // speeds, copies whole rows; everything else is tested tile by tile.
  const bool plainRows = layer && fp.w == 1 && fp.h == 1 && !req.chunkMask && !speeds;
  const std::uint8_t* stepBits = f.stepGate_ ? nav.stepBitsData() : nullptr;
  for (int y = f.bounds.y0; y <= f.bounds.y1; ++y) {
    const int rowStart = padded(f.bounds.x0, y);
    const std::size_t outStart = static_cast<std::size_t>(y - f.bounds.y0) * fw;
    if (plainRows) {
      const std::size_t from = static_cast<std::size_t>(y) * mapW + f.bounds.x0;
      const std::uint8_t* l = layer + from;
      std::int32_t* c = cost.data() + rowStart;
      std::uint8_t* out = f.passable.data() + outStart;
      for (int x = 0; x < fw; ++x) {
        const bool ok = l[x] != 0;
        out[x] = ok;
        c[x] = ok ? FLOW_UNREACHABLE : COST_BLOCKED;
      }
      if (stepBits) std::copy(stepBits + from, stepBits + from + fw, scratch.gate.data() + rowStart);
      continue;
    }
    for (int x = f.bounds.x0; x <= f.bounds.x1; ++x) {
      const int p = rowStart + (x - f.bounds.x0);
      const std::size_t i = outStart + static_cast<std::size_t>(x - f.bounds.x0);
      bool ok;
      if (layer && fp.w == 1 && fp.h == 1) {
        ok = layer[static_cast<std::size_t>(y) * mapW + x] != 0;
      } else if (layer && x + fp.w <= mapW && y + fp.h <= nav.height()) {
        ok = true;
        for (int yy = y; yy < y + fp.h && ok; ++yy) {
          const std::uint8_t* l = layer + static_cast<std::size_t>(yy) * mapW + x;
          for (int xx = 0; xx < fp.w; ++xx)
            if (!l[xx]) {
              ok = false;
              break;
            }
        }
      } else {
        ok = nav.placementPasses(t, x, y, fp.w, fp.h);
      }
      // Leaves the defaults in place: blocked cost and passable 0.
      if (!ok) continue;
      // Tested after passability, so the excluded mark means the mask alone closed the tile;
      // maskClipped relies on that.
      if (req.chunkMask && !(state[p] & (FLOOD_GOAL | FLOOD_SETTLE)) && !req.chunkMask->hasTile(x, y)) {
        cost[p] = COST_EXCLUDED;
        continue;
      }
      cost[p] = FLOW_UNREACHABLE;
      f.passable[i] = 1;
      if (f.stepGate_) scratch.gate[p] = nav.stepMask(x, y, fp.w, fp.h);
      if (!speeds) continue;
      double s = nav.getSpeedModifier(x, y, req.playerId);
      // The clamp upholds the bounds asserted for the buckets: speed 4 gives a straight cost of
      // 250, exactly one bucket width, and a higher speed would break the flood's ordering.
      s = std::clamp(s, 1.0, 4.0);
      f.enterCard[i] = scratch.card[p] = static_cast<std::uint16_t>(detRound(1000 / s));
      f.enterDiag[i] = scratch.diag[p] = static_cast<std::uint16_t>(detRound(1414 / s));
    }
  }
  std::vector<int>& goalIdx = scratch.goals;
  goalIdx.clear();
  // Goals that cannot be entered are dropped. If none is left, nothing is queued and every tile
  // ends up unreachable.
  for (const auto& p : req.goals)
    if (f.inside(p.x, p.y) && f.passable[f.local(p.x, p.y)]) goalIdx.push_back(f.local(p.x, p.y));
  // Sorting and removing duplicates makes the flood independent of the order in which the goals
  // were given, as the cache key is.
  std::stable_sort(goalIdx.begin(), goalIdx.end());
  goalIdx.erase(std::unique(goalIdx.begin(), goalIdx.end()), goalIdx.end());
  FloodInput in{};
  in.state = state.data();
  in.cost = cost.data();
  in.gate = f.stepGate_ ? scratch.gate.data() : nullptr;
  in.card = speeds ? scratch.card.data() : nullptr;
  in.diag = speeds ? scratch.diag.data() : nullptr;
  in.buckets = scratch.buckets;
  // A flood that stopped early leaves entries behind, and they would leak into the next run that
  // uses this scratch.
  for (int b = 0; b < FLOW_BUCKET_COUNT; ++b) scratch.buckets[b].size = 0;
  for (int g : goalIdx) {
    // Converts an unframed index to a framed one: with 32 columns, index 33 is row 1, column 1,
    // which becomes 2 * 34 + 2 = 70.
    const int pg = (g / fw + 1) * pw + (g % fw + 1);
    cost[pg] = 0;
    f.goal[g] = 1;
    scratch.buckets[0].push(pg);
    ++in.queued;
  }
  // Only passable settle tiles count (each once); a settle tile that is not passable is never taken.
  for (const auto& p : req.settle) {
    if (!f.inside(p.x, p.y)) continue;
    std::uint8_t& st = state[padded(p.x, p.y)];
    if (cost[padded(p.x, p.y)] < 0) {
      st = static_cast<std::uint8_t>(st & ~FLOOD_SETTLE);
    } else if (!(st & FLOOD_COUNTED)) {
      st |= FLOOD_COUNTED;
      ++in.unsettled;
    }
  }
  in.rowStride = pw;
  // The default budget equals the tile count and cannot be exceeded, since a tile is closed at
  // most once.
  in.maxExpansions = req.maxExpansions.value_or(static_cast<int>(n));
  FloodResult r;
  const bool masked = req.chunkMask.has_value();
  // The three conditions are fixed for the whole flood, so they are resolved once here instead of
  // at every tile.
  if (f.stepGate_) {
    if (speeds)
      r = masked ? flood<true, true, true>(in) : flood<true, true, false>(in);
    else
      r = masked ? flood<true, false, true>(in) : flood<true, false, false>(in);
  } else {
    if (speeds)
      r = masked ? flood<false, true, true>(in) : flood<false, true, false>(in);
    else
      r = masked ? flood<false, false, true>(in) : flood<false, false, false>(in);
  }
  f.expanded = r.expanded;
  f.truncated = r.truncated;
  f.maskClipped = r.maskClipped;
  f.cost.resize(n);
  // After an early stop, tiles still queued hold provisional costs that could yet have dropped, so
  // only closed tiles keep theirs. A flood that ran dry has closed every tile it reached.
  for (int y = 0; y < fh; ++y) {
    const std::size_t from = static_cast<std::size_t>(y + 1) * pw + 1;
    std::int32_t* out = f.cost.data() + static_cast<std::size_t>(y) * fw;
    for (int x = 0; x < fw; ++x)
      out[x] = cost[from + x] < 0 || (f.truncated && !(state[from + x] & FLOOD_CLOSED)) ? FLOW_UNREACHABLE
                                                                                        : cost[from + x];
  }
  return f;
}

// Two requests with equal keys share a cached field. Settle tiles and the expansion budget are
// left out of the key, so a hit may have stopped before reaching the caller's start; getCovering
// deals with that. An unmasked 1 x 1 request without a player reads as the type name followed by
// "|1x1|-1|0:0:31:31|20,5".
std::string flowFieldKey(const NavGrid& nav, const FlowFieldRequest& req) {
  std::string key = shapePrefix(req.moveType, req.unitWidth, req.unitHeight, req.playerId);
  if (req.chunkMask) key += "#m:" + escapeMaskId(req.chunkMask->id);
  key += "|";
  if (req.bounds) {
    // Clamped first so that boxes differing only outside the map share an entry.
    const TileBox b = clampBox(nav, *req.bounds);
    key += std::to_string(b.x0) + ":" + std::to_string(b.y0) + ":" + std::to_string(b.x1) + ":" + std::to_string(b.y1);
  } else {
    key += "*";
  }
  key += "|";
  std::vector<std::string> goals;
  for (const auto& g : req.goals) goals.push_back(std::to_string(g.x) + "," + std::to_string(g.y));
  // This is text order, with "10,2" before "9,1"; it only has to be the same for the same set of
  // goals.
  std::stable_sort(goals.begin(), goals.end());
  for (std::size_t i = 0; i < goals.size(); ++i) {
    if (i) key += ";";
    key += goals[i];
  }
  return key;
}

// --- the cache ---

void FlowFieldCache::look(const NavGrid& nav) {
  // Raising structureVersion_ makes all cached entries stale at once, without touching them. The
  // first grid seen needs no raise, because nothing can be cached before it.
  if (seenNav_ != &nav) {
    if (seenNav_ != nullptr) ++structureVersion_;
    seenNav_ = &nav;
    seenNavVersion_ = nav.passabilityVersion();
    return;
  }
  if (seenNavVersion_ != nav.passabilityVersion()) {
    seenNavVersion_ = nav.passabilityVersion();
    ++structureVersion_;
  }
}

// An entry is served while its age is below the limit and is rebuilt on the tick the age reaches
// it.
bool FlowFieldCache::fresh(const Entry& e) const {
  return e.builtAtVersion == structureVersion_ && tick_ - e.builtAtTick < FLOW_FIELD_MAX_AGE_TICKS;
}

void FlowFieldCache::advanceTick(const NavGrid& nav) {
  ++tick_;
  look(nav);
}

// Returns the cached field or builds one. The grid check must come first, or an entry from before
// a change would pass as fresh. Callers share ownership, so a field they hold survives its
// eviction.
std::shared_ptr<const FlowField> FlowFieldCache::get(const NavGrid& nav, const FlowFieldRequest& req) {
  look(nav);
  const std::string key = flowFieldKey(nav, req);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.key != key) continue;
    if (fresh(e)) {
      e.lastUsedTick = tick_;
      ++e.hits;
      ++stats_.hits;
      return e.field;
    }
    if (e.builtAtVersion != structureVersion_)
      ++stats_.staleRebuilds;
    else
      ++stats_.agedRebuilds;
    // Removed before the rebuild so that a key has at most one entry.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  ++stats_.misses;
  const double t0 = timing.clock ? timing.clock() : 0;
  auto field = std::make_shared<const FlowField>(buildFlowField(nav, req, scratch_));
  if (timing.clock) timing.ms += timing.clock() - t0;
  ++stats_.builds;
  stats_.tilesExpanded += field->expanded;
  // Evicts the least recently used entry; among equal ticks the one nearest the front goes.
  if (static_cast<int>(entries_.size()) >= FLOW_CACHE_CAPACITY) {
    std::size_t victim = 0;
    for (std::size_t i = 1; i < entries_.size(); ++i)
      if (entries_[i].lastUsedTick < entries_[victim].lastUsedTick) victim = i;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(victim));
    ++stats_.evictions;
  }
  entries_.push_back(Entry{key, field, structureVersion_, tick_, tick_, 0});
  return field;
}

// Returns a field that has costs for the required tiles wherever they can be reached. A cached
// field may have stopped early for someone else's starts; it is then rebuilt with the required
// tiles added to settle. If a passable one is cut off, that flood runs dry rather than stopping
// early, and later calls accept the result at the first check.
std::shared_ptr<const FlowField> FlowFieldCache::getCovering(const NavGrid& nav, FlowFieldRequest req,
                                                             const std::vector<TilePoint>& required) {
  auto field = get(nav, req);
  if (!field->truncated) return field;
  bool missing = false;
  for (const auto& p : required)
    if (!field->isReachable(p.x, p.y)) missing = true;
  if (!missing) return field;
  // The entry has to go first: the key ignores settle, so get would hand back the same truncated
  // field.
  const std::string key = flowFieldKey(nav, req);
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].key == key) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  for (const auto& p : required) req.settle.push_back(p);
  return get(nav, req);
}

// Finds a usable field without ever building one. Bounds may differ and other goals may be
// present, as long as (gx, gy) is a goal. The lowest cost wins and ties go to the smaller key, so
// cache order has no influence. A peek does not refresh lastUsedTick, so it does not protect an
// entry from eviction.
std::shared_ptr<const FlowField> FlowFieldCache::peekServing(const NavGrid& nav, int gx, int gy, int px, int py,
                                                             MoveType t, int w, int h, std::optional<int> playerId,
                                                             bool allowMasked) {
  look(nav);
  const std::string prefix = shapePrefix(t, w, h, playerId);
  const Entry* best = nullptr;
  std::int32_t bestCost = 0;
  for (const auto& e : entries_) {
    if (!fresh(e) || e.key.size() <= prefix.size() || e.key.compare(0, prefix.size(), prefix) != 0) continue;
    // The character after the prefix must end the player number, or player 1 would also match the
    // keys of player 12. A '#' here marks a masked field.
    const char next = e.key[prefix.size()];
    if (!(next == '|' || (allowMasked && next == '#'))) continue;
    if (!e.field->isGoal(gx, gy)) continue;
    const std::int32_t c = e.field->costAt(px, py);
    // Zero means the unit already stands on a goal, where the field has no step to offer.
    if (c == FLOW_UNREACHABLE || c <= 0) continue;
    if (!best || c < bestCost || (c == bestCost && e.key < best->key)) {
      best = &e;
      bestCost = c;
    }
  }
  if (!best) {
    ++stats_.peekMisses;
    return nullptr;
  }
  ++stats_.peekHits;
  return best->field;
}

FlowFieldStats FlowFieldCache::stats() const {
  FlowFieldStats s = stats_;
  s.size = static_cast<int>(entries_.size());
  return s;
}

// --- boxes ---

double edgeDistToBox(double x, double y, double w, double h, double x0, double y0, double x1, double y1) {
  const double gx = std::max({0.0, x0 - (x + w - 1), x - x1});
  const double gy = std::max({0.0, y0 - (y + h - 1), y - y1});
  return std::sqrt(gx * gx + gy * gy);
}

namespace {
// Widens a box outward to whole chunks, ends inclusive: 20 to 40 becomes 16 to 47. The
// floating-point floor matters for negative edges left by grow, since -3 must go to -16 while
// integer division would give 0.
TileBox toChunks(TileBox b) {
  b.x0 = CHUNK_SIZE * static_cast<int>(std::floor(b.x0 / static_cast<double>(CHUNK_SIZE)));
  b.y0 = CHUNK_SIZE * static_cast<int>(std::floor(b.y0 / static_cast<double>(CHUNK_SIZE)));
  b.x1 = CHUNK_SIZE * static_cast<int>(std::ceil((b.x1 + 1) / static_cast<double>(CHUNK_SIZE))) - 1;
  b.y1 = CHUNK_SIZE * static_cast<int>(std::ceil((b.y1 + 1) / static_cast<double>(CHUNK_SIZE))) - 1;
  return b;
}
// Needs at least one point; the callers handle empty lists themselves.
TileBox bboxOf(const std::vector<TilePoint>& pts) {
  TileBox b{pts.front().x, pts.front().y, pts.front().x, pts.front().y};
  for (const auto& p : pts) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}
TileBox grow(TileBox b, int by) { return TileBox{b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }
}  // namespace

// Pads before rounding to chunks, so small moves of a start usually give the same box and
// therefore the same cache key.
TileBox paddedBoxOf(const NavGrid& nav, const std::vector<TilePoint>& points) {
  if (points.empty()) return TileBox{0, 0, nav.width() - 1, nav.height() - 1};
  return clampBox(nav, toChunks(grow(bboxOf(points), FLOW_BOX_PAD)));
}

// Depends on the goal alone, so all starts inside the box share one cache key. Here the growth
// follows the rounding, so the box reaches the same distance beyond the goal's chunk wherever the
// goal lies in it.
TileBox localBoxOfGoal(const NavGrid& nav, int gx, int gy) {
  return clampBox(nav, grow(toChunks(TileBox{gx, gy, gx, gy}), FLOW_LOCAL_GROW));
}

TileBox localBoxOfGoals(const NavGrid& nav, const std::vector<TilePoint>& goals) {
  if (goals.empty()) return TileBox{0, 0, nav.width() - 1, nav.height() - 1};
  return clampBox(nav, grow(toChunks(bboxOf(goals)), FLOW_LOCAL_GROW));
}

// --- entry points ---

namespace {
bool usable(const NavWorld& world, MoveType t) { return world.flowFieldsEnabled && t != MoveType::JETPACK; }

FlowFieldRequest makeRequest(const std::vector<TilePoint>& goals, MoveType t, int w, int h, std::optional<int> player,
                             TileBox box) {
  FlowFieldRequest r;
  r.goals = goals;
  r.moveType = t;
  const Footprint fp = normalizedFootprint(w, h);
  r.unitWidth = fp.w;
  r.unitHeight = fp.h;
  r.playerId = player;
  r.bounds = box;
  return r;
}

// Tries the cheap flood inside a corridor first and repeats it over the whole box only when the
// mask may be to blame for missing the start.
std::shared_ptr<const FlowField> corridorFirst(NavWorld& world, const NavGrid& nav, int sx, int sy, TilePoint anchor,
                                               const std::vector<TilePoint>& goals, TileBox box, MoveType t, int w,
                                               int h, std::optional<int> player) {
  FlowFieldRequest req = makeRequest(goals, t, w, h, player, box);
  req.settle = {TilePoint{sx, sy}};
  const std::vector<TilePoint> required{TilePoint{sx, sy}};
  auto mask = world.corridors.corridorMask(nav, t, sx, sy, anchor.x, anchor.y, corridorDilateFor(w, h));
  // Without a corridor the search still runs in the box, unmasked.
  if (!mask) return world.fields.getCovering(nav, req, required);
  FlowFieldRequest masked = req;
  masked.chunkMask = std::move(*mask);
  auto field = world.fields.getCovering(nav, masked, required);
  // A masked flood that ran dry without touching an excluded tile would end the same way unmasked,
  // so its failure is final and a second flood would be wasted.
  if (field->isReachable(sx, sy) || (!field->maskClipped && !field->truncated)) return field;
  return world.fields.getCovering(nav, req, required);
}

// Lowest y, then lowest x, so the same set gives the same anchor in any order. The list must not
// be empty.
TilePoint anchorGoal(const std::vector<TilePoint>& goals) {
  TilePoint a = goals.front();
  for (const auto& g : goals)
    if (g.y < a.y || (g.y == a.y && g.x < a.x)) a = g;
  return a;
}
}  // namespace

void advanceFlowFieldTick(NavWorld& world, const NavGrid& nav) { world.fields.advanceTick(nav); }

// Builds one field for a whole group: the box spans all goals and starts, and the flood may stop
// once the last passable start is settled. No corridor is used, as a corridor serves a single
// start.
std::shared_ptr<const FlowField> groupFlowField(NavWorld& world, const NavGrid& nav, const std::vector<TilePoint>& goals,
                                                const std::vector<TilePoint>& starts, MoveType t, int w, int h,
                                                std::optional<int> playerId) {
  if (!usable(world, t) || goals.empty() || starts.empty()) return nullptr;
  std::vector<TilePoint> all = goals;
  all.insert(all.end(), starts.begin(), starts.end());
  FlowFieldRequest req = makeRequest(goals, t, w, h, playerId, paddedBoxOf(nav, all));
  req.settle = starts;
  return world.fields.getCovering(nav, req, starts);
}

// A start near the goals uses the local box, which does not depend on the start and so is shared
// widely. A distant start gets a box around itself and the goals, searched through a corridor
// towards the anchor goal.
std::shared_ptr<const FlowField> goalSetFlowField(NavWorld& world, const NavGrid& nav,
                                                  const std::vector<TilePoint>& goals, int sx, int sy, MoveType t,
                                                  int w, int h, std::optional<int> playerId) {
  if (!usable(world, t) || goals.empty()) return nullptr;
  const TileBox local = localBoxOfGoals(nav, goals);
  if (local.contains(sx, sy)) {
    FlowFieldRequest req = makeRequest(goals, t, w, h, playerId, local);
    req.settle = {TilePoint{sx, sy}};
    return world.fields.getCovering(nav, req, req.settle);
  }
  std::vector<TilePoint> all = goals;
  all.push_back(TilePoint{sx, sy});
  return corridorFirst(world, nav, sx, sy, anchorGoal(goals), goals, paddedBoxOf(nav, all), t, w, h, playerId);
}

std::optional<Path> flowFieldPathFor(NavWorld& world, const NavGrid& nav, int sx, int sy, int gx, int gy, MoveType t,
                                     int w, int h, std::optional<int> playerId) {
  if (!usable(world, t)) return std::nullopt;
  const std::vector<TilePoint> goals{TilePoint{gx, gy}};
  std::shared_ptr<const FlowField> field;
  const TileBox local = localBoxOfGoal(nav, gx, gy);
  if (local.contains(sx, sy)) {
    FlowFieldRequest req = makeRequest(goals, t, w, h, playerId, local);
    req.settle = {TilePoint{sx, sy}};
    field = world.fields.getCovering(nav, req, req.settle);
  } else {
    const std::vector<TilePoint> both{TilePoint{gx, gy}, TilePoint{sx, sy}};
    field = corridorFirst(world, nav, sx, sy, TilePoint{gx, gy}, goals, paddedBoxOf(nav, both), t, w, h, playerId);
  }
  // Only passable goals are marked in a field, so this also rejects a target the unit cannot
  // occupy.
  if (!field || !field->isGoal(gx, gy)) return std::nullopt;
  auto path = field->pathFrom(sx, sy);
  // A single tile means the start is already the goal, which is reported as no path.
  if (!path || path->size() < 2) return std::nullopt;
  return path;
}

std::optional<FlowGoalPath> flowFieldPathToGoals(NavWorld& world, const NavGrid& nav,
                                                 const std::vector<TilePoint>& goals, int sx, int sy, MoveType t, int w,
                                                 int h, std::optional<int> playerId) {
  auto field = goalSetFlowField(world, nav, goals, sx, sy, t, w, h, playerId);
  if (!field) return std::nullopt;
  auto path = field->pathFrom(sx, sy);
  // A partial walk is refused here, because the caller is told which goal was reached.
  if (!path || path->size() < 2 || !field->isGoal(path->back().x, path->back().y)) return std::nullopt;
  // Copied out first, since the path is moved from before the coordinates in the same initialiser
  // are read.
  const TilePoint end = path->back();
  return FlowGoalPath{std::move(*path), end.x, end.y};
}

std::shared_ptr<const FlowField> peekFlowFieldTo(NavWorld& world, const NavGrid& nav, int gx, int gy, int fx, int fy,
                                                 MoveType t, int w, int h, std::optional<int> playerId) {
  if (!usable(world, t)) return nullptr;
  return world.fields.peekServing(nav, gx, gy, fx, fy, t, w, h, playerId, true);
}

// The anchor stands in for the whole set: a cached field qualifies if the anchor is one of its
// goals.
std::shared_ptr<const FlowField> peekFlowFieldToGoals(NavWorld& world, const NavGrid& nav,
                                                      const std::vector<TilePoint>& goals, int fx, int fy, MoveType t,
                                                      int w, int h, std::optional<int> playerId) {
  if (!usable(world, t) || goals.empty()) return nullptr;
  const TilePoint a = anchorGoal(goals);
  return world.fields.peekServing(nav, a.x, a.y, fx, fy, t, w, h, playerId, true);
}

FlowFieldStats flowFieldStats(const NavWorld& world) { return world.fields.stats(); }

}  // namespace korvath::sim
