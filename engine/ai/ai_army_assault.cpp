// The parts of an attack that deal with the lie of the land and with several groups: naval units
// sent toward the target, the crossing of a river by bridge, the sub-targets of several combat
// groups, and the plans of the units that stand on the target's land in a transport attack.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ai/ai_army.h"
#include "ai/ai_groups.h"
#include "ai/ai_queries.h"
#include "rules/embedded_data.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/systems/commands/command.h"

namespace korvath::ai {

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;
using Json = nlohmann::json;

namespace {

bool isLandUnit(const Entity& e) {
  return !e.has<sim::Naval>() && !e.has<sim::Flying>() && !e.has<sim::Transport>();
}

// The square ring of radius r around c, rows top to bottom, tiles left to right; stops at the
// first tile `fn` accepts.
template <class Fn>
std::optional<GridPoint> firstOnRings(GridPoint c, int rings, Fn&& fn) {
  for (int r = 0; r <= rings; ++r)
    for (int y = c.y - r; y <= c.y + r; ++y)
      for (int x = c.x - r; x <= c.x + r; ++x)
        if ((std::abs(x - c.x) == r || std::abs(y - c.y) == r) && fn(x, y)) return GridPoint{x, y};
  return std::nullopt;
}

int wholeField(const Json& root, const char* key, int min) {
  const auto it = root.find(key);
  if (it == root.end() || !it->is_number_integer() || it->get<int>() < min)
    throw std::logic_error(std::string("[AI] ai_assault.json: \"") + key + "\" must be a whole number of at least " +
                           std::to_string(min));
  return it->get<int>();
}

}  // namespace

// ------------------------------------------------------------------ rules

const AIAssaultRules& aiAssaultRules() {
  static const AIAssaultRules rules = [] {
    const Json root = Json::parse(rules::embeddedRuleFile("ai_assault.json"));
    if (!root.is_object()) throw std::logic_error("[AI] ai_assault.json: not an object");
    static constexpr const char* KEYS[] = {"bridgeCutRadius",  "bridgeStageDistance", "bridgeGatherShare",
                                           "bridgeGatherTicks", "subTargetSpacing",    "subTargetRadius",
                                           "combatGroupSize"};
    for (const auto& item : root.items())
      if (std::find_if(std::begin(KEYS), std::end(KEYS), [&](const char* k) { return item.key() == k; }) == std::end(KEYS))
        throw std::logic_error("[AI] ai_assault.json: unknown field \"" + item.key() + "\"");
    AIAssaultRules r;
    r.bridgeCutRadius = wholeField(root, "bridgeCutRadius", 1);
    r.bridgeStageDistance = wholeField(root, "bridgeStageDistance", 0);
    const auto share = root.find("bridgeGatherShare");
    if (share == root.end() || !share->is_number() || share->get<double>() < 0 || share->get<double>() > 1)
      throw std::logic_error("[AI] ai_assault.json: \"bridgeGatherShare\" must be a number from 0 to 1");
    r.bridgeGatherShare = share->get<double>();
    r.bridgeGatherTicks = wholeField(root, "bridgeGatherTicks", 0);
    r.subTargetSpacing = wholeField(root, "subTargetSpacing", 1);
    r.subTargetRadius = wholeField(root, "subTargetRadius", 0);
    r.combatGroupSize = wholeField(root, "combatGroupSize", 0);
    return r;
  }();
  return rules;
}

// ------------------------------------------------------------------ sub-targets

std::vector<GridPoint> attackSubTargets(GridPoint target, GridPoint home, const std::vector<GridPoint>& buildings,
                                        int count, int spacing, const std::function<bool(int, int)>& walkable) {
  std::vector<GridPoint> out;
  if (count <= 0) return out;
  out.push_back(target);
  const int minSq = spacing * spacing;
  std::vector<bool> used(buildings.size(), false);
  while (static_cast<int>(out.size()) < count) {
    int best = -1, bestSq = 0;
    for (std::size_t i = 0; i < buildings.size(); ++i) {
      if (used[i]) continue;
      int nearest = -1;
      for (const GridPoint& c : out) {
        const int d = gridDistSq(buildings[i], c);
        if (nearest < 0 || d < nearest) nearest = d;
      }
      if (nearest < minSq) continue;
      if (best < 0 || nearest > bestSq) best = static_cast<int>(i), bestSq = nearest;
    }
    if (best < 0) break;
    used[static_cast<std::size_t>(best)] = true;
    out.push_back(buildings[static_cast<std::size_t>(best)]);
  }
  // Then points to alternating sides of the target, one step further every second point.
  const double d = std::max(1.0, gridDist(home, target));
  const double sx = -(target.y - home.y) / d, sy = (target.x - home.x) / d;
  for (int k = 0; static_cast<int>(out.size()) < count; ++k) {
    const double reach = spacing * (k / 2 + 1) * (k % 2 == 0 ? 1 : -1);
    const GridPoint p{static_cast<int>(sim::detRound(target.x + sx * reach)),
                      static_cast<int>(sim::detRound(target.y + sy * reach))};
    const auto at = firstOnRings(p, 4, [&](int x, int y) { return walkable(x, y); });
    out.push_back(at ? *at : p);
  }
  return out;
}

// ------------------------------------------------------------------ read back

std::optional<GridPoint> AIArmyManager::bridgeInUse() const {
  if (!bridgeCrossing_) return std::nullopt;
  return bridgeCrossing_->bridge;
}

std::optional<GridPoint> AIArmyManager::bridgeStagingPoint() const {
  if (!bridgeCrossing_) return std::nullopt;
  return bridgeCrossing_->stage;
}

bool AIArmyManager::crossingBridge() const { return bridgeCrossing_ && bridgeCrossing_->crossing; }

// ------------------------------------------------------------------ orders

bool AIArmyManager::headingTo(const Entity& unit, GridPoint p) const {
  const auto* mv = unit.get<sim::Movement>();
  return mv && mv->attackMoveTarget && gridDistSq(*mv->attackMoveTarget, p) <= 4 && !standsIdle(unit);
}

void AIArmyManager::navalAttackMove(const Entity& unit, GridPoint p) {
  bus().emit("ai-command-naval-attack-move",
             {{"entityId", unit.id()}, {"targetX", p.x}, {"targetY", p.y}, {"playerId", playerId_}});
}

// Naval combat units head for the landing target of a crossing wave, else
// for the target; a ship cannot stand on land, so they make for the water by it.
void AIArmyManager::sendNavalUnits(const ArmyComposition& army, GridPoint target) {
  const auto& ships = army.of(ArmyRole::NAVAL);
  if (ships.empty()) return;
  GridPoint dest = target;
  for (const InvasionWave& w : waves_)
    if (w.phase == "crossing") dest = w.landingTarget;
  const auto water = shoreNear(dest, true);
  if (!water) return;
  for (EntityId id : ships) {
    const Entity* u = ctx_.world->getEntity(id);
    if (!u) continue;
    const auto* mv = u->get<sim::Movement>();
    if (mv && mv->attackTargetId) continue;  // fighting
    if (headingTo(*u, *water)) continue;
    if (standsIdle(*u) && gridDistSq(tileOf(*u), *water) <= 9) continue;  // there already
    navalAttackMove(*u, *water);
  }
}

// Each tactical round a target on another land area than the own town hall gives way to the nearest enemy
// on the own land area (the target stays when there is none).
GridPoint AIArmyManager::retargetOnOwnLand(GridPoint target) const {
  const auto home = townHallTile();
  if (!home || !ctx_.nav || !ctx_.spatial) return target;
  const auto landOf = [&](GridPoint p) {
    const auto at = firstOnRings(p, 4, [&](int x, int y) { return ctx_.nav->isWalkable(x, y); });
    return at ? ctx_.nav->getLandComponent(at->x, at->y) : 0;
  };
  const int homeLand = landOf(*home);
  if (homeLand == 0 || landOf(target) == homeLand || landOf(target) == 0) return target;
  const int maxR = 2 * std::max(ctx_.nav->width(), ctx_.nav->height());
  std::vector<std::uint32_t> ids;
  for (int r = 16; r <= maxR; r *= 2) {
    ctx_.spatial->queryRadiusInto(ids, home->x, home->y, r);
    const Entity* best = nullptr;
    int bestD = 0;
    for (std::uint32_t id : ids) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || ownerOf(*e) == CREEP_PLAYER || !isVisibleEnemy(*e) || tileOf(*e).x < 0) continue;
      if (landOf(centreTileOf(*e)) != homeLand) continue;
      const int d = gridDistSq(*home, centreTileOf(*e));
      if (!best || d < bestD || (d == bestD && e->id() < best->id())) best = e, bestD = d;
    }
    if (best) return centreTileOf(*best);
  }
  return target;
}

