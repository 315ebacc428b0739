/*
 * Carries a worker to an island mine as a small state machine whose whole state is ferry_. While
 * no phase is set, manageNavalExpansion tries startFerry; otherwise it advances the current phase
 * through stepFerry. startFerry picks mine, transport, shore tiles and worker, and fills ferry_
 * before giving the first orders, because the helpers that announce, sail, board and unload read
 * their ids from it. Each step compares the phase with what the two units are doing, repeats
 * orders that did not take, and moves on or fails. Success and failure both pass through endFerry,
 * which releases the units and clears the phase for the next ferry.
 */
#include "ai/ai_naval_economy.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ai/ai_economy.h"
#include "ai/ai_oil.h"
#include "ai/ai_queries.h"
#include "ai/ai_sites.h"
#include "rules/building_defs.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command.h"
#include "sim/systems/unit_nav.h"

namespace korvath::ai {
namespace {

using sim::Entity;
using sim::GridPoint;

constexpr double HALL_CLAIM_REACH = 20;  // a town hall this near a mine claims it
// Rings of a square, not walking distance: the search covers at most 81 by 81 tiles (40 each way
// plus the centre), so a mine further inland gets no landing tile.
constexpr int SHORE_SEARCH_RINGS = 40;
constexpr int LAND_SEARCH_RINGS = 3;
constexpr int SHORE_LAND_REACH = 2;
constexpr int ARRIVED_REACH = 3;  // a transport this near its water tile has arrived

GridPoint positionOf(const Entity& e) {
  const auto* p = e.get<sim::Position>();
  return {p->gridX, p->gridY};
}

double distance(GridPoint a, GridPoint b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The tiles of the square ring of radius r around p, rows top to bottom, tiles left to right.
template <typename Fn>
std::optional<GridPoint> firstOnRings(GridPoint p, int maxRadius, Fn&& test) {
  for (int r = 0; r <= maxRadius; ++r)
    for (int y = p.y - r; y <= p.y + r; ++y) {
      // Rows between the top and bottom edge visit just their two end tiles. For r = 2 the edge
      // rows test 5 tiles each and the three inner rows 2 each, 16 in all. At r = 0 the step must
      // be 1, since 2 * r would never advance x.
      const bool edgeRow = y == p.y - r || y == p.y + r;
      for (int x = p.x - r; x <= p.x + r; x += edgeRow || r == 0 ? 1 : 2 * r)
        if (test(x, y)) return GridPoint{x, y};
    }
  return std::nullopt;
}

// The land component of the first walkable tile on rings 0..3 around p (0: none).
int landNear(const sim::NavGrid& nav, GridPoint p) {
  // p itself may be blocked, hence the rings. If nothing within 3 tiles is walkable the result is
  // 0, which startFerry takes as "no land" for both hall and mine.
  const auto t = firstOnRings(p, LAND_SEARCH_RINGS, [&](int x, int y) { return nav.isWalkable(x, y); });
  return t ? nav.getLandComponent(t->x, t->y) : 0;
}

// The water tile nearest to p (first on the rings) with a walkable tile of `land` within 2 tiles
// (the land right at deep water is shoreline, which ground units do not walk).
std::optional<GridPoint> shoreWater(const sim::NavGrid& nav, GridPoint p, int land) {
  return firstOnRings(p, SHORE_SEARCH_RINGS, [&](int x, int y) {
    if (!nav.isWaterWalkable(x, y) || nav.isWalkable(x, y)) return false;
    for (int dy = -SHORE_LAND_REACH; dy <= SHORE_LAND_REACH; ++dy)
      for (int dx = -SHORE_LAND_REACH; dx <= SHORE_LAND_REACH; ++dx)
        if ((dx || dy) && nav.isWalkable(x + dx, y + dy) && nav.getLandComponent(x + dx, y + dy) == land) return true;
    return false;
  });
}

bool isTownHallRole(const Entity& e) {
  const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(e));
  return d && d->role == "town_hall";
}

}  // namespace

void AIEconomyManager::manageNavalExpansion() {
  if (!ctx_.nav || !ctx_.tileMap) return;
  // Starting is tried on each call, while the steps of a running ferry are thinned out to one per
  // ferryInterval thinks.
  if (ferry_.phase.empty()) {
    if (navalPriority_ && expansionBlockedByWater_) startFerry();
    return;
  }
  if (!thinks_.isMultipleOf(ThinkCount(aiNavalRules().ferryInterval))) return;
  stepFerry();
}

// Nothing is reserved until mine, transport, route and worker are all found, so an early return
// needs no cleanup. It also leaves expansionBlockedByWater_ set, and the next call tries again
// from the beginning.
void AIEconomyManager::startFerry() {
  const sim::Player* p = me();
  const std::vector<const Entity*> halls = townHalls();
  const rules::BuildingDef* hall = p ? rules::getBuildingDef(p->race + "_town_hall") : nullptr;
  if (halls.empty() || !hall || hall->campaignOnly || !affordable(hall->cost, false)) return;
  const sim::NavGrid& nav = *ctx_.nav;
  const GridPoint main = positionOf(*halls.front());
  const int homeLand = landNear(nav, main);
  if (homeLand == 0) return;

  // The nearest unclaimed mine on other land.
  std::optional<GridPoint> mine;
  int mineLand = 0;
  double best = 0;
  for (const sim::GoldMineCenter& c : ctx_.tileMap->goldMineCenters) {
    const GridPoint at{c.x, c.y};
    const double d = distance(main, at);
    if (d > aiNavalRules().ferryMineReach || errors_.isUnreachable(c.x, c.y)) continue;
    const int land = landNear(nav, at);
    if (land == 0 || land == homeLand) continue;
    bool claimed = false;
    for (const Entity* e : ctx_.world->cached<sim::Building>())
      if (isAliveEntity(*e) && e->has<sim::Position>() && isTownHallRole(*e) &&
          distance(positionOf(*e), at) <= HALL_CLAIM_REACH)
        claimed = true;
    // The >= keeps the earlier mine on equal distance: with mines at 30, 25 and 25 tiles the
    // second one is chosen.
    if (claimed || (mine && d >= best)) continue;
    mine = at;
    mineLand = land;
    best = d;
  }
  if (!mine) return;

  // The lowest-id idle own transport with an empty hold; without any, one is trained.
  Entity* transport = nullptr;
  bool anyTransport = false;
  for (Entity* e : ctx_.world->cached<sim::Transport>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || !e->has<sim::Naval>() || !e->has<sim::Position>()) continue;
    // Set before the idle test, so a transport that is merely busy counts too: the ferry then
    // waits for it instead of training another.
    anyTransport = true;
    const auto* t = e->get<sim::Transport>();
    const auto* mv = e->get<sim::Movement>();
    if (t->cargo.empty() && !t->reservedForExpansion && mv && mv->state == "idle" && positionOf(*e).x >= 0) {
      transport = e;
      break;
    }
  }
  if (!transport) {
    if (!anyTransport) trainFerryTransport();
    return;
  }
  const auto embark = shoreWater(nav, main, homeLand);
  const auto landing = shoreWater(nav, *mine, mineLand);
  const GridPoint from = positionOf(*transport);
  const sim::MoveType sail = sim::unitMoveType(*transport);
  // Both legs must be possible, from where the transport is now to the home shore and from there
  // to the island. Without a navWorld just the two shore tiles are required. A failure marks this
  // mine, so the next attempt passes over it and takes the next nearest.
  if (!embark || !landing ||
      (ctx_.navWorld &&
       (!sim::canPossiblyReach(*ctx_.navWorld, nav, sail, from.x, from.y, embark->x, embark->y) ||
        !sim::canPossiblyReach(*ctx_.navWorld, nav, sail, embark->x, embark->y, landing->x, landing->y)))) {
    errors_.markUnreachable(mine->x, mine->y);
    return;
  }
  // The free worker on the home land nearest to the embarkation point (lowest id on ties).
  const Entity* worker = nullptr;
  double bestW = 0;
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (!isFreeWorker(*e) || !e->has<sim::Builder>()) continue;
    const GridPoint at = positionOf(*e);
    // A worker standing on other land could not walk to the embarkation point, so its own tile
    // must belong to the home component.
    if (nav.getLandComponent(at.x, at.y) != homeLand) continue;
    const double d = distance(at, *embark);
    if (!worker || d < bestW) {
      worker = e;
      bestW = d;
    }
  }
  if (!worker) return;
  // The ids and tiles go in before the calls below, which build their events from ferry_. Clearing
  // expansionBlockedByWater_ means that another ferry needs a new expansion check to set it again.
  ferry_.phase = "boarding";
  ferry_.workerId = worker->id();
  ferry_.transportId = transport->id();
  ferry_.mine = *mine;
  ferry_.embarkWater = *embark;
  ferry_.landingWater = *landing;
  ferry_.phaseStart = thinks_;
  ++ferry_.ferries;
  expansionBlockedByWater_ = false;
  transport->get<sim::Transport>()->reservedForExpansion = worker->id();
  announceFerry("boarding");
  sendFerry(*embark);
  boardFerry();
}

