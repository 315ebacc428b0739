// Congestion: crowded gold mines and tree patches spread their gatherers.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ai/ai_economy.h"
#include "ai/ai_queries.h"
#include "sim/core/components.h"
#include "sim/systems/commands/order_helpers.h"

namespace korvath::ai {
namespace {

int chebyshev(int ax, int ay, int bx, int by) { return std::max(std::abs(ax - bx), std::abs(ay - by)); }

constexpr int SERVED_MINE_REACH = 9;  // a gold drop-off this near a mine serves it

}  // namespace

// Two passes share one budget of MAX_REBALANCE_MOVES: gold mines above their cap first, then
// crowded tree patches. Both draw on `movable`, so a worker sent off by the gold pass cannot be
// picked again by the tree pass. The gold pass looks for drop-offs in anchors_, which therefore
// has to be current before the call. Returns the number of workers sent, and 0 when the player,
// the tile map or the nav is missing.
int AIEconomyManager::resolveCongestion() {
  const sim::Player* p = me();
  if (!p || !ctx_.tileMap || !ctx_.nav) return 0;
  const AIEconomyRules& r = aiEconomyRules();
  const ThinkCount cooldown = thinksFor(REBALANCE_WORKER_COOLDOWN, config_.thinkTicks());
  const bool fellsTrees = canGatherTrees(p->race);
  int moved = 0;
  std::vector<sim::Entity*> movable;
  // Takes a worker off its job, asks for the new tile and stamps the current think in movedAt_,
  // which the cooldown reads on later calls. It also erases the worker from `movable` and so
  // invalidates iterators into that list: callers walk a copy or search it anew.
  const auto send = [&](sim::Entity& w, sim::GridPoint tile) {
    sim::stopGathering(ctx_, w);
    ctx_.world->context().eventBus().emit(
        "ai-command-gather", {{"entityId", w.id()}, {"targetX", tile.x}, {"targetY", tile.y}, {"playerId", playerId_}});
    bool found = false;
    for (auto& [who, at] : movedAt_)
      if (who == w.id()) {
        at = thinks_;
        found = true;
      }
    if (!found) movedAt_.emplace_back(w.id(), thinks_);
    movable.erase(std::remove(movable.begin(), movable.end(), &w), movable.end());
    ++moved;
  };
  // Gatherers that may be moved, ascending id.
  for (sim::Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (!isFreeWorker(*e)) continue;
    const auto* g = e->get<sim::Gatherer>();
    // A negative mineTargetX means that no tile is targeted, so there is no mine or patch to count
    // the worker against.
    if (g->state == "idle" || g->state == "returning" || g->state == "inside_mine" || g->mineTargetX < 0) continue;
    if (thinks_ - lastMoved(e->id()) < cooldown) continue;
    movable.push_back(e);
  }

  // Gold mines beyond their caps.
  std::vector<Mine> list = mines();
  for (std::size_t from = 0; from < list.size() && moved < MAX_REBALANCE_MOVES; ++from) {
    // A copy: send() takes a moved worker out of `movable`.
    const std::vector<sim::Entity*> candidates = movable;
    for (sim::Entity* w : candidates) {
      // Tested again before each candidate because the count falls with each move: 8 gatherers at
      // a cap of 6 send two away and then stop.
      if (moved >= MAX_REBALANCE_MOVES || list[from].gatherers <= list[from].cap) break;
      if (std::find(movable.begin(), movable.end(), w) == movable.end()) continue;
      const auto* g = w->get<sim::Gatherer>();
      if (g->resourceType != "gold" ||
          chebyshev(g->mineTargetX, g->mineTargetY, list[from].x, list[from].y) > MINE_TARGET_REACH)
        continue;
      std::optional<std::size_t> to;
      double best = 0;
      for (std::size_t m = 0; m < list.size(); ++m) {
        if (m == from || list[m].gatherers >= list[m].cap) continue;
        // Only a mine with a drop-off beside it: a trip to a mine far from every drop-off costs
        // more than waiting at a crowded one.
        bool served = false;
        for (const Anchor& a : anchors_)
          served = served || (a.gold && chebyshev(a.at.x, a.at.y, list[m].x, list[m].y) <= SERVED_MINE_REACH);
        const double dx = list[m].x - list[from].x, dy = list[m].y - list[from].y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (served && d <= REBALANCE_REACH && (!to || d < best)) {
          best = d;
          to = m;
        }
      }
      std::optional<sim::GridPoint> tile;
      // Gold is searched close to the chosen mine's centre. When no mine qualifies or no gold tile
      // turns up, a race that fells trees gets a tree near where the worker stands; otherwise the
      // worker stays.
      if (to) tile = nearestResource(list[*to].x, list[*to].y, sim::Terrain::GOLD, 2);
      const auto* pos = w->get<sim::Position>();
      if (!tile && fellsTrees) tile = nearestResource(pos->gridX, pos->gridY, sim::Terrain::TREES, REBALANCE_REACH);
      if (!tile) continue;
      send(*w, *tile);
      // `list` is a snapshot, so its counts are kept by hand for the candidates that follow. The
      // target mine gains one only if the tile lies at it, since the tile may be a tree from the
      // fallback.
      --list[from].gatherers;
      if (to && tile->x >= 0 && chebyshev(tile->x, tile->y, list[*to].x, list[*to].y) <= MINE_TARGET_REACH)
        ++list[*to].gatherers;
    }
  }
  if (!fellsTrees) return moved;

  // Tree patches: each lumber gatherer joins the first patch whose seed lies within reach of its
  // tree, else seeds a new one.
  struct Patch {
    sim::GridPoint seed;
    std::vector<sim::Entity*> members;
  };
  std::vector<Patch> patches;
  // Workers on cooldown are counted too: they crowd a patch even though they cannot be picked to
  // leave it.
  for (sim::Entity* w : ctx_.world->cached<sim::Gatherer>()) {
    if (ownerOf(*w) != playerId_ || !isAliveEntity(*w) || w->has<sim::Naval>()) continue;
    const auto* g = w->get<sim::Gatherer>();
    if (g->resourceType != "lumber" || g->state == "idle" || g->mineTargetX < 0) continue;
    Patch* in = nullptr;
    for (Patch& patch : patches)
      if (chebyshev(patch.seed.x, patch.seed.y, g->mineTargetX, g->mineTargetY) <= r.treePatchReach) {
        in = &patch;
        break;
      }
    if (!in) {
      // Appending may reallocate the vector, so the pointer is taken after it.
      patches.push_back({{g->mineTargetX, g->mineTargetY}, {}});
      in = &patches.back();
    }
    in->members.push_back(w);
  }
  const sim::TileMap& map = *ctx_.tileMap;
  const auto besideGround = [&](int x, int y) {
    return ctx_.nav->isWalkable(x - 1, y) || ctx_.nav->isWalkable(x + 1, y) || ctx_.nav->isWalkable(x, y - 1) ||
           ctx_.nav->isWalkable(x, y + 1);
  };
  // Keeps a mover from crowding another full patch. The patch it leaves is over the limit itself,
  // so trees within treePatchReach of that seed are ruled out as well.
  const auto outsideFullPatches = [&](int x, int y) {
    for (const Patch& patch : patches)
      if (static_cast<int>(patch.members.size()) >= r.treePatchWorkers &&
          chebyshev(patch.seed.x, patch.seed.y, x, y) <= r.treePatchReach)
        return false;
    return true;
  };
  // An index survives the patches appended in the body, and those are visited in turn.
  for (std::size_t i = 0; i < patches.size() && moved < MAX_REBALANCE_MOVES; ++i) {
    while (static_cast<int>(patches[i].members.size()) > r.treePatchWorkers && moved < MAX_REBALANCE_MOVES) {
      // The highest id that may be moved.
      auto& members = patches[i].members;
      auto it = std::find_if(members.rbegin(), members.rend(), [&](sim::Entity* m) {
        return std::find(movable.begin(), movable.end(), m) != movable.end();
      });
      if (it == members.rend()) break;
      sim::Entity* w = *it;
      // The nearest free tree on square rings around the patch (rows top to bottom, tiles left to
      // right), the first found winning.
      std::optional<sim::GridPoint> tile;
      const sim::GridPoint c = patches[i].seed;
      const int want = static_cast<int>(sim::Terrain::TREES);
      for (int rad = 1; rad <= LUMBER_DROP_OFF_REACH && !tile; ++rad)
        for (int y = c.y - rad; y <= c.y + rad && !tile; ++y) {
          const bool edgeRow = y == c.y - rad || y == c.y + rad;
          // The top and bottom rows are walked tile by tile, the rows between touch just the two
          // side columns: with rad 3 the step is 6, giving c.x - 3 and c.x + 3.
          for (int x = c.x - rad; x <= c.x + rad; x += edgeRow ? 1 : 2 * rad)
            if (map.getTile(x, y) == want && !errors_.isBlacklisted(x, y) && besideGround(x, y) &&
                outsideFullPatches(x, y)) {
              tile = sim::GridPoint{x, y};
              break;
            }
        }
      // The search depends on the patch and not on the worker, so another member would find
      // nothing either.
      if (!tile) break;
      // A reverse iterator's base() lies one past its element; stepping on first yields the
      // forward iterator to the same member.
      members.erase(std::next(it).base());
      send(*w, *tile);
      bool joined = false;
      // The mover is counted where its new tree stands, so later searches see that patch filling
      // up.
      for (Patch& patch : patches)
        if (chebyshev(patch.seed.x, patch.seed.y, tile->x, tile->y) <= r.treePatchReach) {
          patch.members.push_back(w);
          joined = true;
          break;
        }
      if (!joined) patches.push_back({*tile, {w}});
    }
  }
  return moved;
}

}  // namespace korvath::ai
