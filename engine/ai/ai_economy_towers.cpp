// Strategic tower sites: the passage toward the enemy and the gold mines.
#include <algorithm>
#include <cmath>

#include "ai/ai_economy.h"
#include "ai/ai_queries.h"
#include "ai/ai_sites.h"
#include "ai/ai_tower_sites.h"
#include "rules/building_defs.h"
#include "sim/core/components.h"
#include "sim/core/rounding.h"

namespace korvath::ai {
namespace {

constexpr double MINE_HALL_REACH = 12;  // gold mines this near a complete own town hall get a tower
// A choke's tower stands near one of these points back toward the hall, the nearest first.
constexpr double CHOKE_TOWER_BACK[] = {2, 4, 6};

sim::GridPoint positionOf(const sim::Entity& e) {
  const auto* p = e.get<sim::Position>();
  return {p->gridX, p->gridY};
}

double distanceBetween(sim::GridPoint a, sim::GridPoint b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::optional<sim::GridPoint> AIEconomyManager::strategicTowerSite(const rules::BuildingDef& tower) {
  const std::vector<const sim::Entity*> halls = townHalls();
  if (halls.empty()) return std::nullopt;
  const AIEconomyRules& r = aiEconomyRules();
  const sim::TileMap& map = *ctx_.tileMap;
  const sim::GridPoint main = positionOf(*halls.front());
  const sim::GridPoint toward = enemyDirection_.value_or(sim::GridPoint{map.width() / 2, map.height() / 2});
  std::vector<sim::GridPoint> towers;
  for (const sim::Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
    const rules::BuildingDef* d = rules::getBuildingDef(ai::buildingTypeOf(*e));
    if (d && d->role == "tower") towers.push_back(positionOf(*e));
  }
  const auto guarded = [&](sim::GridPoint p) {
    return std::any_of(towers.begin(), towers.end(),
                       [&](sim::GridPoint t) { return distanceBetween(t, p) <= r.strategicTowerSpacing; });
  };
  std::vector<std::pair<double, sim::GridPoint>> mines;  // distance to the main hall, centre
  for (const sim::GoldMineCenter& c : map.goldMineCenters) {
    bool near = false;
    for (const sim::Entity* h : halls)
      near = near || (isCompleteBuilding(*h) && distanceBetween(positionOf(*h), {c.x, c.y}) <= MINE_HALL_REACH);
    if (near) mines.push_back({distanceBetween(main, {c.x, c.y}), {c.x, c.y}});
  }
  std::stable_sort(mines.begin(), mines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const ReachableTiles reach = reachable_.forOrigin(map, main.x, main.y);
  TowerSiteSearch search;
  search.radius = r.towerSiteRadius;
  for (const auto& m : mines) search.mines.push_back(m.second);
  search.lanes = miningLanes(map, main);
  search.reachable = &reach;
  search.rule = makeSiteRule(ctx_, playerId_, tower);
  const int w = std::max(1, tower.width), h = std::max(1, tower.height);
  // The passage toward the enemy, from its hall side: where the passage has no room beside it,
  // farther back toward the hall.
  if (const auto choke = findChokeToward(*ctx_.nav, main, toward, r.chokeSearchFrom, r.chokeSearchTo,
                                         r.chokeScanHalfWidth, r.chokeMaxWidth, &reach)) {
    std::vector<sim::GridPoint> points;
    for (const double back : CHOKE_TOWER_BACK)
      points.push_back({choke->at.x - static_cast<int>(sim::detRound(back * choke->dirX)),
                        choke->at.y - static_cast<int>(sim::detRound(back * choke->dirY))});
    if (std::none_of(points.begin(), points.end(), guarded)) {
      TowerSiteSearch open = search;
      open.keepOpen = choke;
      for (const sim::GridPoint& at : points)
        if (const auto site = findTowerSiteNear(*ctx_.nav, map, at, w, h, open)) return site;
    }
  }
  // The mines, on their side toward the enemy.
  for (const auto& [_, m] : mines) {
    const double d = distanceBetween(m, toward);
    if (d <= 0) continue;
    const sim::GridPoint at{m.x + static_cast<int>(sim::detRound(r.mineTowerOffset * (toward.x - m.x) / d)),
                            m.y + static_cast<int>(sim::detRound(r.mineTowerOffset * (toward.y - m.y) / d))};
    if (guarded(at)) continue;
    if (const auto site = findTowerSiteNear(*ctx_.nav, map, at, w, h, search)) return site;
  }
  return std::nullopt;
}

}  // namespace korvath::ai
