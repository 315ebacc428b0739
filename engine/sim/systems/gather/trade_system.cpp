/*
 * Moves traders back and forth between two markets and pays their owner after each loading time.
 * On each tick a trader first has both ends of its route checked, then either travels or loads
 * according to its state. Arrival is judged by the gap between footprints once the unit stands
 * still, not by reaching a certain tile. A failed path needs no handling of its own: the trader
 * simply stands still too far away, and the retry count then triggers new attempts until the route
 * is dropped.
 */
#include "sim/systems/gather/trade_system.h"

#include <algorithm>
#include <cmath>

#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/event_bus.h"
#include "sim/core/js_number.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/nav/astar.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/gather/tie_break.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// Tiles between the unit's footprint and the box, taking the larger of the two axes: 0 when they
// overlap, 1 when they touch, corners included. A one-tile unit at x = 5 beside a box starting at
// x = 6 gives 6 - 5 = 1.
int boxGap(int ux, int uy, const Footprint& fp, const EntityBox& b) {
  const int gx = std::max({0, b.x - (ux + fp.w - 1), ux - (b.x + b.w - 1)});
  const int gy = std::max({0, b.y - (uy + fp.h - 1), uy - (b.y + b.h - 1)});
  return std::max(gx, gy);
}

bool isMoving(const Movement* mv) { return mv && mv->state == "moving"; }

}  // namespace

TradeSystem::TradeSystem(SimContext& ctx) : ctx_(ctx) {}

double TradeSystem::loadPay(const Player& owner, double goldPerTrip, bool naval) {
  return std::floor(goldPerTrip * owner.getTradeKeepFraction(naval));
}

void TradeSystem::update(double) {
  if (!world || !ctx_.nav || !ctx_.players) return;
  world->query<Trader, Position>(scratch_);
  for (Entity* e : scratch_)
    if (world->getEntity(e->id()) == e) updateTrader(*e);
}

void TradeSystem::updateTrader(Entity& e) {
  Trader& t = *e.get<Trader>();
  // An end that is no longer a building, or whose player is out, ends the route.
  for (const std::optional<EntityId>& end : {t.sourceEntityId, t.destinationEntityId}) {
    if (!end) continue;
    const Entity* b = world->getEntity(*end);
    const Player* p = b ? ctx_.player(ownerOf(*b)) : nullptr;
    // A market whose owner has no player record still counts as a valid end; only a known player
    // who is out closes the route.
    if (!b || !b->has<Building>() || !b->has<Position>() || (p && !p->isAlive)) {
      resetTrader(e);
      return;
    }
  }
  if (t.state == "idle" || !t.sourceEntityId || !t.destinationEntityId) return;
  // Covers both travelling to and loading at the destination, so `market` is the end the trader is
  // heading for or standing at.
  const bool toDest = t.state == "moving_to_dest" || t.state == "loading_dest";
  const Entity* market = world->getEntity(toDest ? *t.destinationEntityId : *t.sourceEntityId);
  if (!market) return;
  Movement* mv = e.get<Movement>();
  const auto* pos = e.get<Position>();

  if (t.state == "moving_to_dest" || t.state == "moving_to_source") {
    // Clearing the count here means that only ticks spent standing still in a row add up to giving
    // up.
    if (isMoving(mv)) {
      t.retryTicks = 0;
      return;
    }
    if (boxGap(pos->gridX, pos->gridY, unitFootprint(e), entityBox(*market)) <= 1) {
      t.state = toDest ? "loading_dest" : "loading_source";
      t.loadTicks = 0;
      t.retryTicks = 0;
      return;
    }
    ++t.retryTicks;
    // Tested before the new path below, so on tick 200 the route is dropped without another
    // search. Attempts fall on ticks 1, 20, 40 and so on up to 180.
    if (t.retryTicks >= TRADE_GIVE_UP_RETRIES) {
      resetTrader(e);
      return;
    }
    if (t.retryTicks == 1 || t.retryTicks % TRADE_RETRY_EVERY == 0) headFor(e, *market);
    return;
  }
  if (t.state == "loading_dest" || t.state == "loading_source") {
    if (++t.loadTicks < TRADE_LOAD_TICKS) return;
    t.loadTicks = 0;
    t.retryTicks = 0;
    // Without a player record nobody is paid, but the trader still turns round and carries on.
    if (Player* p = ctx_.player(ownerOf(e))) {
      const double pay = loadPay(*p, t.goldPerTrip, t.isNavalTrader);
      EventBus& bus = world->context().eventBus();
      if (pay > 0) p->resources.gold += pay;
      // The audience check saves building the payload when nobody listens. The gold above is
      // credited either way.
      if (pay > 0 && bus.hasAudience("floating-text")) {
        const EntityBox box = entityBox(e);
        bus.emit("floating-text", {{"x", (box.x + box.w / 2.0) * TILE_SIZE},
                                   {"y", (box.y + box.h / 2.0) * TILE_SIZE},
                                   {"text", "+" + numberToString(pay)},
                                   {"resourceType", "gold"},
                                   {"playerId", p->id}});
      }
    }
    // The state changes before the path is sought. If that search fails, the next tick finds the
    // trader standing away from its new end and starts the retries.
    t.state = toDest ? "moving_to_source" : "moving_to_dest";
    const Entity* other = world->getEntity(toDest ? *t.sourceEntityId : *t.destinationEntityId);
    if (other) headFor(e, *other);
  }
}