void AIArmyManager::unloadStrayCargo() {
  if (!ctx_.world) return;
  for (const Entity* e : ctx_.world->cached<sim::Transport>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || tileOf(*e).x < 0) continue;
    const auto* t = e->get<sim::Transport>();
    if (t->cargo.empty() || t->reservedForExpansion || !standsIdle(*e)) continue;
    bool inWave = false;
    for (const InvasionWave& w : waves_)
      inWave = inWave || std::find(w.transportIds.begin(), w.transportIds.end(), e->id()) != w.transportIds.end();
    if (inWave) continue;
    sim::Command c;
    c.type = sim::CommandType::UNLOAD;
    c.playerId = playerId_;
    c.transportId = e->id();
    issue(c);
  }
}

// ------------------------------------------------------------------ bridges

// The walkable land in 4-connected pieces with every tile near a usable bridge cut out: two tiles
// of different labels can be joined only over a bridge. 0 for tiles that are cut or not walkable.
const std::vector<std::int32_t>& AIArmyManager::bridgeCutLabels() {
  const sim::NavGrid& nav = *ctx_.nav;
  if (cutVersion_ == nav.passabilityVersion() && cutBridges_ == bridges_ && !cutLabels_.empty()) return cutLabels_;
  cutVersion_ = nav.passabilityVersion();
  cutBridges_ = bridges_;
  const int w = nav.width(), h = nav.height();
  const int r = aiAssaultRules().bridgeCutRadius;
  cutLabels_.assign(static_cast<std::size_t>(w) * h, 0);
  std::vector<std::uint8_t> cut(static_cast<std::size_t>(w) * h, 0);
  for (const GridPoint& b : bridges_)
    for (int y = std::max(0, b.y - r); y <= std::min(h - 1, b.y + r); ++y)
      for (int x = std::max(0, b.x - r); x <= std::min(w - 1, b.x + r); ++x)
        if (gridDistSq({x, y}, b) <= r * r) cut[static_cast<std::size_t>(y) * w + x] = 1;
  std::int32_t next = 0;
  std::vector<GridPoint> stack;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (cutLabels_[i] || cut[i] || !nav.isWalkable(x, y)) continue;
      cutLabels_[i] = ++next;
      stack.assign(1, GridPoint{x, y});
      while (!stack.empty()) {
        const GridPoint p = stack.back();
        stack.pop_back();
        const GridPoint around[4] = {{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
        for (const GridPoint& q : around) {
          if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
          const std::size_t j = static_cast<std::size_t>(q.y) * w + q.x;
          if (cutLabels_[j] || cut[j] || !nav.isWalkable(q.x, q.y) || !nav.canStepLevel(p.x, p.y, q.x, q.y)) continue;
          cutLabels_[j] = next;
          stack.push_back(q);
        }
      }
    }
  return cutLabels_;
}

// The label of the first labelled tile on rings 0..8 around p (0: none).
int AIArmyManager::cutLabelNear(GridPoint p) {
  const auto& labels = bridgeCutLabels();
  const int w = ctx_.nav->width(), h = ctx_.nav->height();
  const auto labelAt = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h ? labels[static_cast<std::size_t>(y) * w + x] : 0;
  };
  const auto at = firstOnRings(p, 8, [&](int x, int y) { return labelAt(x, y) != 0; });
  return at ? labelAt(at->x, at->y) : 0;
}

