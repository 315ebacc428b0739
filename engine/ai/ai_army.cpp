/*
 * Runs one computer player's army: it sorts the fighting units into roles, decides what to train
 * and where new units gather, launches and steers attacks, ships land units over water and answers
 * raids on the base. Free functions make the choices that need only counts, names and random
 * draws; AIArmyManager fills in their inputs from the world and turns the answers into orders,
 * which leave as events on the world's event bus. Trained units, hits on own entities and refused
 * commands come back over the same bus. Cooldowns, timeouts and memories are measured against the
 * tick that setTick stores, so setTick has to run before the other calls of a tick. The state of
 * an attack is filled by launchAttack, read by the calls to attack() that follow and emptied by
 * resetAttack.
 */
#include "ai/ai_army.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ai/ai_draws.h"
#include "ai/ai_groups.h"
#include "ai/ai_micro.h"
#include "ai/ai_queries.h"
#include "ai/ai_threat.h"
#include "rules/building_defs.h"
#include "rules/embedded_data.h"
#include "rules/hero_defs.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/systems/commands/command.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/construction/building_placement.h"

namespace korvath::ai {

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;
using Json = nlohmann::json;

namespace {

// Null for an entity without a UnitType and for a type that has no unit definition. Heroes fall in
// the second group, so unitRoleOf looks them up through their hero definition first, and the
// population count in trainUnits takes them as 1.
const rules::UnitDef* unitDefOf(const Entity& e) {
  const auto* t = e.get<sim::UnitType>();
  return t ? rules::getUnitDef(t->unitTypeId) : nullptr;
}

// Table of composition weights and role caps: base, then per focus, then the naval rule
// (kind: 0 none, 1 at least, 2 at most, 3 set).
struct RoleRow {
  std::string_view role;
  double base;
  double infantry, ranged, cavalry, siege, air;  // < 0: blank (keeps the base)
  int navalKind;
  double naval;
};

// The blank mark of both tables. tableValue takes a value of 0 or more as an override, so a blank
// must be negative; writing 0 instead would set the weight or cap to zero.
constexpr double B = -1;
// Roles without a row here, such as tank, ram, elite and air_fighter, get the 0.3 that
// compositionWeight passes as the missing value.
constexpr RoleRow WEIGHTS[] = {
    {"melee", 1, 1.8, 1.2, B, 1.3, B, 0, 0},        {"ranged", 1, B, 1.8, 1.2, 1.2, B, 0, 0},
    {"heavy", 0.8, 1.3, B, 1.8, B, B, 0, 0},        {"siege", 0.5, B, B, B, 1.8, B, 0, 0},
    {"caster", 0.5, B, B, B, B, B, 0, 0},           {"healer", 0.4, B, B, B, B, B, 0, 0},
    {"flyer", 0.4, B, B, B, B, 1.8, 1, 1.2},        {"heavy_flyer", 0.3, B, B, B, B, 1.0, 1, 0.8},
    {"naval_ranged", 0.3, B, B, B, B, B, 3, 1.4},   {"naval_heavy", 0.2, B, B, B, B, B, 3, 1.0},
    {"naval_stealth", 0.15, B, B, B, B, B, 3, 0.6},
};
// Largest share of the army's population a role may hold before trainUnits passes it over. Roles
// without a row get 1.0 from roleCap, which amounts to no cap until the whole army consists of
// that role.
constexpr RoleRow CAPS[] = {
    {"melee", 0.45, 0.65, B, B, 0.55, B, 2, 0.25},  {"ranged", 0.5, B, 0.7, 0.5, B, B, 2, 0.3},
    {"heavy", 0.35, 0.45, B, 0.55, B, B, 2, 0.2},   {"siege", 0.25, B, B, B, 0.45, B, 2, 0.15},
    {"caster", 0.15, B, B, B, B, B, 0, 0},          {"healer", 0.1, B, B, B, B, B, 0, 0},
    {"flyer", 0.25, B, B, B, B, 0.5, 1, 0.5},       {"heavy_flyer", 0.15, B, B, B, B, 0.3, 1, 0.3},
    {"air_fighter", 0.2, B, B, B, B, 0.35, 1, 0.35},
};

// Looks a role up in one of the tables; the first row with that role decides. The focus value
// replaces the base, then the naval rule works on the result, so the order of the two steps
// counts. Example from CAPS: "heavy" with focus "infantry" goes from 0.35 to 0.45, and on a naval
// map the "at most" rule brings it down to 0.2.
template <std::size_t N>
double tableValue(const RoleRow (&rows)[N], std::string_view role, std::string_view focus, bool naval,
                  double missing) {
  for (const RoleRow& r : rows) {
    if (r.role != role) continue;
    double v = r.base;
    const double byFocus = focus == "infantry" ? r.infantry
                           : focus == "ranged" ? r.ranged
                           : focus == "cavalry" ? r.cavalry
                           : focus == "siege"   ? r.siege
                           : focus == "air"     ? r.air
                                                : B;
    if (byFocus >= 0) v = byFocus;
    if (naval) {
      // Kinds 1 and 2 keep a focus value that already satisfies the bound, while kind 3 discards
      // it. "flyer" in WEIGHTS with focus "air" stays at 1.8 under "at least 1.2"; without a focus
      // it rises from 0.4 to 1.2.
      if (r.navalKind == 1) v = std::max(v, r.naval);
      if (r.navalKind == 2) v = std::min(v, r.naval);
      if (r.navalKind == 3) v = r.naval;
    }
    return v;
  }
  return missing;
}

// Strategy table: building-kind key -> priority per strategy (-1: key absent).
struct PriorityRow {
  std::string_view key;
  // The columns follow the order of ATTACK_STRATEGIES, since strategyIndex supplies the column
  // number. Reordering that list without these rows would silently give strategies each other's
  // priorities.
  std::array<int, 8> values;
};
constexpr int A = -1;
// Keys are searched for inside building type ids, so one row serves the buildings of several
// races. An id may contain more than one key; buildingPriority then takes the highest value.
constexpr PriorityRow PRIORITIES[] = {
    {"farm", {8, 3, 9, 3, 3, 3, 3, 5}},
    {"lumber_mill", {7, 3, 3, 3, 3, 8, 3, 5}},
    {"quarry", {7, A, 3, A, A, A, A, 5}},
    {"blacksmith", {6, 3, 3, A, A, 9, 3, 5}},
    {"marketplace", {6, A, A, A, A, A, A, 4}},
    {"bank", {6, A, A, A, A, A, A, 4}},
    {"loot_hoard", {6, A, A, A, A, A, A, 4}},
    {"refinery", {5, A, A, A, 8, A, A, A}},
    {"oil_rig", {A, A, A, A, 7, A, A, A}},
    {"merchant_dock", {A, A, A, A, 8, A, A, A}},
    {"town_hall", {4, 5, 7, 4, 5, 5, 9, 6}},
    {"citadel", {4, 5, 7, 4, 5, 5, 9, 6}},
    {"stronghold", {4, 5, 7, 4, 5, 5, 9, 6}},
    {"war_camp", {4, 5, 7, 4, 5, 5, 9, 6}},
    {"warlord", {4, 5, 7, 4, 5, 5, 9, 6}},
    {"barracks", {3, 8, 4, 5, 4, 4, 5, 6}},
    {"archery_range", {3, 8, 4, 5, 4, 4, 5, 6}},
    {"stable", {3, 7, 3, 4, A, 3, 4, 6}},
    {"workshop", {3, 7, 3, 4, A, 3, 4, 6}},
    {"sky_forge", {A, 6, A, 9, A, 7, A, 5}},
    {"bat_roost", {A, 6, A, 9, A, 7, A, 5}},
    {"runic_library", {A, A, A, 7, A, 9, A, A}},
    {"hex_hut", {A, A, A, 7, A, 9, A, A}},
    {"dock", {A, 6, A, A, 9, A, A, 5}},
    {"boat_foundry", {A, 6, A, A, 9, A, A, 5}},
    {"tower", {2, 2, 2, 2, 2, 2, 7, 4}},
    {"fortress", {2, 2, 2, 2, 2, 2, 7, 4}},
};
// Walls are kept out of PRIORITIES because buildingPriority would lift them to at least 1 there.
// Zero marks a building as not worth attacking; column 7 alone gives walls a 1.
constexpr std::array<int, 8> WALL_PRIORITY = {0, 0, 0, 0, 0, 0, 0, 1};

// An integer in [-r, r], drawn as GameRandom::nextInt(-r, r) draws it.
int drawOffset(sim::GameRandom& random, AIDrawPoint point, int r) {
  // The 2r + 1 equal slices cover both ends of the range. With r = 8 there are 17 values: a draw
  // of 0 gives -8, 0.5 gives floor(8.5) - 8 = 0, and 0.99 gives floor(16.83) - 8 = 8.
  return -r + static_cast<int>(std::floor(aiDraw(random, point) * (2 * r + 1)));
}

int strategyIndex(std::string_view s) {
  for (std::size_t i = 0; i < ATTACK_STRATEGIES.size(); ++i)
    if (ATTACK_STRATEGIES[i] == s) return static_cast<int>(i);
  // An unknown or empty name is treated like the last strategy, so callers get a usable column
  // whatever they pass.
  return 7;
}

}  // namespace

// ------------------------------------------------------------------ rules

const AIArmyRules& aiArmyRules() {
  // Parsed and checked once, on the first call, and kept for the life of the program. A bad rule
  // file throws std::logic_error out of that call; as the static is not initialised then, the next
  // call tries again.
  static const AIArmyRules rules = [] {
    const auto fail = [](const std::string& what) -> void { throw std::logic_error("[AI] ai_army.json: " + what); };
    const Json root = Json::parse(rules::embeddedRuleFile("ai_army.json"));
    if (!root.is_object()) fail("not an object");
    // An unknown key is an error, so a misspelt field can't be ignored in silence. "guard" is
    // accepted here but not read into these rules.
    for (const auto& item : root.items())
      if (item.key() != "trainingQueueDepth" && item.key() != "guard") fail("unknown field \"" + item.key() + "\"");
    AIArmyRules r;
    const auto depth = root.find("trainingQueueDepth");
    // The tests run from left to right and each one guards the next: the value is read as an
    // integer only after it is known to exist and to be a whole number.
    if (depth == root.end() || !depth->is_number_integer() || depth->get<int>() < 1)
      fail("\"trainingQueueDepth\" must be a whole number of at least 1");
    r.trainingQueueDepth = depth->get<int>();
    return r;
  }();
  return rules;
}

// ------------------------------------------------------------------ classification

std::string_view armyRoleName(ArmyRole r) {
  // Indexed by the enum's number, so the names must stay in the order of ArmyRole. The views point
  // at string literals and remain valid after the call.
  static constexpr std::array<std::string_view, ARMY_ROLE_COUNT> names = {
      "melee", "ranged", "heavy", "siege", "caster", "flyer", "naval", "transport"};
  return names[static_cast<int>(r)];
}

// A hero takes the role of the unit type it is based on, so it is classified and counted with that
// kind of unit. If the hero definition or its base unit is not found, the entity's own type is
// tried; the result is empty when that fails as well.
std::string unitRoleOf(const Entity& e) {
  if (const auto* h = e.get<sim::Hero>()) {
    if (const rules::HeroDef* hd = rules::getHeroFullDef(h->heroId))
      if (const rules::UnitDef* base = rules::getUnitDef(hd->baseUnitTypeId)) return base->role;
  }
  const rules::UnitDef* def = unitDefOf(e);
  return def ? def->role : std::string();
}

// The order of the tests decides where a unit with several traits ends up. Transport comes before
// Naval, so a transport ship is not counted as a warship, and Flying comes before the role, so a
// flying "heavy_flyer" is a FLYER and not HEAVY. Roles not named here, such as tank or ram, become
// RANGED or MELEE by their Combat component.
ArmyRole classifyUnit(const Entity& e) {
  if (e.has<sim::Transport>()) return ArmyRole::TRANSPORT;
  if (e.has<sim::Naval>()) return ArmyRole::NAVAL;
  if (e.has<sim::Flying>()) return ArmyRole::FLYER;
  const std::string role = unitRoleOf(e);
  if (role == "siege") return ArmyRole::SIEGE;
  if (role == "caster" || role == "healer") return ArmyRole::CASTER;
  if (role == "heavy" || role == "heavy_flyer") return ArmyRole::HEAVY;
  const auto* c = e.get<sim::Combat>();
  if (c && c->isRanged) return ArmyRole::RANGED;
  return ArmyRole::MELEE;
}

// Casters are left out. trainUnits adds them by hand when it counts passengers for transports, but
// not when it compares with the ground cap.
bool isGroundCombatRole(ArmyRole r) {
  return r == ArmyRole::MELEE || r == ArmyRole::RANGED || r == ArmyRole::HEAVY || r == ArmyRole::SIEGE;
}

int ArmyComposition::total() const {
  int n = 0;
  for (const auto& v : byRole) n += static_cast<int>(v.size());
  return n;
}

// The list behind classifyArmy, getArmySize and the orders that go to the whole army. It needs
// Combat and a UnitType and leaves out workers, traders, buildings and the dead. Transports that
// satisfy this are included, so callers that want only fighters have to filter them out.
std::vector<Entity*> militaryUnits(const sim::SimContext& ctx, int playerId) {
  std::vector<Entity*> out;
  if (!ctx.world) return out;
  for (Entity* e : ctx.world->cached<sim::Combat>()) {
    if (ownerOf(*e) != playerId || !e->has<sim::UnitType>() || e->has<sim::Gatherer>() || e->has<sim::Building>() ||
        e->has<sim::Trader>() || !isAliveEntity(*e))
      continue;
    const auto* p = e->get<sim::Position>();
    // A negative grid position marks a unit that is not on the map, which updateWaves reads as
    // being aboard a ship. Such units are neither counted nor given orders.
    if (!p || p->gridX < 0) continue;
    // A transport the economy ferries a worker with is not the army's.
    if (const auto* t = e->get<sim::Transport>(); t && t->reservedForExpansion) continue;
    out.push_back(e);
  }
  return out;
}

// Stores ids rather than pointers, so a composition can be held while units die; users look the id
// up again and skip what is gone. Within a role the ids keep the order of militaryUnits.
ArmyComposition classifyArmy(const sim::SimContext& ctx, int playerId) {
  ArmyComposition army;
  for (const Entity* e : militaryUnits(ctx, playerId))
    army.byRole[static_cast<int>(classifyUnit(*e))].push_back(e->id());
  return army;
}

// ------------------------------------------------------------------ decisions without a world

double compositionWeight(std::string_view role, std::string_view focus, bool naval) {
  return tableValue(WEIGHTS, role, focus, naval, 0.3);
}

double roleCap(std::string_view role, std::string_view focus, bool naval) {
  return tableValue(CAPS, role, focus, naval, 1.0);
}

// Transports are subtracted from the total, because the size limits in chooseTacticalPlan are
// about fighting strength. Without a personality the focus, pattern and aggression keep the
// defaults of PlanInputs.
PlanInputs planInputsOf(const ArmyComposition& army, const AIPersonality* personality) {
  PlanInputs in;
  in.melee = army.count(ArmyRole::MELEE);
  in.ranged = army.count(ArmyRole::RANGED);
  in.heavy = army.count(ArmyRole::HEAVY);
  in.siege = army.count(ArmyRole::SIEGE);
  in.flyers = army.count(ArmyRole::FLYER);
  in.naval = army.count(ArmyRole::NAVAL);
  in.total = army.total() - army.count(ArmyRole::TRANSPORT);
  if (personality) {
    in.focus = personality->compositionFocus;
    in.pattern = personality->attackPattern;
    in.aggression = personality->traits.aggression;
  }
  return in;
}

// The rules are tried from top to bottom and the first hit wins, so the certain choices stand
// before those left to chance. A draw is taken only when the conditions in front of it hold;
// moving a condition behind aiDraw would change how many random numbers are used and with it every
// later draw from the same generator.
std::string chooseTacticalPlan(const PlanInputs& in, sim::GameRandom& random) {
  const bool ground = in.melee + in.ranged + in.heavy >= 3;
  // Counts how many of four arms are strong enough to act alone: ground, air, sea and siege. Five
  // melee, three flyers and two siege units give 3, enough for "combined_arms" even without the
  // pincer pattern.
  const int kinds = (ground ? 1 : 0) + (in.flyers >= 3 ? 1 : 0) + (in.naval >= 2 ? 1 : 0) + (in.siege >= 2 ? 1 : 0);
  if ((in.focus == "air" && in.flyers >= 3) || (in.flyers >= 3 && !ground && in.naval < 2)) return "air_raid";
  if (in.pattern == "harassment" && (in.heavy >= 2 || in.flyers >= 3) && ground) return "raid_and_hold";
  if (in.pattern == "pincer" && kinds >= 2 && in.total >= 8) return "combined_arms";
  if (in.focus == "siege" && in.siege >= 2 && in.melee + in.heavy >= 3) return "siege_push";
  if (in.siege >= 2 && in.melee + in.heavy >= 4 && aiDraw(random, AIDrawPoint::ATTACK_PLAN) < 0.35) return "siege_push";
  if (in.flyers >= 3 && in.aggression > 0.5 && aiDraw(random, AIDrawPoint::ATTACK_PLAN) < 0.3) return "air_raid";
  if ((in.heavy >= 2 || in.flyers >= 3) && ground && in.aggression > 0.4 && aiDraw(random, AIDrawPoint::ATTACK_PLAN) < 0.25)
    return "raid_and_hold";
  if (kinds >= 3) return "combined_arms";
  if (ground && in.ranged >= 2 && in.total >= 6 && aiDraw(random, AIDrawPoint::ATTACK_PLAN) < 0.4) return "ground_push";
  return "full_assault";
}

// One draw is split into bands. For a hard opponent with a threat map, several vectors and at
// least ten units, 25 % go to the weak point, 15 % to the pincer, 25 % to the flank and 35 %
// straight on. Without a threat map the first 25 % become a flank as well. planApproach may still
// downgrade the result when the map does not allow it.
std::string chooseApproach(std::string_view difficulty, bool hasThreatMap, bool multiVector, int armySize,
                           sim::GameRandom& random) {
  // Returns before the draw, so an easy player uses no random number here.
  if (difficulty == "easy") return "direct";
  const double r = aiDraw(random, AIDrawPoint::ATTACK_APPROACH);
  if (difficulty == "medium") return r < 0.6 ? "direct" : "flank";
  if (hasThreatMap && r < 0.25) return "weak_point";
  if (multiVector && armySize >= 10) {
    if (r < 0.25) return "flank";
    if (r < 0.4) return "pincer";
    if (r < 0.65) return "flank";
    return "direct";
  }
  return r < 0.55 ? "flank" : "direct";
}

bool isAttackStrategy(std::string_view name) {
  return std::find(ATTACK_STRATEGIES.begin(), ATTACK_STRATEGIES.end(), name) != ATTACK_STRATEGIES.end();
}

// The order of a list matters to assignDirectTargets, which falls back on the first entry that
// suits the buildings in sight; chooseAttackTargetStrategy only asks whether a strategy is in it.
// An unknown or empty personality gets an empty list. The references returned stay valid, as the
// table is static.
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

// How much a strategy wants a building, from 0 (leave alone) upwards. Walls and path tiles are
// settled first, as they alone may yield 0; anything else gets at least 1, so an unlisted building
// can still be attacked when nothing better stands there.
int buildingPriority(std::string_view strategy, std::string_view id) {
  const int s = strategyIndex(strategy);
  if (id.find("wall") != std::string_view::npos) return WALL_PRIORITY[s];
  if (id.find("path") != std::string_view::npos) return 0;
  int best = -1;
  // The highest value of the matching keys wins. A merchant dock contains both "merchant_dock" and
  // "dock": in column 4 the values are 8 and 9, so it counts 9, and in column 1 the first key is
  // blank, so the 6 of "dock" applies.
  for (const PriorityRow& row : PRIORITIES)
    if (row.values[s] >= 0 && id.find(row.key) != std::string_view::npos) best = std::max(best, row.values[s]);
  return std::max(1, best);
}

// A weighted lottery. Strategies the personality prefers start at 3 and the others at 0.5; the own
// army, the map and what the enemy has built then shift the weights. The adjustments come in a
// fixed order, because some of them overwrite what earlier ones added.
std::string chooseAttackTargetStrategy(const StrategyInputs& in, sim::GameRandom& random) {
  std::array<double, 8> w{};
  const auto& preferred = preferredStrategies(in.personality);
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = std::find(preferred.begin(), preferred.end(), ATTACK_STRATEGIES[i]) != preferred.end() ? 3 : 0.5;
  // Names for positions in ATTACK_STRATEGIES; the two orders have to agree, as the index drawn at
  // the end is turned back into a name through that list.
  enum { ECO, MIL, POP, AIR, NAV, TECH, DECAP, RAZE };
  if (in.flyers >= 3) w[AIR] += 2, w[ECO] += 1;
  if (in.naval >= 2) w[NAV] += 2;
  if (in.siege >= 2) w[DECAP] += 2, w[MIL] += 1.5;
  if (in.heavy >= 3) w[ECO] += 1.5, w[POP] += 1;
  if (in.total >= 12) w[DECAP] += 1, w[RAZE] += 1;
  const bool water = in.mapType == "islands" || in.mapType == "continents" || in.mapType == "coastal" ||
                     in.mapType == "river";
  // Water favours the naval strategy and lowers the population one by 1, though not below 0.5: a
  // preferred 3 becomes 2, an ordinary 0.5 stays.
  if (water) w[NAV] += 3, w[POP] = std::max(0.5, w[POP] - 1);
  if (in.difficulty != "easy") {
    // Without enemy air buildings the air strategy is ruled out, including the bonus that own
    // flyers gave above. The naval one is ruled out in the same way, except on water maps. An easy
    // player skips this block and may therefore pick a strategy that has nothing to aim at.
    if (in.enemyAir) w[AIR] += 2.5;
    else w[AIR] = 0;
    if (in.enemyNaval) w[NAV] += 2.5;
    else if (!water) w[NAV] = 0;
    if (in.enemyFarms >= 4) w[POP] += 2;
    if (in.enemyTech) w[TECH] += 1.5;
  }
  double total = 0;
  for (double v : w) total += v;
  if (total <= 0) return "raze_all";
  // The draw is scaled to the sum and the weights are taken off until it falls below zero. With
  // weights 3, 0.5, 3, 0, 0, 0.5, 0.5, 0.5 (sum 8) a draw of 0.5 gives 4, then 1, then 0.5, then
  // -2.5, which selects index 2. A weight of 0 cannot be selected.
  double r = aiDraw(random, AIDrawPoint::TARGET_STRATEGY) * total;
  for (std::size_t i = 0; i < w.size(); ++i) {
    r -= w[i];
    if (r < 0) return std::string(ATTACK_STRATEGIES[i]);
  }
  // Rounding may leave r at or just above zero after the last subtraction; the last strategy with
  // a weight above zero is taken then.
  for (std::size_t i = w.size(); i-- > 0;)
    if (w[i] > 0) return std::string(ATTACK_STRATEGIES[i]);
  return "raze_all";
}

// Spreads retreating units over a 5 x 5 pattern with two tiles between places, offsets from -4 to
// 4. Id 13 gives 13 % 5 = 3 and 13 / 5 = 2, hence (2, 0). The place depends on the id alone, so a
// repeated order sends a unit to the same spot; ids 25 apart share one.
GridPoint retreatOffset(EntityId id) {
  const auto n = static_cast<std::int64_t>(id);
  return {static_cast<int>(((n % 5) - 2) * 2), static_cast<int>((((n / 5) % 5) - 2) * 2)};
}

GridPoint retreatPoint(const sim::SimContext& ctx, GridPoint rally, EntityId id) {
  const GridPoint off = retreatOffset(id);
  const int w = ctx.tileMap ? ctx.tileMap->width() : 0, h = ctx.tileMap ? ctx.tileMap->height() : 0;
  GridPoint p{rally.x + off.x, rally.y + off.y};
  // std::clamp is undefined when its lower bound exceeds the upper one. A side longer than twice
  // the margin guarantees valid bounds; on a smaller map the point stays as it is.
  if (w > 2 * MAP_EDGE_MARGIN && h > 2 * MAP_EDGE_MARGIN) {
    p.x = std::clamp(p.x, MAP_EDGE_MARGIN, w - 1 - MAP_EDGE_MARGIN);
    p.y = std::clamp(p.y, MAP_EDGE_MARGIN, h - 1 - MAP_EDGE_MARGIN);
  }
  const auto walk = [&](int x, int y) { return ctx.nav ? ctx.nav->isWalkable(x, y) : true; };
  if (walk(p.x, p.y)) return p;
  // Only the border of each square ring is looked at, as the inside was covered by the smaller
  // rings. The nearest ring with a walkable tile wins, and the rally tile itself serves when three
  // rings offer nothing.
  for (int r = 1; r <= 3; ++r)
    for (int y = p.y - r; y <= p.y + r; ++y)
      for (int x = p.x - r; x <= p.x + r; ++x)
        if ((std::abs(x - p.x) == r || std::abs(y - p.y) == r) && walk(x, y)) return {x, y};
  return rally;
}

// A pond of fewer than 30 tiles gives 0 whatever the multiplier. A multiplier below 1 counts as 1,
// so it can raise the cap but not lower it: 100 tiles give 3, and with a multiplier of 2 they give
// 6.
int navalCapForWaterBody(int waterTiles, double navalCapMult) {
  const int base = waterTiles < 30 ? 0 : waterTiles < 80 ? 2 : waterTiles < 200 ? 3 : 5;
  return static_cast<int>(sim::detRound(base * std::max(1.0, navalCapMult)));
}

// The limit of 1500 tiles is tied to the search in groundCap, which stops counting there; raising
// one without the other would make large lands look limited. Below it, 300 tiles with a multiplier
// of 0.5 give 12, and the result does not drop under 4.
int groundCapForLand(int reachableTiles, double groundCapMult) {
  if (reachableTiles >= 1500) return UNLIMITED_GROUND_CAP;
  const int base = reachableTiles < 250 ? 12 : reachableTiles < 700 ? 24 : 40;
  return std::max(4, static_cast<int>(sim::detRound(base * groundCapMult)));
}

// ------------------------------------------------------------------ the manager

AIArmyManager::AIArmyManager(sim::SimContext& ctx, int playerId, const AIConfig& config)
    : ctx_(ctx), playerId_(playerId), config_(config) {
  // Without a world there is no event bus, so nothing is registered; the destructor makes the same
  // test before it asks for the bus.
  if (!ctx_.world) return;
  sim::EventBus& b = bus();
  // The handlers hold the address of this object. It must therefore stay where it is while they
  // are registered, and the handles are kept so the destructor can take them off the bus.
  const auto listen = [&](const char* name, void (AIArmyManager::*fn)(const sim::EventPayload&)) {
    handles_.emplace_back(name, b.on(name, [this, fn](const sim::EventPayload& p) { (this->*fn)(p); }));
  };
  listen("unit-trained", &AIArmyManager::onUnitTrained);
  listen("entity-attacked", &AIArmyManager::onEntityAttacked);
  listen("ai-command-error", &AIArmyManager::onCommandError);
}

AIArmyManager::~AIArmyManager() {
  if (!ctx_.world) return;
  sim::EventBus& b = bus();
  // A bus that reports itself cleared is left alone; the stored handles are not passed to it any
  // more.
  if (b.isCleared()) return;
  for (const auto& [name, h] : handles_) b.off(name, h);
}

sim::EventBus& AIArmyManager::bus() const { return ctx_.world->context().eventBus(); }
sim::GameRandom& AIArmyManager::rng() const { return ctx_.world->context().gameRandom; }
const Entity* AIArmyManager::townHall() const { return findTownHall(ctx_, playerId_); }

std::optional<GridPoint> AIArmyManager::townHallTile() const {
  const Entity* th = townHall();
  if (!th) return std::nullopt;
  return centreTileOf(*th);
}

// A "river" map does not count by its type, though chooseAttackTargetStrategy treats it as water;
// water near the base makes any map naval here.
bool AIArmyManager::isNavalMap() const {
  return mapType_ == "islands" || mapType_ == "continents" || mapType_ == "coastal" || waterNearBase_;
}

bool AIArmyManager::walkable(int x, int y) const { return ctx_.nav ? ctx_.nav->isWalkable(x, y) : true; }

GridPoint AIArmyManager::clampInside(GridPoint p) const {
  if (!ctx_.tileMap) return p;
  const int w = ctx_.tileMap->width(), h = ctx_.tileMap->height();
  if (w <= 2 * MAP_EDGE_MARGIN || h <= 2 * MAP_EDGE_MARGIN) return p;
  return {std::clamp(p.x, MAP_EDGE_MARGIN, w - 1 - MAP_EDGE_MARGIN),
          std::clamp(p.y, MAP_EDGE_MARGIN, h - 1 - MAP_EDGE_MARGIN)};
}

// False for the own player, and for everyone when the context carries no player list. Methods that
// also want to react to creeps test for CREEP_PLAYER beside this.
bool AIArmyManager::isHostileTo(int other) const {
  return ctx_.players && other != playerId_ && sim::isHostile(*ctx_.players, playerId_, other);
}

// "Visible" means without the Invisible component; no fog or sight range is consulted here.
bool AIArmyManager::isVisibleEnemy(const Entity& e) const {
  if (e.has<sim::Invisible>()) return false;
  return isAliveEntity(e) && isHostileTo(ownerOf(e));
}

// ------------------------------------------------------------------ tick, rally, new units

void AIArmyManager::setTick(AITicks tick) {
  tick_ = tick;
  // The first scheduled tick strictly after t. With a period of 100 and a phase of 20, tick 19
  // gives 20, tick 20 gives 120 and tick 130 gives 220. Being strictly later, it cannot fire twice
  // in one tick.
  const auto nextAfter = [](AITicks t) {
    const std::int64_t p = RALLY_ENFORCE_PERIOD.value, ph = RALLY_ENFORCE_PHASE.value;
    if (t.value < ph) return AITicks(ph);
    return AITicks(((t.value - ph) / p + 1) * p + ph);
  };
  if (firstTick_) {
    firstTick_ = false;
    enforceRallyPoints();
    nextRallyEnforce_ = nextAfter(tick);
  } else if (tick >= nextRallyEnforce_) {
    // Tested with "at or past", so a due tick that was skipped is made up for by the next call,
    // once, and the schedule then returns to its phase.
    enforceRallyPoints();
    nextRallyEnforce_ = nextAfter(tick);
  }
  routeNewUnits();
  forgetOldAttacks();
  unloadStrayCargo();
}

std::optional<GridPoint> AIArmyManager::rallyPoint() {
  // Computed once and then kept: a hall lost or rebuilt later does not move the point. While there
  // is no hall or no tile map, nothing is stored and the next call tries again.
  if (rallyComputed_) return rally_;
  const Entity* hall = townHall();
  if (!hall || !ctx_.tileMap) return std::nullopt;
  rallyComputed_ = true;
  // Worked in map coordinates (a tile spans [x, x + 1)), from the hall's and the mines' true
  // centres: a 4 x 4 hall's centre is a tile corner, a mine's a tile centre. Measured from the
  // tile right of and below the hall's centre, two starts that mirror each other got rally points
  // many tiles off each other's image once the keep-out push had carried the difference on.
  struct Point {
    double x, y;
  };
  const auto centre = [](const Entity& e) {
    const GridPoint t = tileOf(e);
    const auto* b = e.get<sim::Building>();
    return b ? Point{t.x + b->width / 2.0, t.y + b->height / 2.0} : Point{t.x + 0.5, t.y + 0.5};
  };
  const Point th = centre(*hall);
  const auto mineCentre = [](const sim::GoldMineCenter& m) { return Point{m.x + 0.5, m.y + 0.5}; };
  // Adds up the directions to nearby gold mines, each weighted by one over its distance. A mine 10
  // tiles east and one 20 tiles south give (0.1, 0.05), so the closer one counts double. The rally
  // point goes the opposite way, which keeps waiting soldiers off the workers' routes.
  double dx = 0, dy = 0;
  bool near = false;
  for (const sim::GoldMineCenter& m : ctx_.tileMap->goldMineCenters) {
    const Point c = mineCentre(m);
    const double d = std::sqrt((c.x - th.x) * (c.x - th.x) + (c.y - th.y) * (c.y - th.y));
    // Mines farther than 30 tiles don't belong to this base. A distance of zero has no direction
    // and would divide by zero.
    if (d > 30 || d <= 0) continue;
    near = true;
    dx += (c.x - th.x) / (d * d);
    dy += (c.y - th.y) / (d * d);
  }
  const double len = std::sqrt(dx * dx + dy * dy);
  // No mine nearby, or mines whose pulls cancel out exactly: there is no direction to flee from,
  // so the point lies diagonally below and to the right of the hall.
  if (!near || len <= 0) {
    const GridPoint t = centreTileOf(*hall);
    rally_ = clampInside({t.x + RALLY_DISTANCE, t.y + RALLY_DISTANCE});
    return rally_;
  }
  const auto tile = [this](Point q) {
    return clampInside({static_cast<int>(std::floor(q.x)), static_cast<int>(std::floor(q.y))});
  };
  const auto inside = [&](GridPoint t) { return Point{t.x + 0.5, t.y + 0.5}; };
  Point p = inside(tile({th.x - dx / len * RALLY_DISTANCE, th.y - dy / len * RALLY_DISTANCE}));
  // Out of the keep-out circles around gold mines and own quarries and groves.
  struct Circle {
    Point c;
    int r;
  };
  std::vector<Circle> circles;
  // Mines are taken from the whole map, since another base's mine may also be in the way, while
  // quarries and groves count only if they are the player's own.
  for (const sim::GoldMineCenter& m : ctx_.tileMap->goldMineCenters) circles.push_back({mineCentre(m), 8});
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_) continue;
    if (e->has<sim::Quarry>() || e->has<sim::LumberGrove>()) circles.push_back({centre(*e), 6});
  }
  // Leaving one circle can lead into another, so the circles are gone through again, at most three
  // times; a pass that moves nothing ends the search early.
  for (int pass = 0; pass < 3; ++pass) {
    bool moved = false;
    for (const Circle& c : circles) {
      const double d = std::sqrt((p.x - c.c.x) * (p.x - c.c.x) + (p.y - c.c.y) * (p.y - c.c.y));
      if (d >= c.r) continue;
      // The point is pushed along the line from the circle's centre to two tiles beyond the edge:
      // four tiles east of a mine with radius 8 becomes ten tiles east. Exactly on the centre
      // there is no line, so it goes east. Near the map's border the clamp may shorten the push.
      const double ux = d > 0 ? (p.x - c.c.x) / d : 1, uy = d > 0 ? (p.y - c.c.y) / d : 0;
      p = inside(tile({c.c.x + ux * (c.r + 2), c.c.y + uy * (c.r + 2)}));
      moved = true;
    }
    if (!moved) break;
  }
  rally_ = tile(p);
  return rally_;
}

