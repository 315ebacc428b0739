/*
 * Runs a computer player's oil supply: a dock near oil, then a refinery, rigs and the tankers that
 * serve them. The economy methods share freeOilPatches, which works out the open patches anew from
 * the map and the standing rigs, and the limits from aiNavalRules, read once from the rule file.
 * buildNavalOpportunities brings the first dock, without which manageOilEconomy does nothing; that
 * method then assigns idle tankers before it spends on buildings. trainOilTankers sizes the fleet
 * by the rigs, allowing one tanker while there is no rig yet, because a rig is raised by a tanker.
 */
#include "ai/ai_oil.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "ai/ai_economy.h"
#include "ai/ai_queries.h"
#include "rules/building_defs.h"
#include "rules/embedded_data.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/unit_nav.h"

namespace korvath::ai {
namespace {

using sim::Entity;

[[noreturn]] void rulesFail(const std::string& what) {
  throw std::logic_error("[AI] ai_economy.json: \"naval\": " + what);
}

// Strict on purpose of early failure: an unknown key, a missing one, a fraction or a negative
// number throws, so a misspelt field cannot silently leave a default in place. Zero is accepted
// except for ferryInterval, and works as an off switch for limits such as maxRigs or maxTankers.
AINavalRules readNavalRules() {
  const nlohmann::json root = nlohmann::json::parse(rules::embeddedRuleFile("ai_economy.json"));
  const auto it = root.find("naval");
  if (it == root.end() || !it->is_object()) rulesFail("must be an object");
  AINavalRules r;
  // Pairs each key with the member it fills. The same table drives the check for unknown keys and
  // the reading, so a new rule needs one entry here and a matching member.
  const std::pair<const char*, int*> fields[] = {
      {"refineries", &r.refineries},
      {"maxRigs", &r.maxRigs},
      {"tankersPerRig", &r.tankersPerRig},
      {"maxTankers", &r.maxTankers},
      {"tankersQueued", &r.tankersQueued},
      {"dockOilReach", &r.dockOilReach},
      {"dockMinWorkers", &r.dockMinWorkers},
      {"ferryInterval", &r.ferryInterval},
      {"ferryStepTimeout", &r.ferryStepTimeout},
      {"ferryMineReach", &r.ferryMineReach},
  };
  for (const auto& item : it->items()) {
    const std::string key = item.key();
    if (std::none_of(std::begin(fields), std::end(fields), [&](const auto& f) { return key == f.first; }))
      rulesFail("unknown field \"" + key + "\"");
  }
  for (const auto& [name, out] : fields) {
    const auto v = it->find(name);
    if (v == it->end() || !v->is_number_integer() || v->get<int>() < 0)
      rulesFail(std::string("\"") + name + "\" must be a whole number");
    *out = v->get<int>();
  }
  // manageNavalExpansion steps a ferry when the think count is a multiple of this number, so 0
  // would give no usable interval.
  if (r.ferryInterval < 1) rulesFail("\"ferryInterval\" must be at least 1");
  return r;
}

sim::GridPoint positionOf(const Entity& e) {
  const auto* p = e.get<sim::Position>();
  return {p->gridX, p->gridY};
}

int manhattan(sim::GridPoint a, sim::GridPoint b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

// Null for an unknown id as well as for a campaign-only building, so callers need a single test
// for "this race cannot build it here".
const rules::BuildingDef* playableDef(const std::string& id) {
  const rules::BuildingDef* d = rules::getBuildingDef(id);
  return d && !d->campaignOnly ? d : nullptr;
}

bool isNavalWorker(const Entity& e) { return e.has<sim::Naval>() && e.has<sim::Gatherer>() && e.has<sim::UnitType>(); }

}  // namespace

const AINavalRules& aiNavalRules() {
  // Read on first use and kept for the rest of the run. If reading throws, the static stays
  // uninitialised and the next call reads the file again.
  static const AINavalRules rules = readNavalRules();
  return rules;
}

// Returns patches in map order, which callers rely on for ties. Without a map or world the list is
// empty.
std::vector<sim::TilePoint> freeOilPatches(const sim::SimContext& ctx) {
  std::vector<sim::TilePoint> out;
  if (!ctx.tileMap || !ctx.world) return out;
  const sim::TileMap& map = *ctx.tileMap;
  const int oil = static_cast<int>(sim::Terrain::OIL);
  for (const sim::TilePoint& p : map.oilPatchCenters) {
    // A patch is 2 by 2 tiles with p as its top left corner, and all four must still be oil.
    bool free = map.getTile(p.x, p.y) == oil && map.getTile(p.x + 1, p.y) == oil && map.getTile(p.x, p.y + 1) == oil &&
                map.getTile(p.x + 1, p.y + 1) == oil;
    // Rigs of every owner count, finished or not, since no such test is made here.
    for (const Entity* rig : ctx.world->cached<sim::OilRig>()) {
      if (!free) break;
      if (!isAliveEntity(*rig) || !rig->has<sim::Position>()) continue;
      const sim::EntityBox b = sim::entityBox(*rig);
      // Free if the patch lies wholly to one side of the rig's box. A patch at (10, 10) covers 10
      // to 11 on both axes: a 2 by 2 rig at (12, 10) leaves it free because 11 < 12, one at (11,
      // 10) overlaps and takes it.
      free = p.x + 1 < b.x || p.y + 1 < b.y || p.x >= b.x + b.w || p.y >= b.y + b.h;
    }
    if (free) out.push_back(p);
  }
  return out;
}

// With 3 tankers per rig and a maximum of 8, two rigs want 6 and three want 8 instead of 9. No rig
// but a free patch wants 1, the tanker that will raise the first rig.
int oilTankersWanted(int rigs, bool freePatch, const AINavalRules& rules) {
  const int forRigs = rigs * rules.tankersPerRig;
  return std::min(rules.maxTankers, std::max(forRigs, freePatch ? 1 : 0));
}

// ------------------------------------------------------------------ the economy's oil duties

bool AIEconomyManager::hasCompleteOwn(std::string_view role) const {
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || !isAliveEntity(*e)) continue;
    const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(*e));
    if (d && d->role == role) return true;
  }
  return false;
}

