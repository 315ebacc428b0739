/*
 * Builds a computer player's picture of its enemies in two steps. TeamSight marks the tiles its
 * team sees now; AIThreatMap::update() then turns visible enemies into snapshots, merges them with
 * remembered ones and recomputes the cells and army totals from the result. The queries read those
 * stored totals, so their answers are as old as the last update(). Snapshots stay in ascending id
 * order and the tallies in name order, which keeps merging simple and the order of floating-point
 * sums fixed.
 */
#include "ai/ai_threat.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_army.h"
#include "ai/ai_queries.h"
#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/fog_of_war.h"

namespace korvath::ai {

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;

namespace {

// Treats a sorted vector as a small map: adds to an existing key or inserts a new one at its
// sorted place. The vector must be changed through this function alone, since the binary search
// needs the order.
template <class T>
void bump(std::vector<std::pair<std::string, T>>& v, const std::string& key, T by) {
  auto it = std::lower_bound(v.begin(), v.end(), key, [](const auto& p, const std::string& k) { return p.first < k; });
  if (it != v.end() && it->first == key) it->second += by;
  else v.insert(it, {key, by});
}

}  // namespace

// ------------------------------------------------------------------ team sight

void TeamSight::refresh() {
  width_ = ctx_.tileMap ? ctx_.tileMap->width() : 0;
  height_ = ctx_.tileMap ? ctx_.tileMap->height() : 0;
  // Clears the previous result as well as sizing the grid, so sight never carries over from an
  // earlier refresh.
  seen_.assign(static_cast<std::size_t>(width_) * height_, 0);
  if (!ctx_.world || !ctx_.players) return;
  const bool levels = ctx_.tileMap->hasHeight();
  for (const Entity* e : ctx_.world->cached<sim::FogRevealer>()) {
    const int owner = ownerOf(*e);
    if (owner < 0 || !sim::isAllied(*ctx_.players, playerId_, owner)) continue;
    // A dead revealer gives no sight; one without a Health component still does.
    if (const auto* h = e->get<sim::Health>(); h && h->current <= 0) continue;
    const auto disc = sim::revealerDisc(*e);
    if (!disc) continue;
    const int observer = levels ? ctx_.tileMap->getCliffLevel(disc->cx, disc->cy) : 0;
    const double r = disc->radius + sim::FogOfWar::highGroundSightBonus(observer);
    // Tile offsets are whole numbers, so the rounded-down radius bounds the box without losing a
    // tile: at r = 7.5 no offset above 7 can pass the distance test.
    const int ir = static_cast<int>(std::floor(r));
    for (int y = std::max(0, disc->cy - ir); y <= std::min(height_ - 1, disc->cy + ir); ++y)
      for (int x = std::max(0, disc->cx - ir); x <= std::min(width_ - 1, disc->cx + ir); ++x) {
        const double dx = x - disc->cx, dy = y - disc->cy;
        double reach = r;
        if (levels) {
          // Positive when the tile is higher than the observer. More than 7 levels up is out of
          // sight at any distance, 1 to 7 levels shorten the reach, and level or lower ground
          // keeps the full radius.
          const int d = ctx_.tileMap->getCliffLevel(x, y) - observer;
          if (d > 7) continue;
          if (d >= 1) reach = std::max(1.0, r - sim::FogOfWar::uphillSightPenalty(d));
        }
        // Compares squares to avoid a root. With r = 8 and a penalty of 3 the reach is 5: offset
        // (4, 3) gives 25 and is seen, (4, 4) gives 32 and is not.
        if (dx * dx + dy * dy <= reach * reach) seen_[static_cast<std::size_t>(y) * width_ + x] = 1;
      }
  }
}

bool TeamSight::sees(int x, int y) const {
  // Must come before the index is computed, because callers pass building footprints and
  // remembered positions unchecked.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return seen_[static_cast<std::size_t>(y) * width_ + x] != 0;
}

bool TeamSight::sees(const Entity& e) const {
  // Tested first, so an invisible entity stays hidden even on a tile the team sees.
  if (e.has<sim::Invisible>()) return false;
  const auto* p = e.get<sim::Position>();
  if (!p) return false;
  int x = p->gridX, y = p->gridY;
  if (const auto* b = e.get<sim::Building>()) {
    // Any footprint tile seen shows the building.
    for (int yy = y; yy < y + b->height; ++yy)
      for (int xx = x; xx < x + b->width; ++xx)
        if (sees(xx, yy)) return true;
    return false;
  }
  return sees(x, y);
}

// ------------------------------------------------------------------ threat map

AIThreatMap::AIThreatMap(const sim::SimContext& ctx, int playerId, std::string intelMode)
    : ctx_(ctx), playerId_(playerId), mode_(std::move(intelMode)), sight_(ctx, playerId) {
  if (ctx_.tileMap) {
    // Rounds up so a partial strip at the edge gets its own cell: a width of 50 gives (50 + 7) / 8
    // = 7 cells.
    cellsW_ = (ctx_.tileMap->width() + THREAT_CELL - 1) / THREAT_CELL;
    cellsH_ = (ctx_.tileMap->height() + THREAT_CELL - 1) / THREAT_CELL;
  }
  cells_.assign(static_cast<std::size_t>(cellsW_) * cellsH_, ThreatCell{});
}

// Creeps are excluded by id whatever their hostility, so they do not add to enemy strength or
// attract attacks on weak points.
bool AIThreatMap::isEnemy(int owner) const {
  return ctx_.players && owner >= 0 && owner != playerId_ && owner != CREEP_PLAYER &&
         sim::isHostile(*ctx_.players, playerId_, owner);
}

// Positions off the map are clamped to the nearest edge cell. Without any cells the result is 0,
// which is no valid index, so callers check cells_.empty() first.
int AIThreatMap::cellIndex(int x, int y) const {
  const int cx = std::clamp(x / THREAT_CELL, 0, std::max(0, cellsW_ - 1));
  const int cy = std::clamp(y / THREAT_CELL, 0, std::max(0, cellsH_ - 1));
  return cy * cellsW_ + cx;
}

// The entity must have a Position, which update() checks before calling.
AIThreatMap::Snapshot AIThreatMap::snapshotOf(const Entity& e, AITicks tick) const {
  Snapshot s;
  s.id = e.id();
  s.owner = ownerOf(e);
  const auto* p = e.get<sim::Position>();
  s.at = {p->gridX, p->gridY};
  s.seen = tick;
  const auto* c = e.get<sim::Combat>();
  const auto* h = e.get<sim::Health>();
  const double hp = h ? h->current : 0;
  s.building = e.has<sim::Building>();
  if (s.building) {
    s.kind = std::string(buildingTypeOf(e));
    s.role = "building";
    const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(e));
    const double dmg = def ? def->attackDamage : 0;
    s.dealsDamage = dmg > 0;
    // Scales with current health, so damaged defences weigh less: 20 damage at 500 health gives
    // 100. Harmless buildings count a flat 5.
    s.threat = dmg > 0 ? dmg * hp / 100 : 5;
    s.strength = 0;
    s.armorType = def && def->armorType ? *def->armorType : "fortified";
    s.damageType = "pierce";
    const bool wall = buildingTypeOf(e).find("wall") != std::string_view::npos;
    // Strength here feeds the armour and damage mixes, not the army total. Shooting buildings
    // count half, and walls without an attack are treated as having 5 damage: 400 health gives 0.5
    // * 5 * 400 = 1000.
    if (s.dealsDamage || wall) s.strength = 0.5 * (dmg > 0 ? dmg : 5) * hp;
  } else {
    s.role = unitRoleOf(e);
    const double dmg = c ? c->damage : 0;
    // A unit without Combat keeps a token threat of 5, but its strength is 0 and it does not sway
    // the mixes.
    s.threat = c ? dmg * hp / 100 : 5;
    s.strength = dmg * hp;
    s.armorType = h ? h->armorType : "medium";
    s.damageType = c ? c->damageType : "blunt";
  }
  return s;
}