// Brings the production buildings' rally points in line with rallyPoint(). It is repeated on a
// schedule because buildings finished later start with a point of their own.
void AIArmyManager::enforceRallyPoints() {
  const auto rally = rallyPoint();
  if (!rally) return;
  bool any = false;
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || !isAliveEntity(*e)) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*e));
    if (!def || def->produces.empty() || !rules::buildingCanRally(def->id)) continue;
    const auto* b = e->get<sim::Building>();
    // Buildings that already have the right point get no command, which keeps the repeated runs
    // silent.
    if (b->rallyX == rally->x && b->rallyY == rally->y) continue;
    sim::Command c;
    c.type = sim::CommandType::SET_RALLY;
    c.playerId = playerId_;
    c.buildingEntityId = e->id();
    c.x = rally->x;
    c.y = rally->y;
    bus().emit("ai-command-issue", {{"command", sim::encodeCommand(c)}, {"playerId", playerId_}});
    any = true;
  }
  (void)any;
  // Keeps the ticks of the last 16 runs, the oldest dropped first.
  rallyEnforced_.push_back(tick_);
  if (rallyEnforced_.size() > 16) rallyEnforced_.erase(rallyEnforced_.begin());
}

// Only notes the id; the order is given by routeNewUnits in the next setTick. The types in the
// payload are checked before reading, because json's get would throw on a field of the wrong kind.
void AIArmyManager::onUnitTrained(const sim::EventPayload& p) {
  if (!p.is_object() || !p.contains("playerId") || !p["playerId"].is_number_integer()) return;
  if (p["playerId"].get<int>() != playerId_ || !p.contains("entityId") || !p["entityId"].is_number_integer()) return;
  pendingNew_.push_back(p["entityId"].get<EntityId>());
}

