/*
 * Runs the economy of one computer player, one think at a time. manage() is the way in: it
 * refreshes what the worker orders read, does the upkeep, and then runs a list of steps that is
 * cut short in an emergency, under attack or when turtling. Construction mostly follows one path:
 * cap, requirements and price are checked, siteFor looks for a place, and placeBuilding pays and
 * sends the order. Most orders leave as events on the world's bus, and some results are read back
 * right after the emit. Think counters and cooldown lists carry the state from one think to the
 * next.
 */
#include "ai/ai_economy.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ai/ai_queries.h"
#include "ai/ai_salvage.h"
#include "ai/ai_sites.h"
#include "rules/building_defs.h"
#include "rules/embedded_data.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
#include "sim/core/components.h"
#include "sim/core/rounding.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/construction/building_placement.h"
#include "sim/systems/production/production_rules.h"

namespace korvath::ai {
namespace {

using sim::Entity;

constexpr double MINE_NEAR_HALL = 9;    // a complete town hall this near: 6 workers
constexpr double MINE_BASE_REACH = 25;  // a town hall this near: 8 workers; none: 3
constexpr int MINE_CAP_NEAR = 6;
constexpr int MINE_CAP_FAR = 8;
constexpr int MINE_CAP_ALONE = 3;

bool isGoldOrLumber(const sim::Gatherer& g) { return g.resourceType == "gold" || g.resourceType == "lumber"; }

sim::Terrain terrainOf(GatherChoice c) { return c == GatherChoice::GOLD ? sim::Terrain::GOLD : sim::Terrain::TREES; }

}  // namespace

bool canGatherTrees(std::string_view race) { return race != "wood_elf"; }

// A race that cannot gather trees gets 0 rather than the remainder of the gold share.
// assignIdleWorkers and chooseIdleAssignment both take 0 to mean that no worker may be sent to
// trees.
double lumberShareFor(std::string_view race, double goldShare) { return canGatherTrees(race) ? 1 - goldShare : 0; }

// Picks the resource whose count is behind its share, counting the worker to be placed as already
// in the total. With 5 on gold, 3 on lumber and a gold share of 0.6, the total is 9 and the gold
// target ceil(5.4) = 6, so the worker goes to gold. With 6 and 2 gold is at its target, lumber
// wants ceil(3.6) = 4, and the worker goes to trees.
GatherChoice chooseIdleAssignment(int gold, int lumber, double goldShare, double lumberShare, bool mineHasRoom) {
  const double next = gold + lumber + 1;
  const double goldTarget = std::ceil(next * goldShare);
  const double lumberTarget = std::ceil(next * lumberShare);
  if (gold < goldTarget && mineHasRoom) return GatherChoice::GOLD;
  if (lumberShare > 0 && lumber < lumberTarget) return GatherChoice::LUMBER;
  // A race without lumber gets gold even when the mines are full, as it has nothing else to
  // gather. For the others, gold that is short while the mines are full ends in lumber.
  if (mineHasRoom || lumberShare <= 0) return GatherChoice::GOLD;
  return GatherChoice::LUMBER;
}

// Compares the gold workers with their share of the total and plans a few moves toward it. With 10
// on gold, 4 on lumber and a share of 0.5, gold should have 7, so the deviation is -3 and 2
// workers are to go to lumber, if the limit on moves allows it. A deviation of one is left alone,
// and one worker fewer than the gap is moved, so the split does not swing back and forth.
RebalanceMove planRebalance(int gold, int lumber, double goldShare, bool lumberAllowed, bool mineHasRoom) {
  // Without lumber the share is 1, so the deviation equals the number of lumber workers and the
  // plan can only lead to gold.
  const double share = lumberAllowed ? goldShare : 1;
  const int deviation = static_cast<int>(sim::detRound((gold + lumber) * share)) - gold;
  if (std::abs(deviation) <= 1) return {};
  RebalanceMove m;
  m.to = deviation > 0 ? GatherChoice::GOLD : GatherChoice::LUMBER;
  const int leaving = deviation > 0 ? lumber : gold;
  // The "leaving - 1" keeps at least one worker on the resource being left. With nobody there it
  // is -1, which the outer max turns into no move.
  m.count = std::max(0, std::min({MAX_REBALANCE_MOVES, std::abs(deviation) - 1, leaving - 1}));
  if (m.to == GatherChoice::GOLD && !mineHasRoom) m.count = 0;
  if (m.to == GatherChoice::LUMBER && !lumberAllowed) m.count = 0;
  if (m.count == 0) return {};
  return m;
}

AIEconomyManager::AIEconomyManager(sim::SimContext& ctx, int playerId, const AIConfig& config, AIErrorTracker& errors)
    : ctx_(ctx), playerId_(playerId), config_(config), errors_(errors) {}

void AIEconomyManager::manage(const EconomyStance& stance) {
  // Counted before the checks below, so the think counter, which times the intervals and cooldowns
  // here, moves on even in a think that does nothing else.
  ++thinks_;
  if (thinks_.isMultipleOf(ThinkCount(2400))) errors_.clearBlacklistAndErrorsOlderThan(thinks_, ThinkCount(2400));
  if (!ctx_.world || !ctx_.tileMap || !me()) return;
  // Both refreshes come before the worker steps because sendTo searches from the anchors, while
  // assignIdleWorkers and rebalanceGatherers divide the workers by goldShare_. A later refresh
  // would let them act on the previous think's buildings and stock.
  refreshDropOffAnchors();
  refreshGoldShare();
  // Emptied only after refreshGoldShare, which adds the amounts still held from the previous think
  // to the demand it weighs. Clearing them first would drop that demand from the share.
  held_ = {};
  // Repairs and foundations choose their workers before assignIdleWorkers runs. A worker given
  // either job is no longer free, so it is not sent gathering in the same think.
  repairBuildings();
  sendBuildersToFoundations();
  manageScrapSalvage();
  chooseObeliskAspects();
  if (thinks_.isMultipleOf(STALE_TARGET_CHECK_INTERVAL)) idleWorkersWithExhaustedTargets();
  if (thinks_.isMultipleOf(aiEconomyRules().stuckCheckInterval)) {
    reassignStuckWorkers();
    handleStuckBuilders();
    resolveCongestion();
  }
  // An emergency ends the think here. The upkeep above has run and idle workers still get work,
  // but none of the training, building, research or trade steps below is reached.
  if (emergency_) {
    assignIdleWorkers();
    return;
  }
  manageOilEconomy();
  manageNavalExpansion();
  // With a point to defend, reactToAttack runs before assignIdleWorkers, so workers it stops
  // without finding them a new tile can be given work in the same think. Farms are still built,
  // while worker training and the other steps wait until the point is gone.
  if (defensePoint_) {
    reactToAttack();
    assignIdleWorkers();
    buildFarmIfNeeded();
    return;
  }
  trainWorkers(stance);
  trainOilTankers();
  assignIdleWorkers();
  if (thinks_.isMultipleOf(thinksFor(REBALANCE_INTERVAL, config_.thinkTicks()))) rebalanceGatherers();
  if (!stance.opening) buildFactionBuildings();
  buildLumberGroveIfShort();
  buildFarmIfNeeded();
  if (!stance.defending && !stance.opening) buildProductionIfShort();
  // Turtling calls the tower step twice, so up to two towers can be ordered in one think; the
  // second call counts the first one if it was placed. This branch returns before tech and income
  // buildings, roads, expansions and trade.
  if (turtle_) {
    buildTowerIfNeeded();
    buildTowerIfNeeded();
    if (config_.buildsWalls) buildWallIfDue();
    upgradeTownHallIfReady();
    upgradeTowersIfReady();
    if (config_.researchesUpgrades) research();
    return;
  }
  // Defending and the opening hold back only this group of buildings. The expansion, research and
  // trade steps after it still run in both cases.
  if (!stance.defending && !stance.opening) {
    buildTechBuildings();
    buildIncomeBuildings();
    upgradeTownHallIfReady();
    upgradeTowersIfReady();
    buildTowerIfNeeded();
    buildFortressIfReady();
    if (config_.buildsWalls) buildWallIfDue();
    if (config_.buildsRoads) buildRoadIfDue();
    buildNavalOpportunities();
  }
  if (config_.maxExpansions > 0) {
    checkExpansion();
    defendExpansions();
    moveWorkersToExpansions();
  }
  if (config_.researchesUpgrades) research();
  manageTradeEconomy();
  if (config_.usesMarketplaceTrading) {
    tradeToUnblock();
    balanceMarketplace();
  }
  if (config_.giftsToAllies) giftToAllies();
}

// Lists every gold mine with the number of workers it should hold and the number it has. A
// complete town hall 6 tiles away gives a cap of 6; an unfinished one at 6 tiles, or any at 20,
// gives 8; no hall within 25 gives 3. Only this player's living halls are considered.
std::vector<AIEconomyManager::Mine> AIEconomyManager::mines() const {
  std::vector<Mine> out;
  if (!ctx_.tileMap || !ctx_.world) return out;
  const sim::Player* me = ctx_.player(playerId_);
  const std::vector<std::string> chain = me ? townHallChain(me->race) : std::vector<std::string>{};
  std::vector<std::pair<sim::GridPoint, bool>> halls;  // position, complete
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && e->has<sim::Position>() &&
        std::find(chain.begin(), chain.end(), ai::buildingTypeOf(*e)) != chain.end())
      halls.push_back({{e->get<sim::Position>()->gridX, e->get<sim::Position>()->gridY}, isCompleteBuilding(*e)});
  for (const sim::GoldMineCenter& c : ctx_.tileMap->goldMineCenters) {
    Mine m{c.x, c.y, MINE_CAP_ALONE, 0};
    for (const auto& [at, complete] : halls) {
      const double dx = at.x - c.x, dy = at.y - c.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      // The break lets a complete hall close by win whatever the order of the list. Without it, a
      // second hall 20 tiles away could raise the cap back to 8.
      if (complete && d <= MINE_NEAR_HALL) {
        m.cap = MINE_CAP_NEAR;
        break;
      }
      if (d <= MINE_BASE_REACH) m.cap = MINE_CAP_FAR;
    }
    out.push_back(m);
  }
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (ownerOf(*e) != playerId_) continue;
    const auto* g = e->get<sim::Gatherer>();
    // Each worker with a mine target counts, including those still walking there or carrying gold
    // home, so the count is of places taken and not of workers present.
    if (g->resourceType != "gold" || g->state == "idle" || g->mineTargetX < 0) continue;
    for (Mine& m : out)
      if (std::max(std::abs(g->mineTargetX - m.x), std::abs(g->mineTargetY - m.y)) <= MINE_TARGET_REACH) {
        // Stopping at the first mine within reach keeps a worker from being counted twice where
        // two mines lie close together.
        ++m.gatherers;
        break;
      }
  }
  return out;
}

bool AIEconomyManager::anyMineHasRoom(const std::vector<Mine>& mines) const {
  return std::any_of(mines.begin(), mines.end(), [](const Mine& m) { return m.gatherers < m.cap; });
}

// Free means that the worker may be given another order, not that it is idle: a worker that is
// gathering passes. Callers that want only idle ones test the state themselves. Ships, hidden
// workers, salvagers, the worker being ferried and those that are building or repairing are
// refused, since a new order would break off their task.
bool AIEconomyManager::isFreeWorker(const Entity& e) const {
  if (ownerOf(e) != playerId_ || !isAliveEntity(e) || !e.has<sim::UnitType>() || !e.has<sim::Movement>() ||
      !e.has<sim::Position>() || e.has<sim::Naval>())
    return false;
  const auto* g = e.get<sim::Gatherer>();
  if (!g || g->isHidden || isSalvagingScrap(*g)) return false;
  if (!ferry_.phase.empty() && e.id() == ferry_.workerId) return false;  // on its way to an island
  if (const auto* b = e.get<sim::Builder>(); b && (b->currentBuildTarget || b->repairTarget || b->isHidden))
    return false;
  return true;
}

