/*
 * Sorts a computer player's military units into groups by role and gives their idle units orders
 * as events. Each update removes lost units, scatters new ones around the hall, then at its own
 * intervals resizes the groups and runs their behaviours. The reserve is the pool that units pass
 * through on their way to other roles, and the main army takes what is left. Attacks are bracketed
 * by prepareForAttack and splitAfterAttack; between them the main army gets no orders here. Unit
 * id lists must stay sorted, because membership is found by binary search.
 */
#include "ai/ai_groups.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_army.h"
#include "ai/ai_draws.h"
#include "ai/ai_queries.h"
#include "sim/core/components.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/unit_nav.h"

namespace korvath::ai {

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;

namespace {

// A unit without movement counts as idle, while one that stands still with an attack target does
// not. Orders that test this first leave a unit in its fight.
bool isIdleUnit(const Entity& e) {
  const auto* mv = e.get<sim::Movement>();
  return !mv || (mv->state == "idle" && !mv->attackTargetId);
}

}  // namespace

// Example: 22 units on hard, all traits 0.5 but aggression 0.6, with harassment allowed and a
// known enemy base. Defence gets floor(4.4) = 4, three patrols get 1 each, two harassment groups
// get 2 each, and the main army's target is 22 - 11 = 11. Below three units every target stays
// empty.
GroupTargets groupTargets(int n, std::string_view difficulty, const AITraits& traits, bool harassesEnemy,
                          bool knownEnemyBase, bool navalMap) {
  GroupTargets t;
  if (n < 3) return t;
  const bool hard = difficulty == "hard";
  if (n >= 6) t.defense = std::max(1, static_cast<int>(std::floor(n * (0.1 + 0.2 * traits.defensiveness))));
  int patrols = 0;
  // Patrols start at 6 units, or at 12 on a naval map. There are two from 10 units and three from
  // 16 on hard.
  if (n >= 6 && !(navalMap && n < 12)) patrols = n >= 16 && hard ? 3 : n >= 10 ? 2 : 1;
  if (patrols > 0) {
    const int total = static_cast<int>(std::floor(n * (0.15 + 0.1 * traits.exploration)));
    // The division drops the remainder, so a total of 4 over three patrols gives 1 each and the
    // odd unit stays with the main army.
    for (int i = 0; i < patrols; ++i) t.patrols.push_back(std::max(1, total / patrols));
  }
  if (harassesEnemy && knownEnemyBase && n >= 8) {
    const double ratio = traits.aggression > 0.5 ? 0.1 : 0.05;
    // The size is held between 2 and 4: at ratio 0.05 even 20 units would otherwise send a lone
    // raider.
    const int size = std::max(2, std::min(4, static_cast<int>(std::floor(n * ratio))));
    t.harassment.push_back(size);
    if (hard && n >= 15) t.harassment.push_back(size);
  }
  int held = t.defense;
  for (int p : t.patrols) held += p;
  for (int h : t.harassment) held += h;
  t.mainArmy = std::max(2, n - held);
  return t;
}

// Strength is tested before the counts, so a few strong units can rank above a large weak group.
// With an own strength of 0, hostiles of any positive strength are existential.
std::string threatLevel(int hostileUnits, double hostileStrength, double ownStrength) {
  if (hostileUnits <= 0) return "none";
  if (hostileStrength / 100 > 0.5 * ownStrength) return "existential";
  if (hostileUnits >= 9) return "major_assault";
  if (hostileUnits >= 4) return "moderate_attack";
  return "minor_raid";
}

AIGroupManager::AIGroupManager(sim::SimContext& ctx, int playerId, const AIConfig& config)
    : ctx_(ctx), playerId_(playerId), config_(config) {
  // Callers hold a reference from ensure while calling it again, which can append to groups_. The
  // roles used here come to at most 11 groups (reserve, defence, three patrols, two harassment,
  // four main), so this capacity keeps the references valid.
  groups_.reserve(16);
  ensure("reserve", 0);
}

void AIGroupManager::setDefensivePositions(std::vector<GridPoint> walls, std::vector<GridPoint> gates,
                                           std::vector<GridPoint> towers) {
  walls_ = std::move(walls);
  gates_ = std::move(gates);
  towers_ = std::move(towers);
}

// Finds the nth group of a role, counted in the order of groups_, or appends one new group. Only
// one is added per call, so indexes of a role must be asked for in rising order from 0.
ArmyGroup& AIGroupManager::ensure(std::string_view role, int nth) {
  int seen = 0;
  for (ArmyGroup& g : groups_)
    if (g.role == role && seen++ == nth) return g;
  ArmyGroup g;
  g.id = nextId_++;
  g.role = std::string(role);
  groups_.push_back(std::move(g));
  return groups_.back();
}

// Counts groups as ensure does, but answers null instead of creating one.
const ArmyGroup* AIGroupManager::group(std::string_view role, int nth) const {
  int seen = 0;
  for (const ArmyGroup& g : groups_)
    if (g.role == role && seen++ == nth) return &g;
  return nullptr;
}

const ArmyGroup* AIGroupManager::groupOf(EntityId id) const {
  // The binary search needs ascending ids. Code that adds to a unit list must insert at the sorted
  // place or sort before the next lookup.
  for (const ArmyGroup& g : groups_)
    if (std::binary_search(g.unitIds.begin(), g.unitIds.end(), id)) return &g;
  return nullptr;
}

// The main army, the reserve and units in no group are not held back.
bool AIGroupManager::isHeldBack(EntityId id) const {
  const ArmyGroup* g = groupOf(id);
  return g && (g->role == "defense_force" || g->role == "patrol" || g->role == "harassment");
}

std::optional<GridPoint> AIGroupManager::townHallTile() const {
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!th) return std::nullopt;
  GridPoint p = tileOf(*th);
  // Moves from the hall's tile to its middle: a hall 4 wide at x 10 gives x 12.
  if (const auto* b = th->get<sim::Building>()) p.x += b->width / 2, p.y += b->height / 2;
  return p;
}