void AIArmyManager::routeNewUnits() {
  if (pendingNew_.empty()) return;
  std::vector<EntityId> ids;
  // The list is emptied before any order goes out, so a unit reported while these are being routed
  // lands in the fresh list and is not lost or handled twice.
  ids.swap(pendingNew_);
  // Ascending ids fix the order in which units draw random rally offsets, and std::unique needs
  // equal ids next to each other.
  std::stable_sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (EntityId id : ids) {
    Entity* e = ctx_.world->getEntity(id);
    // A unit may have died or changed hands between the event and this tick. Workers and traders
    // belong to the economy and are not sent to the army.
    if (!e || ownerOf(*e) != playerId_ || !isAliveEntity(*e) || isWorker(*e) || isTrader(*e)) continue;
    if (!e->has<sim::Combat>() || tileOf(*e).x < 0) continue;
    routeNewUnit(*e);
  }
}

// Sends a fresh unit to one of three places: into a running attack, to the army groups if there
// are any, or to a free spot near the rally point. An attack without a known destination falls
// through to the other two.
void AIArmyManager::routeNewUnit(Entity& unit) {
  const bool flyer = unit.has<sim::Flying>();
  if (attackRunning()) {
    const auto target = flyer ? enemyTownHallTile() : (knownEnemyBase_ ? knownEnemyBase_ : focus_);
    const auto to = target ? target : focus_;
    if (to) {
      // Ships are sent with the attack's naval units (sendNavalUnits), by sea.
      if (!unit.has<sim::Naval>()) attackMove(unit, *to);
      // Joins the list of attackers, but attackArmySize_ stays as it was at the launch, so
      // reinforcements make it harder to fall under the retreat limit.
      attackers_.push_back(unit.id());
      return;
    }
  }
  if (groups_) {
    groups_->addNewUnit(unit.id());
    return;
  }
  const auto rally = rallyPoint();
  if (!rally) return;
  // Up to eight random spots within 8 tiles of the rally point, x drawn before y. A spot must be
  // walkable and not touch an own building; if none fits, the unit gets no order and stays where
  // it came out.
  for (int i = 0; i < 8; ++i) {
    const int dx = drawOffset(rng(), AIDrawPoint::RALLY_OFFSET, 8), dy = drawOffset(rng(), AIDrawPoint::RALLY_OFFSET, 8);
    const GridPoint p = clampInside({rally->x + dx, rally->y + dy});
    if (!walkable(p.x, p.y)) continue;
    bool nearBuilding = false;
    std::vector<std::uint32_t> ids;
    if (ctx_.spatial) ctx_.spatial->queryRadiusInto(ids, p.x, p.y, 4);
    for (std::uint32_t id : ids) {
      const Entity* b = ctx_.world->getEntity(id);
      if (!b || !b->has<sim::Building>() || ownerOf(*b) != playerId_) continue;
      const GridPoint t = tileOf(*b);
      const auto* bb = b->get<sim::Building>();
      // The footprint widened by one tile on each side, so units do not block doors and paths. A 4
      // x 4 building at (10, 10) rules out x and y from 9 to 14.
      if (p.x >= t.x - 1 && p.x <= t.x + bb->width && p.y >= t.y - 1 && p.y <= t.y + bb->height) nearBuilding = true;
    }
    if (nearBuilding) continue;
    moveTo(unit, p);
    return;
  }
}

// ------------------------------------------------------------------ orders

void AIArmyManager::attackMove(const Entity& unit, GridPoint p) {
  // Like moveTo and attackEntity, this asks for an order over the bus and returns no result. A
  // move that finds no way is reported by "ai-command-error" with the reason "no-path", which
  // onCommandError counts.
  bus().emit("ai-command-attack-move",
             {{"entityId", unit.id()}, {"targetX", p.x}, {"targetY", p.y}, {"playerId", playerId_}});
}

void AIArmyManager::moveTo(const Entity& unit, GridPoint p) {
  bus().emit("ai-command-move", {{"entityId", unit.id()}, {"targetX", p.x}, {"targetY", p.y}, {"playerId", playerId_}});
}

void AIArmyManager::attackEntity(const Entity& unit, EntityId target) {
  bus().emit("ai-command-attack-entity", {{"entityId", unit.id()}, {"targetEntityId", target}, {"playerId", playerId_}});
}

// ------------------------------------------------------------------ training

std::int64_t AIArmyManager::timesTrained(std::string_view unitId) const {
  for (const auto& [id, n] : trainCounts_)
    if (id == unitId) return n;
  return 0;
}

// Counts accepted training orders, not finished units. The count is what makes trainUnits lose
// interest in a type it has often ordered.
void AIArmyManager::countTrained(std::string_view unitId) {
  for (auto& [id, n] : trainCounts_)
    if (id == unitId) {
      ++n;
      return;
    }
  trainCounts_.emplace_back(std::string(unitId), 1);
}

namespace {

// Whether the player has a complete building of `id` or of a building that upgrades from it.
bool hasCompleteOrUpgraded(const sim::SimContext& ctx, int playerId, std::string_view id) {
  for (const Entity* e : ctx.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId || !isCompleteBuilding(*e) || !isAliveEntity(*e)) continue;
    std::string t(buildingTypeOf(*e));
    // Walks from the building down its chain of predecessors, so an upgraded hall still satisfies
    // a requirement for the basic one. The limit of eight steps ends the walk even if definitions
    // should refer to each other in a circle.
    for (int guard = 0; guard < 8 && !t.empty(); ++guard) {
      if (t == id) return true;
      const rules::BuildingDef* d = rules::getBuildingDef(t);
      t = d && d->upgradesFrom ? *d->upgradesFrom : std::string();
    }
  }
  return false;
}

}  // namespace

// Lists what could be trained now as pairs of unit and building, by the tiers the configuration
// allows. Money and queue room are left to trainFrom. The order matters: trainUnits keeps it
// between equal weights and starts its rotation from it.
std::vector<AIArmyManager::Candidate> AIArmyManager::trainingCandidates() const {
  std::vector<Candidate> out;
  const sim::Player* me = ctx_.player(playerId_);
  if (!me) return out;
  const std::string& race = me->race;
  // Adds the race's unit for a slot, provided the building makes it; otherwise the first product
  // of that building with the wanted role. A unit is dropped if it is for the campaign only, if a
  // required building is missing, or if the same pair is already listed.
  const auto add = [&](std::string building, std::string_view slot, std::string role) {
    if (building.empty()) return;
    const rules::BuildingDef* bd = rules::getBuildingDef(building);
    if (!bd) return;
    std::string unit(rules::getRaceUnit(race, slot));
    if (unit.empty() || std::find(bd->produces.begin(), bd->produces.end(), unit) == bd->produces.end()) {
      // The unit the building actually produces in that role.
      unit.clear();
      for (const std::string& u : bd->produces) {
        const rules::UnitDef* ud = rules::getUnitDef(u);
        if (ud && ud->role == role) {
          unit = u;
          break;
        }
      }
    }
    if (unit.empty()) return;
    const rules::UnitDef* ud = rules::getUnitDef(unit);
    if (!ud || ud->campaignOnly) return;
    for (const std::string& req : ud->requiredBuildings)
      if (!hasCompleteOrUpgraded(ctx_, playerId_, req)) return;
    for (const Candidate& c : out)
      if (c.unitId == unit && c.building == building) return;
    // The role comes from the unit's definition, which may differ from the slot it was looked up
    // by; weights and caps go by the definition.
    out.push_back({unit, ud->role, building});
  };
  const std::string barracks = race + "_barracks", range = race + "_archery_range", workshop = race + "_workshop",
                    stable = race + "_stable", dock = race + "_dock";
  add(barracks, "melee", "melee");
  add(range, "ranged", "ranged");
  if (config_.trainsTier2) {
    add(workshop, "siege", "siege");
    if (rules::getUnitDef(race + "_ironjumper")) {
      const rules::BuildingDef* w = rules::getBuildingDef(workshop);
      const std::string ij = race + "_ironjumper";
      if (w && std::find(w->produces.begin(), w->produces.end(), ij) != w->produces.end()) {
        const rules::UnitDef* ud = rules::getUnitDef(ij);
        bool ok = ud && !ud->campaignOnly;
        if (ok)
          for (const std::string& req : ud->requiredBuildings) ok = ok && hasCompleteOrUpgraded(ctx_, playerId_, req);
        if (ok) out.push_back({ij, ud->role, workshop});
      }
    }
    add(stable, "heavy", "heavy");
    add(workshop, "tank", "tank");
    add(workshop, "ram", "ram");
  }
  if (config_.trainsTier3) {
    const std::string magic(rules::getRaceBuilding(race, "magicBuilding"));
    const std::string sky(rules::getRaceBuilding(race, "skyForge"));
    add(magic, "caster", "caster");
    add(magic, "healer", "healer");
    add(sky, "flyer", "flyer");
    add(sky, "airFighter", "air_fighter");
    add(sky, "heavyFlyer", "heavy_flyer");
    add(barracks, "elite", "elite");
  }
  const bool navalWanted = isNavalMap() || hasSignificantPathFailures();
  // Warships stop being offered once the living ones reach the cap; transports are classified
  // apart and do not use it up. navalCombatCap stores its result on the first successful call and
  // so is not const, which is why the cast is needed.
  if (navalWanted && classifyArmy(ctx_, playerId_).count(ArmyRole::NAVAL) < const_cast<AIArmyManager*>(this)->navalCombatCap()) {
    add(dock, "navalRanged", "naval_ranged");
    if (config_.trainsTier2) {
      add(dock, "navalHeavy", "naval_heavy");
      add(dock, "navalStealth", "naval_stealth");
    }
  }
  return out;
}

