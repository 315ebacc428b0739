/*
 * Finds a race by its position in PLAYABLE_RACES and uses that as the index into the shared rule
 * tables; the getters that take a slot then do the same with the slot's position in its own name
 * list, and hand back views into strings the tables own.
 */
#include "rules/races.h"

namespace korvath::rules {

const std::array<std::string_view, 9>& getAllPlayableRaces() { return PLAYABLE_RACES; }

const RaceConfig* getRaceConfig(std::string_view race) {
  int i = indexOf(PLAYABLE_RACES, race);
  if (i < 0) return nullptr;
  const auto& races = ruleTables().races;
  // One position serves both arrays because loadRaces rejects a list in another order.
  return static_cast<std::size_t>(i) < races.size() ? &races[i] : nullptr;
}

std::string_view getRaceUnit(std::string_view race, std::string_view slot) {
  const RaceConfig* c = getRaceConfig(race);
  int s = indexOf(RACE_UNIT_SLOTS, slot);
  return c && s >= 0 ? std::string_view(c->units[s]) : std::string_view();
}

std::string_view getRaceBuilding(std::string_view race, std::string_view slot) {
  const RaceConfig* c = getRaceConfig(race);
  int s = indexOf(RACE_BUILDING_SLOTS, slot);
  return c && s >= 0 ? std::string_view(c->buildings[s]) : std::string_view();
}

std::string_view getRaceDisplayName(std::string_view race) {
  const RaceConfig* c = getRaceConfig(race);
  return c ? std::string_view(c->display.name) : std::string_view();
}

std::string_view getRacePluralName(std::string_view race) {
  const RaceConfig* c = getRaceConfig(race);
  return c ? std::string_view(c->display.pluralName) : std::string_view();
}

}  // namespace korvath::rules
