/*
 * Runs workers through a cycle of walking to a resource, working it, carrying the load to a
 * drop-off and setting out again. update() first rebuilds the per-tile counts of workers from
 * their components, then steps the workers one after another through the handler for their state
 * string. Handlers pick a target and hand it to moveToTile(), which tries cheap routes before a
 * grid search paid from a shared budget. Mine counts are also edited during the tick, so a worker
 * stepped later sees the places taken or freed before it. Scrap reuses the state names but has its
 * own handler, scrapOperation().
 */
#include "sim/systems/gather/gather_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "rules/building_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/det_math.h"
#include "sim/core/event_bus.h"
#include "sim/core/player.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/nav/astar.h"
#include "sim/nav/flow_field.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/gather/tie_break.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

constexpr std::string_view GOLD = "gold";
constexpr std::string_view LUMBER = "lumber";
constexpr std::string_view STONE = "stone";
constexpr std::string_view OIL = "oil";
// A worker on scrap also carries this value; its node target or its payload is what tells it apart
// from a worker with no job.
constexpr std::string_view NONE = "none";

const std::string GATHER_RATE_PCT = "gatherRatePct";

// Oil has no terrain here because it comes from a rig entity, so it gives nullopt just like "none"
// or an unknown name. Callers answer nullopt by sending the worker idle, so oil has to be handled
// before this is asked.
std::optional<Terrain> terrainOf(std::string_view resource) {
  if (resource == GOLD) return Terrain::GOLD;
  if (resource == LUMBER) return Terrain::TREES;
  if (resource == STONE) return Terrain::STONE;
  return std::nullopt;
}

int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// BuildingType wins when both components are present. With neither, the empty view goes through
// the same definition lookup in isRefinery().
std::string_view buildingTypeOf(const Entity& e) {
  if (const auto* t = e.get<BuildingType>()) return t->buildingTypeId;
  if (const auto* b = e.get<Building>()) return b->buildingType;
  return {};
}

bool isRefinery(const Entity& e) {
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(e));
  return def && def->role == "refinery";
}

bool accepts(const ResourceDrop& d, std::string_view resource) {
  return (resource == GOLD && d.acceptsGold) || (resource == LUMBER && d.acceptsLumber) ||
         (resource == STONE && d.acceptsStone) || (resource == OIL && d.acceptsOil);
}

// A worker without a Movement component counts as idle, so handlers that wait for a walk to end go
// on instead of waiting for good.
bool movementIdle(const Movement* mv) { return !mv || mv->state != "moving"; }

void stopMovement(Movement* mv) {
  if (!mv) return;
  mv->state = "idle";
  mv->path.clear();
  mv->pathIndex = 0;
}

// With both tiles equal there is no direction to turn to, so the old one is kept.
void face(Movement* mv, int fromX, int fromY, int toX, int toY) {
  if (mv && (toX != fromX || toY != fromY)) mv->direction = vectorToDirection(toX - fromX, toY - fromY);
}

// The Chebyshev gap between a footprint and a box (0 when they overlap).
int boxGap(int ux, int uy, const Footprint& fp, const EntityBox& b) {
  // At most one of the two differences on an axis is positive. A 1 × 1 unit at x = 5 and a box at
  // x = 7 of width 3 give 7 − 5 = 2 and 5 − 9 = −4, so the gap is 2 with one free tile between. A
  // gap of 1 therefore means touching, corners included.
  const int gx = std::max({0, b.x - (ux + fp.w - 1), ux - (b.x + b.w - 1)});
  const int gy = std::max({0, b.y - (uy + fp.h - 1), uy - (b.y + b.h - 1)});
  return std::max(gx, gy);
}

// The gather ticks a tick adds: the rate, or 1 when the rate is 0 or less.
double gatherStep(const Gatherer& g) { return g.gatherRate > 0 ? g.gatherRate : 1.0; }

double sq(double v) { return v * v; }

// Adds the time of a scope to a total when a benchmark's clock is set.
class SearchTimer {
 public:
  // Without a clock neither the constructor nor the destructor calls through the null pointer, and
  // the total stays as it was.
  SearchTimer(double (*now)(), double& total) : now_(now), total_(total), start_(now ? now() : 0) {}
  ~SearchTimer() {
    if (now_) total_ += now_() - start_;
  }
  // A copy would add the same span of time to the total twice.
  SearchTimer(const SearchTimer&) = delete;
  SearchTimer& operator=(const SearchTimer&) = delete;

 private:
  double (*now_)();
  double& total_;
  double start_;
};

}  // namespace

// Ids are tried from the top down, so the highest level held wins even if the lower ones are
// absent. With race "a", line "b" and maxLevel 3 the ids are a_b_3, a_b_2 and a_b_1, and 0 means
// none is held. The level is written as one character, so maxLevel must not exceed 9. The caller's
// scratch string is reused to save allocations.
int researchLineLevel(const Player& player, std::string_view race, std::string_view line, std::string& scratch,
                      int maxLevel) {
  for (int n = maxLevel; n >= 1; --n) {
    scratch.assign(race);
    scratch += '_';
    scratch += line;
    scratch += '_';
    scratch += static_cast<char>('0' + n);
    if (player.hasUpgrade(scratch)) return n;
  }
  return 0;
}

// The map size is taken once, here, and the per-tile counts are sized from it. update() compares
// it with the current map and does nothing when they differ, because the tile indices would no
// longer fit.
GatherSystem::GatherSystem(SimContext& ctx) : ctx_(ctx) {
  if (ctx_.tileMap) {
    width_ = ctx_.tileMap->width();
    height_ = ctx_.tileMap->height();
  }
  const auto n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  congestion_.assign(n, 0);
  mineCount_.assign(n, 0);
  // One more than the longest list, because resourceCandidates() inserts a new entry before it
  // drops the last one.
  candidates_.reserve(RESOURCE_CANDIDATES_ON_RETRY + 1);
  goals_.reserve(64);
}

// Looked up on first use and kept for the life of the Worker, which is one step of one worker. A
// worker that merely waits or walks does not pay for it. footprint() works in the same way.
MoveType GatherSystem::Worker::moveType() const {
  if (!type_) type_ = unitMoveType(*e);
  return *type_;
}

const Footprint& GatherSystem::Worker::footprint() const {
  if (!fp_) fp_ = unitFootprint(*e);
  return *fp_;
}

// ------------------------------------------------------------------ the tick

void GatherSystem::rebuildTickMaps() {
  // Clearing just the tiles written since the last rebuild ties the cost to the number of workers
  // and not to the size of the map. This relies on a tile being listed whenever its count leaves
  // 0; a tile left out would carry its count into later ticks.
  for (const int t : congestionTouched_) congestion_[static_cast<std::size_t>(t)] = 0;
  congestionTouched_.clear();
  for (const int t : mineTouched_) mineCount_[static_cast<std::size_t>(t)] = 0;
  mineTouched_.clear();
  occupants_.clear();
  for (const Entity* e : scratch_) {
    // No null check is needed, as scratch_ was filled by a query for Gatherer.
    const auto* g = e->get<Gatherer>();
    const int x = g->mineTargetX, y = g->mineTargetY;
    // A target not yet set is negative and adds to no tile. The test also guards the index below.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) continue;
    const int t = y * width_ + x;
    // Gold workers count once they are inside; those walking to a mine or waiting beside it take
    // no place. Other workers count as congestion on their target tile from setting out until they
    // go idle, which includes the trip back to the drop-off.
    if (g->resourceType == GOLD) {
      if (g->isHidden && g->state == "inside_mine") {
        auto& c = mineCount_[static_cast<std::size_t>(t)];
        if (c == 0) mineTouched_.push_back(t);
        if (c < 255) ++c;
        occupants_.push_back({t, e->id()});
      }
      continue;
    }
    if (g->state == "idle") continue;
    auto& c = congestion_[static_cast<std::size_t>(t)];
    if (c == 0) congestionTouched_.push_back(t);
    if (c < 65535) ++c;
  }
}

