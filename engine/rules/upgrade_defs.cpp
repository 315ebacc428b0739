/*
 * Answers questions about the research table held by ruleTables(): definitions by id, lists per
 * playable race, the stat sums a unit gets from a list of research, and tooltip text. Lookups hand
 * out pointers into that table, and the per-race lists are built once on first use and shared
 * afterwards. Bonus sums take each id through getUpgradeDef and upgradeAppliesTo before adding its
 * modifier to the matching total. Tooltips prefer the definition's own text and otherwise fill a
 * sentence chosen by stat with unit and building names. Migration of saved ids works on the
 * strings alone and does not consult the table.
 */
#include "rules/upgrade_defs.h"

#include <array>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "rules/building_defs.h"
#include "rules/rule_tables.h"
#include "rules/unit_defs.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

// Slot r of `byRace` belongs to PLAYABLE_RACES[r]. The pointers refer to entries of
// ruleTables().upgrades, so they hold only while those entries stay where they are.
struct RaceLists {
  std::vector<const UpgradeDef*> all;
  std::array<std::vector<const UpgradeDef*>, PLAYABLE_RACES.size()> byRace;
};

const RaceLists& raceLists() {
  // The static is filled on the first call, and the language makes that safe when several threads
  // arrive together. Changes to the table after that would not show up in these lists.
  static const RaceLists lists = [] {
    RaceLists l;
    for (const auto& e : ruleTables().upgrades) {
      l.all.push_back(&e.def);
      const int r = indexOf(PLAYABLE_RACES, e.def.race);
      // A race outside PLAYABLE_RACES gives a negative index; such a definition stays in `all` but
      // joins no race list.
      if (r >= 0) l.byRace[r].push_back(&e.def);
    }
    return l;
  }();
  return lists;
}

bool startsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  // The length is checked first because the unsigned subtraction would wrap for a suffix longer
  // than the string, and substr would then throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// A whole number prints without a fraction; anything else in its shortest exact form.
std::string numberText(double v) {
  // The bound keeps infinity and values too large for long long away from the cast. So 2.0 gives
  // "2" and 0.25 goes on to the JSON writer as "0.25".
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  return nlohmann::json(v).dump();
}

// The prefix goes only when an underscore follows it: "dwarf_stone_golem" becomes "stone_golem",
// while a bare "dwarf" comes back whole.
std::string withoutRacePrefix(std::string_view id) {
  // The elven prefixes are tried first so that "high_elf_" is not read as a race "high".
  for (std::string_view race : {"wood_elf", "high_elf", "dark_elf"})
    if (startsWith(id, race) && id.size() > race.size() && id[race.size()] == '_') return std::string(id.substr(race.size() + 1));
  for (std::string_view race : PLAYABLE_RACES)
    if (startsWith(id, race) && id.size() > race.size() && id[race.size()] == '_') return std::string(id.substr(race.size() + 1));
  return std::string(id);
}

// The display name of a unit (or building) id: its definition's name, else the id without its
// race prefix with each word capitalised ("oil_rig" -> "Oil Rig").
std::string displayName(std::string_view id) {
  if (const UnitDef* u = getUnitDef(id)) return u->name;
  if (const BuildingDef* b = getBuildingDef(id)) return b->name;
  std::string words = withoutRacePrefix(id);
  bool start = true;
  for (char& c : words) {
    if (c == '_') {
      c = ' ';
      start = true;
    } else {
      // Only a to z is raised; any other character at the start of a word stays as it is and still
      // ends the start.
      if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      start = false;
    }
  }
  return words;
}

std::string joinedNames(const std::vector<std::string>& ids) {
  // An empty list means the effect reaches every unit, as in upgradeAppliesTo, hence the general
  // wording.
  if (ids.empty()) return "your forces";
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The separator goes before each name but the first. With three names, i = 1 adds ", " and i =
    // 2 adds " and ", giving "A, B and C".
    if (i > 0) out += i + 1 == ids.size() ? " and " : ", ";
    out += displayName(ids[i]);
  }
  return out;
}

// The group is read from the research id, not from the units it lists. The checks run in order, so
// an id holding several markers takes the first match, and one holding none counts as melee.
std::string_view unitGroup(std::string_view id) {
  if (id.find("_ship_") != std::string_view::npos) return "ships";
  if (id.find("_air_") != std::string_view::npos) return "flying units";
  if (id.find("_ranged_") != std::string_view::npos) return "ranged units";
  return "melee units";
}

// " (upgrade <n> of 3)" for an id ending in `_<n>`.
std::string levelSuffix(std::string_view id) {
  // The digit must directly follow the underscore, so an id ending in "_12" gets no suffix.
  if (id.size() >= 2 && id[id.size() - 2] == '_' && id.back() >= '1' && id.back() <= '9')
    return std::string(" (upgrade ") + id.back() + " of 3)";
  return {};
}

// `oldSuffix` is all that follows the race in a retired id; `newLine` ends in an underscore so
// that a level digit can be appended. Levelled ids end in a digit and match no old suffix, so
// migrating a list twice changes nothing more.
struct RetiredQuarryLine {
  std::string_view oldSuffix;
  std::string_view newLine;
};
constexpr RetiredQuarryLine RETIRED_QUARRY_LINES[] = {
    {"_quarry_speed", "_quarry_speed_"},
    {"_quarry_efficiency", "_quarry_yield_"},
    {"_quarry_bonus", "_quarry_surveying_"},
};

}  // namespace

