/*
 * Builds the JSON that tells a client what a selection can do and what a single entity looks like.
 * The card path filters the given ids down to living entities the player may control, and the
 * first one left decides between a building card and a units card. Entry builders then walk the
 * rule definitions, ask the matching check about each item, and keep refused items in the list
 * with a reason instead of dropping them. Costs, owned upgrades and completed buildings are those
 * of the asking player, even when the selected entity has another owner. The details path does no
 * such filtering and adds fields according to the components the entity has. No state is kept
 * between calls.
 */
#include "sim/match/command_card.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "rules/building_defs.h"
#include "rules/hero_defs.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/match/game.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/production/building_upgrade_system.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/production/production_system.h"
#include "sim/systems/production/research_system.h"

namespace korvath::sim {
namespace {

// Seconds per tick, for foundations whose build time is counted in ticks.
constexpr double SECONDS_PER_TICK = 0.05;

// The JSON library turns a braced list of string and value pairs into an object, so all four
// resources are present even at zero.
nlohmann::json costJson(const ResourceCost& c) {
  return {{"gold", c.gold}, {"lumber", c.lumber}, {"stone", c.stone}, {"oil", c.oil}};
}

// The one resource the player lacks for `cost`, or "resources" when several are short.
std::string shortOf(const Player& p, const ResourceCost& cost) {
  // With 100 gold and 50 lumber against a cost of 150 gold and 80 lumber, two names are collected
  // and the answer is "resources". Having exactly the cost is not short. An empty list also gives
  // "resources", so call this only after an affordability refusal.
  std::vector<std::string> shortList;
  if (p.resources.gold < cost.gold) shortList.emplace_back("gold");
  if (p.resources.lumber < cost.lumber) shortList.emplace_back("lumber");
  if (p.resources.stone < cost.stone) shortList.emplace_back("stone");
  if (p.resources.oil < cost.oil) shortList.emplace_back("oil");
  if (shortList.size() == 1) return shortList.front();
  return "resources";
}

// Falls back to the raw id when the definition is unknown or has no name, so a label is still
// available for display.
std::string buildingName(std::string_view id) {
  const rules::BuildingDef* def = rules::getBuildingDef(id);
  return def && !def->name.empty() ? def->name : std::string(id);
}

// The display name of whatever a requirement id names: an upgrade, else a building.
std::string requirementName(std::string_view id) {
  // Upgrades are looked up first, so an id known to both tables takes the upgrade's name.
  if (const rules::UpgradeDef* up = rules::getUpgradeDef(id)) return up->name.empty() ? std::string(id) : up->name;
  return buildingName(id);
}

// A hero's name is preferred over a unit's, and an id that resolves to neither comes back
// unchanged.
std::string unitName(std::string_view typeId) {
  const TrainableUnit t = resolveTrainable(typeId);
  if (t.hero && !t.hero->name.empty()) return t.hero->name;
  if (t.unit && !t.unit->name.empty()) return t.unit->name;
  return std::string(typeId);
}

// Tests each required id on its own, as a list of one, because a single test of the whole list
// would not tell which ids fail. The result holds display names in the order of `required`.
std::vector<std::string> missingBuildings(const std::vector<std::string>& required,
                                          const std::vector<std::string_view>& complete) {
  std::vector<std::string> out;
  for (const std::string& id : required)
    if (!rules::requirementsMet({id}, complete)) out.push_back(buildingName(id));
  return out;
}

// Turns an entry into a refused one, overwriting any earlier "ok". "short" appears only with
// "cannot-afford" and "missing" only with "requirements-not-met", so callers may pass a list of
// missing names for other reasons and it is ignored.
void addRefusal(nlohmann::json& entry, std::string_view reason, const Player& player, const ResourceCost& cost,
                const std::vector<std::string>& missing) {
  entry["ok"] = false;
  entry["reason"] = std::string(reason);
  if (reason == "cannot-afford") entry["short"] = shortOf(player, cost);
  if (reason == "requirements-not-met" && !missing.empty()) entry["missing"] = missing;
}

// Scans the world's systems in order and returns the first whose dynamic type matches. The pointer
// stays owned by the world, and it is null when no such system is registered, which callers must
// handle.
template <class S>
S* findSystem(World& world) {
  for (const auto& s : world.systems())
    if (auto* found = dynamic_cast<S*>(s.get())) return found;
  return nullptr;
}

// An entity without a Health component counts as alive, so things that cannot be damaged stay
// selectable.
bool isAlive(const Entity& e) {
  const auto* h = e.get<Health>();
  return !h || h->current > 0;
}

// The UnitType component wins over Building; an entity with neither gives an empty id.
std::string typeIdOf(const Entity& e) {
  if (const auto* u = e.get<UnitType>()) return u->unitTypeId;
  if (e.has<Building>()) return std::string(buildingTypeOf(e));
  return {};
}

// One entry per id in the building's `produces` list, in that order. Ids that resolve to neither
// unit nor hero are skipped, as are campaign-only units outside a campaign; everything else is
// listed, with validateTrain deciding "ok".
nlohmann::json trainEntries(Game& game, const Entity& building, int playerId, const Player& player,
                            const std::vector<std::string_view>& complete) {
  nlohmann::json out = nlohmann::json::array();
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(building));
  if (!def) return out;
  ProductionSystem* production = findSystem<ProductionSystem>(game.world());
  // Without a production system the default rules apply, so the card can still be built.
  const TrainRules rules = production ? production->trainRules() : TrainRules{};
  for (const std::string& unitId : def->produces) {
    const TrainableUnit t = resolveTrainable(unitId);
    if (!t.unit && !t.hero) continue;
    if (t.unit && t.unit->campaignOnly && !rules.campaign.active) continue;
    const TrainCheck check = validateTrain(game.simContext(), building, unitId, playerId, rules);
    nlohmann::json e = {{"id", unitId},
                        {"name", unitName(unitId)},
                        {"cost", costJson(t.cost)},
                        {"time", t.buildTime},
                        {"population", t.populationCost * t.spawnCount},
                        {"ok", check.ok}};
    // Combat figures come from the unit definition, so an entry that resolves only to a hero has
    // none of these keys and readers must treat them as optional.
    if (t.unit) {
      e["hp"] = t.unit->hp;
      e["damage"] = t.unit->damage;
      e["damageType"] = t.unit->damageType.value_or("blunt");
      e["range"] = t.unit->range;
      e["armor"] = t.unit->armor;
      e["armorType"] = t.unit->armorType.value_or("medium");
    }
    if (!check.ok) {
      std::vector<std::string> missing;
      // Only units have their building list examined here; a hero refused for requirements gets
      // the reason without a "missing" list.
      if (check.reason == "requirements-not-met" && t.unit) missing = missingBuildings(t.unit->requiredBuildings, complete);
      addRefusal(e, check.reason, player, t.cost, missing);
    }
    out.push_back(std::move(e));
  }
  return out;
}

nlohmann::json researchEntries(Game& game, const Entity& building, int playerId, const Player& player,
                               const std::vector<std::string_view>& complete) {
  nlohmann::json out = nlohmann::json::array();
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(building));
  if (!def) return out;
  const ResearchSystem* research = findSystem<ResearchSystem>(game.world());
  // A named empty optional gives `allowed` something to refer to when there is no research system.
  const std::optional<std::vector<std::string>> none;
  const auto& allowed = research ? research->allowedUpgrades() : none;
  for (const std::string& upgradeId : def->researches) {
    const rules::UpgradeDef* up = rules::getUpgradeDef(upgradeId);
    if (!up) continue;
    // What the player has is no longer offered.
    if (player.hasUpgrade(upgradeId)) continue;
    const ResearchCheck check = checkResearch(game.simContext(), building, upgradeId, playerId, allowed);
    // The price from the check is used when it passed or failed only on affordability. For other
    // refusals the entry shows the definition's own cost instead.
    const ResourceCost price = check.ok || check.reason == "cannot-afford" ? check.cost : toResourceCost(up->cost);
    nlohmann::json e = {{"id", upgradeId},
                        {"name", up->name.empty() ? upgradeId : up->name},
                        {"cost", costJson(price)},
                        {"time", up->researchTime},
                        {"ok", check.ok}};
    if (!check.ok) {
      std::vector<std::string> missing;
      // A required id may be an upgrade or a building, so it is missing only if the player lacks
      // it as an upgrade and the completed buildings do not satisfy it either.
      for (const std::string& req : up->requiredIds)
        if (!player.hasUpgrade(req) && !rules::requirementsMet({req}, complete)) missing.push_back(requirementName(req));
      addRefusal(e, check.reason, player, price, missing);
    }
    out.push_back(std::move(e));
  }
  return out;
}

