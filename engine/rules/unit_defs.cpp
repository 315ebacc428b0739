/*
 * Answers queries about unit types by resolving each id through the override layer, then
 * filtering, describing or measuring the definition it finds. Listings walk the shipped table for
 * order but re-resolve each id, so patched values show up. Footprints also accept hero ids, which
 * are followed to a base unit through a replaceable function pointer, and the results sit in a
 * process-wide cache. That cache depends on both the override generation and the pointer, so a
 * change to either empties it.
 */
#include "rules/unit_defs.h"

#include <map>

#include "rules/def_overrides.h"
#include "rules/hero_defs.h"
#include "rules/rule_tables.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

std::string_view tableHeroBaseUnit(std::string_view heroId) {
  const HeroDef* def = getHeroFullDef(heroId);
  return def ? std::string_view(def->baseUnitTypeId) : std::string_view();
}

HeroBaseUnitLookup& heroLookup() {
  static HeroBaseUnitLookup lookup = &tableHeroBaseUnit;
  return lookup;
}

struct FootprintCache {
  std::uint64_t generation = 0;
  // The transparent comparator lets a string_view be looked up without building a std::string.
  std::map<std::string, Footprint, std::less<>> byId;
};

FootprintCache& footprintCache() {
  static FootprintCache cache;
  return cache;
}

// Ids tried per lookup before a footprint falls back to 1 x 1 (a hero whose base is a hero).
constexpr int MAX_HERO_HOPS = 4;

// Each pass tries one id, then swaps a hero id for its base. With "hero_a" based on unit "b", pass
// 0 finds no definition and strips the prefix, and pass 1 returns the size of "b". The hop limit
// also ends a cycle of heroes based on each other.
Footprint computeFootprint(std::string_view id) {
  for (int hop = 0; hop < MAX_HERO_HOPS; ++hop) {
    if (const UnitDef* def = getUnitDef(id)) return Footprint{def->gridWidth, def->gridHeight};
    constexpr std::string_view HERO_PREFIX = "hero_";
    if (id.size() <= HERO_PREFIX.size() || id.substr(0, HERO_PREFIX.size()) != HERO_PREFIX) break;
    id = heroLookup()(id.substr(HERO_PREFIX.size()));
    if (id.empty()) break;
  }
  return Footprint{};
}

bool endsWith(std::string_view s, std::string_view suffix) {
  // The size test must come first, because the unsigned subtraction would wrap for a short id and
  // substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

const UnitDef* getUnitDef(std::string_view id) { return resolveUnitOverride(id); }

std::vector<const UnitDef*> getAllUnitDefs() {
  std::vector<const UnitDef*> out;
  const RuleTables& t = ruleTables();
  for (const auto& e : t.units)
    if (const UnitDef* d = getUnitDef(e.def.id)) out.push_back(d);
  // Added ids that also exist in the table were handled by the first loop, so skipping them avoids
  // listing a unit twice.
  for (const auto& id : addedDefIds(DefKind::Unit))
    if (!t.findUnit(id))
      if (const UnitDef* d = getUnitDef(id)) out.push_back(d);
  return out;
}

std::vector<const UnitDef*> getUnitsByRace(std::string_view race) {
  std::vector<const UnitDef*> out;
  // The race compared is the resolved one, so an override that changes it moves the unit to
  // another list.
  for (const UnitDef* d : getAllUnitDefs())
    if (d->race == race) out.push_back(d);
  return out;
}

const std::vector<std::string>& playableUnitIds() { return ruleTables().playableUnitIds; }

std::optional<std::string_view> getUnitDescription(std::string_view id) {
  const UnitDef* def = getUnitDef(id);
  if (!def) return std::nullopt;
  if (def->description) return std::string_view(*def->description);
  const RuleTables& t = ruleTables();
  if (auto it = t.unitDescriptions.find(id); it != t.unitDescriptions.end()) return std::string_view(it->second);
  static constexpr std::pair<std::string_view, std::string_view> ROLE_TEXT[] = {
      {"worker", "Worker. Gathers resources."},
      {"melee", "Melee infantry."},
      {"ranged", "Ranged infantry."},
      {"heavy", "Heavy unit."},
      {"siege", "Siege weapon."},
      {"caster", "Spellcaster."},
      {"healer", "Healer."},
      {"flyer", "Scout flyer."},
      {"air_fighter", "Air-to-air fighter."},
      {"heavy_flyer", "Heavy flyer."},
      {"naval_worker", "Naval worker. Harvests oil."},
      {"naval_ranged", "Ranged warship."},
      {"naval_heavy", "Heavy battleship."},
      {"naval_stealth", "Submersible warship."},
      {"naval_transport", "Naval transport."},
      {"trader", "Land trader."},
      {"naval_trader", "Trade ship."},
      {"prop", "Inert prop."},
  };
  for (const auto& [role, text] : ROLE_TEXT)
    if (role == def->role) return text;
  // A known unit whose role has no text yields an empty view, which callers can tell apart from
  // the nullopt of an unknown id.
  return std::string_view();
}

bool unitHasAnimations(const UnitDef& def) {
  if (def.isFlying || def.isNaval) return false;
  if (def.role == "siege" || def.role == "trader" || def.role == "naval_trader") return false;
  static constexpr std::string_view SUFFIXES[] = {
      "_ram",        "_cannon",     "_wagon",       "_wheel",    "_tank",       "_engine",
      "_shredder",   "_chariot",    "_walker",      "_demolisher", "_juggernaut", "_dreadnought",
      "_ironclad",   "_trade_cart", "_merchant_ship", "_caravan"};
  // The leading underscore matters: an id ending in "_ram" matches, while the bare id "ram" does
  // not.
  for (std::string_view s : SUFFIXES)
    if (endsWith(def.id, s)) return false;
  std::string_view id = def.id;
  if (id.find("_doom_") != std::string_view::npos || id.find("_battering_") != std::string_view::npos) return false;
  return true;
}

Footprint getUnitFootprintById(std::string_view unitTypeId) {
  FootprintCache& cache = footprintCache();
  // This must run before the lookup below, or a size from older overrides could be returned.
  if (cache.generation != defOverrideGeneration()) {
    cache.byId.clear();
    cache.generation = defOverrideGeneration();
  }
  if (auto it = cache.byId.find(unitTypeId); it != cache.byId.end()) return it->second;
  Footprint f = computeFootprint(unitTypeId);
  // Only known ids are cached, so a stream of made-up ids cannot grow the cache.
  if (getUnitDef(unitTypeId) || unitTypeId.substr(0, 5) == "hero_") {
    // Once 4096 entries are held, new ids are recomputed on each call while stored ones still hit.
    if (cache.byId.size() < 4096) cache.byId.emplace(std::string(unitTypeId), f);
  }
  return f;
}

void setHeroBaseUnitLookup(HeroBaseUnitLookup lookup) {
  heroLookup() = lookup ? lookup : &tableHeroBaseUnit;
  // Swapping the lookup does not touch the override generation, so hero sizes found through the
  // old one must be dropped here.
  footprintCache().byId.clear();
}

}  // namespace korvath::rules