std::optional<sim::TilePoint> AIEconomyManager::nextOilPatch(const Entity& tanker) const {
  // The free patch nearest (Manhattan) to the first complete refinery, else to the tanker, that
  // the tanker can sail to; map order on ties. Patches whose rig was refused rest blacklisted.
  std::optional<sim::GridPoint> from;
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isCompleteBuilding(*e) && isAliveEntity(*e) && e->has<sim::Position>())
      if (const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(*e)); d && d->role == "refinery") {
        from = positionOf(*e);
        break;
      }
  const sim::GridPoint at = positionOf(tanker);
  // Distance is measured from the refinery because the oil has to be brought there, while the
  // reach test below starts at the tanker, which has to make the trip.
  if (!from) from = at;
  std::optional<sim::TilePoint> best;
  int bestD = 0;
  for (const sim::TilePoint& p : freeOilPatches(ctx_)) {
    if (errors_.isBlacklisted(p.x, p.y)) continue;
    if (ctx_.navWorld && ctx_.nav &&
        !sim::canPossiblyReach(*ctx_.navWorld, *ctx_.nav, sim::unitMoveType(tanker), at.x, at.y, p.x, p.y))
      continue;
    const int d = manhattan(*from, {p.x, p.y});
    if (!best || d < bestD) {
      best = p;
      bestD = d;
    }
  }
  return best;
}

