// The definition override layer: a map or scenario may patch shipped definitions or clone them
// under new ids ("defOverrides" with the lists "units", "buildings", "items", "spells").
//
// Overrides are outside input. Every entry is validated on install; an entry with any error is
// skipped on its own (the others still install) and the issues are returned for the caller to
// log. Unit and building patches are type-checked and range-capped by the definition schema
// (def_schema.h), so a resolved definition is always a well-formed one. Resolution is memoised
// per kind and id, and every install or clear starts a new generation, which drops the memo and
// every cache keyed on definitions (footprints).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/defs.h"

namespace korvath::rules {

enum class DefKind { Unit = 0, Building = 1, Item = 2, Spell = 3 };
inline constexpr int DEF_KIND_COUNT = 4;

// "unit", "building", "item" or "spell".
std::string_view defKindName(DefKind kind);

struct OverrideIssue {
  std::string severity;  // "error" (the entry or list is skipped) or "warning" (a part is ignored)
  std::string path;      // "<kind>:<id>" and a suffix such as ".patch"
  std::string message;
  int index = -1;  // the entry's position in its list; -1 for an issue of a whole list
};

// Answers whether an asset ships for `key` in `field` of a definition of `race`. Without one,
// a key counts as shipped when a shipped definition of the same kind and race uses it (items
// and spells, whose tables live elsewhere, accept any non-empty key).
using AssetKeyCheck =
    std::function<bool(DefKind kind, std::string_view field, std::string_view race, std::string_view key)>;

// The shipped JSON entry of an id in a table that lives outside this folder, or null.
using JsonTableLookup = std::function<const nlohmann::json*(std::string_view id)>;

// At most this many entries are read from each list; the rest are reported and skipped.
inline constexpr std::size_t MAX_OVERRIDES_PER_LIST = 512;
// Override ids, and the base ids of clones, are at most this long and use only a-z, 0-9 and _.
inline constexpr std::size_t MAX_OVERRIDE_ID_LENGTH = 64;

// A clone must copy a shipped definition: its base id is looked up in the rule tables (units,
// buildings) or in the lookup that the owning table of a kind registers here (items, spells).
// Until one is registered for a kind, the base ids of its clones are checked as text only.
// An empty lookup removes the registration.
void setOverrideBaseLookup(DefKind kind, JsonTableLookup lookup);

std::vector<OverrideIssue> validateDefOverrides(const nlohmann::json& overrides, const AssetKeyCheck* check = nullptr);

// Clears earlier overrides, validates, and installs every valid entry. Returns the issues.
std::vector<OverrideIssue> installDefOverrides(const nlohmann::json& overrides, const AssetKeyCheck* check = nullptr);
void clearDefOverrides();
bool hasDefOverrides();
// Increases with every install and clear.
std::uint64_t defOverrideGeneration();

// The resolved definition of `id` with the installed overrides applied: the table's own entry
// when there is no override for the id (or its base is missing), else the patched or cloned
// definition. Null when neither exists. Allocation happens only on the first resolve of an
// overridden id.
const UnitDef* resolveUnitOverride(std::string_view id);
const BuildingDef* resolveBuildingOverride(std::string_view id);

// The same for kinds whose tables live elsewhere: `table` answers the shipped JSON entry of an
// id (or null). The result is memoised and stays valid until the next install or clear.
const nlohmann::json* resolveOverride(DefKind kind, std::string_view id, const JsonTableLookup& table);

// Clone ids added for a kind, sorted.
const std::vector<std::string>& addedDefIds(DefKind kind);

// The table's ids followed by the added clone ids that the table lacks.
std::vector<std::string> allDefIds(DefKind kind, const std::vector<std::string>& tableIds);

struct OverrideSummary {
  std::vector<std::string> units;
  std::vector<std::string> buildings;
  std::vector<std::string> items;
  std::vector<std::string> spells;
};
// The installed override ids per kind, sorted.
OverrideSummary describeDefOverrides();

// The race a definition id belongs to by its prefix: the elf races first, an id without "_" is
// "neutral", otherwise the text before the first "_".
std::string inferRaceFromId(std::string_view id);

}  // namespace korvath::rules
