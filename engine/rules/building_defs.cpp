/*
 * Answers questions about buildings by id: what they produce, what they were upgraded from, and
 * whether requirements and limits hold. The lookups go through getBuildingDef, which asks the
 * override layer, so patched fields such as `upgradesFrom` change the results here too.
 * Requirement checks and base ids both rest on the chain walk in getBuildingAndPredecessors.
 * Returned pointers and views can refer to records owned by the override layer, so they must not
 * be kept across a clear or a new install.
 */
#include "rules/building_defs.h"

#include <algorithm>

#include "rules/def_overrides.h"
#include "rules/rule_tables.h"

namespace korvath::rules {

const BuildingDef* getBuildingDef(std::string_view id) { return resolveBuildingOverride(id); }

std::vector<const BuildingDef*> getAllBuildingDefs() {
  std::vector<const BuildingDef*> out;
  const RuleTables& t = ruleTables();
  // The table gives the order, but each id is resolved again so that a patched record takes the
  // place of the shipped one.
  for (const auto& e : t.buildings)
    if (const BuildingDef* d = getBuildingDef(e.def.id)) out.push_back(d);
  // A clone may reuse a shipped id; the first loop has then listed it already, so it is skipped
  // here.
  for (const auto& id : addedDefIds(DefKind::Building))
    if (!t.findBuilding(id))
      if (const BuildingDef* d = getBuildingDef(id)) out.push_back(d);
  return out;
}

std::vector<const BuildingDef*> getBuildingsByRace(std::string_view race) {
  std::vector<const BuildingDef*> out;
  for (const BuildingDef* d : getAllBuildingDefs())
    if (d->race == race && (!d->raceOnly || *d->raceOnly == race)) out.push_back(d);
  return out;
}

std::string_view resolveProducedUnit(std::string_view buildingId, std::string_view requested) {
  const BuildingDef* def = getBuildingDef(buildingId);
  if (!def) return {};
  // Returns the definition's own string, not the caller's, so the result does not depend on the
  // lifetime of `requested`.
  if (!requested.empty())
    for (const auto& p : def->produces)
      if (p == requested) return p;
  // Also reached when another unit was requested: dwarf_marketplace asked for dwarf_ironguard
  // still yields dwarf_trade_cart.
  if (def->produces.size() == 1) return def->produces[0];
  return {};
}

bool buildingCanRally(std::string_view buildingId) {
  const BuildingDef* def = getBuildingDef(buildingId);
  return def && (!def->produces.empty() || def->isTunnel);
}

std::vector<std::string_view> getBuildingAndPredecessors(std::string_view id) {
  std::vector<std::string_view> chain;
  const BuildingDef* def = getBuildingDef(id);
  // An unknown id forms a chain of itself, so the result is never empty and getBaseBuildingId can
  // call back() on it.
  if (!def) {
    chain.push_back(id);
    return chain;
  }
  chain.push_back(def->id);
  // The limit counts the starting id, so at most seven ancestors follow. An ancestor without a
  // definition is still added, and then ends the walk.
  while (def && def->upgradesFrom && static_cast<int>(chain.size()) < MAX_UPGRADE_CHAIN) {
    std::string_view prev = *def->upgradesFrom;
    if (std::find(chain.begin(), chain.end(), prev) != chain.end()) break;
    chain.push_back(prev);
    def = getBuildingDef(prev);
  }
  return chain;
}

std::string_view getBaseBuildingId(std::string_view id) { return getBuildingAndPredecessors(id).back(); }

bool requirementsMet(const std::vector<std::string>& requiredBuildings,
                     const std::vector<std::string_view>& completedBuildingIds) {
  std::vector<std::string_view> owned;
  for (std::string_view b : completedBuildingIds)
    for (std::string_view p : getBuildingAndPredecessors(b)) owned.push_back(p);
  for (const auto& r : requiredBuildings)
    if (std::find(owned.begin(), owned.end(), r) == owned.end()) return false;
  return true;
}

bool buildingLimitReached(const BuildingDef& def, int ownedOfThisId, int completedTownHalls) {
  if (def.maxCount && ownedOfThisId >= *def.maxCount) return true;
  // With a limit of 4 and one hall the fourth building reaches it; with no completed hall the
  // limit is 0, so even the first is refused.
  if (def.buildLimitPerTownHall && ownedOfThisId >= *def.buildLimitPerTownHall * completedTownHalls) return true;
  return false;
}

int getMaxPopulation(std::string_view mapSize) {
  if (mapSize == "small") return 100;
  if (mapSize == "large" || mapSize == "huge") return 200;
  return 150;
}

}  // namespace korvath::rules