void GatherSystem::update(double) {
  if (!world || !ctx_.tileMap || !ctx_.nav || !ctx_.navWorld || width_ != ctx_.tileMap->width() ||
      height_ != ctx_.tileMap->height())
    return;
  ++tick_;
  stats_ = GatherTickStats{};
  fieldsBuilt_ = 0;
  // The lane has to be opened before the first worker moves, since moveToTile() draws on it.
  getPathBudget(*ctx_.navWorld).beginLane(PathLane::GATHER, static_cast<int>(world->entityCount()));
  world->query<Gatherer, Position>(scratch_);
  rebuildTickMaps();
  // The order of the query matters: workers stepped earlier get the free mine places and the path
  // budget first.
  for (Entity* e : scratch_) {
    // The list was filled before the loop, and a step can destroy entities, as scrapOperation()
    // does with its node. An entry is skipped when the world no longer gives this entity for its
    // id.
    if (world->getEntity(e->id()) != e) continue;
    Worker w;
    w.e = e;
    w.g = e->get<Gatherer>();
    w.pos = e->get<Position>();
    w.mv = e->get<Movement>();
    if (!w.g || !w.pos) continue;
    w.owner = ownerOf(*e);
    w.id = static_cast<std::uint32_t>(e->id());
    updateWorker(w);
  }
  totalSearches_ += stats_.resourceSearches;
}

void GatherSystem::updateWorker(Worker& w) {
  // A worker that is building or repairing is left alone with its gather state intact, so the
  // gather job can go on once the builder job ends.
  if (const auto* b = w.e->get<Builder>(); b && (b->currentBuildTarget || b->repairTarget || b->isHidden)) return;
  Gatherer& g = *w.g;
  // Decided before the states are told apart, because scrap work uses the same names. A scrap
  // worker in state "gathering" would otherwise reach gathering(), which finds no terrain for
  // "none" and sends it idle.
  const bool scrapWork = g.resourceType == NONE && (g.scrapPayload || g.targetEntityId);
  if (g.state == "idle") {
    if (g.autoSalvage && g.resourceType == NONE && !g.targetEntityId && !g.scrapPayload) {
      // Seeks on its first idle tick and every SCRAP_AUTO_SEEK_INTERVAL ticks after.
      if (g.retryTicks % SCRAP_AUTO_SEEK_INTERVAL == 0) acquireScrap(w, w.pos->gridX, w.pos->gridY);
      // acquireScrap() may have given the worker a job and set the counter to 0, so the tick is
      // counted only if it is still idle.
      if (g.state == "idle") ++g.retryTicks;
    }
    return;
  }
  if (scrapWork) {
    scrapOperation(w);
    return;
  }
  if (g.state == "moving_to_resource")
    movingToResource(w);
  else if (g.state == "waiting_at_mine")
    waitingAtMine(w);
  else if (g.state == "inside_mine")
    insideMine(w);
  else if (g.state == "gathering")
    gathering(w);
  else if (g.state == "returning")
    returning(w);
}

// ------------------------------------------------------------------ states

bool GatherSystem::retryDue(Worker& w) {
  // Counting from 0, the first call is due, then those at multiples of GATHER_RETRY_EVERY. At
  // GATHER_GIVE_UP_RETRIES the worker has already been sent idle when false comes back, so a
  // caller must return at once and leave the state alone.
  Gatherer& g = *w.g;
  ++g.retryTicks;
  if (g.retryTicks >= GATHER_GIVE_UP_RETRIES) {
    goIdle(w, true);
    return false;
  }
  return g.retryTicks == 1 || g.retryTicks % GATHER_RETRY_EVERY == 0;
}

void GatherSystem::movingToResource(Worker& w) {
  Gatherer& g = *w.g;
  // Walking resets the counter, so patience is measured in ticks spent standing since the last
  // walk and a long trip does not use it up.
  if (!movementIdle(w.mv)) {
    g.retryTicks = 0;
    return;
  }
  if (g.resourceType == OIL) {
    oilApproach(w);
    return;
  }
  if (g.resourceType == GOLD) {
    // The search starts at the worker and not at its old target, so a worker that ends its walk
    // beside some other gold uses that. Congestion is left out because gold has its limit on
    // occupants instead.
    const auto gold = nearestResource(w.pos->gridX, w.pos->gridY, Terrain::GOLD, false);
    if (!gold) {
      goIdle(w, true);
      return;
    }
    // Tested before retryDue(), so a worker already beside the gold does not wait for the next due
    // retry.
    if (chebyshev(w.pos->gridX, w.pos->gridY, gold->x, gold->y) <= 1) {
      tryEnterMine(w);
      return;
    }
    if (!retryDue(w)) return;
    g.mineTargetX = gold->x;
    g.mineTargetY = gold->y;
    const GatherMove r = moveToTile(w, gold->x, gold->y, false, EntityBox{gold->x, gold->y, 1, 1});
    // The other gold tile becomes the target only when a walk to it has begun; if not, the nearest
    // one stays the target for the next retry. NO_BUDGET does not lead here, since it says nothing
    // about whether the tile can be reached.
    if (r == GatherMove::NO_PATH) {
      if (const auto alt = lessCongestedGold(w, *gold)) {
        if (moveToTile(w, alt->x, alt->y, false, EntityBox{alt->x, alt->y, 1, 1}) == GatherMove::MOVED) {
          g.mineTargetX = alt->x;
          g.mineTargetY = alt->y;
        }
      }
    }
    return;
  }
  if (g.resourceType == LUMBER || g.resourceType == STONE) {
    if (!retryDue(w)) return;
    // The first attempt searches around the old target, to stay with the same patch. Later ones
    // search around the worker, in case that patch cannot be reached.
    resourceApproach(w, g.retryTicks > 1);
    return;
  }
  goIdle(w, true);
}

void GatherSystem::waitingAtMine(Worker& w) {
  Gatherer& g = *w.g;
  const TileMap& map = *ctx_.tileMap;
  // The tile may have been mined out while the worker waited, in which case the nearest gold to
  // the worker replaces it.
  if (map.getTile(g.mineTargetX, g.mineTargetY) != static_cast<int>(Terrain::GOLD)) {
    const auto gold = nearestResource(w.pos->gridX, w.pos->gridY, Terrain::GOLD, false);
    if (!gold) {
      goIdle(w, true);
      return;
    }
    g.mineTargetX = gold->x;
    g.mineTargetY = gold->y;
  }
  const TilePoint target{g.mineTargetX, g.mineTargetY};
  if (chebyshev(w.pos->gridX, w.pos->gridY, target.x, target.y) > 1) {
    if (!movementIdle(w.mv)) return;
    const GatherMove r = moveToTile(w, target.x, target.y, false, EntityBox{target.x, target.y, 1, 1});
    // A refused budget is just a delay: the worker stays in this state and asks again next tick.
    // Otherwise another gold tile is tried, and the worker goes idle if no walk to it starts.
    if (r == GatherMove::MOVED || r == GatherMove::NO_BUDGET) return;
    if (const auto alt = lessCongestedGold(w, target)) {
      if (moveToTile(w, alt->x, alt->y, false, EntityBox{alt->x, alt->y, 1, 1}) == GatherMove::MOVED) {
        g.mineTargetX = alt->x;
        g.mineTargetY = alt->y;
        return;
      }
    }
    goIdle(w, true);
    return;
  }
  if (mineOccupants(target.x, target.y) < MINE_MAX_OCCUPANTS) {
    enterMineTile(w, target);
    return;
  }
  // In this state gatherTicks measures the wait. enterMineTile() sets it to 0, so time spent
  // queueing does not count as mining.
  g.gatherTicks += 1;
  if (g.gatherTicks < MINE_SWITCH_WAIT_TICKS) return;
  // Reset before the search, so a worker that finds no other mine begins a new full wait instead
  // of searching again on the next tick.
  g.gatherTicks = 0;
  const auto alt = lessCongestedGold(w, target);
  if (!alt) return;
  g.mineTargetX = alt->x;
  g.mineTargetY = alt->y;
  if (chebyshev(w.pos->gridX, w.pos->gridY, alt->x, alt->y) <= 1) {
    // If the new tile beside it is full as well, the worker keeps waiting, now for that one.
    if (mineOccupants(alt->x, alt->y) < MINE_MAX_OCCUPANTS) enterMineTile(w, *alt);
    return;
  }
  // The state changes before the walk is tried. Should the walk not start, movingToResource()
  // finds the worker standing and takes over the retries.
  g.state = "moving_to_resource";
  g.retryTicks = 0;
  moveToTile(w, alt->x, alt->y, false, EntityBox{alt->x, alt->y, 1, 1});
}