// Order sets the priority: idle tankers are sent out first, then the refinery, and a rig is
// considered only if no refinery was placed in this pass, so the refinery has first call on the
// resources.
void AIEconomyManager::manageOilEconomy() {
  const sim::Player* p = me();
  if (!p || ctx_.tileMap->oilPatchCenters.empty() || townHalls().empty() || !hasCompleteOwn("dock")) return;
  sendIdleTankersToRigs();
  const AINavalRules& r = aiNavalRules();
  const bool patchesLeft = !freeOilPatches(ctx_).empty();

  // The refinery: on the shore, while a patch waits or a rig draws.
  if (const rules::BuildingDef* refinery = playableDef(p->race + "_refinery")) {
    const int owned = countOwnedOfRole(ctx_, playerId_, refinery->role);
    // Standing rigs keep the refinery wanted after the last patch has been taken; without this a
    // lost refinery would not be replaced then.
    const bool rigs = countOwnedOfRole(ctx_, playerId_, "oil_rig") > 0;
    if ((patchesLeft || rigs) && owned < std::min(r.refineries, getAIBuildingCap(ctx_, playerId_, refinery->role)) &&
        requirementsComplete(refinery->requiredBuildings) && affordable(refinery->cost, true)) {
      if (placeBuilding(*refinery, siteFor(*refinery, positionOf(*townHalls().front())))) return;
    }
  }

  // One rig at a time, raised by a free naval worker.
  const rules::BuildingDef* rig = playableDef(p->race + "_oil_rig");
  if (!rig || !patchesLeft || !requirementsComplete(rig->requiredBuildings) || !affordable(rig->cost, true)) return;
  int rigs = 0;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || buildingTypeOf(*e) != rig->id) continue;
    // An unfinished rig ends the pass, which keeps construction to one rig at a time.
    if (!isCompleteBuilding(*e)) return;
    ++rigs;
  }
  if (rigs >= std::min(r.maxRigs, getAIBuildingCap(ctx_, playerId_, rig->role))) return;
  // The first suitable tanker is taken even if it is gathering; being idle is not required, as a
  // fleet at work might otherwise never supply a builder.
  const Entity* builder = nullptr;
  for (const Entity* e : ctx_.world->cached<sim::Builder>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || !isNavalWorker(*e) || !e->has<sim::Position>()) continue;
    const auto* b = e->get<sim::Builder>();
    const auto* g = e->get<sim::Gatherer>();
    // As the adapter takes its builders: not hidden, not waiting at a rig.
    if (b->currentBuildTarget || b->repairTarget || b->isHidden || g->isHidden || g->state == "waiting_at_mine")
      continue;
    builder = e;
    break;
  }
  if (!builder) return;
  const auto patch = nextOilPatch(*builder);
  if (!patch) return;
  sim::Player* payer = ctx_.player(playerId_);
  // The price is taken before the order goes out, and the balance afterwards tells whether it was
  // accepted. With 1000 gold and a rig at 700, 300 left means accepted, 1000 again means refused
  // and refunded. This depends on the event being handled before emit returns.
  const sim::ResourceCost before = payer->resources;
  payer->spend({static_cast<double>(rig->cost.gold), static_cast<double>(rig->cost.lumber),
                static_cast<double>(rig->cost.stone), static_cast<double>(rig->cost.oil)});
  ctx_.world->context().eventBus().emit(
      "ai-command-naval-build",
      {{"buildingTypeId", rig->id}, {"gridX", patch->x}, {"gridY", patch->y}, {"playerId", playerId_}});
  // Refused (and refunded in full): that patch rests until the blacklist is cleared.
  if (payer->resources == before) errors_.blacklist(patch->x, patch->y);
}