// Lies on the line from the hall to the enemy base, at the share forwardRatio_. With the hall at x
// 20, the base at x 100 and a ratio of 0.5, x is 60. Without forward staging or a known base it is
// the hall itself.
std::optional<GridPoint> AIGroupManager::stagingPoint() const {
  const auto home = townHallTile();
  if (!home) return std::nullopt;
  if (!config_.forwardStaging || !knownEnemyBase_) return home;
  return GridPoint{static_cast<int>(sim::detRound(home->x + forwardRatio_ * (knownEnemyBase_->x - home->x))),
                   static_cast<int>(sim::detRound(home->y + forwardRatio_ * (knownEnemyBase_->y - home->y)))};
}

void AIGroupManager::order(const char* event, EntityId unit, GridPoint p) {
  if (ctx_.tileMap) {
    // Patrol loops and scatter offsets around a hall near the edge can fall off the map. The clamp
    // comes before the water test, which must look at the tile really ordered.
    p.x = std::clamp(p.x, 0, ctx_.tileMap->width() - 1);
    p.y = std::clamp(p.y, 0, ctx_.tileMap->height() - 1);
  }
  // A ship goes only where it floats (an enemy on the water); the gathering points, patrol loops
  // and bases on land are the land units' (the army's naval duties lead the ships).
  if (const Entity* e = ctx_.world->getEntity(unit); e && e->has<sim::Naval>() && ctx_.nav &&
                                                      !ctx_.nav->isWaterWalkable(p.x, p.y))
    return;
  ctx_.world->context().eventBus().emit(event, {{"entityId", unit}, {"targetX", p.x}, {"targetY", p.y}, {"playerId", playerId_}});
}

// Adding a unit already in the reserve changes nothing, so it is not queued twice for its first
// scatter order.
void AIGroupManager::addNewUnit(EntityId id) {
  ArmyGroup& reserve = ensure("reserve", 0);
  if (!std::binary_search(reserve.unitIds.begin(), reserve.unitIds.end(), id)) {
    reserve.unitIds.insert(std::lower_bound(reserve.unitIds.begin(), reserve.unitIds.end(), id), id);
    newUnits_.push_back(id);
  }
}

