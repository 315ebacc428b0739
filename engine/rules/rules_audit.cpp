/*
 * Checks a set of rule tables against the design rules of the game and returns the broken rules
 * together with a JSON summary of the tables. auditRuleTables makes one Audit, which pairs a
 * read-only reference to the tables with a growing list of violations, and passes it to each check
 * function in turn. A failed expectation adds a violation and the run goes on, so one pass can
 * report many problems. The checks share nothing but that list, so their order decides only the
 * order of the violations. Many expected counts and id lists are written out here, so a deliberate
 * change to the tables often needs a matching edit in this code.
 */
#include "rules/rules_audit.h"

#include <algorithm>
#include <map>
#include <set>

#include "rules/hero_defs.h"
#include "rules/rule_tables.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

using nlohmann::ordered_json;
using IdSet = std::set<std::string, std::less<>>;

// Holds the tables by reference, so they must outlive it. The unit and building lookups return
// pointers into those tables, or null for an unknown id, and callers test for null before reading
// a field.
struct Audit {
  const RuleTables& t;
  std::vector<AuditViolation> out;

  void fail(const char* rule, std::string message) { out.push_back({rule, std::move(message)}); }
  // The message is an ordinary argument, so it is built even when the check passes. Whatever a
  // caller puts in it must therefore be valid in both cases: callers name the id they looked up
  // and don't read through a pointer that may be null.
  void expect(bool ok, const char* rule, const std::string& message) {
    if (!ok) fail(rule, message);
  }
  const UnitDef* unit(std::string_view id) const {
    const UnitEntry* e = t.findUnit(id);
    return e ? &e->def : nullptr;
  }
  const BuildingDef* building(std::string_view id) const {
    const BuildingEntry* e = t.findBuilding(id);
    return e ? &e->def : nullptr;
  }
};

bool startsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
// The size test has to come first. Without it, s.size() - p.size() would wrap around to a huge
// unsigned value for a short s, and substr would throw.
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string join(const std::vector<std::string>& ids) {
  std::string s;
  // The separator goes before each id except the first, so {"a", "b"} gives "a, b" and an empty
  // list gives an empty string.
  for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? ", " : "") + ids[i];
  return s;
}

// Ids of the units carrying a flag, in table order.
template <class Pred>
std::vector<std::string> unitsWhere(const RuleTables& t, Pred pred) {
  std::vector<std::string> ids;
  for (const auto& e : t.units)
    if (pred(e.def)) ids.push_back(e.def.id);
  return ids;
}
template <class Pred>
std::vector<std::string> buildingsWhere(const RuleTables& t, Pred pred) {
  std::vector<std::string> ids;
  for (const auto& e : t.buildings)
    if (pred(e.def)) ids.push_back(e.def.id);
  return ids;
}

// Each unit flag that belongs to a stated set of ids must be set on exactly those ids.
void flagOwners(Audit& a, const char* rule, const std::vector<std::string>& actual, std::vector<std::string> expected) {
  // Sorting makes the comparison independent of table order. Lists are compared rather than sets,
  // so an id that occurs twice in the table still fails. The copy leaves actual in table order for
  // the message, while expected is a by-value parameter and can be sorted in place.
  std::vector<std::string> sortedActual = actual;
  std::stable_sort(sortedActual.begin(), sortedActual.end());
  std::stable_sort(expected.begin(), expected.end());
  a.expect(sortedActual == expected, rule, "set on [" + join(actual) + "], expected [" + join(expected) + "]");
}

// The race picks the accepted prefixes. A race that is neither playable nor neutral falls into the
// last branch, so a misspelled race is held to the creep names and is usually reported here.
void checkUnitIds(Audit& a) {
  for (const auto& e : a.t.units) {
    const UnitDef& d = e.def;
    bool ok;
    if (isPlayableRace(d.race))
      ok = startsWith(d.id, d.race + "_");
    else if (d.race == NEUTRAL_RACE)
      ok = startsWith(d.id, "merc_") || startsWith(d.id, "pirate_") || startsWith(d.id, "neutral_");
    else
      ok = startsWith(d.id, "creep_") || d.id == "rune_golem" || d.id == "shaper";
    a.expect(ok, "unit-id-prefix", d.id + " does not carry the prefix of race " + d.race);
  }
}

