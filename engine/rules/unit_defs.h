// Lookups over the unit definitions. Every lookup goes through the override layer, so a map's
// patched or cloned definition is what every system sees. A hit allocates nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/defs.h"

namespace korvath::rules {

// The definition of `id`, or null for an unknown id.
const UnitDef* getUnitDef(std::string_view id);

// Every definition in table order, override clones appended.
std::vector<const UnitDef*> getAllUnitDefs();

// The definitions whose race is `race`, in table order, clones appended.
std::vector<const UnitDef*> getUnitsByRace(std::string_view race);

// Ids of every unit of the nine playable races (summon-only and campaign-only included), in
// table order. Read from the shipped table; overrides do not change it.
const std::vector<std::string>& playableUnitIds();

// One-line description: the definition's own, else the per-id table, else the role's text.
// None for an unknown id.
std::optional<std::string_view> getUnitDescription(std::string_view id);

// Whether a unit's model gets a skeletal animation set.
bool unitHasAnimations(const UnitDef& def);

// Footprint of a unit type in tiles; 1 x 1 for an unknown id. `hero_<heroId>` follows the hero's
// base unit through the registered hero lookup. Cached per id until overrides change.
Footprint getUnitFootprintById(std::string_view unitTypeId);

// How a hero id maps to its base unit id (empty view: no such hero). The hero table answers by
// default; tests may put their own lookup in its place, and null restores the table's.
using HeroBaseUnitLookup = std::string_view (*)(std::string_view heroId);
void setHeroBaseUnitLookup(HeroBaseUnitLookup lookup);

}  // namespace korvath::rules