// Drops units that are gone, dead or owned by another player. Removal keeps the order of the rest,
// so the lists stay sorted.
void AIGroupManager::clean() {
  bool mainHad = false, mainLeft = false;
  for (ArmyGroup& g : groups_) {
    const bool had = !g.unitIds.empty();
    g.unitIds.erase(std::remove_if(g.unitIds.begin(), g.unitIds.end(),
                                   [&](EntityId id) {
                                     const Entity* e = ctx_.world->getEntity(id);
                                     return !e || !isAliveEntity(*e) || ownerOf(*e) != playerId_;
                                   }),
                    g.unitIds.end());
    if (g.role == "main_army") {
      mainHad = mainHad || had;
      mainLeft = mainLeft || !g.unitIds.empty();
    }
    // Only groups that had units when this pass began count as wiped, so one emptied earlier by a
    // transfer does not. The reserve is left out because it is emptied in normal use.
    if (had && g.unitIds.empty() && g.role != "reserve") {
      g.lastWipeTick = tick_;
      wipedAt_.emplace_back(g.role, tick_);
    }
  }
  // The main army is wiped when none of its combat groups has a unit left.
  if (attacking_ && mainHad && !mainLeft) mainWiped_ = true;
}

// Moves the whole reserve into the main army and marks the attack as running, which stops
// rebalance from taking units out of the main army for other roles.
void AIGroupManager::prepareForAttack() {
  attacking_ = true;
  mainWiped_ = false;
  ArmyGroup& reserve = ensure("reserve", 0);
  ArmyGroup& main = ensure("main_army", 0);
  main.unitIds.insert(main.unitIds.end(), reserve.unitIds.begin(), reserve.unitIds.end());
  std::stable_sort(main.unitIds.begin(), main.unitIds.end());
  reserve.unitIds.clear();
  main.behavior = "attacking";
  // A large main army attacks in several combat groups of near-equal size (lowest ids first), at
  // most four.
  const int size = aiAssaultRules().combatGroupSize;
  const int n = static_cast<int>(main.unitIds.size());
  if (size <= 0 || n <= size) return;
  // Rounds up, then caps at four. With a size of 10, 25 units make three groups and 50 units make
  // four rather than five.
  const int k = std::min(4, (n + size - 1) / size);
  // The first combat group is the main army itself, so its list is overwritten in the loop. The
  // ids are copied first to keep the source whole.
  const std::vector<EntityId> ids = main.unitIds;
  std::size_t next = 0;
  for (int j = 0; j < k; ++j) {
    // The first n % k groups take one extra unit: 25 units in three groups become 9, 8 and 8.
    const std::size_t take = static_cast<std::size_t>(n / k + (j < n % k ? 1 : 0));
    ArmyGroup& g = ensure("main_army", j);
    g.unitIds.assign(ids.begin() + static_cast<std::ptrdiff_t>(next), ids.begin() + static_cast<std::ptrdiff_t>(next + take));
    g.behavior = "attacking";
    g.minSize = 2;
    next += take;
  }
}

void AIGroupManager::splitAfterAttack() {
  // A wiped main army pulls the next staging point toward home, any other outcome pushes it
  // forward: 0.5 becomes 0.35 or 0.6, within 0.2 and 0.7. This must run before the flag is reset
  // below.
  if (mainWiped_) forwardRatio_ = std::max(0.2, forwardRatio_ - 0.15);
  else forwardRatio_ = std::min(0.7, forwardRatio_ + 0.1);
  attacking_ = false;
  mainWiped_ = false;
  // The combat groups join the first main army again.
  ArmyGroup* main = nullptr;
  for (ArmyGroup& g : groups_) {
    if (g.role != "main_army") continue;
    if (!main) {
      main = &g;
      continue;
    }
    main->unitIds.insert(main->unitIds.end(), g.unitIds.begin(), g.unitIds.end());
    g.unitIds.clear();
  }
  if (!main) return;
  std::stable_sort(main->unitIds.begin(), main->unitIds.end());
  main->behavior = "idle";
  // The id is copied because erasing shifts groups inside the vector, and a pointer into it should
  // not be read while that happens.
  const int mainId = main->id;
  groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                               [&](const ArmyGroup& g) { return g.role == "main_army" && g.id != mainId; }),
                groups_.end());
}