// The usable bridge that joins the two pieces with the shortest way from `from` over it to the
// target (the first in the brain's order on ties), its two ends (the tiles of each piece just
// outside the cut nearest the bridge) and the gathering point short of the near end.
std::optional<AIArmyManager::BridgeCrossing> AIArmyManager::planBridgeCrossing(GridPoint from, int nearLabel, int farLabel,
                                                                               GridPoint target) {
  const auto& labels = bridgeCutLabels();
  const int w = ctx_.nav->width(), h = ctx_.nav->height();
  const AIAssaultRules& rules = aiAssaultRules();
  const int reach = rules.bridgeCutRadius + 2;
  std::optional<BridgeCrossing> best;
  double bestLength = 0;
  for (const GridPoint& b : bridges_) {
    std::optional<GridPoint> nearEnd, farEnd;
    for (int y = b.y - reach; y <= b.y + reach; ++y)
      for (int x = b.x - reach; x <= b.x + reach; ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const int label = labels[static_cast<std::size_t>(y) * w + x];
        std::optional<GridPoint>& end = label == nearLabel ? nearEnd : farEnd;
        if (label == 0 || (label != nearLabel && label != farLabel)) continue;
        if (!end || gridDistSq({x, y}, b) < gridDistSq(*end, b)) end = GridPoint{x, y};
      }
    if (!nearEnd || !farEnd) continue;
    const double length = gridDist(from, b) + gridDist(b, target);
    if (best && length >= bestLength) continue;
    BridgeCrossing c;
    c.bridge = b;
    c.nearEnd = *nearEnd;
    c.farEnd = *farEnd;
    c.nearLabel = nearLabel;
    c.farLabel = farLabel;
    c.since = tick_;
    // The gathering point: stageDistance tiles on from the near end, away from the bridge.
    const double d = std::max(1.0, gridDist(*nearEnd, b));
    const GridPoint p{static_cast<int>(sim::detRound(nearEnd->x + (nearEnd->x - b.x) / d * rules.bridgeStageDistance)),
                      static_cast<int>(sim::detRound(nearEnd->y + (nearEnd->y - b.y) / d * rules.bridgeStageDistance))};
    const auto stage = firstOnRings(p, 4, [&](int x, int y) {
      return x >= 0 && y >= 0 && x < w && y < h && labels[static_cast<std::size_t>(y) * w + x] == nearLabel;
    });
    c.stage = stage ? *stage : *nearEnd;
    best = c;
    bestLength = length;
  }
  return best;
}