// Asks each suitable building for at most one unit per call and reports whether one was accepted.
// The price is the same in all of them, so the first lack of money ends the loop instead of moving
// on to the next building.
bool AIArmyManager::trainFrom(const Candidate& c, bool ignoreReserves) {
  sim::Player* me = ctx_.player(playerId_);
  const rules::UnitDef* ud = rules::getUnitDef(c.unitId);
  if (!me || !ud) return false;
  bool any = false;
  // The shortest queues first (ascending id on ties): queued units hold population, so the
  // buildings asked first are the ones that train while the others wait for room.
  std::vector<const Entity*> buildings;
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>())
    if (ownerOf(*e) == playerId_ && buildingTypeOf(*e) == c.building && isCompleteBuilding(*e) && isAliveEntity(*e))
      buildings.push_back(e);
  std::stable_sort(buildings.begin(), buildings.end(), [](const Entity* a, const Entity* b) {
    return a->get<sim::ProductionQueue>()->queue.size() < b->get<sim::ProductionQueue>()->queue.size();
  });
  for (const Entity* e : buildings) {
    const auto* q = e->get<sim::ProductionQueue>();
    // Keeps queues short: the rule file's depth applies even where the building would take more,
    // so money is not tied up in units that wait.
    if (static_cast<int>(q->queue.size()) >= std::min(q->maxQueueSize, aiArmyRules().trainingQueueDepth)) continue;
    const double reserve = ignoreReserves ? 0 : techGoldReserve_ + getNavalTransportGoldReserve();
    // The gold left after the purchase has to cover the reserve for technology and a first
    // transport. With 500 gold, a price of 120 and a reserve of 400, 380 would remain and nothing
    // is ordered.
    if (me->resources.gold - ud->cost.gold < reserve) return any;
    const sim::ResourceCost cost{static_cast<double>(ud->cost.gold), static_cast<double>(ud->cost.lumber),
                                 static_cast<double>(ud->cost.stone), static_cast<double>(ud->cost.oil)};
    if (!me->canAfford(cost)) return any;
    const std::size_t before = q->queue.size();
    bus().emit("request-train", {{"unitTypeId", c.unitId}, {"buildingEntityId", e->id()}, {"playerId", playerId_}});
    // The request returns nothing, so a longer queue is the sign that it was accepted. This relies
    // on the request being handled before emit returns.
    if (q->queue.size() > before) {
      countTrained(c.unitId);
      any = true;
    }
  }
  return any;
}

// Spends in order of importance: heroes, then transports where ships are needed, then the other
// candidates by weight or in turn. Nothing is bought while spending is frozen.
void AIArmyManager::trainUnits() {
  if (spendingFrozen_ || !ctx_.world) return;
  if (config_.trainsHeroes) trainHeroes();
  std::vector<Candidate> cands = trainingCandidates();
  const ArmyComposition army = classifyArmy(ctx_, playerId_);
  const bool naval = isNavalMap() || hasSignificantPathFailures();
  if (naval) {
    // Transports: up to min(6, max(2 on naval maps else 1, ceil(ground units / 6))); the first
    // one is queued at once, whatever the reserves.
    const sim::Player* me = ctx_.player(playerId_);
    const std::string transport = me ? std::string(rules::getRaceUnit(me->race, "navalTransport")) : "";
    int ground = 0;
    for (int r = 0; r < ARMY_ROLE_COUNT; ++r)
      if (isGroundCombatRole(static_cast<ArmyRole>(r)) || static_cast<ArmyRole>(r) == ArmyRole::CASTER)
        ground += army.count(static_cast<ArmyRole>(r));
    const bool navalMap = isNavalMap();
    // Adding 5 before dividing rounds up: 13 ground units ask for 3 transports. Queued ones are
    // counted below, so the same need is not ordered again while a ship is being built.
    const int wanted = std::min(6, std::max(navalMap ? 2 : 1, (ground + 5) / 6));
    int have = army.count(ArmyRole::TRANSPORT);
    for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>())
      if (ownerOf(*e) == playerId_)
        for (const sim::QueuedProduction& q : e->get<sim::ProductionQueue>()->queue) have += q.unitType == transport;
    if (!transport.empty() && have < wanted && me)
      if (const rules::UnitDef* td = rules::getUnitDef(transport)) {
        const std::string dock = me->race + "_dock";
        const rules::BuildingDef* dd = rules::getBuildingDef(dock);
        if (dd && std::find(dd->produces.begin(), dd->produces.end(), transport) != dd->produces.end())
          trainFrom({transport, td->role, dock}, have == 0);
      }
  }
  // At the ground cap only other roles remain (if there are any).
  if (naval && groundCap() != UNLIMITED_GROUND_CAP) {
    int ground = 0;
    // Casters are not counted against the cap. If the cap is reached and no flying or naval
    // candidate exists, the list stays as it is and ground units go on being trained.
    for (ArmyRole r : {ArmyRole::MELEE, ArmyRole::RANGED, ArmyRole::HEAVY, ArmyRole::SIEGE}) ground += army.count(r);
    if (ground >= groundCap()) {
      std::vector<Candidate> rest;
      for (const Candidate& c : cands) {
        const rules::UnitDef* d = rules::getUnitDef(c.unitId);
        if (d && (d->isFlying || d->isNaval)) rest.push_back(c);
      }
      if (!rest.empty()) cands.swap(rest);
    }
  }
  if (cands.empty()) return;
  const std::string focus = personality_ ? personality_->compositionFocus : "mixed";
  const auto isNavalRole = [](std::string_view r) { return r.rfind("naval", 0) == 0; };

  std::vector<std::pair<double, std::size_t>> order;  // (weight, candidate index)
  // Countering needs known enemy roles. An empty mode leaves the decision to the older switch
  // usesCounterComp; any mode other than "role" and "matrix" turns it off.
  const bool counter = threatMap_ && !threatMap_->enemyRoleCounts().empty() &&
                       (config_.counterCompMode == "role" || config_.counterCompMode == "matrix" ||
                        (config_.counterCompMode.empty() && config_.usesCounterComp));
  if (counter || personality_) {
    // Population shares by definition role.
    std::vector<std::pair<std::string, int>> pop;
    int totalPop = 0;
    for (const Entity* e : militaryUnits(ctx_, playerId_)) {
      const rules::UnitDef* d = unitDefOf(*e);
      const int pc = d ? d->populationCost : 1;
      const std::string role = unitRoleOf(*e);
      totalPop += pc;
      auto it = std::find_if(pop.begin(), pop.end(), [&](const auto& p) { return p.first == role; });
      if (it == pop.end()) pop.emplace_back(role, pc);
      else it->second += pc;
    }
    for (std::size_t i = 0; i < cands.size(); ++i) {
      const Candidate& c = cands[i];
      // The cap compares shares of population, not head counts. It starts at a population of 4,
      // because the first unit of an army makes up 100 % and would block its own role. Two melee
      // units among four of equal cost are 50 %, above the 45 % of "melee", so that role is
      // skipped.
      if (totalPop >= 4 && !isNavalRole(c.role)) {
        int mine = 0;
        for (const auto& [r, n] : pop)
          if (r == c.role) mine = n;
        if (static_cast<double>(mine) / totalPop >= roleCap(c.role, focus, naval)) continue;
      }
      double w = compositionWeight(c.role, focus, naval);
      if (counter) {
        const double s = config_.counterCompStrength;
        const double cw = threatMap_->counterWeight(c.unitId, s, config_.counterCompMode == "matrix");
        if (personality_) {
          // The personality gets at most a modest say beside the counter weight: with an
          // adaptability of 1 it is 30 % composition and 70 % counter, with 0 the counter weight
          // alone.
          const double h = 0.3 * personality_->traits.adaptability;
          w = (1 - h) * cw + h * w;
        } else {
          w = cw;
        }
      }
      if (naval && isNavalRole(c.role)) w *= 3 * config_.navalCapMult;
      if (naval && (c.role == "flyer" || c.role == "heavy_flyer")) w *= 4 * config_.airWeightMult;
      // Makes units already ordered often less attractive and so mixes the army: after two orders
      // the weight is halved, after four it is a third.
      w /= 1 + 0.5 * static_cast<double>(timesTrained(c.unitId));
      order.emplace_back(w, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  } else {
    // Without weights the candidates take turns in going first. With three of them and a rotation
    // of 1 the order is 1, 2, 0.
    const std::size_t n = cands.size();
    for (std::size_t k = 0; k < n; ++k) order.emplace_back(0, (static_cast<std::size_t>(rotation_) + k) % n);
    ++rotation_;
  }
  (void)army;
  // The whole list is tried, so a high weight means first claim on the money, not the only
  // purchase. A unit that is too dear does not stop cheaper ones behind it.
  for (const auto& [w, i] : order) trainFrom(cands[i], false);
}

// Spends the living heroes' points, then requests at most one new hero per call, from a hero
// building with an empty queue.
void AIArmyManager::trainHeroes() {
  const sim::Player* me = ctx_.player(playerId_);
  if (!me) return;
  // Living heroes spend their ability and stat points first (a point refused at its level-up is
  // tried again here).
  std::vector<EntityId> heroes;
  for (const Entity* e : ctx_.world->cached<sim::Hero>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e)) heroes.push_back(e->id());
  for (EntityId id : heroes) {
    pickHeroAbilities(id);
    pickHeroStatPoints(id);
  }
  const std::string heroBuilding(rules::getRaceBuilding(me->race, "heroBuilding"));
  if (heroBuilding.empty()) return;
  const rules::BuildingDef* bd = rules::getBuildingDef(heroBuilding);
  if (!bd) return;
  // Also the value when the hall is gone or its definition names no tier.
  int tier = 1;
  if (const Entity* th = townHall())
    if (const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(*th))) tier = d->tier.value_or(1);
  // Living and queued heroes.
  std::vector<std::string> have;
  for (const Entity* e : ctx_.world->cached<sim::Hero>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e))
      if (const auto* t = e->get<sim::UnitType>()) have.push_back(t->unitTypeId);
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_) continue;
    for (const sim::QueuedProduction& q : e->get<sim::ProductionQueue>()->queue)
      if (q.unitType.rfind("hero_", 0) == 0) have.push_back(q.unitType);
  }
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_ || buildingTypeOf(*e) != heroBuilding || !isCompleteBuilding(*e)) continue;
    if (!e->get<sim::ProductionQueue>()->queue.empty()) continue;
    // Below tier 3 the player may have as many heroes as the tier, living and queued together.
    // From tier 3 on there is no such limit, but the test below still allows each hero only once.
    if (tier < 3 && static_cast<int>(have.size()) >= tier) return;
    for (const std::string& u : bd->produces) {
      if (std::find(have.begin(), have.end(), u) != have.end()) continue;
      // A hero's price and population are its hero definition's (hero unit types are no unit
      // definitions).
      const rules::HeroDef* hd = rules::getHeroFullDef(rules::heroIdOfUnitType(u));
      if (!hd) continue;
      const sim::ResourceCost cost{static_cast<double>(hd->cost.gold), static_cast<double>(hd->cost.lumber),
                                   static_cast<double>(hd->cost.stone), static_cast<double>(hd->cost.oil)};
      if (me->resources.gold - hd->cost.gold < techGoldReserve_ || !me->canAfford(cost)) continue;
      if (me->population + hd->populationCost > me->maxPopulation) continue;
      bus().emit("request-train", {{"unitTypeId", u}, {"buildingEntityId", e->id()}, {"playerId", playerId_}});
      return;
    }
  }
}

// Adds a barracks or an archery range when the army is below attack strength and the existing ones
// are full. It returns as soon as one finished building still has room in its queue, since another
// would not speed anything up.
void AIArmyManager::buildAdditionalProductionIfNeeded() {
  if (spendingFrozen_ || tick_ - lastExtraProductionTick_ < EXTRA_PRODUCTION_INTERVAL) return;
  if (getArmySize() >= config_.attackThreshold) return;
  sim::Player* me = ctx_.player(playerId_);
  const auto th = townHallTile();
  if (!me || !th) return;
  // Set before the remaining tests, so the interval also runs after a call that built nothing and
  // the search below is not repeated tick after tick.
  lastExtraProductionTick_ = tick_;
  const std::string barracks = me->race + "_barracks", range = me->race + "_archery_range";
  int nBarracks = 0, nRange = 0;
  bool underConstruction[2] = {false, false};
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    const std::string_view t = buildingTypeOf(*e);
    const int k = t == barracks ? 0 : t == range ? 1 : -1;
    if (k < 0) continue;
    (k == 0 ? nBarracks : nRange)++;
    if (!isCompleteBuilding(*e)) underConstruction[k] = true;
    else {
      const auto* q = e->get<sim::ProductionQueue>();
      if (q && static_cast<int>(q->queue.size()) < std::min(q->maxQueueSize, aiArmyRules().trainingQueueDepth))
        return;  // room left: no need
    }
  }
  const double aggression = personality_ ? personality_->traits.aggression : 0.5;
  // Between two and three buildings of a kind: ceil(2 x 1.25) = 3 at an aggression of 0.5, and 2
  // at 0. Ranges are considered only when the barracks have reached the limit, and a site still
  // being built blocks a second of its kind.
  const int limit = static_cast<int>(std::ceil(2 * (1 + 0.5 * aggression)));
  std::string type;
  if (nBarracks < limit) {
    if (underConstruction[0]) return;
    type = barracks;
  } else if (nRange < limit) {
    if (underConstruction[1]) return;
    type = range;
  } else {
    return;
  }
  const rules::BuildingDef* def = rules::getBuildingDef(type);
  if (!def) return;
  const sim::ResourceCost cost{static_cast<double>(def->cost.gold), static_cast<double>(def->cost.lumber),
                               static_cast<double>(def->cost.stone), static_cast<double>(def->cost.oil)};
  if (!me->canAfford(me->getBuildingCost(cost))) return;
  if (!me->canAfford(cost)) return;
  // Spiral search around the town hall for a placeable site with two walkable tiles along its
  // lower side.
  for (int r = 4; r <= 14; ++r)
    for (int y = th->y - r; y <= th->y + r; ++y)
      for (int x = th->x - r; x <= th->x + r; ++x) {
        // Skips the inside of the square, which smaller rings have covered, so sites are tried
        // from the hall outwards and none twice.
        if (std::abs(x - th->x) != r && std::abs(y - th->y) != r) continue;
        if (!sim::canPlaceBuildingByType(ctx_, x, y, def->width, def->height, type, playerId_)) continue;
        bool side = true;
        for (int i = 0; i < def->width && side; ++i)
          side = walkable(x + i, y + def->height) && walkable(x + i, y + def->height + 1);
        if (!side) continue;
        me->spend(cost);
        bus().emit("ai-command-build", {{"buildingTypeId", type}, {"gridX", x}, {"gridY", y}, {"playerId", playerId_}});
        return;
      }
}

// ------------------------------------------------------------------ attack

int AIArmyManager::getArmySize() const { return static_cast<int>(militaryUnits(ctx_, playerId_).size()); }

// Returns to the state between attacks. Without it flank lists, weak points and target assignments
// of the old attack would steer units of the next one.
void AIArmyManager::resetAttack() {
  attackArmySize_ = 0;
  attackers_.clear();
  directTargets_.clear();
  flank_.reset();
  via_.clear();
  weakTargets_.clear();
  secondHalf_.clear();
  weakPointSpent_ = false;
  flankPassed_.clear();
  flankOrdered_.clear();
  focus_.reset();
  bridgeCrossing_.reset();
  subTargets_.clear();
  plan_.clear();
  approach_ = "direct";
  // Far enough in the past for the first interval test of the next attack to pass at once.
  lastTacticalTick_ = AITicks(-1000000);
  lastDirectTick_ = AITicks(-1000000);
  // A strategy set through setAttackTargetStrategy outlives the attack; one that was drawn is
  // cleared and drawn anew.
  if (!strategyForced_) strategy_.clear();
}

// Unknown names are ignored without a message. After a valid one launchAttack no longer draws a
// strategy.
void AIArmyManager::setAttackTargetStrategy(std::string_view name) {
  if (!isAttackStrategy(name)) return;
  strategy_ = std::string(name);
  strategyForced_ = true;
}

std::optional<GridPoint> AIArmyManager::getAttackFocus() const { return attackRunning() ? focus_ : std::nullopt; }

