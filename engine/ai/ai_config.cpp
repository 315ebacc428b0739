/*
 * Reads the embedded ai_presets.json into difficulty presets, personalities and weighted candidate
 * lists, and answers lookups on them. The first lookup that needs the table loads it through
 * tables(); from then on the getters return references or pointers into that one constant copy,
 * which stay valid while the program runs. Loading is strict: unknown or missing preset fields,
 * wrong types and out-of-range traits throw instead of falling back to a default. The targeting
 * weights are the exception, as they are computed from a personality's traits on each call.
 */
#include "ai/ai_config.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

#include "rules/embedded_data.h"

namespace korvath::ai {
namespace {

using Json = nlohmann::json;
using Member = std::variant<bool AIConfig::*, int AIConfig::*, double AIConfig::*, std::string AIConfig::*,
                            ResourceTriple AIConfig::*>;
// Ties a JSON key to the AIConfig member it fills. The member's type also decides which JSON type
// is accepted. A new preset setting needs a row in FIELDS: without one, its key in the table is
// refused as unknown.
struct Field {
  std::string_view name;
  Member member;
};

// clang-format off
const Field FIELDS[] = {
    {"difficulty", &AIConfig::difficulty},
    {"thinkInterval", &AIConfig::thinkInterval},
    {"gatherBonus", &AIConfig::gatherBonus},
    {"buildSpeedMultiplier", &AIConfig::buildSpeedMultiplier},
    {"attackThreshold", &AIConfig::attackThreshold},
    {"attackCooldownTicks", &AIConfig::attackCooldownTicks},
    {"maxWorkers", &AIConfig::maxWorkers},
    {"upgradesTownHall", &AIConfig::upgradesTownHall},
    {"maxTownHallTier", &AIConfig::maxTownHallTier},
    {"upgradesTowers", &AIConfig::upgradesTowers},
    {"trainsTier2", &AIConfig::trainsTier2},
    {"trainsTier3", &AIConfig::trainsTier3},
    {"scoutsMap", &AIConfig::scoutsMap},
    {"resourceCheatPerMinute", &AIConfig::resourceCheatPerMinute},
    {"startingResourceBonus", &AIConfig::startingResourceBonus},
    {"minResourceFloor", &AIConfig::minResourceFloor},
    {"economyDuringCombat", &AIConfig::economyDuringCombat},
    {"buildsTowers", &AIConfig::buildsTowers},
    {"maxTowers", &AIConfig::maxTowers},
    {"minMilitaryBuildingsForArmy", &AIConfig::minMilitaryBuildingsForArmy},
    {"economyTimeoutTicks", &AIConfig::economyTimeoutTicks},
    {"armyBuildTimeoutTicks", &AIConfig::armyBuildTimeoutTicks},
    {"buildsWalls", &AIConfig::buildsWalls},
    {"maxWalls", &AIConfig::maxWalls},
    {"maxExpansions", &AIConfig::maxExpansions},
    {"harassesEnemy", &AIConfig::harassesEnemy},
    {"researchesUpgrades", &AIConfig::researchesUpgrades},
    {"maxResearchTier", &AIConfig::maxResearchTier},
    {"trainsHeroes", &AIConfig::trainsHeroes},
    {"usesThreatMap", &AIConfig::usesThreatMap},
    {"threatMapUpdateInterval", &AIConfig::threatMapUpdateInterval},
    {"usesCounterComp", &AIConfig::usesCounterComp},
    {"counterCompStrength", &AIConfig::counterCompStrength},
    {"counterCompMode", &AIConfig::counterCompMode},
    {"combatMicroLevel", &AIConfig::combatMicroLevel},
    {"spellMicroLevel", &AIConfig::spellMicroLevel},
    {"heroMicroLevel", &AIConfig::heroMicroLevel},
    {"multiVectorAttacks", &AIConfig::multiVectorAttacks},
    {"adaptiveTiming", &AIConfig::adaptiveTiming},
    {"rushDetection", &AIConfig::rushDetection},
    {"multiScout", &AIConfig::multiScout},
    {"tracksEnemyComp", &AIConfig::tracksEnemyComp},
    {"usesGarrison", &AIConfig::usesGarrison},
    {"smartHarassment", &AIConfig::smartHarassment},
    {"usesAdvancedStates", &AIConfig::usesAdvancedStates},
    {"emergencyDefense", &AIConfig::emergencyDefense},
    {"buildsRoads", &AIConfig::buildsRoads},
    {"minStoneForRoads", &AIConfig::minStoneForRoads},
    {"maxRoadTiles", &AIConfig::maxRoadTiles},
    {"positionsRangedBehindWalls", &AIConfig::positionsRangedBehindWalls},
    {"wallArcAngle", &AIConfig::wallArcAngle},
    {"maxGates", &AIConfig::maxGates},
    {"usesArmyGroups", &AIConfig::usesArmyGroups},
    {"forwardStaging", &AIConfig::forwardStaging},
    {"graduatedDefense", &AIConfig::graduatedDefense},
    {"maxBridgesToUse", &AIConfig::maxBridgesToUse},
    {"buildsBridgeTowers", &AIConfig::buildsBridgeTowers},
    {"allInRushTick", &AIConfig::allInRushTick},
    {"buysHeroItems", &AIConfig::buysHeroItems},
    {"hiresMercenaries", &AIConfig::hiresMercenaries},
    {"navalCapMult", &AIConfig::navalCapMult},
    {"airWeightMult", &AIConfig::airWeightMult},
    {"groundCapMult", &AIConfig::groundCapMult},
    {"combinedArmsNaval", &AIConfig::combinedArmsNaval},
    {"chasesHarassers", &AIConfig::chasesHarassers},
    {"timingAttacks", &AIConfig::timingAttacks},
    {"timingAttackWindowTicks", &AIConfig::timingAttackWindowTicks},
    {"defendReactionDelayTicks", &AIConfig::defendReactionDelayTicks},
    {"rebuildsAggressively", &AIConfig::rebuildsAggressively},
    {"intelMode", &AIConfig::intelMode},
    {"tradeRouteMinDist", &AIConfig::tradeRouteMinDist},
    {"tradeRouteTargetDist", &AIConfig::tradeRouteTargetDist},
    {"maxSalvageWorkers", &AIConfig::maxSalvageWorkers},
    {"giftsToAllies", &AIConfig::giftsToAllies},
    {"usesMarketplaceTrading", &AIConfig::usesMarketplaceTrading},
};
// clang-format on

[[noreturn]] void fail(const std::string& what) { throw std::logic_error("[AI] ai_presets.json: " + what); }

// Takes whole numbers as well as fractions, so 1 and 1.0 are both fine for a double.
double number(const Json& v, const std::string& what) {
  if (!v.is_number()) fail(what + " must be a number");
  return v.get<double>();
}

// With the size fixed at three, the three at() calls below leave no room for a stray key; at()
// throws by itself if one of the names is absent.
ResourceTriple triple(const Json& v, const std::string& what) {
  if (!v.is_object() || v.size() != 3) fail(what + " must hold exactly gold, lumber and stone");
  ResourceTriple t;
  t.gold = number(v.at("gold"), what + ".gold");
  t.lumber = number(v.at("lumber"), what + ".lumber");
  t.stone = number(v.at("stone"), what + ".stone");
  return t;
}

// Checks both ways: first that each key in the record is a known field, then that each known field
// is in the record. A misspelt key is thus reported by its own name and not as a missing field.
AIConfig parsePreset(const Json& j, const std::string& name) {
  if (!j.is_object()) fail("preset " + name + " must be a record");
  for (auto item = j.begin(); item != j.end(); ++item) {
    const std::string& key = item.key();
    const bool known = std::any_of(std::begin(FIELDS), std::end(FIELDS), [&](const Field& f) { return f.name == key; });
    if (!known) fail("preset " + name + " has an unknown field \"" + key + "\"");
  }
  AIConfig c;
  for (const Field& f : FIELDS) {
    const std::string what = "preset " + name + "." + std::string(f.name);
    const auto it = j.find(f.name);
    if (it == j.end()) fail(what + " is missing");
    const Json& v = *it;
    // visit calls the lambda with the concrete member pointer, and if constexpr keeps just the
    // branch for that type. The last else is ResourceTriple, so a further type in Member needs its
    // own branch before it. An int field refuses 2.0, because JSON stores that as a float.
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(c.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            if (!v.is_boolean()) fail(what + " must be true or false");
            c.*member = v.get<bool>();
          } else if constexpr (std::is_same_v<T, int>) {
            if (!v.is_number_integer()) fail(what + " must be a whole number");
            c.*member = v.get<int>();
          } else if constexpr (std::is_same_v<T, double>) {
            c.*member = number(v, what);
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (!v.is_string()) fail(what + " must be text");
            c.*member = v.get<std::string>();
          } else {
            c.*member = triple(v, what);
          }
        },
        f.member);
  }
  // getAIConfig searches by this field while aiDifficultyNames lists the record's keys, so the two
  // must agree or a listed name would not find its preset.
  if (c.difficulty != name) fail("preset " + name + " names itself \"" + c.difficulty + "\"");
  // Callers can count on an interval of 1 or more; zero and negative values end the load here.
  if (c.thinkInterval < 1) fail("preset " + name + ".thinkInterval must be at least 1");
  return c;
}

