/*
 * Answers the questions production asks about the game state: who owns a building or queue item,
 * what a unit costs, what a player has, and where a new unit can stand. Apart from refundTo, which
 * adds to a player's resources, the functions here change nothing. validateTrain is where most of
 * them meet: it resolves the unit id through resolveTrainable, then tests ownership, campaign and
 * building rules, hero limits, queue space, funds and population. Units in queues are counted
 * along with living ones, because otherwise several orders could pass a limit together.
 */
#include "sim/systems/production/production_rules.h"

#include <algorithm>

#include "rules/building_defs.h"
#include "rules/hero_defs.h"
#include "rules/rule_tables.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"

namespace korvath::sim {
namespace {

// substr stops at the end of a short string, so "he" against "hero_" compares unequal instead of
// failing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An entity without a Health component counts as alive.
bool isAlive(const Entity& e) {
  const auto* h = e.get<Health>();
  return !h || h->current > 0;
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Passing a base keeps its cost and build time in the refusal, so the caller can still show them.
TrainCheck refuse(std::string_view reason, const TrainCheck& base = {}) {
  TrainCheck out = base;
  out.ok = false;
  out.reason = reason;
  return out;
}

// Living units of the player whose type is `typeId`, plus its queued items of that type.
int livingAndQueued(const SimContext& ctx, int playerId, std::string_view typeId, bool anyPlayer = false) {
  int n = 0;
  for (const Entity* e : ctx.world->cached<UnitType>()) {
    if (e->has<Building>() || !isAlive(*e) || e->get<UnitType>()->unitTypeId != typeId) continue;
    if (anyPlayer || ownerIdOf(*e) == playerId) ++n;
  }
  // Items go by itemPlayer rather than by owner, so a unit hired at a neutral building counts for
  // the player who hired it.
  for (Entity* b : ctx.world->cached<ProductionQueue>())
    for (const auto& item : b->get<ProductionQueue>()->queue)
      if (isUnitItem(item) && item.unitType == typeId && (anyPlayer || itemPlayer(*b, item) == playerId)) ++n;
  return n;
}

// Recognises heroes by the "hero_" prefix of the type id, so a hero type named otherwise would
// escape the cap.
int livingAndQueuedHeroes(const SimContext& ctx, int playerId) {
  int n = 0;
  for (const Entity* e : ctx.world->cached<UnitType>())
    if (!e->has<Building>() && isAlive(*e) && ownerIdOf(*e) == playerId &&
        startsWith(e->get<UnitType>()->unitTypeId, "hero_"))
      ++n;
  for (Entity* b : ctx.world->cached<ProductionQueue>())
    for (const auto& item : b->get<ProductionQueue>()->queue)
      if (isUnitItem(item) && startsWith(item.unitType, "hero_") && itemPlayer(*b, item) == playerId) ++n;
  return n;
}

bool tilePassesAndFree(const SimContext& ctx, MoveType type, const OccupancyMap& occ, int x, int y) {
  return ctx.nav->tilePasses(type, x, y) && !occ.hasUnit(x, y);
}

bool spawnCandidateFits(const SimContext& ctx, MoveType type, const OccupancyMap& occ, int x, int y, int fw, int fh) {
  for (int yy = y; yy < y + fh; ++yy)
    for (int xx = x; xx < x + fw; ++xx)
      if (!tilePassesAndFree(ctx, type, occ, xx, yy)) return false;
  // One free tile beside the footprint is required so that the unit is not boxed in. The list
  // holds the four corners and one tile per side: a 2x2 footprint at (5,5) looks at (5,4), (5,7),
  // (4,5), (7,5) and corners such as (4,4) and (7,7).
  const int around[8][2] = {{x, y - 1},      {x, y + fh},      {x - 1, y},          {x + fw, y},
                            {x - 1, y - 1},  {x + fw, y - 1},  {x - 1, y + fh},     {x + fw, y + fh}};
  for (const auto& t : around)
    if (tilePassesAndFree(ctx, type, occ, t[0], t[1])) return true;
  return false;
}

}  // namespace

int ownerIdOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// The BuildingType component wins over the Building field. The view points into the component, so
// copy it before changing the type; it is empty when neither component exists.
std::string_view buildingTypeOf(const Entity& building) {
  if (const auto* t = building.get<BuildingType>()) return t->buildingTypeId;
  if (const auto* b = building.get<Building>()) return b->buildingType;
  return {};
}

ProductionQueue* queueOf(Entity& building) { return building.get<ProductionQueue>(); }

ResourceCost toResourceCost(const rules::Cost& c) { return {double(c.gold), double(c.lumber), double(c.stone), double(c.oil)}; }

void refundTo(Player& player, const ResourceCost& c) {
  player.resources.gold += c.gold;
  player.resources.lumber += c.lumber;
  player.resources.stone += c.stone;
  player.resources.oil += c.oil;
}

// Unit items carry no itemType, or an empty one; a non-empty value marks some other kind, such as
// a building upgrade.
bool isUnitItem(const QueuedProduction& item) { return !item.itemType || item.itemType->empty(); }

int itemPlayer(const Entity& building, const QueuedProduction& item) {
  const int owner = ownerIdOf(building);
  if (owner == NEUTRAL_PLAYER_ID && item.hiringPlayerId) return *item.hiringPlayerId;
  return owner;
}

TrainableUnit resolveTrainable(std::string_view unitTypeId) {
  TrainableUnit out;
  const std::string_view heroId = rules::heroIdOfUnitType(unitTypeId);
  // A hero takes its cost, build time and population from its own definition and only the unit
  // definition from its base type. An id whose hero definition is not found falls through to the
  // plain unit lookup.
  if (!heroId.empty()) {
    if (const rules::HeroDef* hero = rules::getHeroFullDef(heroId)) {
      out.hero = hero;
      out.unit = rules::getUnitDef(hero->baseUnitTypeId);
      out.registered = out.unit != nullptr && rules::resolveHeroStats(*hero).has_value();
      out.cost = toResourceCost(hero->cost);
      out.buildTime = hero->buildTime;
      out.populationCost = hero->populationCost;
      return out;
    }
  }
  out.unit = rules::getUnitDef(unitTypeId);
  if (!out.unit) return out;
  out.registered = rules::ruleTables().findUnit(unitTypeId) != nullptr;
  out.cost = toResourceCost(out.unit->cost);
  out.buildTime = out.unit->buildTime;
  out.populationCost = out.unit->populationCost;
  out.spawnCount = std::max(1, out.unit->spawnCount.value_or(1));
  return out;
}

int populationCostOf(std::string_view unitTypeId) {
  const TrainableUnit t = resolveTrainable(unitTypeId);
  // Unknown types cost 1, the same fallback that pendingPopulation uses.
  return (t.unit || t.hero) ? t.populationCost : 1;
}

// A type appears once per building, so the list can hold duplicates. The views point into
// components and are meant for immediate use.
std::vector<std::string_view> completeBuildingTypes(const SimContext& ctx, int playerId) {
  std::vector<std::string_view> out;
  for (const Entity* e : ctx.world->cached<Building>()) {
    const auto* b = e->get<Building>();
    if (b->isComplete && isAlive(*e) && ownerIdOf(*e) == playerId) out.push_back(buildingTypeOf(*e));
  }
  return out;
}

bool researchRequirementsMet(const SimContext& ctx, const rules::UpgradeDef& def, int playerId,
                             const std::vector<std::string_view>& completeTypes) {
  const Player* player = ctx.player(playerId);
  for (const std::string& req : def.requiredIds) {
    // A requirement may name a researched upgrade or a building; each one is first looked up among
    // the upgrades and then among the complete buildings.
    if (player && player->hasUpgrade(req)) continue;
    if (!rules::requirementsMet({req}, completeTypes)) return false;
  }
  return true;
}

int townHallTier(const SimContext& ctx, int playerId) {
  const Player* player = ctx.player(playerId);
  if (!player) return 1;
  std::vector<std::string> chain;
  std::string id = player->race + "_town_hall";
  // Follows the first upgrade of each hall, starting from the race's basic one. An unknown id, a
  // repeated id or the length limit ends the walk, so a cycle in the definitions cannot loop
  // forever.
  for (int i = 0; i < rules::MAX_UPGRADE_CHAIN && !id.empty(); ++i) {
    const rules::BuildingDef* def = rules::getBuildingDef(id);
    if (!def || contains(chain, id)) break;
    chain.push_back(id);
    id = def->upgradesTo.empty() ? std::string() : def->upgradesTo.front();
  }
  int tier = 0;
  for (std::string_view type : completeBuildingTypes(ctx, playerId)) {
    if (!contains(chain, type)) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(type);
    if (def && def->tier) tier = std::max(tier, *def->tier);
  }
  // Without a complete hall in the chain, or without a tier on it, the player counts as tier 1.
  return tier > 0 ? tier : 1;
}

int pendingPopulation(const SimContext& ctx, int playerId) {
  int n = 0;
  for (Entity* b : ctx.world->cached<ProductionQueue>())
    for (const auto& item : b->get<ProductionQueue>()->queue) {
      if (!isUnitItem(item) || itemPlayer(*b, item) != playerId) continue;
      const TrainableUnit t = resolveTrainable(item.unitType);
      // An item reserves room for everything it will spawn: a cost of 1 with a spawnCount of 2
      // takes 2.
      n += (t.unit || t.hero) ? t.populationCost * t.spawnCount : 1;
    }
  return n;
}

TrainCheck validateTrain(const SimContext& ctx, const Entity& building, std::string_view unitTypeId, int playerId,
                         const TrainRules& rules) {
  const Player* player = ctx.player(playerId);
  const auto* queue = building.get<ProductionQueue>();
  const TrainableUnit t = resolveTrainable(unitTypeId);
  // A unit without registered stats would be paid for and then dropped when finished.
  if (!player || ownerIdOf(building) != playerId || !queue || !t.unit || !t.registered) return refuse("invalid");
  // Filled before the remaining checks so that their refusals carry the price; "invalid" above
  // returns without one.
  TrainCheck base;
  base.cost = t.cost;
  base.buildTime = t.buildTime;
  base.arcaneCost = t.hero ? 0 : t.unit->arcaneCost;

  // The campaign's list of allowed units binds human players only, and ids starting with "merc_"
  // or "pirate_" are exempt from it.
  if (rules.campaign.active && !player->isAI && !startsWith(unitTypeId, "merc_") &&
      !startsWith(unitTypeId, "pirate_") && !rules.campaign.allowedUnits.contains(std::string(unitTypeId)))
    return refuse("not-allowed", base);

  const rules::BuildingDef* bdef = rules::getBuildingDef(buildingTypeOf(building));
  if (!bdef || !contains(bdef->produces, unitTypeId)) return refuse("not-produced", base);

  if (!t.hero && !rules::requirementsMet(t.unit->requiredBuildings, completeBuildingTypes(ctx, playerId)))
    return refuse("requirements-not-met", base);

  if (t.hero) {
    const HeroRules& h = rules.heroes;
    if (h.uniquePerPlayer && livingAndQueued(ctx, playerId, unitTypeId) > 0) return refuse("hero-duplicate", base);
    if (h.uniqueGlobally && livingAndQueued(ctx, playerId, unitTypeId, true) > 0) return refuse("hero-duplicate", base);
    std::optional<int> cap = h.heroCap;
    // A cap set in the rules takes precedence. Otherwise the hall tier decides: one hero at tier
    // 1, two at tier 2, and no cap from tier 3 on.
    if (!cap) {
      const int tier = townHallTier(ctx, playerId);
      if (tier < 3) cap = tier;
    }
    if (cap && livingAndQueuedHeroes(ctx, playerId) >= *cap) return refuse("hero-cap", base);
  }

  if (static_cast<int>(queue->queue.size()) >= queue->maxQueueSize) return refuse("queue-full", base);

  if (!t.hero && t.unit->campaignOnly && rules.campaign.active) {
    // A unit missing from the table gets -1, meaning no cap, while a cap of 0 refuses it outright.
    const int cap = rules.campaign.unitCaps.get(std::string(unitTypeId), -1);
    if (cap >= 0 && livingAndQueued(ctx, playerId, unitTypeId) >= cap) return refuse("campaign-cap", base);
  }

  if (!player->canAfford(base.cost)) return refuse("cannot-afford", base);
  if (base.arcaneCost > player->arcane) return refuse("arcane", base);
  // Filling the maximum exactly is allowed: 8 living, 2 pending and 2 new pass against 12, but not
  // against 11.
  if (player->population + pendingPopulation(ctx, playerId) + t.populationCost * t.spawnCount > player->maxPopulation)
    return refuse("population", base);
  base.ok = true;
  return base;
}

double productionSpeedFactor(const Entity& building) {
  const auto* freeze = building.get<BuildingFreeze>();
  double factor = freeze ? freeze->productionScale : 1;
  if (const auto* buff = building.get<Buff>()) {
    const double bonus = buff->getStatBonus("productionSpeed");
    // The bonus multiplies whatever the freeze leaves: a scale of 0.5 with a bonus of 0.2 gives
    // 0.6. Zero or negative bonuses are ignored.
    if (bonus > 0) factor *= 1 + bonus;
  }
  return factor;
}

int trainingSlots(const SimContext& ctx, const Entity& building) {
  const int owner = ownerIdOf(building);
  if (owner == NEUTRAL_PLAYER_ID) return 1;
  const Player* player = ctx.player(owner);
  if (!player) return 1;
  const std::string_view type = buildingTypeOf(building);
  for (const std::string& id : player->upgrades) {
    const rules::UpgradeDef* def = rules::getUpgradeDef(id);
    // The first matching upgrade decides and modifiers are not added up. The cast drops fractions,
    // so 2.9 gives 2, and the result is at least 1.
    if (def && def->effect.stat == "parallelTraining" && contains(def->effect.appliesTo, type))
      return std::max(1, static_cast<int>(def->effect.modifier));
  }
  return 1;
}

// The order settles units with several flags: flying wins over naval, naval over hopping, and
// hopping over tree walking.
MoveType moveTypeOfDef(const rules::UnitDef& def) {
  if (def.isFlying) return MoveType::FLYING;
  if (def.isNaval) return def.role == "naval_transport" ? MoveType::TRANSPORT : MoveType::NAVAL;
  if (def.canHop) return MoveType::JETPACK;
  if (def.treeWalker) return MoveType::LAND_FOREST;
  return MoveType::LAND;
}

std::optional<TilePoint> findSpawnTile(const SimContext& ctx, int x, int y, int w, int h, int fw, int fh,
                                       MoveType type, int rings) {
  const OccupancyMap& occ = ctx.occupancyFor(type);
  for (int r = 1; r <= rings; ++r) {
    // Top-left tiles of footprints that touch the box's ring r.
    const int left = x - fw - (r - 1), top = y - fh - (r - 1);
    // For a 3x3 box at (10,10) and a 1x1 unit, ring 1 runs from 9 to 13 on both axes. A 2x2 unit
    // starts at 8 instead, so that its far edge still touches the box.
    const int right = x + w + (r - 1), bottom = y + h + (r - 1);
    // The ring is walked along the bottom from left to right, up the right side, back along the
    // top and down the left. The bounds of the later loops skip corners already tried, and the
    // first fit wins, so reordering them changes where units appear.
    for (int tx = left; tx <= right; ++tx)
      if (spawnCandidateFits(ctx, type, occ, tx, bottom, fw, fh)) return TilePoint{tx, bottom};
    for (int ty = bottom - 1; ty >= top; --ty)
      if (spawnCandidateFits(ctx, type, occ, right, ty, fw, fh)) return TilePoint{right, ty};
    for (int tx = right - 1; tx >= left; --tx)
      if (spawnCandidateFits(ctx, type, occ, tx, top, fw, fh)) return TilePoint{tx, top};
    for (int ty = top + 1; ty < bottom; ++ty)
      if (spawnCandidateFits(ctx, type, occ, left, ty, fw, fh)) return TilePoint{left, ty};
  }
  // No ring had room; the caller has to handle the empty result.
  return std::nullopt;
}

}  // namespace korvath::sim