// Runs in two passes: rules that each unit must meet by itself, then rules about the table as a
// whole, such as which ids may carry a flag and how many units do.
void checkUnitStats(Audit& a) {
  for (const auto& e : a.t.units) {
    const UnitDef& d = e.def;
    const bool playable = isPlayableRace(d.race);
    if (playable) {
      a.expect(d.armor >= 0 && d.armor <= 7, "unit-armor-range", d.id + " armour outside 0-7");
      a.expect(!d.armorType, "unit-armor-type", d.id + " sets an armour type; playable units use the role default");
    }
    a.expect(d.populationCost >= 0 && d.populationCost <= 3, "unit-population", d.id + " population outside 0-3");
    // Damage and range must agree. A unit with damage 0 needs range 0; a melee unit with damage
    // needs exactly 1, so range 2 without isRanged fails; a ranged unit may have any range from 1
    // up.
    if (d.damage == 0)
      a.expect(d.range == 0, "unit-range", d.id + " cannot attack but has a range");
    else
      a.expect(d.range >= 1 && (d.isRanged || d.range == 1), "unit-range",
               d.id + " attacks with range " + std::to_string(d.range) + (d.isRanged ? "" : " in melee"));
    // Comparing the two booleans catches both mistakes: resists on a unit that is no creep boss,
    // and a creep boss without them. The message picks its wording from whether resists are set.
    a.expect(d.resists.has_value() == startsWith(d.id, "creep_boss_"), "unit-resists",
             d.id + (d.resists ? " sets resists but is no creep boss" : " is a creep boss without resists"));
    // Just one unit may hold its description inside its own definition. The others get theirs from
    // the per-id table, which checkReferences looks at later.
    a.expect(d.description.has_value() == (d.id == "neutral_air_dummy"), "unit-own-description",
             d.id + " own description");
    if (d.role == "worker" && playable) {
      // Two workers have their own training time, 36 for goblin_peon and 35 for ratmen_digger; any
      // other playable worker must take 40.
      int expectTime = d.id == "goblin_peon" ? 36 : d.id == "ratmen_digger" ? 35 : 40;
      a.expect(d.cost == Cost{50, 0, 0, 0} && d.hp >= 25 && d.hp <= 30 && d.maxCarry == 10 && d.gatherRate == 1 &&
                   d.buildTime == expectTime,
               "worker-invariant", d.id + " breaks the worker rule (50 gold, 25-30 hp, carry 10, rate 1, time)");
    }
    // Goes by the id prefix and not by race, so neutral units named neutral_ are not held to this
    // rule.
    if (startsWith(d.id, "merc_") || startsWith(d.id, "pirate_"))
      a.expect(d.buildTime == 1 && d.requiredBuildings.empty(), "hireling-invariant",
               d.id + " must train in 1 second with no requirements");
    // A looser rule than the one above, and it matters for naval workers and for workers of
    // non-playable races, because playable land workers are already pinned to carry 10 and rate 1.
    // The three rates have exact binary forms, so == is not upset by rounding.
    if (d.role == "worker" || d.role == "naval_worker") {
      a.expect(d.maxCarry == 10 || d.maxCarry == 15 || d.maxCarry == 20, "worker-carry", d.id + " carry not 10/15/20");
      a.expect(d.gatherRate == 1 || d.gatherRate == 1.25 || d.gatherRate == 2, "worker-rate", d.id + " rate");
    } else {
      a.expect(d.maxCarry == 0 && d.gatherRate == 0, "worker-carry", d.id + " gathers but is no worker");
    }
    // Covers one direction, that wood-elf land units walk trees. The flagOwners call after the
    // loop covers the other, that no other unit does.
    if (!d.isFlying && !d.isNaval && d.race == "wood_elf")
      a.expect(d.treeWalker, "tree-walkers", d.id + " is a wood-elf land unit without treeWalker");
    const bool big = d.gridWidth > 1 || d.gridHeight > 1;
    // Once either side exceeds 1, both must be exactly 2, so 1x2 and 3x3 fail and 2x2 passes.
    a.expect(!big || (d.gridWidth == 2 && d.gridHeight == 2), "unit-footprint", d.id + " footprint is not 1x1 or 2x2");
    if (d.summonOnly) a.expect(d.cost.total() == 0, "summon-cost", d.id + " is summon-only but has a price");
    if (d.race == CREEP_RACE) a.expect(d.lootTable.has_value() && d.bounty > 0, "creep-loot", d.id + " bounty/loot");
  }
  const RuleTables& t = a.t;
  auto woodLand = unitsWhere(t, [](const UnitDef& d) { return d.race == "wood_elf" && !d.isFlying && !d.isNaval; });
  // The expected owners for the next check are taken from the table itself, so that check alone
  // would not notice a land unit being added or dropped. This fixed count does.
  a.expect(woodLand.size() == 12, "tree-walkers", "wood-elf land units: " + std::to_string(woodLand.size()));
  flagOwners(a, "tree-walkers", unitsWhere(t, [](const UnitDef& d) { return d.treeWalker; }), woodLand);
  // Only the number is fixed, not the ids, so swapping one summon-only unit for another passes
  // while adding an eighth fails.
  a.expect(unitsWhere(t, [](const UnitDef& d) { return d.summonOnly; }).size() == 7, "summon-only",
           "summon-only units must number 7");
  a.expect(unitsWhere(t, [](const UnitDef& d) { return d.campaignOnly; }).size() == 7, "campaign-only",
           "campaign-only units must number 7");
  flagOwners(a, "innate-stealth", unitsWhere(t, [](const UnitDef& d) { return d.innateStealth; }),
             {"merc_elf_ranger", "merc_shadow_stalker", "dwarf_mountain_ranger", "goblin_smoke_dancer",
              "goblin_carnival_sapper"});
  flagOwners(a, "spawn-count", unitsWhere(t, [](const UnitDef& d) { return d.spawnCount.has_value(); }),
             {"ratmen_clanrat", "ratmen_clockwork_rat", "merc_razorwing_swarm"});
  // Gives 0 for an unknown unit or one without a spawn count, so a missing entry fails the
  // comparison below instead of being dereferenced.
  auto spawn = [&](const char* id) { const UnitDef* d = a.unit(id); return d && d->spawnCount ? *d->spawnCount : 0; };
  a.expect(spawn("ratmen_clanrat") == 2 && spawn("ratmen_clockwork_rat") == 2 && spawn("merc_razorwing_swarm") == 3,
           "spawn-count", "spawn counts must be 2, 2 and 3");
  flagOwners(a, "hop", unitsWhere(t, [](const UnitDef& d) { return d.canHop; }), {"dwarf_ironjumper"});
  flagOwners(a, "trample", unitsWhere(t, [](const UnitDef& d) { return d.canTrample; }), {"ratmen_doom_wheel"});
  // Skipping quietly when the unit is absent loses nothing, because the flagOwners call just
  // before has then already reported it as missing from the owners. The other value checks below
  // follow the same pattern: first who has the trait, then how much.
  if (const UnitDef* d = a.unit("ratmen_doom_wheel")) a.expect(d->trampleDamage == 30, "trample", "doom wheel 30");
  flagOwners(a, "thorns", unitsWhere(t, [](const UnitDef& d) { return d.thorns > 0; }), {"dwarf_runeforged_sentinel"});
  if (const UnitDef* d = a.unit("dwarf_runeforged_sentinel")) a.expect(d->thorns == 5, "thorns", "sentinel thorns 5");
  flagOwners(a, "lifesteal", unitsWhere(t, [](const UnitDef& d) { return d.lifesteal > 0; }), {"undead_vampire"});
  // 0.25 is exact in binary floating point, so the equality test is reliable. A value such as 0.1
  // would need more care.
  if (const UnitDef* d = a.unit("undead_vampire")) a.expect(d->lifesteal == 0.25, "lifesteal", "vampire 0.25");
  flagOwners(a, "suicide-attack", unitsWhere(t, [](const UnitDef& d) { return d.suicideAttack; }), {"goblin_boom_wagon"});
  flagOwners(a, "arcane-cost", unitsWhere(t, [](const UnitDef& d) { return d.arcaneCost > 0; }), {"high_elf_dragon"});
  if (const UnitDef* d = a.unit("high_elf_dragon")) a.expect(d->arcaneCost == 50, "arcane-cost", "dragon 50");
  flagOwners(a, "corpse-capacity", unitsWhere(t, [](const UnitDef& d) { return d.corpseCapacity > 0; }),
             {"undead_battering_ram"});
  if (const UnitDef* d = a.unit("undead_battering_ram"))
    a.expect(d->corpseCapacity == 12 && d->vacuumRadius == 0, "corpse-capacity", "undead ram 12, radius 0");
  flagOwners(a, "invulnerable", unitsWhere(t, [](const UnitDef& d) { return d.invulnerable; }), {"merc_runic_eye"});
  // The expected owners are found by name, so a new unit whose id ends in _battering_ram joins the
  // list without an edit here and must then have canAttackUnits off.
  auto buildingsOnly = unitsWhere(t, [](const UnitDef& d) { return endsWith(d.id, "_battering_ram") || d.id == "goblin_carnival_sapper"; });
  flagOwners(a, "buildings-only", unitsWhere(t, [](const UnitDef& d) { return !d.canAttackUnits; }), buildingsOnly);
}