std::optional<sim::GridPoint> AIEconomyManager::nearestResource(int x, int y, sim::Terrain terrain,
                                                                int maxRadius) const {
  // Searches square rings outward from the start, so the first hit lies in the nearest ring;
  // within a ring the order is top to bottom, then left to right. The start tile itself is not
  // looked at, as the radius begins at 1. Tiles on the blacklist are passed over, which is how a
  // target that left workers stuck is avoided.
  const sim::TileMap& map = *ctx_.tileMap;
  const int want = static_cast<int>(terrain);
  for (int r = 1; r <= maxRadius; ++r)
    for (int ty = y - r; ty <= y + r; ++ty) {
      const bool edgeRow = ty == y - r || ty == y + r;
      // The top and bottom rows are walked in full, while the rows between them jump from the left
      // end to the right. At radius 2 that is two rows of 5 and three rows of 2: the 16 tiles of
      // the ring, without repeating the inner ones.
      for (int tx = x - r; tx <= x + r; tx += edgeRow ? 1 : 2 * r) {
        if (map.getTile(tx, ty) == want && !errors_.isBlacklisted(tx, ty)) return sim::GridPoint{tx, ty};
      }
    }
  return std::nullopt;
}

// Gives the nearest drop-off that takes this resource, or nothing when there is none. Squared
// distances are enough for comparing, and the strict comparison keeps the earlier anchor on a tie.
std::optional<sim::GridPoint> AIEconomyManager::anchorFor(sim::GridPoint from, GatherChoice choice) const {
  std::optional<sim::GridPoint> best;
  double bestD = 0;
  for (const Anchor& a : anchors_) {
    if (!(choice == GatherChoice::GOLD ? a.gold : a.lumber)) continue;
    const double dx = a.at.x - from.x, dy = a.at.y - from.y;
    const double d = dx * dx + dy * dy;
    if (!best || d < bestD) {
      bestD = d;
      best = a.at;
    }
  }
  return best;
}

// Rebuilds the list of drop-offs on every think, and sends lumber workers to nearer trees when the
// set of buildings taking lumber has changed. Only complete buildings count, so a new mill begins
// to draw workers once it is finished.
void AIEconomyManager::refreshDropOffAnchors() {
  std::vector<Anchor> now;
  for (const Entity* e : ctx_.world->cached<sim::ResourceDrop>()) {
    if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
    const auto* d = e->get<sim::ResourceDrop>();
    if (!d->acceptsGold && !d->acceptsLumber) continue;
    const auto* p = e->get<sim::Position>();
    const auto* b = e->get<sim::Building>();
    // The anchor is the middle of the building rather than its corner: one 4 tiles wide at x = 10
    // gives x = 12. A width or height of 0 is treated as 1.
    now.push_back({e->id(),
                   {p->gridX + std::max(1, b->width) / 2, p->gridY + std::max(1, b->height) / 2},
                   d->acceptsGold,
                   d->acceptsLumber});
  }
  auto lumberIds = [](const std::vector<Anchor>& list) {
    std::vector<sim::EntityId> ids;
    for (const Anchor& a : list)
      if (a.lumber) ids.push_back(a.id);
    return ids;
  };
  // An empty old list has nothing to compare with, so the first drop-offs found move nobody. After
  // that, a lumber drop-off gained or lost changes the list of ids.
  const bool lumberChanged = !anchors_.empty() && lumberIds(now) != lumberIds(anchors_);
  // The new list has to be in place before the loop, because anchorFor reads anchors_.
  anchors_ = std::move(now);
  if (!lumberChanged) return;
  for (Entity* w : ctx_.world->cached<sim::Gatherer>()) {
    if (!isFreeWorker(*w)) continue;
    const auto* g = w->get<sim::Gatherer>();
    if (g->resourceType != "lumber" || g->state == "idle" || g->state == "returning" || g->mineTargetX < 0) continue;
    const auto anchor = anchorFor({g->mineTargetX, g->mineTargetY}, GatherChoice::LUMBER);
    // Workers whose tree is already close enough to a drop-off stay where they are, so a new mill
    // moves only those with a long way to carry.
    if (!anchor ||
        std::max(std::abs(anchor->x - g->mineTargetX), std::abs(anchor->y - g->mineTargetY)) <= LUMBER_DROP_OFF_REACH)
      continue;
    const auto* pos = w->get<sim::Position>();
    // This has a value whenever the loop gets here: the search from the tree found a lumber
    // anchor, and both searches go through the same list.
    const auto near = anchorFor({pos->gridX, pos->gridY}, GatherChoice::LUMBER);
    const auto tile = nearestResource(near->x, near->y, sim::Terrain::TREES, ANCHOR_RESOURCE_REACH);
    if (!tile) continue;
    sim::stopGathering(ctx_, *w);
    ctx_.world->context().eventBus().emit(
        "ai-command-gather",
        {{"entityId", w->id()}, {"targetX", tile->x}, {"targetY", tile->y}, {"playerId", playerId_}});
  }
}

// Returns true once a tile is found and the order is sent, which does not say that the order was
// accepted. The search around the drop-off never goes beyond ANCHOR_RESOURCE_REACH, however large
// maxRadius is. Only when it finds nothing is the full radius searched around the worker.
bool AIEconomyManager::sendTo(Entity& worker, GatherChoice choice, int maxRadius) {
  const auto* pos = worker.get<sim::Position>();
  // Through the drop-off nearest the worker that takes the resource, else around the worker.
  std::optional<sim::GridPoint> tile;
  if (const auto anchor = anchorFor({pos->gridX, pos->gridY}, choice))
    tile = nearestResource(anchor->x, anchor->y, terrainOf(choice), std::min(maxRadius, ANCHOR_RESOURCE_REACH));
  if (!tile) tile = nearestResource(pos->gridX, pos->gridY, terrainOf(choice), maxRadius);
  if (!tile) return false;
  ctx_.world->context().eventBus().emit(
      "ai-command-gather",
      {{"entityId", worker.id()}, {"targetX", tile->x}, {"targetY", tile->y}, {"playerId", playerId_}});
  return true;
}

// Finds workers that were on their way to a resource and standing on the same tile at several
// checks in a row. If stuckChecks were 3, a worker seen for the first time has 1 look, the same
// tile at the next check makes 2, and at the third its target is blacklisted and the worker
// stopped. One step in between starts the count again at 1.
int AIEconomyManager::reassignStuckWorkers() {
  std::vector<Walker> now;
  int reassigned = 0;
  for (Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (!isFreeWorker(*e)) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (g->state != "moving_to_resource" || g->mineTargetX < 0) continue;
    const sim::GridPoint at{e->get<sim::Position>()->gridX, e->get<sim::Position>()->gridY};
    int looks = 1;
    for (const Walker& w : walkers_)
      if (w.id == e->id() && w.at == at) looks = w.looks + 1;
    if (looks >= aiEconomyRules().stuckChecks) {
      // The target is read before stopGathering, which may clear it. Blacklisting the tile also
      // keeps the next search from choosing it again for this worker or another.
      errors_.blacklist(g->mineTargetX, g->mineTargetY);
      sim::stopGathering(ctx_, *e);
      ++reassigned;
      continue;
    }
    now.push_back({e->id(), at, looks});
  }
  // Only workers still walking at this check are carried over, so one that arrived, died or was
  // stopped loses its count.
  walkers_ = std::move(now);
  return reassigned;
}

// A target whose tile no longer has the terrain of its resource is used up. Stopping the worker
// here lets assignIdleWorkers find it something else, instead of leaving it on its way to an empty
// tile.
void AIEconomyManager::idleWorkersWithExhaustedTargets() {
  if (!ctx_.tileMap) return;
  scratch_ = ctx_.world->cached<sim::Gatherer>();
  for (Entity* e : scratch_) {
    if (ownerOf(*e) != playerId_ || e->has<sim::Naval>()) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (g->state == "idle" || g->mineTargetX < 0 || !isGoldOrLumber(*g)) continue;
    const int tile = ctx_.tileMap->getTile(g->mineTargetX, g->mineTargetY);
    const int want = static_cast<int>(g->resourceType == "gold" ? sim::Terrain::GOLD : sim::Terrain::TREES);
    if (tile != want) sim::stopGathering(ctx_, *e);
  }
}

// Counts the workers on each resource first and then places the idle ones one at a time, raising
// the counts after each, so that every choice takes the earlier ones into account. The first count
// includes workers that are not free, such as those hidden inside a mine, because they still
// belong to the split.
void AIEconomyManager::assignIdleWorkers() {
  if (!ctx_.world || !ctx_.tileMap) return;
  const sim::Player* me = ctx_.player(playerId_);
  if (!me) return;
  const double lumberShare = lumberShareFor(me->race, goldShare_);
  int gold = 0, lumber = 0;
  scratch_ = ctx_.world->cached<sim::Gatherer>();
  for (const Entity* e : scratch_) {
    if (ownerOf(*e) != playerId_ || e->has<sim::Naval>() || !isAliveEntity(*e)) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (g->state == "idle") continue;
    gold += g->resourceType == "gold";
    lumber += g->resourceType == "lumber";
  }
  std::vector<Mine> mineList = mines();
  for (Entity* e : scratch_) {
    if (!isFreeWorker(*e) || e->get<sim::Gatherer>()->state != "idle") continue;
    const GatherChoice choice = chooseIdleAssignment(gold, lumber, goldShare_, lumberShare, anyMineHasRoom(mineList));
    const GatherChoice other = choice == GatherChoice::GOLD ? GatherChoice::LUMBER : GatherChoice::GOLD;
    // The chosen resource is tried at the near radius and then at the far one, and only after that
    // the other resource. Lumber as the second choice needs a lumber share above 0, so a race that
    // cannot gather trees is never sent to them.
    bool sent = sendTo(*e, choice, RESOURCE_SEARCH_NEAR) || sendTo(*e, choice, RESOURCE_SEARCH_FAR);
    GatherChoice went = choice;
    if (!sent && (other == GatherChoice::GOLD || lumberShare > 0)) {
      sent = sendTo(*e, other, RESOURCE_SEARCH_FAR);
      went = other;
    }
    if (!sent) continue;
    if (went == GatherChoice::GOLD) {
      ++gold;
      // The mines are counted afresh because only the order just sent shows which of them the
      // worker is heading for. With the old list, several idle workers could be sent to the last
      // free place.
      mineList = mines();
    } else {
      ++lumber;
    }
  }
}

ThinkCount AIEconomyManager::lastMoved(sim::EntityId id) const {
  for (const auto& [who, at] : movedAt_)
    if (who == id) return at;
  // A worker that was never moved gets a time far in the past, so its cooldown counts as over even
  // in the first thinks of a match.
  return ThinkCount(-1000000);
}