// Works in a fixed order: ungrouped units enter the reserve, unwanted groups return theirs, the
// wanted groups are cut or filled, and the remainder joins the main army. With fewer than three
// military units it stops after the first step, so new ones wait in the reserve.
void AIGroupManager::rebalance() {
  std::vector<Entity*> mil = militaryUnits(ctx_, playerId_);
  const int n = static_cast<int>(mil.size());
  // Units not yet in any group enter the reserve.
  for (const Entity* e : mil)
    if (!groupOf(e->id())) {
      ArmyGroup& reserve = ensure("reserve", 0);
      reserve.unitIds.insert(std::lower_bound(reserve.unitIds.begin(), reserve.unitIds.end(), e->id()), e->id());
    }
  if (n < 3) return;
  // Without a personality every trait is taken as 0.5.
  const AITraits traits = personality_ ? personality_->traits : AITraits{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  const GroupTargets t = groupTargets(n, config_.difficulty, traits, config_.harassesEnemy, knownEnemyBase_.has_value(),
                                      navalMap_);
  const auto recentlyWiped = [&](std::string_view role) {
    for (const auto& [r, at] : wipedAt_)
      if (r == role && tick_ - at < GROUP_RECREATE_DELAY) return true;
    return false;
  };
  struct Want {
    std::string role;
    int nth;
    int size;
    int min;
  };
  std::vector<Want> wants;
  // The order is a priority: when units are short, defence is filled first, then patrols, then
  // harassment.
  if (t.defense > 0) wants.push_back({"defense_force", 0, t.defense, 1});
  for (std::size_t i = 0; i < t.patrols.size(); ++i) wants.push_back({"patrol", static_cast<int>(i), t.patrols[i], 1});
  for (std::size_t i = 0; i < t.harassment.size(); ++i)
    wants.push_back({"harassment", static_cast<int>(i), t.harassment[i], 2});
  // Groups beyond the wanted ones give their units back to the reserve.
  ArmyGroup& reserve = ensure("reserve", 0);
  const auto wanted = [&](const ArmyGroup& g, int nth) {
    if (g.role == "reserve" || g.role == "main_army") return true;
    for (const Want& w : wants)
      if (w.role == g.role && w.nth == nth) return true;
    return false;
  };
  for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
    ArmyGroup& g = groups_[gi];
    int nth = 0;
    // Numbers the group among those of its role by position, as ensure and group do, so the index
    // matches the one in wants.
    for (std::size_t k = 0; k < gi; ++k)
      if (groups_[k].role == g.role) ++nth;
    if (!wanted(g, nth) && &g != &reserve) {
      // Units are appended unsorted here and the reserve is sorted once after the loop, before the
      // sorted inserts that follow. The emptied group stays in the list and can be filled again.
      reserve.unitIds.insert(reserve.unitIds.end(), g.unitIds.begin(), g.unitIds.end());
      g.unitIds.clear();
    }
  }
  std::stable_sort(reserve.unitIds.begin(), reserve.unitIds.end());
  for (const Want& w : wants) {
    if (!group(w.role, w.nth) && recentlyWiped(w.role)) continue;
    ArmyGroup& g = ensure(w.role, w.nth);
    g.maxSize = w.size;
    g.minSize = w.min;
    // Too many: the highest ids go back to the reserve.
    while (static_cast<int>(g.unitIds.size()) > w.size) {
      ArmyGroup& r = ensure("reserve", 0);
      r.unitIds.insert(std::lower_bound(r.unitIds.begin(), r.unitIds.end(), g.unitIds.back()), g.unitIds.back());
      g.unitIds.pop_back();
    }
    // Too few: the lowest ids of the reserve, then of the main army when not attacking.
    for (const char* from : {"reserve", "main_army"}) {
      // During an attack the main army keeps its units, and smaller groups fill from the reserve
      // alone.
      if (attacking_ && std::string_view(from) == "main_army") continue;
      // The lookup gives null when there is no such group, which skips the loop below; ensure
      // would create one.
      ArmyGroup* src = const_cast<ArmyGroup*>(group(from));
      while (src && static_cast<int>(g.unitIds.size()) < w.size && !src->unitIds.empty()) {
        const EntityId id = src->unitIds.front();
        src->unitIds.erase(src->unitIds.begin());
        g.unitIds.insert(std::lower_bound(g.unitIds.begin(), g.unitIds.end(), id), id);
      }
    }
  }
  // The rest of the reserve forms the main army.
  ArmyGroup& r = ensure("reserve", 0);
  ArmyGroup& main = ensure("main_army", 0);
  main.minSize = 2;
  // This also runs during an attack, when the leftover reserve joins the first combat group as
  // reinforcement.
  main.unitIds.insert(main.unitIds.end(), r.unitIds.begin(), r.unitIds.end());
  std::stable_sort(main.unitIds.begin(), main.unitIds.end());
  // An id held by both the reserve and the main army would now stand twice in the list. Sorting
  // has put equal ids side by side, which unique needs.
  main.unitIds.erase(std::unique(main.unitIds.begin(), main.unitIds.end()), main.unitIds.end());
  r.unitIds.clear();
}

