// The command card of a selection: what the selected entities can be ordered to do right now,
// for the player at the controls, judged by the same checks the requests themselves run.
//
// A building selection (the first id is a building) answers its train, research and upgrade
// entries; a unit selection answers the orders its members take and, when it holds a worker,
// the worker's build list. Each entry carries its price, and when it cannot be done now the
// reason of the first failed check with the names of what is missing. The card only reads the
// match; it issues nothing (the client sends the orders through the command path).
//
// Also the panel facts of one entity: its name, armour, weapon and production queue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/entity_id.h"

namespace korvath::sim {

class Game;

// {"kind": "none" | "units" | "building", "race", "orders": [order id...], "build": [entry...],
//  "train": [entry...], "research": [entry...], "upgrade": [entry...]}. An entry is
// {"id", "name", "cost": {gold, lumber, stone, oil}, "time" (seconds; build entries: ticks),
//  "ok", "reason"? (the check's reason), "short"? (the resource that is short, or "resources"),
//  "missing"? [names of required buildings or research not owned]}; build entries add "tier"
// ("basic" without requirements, "advanced" with), train entries "population", "damage",
// "damageType", "range", "hp", "armor", "armorType".
// Ids the player may not command, dead ids and unknown ids are left out.
nlohmann::json commandCard(Game& game, int playerId, const std::vector<EntityId>& ids);

// The display name of a unit, hero, building or research id; the id itself when none is known.
std::string displayName(std::string_view id);

// {"id", "typeId", "name", "role" (the unit's role, "hero", or the building's role), "owner", "hp", "maxHp", "mana", "maxMana", "armor", "armorType",
//  "damage"?, "damageType"?, "range"?, "attackSpeed"?, "level"?, "xp"?, "xpToNextLevel"? (heroes),
//  "rank"? (a veteran's rank above 1), "carrying"? {resource, amount},
//  "complete"?, "buildProgress"?, "queue"? [{"index", "kind": "unit" | "research" |
//  "building_upgrade" | "watcher_install", "id", "name", "progress" 0..1, "remaining" s}]};
// null for an unknown id.
nlohmann::json entityDetails(Game& game, EntityId id);

}  // namespace korvath::sim