// This amount is added to the reserve in trainFrom, so ordinary units cannot use up the gold for
// the first ship. It drops to zero as soon as a living naval transport exists.
int AIArmyManager::getNavalTransportGoldReserve() const {
  // While a naval map wants transports and has none, keep the price of one.
  if (!waterNearBase_ && mapType_ != "islands" && mapType_ != "continents" && mapType_ != "coastal") return 0;
  const sim::Player* me = ctx_.player(playerId_);
  if (!me) return 0;
  for (const Entity* e : ctx_.world->cached<sim::Transport>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && e->has<sim::Naval>()) return 0;
  const rules::UnitDef* t = rules::getUnitDef(rules::getRaceUnit(me->race, "navalTransport"));
  return t ? t->cost.gold : 0;
}

// Searches outwards from the hall for water and derives the cap from the size of the body found.
// The first water tile decides, even if it belongs to a pond that gives 0. The result is kept for
// the match; only a call without a hall or map leaves it open.
int AIArmyManager::navalCombatCap() {
  if (navalCap_) return *navalCap_;
  const auto th = townHallTile();
  if (!th || !ctx_.tileMap) return 0;
  int cap = 0;
  for (int r = 0; r <= 30 && cap == 0; ++r) {
    bool found = false;
    for (int y = th->y - r; y <= th->y + r && !found; ++y)
      for (int x = th->x - r; x <= th->x + r && !found; ++x) {
        if (std::abs(x - th->x) != r && std::abs(y - th->y) != r) continue;
        if (!ctx_.tileMap->isWaterTile(x, y)) continue;
        found = true;
        cap = navalCapForWaterBody(ctx_.tileMap->getWaterBodySize(x, y, 500), config_.navalCapMult);
      }
    if (found) break;
  }
  navalCap_ = cap;
  return cap;
}

// Limits the ground army by the land reachable on foot from the hall, so a small island does not
// fill with units that have nowhere to go. It is computed once and not adjusted when the land
// changes later.
int AIArmyManager::groundCap() {
  if (groundCap_) return *groundCap_;
  const auto th = townHallTile();
  if (!th || !ctx_.nav) return UNLIMITED_GROUND_CAP;
  // Breadth-first over walkable tiles from the tiles around the town hall, counted up to 1500.
  const int w = ctx_.nav->width(), h = ctx_.nav->height();
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * h, 0);
  std::vector<GridPoint> queue;
  const Entity* hall = townHall();
  const GridPoint t0 = tileOf(*hall);
  const auto* b = hall->get<sim::Building>();
  // The search starts from the tiles around the building as well as its own area, since the hall
  // itself may not be walkable.
  for (int y = t0.y - 1; y <= t0.y + b->height; ++y)
    for (int x = t0.x - 1; x <= t0.x + b->width; ++x)
      if (walkable(x, y) && !seen[static_cast<std::size_t>(y) * w + x]) {
        seen[static_cast<std::size_t>(y) * w + x] = 1;
        queue.push_back({x, y});
      }
  // Stops at 1500 tiles because groundCapForLand makes no difference beyond that. The last tile
  // may add several neighbours at once, hence the min below.
  for (std::size_t i = 0; i < queue.size() && queue.size() < 1500; ++i) {
    const GridPoint p = queue[i];
    const GridPoint next[4] = {{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
    for (const GridPoint& q : next)
      if (q.x >= 0 && q.y >= 0 && q.x < w && q.y < h && !seen[static_cast<std::size_t>(q.y) * w + q.x] && walkable(q.x, q.y)) {
        seen[static_cast<std::size_t>(q.y) * w + q.x] = 1;
        queue.push_back(q);
      }
  }
  groundCap_ = groundCapForLand(static_cast<int>(std::min<std::size_t>(queue.size(), 1500)), config_.groundCapMult);
  return *groundCap_;
}

// Takes several recent failures as a sign that the way by land is closed; training then treats the
// map as naval even if its type is not.
bool AIArmyManager::hasSignificantPathFailures() const {
  return pathFailures_ >= 3 && tick_ - lastPathFailureTick_ <= AITicks(1200);
}

std::optional<GridPoint> AIArmyManager::enemyTownHallTile() const {
  if (enemy_ < 0) return std::nullopt;
  const Entity* th = findTownHall(ctx_, enemy_);
  if (!th) return std::nullopt;
  return centreTileOf(*th);
}

// In order of preference: a weak point of the enemy's defence, the known base, the enemy's hall,
// and last the nearest enemy of any kind. attack() asks again on each call, so the aim moves on
// when the current one disappears.
std::optional<GridPoint> AIArmyManager::chooseTarget() const {
  if (config_.usesThreatMap && threatMap_ && !weakPointSpent_)
    if (const auto wp = threatMap_->weakPoint()) return wp;
  if (knownEnemyBase_) return knownEnemyBase_;
  if (const auto th = enemyTownHallTile()) return th;
  // The nearest enemy entity, on growing rings of the spatial grid around the own base.
  const auto home = townHallTile();
  if (!home || !ctx_.spatial || !ctx_.tileMap) return std::nullopt;
  const int maxR = std::max(ctx_.tileMap->width(), ctx_.tileMap->height()) * 2;
  std::vector<std::uint32_t> ids;
  // The radius doubles from 16, so a close enemy is found with a small query. Within the first
  // radius that contains one, the nearest wins. Twice the map's longer side covers the whole map
  // from any base.
  for (int r = 16; r <= maxR; r *= 2) {
    ctx_.spatial->queryRadiusInto(ids, home->x, home->y, r);
    const Entity* best = nullptr;
    int bestD = 0;
    for (std::uint32_t id : ids) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || ownerOf(*e) == CREEP_PLAYER || !isVisibleEnemy(*e)) continue;
      const int d = gridDistSq(*home, tileOf(*e));
      if (!best || d < bestD) best = e, bestD = d;
    }
    if (best) return centreTileOf(*best);
  }
  return std::nullopt;
}

// The enemy's buildings are read by parts of their names, and unfinished ones count, so a strategy
// can react before an air or naval building is complete. Without a chosen enemy these fields keep
// their defaults. Unlike planInputsOf, the total includes transports.
StrategyInputs AIArmyManager::strategyInputs(const ArmyComposition& army) const {
  StrategyInputs in;
  in.personality = personality_ ? personality_->name : "";
  in.difficulty = config_.difficulty;
  in.mapType = mapType_;
  in.flyers = army.count(ArmyRole::FLYER);
  in.naval = army.count(ArmyRole::NAVAL);
  in.siege = army.count(ArmyRole::SIEGE);
  in.heavy = army.count(ArmyRole::HEAVY);
  in.total = army.total();
  if (enemy_ >= 0) {
    const sim::Player* en = ctx_.player(enemy_);
    const std::string race = en ? en->race : "";
    for (const Entity* e : ctx_.world->cached<sim::Building>()) {
      if (ownerOf(*e) != enemy_ || !isAliveEntity(*e)) continue;
      const std::string_view t = buildingTypeOf(*e);
      const auto has = [&](std::string_view k) { return t.find(k) != std::string_view::npos; };
      if (has("sky_forge") || has("bat_roost")) in.enemyAir = true;
      if (has("dock") || has("boat_foundry")) in.enemyNaval = true;
      if (has("blacksmith") || has("runic_library") || has("hex_hut")) in.enemyTech = true;
      if (t == race + "_farm") ++in.enemyFarms;
    }
  }
  return in;
}

// A waypoint beside the middle of the route, on a randomly chosen side. From (20, 20) to (60, 20)
// the distance is 40 and the shift 0.45 x 40 = 18, which gives (40, 38) or (40, 2). The shift is
// limited to 22 tiles. Routes under 12 tiles get none and use no draw.
std::optional<GridPoint> AIArmyManager::computeFlank(GridPoint from, GridPoint target) {
  const double d = gridDist(from, target);
  if (d < 12) return std::nullopt;
  const double fx = (target.x - from.x) / d, fy = (target.y - from.y) / d;
  const double side = aiDraw(rng(), AIDrawPoint::FLANK_SIDE) < 0.5 ? -1 : 1;
  const double shift = std::min(22.0, 0.45 * d);
  GridPoint p{static_cast<int>(sim::detRound((from.x + target.x) / 2.0 + side * -fy * shift)),
              static_cast<int>(sim::detRound((from.y + target.y) / 2.0 + side * fx * shift))};
  p = clampInside(p);
  if (walkable(p.x, p.y)) return p;
  for (int r = 1; r <= 6; ++r)
    for (int y = p.y - r; y <= p.y + r; ++y)
      for (int x = p.x - r; x <= p.x + r; ++x)
        if ((std::abs(x - p.x) == r || std::abs(y - p.y) == r) && walkable(x, y)) return GridPoint{x, y};
  return std::nullopt;
}

// Starts with ring 0, the tile itself, and returns the first walkable tile on the nearest ring, or
// nothing if the rings run out.
std::optional<GridPoint> AIArmyManager::walkableNear(GridPoint p, int rings) const {
  p = clampInside(p);
  for (int r = 0; r <= rings; ++r)
    for (int y = p.y - r; y <= p.y + r; ++y)
      for (int x = p.x - r; x <= p.x + r; ++x)
        if ((std::abs(x - p.x) == r || std::abs(y - p.y) == r) && walkable(x, y)) return GridPoint{x, y};
  return std::nullopt;
}

// Works out who goes where for the chosen approach and downgrades it when the map offers too
// little: a weak point or pincer becomes a flank, a flank becomes direct. The flank block has to
// stay last, as it also catches the downgraded cases.
void AIArmyManager::planApproach(const ArmyComposition& army) {
  flank_.reset();
  via_.clear();
  weakTargets_.clear();
  secondHalf_.clear();
  const auto home = townHallTile();
  if (!focus_ || !home) {
    approach_ = "direct";
    return;
  }
  const GridPoint target = *focus_;
  if (approach_ == "weak_point") {
    weakTargets_ = threatMap_ ? threatMap_->weakPoints(2) : std::vector<GridPoint>{};
    if (weakTargets_.size() < 2) {
      weakTargets_.clear();
      approach_ = "flank";
    } else {
      // Each role halved, the first half rounded up; the second half goes to the second point.
      for (const auto& ids : army.byRole)
        for (std::size_t i = (ids.size() + 1) / 2; i < ids.size(); ++i) secondHalf_.push_back(ids[i]);
      // attack() looks ids up with a binary search, which needs them sorted.
      std::stable_sort(secondHalf_.begin(), secondHalf_.end());
    }
  }
  if (approach_ == "pincer") {
    const double d = gridDist(*home, target);
    std::optional<GridPoint> left, right;
    // The pincer's two points lie 8 tiles to either side of the target, across the line from home.
    // From home (20, 20) and target (60, 20) they are (60, 28) and (60, 12), each moved to a
    // walkable tile nearby. If either is missing there is no pincer.
    if (d >= 12) {
      const double fx = (target.x - home->x) / d, fy = (target.y - home->y) / d;
      left = walkableNear({static_cast<int>(sim::detRound(target.x - fy * 8)), static_cast<int>(sim::detRound(target.y + fx * 8))}, 6);
      right = walkableNear({static_cast<int>(sim::detRound(target.x + fy * 8)), static_cast<int>(sim::detRound(target.y - fx * 8))}, 6);
    }
    if (!left || !right) {
      approach_ = "flank";
    } else {
      const auto& melee = army.of(ArmyRole::MELEE);
      // Half of the melee units, rounded up, attack head-on, a quarter goes left and the rest
      // right. Of seven, the first four go straight, two left and one right. Ranged units and
      // casters are split between the sides; the other roles get no waypoint.
      const std::size_t half = (melee.size() + 1) / 2, quarter = (melee.size() + 3) / 4;
      for (std::size_t i = half; i < melee.size(); ++i) via_.emplace_back(melee[i], i < half + quarter ? *left : *right);
      for (ArmyRole r : {ArmyRole::RANGED, ArmyRole::CASTER}) {
        const auto& ids = army.of(r);
        for (std::size_t i = 0; i < ids.size(); ++i) via_.emplace_back(ids[i], i < (ids.size() + 1) / 2 ? *left : *right);
      }
      std::stable_sort(via_.begin(), via_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  }
  if (approach_ == "flank") {
    flank_ = computeFlank(*home, target);
    if (!flank_) approach_ = "direct";
  }
}

// Fixes plan, strategy and approach for the whole attack. The calls draw from one shared
// generator, so their order is part of the result. The target must be set before planApproach,
// which measures its waypoints from it.
void AIArmyManager::launchAttack(const ArmyComposition& army) {
  plan_ = chooseTacticalPlan(planInputsOf(army, personality_), rng());
  if (!strategyForced_ || strategy_.empty()) strategy_ = chooseAttackTargetStrategy(strategyInputs(army), rng());
  approach_ = chooseApproach(config_.difficulty, threatMap_ != nullptr, config_.multiVectorAttacks, army.total(),
                             rng());
  // The yardstick for the retreat: later losses are compared with this number.
  attackArmySize_ = army.total();
  lastAttackTick_ = tick_;
  attackers_.clear();
  for (const auto& ids : army.byRole) attackers_.insert(attackers_.end(), ids.begin(), ids.end());
  std::stable_sort(attackers_.begin(), attackers_.end());
  focus_ = chooseTarget();
  planApproach(army);
  // Lets the first orders go out in the same call to attack() instead of an interval later.
  lastTacticalTick_ = AITicks(-1000000);
  bus().emit("ai-attack-launched", {{"playerId", playerId_},
                                    {"tick", tick_.value},
                                    {"armySize", attackArmySize_},
                                    {"tacticalPlan", plan_},
                                    {"attackStrategy", strategy_},
                                    {"approach", approach_}});
}

// The event is sent before resetAttack, which would wipe the starting size it reports. Setting the
// attack tick afterwards makes the pause before the next attack run from the retreat.
void AIArmyManager::retreat(const ArmyComposition& army) {
  const int remaining = army.total();
  bus().emit("ai-retreat",
             {{"playerId", playerId_}, {"tick", tick_.value}, {"unitsRemaining", remaining}, {"startedWith", attackArmySize_}});
  if (const auto rally = rallyPoint())
    for (const Entity* e : militaryUnits(ctx_, playerId_)) moveTo(*e, retreatPoint(ctx_, *rally, e->id()));
  resetAttack();
  lastAttackTick_ = tick_;
}

// One step of the offensive. It starts an attack if none is running, gives up when losses are too
// high, chooses the target anew and then follows one of two ways: by ship when the target cannot
// be reached on foot, or over land. Group orders, direct targets and ship movements run at their
// own pace within it.
void AIArmyManager::attack() {
  if (!ctx_.world) return;
  ArmyComposition army = classifyArmy(ctx_, playerId_);
  // With army groups, the defence force, patrols and harassment squads stay at their tasks.
  if (groups_)
    for (auto& ids : army.byRole)
      ids.erase(std::remove_if(ids.begin(), ids.end(), [&](EntityId id) { return groups_->isHeldBack(id); }), ids.end());
  if (army.total() == 0) return;
  if (!attackRunning()) {
    // The pause is 60 ticks at most, even if the configured cooldown is longer.
    const AITicks wait(std::min<std::int64_t>(60, config_.attackCooldownTicks));
    if (tick_ - lastAttackTick_ < wait) return;
    launchAttack(army);
  }
  if (static_cast<double>(army.total()) < RETREAT_FRACTION * attackArmySize_) {
    retreat(army);
    return;
  }
  // Raids whose attackers melted away turn into a full assault.
  if (plan_ == "air_raid" || plan_ == "raid_and_hold") {
    int alive = 0;
    for (EntityId id : attackers_) {
      const Entity* e = ctx_.world->getEntity(id);
      if (e && isAliveEntity(*e)) ++alive;
    }
    // Three attackers or fewer are left to their raid, as one loss among so few would already look
    // like a rout.
    if (attackers_.size() > 3 && alive < RETREAT_FRACTION * static_cast<double>(attackers_.size()))
      plan_ = "full_assault";
  }
  const auto target = chooseTarget();
  if (!target) return;
  focus_ = target;
  sendNavalUnits(army, *target);
  if (transportNeeded(*target)) {
    // The waves are moved on at every call, because their ships arrive at odd times; the orders to
    // the other units wait for the interval.
    updateWaves(*target);
    if (tick_ - lastTacticalTick_ >= TACTICAL_ORDER_INTERVAL) {
      lastTacticalTick_ = tick_;
      runTransportAttack(army, *target);
    }
    return;
  }
  // Old path failures are forgotten, so a way that has opened again is tried. This is reached only
  // on the way over land: while transports are needed the failed units stay listed, and
  // runTransportAttack makes use of them.
  if (tick_ - lastPathFailureTick_ > PATH_FAILURE_MEMORY) {
    pathFailures_ = 0;
    pathFailedUnits_.clear();
  }
  if (tick_ - lastTacticalTick_ >= TACTICAL_ORDER_INTERVAL) {
    lastTacticalTick_ = tick_;
    const GridPoint aim = retargetOnOwnLand(*target);
    runBridgeAttack(army, aim);
    // Units that joined after the launch are not in secondHalf_ and so go with the first half.
    if (weakTargets_.size() == 2) {
      // The two halves each run the plan on their own weak point.
      ArmyComposition first, second;
      for (int r = 0; r < ARMY_ROLE_COUNT; ++r)
        for (EntityId id : army.byRole[r])
          (std::binary_search(secondHalf_.begin(), secondHalf_.end(), id) ? second : first).byRole[r].push_back(id);
      issueAttackOrders(first, weakTargets_[0]);
      issueAttackOrders(second, weakTargets_[1]);
    } else if (!issueCombatGroupOrders(army, aim)) {
      issueAttackOrders(army, aim);
    }
  }
  if (config_.difficulty != "easy" && tick_ - lastDirectTick_ >= DIRECT_TARGET_INTERVAL) {
    lastDirectTick_ = tick_;
    // Units gathering before a bridge wait for the others.
    if (bridgeCrossing_ && !bridgeCrossing_->crossing)
      for (auto& ids : army.byRole)
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](EntityId id) {
                                   return std::find(bridgeCrossing_->units.begin(), bridgeCrossing_->units.end(), id) !=
                                          bridgeCrossing_->units.end();
                                 }),
                  ids.end());
    // Uses the target itself, not the aim that retargetOnOwnLand may have moved.
    assignDirectTargets(army, *target);
  }
}