void GatherSystem::insideMine(Worker& w) {
  Gatherer& g = *w.g;
  if (g.resourceType == OIL) {
    // The rig is looked up by id on each tick because it can disappear while the worker is inside.
    // The worker is then put back outside with nothing to carry.
    Entity* rig = g.targetEntityId ? world->getEntity(*g.targetEntityId) : nullptr;
    auto* oil = rig ? rig->get<OilRig>() : nullptr;
    if (!oil) {
      leaveMine(w);
      goIdle(w, false);
      return;
    }
    g.gatherTicks += gatherStep(g);
    if (g.gatherTicks < OIL_GATHER_TICKS) return;
    leaveMine(w);
    // The last load may be a partial one: with maxCarry 10 and 4 left in the rig it is 4. Another
    // worker may also have emptied the rig in the meantime, which gives 0 and sends this one idle.
    double amount = std::min(g.maxCarry, std::max(0.0, oil->oilAmount));
    if (!(amount > 0)) {
      goIdle(w, false);
      return;
    }
    oil->oilAmount -= amount;
    if (const Player* p = ctx_.player(w.owner)) {
      const std::string_view race = w.e->has<Owner>() ? std::string_view(w.e->get<Owner>()->race) : p->race;
      // The bonus is added after the rig has been charged, so it costs the rig nothing and can
      // lift the load above maxCarry. With 10 taken and a bonus of 0.2 the worker carries 12 while
      // the rig loses 10. The race on the worker's Owner goes before the player's.
      if (const auto bonus = levelEntry(OIL_SURVEY_BONUS, researchLineLevel(*p, race, "oil_surveying", researchKey_)))
        amount += detRound(amount * *bonus);
    }
    g.carryAmount = amount;
    headForDropOff(w);
    return;
  }
  const TileMap& map = *ctx_.tileMap;
  g.gatherTicks += gatherStep(g);
  // When the gold tile is gone the worker comes out at once, without serving the rest of its time.
  const bool stillGold = map.getTile(g.mineTargetX, g.mineTargetY) == static_cast<int>(Terrain::GOLD);
  if (g.gatherTicks < GOLD_GATHER_TICKS && stillGold) return;
  // Leaving comes before mining, so that each way out of this function below has the worker back
  // outside and its place in the mine released.
  leaveMine(w);
  if (!stillGold) {
    goIdle(w, false);
    return;
  }
  const double mined = ctx_.tileMap->mineGold(g.mineTargetX, g.mineTargetY, g.maxCarry);
  if (!(mined > 0)) {
    goIdle(w, false);
    return;
  }
  g.carryAmount = mined;
  headForDropOff(w);
}

void GatherSystem::gathering(Worker& w) {
  Gatherer& g = *w.g;
  // Lumber and stone are worked here in the open. Gold is worked from inside the mine, and a
  // resource without terrain has nothing to harvest.
  const std::optional<Terrain> t = terrainOf(g.resourceType);
  if (!t || *t == Terrain::GOLD) {
    goIdle(w, true);
    return;
  }
  // A swing falls on the tick that passes a multiple of the interval. With an interval of 10 and a
  // rate of 1.5, going from 9 to 10.5 lifts the floor from 0 to 1; testing for an exact multiple
  // would miss it. A step across several multiples still gives one swing.
  const double before = std::floor(g.gatherTicks / HARVEST_SWING_EVERY);
  g.gatherTicks += gatherStep(g);
  if (std::floor(g.gatherTicks / HARVEST_SWING_EVERY) > before) {
    face(w.mv, w.pos->gridX, w.pos->gridY, g.mineTargetX, g.mineTargetY);
    if (EventBus& bus = world->context().eventBus(); bus.hasAudience("harvest-swing"))
      bus.emit("harvest-swing",
               {{"entityId", w.e->id()}, {"x", g.mineTargetX}, {"y", g.mineTargetY}, {"resourceType", g.resourceType}});
  }
  const int need = *t == Terrain::TREES ? LUMBER_GATHER_TICKS : STONE_GATHER_TICKS;
  if (g.gatherTicks < need) return;
  g.gatherTicks = 0;
  const double taken = *t == Terrain::TREES ? ctx_.tileMap->harvestTree(g.mineTargetX, g.mineTargetY, g.maxCarry)
                                            : ctx_.tileMap->mineStone(g.mineTargetX, g.mineTargetY, g.maxCarry);
  // Nothing came out, for instance because another worker took the last of it. The worker looks
  // for more around the same tile, and the state is set first so that movingToResource() can retry
  // if no walk starts.
  if (!(taken > 0)) {
    g.state = "moving_to_resource";
    g.retryTicks = 0;
    resourceApproach(w, false);
    return;
  }
  g.carryAmount = taken;
  headForDropOff(w);
}

void GatherSystem::returning(Worker& w) {
  Gatherer& g = *w.g;
  if (!movementIdle(w.mv)) {
    g.retryTicks = 0;
    return;
  }
  // With empty hands there is nothing to bring, so the worker carries on as if it had just
  // delivered.
  if (!(g.carryAmount > 0)) {
    afterDelivery(w);
    return;
  }
  bool refinery = false;
  // Asked before the retry counter moves, so delivery happens on the tick the walk ends. A
  // suitable building the worker happens to touch will do, even if it was heading for another.
  if (const Entity* drop = touchingDropOff(w, g.resourceType, false, &refinery)) {
    (void)drop;
    deliver(w, *drop);
    return;
  }
  ++g.retryTicks;
  if (g.retryTicks >= GATHER_GIVE_UP_RETRIES) {
    goIdle(w, false);
    return;
  }
  if (g.retryTicks != 1 && g.retryTicks % GATHER_RETRY_EVERY != 0) return;
  // Chosen afresh for each attempt, so a drop-off lost on the way is replaced by another one. With
  // none left the worker goes idle and keeps its load.
  const auto d = dropOffFor(w, g.resourceType);
  if (!d) {
    goIdle(w, false);
    return;
  }
  moveToTile(w, d->tile.x, d->tile.y, true, d->box);
}

// ------------------------------------------------------------------ steps

void GatherSystem::goIdle(Worker& w, bool dropResource) {
  // The request to drop the resource is honoured only with empty hands. A worker holding 5 lumber
  // keeps "lumber", since the type is the sole record of what the load is.
  Gatherer& g = *w.g;
  g.state = "idle";
  g.retryTicks = 0;
  g.gatherTicks = 0;
  if (dropResource && !(g.carryAmount > 0)) {
    g.resourceType = NONE;
    g.targetEntityId.reset();
  }
}

void GatherSystem::tryEnterMine(Worker& w) {
  // Callers have already seen gold within one tile of the worker, so the best score here is at
  // most 1 + 1 = 2. A tile two steps away scores at least 4, hence the one found is beside the
  // worker too.
  const auto gold = nearestResource(w.pos->gridX, w.pos->gridY, Terrain::GOLD, false);
  if (!gold) {
    goIdle(w, true);
    return;
  }
  Gatherer& g = *w.g;
  g.mineTargetX = gold->x;
  g.mineTargetY = gold->y;
  if (mineOccupants(gold->x, gold->y) < MINE_MAX_OCCUPANTS) {
    enterMineTile(w, *gold);
    return;
  }
  // Full: it waits beside the mine, off the occupancy map.
  g.state = "waiting_at_mine";
  g.gatherTicks = 0;
  g.retryTicks = 0;
  stopMovement(w.mv);
  // Unlike a worker inside, a waiting one is not hidden and stays in the spatial index.
  unitOccupancy(ctx_, *w.e).vacateArea(w.pos->gridX, w.pos->gridY, w.footprint().w, w.footprint().h, w.id);
}