// Rates the threat around the hall, then gives each group one behaviour: engage, patrol, harass,
// hold wall posts or gather. Without a town hall nothing is ordered and the last threat rating
// stays.
void AIGroupManager::runBehaviours() {
  const auto home = townHallTile();
  if (!home) return;
  // Threat near the base.
  int hostiles = 0;
  double hostileStrength = 0, own = 0;
  std::vector<const Entity*> threats;
  if (ctx_.spatial && ctx_.players) {
    std::vector<std::uint32_t> ids;
    ctx_.spatial->queryRadiusInto(ids, home->x, home->y, 20);
    for (std::uint32_t id : ids) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || !e->has<sim::UnitType>() || !e->has<sim::Combat>() || !isAliveEntity(*e)) continue;
      const int o = ownerOf(*e);
      // Creeps count as hostile whatever the player relations say.
      if (o == playerId_ || !(o == CREEP_PLAYER || sim::isHostile(*ctx_.players, playerId_, o))) continue;
      const GridPoint p = tileOf(*e);
      const double dx = p.x - home->x, dy = p.y - home->y;
      // Limits threats to 20 tiles from the hall's middle, as 400 is 20 squared: an offset of 12
      // and 16 still counts, 15 and 14 does not.
      if (dx * dx + dy * dy > 400) continue;
      ++hostiles;
      const auto* h = e->get<sim::Health>();
      hostileStrength += e->get<sim::Combat>()->damage * (h ? h->current : 0);
      threats.push_back(e);
    }
  }
  for (const Entity* e : militaryUnits(ctx_, playerId_)) {
    const auto* h = e->get<sim::Health>();
    own += e->get<sim::Combat>()->damage * (h ? h->current : 0);
  }
  // Without graduated defence any number of hostiles rates as a minor raid, so only the defence
  // force answers.
  threat_ = config_.graduatedDefense ? threatLevel(hostiles, hostileStrength, own) : (hostiles > 0 ? "minor_raid" : "none");
  const int level = threat_ == "none" ? 0 : threat_ == "minor_raid" ? 1 : threat_ == "moderate_attack" ? 2
                                                                     : threat_ == "major_assault"   ? 3
                                                                                                    : 4;
  // Each higher level adds a role: the defence force at 1, patrols at 2, harassment at 3 and the
  // main army at 4 unless it is attacking.
  const auto engages = [&](const ArmyGroup& g) {
    if (level == 0) return false;
    if (g.role == "defense_force") return true;
    if (g.role == "patrol") return level >= 2;
    if (g.role == "harassment") return level >= 3;
    if (g.role == "main_army") return level >= 4 && !attacking_;
    return false;
  };
  const auto staging = stagingPoint();
  int patrolCount = 0, patrolIndex = 0;
  for (const ArmyGroup& g : groups_) patrolCount += g.role == "patrol" ? 1 : 0;
  for (ArmyGroup& g : groups_) {
    if (g.role == "reserve") continue;
    // Counted before the engage branch can leave the loop, so a patrol keeps its number, and with
    // it its part of the route, while another one fights.
    const int nthPatrol = g.role == "patrol" ? patrolIndex++ : 0;
    if (engages(g) && !threats.empty()) {
      g.behavior = "engaging";
      for (EntityId id : g.unitIds) {
        const Entity* u = ctx_.world->getEntity(id);
        if (!u || !isIdleUnit(*u)) continue;
        const Entity* near = threats.front();
        for (const Entity* t : threats) {
          const GridPoint a = tileOf(*t), b = tileOf(*near), p = tileOf(*u);
          // Compares squared tile distances, which order the same as real ones. On a tie the
          // threat found earlier stays chosen.
          if ((a.x - p.x) * (a.x - p.x) + (a.y - p.y) * (a.y - p.y) < (b.x - p.x) * (b.x - p.x) + (b.y - p.y) * (b.y - p.y))
            near = t;
        }
        order("ai-command-attack-move", id, tileOf(*near));
      }
      continue;
    }
    if (g.role == "main_army" && attacking_) continue;  // the army manager leads it
    if (g.role == "patrol") {
      g.behavior = "patrolling";
      if (patrolRoute_.size() >= 2) {
        const std::size_t n = patrolRoute_.size();
        // Spreads the patrols along a shared route: with 8 points, two patrols start at points 0
        // and 4, three at 0, 2 and 5. The count is at least 1 here, since this group is a patrol.
        const std::size_t start = n * static_cast<std::size_t>(nthPatrol) / static_cast<std::size_t>(patrolCount);
        std::vector<GridPoint> route(patrolRoute_.begin() + static_cast<std::ptrdiff_t>(start), patrolRoute_.end());
        route.insert(route.end(), patrolRoute_.begin(), patrolRoute_.begin() + static_cast<std::ptrdiff_t>(start));
        // An unchanged route is left alone; setting it again on each pass would send the patrol
        // back to its first point.
        if (route != g.waypoints) {
          g.waypoints = std::move(route);
          g.waypointIndex = static_cast<int>(n) - 1;  // the next order goes to the route's first point
        }
      }
      if (g.waypoints.empty()) {
        // Without a route the patrol walks a diamond around the hall. Its reach depends on the id,
        // 10, 13 or 16 tiles, so patrols with neighbouring ids do not share a loop.
        const int r = 10 + 3 * static_cast<int>(g.id % 3);
        g.waypoints = {{home->x + r, home->y}, {home->x, home->y + r}, {home->x - r, home->y}, {home->x, home->y - r}};
      }
      // The patrol moves on together once all its units are idle, so it waits for the slowest. An
      // empty patrol does not advance.
      bool allIdle = !g.unitIds.empty();
      for (EntityId id : g.unitIds) {
        const Entity* u = ctx_.world->getEntity(id);
        if (u && !isIdleUnit(*u)) allIdle = false;
      }
      if (!allIdle) continue;
      g.waypointIndex = (g.waypointIndex + 1) % static_cast<int>(g.waypoints.size());
      for (EntityId id : g.unitIds) order("ai-command-attack-move", id, g.waypoints[g.waypointIndex]);
      g.lastOrderTick = tick_;
      continue;
    }
    if (g.role == "harassment") {
      // Raiders wait until an enemy base is known and the group has its minimum size, so a lone
      // survivor is not sent on.
      if (!knownEnemyBase_ || static_cast<int>(g.unitIds.size()) < g.minSize) continue;
      g.behavior = "engaging";
      for (EntityId id : g.unitIds) {
        const Entity* u = ctx_.world->getEntity(id);
        if (u && isIdleUnit(*u)) order("ai-command-attack-move", id, *knownEnemyBase_);
      }
      continue;
    }
    // When no unit can be matched to a post this answers false, and the defence force gathers at
    // the hall instead.
    if (g.role == "defense_force" && !walls_.empty() && holdWallPosts(g, *home)) {
      g.behavior = "idle";
      continue;
    }
    // Main army and defence force: gather at their point when idle and far from it.
    const std::optional<GridPoint> at = g.role == "main_army" ? staging : home;
    if (!at) continue;
    g.behavior = "idle";
    g.rallyPoint = at;
    for (EntityId id : g.unitIds) {
      const Entity* u = ctx_.world->getEntity(id);
      if (!u || !isIdleUnit(*u)) continue;
      const GridPoint p = tileOf(*u);
      // Units within 8 tiles (64 is 8 squared) stay where they are, so a group standing around its
      // point is not ordered again on each pass.
      if ((p.x - at->x) * (p.x - at->x) + (p.y - at->y) * (p.y - at->y) > 64) order("ai-command-attack-move", id, *at);
    }
  }
}

