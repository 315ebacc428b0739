// `korvath-sim rules audit | unit ID | building ID | upgrade ID | hero ID`: the rule tables as
// the engine sees them. `audit` prints ids, counts, flag counts and every violated invariant,
// and fails on any; `unit` and `building` print one resolved definition with its defaults, tags
// and footprint; `upgrade` one research with its tooltip and how its stat takes hold; `hero` one
// hero with its resolved stats and the experience of each level.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "command.h"
#include "rules/building_defs.h"
#include "rules/def_schema.h"
#include "rules/hero_defs.h"
#include "rules/rules_audit.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
#include "rules/vocabulary.h"

namespace korvath::tools {
namespace {

using nlohmann::ordered_json;

// ordered_json keeps insertion order, so the order of assignments in the commands below is the
// order of keys in the output.
void print(const ordered_json& j) { std::printf("%s\n", j.dump(2).c_str()); }

ordered_json resistsJson(const rules::Resists& r) {
  // Starts as an explicit object so that an empty table prints as {} and not as null.
  ordered_json j = ordered_json::object();
  for (const auto& [type, v] : r) j[type] = v;
  return j;
}

// Starts from the definition's own JSON and adds the resolved values under further keys. An
// unknown id gives status 1 and leaves standard output empty; status 2 is kept for usage errors in
// rulesCommand.
int unitCommand(const std::string& id) {
  const rules::UnitDef* def = rules::getUnitDef(id);
  if (!def) {
    std::fprintf(stderr, "korvath-sim rules: unknown unit '%s'\n", id.c_str());
    return 1;
  }
  ordered_json j = rules::unitDefToJson(*def);
  rules::UnitTags tags = rules::resolveUnitTags(*def);
  j["resolvedTags"] = {{"armorType", tags.armorType}, {"damageType", tags.damageType}, {"resists", resistsJson(*tags.resists)}};
  rules::Footprint f = rules::getUnitFootprintById(id);
  j["footprint"] = {{"w", f.w}, {"h", f.h}};
  j["canAttack"] = rules::unitCanAttack(*def);
  j["hasAnimations"] = rules::unitHasAnimations(*def);
  // A unit without a description still gets the key, with empty text.
  j["resolvedDescription"] = std::string(rules::getUnitDescription(id).value_or(""));
  print(j);
  return 0;
}

// Works like unitCommand, with the predecessor chain added in the order the rules return it.
int buildingCommand(const std::string& id) {
  const rules::BuildingDef* def = rules::getBuildingDef(id);
  if (!def) {
    std::fprintf(stderr, "korvath-sim rules: unknown building '%s'\n", id.c_str());
    return 1;
  }
  ordered_json j = rules::buildingDefToJson(*def);
  rules::BuildingTags tags = rules::resolveBuildingTags(*def);
  j["resolvedTags"] = {{"armorType", tags.armorType}, {"damageType", tags.damageType}, {"resists", resistsJson(*tags.resists)}};
  ordered_json chain = ordered_json::array();
  for (auto p : rules::getBuildingAndPredecessors(id)) chain.push_back(std::string(p));
  j["predecessors"] = chain;
  j["canAttack"] = rules::buildingCanAttack(*def);
  j["canRally"] = rules::buildingCanRally(id);
  print(j);
  return 0;
}

// The switch has no default, so a compiler with switch warnings on points here when a kind is
// added. The return after it covers a value outside the enumerators.
const char* statKindName(rules::UpgradeStatKind kind) {
  switch (kind) {
    case rules::UpgradeStatKind::UNIT:
      return "unit";
    case rules::UpgradeStatKind::BUILDINGS:
      return "buildings";
    case rules::UpgradeStatKind::READ_BY_RULE:
      return "readByRule";
    case rules::UpgradeStatKind::BY_ID:
      return "byId";
  }
  return "";
}

int upgradeCommand(const std::string& id) {
  const rules::UpgradeDef* def = rules::getUpgradeDef(id);
  if (!def) {
    std::fprintf(stderr, "korvath-sim rules: unknown upgrade '%s'\n", id.c_str());
    return 1;
  }
  ordered_json j = rules::upgradeDefToJson(*def);
  std::optional<rules::UpgradeStatKind> kind = rules::upgradeStatKind(def->effect.stat);
  // A stat that has no kind prints as "", so the key is present for every upgrade.
  j["statKind"] = kind ? statKindName(*kind) : "";
  j["isMapReveal"] = rules::isMapRevealStat(def->effect.stat);
  j["resolvedDescription"] = rules::getUpgradeDescription(*def);
  print(j);
  return 0;
}

int heroCommand(const std::string& id) {
  const rules::HeroDef* def = rules::getHeroFullDef(id);
  if (!def) {
    std::fprintf(stderr, "korvath-sim rules: unknown hero '%s'\n", id.c_str());
    return 1;
  }
  ordered_json j = rules::heroDefToJson(*def);
  // Built from the definition's heroId; the footprint and the kill experience below are both
  // looked up under this unit type id.
  const std::string unitType = "hero_" + def->heroId;
  j["unitTypeId"] = unitType;
  // The resolvedStats key is left out altogether when the stats cannot be resolved.
  if (std::optional<rules::HeroStats> s = rules::resolveHeroStats(*def))
    j["resolvedStats"] = {{"hp", s->hp},       {"damage", s->damage},           {"armor", s->armor},
                          {"range", s->range}, {"speed", s->speed},             {"sightRadius", s->sightRadius},
                          {"mana", s->mana},   {"attackSpeed", s->attackSpeed}};
  rules::Footprint f = rules::getUnitFootprintById(unitType);
  j["footprint"] = {{"w", f.w}, {"h", f.h}};
  ordered_json xp = ordered_json::object();
  // Level 1 gets no row. The keys are text, and insertion order keeps "10" after "9", where a
  // sorted object would put it before "2".
  for (int level = 2; level <= rules::HERO_MAX_LEVEL; ++level) xp[std::to_string(level)] = static_cast<long long>(rules::getXpForLevel(*def, level));
  j["xpForLevel"] = xp;
  // Values the hero as a victim: a unit of the hero's type at hero level 1.
  rules::KillXpSubject victim;
  victim.kind = rules::KillXpSubject::Kind::UNIT;
  victim.typeId = unitType;
  victim.heroLevel = 1;
  j["killXpAtLevel1"] = rules::computeKillXpValue(victim);
  print(j);
  return 0;
}

// Matches on the argument count as well as the word, so `rules unit` without an id or `rules audit
// x` falls through to the usage line and status 2.
int rulesCommand(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "audit") {
    rules::AuditReport report = rules::auditRuleTables();
    // The report goes to standard output even when the audit fails; the violations follow on
    // standard error and the status becomes 1.
    print(report.json);
    for (const auto& v : report.violations)
      std::fprintf(stderr, "korvath-sim rules audit: %s: %s\n", v.rule.c_str(), v.message.c_str());
    return report.ok() ? 0 : 1;
  }
  if (args.size() == 2 && args[0] == "unit") return unitCommand(args[1]);
  if (args.size() == 2 && args[0] == "building") return buildingCommand(args[1]);
  if (args.size() == 2 && args[0] == "upgrade") return upgradeCommand(args[1]);
  if (args.size() == 2 && args[0] == "hero") return heroCommand(args[1]);
  std::fprintf(stderr, "usage: korvath-sim rules audit | unit ID | building ID | upgrade ID | hero ID\n");
  return 2;
}

const SimCommand registration("rules", "audit | unit ID | building ID | upgrade ID | hero ID", rulesCommand);

}  // namespace
}  // namespace korvath::tools
