/*
 * Advances builders tick by tick: they walk to a foundation, vanish inside it, raise its progress
 * and health, then step out and look for more work, while others repair damaged buildings for a
 * share of the price. update gathers the builders, counts the workers on each foundation, runs
 * construction before repair and at intervals gives idle auto-repairers a target. The job state
 * lives in each unit's Builder component, where assistance and repair both collect fractions of a
 * price in repairCostAccum until whole units are due. goInside and eject are a pair: the first
 * frees the unit's tiles and spatial entry, the second restores them, so a hidden builder has to
 * come out through eject. Walks draw on a path budget, so a builder may wait some ticks before
 * setting off.
 */
#include "sim/systems/construction/build_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "rules/building_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/path_budget.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/production/research_effects.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

// An entity without an Owner counts as neutral, so callers need no separate case for it.
int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// The result can be null, for instance for an entity that is no building, so callers test it
// before reading costs or roles.
const rules::BuildingDef* defOf(const Entity& e) {
  if (const auto* t = e.get<BuildingType>()) return rules::getBuildingDef(t->buildingTypeId);
  if (const auto* b = e.get<Building>()) return rules::getBuildingDef(b->buildingType);
  return nullptr;
}

std::string_view typeOf(const Entity& e) {
  if (const auto* t = e.get<BuildingType>()) return t->buildingTypeId;
  if (const auto* b = e.get<Building>()) return b->buildingType;
  return {};
}

bool isMoving(const Entity& unit) {
  const auto* mv = unit.get<Movement>();
  return mv && mv->state == "moving";
}

// Path and index are reset together so the index never points into a path that is gone. Waypoints
// are left alone, because eject resumes them.
void stopInPlace(Entity& unit) {
  if (auto* mv = unit.get<Movement>()) {
    mv->state = "idle";
    mv->path.clear();
    mv->pathIndex = 0;
  }
}

// The accrued cost goes with the job, so a remainder from one building is never billed to the
// next. The build queue stays.
void dropConstruction(Builder& b) {
  b.currentBuildTarget.reset();
  b.repairCostAccum = ResourceCost{};
}

void endRepair(Builder& b) {
  b.repairTarget.reset();
  b.repairCostAccum = ResourceCost{};
}

// A whole number in the entity-id or player-id range read from an event payload.
std::optional<double> wholeField(const EventPayload& p, const char* key, double lo, double hi) {
  if (!p.is_object()) return std::nullopt;
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // The range is tested while the value is still a double, because converting an out-of-range
  // double to an integer is undefined. 2.5 fails the floor test, and 4294967296 fails the upper
  // bound for an entity id.
  if (!std::isfinite(v) || v != std::floor(v) || v < lo || v > hi) return std::nullopt;
  return v;
}

// Square rings 1 .. rings around (cx, cy), rows top to bottom and tiles left to right.
template <class Fits>
std::optional<TilePoint> ringsAroundTile(int cx, int cy, int rings, const Fits& fits) {
  for (int r = 1; r <= rings; ++r)
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x) {
        // Keeps only the rim of the square: with r = 2, an offset of (1, 1) was already tried in
        // ring 1. The centre is never tried here; the caller does that first.
        if (std::abs(x - cx) != r && std::abs(y - cy) != r) continue;
        if (fits(x, y)) return TilePoint{x, y};
      }
  return std::nullopt;
}

// Rings 1 .. rings around a footprint: on each ring the row below it from left to right, the
// column to its right from bottom to top, the row above it from right to left and the column to
// its left from top to bottom (each corner once).
template <class Fits>
std::optional<TilePoint> ringsAroundBox(int bx, int by, int bw, int bh, int rings, const Fits& fits) {
  for (int r = 1; r <= rings; ++r) {
    // A 3 x 2 box at (10, 10) has ring 1 from x = 9 to 13 and y = 9 to 12. The loops below start
    // or stop one tile short where a corner was already visited.
    const int left = bx - r, right = bx + bw - 1 + r, top = by - r, bottom = by + bh - 1 + r;
    for (int x = left; x <= right; ++x)
      if (fits(x, bottom)) return TilePoint{x, bottom};
    for (int y = bottom - 1; y >= top; --y)
      if (fits(right, y)) return TilePoint{right, y};
    for (int x = right - 1; x >= left; --x)
      if (fits(x, top)) return TilePoint{x, top};
    for (int y = top + 1; y < bottom; ++y)
      if (fits(left, y)) return TilePoint{left, y};
  }
  return std::nullopt;
}

}  // namespace