void AIThreatMap::update(AITicks tick) {
  lastUpdate_ = tick;
  if (!ctx_.world) return;
  // Any mode string other than "omniscient" is handled as scouted.
  const bool scouted = mode_ != "omniscient";
  // Has to run before the sight tests below, which would otherwise use the tiles of the previous
  // update.
  if (scouted) sight_.refresh();
  // Sightings now, ascending id.
  std::vector<Snapshot> now;
  for (const Entity* e : ctx_.world->cached<sim::Health>()) {
    if (!isEnemy(ownerOf(*e)) || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
    if (e->get<sim::Position>()->gridX < 0) continue;
    if (!e->has<sim::UnitType>() && !e->has<sim::Building>()) continue;
    if (scouted && !sight_.sees(*e)) continue;
    now.push_back(snapshotOf(*e, tick));
  }
  if (scouted) {
    // Merge: current sightings replace their snapshots; the others stay unless their spot is seen
    // empty or the entity is dead, and fade after SNAPSHOT_FADE unseen.
    std::vector<Snapshot> merged;
    std::size_t i = 0, j = 0;
    // Both lists must be in ascending id. With snapshots 3 and 7 and sightings 5 and 7, entity 3
    // goes through the memory checks, 5 is added as new and 7 is replaced.
    while (i < snapshots_.size() || j < now.size()) {
      if (j < now.size() && (i >= snapshots_.size() || now[j].id <= snapshots_[i].id)) {
        // Skips the old snapshot of the same entity, so a renewed sighting starts again at full
        // weight.
        if (i < snapshots_.size() && snapshots_[i].id == now[j].id) ++i;
        merged.push_back(now[j++]);
        continue;
      }
      Snapshot s = snapshots_[i++];
      const Entity* e = ctx_.world->getEntity(s.id);
      // Death or removal clears the memory at once, even when it happens out of sight.
      if (!e || !isAliveEntity(*e)) continue;
      if (sight_.sees(s.at.x, s.at.y)) continue;  // seen empty (or the entity hides there unseen)
      if (tick - s.seen > SNAPSHOT_FADE) {
        s.weight *= 0.5;
        // Restarts the fade clock, so the next halving needs another span of more than 600 ticks.
        // Weights run 1, 0.5, 0.25, 0.125; since 0.25 is not below the limit, the third halving
        // drops the snapshot.
        s.seen = tick;
        if (s.weight < 0.25) continue;
      }
      merged.push_back(s);
    }
    snapshots_.swap(merged);
  } else {
    // All enemies are known afresh on each update, so nothing is remembered or faded in this mode.
    snapshots_.swap(now);
  }
  // Cells and totals from the snapshots.
  for (ThreatCell& c : cells_) {
    c.threat = 0;
    c.roles.clear();
  }
  roleCounts_.clear();
  armorComp_.clear();
  damageComp_.clear();
  enemyStrength_ = 0;
  enemyDefences_ = false;
  for (const Snapshot& s : snapshots_) {
    if (cells_.empty()) break;
    ThreatCell& c = cells_[cellIndex(s.at.x, s.at.y)];
    c.threat += s.threat * s.weight;
    if (s.seen == tick) c.lastSeen = tick;
    bump(c.roles, s.role, 1);
    // Buildings add to their cell's threat and roles but stop before the role counts and
    // enemyStrength_, which describe the mobile army.
    if (s.building) {
      if (s.dealsDamage) enemyDefences_ = true;
      if (s.strength > 0) {
        bump(armorComp_, s.armorType, s.strength * s.weight);
        if (s.dealsDamage) bump(damageComp_, std::string("pierce"), s.strength * s.weight);
      }
      continue;
    }
    // Counts whole units regardless of fading, unlike the strengths below: a unit at weight 0.5
    // still counts as 1 in enemyShare().
    bump(roleCounts_, s.role, 1);
    enemyStrength_ += s.strength * s.weight;
    bump(armorComp_, s.armorType, s.strength * s.weight);
    bump(damageComp_, s.damageType, s.strength * s.weight);
  }
  // Uses the same damage times health measure as enemyStrength_, so the two can be compared
  // directly.
  ownStrength_ = 0;
  for (const Entity* e : militaryUnits(ctx_, playerId_)) {
    const auto* c = e->get<sim::Combat>();
    const auto* h = e->get<sim::Health>();
    ownStrength_ += (c ? c->damage : 0) * (h ? h->current : 0);
  }
}

double AIThreatMap::threatAt(int x, int y) const {
  if (cells_.empty()) return 0;
  return cells_[cellIndex(x, y)].threat;
}

std::vector<GridPoint> AIThreatMap::weakPoints(int n) const {
  // Candidate cells: the 3 x 3 around every cell holding a known enemy building, ascending index.
  std::vector<int> candidates;
  for (const Snapshot& s : snapshots_) {
    // Walls and road tiles are no base to break into.
    if (!s.building || s.kind.find("wall") != std::string::npos || s.kind.find("path") != std::string::npos) continue;
    const int cx = std::clamp(s.at.x / THREAT_CELL, 0, cellsW_ - 1), cy = std::clamp(s.at.y / THREAT_CELL, 0, cellsH_ - 1);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = cx + dx, y = cy + dy;
        if (x >= 0 && y >= 0 && x < cellsW_ && y < cellsH_) candidates.push_back(y * cellsW_ + x);
      }
  }
  // Neighbouring buildings propose the same cells, and unique() removes only adjacent duplicates,
  // hence this sort by index. The stable sort by threat that follows then leaves equal threats in
  // ascending index.
  std::stable_sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](int a, int b) { return cells_[a].threat < cells_[b].threat; });
  std::vector<GridPoint> out;
  std::vector<int> taken;
  for (int c : candidates) {
    if (static_cast<int>(out.size()) >= n) break;
    const int x = c % cellsW_, y = c / cellsW_;
    bool apart = true;
    for (int t : taken)
      if (std::abs(t % cellsW_ - x) < 3 && std::abs(t / cellsW_ - y) < 3) apart = false;
    if (!apart) continue;
    taken.push_back(c);
    out.push_back({THREAT_CELL * x + THREAT_CELL / 2, THREAT_CELL * y + THREAT_CELL / 2});
  }
  return out;
}