// Walks the trader to the free placement around the market nearest to it: squared distance, 100
// more where another unit stands, equal scores to the lower tie-break hash.
bool TradeSystem::headFor(Entity& trader, const Entity& market) {
  const auto* pos = trader.get<Position>();
  auto* mv = trader.get<Movement>();
  if (!pos || !mv) return false;
  const NavGrid& nav = *ctx_.nav;
  const MoveType type = unitMoveType(trader);
  // A jetpack unit has to find ground it can stand on at the end of its flight, so its end tile is
  // tested as for a land unit.
  const MoveType fit = type == MoveType::JETPACK ? MoveType::LAND : type;
  const Footprint fp = unitFootprint(trader);
  const OccupancyMap& occ = unitOccupancy(ctx_, trader);
  const EntityBox box = entityBox(market);
  const auto id = static_cast<std::uint32_t>(trader.id());
  std::optional<TilePoint> best;
  double bestScore = 0;
  std::int32_t bestHash = 0;
  // Runs over the top-left corners at which the footprint can touch the box. For a box at x = 10
  // of width 4 and a unit of width 2 these are 8 to 14; the gap test below drops those that
  // overlap the box.
  for (int py = box.y - fp.h; py <= box.y + box.h; ++py)
    for (int px = box.x - fp.w; px <= box.x + box.w; ++px) {
      if (boxGap(px, py, fp, box) != 1 || !nav.placementPasses(fit, px, py, fp.w, fp.h)) continue;
      double score = detDistSq(pos->gridX, pos->gridY, px, py);
      // A penalty and not a ban: a held place at squared distance 4 scores 104 and loses to a free
      // one at 81, but is still taken when nothing better exists.
      if (occ.isAreaOccupiedByOther(px, py, fp.w, fp.h, id)) score += TRADE_HELD_TILE_PENALTY;
      const std::int32_t hash = tieBreakHash(px, py, static_cast<double>(id));
      if (!best || tieBreakBefore(score, hash, bestScore, bestHash)) {
        best = TilePoint{px, py};
        bestScore = score;
        bestHash = hash;
      }
    }
  if (!best || !ctx_.navWorld) return false;
  // Already on the best place, so no path is set and the next update can start the loading.
  if (best->x == pos->gridX && best->y == pos->gridY) return true;
  const PathQuery q = unitPathQuery(ctx_, trader, true);
  const std::optional<Path> path = ctx_.navWorld->astar.findPath(nav, pos->gridX, pos->gridY, best->x, best->y, q);
  if (!path || path->size() < 2) return false;
  setMovementPath(*mv, *path);
  return true;
}

}  // namespace korvath::sim