// Works like checkUnitIds, with one id outside the prefix scheme allowed for neutral buildings and
// one in the final branch, which takes every race that is neither playable nor neutral.
void checkBuildingIds(Audit& a) {
  for (const auto& e : a.t.buildings) {
    const BuildingDef& d = e.def;
    bool ok;
    if (isPlayableRace(d.race))
      ok = startsWith(d.id, d.race + "_");
    else if (d.race == NEUTRAL_RACE)
      ok = startsWith(d.id, "neutral_") || d.id == "gambling_den";
    else
      ok = startsWith(d.id, "creep_") || d.id == "ancient_runestone";
    a.expect(ok, "building-id-prefix", d.id + " does not carry the prefix of race " + d.race);
  }
}

// Role decides most of the per-building rules in the loop. After it come the exact creep spawner
// stats and the flags that belong to a fixed number or list of buildings.
void checkBuildingStats(Audit& a) {
  const RuleTables& t = a.t;
  for (const auto& e : t.buildings) {
    const BuildingDef& d = e.def;
    // The spawner size rule further down reads only the width, so it relies on this check to cover
    // the height as well.
    a.expect(d.width == d.height, "building-square", d.id + " footprint is not square");
    const int pop = d.populationProvided;
    a.expect(pop == 0 || pop == 6 || pop == 10 || pop == 12, "population-provided", d.id + " population " + std::to_string(pop));
    // An unset maxCount passes; only a stated limit has to be one of the three values.
    if (d.maxCount) a.expect(*d.maxCount == 1 || *d.maxCount == 2 || *d.maxCount == 12, "max-count", d.id);
    if (d.role == "bank" || d.role == "loot_hoard")
      a.expect(d.buildLimitPerTownHall == 4, "bank-limit", d.id + " must allow 4 per town hall");
    if (d.role == "sensor_tower") a.expect(d.detectionRadius == 50, "sensor-radius", d.id + " detection radius 50");
    if (d.role == "dock" || d.role == "merchant_dock" || d.role == "refinery")
      a.expect(d.isCoastalBuilding, "coastal", d.id + " must stand on the shore");
    if (d.role == "oil_rig") a.expect(d.isWaterBuilding && d.navalBuildOnly, "oil-rig", d.id + " water, naval workers only");
    if (d.role == "quarry") a.expect(d.isQuarry && d.isResourceDrop && d.acceptsStone, "quarry", d.id);
    // Roles for which roleFloor gives null have no minimum. The hit point floor depends on the
    // footprint area, so a 3x3 building is measured with 9 cells, while the armour floor is the
    // same for any size.
    if (isPlayableRace(d.race))
      if (const RoleFloor* f = roleFloor(d.role))
        a.expect(d.hp >= floorHp(*f, d.width * d.height) && d.armor >= f->armor, "role-floor", d.id + " below its floor");
    if (d.role == "creep_spawner") {
      a.expect(d.race == CREEP_RACE && d.cost.total() == 0 && d.buildTime == 0 && d.sightRadius == 7 && d.produces.empty(),
               "creep-spawner", d.id + " breaks the spawner rule");
      // Spawners are 3 wide, except the runestone, which is 2.
      a.expect(d.width == (d.id == "ancient_runestone" ? 2 : 3), "creep-spawner", d.id + " size");
    }
    // This line and the next tie weapons and role together in both directions: weapons need the
    // fortress role, and the role needs weapons. The second also wants a maxCount of 1, and an
    // unset optional does not equal 1, so leaving the limit out fails too.
    if (d.fortressWeapons) a.expect(d.role == "fortress", "fortress-weapons", d.id + " has fortress weapons");
    if (d.role == "fortress") a.expect(d.fortressWeapons && d.maxCount == 1, "fortress-weapons", d.id);
  }
  // A missing building fails here like a wrong value does, since the null test comes before the
  // stats are read.
  auto creep = [&](const char* id, int hp, int armor) {
    const BuildingDef* d = a.building(id);
    a.expect(d && d->hp == hp && d->armor == armor, "creep-spawner", std::string(id) + " hp/armour");
  };
  creep("creep_kobold_den", 500, 2);
  creep("creep_wolf_den", 500, 2);
  creep("creep_bear_cave", 700, 3);
  creep("creep_troll_hut", 700, 3);
  creep("creep_pirate_wreck", 700, 3);
  creep("creep_ogre_mound", 900, 4);
  creep("ancient_runestone", 5000, 50);
  if (const BuildingDef* d = a.building("creep_pirate_wreck")) a.expect(d->isWaterBuilding, "creep-spawner", "wreck on water");

  auto corrupt = buildingsWhere(t, [](const BuildingDef& d) { return d.requiresCorruption; });
  // The count is needed beside the prefix test: all_of is true for an empty list, so losing the
  // flag everywhere would otherwise pass. The ids are not listed one by one, but the message
  // prints those found.
  a.expect(corrupt.size() == 19 && std::all_of(corrupt.begin(), corrupt.end(), [](const std::string& id) { return startsWith(id, "ratmen_"); }),
           "requires-corruption", "19 ratmen buildings: [" + join(corrupt) + "]");
  auto energy = buildingsWhere(t, [](const BuildingDef& d) { return d.requiresEnergyField; });
  a.expect(energy.size() == 12 && std::all_of(energy.begin(), energy.end(), [](const std::string& id) { return startsWith(id, "high_elf_"); }),
           "requires-energy-field", "12 high-elf buildings: [" + join(energy) + "]");
  flagOwners(a, "lumber-grove", buildingsWhere(t, [](const BuildingDef& d) { return d.isLumberGrove; }), {"wood_elf_spirit_tree"});
  flagOwners(a, "corruption-node", buildingsWhere(t, [](const BuildingDef& d) { return d.isCorruptionNode; }), {"ratmen_corruption_node"});
  // Either property makes a building an owner, so one that produces arcane without being marked as
  // a crystal is reported as well.
  flagOwners(a, "energy-crystal", buildingsWhere(t, [](const BuildingDef& d) { return d.isEnergyCrystal || d.producesArcane; }),
             {"high_elf_energy_crystal"});
  if (const BuildingDef* d = a.building("high_elf_energy_crystal")) a.expect(d->producesArcane == 1, "energy-crystal", "arcane 1");
  flagOwners(a, "tunnel", buildingsWhere(t, [](const BuildingDef& d) { return d.isTunnel; }), {"ratmen_gnawhole"});
  flagOwners(a, "aspect-selection", buildingsWhere(t, [](const BuildingDef& d) { return d.hasAspectSelection; }), {"lizardmen_obelisk"});
  flagOwners(a, "casting-building", buildingsWhere(t, [](const BuildingDef& d) { return d.spellcasterMana > 0; }), {"lizardmen_pyramid"});
  if (const BuildingDef* d = a.building("lizardmen_pyramid"))
    a.expect(d->spellcasterMana == 200 && d->spellcasterManaRegen == 0.75, "casting-building", "pyramid 200, 0.75");
}

