/*
 * Small read-only questions about entities that the computer player's code asks of the world. They
 * read components and answer a missing one with a fixed fallback, so callers need not check first.
 * findTownHall joins several of them: it takes the race's upgrade chain and looks for a living
 * building of that player whose type is in it.
 */
#include "ai/ai_queries.h"

#include <algorithm>
#include <cmath>

#include "rules/building_defs.h"
#include "sim/core/components.h"

namespace korvath::ai {

using sim::Entity;

int ownerOf(const Entity& e) {
  const auto* o = e.get<sim::Owner>();
  return o ? o->playerId : -1;
}

sim::GridPoint tileOf(const Entity& e) {
  const auto* p = e.get<sim::Position>();
  return p ? sim::GridPoint{p->gridX, p->gridY} : sim::GridPoint{-1, -1};
}

// Half sizes are whole-number divisions, so a building 4 wide at x = 10 has its centre tile at 12.
sim::GridPoint centreTileOf(const Entity& e) {
  sim::GridPoint t = tileOf(e);
  if (const auto* b = e.get<sim::Building>()) {
    t.x += b->width / 2;
    t.y += b->height / 2;
  }
  return t;
}

// Something without Movement counts as idle. A unit that stands still but has an attack target
// does not.
bool standsIdle(const Entity& e) {
  const auto* mv = e.get<sim::Movement>();
  return !mv || (mv->state == "idle" && !mv->attackTargetId);
}

double gridDist(sim::GridPoint a, sim::GridPoint b) { return std::sqrt(static_cast<double>(gridDistSq(a, b))); }

std::string_view buildingTypeOf(const Entity& e) {
  if (const auto* t = e.get<sim::BuildingType>()) return t->buildingTypeId;
  if (const auto* b = e.get<sim::Building>()) return b->buildingType;
  return {};
}

bool isCompleteBuilding(const Entity& e) {
  const auto* b = e.get<sim::Building>();
  return b && b->isComplete;
}

// An entity without Health counts as alive.
bool isAliveEntity(const Entity& e) {
  const auto* h = e.get<sim::Health>();
  return !h || h->current > 0;
}

// Follows the first upgrade of each hall, starting from the race's town hall. The walk ends at an
// unknown id, a repeated one or the eighth entry, so a loop in the definitions cannot hang it. An
// unknown race gives an empty chain.
std::vector<std::string> townHallChain(std::string_view race) {
  std::vector<std::string> chain;
  std::string id = std::string(race) + "_town_hall";
  while (!id.empty() && chain.size() < 8) {
    const rules::BuildingDef* def = rules::getBuildingDef(id);
    if (!def || std::find(chain.begin(), chain.end(), id) != chain.end()) break;
    chain.push_back(id);
    id = def->upgradesTo.empty() ? std::string() : def->upgradesTo.front();
  }
  return chain;
}

const Entity* findTownHall(const sim::SimContext& ctx, int playerId) {
  const sim::Player* p = ctx.player(playerId);
  if (!p || !ctx.world) return nullptr;
  const std::vector<std::string> chain = townHallChain(p->race);
  for (const Entity* e : ctx.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
    // The first match in cached order wins, and an unfinished hall counts as well.
    if (std::find(chain.begin(), chain.end(), buildingTypeOf(*e)) != chain.end()) return e;
  }
  return nullptr;
}

bool isWorker(const Entity& e) { return e.has<sim::Gatherer>(); }
bool isTrader(const Entity& e) { return e.has<sim::Trader>(); }

bool isMilitaryUnit(const Entity& e) {
  return e.has<sim::UnitType>() && e.has<sim::Combat>() && !isWorker(e) && !isTrader(e) && isAliveEntity(e);
}

// Unfinished buildings are included. Unlike findTownHall, this needs ctx.world to be set.
int countBuildings(const sim::SimContext& ctx, int playerId) {
  int n = 0;
  for (const Entity* e : ctx.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId && isAliveEntity(*e)) ++n;
  return n;
}

int countWorkers(const sim::SimContext& ctx, int playerId) {
  int n = 0;
  for (const Entity* e : ctx.world->cached<sim::Gatherer>())
    if (ownerOf(*e) == playerId && isAliveEntity(*e) && e->has<sim::UnitType>()) ++n;
  return n;
}

}  // namespace korvath::ai