BuildSystem::BuildSystem(SimContext& ctx) : ctx_(ctx) {}

void BuildSystem::init() {
  if (!world) return;
  // The handler captures this, so destroy has to unregister it before the system goes away.
  cancelListener_ = world->context().eventBus().on("request-cancel-building", [this](const EventPayload& p) {
    const auto id = wholeField(p, "buildingEntityId", 1, 4294967295.0);
    const auto player = wholeField(p, "playerId", -1, 1000);
    // A malformed payload is ignored. Whether the player owns the building is decided in
    // cancelBuilding.
    if (id && player) cancelBuilding(static_cast<EntityId>(*id), static_cast<int>(*player));
  });
}

void BuildSystem::destroy() {
  if (cancelListener_ && world) world->context().eventBus().off("request-cancel-building", *cancelListener_);
  cancelListener_.reset();
}

// ------------------------------------------------------------------ tick

void BuildSystem::update(double dt) {
  if (!world || !ctx_.nav || !ctx_.navWorld) return;
  // The lane is opened for this tick before any step below can draw on it through walkNextTo.
  getPathBudget(*ctx_.navWorld).beginLane(PathLane::BUILD, static_cast<int>(world->entityCount()));
  world->query<Builder, Position>(builders_);
  // Counted before any builder works, so all builders on one foundation divide the assistance
  // price by the same number.
  countWorkers();
  for (Entity* u : builders_) constructionStep(*u, dt);
  for (Entity* u : builders_) repairStep(*u, dt);
  // The scan runs after the repair steps, so a target it hands out is first worked on in the next
  // tick.
  if (world->tickCount() % AUTO_REPAIR_SCAN_INTERVAL == 0) autoRepairScan();
}

void BuildSystem::countWorkers() {
  workers_.clear();
  for (const Entity* u : builders_) {
    const auto* b = u->get<Builder>();
    if (!b->currentBuildTarget || isMoving(*u)) continue;
    const Entity* f = world->getEntity(*b->currentBuildTarget);
    const auto* fb = f ? f->get<Building>() : nullptr;
    const auto* fp = f ? f->get<Position>() : nullptr;
    if (!fb || !fp || fb->isComplete) continue;
    // A builder standing beside the foundation counts although it is not inside yet, because
    // constructionStep will take it in and let it work in this same tick.
    if (!b->isHidden && !inWorkBox(*u, Box{fp->gridX, fp->gridY, std::max(1, fb->width), std::max(1, fb->height)}))
      continue;
    auto it = std::find_if(workers_.begin(), workers_.end(), [&](const auto& w) { return w.first == f->id(); });
    if (it == workers_.end())
      workers_.emplace_back(f->id(), 1);
    else
      ++it->second;
  }
}

// The answer dates from the start of the tick: a builder that leaves during the tick is still
// included. A foundation nobody works on gives 0.
int BuildSystem::workersOn(EntityId foundation) const {
  for (const auto& [id, n] : workers_)
    if (id == foundation) return n;
  return 0;
}