const UpgradeDef* getUpgradeDef(std::string_view id) {
  const UpgradeEntry* e = ruleTables().findUpgrade(id);
  return e ? &e->def : nullptr;
}

const std::vector<const UpgradeDef*>& getUpgradesByRace(std::string_view race) {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const std::vector<const UpgradeDef*> NONE;
  const int r = indexOf(PLAYABLE_RACES, race);
  return r < 0 ? NONE : raceLists().byRace[r];
}

const std::vector<const UpgradeDef*>& getAllUpgradeDefs() { return raceLists().all; }

int upgradeLineLevelOf(std::string_view id, std::string_view prefix) {
  // The exact length rules out two-digit levels and longer line names, and it also keeps the index
  // of the underscore in range.
  if (id.size() != prefix.size() + 2 || !startsWith(id, prefix) || id[prefix.size()] != '_') return 0;
  const char n = id.back();
  return n >= '1' && n <= '3' ? n - '0' : 0;
}

bool isMapRevealStat(std::string_view stat) {
  return stat == "mapExplore" || stat == "cartography" || stat == "mapReveal";
}

bool upgradeAppliesTo(const UpgradeDef& def, std::string_view unitTypeId) {
  if (def.effect.appliesTo.empty()) return true;
  for (const auto& id : def.effect.appliesTo)
    if (id == unitTypeId) return true;
  return false;
}

// Levels of a line add up rather than replace each other, and an id listed twice counts twice.
// Stats other than the six below leave the sums alone.
UpgradeBonuses getUpgradeBonusesForUnit(const std::vector<std::string>& upgradeIds, std::string_view unitTypeId) {
  UpgradeBonuses b;
  for (const auto& id : upgradeIds) {
    const UpgradeDef* def = getUpgradeDef(id);
    if (!def || !upgradeAppliesTo(*def, unitTypeId)) continue;
    const std::string& stat = def->effect.stat;
    const double m = def->effect.modifier;
    if (stat == "damage") b.damage += m;
    else if (stat == "armor") b.armor += m;
    else if (stat == "magicResist") b.magicResist += m;
    else if (stat == "range") b.range += m;
    else if (stat == "attackSpeed") b.attackSpeed += m;
    else if (stat == "speed") b.speed += m;
  }
  return b;
}

std::vector<std::string> migrateUpgradeIds(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  auto add = [&](std::string id) {
    // insert copies the id and reports whether it was new, so the string can still be moved into
    // `out`, which keeps the order that the set does not.
    if (seen.insert(id).second) out.push_back(std::move(id));
  };
  for (const auto& id : ids) {
    bool migrated = false;
    for (const auto& line : RETIRED_QUARRY_LINES) {
      if (!endsWith(id, line.oldSuffix)) continue;
      const std::string_view race = std::string_view(id).substr(0, id.size() - line.oldSuffix.size());
      // What is left of the suffix must be a whole playable race, so "elf_quarry_speed" passes
      // through unchanged.
      if (!isPlayableRace(race)) continue;
      // `n` is a character, so it is appended as a digit: "dwarf_quarry_bonus" yields
      // "dwarf_quarry_surveying_1" to "_3".
      for (char n = '1'; n <= '3'; ++n) add(std::string(race) + std::string(line.newLine) + n);
      migrated = true;
      break;
    }
    if (!migrated) add(id);
  }
  return out;
}

std::string getUpgradeDescription(const UpgradeDef& def) {
  if (def.description) return *def.description;
  const std::string& stat = def.effect.stat;
  const std::string m = numberText(def.effect.modifier);
  const std::string units = joinedNames(def.effect.appliesTo);
  const std::string group(unitGroup(def.id));
  const std::string suffix = levelSuffix(def.id);
  if (stat == "damage")
    return "+" + m + " attack damage for your " + group + " \u2014 " + units +
           ". A flat boost with no elemental effect" + suffix + ".";
  if (stat == "armor")
    return "+" + m + " armor for your " + group + " \u2014 " + units + " \u2014 reducing physical damage taken" + suffix +
           ".";
  if (stat == "gatherRate") return "Speeds up resource gathering for " + units + ".";
  if (stat == "maxCarry") return "+" + m + " carrying capacity for " + units + ", so each trip hauls more resources.";
  if (stat == "manaRegen") return "Increases mana regeneration for your casters (" + units + ").";
  if (stat == "spellPower") return "+" + m + " spell damage and healing for your casters (" + units + ").";
  if (stat == "magicResist") return "+" + m + " magic resistance for " + units + ", reducing damage taken from spells.";
  if (stat == "speed") return "Increases movement speed for " + units + ".";
  if (stat == "roadSpeed") return "Units move faster along your roads and paths.";
  if (stat == "range") return "+" + m + " attack range for " + units + ".";
  if (stat == "attackSpeed") return "Increases attack speed for " + units + ".";
  if (stat == "tradeTaxLand") return "Reduces the trade tax, so your trade carts keep more gold per trip.";
  if (stat == "tradeTaxNaval") return "Reduces the trade tax, so your merchant ships keep more gold per trip.";
  if (stat == "buildingCostDiscount") return "Reduces the resource cost of all your buildings.";
  // A stat without a sentence of its own appears under its raw name, as in "+0.25 resist:fire for
  // Stone Golem."
  return "+" + m + " " + stat + " for " + units + ".";
}

}  // namespace korvath::rules