// The worker's position does not change; it is hidden and taken off the occupancy map and out of
// the spatial index, so it no longer blocks the tiles it stood on. leaveMine() is the way back.
// The tile must lie on the map, because the count below is indexed without a check.
void GatherSystem::enterMineTile(Worker& w, TilePoint t) {
  Gatherer& g = *w.g;
  g.mineTargetX = t.x;
  g.mineTargetY = t.y;
  g.state = "inside_mine";
  g.isHidden = true;
  g.gatherTicks = 0;
  g.retryTicks = 0;
  stopMovement(w.mv);
  face(w.mv, w.pos->gridX, w.pos->gridY, t.x, t.y);
  unitOccupancy(ctx_, *w.e).vacateArea(w.pos->gridX, w.pos->gridY, w.footprint().w, w.footprint().h, w.id);
  if (ctx_.spatial) ctx_.spatial->remove(w.id);
  const int tile = t.y * width_ + t.x;
  // Counted now and not at the next rebuild, or workers stepped later in this tick could overfill
  // the mine. The tile is listed as touched so that the next rebuild clears it.
  auto& c = mineCount_[static_cast<std::size_t>(tile)];
  if (c == 0) mineTouched_.push_back(tile);
  if (c < 255) ++c;
  occupants_.push_back({tile, w.e->id()});
}

void GatherSystem::leaveMine(Worker& w) {
  Gatherer& g = *w.g;
  // Must run while the mine target still names the tile that was entered. Oil workers were not
  // entered in the mine counts, so they have nothing to release.
  if (g.resourceType == GOLD) releaseMineOccupant(g.mineTargetX, g.mineTargetY, w.e->id());
  extractFromMine(ctx_, *w.e);
}

void GatherSystem::startGathering(Worker& w, TilePoint t) {
  Gatherer& g = *w.g;
  g.state = "gathering";
  g.mineTargetX = t.x;
  g.mineTargetY = t.y;
  g.gatherTicks = 0;
  g.retryTicks = 0;
  stopMovement(w.mv);
  face(w.mv, w.pos->gridX, w.pos->gridY, t.x, t.y);
}

bool GatherSystem::resourceApproach(Worker& w, bool retry) {
  Gatherer& g = *w.g;
  const std::optional<Terrain> t = terrainOf(g.resourceType);
  if (!t) {
    goIdle(w, true);
    return false;
  }
  const TileMap& map = *ctx_.tileMap;
  const TilePoint old{g.mineTargetX, g.mineTargetY};
  const int ux = w.pos->gridX, uy = w.pos->gridY;
  // The old tile is preferred while it still holds the resource. The result is true once the
  // worker is harvesting or has a route; false leaves a worker that was merely refused in its
  // state, for a later retry.
  if (map.getTile(old.x, old.y) == static_cast<int>(*t)) {
    if (chebyshev(ux, uy, old.x, old.y) <= 1) {
      startGathering(w, old);
      return true;
    }
    const GatherMove r = moveToTile(w, old.x, old.y, false, EntityBox{old.x, old.y, 1, 1});
    if (r == GatherMove::MOVED || r == GatherMove::ARRIVED) return true;
    // Trying further tiles would ask the same exhausted budget again, so the search ends here for
    // this attempt.
    if (r == GatherMove::NO_BUDGET) return false;
  }
  const int cx = retry ? ux : old.x, cy = retry ? uy : old.y;
  resourceCandidates(cx, cy, *t, retry ? RESOURCE_CANDIDATES_ON_RETRY : RESOURCE_CANDIDATES);
  for (const Candidate& c : candidates_) {
    // A candidate beside the worker needs no walk, so work begins on it at once.
    if (chebyshev(ux, uy, c.x, c.y) <= 1) {
      startGathering(w, TilePoint{c.x, c.y});
      return true;
    }
    if (c.x == old.x && c.y == old.y) continue;
    const GatherMove r = moveToTile(w, c.x, c.y, false, EntityBox{c.x, c.y, 1, 1});
    if (r == GatherMove::MOVED || r == GatherMove::ARRIVED) {
      // The target moves only with a successful walk. After a failed attempt the next search still
      // knows the old patch.
      g.mineTargetX = c.x;
      g.mineTargetY = c.y;
      return true;
    }
    if (r == GatherMove::NO_BUDGET) return false;
  }
  return false;
}

void GatherSystem::oilApproach(Worker& w) {
  Gatherer& g = *w.g;
  Entity* rig = g.targetEntityId ? world->getEntity(*g.targetEntityId) : nullptr;
  const auto* oil = rig ? rig->get<OilRig>() : nullptr;
  const auto* bld = rig ? rig->get<Building>() : nullptr;
  // Oil comes out of a finished rig of the worker's own side only.
  if (!oil || oil->isDepleted() || !rig->has<Position>() || (bld && !bld->isComplete) ||
      (ctx_.players && !isAllied(*ctx_.players, w.owner, ownerOf(*rig)))) {
    goIdle(w, true);
    return;
  }
  const EntityBox box = entityBox(*rig);
  g.mineTargetX = box.x;
  g.mineTargetY = box.y;
  // A touching corner is enough to enter. A rig is not in the mine counts and has no limit on
  // occupants here.
  if (boxGap(w.pos->gridX, w.pos->gridY, w.footprint(), box) <= 1) {
    g.state = "inside_mine";
    g.isHidden = true;
    g.gatherTicks = 0;
    g.retryTicks = 0;
    stopMovement(w.mv);
    if (ctx_.spatial) ctx_.spatial->remove(w.id);
    return;
  }
  // The water placement beside the rig nearest to the worker (the first found on ties).
  std::optional<TilePoint> best;
  double bestD = 0;
  // The loops cover the placements that can touch the rig. With the rig at x = 10, width 3, and a
  // unit 2 wide, px runs from 8 (tiles 8 and 9) to 13; the gap test then drops the placements that
  // overlap the rig.
  for (int py = box.y - w.footprint().h; py <= box.y + box.h; ++py)
    for (int px = box.x - w.footprint().w; px <= box.x + box.w; ++px) {
      if (boxGap(px, py, w.footprint(), box) != 1 || !standable(w, px, py)) continue;
      const double d = detDistSq(w.pos->gridX, w.pos->gridY, px, py);
      if (!best || d < bestD) {
        best = TilePoint{px, py};
        bestD = d;
      }
    }
  if (!best) {
    goIdle(w, true);
    return;
  }
  // NO_BUDGET is let through: the worker stays in "moving_to_resource", and this function runs
  // again on the next tick it stands still. Oil does not use the retry counter.
  if (moveToTile(w, best->x, best->y, false, box) == GatherMove::NO_PATH) goIdle(w, true);
}

void GatherSystem::headForDropOff(Worker& w) {
  Gatherer& g = *w.g;
  g.retryTicks = 0;
  g.gatherTicks = 0;
  const auto d = dropOffFor(w, g.resourceType);
  // Without a drop-off the load and its type are kept, so the work is not lost.
  if (!d) {
    g.state = "idle";
    return;
  }
  g.state = "returning";
  // The result can be ignored, because returning() sees a worker that did not start walking and
  // retries.
  moveToTile(w, d->tile.x, d->tile.y, true, d->box);
}