// Runs one builder through its job, picking the stage from the component state: no valid
// foundation, still walking, arriving, or working. Arrival falls through to work, so no tick is
// lost on going inside.
void BuildSystem::constructionStep(Entity& unit, double dt) {
  auto* b = unit.get<Builder>();
  // 1. Nothing to build, or the foundation is gone or finished.
  if (!b->currentBuildTarget) {
    // The target can be cleared while the builder is inside; without this it would stay hidden and
    // off the map.
    if (b->isHidden) eject(unit, nullptr);
    return;
  }
  Entity* f = world->getEntity(*b->currentBuildTarget);
  auto* fb = f ? f->get<Building>() : nullptr;
  const auto* fpos = f ? f->get<Position>() : nullptr;
  if (!fb || !fpos || fb->isComplete) {
    if (b->isHidden) eject(unit, nullptr);
    dropConstruction(*b);
    if (auto* g = unit.get<Gatherer>()) g->state = "idle";
    // Finished by another builder: a helper with more foundations queued goes on to the next.
    if (fb) takeQueuedFoundation(unit);
    return;
  }

  // 2. Walking there, going inside.
  if (isMoving(unit)) return;
  const Box box{fpos->gridX, fpos->gridY, std::max(1, fb->width), std::max(1, fb->height)};
  if (!b->isHidden) {
    if (!inWorkBox(unit, box)) {
      // Only FAILED ends the job. WAITING means the path budget was spent, and the target is kept
      // so the next tick tries again.
      if (walkNextTo(unit, box) == Walk::FAILED) dropConstruction(*b);
      return;
    }
    goInside(unit);
  }

  // 3. Progress: one builder finishes in `buildTime` ticks.
  const rules::BuildingDef* def = defOf(*f);
  Player* owner = ctx_.player(ownerOf(*f));
  const double multiplier = owner ? owner->buildSpeedMultiplier : 1;
  const int buildTime = def ? def->buildTime : 0;
  // With a buildTime of 600 and dt = 0.05, this is 100 * 20 / 600 * 0.05, about 0.167 percent a
  // tick, or 600 ticks in all. Every builder adds its own rate, so two take half as long. Without
  // a build time a fixed rate applies and the owner's multiplier is ignored.
  const double rate = buildTime > 0 ? 100.0 * 20 / buildTime * dt * multiplier : BUILD_PROGRESS_PER_SECOND_NO_TIME * dt;
  const double before = fb->buildProgress;
  double added = 0;
  if (rate > 0) {
    // Comparing with the remainder makes progress land exactly on 100, which the completion test
    // needs, and keeps added to the real gain so that no surplus is charged.
    if (rate >= 100 - before) {
      added = std::max(0.0, 100 - before);
      fb->buildProgress = 100;
    } else {
      added = rate;
      fb->buildProgress = before + rate;
    }
  }

  // 4. Help costs a share of the price, charged in whole units as it accrues.
  bool stillWorking = true;
  const int n = workersOn(f->id());
  // A builder working alone adds nothing to the bill.
  if (n > 1 && def) {
    ResourceCost& acc = b->repairCostAccum;
    // Two builders that each add 1 percent to a 400 gold building accrue 400 / 100 / 2 = 2 gold
    // each, times ASSIST_BUILD_COST_FRACTION.
    const double share = ASSIST_BUILD_COST_FRACTION / n;
    acc.gold += added / 100 * def->cost.gold * share;
    acc.lumber += added / 100 * def->cost.lumber * share;
    acc.stone += added / 100 * def->cost.stone * share;
    // When the owner cannot pay, this builder steps out and gives up the job, but the progress it
    // has just added stays.
    if (!chargeWholeUnits(owner, acc)) {
      eject(unit, nullptr);
      dropConstruction(*b);
      stillWorking = false;
    }
  }

  // 5. Health follows progress.
  if (auto* hp = f->get<Health>()) {
    // This is a lower limit that rises with progress: at 50 percent it is max *
    // (FOUNDATION_HEALTH_SHARE + 0.45), rounded down. Health above it is left as it is.
    const double least = std::floor(hp->max * (FOUNDATION_HEALTH_SHARE + 0.9 * fb->buildProgress / 100));
    if (hp->current < least) hp->current = least;
  }

  // 6. Done.
  if (fb->buildProgress < 100) return;
  completeBuilding(*f, def);
  // A builder that could not pay is already outside and gets no follow-up work, even if its last
  // progress finished the building.
  if (!stillWorking) return;
  dropConstruction(*b);
  // eject comes before takeNextWork, because choosing and reaching the next job depend on the tile
  // the builder stands on. Helpers still inside see isComplete in their own step and come out
  // there.
  eject(unit, &box);
  takeNextWork(unit, def);
}