// Moves a few workers between gold and lumber when the split has drifted from goldShare_. The plan
// is made from the workers that can be moved now and not from the whole workforce: those
// returning, inside a mine or moved a short while ago are left out of the counts as well as the
// moves.
void AIEconomyManager::rebalanceGatherers() {
  if (!ctx_.world || !ctx_.tileMap) return;
  const sim::Player* me = ctx_.player(playerId_);
  if (!me) return;
  const ThinkCount cooldown = thinksFor(REBALANCE_WORKER_COOLDOWN, config_.thinkTicks());
  std::vector<Entity*> goldWorkers, lumberWorkers;
  for (Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (!isFreeWorker(*e)) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (!isGoldOrLumber(*g) || g->state == "idle" || g->state == "returning" || g->state == "inside_mine") continue;
    if (thinks_ - lastMoved(e->id()) < cooldown) continue;
    (g->resourceType == "gold" ? goldWorkers : lumberWorkers).push_back(e);
  }
  const RebalanceMove move = planRebalance(static_cast<int>(goldWorkers.size()), static_cast<int>(lumberWorkers.size()),
                                           goldShare_, canGatherTrees(me->race), anyMineHasRoom(mines()));
  std::vector<Entity*>& from = move.to == GatherChoice::GOLD ? lumberWorkers : goldWorkers;
  int moved = 0;
  for (Entity* e : from) {
    if (moved >= move.count) break;
    const auto* pos = e->get<sim::Position>();
    const auto tile = nearestResource(pos->gridX, pos->gridY, terrainOf(move.to), REBALANCE_REACH);
    // A worker with no suitable tile in reach is passed over without using up one of the planned
    // moves, so the next one in the list may go instead.
    if (!tile) continue;
    sim::stopGathering(ctx_, *e);
    ctx_.world->context().eventBus().emit(
        "ai-command-gather",
        {{"entityId", e->id()}, {"targetX", tile->x}, {"targetY", tile->y}, {"playerId", playerId_}});
    // An existing entry is overwritten rather than added again, because lastMoved returns the
    // first match. A second entry would leave the old time in force and the cooldown without
    // effect.
    bool found = false;
    for (auto& [who, at] : movedAt_)
      if (who == e->id()) {
        at = thinks_;
        found = true;
      }
    if (!found) movedAt_.emplace_back(e->id(), thinks_);
    ++moved;
  }
}

// ------------------------------------------------------------------ rules and caps

namespace {

[[noreturn]] void rulesFail(const std::string& what) { throw std::logic_error("[AI] ai_economy.json: " + what); }

// A missing field and a number of another kind both fail: 3.0 is a floating-point number in JSON
// and is refused where 3 is accepted.
int intField(const nlohmann::json& root, const char* name) {
  const auto it = root.find(name);
  if (it == root.end() || !it->is_number_integer()) rulesFail(std::string("\"") + name + "\" must be an integer");
  return it->get<int>();
}

// Reads the table strictly: an unknown name fails in the loop below, a missing or mistyped one
// where it is read. A new field therefore has to be added to KNOWN as well as read into the
// record. "naval" is accepted as a name here but not read by this function.
AIEconomyRules readEconomyRules() {
  const nlohmann::json root = nlohmann::json::parse(rules::embeddedRuleFile("ai_economy.json"));
  if (!root.is_object()) rulesFail("not an object");
  static constexpr const char* KNOWN[] = {
      "buildingCaps", "defaultBuildingCap", "maxTraders",       "strategicTowerDistance",     "foundationBuilderReach",
      "roadInterval", "roadMineReach",      "refusedBuildRest", "incomeBuildingsPerTownHall", "stuckCheckInterval",
      "stuckChecks",  "groveLumberBelow",   "groveGoldAtLeast", "groveReserveLow",
      "builderStuckChecks", "builderAttempts", "foundationUnservedChecks", "treePatchReach", "treePatchWorkers",
      "chokeSearchFrom", "chokeSearchTo", "chokeScanHalfWidth", "chokeMaxWidth", "mineTowerOffset",
      "strategicTowerSpacing", "towerSiteRadius", "naval"};
  for (const auto& item : root.items()) {
    const std::string key = item.key();
    if (std::find_if(std::begin(KNOWN), std::end(KNOWN), [&](const char* k) { return key == k; }) == std::end(KNOWN))
      rulesFail("unknown field \"" + key + "\"");
  }
  AIEconomyRules r;
  const auto caps = root.find("buildingCaps");
  if (caps == root.end() || !caps->is_object()) rulesFail("\"buildingCaps\" must be an object");
  for (const auto& [role, cap] : caps->items()) {
    // A cap of 0 is valid and means that none of that role is built; only negative or non-integer
    // values fail.
    if (!cap.is_number_integer() || cap.get<int>() < 0) rulesFail("cap of \"" + role + "\" must be a whole number");
    r.buildingCaps.emplace_back(role, cap.get<int>());
  }
  r.defaultBuildingCap = intField(root, "defaultBuildingCap");
  r.maxTraders = intField(root, "maxTraders");
  r.strategicTowerDistance = intField(root, "strategicTowerDistance");
  r.foundationBuilderReach = intField(root, "foundationBuilderReach");
  r.roadInterval = ThinkCount(intField(root, "roadInterval"));
  r.roadMineReach = intField(root, "roadMineReach");
  r.refusedBuildRest = ThinkCount(intField(root, "refusedBuildRest"));
  r.incomeBuildingsPerTownHall = intField(root, "incomeBuildingsPerTownHall");
  r.stuckCheckInterval = ThinkCount(intField(root, "stuckCheckInterval"));
  r.stuckChecks = intField(root, "stuckChecks");
  r.groveLumberBelow = intField(root, "groveLumberBelow");
  r.groveGoldAtLeast = intField(root, "groveGoldAtLeast");
  r.groveReserveLow = intField(root, "groveReserveLow");
  r.builderStuckChecks = intField(root, "builderStuckChecks");
  r.builderAttempts = intField(root, "builderAttempts");
  r.foundationUnservedChecks = intField(root, "foundationUnservedChecks");
  r.treePatchReach = intField(root, "treePatchReach");
  r.treePatchWorkers = intField(root, "treePatchWorkers");
  r.chokeSearchFrom = intField(root, "chokeSearchFrom");
  r.chokeSearchTo = intField(root, "chokeSearchTo");
  r.chokeScanHalfWidth = intField(root, "chokeScanHalfWidth");
  r.chokeMaxWidth = intField(root, "chokeMaxWidth");
  r.mineTowerOffset = intField(root, "mineTowerOffset");
  r.strategicTowerSpacing = intField(root, "strategicTowerSpacing");
  r.towerSiteRadius = intField(root, "towerSiteRadius");
  return r;
}

const rules::BuildingDef* defOf(const Entity& e) { return rules::getBuildingDef(ai::buildingTypeOf(e)); }

sim::ResourceCost toResources(const rules::Cost& c) {
  return {static_cast<double>(c.gold), static_cast<double>(c.lumber), static_cast<double>(c.stone),
          static_cast<double>(c.oil)};
}

sim::GridPoint positionOf(const Entity& e) {
  const auto* p = e.get<sim::Position>();
  return {p->gridX, p->gridY};
}

double distance(sim::GridPoint a, sim::GridPoint b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

bool isNavalOnlyDock(const rules::BuildingDef& def) { return def.role == "dock" || def.role == "boat_foundry"; }

}  // namespace

const AIEconomyRules& aiEconomyRules() {
  // The table is read on the first call and kept for the life of the program. If reading throws,
  // the static stays uninitialised and the next call tries again.
  static const AIEconomyRules rules = readEconomyRules();
  return rules;
}

// The limits are inclusive, so a width of 96 is still small and 97 is medium. Only the width is
// looked at, and the names are those getMaxPopulation is asked with.
std::string_view mapSizeForWidth(int width) {
  if (width <= 96) return "small";
  if (width <= 128) return "medium";
  if (width <= 164) return "large";
  return "huge";
}

// One farm for every 10 of the map's maximum population, rounded up: 95 gives 10. When the
// reachable land is known, it allows one farm per 200 tiles, so 1500 tiles lower that cap to 7.
// Very little land still leaves 3, and without a tile count the map alone decides.
int farmCapFor(int mapWidth, std::optional<int> reachableTiles) {
  const int byMap = (rules::getMaxPopulation(mapSizeForWidth(mapWidth)) + 9) / 10;
  if (!reachableTiles) return byMap;
  return std::max(3, std::min(byMap, *reachableTiles / 200));
}

int getAIBuildingCap(const sim::SimContext& ctx, int playerId, std::string_view role,
                     const ReachableTiles* fromTownHall) {
  (void)playerId;
  if (role == "farm") {
    std::optional<int> reach;
    // An empty reach is treated as unknown. Counted as 0 tiles it would push the farm cap down to
    // its minimum of 3.
    if (fromTownHall && !fromTownHall->empty()) reach = fromTownHall->tileCount();
    return farmCapFor(ctx.tileMap ? ctx.tileMap->width() : 0, reach);
  }
  for (const auto& [r, cap] : aiEconomyRules().buildingCaps)
    if (r == role) return cap;
  return aiEconomyRules().defaultBuildingCap;
}

// Foundations count as well as finished buildings. That keeps a second building from being ordered
// over the cap while the first is still going up.
int countOwnedOfRole(const sim::SimContext& ctx, int playerId, std::string_view role) {
  int n = 0;
  if (!ctx.world) return 0;
  for (const Entity* e : ctx.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId || !isAliveEntity(*e)) continue;
    const rules::BuildingDef* def = defOf(*e);
    if (def && def->role == role) ++n;
  }
  return n;
}

// High elves use their energy crystal when it is defined, and every other case falls back to the
// race's farm. The result is null when no such building exists, so callers have to check it.
const rules::BuildingDef* housingBuildingFor(std::string_view race) {
  if (race == "high_elf")
    if (const rules::BuildingDef* crystal = rules::getBuildingDef("high_elf_energy_crystal")) return crystal;
  return rules::getBuildingDef(std::string(race) + "_farm");
}

namespace {

bool isHousingOf(const sim::SimContext& ctx, int playerId, const rules::BuildingDef& def) {
  const sim::Player* p = ctx.player(playerId);
  const rules::BuildingDef* housing = p ? housingBuildingFor(p->race) : nullptr;
  return housing && housing->id == def.id;
}

}  // namespace

int getAIBuildingCapFor(const sim::SimContext& ctx, int playerId, const rules::BuildingDef& def,
                        const ReachableTiles* fromTownHall) {
  // Housing is held to the farm cap whatever role its own definition carries, so a race that lives
  // in something other than farms gets the same limit.
  return getAIBuildingCap(ctx, playerId, isHousingOf(ctx, playerId, def) ? std::string_view("farm") : def.role,
                          fromTownHall);
}

int countOwnedUnderCap(const sim::SimContext& ctx, int playerId, const rules::BuildingDef& def) {
  if (!ctx.world) return 0;
  const bool housing = isHousingOf(ctx, playerId, def);
  const sim::Player* p = ctx.player(playerId);
  const rules::BuildingDef* raceHousing = p ? housingBuildingFor(p->race) : nullptr;
  int n = 0;
  for (const Entity* e : ctx.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId || !isAliveEntity(*e)) continue;
    const rules::BuildingDef* d = defOf(*e);
    if (!d) continue;
    // Housing is counted by its exact type, anything else by role. A race's housing whose role is
    // not "farm" is left out of the count for that role, because it already counts against the
    // farm cap and would otherwise use up places in two caps.
    if (housing ? d->id == def.id : d->role == def.role && !(raceHousing && d->id == raceHousing->id && d->role != "farm"))
      ++n;
  }
  return n;
}

// Works out how many workers to ask for now. With 2 town halls, 25 maxWorkers and an economy trait
// of 0.5, the factor is 1.4 and the limit 25 * 0.8 * 1.4 = 28; a resource cap of 22 lowers it to
// 22. With 15 workers and 1 queued, 6 are missing, of which no more are asked for than the queue
// limit leaves room for.
int workersToQueue(const WorkerTrainingInput& in) {
  if (in.queued >= MAX_QUEUED_WORKERS) return 0;
  const double factor = 1 + 0.4 * (std::max(1, in.townHalls) - 1);
  int limit;
  if (in.combatLimit) {
    limit = COMBAT_WORKER_LIMIT;
  } else {
    limit =
        std::min(in.resourceCap, static_cast<int>(sim::detRound(in.maxWorkers * (0.5 + 0.6 * in.economy) * factor)));
  }
  // Workers may take up at most 40 percent of the maximum population, so a cap of 100 allows 40,
  // though never fewer than 3.
  limit = std::min(limit, std::max(3, static_cast<int>(std::floor(0.4 * in.maxPopulation))));
  // More than two idle workers show that there is no work for more, but a player with fewer than 3
  // workers goes on training all the same.
  if (in.idle > 2 && in.workers >= 3) return 0;
  const int count = in.workers + in.queued;
  // A second ceiling that leaves out the trait. It matters for an economy trait above about 0.83,
  // where 0.5 + 0.6 * economy passes 1 and the limit above would exceed maxWorkers times the
  // factor.
  if (count >= static_cast<int>(sim::detRound(in.maxWorkers * factor))) return 0;
  return std::max(0, std::min(MAX_QUEUED_WORKERS - in.queued, limit - count));
}