// Turns the plan into group orders around the target. Each role gets a place measured along the
// line from home, so ranged units, siege and casters stand behind the melee line whatever the
// direction of the attack. It runs again at each interval, hence the tests that leave units with a
// fitting order alone.
void AIArmyManager::issueAttackOrders(const ArmyComposition& army, GridPoint target) {
  const auto home = townHallTile();
  const GridPoint from = home ? *home : target;
  const double d = std::max(1.0, gridDist(from, target));
  const double fx = (target.x - from.x) / d, fy = (target.y - from.y) / d;
  // forward runs from home through the target, sideways across it. With home at (20, 20) and the
  // target at (60, 20), along(-4, 0) is (56, 20), four tiles short, and along(0, 5) is (60, 25).
  const auto along = [&](double forward, double sideways) {
    return clampInside({static_cast<int>(sim::detRound(target.x + fx * forward - fy * sideways)),
                        static_cast<int>(sim::detRound(target.y + fy * forward + fx * sideways))});
  };
  const auto enemyHall = enemyTownHallTile();
  // A group of more than three is spread on a square grid with 2-tile spacing around its point.
  const auto sendGroup = [&](const std::vector<EntityId>& ids, GridPoint p) {
    const int n = static_cast<int>(ids.size());
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int i = 0; i < n; ++i) {
      const Entity* e = ctx_.world->getEntity(ids[i]);
      if (!e) continue;
      GridPoint q = p;
      // For nine units the side is 3, so unit 0 stands at (-2, -2) and unit 8 at (2, 2) from the
      // point. A unit's place follows from its index, so it may change when others of its group
      // die.
      if (n > 3) q = clampInside({p.x + (i % side - side / 2) * 2, p.y + (i / side - side / 2) * 2});
      // Units on their way through the flank point keep going there until they reach it (or
      // stand idle after being sent there).
      std::optional<GridPoint> via = flank_;
      // A waypoint of the unit's own, set by the pincer, takes precedence over the flank point
      // shared by the army.
      for (const auto& [id, point] : via_)
        if (id == ids[i]) via = point;
      if (via && std::find(flankPassed_.begin(), flankPassed_.end(), ids[i]) == flankPassed_.end()) {
        const bool ordered = std::find(flankOrdered_.begin(), flankOrdered_.end(), ids[i]) != flankOrdered_.end();
        // Within five tiles the waypoint counts as reached. An ordered unit that stands idle is
        // let through as well, or one that cannot get there would wait forever. Until then the
        // unit gets no order to the real target.
        if (gridDist(tileOf(*e), *via) > 5 && !(ordered && standsIdle(*e))) {
          if (!ordered || standsIdle(*e)) {
            attackMove(*e, *via);
            flankOrdered_.push_back(ids[i]);
          }
          continue;
        }
        flankPassed_.push_back(ids[i]);
      }
      const auto* mv = e->get<sim::Movement>();
      if (mv && mv->attackTargetId) continue;  // fighting: leave it be
      // A unit already heading within two tiles of its place keeps its order, so small shifts in
      // the grid don't make it look for a new path; an idle one is sent again.
      if (mv && mv->attackMoveTarget && gridDistSq(*mv->attackMoveTarget, q) <= 4 && !standsIdle(*e)) continue;
      attackMove(*e, q);
    }
  };
  const auto& melee = army.of(ArmyRole::MELEE);
  const auto& ranged = army.of(ArmyRole::RANGED);
  const auto& heavy = army.of(ArmyRole::HEAVY);
  const auto& siege = army.of(ArmyRole::SIEGE);
  const auto& casters = army.of(ArmyRole::CASTER);
  const auto& flyers = army.of(ArmyRole::FLYER);
  const GridPoint flyTo = enemyHall ? *enemyHall : target;
  if (plan_ == "ground_push") {
    sendGroup(melee, target);
    sendGroup(heavy, along(0, 5));
    sendGroup(ranged, along(-4, 0));
    sendGroup(siege, along(-2, 0));
    sendGroup(casters, along(-5, 0));
    sendGroup(flyers, flyTo);
  } else if (plan_ == "combined_arms") {
    sendGroup(melee, target);
    sendGroup(heavy, along(0, 8));
    sendGroup(ranged, along(-4, 0));
    sendGroup(siege, along(-3, 0));
    sendGroup(casters, along(-5, 0));
    sendGroup(flyers, flyTo);
  } else if (plan_ == "siege_push") {
    sendGroup(siege, target);
    std::vector<EntityId> front = melee;
    front.insert(front.end(), heavy.begin(), heavy.end());
    // Merged lists are sorted, so the places on the grid go by id and not role by role.
    std::stable_sort(front.begin(), front.end());
    sendGroup(front, along(2, 0));
    sendGroup(ranged, along(-4, 0));
    sendGroup(casters, along(-5, 0));
    sendGroup(flyers, flyTo);
  } else if (plan_ == "air_raid") {
    sendGroup(flyers, flyTo);
    const auto rally = rallyPoint();
    for (ArmyRole r : {ArmyRole::MELEE, ArmyRole::RANGED, ArmyRole::HEAVY, ArmyRole::SIEGE, ArmyRole::CASTER})
      for (EntityId id : army.of(r)) {
        const Entity* e = ctx_.world->getEntity(id);
        // Ground units stay out of an air raid, and only idle ones more than 15 tiles from the
        // rally point are called back.
        if (e && rally && standsIdle(*e) && gridDist(tileOf(*e), *rally) > 15) moveTo(*e, *rally);
      }
  } else if (plan_ == "raid_and_hold") {
    // Heavy units and flyers go for the first enemy worker near the target.
    std::optional<EntityId> worker;
    if (ctx_.spatial) {
      std::vector<std::uint32_t> ids;
      ctx_.spatial->queryRadiusInto(ids, target.x, target.y, 15);
      for (std::uint32_t id : ids) {
        const Entity* e = ctx_.world->getEntity(id);
        if (e && isWorker(*e) && isVisibleEnemy(*e) && ownerOf(*e) == enemy_) {
          worker = id;
          break;
        }
      }
    }
    for (ArmyRole r : {ArmyRole::HEAVY, ArmyRole::FLYER})
      for (EntityId id : army.of(r)) {
        const Entity* e = ctx_.world->getEntity(id);
        if (!e) continue;
        if (worker) attackEntity(*e, *worker);
        else attackMove(*e, r == ArmyRole::FLYER ? flyTo : target);
      }
    // A waiting position three tenths of the way to the target: from (20, 20) to (60, 20) it is
    // (32, 20). It covers the base while the raiders are out.
    const GridPoint hold = clampInside({static_cast<int>(sim::detRound(from.x + 0.3 * (target.x - from.x))),
                                        static_cast<int>(sim::detRound(from.y + 0.3 * (target.y - from.y)))});
    for (ArmyRole r : {ArmyRole::MELEE, ArmyRole::RANGED, ArmyRole::SIEGE, ArmyRole::CASTER})
      for (EntityId id : army.of(r)) {
        const Entity* e = ctx_.world->getEntity(id);
        if (e && standsIdle(*e)) attackMove(*e, hold);
      }
  } else {  // full_assault
    std::vector<EntityId> front = melee;
    front.insert(front.end(), heavy.begin(), heavy.end());
    front.insert(front.end(), siege.begin(), siege.end());
    std::stable_sort(front.begin(), front.end());
    sendGroup(front, target);
    std::vector<EntityId> back = ranged;
    back.insert(back.end(), casters.begin(), casters.end());
    std::stable_sort(back.begin(), back.end());
    sendGroup(back, along(-4, 0));
    sendGroup(flyers, flyTo);
  }
  if (micro_) {
    // Works on a copy and after the group orders are out, so attackers_ keeps its contents
    // whatever is done with the list.
    std::vector<EntityId> committed = attackers_;
    micro_->run(committed, rallyPoint());
  }
}

// Gives idle, blocked or finished units near the target something specific to hit, instead of
// leaving the choice to chance. It gathers the enemies around the point by kind, settles which
// buildings matter for the strategy, then walks through the army and assigns targets so that not
// everyone strikes the same one.
void AIArmyManager::assignDirectTargets(const ArmyComposition& army, GridPoint target) {
  if (!ctx_.spatial) return;
  const double radius = config_.difficulty == "hard" ? 30 : 20;
  const int saturation = config_.difficulty == "hard" ? 5 : 3;
  std::vector<std::uint32_t> ids;
  ctx_.spatial->queryRadiusInto(ids, target.x, target.y, radius);
  std::vector<const Entity*> buildings, workers, flyers, naval, units;
  for (std::uint32_t id : ids) {
    const Entity* e = ctx_.world->getEntity(id);
    if (!e || !isVisibleEnemy(*e) || ownerOf(*e) == CREEP_PLAYER) continue;
    if (gridDist(tileOf(*e), target) > radius) continue;
    // An enemy goes into one list only, and the first matching test decides: a flying worker
    // counts as a worker. Unfinished buildings are in no list and so are not chosen.
    if (e->has<sim::Building>()) {
      if (isCompleteBuilding(*e)) buildings.push_back(e);
    } else if (isWorker(*e)) {
      workers.push_back(e);
    } else if (e->has<sim::Flying>()) {
      flyers.push_back(e);
    } else if (e->has<sim::Naval>()) {
      naval.push_back(e);
    } else if (e->has<sim::Combat>()) {
      units.push_back(e);
    }
  }
  // Nothing worth attacking here (walls and road tiles at most): once most of the army stands idle
  // near the point, a weak point is spent for this attack.
  const bool worthwhile = std::any_of(buildings.begin(), buildings.end(), [&](const Entity* b) {
    return buildingPriority(strategy_.empty() ? "raze_all" : strategy_, buildingTypeOf(*b)) > 0;
  });
  if (!worthwhile && workers.empty() && flyers.empty() && naval.empty() && units.empty()) {
    int near = 0, all = 0;
    for (const auto& role : army.byRole)
      for (EntityId id : role) {
        const Entity* u = ctx_.world->getEntity(id);
        ++all;
        if (u && standsIdle(*u) && gridDist(tileOf(*u), target) <= 10) ++near;
      }
    // Half the army is enough: with ten units, five idle ones within 10 tiles. chooseTarget then
    // passes over weak points until resetAttack, so the army moves on instead of standing at an
    // empty spot.
    if (all > 0 && 2 * near >= all && threatMap_ && threatMap_->weakPoint() == std::optional<GridPoint>(target))
      weakPointSpent_ = true;
    return;
  }
  // The strategy falls back when the buildings in sight offer it nothing.
  const auto hasPriority = [&](std::string_view strat) {
    for (const Entity* b : buildings)
      if (buildingPriority(strat, buildingTypeOf(*b)) >= 6) return true;
    return false;
  };
  std::string strat = strategy_.empty() ? "raze_all" : strategy_;
  const bool economic = strat == "economy_raid" || strat == "population_strangle";
  // A priority of 6 counts as a real target for a strategy. Economic strategies are kept without
  // one as long as workers are in sight, since those are what they are after.
  if (!buildings.empty() && !hasPriority(strat) && !(economic && !workers.empty())) {
    std::string fallback = "raze_all";
    // The personality's favourites are tried in their order of preference. The change holds for
    // this call only; strategy_ keeps its value and gets another chance at the next place.
    for (std::string_view s : preferredStrategies(personality_ ? personality_->name : ""))
      if (hasPriority(s)) {
        fallback = std::string(s);
        break;
      }
    strat = fallback;
  }
  // pickFrom goes by distance, so this order decides only between buildings equally far away.
  std::stable_sort(buildings.begin(), buildings.end(), [&](const Entity* a, const Entity* b) {
    return buildingPriority(strat, buildingTypeOf(*a)) > buildingPriority(strat, buildingTypeOf(*b));
  });
  {
    std::vector<const Entity*> kept;
    for (const Entity* b : buildings)
      if (buildingPriority(strat, buildingTypeOf(*b)) > 0) kept.push_back(b);
    // Walls and paths are dropped as soon as something better stands there, but kept when they are
    // all there is.
    if (!kept.empty()) buildings.swap(kept);
  }
  // Forget assignments of dead units and dead targets.
  directTargets_.erase(std::remove_if(directTargets_.begin(), directTargets_.end(),
                                      [&](const auto& a) {
                                        const Entity* u = ctx_.world->getEntity(a.first);
                                        const Entity* t = ctx_.world->getEntity(a.second);
                                        return !u || !isAliveEntity(*u) || !t || !isAliveEntity(*t);
                                      }),
                       directTargets_.end());
  const auto assigned = [&](EntityId t) {
    int n = 0;
    for (const auto& a : directTargets_)
      if (a.second == t) ++n;
    return n;
  };
  // The nearest target that has fewer than the allowed number of attackers. If all are fully
  // taken, the nearest one is returned anyway, so a list that is not empty yields a target.
  const auto pickFrom = [&](const Entity& unit, const std::vector<const Entity*>& list) -> const Entity* {
    const GridPoint at = tileOf(unit);
    const Entity* best = nullptr;
    const Entity* bestAny = nullptr;
    int bestD = 0, bestAnyD = 0;
    for (const Entity* t : list) {
      const int d = gridDistSq(at, centreTileOf(*t));
      if (!bestAny || d < bestAnyD) bestAny = t, bestAnyD = d;
      if (assigned(t->id()) >= saturation) continue;
      if (!best || d < bestD) best = t, bestD = d;
    }
    return best ? best : bestAny;
  };
  for (const auto& role : army.byRole)
    for (EntityId id : role) {
      const Entity* u = ctx_.world->getEntity(id);
      if (!u) continue;
      const auto* mv = u->get<sim::Movement>();
      const Entity* current = mv && mv->attackTargetId ? ctx_.world->getEntity(*mv->attackTargetId) : nullptr;
      // Waiting more than 40 ticks while supposedly moving means the way is blocked; such a unit
      // gets something it may be able to reach.
      const bool stuck = mv && mv->state == "moving" && mv->waitTicks > 40;
      const bool deadTarget = mv && mv->attackTargetId && (!current || !isAliveEntity(*current));
      if (!(standsIdle(*u) || stuck || deadTarget)) continue;
      if (gridDist(tileOf(*u), target) > radius + 10) continue;  // not there yet
      const ArmyRole r = classifyUnit(*u);
      const auto* c = u->get<sim::Combat>();
      const bool antiAir = c && c->canAttackAir;
      // Melee units on land cannot hit ships, so the naval list is replaced with an empty one for
      // them; the same is done with flyers for units that cannot shoot upwards.
      const bool canHitNaval = u->has<sim::Flying>() || u->has<sim::Naval>() || (c && c->isRanged);
      std::vector<const std::vector<const Entity*>*> prefs;
      static const std::vector<const Entity*> empty;
      const auto& nav = canHitNaval ? naval : empty;
      const auto& fly = antiAir ? flyers : empty;
      // Siege goes for ships and buildings before units and is not sent after workers or flyers.
      // The other roles take what they are best at first, and an economic strategy moves workers
      // ahead of soldiers. The vector holds addresses of the lists above, so it must not outlive
      // this call.
      if (r == ArmyRole::SIEGE) prefs = {&nav, &buildings, &units};
      else if (r == ArmyRole::FLYER && antiAir) {
        if (economic) prefs = {&fly, &nav, &workers, &units, &buildings};
        else prefs = {&fly, &buildings, &units, &workers, &nav};
      } else if (r == ArmyRole::FLYER) prefs = {&buildings, &units, &workers, &nav};
      else if (antiAir) prefs = economic ? std::vector<const std::vector<const Entity*>*>{&fly, &nav, &workers, &units, &buildings}
                                         : std::vector<const std::vector<const Entity*>*>{&fly, &nav, &units, &workers, &buildings};
      else prefs = economic ? std::vector<const std::vector<const Entity*>*>{&workers, &units, &buildings}
                            : std::vector<const std::vector<const Entity*>*>{&units, &workers, &buildings};
      for (const auto* list : prefs) {
        if (list->empty()) continue;
        if (const Entity* t = pickFrom(*u, *list)) {
          attackEntity(*u, t->id());
          // The unit's old entry is removed first. Left in place, it would go on counting towards
          // the limit of a target the unit has abandoned.
          directTargets_.erase(std::remove_if(directTargets_.begin(), directTargets_.end(),
                                              [&](const auto& a) { return a.first == id; }),
                               directTargets_.end());
          directTargets_.emplace_back(id, t->id());
          break;
        }
      }
    }
}