void GatherSystem::deliver(Worker& w, const Entity& building) {
  Gatherer& g = *w.g;
  Player* p = ctx_.player(w.owner);
  const std::string_view resource = g.resourceType;
  if (p) {
    double pct = 0;
    if (const auto* buff = w.e->get<Buff>()) pct = buff->getStatBonus(GATHER_RATE_PCT);
    // A load of 10 with a multiplier of 1.5 and a buff of 0.2 gives 10 × 1.5 × 1.2 = 18. The lower
    // limit of 0 keeps a penalty beyond −100 % from taking resources away from the player.
    double amount = detRound(g.carryAmount * p->gatherMultiplier * std::max(0.0, 1 + pct));
    bool refinery = false;
    // A refinery touching the worker gives the bonus even if `building` is a different one. The
    // amount has been rounded once by then and is rounded again after the bonus.
    if (resource == OIL) touchingDropOff(w, resource, false, &refinery);
    if (refinery) amount = detRound(amount * REFINERY_OIL_MULTIPLIER);
    p->addResource(resource, amount);
    // Payloads are built only for an event somebody hears.
    EventBus& bus = world->context().eventBus();
    if (bus.hasAudience("resource-gathered"))
      bus.emit("resource-gathered", {{"resourceType", resource},
                                     {"amount", amount},
                                     {"playerId", w.owner},
                                     {"entityId", w.e->id()},
                                     {"buildingEntityId", building.id()}});
    if (bus.hasAudience("floating-text"))
      bus.emit("floating-text", {{"x", (w.pos->gridX + 0.5) * TILE_SIZE},
                                 {"y", (w.pos->gridY + 0.5) * TILE_SIZE},
                                 {"text", "+" + numberToString(amount)},
                                 {"resourceType", resource},
                                 {"playerId", w.owner}});
  }
  // The load has to be 0 before afterDelivery(), or goIdle() would hold on to the resource type.
  // It is cleared even when the owner has no player to credit.
  g.carryAmount = 0;
  g.retryTicks = 0;
  afterDelivery(w);
}

void GatherSystem::afterDelivery(Worker& w) {
  Gatherer& g = *w.g;
  if (g.resourceType == OIL) {
    Entity* rig = g.targetEntityId ? world->getEntity(*g.targetEntityId) : nullptr;
    const auto* oil = rig ? rig->get<OilRig>() : nullptr;
    if (!oil || oil->isDepleted()) {
      goIdle(w, true);
      return;
    }
    g.state = "moving_to_resource";
    g.retryTicks = 0;
    oilApproach(w);
    return;
  }
  const std::optional<Terrain> t = terrainOf(g.resourceType);
  if (!t) {
    goIdle(w, true);
    return;
  }
  // Crowding steers workers between trees and stones; for gold the limit on occupants does that
  // job.
  const bool congestion = *t != Terrain::GOLD;
  // Searching around the last tile worked, and not around the drop-off, brings the worker back to
  // the same patch. A negative coordinate means no tile was set, and the worker's own position
  // stands in.
  const int cx = g.mineTargetX >= 0 ? g.mineTargetX : w.pos->gridX;
  const int cy = g.mineTargetY >= 0 ? g.mineTargetY : w.pos->gridY;
  const auto next = nearestResource(cx, cy, *t, congestion);
  if (!next) {
    goIdle(w, true);
    return;
  }
  g.retryTicks = 0;
  if (chebyshev(w.pos->gridX, w.pos->gridY, next->x, next->y) <= 1) {
    if (*t == Terrain::GOLD)
      tryEnterMine(w);
    else
      startGathering(w, *next);
    return;
  }
  g.mineTargetX = next->x;
  g.mineTargetY = next->y;
  g.state = "moving_to_resource";
  moveToTile(w, next->x, next->y, false, EntityBox{next->x, next->y, 1, 1});
}

// ------------------------------------------------------------------ scrap

const Entity* GatherSystem::nearestOwnScrapNode(const Worker& w, int cx, int cy) const {
  const Entity* best = nullptr;
  int bestD = 0;
  for (const Entity* n : world->cached<ScrapNode>()) {
    const auto* node = n->get<ScrapNode>();
    const auto* p = n->get<Position>();
    // Only nodes of the same player are sought. A node of an allied player is still accepted by
    // scrapOperation() when it is already the target.
    if (!p || node->ownerPlayerId != w.owner) continue;
    const int d = chebyshev(cx, cy, p->gridX, p->gridY);
    if (d > SCRAP_AUTO_SEEK_RADIUS) continue;
    if (!best || d < bestD) {
      best = n;
      bestD = d;
    }
  }
  return best;
}

void GatherSystem::acquireScrap(Worker& w, int cx, int cy) {
  const Entity* node = nearestOwnScrapNode(w, cx, cy);
  // With no node in range the worker is left exactly as it was, so an idle one remains idle.
  if (!node) return;
  Gatherer& g = *w.g;
  // "none" together with a target entity is what updateWorker() recognises as scrap work, so the
  // two are set together.
  g.resourceType = NONE;
  g.targetEntityId = node->id();
  g.state = "moving_to_resource";
  g.retryTicks = 0;
  const auto* p = node->get<Position>();
  if (chebyshev(w.pos->gridX, w.pos->gridY, p->gridX, p->gridY) <= 1)
    startScrapWork(w, *node);
  else
    walkNextToScrap(w, *node);
}

void GatherSystem::startScrapWork(Worker& w, const Entity& node) {
  Gatherer& g = *w.g;
  // The node must have a position; both callers have made sure of it.
  const auto* p = node.get<Position>();
  g.state = "gathering";
  g.gatherTicks = 0;
  g.retryTicks = 0;
  g.mineTargetX = p->gridX;
  g.mineTargetY = p->gridY;
  stopMovement(w.mv);
  face(w.mv, w.pos->gridX, w.pos->gridY, p->gridX, p->gridY);
}

void GatherSystem::walkNextToScrap(Worker& w, const Entity& node) {
  const auto* p = node.get<Position>();
  const auto tile = bestAdjacentTile(w, p->gridX, p->gridY);
  // With no tile to stand on the worker stays put, and scrapOperation() counts the ticks until it
  // gives up.
  if (!tile) return;
  moveToTile(w, tile->x, tile->y, false, EntityBox{p->gridX, p->gridY, 1, 1});
}