// Estimates which part of the workforce should mine gold from what was spent since the oldest
// sample. Nothing comes back when the history is empty or too short, or when neither resource is
// needed, and the caller then uses its default share.
std::optional<double> goldShareFromHistory(const std::deque<SpendSample>& history, const SpendSample& now,
                                           const sim::ResourceCost& pending) {
  if (history.empty()) return std::nullopt;
  const SpendSample& old = history.front();
  const double ticks = static_cast<double>(now.tick - old.tick);
  if (ticks < static_cast<double>(SPEND_HISTORY_MIN_SPAN.value)) return std::nullopt;
  // Spending is what was gathered less what the stock grew by. If 600 gold came in and the stock
  // rose by 100 over 1000 ticks, 500 was spent, a rate of 0.5 per tick.
  const double goldRate = ((now.goldGathered - old.goldGathered) - (now.goldStock - old.goldStock)) / ticks;
  const double lumberRate = ((now.lumberGathered - old.lumberGathered) - (now.lumberStock - old.lumberStock)) / ticks;
  // The wanted stock covers 1800 ticks of spending plus the pending costs, with a floor, and any
  // gap is to be closed in 900 ticks. At a rate of 0.5 and nothing pending, 900 gold is wanted; a
  // stock of 450 makes the need 0.5 + 450 / 900 = 1.0. If lumber needs 0.25, the share is 1 / 1.25
  // = 0.8 before the clamp.
  const double wantedGold = std::max(250.0, 1800 * goldRate + pending.gold);
  const double wantedLumber = std::max(300.0, 1800 * lumberRate + pending.lumber);
  const double needGold = std::max(0.0, goldRate + (wantedGold - now.goldStock) / 900);
  const double needLumber = std::max(0.0, lumberRate + (wantedLumber - now.lumberStock) / 900);
  // With more than enough of both there is nothing to divide by, and returning here avoids 0 / 0.
  if (needGold + needLumber <= 0) return std::nullopt;
  return std::clamp(needGold / (needGold + needLumber), GOLD_SHARE_MIN, GOLD_SHARE_MAX);
}

// ------------------------------------------------------------------ helpers

bool AIEconomyManager::affordable(const rules::Cost& cost, bool keepReserve) const {
  const sim::Player* p = me();
  if (!p) return false;
  sim::ResourceCost c = toResources(cost);
  // The reserve is in gold alone, so lumber, stone and oil may be spent down to nothing even when
  // it is kept.
  if (keepReserve) c.gold += reserve();
  return p->canAfford(c);
}

// Treats the held amounts as part of the price, so a purchase passes only if they would still be
// there afterwards. Fractions are rounded up, so 100.5 held counts as 101 and the check errs on
// the strict side.
bool AIEconomyManager::affordableBesideHeld(const rules::Cost& cost, bool keepReserve) const {
  rules::Cost c = cost;
  c.gold += static_cast<int>(std::ceil(held_.gold));
  c.lumber += static_cast<int>(std::ceil(held_.lumber));
  c.stone += static_cast<int>(std::ceil(held_.stone));
  c.oil += static_cast<int>(std::ceil(held_.oil));
  return affordable(c, keepReserve);
}

// Lists the player's living halls of any tier, foundations included, in the order of the world's
// list. Callers take the first one as the main base, so a change in this order would move the base
// that most buildings are placed around.
std::vector<const Entity*> AIEconomyManager::townHalls() const {
  std::vector<const Entity*> out;
  const sim::Player* p = me();
  if (!p) return out;
  const std::vector<std::string> chain = townHallChain(p->race);
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && e->has<sim::Position>() &&
        std::find(chain.begin(), chain.end(), ai::buildingTypeOf(*e)) != chain.end())
      out.push_back(e);
  return out;
}

bool AIEconomyManager::hasBuildingOf(std::string_view id) const {
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && ai::buildingTypeOf(*e) == id) return true;
  return false;
}

bool AIEconomyManager::requirementsComplete(const std::vector<std::string>& required) const {
  std::vector<std::string_view> complete;
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isCompleteBuilding(*e) && isAliveEntity(*e))
      complete.push_back(ai::buildingTypeOf(*e));
  return rules::requirementsMet(required, complete);
}

// True while a type that placeBuilding saw refused is still within its rest. This is kept apart
// from the error tracker's cooldown, which is set when the search for a site fails.
bool AIEconomyManager::resting(std::string_view type) const {
  for (const auto& [t, at] : refusedAt_)
    if (t == type) return thinks_ - at < aiEconomyRules().refusedBuildRest;
  return false;
}

// Chooses the finder that suits the building and returns the place it found. The tests run from
// special to general: the coastal, quarry and grove flags come before the roles, and whatever is
// left goes to the general search. A type on cooldown or resting returns nothing at once, without
// being marked as failed again.
std::optional<sim::GridPoint> AIEconomyManager::siteFor(const rules::BuildingDef& def, sim::GridPoint origin,
                                                        bool twoWalkableSides) {
  if (errors_.isBuildOnCooldown(def.id, thinks_) || resting(def.id)) return std::nullopt;
  const sim::TileMap& map = *ctx_.tileMap;
  const sim::NavGrid& nav = *ctx_.nav;
  const int w = std::max(1, def.width), h = std::max(1, def.height);
  const SiteRule rule = makeSiteRule(ctx_, playerId_, def);
  const ReachableTiles reach = reachable_.forOrigin(map, origin.x, origin.y);
  // The seed comes from the building count and the map size and not from a random draw, so the
  // same state always gives the same search. With 10 buildings on a 128 by 128 map it is 130 + 384
  // + 128 = 642, and every further building shifts it by 13.
  const int seed = 13 * countBuildings(ctx_, playerId_) + 3 * map.width() + map.height();
  std::optional<sim::GridPoint> at;
  if (def.isCoastalBuilding) {
    at = findDockLocation(map, origin, w, h, std::nullopt, nav, {}, enemyDirection_, rule);
  } else if (def.isQuarry) {
    at = findQuarryLocation(nav, map, w, h, origin, reach, rule);
  } else if (def.isLumberGrove) {
    at = findLumberGroveLocation(nav, map, w, h, origin, reach, rule);
  } else if (def.role == "lumber_mill") {
    at = findLumberMillLocation(nav, map, origin, w, h, 20, seed, rule, &reach);
  } else if (def.role == "workshop") {
    at = findWorkshopLocation(nav, map, origin, w, h, 20, enemyDirection_, nullptr, seed, rule, &reach);
  } else if (def.role == "farm") {
    at = findFarmLocation(ctx_, nav, map, origin, w, h, playerId_, &reach, getGatePositions(), rule);
  } else {
    SiteSearch s;
    s.reachable = &reach;
    s.minRadius = computeMinBuildRadius(ctx_, playerId_, origin);
    s.avoidRect = AvoidRect{origin.x, origin.y, 4, 4, 4};
    s.spiralSeed = seed;
    // Tiles planned for roads are passed as reserved, so that ordinary buildings do not end up on
    // a road not yet built.
    s.reserved = &roadTiles_;
    s.rule = rule;
    s.twoWalkableSides = twoWalkableSides;
    at = findBuildLocationSmart(nav, map, origin, w, h, s);
  }
  // Only a search that really ran and found nothing starts the cooldown. It spares the thinks that
  // follow from repeating a costly search with the same result.
  if (!at) errors_.markBuildFailed(def.id, thinks_);
  return at;
}

// Pays for a building and sends the order, returning whether it stood. A missing site is simply a
// false, so callers can pass in a finder's result unchecked. The price is not checked here:
// callers have to ask affordable or affordableBesideHeld first.
bool AIEconomyManager::placeBuilding(const rules::BuildingDef& def, std::optional<sim::GridPoint> at) {
  sim::Player* p = ctx_.player(playerId_);
  if (!at || !p) return false;
  // Without a worker free to raise it the order would only come back refused.
  bool builder = false;
  for (const Entity* w : ctx_.world->cached<sim::Builder>())
    if (isFreeWorker(*w)) {
      builder = true;
      break;
    }
  if (!builder) return false;
  // The stock is noted before paying, because a full refund during the emit is the only sign of
  // refusal this function gets. It relies on the order being handled before emit returns.
  const sim::ResourceCost before = p->resources;
  p->spend(toResources(def.cost));
  ctx_.world->context().eventBus().emit(
      "ai-command-build", {{"buildingTypeId", def.id}, {"gridX", at->x}, {"gridY", at->y}, {"playerId", playerId_}});
  // A build the adapter refused came back in full: the type rests a little, so a missing builder
  // or a taken site is not paid for and refused again every think (a site the finders cannot
  // find rests far longer, through the error tracker).
  if (p->resources == before) {
    bool found = false;
    for (auto& [t, at] : refusedAt_)
      if (t == def.id) {
        at = thinks_;
        found = true;
      }
    if (!found) refusedAt_.emplace_back(def.id, thinks_);
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ workers

int AIEconomyManager::resourceCap() const {
  // Estimates how many gatherers the land around the town halls can keep busy. Each mine within 25
  // tiles adds its cap, and every 5 tree tiles and every 5 stone tiles add one, rounded up. One
  // mine with a cap of 6, 12 trees and 6 stone tiles give 6 + 3 + 2 = 11. The result is never
  // below 3, even without a town hall.
  const sim::TileMap& map = *ctx_.tileMap;
  const std::vector<const Entity*> halls = townHalls();
  if (halls.empty()) return 3;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(map.tileCount()), 0);
  int gold = 0, trees = 0, stone = 0;
  for (const Entity* hall : halls) {
    const sim::GridPoint c = positionOf(*hall);
    for (int y = std::max(0, c.y - 25); y <= std::min(map.height() - 1, c.y + 25); ++y)
      for (int x = std::max(0, c.x - 25); x <= std::min(map.width() - 1, c.x + 25); ++x) {
        const int i = map.index(x, y);
        // Halls that stand close together look at overlapping squares, so each tile is marked once
        // counted and does not raise the cap twice.
        if (seen[static_cast<std::size_t>(i)]) continue;
        seen[static_cast<std::size_t>(i)] = 1;
        const sim::Terrain t = map.tileAt(i);
        gold += t == sim::Terrain::GOLD;
        trees += t == sim::Terrain::TREES;
        stone += t == sim::Terrain::STONE;
      }
  }
  int cap = 0;
  bool anyMine = false;
  for (const Mine& m : mines()) {
    bool near = false;
    for (const Entity* hall : halls) near = near || distance(positionOf(*hall), {m.x, m.y}) <= 25;
    if (!near) continue;
    anyMine = true;
    cap += m.cap;
  }
  // Gold tiles may lie in reach while no mine centre does. They then count as 2 workers for every
  // 3 tiles, rounded up, so 7 tiles give 6.
  if (!anyMine && gold > 0) cap = 2 * ((gold + 2) / 3);
  cap += (trees + 4) / 5 + (stone + 4) / 5;
  return std::max(3, cap);
}

// Gathers the counts that workersToQueue needs, asks it for a number and spreads the requests over
// the finished town halls. Returns how many were really queued, which can be fewer than wanted.
int AIEconomyManager::trainWorkers(const EconomyStance& stance) {
  const sim::Player* p = me();
  const std::string worker(rules::getRaceUnit(p->race, "worker"));
  if (worker.empty()) return 0;
  WorkerTrainingInput in;
  in.townHalls = 0;
  std::vector<Entity*> producers;
  const std::vector<std::string> chain = townHallChain(p->race);
  for (Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    const bool hall = std::find(chain.begin(), chain.end(), ai::buildingTypeOf(*e)) != chain.end();
    if (hall) ++in.townHalls;
    // Workers are counted in the queue of every building the player owns, even those that are not
    // halls, so that none on its way is overlooked and ordered again.
    if (const auto* q = e->get<sim::ProductionQueue>())
      for (const sim::QueuedProduction& item : q->queue)
        if (sim::isUnitItem(item) && item.unitType == worker) ++in.queued;
    if (hall && isCompleteBuilding(*e) && e->has<sim::ProductionQueue>()) producers.push_back(e);
  }
  in.townHalls = std::max(1, in.townHalls);
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || !e->has<sim::UnitType>() || e->has<sim::Naval>()) continue;
    ++in.workers;
    const auto* b = e->get<sim::Builder>();
    // A worker can be idle as a gatherer while it builds or repairs; it has work and does not
    // count as idle.
    if (e->get<sim::Gatherer>()->state == "idle" && !(b && (b->currentBuildTarget || b->repairTarget))) ++in.idle;
  }
  in.resourceCap = resourceCap();
  in.maxPopulation = rules::getMaxPopulation(mapSizeForWidth(ctx_.tileMap->width()));
  in.maxWorkers = config_.maxWorkers;
  in.economy = traits_.economy;
  in.combatLimit = stance.combat && !config_.economyDuringCombat;
  int wanted = workersToQueue(in);
  // A worker that cannot be paid is not asked for (a refused request is still heard as activity).
  const rules::UnitDef* workerDef = rules::getUnitDef(worker);
  // The price of one worker is checked here, not that of all those wanted. If the money runs out
  // later, the queue check in the loop below notices it.
  if (!workerDef ||
      !p->canAfford({static_cast<double>(workerDef->cost.gold), static_cast<double>(workerDef->cost.lumber),
                     static_cast<double>(workerDef->cost.stone), static_cast<double>(workerDef->cost.oil)}))
    wanted = 0;
  int queued = 0;
  for (Entity* hall : producers) {
    while (queued < wanted) {
      const auto* q = hall->get<sim::ProductionQueue>();
      const std::size_t before = q->queue.size();
      ctx_.world->context().eventBus().emit(
          "request-train", {{"buildingEntityId", hall->id()}, {"unitTypeId", worker}, {"playerId", playerId_}});
      // A refused request leaves the queue as long as it was. Breaking off then moves on to the
      // next hall; without it, the loop would go on asking the same hall forever.
      if (hall->get<sim::ProductionQueue>()->queue.size() <= before) break;
      ++queued;
    }
    if (queued >= wanted) break;
  }
  return queued;
}