// Repair is done from outside: the unit stays visible and occupies its tile. A target that is
// gone, unfinished, destroyed or at full health ends the job.
void BuildSystem::repairStep(Entity& unit, double dt) {
  auto* b = unit.get<Builder>();
  if (!b->repairTarget) return;
  Entity* t = world->getEntity(*b->repairTarget);
  const auto* tb = t ? t->get<Building>() : nullptr;
  const auto* tpos = t ? t->get<Position>() : nullptr;
  auto* hp = t ? t->get<Health>() : nullptr;
  if (!tb || !tpos || !hp || !tb->isComplete || hp->current <= 0 || hp->current >= hp->max) {
    endRepair(*b);
    return;
  }
  if (isMoving(unit)) return;
  const Box box{tpos->gridX, tpos->gridY, std::max(1, tb->width), std::max(1, tb->height)};
  if (!inWorkBox(unit, box)) {
    if (walkNextTo(unit, box, true) == Walk::FAILED) endRepair(*b);
    return;
  }
  // Capped at the missing health, so the bill covers only what was healed. Healing 10 of 1000 on a
  // 500 gold building accrues 5 gold times REPAIR_COST_FRACTION.
  const double heal = std::min(REPAIR_RATE * dt, hp->max - hp->current);
  hp->current += heal;
  if (const rules::BuildingDef* def = defOf(*t)) {
    ResourceCost& acc = b->repairCostAccum;
    acc.gold += heal / hp->max * def->cost.gold * REPAIR_COST_FRACTION;
    acc.lumber += heal / hp->max * def->cost.lumber * REPAIR_COST_FRACTION;
    acc.stone += heal / hp->max * def->cost.stone * REPAIR_COST_FRACTION;
    // The health just restored is kept when payment fails; only the job ends.
    if (!chargeWholeUnits(ctx_.player(ownerOf(*t)), acc)) {
      endRepair(*b);
      return;
    }
  }
  if (hp->current >= hp->max) endRepair(*b);
}

void BuildSystem::autoRepairScan() {
  for (Entity* u : builders_) {
    auto* b = u->get<Builder>();
    const auto* mv = u->get<Movement>();
    const auto* g = u->get<Gatherer>();
    const auto* pos = u->get<Position>();
    if (!b->autoRepair || b->currentBuildTarget || b->repairTarget || b->isHidden) continue;
    // A unit that is walking or gathering is not pulled away; it has to be idle in both respects.
    if (!mv || mv->state != "idle" || (g && g->state != "idle")) continue;
    const int owner = ownerOf(*u);
    const Entity* best = nullptr;
    // Starting one past the range lets the strict comparison below accept a distance of exactly
    // AUTO_REPAIR_RANGE. Among equals the first building found wins.
    int bestDistance = AUTO_REPAIR_RANGE + 1;
    Box bestBox;
    for (const Entity* e : world->cached<Building>()) {
      const auto* eb = e->get<Building>();
      const auto* ep = e->get<Position>();
      const auto* hp = e->get<Health>();
      if (!ep || !hp || !eb->isComplete || ownerOf(*e) != owner || hp->current <= 0 || hp->current >= hp->max) continue;
      const Box box{ep->gridX, ep->gridY, std::max(1, eb->width), std::max(1, eb->height)};
      // Chebyshev distance from the builder's tile to the footprint.
      const int dx = std::max({box.x - pos->gridX, 0, pos->gridX - (box.x + box.w - 1)});
      const int dy = std::max({box.y - pos->gridY, 0, pos->gridY - (box.y + box.h - 1)});
      const int d = std::max(dx, dy);
      if (d < bestDistance) {
        best = e;
        bestDistance = d;
        bestBox = box;
      }
    }
    if (!best) continue;
    if (inWorkBox(*u, bestBox)) {
      // A builder already in place still spends one unit of the path budget, so the budget limits
      // these assignments as it does walks.
      if (!getPathBudget(*ctx_.navWorld).tryConsume(PathLane::BUILD)) continue;
    } else if (walkNextTo(*u, bestBox, true) != Walk::UNDER_WAY) {
      continue;
    }
    // Set only once the builder is in place or on its way. After a refused budget or a failed path
    // it stays idle and is considered again at the next scan.
    b->repairTarget = best->id();
    b->repairCostAccum = ResourceCost{};
  }
}

