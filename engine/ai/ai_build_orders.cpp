/*
 * Turns the authored opening table into a concrete list of steps for one computer player.
 * createBuildOrder takes the first entry that fits the difficulty and the map kind, drops steps
 * whose condition fails, works out counts from the personality's traits and resolves ids for the
 * race. The parsed table is loaded on first use and then kept, so the water-map test and the
 * builder read the same copy. Entries that break the table's rules end in an exception instead of
 * a guess. stripNavalSteps works later, on the part of a finished order that is still to be done.
 */
#include "ai/ai_build_orders.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "rules/building_defs.h"
#include "rules/embedded_data.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "sim/core/rounding.h"

namespace korvath::ai {
namespace {

using Json = nlohmann::json;

[[noreturn]] void fail(const std::string& what) { throw std::logic_error("[AI] ai_build_orders.json: " + what); }

struct Tables {
  Json root;
  std::vector<std::string> waterMapTypes;
};

// load refuses a step with a key outside this list, so a new field has to be added here as well as
// read in createBuildOrder.
const char* const STEP_FIELDS[] = {"type", "unit", "building", "buildingSlot", "buildingRole", "upgrade", "count", "when"};
const char* const CONDITION_KEYS[] = {"trait", "above", "atMost", "config", "map", "focus", "not", "any", "all"};

// Names match exactly, case included. An unknown one throws, so a misspelt trait cannot quietly
// read as zero.
double traitOf(const AITraits& t, const std::string& name) {
  if (name == "aggression") return t.aggression;
  if (name == "economy") return t.economy;
  if (name == "techPriority") return t.techPriority;
  if (name == "defensiveness") return t.defensiveness;
  if (name == "exploration") return t.exploration;
  if (name == "adaptability") return t.adaptability;
  if (name == "navyFocus") return t.navyFocus;
  fail("unknown trait \"" + name + "\"");
}

bool configFlag(const AIConfig& c, const std::string& name) {
  if (name == "trainsTier2") return c.trainsTier2;
  if (name == "trainsTier3") return c.trainsTier3;
  if (name == "upgradesTownHall") return c.upgradesTownHall;
  if (name == "researchesUpgrades") return c.researchesUpgrades;
  fail("unknown preset flag \"" + name + "\"");
}

// Holds references to the caller's config and personality, so it must not outlive the
// createBuildOrder call that fills it.
struct Inputs {
  const AIConfig& config;
  const AIPersonality& personality;
  bool water;
};

// Evaluates one condition record, calling itself for nested ones. Keys are checked first, then the
// record must be a trait with its bound or a single other test; an empty record throws instead of
// counting as true. load does not look at conditions, so a bad one surfaces only when an order
// that holds it is built.
bool holds(const Json& c, const Inputs& in) {
  if (!c.is_object() || c.empty()) fail("a condition must be a record");
  for (auto it = c.begin(); it != c.end(); ++it)
    if (std::find_if(std::begin(CONDITION_KEYS), std::end(CONDITION_KEYS),
                     [&](const char* k) { return it.key() == k; }) == std::end(CONDITION_KEYS))
      fail("unknown condition key \"" + it.key() + "\"");
  if (c.contains("trait")) {
    const double v = traitOf(in.personality.traits, c.at("trait").get<std::string>());
    if (c.size() != 2) fail("a trait condition holds one bound");
    // "above" is strict and "atMost" includes the bound, so the two split the range without gap or
    // overlap: a trait of 0.5 fails above 0.5 and passes atMost 0.5.
    if (c.contains("above")) return v > c.at("above").get<double>();
    if (c.contains("atMost")) return v <= c.at("atMost").get<double>();
    fail("a trait condition needs \"above\" or \"atMost\"");
  }
  if (c.size() != 1) fail("a condition holds one test");
  if (c.contains("config")) return configFlag(in.config, c.at("config").get<std::string>());
  if (c.contains("map")) {
    const std::string m = c.at("map").get<std::string>();
    if (m != "water" && m != "land") fail("map must be water or land");
    return (m == "water") == in.water;
  }
  if (c.contains("focus")) return in.personality.compositionFocus == c.at("focus").get<std::string>();
  if (c.contains("not")) return !holds(c.at("not"), in);
  if (c.contains("any")) {
    bool any = false;
    // holds stands first so that each element is evaluated even after one has passed;
    // short-circuiting would hide a malformed later entry. An empty list gives false here and true
    // for "all".
    for (const Json& e : c.at("any")) any = holds(e, in) || any;
    return any;
  }
  if (c.contains("all")) {
    bool all = true;
    for (const Json& e : c.at("all")) all = holds(e, in) && all;
    return all;
  }
  fail("a condition needs a test");
}

int countOf(const Json& s, const Inputs& in) {
  if (!s.contains("count")) return 1;
  const Json& c = s.at("count");
  if (c.is_number_integer()) return c.get<int>();
  if (!c.is_object() || c.size() != 4) fail("a count is a whole number or {trait, base, scale, min}");
  const double v = traitOf(in.personality.traits, c.at("trait").get<std::string>());
  const double n = sim::detRound(c.at("base").get<double>() + c.at("scale").get<double>() * v);
  return std::max(c.at("min").get<int>(), static_cast<int>(n));
}

// Checks the orders for all difficulties and map kinds, not just the one a game will pick, so a
// typo in a rarely used opening shows at the first use of the table.
Tables load() {
  const std::string_view text = rules::embeddedRuleFile("ai_build_orders.json");
  if (text.empty()) fail("the table is not compiled in");
  Tables t;
  t.root = Json::parse(text);
  for (const Json& m : t.root.at("waterMapTypes")) t.waterMapTypes.push_back(m.get<std::string>());
  for (const Json& o : t.root.at("orders")) {
    const std::string d = o.at("difficulty").get<std::string>(), m = o.at("map").get<std::string>();
    if (d != "easy" && d != "medium" && d != "hard" && d != "other") fail("unknown difficulty \"" + d + "\"");
    if (m != "water" && m != "land" && m != "any") fail("unknown map kind \"" + m + "\"");
    for (const Json& s : o.at("steps")) {
      for (auto it = s.begin(); it != s.end(); ++it)
        if (std::find_if(std::begin(STEP_FIELDS), std::end(STEP_FIELDS), [&](const char* k) { return it.key() == k; }) ==
            std::end(STEP_FIELDS))
          fail("unknown step field \"" + it.key() + "\"");
      const std::string type = s.at("type").get<std::string>();
      if (type != "train" && type != "build" && type != "wait_for_building" && type != "research")
        fail("unknown step type \"" + type + "\"");
    }
  }
  return t;
}

// The static is filled once. If load throws, it stays unset and the next call loads again.
const Tables& tables() {
  static const Tables t = load();
  return t;
}

// The cast matters because std::isalnum is undefined for negative char values.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string_view buildStepTypeName(BuildStepType t) {
  switch (t) {
    case BuildStepType::TRAIN: return "train";
    case BuildStepType::BUILD: return "build";
    case BuildStepType::WAIT_FOR_BUILDING: return "wait_for_building";
    case BuildStepType::RESEARCH: return "research";
  }
  return "build";
}

bool isOpeningWaterMap(std::string_view mapType) {
  const auto& w = tables().waterMapTypes;
  return std::find(w.begin(), w.end(), mapType) != w.end();
}

// Looks for parts anywhere in the id, so the race prefix does not matter: dwarf_steam_tanker
// matches through "tanker". A new ship needs an entry here unless its id already contains one of
// the parts.
bool isNavalStepId(std::string_view id) {
  static constexpr std::string_view PARTS[] = {"dock",          "boat_foundry", "refinery",        "oil_rig",
                                               "tanker",        "transport",    "merchant_ship",   "ironclad",
                                               "dreadnought",   "sludge_barge", "troll_destroyer", "juggernaut",
                                               "war_raft"};
  for (std::string_view p : PARTS)
    if (id.find(p) != std::string_view::npos) return true;
  // "_sub" at the end of a word.
  for (std::size_t at = id.find("_sub"); at != std::string_view::npos; at = id.find("_sub", at + 1))
    if (at + 4 == id.size() || !isWordChar(id[at + 4])) return true;
  return false;
}

std::size_t BuildOrder::stripNavalSteps() {
  // Starting at index_ leaves the finished steps alone and keeps index_ valid. The current step
  // can go too, so a pointer taken from current() must not be kept across this call.
  const auto from = steps_.begin() + static_cast<std::ptrdiff_t>(index_);
  // The stable form keeps the remaining land steps in their authored order.
  const auto keep = std::stable_partition(from, steps_.end(), [](const BuildStep& s) { return !isNavalStepId(s.id); });
  const std::size_t n = static_cast<std::size_t>(steps_.end() - keep);
  steps_.erase(keep, steps_.end());
  return n;
}

BuildOrder createBuildOrder(std::string_view race, const AIConfig& config, std::string_view mapType,
                            const AIPersonality& personality) {
  const Tables& t = tables();
  const bool water = isOpeningWaterMap(mapType);
  const Inputs in{config, personality, water};
  const Json* order = nullptr;
  for (const Json& o : t.root.at("orders")) {
    const std::string d = o.at("difficulty").get<std::string>(), m = o.at("map").get<std::string>();
    // "other" fits each difficulty except easy, and the first fitting entry wins, so an entry for
    // "hard" must stand before an "other" entry to have an effect.
    const bool difficulty = d == "other" ? config.difficulty != "easy" : d == config.difficulty;
    const bool map = m == "any" || (m == "water") == water;
    if (difficulty && map) {
      order = &o;
      break;
    }
  }
  if (!order) fail("no opening for difficulty \"" + config.difficulty + "\" on map type \"" + std::string(mapType) + "\"");
  std::vector<BuildStep> steps;
  for (const Json& s : order->at("steps")) {
    // Tested before the count and the id are read, so a skipped step leaves no gap in the list.
    if (s.contains("when") && !holds(s.at("when"), in)) continue;
    BuildStep step;
    const std::string type = s.at("type").get<std::string>();
    step.type = type == "train"               ? BuildStepType::TRAIN
                : type == "wait_for_building" ? BuildStepType::WAIT_FOR_BUILDING
                : type == "research"          ? BuildStepType::RESEARCH
                                              : BuildStepType::BUILD;
    step.count = countOf(s, in);
    if (s.contains("unit")) {
      step.id = std::string(rules::getRaceUnit(race, s.at("unit").get<std::string>()));
      // The race may have no unit for this slot, or name one without a definition; either way the
      // step is dropped.
      if (step.id.empty() || !rules::getUnitDef(step.id)) continue;
    } else if (s.contains("buildingRole")) {
      // The race's first building of that role in table order (none: the step is left out).
      step.id.clear();
      const std::string role = s.at("buildingRole").get<std::string>();
      for (const rules::BuildingDef* d : rules::getBuildingsByRace(race))
        if (d->role == role && !d->campaignOnly) {
          step.id = d->id;
          break;
        }
      if (step.id.empty()) continue;
    } else if (s.contains("buildingSlot")) {
      step.id = std::string(rules::getRaceBuilding(race, s.at("buildingSlot").get<std::string>()));
      if (step.id.empty() || !rules::getBuildingDef(step.id)) continue;
    } else if (s.contains("building")) {
      // Builds the id directly from the race, so "farm" for dwarf becomes dwarf_farm, while
      // buildingSlot goes through the race's own mapping.
      step.id = std::string(race) + "_" + s.at("building").get<std::string>();
      if (!rules::getBuildingDef(step.id)) continue;
    } else if (s.contains("upgrade")) {
      // Taken as written, with no lookup, so an unknown upgrade id is not noticed here.
      step.id = s.at("upgrade").get<std::string>();
    } else {
      fail("a step names no unit, building or upgrade");
    }
    steps.push_back(std::move(step));
  }
  return BuildOrder(std::move(steps));
}

}  // namespace korvath::ai
