// Lookups over the research table and the helpers the production, research, fog, income and
// interface code read it through: level lines, the stat-panel sums, migration of retired ids
// and the generated tooltips.
//
// The table is constant (research has no map overrides). Lookups answer pointers into it and
// allocate nothing; `upgradeLineLevel` allocates nothing either, so it may be called per tick.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/defs.h"

namespace korvath::rules {

// The definition of `id`, or null.
const UpgradeDef* getUpgradeDef(std::string_view id);

// The research of a playable race in table order (written entries, then the oil, quarry and
// commerce families); empty for anything else.
const std::vector<const UpgradeDef*>& getUpgradesByRace(std::string_view race);

// Every definition in table order.
const std::vector<const UpgradeDef*>& getAllUpgradeDefs();

// n when `id` is `<prefix>_<n>` for n of 1 to 3, else 0.
int upgradeLineLevelOf(std::string_view id, std::string_view prefix);

// The highest n of 3, 2, 1 for which `upgrades` holds `<prefix>_<n>` (a gap below it does not
// matter), else 0. `upgrades` is any range of strings or string views.
template <class Upgrades>
int upgradeLineLevel(const Upgrades& upgrades, std::string_view prefix) {
  int level = 0;
  for (const auto& id : upgrades) {
    const int n = upgradeLineLevelOf(id, prefix);
    if (n > level) level = n;
  }
  return level;
}

// True for the stats that explore the whole map: mapExplore, cartography, mapReveal.
bool isMapRevealStat(std::string_view stat);

// Whether the effect of `def` reaches units of `unitTypeId`: its `appliesTo` is empty or lists it.
bool upgradeAppliesTo(const UpgradeDef& def, std::string_view unitTypeId);

// Sums over the listed research (unknown ids skipped) whose effect reaches the unit, for stat
// panels.
struct UpgradeBonuses {
  double damage = 0;
  double armor = 0;
  double magicResist = 0;
  double range = 0;
  double attackSpeed = 0;
  double speed = 0;
  bool operator==(const UpgradeBonuses&) const = default;
};
UpgradeBonuses getUpgradeBonusesForUnit(const std::vector<std::string>& upgradeIds, std::string_view unitTypeId);

// Saved research lists from before the quarry lines had levels: `<race>_quarry_speed`,
// `<race>_quarry_efficiency` and `<race>_quarry_bonus` become all three levels of
// `<race>_quarry_speed_<n>`, `<race>_quarry_yield_<n>` and `<race>_quarry_surveying_<n>`. Other
// ids pass unchanged; the result keeps the first of any duplicates, in order.
std::vector<std::string> migrateUpgradeIds(const std::vector<std::string>& ids);

// The definition's own description, else one generated from its stat (see the templates in
// upgrade_defs.cpp).
std::string getUpgradeDescription(const UpgradeDef& def);

}  // namespace korvath::rules