// ------------------------------------------------------------------ completion

void BuildSystem::completeBuilding(Entity& building, const rules::BuildingDef* def) {
  auto* bld = building.get<Building>();
  const auto* pos = building.get<Position>();
  const int owner = ownerOf(building);
  const Player* player = ctx_.player(owner);
  bld->isComplete = true;
  bld->buildProgress = 100;
  if (auto* hp = building.get<Health>()) {
    // The researched maximum has to be set before current is filled from it. Completion therefore
    // also removes any damage taken during construction.
    if (player) hp->max = researchedBuildingMaxHp(*player, def ? std::string_view(def->role) : std::string_view(), hp->max);
    hp->current = hp->max;
  }
  const bool rallies = (def && (rules::buildingCanRally(def->id) || def->garrisonCapacity.value_or(0) > 0)) ||
                       building.has<Garrison>();
  // (0, 0) stands for a rally point not yet set, so one chosen during construction survives.
  if (rallies && bld->rallyX == 0 && bld->rallyY == 0 && pos) {
    // A 4 x 3 building at (10, 10) rallies at (12, 14): the middle of its width, with one row left
    // between the point and the footprint.
    bld->rallyX = pos->gridX + bld->width / 2;
    bld->rallyY = pos->gridY + bld->height + 1;
  }
  if (def && def->role == "path" && pos) {
    const bool upgraded = player && player->hasUpgrade(player->race + "_road_upgrade");
    for (int y = pos->gridY; y < pos->gridY + bld->height; ++y)
      for (int x = pos->gridX; x < pos->gridX + bld->width; ++x)
        ctx_.nav->setSpeedModifier(x, y, upgraded ? UPGRADED_PATH_SPEED_BONUS : PATH_SPEED_BONUS, owner);
  }
  // Sent last, so that listeners find the building complete, with its final health, rally point
  // and path speed.
  world->context().eventBus().emit(
      "building-complete", {{"entityId", building.id()}, {"buildingType", std::string(typeOf(building))}, {"playerId", owner}});
}

// The foundation must have Position and Building, which both callers check. If the walk has to
// wait for budget the target is kept and constructionStep tries again; only a failed walk drops
// it.
void BuildSystem::assignFoundation(Entity& unit, const Entity& foundation) {
  auto* b = unit.get<Builder>();
  b->currentBuildTarget = foundation.id();
  b->repairCostAccum = ResourceCost{};
  const auto* p = foundation.get<Position>();
  const auto* fb = foundation.get<Building>();
  const Box box{p->gridX, p->gridY, std::max(1, fb->width), std::max(1, fb->height)};
  if (!inWorkBox(unit, box) && walkNextTo(unit, box) == Walk::FAILED) dropConstruction(*b);
}

bool BuildSystem::takeQueuedFoundation(Entity& unit) {
  auto* b = unit.get<Builder>();
  while (!b->buildQueue.empty()) {
    const EntityId id = b->buildQueue.front();
    // Removed before it is checked, so stale entries (destroyed or already complete) are used up
    // and the loop ends. A result of true means an entry was taken, not that the walk to it
    // succeeded.
    b->buildQueue.erase(b->buildQueue.begin());
    const Entity* f = world->getEntity(id);
    const auto* fb = f ? f->get<Building>() : nullptr;
    if (!fb || fb->isComplete || !f->has<Position>()) continue;
    assignFoundation(unit, *f);
    return true;
  }
  return false;
}

