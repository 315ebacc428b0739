// The army's home duties: critters, the exclusion zone, patrols and wall posts (ai_patrols.h).
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "ai/ai_army.h"
#include "ai/ai_groups.h"
#include "ai/ai_patrols.h"
#include "ai/ai_queries.h"
#include "rules/embedded_data.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/rounding.h"
#include "sim/systems/unit_nav.h"

namespace korvath::ai {

// Keeps a player's military units useful around their own town hall: hunting critters, chasing off
// intruders, patrolling on land and water, and holding posts behind the walls. Free functions turn
// the map and the guard rules into routes and posts, and the manager's methods turn those into
// orders. The duties share guard_, which holds the running chases, the routes with the next stop,
// and the posts with their holders. Units in a chase, a running attack or the harass squad count
// as busy and are passed over, and joining the ground patrol costs a unit its wall post. Chases
// advance once per tick, before new ones are started.
std::optional<PostKind> postKindOf(ArmyRole role) {
  switch (role) {
    case ArmyRole::RANGED:
    case ArmyRole::CASTER:
      return PostKind::RANGED;
    case ArmyRole::MELEE:
    case ArmyRole::HEAVY:
      return PostKind::MELEE;
    case ArmyRole::SIEGE:
      return PostKind::SIEGE;
    default:
      return std::nullopt;
  }
}

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;
using Json = nlohmann::json;

namespace {

// Gold mines farther than this from the town hall are not the base's.
constexpr int BASE_MINE_RADIUS = 30;
// Route points closer than this (squared) to an earlier one are dropped.
constexpr int ROUTE_POINT_SPACING_SQ = 9;
// A unit within this (Chebyshev) of a point stands at it.
constexpr int AT_POINT = 2;
// The flood from home starts at the walkable tiles this near the hall's centre tile.
constexpr int HOME_SEED_RADIUS = 4;
// A chaser whose chase ended goes back to where it came from when farther than this.
constexpr int RETURN_DISTANCE = 3;

int chebyshev(GridPoint a, GridPoint b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

// `from` moved `len` tiles along the direction from `a` to `b` (rounded half up).
GridPoint along(GridPoint from, GridPoint a, GridPoint b, double len) {
  const double d = gridDist(a, b);
  // When a and b are the same tile there is no direction, so the point comes back unmoved instead
  // of being divided by zero.
  if (d <= 0) return from;
  // The offset is rounded for x and y separately and then added to `from`. From (10, 10) toward
  // (13, 14) the distance is 5, so a len of 10 gives the offset (6, 8) and the result (16, 18). A
  // negative len moves the opposite way.
  return {from.x + static_cast<int>(sim::detRound((b.x - a.x) / d * len)),
          from.y + static_cast<int>(sim::detRound((b.y - a.y) / d * len))};
}

// A unit with no Movement component counts as idle. One whose state is "idle" but that still holds
// an attack target does not, so a unit fighting on the spot is not given a new duty.
bool standingIdle(const Entity& e) {
  const auto* mv = e.get<sim::Movement>();
  return !mv || (mv->state == "idle" && !mv->attackTargetId);
}

bool targets(const Entity& e, EntityId target) {
  const auto* mv = e.get<sim::Movement>();
  return mv && mv->attackTargetId && *mv->attackTargetId == target;
}

// The tile's index in a row-major mask of the map (none off the map).
std::optional<std::size_t> maskIndex(const sim::NavGrid& nav, GridPoint p) {
  // The bounds test comes before the cast, because a negative coordinate turned into size_t would
  // become a huge index.
  if (!nav.inBounds(p.x, p.y)) return std::nullopt;
  return static_cast<std::size_t>(p.y) * nav.width() + p.x;
}

// The size check makes an empty mask hold no tile at all, which is what homeReach returns when
// there is no navigation grid.
bool inMask(const std::vector<std::uint8_t>& mask, const sim::NavGrid& nav, GridPoint p) {
  const auto i = maskIndex(nav, p);
  return i && *i < mask.size() && mask[*i];
}

// The first tile on rings 0..rings around p (rows top to bottom, tiles left to right) that the
// mask holds.
std::optional<GridPoint> nearestIn(const std::vector<std::uint8_t>& mask, const sim::NavGrid& nav, GridPoint p, int rings) {
  // Only the border of each square is tested, so no tile is looked at twice. Nearness is by ring,
  // not by straight distance: within ring 1 the corner (-1, -1) is tried before the tile directly
  // beside p.
  for (int r = 0; r <= rings; ++r)
    for (int y = p.y - r; y <= p.y + r; ++y)
      for (int x = p.x - r; x <= p.x + r; ++x)
        if ((std::abs(x - p.x) == r || std::abs(y - p.y) == r) && inMask(mask, nav, {x, y})) return GridPoint{x, y};
  return std::nullopt;
}

GridPoint clampToMap(const sim::SimContext& ctx, GridPoint p) {
  const int w = ctx.tileMap->width(), h = ctx.tileMap->height();
  // With a map this small the lower limit would exceed the upper one, which std::clamp does not
  // allow. At a width of exactly twice the margin M the limits would be M and M - 1, hence the <=
  // here.
  if (w <= 2 * MAP_EDGE_MARGIN || h <= 2 * MAP_EDGE_MARGIN) return p;
  return {std::clamp(p.x, MAP_EDGE_MARGIN, w - 1 - MAP_EDGE_MARGIN), std::clamp(p.y, MAP_EDGE_MARGIN, h - 1 - MAP_EDGE_MARGIN)};
}

// Posts and route points are single tiles, reached through gaps a unit of one tile fits: a larger
// unit is not sent to them.
bool fitsOneTile(const Entity& unit) {
  const sim::Footprint fp = sim::unitFootprint(unit);
  return fp.w <= 1 && fp.h <= 1;
}

// Whether `unit` can fight `target` where it stands: flyers only with an attack on air, ships
// only by ships, flyers and ranged units, and ships do not go after land units.
bool canHit(const Entity& unit, const Entity& target) {
  const auto* c = unit.get<sim::Combat>();
  if (!c) return false;
  const auto* t = unit.get<sim::UnitType>();
  // Only a definition that forbids attacking units rules the unit out here. A unit with no type or
  // no known definition goes on to the tests below.
  if (const rules::UnitDef* def = t ? rules::getUnitDef(t->unitTypeId) : nullptr; def && !def->canAttackUnits)
    return false;
  if (target.has<sim::Flying>()) return c->canAttackAir;
  if (target.has<sim::Naval>()) return unit.has<sim::Naval>() || unit.has<sim::Flying>() || c->isRanged;
  return !unit.has<sim::Naval>();
}

}  // namespace

// ------------------------------------------------------------------ rules

const AIGuardRules& aiGuardRules() {
  // The rules are parsed on the first call and kept for the life of the program. If the parsing
  // throws, the static stays uninitialised and the next call tries again.
  static const AIGuardRules rules = [] {
    const auto fail = [](const std::string& what) -> void {
      throw std::logic_error("[AI] ai_army.json: \"guard\": " + what);
    };
    const Json root = Json::parse(rules::embeddedRuleFile("ai_army.json"));
    const auto section = root.find("guard");
    if (section == root.end() || !section->is_object()) fail("must be an object");
    AIGuardRules r;
    // This table drives both the search for unknown names and the reading of the values. A new
    // rule needs its entry here, or its name in the JSON is rejected as unknown. The pointers lead
    // into r, so r has to be declared first.
    const struct {
      const char* name;
      int* value;
      int min;
    } fields[] = {
        {"critterBaseRadius", &r.critterBaseRadius, 0},
        {"critterMineRadius", &r.critterMineRadius, 0},
        {"critterHunters", &r.critterHunters, 0},
        {"exclusionRadius", &r.exclusionRadius, 0},
        {"exclusionLeash", &r.exclusionLeash, 0},
        {"exclusionLingerTicks", &r.exclusionLingerTicks, 0},
        {"exclusionChasers", &r.exclusionChasers, 0},
        {"exclusionMaxIntruders", &r.exclusionMaxIntruders, 0},
        {"groundPatrolUnits", &r.groundPatrolUnits, 0},
        {"groundPatrolMinArmy", &r.groundPatrolMinArmy, 0},
        {"patrolReach", &r.patrolReach, 1},
        {"patrolMineOffset", &r.patrolMineOffset, 0},
        {"patrolGateOffset", &r.patrolGateOffset, 0},
        {"patrolRouteRefreshTicks", &r.patrolRouteRefreshTicks, 1},
        {"navalPatrolRadius", &r.navalPatrolRadius, 1},
        {"navalPatrolSectors", &r.navalPatrolSectors, 2},
        {"postDrift", &r.postDrift, 0},
    };
    for (const auto& item : section->items()) {
      bool known = false;
      for (const auto& f : fields) known = known || item.key() == f.name;
      if (!known) fail("unknown field \"" + item.key() + "\"");
    }
    for (const auto& f : fields) {
      const auto v = section->find(f.name);
      if (v == section->end() || !v->is_number_integer() || v->get<int>() < f.min)
        fail(std::string("\"") + f.name + "\" must be a whole number of at least " + std::to_string(f.min));
      *f.value = v->get<int>();
    }
    // With a leash of 8 and a radius of 12, an intruder at distance 10 would be chased and the
    // chase dropped as too far out at the next run, over and over.
    if (r.exclusionLeash < r.exclusionRadius) fail("\"exclusionLeash\" must not be shorter than \"exclusionRadius\"");
    return r;
  }();
  return rules;
}

// ------------------------------------------------------------------ routes and posts

std::vector<std::uint8_t> homeReach(const sim::SimContext& ctx, GridPoint home) {
  std::vector<std::uint8_t> mask;
  if (!ctx.nav) return mask;
  const sim::NavGrid& nav = *ctx.nav;
  mask.assign(static_cast<std::size_t>(nav.width()) * nav.height(), 0);
  std::vector<GridPoint> queue;
  // The hall's own tiles may not be walkable, so the flood starts from every walkable tile in the
  // 9 by 9 square around its centre. Reading the index without a check relies on isWalkable
  // refusing tiles off the map.
  for (int y = home.y - HOME_SEED_RADIUS; y <= home.y + HOME_SEED_RADIUS; ++y)
    for (int x = home.x - HOME_SEED_RADIUS; x <= home.x + HOME_SEED_RADIUS; ++x)
      if (nav.isWalkable(x, y)) {
        mask[*maskIndex(nav, {x, y})] = 1;
        queue.push_back({x, y});
      }
  // The queue grows while it is being read, so the loop goes by index and copies the point:
  // push_back may move the storage. Tiles are marked when they are queued, which keeps each one
  // from entering twice.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const GridPoint p = queue[i];
    for (const GridPoint q : {GridPoint{p.x + 1, p.y}, GridPoint{p.x - 1, p.y}, GridPoint{p.x, p.y + 1}, GridPoint{p.x, p.y - 1}}) {
      if (!nav.isWalkable(q.x, q.y)) continue;
      auto& m = mask[*maskIndex(nav, q)];
      if (m) continue;
      m = 1;
      queue.push_back(q);
    }
  }
  return mask;
}

// Candidates are added in order of importance: rally point, nearby mines, gates, then the way
// toward the enemy or another given point. The order matters twice, since a later point too close
// to an earlier one is dropped, and the first point kept becomes the start of the route.
std::vector<GridPoint> groundPatrolRoute(const sim::SimContext& ctx, GridPoint home, std::optional<GridPoint> rally,
                                         const std::vector<GridPoint>& gates, std::optional<GridPoint> toward,
                                         const AIGuardRules& rules) {
  std::vector<GridPoint> points;
  if (!ctx.tileMap || !ctx.nav) return points;
  const std::vector<std::uint8_t> reach = homeReach(ctx, home);
  const auto add = [&](GridPoint p) {
    // A candidate is pulled inside the map margin and then to a tile the flood from home reached,
    // at most 6 rings away. If there is none, the candidate is left out, so the route holds no
    // land point that is cut off from home.
    const auto q = nearestIn(reach, *ctx.nav, clampToMap(ctx, p), 6);
    if (!q) return;
    for (const GridPoint& earlier : points)
      if (gridDistSq(earlier, *q) <= ROUTE_POINT_SPACING_SQ) return;
    points.push_back(*q);
  };
  if (rally) add(*rally);
  for (const sim::GoldMineCenter& m : ctx.tileMap->goldMineCenters) {
    const GridPoint mine{m.x, m.y};
    const double d = gridDist(home, mine);
    if (d <= 0 || d > BASE_MINE_RADIUS) continue;
    // The point lies beyond the mine as seen from home. With home at (10, 10), the mine at (20,
    // 10) and an offset of 4, the candidate is (24, 10).
    add(along(mine, home, mine, rules.patrolMineOffset));
  }
  for (const GridPoint& g : gates) add(along(g, home, g, rules.patrolGateOffset));
  if (toward && *toward != home) add(along(home, home, *toward, rules.patrolReach));
  // Too few landmarks for a round, so four points around the hall are offered as well. A
  // patrolReach of 20 puts them 10 tiles out, while a reach of 4 would give 2 and is raised to 3.
  // They pass through the same filter, so fewer than four may be kept.
  if (points.size() < 3) {
    const int h = std::max(3, rules.patrolReach / 2);
    for (const GridPoint d : {GridPoint{h, 0}, GridPoint{0, h}, GridPoint{-h, 0}, GridPoint{0, -h}})
      add({home.x + d.x, home.y + d.y});
  }
  if (points.size() < 2) return points;
  // Round the hall by angle, from the first point on.
  std::vector<std::pair<double, std::size_t>> byAngle;
  for (std::size_t i = 0; i < points.size(); ++i)
    byAngle.emplace_back(sim::detAtan2(points[i].y - home.y, points[i].x - home.x), i);
  std::stable_sort(byAngle.begin(), byAngle.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
  // Point 0 is in the list, so the search finds it. If sorting by angle gives the order 1, 0, 2,
  // the rotation makes it 0, 2, 1: the same round, begun at the most important point.
  const auto first = std::find_if(byAngle.begin(), byAngle.end(), [](const auto& a) { return a.second == 0; });
  std::rotate(byAngle.begin(), first, byAngle.end());
  std::vector<GridPoint> route;
  for (const auto& [angle, i] : byAngle) route.push_back(points[i]);
  return route;
}

std::vector<GridPoint> navalPatrolRoute(const sim::SimContext& ctx, GridPoint home, const AIGuardRules& rules,
                                        std::vector<std::uint8_t>* water) {
  std::vector<GridPoint> route;
  if (!ctx.tileMap || !ctx.nav) return route;
  const sim::TileMap& map = *ctx.tileMap;
  const sim::NavGrid& nav = *ctx.nav;
  const int radius = rules.navalPatrolRadius;
  std::optional<GridPoint> start;
  // Finds the water tile on the nearest ring around home. The flood below starts from this one
  // tile, so the route and the water mask cover a single connected body of water, even if others
  // lie within the radius.
  for (int r = 0; r <= radius && !start; ++r)
    for (int y = home.y - r; y <= home.y + r && !start; ++y)
      for (int x = home.x - r; x <= home.x + r && !start; ++x)
        if ((std::abs(x - home.x) == r || std::abs(y - home.y) == r) && nav.isWaterWalkable(x, y)) start = GridPoint{x, y};
  if (!start) return route;
  const int w = nav.width(), sectors = rules.navalPatrolSectors;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * nav.height(), 0);
  std::vector<GridPoint> queue{*start};
  seen[static_cast<std::size_t>(start->y) * w + start->x] = 1;
  std::vector<std::optional<GridPoint>> best(static_cast<std::size_t>(sectors));
  constexpr double PI = 3.14159265358979323846;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const GridPoint p = queue[i];
    bool coast = false;
    // A water tile is coast when one of its eight neighbours on the map is not water. The edge of
    // the map does not make a tile coast.
    for (int dy = -1; dy <= 1 && !coast; ++dy)
      for (int dx = -1; dx <= 1 && !coast; ++dx)
        if (map.isInBounds(p.x + dx, p.y + dy) && !map.isWaterTile(p.x + dx, p.y + dy)) coast = true;
    if (coast && p != home) {
      const double a = sim::detAtan2(p.y - home.y, p.x - home.x);
      // The angle runs from -PI to PI and is scaled to a sector number. With 8 sectors, an angle
      // of 0 gives 4. An angle of exactly PI gives 8, one past the last, which the min brings back
      // to 7.
      const int s = std::min(sectors - 1, static_cast<int>(std::floor((a + PI) / (2 * PI) * sectors)));
      auto& b = best[static_cast<std::size_t>(s)];
      // Each sector keeps the coast tile closest to home; on equal distances the one the flood
      // reached first stays.
      if (!b || gridDistSq(p, home) < gridDistSq(*b, home)) b = p;
    }
    const GridPoint next[4] = {{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
    for (const GridPoint& q : next) {
      if (!nav.isWaterWalkable(q.x, q.y) || gridDistSq(q, home) > radius * radius) continue;
      auto& s = seen[static_cast<std::size_t>(q.y) * w + q.x];
      if (s) continue;
      s = 1;
      queue.push_back(q);
    }
  }
  // Sectors are already in order of angle, so reading them in turn gives a round trip. A point
  // within 3 tiles of the last one kept is skipped, and the next line makes the same test between
  // the end and the start, where the round closes.
  for (const auto& b : best)
    if (b && (route.empty() || gridDistSq(route.back(), *b) > ROUTE_POINT_SPACING_SQ)) route.push_back(*b);
  if (route.size() > 2 && gridDistSq(route.back(), route.front()) <= ROUTE_POINT_SPACING_SQ) route.pop_back();
  if (route.size() < 2) route.clear();
  // The water mask is handed over even when the route was cleared for having a single point. It is
  // left untouched only when the function returned earlier, for want of a map or of water.
  if (water) *water = std::move(seen);
  return route;
}

std::vector<WallPost> wallPosts(const sim::SimContext& ctx, GridPoint home, const std::vector<GridPoint>& walls,
                                const std::vector<GridPoint>& gates, const std::vector<std::uint8_t>& reach) {
  std::vector<WallPost> posts;
  if (!ctx.nav) return posts;
  const auto lineTile = [&](GridPoint p) {
    return std::find(walls.begin(), walls.end(), p) != walls.end() || std::find(gates.begin(), gates.end(), p) != gates.end();
  };
  const auto tryPost = [&](GridPoint p, GridPoint line, PostKind kind) {
    // A post must be reachable from home, must not stand on a wall or gate, and must be strictly
    // closer to home than the tile it guards, which keeps it on the inner side. One tile holds one
    // post whatever its kind, so the order of the three loops below decides who gets a disputed
    // tile.
    if (!inMask(reach, *ctx.nav, p) || lineTile(p) || gridDistSq(p, home) >= gridDistSq(line, home)) return false;
    for (const WallPost& q : posts)
      if (q.at == p) return false;
    posts.push_back({p, kind, gridDist(line, home)});
    return true;
  };
  for (const GridPoint& w : walls) {
    if (w == home) continue;
    // Two tiles behind the wall is preferred, then one, then three, and the first that passes ends
    // the search. For a wall at (20, 10) and home at (10, 10) the tries are (18, 10), (19, 10) and
    // (17, 10).
    for (const int k : {2, 1, 3})
      if (tryPost(along(w, w, home, k), w, PostKind::RANGED)) break;
  }
  for (const GridPoint& g : gates) {
    if (g == home) continue;
    const GridPoint inside = along(g, g, home, 1);
    // Across the gate: perpendicular to the way in.
    const GridPoint side{home.y - g.y, g.x - home.x};
    // There is no break here, so a gate can get up to five posts in a row just inside it. With the
    // gate at (20, 10) and home at (10, 10), these are (19, 10), (19, 9), (19, 11), (19, 8) and
    // (19, 12).
    for (const int s : {0, -1, 1, -2, 2}) tryPost(along(inside, {0, 0}, side, s), g, PostKind::MELEE);
  }
  // One wall tile in three gets a siege post, five tiles toward home. These come last and so take
  // only tiles the ranged and melee posts have left free.
  for (std::size_t i = 0; i < walls.size(); i += 3)
    if (walls[i] != home) tryPost(along(walls[i], walls[i], home, 5), walls[i], PostKind::SIEGE);
  return posts;
}

// ------------------------------------------------------------------ the manager's duties

bool AIArmyManager::guardBusy(EntityId id) const {
  // Heroes are the hero manager's (their safety, errands and camps).
  if (const Entity* e = ctx_.world->getEntity(id); e && e->has<sim::Hero>()) return true;
  for (const GuardState::Chase& c : guard_.chases)
    for (const auto& [unit, from] : c.units)
      if (unit == id) return true;
  // The list of attackers counts only while an attack is running; names left in it afterwards do
  // not keep units from home duties.
  if (attackRunning() && std::find(attackers_.begin(), attackers_.end(), id) != attackers_.end()) return true;
  return std::find(harassSquad_.begin(), harassSquad_.end(), id) != harassSquad_.end();
}

void AIArmyManager::startChase(const Entity& target, bool critter, int count) {
  if (count <= 0) return;
  const GridPoint at = tileOf(target);
  std::vector<const Entity*> helpers;
  for (const Entity* u : militaryUnits(ctx_, playerId_))
    if (standingIdle(*u) && !guardBusy(u->id()) && canHit(*u, target)) helpers.push_back(u);
  // Nearest first; the list is in ascending id, so equal distances keep the lower id first.
  std::stable_sort(helpers.begin(), helpers.end(),
                   [&](const Entity* a, const Entity* b) { return gridDistSq(tileOf(*a), at) < gridDistSq(tileOf(*b), at); });
  // Without helpers no chase is recorded, so isChased stays false for this target and a later call
  // can try again.
  if (helpers.empty()) return;
  GuardState::Chase chase;
  chase.target = target.id();
  chase.critter = critter;
  for (const Entity* u : helpers) {
    if (static_cast<int>(chase.units.size()) >= count) break;
    // The unit's present tile is stored with it before the attack order goes out, because
    // runChases sends it back there when the chase ends.
    chase.units.emplace_back(u->id(), tileOf(*u));
    attackEntity(*u, target.id());
  }
  guard_.chases.push_back(std::move(chase));
}

void AIArmyManager::runChases(GridPoint home) {
  // Both clearCritters and enforceExclusionZone call this, and whichever comes first in a tick
  // does the work. A second pass in the same tick could judge units before the orders just given
  // have taken effect.
  if (guard_.lastChaseTick == tick_) return;
  guard_.lastChaseTick = tick_;
  const AIGuardRules& r = aiGuardRules();
  const int leashSq = r.exclusionLeash * r.exclusionLeash;
  const auto sendBack = [&](const Entity& u, GridPoint from) {
    if (chebyshev(tileOf(u), from) > RETURN_DISTANCE) moveTo(u, from);
  };
  for (GuardState::Chase& c : guard_.chases) {
    const Entity* t = ctx_.world->getEntity(c.target);
    const bool gone = !t || !isAliveEntity(*t) || tileOf(*t).x < 0;
    const bool leashed = !gone && gridDistSq(tileOf(*t), home) > leashSq;
    std::vector<std::pair<EntityId, GridPoint>> keep;
    for (const auto& [id, from] : c.units) {
      const Entity* u = ctx_.world->getEntity(id);
      if (!u || !isAliveEntity(*u) || ownerOf(*u) != playerId_) continue;
      // The chase ends for a unit when the target is gone, or when the target or the unit itself
      // is beyond the leash. If the target is gone, only a unit that now stands idle is sent back;
      // otherwise only one still attacking this target. A unit that has been given other work
      // keeps it.
      if (gone || leashed || gridDistSq(tileOf(*u), home) > leashSq) {
        // The chase is over for this unit: back to its spot (a move also drops the target).
        if (gone ? standingIdle(*u) : targets(*u, c.target)) sendBack(*u, from);
        continue;
      }
      if (targets(*u, c.target)) {
        keep.emplace_back(id, from);
      } else if (standingIdle(*u)) {
        attackEntity(*u, c.target);  // lost it on the way
        keep.emplace_back(id, from);
      }
      // Otherwise it was given other work: it leaves the chase.
    }
    c.units = std::move(keep);
  }
  // A chase with no units left is removed, so isChased turns false and its target may be hunted
  // again by fresh units.
  guard_.chases.erase(std::remove_if(guard_.chases.begin(), guard_.chases.end(),
                                     [](const GuardState::Chase& c) { return c.units.empty(); }),
                      guard_.chases.end());
}

bool AIArmyManager::isChased(EntityId target) const {
  for (const GuardState::Chase& c : guard_.chases)
    if (c.target == target) return true;
  return false;
}

void AIArmyManager::clearCritters() {
  if (!ctx_.world || !ctx_.spatial || !ctx_.tileMap) return;
  const auto home = townHallTile();
  if (!home) return;
  // Running chases are advanced before the test for an attack on the base, so they are still ended
  // and their units released while no new hunts begin.
  runChases(*home);
  if (isBaseUnderAttack()) return;
  const AIGuardRules& r = aiGuardRules();
  std::vector<EntityId> found;
  std::vector<std::uint32_t> ids;
  const auto scan = [&](GridPoint c, int radius) {
    ctx_.spatial->queryRadiusInto(ids, c.x, c.y, radius);
    for (std::uint32_t id : ids) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || !e->has<sim::Critter>() || !isAliveEntity(*e) || gridDistSq(tileOf(*e), c) > radius * radius) continue;
      const EntityId eid = e->id();
      // The list is kept sorted by id and free of doubles, since the circles around the hall and
      // the mines can overlap. A critter found in two of them is hunted by one party.
      const auto at = std::lower_bound(found.begin(), found.end(), eid);
      if (at == found.end() || *at != eid) found.insert(at, eid);
    }
  };
  scan(*home, r.critterBaseRadius);
  for (const sim::GoldMineCenter& m : ctx_.tileMap->goldMineCenters)
    if (gridDist(*home, {m.x, m.y}) <= BASE_MINE_RADIUS) scan({m.x, m.y}, r.critterMineRadius);
  for (EntityId id : found)
    if (!isChased(id)) startChase(*ctx_.world->getEntity(id), true, r.critterHunters);
}