// Everything read from the JSON, kept in small vectors that are searched from the front. The
// opportunism bases are held beside the personalities and joined to them by name.
struct Tables {
  std::vector<AIConfig> presets;
  std::vector<std::string> names;
  std::vector<AIPersonality> personalities;
  std::vector<std::pair<std::string, double>> opportunismBase;
  double defaultOpportunismBase = 0.5;
  std::vector<std::pair<std::string, std::vector<PersonalityCandidate>>> candidates;
};

// Seven entries and seven required names together rule out extra keys. Both ends of the range, 0
// and 1, are allowed.
AITraits parseTraits(const Json& j, const std::string& what) {
  if (!j.is_object() || j.size() != 7) fail(what + " must hold exactly the seven traits");
  AITraits t;
  // The slots point into the local t, so writing through them fills the result before it is
  // returned.
  const std::pair<const char*, double*> slots[] = {
      {"aggression", &t.aggression},       {"economy", &t.economy},           {"techPriority", &t.techPriority},
      {"defensiveness", &t.defensiveness}, {"exploration", &t.exploration},   {"adaptability", &t.adaptability},
      {"navyFocus", &t.navyFocus}};
  for (const auto& [key, slot] : slots) {
    const auto it = j.find(key);
    if (it == j.end()) fail(what + "." + key + " is missing");
    *slot = number(*it, what + "." + key);
    if (*slot < 0 || *slot > 1) fail(what + "." + key + " must lie in 0..1");
  }
  return t;
}