// Works in two passes over the tankers: the first counts those already bound to each rig, the
// second hands out the idle ones against these counts.
void AIEconomyManager::sendIdleTankersToRigs() {
  std::vector<const Entity*> rigs;
  for (const Entity* e : ctx_.world->cached<sim::OilRig>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && isCompleteBuilding(*e) && e->has<sim::Position>() &&
        !e->get<sim::OilRig>()->isDepleted())
      rigs.push_back(e);
  if (rigs.empty()) return;
  std::vector<int> load(rigs.size(), 0);
  // The first water tile beside each rig (rows top to bottom, left to right).
  std::vector<std::optional<sim::GridPoint>> waterBeside(rigs.size());
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    const sim::EntityBox b = sim::entityBox(*rigs[i]);
    // Walks the box enlarged by one tile and tests just its border: for a 2 by 2 rig at (10, 10)
    // that is the 12 outer tiles of 9 to 12 on both axes. A rig without water beside it, or a
    // missing nav grid, leaves the entry empty and the rig gets no tanker.
    for (int y = b.y - 1; y <= b.y + b.h && !waterBeside[i]; ++y)
      for (int x = b.x - 1; x <= b.x + b.w && !waterBeside[i]; ++x)
        if ((y == b.y - 1 || y == b.y + b.h || x == b.x - 1 || x == b.x + b.w) && ctx_.nav &&
            ctx_.nav->isWaterWalkable(x, y))
          waterBeside[i] = sim::GridPoint{x, y};
  }
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (ownerOf(*e) != playerId_ || !isNavalWorker(*e) || !isAliveEntity(*e)) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (g->state == "idle" || !g->targetEntityId) continue;
    for (std::size_t i = 0; i < rigs.size(); ++i) load[i] += rigs[i]->id() == *g->targetEntityId;
  }
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (ownerOf(*e) != playerId_ || !isNavalWorker(*e) || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
    const auto* g = e->get<sim::Gatherer>();
    const auto* b = e->get<sim::Builder>();
    // Idle alone is not enough: a tanker that is hidden or has a build or repair target is left to
    // finish. One without a Builder component can still gather.
    if (g->state != "idle" || g->isHidden || (b && (b->currentBuildTarget || b->repairTarget || b->isHidden))) continue;
    // The least loaded rig it can sail to, then the nearest, then the lowest id.
    const sim::GridPoint at = positionOf(*e);
    // The index one past the end stands for "no rig yet", so a tanker that can reach none is
    // skipped below.
    std::size_t best = rigs.size();
    for (std::size_t i = 0; i < rigs.size(); ++i) {
      // (The rig's own tiles are blocked, which the zones cannot tell about: ask for the water
      // beside it.)
      const auto r = waterBeside[i];
      if (!r || (ctx_.navWorld && ctx_.nav &&
                 !sim::canPossiblyReach(*ctx_.navWorld, *ctx_.nav, sim::unitMoveType(*e), at.x, at.y, r->x, r->y)))
        continue;
      // Load comes before distance. With loads 0 and 2 and both rigs reachable, the first two idle
      // tankers go to the empty rig, however far it is, and only the third is decided by distance.
      if (best == rigs.size() || load[i] < load[best] ||
          (load[i] == load[best] &&
           sim::detDistSq(at.x, at.y, positionOf(*rigs[i]).x, positionOf(*rigs[i]).y) <
               sim::detDistSq(at.x, at.y, positionOf(*rigs[best]).x, positionOf(*rigs[best]).y)))
        best = i;
    }
    if (best == rigs.size()) continue;
    // Counted at once, because the next tanker in this loop must see the assignment; otherwise all
    // idle tankers would pick the same rig.
    ++load[best];
    ctx_.world->context().eventBus().emit(
        "ai-command-gather-oil", {{"tankerId", e->id()}, {"rigEntityId", rigs[best]->id()}, {"playerId", playerId_}});
  }
}