// Tries three things in turn: the unit's own queue, the nearest unfinished foundation of its
// owner, and, after a quarry or lumber mill, gathering the matching resource nearby.
void BuildSystem::takeNextWork(Entity& unit, const rules::BuildingDef* finished) {
  if (takeQueuedFoundation(unit)) return;
  const auto* pos = unit.get<Position>();
  const int owner = ownerOf(unit);
  const bool naval = unit.has<Naval>();
  const Entity* nearest = nullptr;
  int best = 0;
  for (const Entity* e : world->cached<Building>()) {
    const auto* fb = e->get<Building>();
    const auto* p = e->get<Position>();
    const rules::BuildingDef* def = defOf(*e);
    if (!p || fb->isComplete || ownerOf(*e) != owner) continue;
    // A land builder is never sent to a foundation only ships can raise, nor the other way.
    if (def && def->navalBuildOnly != naval) continue;
    // Distance in steps along rows and columns, to the foundation's top-left tile; the first of
    // equals is kept.
    const int d = std::abs(p->gridX - pos->gridX) + std::abs(p->gridY - pos->gridY);
    if (!nearest || d < best) {
      nearest = e;
      best = d;
    }
  }
  if (nearest) {
    assignFoundation(unit, *nearest);
    return;
  }
  if (!finished || !unit.has<Gatherer>()) return;
  Terrain resource;
  if (finished->isQuarry || finished->role == "quarry") {
    resource = Terrain::STONE;
  } else if (finished->role == "lumber_mill") {
    // Wood elves never fell trees.
    const Player* p = ctx_.player(owner);
    if (p && p->race == "wood_elf") return;
    resource = Terrain::TREES;
  } else {
    return;
  }
  std::optional<TilePoint> tile;
  int bestD = 0;
  const TileMap& map = *ctx_.tileMap;
  // Looks through a square around the unit and keeps the smallest squared distance, the first in
  // row order on a tie. The square is not clipped, so getTile is also asked about tiles beyond the
  // map's edge.
  for (int y = pos->gridY - AFTER_BUILD_GATHER_RANGE; y <= pos->gridY + AFTER_BUILD_GATHER_RANGE; ++y)
    for (int x = pos->gridX - AFTER_BUILD_GATHER_RANGE; x <= pos->gridX + AFTER_BUILD_GATHER_RANGE; ++x) {
      if (map.getTile(x, y) != static_cast<int>(resource)) continue;
      const int dx = x - pos->gridX, dy = y - pos->gridY;
      const int d = dx * dx + dy * dy;
      if (!tile || d < bestD) {
        tile = TilePoint{x, y};
        bestD = d;
      }
    }
  if (tile) orderGather(ctx_, unit, tile->x, tile->y, resource);
}

// ------------------------------------------------------------------ builders on the map

bool BuildSystem::inWorkBox(const Entity& unit, const Box& box) const {
  const auto* p = unit.get<Position>();
  // Measured from the box's top-left tile: a 3 x 3 box at (10, 10) accepts columns and rows 7 to
  // 13. Every tile that tileNextTo offers lies within this, so a builder that arrives there can
  // start.
  return std::abs(p->gridX - box.x) <= box.w && std::abs(p->gridY - box.y) <= box.h;
}

// Tests the unit's whole footprint with its top-left corner at (x, y), on water for ships and on
// land for others. The unit's own id is passed so that its present tiles do not count as taken.
bool BuildSystem::standable(const Entity& unit, int x, int y) const {
  const Footprint fp = unitFootprint(unit);
  const bool naval = unit.has<Naval>();
  for (int yy = y; yy < y + fp.h; ++yy)
    for (int xx = x; xx < x + fp.w; ++xx)
      if (naval ? !ctx_.nav->isWaterWalkable(xx, yy) : !ctx_.nav->isWalkable(xx, yy)) return false;
  return !unitOccupancy(ctx_, unit).isAreaOccupiedByOther(x, y, fp.w, fp.h, static_cast<std::uint32_t>(unit.id()));
}