// Assigns the group's units to posts of their kind and sends idle ones that have drifted off. True
// means at least one kind had both posts and units, even if nobody had to move; the caller then
// skips its own gathering.
bool AIGroupManager::holdWallPosts(const ArmyGroup& g, GridPoint home) {
  if (!ctx_.nav) return false;
  // Posts and reach are computed again only when the walls, gates or hall differ from the stored
  // copies, or when WALL_POST_REFRESH has passed. All the stored values must change together.
  if (walls_ != postWalls_ || gates_ != postGates_ || home != postHome_ || tick_ - postsTick_ >= WALL_POST_REFRESH) {
    postWalls_ = walls_;
    postGates_ = gates_;
    postHome_ = home;
    postsTick_ = tick_;
    postReach_ = homeReach(ctx_, home);
    posts_ = wallPosts(ctx_, home, walls_, gates_, postReach_);
  }
  // Posts are reached through gaps a unit of one tile fits: larger units gather at the hall.
  const auto oneTile = [](const Entity& u) {
    const sim::Footprint fp = sim::unitFootprint(u);
    return fp.w <= 1 && fp.h <= 1;
  };
  const auto reachable = [&](GridPoint p) {
    const std::size_t i = static_cast<std::size_t>(p.y) * ctx_.nav->width() + p.x;
    // The bounds test comes before the index is used, and the size test covers a reach grid that
    // is empty or smaller than the map.
    return ctx_.nav->inBounds(p.x, p.y) && i < postReach_.size() && postReach_[i];
  };
  const auto kindOf = [](const Entity& e) { return postKindOf(classifyUnit(e)); };
  bool any = false;
  for (const PostKind kind : {PostKind::RANGED, PostKind::MELEE, PostKind::SIEGE}) {
    std::vector<GridPoint> posts;
    for (const WallPost& p : posts_)
      if (p.kind == kind) posts.push_back(p.at);
    std::vector<const Entity*> units;
    for (EntityId id : g.unitIds) {
      const Entity* u = ctx_.world->getEntity(id);
      // A unit with no way home (walled out, on another shore) is not sent to a post.
      if (u && kindOf(*u) == kind && oneTile(*u) && reachable(tileOf(*u))) units.push_back(u);
    }
    if (posts.empty() || units.empty()) continue;
    any = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
      // Spreads units evenly over the posts: 3 units on 6 posts take 0, 2 and 4, while 5 units on
      // 2 posts take 0, 0, 0, 1 and 1.
      const GridPoint at = posts[i * posts.size() / units.size()];
      const GridPoint p = tileOf(*units[i]);
      // Drift is the larger of the two axis distances, so diagonal steps count as one.
      if (isIdleUnit(*units[i]) && std::max(std::abs(p.x - at.x), std::abs(p.y - at.y)) > aiGuardRules().postDrift)
        order("ai-command-move", units[i]->id(), at);
    }
  }
  // The others (flyers, ships) gather at the hall as the defence force does without walls.
  if (any)
    for (EntityId id : g.unitIds) {
      const Entity* u = ctx_.world->getEntity(id);
      // Takes idle units that have no post kind or are larger than one tile; the rest belong to
      // the posts.
      if (!u || (kindOf(*u) && oneTile(*u)) || !isIdleUnit(*u)) continue;
      const GridPoint p = tileOf(*u);
      if ((p.x - home.x) * (p.x - home.x) + (p.y - home.y) * (p.y - home.y) > 64) order("ai-command-attack-move", id, home);
    }
  return any;
}