void GatherSystem::scrapOperation(Worker& w) {
  Gatherer& g = *w.g;
  // The payload is asked about before the state: once it is held the node is gone, and only
  // delivery is left to do.
  if (g.scrapPayload) {
    // Delivering the payload to any drop-off of the owner.
    if (!movementIdle(w.mv)) {
      g.retryTicks = 0;
      return;
    }
    if (touchingDropOff(w, {}, true, nullptr)) {
      Player* p = ctx_.player(w.owner);
      EventBus& bus = world->context().eventBus();
      for (const ResourceAmount& r : *g.scrapPayload) {
        if (!p) break;
        // Each resource of the payload is rounded by itself. The player's multiplier applies, but
        // the worker's buff does not.
        const double amount = std::max(0.0, detRound(r.amount * p->gatherMultiplier));
        // An entry the player does not take is passed over without an event, and the rest of the
        // payload is still delivered.
        if (!p->addResource(r.type, amount)) continue;
        if (bus.hasAudience("resource-gathered"))
          bus.emit("resource-gathered", {{"resourceType", r.type},
                                         {"amount", amount},
                                         {"playerId", w.owner},
                                         {"entityId", w.e->id()},
                                         {"scrap", true}});
        if (bus.hasAudience("floating-text"))
          bus.emit("floating-text", {{"x", (w.pos->gridX + 0.5) * TILE_SIZE},
                                     {"y", (w.pos->gridY + 0.5) * TILE_SIZE},
                                     {"text", "+" + numberToString(amount) + " " + r.type},
                                     {"resourceType", r.type},
                                     {"playerId", w.owner}});
      }
      g.scrapPayload.reset();
      g.targetEntityId.reset();
      g.state = "idle";
      g.retryTicks = 0;
      // The next node is sought around the place of the last one, so a field of scrap is worked
      // through before the worker looks near the drop-off.
      acquireScrap(w, g.mineTargetX >= 0 ? g.mineTargetX : w.pos->gridX,
                   g.mineTargetY >= 0 ? g.mineTargetY : w.pos->gridY);
      return;
    }
    ++g.retryTicks;
    if (g.retryTicks >= GATHER_GIVE_UP_RETRIES) {
      // The payload is kept on giving up. Automatic seeking asks for empty hands, so the worker
      // stands still until something else gives it work.
      g.state = "idle";
      g.retryTicks = 0;
      return;
    }
    if (g.retryTicks != 1 && g.retryTicks % GATHER_RETRY_EVERY != 0) return;
    // The nearest tile around any complete building of the owner that has a resource drop.
    std::optional<TilePoint> best;
    EntityBox bestBox;
    double bestD = 0;
    for (const Entity* b : world->cached<ResourceDrop>()) {
      const auto* bld = b->get<Building>();
      if (!bld || !bld->isComplete || ownerOf(*b) != w.owner || !b->has<Position>()) continue;
      const EntityBox box = entityBox(*b);
      for (int yy = box.y - 1; yy <= box.y + box.h; ++yy)
        for (int xx = box.x - 1; xx <= box.x + box.w; ++xx) {
          // Keeps the outer ring alone. A box at x = 4 of width 2 gives xx from 3 to 6, and the
          // tiles inside that frame are skipped.
          if (yy != box.y - 1 && yy != box.y + box.h && xx != box.x - 1 && xx != box.x + box.w) continue;
          if (!standable(w, xx, yy)) continue;
          // Distance is measured in a straight line, so the tile chosen need not have the shortest
          // route.
          const double d = detDistSq(w.pos->gridX, w.pos->gridY, xx, yy);
          if (!best || d < bestD) {
            best = TilePoint{xx, yy};
            bestD = d;
            bestBox = box;
          }
        }
    }
    if (!best) {
      g.state = "idle";
      g.retryTicks = 0;
      return;
    }
    moveToTile(w, best->x, best->y, true, bestBox);
    return;
  }
  Entity* node = g.targetEntityId ? world->getEntity(*g.targetEntityId) : nullptr;
  auto* sn = node ? node->get<ScrapNode>() : nullptr;
  if (!sn || !node->has<Position>() || (ctx_.players && !isAllied(*ctx_.players, w.owner, sn->ownerPlayerId))) {
    // Cleared here because goIdle() keeps the target of a worker that still carries an ordinary
    // load.
    g.targetEntityId.reset();
    goIdle(w, true);
    return;
  }
  const auto* np = node->get<Position>();
  if (g.state == "gathering") {
    const double before = std::floor(g.gatherTicks / HARVEST_SWING_EVERY);
    g.gatherTicks += gatherStep(g);
    if (std::floor(g.gatherTicks / HARVEST_SWING_EVERY) > before) {
      face(w.mv, w.pos->gridX, w.pos->gridY, np->gridX, np->gridY);
      if (EventBus& bus = world->context().eventBus(); bus.hasAudience("harvest-swing"))
        bus.emit("harvest-swing",
                 {{"entityId", w.e->id()}, {"x", np->gridX}, {"y", np->gridY}, {"resourceType", "scrap"}});
    }
    if (g.gatherTicks < SCRAP_GATHER_TICKS) return;
    // The payload and the place are copied out before the node is destroyed, after which sn and np
    // must not be used.
    g.scrapPayload = sn->payload;
    g.mineTargetX = np->gridX;
    g.mineTargetY = np->gridY;
    g.targetEntityId.reset();
    g.gatherTicks = 0;
    g.retryTicks = 0;
    g.state = "returning";
    // Other workers on the same node lose it here: on their next step the lookup fails and they go
    // idle.
    world->destroyEntity(node->id());
    // The first delivery trip starts at once.
    g.retryTicks = 0;
    scrapOperation(w);
    return;
  }
  // Moving to the node.
  if (!movementIdle(w.mv)) {
    g.retryTicks = 0;
    return;
  }
  if (chebyshev(w.pos->gridX, w.pos->gridY, np->gridX, np->gridY) <= 1) {
    startScrapWork(w, *node);
    return;
  }
  ++g.retryTicks;
  if (g.retryTicks >= GATHER_GIVE_UP_RETRIES) {
    g.targetEntityId.reset();
    goIdle(w, true);
    return;
  }
  if (g.retryTicks == 1 || g.retryTicks % GATHER_RETRY_EVERY == 0) walkNextToScrap(w, *node);
}

// ------------------------------------------------------------------ searches

int GatherSystem::congestionAt(int x, int y) const {
  // Tiles off the map count as empty, so callers need no check of their own; mineOccupants() does
  // the same.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return congestion_[static_cast<std::size_t>(y * width_ + x)];
}

int GatherSystem::mineOccupants(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return mineCount_[static_cast<std::size_t>(y * width_ + x)];
}

// The window of ±20 tiles is walked ring by ring from the centre. A tile on ring r scores at
// least r², so once the best score is below (r + 1)² no later ring can beat or tie it; among
// equal scores the tile first in the row-major scan of the window (lowest y, then lowest x) wins,
// exactly as a scan of the whole window would choose.
std::optional<TilePoint> GatherSystem::nearestResource(int cx, int cy, Terrain t, bool congestion) {
  ++stats_.resourceSearches;
  const TileMap& map = *ctx_.tileMap;
  const int want = static_cast<int>(t);
  std::optional<TilePoint> best;
  double bestScore = 0;
  auto consider = [&](int x, int y) {
    if (map.getTile(x, y) != want) return;
    double score = sq(x - cx) + sq(y - cy);
    if (congestion) score += RESOURCE_CONGESTION_WEIGHT * congestionAt(x, y);
    if (!best || score < bestScore || (score == bestScore && (y < best->y || (y == best->y && x < best->x)))) {
      best = TilePoint{x, y};
      bestScore = score;
    }
  };
  for (int r = 0; r <= RESOURCE_SEARCH_RADIUS; ++r) {
    if (r == 0) {
      consider(cx, cy);
    } else {
      const int y0 = std::max(0, cy - r), y1 = std::min(height_ - 1, cy + r);
      for (int y = y0; y <= y1; ++y) {
        // The top and bottom rows of a ring are walked in full, the rows between just at their two
        // ends, so no tile is looked at twice.
        if (y == cy - r || y == cy + r) {
          const int x0 = std::max(0, cx - r), x1 = std::min(width_ - 1, cx + r);
          for (int x = x0; x <= x1; ++x) consider(x, y);
        } else {
          if (cx - r >= 0) consider(cx - r, y);
          if (cx + r < width_) consider(cx + r, y);
        }
      }
    }
    // A tile at offset (3, 0) scores 9 on ring 3, below 16, and the search ends. One at (3, 3)
    // scores 18, so ring 4 is still walked, where (4, 0) with 16 would beat it. Congestion must
    // not lower a score, or this bound would fail.
    if (best && bestScore < sq(r + 1)) break;
  }
  return best;
}

// The candidate list: every resource tile of the window scored as above, ordered by score, then
// x, then y, cut to `count`. Rings stop once the list is full and its last score is below the
// least score of the next ring.
void GatherSystem::resourceCandidates(int cx, int cy, Terrain t, int count) {
  ++stats_.resourceSearches;
  // The list is one shared buffer, overwritten by the next call, so nothing called while a caller
  // walks it may start another candidate search.
  candidates_.clear();
  const TileMap& map = *ctx_.tileMap;
  const int want = static_cast<int>(t);
  auto before = [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score < b.score;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  };
  auto consider = [&](int x, int y) {
    if (map.getTile(x, y) != want) return;
    Candidate c{sq(x - cx) + sq(y - cy) + RESOURCE_CONGESTION_WEIGHT * static_cast<double>(congestionAt(x, y)), x, y};
    // A full list turns away a tile that does not come before its last entry, which spares the
    // insertion.
    if (static_cast<int>(candidates_.size()) == count && !before(c, candidates_.back())) return;
    auto it = candidates_.begin();
    while (it != candidates_.end() && !before(c, *it)) ++it;
    candidates_.insert(it, c);
    if (static_cast<int>(candidates_.size()) > count) candidates_.pop_back();
  };
  for (int r = 0; r <= RESOURCE_SEARCH_RADIUS; ++r) {
    if (r == 0) {
      consider(cx, cy);
    } else {
      const int y0 = std::max(0, cy - r), y1 = std::min(height_ - 1, cy + r);
      for (int y = y0; y <= y1; ++y) {
        if (y == cy - r || y == cy + r) {
          const int x0 = std::max(0, cx - r), x1 = std::min(width_ - 1, cx + r);
          for (int x = x0; x <= x1; ++x) consider(x, y);
        } else {
          if (cx - r >= 0) consider(cx - r, y);
          if (cx + r < width_) consider(cx + r, y);
        }
      }
    }
    // The comparison is strict because a tile on the next ring with an equal score could still
    // come first through its lower x.
    if (static_cast<int>(candidates_.size()) == count && candidates_.back().score < sq(r + 1)) break;
  }
}