// One entry per known id in the building's `upgradesTo` list. The price shown passes through the
// player's getBuildingCost, as it does for new buildings, so both kinds of entry are priced the
// same way.
nlohmann::json upgradeEntries(Game& game, const Entity& building, int playerId, const Player& player,
                              const std::vector<std::string_view>& complete) {
  nlohmann::json out = nlohmann::json::array();
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(building));
  if (!def) return out;
  for (const std::string& targetId : def->upgradesTo) {
    const rules::BuildingDef* target = rules::getBuildingDef(targetId);
    if (!target) continue;
    const BuildingUpgradeCheck check = checkBuildingUpgrade(game.simContext(), building, targetId, playerId);
    const ResourceCost cost = player.getBuildingCost(toResourceCost(target->cost));
    nlohmann::json e = {{"id", targetId},
                        {"name", buildingName(targetId)},
                        {"cost", costJson(cost)},
                        {"time", target->buildTime},
                        {"ok", check.ok}};
    if (!check.ok) addRefusal(e, check.reason, player, cost, missingBuildings(target->requiredBuildings, complete));
    out.push_back(std::move(e));
  }
  return out;
}

// A basic building needs at most the first town hall of a race; the others are advanced.
bool isBasic(const rules::BuildingDef& def) {
  // With no requirements the test holds, so such a building is basic. An unknown required id, or a
  // town hall that is itself an upgrade of another building, makes it advanced.
  return std::all_of(def.requiredBuildings.begin(), def.requiredBuildings.end(), [](const std::string& id) {
    const rules::BuildingDef* req = rules::getBuildingDef(id);
    return req && req->role == "town_hall" && !req->upgradesFrom;
  });
}