// Checks that ids used in one table entry lead to a real and fitting entry elsewhere. The building
// loop also records who trains what, so it must finish before the trainable checks read
// producedBy.
void checkReferences(Audit& a) {
  const RuleTables& t = a.t;
  // Which buildings train each unit.
  std::map<std::string, std::vector<std::string>, std::less<>> producedBy;
  // Lives across the whole building loop, because the same research offered at two different
  // buildings is what it has to catch.
  IdSet researchSeen;
  for (const auto& e : t.units)
    for (const auto& r : e.def.requiredBuildings) {
      const BuildingDef* b = a.building(r);
      a.expect(b != nullptr, "unit-requires", e.def.id + " requires unknown building " + r);
      // The same-race rule binds only playable units here, so a neutral unit may require a
      // building of another race. The building requirements below have no such exception.
      if (b && isPlayableRace(e.def.race)) a.expect(b->race == e.def.race, "unit-requires", e.def.id + " requires foreign " + r);
    }
  for (const auto& e : t.buildings) {
    const BuildingDef& d = e.def;
    for (const auto& r : d.requiredBuildings) {
      const BuildingDef* b = a.building(r);
      a.expect(b && b->race == d.race, "building-requires", d.id + " requires " + r);
    }
    for (const auto& p : d.produces) {
      // Hero ids are handled before the unit lookup and then skipped, otherwise each would be
      // reported as an unknown unit. The only building allowed to train them is the one in slot 2
      // of the race's configuration.
      if (startsWith(p, "hero_")) {
        const RaceConfig* rc = nullptr;
        for (const auto& c : t.races)
          if (c.race == d.race) rc = &c;
        // rc stays null when the race has no configuration, for example on a neutral building, and
        // that counts as a failure.
        a.expect(rc && rc->buildings[2] == d.id, "hero-altar", d.id + " trains hero " + p + " but is not the hero building");
        continue;
      }
      const UnitDef* u = a.unit(p);
      a.expect(u != nullptr, "produces", d.id + " trains unknown unit " + p);
      // The checks below read through u, so an unknown unit, already reported above, has to be
      // skipped.
      if (!u) continue;
      a.expect(u->race == d.race, "produces", d.id + " trains foreign unit " + p);
      a.expect(!u->summonOnly, "produces", d.id + " trains summon-only " + p);
      // Recorded even when the race or summon check has just failed. A unit trained only by a
      // foreign building thus gives one violation for that, not a second one for being
      // untrainable.
      producedBy[p].push_back(d.id);
    }
    for (const auto& r : d.researches) {
      a.expect(startsWith(r, d.race + "_"), "researches", d.id + " offers foreign research " + r);
      // insert returns false in second when the id was already there, so the second building to
      // offer a research is the one that fails.
      a.expect(researchSeen.insert(r).second, "researches", r + " is offered at more than one building");
    }
    if (d.upgradesFrom) {
      // Upgrade links are stored at both ends and must agree. If B says it upgrades from A, A must
      // list B; the loop over upgradesTo checks the opposite direction, where A lists B and B must
      // name A.
      const BuildingDef* from = a.building(*d.upgradesFrom);
      a.expect(from && std::find(from->upgradesTo.begin(), from->upgradesTo.end(), d.id) != from->upgradesTo.end(),
               "upgrade-links", d.id + " upgrades from " + *d.upgradesFrom + " which does not list it");
      // An upgrade keeps race and role, with one exception: a tower may become a sensor tower.
      if (from) a.expect(from->race == d.race && (from->role == d.role || (from->role == "tower" && d.role == "sensor_tower")),
                         "upgrade-links", d.id + " changes race or role on upgrade");
    }
    for (const auto& to : d.upgradesTo) {
      const BuildingDef* next = a.building(to);
      a.expect(next && next->upgradesFrom == d.id, "upgrade-links", d.id + " upgrades to " + to + " which does not name it");
    }
    // Chains end: following upgradesFrom never returns to the start.
    std::string cur = d.id;
    // The step limit is what ends the walk when a loop lies further up. If a comes from b, b from
    // c and c from b, a walk starting at a never meets a again; the loop is reported when the walk
    // starts at b or c.
    for (int i = 0; i < 8; ++i) {
      const BuildingDef* b = a.building(cur);
      if (!b || !b->upgradesFrom) break;
      cur = *b->upgradesFrom;
      a.expect(cur != d.id, "upgrade-links", d.id + " is its own ancestor");
      // Stops after the first report. Otherwise a loop of two buildings would be reported four
      // times within the eight steps.
      if (cur == d.id) break;
    }
  }
  for (const auto& e : t.units) {
    const UnitDef& u = e.def;
    // Summon-only units are left out because the rule above forbids any building to train them.
    // Campaign-only units are not exempt.
    if (!isPlayableRace(u.race) || u.summonOnly) continue;
    a.expect(producedBy.count(u.id) > 0, "trainable", u.id + " is trained nowhere");
  }
  // Neutral units need no trainer in general, but these two must be for hire somewhere.
  for (const char* id : {"merc_elf_ranger", "pirate_elf_corsair"})
    a.expect(producedBy.count(id) > 0, "trainable", std::string(id) + " is hired nowhere");
  for (const auto& c : t.races) {
    // Slot names and unit ids are matched by position: units[s] belongs to RACE_UNIT_SLOTS[s].
    // Reordering one list without the other shifts the slots, which this check can't see as long
    // as the ids stay valid for the race.
    for (std::size_t s = 0; s < RACE_UNIT_SLOTS.size(); ++s) {
      const UnitDef* u = a.unit(c.units[s]);
      a.expect(u && u->race == c.race && !u->summonOnly, "race-slots",
               c.race + "." + std::string(RACE_UNIT_SLOTS[s]) + " names " + c.units[s]);
    }
    for (std::size_t s = 0; s < RACE_BUILDING_SLOTS.size(); ++s) {
      const BuildingDef* b = a.building(c.buildings[s]);
      a.expect(b && b->race == c.race, "race-slots", c.race + "." + std::string(RACE_BUILDING_SLOTS[s]) + " names " + c.buildings[s]);
    }
    // The other half of the altar rule: above, heroes may be trained only at the altar; here, the
    // altar may train nothing but heroes. The empty test is separate because all_of is true for an
    // empty list.
    if (const BuildingDef* altar = a.building(c.buildings[2])) {
      bool heroes = !altar->produces.empty() &&
                    std::all_of(altar->produces.begin(), altar->produces.end(), [](const std::string& p) { return startsWith(p, "hero_"); });
      a.expect(heroes, "hero-altar", altar->id + " must train heroes only");
    }
    // Slots 0 and 4 are tied to a role, so a reordering that moves these two buildings is caught
    // here.
    if (const BuildingDef* b = a.building(c.buildings[0])) a.expect(b->role == "sky_forge", "race-slots", b->id + " role");
    if (const BuildingDef* b = a.building(c.buildings[4])) a.expect(b->role == "sensor_tower", "race-slots", b->id + " role");
  }
  // Hall tiers: tier 2 halls shelter 12 workers, tier 3 halls 18.
  for (const auto& e : t.buildings) {
    const BuildingDef& d = e.def;
    if (d.role != "town_hall") continue;
    // A hall with no tier counts as tier 0 and, like tier 1, must shelter nobody; an unset
    // capacity also reads as 0.
    int tier = d.tier.value_or(0);
    int expect = tier == 2 ? 12 : tier == 3 ? 18 : 0;
    a.expect(d.garrisonCapacity.value_or(0) == expect, "hall-garrison", d.id + " garrison for tier " + std::to_string(tier));
  }
  // Descriptions: every playable and neutral unit has one of its own or in the per-id table.
  for (const auto& e : t.units) {
    // Creeps need no description. The last loop looks the other way and reports descriptions whose
    // unit does not exist.
    if (e.def.race == CREEP_RACE) continue;
    a.expect(e.def.description || t.unitDescriptions.count(e.def.id), "descriptions", e.def.id + " has no description");
  }
  for (const auto& [id, text] : t.unitDescriptions) a.expect(a.unit(id) != nullptr, "descriptions", "description for unknown " + id);
}