std::optional<TilePoint> GatherSystem::lessCongestedGold(const Worker& w, TilePoint current) {
  ++stats_.resourceSearches;
  const TileMap& map = *ctx_.tileMap;
  const int ux = w.pos->gridX, uy = w.pos->gridY;
  const int currentInside = mineOccupants(current.x, current.y);
  const bool currentFull = currentInside >= MINE_MAX_OCCUPANTS;
  std::optional<TilePoint> best;
  double bestScore = 0;
  // The window lies around the worker, not around the mine it leaves, so the choice favours gold
  // it can get to soon.
  for (int y = std::max(0, uy - MINE_SWITCH_RADIUS); y <= std::min(height_ - 1, uy + MINE_SWITCH_RADIUS); ++y)
    for (int x = std::max(0, ux - MINE_SWITCH_RADIUS); x <= std::min(width_ - 1, ux + MINE_SWITCH_RADIUS); ++x) {
      if ((x == current.x && y == current.y) || map.getTile(x, y) != static_cast<int>(Terrain::GOLD)) continue;
      const int inside = mineOccupants(x, y);
      // Leaving a full mine pays only for one with fewer workers inside. When the current mine is
      // not full, the caller is here because it found no way to it, so occupancy merely affects
      // the score.
      if (currentFull && inside >= currentInside) continue;
      const double score = MINE_SWITCH_FULL_WEIGHT * inside + sq(x - ux) + sq(y - uy);
      if (!best || score < bestScore) {
        best = TilePoint{x, y};
        bestScore = score;
      }
    }
  return best;
}

bool GatherSystem::standable(const Worker& w, int x, int y) const {
  const NavGrid& nav = *ctx_.nav;
  // A flyer needs no ground under it, just a tile on the map.
  if (w.moveType() == MoveType::FLYING) return nav.inBounds(x, y);
  // A jetpack unit has to come down to work or deliver, so its stopping place is tested as for a
  // land unit.
  const MoveType fit = w.moveType() == MoveType::JETPACK ? MoveType::LAND : w.moveType();
  return nav.placementPasses(fit, x, y, w.footprint().w, w.footprint().h);
}

// The walkable tile next to (tx, ty) with the lowest squared distance to the worker, 100 more when
// another unit holds it; equal scores go to the lower tie-break hash of the tile and the worker.
std::optional<TilePoint> GatherSystem::bestAdjacentTile(const Worker& w, int tx, int ty) const {
  const OccupancyMap& occ = unitOccupancy(ctx_, *w.e);
  std::optional<TilePoint> best;
  double bestScore = 0;
  std::int32_t bestHash = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int x = tx + dx, y = ty + dy;
      if (!standable(w, x, y)) continue;
      double score = detDistSq(w.pos->gridX, w.pos->gridY, x, y);
      // A penalty and not a ban: a free tile scoring 50 beats a held one at 4 + 100 = 104, yet a
      // held tile is still returned when no free one exists.
      if (occ.isAreaOccupiedByOther(x, y, w.footprint().w, w.footprint().h, w.id)) score += HELD_TILE_PENALTY;
      const std::int32_t hash = tieBreakHash(x, y, static_cast<double>(w.id));
      if (!best || tieBreakBefore(score, hash, bestScore, bestHash)) {
        best = TilePoint{x, y};
        bestScore = score;
        bestHash = hash;
      }
    }
  return best;
}

std::optional<DropOffTarget> GatherSystem::dropOffFor(const Worker& w, std::string_view resource) const {
  return findDropOffTarget(ctx_, *w.e, w.owner, resource);
}

std::optional<DropOffTarget> GatherSystem::findNearestDropOff(const Entity& from, int player, std::string_view resource,
                                                              EntityId) const {
  if (!world || !ctx_.nav) return std::nullopt;
  return findDropOffTarget(ctx_, from, player, resource);
}

// A complete building of the owner beside the worker whose drop takes `resource` (any drop with
// `anyDrop`); *refinery tells whether one of them is a refinery (the oil bonus).
const Entity* GatherSystem::touchingDropOff(const Worker& w, std::string_view resource, bool anyDrop,
                                            bool* refinery) const {
  const Entity* found = nullptr;
  if (refinery) *refinery = false;
  for (const Entity* b : world->cached<ResourceDrop>()) {
    const auto* bld = b->get<Building>();
    if (!bld || !bld->isComplete || ownerOf(*b) != w.owner || !b->has<Position>()) continue;
    if (!anyDrop && !accepts(*b->get<ResourceDrop>(), resource)) continue;
    if (boxGap(w.pos->gridX, w.pos->gridY, w.footprint(), entityBox(*b)) > 1) continue;
    if (!found) found = b;
    // A caller that does not ask about refineries is served by the first match. With the pointer
    // given the scan goes on, and a refinery is returned in preference to the first match.
    if (!refinery) return found;
    if (isRefinery(*b)) {
      *refinery = true;
      return b;
    }
  }
  return found;
}

// ------------------------------------------------------------------ walking

bool GatherSystem::acceptFieldPath(Worker& w, const FlowField& field, int tx, int ty) {
  Path& path = fieldPath_;
  path.clear();
  // A path of fewer than two tiles leads nowhere. Refusing does not touch the worker's movement,
  // so moveToTile() can go on to its next method.
  if (!field.appendPathFrom(path, w.pos->gridX, w.pos->gridY) || path.size() < 2) return false;
  const TilePoint end = path.back();
  // A path that stops short of the goals would leave the worker standing on the way.
  if (!field.isGoal(end.x, end.y)) return false;
  if (end.x != tx || end.y != ty) {
    // The last stretch to the exact tile is a straight walk from one of the last 6 path tiles.
    const std::size_t n = path.size();
    // For a path of 20 tiles and a limit of 6, indices 19 down to 14 are tried. Starting at the
    // end keeps as much of the field's path as possible.
    const std::size_t stop = n > static_cast<std::size_t>(GATHER_JOIN_BACKTRACK) ? n - GATHER_JOIN_BACKTRACK : 0;
    bool joined = false;
    for (std::size_t i = n; i-- > stop;) {
      const TilePoint from = path[i];
      if (!walkLineInto(linePath_, *ctx_.nav, w.moveType(), w.footprint().w, w.footprint().h, from.x, from.y, tx, ty))
        continue;
      path.resize(i + 1);
      // The first tile of the line is path[i], which already ends the part that was kept, so it is
      // skipped.
      path.insert(path.end(), linePath_.begin() + 1, linePath_.end());
      joined = true;
      break;
    }
    if (!joined) return false;
  }
  if (path.size() < 2) return false;
  setMovementPath(*w.mv, path);
  return true;
}