// The tick is stored first because the steps below read it for wipes, intervals and post refresh.
// Lost units go before anything else, so groups are sized and ordered by who is left.
void AIGroupManager::update(AITicks tick) {
  tick_ = tick;
  if (!ctx_.world) return;
  clean();
  // New units: to a spot within 6 tiles of the town hall (two draws each) until rebalanced.
  if (!newUnits_.empty()) {
    std::vector<EntityId> ids;
    // Swapping empties the queue, so a unit gets this order at most once. Without a hall it gets
    // none.
    ids.swap(newUnits_);
    const auto home = townHallTile();
    sim::GameRandom& rng = ctx_.world->context().gameRandom;
    for (EntityId id : ids) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || !home) continue;
      // For a draw from 0 up to but not including 1, the floor gives 0 to 12 and the offset -6 to
      // 6. Separate statements fix which draw is x and which is y. Units already gone use no
      // draws.
      const int dx = -6 + static_cast<int>(std::floor(aiDraw(rng, AIDrawPoint::RESERVE_SCATTER) * 13));
      const int dy = -6 + static_cast<int>(std::floor(aiDraw(rng, AIDrawPoint::RESERVE_SCATTER) * 13));
      order("ai-command-attack-move", id, {home->x + dx, home->y + dy});
    }
  }
  // Rebalancing comes before the behaviours, so when both are due in one update the orders follow
  // the new groups.
  if (tick_ - lastRebalance_ >= GROUP_REBALANCE_INTERVAL) {
    lastRebalance_ = tick_;
    rebalance();
  }
  if (tick_ - lastBehaviour_ >= GROUP_BEHAVIOUR_INTERVAL) {
    lastBehaviour_ = tick_;
    runBehaviours();
  }
}

}  // namespace korvath::ai