void AIArmyManager::enforceExclusionZone() {
  if (!ctx_.world || !ctx_.spatial) return;
  const auto home = townHallTile();
  if (!home) return;
  runChases(*home);
  // Under attack the defence deals with everything near the base.
  if (isBaseUnderAttack()) {
    // Forgetting the intruders restarts their waiting time: those still near once the attack is
    // over count as newly arrived.
    guard_.intruders.clear();
    return;
  }
  const AIGuardRules& r = aiGuardRules();
  std::vector<std::uint32_t> ids;
  ctx_.spatial->queryRadiusInto(ids, home->x, home->y, r.exclusionRadius);
  std::vector<std::pair<EntityId, AITicks>> present;
  for (std::uint32_t id : ids) {
    const Entity* e = ctx_.world->getEntity(id);
    if (!e || !e->has<sim::UnitType>() || e->has<sim::Building>() || !isVisibleEnemy(*e)) continue;
    if (ownerOf(*e) == CREEP_PLAYER || tileOf(*e).x < 0) continue;
    if (gridDistSq(tileOf(*e), *home) > r.exclusionRadius * r.exclusionRadius) continue;
    // An intruder seen in the last round keeps its first tick, and a new one starts now. As the
    // list is rebuilt from those present, one that leaves and comes back starts over. First seen
    // at tick 500 with a linger time of 100, it is chased from tick 600 on.
    AITicks since = tick_;
    for (const auto& [known, at] : guard_.intruders)
      if (known == e->id()) since = at;
    present.emplace_back(e->id(), since);
  }
  guard_.intruders = std::move(present);
  int armed = 0;
  for (const auto& [id, since] : guard_.intruders)
    if (const Entity* e = ctx_.world->getEntity(id); e->has<sim::Combat>() && !isWorker(*e)) ++armed;
  // Only enemies that can fight and are not workers count toward the limit. With a limit of 3,
  // three armed intruders are still chased and four are not; chases already running go on.
  if (armed > r.exclusionMaxIntruders) return;
  for (const auto& [id, since] : guard_.intruders)
    if (tick_ - since >= AITicks(r.exclusionLingerTicks) && !isChased(id))
      startChase(*ctx_.world->getEntity(id), false, r.exclusionChasers);
}

