// The rules the production queue is judged by: whether a building may train a unit for a player
// (and why not), what a player owns for requirement checks, the population a queue already holds,
// how fast a building works, how many items it works on at once, and where a finished unit may
// stand.
//
// Free functions over the match's SimContext, shared by the production, research and building
// upgrade systems and readable by the computer players. Deterministic: every walk over entities
// goes by ascending id, every search has a stated scan order. Nothing here changes the world.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/defs.h"
#include "sim/core/components.h"
#include "sim/core/entity.h"
#include "sim/core/ordered_containers.h"
#include "sim/core/resources.h"
#include "sim/map/tile_map.h"
#include "sim/nav/movement.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr std::string_view ITEM_RESEARCH = "research";
inline constexpr std::string_view ITEM_BUILDING_UPGRADE = "building_upgrade";
inline constexpr std::string_view ITEM_WATCHER_INSTALL = "watcher_install";

// Rings searched around a building for a finished unit's tile (naval units search further).
inline constexpr int SPAWN_RINGS = 10;
inline constexpr int SPAWN_RINGS_NAVAL = 20;

// How heroes are limited; a map may override each field.
struct HeroRules {
  bool uniquePerPlayer = true;
  bool uniqueGlobally = false;
  std::optional<int> heroCap;
};

// The limits of a campaign mission (inactive outside one): the units a human player may train
// (merc_ and pirate_ units always may) and the caps of campaign-only units.
struct CampaignTrainRules {
  bool active = false;
  OrderedSet<std::string> allowedUnits;
  OrderedMap<std::string, int> unitCaps;
};

struct TrainRules {
  HeroRules heroes;
  CampaignTrainRules campaign;
};

// What validateTrain answers: ok, or the reason of the first failed check; with the price, the
// training time in seconds and the arcane price when the unit is known.
struct TrainCheck {
  bool ok = false;
  std::string_view reason;
  ResourceCost cost;
  double buildTime = 0;
  int arcaneCost = 0;
};

// The checks of a training request at a player's own building, in this order: invalid,
// not-allowed, not-produced, requirements-not-met, hero-duplicate, hero-cap, queue-full,
// campaign-cap, cannot-afford, arcane, population.
TrainCheck validateTrain(const SimContext& ctx, const Entity& building, std::string_view unitTypeId, int playerId,
                         const TrainRules& rules = {});

// What a trained unit of this id is made from: its unit definition (a hero's base unit), the
// hero definition for `hero_<heroId>` ids, and whether the id has stats registered for training
// (the shipped unit table's ids and the heroes; a map's clones have none).
struct TrainableUnit {
  const rules::UnitDef* unit = nullptr;
  const rules::HeroDef* hero = nullptr;
  bool registered = false;
  ResourceCost cost;
  double buildTime = 0;
  int populationCost = 1;
  int spawnCount = 1;
};
TrainableUnit resolveTrainable(std::string_view unitTypeId);

// The population one unit of this id takes: the hero's population cost for hero ids, the unit
// definition's otherwise, 1 for an unknown id.
int populationCostOf(std::string_view unitTypeId);

// The type ids of the player's complete, living buildings, ascending entity id (requirement
// checks count each with the buildings it was upgraded from).
std::vector<std::string_view> completeBuildingTypes(const SimContext& ctx, int playerId);
// Whether each id is an upgrade the player has or a building its complete buildings provide.
bool researchRequirementsMet(const SimContext& ctx, const rules::UpgradeDef& def, int playerId,
                             const std::vector<std::string_view>& completeTypes);

// The highest tier among the player's complete buildings in its race's town-hall chain
// (`<race>_town_hall` and the first upgrade of each step); 1 when none.
int townHallTier(const SimContext& ctx, int playerId);

// populationCost x spawnCount over the player's queued unit items (a neutral camp's items count
// for the player who hired them); research, upgrades and installations are left out.
int pendingPopulation(const SimContext& ctx, int playerId);

// Whether the item is a unit (not a research, building upgrade or installation).
bool isUnitItem(const QueuedProduction& item);
// The player an item is made for: its hirer at a neutral camp, else the building's owner.
int itemPlayer(const Entity& building, const QueuedProduction& item);

// productionScale of a building freeze (1 when not frozen) x (1 + a positive productionSpeed buff).
double productionSpeedFactor(const Entity& building);
// 1 for neutral buildings; else the modifier of a `parallelTraining` upgrade the owner has that
// applies to the building's type, else 1.
int trainingSlots(const SimContext& ctx, const Entity& building);

// A free tile for a unit of footprint fw x fh and movement type `type` around the box (x, y, w, h):
// rings 1 to `rings`, each the row below (left to right), the column right (bottom to top), the
// row above (right to left) and the column left (top to bottom). The footprint must pass the
// movement type's tile test and be free in its occupancy, and one of the eight tiles around it
// (above, below, left, right, then the corners) must be free and pass as well.
std::optional<TilePoint> findSpawnTile(const SimContext& ctx, int x, int y, int w, int h, int fw, int fh,
                                       MoveType type, int rings);

// The movement type a unit of this definition gets when it is made.
MoveType moveTypeOfDef(const rules::UnitDef& def);

ResourceCost toResourceCost(const rules::Cost& cost);
// Adds the amounts to the player's stock (not to its gathered totals).
void refundTo(Player& player, const ResourceCost& cost);

// The production queue of a building, if it has one.
ProductionQueue* queueOf(Entity& building);
// The type id of a building entity (its building type, else its building record).
std::string_view buildingTypeOf(const Entity& building);
int ownerIdOf(const Entity& e);

}  // namespace korvath::sim