// Relies on startFerry having checked that the player exists. The request is not followed up here;
// a later startFerry finds the finished transport.
void AIEconomyManager::trainFerryTransport() {
  const sim::Player* p = me();
  const std::string id(rules::getRaceUnit(p->race, "navalTransport"));
  const rules::UnitDef* def = id.empty() ? nullptr : rules::getUnitDef(id);
  if (!def || !affordable(def->cost, false)) return;
  // One order at a time: a transport already waiting in any own queue stops a second request,
  // which would otherwise follow on each call until the first is finished.
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    for (const sim::QueuedProduction& q : e->get<sim::ProductionQueue>()->queue)
      if (q.unitType == id) return;
  }
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || !isCompleteBuilding(*e)) continue;
    const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(*e));
    if (!d || std::find(d->produces.begin(), d->produces.end(), id) == d->produces.end()) continue;
    ctx_.world->context().eventBus().emit("request-train",
                                          {{"buildingEntityId", e->id()}, {"unitTypeId", id}, {"playerId", playerId_}});
    return;
  }
}

void AIEconomyManager::announceFerry(const char* what) {
  ctx_.world->context().eventBus().emit("ai-naval-expansion", {{"playerId", playerId_},
                                                               {"step", what},
                                                               {"workerId", ferry_.workerId},
                                                               {"transportId", ferry_.transportId},
                                                               {"mineX", ferry_.mine.x},
                                                               {"mineY", ferry_.mine.y}});
}

