/*
 * Finds coarse routes over square chunks of the map, so that a finer search can be confined to a
 * few of them. Each chunk keeps portal nodes on its borders, where a unit can step into the
 * neighbour, and a table of walking costs between them. A query first brings the cached layer of
 * its movement type up to date, floods the start and goal chunks, then runs A* over the portal
 * nodes and returns the chunks passed. The mask variant widens that list and gives it a text id.
 * Costs are integers in thousandths of a tile, 1000 straight and 1414 diagonal, and nodes must
 * stay sorted by key because twins are found by binary search.
 */
#include "sim/nav/corridors.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "sim/nav/nav_grid.h"
#include "sim/nav/reach_zones.h"

namespace korvath::sim {

namespace {
// Marks a portal node not reached yet. It is only compared, never added to, because costs are
// extended only from nodes that were already given one.
constexpr int INF = std::numeric_limits<int>::max();

// Both corners are inclusive, hence the + 1 in the sizes.
struct ChunkBox {
  int x0, y0, x1, y1;
  int w() const { return x1 - x0 + 1; }
  int h() const { return y1 - y0 + 1; }
};

// Bundles what one build or query needs. It holds the grid by reference, so it is made afresh in
// each call and must not outlive the grid.
struct Ctx {
  const NavGrid& nav;
  MoveType t;
  bool steps;
  int cw, ch;
  bool pass(int x, int y) const { return nav.tilePasses(t, x, y); }
  // Cliff levels are consulted only if the map has cliffs and the movement type minds heights;
  // otherwise each step is legal here.
  bool legal(int ax, int ay, int bx, int by) const { return !steps || nav.canStepLevel(ax, ay, bx, by); }
  ChunkBox box(int cx, int cy) const {
    const int x0 = cx * CHUNK_SIZE, y0 = cy * CHUNK_SIZE;
    // Chunks in the last column or row are cut at the map edge and may be smaller than CHUNK_SIZE.
    return ChunkBox{x0, y0, std::min(x0 + CHUNK_SIZE - 1, nav.width() - 1), std::min(y0 + CHUNK_SIZE - 1, nav.height() - 1)};
  }
  // Side is 0 for a left or right border and 1 for a top or bottom one, so a corner tile can carry
  // two nodes with different keys. On a map 100 wide, tile (3, 2) with side 1 gives (200 + 3) * 2
  // + 1 = 407.
  std::int64_t key(int x, int y, int side) const {
    return (static_cast<std::int64_t>(y) * nav.width() + x) * 2 + side;
  }
};

Ctx makeCtx(const NavGrid& nav, MoveType t) {
  // The chunk counts round up, so CHUNK_SIZE + 1 tiles make two chunks.
  return Ctx{nav, t, nav.hasCliffs() && moveTypeUsesHeights(t), (nav.width() + CHUNK_SIZE - 1) / CHUNK_SIZE,
             (nav.height() + CHUNK_SIZE - 1) / CHUNK_SIZE};
}

// Node positions along one border line: `crossable(i)` for i in [0, n), nodes at run ends and
// middles.
template <class F>
void portalPositions(int n, F crossable, std::vector<int>& out) {
  int i = 0;
  while (i < n) {
    if (!crossable(i)) {
      ++i;
      continue;
    }
    // A run from 3 to 8 yields 3, 8 and the middle 5. A run of one tile yields one node and a run
    // of two only its ends. The order is not ascending; buildChunk sorts the nodes later.
    const int s = i;
    while (i + 1 < n && crossable(i + 1)) ++i;
    const int e = i;
    out.push_back(s);
    if (e > s) out.push_back(e);
    if (e - s >= 2) out.push_back(s + ((e - s) >> 1));
    ++i;
  }
}

// Costs from (fx, fy) to every tile of the chunk (local row-major), -1 where unreachable.
std::vector<int> floodChunk(const Ctx& c, const ChunkBox& b, int fx, int fy) {
  const int w = b.w(), h = b.h();
  std::vector<int> cost(static_cast<std::size_t>(w) * h, -1);
  std::vector<std::uint8_t> closed(cost.size(), 0);
  std::vector<int> buckets[4];
  auto local = [&](int x, int y) { return (y - b.y0) * w + (x - b.x0); };
  auto inside = [&](int x, int y) { return x >= b.x0 && y >= b.y0 && x <= b.x1 && y <= b.y1; };
  // A start outside the chunk or on a blocked tile leaves every cost at -1.
  if (!inside(fx, fy) || !c.pass(fx, fy)) return cost;
  cost[local(fx, fy)] = 0;
  buckets[0].push_back(local(fx, fy));
  int cursor = 0;
  for (;;) {
    auto& bucket = buckets[(cursor / 1000) % 4];
    if (bucket.empty()) {
      // The ring is finished only when all four buckets are empty; a single empty one just moves
      // the cursor on.
      if (buckets[0].empty() && buckets[1].empty() && buckets[2].empty() && buckets[3].empty()) break;
      cursor += 1000;
      continue;
    }
    const int i = bucket.back();
    bucket.pop_back();
    // A tile whose cost dropped is queued twice. The cheaper entry closes it and the other is
    // dropped here.
    if (closed[i]) continue;
    closed[i] = 1;
    const int x = b.x0 + i % w, y = b.y0 + i / w;
    for (int d = 0; d < 8; ++d) {
      const int x2 = x + NEIGHBOUR_DX[d], y2 = y + NEIGHBOUR_DY[d];
      if (!inside(x2, y2) || !c.pass(x2, y2) || !c.legal(x, y, x2, y2)) continue;
      const bool diag = NEIGHBOUR_DX[d] != 0 && NEIGHBOUR_DY[d] != 0;
      if (diag && (!inside(x2, y) || !inside(x, y2) || !c.pass(x2, y) || !c.pass(x, y2) || !c.legal(x, y, x2, y) ||
                   !c.legal(x, y, x, y2)))
        continue;
      const int j = local(x2, y2);
      if (closed[j]) continue;
      const int nc = cost[i] + (diag ? 1414 : 1000);
      if (cost[j] < 0 || nc < cost[j]) {
        cost[j] = nc;
        buckets[(nc / 1000) % 4].push_back(j);
      }
    }
  }
  return cost;
}

ChunkNodes buildChunk(const Ctx& c, int cx, int cy) {
  const ChunkBox b = c.box(cx, cy);
  const int W = c.nav.width(), H = c.nav.height();
  ChunkNodes out;
  std::vector<int> pos;
  // Both chunks at a border call this with the tiles in the same order, left to right or top to
  // bottom. They therefore find the same runs, and each node gets a twin at the same position on
  // the other side.
  auto cross = [&](int ax, int ay, int bx, int by) { return c.pass(ax, ay) && c.pass(bx, by) && c.legal(ax, ay, bx, by); };
  if (b.x1 + 1 < W) {
    pos.clear();
    portalPositions(b.h(), [&](int i) { return cross(b.x1, b.y0 + i, b.x1 + 1, b.y0 + i); }, pos);
    for (int p : pos) out.nodes.push_back(PortalNode{c.key(b.x1, b.y0 + p, 0), b.x1, b.y0 + p});
  }
  if (b.x0 - 1 >= 0) {
    pos.clear();
    portalPositions(b.h(), [&](int i) { return cross(b.x0 - 1, b.y0 + i, b.x0, b.y0 + i); }, pos);
    for (int p : pos) out.nodes.push_back(PortalNode{c.key(b.x0, b.y0 + p, 0), b.x0, b.y0 + p});
  }
  if (b.y1 + 1 < H) {
    pos.clear();
    portalPositions(b.w(), [&](int i) { return cross(b.x0 + i, b.y1, b.x0 + i, b.y1 + 1); }, pos);
    for (int p : pos) out.nodes.push_back(PortalNode{c.key(b.x0 + p, b.y1, 1), b.x0 + p, b.y1});
  }
  if (b.y0 - 1 >= 0) {
    pos.clear();
    portalPositions(b.w(), [&](int i) { return cross(b.x0 + i, b.y0 - 1, b.x0 + i, b.y0); }, pos);
    for (int p : pos) out.nodes.push_back(PortalNode{c.key(b.x0 + p, b.y0, 1), b.x0 + p, b.y0});
  }
  // The sort must come before the cost table, whose rows and columns follow the node order, and
  // the twin lookup depends on it too.
  std::stable_sort(out.nodes.begin(), out.nodes.end(),
                   [](const PortalNode& a, const PortalNode& b2) { return a.key < b2.key; });
  const int n = static_cast<int>(out.nodes.size());
  out.cost.assign(static_cast<std::size_t>(n) * n, -1);
  if (n == 0) return out;
  // If every tile passes and no cliff level differs, nothing can force a detour, so the costs
  // follow from the distances alone and no flood is needed. For dx = 5 and dy = 2 that is 2 * 1414
  // + 3 * 1000 = 5828.
  bool open = true;
  const int level = c.nav.cliffLevelAt(b.x0, b.y0);
  for (int y = b.y0; y <= b.y1 && open; ++y)
    for (int x = b.x0; x <= b.x1 && open; ++x)
      if (!c.pass(x, y) || (c.steps && c.nav.cliffLevelAt(x, y) != level)) open = false;
  for (int i = 0; i < n; ++i) {
    if (open) {
      for (int j = 0; j < n; ++j) {
        const int dx = std::abs(out.nodes[i].x - out.nodes[j].x), dy = std::abs(out.nodes[i].y - out.nodes[j].y);
        out.cost[i * n + j] = 1414 * std::min(dx, dy) + 1000 * (std::max(dx, dy) - std::min(dx, dy));
      }
      continue;
    }
    // One flood per node fills one row. Nodes not joined inside this chunk keep -1.
    const std::vector<int> f = floodChunk(c, b, out.nodes[i].x, out.nodes[i].y);
    for (int j = 0; j < n; ++j) out.cost[i * n + j] = f[(out.nodes[j].y - b.y0) * b.w() + (out.nodes[j].x - b.x0)];
  }
  return out;
}

int layerIndex(MoveType t) { return zoneLayerIndex(t); }
}  // namespace

// Portals and floods test single tiles, not the footprint, so a larger unit may need more room
// beside the coarse route.
int corridorDilateFor(int unitW, int unitH) { return (unitW > 1 || unitH > 1) ? 2 : 1; }

// Writes the mask as run lengths in base 36, starting with the unset bits, so equal masks get
// equal ids. For a 3 by 1 mask with bits 1, 1, 0 the runs are "0.2.1.": the leading 0 says that no
// unset bit comes first.
std::string chunkMaskId(int cw, int ch, const std::vector<std::uint8_t>& bits) {
  auto base36 = [](std::size_t v) {
    static const char* DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    do {
      s.insert(s.begin(), DIGITS[v % 36]);
      v /= 36;
    } while (v > 0);
    return s;
  };
  std::string id = "p" + std::to_string(CHUNK_SIZE) + "." + std::to_string(cw) + "x" + std::to_string(ch) + ".";
  std::uint8_t want = 0;
  std::size_t i = 0;
  while (i < bits.size()) {
    std::size_t run = 0;
    while (i < bits.size() && (bits[i] != 0) == (want != 0)) {
      ++run;
      ++i;
    }
    id += base36(run) + ".";
    want = want ? 0 : 1;
  }
  return id;
}

CorridorLayer CorridorGraph::buildFull(const NavGrid& nav, MoveType t) {
  const Ctx c = makeCtx(nav, t);
  CorridorLayer layer;
  layer.built = true;
  layer.version = nav.passabilityVersion();
  layer.chunks.resize(static_cast<std::size_t>(c.cw) * c.ch);
  for (int cy = 0; cy < c.ch; ++cy)
    for (int cx = 0; cx < c.cw; ++cx) layer.chunks[cy * c.cw + cx] = buildChunk(c, cx, cy);
  return layer;
}

// Returns the up-to-date layer, or null if the movement type has none. A layer is built whole the
// first time; later only chunks touched by passability changes are rebuilt. Queries go through
// here first, so they never read an older layer.
CorridorLayer* CorridorGraph::update(const NavGrid& nav, MoveType t) {
  const int l = layerIndex(t);
  if (l < 0) return nullptr;
  // Layers belong to one grid, recognised by its address. Another grid drops the layers of all
  // movement types.
  if (builtFor_ != &nav) {
    for (auto& ly : layers_) ly = CorridorLayer{};
    builtFor_ = &nav;
  }
  CorridorLayer& layer = layers_[l];
  if (!layer.built) {
    layer = buildFull(nav, t);
    chunksRebuilt_ += static_cast<std::int64_t>(layer.chunks.size());
    return &layer;
  }
  if (layer.version == nav.passabilityVersion()) return &layer;
  const auto regions = nav.passabilityRegionsSince(layer.version);
  // Without a list of changed regions there is no telling which chunks are stale, so all are
  // rebuilt.
  if (!regions) {
    layer = buildFull(nav, t);
    chunksRebuilt_ += static_cast<std::int64_t>(layer.chunks.size());
    return &layer;
  }
  const Ctx c = makeCtx(nav, t);
  std::vector<std::uint8_t> dirty(layer.chunks.size(), 0);
  for (const auto& r : *regions) {
    // The region grows by one tile each way because a portal also depends on the tile across the
    // border. A change in the first column of a chunk thus marks the chunk to its left as well.
    const int x0 = std::max(0, r.x0 - 1) / CHUNK_SIZE, y0 = std::max(0, r.y0 - 1) / CHUNK_SIZE;
    const int x1 = std::min(nav.width() - 1, r.x1 + 1) / CHUNK_SIZE, y1 = std::min(nav.height() - 1, r.y1 + 1) / CHUNK_SIZE;
    for (int cy = y0; cy <= y1; ++cy)
      for (int cx = x0; cx <= x1; ++cx) dirty[cy * c.cw + cx] = 1;
  }
  for (int cy = 0; cy < c.ch; ++cy)
    for (int cx = 0; cx < c.cw; ++cx)
      if (dirty[cy * c.cw + cx]) {
        layer.chunks[cy * c.cw + cx] = buildChunk(c, cx, cy);
        ++chunksRebuilt_;
      }
  // Set after the rebuild, so the next call asks only for changes made since then.
  layer.version = nav.passabilityVersion();
  return &layer;
}

const CorridorLayer* CorridorGraph::layer(const NavGrid& nav, MoveType t) { return update(nav, t); }

// Returns chunk indices in the order they are first entered, beginning with the start chunk, or
// nothing if either end is off the map or blocked, or no route exists.
std::optional<std::vector<int>> CorridorGraph::corridor(const NavGrid& nav, MoveType t, int sx, int sy, int gx, int gy) {
  CorridorLayer* L = update(nav, t);
  if (!L) return std::nullopt;
  const Ctx c = makeCtx(nav, t);
  if (!nav.inBounds(sx, sy) || !nav.inBounds(gx, gy) || !c.pass(sx, sy) || !c.pass(gx, gy)) return std::nullopt;
  const int sc = (sy / CHUNK_SIZE) * c.cw + sx / CHUNK_SIZE;
  const int gc = (gy / CHUNK_SIZE) * c.cw + gx / CHUNK_SIZE;
  const ChunkBox sb = c.box(sc % c.cw, sc / c.cw), gb = c.box(gc % c.cw, gc / c.cw);
  const std::vector<int> fromStart = floodChunk(c, sb, sx, sy);
  // Two ends in the same chunk can still be walled off from each other inside it; then the search
  // goes on through other chunks.
  if (sc == gc && fromStart[(gy - sb.y0) * sb.w() + (gx - sb.x0)] >= 0) return std::vector<int>{sc};
  // Flooded from the goal outwards but read as the cost of walking to it, which relies on steps
  // being legal in both directions.
  const std::vector<int> toGoal = floodChunk(c, gb, gx, gy);

  const int chunkCount = static_cast<int>(L->chunks.size());
  // Turns per-chunk node positions into global ids. Chunks with 4, 0 and 6 nodes get bases 0, 4, 4
  // and 10, so id 5 is node 1 of chunk 2.
  std::vector<int> base(chunkCount + 1, 0);
  for (int i = 0; i < chunkCount; ++i) base[i + 1] = base[i] + static_cast<int>(L->chunks[i].nodes.size());
  const int total = base[chunkCount];
  std::vector<int> g(total, INF), parent(total, -1), chunkOf(total, 0);
  std::vector<std::uint8_t> closed(total, 0);
  for (int i = 0; i < chunkCount; ++i)
    for (int k = base[i]; k < base[i + 1]; ++k) chunkOf[k] = i;
  auto nodeAt = [&](int id) -> const PortalNode& { return L->chunks[chunkOf[id]].nodes[id - base[chunkOf[id]]]; };
  // Octile distance in the same units as the edge costs. It never exceeds the real cost, which is
  // what lets a closed node stay closed and the loop stop early.
  auto heuristic = [&](int x, int y) {
    const int dx = std::abs(x - gx), dy = std::abs(y - gy);
    return 1414LL * std::min(dx, dy) + 1000LL * (std::max(dx, dy) - std::min(dx, dy));
  };
  struct Entry {
    long long f;
    std::int64_t key;
    int id;
  };
  // Equal estimates are ordered by the smaller key, so the pop order does not depend on how the
  // heap happens to be arranged.
  auto worse = [](const Entry& a, const Entry& b) { return a.f != b.f ? a.f > b.f : a.key > b.key; };
  std::vector<Entry> heap;
  auto push = [&](int id, int cost, int from) {
    if (cost >= g[id]) return;
    g[id] = cost;
    parent[id] = from;
    const PortalNode& n = nodeAt(id);
    heap.push_back(Entry{cost + heuristic(n.x, n.y), n.key, id});
    std::push_heap(heap.begin(), heap.end(), worse);
  };
  for (int k = base[sc]; k < base[sc + 1]; ++k) {
    const PortalNode& n = nodeAt(k);
    const int cost = fromStart[(n.y - sb.y0) * sb.w() + (n.x - sb.x0)];
    if (cost >= 0) push(k, cost, -1);
  }
  long long bestTotal = std::numeric_limits<long long>::max();
  std::int64_t bestKey = 0;
  int best = -1;
  while (!heap.empty()) {
    // Stops only when the estimate is strictly larger. Entries equal to the best total are still
    // examined, so ties between last nodes go to the smallest key.
    if (heap.front().f > bestTotal) break;
    std::pop_heap(heap.begin(), heap.end(), worse);
    const Entry e = heap.back();
    heap.pop_back();
    if (closed[e.id]) continue;
    closed[e.id] = 1;
    const PortalNode& n = nodeAt(e.id);
    const int chunk = chunkOf[e.id];
    if (chunk == gc) {
      const int tail = toGoal[(n.y - gb.y0) * gb.w() + (n.x - gb.x0)];
      // A node in the goal chunk may still be cut off from the goal itself, so reaching the chunk
      // is not enough.
      if (tail >= 0) {
        const long long tot = static_cast<long long>(g[e.id]) + tail;
        if (tot < bestTotal || (tot == bestTotal && n.key < bestKey)) {
          bestTotal = tot;
          bestKey = n.key;
          best = e.id;
        }
      }
    }
    // twin across the border
    const int side = static_cast<int>(n.key & 1);
    int tx = n.x, ty = n.y;
    if (side == 0)
      tx += (n.x % CHUNK_SIZE == CHUNK_SIZE - 1) ? 1 : -1;
    else
      ty += (n.y % CHUNK_SIZE == CHUNK_SIZE - 1) ? 1 : -1;
    if (nav.inBounds(tx, ty)) {
      const int tc = (ty / CHUNK_SIZE) * c.cw + tx / CHUNK_SIZE;
      const auto& tn = L->chunks[tc].nodes;
      const std::int64_t tkey = c.key(tx, ty, side);
      auto it = std::lower_bound(tn.begin(), tn.end(), tkey, [](const PortalNode& a, std::int64_t k) { return a.key < k; });
      if (it != tn.end() && it->key == tkey) {
        const int tid = base[tc] + static_cast<int>(it - tn.begin());
        // Crossing the border is one straight step, hence 1000.
        if (!closed[tid]) push(tid, g[e.id] + 1000, e.id);
      }
    }
    const ChunkNodes& cn = L->chunks[chunk];
    const int cnt = static_cast<int>(cn.nodes.size());
    const int li = e.id - base[chunk];
    for (int j = 0; j < cnt; ++j) {
      const int cost = cn.cost[li * cnt + j];
      if (j == li || cost < 0) continue;
      const int id = base[chunk] + j;
      if (!closed[id]) push(id, g[e.id] + cost, e.id);
    }
  }
  if (best < 0) return std::nullopt;
  std::vector<int> chain;
  // Seed nodes have parent -1, which ends the walk back from the goal side.
  for (int id = best; id >= 0; id = parent[id]) chain.push_back(chunkOf[id]);
  std::reverse(chain.begin(), chain.end());
  std::vector<int> out{sc};
  std::vector<std::uint8_t> seen(chunkCount, 0);
  seen[sc] = 1;
  // Consecutive nodes often share a chunk, and a route may return to one; each chunk is listed
  // once, at its first visit.
  for (int ch : chain)
    if (!seen[ch]) {
      seen[ch] = 1;
      out.push_back(ch);
    }
  if (!seen[gc]) out.push_back(gc);
  return out;
}

std::optional<ChunkMask> CorridorGraph::corridorMask(const NavGrid& nav, MoveType t, int sx, int sy, int gx, int gy,
                                                     int dilate) {
  const auto chunks = corridor(nav, t, sx, sy, gx, gy);
  if (!chunks) return std::nullopt;
  ChunkMask m;
  m.cw = (nav.width() + CHUNK_SIZE - 1) / CHUNK_SIZE;
  m.ch = (nav.height() + CHUNK_SIZE - 1) / CHUNK_SIZE;
  m.bits.assign(static_cast<std::size_t>(m.cw) * m.ch, 0);
  // Each chunk is widened to a square of d chunks on every side, clipped at the map; a negative
  // value counts as 0. With d = 1 on a 5 by 5 chunk map, chunk (0, 2) sets columns 0 to 1 and rows
  // 1 to 3, six bits in all.
  const int d = std::max(0, dilate);
  for (int c : *chunks) {
    const int cx = c % m.cw, cy = c / m.cw;
    for (int y = std::max(0, cy - d); y <= std::min(m.ch - 1, cy + d); ++y)
      for (int x = std::max(0, cx - d); x <= std::min(m.cw - 1, cx + d); ++x) m.bits[y * m.cw + x] = 1;
  }
  m.id = chunkMaskId(m.cw, m.ch, m.bits);
  return m;
}

}  // namespace korvath::sim