void AIArmyManager::manageGroundPatrol() {
  if (!ctx_.world || !ctx_.tileMap) return;
  const auto home = townHallTile();
  if (!home) return;
  const AIGuardRules& r = aiGuardRules();
  if (guard_.groundRoute.empty() || tick_ - guard_.groundRouteTick >= AITicks(r.patrolRouteRefreshTicks)) {
    guard_.groundRouteTick = tick_;
    const std::vector<GridPoint>& gates = groups_ ? groups_->gatePositions() : guard_.gates;
    const GridPoint centre{ctx_.tileMap->width() / 2, ctx_.tileMap->height() / 2};
    std::vector<GridPoint> route =
        groundPatrolRoute(ctx_, *home, rallyPoint(), gates, knownEnemyBase_ ? *knownEnemyBase_ : centre, r);
    // The stop reached so far is reset only when the route has really changed, so a refresh that
    // gives the same points does not send the patrol back to the start.
    if (route != guard_.groundRoute) {
      guard_.groundRoute = std::move(route);
      guard_.groundNext = 0;
    }
  }
  // With a group manager present, this method only supplies the route and gives no orders itself.
  if (groups_) {
    groups_->setPatrolRoute(guard_.groundRoute);
    return;
  }
  const std::vector<GridPoint>& route = guard_.groundRoute;
  if (route.size() < 2 || isBaseUnderAttack()) return;
  const std::vector<Entity*> mil = militaryUnits(ctx_, playerId_);
  auto& patrol = guard_.groundPatrol;
  patrol.erase(std::remove_if(patrol.begin(), patrol.end(),
                              [&](EntityId id) {
                                const Entity* e = ctx_.world->getEntity(id);
                                return !e || !isAliveEntity(*e) || ownerOf(*e) != playerId_ || guardBusy(id);
                              }),
               patrol.end());
  if (static_cast<int>(mil.size()) < r.groundPatrolMinArmy) return;
  for (const Entity* u : mil) {
    if (static_cast<int>(patrol.size()) >= r.groundPatrolUnits) break;
    const ArmyRole role = classifyUnit(*u);
    if ((role != ArmyRole::MELEE && role != ArmyRole::RANGED && role != ArmyRole::HEAVY) || !fitsOneTile(*u)) continue;
    if (!standingIdle(*u) || guardBusy(u->id()) || std::find(patrol.begin(), patrol.end(), u->id()) != patrol.end())
      continue;
    // Inserting at the lower bound keeps the patrol in ascending id order.
    patrol.insert(std::lower_bound(patrol.begin(), patrol.end(), u->id()), u->id());
    // A patroller holds no wall post.
    std::erase_if(guard_.postOf, [&](const auto& held) { return held.first == u->id(); });
  }
  if (patrol.empty()) return;
  for (EntityId id : patrol)
    if (!standingIdle(*ctx_.world->getEntity(id))) return;  // still on the way
  const auto allAt = [&](GridPoint p) {
    for (EntityId id : patrol)
      if (chebyshev(tileOf(*ctx_.world->getEntity(id)), p) > AT_POINT) return false;
    return true;
  };
  int next = guard_.groundNext % static_cast<int>(route.size());
  // If the whole patrol already stands at the stop, it is skipped, as an order to go there would
  // move nobody.
  if (allAt(route[static_cast<std::size_t>(next)])) next = (next + 1) % static_cast<int>(route.size());
  for (EntityId id : patrol) attackMove(*ctx_.world->getEntity(id), route[static_cast<std::size_t>(next)]);
  // The counter moves on when the order is given, not on arrival. A patrol that falls idle short
  // of its stop, after a fight for instance, therefore heads for the following one. On a route of
  // 4, stop 3 is followed by stop 0.
  guard_.groundNext = (next + 1) % static_cast<int>(route.size());
}