// Takes a sample of stock and income at a fixed interval and derives a new gold share from the
// samples. Costs known to be coming are added to the demand: the pending ones, the held ones and,
// when housing is nearly full, a farm.
void AIEconomyManager::refreshGoldShare() {
  const AITicks interval = config_.thinkTicks();
  if (!thinks_.isMultipleOf(thinksFor(SPEND_SAMPLE_INTERVAL, interval))) return;
  const sim::Player* p = me();
  // The tick is worked out from the think counter and not read from the match. That is enough
  // because goldShareFromHistory uses only differences between samples.
  SpendSample now{thinks_.value * std::max<std::int64_t>(1, interval.value), p->totalGathered.gold, p->resources.gold,
                  p->totalGathered.lumber, p->resources.lumber};
  sim::ResourceCost pending = pendingDemand_;
  pending.gold += held_.gold;
  pending.lumber += held_.lumber;
  const int pop = p->population + sim::pendingPopulation(ctx_, playerId_);
  if (pop >= p->maxPopulation - FARM_POPULATION_MARGIN)
    if (const rules::BuildingDef* farm = rules::getBuildingDef(p->race + "_farm")) {
      pending.gold += farm->cost.gold;
      pending.lumber += farm->cost.lumber;
    }
  if (!canGatherTrees(p->race)) {
    // For a race that cannot gather trees the share stays fixed, since there is no split to steer.
    goldShare_ = DEFAULT_GOLD_SHARE;
  } else {
    const double share = goldShareFromHistory(spendHistory_, now, pending).value_or(DEFAULT_GOLD_SHARE);
    // Small changes are ignored, so workers are not moved about for noise. The 1e-9 lets a change
    // of exactly one step through when rounding has left it a hair short.
    if (std::abs(share - goldShare_) >= GOLD_SHARE_STEP - 1e-9) goldShare_ = share;
  }
  // The sample is stored after the share has been worked out, so the comparison runs from an older
  // sample to this one. Stored before, the first sample would be compared with itself over a span
  // of zero.
  spendHistory_.push_back(now);
  while (spendHistory_.size() > SPEND_HISTORY_SAMPLES) spendHistory_.pop_front();
}

// Gives each damaged building that nobody is repairing one idle worker. Gathering workers are not
// called away, so with no idle worker the damage waits for a later think.
void AIEconomyManager::repairBuildings() {
  std::vector<Entity*> damaged;
  for (Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e)) continue;
    const auto* h = e->get<sim::Health>();
    // Buildings at 0 health are passed over as lost, and undamaged ones need nothing.
    if (!h || h->current <= 0 || h->current >= h->max) continue;
    bool taken = false;
    for (const Entity* w : ctx_.world->cached<sim::Builder>())
      if (ownerOf(*w) == playerId_ && w->get<sim::Builder>()->repairTarget == e->id()) taken = true;
    if (!taken) damaged.push_back(e);
  }
  if (damaged.empty()) return;
  std::size_t next = 0;
  for (Entity* w : ctx_.world->cached<sim::Gatherer>()) {
    if (next >= damaged.size()) break;
    if (!isFreeWorker(*w) || w->get<sim::Gatherer>()->state != "idle") continue;
    auto* b = w->get<sim::Builder>();
    if (!b) continue;
    b->repairTarget = damaged[next++]->id();
    // Starts the repair cost from zero, so no remainder from an earlier repair carries over to
    // this building.
    b->repairCostAccum = sim::ResourceCost{};
  }
}

// Finds foundations that no worker is building and sends the nearest free one, taking it off
// gathering if need be. This picks up foundations whose builder died or was called away. Water
// buildings are left out.
void AIEconomyManager::sendBuildersToFoundations() {
  for (Entity* f : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*f) != playerId_ || isCompleteBuilding(*f) || !isAliveEntity(*f) || !f->has<sim::Position>()) continue;
    const rules::BuildingDef* def = defOf(*f);
    if (!def || def->isWaterBuilding) continue;
    bool served = false;
    for (const Entity* w : ctx_.world->cached<sim::Builder>())
      if (ownerOf(*w) == playerId_ && isAliveEntity(*w) && w->get<sim::Builder>()->currentBuildTarget == f->id())
        served = true;
    if (served) continue;
    // The nearest free worker within reach (lowest id on ties).
    const sim::GridPoint at = positionOf(*f);
    Entity* best = nullptr;
    // The comparison below is strict, so the added half tile keeps a worker exactly at the limit
    // within reach. With a reach of 10, a worker 10.4 tiles away may go and one at 10.5 may not.
    double bestD = aiEconomyRules().foundationBuilderReach + 0.5;
    for (Entity* w : ctx_.world->cached<sim::Gatherer>()) {
      // Passes over a worker recorded as having given up on this very foundation, so that another
      // one gets to try.
      if (!isFreeWorker(*w) || !w->has<sim::Builder>() || gaveUpOn(f->id(), w->id())) continue;
      const double d = distance(positionOf(*w), at);
      if (d < bestD) {
        bestD = d;
        best = w;
      }
    }
    if (!best) continue;
    sim::stopGathering(ctx_, *best);
    auto* b = best->get<sim::Builder>();
    b->repairTarget.reset();
    // Setting the target at once makes isFreeWorker refuse this worker for the next foundation in
    // the same pass, so no worker is sent to two.
    b->currentBuildTarget = f->id();
    sim::moveEntityTo(ctx_, *best, at.x, at.y);
  }
}

// ------------------------------------------------------------------ farms

bool AIEconomyManager::buildFarmIfNeeded() {
  const sim::Player* p = me();
  const rules::BuildingDef* farm = housingBuildingFor(p->race);
  if (!farm) return false;
  // Units still in the queues count as well, so a farm is started before they need the room. If
  // the margin were 4 and the limit 40, one would be wanted from 36 on.
  const int pop = p->population + sim::pendingPopulation(ctx_, playerId_);
  if (p->maxPopulation <= 0 || pop < p->maxPopulation - FARM_POPULATION_MARGIN) return false;
  const std::vector<const Entity*> halls = townHalls();
  if (halls.empty()) return false;
  const ReachableTiles reach =
      reachable_.forOrigin(*ctx_.tileMap, positionOf(*halls.front()).x, positionOf(*halls.front()).y);
  int farms = 0;
  bool building = false;
  std::vector<std::pair<sim::GridPoint, bool>> farmSpots;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || ai::buildingTypeOf(*e) != farm->id) continue;
    ++farms;
    building = building || !isCompleteBuilding(*e);
    farmSpots.push_back({positionOf(*e), true});
  }
  if (farms >= getAIBuildingCapFor(ctx_, playerId_, *farm, &reach)) return false;
  // While one farm is going up, a second is started only if the population has already reached the
  // limit. Near the limit, the one under way is enough.
  if (building && pop < p->maxPopulation) return false;
  if (!affordable(farm->cost, true)) return false;
  // The town hall with the fewest farms within 15 tiles (the main one counts one extra).
  const Entity* target = halls.front();
  int fewest = 1 << 30;
  for (std::size_t i = 0; i < halls.size(); ++i) {
    int n = i == 0 ? 1 : 0;
    for (const auto& [at, _] : farmSpots) n += distance(at, positionOf(*halls[i])) <= FARM_HALL_REACH;
    // The extra one given to the main hall lets an expansion win when both have the same number: 2
    // farms at each make 3 against 2. With an equal score the earlier hall stays.
    if (n < fewest) {
      fewest = n;
      target = halls[i];
    }
  }
  return placeBuilding(*farm, siteFor(*farm, positionOf(*target)));
}

// Only ratmen have a building here, the corruption node. One is raised at a time: an unfinished
// node ends the step, and the cap for its role limits the total.
bool AIEconomyManager::buildFactionBuildings() {
  const sim::Player* p = me();
  if (p->race != "ratmen") return false;
  const rules::BuildingDef* node = rules::getBuildingDef("ratmen_corruption_node");
  const std::vector<const Entity*> halls = townHalls();
  if (!node || halls.empty()) return false;
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && ai::buildingTypeOf(*e) == node->id && !isCompleteBuilding(*e))
      return false;
  if (countOwnedOfRole(ctx_, playerId_, node->role) >= getAIBuildingCap(ctx_, playerId_, node->role)) return false;
  if (!requirementsComplete(node->requiredBuildings) || !affordable(node->cost, true)) return false;
  return placeBuilding(*node, siteFor(*node, positionOf(*halls.front())));
}

// ------------------------------------------------------------------ tech, research, upgrades