std::optional<TilePoint> BuildSystem::tileNextTo(const Entity& unit, const Box& box, bool nearest) const {
  const auto* pos = unit.get<Position>();
  // Ships always take the nearest tile, whatever the caller asked for.
  nearest = nearest || unit.has<Naval>();
  std::optional<TilePoint> best;
  int bestD = 0;
  // The first free tile in this order, or the nearest (the first of equals in this order).
  auto consider = [&](int x, int y) {
    if (!standable(unit, x, y)) return false;
    if (!nearest) {
      best = TilePoint{x, y};
      return true;
    }
    const int dx = x - pos->gridX, dy = y - pos->gridY;
    if (!best || dx * dx + dy * dy < bestD) {
      best = TilePoint{x, y};
      bestD = dx * dx + dy * dy;
    }
    return false;
  };
  // Covers the rows above and below with their corners, then the two sides. In nearest mode
  // consider never returns true, so the whole ring is compared and the best is returned at the
  // end, or nothing if no tile is free.
  for (int x = box.x - 1; x <= box.x + box.w; ++x)
    if (consider(x, box.y - 1) || consider(x, box.y + box.h)) return best;
  for (int y = box.y; y < box.y + box.h; ++y)
    if (consider(box.x - 1, y) || consider(box.x + box.w, y)) return best;
  return best;
}

BuildSystem::Walk BuildSystem::walkNextTo(Entity& unit, const Box& box, bool nearest) {
  // Spent before the tile search, so a search that finds nothing also uses budget. WAITING tells
  // the caller to keep the job, FAILED to drop it.
  if (!getPathBudget(*ctx_.navWorld).tryConsume(PathLane::BUILD)) return Walk::WAITING;
  const std::optional<TilePoint> tile = tileNextTo(unit, box, nearest);
  if (!tile) return Walk::FAILED;
  return pathUnitTo(ctx_, unit, tile->x, tile->y) ? Walk::UNDER_WAY : Walk::FAILED;
}

void BuildSystem::goInside(Entity& unit) {
  auto* b = unit.get<Builder>();
  const auto* pos = unit.get<Position>();
  const Footprint fp = unitFootprint(unit);
  const auto id = static_cast<std::uint32_t>(unit.id());
  b->isHidden = true;
  // Remembered as the first tile eject tries when the work is over.
  b->entryX = pos->gridX;
  b->entryY = pos->gridY;
  // Position itself is not changed, so the tiles freed are exactly those the unit stood on; others
  // may use them meanwhile.
  unitOccupancy(ctx_, unit).vacateArea(pos->gridX, pos->gridY, fp.w, fp.h, id);
  if (ctx_.spatial) ctx_.spatial->remove(id);
  stopInPlace(unit);
}

void BuildSystem::eject(Entity& unit, const Box* completed) {
  auto* b = unit.get<Builder>();
  auto* pos = unit.get<Position>();
  // Does nothing for a unit that is not hidden, so callers such as cancelBuilding need not check
  // first.
  if (!b->isHidden || !pos) return;
  b->isHidden = false;
  // -1 marks an entry tile that was never recorded; the current position serves instead.
  const int ex = b->entryX >= 0 ? b->entryX : pos->gridX;
  const int ey = b->entryY >= 0 ? b->entryY : pos->gridY;
  auto fits = [&](int x, int y) { return standable(unit, x, y); };
  std::optional<TilePoint> at;
  // The entry tile is preferred. If it is taken, a finished building is searched around its
  // footprint, and an abandoned one around the entry tile.
  if (fits(ex, ey))
    at = TilePoint{ex, ey};
  else if (completed)
    at = ringsAroundBox(completed->x, completed->y, completed->w, completed->h, EJECT_RINGS, fits);
  else
    at = ringsAroundTile(ex, ey, EJECT_RINGS, fits);
  // With no room within EJECT_RINGS the unit reappears where its Position already is, since it
  // must not stay hidden.
  const TilePoint t = at.value_or(TilePoint{pos->gridX, pos->gridY});
  pos->setGrid(t.x, t.y);
  const Footprint fp = unitFootprint(unit);
  const auto id = static_cast<std::uint32_t>(unit.id());
  unitOccupancy(ctx_, unit).occupyAreaIfEmpty(t.x, t.y, fp.w, fp.h, id);
  if (ctx_.spatial) {
    // goInside removed the entry, so it is normally inserted anew; one that exists is moved
    // instead.
    if (ctx_.spatial->has(id))
      ctx_.spatial->update(id, t.x, t.y);
    else
      ctx_.spatial->insert(id, t.x, t.y);
  }
  b->entryX = -1;
  b->entryY = -1;
  stopInPlace(unit);
  // Orders queued before the work go on.
  auto* mv = unit.get<Movement>();
  if (mv && mv->waypointIndex >= 0 && static_cast<std::size_t>(mv->waypointIndex) < mv->waypoints.size()) {
    // Copied and the index advanced before the order is given, so neither depends on what
    // moveEntityTo does to the movement.
    const Waypoint wp = mv->waypoints[static_cast<std::size_t>(mv->waypointIndex)];
    ++mv->waypointIndex;
    moveEntityTo(ctx_, unit, wp.x, wp.y);
  }
}