// ------------------------------------------------------------------ transports

void AIArmyManager::issue(const sim::Command& c) {
  bus().emit("ai-command-issue", {{"command", sim::encodeCommand(c)}, {"playerId", playerId_}});
}

void AIArmyManager::navalTrace(const std::string& reason, const Json& details) {
  // The same message twice in a row is sent once, because the conditions behind it are tested tick
  // after tick. Only the last message is remembered, so two that alternate both get through.
  const std::string key = reason + details.dump();
  if (key == lastNavalTrace_) return;
  lastNavalTrace_ = key;
  Json p = {{"playerId", playerId_}, {"tick", tick_.value}, {"reason", reason}};
  for (auto it = details.begin(); it != details.end(); ++it) p[it.key()] = it.value();
  bus().emit("ai-naval-trace", p);
}

namespace {

// The land component of the first walkable tile on rings 0..4 around p (0: none).
int landNear(const sim::SimContext& ctx, GridPoint p) {
  if (!ctx.nav) return 0;
  for (int r = 0; r <= 4; ++r)
    for (int y = p.y - r; y <= p.y + r; ++y)
      for (int x = p.x - r; x <= p.x + r; ++x)
        if ((std::abs(x - p.x) == r || std::abs(y - p.y) == r) && ctx.nav->isWalkable(x, y))
          return ctx.nav->getLandComponent(x, y);
  return 0;
}

}  // namespace

// True when the army can only get there by ship: either the map is naval and both ends lie on
// separate lands, or more than a fifth of the land units have reported no way. Of ten land units,
// three failures suffice and two do not.
bool AIArmyManager::transportNeeded(GridPoint target) {
  if (!ctx_.nav) return false;
  const auto home = townHallTile();
  if (!home) return false;
  const int homeLand = landNear(ctx_, *home), targetLand = landNear(ctx_, target);
  // A component of 0 means no land was found near the point, which proves nothing, so it does not
  // count as apart.
  const bool apart = homeLand != 0 && targetLand != 0 && homeLand != targetLand;
  // A usable bridge is walkable land, so a bridge that joined the two lands would make them one
  // component: with the lands apart no bridge leads across, whatever bridge spots the map lists
  // (an island map's derived spots join nothing), and only transports do.
  if (!bridges_.empty() && !apart) return false;
  int land = 0;
  for (const Entity* e : militaryUnits(ctx_, playerId_))
    if (!e->has<sim::Naval>() && !e->has<sim::Flying>()) ++land;
  int failed = 0;
  for (EntityId id : pathFailedUnits_) {
    const Entity* e = ctx_.world->getEntity(id);
    if (e && isAliveEntity(*e)) ++failed;
  }
  const bool need = (isNavalMap() && apart) || (land > 0 && failed > 0.2 * land);
  if (need) navalTrace("transport-needed", {{"landApart", apart}, {"pathFailures", failed}, {"landUnits", land}});
  return need;
}

// The nearest place on the shore, on the land side for boarding or on the water side for ships,
// within 40 rings of p. Distance is measured straight, not along a path.
std::optional<GridPoint> AIArmyManager::shoreNear(GridPoint p, bool waterSide) const {
  if (!ctx_.tileMap) return std::nullopt;
  const sim::TileMap& m = *ctx_.tileMap;
  const auto isWater = [&](int x, int y) { return m.isInBounds(x, y) && m.isWaterTile(x, y); };
  // Land units cannot stand right at the water's edge, so the land side is a walkable tile with
  // water within 2 tiles; the water side is a water tile next to land.
  const auto near = [&](int x, int y, int reach, auto&& test) {
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx)
        if ((dx != 0 || dy != 0) && test(x + dx, y + dy)) return true;
    return false;
  };
  const auto landTile = [&](int x, int y) { return m.isInBounds(x, y) && m.isWalkable(x, y) && !m.isWaterTile(x, y); };
  for (int r = 0; r <= 40; ++r)
    for (int y = p.y - r; y <= p.y + r; ++y)
      for (int x = p.x - r; x <= p.x + r; ++x) {
        if (std::abs(x - p.x) != r && std::abs(y - p.y) != r) continue;
        if (waterSide ? (isWater(x, y) && near(x, y, 1, landTile)) : (walkable(x, y) && !isWater(x, y) && near(x, y, 2, isWater)))
          return GridPoint{x, y};
      }
  return std::nullopt;
}

// Moves each invasion wave through its phases: staging at the shore, loading, crossing, landing,
// then cooldown until its ships are home and rested. A timeout ends the loading, landing and
// return steps, so one lost or stuck unit cannot hold up the wave for good. At the end of the
// first part a new wave may be formed.
void AIArmyManager::updateWaves(GridPoint target) {
  const auto home = townHallTile();
  if (!home) return;
  const auto alive = [&](EntityId id) {
    const Entity* e = ctx_.world->getEntity(id);
    return e && isAliveEntity(*e) && ownerOf(*e) == playerId_;
  };
  // The dead and those who changed sides are removed before anything else. The code further down
  // uses the entities behind these ids without a null check and depends on this step.
  for (InvasionWave& w : waves_) {
    w.transportIds.erase(std::remove_if(w.transportIds.begin(), w.transportIds.end(), [&](EntityId id) { return !alive(id); }),
                         w.transportIds.end());
    w.unitIds.erase(std::remove_if(w.unitIds.begin(), w.unitIds.end(), [&](EntityId id) { return !alive(id); }),
                    w.unitIds.end());
  }
  // A wave that has lost its ships is dissolved; its units are then free for the next one.
  waves_.erase(std::remove_if(waves_.begin(), waves_.end(),
                              [&](const InvasionWave& w) {
                                return w.transportIds.empty() ||
                                       (w.phase == "cooldown" && w.returned && tick_ - w.phaseStart >= WAVE_COOLDOWN);
                              }),
               waves_.end());
  const auto inWave = [&](EntityId id) {
    for (const InvasionWave& w : waves_)
      if (std::find(w.transportIds.begin(), w.transportIds.end(), id) != w.transportIds.end() ||
          std::find(w.unitIds.begin(), w.unitIds.end(), id) != w.unitIds.end())
        return true;
    return false;
  };
  // A new wave from the free transports and the land units at home.
  const bool forming = std::any_of(waves_.begin(), waves_.end(),
                                   [](const InvasionWave& w) { return w.phase == "staging" || w.phase == "loading"; });
  // One wave at a time gathers and loads, so two do not compete for the same shore. Once it is
  // crossing, the next may form.
  if (!forming) {
    std::vector<EntityId> transports, units;
    int capacity = 0;
    const int homeLand = landNear(ctx_, *home), targetLand = landNear(ctx_, target);
    for (const Entity* e : militaryUnits(ctx_, playerId_)) {
      if (inWave(e->id())) continue;
      if (const auto* t = e->get<sim::Transport>(); t && e->has<sim::Naval>()) {
        transports.push_back(e->id());
        capacity += t->capacity;
      }
    }
    for (const Entity* e : militaryUnits(ctx_, playerId_)) {
      if (inWave(e->id()) || e->has<sim::Naval>() || e->has<sim::Flying>() || e->has<sim::Transport>()) continue;
      const GridPoint p = tileOf(*e);
      // Only units on the home land board, and only if the target lies on another one; the rest
      // either are there already or could not reach the shore.
      if (ctx_.nav->getLandComponent(p.x, p.y) != homeLand || homeLand == targetLand) continue;
      // No more passengers than the ships can carry; the remainder waits for a later wave.
      if (static_cast<int>(units.size()) < capacity) units.push_back(e->id());
    }
    const auto origin = shoreNear(*home, false), water = shoreNear(*home, true);
    const auto landWater = shoreNear(target, true);
    if (!transports.empty() && !units.empty() && origin && water && landWater) {
      InvasionWave w;
      w.phaseStart = tick_;
      w.transportIds = transports;
      w.unitIds = units;
      w.embarkOrigin = *origin;
      w.embarkWater = *water;
      w.landingWater = *landWater;
      w.landingTarget = target;
      w.wave = ++waveCount_;
      for (EntityId id : units) moveTo(*ctx_.world->getEntity(id), *origin);
      for (EntityId id : transports) moveTo(*ctx_.world->getEntity(id), *water);
      navalTrace("wave-staging", {{"wave", w.wave}, {"units", units.size()}, {"transports", transports.size()}});
      // The new wave passes through the loop below in this same call, with an age of zero, so it
      // can start loading at once if its units already stand at the shore.
      waves_.push_back(std::move(w));
    }
  }
  for (InvasionWave& w : waves_) {
    const AITicks age = tick_ - w.phaseStart;
    if (w.phase == "staging") {
      int ready = 0;
      for (EntityId id : w.unitIds)
        if (gridDist(tileOf(*ctx_.world->getEntity(id)), w.embarkOrigin) <= 4) ++ready;
      // Six tenths of the units within four tiles are enough: with ten units, six. Written in
      // whole numbers to avoid rounding.
      if (ready * 10 >= static_cast<int>(w.unitIds.size()) * 6 || age >= WAVE_LOADING_TIMEOUT) {
        w.phase = "loading";
        w.phaseStart = tick_;
        // Runs on across the ships, so no unit is told to board two of them. With 12 units and two
        // ships for 8 each, the first takes 8 and the second 4.
        std::size_t next = 0;
        for (EntityId tid : w.transportIds) {
          const auto* t = ctx_.world->getEntity(tid)->get<sim::Transport>();
          sim::Command c;
          c.type = sim::CommandType::BOARD;
          c.playerId = playerId_;
          c.transportId = tid;
          for (int k = 0; k < t->capacity && next < w.unitIds.size(); ++k) c.entityIds.push_back(w.unitIds[next++]);
          if (!c.entityIds.empty()) issue(c);
        }
      }
    } else if (w.phase == "loading") {
      bool allAboard = true;
      for (EntityId id : w.unitIds)
        if (tileOf(*ctx_.world->getEntity(id)).x >= 0) allAboard = false;
      // When time runs out the ships leave with whoever is aboard; units left ashore stay in the
      // wave until it ends.
      if (allAboard || age >= WAVE_LOADING_TIMEOUT) {
        w.phase = "crossing";
        w.phaseStart = tick_;
        for (EntityId tid : w.transportIds) moveTo(*ctx_.world->getEntity(tid), w.landingWater);
        navalTrace("wave-crossing", {{"wave", w.wave}});
      }
    } else if (w.phase == "crossing") {
      bool arrived = false;
      for (EntityId tid : w.transportIds) {
        const Entity* t = ctx_.world->getEntity(tid);
        // One ship at the landing water is enough to start unloading for the wave. A ship standing
        // idle also counts, as it will not come closer without a new order.
        if (gridDist(tileOf(*t), w.landingWater) <= 3 || standsIdle(*t)) arrived = true;
      }
      if (arrived) {
        w.phase = "landing";
        w.phaseStart = tick_;
        for (EntityId tid : w.transportIds) {
          sim::Command c;
          c.type = sim::CommandType::UNLOAD;
          c.playerId = playerId_;
          c.transportId = tid;
          issue(c);
        }
      }
    } else if (w.phase == "landing") {
      bool empty = true;
      for (EntityId tid : w.transportIds)
        if (!ctx_.world->getEntity(tid)->get<sim::Transport>()->cargo.empty()) empty = false;
      if (empty || age >= WAVE_LOADING_TIMEOUT) {
        w.phase = "cooldown";
        w.phaseStart = tick_;
        for (EntityId id : w.unitIds) {
          const Entity* u = ctx_.world->getEntity(id);
          // Units with a negative position are still aboard and cannot take the order. The goal is
          // the one chosen when the wave was formed, even if the attack has since picked another.
          if (tileOf(*u).x >= 0) attackMove(*u, w.landingTarget);
        }
        for (EntityId tid : w.transportIds) moveTo(*ctx_.world->getEntity(tid), w.embarkWater);
        navalTrace("wave-landed", {{"wave", w.wave}});
      }
    } else if (w.phase == "cooldown" && !w.returned) {
      // The rest begins once the transports are back (at the latest after the loading time); one
      // that stands still short of the embarkation water is sent again.
      bool back = true;
      for (EntityId tid : w.transportIds) {
        const Entity* t = ctx_.world->getEntity(tid);
        if (gridDist(tileOf(*t), w.embarkWater) <= 3) continue;
        back = false;
        if (standsIdle(*t)) moveTo(*t, w.embarkWater);
      }
      if (back || age >= WAVE_LOADING_TIMEOUT) {
        w.returned = true;
        // The clock starts again here, so WAVE_COOLDOWN counts from the return of the ships and
        // not from the landing.
        w.phaseStart = tick_;
      }
    }
  }
}