std::optional<GridPoint> AIThreatMap::weakPoint() const {
  const auto points = weakPoints(1);
  if (points.empty()) return std::nullopt;
  return points.front();
}

// Three melee and one ranged unit give melee 0.75. Buildings are not part of the total.
double AIThreatMap::enemyShare(std::string_view role) const {
  int total = 0, mine = 0;
  for (const auto& [r, n] : roleCounts_) {
    total += n;
    if (r == role) mine += n;
  }
  return total > 0 ? static_cast<double>(mine) / total : 0;
}

double AIThreatMap::counterWeight(std::string_view unitTypeId, double s, bool matrix) const {
  const rules::UnitDef* def = rules::getUnitDef(unitTypeId);
  // An unknown unit type gets the neutral weight 1.
  if (!def) return 1;
  const std::string& role = def->role;
  const double flyers = enemyShare("flyer") + enemyShare("heavy_flyer") + enemyShare("air_fighter");
  const bool antiAir = def->canAttackAir;
  // The role bonuses add up, and both share conditions can hold at once. With s = 0.5 against half
  // melee and half ranged, a ranged unit gets 1.5 and a siege unit 1.25.
  if (!matrix) {
    double w = 1;
    const double meleeHeavy = enemyShare("melee") + enemyShare("heavy");
    const double ranged = enemyShare("ranged");
    if (meleeHeavy > 0.4) {
      if (def->isRanged || role == "ranged") w += s;
      if (role == "siege") w += 0.5 * s;
    }
    if (ranged > 0.4) {
      if (role == "heavy" || role == "heavy_flyer") w += s;
      if (role == "melee") w += 0.5 * s;
    }
    if (flyers > 0.2 && antiAir) w += 2 * s;
    if (enemyShare("siege") > 0.2 && (role == "heavy" || role == "melee")) w += s;
    return w;
  }
  const std::string damageType = def->damageType ? *def->damageType : "blunt";
  const std::string armorType = def->armorType ? *def->armorType : "medium";
  double total = 0, sum = 0;
  for (const auto& [armor, weight] : armorComp_) {
    total += weight;
    sum += weight * sim::typeVsArmor(damageType, armor);
  }
  // Average multiplier of this unit's damage against the enemy armour mix, weighted by strength; 1
  // when nothing is known.
  const double r = total > 0 ? sum / total : 1;
  double dTotal = 0, dSum = 0;
  for (const auto& [dmg, weight] : damageComp_) {
    dTotal += weight;
    dSum += weight * sim::typeVsArmor(dmg, armorType);
  }
  const double mean = dTotal > 0 ? dSum / dTotal : 1;
  // The less damage the unit takes, the higher its worth. The cap of 4 equals 1 / 0.25, so the
  // value does not jump at the limit and a mean of 0 causes no division by zero.
  const double u = mean <= 0.25 ? 4 : 1 / mean;
  // Neutral values r = u = 1 give exactly 1. With r = 1.5, u = 2 and s = 0.5 the result is 1 + 0.5
  // * (0.9 + 0.8 - 1) = 1.35. The floor keeps badly matched units above zero.
  double w = std::max(0.1, 1 + s * (0.6 * r + 0.4 * u - 1));
  if (flyers > 0.2 && antiAir) w += 2 * s;
  return w;
}

std::vector<EntityId> AIThreatMap::knownEnemies() const {
  std::vector<EntityId> out;
  for (const Snapshot& s : snapshots_) out.push_back(s.id);
  return out;
}

}  // namespace korvath::ai