void AIArmyManager::manageNavalPatrol() {
  if (!ctx_.world || !ctx_.tileMap || !isNavalMap() || attackRunning()) return;
  const auto home = townHallTile();
  if (!home) return;
  if (!guard_.navalRouteComputed) {
    // The flag is set whatever the result, so a home without a usable naval route is not flooded
    // again on every call.
    guard_.navalRouteComputed = true;
    guard_.navalRoute = navalPatrolRoute(ctx_, *home, aiGuardRules(), &guard_.navalWater);
  }
  const std::vector<GridPoint>& route = guard_.navalRoute;
  if (route.size() < 2) return;
  std::vector<const Entity*> fleet;
  // The ships on the home water (a ship elsewhere has no way to the route).
  const int w = ctx_.tileMap->width();
  const auto onHomeWater = [&](GridPoint p) {
    const std::size_t i = static_cast<std::size_t>(p.y) * w + p.x;
    // The test on p.x is needed besides the one on the index: a tile past the right edge would
    // otherwise be read as the start of the next row. The size of the mask limits p.y and also
    // covers an empty mask.
    return p.x >= 0 && p.y >= 0 && p.x < w && i < guard_.navalWater.size() && guard_.navalWater[i];
  };
  for (const Entity* u : militaryUnits(ctx_, playerId_))
    if (classifyUnit(*u) == ArmyRole::NAVAL && !guardBusy(u->id()) && onHomeWater(tileOf(*u))) fleet.push_back(u);
  if (fleet.empty()) return;
  for (const Entity* u : fleet)
    if (!standingIdle(*u)) return;
  const auto allAt = [&](GridPoint p) {
    for (const Entity* u : fleet)
      if (chebyshev(tileOf(*u), p) > AT_POINT) return false;
    return true;
  };
  int next = guard_.navalNext % static_cast<int>(route.size());
  if (allAt(route[static_cast<std::size_t>(next)])) next = (next + 1) % static_cast<int>(route.size());
  for (const Entity* u : fleet) attackMove(*u, route[static_cast<std::size_t>(next)]);
  guard_.navalNext = (next + 1) % static_cast<int>(route.size());
}