// Deals with the units that are not travelling. Those already on the target's land, and the
// flyers, fight by the landed plan; those at home wait for a ship or, if the army has none, go for
// the nearest enemy they can walk to.
void AIArmyManager::runTransportAttack(const ArmyComposition& army, GridPoint target) {
  const int targetLand = landNear(ctx_, target);
  // Unlike the test in updateWaves, a wave in its cooldown does not hold its units, because they
  // have landed and can take orders.
  const auto inWave = [&](EntityId id) {
    for (const InvasionWave& w : waves_)
      if (std::find(w.unitIds.begin(), w.unitIds.end(), id) != w.unitIds.end()) return w.phase != "cooldown";
    return false;
  };
  bool haveTransports = army.count(ArmyRole::TRANSPORT) > 0;
  ArmyComposition ashore;  // on the target's land, and the flyers
  std::optional<GridPoint> nearestReachable;
  for (int r = 0; r < ARMY_ROLE_COUNT; ++r) {
    const ArmyRole role = static_cast<ArmyRole>(r);
    if (role == ArmyRole::TRANSPORT) continue;
    for (EntityId id : army.of(role)) {
      const Entity* u = ctx_.world->getEntity(id);
      if (!u || inWave(id)) continue;
      if (role == ArmyRole::NAVAL) continue;  // sent with the attack's naval units
      if (role == ArmyRole::FLYER) {
        ashore.byRole[r].push_back(id);
        continue;
      }
      const GridPoint p = tileOf(*u);
      if (ctx_.nav->getLandComponent(p.x, p.y) == targetLand) {
        // On the target's land but without a way there (a walled-in base): break through the
        // nearest enemy building instead of asking for the same path again.
        const bool failed = std::find(pathFailedUnits_.begin(), pathFailedUnits_.end(), id) != pathFailedUnits_.end();
        if (failed && ctx_.spatial) {
          const Entity* best = nullptr;
          // Looks for an enemy building within 12, then 24, then 48 tiles and takes the nearest
          // one in the first radius that has any.
          for (int radius = 12; radius <= 48 && !best; radius *= 2) {
            std::vector<std::uint32_t> ids;
            ctx_.spatial->queryRadiusInto(ids, p.x, p.y, radius);
            int bestD = 0;
            for (std::uint32_t eid : ids) {
              const Entity* e = ctx_.world->getEntity(eid);
              if (!e || !e->has<sim::Building>() || !isVisibleEnemy(*e) || ownerOf(*e) == CREEP_PLAYER) continue;
              const int d = gridDistSq(p, centreTileOf(*e));
              if (!best || d < bestD) best = e, bestD = d;
            }
          }
          if (best) {
            const auto* mv = u->get<sim::Movement>();
            if (!(mv && mv->attackTargetId && *mv->attackTargetId == best->id())) attackEntity(*u, best->id());
            continue;
          }
        }
        ashore.byRole[r].push_back(id);
        continue;
      }
      if (haveTransports) continue;  // waits for the next wave
      // No transports: the nearest enemy it can walk to.
      if (!nearestReachable && ctx_.spatial) {
        const int land = ctx_.nav->getLandComponent(p.x, p.y);
        std::vector<std::uint32_t> ids;
        const int maxR = std::max(ctx_.nav->width(), ctx_.nav->height());
        for (int radius = 16; radius <= 2 * maxR && !nearestReachable; radius *= 2) {
          ctx_.spatial->queryRadiusInto(ids, p.x, p.y, radius);
          int bestD = 0;
          for (std::uint32_t eid : ids) {
            const Entity* e = ctx_.world->getEntity(eid);
            if (!e || !isVisibleEnemy(*e) || ownerOf(*e) == CREEP_PLAYER) continue;
            // The enemy must stand on or near the same land; otherwise the order would only
            // produce another path failure.
            if (landNear(ctx_, centreTileOf(*e)) != land) continue;
            const int d = gridDistSq(p, centreTileOf(*e));
            if (!nearestReachable || d < bestD) nearestReachable = centreTileOf(*e), bestD = d;
          }
        }
      }
      if (nearestReachable && standsIdle(*u)) attackMove(*u, *nearestReachable);
    }
  }
  runLandedPlan(ashore, target);
}

// ------------------------------------------------------------------ defence

void AIArmyManager::onEntityAttacked(const sim::EventPayload& p) {
  // Remembers hits on the player's own entities for isBaseUnderAttack and respondToThreats. An
  // event without a usable victim is dropped; an unknown attacker is stored as 0, and the
  // responders then go to the place instead.
  if (!p.is_object() || !p.contains("targetPlayerId") || !p["targetPlayerId"].is_number_integer()) return;
  if (p["targetPlayerId"].get<int>() != playerId_) return;
  const Entity* victim = p.contains("targetEntityId") && p["targetEntityId"].is_number_integer()
                             ? ctx_.world->getEntity(p["targetEntityId"].get<EntityId>())
                             : nullptr;
  if (!victim) return;
  RecentAttack a;
  a.victim = victim->id();
  a.attacker = p.contains("attackerEntityId") && p["attackerEntityId"].is_number_integer()
                   ? p["attackerEntityId"].get<EntityId>()
                   : 0;
  a.tick = tick_;
  // The place is stored as a value, as the victim may be dead by the time the record is read.
  a.at = centreTileOf(*victim);
  a.building = victim->has<sim::Building>();
  a.worker = isWorker(*victim);
  // One record per victim: the latest.
  recentAttacks_.erase(std::remove_if(recentAttacks_.begin(), recentAttacks_.end(),
                                      [&](const RecentAttack& r) { return r.victim == a.victim; }),
                       recentAttacks_.end());
  recentAttacks_.push_back(a);
}

// Counts only moves and attack-moves that failed for lack of a path; other refusals say nothing
// about the terrain. The counter rises with each failure, while a unit is listed once however
// often it fails, so transportNeeded can compare the list with the size of the army.
void AIArmyManager::onCommandError(const sim::EventPayload& p) {
  if (!p.is_object() || !p.contains("playerId") || !p["playerId"].is_number_integer()) return;
  if (p["playerId"].get<int>() != playerId_) return;
  const std::string type = p.value("commandType", "");
  if ((type != "move" && type != "attack-move") || p.value("reason", "") != "no-path") return;
  ++pathFailures_;
  lastPathFailureTick_ = tick_;
  if (p.contains("context") && p["context"].is_object() && p["context"].contains("entityId") &&
      p["context"]["entityId"].is_number_integer()) {
    const EntityId id = p["context"]["entityId"].get<EntityId>();
    if (std::find(pathFailedUnits_.begin(), pathFailedUnits_.end(), id) == pathFailedUnits_.end())
      pathFailedUnits_.push_back(id);
  }
}

void AIArmyManager::forgetOldAttacks() {
  recentAttacks_.erase(std::remove_if(recentAttacks_.begin(), recentAttacks_.end(),
                                      [&](const RecentAttack& r) { return tick_ - r.tick > RECENT_ATTACK_MEMORY; }),
                       recentAttacks_.end());
}

// Any of three signs is enough: an enemy or creep fighter within 15 tiles of the hall, an enemy
// unit within 10 tiles of a recently hit building, or two workers hit lately. As there is one
// record per victim, the last one takes two different workers.
bool AIArmyManager::isBaseUnderAttack() const {
  const auto home = townHallTile();
  if (home && ctx_.spatial) {
    std::vector<std::uint32_t> ids;
    ctx_.spatial->queryRadiusInto(ids, home->x, home->y, 15);
    for (std::uint32_t id : ids) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || !e->has<sim::UnitType>() || !e->has<sim::Combat>() || !isAliveEntity(*e)) continue;
      if (gridDist(tileOf(*e), *home) > 15) continue;
      const int o = ownerOf(*e);
      if (o == CREEP_PLAYER || e->has<sim::Creep>() || isHostileTo(o)) return true;
    }
  }
  int workersHit = 0;
  for (const RecentAttack& a : recentAttacks_) {
    if (tick_ - a.tick > RECENT_ATTACK_WINDOW) continue;
    if (a.worker) ++workersHit;
    if (a.building && ctx_.spatial) {
      std::vector<std::uint32_t> ids;
      ctx_.spatial->queryRadiusInto(ids, a.at.x, a.at.y, 10);
      for (std::uint32_t id : ids) {
        const Entity* e = ctx_.world->getEntity(id);
        if (e && e->has<sim::UnitType>() && isVisibleEnemy(*e) && gridDist(tileOf(*e), a.at) <= 10) return true;
      }
    }
  }
  return workersHit >= 2;
}

// Sends idle units to recent hits within 20 tiles, 400 being 20 squared, and picks the closest.
// Members of a running attack stay with it. With army groups this does nothing, as the groups own
// their units.
void AIArmyManager::respondToThreats() {
  if (groups_ || recentAttacks_.empty()) return;
  for (const Entity* u : militaryUnits(ctx_, playerId_)) {
    if (!standsIdle(*u)) continue;
    if (std::find(attackers_.begin(), attackers_.end(), u->id()) != attackers_.end() && attackRunning()) continue;
    const RecentAttack* best = nullptr;
    int bestD = 0;
    for (const RecentAttack& a : recentAttacks_) {
      const int d = gridDistSq(tileOf(*u), a.at);
      if (d > 400) continue;
      if (!best || d < bestD) best = &a, bestD = d;
    }
    if (!best) continue;
    const Entity* attacker = best->attacker ? ctx_.world->getEntity(best->attacker) : nullptr;
    if (attacker && isAliveEntity(*attacker)) attackEntity(*u, attacker->id());
    else attackMove(*u, best->at);
  }
}

// Answers fighters within 20 tiles of the hall. The first three units concentrate on the most
// dangerous one, the others take the enemy nearest to them unless they are already fighting.
void AIArmyManager::defend() {
  const auto home = townHallTile();
  if (!home || !ctx_.spatial) return;
  std::vector<std::uint32_t> ids;
  ctx_.spatial->queryRadiusInto(ids, home->x, home->y, 20);
  std::vector<const Entity*> threats;
  for (std::uint32_t id : ids) {
    const Entity* e = ctx_.world->getEntity(id);
    if (!e || !e->has<sim::UnitType>() || !e->has<sim::Combat>() || !isAliveEntity(*e)) continue;
    const int o = ownerOf(*e);
    if (!(isHostileTo(o) || o == CREEP_PLAYER) || e->has<sim::Invisible>()) continue;
    if (gridDist(tileOf(*e), *home) > 20) continue;
    threats.push_back(e);
  }
  if (threats.empty()) return;
  // Siege ranks highest, then casters, then ranged units. Between equals the one closer to the
  // hall comes first.
  const auto danger = [](const Entity& e) {
    const ArmyRole r = classifyUnit(e);
    return r == ArmyRole::SIEGE ? 3 : r == ArmyRole::CASTER ? 2 : r == ArmyRole::RANGED ? 1 : 0;
  };
  const Entity* worst = nullptr;
  for (const Entity* t : threats)
    if (!worst || danger(*t) > danger(*worst) ||
        (danger(*t) == danger(*worst) && gridDistSq(tileOf(*t), *home) < gridDistSq(tileOf(*worst), *home)))
      worst = t;
  int first = 0;
  std::vector<EntityId> committed;
  for (const Entity* u : militaryUnits(ctx_, playerId_)) {
    committed.push_back(u->id());
    const auto* mv = u->get<sim::Movement>();
    if (first < 3) {
      ++first;
      if (!(mv && mv->attackTargetId && *mv->attackTargetId == worst->id())) attackEntity(*u, worst->id());
      continue;
    }
    if (mv && mv->attackTargetId) continue;
    const Entity* near = nullptr;
    for (const Entity* t : threats)
      if (!near || gridDistSq(tileOf(*t), tileOf(*u)) < gridDistSq(tileOf(*near), tileOf(*u))) near = t;
    // A unit posted behind the wall line holds it while the threat is still outside.
    if (const auto post = wallPostOf(u->id()); post && gridDist(tileOf(*near), *home) > post->lineDistance) continue;
    GridPoint p = tileOf(*near);
    // A ship goes only after a threat on the water: it cannot walk onto the land.
    if (u->has<sim::Naval>() && ctx_.nav && !ctx_.nav->isWaterWalkable(p.x, p.y)) continue;
    if (classifyUnit(*u) == ArmyRole::RANGED) {
      // Ranged units stop three tiles short of the enemy on the side towards the hall. With the
      // hall at (30, 20) and the threat at (50, 20) they go to (47, 20). The max keeps an enemy
      // right on the hall from causing a division by zero.
      const double d = std::max(1.0, gridDist(p, *home));
      p = {static_cast<int>(sim::detRound(p.x + (home->x - p.x) / d * 3)),
           static_cast<int>(sim::detRound(p.y + (home->y - p.y) / d * 3))};
    }
    attackMove(*u, p);
  }
  if (micro_) micro_->run(committed, rallyPoint());
}

// Sends two or three units to disturb the known enemy base between large attacks. With army groups
// it does nothing.
void AIArmyManager::harassIfReady() {
  if (groups_ || !knownEnemyBase_) return;
  const double aggression = personality_ ? personality_->traits.aggression : 0.5;
  // Aggressive players come more often: with a configured cooldown of 1000 ticks the pause is 750
  // at an aggression of 0.5 and 375 at 1. It runs from the later of the last attack and the last
  // raid.
  const AITicks cooldown(static_cast<std::int64_t>(std::floor(0.75 * config_.attackCooldownTicks * (1.5 - aggression))));
  if (tick_ - std::max(lastAttackTick_, lastHarassTick_) < cooldown) return;
  std::vector<Entity*> mil = militaryUnits(ctx_, playerId_);
  // At most half of the army, so at least four units are needed before a raid sets out.
  const int size = std::min(3, static_cast<int>(mil.size()) / 2);
  if (size < 2) return;
  std::vector<const Entity*> squad;
  // The first pass takes ranged units, and the second fills up with the others. Smart harassment
  // leaves siege out in both, so the squad may end up too small and the raid is called off.
  for (int pass = 0; pass < 2 && static_cast<int>(squad.size()) < size; ++pass)
    for (const Entity* e : mil) {
      if (static_cast<int>(squad.size()) >= size) break;
      const ArmyRole r = classifyUnit(*e);
      if (config_.smartHarassment && r == ArmyRole::SIEGE) continue;
      if ((pass == 0) != (r == ArmyRole::RANGED)) continue;
      squad.push_back(e);
    }
  if (static_cast<int>(squad.size()) < 2) return;
  lastHarassTick_ = tick_;
  harassSquad_.clear();
  std::optional<EntityId> worker;
  if (config_.smartHarassment && ctx_.spatial) {
    std::vector<std::uint32_t> ids;
    ctx_.spatial->queryRadiusInto(ids, knownEnemyBase_->x, knownEnemyBase_->y, 15);
    for (std::uint32_t id : ids) {
      const Entity* e = ctx_.world->getEntity(id);
      if (e && isWorker(*e) && isVisibleEnemy(*e)) {
        worker = id;
        break;
      }
    }
  }
  for (const Entity* e : squad) {
    harassSquad_.push_back(e->id());
    // The whole squad goes for one worker if smart harassment found one near the base; otherwise
    // it attacks its way towards the base.
    if (worker) attackEntity(*e, *worker);
    else attackMove(*e, *knownEnemyBase_);
  }
}

// manageCasters, pickHeroAbilities and pickHeroStatPoints: ai_casters.cpp.

}  // namespace korvath::ai