// Takes only whole units and leaves the fraction to grow: 2.7 gold and 0.4 lumber charge 2 gold
// and keep 0.7 and 0.4. If the payer cannot afford all of it, nothing is taken and the result is
// false. With no player to bill, the work goes on without charge.
bool BuildSystem::chargeWholeUnits(Player* payer, ResourceCost& accrued) {
  const ResourceCost whole{std::max(0.0, std::floor(accrued.gold)), std::max(0.0, std::floor(accrued.lumber)),
                           std::max(0.0, std::floor(accrued.stone)), 0};
  if (whole.gold == 0 && whole.lumber == 0 && whole.stone == 0) return true;
  if (!payer) return true;
  if (!payer->canAfford(whole)) return false;
  payer->spend(whole);
  accrued.gold -= whole.gold;
  accrued.lumber -= whole.lumber;
  accrued.stone -= whole.stone;
  return true;
}

// ------------------------------------------------------------------ cancelling

bool BuildSystem::cancelBuilding(EntityId building, int playerId) {
  if (!world) return false;
  Entity* f = world->getEntity(building);
  const auto* fb = f ? f->get<Building>() : nullptr;
  const auto* pos = f ? f->get<Position>() : nullptr;
  // Only the owner can cancel, and only before completion; anything else returns false with
  // nothing changed.
  if (!fb || !pos || fb->isComplete || ownerOf(*f) != playerId) return false;
  const rules::BuildingDef* def = defOf(*f);
  if (Player* p = ctx_.player(playerId); p && def) {
    // The refund goes through the player's own getBuildingCost, so it follows that player's prices
    // and not the plain ones in the definition.
    const ResourceCost refund = p->getBuildingCost(
        ResourceCost{static_cast<double>(def->cost.gold), static_cast<double>(def->cost.lumber),
                     static_cast<double>(def->cost.stone), static_cast<double>(def->cost.oil)});
    p->resources.gold += refund.gold;
    p->resources.lumber += refund.lumber;
    p->resources.stone += refund.stone;
  }
  const bool blocksNothing = def && (def->role == "path" || def->role == "torch");
  // Freed before the builders are ejected, so their search for a tile can use the ground the
  // foundation stood on.
  if (!blocksNothing && ctx_.nav) ctx_.nav->unblockArea(pos->gridX, pos->gridY, std::max(1, fb->width), std::max(1, fb->height));
  // A separate list, because a cancel event can arrive while update is still iterating over
  // builders_.
  world->query<Builder, Position>(cancelScratch_);
  for (Entity* u : cancelScratch_) {
    auto* b = u->get<Builder>();
    // Removes every occurrence of the id, also from builders that only had it queued and are now
    // working elsewhere.
    b->buildQueue.erase(std::remove(b->buildQueue.begin(), b->buildQueue.end(), building), b->buildQueue.end());
    if (b->currentBuildTarget != building) continue;
    eject(*u, nullptr);
    dropConstruction(*b);
  }
  if (ctx_.spatial) ctx_.spatial->remove(static_cast<std::uint32_t>(building));
  // Destroyed last, since the steps above still read its components.
  world->destroyEntity(building);
  return true;
}

}  // namespace korvath::sim