bool AIEconomyManager::buildTechBuildings() {
  // Goes through the list in order of priority and orders at most one building per think.
  // Something that cannot be paid for is passed over and not waited for, so a cheaper building
  // further down may come first. One of each type is enough, as hasBuildingOf skips those already
  // standing or under way.
  const sim::Player* p = me();
  const std::vector<const Entity*> halls = townHalls();
  if (halls.empty()) return false;
  std::vector<std::string> list{p->race + "_lumber_mill", p->race + "_blacksmith", p->race + "_quarry"};
  if (config_.trainsTier2)
    for (const char* k : {"_stable", "_workshop", "_marketplace"}) list.push_back(p->race + k);
  if (config_.trainsTier3)
    for (const char* slot : {"skyForge", "magicBuilding"})
      if (const std::string_view id = rules::getRaceBuilding(p->race, slot); !id.empty()) list.emplace_back(id);
  // The race's hero building, without which a player that trains heroes never has one.
  if (config_.trainsHeroes)
    if (const std::string_view id = rules::getRaceBuilding(p->race, "heroBuilding"); !id.empty()) list.emplace_back(id);
  for (const std::string& id : list) {
    const rules::BuildingDef* def = rules::getBuildingDef(id);
    if (!def || def->campaignOnly || def->navalBuildOnly) continue;
    if (errors_.isBuildOnCooldown(id, thinks_) || hasBuildingOf(id)) continue;
    if (countOwnedOfRole(ctx_, playerId_, def->role) >= getAIBuildingCap(ctx_, playerId_, def->role)) continue;
    if (!requirementsComplete(def->requiredBuildings)) continue;
    // The gold reserve is held back except for a dock or boat foundry, which may be bought out of
    // it.
    if (!affordableBesideHeld(def->cost, !isNavalOnlyDock(*def))) continue;
    if (placeBuilding(*def, siteFor(*def, positionOf(*halls.front())))) return true;
  }
  return false;
}

bool AIEconomyManager::surplusBuildMissingTechBuildings() { return buildTechBuildings(); }

// Raises banks one at a time, each having to be finished before the next. The number allowed grows
// with the town halls, while the cap of the role still applies on top.
bool AIEconomyManager::buildIncomeBuildings() {
  if (!config_.trainsTier2) return false;
  const sim::Player* p = me();
  const std::string_view id = rules::getRaceBuilding(p->race, "bank");
  const rules::BuildingDef* def = id.empty() ? nullptr : rules::getBuildingDef(id);
  const std::vector<const Entity*> halls = townHalls();
  if (!def || def->campaignOnly || halls.empty()) return false;
  int owned = 0;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || ai::buildingTypeOf(*e) != def->id) continue;
    if (!isCompleteBuilding(*e)) return false;
    ++owned;
  }
  if (owned >= aiEconomyRules().incomeBuildingsPerTownHall * static_cast<int>(halls.size())) return false;
  if (countOwnedOfRole(ctx_, playerId_, def->role) >= getAIBuildingCap(ctx_, playerId_, def->role)) return false;
  if (!requirementsComplete(def->requiredBuildings) || !affordableBesideHeld(def->cost, true)) return false;
  return placeBuilding(*def, siteFor(*def, positionOf(*halls.front())));
}

// Keeps lumber coming for a race that cannot send workers to trees. Another grove is raised when
// the lumber left in the standing ones falls below groveReserveLow, or when gold piles up while
// lumber is short. A grove still under construction ends the step, so two are not ordered for the
// same shortage.
bool AIEconomyManager::buildLumberGroveIfShort() {
  const sim::Player* p = me();
  if (!p || canGatherTrees(p->race)) return false;
  const AIEconomyRules& r = aiEconomyRules();
  const rules::BuildingDef* def = nullptr;
  for (const rules::BuildingDef* d : rules::getBuildingsByRace(p->race))
    if (d->isLumberGrove && !d->campaignOnly) {
      def = d;
      break;
    }
  const std::vector<const Entity*> halls = townHalls();
  if (!def || halls.empty()) return false;
  // A grove harvests only the trees it covers: once they are gone it earns nothing, so only groves
  // with lumber left count, and the next one goes up while the last still pays for it.
  int live = 0, owned = 0;
  double toCome = 0;
  for (const Entity* e : ctx_.world->cached<sim::LumberGrove>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    if (!isCompleteBuilding(*e)) return false;
    ++owned;
    const double left = e->get<sim::LumberGrove>()->lumberReserve;
    if (left > 0) ++live, toCome += left;
  }
  // The first grove is the opening's.
  if (owned == 0 || live >= getAIBuildingCap(ctx_, playerId_, def->role)) return false;
  const bool runningDry = toCome < r.groveReserveLow;
  const bool goldPilesUp = p->resources.lumber < r.groveLumberBelow && p->resources.gold >= r.groveGoldAtLeast;
  if (!runningDry && !goldPilesUp) return false;
  // The gold reserve may be spent here, unlike in the tech and income steps.
  if (!requirementsComplete(def->requiredBuildings) || !affordable(def->cost, false)) return false;
  return placeBuilding(*def, siteFor(*def, positionOf(*halls.front())));
}

namespace {

// The number after the last underscore of a research id (1 when there is none).
int researchTier(std::string_view id) {
  const std::size_t u = id.rfind('_');
  if (u == std::string_view::npos || u + 1 >= id.size()) return 1;
  int n = 0;
  for (std::size_t i = u + 1; i < id.size(); ++i) {
    // A suffix that is not a pure number is part of the name, so such research counts as tier 1;
    // "x_attack_2" gives 2.
    if (id[i] < '0' || id[i] > '9') return 1;
    n = n * 10 + (id[i] - '0');
  }
  return n;
}

}  // namespace

bool AIEconomyManager::trainsWorkersNow(const Entity& building) const {
  const sim::Player* p = me();
  const auto* q = building.get<sim::ProductionQueue>();
  if (!p || !q) return false;
  const std::string_view worker = rules::getRaceUnit(p->race, "worker");
  for (const sim::QueuedProduction& item : q->queue)
    if (sim::isUnitItem(item) && item.unitType == worker) return true;
  return false;
}

// The regular path, limited to every RESEARCH_INTERVAL thinks. surplusResearch does the same work
// without that wait.
bool AIEconomyManager::research() {
  if (!thinks_.isMultipleOf(RESEARCH_INTERVAL)) return false;
  return surplusResearch();
}

// Asks for the first candidate in the order of priority that can be paid for, and for one per
// call. A true result means that the request was sent, not that it was accepted.
bool AIEconomyManager::surplusResearch() {
  for (const ResearchCandidate& c : researchCandidates()) {
    if (!affordableBesideHeld(c.upgrade->cost, true)) continue;
    ctx_.world->context().eventBus().emit(
        "request-research", {{"upgradeId", c.upgrade->id}, {"buildingEntityId", c.building}, {"playerId", playerId_}});
    return true;
  }
  return false;
}

// Lists the research that could start now, each with a building to do it in. The order runs level
// by level, so attack, armour and both ranged lines reach level 1 before any goes on to level 2.
// The rest of the race's research follows in table order. Price is left to the caller.
std::vector<AIEconomyManager::ResearchCandidate> AIEconomyManager::researchCandidates() const {
  const sim::Player* p = me();
  std::vector<ResearchCandidate> out;
  std::vector<std::string> order;
  for (int level = 1; level <= 3; ++level)
    for (const char* line : {"_attack_", "_armor_", "_ranged_attack_", "_ranged_armor_"})
      order.push_back(p->race + line + std::to_string(level));
  for (const rules::UpgradeDef* u : rules::getUpgradesByRace(p->race))
    if (u->race == p->race && std::find(order.begin(), order.end(), u->id) == order.end()) order.push_back(u->id);
  // What is researched now is not asked for twice.
  std::vector<std::string> queued;
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>())
    if (ownerOf(*e) == playerId_)
      for (const sim::QueuedProduction& item : e->get<sim::ProductionQueue>()->queue)
        if (item.upgradeId) queued.push_back(*item.upgradeId);
  for (const std::string& id : order) {
    const rules::UpgradeDef* u = rules::getUpgradeDef(id);
    if (!u || p->hasUpgrade(id) || std::find(queued.begin(), queued.end(), id) != queued.end()) continue;
    if (researchTier(id) > config_.maxResearchTier) continue;
    bool met = true;
    // A requirement may name an upgrade or a building: it is met by an upgrade the player has or
    // by a finished building of that kind.
    for (const std::string& req : u->requiredIds)
      if (!p->hasUpgrade(req) && !requirementsComplete({req})) met = false;
    if (!met) continue;
    for (const Entity* e : ctx_.world->cached<sim::Building>()) {
      if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || !isAliveEntity(*e)) continue;
      // A building with workers in its queue is passed over, so that research does not queue up
      // among them. Another suitable building can still take it.
      if (trainsWorkersNow(*e)) continue;
      const rules::BuildingDef* def = defOf(*e);
      if (!def || (def->id != u->researchedAt &&
                   std::find(def->researches.begin(), def->researches.end(), id) == def->researches.end()))
        continue;
      out.push_back({u, e->id()});
      break;
    }
  }
  return out;
}

// Upgrades the town hall of the highest tier that is not already upgrading. A busy hall drops out
// of the choice, so a second hall may be picked while the first is still at work. When the chosen
// hall has reached maxTownHallTier nothing happens, and only its first upgrade option is
// considered.
bool AIEconomyManager::upgradeTownHallIfReady() {
  if (!config_.upgradesTownHall) return false;
  const Entity* best = nullptr;
  int bestTier = 0;
  for (const Entity* hall : townHalls()) {
    const rules::BuildingDef* def = defOf(*hall);
    if (!def || !isCompleteBuilding(*hall) || def->upgradesTo.empty()) continue;
    bool busy = false;
    if (const auto* q = hall->get<sim::ProductionQueue>())
      for (const sim::QueuedProduction& item : q->queue) busy = busy || item.targetBuildingId.has_value();
    const int tier = def->tier.value_or(1);
    if (!busy && tier > bestTier) {
      bestTier = tier;
      best = hall;
    }
  }
  if (!best || bestTier >= config_.maxTownHallTier) return false;
  const rules::BuildingDef* target = rules::getBuildingDef(defOf(*best)->upgradesTo.front());
  if (!target || !requirementsComplete(target->requiredBuildings) || !affordableBesideHeld(target->cost, true))
    return false;
  ctx_.world->context().eventBus().emit(
      "request-building-upgrade",
      {{"buildingEntityId", best->id()}, {"targetBuildingId", target->id}, {"playerId", playerId_}});
  return true;
}

