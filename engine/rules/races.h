// Race configurations: the unit of every standard slot, the five building slots and the
// display texts and colours of the nine playable races.
#pragma once

#include <array>
#include <string_view>

#include "rules/rule_tables.h"
#include "rules/vocabulary.h"

namespace korvath::rules {

const std::array<std::string_view, 9>& getAllPlayableRaces();

// The configuration of a playable race, or null.
const RaceConfig* getRaceConfig(std::string_view race);

// The unit id of a slot ("worker", "airFighter", ...), or an empty view for an unknown race or slot.
std::string_view getRaceUnit(std::string_view race, std::string_view slot);
// The building id of a slot ("skyForge", "heroBuilding", ...), or an empty view.
std::string_view getRaceBuilding(std::string_view race, std::string_view slot);

// Display name and plural name; an empty view for an unknown race.
std::string_view getRaceDisplayName(std::string_view race);
std::string_view getRacePluralName(std::string_view race);

}  // namespace korvath::rules