void AIArmyManager::positionDefensiveUnits(const std::vector<GridPoint>& walls, const std::vector<GridPoint>& gates,
                                           const std::vector<GridPoint>& towers) {
  (void)towers;  // towers stand on the line themselves; nobody is posted at them
  if (!ctx_.world || !ctx_.nav) return;
  const auto home = townHallTile();
  if (!home) return;
  if (walls != guard_.walls || gates != guard_.gates || guard_.wallHome != *home ||
      tick_ - guard_.postsTick >= WALL_POST_REFRESH) {
    guard_.walls = walls;
    guard_.gates = gates;
    guard_.wallHome = *home;
    guard_.postsTick = tick_;
    guard_.reach = homeReach(ctx_, *home);
    // postOf stores indices into the old list, so that list is kept until the holders have been
    // matched to equal posts in the new one. Holders whose post no longer exists drop out here and
    // may pick again below. Their order by id is preserved, which the binary search below depends
    // on.
    const std::vector<WallPost> before = std::move(guard_.posts);
    guard_.posts = wallPosts(ctx_, *home, walls, gates, guard_.reach);
    // A unit keeps its post while the post is still one.
    std::vector<std::pair<EntityId, std::size_t>> kept;
    for (const auto& [id, i] : guard_.postOf)
      for (std::size_t j = 0; j < guard_.posts.size(); ++j)
        if (guard_.posts[j] == before[i]) kept.emplace_back(id, j);
    guard_.postOf = std::move(kept);
  }
  if (guard_.posts.empty()) return;
  // Units that are gone, in the attack or on patrol give their post up.
  const auto patrols = [&](EntityId id) {
    return std::find(guard_.groundPatrol.begin(), guard_.groundPatrol.end(), id) != guard_.groundPatrol.end();
  };
  std::vector<std::pair<EntityId, std::size_t>> kept;
  for (const auto& [id, post] : guard_.postOf) {
    const Entity* e = ctx_.world->getEntity(id);
    if (e && isAliveEntity(*e) && ownerOf(*e) == playerId_ && !guardBusy(id) && !patrols(id)) kept.emplace_back(id, post);
  }
  guard_.postOf = std::move(kept);
  const AIGuardRules& r = aiGuardRules();
  for (const Entity* u : militaryUnits(ctx_, playerId_)) {
    const auto kind = postKindOf(classifyUnit(*u));
    // A unit with no way home (walled out, on another shore) is not sent to a post.
    if (!kind || guardBusy(u->id()) || patrols(u->id()) || !fitsOneTile(*u) || !inMask(guard_.reach, *ctx_.nav, tileOf(*u)))
      continue;
    auto mine = std::lower_bound(guard_.postOf.begin(), guard_.postOf.end(), u->id(),
                                 [](const auto& a, EntityId id) { return a.first < id; });
    if (mine == guard_.postOf.end() || mine->first != u->id()) {
      // A free post of the unit's kind, as far as can be from the posts already held (the first
      // such in the walls' order on ties); none free: the unit stays where it is.
      std::optional<std::size_t> pick;
      int pickGap = -1;
      for (std::size_t i = 0; i < guard_.posts.size(); ++i) {
        if (guard_.posts[i].kind != *kind) continue;
        bool taken = false;
        // The starting gap stands for "no post of this kind is held yet", so the first free post
        // wins. With posts in a line at x 0, 5 and 10 and the one at 0 held, the squared gaps are
        // 25 and 100, and the unit takes the post at 10.
        int gap = 1 << 30;
        for (const auto& [other, held] : guard_.postOf) {
          if (held == i) taken = true;
          if (guard_.posts[held].kind == *kind) gap = std::min(gap, gridDistSq(guard_.posts[held].at, guard_.posts[i].at));
        }
        if (!taken && gap > pickGap) pick = i, pickGap = gap;
      }
      if (!pick) continue;
      // The new holder goes in at the place the search found, which keeps postOf sorted by id, and
      // `mine` is renewed because an insertion can invalidate the old iterator.
      mine = guard_.postOf.insert(mine, {u->id(), *pick});
    }
    const GridPoint at = guard_.posts[mine->second].at;
    // Only an idle unit is sent to its post, and only from farther than the allowed drift. With
    // postDrift 2, a unit 2 tiles off stays and one 3 tiles off walks back.
    if (standingIdle(*u) && chebyshev(tileOf(*u), at) > r.postDrift) moveTo(*u, at);
  }
}

std::optional<WallPost> AIArmyManager::wallPostOf(EntityId id) const {
  for (const auto& [unit, post] : guard_.postOf)
    if (unit == id) return guard_.posts[post];
  return std::nullopt;
}

}  // namespace korvath::ai