// Starts at most one tower upgrade per call. An option whose required buildings are missing is
// passed over for the next, but one that only lacks money ends the pass, so the stock is not spent
// on a cheaper tower further on.
bool AIEconomyManager::upgradeTowersIfReady() {
  if (!config_.upgradesTowers) return false;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || !isAliveEntity(*e)) continue;
    const rules::BuildingDef* def = defOf(*e);
    if (!def || def->role != "tower" || def->upgradesTo.empty()) continue;
    bool busy = false;
    if (const auto* q = e->get<sim::ProductionQueue>())
      for (const sim::QueuedProduction& item : q->queue) busy = busy || item.targetBuildingId.has_value();
    if (busy) continue;
    for (const std::string& to : def->upgradesTo) {
      const rules::BuildingDef* target = rules::getBuildingDef(to);
      if (!target || !requirementsComplete(target->requiredBuildings)) continue;
      if (!affordableBesideHeld(target->cost, true)) return false;  // the first unaffordable one ends the pass
      ctx_.world->context().eventBus().emit(
          "request-building-upgrade",
          {{"buildingEntityId", e->id()}, {"targetBuildingId", to}, {"playerId", playerId_}});
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------------ towers, fortress, walls

bool AIEconomyManager::buildTowerIfNeeded() {
  // Tries the places for a tower in a fixed order: beside the gates, at the bridges, at a
  // strategic site, and last toward the enemy. The first kind that offers a place settles the
  // call, even if the order is then refused.
  if (!config_.buildsTowers) return false;
  const sim::Player* p = me();
  const rules::BuildingDef* tower = rules::getBuildingDef(p->race + "_tower");
  const std::vector<const Entity*> halls = townHalls();
  if (!tower || halls.empty()) return false;
  const int towers = countOwnedOfRole(ctx_, playerId_, "tower");
  // The number wanted grows with defensiveness: 4 maxTowers and a trait of 0.75 give 5, and
  // turtling doubles that to 10. The cap of the role still limits it.
  const int wanted =
      static_cast<int>(sim::detRound(config_.maxTowers * (0.5 + traits_.defensiveness))) * (turtle_ ? 2 : 1);
  if (towers >= wanted || towers >= getAIBuildingCap(ctx_, playerId_, "tower")) return false;
  if (!requirementsComplete(tower->requiredBuildings) || !affordableBesideHeld(tower->cost, true)) return false;
  const SiteRule rule = makeSiteRule(ctx_, playerId_, *tower);
  for (const sim::GridPoint& spot : getGatehouseTowerPositions())
    if (rule(spot.x, spot.y)) return placeBuilding(*tower, spot);
  const sim::GridPoint hall = positionOf(*halls.front());
  if (config_.buildsBridgeTowers)
    for (const sim::GridPoint& bridge : bridges_) {
      bool guarded = false;
      for (const Entity* e : ctx_.world->cached<sim::Building>()) {
        const rules::BuildingDef* d = defOf(*e);
        if (ownerOf(*e) == playerId_ && d && d->role == "tower" && distance(positionOf(*e), bridge) <= 8)
          guarded = true;
      }
      if (guarded) continue;
      const double d = distance(bridge, hall);
      // A bridge on the hall's own position has no direction toward it, and the division below
      // would be by zero.
      if (d <= 0) continue;
      // Aims 4 tiles from the bridge on the side of the town hall. For a bridge at (10, 10) and a
      // hall at (40, 50) the distance is 50, the steps 2.4 and 3.2 round to 2 and 3, and the
      // search starts at (12, 13).
      const sim::GridPoint at{bridge.x + static_cast<int>(sim::detRound(4 * (hall.x - bridge.x) / d)),
                              bridge.y + static_cast<int>(sim::detRound(4 * (hall.y - bridge.y) / d))};
      SiteSearch s;
      s.maxRadius = 3;
      s.minRadius = 0;
      s.skipClearance = true;
      s.rule = rule;
      if (const auto site = findBuildLocationSmart(*ctx_.nav, *ctx_.tileMap, at, 2, 2, s))
        return placeBuilding(*tower, site);
    }
  // The cooldown is asked only from here on. A failed search in the open does not stop towers at
  // gates and bridges, whose places are already known.
  if (errors_.isBuildOnCooldown(tower->id, thinks_) || resting(tower->id)) return false;
  if (const auto site = strategicTowerSite(*tower)) return placeBuilding(*tower, site);
  // Else a spot toward the enemy (or the map centre) from the town hall.
  sim::GridPoint toward =
      enemyDirection_.value_or(sim::GridPoint{ctx_.tileMap->width() / 2, ctx_.tileMap->height() / 2});
  const double d = distance(toward, hall);
  const int reach = aiEconomyRules().strategicTowerDistance;
  sim::GridPoint at = hall;
  // With no distance between the two points the search starts at the hall itself, which avoids
  // dividing by zero.
  if (d > 0)
    at = {hall.x + static_cast<int>(sim::detRound(reach * (toward.x - hall.x) / d)),
          hall.y + static_cast<int>(sim::detRound(reach * (toward.y - hall.y) / d))};
  if (errors_.isBuildOnCooldown(tower->id, thinks_) || resting(tower->id)) return false;
  SiteSearch s;
  s.maxRadius = 8;
  s.minRadius = 0;
  s.spiralSeed = towers;
  s.rule = rule;
  const auto site = findBuildLocationSmart(*ctx_.nav, *ctx_.tileMap, at, tower->width, tower->height, s);
  if (!site) errors_.markBuildFailed(tower->id, thinks_);
  return placeBuilding(*tower, site);
}

bool AIEconomyManager::buildFortressIfReady() {
  const sim::Player* p = me();
  const rules::BuildingDef* fortress = rules::getBuildingDef(p->race + "_fortress");
  const std::vector<const Entity*> halls = townHalls();
  if (!fortress || halls.empty() || fortress->campaignOnly) return false;
  if (countOwnedOfRole(ctx_, playerId_, fortress->role) >= getAIBuildingCap(ctx_, playerId_, fortress->role))
    return false;
  if (!requirementsComplete(fortress->requiredBuildings) || !affordableBesideHeld(fortress->cost, true)) return false;
  return placeBuilding(*fortress, siteFor(*fortress, positionOf(*halls.front())));
}

bool AIEconomyManager::buildWallIfDue() {
  // Places the wall arc one tile at a time, with WALL_INTERVAL thinks between them. The interval
  // and the limit are tested first, so most thinks leave without touching the arc.
  if (config_.maxWalls <= 0 || thinks_ - lastWall_ < WALL_INTERVAL) return false;
  const sim::Player* p = me();
  const rules::BuildingDef* wall = rules::getBuildingDef(p->race + "_wall");
  const std::vector<const Entity*> halls = townHalls();
  if (!wall || halls.empty()) return false;
  // The arc is computed once and then kept. A later change in the enemy's direction or in the
  // traits does not move it, so the tiles already built and those still to come belong to the same
  // line.
  if (!walls_.computed) {
    WallArcInput in;
    in.hall = positionOf(*halls.front());
    in.enemyBase = enemyDirection_;
    in.maxWalls = config_.maxWalls;
    in.defensiveness = traits_.defensiveness;
    in.arcAngleDegrees = config_.wallArcAngle;
    in.maxGates = config_.maxGates;
    in.hard = config_.difficulty == "hard";
    walls_.arc = computeWallArc(*ctx_.tileMap, *ctx_.nav, in);
    walls_.computed = true;
    ctx_.world->context().eventBus().emit("ai-wall-arc-computed",
                                          {{"playerId", playerId_},
                                           {"walls", walls_.arc.walls.size()},
                                           {"gates", walls_.arc.gates.size()},
                                           {"gatehouseTowers", walls_.arc.gatehouseTowers.size()},
                                           {"shells", walls_.arc.shells}});
  }
  if (countOwnedOfRole(ctx_, playerId_, "wall") >= getAIBuildingCap(ctx_, playerId_, "wall")) return false;
  if (!affordableBesideHeld(wall->cost, true)) return false;
  while (walls_.next < walls_.arc.walls.size()) {
    // The position moves on before the tile is tested, so a blocked tile is passed for good and
    // the arc cannot hang on it.
    const sim::GridPoint at = walls_.arc.walls[walls_.next++];
    if (!sim::canPlaceBuildingByType(ctx_, at.x, at.y, 1, 1, wall->id, playerId_)) continue;
    // Set before the order is sent, so a refused tile uses up the interval as well.
    lastWall_ = thinks_;
    ++walls_.built;
    return placeBuilding(*wall, at);
  }
  return false;
}

bool AIEconomyManager::buildRoadIfDue() {
  // Plans roads from the main hall to the gold mines nearby once, then builds them tile by tile at
  // intervals. All the roads share the one limit of maxRoadTiles, so the mines listed first may
  // use it up.
  if (config_.maxRoadTiles <= 0 || thinks_ - lastRoad_ < aiEconomyRules().roadInterval) return false;
  const sim::Player* p = me();
  const rules::BuildingDef* path = rules::getBuildingDef(p->race + "_path");
  const std::vector<const Entity*> halls = townHalls();
  if (!path || halls.empty()) return false;
  const sim::TileMap& map = *ctx_.tileMap;
  if (!roadPlanned_) {
    roadPlanned_ = true;
    const Entity& hall = *halls.front();
    const sim::GridPoint at = positionOf(hall);
    const auto* b = hall.get<sim::Building>();
    const int hw = std::max(1, b->width), hh = std::max(1, b->height);
    for (const sim::GoldMineCenter& c : map.goldMineCenters) {
      if (distance(at, {c.x, c.y}) > aiEconomyRules().roadMineReach) continue;
      // From the hall's side tile nearest the mine, straight toward the mine, stopping short of it.
      const sim::GridPoint from{std::clamp(c.x, at.x - 1, at.x + hw), std::clamp(c.y, at.y - 1, at.y + hh)};
      int x = from.x, y = from.y;
      while (static_cast<int>(roadPlan_.size()) < config_.maxRoadTiles &&
             std::max(std::abs(c.x - x), std::abs(c.y - y)) > 2) {
        // Tiles that cannot be built on are left out and the walk goes on beyond them, so a road
        // may have gaps. The search in the plan keeps a tile shared by two roads from being listed
        // twice.
        if (map.isBuildable(x, y) && ctx_.nav->isWalkable(x, y) &&
            std::find(roadPlan_.begin(), roadPlan_.end(), sim::GridPoint{x, y}) == roadPlan_.end())
          roadPlan_.push_back({x, y});
        // Each axis moves one step toward the mine or stays when level with it, so the road runs
        // diagonally first and then straight.
        x += (c.x > x) - (c.x < x);
        y += (c.y > y) - (c.y < y);
      }
    }
    // The same tiles are kept as map indexes, which siteFor passes to the site search as reserved.
    for (const sim::GridPoint& t : roadPlan_) roadTiles_.push_back(map.index(t.x, t.y));
    std::stable_sort(roadTiles_.begin(), roadTiles_.end());
  }
  if (p->resources.stone < config_.minStoneForRoads || !affordableBesideHeld(path->cost, true)) return false;
  while (nextRoad_ < roadPlan_.size()) {
    const sim::GridPoint at = roadPlan_[nextRoad_++];
    if (!sim::canPlaceBuildingByType(ctx_, at.x, at.y, 1, 1, path->id, playerId_)) continue;
    lastRoad_ = thinks_;
    return placeBuilding(*path, at);
  }
  return false;
}

// ------------------------------------------------------------------ expansion and defence

bool AIEconomyManager::checkExpansion() {
  // Decides whether a new town hall is wanted and places it at the nearest free gold mine that can
  // be reached on foot. Any of three reasons will do: gold that has stopped growing, a mine at
  // home running low, or enough gold and lumber for two halls.
  if (!thinks_.isMultipleOf(EXPANSION_INTERVAL)) return false;
  // Cleared at every due check and set only after the wish, the limits and the price have all
  // passed. It therefore stays false while no expansion is wanted.
  expansionBlockedByWater_ = false;
  const sim::Player* p = me();
  const std::vector<const Entity*> halls = townHalls();
  const rules::BuildingDef* hallDef = rules::getBuildingDef(p->race + "_town_hall");
  const double gold = p->resources.gold;
  // A negative lastGold_ means that there is no earlier reading. The huge growth put in its place
  // keeps the first check from taking gold for stalled.
  const double grew = lastGold_ < 0 ? 1e9 : gold - lastGold_;
  lastGold_ = gold;
  if (halls.empty() || !hallDef) return false;
  const sim::GridPoint main = positionOf(*halls.front());
  // Gold counts as stalled when the stock grew by 20 or less since the last check, but only from
  // 400 up, so a player who is merely poor does not expand for this reason.
  bool wanted = grew <= 20 && gold >= 400;
  for (const sim::GoldMineCenter& c : ctx_.tileMap->goldMineCenters) {
    if (distance(main, {c.x, c.y}) > 20) continue;
    const sim::GoldMineTotal t = ctx_.tileMap->getGoldMineTotal(c.x, c.y);
    // A mine near home with less than 30 percent left is running low: 1200 of 5000 is 24 percent
    // and counts.
    if (t.maxAmount > 0 && t.amount < 0.3 * t.maxAmount) wanted = true;
  }
  if (gold >= 2 * hallDef->cost.gold && p->resources.lumber >= 2 * hallDef->cost.lumber) wanted = true;
  if (!wanted) return false;
  // The main hall is in the count but is no expansion, so a limit of 1 allows 2 halls in all.
  if (static_cast<int>(halls.size()) > config_.maxExpansions) return false;
  if (countOwnedOfRole(ctx_, playerId_, "town_hall") >= getAIBuildingCap(ctx_, playerId_, "town_hall")) return false;
  if (!affordable(hallDef->cost, true) || errors_.isBuildOnCooldown(hallDef->id, thinks_) || resting(hallDef->id))
    return false;
  const ReachableTiles reach = reachable_.forOrigin(*ctx_.tileMap, main.x, main.y);
  std::optional<sim::GridPoint> mine;
  double best = 0;
  for (const sim::GoldMineCenter& c : ctx_.tileMap->goldMineCenters) {
    bool taken = false;
    // The owner is not asked for, so a hall of any player within 20 tiles takes the mine. That
    // also keeps a second own hall from going up at the same one.
    for (const Entity* e : ctx_.world->cached<sim::Building>()) {
      const rules::BuildingDef* d = defOf(*e);
      if (d && d->role == "town_hall" && isAliveEntity(*e) && e->has<sim::Position>() &&
          distance(positionOf(*e), {c.x, c.y}) <= 20)
        taken = true;
    }
    bool reachable = false;
    // Any reachable tile in the 5 by 5 square around the centre is enough, since workers only have
    // to get beside the mine and not onto its middle.
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) reachable = reachable || reach.has(c.x + dx, c.y + dy);
    if (taken || !reachable) continue;
    const double d = distance(main, {c.x, c.y});
    if (!mine || d < best) {
      best = d;
      mine = sim::GridPoint{c.x, c.y};
    }
  }
  // No free mine on this land: a ferry may carry a worker to one elsewhere (ai_naval_economy.h).
  expansionBlockedByWater_ = !mine;
  if (!mine) return false;
  SiteSearch s;
  s.reachable = &reach;
  s.minRadius = computeMinBuildRadius(ctx_, playerId_, *mine);
  s.spiralSeed = 13 * countBuildings(ctx_, playerId_) + 3 * ctx_.tileMap->width() + ctx_.tileMap->height();
  s.rule = makeSiteRule(ctx_, playerId_, *hallDef);
  const auto site = findBuildLocationSmart(*ctx_.nav, *ctx_.tileMap, *mine, hallDef->width, hallDef->height, s);
  if (!site) errors_.markBuildFailed(hallDef->id, thinks_);
  return placeBuilding(*hallDef, site);
}

