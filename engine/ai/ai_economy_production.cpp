// The economy's production step: the barracks and archery ranges the brain waits for before it
// builds an army, placed before anything the economy buys for defence or tech.
#include <string>

#include "ai/ai_economy.h"
#include "ai/ai_queries.h"
#include "rules/building_defs.h"
#include "sim/core/components.h"

namespace korvath::ai {

bool AIEconomyManager::buildProductionIfShort() {
  held_ = {};
  const sim::Player* p = me();
  if (!p) return false;
  const std::string barracks = p->race + "_barracks", range = p->race + "_archery_range",
                    workshop = p->race + "_workshop";
  int barracksCount = 0, rangeCount = 0, total = 0;
  bool building = false;
  for (const sim::Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    const std::string_view type = ai::buildingTypeOf(*e);
    if (type != barracks && type != range && type != workshop) continue;
    ++total;
    barracksCount += type == barracks;
    rangeCount += type == range;
    building = building || !isCompleteBuilding(*e);
  }
  if (total >= config_.minMilitaryBuildingsForArmy) return false;
  const std::string& next = barracksCount == 0 ? barracks : rangeCount == 0 ? range : barracks;
  const rules::BuildingDef* def = rules::getBuildingDef(next);
  if (!def || def->campaignOnly) return false;
  if (countOwnedOfRole(ctx_, playerId_, def->role) >= getAIBuildingCap(ctx_, playerId_, def->role)) return false;
  const std::vector<const sim::Entity*> halls = townHalls();
  if (halls.empty()) return false;
  // Held from here on, also while the one before it is still going up (an archery range waits for
  // its barracks), so that what it needs piles up instead of going into walls and towers.
  held_ = {static_cast<double>(def->cost.gold), static_cast<double>(def->cost.lumber),
           static_cast<double>(def->cost.stone), static_cast<double>(def->cost.oil)};
  if (building || !requirementsComplete(def->requiredBuildings) || !affordable(def->cost, true)) return false;
  const sim::Position* at = halls.front()->get<sim::Position>();
  if (!placeBuilding(*def, siteFor(*def, {at->gridX, at->gridY}, true))) return false;
  held_ = {};
  return true;
}

}  // namespace korvath::ai