GatherMove GatherSystem::moveToTile(Worker& w, int tx, int ty, bool returningTrip, const EntityBox& anchor) {
  // MOVED means a path was set and ARRIVED that the worker already stands where it should. NO_PATH
  // is a real failure, while NO_BUDGET means the route was not searched and is worth asking for
  // again.
  if (!w.mv) return GatherMove::NO_PATH;
  const NavGrid& nav = *ctx_.nav;
  NavWorld& navWorld = *ctx_.navWorld;
  int gx = tx, gy = ty;
  // Trees, mines and buildings are given as targets though nobody can stand on them, so the goal
  // moves to a tile beside the target.
  if (!standable(w, gx, gy)) {
    const auto alt = bestAdjacentTile(w, tx, ty);
    if (!alt) return GatherMove::NO_PATH;
    gx = alt->x;
    gy = alt->y;
  }
  const int ux = w.pos->gridX, uy = w.pos->gridY;
  if (ux == gx && uy == gy) {
    stopMovement(w.mv);
    return GatherMove::ARRIVED;
  }
  // A cheap test that spares the routes below a goal out of reach. Trips to a drop-off skip it and
  // go on to the search itself.
  if (!returningTrip && w.moveType() != MoveType::FLYING &&
      !canPossiblyReach(navWorld, nav, w.moveType(), ux, uy, gx, gy))
    return GatherMove::NO_PATH;

  // 1. A straight walk.
  if (walkLineInto(linePath_, nav, w.moveType(), w.footprint().w, w.footprint().h, ux, uy, gx, gy) &&
      linePath_.size() > 1) {
    ++stats_.straightWalks;
    setMovementPath(*w.mv, linePath_);
    return GatherMove::MOVED;
  }

  // 2. A flow field already built towards the standable ring around the anchor.
  const std::optional<int> player = w.owner >= 0 ? std::optional<int>(w.owner) : std::nullopt;
  const bool fields =
      navWorld.flowFieldsEnabled && w.moveType() != MoveType::JETPACK && w.moveType() != MoveType::FLYING;
  if (fields) {
    goals_.clear();
    // The goals depend on the anchor, the footprint and the kind of movement but not on the exact
    // goal tile, so similar workers bound for the same place can share one field.
    for (int py = anchor.y - w.footprint().h; py <= anchor.y + anchor.h; ++py)
      for (int px = anchor.x - w.footprint().w; px <= anchor.x + anchor.w; ++px)
        if (boxGap(px, py, w.footprint(), anchor) == 1 && standable(w, px, py)) goals_.push_back(TilePoint{px, py});
    if (!goals_.empty()) {
      std::shared_ptr<const FlowField> peeked;
      {
        const SearchTimer timer(searchClock_, stats_.searchMs);
        peeked =
            peekFlowFieldToGoals(navWorld, nav, goals_, ux, uy, w.moveType(), w.footprint().w, w.footprint().h, player);
      }
      if (const auto& field = peeked) {
        ++stats_.fieldPeeks;
        // A field whose path does not fit this worker is no failure; the next method is tried.
        if (acceptFieldPath(w, *field, gx, gy)) return GatherMove::MOVED;
      }
      // 3. A new goal-set field for a far trip, at most 8 a tick.
      if (fieldsBuilt_ < GATHER_FIELD_BUILDS_PER_TICK && chebyshev(ux, uy, gx, gy) >= GATHER_FIELD_MIN_DISTANCE) {
        // The call may hand back a field without building one, so the build counter is compared
        // before and after, and only a real build uses up the tick's allowance.
        const std::int64_t builds = flowFieldStats(navWorld).builds;
        std::shared_ptr<const FlowField> field;
        {
          const SearchTimer timer(searchClock_, stats_.searchMs);
          field =
              goalSetFlowField(navWorld, nav, goals_, ux, uy, w.moveType(), w.footprint().w, w.footprint().h, player);
        }
        if (flowFieldStats(navWorld).builds != builds) {
          ++fieldsBuilt_;
          ++stats_.fieldBuilds;
        }
        if (field && acceptFieldPath(w, *field, gx, gy)) return GatherMove::MOVED;
      }
    }
  }

  // 4. A grid search, paid from the gather lane.
  PathBudget& budget = getPathBudget(navWorld);
  if (returningTrip) {
    // A trip to the drop-off is charged but not refused, so a loaded worker does not stand waiting
    // for budget. It still leaves less for the workers stepped after it.
    budget.charge(PathLane::GATHER);
  } else if (!budget.tryConsume(PathLane::GATHER)) {
    ++stats_.budgetRefusals;
    return GatherMove::NO_BUDGET;
  }
  ++stats_.gridSearches;
  const PathQuery q = unitPathQuery(ctx_, *w.e, true);
  std::optional<Path> path;
  {
    const SearchTimer timer(searchClock_, stats_.searchMs);
    path = navWorld.astar.findPath(nav, ux, uy, gx, gy, q);
  }
  if (!path || path->empty()) return GatherMove::NO_PATH;
  if (path->size() == 1) {
    stopMovement(w.mv);
    return GatherMove::ARRIVED;
  }
  setMovementPath(*w.mv, *path);
  return GatherMove::MOVED;
}

// ------------------------------------------------------------------ mines

void GatherSystem::releaseMineOccupant(int x, int y, EntityId unitId) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const int tile = y * width_ + x;
  for (auto it = occupants_.begin(); it != occupants_.end(); ++it) {
    // The tile and the unit must both match before the count goes down, so releasing a unit that
    // is not listed, or releasing it twice, changes nothing. The freed place can be taken by
    // another worker in the same tick.
    if (it->tile != tile || it->id != unitId) continue;
    occupants_.erase(it);
    auto& c = mineCount_[static_cast<std::size_t>(tile)];
    if (c > 0) --c;
    return;
  }
}

std::vector<MineWorkerInfo> GatherSystem::getMineWorkerInfo(int x, int y) const {
  std::vector<MineWorkerInfo> out;
  if (!world || x < 0 || y < 0 || x >= width_ || y >= height_) return out;
  const int tile = y * width_ + x;
  for (const Occupant& o : occupants_) {
    if (o.tile != tile) continue;
    // The occupant list can be older than the world's present state, so an entry whose entity or
    // Gatherer is gone is left out.
    const Entity* e = world->getEntity(o.id);
    const auto* g = e ? e->get<Gatherer>() : nullptr;
    if (!g) continue;
    MineWorkerInfo info;
    info.entity = o.id;
    // Raw gather ticks, not a fraction of the time needed.
    info.progress = g->gatherTicks;
    if (const auto* ut = e->get<UnitType>()) info.unitType = ut->unitTypeId;
    out.push_back(std::move(info));
  }
  return out;
}

// ------------------------------------------------------------------ revealing hidden workers

void revealHiddenWorker(SimContext& ctx, Entity& unit) {
  if (auto* g = unit.get<Gatherer>(); g && g->isHidden) {
    // Out of its mine or rig: the next gather tick finds the way in again.
    if (g->state == "inside_mine") g->state = "moving_to_resource";
    // A fresh counter makes the first retry due at once. The time already spent inside is lost,
    // since entering again starts gatherTicks at 0. The mine count is not touched here; the next
    // rebuild leaves this worker out.
    g->retryTicks = 0;
    extractFromMine(ctx, unit);
  }
  // Tested separately, because one unit can have both components.
  if (auto* b = unit.get<Builder>(); b && b->isHidden) {
    b->isHidden = false;
    b->entryX = -1;
    b->entryY = -1;
    const auto* pos = unit.get<Position>();
    if (pos && ctx.groundOccupancy) {
      const Footprint fp = unitFootprint(unit);
      unitOccupancy(ctx, unit).occupyAreaIfEmpty(pos->gridX, pos->gridY, fp.w, fp.h,
                                                 static_cast<std::uint32_t>(unit.id()));
    }
    if (pos && ctx.spatial) {
      const auto id = static_cast<std::uint32_t>(unit.id());
      // The index may still hold this unit, so it is moved there if present and inserted only if
      // absent, which avoids a second entry.
      if (ctx.spatial->has(id))
        ctx.spatial->update(id, pos->gridX, pos->gridY);
      else
        ctx.spatial->insert(id, pos->gridX, pos->gridY);
    }
  }
}

}  // namespace korvath::sim