Tables load() {
  const std::string_view text = rules::embeddedRuleFile("ai_presets.json");
  // An empty view means the file was not found among the embedded rules; stopping here gives a
  // clearer message than a parse error would.
  if (text.empty()) fail("the table is not compiled in");
  const Json root = Json::parse(text);
  Tables t;
  const Json& presets = root.at("presets");
  // nlohmann::json keeps object keys sorted, so presets and names come out in alphabetical order
  // and not in the order of the file.
  for (const auto& [name, body] : presets.items()) {
    t.presets.push_back(parsePreset(body, name));
    t.names.push_back(name);
  }
  // Has to run before the candidate lists are read, since their names are checked against
  // t.personalities.
  for (const Json& p : root.at("personalities")) {
    AIPersonality out;
    out.name = p.at("name").get<std::string>();
    out.traits = parseTraits(p.at("traits"), "personality " + out.name + ".traits");
    out.compositionFocus = p.at("compositionFocus").get<std::string>();
    out.attackPattern = p.at("attackPattern").get<std::string>();
    out.tier2MinuteMark = p.at("tierTargets").at("tier2MinuteMark").get<int>();
    out.tier3MinuteMark = p.at("tierTargets").at("tier3MinuteMark").get<int>();
    // Must come before the next line, which moves out away together with its name.
    t.opportunismBase.emplace_back(out.name, number(p.at("opportunismBase"), "personality " + out.name + ".opportunismBase"));
    t.personalities.push_back(std::move(out));
  }
  t.defaultOpportunismBase = number(root.at("defaultOpportunismBase"), "defaultOpportunismBase");
  for (const auto& [key, list] : root.at("personalityCandidates").items()) {
    std::vector<PersonalityCandidate> cands;
    for (const Json& c : list) {
      PersonalityCandidate pc{c.at("name").get<std::string>(), number(c.at("weight"), "candidate weight")};
      const bool known = std::any_of(t.personalities.begin(), t.personalities.end(),
                                     [&](const AIPersonality& p) { return p.name == pc.name; });
      // Weights need only be above zero; they are not required to add up to 1.
      if (!known || pc.weight <= 0) fail("candidate list " + key + " names an unknown personality or a weight <= 0");
      cands.push_back(std::move(pc));
    }
    // Whoever picks from a list can therefore count on at least one candidate.
    if (cands.empty()) fail("candidate list " + key + " is empty");
    t.candidates.emplace_back(key, std::move(cands));
  }
  return t;
}