// Gives each finished expansion a tower of its own, one per call. The loop starts at 1 because the
// first hall is the main base, which buildTowerIfNeeded looks after.
bool AIEconomyManager::defendExpansions() {
  const std::vector<const Entity*> halls = townHalls();
  if (halls.size() < 2 || !config_.buildsTowers) return false;
  const sim::Player* p = me();
  const rules::BuildingDef* tower = rules::getBuildingDef(p->race + "_tower");
  if (!tower || errors_.isBuildOnCooldown(tower->id, thinks_) || resting(tower->id)) return false;
  if (countOwnedOfRole(ctx_, playerId_, "tower") >= getAIBuildingCap(ctx_, playerId_, "tower")) return false;
  if (!requirementsComplete(tower->requiredBuildings) || !affordable(tower->cost, true)) return false;
  for (std::size_t i = 1; i < halls.size(); ++i) {
    if (!isCompleteBuilding(*halls[i])) continue;
    const sim::GridPoint at = positionOf(*halls[i]);
    bool guarded = false;
    for (const Entity* e : ctx_.world->cached<sim::Building>()) {
      const rules::BuildingDef* d = defOf(*e);
      // A tower within 10 tiles guards the hall even while it is under construction, so the next
      // think does not order another.
      if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && d && d->role == "tower" &&
          distance(positionOf(*e), at) <= 10)
        guarded = true;
    }
    if (guarded) continue;
    SiteSearch s;
    s.maxRadius = 8;
    s.minRadius = 2;
    s.avoidRect = AvoidRect{at.x, at.y, 4, 4, 1};
    s.rule = makeSiteRule(ctx_, playerId_, *tower);
    const auto site = findBuildLocationSmart(*ctx_.nav, *ctx_.tileMap, at, tower->width, tower->height, s);
    if (!site) {
      errors_.markBuildFailed(tower->id, thinks_);
      return false;
    }
    return placeBuilding(*tower, site);
  }
  return false;
}

// Takes workers from mines with more than their cap to the nearest mine with room beside a
// finished own hall. The limit on moves applies to the whole call and not to each mine, so a large
// surplus is spread over several thinks.
int AIEconomyManager::moveWorkersToExpansions() {
  std::vector<Mine> list = mines();
  const std::vector<const Entity*> halls = townHalls();
  if (halls.size() < 2) return 0;
  int moved = 0;
  for (std::size_t from = 0; from < list.size() && moved < MAX_REBALANCE_MOVES; ++from) {
    if (list[from].gatherers <= list[from].cap) continue;
    // The nearest mine with room beside a complete own town hall.
    std::optional<std::size_t> to;
    double best = 0;
    for (std::size_t m = 0; m < list.size(); ++m) {
      if (m == from || list[m].gatherers >= list[m].cap) continue;
      bool served = false;
      for (const Entity* h : halls)
        served = served || (isCompleteBuilding(*h) && distance(positionOf(*h), {list[m].x, list[m].y}) <= 9);
      const double d = distance({list[from].x, list[from].y}, {list[m].x, list[m].y});
      if (served && (!to || d < best)) {
        best = d;
        to = m;
      }
    }
    if (!to) continue;
    const auto tile = nearestResource(list[*to].x, list[*to].y, sim::Terrain::GOLD, 2);
    if (!tile) continue;
    for (Entity* w : ctx_.world->cached<sim::Gatherer>()) {
      // The counts in the list are adjusted with every order, so the loop stops when the old mine
      // is down to its cap or the new one is full. From 9 of 6 to 4 of 6, only 2 go, as the new
      // mine is then full.
      if (moved >= MAX_REBALANCE_MOVES || list[from].gatherers <= list[from].cap ||
          list[*to].gatherers >= list[*to].cap)
        break;
      if (!isFreeWorker(*w)) continue;
      const auto* g = w->get<sim::Gatherer>();
      // Workers that are returning or inside the mine are left to finish, and the distance test
      // picks only those belonging to the overfull mine.
      if (g->resourceType != "gold" || g->state == "idle" || g->state == "returning" || g->state == "inside_mine" ||
          std::max(std::abs(g->mineTargetX - list[from].x), std::abs(g->mineTargetY - list[from].y)) >
              MINE_TARGET_REACH)
        continue;
      sim::stopGathering(ctx_, *w);
      ctx_.world->context().eventBus().emit(
          "ai-command-gather",
          {{"entityId", w->id()}, {"targetX", tile->x}, {"targetY", tile->y}, {"playerId", playerId_}});
      --list[from].gatherers;
      ++list[*to].gatherers;
      ++moved;
    }
  }
  return moved;
}

void AIEconomyManager::reactToAttack() {
  // Needs defensePoint_ to be set; manage() calls this only when it is. It raises one tower near
  // the fight and then moves the workers out of danger.
  const sim::GridPoint point = *defensePoint_;
  const sim::Player* p = me();
  const std::vector<const Entity*> halls = townHalls();
  // An emergency tower near the fight.
  const rules::BuildingDef* tower = rules::getBuildingDef(p->race + "_tower");
  // The gold reserve may be spent on this tower. The interval starts again only when one was
  // really placed, so a failed attempt can be repeated in the next think.
  if (tower && thinks_ - lastEmergencyTower_ >= EMERGENCY_TOWER_INTERVAL && affordable(tower->cost, false) &&
      countOwnedOfRole(ctx_, playerId_, "tower") < getAIBuildingCap(ctx_, playerId_, "tower") &&
      requirementsComplete(tower->requiredBuildings)) {
    SiteSearch s;
    s.maxRadius = EMERGENCY_TOWER_REACH;
    s.minRadius = 1;
    s.skipClearance = true;
    s.rule = makeSiteRule(ctx_, playerId_, *tower);
    if (placeBuilding(*tower, findBuildLocationSmart(*ctx_.nav, *ctx_.tileMap, point, tower->width, tower->height, s)))
      lastEmergencyTower_ = thinks_;
  }
  // Workers near the fight go to the same resource on the far side of the town hall.
  if (halls.empty()) return;
  const sim::GridPoint hall = positionOf(*halls.front());
  // The refuge mirrors the fight across the town hall: with the hall at (50, 50) and the fight at
  // (60, 45) it is (40, 55).
  const sim::GridPoint refuge{2 * hall.x - point.x, 2 * hall.y - point.y};
  for (Entity* w : ctx_.world->cached<sim::Gatherer>()) {
    // isFreeWorker is not used here, so workers that are building or repairing are also called
    // away when the fight comes close.
    if (ownerOf(*w) != playerId_ || !isAliveEntity(*w) || !w->has<sim::Position>() || w->has<sim::Naval>()) continue;
    if (distance(positionOf(*w), point) > ENDANGERED_WORKER_REACH) continue;
    const auto* g = w->get<sim::Gatherer>();
    const bool gold = g->resourceType == "gold", lumber = g->resourceType == "lumber";
    std::optional<sim::GridPoint> tile;
    if (gold || lumber)
      tile =
          nearestResource(refuge.x, refuge.y, gold ? sim::Terrain::GOLD : sim::Terrain::TREES, REFUGE_RESOURCE_REACH);
    // The worker is stopped even when no tile was found near the refuge, as staying at the old one
    // would keep it in the fight.
    sim::stopGathering(ctx_, *w);
    if (!tile) continue;
    ctx_.world->context().eventBus().emit(
        "ai-command-gather",
        {{"entityId", w->id()}, {"targetX", tile->x}, {"targetY", tile->y}, {"playerId", playerId_}});
  }
}

// ------------------------------------------------------------------ obelisks

void AIEconomyManager::chooseObeliskAspects() {
  // Gives each finished obelisk without a major aspect one, in two passes: the first counts the
  // aspects in use, the second hands out new ones. Counting everything first keeps the result from
  // depending on where the new obelisks stand in the list.
  const std::vector<const Entity*> halls = townHalls();
  bool pyramid = false, toil = false;
  int suns = 0, scales = 0;
  std::vector<Entity*> fresh;
  for (Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || !isCompleteBuilding(*e)) continue;
    if (ai::buildingTypeOf(*e).find("pyramid") != std::string_view::npos) pyramid = true;
    const auto* a = e->get<sim::ObeliskAspect>();
    const rules::BuildingDef* def = defOf(*e);
    if (!def || !def->hasAspectSelection) continue;
    const std::optional<std::string> major = a ? a->major : std::nullopt;
    if (major == "toil") toil = true;
    if (major == "sun") ++suns;
    if (major == "scales") ++scales;
    if (!major && std::find(aspectChosen_.begin(), aspectChosen_.end(), e->id()) == aspectChosen_.end())
      fresh.push_back(e);
  }
  for (Entity* e : fresh) {
    const sim::GridPoint at = positionOf(*e);
    double nearest = 1e9;
    for (const Entity* h : halls) nearest = std::min(nearest, distance(at, positionOf(*h)));
    std::string aspect;
    // Near a hall, the first obelisk gets "toil" and later ones "stars"; a pyramid makes it
    // "stars" from the start. Farther out "sun" and "scales" take turns, with "sun" first on a
    // tie. Without a hall, nearest stays at 1e9 and the obelisk counts as far out.
    if (nearest <= OBELISK_HOME_REACH) {
      aspect = pyramid || toil ? "stars" : "toil";
      // Brought up to date inside the loop, so a second new obelisk in the same pass already sees
      // the choice made for the first.
      toil = toil || aspect == "toil";
    } else {
      aspect = suns <= scales ? "sun" : "scales";
      (aspect == "sun" ? suns : scales)++;
    }
    // Remembered by id so that each obelisk is asked for once, even if its aspect has not appeared
    // by the next think.
    aspectChosen_.push_back(e->id());
    ctx_.world->context().eventBus().emit("ai-command-set-aspect", {{"buildingEntityId", e->id()},
                                                                    {"aspect", aspect},
                                                                    {"polarity", "blessing"},
                                                                    {"slot", "major"},
                                                                    {"playerId", playerId_}});
  }
}

}  // namespace korvath::ai
