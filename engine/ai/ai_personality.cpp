#include "ai/ai_personality.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "sim/core/rounding.h"

namespace korvath::ai {
namespace {

constexpr double NONE = -1;
constexpr std::size_t FOCUS_COUNT = 5;  // infantry, ranged, cavalry, siege, air
constexpr std::string_view FOCI[FOCUS_COUNT] = {"infantry", "ranged", "cavalry", "siege", "air"};

enum class NavalRule { KEEP, SET, AT_LEAST, AT_MOST };

struct RoleRow {
  ArmyRole role;
  double base;
  double byFocus[FOCUS_COUNT];  // NONE keeps the base
  NavalRule naval;
  double navalValue;
};

// clang-format off
constexpr RoleRow WEIGHTS[] = {
    //                          infantry ranged cavalry siege  air
    {ArmyRole::MELEE,        1.0,  {1.8,  1.2,  NONE, 1.3,  NONE}, NavalRule::KEEP,     0},
    {ArmyRole::RANGED,       1.0,  {NONE, 1.8,  1.2,  1.2,  NONE}, NavalRule::KEEP,     0},
    {ArmyRole::HEAVY,        0.8,  {1.3,  NONE, 1.8,  NONE, NONE}, NavalRule::KEEP,     0},
    {ArmyRole::SIEGE,        0.5,  {NONE, NONE, NONE, 1.8,  NONE}, NavalRule::KEEP,     0},
    {ArmyRole::CASTER,       0.5,  {NONE, NONE, NONE, NONE, NONE}, NavalRule::KEEP,     0},
    {ArmyRole::HEALER,       0.4,  {NONE, NONE, NONE, NONE, NONE}, NavalRule::KEEP,     0},
    {ArmyRole::FLYER,        0.4,  {NONE, NONE, NONE, NONE, 1.8},  NavalRule::AT_LEAST, 1.2},
    {ArmyRole::HEAVY_FLYER,  0.3,  {NONE, NONE, NONE, NONE, 1.0},  NavalRule::AT_LEAST, 0.8},
    {ArmyRole::NAVAL_RANGED, 0.3,  {NONE, NONE, NONE, NONE, NONE}, NavalRule::SET,      1.4},
    {ArmyRole::NAVAL_HEAVY,  0.2,  {NONE, NONE, NONE, NONE, NONE}, NavalRule::SET,      1.0},
    {ArmyRole::NAVAL_STEALTH,0.15, {NONE, NONE, NONE, NONE, NONE}, NavalRule::SET,      0.6},
};
constexpr RoleRow CAPS[] = {
    {ArmyRole::MELEE,        0.45, {0.65, NONE, NONE, 0.55, NONE}, NavalRule::AT_MOST,  0.25},
    {ArmyRole::RANGED,       0.5,  {NONE, 0.7,  0.5,  NONE, NONE}, NavalRule::AT_MOST,  0.3},
    {ArmyRole::HEAVY,        0.35, {0.45, NONE, 0.55, NONE, NONE}, NavalRule::AT_MOST,  0.2},
    {ArmyRole::SIEGE,        0.25, {NONE, NONE, NONE, 0.45, NONE}, NavalRule::AT_MOST,  0.15},
    {ArmyRole::CASTER,       0.15, {NONE, NONE, NONE, NONE, NONE}, NavalRule::KEEP,     0},
    {ArmyRole::HEALER,       0.1,  {NONE, NONE, NONE, NONE, NONE}, NavalRule::KEEP,     0},
    {ArmyRole::FLYER,        0.25, {NONE, NONE, NONE, NONE, 0.5},  NavalRule::AT_LEAST, 0.5},
    {ArmyRole::HEAVY_FLYER,  0.15, {NONE, NONE, NONE, NONE, 0.3},  NavalRule::AT_LEAST, 0.3},
    {ArmyRole::AIR_FIGHTER,  0.2,  {NONE, NONE, NONE, NONE, 0.35}, NavalRule::AT_LEAST, 0.35},
};
// clang-format on

RoleTable apply(const RoleRow* rows, std::size_t n, std::string_view focus, bool naval) {
  RoleTable t;
  t.values.fill(NONE);
  std::optional<std::size_t> f;
  for (std::size_t i = 0; i < FOCUS_COUNT; ++i)
    if (FOCI[i] == focus) f = i;
  for (std::size_t i = 0; i < n; ++i) {
    const RoleRow& r = rows[i];
    double v = r.base;
    if (f && r.byFocus[*f] != NONE) v = r.byFocus[*f];
    if (naval) {
      switch (r.naval) {
        case NavalRule::KEEP: break;
        case NavalRule::SET: v = r.navalValue; break;
        case NavalRule::AT_LEAST: v = std::max(v, r.navalValue); break;
        case NavalRule::AT_MOST: v = std::min(v, r.navalValue); break;
      }
    }
    t[r.role] = v;
  }
  return t;
}

// The attack target strategies: per strategy, its keys with their priorities (absent keys fall
// back to 1). Key lists with several names share one value.
struct StrategyKey {
  std::vector<std::string_view> names;
  // One value per strategy in attackStrategyNames() order; NONE: absent from that strategy.
  std::array<double, 8> values;
};

// clang-format off
const std::vector<StrategyKey>& strategyKeys() {
  //                      economy_raid military_crush population_strangle air_denial naval_denial tech_denial decapitate raze_all
  static const std::vector<StrategyKey> keys = {
      {{"farm"},                                         {8, 3, 9, 3, 3, 3, 3, 5}},
      {{"lumber_mill"},                                  {7, 3, 3, 3, 3, 8, 3, 5}},
      {{"quarry"},                                       {7, NONE, 3, NONE, NONE, NONE, NONE, 5}},
      {{"blacksmith"},                                   {6, 3, 3, NONE, NONE, 9, 3, 5}},
      {{"marketplace"},                                  {6, NONE, NONE, NONE, NONE, NONE, NONE, 4}},
      {{"bank"},                                         {6, NONE, NONE, NONE, NONE, NONE, NONE, 4}},
      {{"loot_hoard"},                                   {6, NONE, NONE, NONE, NONE, NONE, NONE, 4}},
      {{"refinery"},                                     {5, NONE, NONE, NONE, 8, NONE, NONE, NONE}},
      {{"oil_rig"},                                      {NONE, NONE, NONE, NONE, 7, NONE, NONE, NONE}},
      {{"merchant_dock"},                                {NONE, NONE, NONE, NONE, 8, NONE, NONE, NONE}},
      {{"town_hall", "citadel", "stronghold", "war_camp", "warlord"}, {4, 5, 7, 4, 5, 5, 9, 6}},
      {{"barracks"},                                     {3, 8, 4, 5, 4, 4, 5, 6}},
      {{"archery_range"},                                {3, 8, 4, 5, 4, 4, 5, 6}},
      {{"stable"},                                       {3, 7, 3, 4, NONE, 3, 4, 6}},
      {{"workshop"},                                     {3, 7, 3, 4, NONE, 3, 4, 6}},
      {{"sky_forge", "bat_roost"},                       {NONE, 6, NONE, 9, NONE, 7, NONE, 5}},
      {{"runic_library", "hex_hut"},                     {NONE, NONE, NONE, 7, NONE, 9, NONE, NONE}},
      {{"dock", "boat_foundry"},                         {NONE, 6, NONE, NONE, 9, NONE, NONE, 5}},
      {{"tower", "fortress"},                            {2, 2, 2, 2, 2, 2, 7, 4}},
      {{"wall"},                                         {0, 0, 0, 0, 0, 0, 0, 1}},
      {{"path"},                                         {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  return keys;
}
// clang-format on

std::optional<std::size_t> strategyIndex(std::string_view name) {
  const auto& names = attackStrategyNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

double keyValue(std::size_t strategy, std::string_view key) {
  for (const StrategyKey& k : strategyKeys())
    for (std::string_view n : k.names)
      if (n == key) return k.values[strategy];
  return NONE;
}

}  // namespace

std::string personalityToStrategy(const AITraits& t) {
  if (t.aggression >= 0.8) return "rush";
  if (t.economy >= 0.8) return "boom";
  if (t.defensiveness >= 0.7) return "defensive";
  return "balanced";
}

StrategyModifiers personalityToModifiers(const AITraits& t) {
  StrategyModifiers m;
  m.attackThresholdMult = 1 - 0.5 * t.aggression + 0.4 * t.defensiveness;
  m.economyTimeoutMult = 0.4 + 1.2 * t.economy;
  m.armyBuildTimeoutMult = 0.4 + 0.8 * (1 - t.aggression);
  return m;
}

int effectiveAttackThreshold(int attackThreshold, const StrategyModifiers& m) {
  return static_cast<int>(sim::detRound(attackThreshold * m.attackThresholdMult));
}

GroupRatios computeGroupRatios(const AITraits& t) {
  GroupRatios g;
  g.defense = 0.1 + 0.2 * t.defensiveness;
  g.harassment = t.aggression > 0.5 ? 0.1 : 0.05;
  g.patrol = 0.15 + 0.1 * t.exploration;
  return g;
}

std::string_view armyRoleName(ArmyRole r) {
  static constexpr std::string_view NAMES[ARMY_ROLE_COUNT] = {
      "melee", "ranged", "heavy",       "siege",        "caster",      "healer",
      "flyer", "heavy_flyer", "air_fighter", "naval_ranged", "naval_heavy", "naval_stealth"};
  return NAMES[static_cast<std::size_t>(r)];
}

RoleTable getCompositionWeights(std::string_view focus, bool naval) {
  return apply(WEIGHTS, std::size(WEIGHTS), focus, naval);
}

RoleTable getRoleCaps(std::string_view focus, bool naval) { return apply(CAPS, std::size(CAPS), focus, naval); }

const std::array<std::string_view, 8>& attackStrategyNames() {
  static constexpr std::array<std::string_view, 8> names = {"economy_raid", "military_crush", "population_strangle",
                                                            "air_denial",   "naval_denial",   "tech_denial",
                                                            "decapitate",   "raze_all"};
  return names;
}

bool isAttackStrategy(std::string_view name) { return strategyIndex(name).has_value(); }

int buildingPriorityFor(std::string_view strategy, std::string_view buildingId) {
  const auto s = strategyIndex(strategy);
  if (!s) return 1;
  const auto orOne = [](double v) { return v == NONE ? 1 : static_cast<int>(v); };
  if (buildingId.find("wall") != std::string_view::npos) return orOne(keyValue(*s, "wall"));
  if (buildingId.find("path") != std::string_view::npos) return orOne(keyValue(*s, "path"));
  double best = NONE;
  for (const StrategyKey& k : strategyKeys())
    for (std::string_view n : k.names)
      if (n != "wall" && n != "path" && k.values[*s] != NONE && buildingId.find(n) != std::string_view::npos)
        best = std::max(best, k.values[*s]);
  return std::max(1, orOne(best));
}

const std::vector<std::string_view>& preferredStrategies(std::string_view personality) {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table = {
      {"warlord", {"military_crush", "decapitate", "raze_all"}},
      {"turtle", {"economy_raid", "tech_denial", "population_strangle"}},
      {"economist", {"population_strangle", "economy_raid", "tech_denial"}},
      {"tactician", {"military_crush", "air_denial", "naval_denial", "tech_denial", "economy_raid"}},
      {"raider", {"economy_raid", "population_strangle"}},
      {"fortress", {"decapitate", "military_crush"}},
      {"berserker", {"raze_all", "decapitate", "military_crush"}},
  };
  static const std::vector<std::string_view> none;
  for (const auto& [name, list] : table)
    if (name == personality) return list;
  return none;
}

DerivedPersonality derivePersonality(const AIPersonality& p, const AIConfig& config, bool navalMap) {
  DerivedPersonality d;
  d.strategy = personalityToStrategy(p.traits);
  d.modifiers = personalityToModifiers(p.traits);
  d.effectiveAttackThreshold = effectiveAttackThreshold(config.attackThreshold, d.modifiers);
  d.groupRatios = computeGroupRatios(p.traits);
  d.targeting = getTargetingWeights(p);
  d.compositionWeights = getCompositionWeights(p.compositionFocus, navalMap);
  d.roleCaps = getRoleCaps(p.compositionFocus, navalMap);
  return d;
}

}  // namespace korvath::ai