const Tables& tables() {
  // A local static is set up once, on first use, even with several threads calling. If load()
  // throws, the static stays unset and the next call tries again.
  static const Tables t = load();
  return t;
}

}  // namespace

// The name "llm" plays with the hard preset, so the config returned for it says "hard" in its
// difficulty field. An unknown name gets medium, and a table without medium throws.
const AIConfig& getAIConfig(std::string_view difficulty) {
  const Tables& t = tables();
  const std::string_view name = difficulty == "llm" ? std::string_view("hard") : difficulty;
  for (const AIConfig& c : t.presets)
    if (c.difficulty == name) return c;
  for (const AIConfig& c : t.presets)
    if (c.difficulty == "medium") return c;
  fail("there is no medium preset");
}

const std::vector<std::string>& aiDifficultyNames() { return tables().names; }

// Names come in the order of FIELDS and point at string literals. This does not touch the JSON, so
// it works even if the table cannot be loaded.
const std::vector<std::string_view>& aiConfigFieldNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const Field& f : FIELDS) out.push_back(f.name);
    return out;
  }();
  return names;
}

const std::vector<AIPersonality>& aiPersonalities() { return tables().personalities; }

// Returns null for an unknown name, unlike getAIConfig, which falls back to a preset.
const AIPersonality* findAIPersonality(std::string_view name) {
  for (const AIPersonality& p : tables().personalities)
    if (p.name == name) return &p;
  return nullptr;
}

const std::vector<PersonalityCandidate>& personalityCandidates(std::string_view difficulty) {
  const Tables& t = tables();
  // Only easy and medium have lists of their own; hard, llm and any unknown name share "other". An
  // unknown difficulty thus gets medium's config but not medium's candidates.
  const std::string_view key = difficulty == "easy" || difficulty == "medium" ? difficulty : std::string_view("other");
  for (const auto& [name, list] : t.candidates)
    if (name == key) return list;
  fail("there is no candidate list \"" + std::string(key) + "\"");
}

TargetingWeights getTargetingWeights(const AIPersonality& p) {
  const Tables& t = tables();
  // Stays at the default for a personality whose name is not in the table, such as one the caller
  // put together itself.
  double base = t.defaultOpportunismBase;
  for (const auto& [name, value] : t.opportunismBase)
    if (name == p.name) base = value;
  const AITraits& tr = p.traits;
  TargetingWeights w;
  // With traits in 0..1 proximity runs from 1.05 down to 0.65 as exploration rises. With all
  // traits at 0.5 and a base of 0.5 the weights are: proximity 0.85, strength 0.95, opportunism
  // 0.5, retaliation 0.8, switch margin 0.14.
  w.proximity = 1.05 - 0.4 * tr.exploration;
  w.strength = 0.5 + 0.9 * tr.adaptability;
  // The clamp is needed because the base is not range-checked on loading and the traits can shift
  // it by 0.15 either way: base 0.95 with economy 1 and aggression 0 gives 1.10, held at 1.
  w.opportunism = std::clamp(base + 0.15 * (tr.economy - tr.aggression), 0.0, 1.0);
  w.retaliation = 0.3 + tr.defensiveness;
  // Falls from 0.2 to 0.08 at full adaptability, so for traits in range it stays above zero.
  w.switchMargin = 0.2 - 0.12 * tr.adaptability;
  return w;
}

}  // namespace korvath::ai