// Research lines every race offers (each id is `<race>_<suffix>`), and the generated families.
constexpr std::string_view SHARED_RESEARCH[] = {
    "attack_1", "attack_2", "attack_3", "armor_1", "armor_2", "armor_3", "ranged_attack_1", "ranged_attack_2",
    "ranged_attack_3", "ranged_armor_1", "ranged_armor_2", "ranged_armor_3", "air_attack_1", "air_attack_2",
    "air_attack_3", "air_armor_1", "air_armor_2", "air_armor_3", "ship_armor_1", "ship_armor_2", "ship_armor_3",
    "ship_damage_1", "ship_damage_2", "ship_damage_3", "ship_speed_1", "ship_speed_2", "mana_regen_1",
    "mana_regen_2", "spell_power_1", "spell_power_2", "magic_resist_1", "magic_resist_2", "lumber_speed",
    "mining_speed", "gold_carry", "night_vision", "ground_strike", "cartography", "counter_scrying", "sonar",
    "sub_cloak", "true_sight", "road_upgrade", "wall_fortification", "building_reinforcement", "gear_shop",
    "oil_drilling_1", "oil_drilling_2", "oil_drilling_3", "oil_distribution_1", "oil_distribution_2",
    "oil_distribution_3", "oil_surveying_1", "oil_surveying_2", "oil_surveying_3", "quarry_speed_1",
    "quarry_speed_2", "quarry_speed_3", "quarry_yield_1", "quarry_yield_2", "quarry_yield_3", "quarry_surveying_1",
    "quarry_surveying_2", "quarry_surveying_3", "market_toll_1", "market_toll_2", "caravan_speed",
    "master_builders_1", "master_builders_2", "sea_toll_1", "sea_toll_2", "merchant_wind"};

// Where the generated research families must be offered.
struct FamilySite {
  std::string_view prefix;
  std::string_view role;
};
// Prefixes are compared with the id after the race part, so "oil_" covers the drilling,
// distribution and surveying lines at once. A suffix that matches no row, such as attack_1, may be
// offered at any building.
constexpr FamilySite FAMILY_SITES[] = {{"oil_", "refinery"},         {"quarry_", "quarry"},
                                       {"market_toll", "marketplace"}, {"caravan_speed", "marketplace"},
                                       {"master_builders", "marketplace"}, {"sea_toll", "merchant_dock"},
                                       {"merchant_wind", "merchant_dock"}};