// Buildings of the player (foundations included) by type id, and its complete town halls.
struct OwnedBuildings {
  // The transparent comparator allows lookups by string view without building a string.
  std::map<std::string, int, std::less<>> byType;
  int townHalls = 0;
};

// Counts only living buildings. A foundation adds to its type's count but not to `townHalls`, so
// placing a building uses up its limit at once, while a town hall counts as one only when
// complete.
OwnedBuildings ownedBuildings(World& world, int playerId) {
  OwnedBuildings out;
  for (Entity* e : world.cached<Building>()) {
    if (ownerIdOf(*e) != playerId || !isAlive(*e)) continue;
    const std::string_view type = buildingTypeOf(*e);
    ++out.byType[std::string(type)];
    const rules::BuildingDef* def = rules::getBuildingDef(type);
    if (def && def->role == "town_hall" && e->get<Building>()->isComplete) ++out.townHalls;
  }
  return out;
}

// The buildings a worker of `race` raises from the ground (not upgrades, not campaign-only),
// on land or, for a naval worker, on water.
nlohmann::json buildEntries(Game& game, const Player& player, std::string_view race, bool naval,
                            const std::vector<std::string_view>& complete) {
  // Every definition that passes the filters below is listed, affordable or not.
  nlohmann::json out = nlohmann::json::array();
  const OwnedBuildings owned = ownedBuildings(game.world(), player.id);
  for (const rules::BuildingDef* def : rules::getBuildingsByRace(race)) {
    // The naval flag must match exactly: a naval worker gets only naval buildings and a land
    // worker none of them.
    if (def->upgradesFrom || def->campaignOnly || def->navalBuildOnly != naval) continue;
    if (def->raceOnly && *def->raceOnly != player.race) continue;
    // The list was fetched by the worker's race, but only buildings of the player's own race
    // remain. A controlled worker of another race therefore does not open that race's buildings.
    if (def->race != player.race) continue;
    const ResourceCost cost = player.getBuildingCost(toResourceCost(def->cost));
    // Build time is converted from ticks, so 600 ticks show as 30 seconds. A width or height of
    // zero is raised to 1 to keep the footprint at least one tile.
    nlohmann::json e = {{"id", def->id},
                        {"name", def->name.empty() ? def->id : def->name},
                        {"cost", costJson(cost)},
                        {"time", def->buildTime * SECONDS_PER_TICK},
                        {"tier", isBasic(*def) ? "basic" : "advanced"},
                        {"width", std::max(1, def->width)},
                        {"height", std::max(1, def->height)},
                        {"ok", true}};
    const auto it = owned.byType.find(def->id);
    // Only the first refusal found is reported, in the order requirements, limit, cost. A building
    // that is both over its limit and too expensive says "limit-reached", so the player is not
    // told to gather resources for something that would still be refused.
    const std::vector<std::string> missing = missingBuildings(def->requiredBuildings, complete);
    if (!missing.empty())
      addRefusal(e, "requirements-not-met", player, cost, missing);
    else if (rules::buildingLimitReached(*def, it == owned.byType.end() ? 0 : it->second, owned.townHalls))
      addRefusal(e, "limit-reached", player, cost, {});
    else if (!player.canAfford(cost))
      addRefusal(e, "cannot-afford", player, cost, {});
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

// All seven keys exist from the start, so each early return still gives a card of the same shape,
// with kind "none" for an unknown player or an empty selection.
nlohmann::json commandCard(Game& game, int playerId, const std::vector<EntityId>& ids) {
  nlohmann::json card = {{"kind", "none"},
                         {"race", ""},
                         {"orders", nlohmann::json::array()},
                         {"build", nlohmann::json::array()},
                         {"train", nlohmann::json::array()},
                         {"research", nlohmann::json::array()},
                         {"upgrade", nlohmann::json::array()}};
  const Player* player = game.getPlayer(playerId);
  if (!player) return card;
  std::vector<Entity*> members;
  // Ids of entities that are gone, dead, without an owner or not controllable are skipped
  // silently. The order of `ids` is kept, which matters because the first survivor becomes the
  // primary.
  for (EntityId id : ids) {
    Entity* e = game.world().getEntity(id);
    if (!e || !isAlive(*e) || !e->has<Owner>()) continue;
    if (!canControl(game.players(), playerId, ownerIdOf(*e))) continue;
    members.push_back(e);
  }
  if (members.empty()) return card;
  card["race"] = player->race;
  const std::vector<std::string_view> complete = completeBuildingTypes(game.simContext(), playerId);
  Entity& primary = *members.front();
  // This reference stays valid while other keys of the card are assigned below, since those keys
  // already exist.
  nlohmann::json& orders = card["orders"];

  // A building card describes the primary alone; other selected entities add nothing to it.
  if (primary.has<Building>()) {
    card["kind"] = "building";
    const auto* bld = primary.get<Building>();
    // A foundation can only be cancelled, so the return comes before any train, research or
    // upgrade entries are made.
    if (!bld->isComplete) {
      orders.push_back("cancel_building");
      return card;
    }
    card["train"] = trainEntries(game, primary, playerId, *player, complete);
    card["research"] = researchEntries(game, primary, playerId, *player, complete);
    card["upgrade"] = upgradeEntries(game, primary, playerId, *player, complete);
    if (rules::buildingCanRally(buildingTypeOf(primary)) || primary.has<Garrison>()) orders.push_back("set_rally");
    return card;
  }

  card["kind"] = "units";
  // Each flag is true if at least one unit has the ability, so the orders are the union over the
  // selection. One fighter among ten workers is enough to offer "attack_move".
  bool mobile = false, fighter = false, builder = false, gatherer = false, carrying = false;
  const Entity* worker = nullptr;
  for (const Entity* e : members) {
    // Buildings selected behind a leading unit are left out, so they add no orders.
    if (e->has<Building>()) continue;
    mobile = mobile || e->has<Movement>();
    fighter = fighter || e->has<Combat>();
    if (e->has<Builder>()) {
      builder = true;
      // The first builder in selection order sets the race and the land or water choice of the
      // build list. It is non-null whenever `builder` is true, which the code below relies on.
      if (!worker) worker = e;
    }
    if (const auto* g = e->get<Gatherer>()) {
      gatherer = true;
      carrying = carrying || g->carryAmount > 0;
    }
  }
  if (mobile) {
    orders.push_back("move");
    orders.push_back("stop");
    orders.push_back("hold_position");
    orders.push_back("patrol");
  }
  if (fighter) orders.push_back("attack_move");
  if (gatherer) orders.push_back("gather");
  if (carrying) orders.push_back("return_resources");
  if (builder) {
    orders.push_back("repair");
    orders.push_back("build_basic");
    orders.push_back("build_advanced");
    const auto* ut = worker->get<UnitType>();
    const rules::UnitDef* def = ut ? rules::getUnitDef(ut->unitTypeId) : nullptr;
    // The worker's own race is used when its definition names one, otherwise the player's.
    const std::string race = def && !def->race.empty() ? def->race : player->race;
    card["build"] = buildEntries(game, *player, race, worker->has<Naval>(), complete);
  }
  return card;
}

// Tries units and heroes, then buildings, then upgrades. Buildings are tested before
// requirementName because that function would prefer an upgrade with the same id. An id unknown to
// all tables is returned as it is.
std::string displayName(std::string_view id) {
  const TrainableUnit t = resolveTrainable(id);
  if (t.hero || t.unit) return unitName(id);
  if (rules::getBuildingDef(id)) return buildingName(id);
  return requirementName(id);
}

// Returns JSON null when the entity does not exist. Neither health nor control is checked, so a
// dead entity still held by the world, or one of another player, is described too.
nlohmann::json entityDetails(Game& game, EntityId id) {
  Entity* e = game.world().getEntity(id);
  if (!e) return nullptr;
  const std::string typeId = typeIdOf(*e);
  std::string name = typeId;
  if (e->has<Building>())
    name = buildingName(typeId);
  else if (!typeId.empty())
    name = unitName(typeId);
  nlohmann::json out = {{"id", id}, {"typeId", typeId}, {"name", name}, {"owner", ownerIdOf(*e)}};
  if (e->has<Building>()) {
    const rules::BuildingDef* def = rules::getBuildingDef(typeId);
    out["role"] = def && !def->role.empty() ? def->role : "building";
  } else {
    const TrainableUnit t = resolveTrainable(typeId);
    out["role"] = t.hero ? "hero" : t.unit ? t.unit->role : "";
  }
  // From here on a key is present only if its component is, so readers must test for each group.
  if (const auto* h = e->get<Health>()) {
    out["hp"] = h->current;
    out["maxHp"] = h->max;
    out["armor"] = h->armor;
    out["armorType"] = h->armorType;
  }
  if (const auto* s = e->get<Spellcaster>()) {
    out["mana"] = s->mana;
    out["maxMana"] = s->maxMana;
  }
  if (const auto* c = e->get<Combat>()) {
    out["damage"] = c->damage;
    out["damageType"] = c->damageType;
    out["range"] = c->range;
    out["attackSpeed"] = c->attackSpeed;
  }
  if (const auto* h = e->get<Hero>()) {
    out["level"] = h->level;
    out["xp"] = h->xp;
    out["xpToNextLevel"] = h->xpToNextLevel;
  }
  // Rank 1 is left out; a missing "rank" therefore means either no experience component or no
  // promotion yet.
  if (const auto* x = e->get<Experience>(); x && x->rank > 1) out["rank"] = x->rank;
  if (const auto* g = e->get<Gatherer>(); g && g->carryAmount > 0)
    out["carrying"] = {{"resource", g->resourceType}, {"amount", g->carryAmount}};
  if (const auto* b = e->get<Building>()) {
    out["complete"] = b->isComplete;
    out["buildProgress"] = b->buildProgress;
  }
  // Items are listed in queue order, and "index" is the position at the time of this call, so it
  // shifts when an earlier item leaves the queue.
  if (const auto* q = e->get<ProductionQueue>()) {
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t i = 0; i < q->queue.size(); ++i) {
      const QueuedProduction& item = q->queue[i];
      // An item without a type is treated as a unit. The id starts as `unitType` and is replaced
      // only for research and building upgrades, so the watcher item keeps it and takes a fixed
      // name.
      const std::string kind = item.itemType.value_or("unit");
      std::string itemId = item.unitType;
      std::string itemName;
      if (kind == ITEM_RESEARCH) {
        itemId = item.upgradeId.value_or("");
        const rules::UpgradeDef* up = rules::getUpgradeDef(itemId);
        itemName = up && !up->name.empty() ? up->name : itemId;
      } else if (kind == ITEM_BUILDING_UPGRADE) {
        // Falls back to `unitType` when no target building is set.
        itemId = item.targetBuildingId.value_or(item.unitType);
        itemName = buildingName(itemId);
      } else if (kind == ITEM_WATCHER_INSTALL) {
        itemName = "Watcher";
      } else {
        itemName = unitName(itemId);
      }
      // With a total of 20 and 5 remaining, progress is 1 - 5/20 = 0.75. A total of zero gives 0
      // instead of a division by zero, and the clamp holds the result within 0 to 1 when the
      // remaining time is negative or exceeds the total.
      const double progress =
          item.totalTime > 0 ? std::clamp(1.0 - item.timeRemaining / item.totalTime, 0.0, 1.0) : 0.0;
      items.push_back({{"index", i},
                       {"kind", kind},
                       {"id", itemId},
                       {"name", itemName},
                       {"progress", progress},
                       {"remaining", std::max(0.0, item.timeRemaining)}});
    }
    out["queue"] = std::move(items);
  }
  return out;
}

}  // namespace korvath::sim