// The bridge attack: land units on a piece of land that reaches the target only over a bridge
// gather short of the bridge, then cross it together with an attack-move to its far end. Units
// already across (or fighting) stay in `army` for the plan.
void AIArmyManager::runBridgeAttack(ArmyComposition& army, GridPoint target) {
  if (bridges_.empty() || !ctx_.nav) {
    bridgeCrossing_.reset();
    return;
  }
  const int farLabel = cutLabelNear(target);
  if (farLabel == 0) {
    bridgeCrossing_.reset();
    return;
  }
  // The units that still have the river before them, by the piece they stand on.
  std::vector<std::pair<EntityId, int>> before;
  for (int r = 0; r < ARMY_ROLE_COUNT; ++r)
    for (EntityId id : army.byRole[r]) {
      const Entity* u = ctx_.world->getEntity(id);
      if (!u || !isLandUnit(*u)) continue;
      const auto* mv = u->get<sim::Movement>();
      if (mv && mv->attackTargetId) continue;
      const int label = cutLabelNear(tileOf(*u));
      if (label != 0 && label != farLabel) before.emplace_back(id, label);
    }
  std::stable_sort(before.begin(), before.end());
  if (before.empty()) {
    bridgeCrossing_.reset();
    return;
  }
  // The crossing serves the piece of the lowest-id unit before the river.
  const int nearLabel = before.front().second;
  std::vector<EntityId> group;
  long sx = 0, sy = 0;
  for (const auto& [id, label] : before)
    if (label == nearLabel) {
      group.push_back(id);
      const GridPoint p = tileOf(*ctx_.world->getEntity(id));
      sx += p.x;
      sy += p.y;
    }
  if (!bridgeCrossing_ || bridgeCrossing_->nearLabel != nearLabel || bridgeCrossing_->farLabel != farLabel) {
    const long n = static_cast<long>(group.size());
    const GridPoint centroid{static_cast<int>(sx / n), static_cast<int>(sy / n)};
    bridgeCrossing_ = planBridgeCrossing(centroid, nearLabel, farLabel, target);
    if (!bridgeCrossing_) return;  // no bridge joins them: the plan sends them as it can
    navalTrace("bridge-attack", {{"bridgeX", bridgeCrossing_->bridge.x}, {"bridgeY", bridgeCrossing_->bridge.y}});
  }
  BridgeCrossing& c = *bridgeCrossing_;
  c.units = group;
  const AIAssaultRules& rules = aiAssaultRules();
  if (!c.crossing) {
    int ready = 0;
    for (EntityId id : group)
      if (gridDistSq(tileOf(*ctx_.world->getEntity(id)), c.stage) <= 16) ++ready;
    if (ready >= rules.bridgeGatherShare * static_cast<double>(group.size()) ||
        tick_ - c.since >= AITicks(rules.bridgeGatherTicks))
      c.crossing = true;
  }
  const GridPoint to = c.crossing ? c.farEnd : c.stage;
  for (EntityId id : group) {
    const Entity* u = ctx_.world->getEntity(id);
    if (headingTo(*u, to) || (!c.crossing && gridDistSq(tileOf(*u), c.stage) <= 16 && standsIdle(*u))) continue;
    attackMove(*u, to);
  }
  for (auto& ids : army.byRole)
    ids.erase(std::remove_if(ids.begin(), ids.end(),
                             [&](EntityId id) { return std::binary_search(group.begin(), group.end(), id); }),
              ids.end());
}

// ------------------------------------------------------------------ combat groups