// Builds an index from research id to the building offering it, then looks up each race and suffix
// pair, so every race must offer the full shared list.
void checkSharedResearch(Audit& a) {
  std::map<std::string, const BuildingDef*, std::less<>> site;
  // emplace keeps the first building found for an id and ignores later ones. Double offers are
  // reported by checkReferences, so it is enough to test one site here.
  for (const auto& e : a.t.buildings)
    for (const auto& r : e.def.researches) site.emplace(r, &e.def);
  for (std::string_view race : PLAYABLE_RACES) {
    for (std::string_view suffix : SHARED_RESEARCH) {
      std::string id = std::string(race) + "_" + std::string(suffix);
      auto it = site.find(id);
      if (it == site.end()) {
        a.fail("shared-research", id + " is offered nowhere");
        // Without a building there is no role to compare, and reading through the end iterator
        // below would be undefined.
        continue;
      }
      for (const auto& f : FAMILY_SITES)
        if (startsWith(suffix, f.prefix))
          a.expect(it->second->role == f.role, "shared-research", id + " must be researched at the " + std::string(f.role));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Research

// Written research per race (the shared lines and the race's own), then the generated oil,
// quarry and commerce families, 26 per race: 782 in all.
constexpr int WRITTEN_RESEARCH_PER_RACE[] = {64, 61, 57, 68, 62, 61, 59, 56, 60};
// The sum of the families: nine oil, nine quarry, and eight for trade, made up of two market
// tolls, caravan speed, two master builders, two sea tolls and merchant wind.
constexpr int GENERATED_RESEARCH_PER_RACE = 26;
// The written counts above add up to 548, and nine races with 26 each add 234, giving 782.
// Changing one of the per-race numbers means changing this one too.
constexpr int RESEARCH_TOTAL = 782;

// Splits research into generated and written for both the audit and the JSON report. Oil and
// quarry lines match by prefix, trade lines by full name, so an extra oil_drilling_4 would count
// as generated but a market_toll_3 as written.
bool isGeneratedResearchSuffix(std::string_view suffix) {
  for (std::string_view p : {"oil_drilling_", "oil_distribution_", "oil_surveying_", "quarry_speed_", "quarry_yield_",
                             "quarry_surveying_"})
    if (startsWith(suffix, p)) return true;
  for (std::string_view c : {"market_toll_1", "market_toll_2", "caravan_speed", "master_builders_1",
                             "master_builders_2", "sea_toll_1", "sea_toll_2", "merchant_wind"})
    if (suffix == c) return true;
  return false;
}

// Research whose stat changes nothing at completion acts only where a rule tests whether the
// player has the research itself. These are the ids such rules test (production and income,
// combat, detection, construction, obelisks and pyramid, the corruption layer's masking).
constexpr std::string_view ID_TESTED_RESEARCH[] = {
    "quarry_speed_1", "quarry_speed_2", "quarry_speed_3", "quarry_yield_1", "quarry_yield_2", "quarry_yield_3",
    "quarry_surveying_1", "quarry_surveying_2", "quarry_surveying_3", "oil_drilling_1", "oil_drilling_2",
    "oil_drilling_3", "oil_distribution_1", "oil_distribution_2", "oil_distribution_3", "oil_surveying_1",
    "oil_surveying_2", "oil_surveying_3", "grove_speed", "grove_efficiency", "grove_bonus", "market_toll_1",
    "market_toll_2", "sea_toll_1", "sea_toll_2", "master_builders_1", "master_builders_2", "ground_strike", "sonar",
    "sub_cloak", "true_sight", "gear_shop", "ironguard_cleave", "club_stun", "poison_dart", "ram_extended_knockback",
    "pillage_1", "pillage_2", "blight_masking", "corruption_masking", "aspect_attunement_2", "aspect_attunement_3",
    "geomancy_1", "geomancy_2", "twin_carvings", "duality", "monumental_ambition", "ward_tier_2", "ward_tier_3"};

// For race wood_elf and id wood_elf_attack_1 it drops 8 + 1 characters and gives attack_1; an id
// without the race prefix comes back whole. The result is a view into d.id, so it must not outlive
// the definition.
std::string_view researchSuffix(const UpgradeDef& d) {
  std::string_view id = d.id;
  return startsWith(id, d.race + "_") ? id.substr(d.race.size() + 1) : id;
}

// Goes through each research entry while counting it by race and origin, then looks for circular
// requirements, and at the end compares the counts. The counters are filled in the first loop, so
// the count checks must stay last.
void checkUpgrades(Audit& a) {
  const RuleTables& t = a.t;
  int written[PLAYABLE_RACES.size()] = {};
  int generated[PLAYABLE_RACES.size()] = {};
  for (const auto& e : t.upgrades) {
    const UpgradeDef& d = e.def;
    const int race = indexOf(PLAYABLE_RACES, d.race);
    a.expect(race >= 0 && startsWith(d.id, d.race + "_"), "upgrade-ids", d.id + " does not carry the prefix of race " + d.race);
    // race is used as an array index just below, so an entry with an unknown race, already
    // reported, has to leave the loop here.
    if (race < 0) continue;
    // The suffix decides which of the two counters goes up, and later it is also looked up in the
    // list of tested ids, which is written without race names so that one list serves all races.
    const std::string_view suffix = researchSuffix(d);
    (isGeneratedResearchSuffix(suffix) ? generated : written)[race]++;

    // Offered where it says, and only there.
    const BuildingDef* site = a.building(d.researchedAt);
    // This check and the next make sure the named building lists the research. That no other
    // building does follows from checkReferences, which reports a research offered twice.
    a.expect(site && site->race == d.race, "upgrade-site", d.id + " is researched at unknown or foreign " + d.researchedAt);
    if (site)
      a.expect(std::find(site->researches.begin(), site->researches.end(), d.id) != site->researches.end(), "upgrade-site",
               d.id + " is not in the researches of " + d.researchedAt);

    // A requirement may be a research or a building, so both tables are searched; one hit is
    // enough, and whichever is found must belong to the same race.
    for (const auto& r : d.requiredIds) {
      const UpgradeEntry* u = t.findUpgrade(r);
      const BuildingDef* b = a.building(r);
      a.expect(u || b, "upgrade-requires", d.id + " requires unknown id " + r);
      if (u) a.expect(u->def.race == d.race && r != d.id, "upgrade-requires", d.id + " requires foreign or itself: " + r);
      if (b) a.expect(b->race == d.race, "upgrade-requires", d.id + " requires foreign building " + r);
    }
    // A later level of a line requires the level before it.
    const char last = d.id.back();
    // Looks for an id ending in an underscore and 2 or 3. For human_armor_3 the previous level is
    // human_armor_2, made by lowering the last character by one; the cast keeps it a character,
    // since the subtraction gives an int.
    if (d.id.size() > 2 && d.id[d.id.size() - 2] == '_' && last >= '2' && last <= '3') {
      std::string previous = d.id.substr(0, d.id.size() - 1) + static_cast<char>(last - 1);
      // Some lines may have no lower level in the table, and then there is nothing to require.
      if (t.findUpgrade(previous))
        a.expect(std::find(d.requiredIds.begin(), d.requiredIds.end(), previous) != d.requiredIds.end(), "upgrade-levels",
                 d.id + " does not require " + previous);
    }

    for (const auto& id : d.effect.appliesTo) {
      const UnitDef* u = a.unit(id);
      const BuildingDef* b = a.building(id);
      a.expect((u && u->race == d.race) || (b && b->race == d.race), "upgrade-applies-to",
               d.id + " applies to unknown or foreign " + id);
    }

    // Every research does something: unit stats name the units they change, spell gates name
    // their spells, and a stat that changes nothing at completion belongs to an id a rule tests.
    const std::optional<UpgradeStatKind> kind = upgradeStatKind(d.effect.stat);
    a.expect(kind.has_value(), "research-acts", d.id + " has unknown stat " + d.effect.stat);
    // kind is read below, so an unknown stat, just reported, ends the checks for this entry.
    if (!kind) continue;
    // Two stats gate spells. The spell list must be filled for these and empty for the rest, so a
    // list that would have no effect is reported too.
    const bool gatesSpells = d.effect.stat == "unlockSpell" || d.effect.stat == "spellUnlock";
    if (gatesSpells) a.expect(!d.effect.unlocksSpells.empty(), "research-acts", d.id + " gates no spell");
    else a.expect(d.effect.unlocksSpells.empty(), "research-acts", d.id + " names spells but gates none");
    if (*kind == UpgradeStatKind::UNIT)
      a.expect(!d.effect.appliesTo.empty(), "research-acts", d.id + " changes units but lists none");
    // spellUnlock is exempt because its effect is the spell list, tested above. Any other stat of
    // this kind does nothing by itself and needs its suffix in the list, so new research of this
    // sort must be added there along with the rule that reads it.
    if (*kind == UpgradeStatKind::BY_ID && d.effect.stat != "spellUnlock")
      a.expect(std::find(std::begin(ID_TESTED_RESEARCH), std::end(ID_TESTED_RESEARCH), suffix) != std::end(ID_TESTED_RESEARCH),
               "research-acts", d.id + ": no rule reads " + d.effect.stat + " or tests this id");
  }
  // Requirement chains end.
  for (const auto& e : t.upgrades) {
    // Walks the requirements level by level from one research. The views point at ids in the
    // tables, which don't change during the audit. Required buildings are not found as upgrades,
    // so they end their branch.
    std::vector<std::string_view> frontier{e.def.id};
    // Holds each id reached so far, so that none is expanded twice. The start is left out on
    // purpose: it can get in only when something requires it back.
    IdSet seen;
    for (int depth = 0; depth < 16 && !frontier.empty(); ++depth) {
      std::vector<std::string_view> next;
      for (std::string_view id : frontier)
        if (const UpgradeEntry* u = t.findUpgrade(id))
          for (const auto& r : u->def.requiredIds)
            if (seen.insert(r).second) next.push_back(r);
      frontier = std::move(next);
    }
    // If a requires b and b requires a, the first round puts b in seen and the second adds a, the
    // start, so the check fails. A frontier still not empty after 16 rounds means the chain is too
    // long and is reported the same way.
    a.expect(!seen.count(e.def.id) && frontier.empty(), "upgrade-requires", e.def.id + " requires itself in a chain");
  }
  // Every offered research is defined.
  for (const auto& e : t.buildings)
    for (const auto& r : e.def.researches)
      a.expect(t.findUpgrade(r) != nullptr, "upgrade-site", e.def.id + " offers undefined research " + r);
  for (std::size_t i = 0; i < PLAYABLE_RACES.size(); ++i) {
    const std::string race(PLAYABLE_RACES[i]);
    // The expected numbers are read by position, in the order of PLAYABLE_RACES, so the two lists
    // must be kept in the same order.
    a.expect(written[i] == WRITTEN_RESEARCH_PER_RACE[i], "upgrade-counts",
             race + " has " + std::to_string(written[i]) + " written research, expected " +
                 std::to_string(WRITTEN_RESEARCH_PER_RACE[i]));
    a.expect(generated[i] == GENERATED_RESEARCH_PER_RACE, "upgrade-counts",
             race + " has " + std::to_string(generated[i]) + " generated research, expected 26");
  }
  // Also counts entries that the loop above skipped for an unknown race, so it can fail while
  // every per-race count is right.
  a.expect(t.upgrades.size() == RESEARCH_TOTAL, "upgrade-counts", std::to_string(t.upgrades.size()) + " research in all, expected 782");
}

// ---------------------------------------------------------------------------------------------
// Heroes

// The heroes of each race, in their altar's order.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& designHeroes() {
  // Built once on first use and returned by reference. The order inside each race matters, because
  // checkHeroes compares it with both the hero table and the altar's production list.
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> HEROES = {
      {"dwarf", {"borin", "sigrid", "runvar"}},
      {"goblin", {"grizzik", "skara", "mok"}},
      {"ratmen", {"riktooth", "vexis", "whisper", "grindspark"}},
      {"lizardmen", {"huatec", "kroq_gar", "tiktaqto", "tehenhauin"}},
      {"wood_elf", {"oakheart", "thornwatch", "ashglimmer", "mosswhisper"}},
      {"high_elf", {"vaelindra", "sorvalis", "aethis", "lyndara"}},
      {"dark_elf", {"sable", "vaeleth", "thalindris", "nyx"}},
      {"human", {"aldric", "elara_sunstrike", "thalion"}},
      {"undead", {"vargath", "seraphine", "morathis"}},
  };
  return HEROES;
}

// First compares each race's heroes and altar with the design list, then checks every hero in the
// table by itself, including any whose race the design list doesn't have.
void checkHeroes(Audit& a) {
  const RuleTables& t = a.t;
  // 32 is the sum of the lists above: five races with four heroes and four with three... which a
  // hero of an unlisted race would exceed, although the per-race comparison would not see it.
  a.expect(t.heroes.size() == 32, "hero-count", std::to_string(t.heroes.size()) + " heroes, expected 32");
  for (const auto& [race, ids] : designHeroes()) {
    std::vector<std::string> actual, expected;
    for (const auto& e : t.heroes)
      if (e.def.race == race) actual.push_back(e.def.heroId);
    for (std::string_view id : ids) expected.emplace_back(id);
    // The comparison is by order as well as content, so two heroes swapped in the table count as
    // an error.
    a.expect(actual == expected, "hero-count", std::string(race) + " heroes [" + join(actual) + "], expected [" + join(expected) + "]");
    const RaceConfig* rc = nullptr;
    for (const auto& c : t.races)
      if (c.race == race) rc = &c;
    if (!rc) continue;
    std::vector<std::string> trained;
    // Altars name heroes with a prefix that the hero table leaves out: borin is trained as
    // hero_borin.
    for (std::string_view id : ids) trained.push_back("hero_" + std::string(id));
    const BuildingDef* altar = a.building(rc->buildings[2]);
    // The message uses the configured id and not the altar's own, because the altar may be null
    // here.
    a.expect(altar && altar->produces == trained, "hero-altar",
             rc->buildings[2] + " must train [" + join(trained) + "]");
  }
  for (const auto& e : t.heroes) {
    const HeroDef& h = e.def;
    const UnitDef* base = a.unit(h.baseUnitTypeId);
    a.expect(base && base->race == h.race && !base->summonOnly, "hero-base-unit",
             h.heroId + " has unknown, foreign or summoned base unit " + h.baseUnitTypeId);
    const bool elf = h.race == "wood_elf" || h.race == "high_elf" || h.race == "dark_elf";
    // The condition groups as (elf or grindspark), so the three elf races and this one ratmen hero
    // cost 5 population and all others 3.
    a.expect(h.populationCost == (elf || h.heroId == "grindspark" ? 5 : 3), "hero-constants", h.heroId + " population");
    a.expect(h.baseXpToLevel == 100 && h.xpRadius == 20, "hero-constants", h.heroId + " experience track");
    a.expect(h.cost.total() > 0 && h.buildTime > 0, "hero-constants", h.heroId + " has no price or training time");
    // The number of tiers must be right before the loop starts, since the same index is used for
    // the tiers and for HERO_ABILITY_LEVELS.
    bool tiersOk = h.abilityTiers.size() == HERO_ABILITY_LEVELS.size();
    IdSet abilities;
    // Stops after the first wrong tier, so a hero gets one tier message at most, and abilities in
    // later tiers are looked at only once the earlier ones are correct.
    for (std::size_t i = 0; tiersOk && i < h.abilityTiers.size(); ++i) {
      const HeroAbilityTier& tier = h.abilityTiers[i];
      tiersOk = tier.level == HERO_ABILITY_LEVELS[i] && tier.choices.size() == 2;
      for (const auto& c : tier.choices) {
        // The set spans all tiers of one hero, so an ability may not return at a higher level.
        // Different heroes may share one.
        a.expect(abilities.insert(c.abilityId).second, "hero-tiers", h.heroId + " repeats ability " + c.abilityId);
        // Comparing the flags for inequality demands exactly one of them: an aura that reaches
        // both sides fails, and so does one that reaches neither.
        if (c.aura) a.expect(c.aura->affectsAllies != c.aura->affectsEnemies, "hero-tiers",
                             h.heroId + "." + c.abilityId + " aura must reach allies or enemies");
      }
    }
    a.expect(tiersOk, "hero-tiers", h.heroId + " must have two choices at each of levels 3, 6 and 9");
  }
}

ordered_json idsJson(const std::vector<std::string>& ids) {
  // Starting from an explicit array makes an empty list come out as [] and not as null, which is
  // what a default-made JSON value would be.
  ordered_json j = ordered_json::array();
  for (const auto& id : ids) j.push_back(id);
  return j;
}

}  // namespace

// Audits the tables that ruleTables() supplies; the overload below takes any tables, so a changed
// set can be audited as well.
AuditReport auditRuleTables() { return auditRuleTables(ruleTables()); }

// The summary is built whether or not rules were broken, and its counts come from the tables and
// not from the expected numbers, so a reader can see the real state beside the violations.
AuditReport auditRuleTables(const RuleTables& t) {
  Audit a{t, {}};
  checkUnitIds(a);
  checkUnitStats(a);
  checkBuildingIds(a);
  checkBuildingStats(a);
  checkReferences(a);
  checkSharedResearch(a);
  checkUpgrades(a);
  checkHeroes(a);

  AuditReport report;
  ordered_json races = ordered_json::array();
  // Playable races come first, then neutral and creep. An entry of any other race is missing from
  // these lists but still counted in the totals.
  std::vector<std::string> groups(PLAYABLE_RACES.begin(), PLAYABLE_RACES.end());
  groups.emplace_back(NEUTRAL_RACE);
  groups.emplace_back(CREEP_RACE);
  for (const auto& race : groups) {
    auto units = unitsWhere(t, [&](const UnitDef& d) { return d.race == race; });
    auto buildings = buildingsWhere(t, [&](const BuildingDef& d) { return d.race == race; });
    ordered_json r;
    r["race"] = race;
    r["unitCount"] = units.size();
    r["units"] = idsJson(units);
    r["buildingCount"] = buildings.size();
    r["buildings"] = idsJson(buildings);
    races.push_back(r);
  }
  report.json["races"] = races;
  ordered_json research = ordered_json::array();
  ordered_json heroes = ordered_json::array();
  for (std::string_view race : PLAYABLE_RACES) {
    int written = 0, generatedCount = 0;
    // Uses the same split as checkUpgrades, so these figures match the ones that were audited.
    for (const auto& e : t.upgrades)
      if (e.def.race == race) (isGeneratedResearchSuffix(researchSuffix(e.def)) ? generatedCount : written)++;
    // The JSON library turns a braced list into an object when each element is a pair starting
    // with a string, and ordered_json keeps the keys in the order written.
    research.push_back({{"race", race}, {"written", written}, {"generated", generatedCount}, {"total", written + generatedCount}});
    std::vector<std::string> ids;
    for (const auto& e : t.heroes)
      if (e.def.race == race) ids.push_back(e.def.heroId);
    heroes.push_back({{"race", race}, {"heroes", idsJson(ids)}});
  }
  report.json["research"] = research;
  report.json["heroes"] = heroes;
  report.json["totals"] = {{"units", t.units.size()},
                           {"buildings", t.buildings.size()},
                           {"playableUnits", t.playableUnitIds.size()},
                           {"research", t.upgrades.size()},
                           {"heroes", t.heroes.size()}};
  auto countU = [&](auto pred) { return unitsWhere(t, pred).size(); };
  auto countB = [&](auto pred) { return buildingsWhere(t, pred).size(); };
  // The unit conditions repeat those used in checkUnitStats, so a change to what a flag means must
  // be made in both places. The campaign-only count for buildings is only reported; no rule sets a
  // number for it.
  report.json["flags"] = {
      {"treeWalker", countU([](const UnitDef& d) { return d.treeWalker; })},
      {"summonOnly", countU([](const UnitDef& d) { return d.summonOnly; })},
      {"campaignOnly", countU([](const UnitDef& d) { return d.campaignOnly; })},
      {"innateStealth", countU([](const UnitDef& d) { return d.innateStealth; })},
      {"spawnCount", countU([](const UnitDef& d) { return d.spawnCount.has_value(); })},
      {"buildingsOnly", countU([](const UnitDef& d) { return !d.canAttackUnits; })},
      {"campaignOnlyBuildings", countB([](const BuildingDef& d) { return d.campaignOnly; })},
      {"requiresCorruption", countB([](const BuildingDef& d) { return d.requiresCorruption; })},
      {"requiresEnergyField", countB([](const BuildingDef& d) { return d.requiresEnergyField; })},
  };
  ordered_json violations = ordered_json::array();
  for (const auto& v : a.out) violations.push_back({{"rule", v.rule}, {"message", v.message}});
  report.json["violations"] = violations;
  report.json["ok"] = a.out.empty();
  // Moved last, because the JSON list and the ok value above still need the violations.
  report.violations = std::move(a.out);
  return report;
}

}  // namespace korvath::rules
