/*
 * Turns the members of component records into FieldValue trees and names them, so code holding
 * only a Component and a text such as "health.max" can find and read a member. A set of fieldValue
 * overloads converts scalars, small records and containers by calling one another. buildTable
 * lists each core record's members once, each with a captureless reader that casts the Component
 * to the concrete record. The public lookups read this shared table, which is built on first use
 * and not changed afterwards; parseComponentFieldPath combines them to resolve a dotted path.
 */
#include "sim/core/component_fields.h"

#include <array>
#include <cstdint>
#include <string>

#include "sim/core/components.h"

namespace korvath::sim {
namespace {

// ---------------------------------------------------------------- values

FieldValue fieldValue(bool v) { return v; }
// The scalar overloads exist to match exactly. Without the bool one, a bool would be promoted to
// int and true would read as 1.
FieldValue fieldValue(int v) { return v; }
// Without this overload a 64-bit integer would convert equally well to bool, int or double, and
// the call would not compile.
FieldValue fieldValue(std::int64_t v) { return v; }
FieldValue fieldValue(double v) { return v; }
// Text has to arrive as std::string. A bare character pointer would select the bool overload,
// because pointer to bool is a standard conversion and ranks above building a string.
FieldValue fieldValue(const std::string& v) { return v; }
// The value is the enumerator's number, so reordering or renumbering Direction changes what
// readers of a direction field see.
FieldValue fieldValue(Direction v) { return static_cast<int>(v); }
// nlohmann::json keeps object keys sorted by default, so an object held in such a member comes out
// in key order, not in the order it was written.
FieldValue fieldValue(const nlohmann::json& v) { return FieldValue(v); }

// The container templates are declared before the record overloads because those call them for
// their own members, and because the templates nest in each other. Argument-dependent lookup does
// not search this unnamed namespace, so an overload declared after a template's body is not found
// from inside it.
template <class T>
FieldValue fieldValue(const std::optional<T>& v);
template <class T>
FieldValue fieldValue(const std::vector<T>& v);
template <class T, std::size_t N>
FieldValue fieldValue(const std::array<T, N>& v);
// A string-keyed map matches both map overloads. This one is more specialized, so it wins and
// gives an object, while other key types fall to the pair form below.
template <class V>
FieldValue fieldValue(const OrderedMap<std::string, V>& v);
template <class K, class V>
FieldValue fieldValue(const OrderedMap<K, V>& v);
template <class T>
FieldValue fieldValue(const OrderedSet<T>& v);

// Small value records, as objects in declaration order.
FieldValue fieldValue(const GridPoint& v) { return {{"x", v.x}, {"y", v.y}}; }
// The keys in these record overloads are plain literals: renaming a member does not rename its
// key, and a new member stays invisible until a line is added here.
FieldValue fieldValue(const ResourceCost& v) {
  return {{"gold", v.gold}, {"lumber", v.lumber}, {"stone", v.stone}, {"oil", v.oil}};
}
FieldValue fieldValue(const ResourceAmount& v) { return {{"type", v.type}, {"amount", v.amount}}; }
// Members wrapped in fieldValue go through the overload set, which knows optionals, nested records
// and containers; bare members rely on FieldValue's own conversion. A member whose type changes to
// one of those kinds needs the wrapper too.
FieldValue fieldValue(const RepathFailure& v) {
  return {{"nav", fieldValue(v.nav)}, {"sx", v.sx}, {"sy", v.sy}, {"gx", v.gx}, {"gy", v.gy},
          {"retryTick", fieldValue(v.retryTick)}};
}
FieldValue fieldValue(const Waypoint& v) { return {{"x", v.x}, {"y", v.y}, {"mode", v.mode}}; }
FieldValue fieldValue(const BonusElement& v) { return {{"element", v.element}, {"amount", v.amount}}; }
FieldValue fieldValue(const GathererSnapshot& v) {
  return {{"resourceType", v.resourceType},       {"carryAmount", v.carryAmount}, {"state", v.state},
          {"targetEntityId", fieldValue(v.targetEntityId)}, {"mineTargetX", v.mineTargetX},
          {"mineTargetY", v.mineTargetY}};
}
// All eight keys are written whatever the entry holds, so a reader can rely on their presence and
// needs to test only the values.
FieldValue fieldValue(const QueuedProduction& v) {
  return {{"unitType", v.unitType},
          {"timeRemaining", v.timeRemaining},
          {"totalTime", v.totalTime},
          {"itemType", fieldValue(v.itemType)},
          {"upgradeId", fieldValue(v.upgradeId)},
          {"targetBuildingId", fieldValue(v.targetBuildingId)},
          {"hiringPlayerId", fieldValue(v.hiringPlayerId)},
          {"actualCost", fieldValue(v.actualCost)}};
}
FieldValue fieldValue(const StoneTile& v) { return {{"dx", v.dx}, {"dy", v.dy}, {"reserve", v.reserve}}; }
FieldValue fieldValue(const GarrisonEntry& v) {
  return {{"entityId", v.entityId},
          {"enterTick", fieldValue(v.enterTick)},
          {"attackCooldown", v.attackCooldown},
          {"savedGatherState", fieldValue(v.savedGatherState)}};
}
// Adding a spell member takes an edit here as well as in the struct, since nothing at compile time
// ties the two lists together.
FieldValue fieldValue(const SpellEntry& v) {
  return {{"id", v.id},
          {"name", v.name},
          {"manaCost", v.manaCost},
          {"cooldown", v.cooldown},
          {"range", v.range},
          {"targetType", v.targetType},
          {"effectType", v.effectType},
          {"damage", v.damage},
          {"healAmount", v.healAmount},
          {"aoeRadius", v.aoeRadius},
          {"buffId", v.buffId},
          {"buffDuration", v.buffDuration},
          {"buffStat", v.buffStat},
          {"buffModifier", v.buffModifier},
          {"projectileSpeed", v.projectileSpeed},
          {"iconKey", v.iconKey},
          {"hotkey", v.hotkey},
          {"description", v.description},
          {"summonUnitTypeId", v.summonUnitTypeId},
          {"summonCount", v.summonCount},
          {"summonDuration", v.summonDuration},
          {"requiresResearch", v.requiresResearch},
          {"dotHeal", v.dotHeal},
          {"duration", v.duration}};
}
FieldValue fieldValue(const BuffEntry& v) {
  return {{"id", v.id},
          {"stat", v.stat},
          {"modifier", v.modifier},
          {"remainingTicks", v.remainingTicks},
          {"sourceEntityId", fieldValue(v.sourceEntityId)},
          {"isAura", v.isAura},
          {"auraSourceId", fieldValue(v.auraSourceId)},
          {"noStack", v.noStack}};
}
FieldValue fieldValue(const FortressWeapon& v) {
  return {{"weapon", fieldValue(v.weapon)},
          {"count", v.count},
          {"attackSpeed", v.attackSpeed},
          {"cooldownTimers", fieldValue(v.cooldownTimers)}};
}
FieldValue fieldValue(const HeroStats& v) {
  return {{"might", v.might}, {"swiftness", v.swiftness}, {"focus", v.focus}};
}
FieldValue fieldValue(const InventorySlot& v) {
  return {{"itemId", v.itemId}, {"count", v.count}, {"instance", fieldValue(v.instance)}};
}

template <class T>
FieldValue fieldValue(const std::optional<T>& v) {
  // An empty optional becomes null and keeps its key in the enclosing object, so it stays distinct
  // from a real zero: an optional int holding 0 reads as 0, an empty one as null.
  return v ? fieldValue(*v) : FieldValue(nullptr);
}
template <class T>
FieldValue fieldValue(const std::vector<T>& v) {
  // Starting from an explicit array makes an empty vector read as [] and not as null.
  FieldValue out = FieldValue::array();
  for (const T& e : v) out.push_back(fieldValue(e));
  return out;
}
template <class T, std::size_t N>
FieldValue fieldValue(const std::array<T, N>& v) {
  FieldValue out = FieldValue::array();
  for (const T& e : v) out.push_back(fieldValue(e));
  return out;
}
template <class V>
FieldValue fieldValue(const OrderedMap<std::string, V>& v) {
  // Starting from an explicit object makes an empty map read as {}, so its shape does not depend
  // on whether it has entries.
  FieldValue out = FieldValue::object();
  for (const auto& [k, e] : v) out[k] = fieldValue(e);
  return out;
}
template <class K, class V>
FieldValue fieldValue(const OrderedMap<K, V>& v) {
  FieldValue out = FieldValue::array();
  // Each entry becomes a two-element array, since an object key could hold only text. A map from 3
  // to 1.5 reads as [[3, 1.5]], and the pairs follow the map's iteration order.
  for (const auto& [k, e] : v) out.push_back(FieldValue::array({fieldValue(k), fieldValue(e)}));
  return out;
}
template <class T>
FieldValue fieldValue(const OrderedSet<T>& v) {
  // A set has the same shape as a vector, so a reader cannot tell them apart; the elements follow
  // the set's iteration order.
  FieldValue out = FieldValue::array();
  for (const T& e : v) out.push_back(fieldValue(e));
  return out;
}

// ---------------------------------------------------------------- the table

struct Entry {
  // Separates a record listed with no members, such as Flying, from a type that was never added.
  // TriggerState and ResearchQueue get no row here and keep false.
  bool listed = false;
  // Kept in the order of the F and LOCAL entries in the record's row.
  std::vector<ComponentField> fields;
};
using Table = std::array<Entry, COMPONENT_TYPE_COUNT>;

// Stores the row at the type's number and replaces what was there. Listing a record twice
// therefore keeps only the second field list; the two are not merged.
void add(Table& t, ComponentType type, std::vector<ComponentField> fields) {
  t[static_cast<std::size_t>(type)] = Entry{true, std::move(fields)};
}

// RECORD(Type, F(field), ...) lists a record's fields; F reads one field of the record S.
#define F(f) \
  ComponentField { #f, [](const Component& c) { return fieldValue(static_cast<const S&>(c).f); }, true }
// Reads the member exactly as F does and differs only in the false that ends the entry. It marks
// isSelected, clickCount and lastClickTime.
#define LOCAL(f) \
  ComponentField { #f, [](const Component& c) { return fieldValue(static_cast<const S&>(c).f); }, false }
// The braces give each row its own alias S, so the name can be reused and every reader binds to
// the right record. The readers use static_cast with no check: a field may be applied only to a
// component of the type it is listed under. The member's spelling becomes the field name, so
// renaming a member also changes the paths that reach it.
#define RECORD(T, ...)          \
  {                             \
    using S = T;                \
    add(t, S::TYPE, {__VA_ARGS__}); \
  }
// Adds a row with an empty field list, which sets `listed` for a record that carries no data. The
// macro brings its own semicolon.
#define MARKER(T) add(t, T::TYPE, {});

// Rows may stand in any order, because each is stored by its type number. A new component without
// a row still compiles, but its paths are then rejected as an unknown component.
Table buildTable() {
  // The default member initializer leaves each entry unlisted until its row runs.
  Table t;
  // Core records.
  RECORD(Position, F(gridX), F(gridY), F(pixelX), F(pixelY))
  RECORD(Owner, F(playerId), F(race))
  RECORD(UnitType, F(unitTypeId))
  RECORD(BuildingType, F(buildingTypeId))
  RECORD(Building, F(width), F(height), F(buildingType), F(buildProgress), F(isComplete), F(rallyX), F(rallyY))
  RECORD(Health, F(current), F(max), F(armor), F(regenRate), F(magicResist), F(armorType), F(resists), F(rangedResist),
         F(combatTicksRemaining), F(lastAttackerEntityId), F(regenBaselineHp), F(appliedMaxHpPct))
  RECORD(Movement, F(speed), F(path), F(pathIndex), F(state), F(direction), F(attackTargetId), F(forceAttack),
         F(patrolA), F(patrolB), F(patrolTowardA), F(attackMoveTarget), F(holdPosition), F(forceMove),
         F(chaseRepathTimer), F(waitTicks), F(boardTargetId), F(garrisonTargetId), F(tunnelTargetId), F(waypoints),
         F(waypointIndex), F(prevGridX), F(prevGridY), F(proactiveRepathCooldown), F(repathFail),
         F(consecutiveChaseFailures), F(unreachableTargetId), F(unreachableTargetCooldown), F(followTargetId),
         F(followLastTargetX), F(followLastTargetY), F(followRepathCooldown), F(flyReserveX), F(flyReserveY),
         F(goalX), F(goalY), F(postX), F(postY), F(goalRetryCooldown), F(goalRetries))
  RECORD(Combat, F(damage), F(range), F(attackSpeed), F(cooldownTimer), F(canAttackAir), F(isRanged), F(aoeRadius),
         F(damageType), F(bonusElements), F(cleaveFraction), F(pierceFraction), F(raceDamageBonuses))
  RECORD(Selectable, LOCAL(isSelected), F(selectionPriority))
  MARKER(Flying)
  MARKER(Naval)
  RECORD(FogRevealer, F(sightRadius))
  // Economy and logistics.
  RECORD(Gatherer, F(resourceType), F(carryAmount), F(maxCarry), F(gatherRate), F(state), F(targetEntityId),
         F(gatherTicks), F(mineTargetX), F(mineTargetY), F(isHidden), F(retryTicks), F(autoSalvage), F(scrapPayload))
  RECORD(Builder, F(buildQueue), F(currentBuildTarget), F(repairTarget), F(repairCostAccum), F(autoRepair),
         F(isHidden), F(entryX), F(entryY))
  RECORD(ProductionQueue, F(queue), F(maxQueueSize), F(parallelSlots))
  RECORD(ResourceDrop, F(acceptsGold), F(acceptsLumber), F(acceptsStone), F(acceptsOil))
  RECORD(Trader, F(state), F(sourceEntityId), F(destinationEntityId), F(goldPerTrip), F(loadTicks), F(isNavalTrader),
         F(retryTicks))
  RECORD(IncomeGenerator, F(goldPerTick), F(bountyRate), F(tickAccumulator))
  RECORD(Quarry, F(stoneTiles), F(stoneTilesCovered), F(mineAccumulator))
  RECORD(LumberGrove, F(treeTilesCovered), F(lumberReserve), F(harvestAccumulator))
  RECORD(OilRig, F(oilAmount), F(maxOil), F(drillAccumulator))
  RECORD(Garrison, F(capacity), F(garrisoned), F(bellActive), F(unloadQueue), F(unloadTimer), F(savedStates))
  RECORD(Transport, F(capacity), F(cargo), F(unloadTarget), F(reservedForExpansion))
  RECORD(CorpseCarrier, F(capacity), F(cargo), F(vacuumRadius), F(unloadRequested))
  RECORD(TunnelEndpoint, F(role), F(pairedId), F(ready), F(emergeTicksRemaining))
  RECORD(ScrapNode, F(variant), F(ownerPlayerId), F(harvestsRemaining), F(spawnerEntityId), F(payload))
  RECORD(ScrapSpawner, F(maxNodes), F(radius), F(respawnTicks), F(aliveNodeIds), F(spawnCount))
  RECORD(Mercenary, F(stock), F(maxStock), F(regenTicks), F(heroProximityRadius))
  RECORD(ShopStock, F(itemIds))
  RECORD(SensorTower, F(detectionRadius))
  RECORD(SubDetector, F(detectionRadius))
  // Combat, spells and status.
  RECORD(Spellcaster, F(mana), F(maxMana), F(manaRegen), F(spells), F(autoCastSpells), F(spellCostMultiplier),
         F(spellAoeMultiplier), F(spellRangeMultiplier))
  RECORD(SpellCooldown, F(cooldowns), F(globalCooldownRemaining))
  RECORD(Buff, F(buffs))
  RECORD(Aura, F(auras))
  RECORD(Stunned, F(remainingTicks))
  RECORD(Silenced, F(remainingTicks))
  RECORD(Invulnerable, F(remainingTicks))
  RECORD(Revealed, F(remainingTicks))
  RECORD(Invisible, F(remainingTicks), F(breaksOnAttack), F(innate))
  RECORD(Polymorphed, F(remainingTicks), F(originalSpeed), F(originalDamage), F(wanderTimer))
  RECORD(Knockback, F(sourceGridX), F(sourceGridY), F(targetGridX), F(targetGridY), F(totalTicks), F(remainingTicks))
  RECORD(Casting, F(spellId), F(totalTicks), F(remainingTicks), F(channeled), F(targetId), F(groundX), F(groundY),
         F(manaPerTick), F(hpAtStart))
  RECORD(PendingSpellCast, F(spellId), F(targetEntityId), F(targetX), F(targetY), F(itemCast), F(repathTimer),
         F(failures), F(lastTargetX), F(lastTargetY))
  RECORD(Charging, F(ticksRemaining), F(colorHex))
  RECORD(Projectile, F(targetEntityId), F(damage), F(speed), F(sourceX), F(sourceY), F(aoeRadius), F(projectileType),
         F(landed), F(applyPoison), F(pillageGold), F(fuseTimer), F(fuseMaxTime), F(isClusterBomb), F(groundTargetX),
         F(groundTargetY), F(sourceUnitTypeId), F(spellId), F(damageType), F(bonusElements), F(sourceEntityId),
         F(sourcePlayerId), F(isCrit), F(pierceFraction), F(curveAmount), F(curveApplied))
  RECORD(ConeAttack, F(sourcePixelX), F(sourcePixelY), F(angle), F(halfAngle), F(lengthPx), F(damage), F(damageType),
         F(bonusElements), F(canHitAir), F(totalTicks), F(remainingTicks), F(unitTypeId), F(ownerPlayerId),
         F(blastColor), F(fireSoundId))
  RECORD(BreathAttack, F(sourcePixelX), F(sourcePixelY), F(targetPixelX), F(targetPixelY), F(element), F(damage),
         F(breathLength), F(progress), F(totalTicks), F(remainingTicks), F(damagedEntities), F(unitTypeId),
         F(ownerPlayerId))
  RECORD(BombingRun, F(state), F(targetGridX), F(targetGridY), F(bombDropped), F(arcWaypoints), F(waypointIndex))
  RECORD(ElementalStatus, F(stacks), F(decayTimer), F(burstCooldown))
  RECORD(BuildingFreeze, F(remainingTicks), F(productionScale), F(haltAttack), F(source))
  RECORD(FortressCombat, F(cannons), F(arrows))
  RECORD(Trample, F(damage), F(maxVictimSize), F(contact))
  RECORD(Hopper, F(hopDistance), F(isHopping), F(hopProgress), F(hopTotalTicks), F(hopRemainingTicks),
         F(hopStartPixelX), F(hopStartPixelY), F(hopEndPixelX), F(hopEndPixelY))
  RECORD(Stealth, F(isSubmerged), F(canSubmerge), F(submergeTimer))
  RECORD(DirectControl, F(dirX), F(dirY), F(lockedTargetId), F(restoreCombatRange))
  // Heroes, items and progression.
  RECORD(Hero, F(heroId), F(persistKey), F(level), F(xp), F(xpToNextLevel), F(abilityPoints), F(learnedAbilities),
         F(uncastableAbilities), F(statPoints), F(spentStats), F(isReviving), F(reviveProgress), F(reviveTime), F(auraArmor), F(auraDamage))
  RECORD(HeroResource, F(kind), F(pool), F(maxPool), F(poolRegenPerSec), F(points), F(maxPoints), F(decayTimer),
         F(poolLabel), F(pointLabel), F(genBonus))
  RECORD(Experience, F(rank), F(xp), F(xpToNextRank))
  RECORD(KillCount, F(kills))
  RECORD(Inventory, F(slots), F(maxSlots), F(pickupTargetId), F(pickupRepathFailures), F(gambleCounter),
         F(consumedTomes))
  RECORD(Equipment, F(slots), F(instances), F(prevDamageType))
  RECORD(GroundItem, F(itemId), F(instance))
  RECORD(Ghost, F(heroId), F(playerId), F(corpseEntityId))
  RECORD(HeroCorpse, F(heroId), F(playerId), F(gridX), F(gridY))
  RECORD(ObeliskAspect, F(major), F(majorPolarity), F(minor), F(minorPolarity), F(reattuneRemainingTicks))
  // Neutral world and remains.
  RECORD(Creep, F(anchorX), F(anchorY), F(spawnerEntityId), F(lastHitByPlayerId), F(leashCooldown), F(isDormant))
  RECORD(CreepSpawner, F(family), F(squad), F(respawnTicks), F(aliveCreepIds), F(spawnCount), F(respawnMinTicks),
         F(respawnMaxTicks), F(leashRadius), F(hardLeashRadius), F(activationRadius), F(ownerPlayerId), F(hostile))
  RECORD(Critter, F(critterType), F(wanderTimer), F(wanderInterval), LOCAL(clickCount), LOCAL(lastClickTime))
  RECORD(Corpse, F(originalUnitTypeId), F(originalRace), F(decayTimer), F(originalEntityId))
  RECORD(Rubble, F(gridWidth), F(gridHeight), F(buildingTypeId), F(decayTimer), F(maxDecayTimer))
  RECORD(MagicPool, F(poolType), F(radius), F(regenRate), F(width), F(height))
  RECORD(Door, F(orientation), F(width), F(tiles), F(isOpen), F(broken))
  RECORD(Doodad, F(kind))
  RECORD(Breakable, F(lootTable))
  MARKER(Summoned)
  RECORD(SummonLifetime, F(remainingTicks), F(totalTicks))
  RECORD(Authored, F(aid), F(tag), F(displayName), F(kv))
  return t;
}

#undef MARKER
#undef RECORD
#undef LOCAL
#undef F

// The function-local static is built once, on the first call, even when several threads arrive
// together. Since it is never modified, pointers to its fields stay valid until static objects are
// destroyed at exit.
const Table& table() {
  static const Table t = buildTable();
  return t;
}

}  // namespace

// The index is not range-checked, so `type` must be a real catalogue value and not an arbitrary
// number cast to ComponentType.
bool hasComponentFieldTable(ComponentType type) { return table()[static_cast<std::size_t>(type)].listed; }

// Empty both for a marker record and for a type with no row; hasComponentFieldTable tells the two
// apart. The reference points into the static table.
const std::vector<ComponentField>& componentFields(ComponentType type) {
  return table()[static_cast<std::size_t>(type)].fields;
}

// A linear scan with an exact, case-sensitive match: "max" is found for Health, "Max" gives null.
// The caller does not own the result, which points into the static table.
const ComponentField* findComponentField(ComponentType type, std::string_view field) {
  for (const ComponentField& f : componentFields(type))
    if (f.name == field) return &f;
  return nullptr;
}

// `error` is written only on failure and left as it was on success, so callers should judge by the
// returned optional and not by the text.
std::optional<ComponentFieldPath> parseComponentFieldPath(std::string_view path, std::string& error) {
  const std::size_t dot = path.find('.');
  // Exactly one dot with text on both sides is accepted. "health", ".max", "health." and
  // "health.max.x" each fail one of the four tests. The second search starts at dot + 1, since
  // starting at the dot would find the same one again.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == path.size() ||
      path.find('.', dot + 1) != std::string_view::npos) {
    error = "a field is named \"component.field\"";
    return std::nullopt;
  }
  // For "health.max" the dot is at 6, giving "health" and, from position 7, "max". Both views
  // borrow from `path`, but the result holds only the type and a table pointer, so `path` need not
  // outlive the call.
  const std::string_view component = path.substr(0, dot);
  const std::string_view field = path.substr(dot + 1);
  const std::optional<ComponentType> type = findComponentType(component);
  // The empty check must come first, as the second test dereferences `type`. A catalogue name
  // without a row, such as "researchQueue", ends here with the same message as a misspelt one.
  if (!type || !hasComponentFieldTable(*type)) {
    error = "unknown component \"" + std::string(component) + "\"";
    return std::nullopt;
  }
  const ComponentField* f = findComponentField(*type, field);
  // Marker records pass the component test and stop here: "flying.x" reports that "flying" has no
  // field "x".
  if (!f) {
    error = "component \"" + std::string(component) + "\" has no field \"" + std::string(field) + "\"";
    return std::nullopt;
  }
  return ComponentFieldPath{*type, f};
}

}  // namespace korvath::sim
