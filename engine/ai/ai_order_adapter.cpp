/*
 * Turns event payloads into unit orders, foundations and commands for registered computer players.
 * Attaching subscribes one listener per order name. Each unit handler first resolves the issuer's
 * unit, then checks the remaining arguments, takes a path request, changes the unit's movement or
 * gathering state, and reports when no route came of it. Builds run the other way round: the money
 * has already left the player, so the failures found after the player and the building type are
 * known give it back, and a success settles the difference to the player's real price. The ledgers
 * record those refunds beside the change to the player's resources.
 */
#include "ai/ai_order_adapter.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_queries.h"
#include "ai/ai_salvage.h"
#include "rules/building_defs.h"
#include "sim/core/components.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/construction/building_placement.h"
#include "sim/systems/unit_nav.h"

namespace korvath::ai {
namespace {

using sim::Entity;
using sim::EventPayload;
using Json = nlohmann::json;

// Payload numbers arrive as JSON, so 3 and 3.0 both give 3, while 2.5, a string or a missing key
// give none. Callers treat none as a malformed order and drop it.
std::optional<int> whole(const EventPayload& p, const char* key) {
  const auto it = p.is_object() ? p.find(key) : p.end();
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // The range test is written as a negated "inside", so NaN, which fails both comparisons, is
  // refused too. It has to come before the cast, because converting a double that the integer type
  // cannot hold is undefined.
  if (!(v >= -1.0e6 && v <= 4294967295.0) || v != std::floor(v)) return std::nullopt;
  return static_cast<int>(static_cast<std::int64_t>(v));
}

// Same reading as whole(), but the lowest value accepted is 1. An id of 0 is refused here, in line
// with onIssue, where 0 marks an id field that is not set.
std::optional<sim::EntityId> entityIdOf(const EventPayload& p, const char* key) {
  const auto it = p.is_object() ? p.find(key) : p.end();
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!(v >= 1 && v <= 4294967295.0) || v != std::floor(v)) return std::nullopt;
  return static_cast<sim::EntityId>(v);
}

// A missing key or a value of another type gives an empty string; without the type test, get would
// throw inside an event listener.
std::string stringOf(const EventPayload& p, const char* key) {
  const auto it = p.is_object() ? p.find(key) : p.end();
  if (it == p.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string tileText(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

// The one place where a definition's cost becomes a ResourceCost. Both the refund and the price
// settlement in onBuild start from it, so what is returned always matches the amount taken as
// paid.
sim::ResourceCost fullCost(const rules::BuildingDef& def) {
  return {static_cast<double>(def.cost.gold), static_cast<double>(def.cost.lumber), static_cast<double>(def.cost.stone),
          static_cast<double>(def.cost.oil)};
}

// Shared by the plain move and the land attack-move. The attack-entity and naval handlers reset
// fewer fields by hand, so a new combat field added here does not reach them by itself.
void clearCombatOrders(sim::Movement& mv) {
  mv.attackTargetId.reset();
  mv.attackMoveTarget.reset();
  mv.holdPosition = false;
}

// Worker states in the order a builder is taken from them.
constexpr std::string_view BUILDER_STATES[] = {"idle", "moving_to_resource", "returning", "gathering"};

}  // namespace

// The context is held by reference and must outlive the adapter. Either callback may be empty:
// without `place` a build ends as a refused placement with a refund, and without `issue` the two
// command handlers do nothing.
AIOrderAdapter::AIOrderAdapter(sim::SimContext& ctx, PlaceFoundation place, IssueCommand issue)
    : ctx_(ctx), place_(std::move(place)), issue_(std::move(issue)) {}

// The listeners capture `this`, so they must be off the bus before the object goes. The bus must
// therefore still exist at this point, unless detach() was called earlier.
AIOrderAdapter::~AIOrderAdapter() { detach(); }

void AIOrderAdapter::attach(sim::EventBus& bus) {
  // A second attach is ignored even when it names another bus; call detach() first to change
  // buses. Subscribing twice would carry out each order twice, and a build would then be settled
  // or refunded twice for one payment.
  if (bus_) return;
  bus_ = &bus;
  const std::pair<const char*, sim::EventListener> handlers[] = {
      {"ai-command-move", [this](const EventPayload& p) { onMove(p); }},
      {"ai-command-attack-move", [this](const EventPayload& p) { onAttackMove(p); }},
      {"ai-command-attack-entity", [this](const EventPayload& p) { onAttackEntity(p); }},
      {"ai-command-naval-attack-move", [this](const EventPayload& p) { onNavalAttackMove(p); }},
      {"ai-command-gather", [this](const EventPayload& p) { onGather(p); }},
      {"ai-command-gather-oil", [this](const EventPayload& p) { onGatherOil(p); }},
      {"ai-command-build", [this](const EventPayload& p) { onBuild(p, false); }},
      {"ai-command-naval-build", [this](const EventPayload& p) { onBuild(p, true); }},
      {"ai-command-set-aspect", [this](const EventPayload& p) { onSetAspect(p); }},
      {"ai-command-issue", [this](const EventPayload& p) { onIssue(p); }},
  };
  // The name is kept with its handle because off() needs both.
  for (const auto& [name, fn] : handlers) handles_.emplace_back(name, bus.on(name, fn));
}

void AIOrderAdapter::detach() {
  // A bus that has been cleared is not asked to remove the handles. They are forgotten in either
  // case, and the null pointer lets attach() be used again.
  if (bus_ && !bus_->isCleared())
    for (const auto& [name, h] : handles_) bus_->off(name, h);
  handles_.clear();
  bus_ = nullptr;
}

void AIOrderAdapter::addComputerPlayer(int playerId) {
  if (!isComputerPlayer(playerId)) players_.push_back(playerId);
}

bool AIOrderAdapter::isComputerPlayer(int playerId) const {
  return std::find(players_.begin(), players_.end(), playerId) != players_.end();
}

// Finds the player's ledger or appends an empty one on first use. The reference points into a
// vector, so do not hold it across a call that may add a ledger for another player.
AIOrderAdapter::Ledger& AIOrderAdapter::ledgerOf(int playerId) {
  for (Ledger& l : ledgers_)
    if (l.playerId == playerId) return l;
  Ledger& l = ledgers_.emplace_back();
  l.playerId = playerId;
  return l;
}

// The ownership gate of the unit handlers. It gives null unless the issuer is registered and the
// named entity is alive, belongs to it and has both Movement and Position, so callers may use
// those two components without testing them. `issuer` is written only on success.
Entity* AIOrderAdapter::ownUnit(const EventPayload& p, const char* key, int& issuer) const {
  const auto pid = whole(p, "playerId");
  const auto id = entityIdOf(p, key);
  if (!pid || !id || !isComputerPlayer(*pid) || !ctx_.world) return nullptr;
  Entity* e = ctx_.world->getEntity(*id);
  if (!e || ownerOf(*e) != *pid || !isAliveEntity(*e) || !e->has<sim::Movement>() || !e->has<sim::Position>())
    return nullptr;
  issuer = *pid;
  return e;
}

// A successful call spends one request, so handlers put it behind their cheap checks and a
// malformed order costs nothing. With no navigation world there is no budget and the order passes.
bool AIOrderAdapter::takeOrderLane() {
  return !ctx_.navWorld || sim::getPathBudget(*ctx_.navWorld).tryConsume(sim::PathLane::ORDER);
}

void AIOrderAdapter::report(AIOrderError error) {
  error.tick = ctx_.world ? ctx_.world->tickCount() : 0;
  if (ctx_.world) ctx_.world->context().eventBus().emit(AI_COMMAND_ERROR_EVENT, error.toJson());
}

// Adds the full definition cost to the player and to the ledger in the same step, so the two stay
// comparable. Call it at most once per build order, on a path that then returns.
void AIOrderAdapter::refund(int playerId, const rules::BuildingDef& def) {
  sim::Player* p = ctx_.player(playerId);
  if (!p) return;
  const sim::ResourceCost c = fullCost(def);
  p->resources.gold += c.gold;
  p->resources.lumber += c.lumber;
  p->resources.stone += c.stone;
  p->resources.oil += c.oil;
  Ledger& l = ledgerOf(playerId);
  l.refunded.gold += c.gold;
  l.refunded.lumber += c.lumber;
  l.refunded.stone += c.stone;
  l.refunded.oil += c.oil;
}

// ------------------------------------------------------------------ unit orders

void AIOrderAdapter::onMove(const EventPayload& p) {
  int issuer = -1;
  Entity* u = ownUnit(p, "entityId", issuer);
  const auto tx = whole(p, "targetX"), ty = whole(p, "targetY");
  // The order of the tests matters: short-circuiting keeps takeOrderLane() from being reached by
  // an order that would be dropped anyway.
  if (!u || !tx || !ty || !takeOrderLane()) return;
  // Combat orders are cleared before the route is searched, so a unit whose move fails has still
  // given up its attack target and its hold.
  clearCombatOrders(*u->get<sim::Movement>());
  if (sim::moveEntityTo(ctx_, *u, *tx, *ty)) return;
  const auto* pos = u->get<sim::Position>();
  report({issuer, "move", "no-path",
          "Unit " + std::to_string(u->id()) + " cannot path from " + tileText(pos->gridX, pos->gridY) + " to " +
              tileText(*tx, *ty),
          Json{{"entityId", u->id()}, {"targetX", *tx}, {"targetY", *ty}},
          {{"try-alternative-location"}}});
}

void AIOrderAdapter::onAttackMove(const EventPayload& p) {
  int issuer = -1;
  Entity* u = ownUnit(p, "entityId", issuer);
  const auto tx = whole(p, "targetX"), ty = whole(p, "targetY");
  if (!u || !tx || !ty || !takeOrderLane()) return;
  auto* mv = u->get<sim::Movement>();
  clearCombatOrders(*mv);
  // Queued waypoints belong to the earlier order; if left in place they would still be there
  // beside the new attack-move. They stay cleared when no path is found.
  mv->waypoints.clear();
  mv->waypointIndex = 0;
  if (sim::moveEntityTo(ctx_, *u, *tx, *ty)) {
    // The attack-move target is set after moveEntityTo has succeeded. A unit without Combat makes
    // the same journey as a plain move.
    if (u->has<sim::Combat>()) {
      mv->attackMoveTarget = sim::GridPoint{*tx, *ty};
      mv->forceMove = false;
    }
    return;
  }
  report({issuer, "attack-move", "no-path",
          "Unit " + std::to_string(u->id()) + " cannot path to " + tileText(*tx, *ty),
          Json{{"entityId", u->id()}, {"targetX", *tx}, {"targetY", *ty}},
          {{"try-alternative-location"}, {"use-naval-route"}}});
}

void AIOrderAdapter::onAttackEntity(const EventPayload& p) {
  int issuer = -1;
  Entity* u = ownUnit(p, "entityId", issuer);
  const auto targetId = entityIdOf(p, "targetEntityId");
  if (!u || !targetId || !u->has<sim::Combat>()) return;
  const Entity* target = ctx_.world->getEntity(*targetId);
  // A unit may not be told to attack itself, and the target needs a Position because its tile is
  // passed to attackEntity. The lane is asked last, so a vanished target spends no request.
  if (!target || target == u || !target->has<sim::Position>() || !takeOrderLane()) return;
  auto* mv = u->get<sim::Movement>();
  mv->attackMoveTarget.reset();
  mv->holdPosition = false;
  const auto* tp = target->get<sim::Position>();
  sim::attackEntity(ctx_, *u, *target, tp->gridX, tp->gridY);
}

void AIOrderAdapter::onNavalAttackMove(const EventPayload& p) {
  int issuer = -1;
  Entity* u = ownUnit(p, "entityId", issuer);
  const auto tx = whole(p, "targetX"), ty = whole(p, "targetY");
  if (!u || !tx || !ty || !ctx_.nav || !ctx_.navWorld) return;
  const sim::MoveType type = sim::unitMoveType(*u);
  if (type != sim::MoveType::NAVAL && type != sim::MoveType::TRANSPORT) return;
  if (!takeOrderLane()) return;
  auto* mv = u->get<sim::Movement>();
  mv->attackTargetId.reset();
  mv->holdPosition = false;
  const sim::Footprint fp = sim::unitFootprint(*u);
  std::optional<sim::GridPoint> dest;
  // Searches outward in square rings for the first tile where the whole ship fits. Ring 0 is the
  // ordered tile; on ring r only tiles whose larger offset equals r are tested, row by row from
  // the top left. For (10,10) ring 1 starts at (9,9), (10,9), (11,9), then (9,10), skipping the
  // centre. The fixed order makes the choice repeatable, and `!dest` in each loop stops at the
  // first fit.
  for (int r = 0; r <= sim::MOVE_FIT_RINGS && !dest; ++r)
    for (int y = *ty - r; y <= *ty + r && !dest; ++y)
      for (int x = *tx - r; x <= *tx + r && !dest; ++x)
        if ((std::abs(x - *tx) == r || std::abs(y - *ty) == r) && ctx_.nav->placementPasses(type, x, y, fp.w, fp.h))
          dest = sim::GridPoint{x, y};
  const auto* pos = u->get<sim::Position>();
  // A long search ends where it got to: a ship is sent only to water its own can reach.
  if (dest && sim::canPossiblyReach(*ctx_.navWorld, *ctx_.nav, type, pos->gridX, pos->gridY, dest->x, dest->y)) {
    const sim::PathQuery q = sim::unitPathQuery(ctx_, *u, false);
    const std::optional<sim::Path> path = ctx_.navWorld->astar.findPath(*ctx_.nav, pos->gridX, pos->gridY, dest->x, dest->y, q);
    // An empty path counts as no path and falls through to the report.
    if (path && !path->empty()) {
      sim::setMovementPath(*mv, *path);
      // The attack-move target stays the ordered tile even when the path leads to a shifted one:
      // ordered to (10,10) with (9,9) as the first fit, the ship sails to (9,9) and keeps (10,10)
      // as its target. On failure the former attack-move target is left as it was.
      mv->attackMoveTarget = sim::GridPoint{*tx, *ty};
      mv->forceMove = false;
      return;
    }
  }
  report({issuer, "naval-attack-move", "no-path",
          "Ship " + std::to_string(u->id()) + " cannot sail from " + tileText(pos->gridX, pos->gridY) + " to " +
              tileText(*tx, *ty),
          Json{{"entityId", u->id()}, {"targetX", *tx}, {"targetY", *ty}},
          {{"try-alternative-location"}}});
}

void AIOrderAdapter::onGather(const EventPayload& p) {
  int issuer = -1;
  Entity* u = ownUnit(p, "entityId", issuer);
  const auto tx = whole(p, "targetX"), ty = whole(p, "targetY");
  if (!u || !tx || !ty || !u->has<sim::Gatherer>() || !ctx_.tileMap) return;
  if (!takeOrderLane()) return;
  const int tile = ctx_.tileMap->getTile(*tx, *ty);
  const auto terrain = static_cast<sim::Terrain>(tile);
  const sim::Player* owner = ctx_.player(issuer);
  // Wood elves are not sent to trees. The order ends without an error, though its path request is
  // already spent.
  if (terrain == sim::Terrain::TREES && owner && owner->race == "wood_elf") return;
  // Anything that is neither gold nor trees is provisionally called stone, and the next test drops
  // it unless the tile really is stone. A grass tile thus becomes STONE here and is refused there.
  const sim::Terrain resource = terrain == sim::Terrain::GOLD || terrain == sim::Terrain::TREES ? terrain
                                                                                                 : sim::Terrain::STONE;
  if (resource == sim::Terrain::STONE && terrain != sim::Terrain::STONE) return;
  auto* g = u->get<sim::Gatherer>();
  auto* mv = u->get<sim::Movement>();
  const std::string_view kind =
      resource == sim::Terrain::GOLD ? "gold" : resource == sim::Terrain::TREES ? "lumber" : "stone";
  // True when the worker already carries the ordered kind. It is read before detachWorker so that
  // it reflects the state the order found. Carrying 5 gold and sent to gold, the worker keeps its
  // path; carrying 5 lumber and sent to gold, it does not.
  const bool returning = g->resourceType == kind && g->carryAmount > 0;
  sim::detachWorker(ctx_, *u);
  mv->followTargetId.reset();
  // Stopping the old movement first gives the "moving" test below its meaning: without it, a
  // worker still walking on an earlier order would hide a failed search.
  if (!returning) {
    mv->path.clear();
    mv->pathIndex = 0;
    mv->state = "idle";
  }
  sim::orderGather(ctx_, *u, *tx, *ty, resource);
  const auto* pos = u->get<sim::Position>();
  // Diagonal neighbours count: from (5,5) to (6,6) the larger offset is 1, to (7,5) it is 2. A
  // worker already beside the tile need not move, so standing still is no failure for it.
  const bool adjacent = std::max(std::abs(pos->gridX - *tx), std::abs(pos->gridY - *ty)) <= 1;
  if (returning || adjacent || mv->state == "moving") return;
  report({issuer, "gather", "no-path",
          "Worker " + std::to_string(u->id()) + " cannot path to " + std::string(kind) + " at " + tileText(*tx, *ty),
          Json{{"entityId", u->id()}, {"targetX", *tx}, {"targetY", *ty}, {"resource", kind}},
          {{"blacklist-resource"}, {"try-alternative-resource"}}});
}

void AIOrderAdapter::onGatherOil(const EventPayload& p) {
  int issuer = -1;
  Entity* u = ownUnit(p, "tankerId", issuer);
  const auto rigId = entityIdOf(p, "rigEntityId");
  if (!u || !rigId || !u->has<sim::Gatherer>() || !u->has<sim::Naval>() || !ctx_.players) return;
  const Entity* rig = ctx_.world->getEntity(*rigId);
  // Oil is drawn only from a living rig of the tanker's own side with oil left.
  if (!rig || !isAliveEntity(*rig) || !rig->has<sim::Position>() || !rig->has<sim::OilRig>() ||
      rig->get<sim::OilRig>()->isDepleted() || !sim::isAllied(*ctx_.players, issuer, ownerOf(*rig)))
    return;
  if (!takeOrderLane()) return;
  auto* g = u->get<sim::Gatherer>();
  auto* mv = u->get<sim::Movement>();
  // Same rule as in onGather: a tanker with oil aboard keeps its present path, while another is
  // stopped so that "moving" afterwards can only come from this order.
  const bool returning = g->resourceType == "oil" && g->carryAmount > 0;
  sim::detachWorker(ctx_, *u);
  mv->followTargetId.reset();
  if (!returning) {
    mv->path.clear();
    mv->pathIndex = 0;
    mv->state = "idle";
  }
  sim::orderGatherOil(ctx_, *u, *rig);
  const sim::EntityBox box = sim::entityBox(*rig);
  const auto* pos = u->get<sim::Position>();
  const sim::Footprint fp = sim::unitFootprint(*u);
  // Distance between two boxes along x, 0 when they overlap. A ship 2 wide at x 1 covers 1 to 2;
  // against a rig covering 4 to 5 the gap is 4 - 2 = 2. At x 2 it covers 2 to 3 and the gap is 1,
  // which counts as touching. Both footprints matter, since comparing top-left tiles would
  // misjudge a ship lying alongside.
  const int gapX = std::max({box.x - (pos->gridX + fp.w - 1), pos->gridX - (box.x + box.w - 1), 0});
  const int gapY = std::max({box.y - (pos->gridY + fp.h - 1), pos->gridY - (box.y + box.h - 1), 0});
  if (returning || std::max(gapX, gapY) <= 1 || mv->state == "moving") return;
  report({issuer, "gather-oil", "no-path",
          "Worker " + std::to_string(u->id()) + " cannot path to oil at " + tileText(box.x, box.y),
          Json{{"tankerId", u->id()}, {"rigEntityId", rig->id()}, {"targetX", box.x}, {"targetY", box.y}},
          {{"blacklist-resource"}, {"try-alternative-resource"}}});
}

// ------------------------------------------------------------------ construction

Entity* AIOrderAdapter::chooseBuilder(int playerId, const rules::BuildingDef& def, int siteX, int siteY,
                                      bool naval) const {
  // State outranks id because the states form the outer loop. A worker that passes the other
  // checks but cannot reach the site is only remembered. If idle worker 7 is across the water and
  // gathering worker 9 is on the site's side, 7 becomes the fallback and 9 is returned. The
  // fallback comes back only when nobody suitable can reach the site, so onBuild can tell
  // "unreachable" from "no worker".
  Entity* fallback = nullptr;
  for (std::string_view state : BUILDER_STATES) {
    for (Entity* e : ctx_.world->cached<sim::Builder>()) {
      if (ownerOf(*e) != playerId || !isAliveEntity(*e) || !e->has<sim::Position>() || !e->has<sim::Movement>()) continue;
      if (e->has<sim::Naval>() != naval) continue;
      const auto* b = e->get<sim::Builder>();
      const auto* g = e->get<sim::Gatherer>();
      // Workers already building, repairing or hidden are passed over, as are those in a state not
      // listed in BUILDER_STATES.
      if (b->currentBuildTarget || b->repairTarget || b->isHidden || !g || g->isHidden || g->state != state) continue;
      if (isSalvagingScrap(*g)) continue;  // what it carries would be lost
      if (const auto* o = e->get<sim::Owner>(); o && !def.race.empty() && o->race != def.race) continue;
      // Reach is not tested for naval workers, nor without navigation data; the first suitable one
      // is taken.
      if (naval || !ctx_.nav || !ctx_.navWorld) return e;
      const auto* pos = e->get<sim::Position>();
      if (sim::canPossiblyReach(*ctx_.navWorld, *ctx_.nav, sim::unitMoveType(*e), pos->gridX, pos->gridY, siteX, siteY))
        return e;
      if (!fallback) fallback = e;
    }
  }
  return fallback;
}

void AIOrderAdapter::onBuild(const EventPayload& p, bool naval) {
  const auto pid = whole(p, "playerId");
  const auto gx = whole(p, "gridX"), gy = whole(p, "gridY");
  const std::string type = stringOf(p, "buildingTypeId");
  if (!pid || !gx || !gy || !isComputerPlayer(*pid) || !ctx_.world) return;
  sim::Player* player = ctx_.player(*pid);
  const rules::BuildingDef* def = rules::getBuildingDef(type);
  if (!player || !def) return;
  const int issuer = *pid;
  // Paid orders are never dropped by the order lane; they only count against it.
  if (ctx_.navWorld) sim::getPathBudget(*ctx_.navWorld).charge(sim::PathLane::ORDER);
  const std::string commandType = naval ? "naval-build" : "build";
  const Json context{{"buildingTypeId", type}, {"gridX", *gx}, {"gridY", *gy}};
  if (!naval && def->navalBuildOnly) {
    // The land build ignores types only naval workers raise; what was paid comes back.
    refund(issuer, *def);
    return;
  }
  const std::vector<std::string_view> complete = [&] {
    std::vector<std::string_view> out;
    for (const Entity* e : ctx_.world->cached<sim::Building>())
      if (ownerOf(*e) == issuer && isCompleteBuilding(*e) && isAliveEntity(*e)) out.push_back(buildingTypeOf(*e));
    return out;
  }();
  if (!rules::requirementsMet(def->requiredBuildings, complete)) {
    refund(issuer, *def);
    report({issuer, commandType, "requirements-not-met", type + " needs buildings that are not complete", context,
            {{"skip-building"}}});
    return;
  }
  // Reach matters only for a land worker going to a land building. For a water building the
  // fallback worker is accepted as it is.
  const bool landSite = !naval && !def->isWaterBuilding;
  Entity* builder = chooseBuilder(issuer, *def, *gx, *gy, naval);
  if (landSite && builder && ctx_.nav && ctx_.navWorld) {
    const auto* bp = builder->get<sim::Position>();
    // Repeats the reach test because chooseBuilder may have handed back its fallback. This comes
    // before anything is placed, so no foundation is left where the worker cannot walk.
    if (!sim::canPossiblyReach(*ctx_.navWorld, *ctx_.nav, sim::unitMoveType(*builder), bp->gridX, bp->gridY, *gx, *gy)) {
      refund(issuer, *def);
      report({issuer, commandType, "no-clear-area", type + " unreachable from workers (different landmass)", context,
              {{"try-alternative-location"}, {"skip-building"}}});
      return;
    }
  }
  if (!builder) {
    refund(issuer, *def);
    report({issuer, commandType, "no-worker-available", "No worker available to build " + type, context,
            {{"reassign-workers"}}});
    return;
  }
  const int w = std::max(1, def->width), h = std::max(1, def->height);
  sim::PlacementFlags flags;
  flags.checkTunnelCap = true;
  std::optional<sim::EntityId> foundation;
  // The placement rules are checked before the factory is called. A refusal by either one, or an
  // empty `place_`, leaves `foundation` unset and shares the refund below.
  if (place_ && sim::canPlaceBuildingByType(ctx_, *gx, *gy, w, h, def->id, issuer, flags))
    foundation = place_(def->id, *gx, *gy, issuer);
  if (!foundation) {
    refund(issuer, *def);
    // The first matching case wins: a naval build always reports "no-oil-tiles", even for a
    // coastal type, and a type that is both coastal and water reports "no-coastline".
    std::string reason = naval ? "no-oil-tiles" : def->isCoastalBuilding ? "no-coastline"
                                               : def->isWaterBuilding    ? "no-water"
                                                                         : "no-clear-area";
    std::vector<AIErrorSuggestion> suggestions{{"try-alternative-location"}};
    if (def->isCoastalBuilding) suggestions.push_back({"build-dock"});
    suggestions.push_back({"skip-building"});
    report({issuer, commandType, reason, "Cannot place " + type + " at " + tileText(*gx, *gy), context, suggestions});
    return;
  }
  ++ledgerOf(issuer).foundationsPlaced;
  // The brain paid the definition cost; the player's own price may be lower.
  const sim::ResourceCost paid = fullCost(*def);
  // Settles the difference only once the foundation stands, since the failures above return the
  // full cost instead. With a definition cost of 400 gold and a player price of 360, 40 gold goes
  // back and the ledger grows by 40, so the building costs the player 360.
  const sim::ResourceCost price = player->getBuildingCost(paid);
  player->resources.gold += paid.gold - price.gold;
  player->resources.lumber += paid.lumber - price.lumber;
  player->resources.stone += paid.stone - price.stone;
  player->resources.oil += paid.oil - price.oil;
  Ledger& l = ledgerOf(issuer);
  l.refunded.gold += paid.gold - price.gold;
  l.refunded.lumber += paid.lumber - price.lumber;
  l.refunded.stone += paid.stone - price.stone;
  l.refunded.oil += paid.oil - price.oil;

  // The worker leaves its resource before it takes the build. Setting the build target also makes
  // chooseBuilder skip it, so a second order in the same tick picks another worker.
  sim::stopGathering(ctx_, *builder);
  auto* b = builder->get<sim::Builder>();
  b->repairTarget.reset();
  b->repairCostAccum = sim::ResourceCost{};
  b->currentBuildTarget = *foundation;
  // The walk takes a request from the BUILD lane, apart from the ORDER charge above. When that
  // lane is spent the worker keeps its build target but gets no path here.
  if (!ctx_.navWorld || sim::getPathBudget(*ctx_.navWorld).tryConsume(sim::PathLane::BUILD))
    sim::moveEntityTo(ctx_, *builder, *gx, *gy);
}

// ------------------------------------------------------------------ commands

void AIOrderAdapter::onSetAspect(const EventPayload& p) {
  const auto pid = whole(p, "playerId");
  const auto building = entityIdOf(p, "buildingEntityId");
  if (!pid || !building || !isComputerPlayer(*pid) || !issue_) return;
  const Entity* b = ctx_.world ? ctx_.world->getEntity(*building) : nullptr;
  // Only ownership is checked here. The slot, aspect and polarity are passed on as read, empty
  // when absent, and no path request is taken.
  if (!b || ownerOf(*b) != *pid) return;
  sim::Command c;
  c.type = sim::CommandType::SET_OBELISK_ASPECT;
  c.playerId = *pid;
  c.buildingEntityId = *building;
  c.slot = stringOf(p, "slot");
  c.aspect = stringOf(p, "aspect");
  c.polarity = stringOf(p, "polarity");
  issue_(c);
}

void AIOrderAdapter::onIssue(const EventPayload& p) {
  if (!issue_ || !ctx_.world || !ctx_.tileMap || !p.is_object() || !p.contains("command")) return;
  const sim::DecodedCommand decoded = sim::decodeCommand(p["command"], sim::commandLimitsFor(*ctx_.tileMap, *ctx_.world));
  // The issuer is taken from the decoded command, not from the surrounding payload, and must be a
  // registered computer player.
  if (!decoded.command || !decoded.command->playerId || !isComputerPlayer(*decoded.command->playerId)) return;
  sim::Command c = *decoded.command;
  const int me = *c.playerId;
  // A computer player cannot eliminate a player by this route, itself included.
  if (c.type == sim::CommandType::ELIMINATE_PLAYER) return;
  const auto own = [&](sim::EntityId id) {
    const Entity* e = ctx_.world->getEntity(id);
    return e && ownerOf(*e) == me;
  };
  // Units are kept only when the issuer owns them; an acting building, caster or carrier it does
  // not own refuses the whole command.
  const auto keepOwn = [&](std::vector<sim::EntityId>& ids) {
    ids.erase(std::remove_if(ids.begin(), ids.end(), [&](sim::EntityId id) { return !own(id); }), ids.end());
  };
  // Noted before filtering to tell a command that named no units from one that lost them all. If
  // the issuer owns unit 4 but not 9, {4, 9} goes on as {4} and {9} alone is dropped, while a
  // command with both lists empty continues.
  const bool hadUnits = !c.entityIds.empty() || !c.builderIds.empty();
  keepOwn(c.entityIds);
  keepOwn(c.builderIds);
  if (hadUnits && c.entityIds.empty() && c.builderIds.empty()) return;
  // An id of 0 means the field is not used. One set id that is missing from the world or owned by
  // someone else stops the whole command, unlike the unit lists, which are merely thinned.
  for (sim::EntityId id : {c.buildingEntityId, c.casterId, c.transportId, c.tunnelId, c.entranceId, c.carrierId,
                           c.unitId, c.entityId})
    if (id != 0 && !own(id)) return;
  issue_(c);
}

}  // namespace korvath::ai