bool AIArmyManager::issueCombatGroupOrders(const ArmyComposition& army, GridPoint target) {
  subTargets_.clear();
  if (!groups_) return false;
  // The combat groups: the main army's groups, each with its units of this army.
  std::vector<ArmyComposition> parts;
  for (const ArmyGroup& g : groups_->groups()) {
    if (g.role != "main_army") continue;
    ArmyComposition part;
    for (int r = 0; r < ARMY_ROLE_COUNT; ++r)
      for (EntityId id : army.byRole[r])
        if (std::binary_search(g.unitIds.begin(), g.unitIds.end(), id)) part.byRole[r].push_back(id);
    if (part.total() > 0) parts.push_back(std::move(part));
  }
  if (parts.size() < 2) return false;
  // Units of the army in no combat group go with the first.
  for (int r = 0; r < ARMY_ROLE_COUNT; ++r)
    for (EntityId id : army.byRole[r]) {
      bool placed = false;
      for (const ArmyComposition& p : parts)
        if (std::binary_search(p.byRole[r].begin(), p.byRole[r].end(), id)) placed = true;
      if (!placed) {
        auto& ids = parts[0].byRole[r];
        ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
      }
    }
  const AIAssaultRules& rules = aiAssaultRules();
  std::vector<GridPoint> buildings;
  if (ctx_.spatial && enemy_ >= 0) {
    std::vector<std::uint32_t> ids;
    ctx_.spatial->queryRadiusInto(ids, target.x, target.y, rules.subTargetRadius);
    std::vector<const Entity*> found;
    for (std::uint32_t id : ids) {
      const Entity* e = ctx_.world->getEntity(id);
      if (e && e->has<sim::Building>() && ownerOf(*e) == enemy_ && isVisibleEnemy(*e)) found.push_back(e);
    }
    std::stable_sort(found.begin(), found.end(), [](const Entity* a, const Entity* b) { return a->id() < b->id(); });
    for (const Entity* e : found) buildings.push_back(centreTileOf(*e));
  }
  const auto home = townHallTile();
  subTargets_ = attackSubTargets(target, home ? *home : target, buildings, static_cast<int>(parts.size()),
                                 rules.subTargetSpacing, [&](int x, int y) { return walkable(x, y); });
  for (std::size_t i = 0; i < parts.size(); ++i) issueAttackOrders(parts[i], subTargets_[i]);
  return true;
}

// ------------------------------------------------------------------ transport attack ashore

// The transport attack for the units on the target's land and the flyers: with `combinedArmsNaval`,
// "combined_arms" when three or more stand ashore, else "air_raid" for the flyers (the few ashore
// attack-move to the target), else "full_assault"; without it, the units ashore
// attack-move to the target and flyers to the enemy town hall. Flank points planned from home lie
// across the water, so these orders go without them.
void AIArmyManager::runLandedPlan(const ArmyComposition& ashore, GridPoint target) {
  const int landed = ashore.total() - ashore.count(ArmyRole::FLYER);
  const int flyers = ashore.count(ArmyRole::FLYER);
  const auto enemyHall = enemyTownHallTile();
  const auto plain = [&](const ArmyComposition& units) {
    for (int r = 0; r < ARMY_ROLE_COUNT; ++r)
      for (EntityId id : units.byRole[r]) {
        const Entity* u = ctx_.world->getEntity(id);
        if (!u) continue;
        const GridPoint to = static_cast<ArmyRole>(r) == ArmyRole::FLYER && enemyHall ? *enemyHall : target;
        const auto* mv = u->get<sim::Movement>();
        if ((mv && mv->attackTargetId) || headingTo(*u, to)) continue;
        attackMove(*u, to);
      }
  };
  if (!config_.combinedArmsNaval) {
    plain(ashore);
    return;
  }
  const std::string plan = plan_;
  const auto flank = flank_;
  const auto via = via_;
  flank_.reset();
  via_.clear();
  if (landed >= 3) {
    plan_ = "combined_arms";
    issueAttackOrders(ashore, target);
  } else if (flyers > 0) {
    ArmyComposition air, ground = ashore;
    air.byRole[static_cast<int>(ArmyRole::FLYER)] = ashore.of(ArmyRole::FLYER);
    ground.byRole[static_cast<int>(ArmyRole::FLYER)].clear();
    plan_ = "air_raid";
    issueAttackOrders(air, target);
    plain(ground);
  } else {
    plan_ = "full_assault";
    issueAttackOrders(ashore, target);
  }
  plan_ = plan;
  flank_ = flank;
  via_ = via;
}

}  // namespace korvath::ai
