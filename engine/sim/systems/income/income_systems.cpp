/*
 * Turns standing, finished buildings into resources for their owners and pays gold for kills. Each
 * update advances a counter on the building; when it reaches the interval, the counter restarts
 * and the yield is credited, with quarries, rigs and groves drawing it from a finite reserve. Race
 * upgrades are looked up anew on every pass, so they act from the next update on. Bounties run
 * apart from the counters: a death event finds the killer's owner, whose income buildings together
 * set the share of the victim's gold cost that is paid.
 */
#include "sim/systems/income/income_systems.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "rules/hero_defs.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/js_number.h"
#include "sim/core/rounding.h"
#include "sim/systems/commands/ownership.h"

namespace korvath::sim {
namespace {

// The part of `id` after "<race>_", or an empty view when `id` is not the race's.
std::string_view afterRace(std::string_view id, std::string_view race) {
  // The length test comes first so that reading the character after the race stays in bounds and
  // the remainder is never empty. For race "dwarf", "dwarf_" is refused and "dwarf_grove_speed"
  // gives "grove_speed". The result is a view into `id` and must not outlive it.
  if (race.empty() || id.size() <= race.size() + 1 || id.substr(0, race.size()) != race || id[race.size()] != '_')
    return {};
  return id.substr(race.size() + 1);
}

// A complete building of a player with a record, and that record.
Player* earningOwner(SimContext& ctx, const Entity& e) {
  const auto* b = e.get<Building>();
  const auto* o = e.get<Owner>();
  if (!b || !b->isComplete || !o) return nullptr;
  // A building without a Health component still earns; one that has it must be above zero.
  if (const auto* h = e.get<Health>(); h && h->current <= 0) return nullptr;
  return ctx.player(o->playerId);
}

// Credits the owner and shows "+amount" over the building's centre.
void credit(World& world, Player& p, const Entity& building, const char* resource, double amount) {
  // Written as a negation so that NaN is refused along with zero and negative amounts.
  if (!(amount > 0)) return;
  p.addResource(resource, amount);
  EventBus& bus = world.context().eventBus();
  // The resource is already added at this point, so having no listener skips just the text and its
  // position.
  if (!bus.hasAudience("floating-text")) return;
  const auto* pos = building.get<Position>();
  const auto* b = building.get<Building>();
  // The grid position is the building's corner, so half its size leads to the centre: a width of 3
  // at column 4 gives 5.5 tiles, then scaled to pixels.
  const double x = pos ? pos->gridX + (b ? b->width : 1) / 2.0 : 0;
  const double y = pos ? pos->gridY + (b ? b->height : 1) / 2.0 : 0;
  bus.emit("floating-text", {{"x", x * TILE_SIZE},
                             {"y", y * TILE_SIZE},
                             {"text", "+" + numberToString(amount)},
                             {"resourceType", resource},
                             {"playerId", p.id}});
}

// The value of `key` as a whole number in the 32-bit range, if it is one.
std::optional<std::int64_t> wholeField(const EventPayload& p, const char* key) {
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // The range is tested before the cast, since converting a double outside the integer's range is
  // undefined. NaN fails the same test, and 3.5 is refused because it differs from its floor.
  if (!(v >= -2147483648.0 && v <= 4294967295.0) || v != std::floor(v)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

// Takes the highest level among the player's upgrades of the line, so their order does not matter
// and levels do not add up. Zero means none, and callers must test for it before using level - 1
// as a table index.
int raceLineLevel(const Player& p, std::string_view line) {
  int level = 0;
  for (const std::string& id : p.upgrades) {
    const std::string_view rest = afterRace(id, p.race);
    if (rest.empty()) continue;
    level = std::max(level, rules::upgradeLineLevelOf(rest, line));
  }
  return level;
}

// `name` must not be empty: an id of another race yields an empty remainder and would match it.
bool hasRaceUpgrade(const Player& p, std::string_view name) {
  for (const std::string& id : p.upgrades)
    if (afterRace(id, p.race) == name) return true;
  return false;
}

// ------------------------------------------------------------------ QuarrySystem

void QuarrySystem::update(double) {
  for (Entity* e : world->cached<Quarry>()) {
    Quarry& q = *e->get<Quarry>();
    Player* p = earningOwner(ctx_, *e);
    // Skipping before the counter moves pauses the quarry: its progress is kept until it can earn
    // again.
    if (!p || !(q.stoneReserve() > 0)) continue;
    const int speed = raceLineLevel(*p, "quarry_speed");
    // The interval is chosen on each update, so a speed upgrade also shortens the cycle under way;
    // a counter already past the new interval pays at once.
    const int interval = speed > 0 ? QUARRY_SPEED_INTERVALS[speed - 1] : QUARRY_MINE_INTERVAL;
    q.mineAccumulator += 1;
    if (q.mineAccumulator < interval) continue;
    q.mineAccumulator = 0;
    double n = static_cast<double>(QUARRY_BASE_YIELD) * q.stoneTilesCovered;
    if (const int yield = raceLineLevel(*p, "quarry_yield"); yield > 0)
      n = detRound(n * (1 + QUARRY_YIELD_BONUS[yield - 1]));
    // What the reserve reports as taken, not the amount asked for, is the basis of the payment and
    // the survey bonus.
    const double taken = q.deductReserve(n);
    // The survey bonus is added after the deduction, so it pays extra stone without using up the
    // reserve faster.
    double stone = taken;
    if (const int survey = raceLineLevel(*p, "quarry_surveying"); taken > 0 && survey > 0)
      stone += detRound(taken * QUARRY_SURVEY_BONUS[survey - 1]);
    credit(*world, *p, *e, "stone", stone);
  }
}

// ------------------------------------------------------------------ OilDrillSystem

void OilDrillSystem::update(double) {
  for (Entity* e : world->cached<OilRig>()) {
    OilRig& rig = *e->get<OilRig>();
    Player* p = earningOwner(ctx_, *e);
    if (!p || !(rig.oilAmount > 0)) continue;
    const int drilling = raceLineLevel(*p, "oil_drilling");
    const int distribution = raceLineLevel(*p, "oil_distribution");
    // Both upgrade lines are needed, one for the interval and one for the amount. This test also
    // keeps the two table lookups below from using index -1. Unlike a quarry's pause, it clears
    // the counter, so the first draw comes a full interval after both are present.
    if (drilling == 0 || distribution == 0) {
      rig.drillAccumulator = 0;
      continue;
    }
    rig.drillAccumulator += 1;
    if (rig.drillAccumulator < OIL_DRILL_INTERVALS_TICKS[drilling - 1]) continue;
    rig.drillAccumulator = 0;
    // The last draw is cut to what remains: with 3 left and an amount of 5, it takes 3 and the rig
    // ends at exactly zero.
    const double amount = std::min<double>(OIL_DISTRIBUTION_AMOUNTS[distribution - 1], rig.oilAmount);
    rig.oilAmount -= amount;
    double oil = amount;
    if (const int survey = raceLineLevel(*p, "oil_surveying"); survey > 0)
      oil += detRound(amount * OIL_SURVEY_BONUS[survey - 1]);
    credit(*world, *p, *e, "oil", oil);
  }
}

// ------------------------------------------------------------------ LumberGroveSystem

void LumberGroveSystem::update(double) {
  for (Entity* e : world->cached<LumberGrove>()) {
    LumberGrove& g = *e->get<LumberGrove>();
    Player* p = earningOwner(ctx_, *e);
    if (!p || !(g.lumberReserve > 0)) continue;
    // Grove upgrades are simply present or absent, so there is one factor and no table. Rounding
    // down keeps the interval whole, in step with a counter that grows by one.
    const double interval = hasRaceUpgrade(*p, "grove_speed")
                                ? std::floor(LUMBER_GROVE_SPEED_FACTOR * LUMBER_GROVE_HARVEST_INTERVAL)
                                : LUMBER_GROVE_HARVEST_INTERVAL;
    g.harvestAccumulator += 1;
    if (g.harvestAccumulator < interval) continue;
    g.harvestAccumulator = 0;
    double yield = static_cast<double>(LUMBER_GROVE_BASE_YIELD) * g.treeTilesCovered;
    if (hasRaceUpgrade(*p, "grove_efficiency")) yield = std::floor(yield * LUMBER_GROVE_EFFICIENCY_FACTOR);
    const double taken = std::min(yield, g.lumberReserve);
    g.lumberReserve -= taken;
    double lumber = taken;
    // The bonus is a share of the lumber really taken, rounded down, and does not come out of the
    // reserve.
    if (hasRaceUpgrade(*p, "grove_bonus")) lumber += std::floor(LUMBER_GROVE_BONUS_SHARE * taken);
    credit(*world, *p, *e, "lumber", lumber);
  }
}

// ------------------------------------------------------------------ IncomeSystem

void IncomeSystem::init() {
  if (!world) return;
  // The callback captures this system, so the handle is kept for destroy to unregister it before
  // the system goes away.
  died_ = world->context().eventBus().on("entity-died", [this](const EventPayload& p) { onEntityDied(p); });
}

void IncomeSystem::destroy() {
  if (died_ && world) world->context().eventBus().off("entity-died", *died_);
  // Clearing the handle makes a repeated destroy do nothing.
  died_.reset();
}

void IncomeSystem::update(double) {
  for (Entity* e : world->cached<IncomeGenerator>()) {
    IncomeGenerator& gen = *e->get<IncomeGenerator>();
    Player* p = earningOwner(ctx_, *e);
    // A building with no gold per tick is passed over here, yet its bounty rate still counts in
    // onEntityDied.
    if (!p || !(gen.goldPerTick > 0)) continue;
    gen.tickAccumulator += 1;
    if (gen.tickAccumulator < INCOME_TICK_INTERVAL) continue;
    gen.tickAccumulator = 0;
    credit(*world, *p, *e, "gold", gen.goldPerTick);
  }
}

// Names the player to be paid for a kill, or nobody when the killer is unknown, no longer in the
// world, without an owner, owned by a creep or unlisted seat, or not hostile to the victim's
// owner.
std::optional<int> bountyReceiver(const World& world, const std::vector<Player>& players, int victimOwner,
                                  std::optional<EntityId> killerEntityId) {
  if (!killerEntityId) return std::nullopt;
  const Entity* killer = world.getEntity(*killerEntityId);
  const auto* owner = killer ? killer->get<Owner>() : nullptr;
  if (!owner) return std::nullopt;
  const int id = owner->playerId;
  if (id < 0 || id >= CREEP_PLAYER_ID || !getPlayerById(players, id)) return std::nullopt;
  if (!isHostile(players, victimOwner, id)) return std::nullopt;
  return id;
}

// Ordinary unit types are tried first, then the type as a hero's. An unknown type costs 0, which
// ends the bounty in the caller.
double bountyGoldCost(std::string_view unitTypeId) {
  if (const rules::UnitDef* def = rules::getUnitDef(unitTypeId)) return def->cost.gold;
  if (const rules::HeroDef* hero = rules::getHeroFullDef(rules::heroIdOfUnitType(unitTypeId))) return hero->cost.gold;
  return 0;
}

void IncomeSystem::onEntityDied(const EventPayload& p) {
  if (!world || !ctx_.players || !p.is_object()) return;
  const auto id = wholeField(p, "entityId");
  const Entity* victim = id ? world->getEntity(static_cast<EntityId>(*id)) : nullptr;
  // Only a unit the death system is handling: in the world, out of health, not a building.
  if (!victim || victim->has<Building>() || victim->has<Summoned>() || victim->has<Critter>()) return;
  const auto* health = victim->get<Health>();
  const auto* type = victim->get<UnitType>();
  const auto* owner = victim->get<Owner>();
  if (!health || health->current > 0 || !type || !owner) return;
  if (owner->playerId < 0 || owner->playerId >= CREEP_PLAYER_ID) return;
  const double gold = bountyGoldCost(type->unitTypeId);
  if (!(gold > 0)) return;
  std::optional<EntityId> killerId;
  // A missing or malformed killer id leaves this empty, and bountyReceiver then pays nobody.
  if (const auto k = wholeField(p, "killerEntityId")) killerId = static_cast<EntityId>(*k);
  const std::optional<int> receiver = bountyReceiver(*world, *ctx_.players, owner->playerId, killerId);
  Player* r = receiver ? ctx_.player(*receiver) : nullptr;
  if (!r) return;
  double rate = 0;
  for (Entity* e : world->cached<IncomeGenerator>()) {
    // Compares player records by address. `r` is not null here, so a building that cannot earn,
    // for which earningOwner gives null, never matches.
    if (earningOwner(ctx_, *e) != r) continue;
    const double b = e->get<IncomeGenerator>()->bountyRate;
    if (b > 0) rate += b;
  }
  if (!(rate > 0)) return;
  // Rates are summed before the single rounding: two buildings at 0.25 on a cost of 50 pay 25,
  // whereas rounding each share down would pay 24.
  const double bounty = std::floor(gold * rate);
  if (!(bounty > 0)) return;
  r->addResource("gold", bounty);
  EventBus& bus = world->context().eventBus();
  if (!bus.hasAudience("floating-text")) return;
  const auto* pos = victim->get<Position>();
  bus.emit("floating-text", {{"x", pos ? pos->pixelX + TILE_SIZE / 2.0 : 0.0},
                             {"y", pos ? pos->pixelY : 0.0},
                             {"text", "+" + numberToString(bounty)},
                             {"resourceType", "gold"},
                             {"playerId", r->id}});
}

}  // namespace korvath::sim