// Orders at most one tanker per call and returns how many were really queued, 0 or 1.
int AIEconomyManager::trainOilTankers() {
  const sim::Player* p = me();
  if (!p || ctx_.tileMap->oilPatchCenters.empty()) return 0;
  const std::string tanker(rules::getRaceUnit(p->race, "navalWorker"));
  const rules::UnitDef* def = tanker.empty() ? nullptr : rules::getUnitDef(tanker);
  if (!def || def->campaignOnly) return 0;
  const AINavalRules& r = aiNavalRules();
  int have = 0, queued = 0;
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && isNavalWorker(*e)) ++have;
  std::vector<const Entity*> docks;
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    // Queues of all own buildings count, also of those that cannot train now, so that tankers
    // already ordered are not ordered twice.
    for (const sim::QueuedProduction& q : e->get<sim::ProductionQueue>()->queue) queued += q.unitType == tanker;
    const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(*e));
    if (d && isCompleteBuilding(*e) && std::find(d->produces.begin(), d->produces.end(), tanker) != d->produces.end())
      docks.push_back(e);
  }
  if (docks.empty() || queued >= r.tankersQueued) return 0;
  const rules::BuildingDef* rig = playableDef(p->race + "_oil_rig");
  const int rigs = rig ? countOwnedOfRole(ctx_, playerId_, rig->role) : 0;
  // A free patch counts as waiting just while another rig is allowed; otherwise it would ask for a
  // tanker with nothing to build.
  const bool waiting =
      rig && !freeOilPatches(ctx_).empty() && rigs < std::min(r.maxRigs, getAIBuildingCap(ctx_, playerId_, rig->role));
  // With two rigs at 3 tankers each, 4 afloat and 1 queued make 5 of 6, so one more is ordered; at
  // 6 it stops.
  if (have + queued >= oilTankersWanted(rigs, waiting, r)) return 0;
  if (!affordable(def->cost, true)) return 0;
  // The dock with the shortest queue (the lowest id on ties).
  const Entity* dock = docks.front();
  for (const Entity* d : docks)
    if (d->get<sim::ProductionQueue>()->queue.size() < dock->get<sim::ProductionQueue>()->queue.size()) dock = d;
  // A longer queue after the event is the proof that the request was accepted, which again needs
  // the handler to run inside emit.
  const std::size_t before = dock->get<sim::ProductionQueue>()->queue.size();
  ctx_.world->context().eventBus().emit(
      "request-train", {{"buildingEntityId", dock->id()}, {"unitTypeId", tanker}, {"playerId", playerId_}});
  return dock->get<sim::ProductionQueue>()->queue.size() > before ? 1 : 0;
}

bool AIEconomyManager::buildNavalOpportunities() {
  // A dock for the oil: a free patch near the main town hall and none standing.
  const sim::Player* p = me();
  const std::vector<const Entity*> halls = townHalls();
  if (!p || halls.empty() || ctx_.tileMap->oilPatchCenters.empty()) return false;
  const AINavalRules& r = aiNavalRules();
  const rules::BuildingDef* dock = playableDef(p->race + "_dock");
  if (!dock || countOwnedOfRole(ctx_, playerId_, dock->role) > 0) return false;
  // The count is 0 at this point, so this stops the dock when the building cap is 0.
  if (countOwnedOfRole(ctx_, playerId_, dock->role) >= getAIBuildingCap(ctx_, playerId_, dock->role)) return false;
  const sim::GridPoint main = positionOf(*halls.front());
  const std::vector<sim::TilePoint> patches = freeOilPatches(ctx_);
  // Manhattan distance from the main hall: a patch at (70, 58) is 20 + 8 = 28 tiles from a hall at
  // (50, 50). One patch within reach is enough.
  if (std::none_of(patches.begin(), patches.end(), [&](const sim::TilePoint& t) {
        return manhattan(main, {t.x, t.y}) <= r.dockOilReach;
      }))
    return false;
  int workers = 0;
  // Tankers are left out, so dockMinWorkers measures the land economy that has to carry the cost
  // of going to sea.
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && !e->has<sim::Naval>() && e->has<sim::UnitType>()) ++workers;
  if (workers < r.dockMinWorkers) return false;
  // Docks ignore the transport reserve (a transport is trained at one).
  if (!requirementsComplete(dock->requiredBuildings) || !affordable(dock->cost, false)) return false;
  return placeBuilding(*dock, siteFor(*dock, main));
}

}  // namespace korvath::ai