void AIEconomyManager::sendFerry(GridPoint water) {
  ctx_.world->context().eventBus().emit(
      "ai-command-move",
      {{"entityId", ferry_.transportId}, {"targetX", water.x}, {"targetY", water.y}, {"playerId", playerId_}});
}

void AIEconomyManager::boardFerry() {
  sim::Command c;
  c.type = sim::CommandType::BOARD;
  c.playerId = playerId_;
  c.transportId = ferry_.transportId;
  c.entityIds = {ferry_.workerId};
  ctx_.world->context().eventBus().emit("ai-command-issue",
                                        {{"command", sim::encodeCommand(c)}, {"playerId", playerId_}});
}

// The command names no tile, so stepFerry issues it once the transport is near the landing water
// or has stopped.
void AIEconomyManager::unloadFerry() {
  sim::Command c;
  c.type = sim::CommandType::UNLOAD;
  c.playerId = playerId_;
  c.transportId = ferry_.transportId;
  ctx_.world->context().eventBus().emit("ai-command-issue",
                                        {{"command", sim::encodeCommand(c)}, {"playerId", playerId_}});
}

// Reads the ids and tiles of ferry_ but not its phase, so stepFerry may clear the phase first. The
// ids are reset last because the announcement and the orders still need them.
void AIEconomyManager::endFerry(bool landed) {
  // A worker still waiting to board forgets the transport.
  if (Entity* w = ctx_.world->getEntity(ferry_.workerId))
    if (auto* mv = w->get<sim::Movement>(); mv && mv->boardTargetId == ferry_.transportId) mv->boardTargetId.reset();
  if (Entity* t = ctx_.world->getEntity(ferry_.transportId); t && t->has<sim::Transport>()) {
    t->get<sim::Transport>()->reservedForExpansion.reset();
    // With someone still in the hold the transport stays where it is; it goes back to the home
    // shore empty or not at all.
    if (isAliveEntity(*t) && t->get<sim::Transport>()->cargo.empty()) sendFerry(ferry_.embarkWater);
  }
  if (landed)
    ++ferry_.landed;
  else
    errors_.markUnreachable(ferry_.mine.x, ferry_.mine.y);
  announceFerry(landed ? "landed" : "given-up");
  ferry_.phase.clear();
  ferry_.workerId = ferry_.transportId = 0;
}

void AIEconomyManager::stepFerry() {
  const Entity* worker = ctx_.world->getEntity(ferry_.workerId);
  const Entity* transport = ctx_.world->getEntity(ferry_.transportId);
  // phaseStart is renewed at each phase change, so the timeout applies per phase and not to the
  // whole trip. With a timeout of 100, a phase begun at think 500 may still step at 600 and fails
  // at the first step after that.
  if (!worker || !isAliveEntity(*worker) || !transport || !isAliveEntity(*transport) ||
      !transport->has<sim::Transport>() || thinks_ - ferry_.phaseStart > ThinkCount(aiNavalRules().ferryStepTimeout)) {
    endFerry(false);
    return;
  }
  const auto& cargo = transport->get<sim::Transport>()->cargo;
  const bool aboard = std::find(cargo.begin(), cargo.end(), ferry_.workerId) != cargo.end();
  const auto* tmv = transport->get<sim::Movement>();
  const bool transportIdle = !tmv || tmv->state == "idle";
  const GridPoint at = positionOf(*transport);
  const auto nextPhase = [&](const char* phase) {
    ferry_.phase = phase;
    ferry_.phaseStart = thinks_;
    announceFerry(phase);
  };
  if (ferry_.phase == "boarding") {
    if (aboard) {
      nextPhase("crossing");
      sendFerry(ferry_.landingWater);
      return;
    }
    // Repeats the sailing order if the transport has stopped more than 3 tiles from its waiting
    // place. The worker likewise gets a new boarding order, but just when it is idle with no
    // boarding target, so a walk in progress is not interrupted.
    if (transportIdle && distance(at, ferry_.embarkWater) > ARRIVED_REACH) sendFerry(ferry_.embarkWater);
    const auto* wmv = worker->get<sim::Movement>();
    if (wmv && wmv->state == "idle" && !wmv->boardTargetId) boardFerry();
    return;
  }
  if (ferry_.phase == "crossing") {
    if (!aboard) {
      endFerry(false);
      return;
    }
    // A transport that stopped short also goes on to unload; if the worker then comes out on the
    // wrong land, the component check in the landing phase ends the ferry.
    if (distance(at, ferry_.landingWater) <= ARRIVED_REACH || transportIdle) {
      nextPhase("landing");
      unloadFerry();
    }
    return;
  }
  // Landing: the worker out on the island raises the town hall.
  if (aboard) {
    if (transportIdle) unloadFerry();
    return;
  }
  const GridPoint w = positionOf(*worker);
  const sim::Player* p = me();
  const rules::BuildingDef* hall = rules::getBuildingDef(p->race + "_town_hall");
  // Both sides go through landNear, so a mine centre that is itself blocked still compares by the
  // land around it. A worker on any other component could not reach the site.
  if (!hall || w.x < 0 || landNear(*ctx_.nav, w) != landNear(*ctx_.nav, ferry_.mine)) {
    endFerry(false);
    return;
  }
  if (!affordable(hall->cost, false)) return;  // waits for the gold (until the step times out)
  // s keeps a pointer to this local, so reach has to live until the site search has returned.
  const ReachableTiles reach = reachable_.forOrigin(*ctx_.tileMap, w.x, w.y);
  SiteSearch s;
  s.reachable = &reach;
  s.minRadius = computeMinBuildRadius(ctx_, playerId_, ferry_.mine);
  // Derived from the building count and map size instead of a random draw, so equal game states
  // search alike. With 10 buildings on a 128 by 128 map it is 130 + 384 + 128 = 642.
  s.spiralSeed = 13 * countBuildings(ctx_, playerId_) + 3 * ctx_.tileMap->width() + ctx_.tileMap->height();
  s.rule = makeSiteRule(ctx_, playerId_, *hall);
  const auto site = findBuildLocationSmart(*ctx_.nav, *ctx_.tileMap, ferry_.mine, hall->width, hall->height, s);
  ferry_.phase.clear();  // the worker is free again: the adapter takes it as the builder
  // placeBuilding runs before endFerry is entered, since it is the argument; its result decides
  // between counting a landing and marking the mine unreachable.
  endFerry(placeBuilding(*hall, site));
}

}  // namespace korvath::ai
