/*
 * Plays one side of a match for the computer. On each think the brain settles surrender and the
 * loss of its town hall, refreshes what its managers know, renews goals and personality, spends
 * surplus gold, then picks a state and acts on it in the same think. The personality's traits are
 * shared by nearly all of this: whenever they change, recompute() has to run so that strategy,
 * modifiers and attack threshold follow. Building, training and research orders leave as events on
 * the world's bus, and placeBuilding() and trainStep() read the result straight after emitting, so
 * they need those events handled at once. Army, scout and hero managers are filled in by the
 * constructor, while threat map and groups may be null and are tested before use.
 */
#include "ai/ai_brain.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_army.h"
#include "ai/ai_brain_managers.h"
#include "ai/ai_draws.h"
#include "ai/ai_queries.h"
#include "ai/ai_sites.h"
#include "rules/building_defs.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/systems/construction/building_placement.h"

namespace korvath::ai {
namespace {

using sim::Entity;
using sim::GridPoint;
using Json = nlohmann::json;

// Surrender leaves the seats with these two ids out, so they can neither win nor keep a match
// open.
constexpr int CREEP_PLAYER_ID = 8;
constexpr int NEUTRAL_PLAYER_ID = -1;
// The log keeps the newest lines only; say() drops the oldest one when this is passed.
constexpr std::size_t MAX_LOG_LINES = 64;

// Turns a price from the rules into the doubles in which a player's stock is compared and spent.
sim::ResourceCost costOf(const rules::Cost& c) {
  return {static_cast<double>(c.gold), static_cast<double>(c.lumber), static_cast<double>(c.stone),
          static_cast<double>(c.oil)};
}

// Two events carry this object, the personality choice and the phase shift, so a renamed key
// changes both payloads for their listeners.
Json traitsJson(const AITraits& t) {
  return {{"aggression", t.aggression},   {"economy", t.economy},
          {"techPriority", t.techPriority}, {"defensiveness", t.defensiveness},
          {"exploration", t.exploration}, {"adaptability", t.adaptability},
          {"navyFocus", t.navyFocus}};
}

// Reads a whole number from an event payload that may have any shape. A payload that is no object,
// a missing key, a value that is no number, a fraction such as 2.5 or a number out of range all
// give nullopt, which the listeners treat as "ignore this event".
std::optional<std::int64_t> wholeField(const sim::EventPayload& p, const char* key) {
  const auto it = p.is_object() ? p.find(key) : p.end();
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too. The range must be checked before the cast below, because casting a double that does not
  // fit is undefined.
  if (!(v >= -1.0e9 && v <= 4294967295.0) || v != std::floor(v)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// A missing key and a value that is not text both come back as an empty string, so a caller cannot
// tell them apart from an empty value.
std::string textField(const sim::EventPayload& p, const char* key) {
  const auto it = p.is_object() ? p.find(key) : p.end();
  return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "<anything>_attack_<n>" or "<anything>_armor_<n>" with n >= 2.
bool isKeyUpgradeId(std::string_view id) {
  for (std::string_view mark : {std::string_view("_attack_"), std::string_view("_armor_")}) {
    // The last occurrence is taken, so a mark that also appears earlier in the id does no harm. An
    // id that fails for "_attack_" is still tried for "_armor_".
    const std::size_t at = id.rfind(mark);
    if (at == std::string_view::npos) continue;
    const std::string_view digits = id.substr(at + mark.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // Two digits or more count as 2 and up without being parsed, so no length can overflow a
    // number. "x_attack_2" and "x_attack_10" pass, "x_armor_1" does not.
    if (digits.size() > 1 || digits[0] >= '2') return true;
  }
  return false;
}

// An entity without a Position yields a default GridPoint that looks like a real tile. Where that
// would matter, as in the enemy scan of executeState(), the caller tests for the Position first.
GridPoint positionOf(const Entity& e) {
  const auto* p = e.get<sim::Position>();
  return p ? GridPoint{p->gridX, p->gridY} : GridPoint{};
}

// A definition without a tier counts as tier 1, so a basic hall needs no tier in the rules.
int tierOf(const rules::BuildingDef& def) { return def.tier.value_or(1); }

}  // namespace

// ------------------------------------------------------------------ free functions

const AIPersonality& pickPersonality(const std::vector<PersonalityCandidate>& candidates, double draw) {
  // A weighted draw: the draw is scaled to the sum of the weights and each weight is taken off
  // until nothing is left. With weights 3 and 1, a draw of 0.5 starts at 2 and falls to -1 on the
  // first candidate; 0.8 starts at 3.2, drops to 0.2, then to -0.8 on the second. The list must
  // not be empty.
  double total = 0;
  for (const PersonalityCandidate& c : candidates) total += c.weight;
  double r = draw * total;
  // The fallback when no step brings r to zero or below, for instance because rounding leaves a
  // tiny rest after the last weight.
  const PersonalityCandidate* chosen = &candidates.front();
  for (const PersonalityCandidate& c : candidates) {
    r -= c.weight;
    if (r <= 0) {
      chosen = &c;
      break;
    }
  }
  // The pointer is dereferenced unchecked, so every candidate's name has to be one that
  // findAIPersonality() knows.
  return *findAIPersonality(chosen->name);
}

// Tells who wins if the loser gives up now. Nullopt means no winner yet, because the list is empty
// or two or more teams are still alive; -1 means nobody else is alive; otherwise it is a player of
// the one team left.
std::optional<int> resolveSurrenderWinner(int loserId, const std::vector<SurrenderSeat>& players) {
  if (players.empty()) return std::nullopt;
  std::vector<int> teams;
  for (const SurrenderSeat& s : players) {
    // Only the loser's own seat is skipped, not the team. If player 2 of team 1 gives up while
    // player 3 of team 1 and player 0 of team 0 live, both teams are counted and the match goes
    // on.
    if (!s.alive || s.playerId == loserId || s.playerId == CREEP_PLAYER_ID) continue;
    if (std::find(teams.begin(), teams.end(), s.teamId) == teams.end()) teams.push_back(s.teamId);
  }
  if (teams.size() > 1) return std::nullopt;
  if (teams.empty()) return -1;
  // The lowest living id of the team is chosen, so the answer does not depend on the order of the
  // seats.
  std::optional<int> winner;
  for (const SurrenderSeat& s : players)
    if (s.alive && s.playerId != loserId && s.playerId != CREEP_PLAYER_ID && s.teamId == teams.front() &&
        (!winner || s.playerId < *winner))
      winner = s.playerId;
  return winner;
}

// Judges a position from counts alone. Each case in the last test needs zero workers, so a single
// living worker keeps the player in the match.
bool isHopelessPosition(const SurrenderPosition& p) {
  const int w = p.workers, m = p.military, b = p.buildings;
  const bool h = p.townHall;
  if (!h && w > 0 && b > 0) return false;
  if (p.townHallUnderConstruction && w > 0) return false;
  // With no worker and no finished hall, only soldiers, a standing building and the price of a
  // hall all together avoid a hopeless verdict: no soldiers meets the fourth case, no building the
  // third, no money the second.
  return (b == 0 && m == 0 && w == 0) || (!h && w == 0 && !p.townHallAffordable) || (!h && b == 0 && w == 0) ||
         (w == 0 && m == 0 && !h);
}

// Breadth-first flood from one tile to another over the four direct neighbours, so a diagonal gap
// does not count as a way. The start tile is not tested for walkability, since callers may pass a
// town hall's own tile.
bool reachableByLand(const sim::TileMap& map, GridPoint from, GridPoint to) {
  const int w = map.width(), h = map.height();
  if (!map.isInBounds(from.x, from.y) || !map.isInBounds(to.x, to.y)) return false;
  // One byte per tile at y * w + x. A tile is marked when first seen, not when it is taken from
  // the frontier, so it enters the frontier at most once.
  std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
  std::vector<GridPoint> frontier{from};
  seen[static_cast<std::size_t>(from.y) * w + from.x] = 1;
  // The vector serves as a queue: head moves forward and nothing is erased.
  std::size_t head = 0;
  const std::size_t limit = static_cast<std::size_t>(w) * h;
  constexpr int DX[4] = {1, -1, 0, 0}, DY[4] = {0, 0, 1, -1};
  while (head < frontier.size() && head < limit) {
    // This must be a copy. The push_back below can move the vector's storage, and a reference into
    // it would dangle.
    const GridPoint c = frontier[head++];
    if (c == to) return true;
    for (int d = 0; d < 4; ++d) {
      const int nx = c.x + DX[d], ny = c.y + DY[d];
      if (!map.isInBounds(nx, ny)) continue;
      char& s = seen[static_cast<std::size_t>(ny) * w + nx];
      if (s) continue;
      s = 1;
      // The goal counts when reached, walkable or not (it is a building's tile).
      if (GridPoint{nx, ny} == to) return true;
      // Blocked tiles stay marked but are not walked through, which is what stops the flood at
      // water and obstacles.
      if (map.isWalkable(nx, ny)) frontier.push_back({nx, ny});
    }
  }
  return false;
}

// ------------------------------------------------------------------ construction

AIBrain::AIBrain(sim::SimContext& ctx, int playerId, int enemy, const AIConfig& config, std::string mapType,
                 bool allowSurrender, const ManagerFactory& makeManagers)
    : ctx_(ctx),
      playerId_(playerId),
      enemy_(enemy),
      config_(config),
      mapType_(std::move(mapType)),
      allowSurrender_(allowSurrender),
      economy_(ctx, playerId, config, errors_) {
  // The personality has to be drawn first, because the derived values, the build order and the
  // managers below are all made from it.
  sim::GameRandom& random = ctx_.world->context().gameRandom;
  const double personalityDraw = aiDraw(random, AIDrawPoint::PERSONALITY);
  personality_ = pickPersonality(personalityCandidates(config_.difficulty), personalityDraw);
  // Called here with no managers yet, which recompute() allows for by testing the army pointer. It
  // must come before say() below, which prints the strategy it sets.
  recompute();
  const double shiftDraw = aiDraw(random, AIDrawPoint::PHASE_SHIFT_TICK);
  // The shift falls due at tick 12000 at the earliest. A draw of 0.5 gives 12000 + 3000 = 15000,
  // and a draw below 1 never gets past 17999.
  phaseShiftTick_ = AITicks(12000 + static_cast<std::int64_t>(std::floor(6000 * shiftDraw)));
  // If the player is not in the list, the build order is made for an empty race name instead of
  // failing here.
  const sim::Player* me = self();
  buildOrder_ = createBuildOrder(me ? me->race : std::string(), config_, mapType_, personality_);
  say("personality " + personality_.name + " (" + strategy_ + ", " + config_.difficulty + ")");
  ctx_.world->context().eventBus().emit("ai-personality-selected", {{"playerId", playerId_},
                                                                    {"personality", personality_.name},
                                                                    {"difficulty", config_.difficulty},
                                                                    {"traits", traitsJson(personality_.traits)}});

  // The setup carries a pointer to this brain's own personality_, so a manager that keeps it sees
  // later trait changes and relies on the brain staying where it is in memory.
  ManagerSetup setup;
  setup.ctx = &ctx_;
  setup.playerId = playerId_;
  setup.enemy = enemy_;
  setup.config = &config_;
  setup.personality = &personality_;
  setup.mapType = mapType_;
  setup.wantsThreatMap = config_.usesThreatMap;
  setup.wantsMicro = config_.combatMicroLevel > 0;
  setup.wantsGroups = config_.usesArmyGroups;
  managers_ = makeManagers ? makeManagers(setup) : makeRuleBasedManagers(setup);
  // Army, scout and hero get a plain fallback when the factory leaves them out, so the rest of the
  // class can call them without a null test.
  if (!managers_.army) managers_.army = std::make_unique<BasicArmy>(ctx_, playerId_);
  if (!managers_.scout) managers_.scout = std::make_unique<AIScoutPort>();
  if (!managers_.hero) managers_.hero = std::make_unique<AIHeroPort>();
  // The configuration has the last word: a threat map or group manager that the factory made
  // anyway is dropped here, and its null pointer then switches off the code that depends on it.
  if (!config_.usesThreatMap) managers_.threat.reset();
  if (!config_.usesArmyGroups) managers_.groups.reset();
  managers_.army->setPersonality(personality_);
  managers_.army->setEnemy(enemy_);
  economy_.setPersonality(personality_);
  // The economy gets a callback rather than a number, so it reads the army's reserve as it stands
  // when it asks. The callback uses managers_.army through this brain, so that pointer must stay
  // set.
  economy_.setNavalTransportReserveProvider([this] { return managers_.army->getNavalTransportGoldReserve(); });
  managers_.scout->setEnemy(enemy_);
  if (managers_.groups) managers_.groups->setEnemy(enemy_);

  // The map's bridges are copied once as candidates. Which of them can be crossed is worked out
  // again and again by revalidateBridges().
  if (ctx_.tileMap)
    for (const sim::TilePoint& b : ctx_.tileMap->bridgeLocations) bridgeCandidates_.push_back({b.x, b.y});
  if (!bridgeCandidates_.empty()) {
    // Has to follow the creation of the managers, since it passes the usable bridges on to them.
    revalidateBridges();
    lastBridgeCheck_ = AITicks(0);
  }

  sim::EventBus& bus = ctx_.world->context().eventBus();
  // The listeners capture this brain, so they must be off the bus before it goes away. The name
  // and handle stored for each one are what detach() needs for that.
  const auto listen = [&](std::string_view name, sim::EventListener fn) { handles_.emplace_back(std::string(name), bus.on(std::string(name), std::move(fn))); };
  listen(AI_COMMAND_ERROR_EVENT, [this](const sim::EventPayload& p) { onCommandError(p); });
  listen("llm-set-attack-strategy", [this](const sim::EventPayload& p) {
    // Only for this brain's player, and only one of the eight strategies.
    const auto pid = wholeField(p, "playerId");
    const std::string strategy = textField(p, "strategy");
    if (!pid || *pid != playerId_ || !isAttackStrategy(strategy)) return;
    attackStrategy_ = strategy;
    managers_.army->setAttackTargetStrategy(strategy);
  });
  listen("hero-leveled-up", [this](const sim::EventPayload& p) {
    const auto pid = wholeField(p, "playerId");
    const auto id = wholeField(p, "entityId");
    // Ids below 1 are refused before the cast to an entity id.
    if (!pid || *pid != playerId_ || !id || *id < 1) return;
    managers_.army->pickHeroAbilities(static_cast<sim::EntityId>(*id));
    managers_.army->pickHeroStatPoints(static_cast<sim::EntityId>(*id));
  });
  // With no reaction delay, updateState() defends as soon as the base is attacked, so there is
  // nothing for a recorded hit to shorten and the listener is left out.
  if (config_.defendReactionDelayTicks > 0)
    listen("entity-attacked", [this](const sim::EventPayload& p) {
      const auto target = wholeField(p, "targetEntityId");
      if (!target || *target < 1) return;
      const Entity* e = ctx_.world->getEntity(static_cast<sim::EntityId>(*target));
      if (!e || ownerOf(*e) != playerId_ || !e->has<sim::Building>()) return;
      const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*e));
      // Only a town hall or a building that produces something sets the mark; a hit on any other
      // building lets the normal delay run. The time noted is that of the latest think, which can
      // lie a little before the blow.
      if (def && (def->role == "town_hall" || !def->produces.empty())) lastStructureHit_ = tick_.value;
    });
  // A finished key upgrade or a new town hall form moves the end of the timing window. The end is
  // counted from now, so a second event restarts the window and does not add to what was left.
  if (config_.timingAttacks) {
    listen("upgrade-complete", [this](const sim::EventPayload& p) {
      const auto pid = wholeField(p, "playerId");
      if (pid && *pid == playerId_ && isKeyUpgradeId(textField(p, "upgradeId")))
        timingWindowEnd_ = tick_.value + config_.timingAttackWindowTicks;
    });
    listen("building-upgraded", [this](const sim::EventPayload& p) {
      const auto pid = wholeField(p, "playerId");
      const rules::BuildingDef* def = rules::getBuildingDef(textField(p, "newType"));
      if (pid && *pid == playerId_ && def && def->role == "town_hall")
        timingWindowEnd_ = tick_.value + config_.timingAttackWindowTicks;
    });
  }
}

// Can be called more than once: with no handles left it returns at once.
void AIBrain::detach() {
  if (handles_.empty()) return;
  sim::EventBus& bus = ctx_.world->context().eventBus();
  // A cleared bus holds no listeners any more, so there is nothing to take off and the handles are
  // merely dropped.
  if (!bus.isCleared())
    for (const auto& [name, h] : handles_) bus.off(name, h);
  handles_.clear();
}

void AIBrain::setEnemy(int playerId) {
  enemy_ = playerId;
  // The earlier scouting was of another enemy, so the next attack gets a fresh scouting run.
  scoutedForAttack_ = false;
  managers_.army->setEnemy(playerId);
  managers_.scout->setEnemy(playerId);
  if (managers_.groups) managers_.groups->setEnemy(playerId);
}

void AIBrain::say(const std::string& text) {
  log_.push_back("[AI] Player " + std::to_string(playerId_) + " " + text);
  if (log_.size() > MAX_LOG_LINES) log_.pop_front();
}

// Replaces the traits as a whole, including whatever adaptation and phase shift had changed.
void AIBrain::setPersonality(const AIPersonality& p) {
  personality_ = p;
  recompute();
}

// Derives everything that depends on the traits and passes the new personality to army and
// economy. Any code that writes to personality_ has to call this afterwards, or the old strategy
// and modifiers stay in force.
void AIBrain::recompute() {
  strategy_ = personalityToStrategy(personality_.traits);
  modifiers_ = personalityToModifiers(personality_.traits);
  // This overwrites the threshold that enterBuildArmy() drew, so a change of traits counts at once
  // for an army already being built.
  effectiveThreshold_ = effectiveAttackThreshold(config_.attackThreshold, modifiers_);
  if (managers_.army) managers_.army->setPersonality(personality_);
  economy_.setPersonality(personality_);
}

void AIBrain::onCommandError(const sim::EventPayload& p) {
  const auto error = AIOrderError::fromJson(p);
  // Each brain on the bus hears every player's refused orders, so those of others are dropped
  // before they reach the error record.
  if (!error || error->playerId != playerId_) return;
  errors_.record(*error, thinks_);
  // Ground orders that find no way to the enemy: a reduced naval switch.
  if ((error->commandType == "move" || error->commandType == "attack-move") && error->reason == "no-path" &&
      usableBridges_.empty() && !needsNaval_ && managers_.army->hasSignificantPathFailures()) {
    // Unlike switchNavalOn(), this leaves the army's water flag and the economy's naval priority
    // alone. needsNaval_ by itself is enough for runNavalChecks() to start on a dock.
    needsNaval_ = true;
    navalSince_ = tick_;
    if (managers_.groups) managers_.groups->setNavalMap(true);
    say("Army can't path to enemy");
  }
}

// ------------------------------------------------------------------ world questions

sim::Player* AIBrain::self() const { return ctx_.player(playerId_); }

// Counts soldiers wherever they are, with no look at their position. An attack is given up as lost
// on this count, so soldiers who are off the map for a time still keep it going.
int AIBrain::militaryCount() const {
  int n = 0;
  for (const Entity* e : ctx_.world->cached<sim::UnitType>())
    if (ownerOf(*e) == playerId_ && isMilitaryUnit(*e)) ++n;
  return n;
}

// Stricter than militaryCount(): a soldier without a position, or with a negative tile, is not on
// the map and does not count.
int BasicArmy::getArmySize() const {
  int n = 0;
  for (const Entity* e : ctx_.world->cached<sim::UnitType>())
    if (ownerOf(*e) == playerId_ && isMilitaryUnit(*e)) {
      const auto* p = e->get<sim::Position>();
      if (p && p->gridX >= 0) ++n;
    }
  return n;
}

// The two flags choose finished buildings, unfinished ones or both. Only the exact id matches, so
// a caller that means any form of a town hall has to go through the whole chain, as
// checkSurrender() does.
int AIBrain::countOf(std::string_view buildingId, bool complete, bool building) const {
  int n = 0;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e) || buildingTypeOf(*e) != buildingId) continue;
    const bool done = isCompleteBuilding(*e);
    if ((complete && done) || (building && !done)) ++n;
  }
  return n;
}

int AIBrain::completeCount(std::string_view buildingId) const { return countOf(buildingId, true, false); }

// The highest tier among the living halls, finished or not, and 0 when there is none. With 0,
// generateGoals() adds no tech goal.
int AIBrain::townHallTier() const {
  int tier = 0;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*e));
    if (def && def->role == "town_hall") tier = std::max(tier, tierOf(*def));
  }
  return tier;
}

// Looks at the first upgrade target only, and at its price but not its required buildings. A
// difficulty that caps halls at tier 2 gets false for a tier 2 hall however rich the player is.
bool AIBrain::townHallUpgradePossible() const {
  const Entity* th = findTownHall(ctx_, playerId_);
  const sim::Player* me = self();
  if (!th || !me) return false;
  const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*th));
  if (!def || def->upgradesTo.empty() || tierOf(*def) >= config_.maxTownHallTier) return false;
  const rules::BuildingDef* target = rules::getBuildingDef(def->upgradesTo.front());
  return target && me->canAfford(costOf(target->cost));
}

bool AIBrain::keyUpgradeNearlyDone() const {
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_ || !e->has<sim::Building>()) continue;
    const auto& q = e->get<sim::ProductionQueue>()->queue;
    // Only the front of a queue is looked at, since an upgrade further back still has others ahead
    // of it.
    if (q.empty() || !q.front().upgradeId || !isKeyUpgradeId(*q.front().upgradeId)) continue;
    // The remaining time is multiplied by 20 to compare it in ticks, so 5 becomes 100.
    if (q.front().timeRemaining * 20 <= static_cast<double>(HOLD_FOR_UPGRADE_TICKS.value)) return true;
  }
  return false;
}

bool AIBrain::populationAtMax() const {
  const sim::Player* me = self();
  return me && me->population >= me->maxPopulation;
}

// Answers whether more population could be had right now, without buying anything. The tests go
// from a hall upgrade over a farm upgrade to a new farm, and the site search, the most work of the
// three, comes last.
bool AIBrain::populationCanGrow() const {
  if (townHallUpgradePossible()) return true;
  const sim::Player* me = self();
  if (!me) return false;
  const std::string farm = me->race + "_farm";
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || buildingTypeOf(*e) != farm) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(farm);
    if (!def || def->upgradesTo.empty()) continue;
    const rules::BuildingDef* target = rules::getBuildingDef(def->upgradesTo.front());
    if (target && me->canAfford(costOf(target->cost))) return true;
  }
  const rules::BuildingDef* farmDef = rules::getBuildingDef(farm);
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!farmDef || !th || !me->canAfford(costOf(farmDef->cost))) return false;
  // Money for a farm is not enough; there must also be a spot for it within 20 tiles of the hall.
  return findSite({farm, positionOf(*th), minimumBuildRadius(positionOf(*th)), 20}).has_value();
}

// The threat map's answer counts if it has one. If there is no map, or it does not know, the
// enemy's finished towers and fortresses are looked up in the world itself.
bool AIBrain::enemyHasDefences() const {
  if (managers_.threat)
    if (const std::optional<bool> known = managers_.threat->enemyHasDefences()) return *known;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != enemy_ || !isAliveEntity(*e) || !isCompleteBuilding(*e)) continue;
    const rules::BuildingDef* def = rules::getBuildingDef(buildingTypeOf(*e));
    if (def && (def->role == "tower" || def->role == "fortress")) return true;
  }
  return false;
}

bool AIBrain::enemyReachableByLand() const {
  const Entity* mine = findTownHall(ctx_, playerId_);
  const Entity* theirs = findTownHall(ctx_, enemy_);
  // When a hall or the map is missing nothing can be measured, and the answer is yes, so that
  // missing knowledge never starts a naval programme.
  if (!mine || !theirs || !ctx_.tileMap) return true;
  return reachableByLand(*ctx_.tileMap, positionOf(*mine), positionOf(*theirs));
}

// Each required building must be matched by a finished, living one of this player. An empty list
// is met at once.
bool AIBrain::requirementsMet(const rules::BuildingDef& def) const {
  for (const std::string& req : def.requiredBuildings) {
    bool met = false;
    for (const Entity* e : ctx_.world->cached<sim::Building>()) {
      if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || !isAliveEntity(*e)) continue;
      // The building itself, or one it was upgraded from.
      for (std::string id(buildingTypeOf(*e)); !id.empty() && !met;) {
        if (id == req) met = true;
        const rules::BuildingDef* d = rules::getBuildingDef(id);
        // Steps back to the form this one was upgraded from and stops where there is none. An
        // upgradesFrom chain that ran in a circle would never end here, so the rules must not
        // contain one.
        id = d && d->upgradesFrom ? *d->upgradesFrom : std::string();
      }
      if (met) break;
    }
    if (!met) return false;
  }
  return true;
}

// The mean tile of the soldiers on the map, rounded down: x values 10, 11 and 13 give 34 / 3 and
// so 11. Nullopt means there is no soldier on the map, and callers have to handle that.
std::optional<GridPoint> AIBrain::centroidOfArmy() const {
  double sx = 0, sy = 0;
  int n = 0;
  for (const Entity* e : ctx_.world->cached<sim::UnitType>()) {
    if (ownerOf(*e) != playerId_ || !isMilitaryUnit(*e)) continue;
    const auto* p = e->get<sim::Position>();
    if (!p || p->gridX < 0) continue;
    sx += p->gridX;
    sy += p->gridY;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return GridPoint{static_cast<int>(std::floor(sx / n)), static_cast<int>(std::floor(sy / n))};
}

int AIBrain::enemyBuildingCount() const { return countBuildings(ctx_, enemy_); }

// Own strength first, then the enemy's. Without a threat map each soldier is worth 10 against a
// fixed 50, so five soldiers look even and eight (80 against 75) pass the 1.5 times tests.
std::pair<double, double> AIBrain::strengths() const {
  if (managers_.threat) return {managers_.threat->ownStrength(), managers_.threat->estimatedEnemyStrength()};
  return {10.0 * militaryCount(), 50.0};
}

// ------------------------------------------------------------------ think

void AIBrain::think(AITicks tick) {
  // Set before anything else, because all the timers, logged events and goals below are dated by
  // tick_.
  tick_ = tick;
  ++thinks_;
  managers_.army->setTick(tick);
  // Once the player has given up, each later think ends here and no more orders are given.
  if (surrendered_ || checkSurrender()) return;

  if (const Entity* th = findTownHall(ctx_, playerId_)) {
    // Remembered on every think, so that rebuildTownHall() knows the old place after the hall is
    // gone.
    lastTownHall_ = positionOf(*th);
    // The first think that finds a hall again ends the emergency and lets the army spend once
    // more.
    if (emergencyRebuild_) {
      emergencyRebuild_ = false;
      economy_.setEmergencyRebuild(false);
      managers_.army->setSpendingFreeze(false);
    }
  } else {
    // The line is logged only when the emergency begins. The switches and the attempt to rebuild
    // are repeated on each think, since the money or a site may turn up later.
    if (!emergencyRebuild_) say("town hall lost: emergency rebuild");
    emergencyRebuild_ = true;
    economy_.setEmergencyRebuild(true);
    managers_.army->setSpendingFreeze(true);
    rebuildTownHall();
  }

  // Done before adaptation, phase shift and the choice of state, all of which compare strengths().
  // An interval of zero or less means the map is never updated from here.
  if (managers_.threat && config_.threatMapUpdateInterval > 0 &&
      (tick_ - lastThreatUpdate_).value >= config_.threatMapUpdateInterval) {
    managers_.threat->update(tick_);
    lastThreatUpdate_ = tick_;
  }
  if (!bridgeCandidates_.empty() && (tick_ - lastBridgeCheck_) >= BRIDGE_REVALIDATE_INTERVAL) {
    revalidateBridges();
    lastBridgeCheck_ = tick_;
  }
  // Asked once and handed to army, economy and groups, so that all three work with the same base
  // during this think. The scout moves on later, in executeState(), so this is what it knew from
  // its previous update.
  const std::optional<GridPoint> enemyBase = managers_.scout->knownEnemyBase();
  managers_.army->setKnownEnemyBase(enemyBase);
  economy_.setEnemyDirection(enemyBase);
  if (managers_.groups) {
    managers_.groups->setKnownEnemyBase(enemyBase);
    managers_.groups->update(tick_);
  }
  if ((tick_ - lastGoalTick_) >= GOAL_INTERVAL) {
    // New goals are added before the update, so they are covered by the same pass.
    generateGoals();
    goals_.update(tick_);
    lastGoalTick_ = tick_;
  }
  // Fires only on a think whose tick is a multiple of the interval, unlike the timers above, which
  // wait for a span of time to pass. Whether it comes up therefore depends on how thinks are
  // spaced.
  if (tick_.isMultipleOf(ADAPT_INTERVAL)) adaptMidGame();
  checkPhaseShift();
  // During an emergency nothing is spent on extras, so that gold can collect for the new hall.
  if (!emergencyRebuild_) spendSurplus();
  // The state is chosen first and acted on right after, so a change takes effect without waiting
  // for another think.
  updateState();
  executeState();
  if (config_.heroMicroLevel >= 1 || config_.buysHeroItems || config_.hiresMercenaries)
    managers_.hero->update(tick_, state_ == AIState::ATTACK, state_ == AIState::DEFEND || state_ == AIState::TURTLE,
                           state_ == AIState::BUILD_ARMY);
}

// ------------------------------------------------------------------ states

void AIBrain::setState(AIState s) {
  // Entering the current state again does nothing: no event, and the time in the state runs on.
  // handleStalledAttack() therefore sets stateEntered_ itself when it wants to start over.
  if (s == state_) return;
  const AIState from = state_;
  // Kept so that the brain can go back to the interrupted state when DEFEND ends.
  previous_ = state_;
  stateEntered_ = tick_;
  if (managers_.groups) {
    // Groups are gathered when an attack begins and divided again when one ends, whichever state
    // comes next.
    if (s == AIState::ATTACK) managers_.groups->prepareForAttack();
    if (from == AIState::ATTACK) managers_.groups->splitAfterAttack();
  }
  state_ = s;
  if (s == AIState::ATTACK) {
    // The attack needs its starting marks now, as measureAttackProgress() compares with them from
    // the next check on. Going to fight also breaks a population lock, so that count starts again.
    startAttackProgress();
    popLockCount_ = 0;
    popLockState_.clear();
  }
  const sim::Player* me = self();
  ctx_.world->context().eventBus().emit(
      "ai-state-change", {{"playerId", playerId_},
                          {"tick", tick_.value},
                          {"from", aiStateName(from)},
                          {"to", aiStateName(s)},
                          {"strategy", strategy_},
                          {"armySize", armySize()},
                          {"workerCount", countWorkers(ctx_, playerId_)},
                          {"gold", me ? std::floor(me->resources.gold) : 0.0},
                          {"lumber", me ? std::floor(me->resources.lumber) : 0.0},
                          {"attackThreshold", effectiveThreshold_},
                          {"hasBeenRushed", hasBeenRushed_},
                          {"consecutiveAttackLosses", consecutiveAttackLosses_}});
}

// Fixes how many soldiers the next attack should have, from the difficulty's threshold and the
// personality.
void AIBrain::enterBuildArmy() {
  const double base = config_.attackThreshold * modifiers_.attackThresholdMult;
  if (config_.adaptiveTiming) {
    const double r = aiDraw(ctx_.world->context().gameRandom, AIDrawPoint::ATTACK_THRESHOLD);
    // Varies the size by up to a fifth either way, so attacks do not all come at the same
    // strength. With a base of 10, a draw of 0.25 gives 10 * 0.9 = 9.
    effectiveThreshold_ = static_cast<int>(sim::detRound(base * (0.8 + 0.4 * r)));
  } else {
    effectiveThreshold_ = static_cast<int>(sim::detRound(base));
  }
  scoutedForAttack_ = false;
  setState(AIState::BUILD_ARMY);
}

// Rings the garrison bell once. The event is a toggle, so ringing it twice would undo it;
// bellBuilding_ records that it has been rung and makes a second call harmless.
void AIBrain::enterDefence() {
  if (!config_.usesGarrison || bellBuilding_) return;
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!th || !th->has<sim::Garrison>()) return;
  bellBuilding_ = th->id();
  ctx_.world->context().eventBus().emit("garrison-bell-toggle", {{"buildingEntityId", th->id()}});
}

void AIBrain::leaveDefence() {
  if (!bellBuilding_) return;
  // Toggles the very building that was rung, not whichever hall findTownHall() would give now.
  ctx_.world->context().eventBus().emit("garrison-bell-toggle", {{"buildingEntityId", *bellBuilding_}});
  bellBuilding_.reset();
}

void AIBrain::launchAttack() {
  // Drops the army's earlier attack plan first, so that the attack() call in executeState(), later
  // in this think, starts a new one.
  managers_.army->resetAttack();
  scoutedForAttack_ = false;
  consecutiveAttackLosses_ = 0;
  setState(AIState::ATTACK);
}

void AIBrain::startAttackProgress() {
  attackStart_ = tick_;
  // Both counts start at the present number of enemy buildings, so only losses from now on are
  // progress.
  enemyBuildingsAtStart_ = bestEnemyBuildings_ = enemyBuildingCount();
  // Stays empty if no soldier is on the map; the first measurement that finds one then sets the
  // starting point.
  progressCentroid_.reset();
  if (const auto c = centroidOfArmy()) progressCentroid_ = std::make_pair(double(c->x), double(c->y));
  lastProgress_ = tick_;
  retargets_ = 0;
}

// An attack makes progress if the enemy has fewer buildings than ever since it began, or if the
// army's centre has moved far enough from its reference point.
bool AIBrain::measureAttackProgress() {
  bool progress = false;
  const int buildings = enemyBuildingCount();
  // Compared with the lowest count so far, not the last one. If the enemy drops from 8 to 6,
  // builds a seventh and loses it again, only the first drop is progress.
  if (buildings < bestEnemyBuildings_) {
    bestEnemyBuildings_ = buildings;
    progress = true;
  }
  const auto c = centroidOfArmy();
  if (c) {
    const std::pair<double, double> now(c->x, c->y);
    if (!progressCentroid_) {
      progressCentroid_ = now;
    } else {
      const double dx = now.first - progressCentroid_->first, dy = now.second - progressCentroid_->second;
      if (std::sqrt(dx * dx + dy * dy) >= ATTACK_PROGRESS_MIN_MOVE) progress = true;
    }
    // The reference point moves only on progress. Several short moves in one direction thus add up
    // over the thinks until they reach the limit, while soldiers milling about on the spot never
    // do.
    if (progress) progressCentroid_ = now;
  }
  if (progress) lastProgress_ = tick_;
  return progress;
}

// First tries the attack again up to ATTACK_MAX_RETARGETS times, then gives it up as lost and
// chooses between turtling and building a new army.
void AIBrain::handleStalledAttack() {
  ++retargets_;
  if (retargets_ <= ATTACK_MAX_RETARGETS) {
    const Entity* theirs = findTownHall(ctx_, enemy_);
    const auto c = centroidOfArmy();
    // Measures the way from where the army stands, not from its home, so an army stuck on the
    // wrong shore is noticed. A usable bridge or a running naval programme makes the question
    // needless.
    if (theirs && c && ctx_.tileMap && usableBridges_.empty() && !needsNaval_ &&
        !reachableByLand(*ctx_.tileMap, *c, positionOf(*theirs)))
      switchNavalOn("stalled attack — enemy unreachable by land");
    // The plan has to be dropped before attack() is called, so that the army picks its target
    // anew.
    managers_.army->resetAttack();
    managers_.army->attack();
    // Restarts the clock, so each retry gets the full time without progress before the next one.
    lastProgress_ = tick_;
    stateEntered_ = tick_;
    return;
  }
  managers_.army->resetAttack();
  ++consecutiveAttackLosses_;
  lastLossTick_ = tick_;
  const auto [s, e] = strengths();
  // With strengths of 50 against 65 the limit is 60, so the brain turtles; against 55 it builds a
  // new army. This needs a real threat map, not the fixed guess of strengths().
  if (config_.usesAdvancedStates && managers_.threat && e > 1.2 * s) {
    enterDefence();
    setState(AIState::TURTLE);
  } else {
    enterBuildArmy();
  }
}

void AIBrain::registerPopLock(std::string_view state) {
  // The first call only notes the state, and counting starts with the second. The count reaches
  // three on the fourth call in a row without a reset.
  if (!popLockState_.empty()) ++popLockCount_;
  popLockState_ = std::string(state);
}

// Leaves a state in which the population is stuck. It tries the ways out in order: attack with any
// soldier at all, else a town hall upgrade, else back to the economy, with a naval programme if
// water is what shuts the player in.
void AIBrain::escapePopLock() {
  say("pop lock: escape");
  // Cleared before any of the ways out is taken, so the next lock is counted from the start.
  popLockCount_ = 0;
  popLockState_.clear();
  if (militaryCount() >= 1) {
    launchAttack();
    return;
  }
  if (config_.usesAdvancedStates && townHallUpgradePossible()) {
    setState(AIState::TECH_UP);
    return;
  }
  if (usableBridges_.empty() && !enemyReachableByLand()) {
    if (!needsNaval_) switchNavalOn("boxed in by water");
    say("boxed in by water");
  }
  setState(AIState::ECONOMY);
}

// Moves the state machine by at most one decision per think. An attack on the base comes before
// the rules of the current state, except when the brain is already defending or turtling.
void AIBrain::updateState() {
  if (!managers_.army->isBaseUnderAttack()) {
    baseAttackSince_.reset();
  } else if (state_ != AIState::DEFEND && state_ != AIState::TURTLE) {
    // An attack in the first 1000 ticks counts as a rush. The mark is never taken back; it halves
    // the economy timeout and steers the phase shift.
    if (config_.rushDetection && tick_.value < 1000) hasBeenRushed_ = true;
    // The time of the first think that saw the attack. It is cleared as soon as the base is quiet,
    // so separate short scares do not add up to the delay.
    if (!baseAttackSince_) baseAttackSince_ = tick_;
    // A blow to a hall or production building within the last 200 ticks skips the delay. A
    // negative lastStructureHit_ means there has been none yet.
    const bool hitRecently = lastStructureHit_ >= 0 && tick_.value - lastStructureHit_ <= 200;
    // With a delay of 60 and an attack first seen at tick 500, a think at 540 still waits and one
    // at 560 defends, unless an important building is hit before that.
    if (config_.defendReactionDelayTicks <= 0 || hitRecently ||
        (tick_ - *baseAttackSince_).value >= config_.defendReactionDelayTicks) {
      enterDefence();
      setState(AIState::DEFEND);
      return;
    }
  }
  const std::int64_t inState = (tick_ - stateEntered_).value;
  switch (state_) {
    case AIState::OPENING:
      // The opening also ends by time, so a step that can never be completed does not hold the
      // brain here.
      if (buildOrder_.isComplete() || inState > config_.economyTimeoutTicks) setState(AIState::ECONOMY);
      return;
    case AIState::ECONOMY: {
      // After a rush the wait is halved to get soldiers sooner: 2400 ticks with a modifier of 1.5
      // make 3600, and then 1800.
      std::int64_t timeout = static_cast<std::int64_t>(sim::detRound(config_.economyTimeoutTicks * modifiers_.economyTimeoutMult));
      if (hasBeenRushed_) timeout /= 2;
      const sim::Player* me = self();
      const std::string race = me ? me->race : std::string();
      const int production = completeCount(race + "_barracks") + completeCount(race + "_archery_range") +
                             completeCount(race + "_workshop");
      const bool ready = countWorkers(ctx_, playerId_) >= 4 && production >= config_.minMilitaryBuildingsForArmy;
      const bool timedOut = inState > timeout;
      if (!ready && !timedOut) return;
      // Leaving because the economy is ready, with room to grow, shows that there is no population
      // lock, so its count is cleared. Leaving on the timeout or at the limit keeps it.
      if (ready && !timedOut && !populationAtMax()) {
        popLockCount_ = 0;
        popLockState_.clear();
      }
      enterBuildArmy();
      return;
    }
    case AIState::BUILD_ARMY: {
      const int army = armySize();
      // The all-in comes once in a match at most, and not with fewer than three soldiers. After
      // it, the waiting time for later armies is halved.
      if (!allInTriggered_ && config_.allInRushTick > 0 && tick_.value >= config_.allInRushTick && army >= 3) {
        allInTriggered_ = true;
        effectiveThreshold_ = army;
        say("ALL-IN RUSH");
        launchAttack();
        return;
      }
      const std::int64_t timeout = static_cast<std::int64_t>(sim::detRound(
          config_.armyBuildTimeoutTicks * modifiers_.armyBuildTimeoutMult * (allInTriggered_ ? 0.5 : 1.0)));
      const bool timedOut = inState > timeout;
      // A working copy for this think only. The changes below react to the present balance and
      // leave effectiveThreshold_ as it was drawn.
      int t = effectiveThreshold_;
      if (config_.adaptiveTiming && managers_.threat) {
        const auto [s, e] = strengths();
        // Against a much weaker enemy 60 % of the army is enough, but at least 3; against a much
        // stronger one with defences 40 % more is wanted. A threshold of 12 becomes 7 in the first
        // case and 17 in the second.
        if (s > 0 && e < 0.5 * s)
          t = std::max(3, static_cast<int>(std::floor(0.6 * t)));
        else if (e > 1.5 * s && enemyHasDefences())
          t = static_cast<int>(std::ceil(1.4 * t));
        // Being more than twice as strong leaves time for a better town hall, so that goes before
        // the attack.
        if (config_.usesAdvancedStates && s > 2 * e && townHallUpgradePossible()) {
          setState(AIState::TECH_UP);
          return;
        }
      }
      // Applied on top of the change above: 12 cut to 7 for a weak enemy becomes 5 inside the
      // window.
      if (config_.timingAttacks && inTimingWindow()) t = std::max(3, static_cast<int>(std::floor(0.75 * t)));
      // The scout leaves at 70 % of the wanted size, so that its report is in before the army
      // marches: for 12 soldiers at 8. The flag keeps this to one run per army.
      if (!scoutedForAttack_ && army >= static_cast<int>(std::floor(0.7 * t))) {
        managers_.scout->scoutForAttack();
        scoutedForAttack_ = true;
      }
      // The army would go now, but a key upgrade is about to finish, so it waits for the stronger
      // attack. Inside a window there is no such waiting.
      if (config_.timingAttacks && !inTimingWindow() && (army >= t || (timedOut && army >= 3)) && keyUpgradeNearlyDone())
        return;
      if (army >= t || (timedOut && army >= 3)) {
        launchAttack();
        return;
      }
      // From here on the time is up and the army has fewer than three soldiers, since a larger one
      // would have left above.
      if (!timedOut) return;
      const bool atMax = populationAtMax();
      // Asked only at the population limit, because the answer can need a site search.
      const bool canGrow = atMax && populationCanGrow();
      // Three oscillations are enough, even while the population could grow (a growth the
      // economy never carries out would otherwise keep the brain swinging for ever).
      if (popLockCount_ >= 3 || (atMax && !canGrow)) {
        escapePopLock();
      } else if (atMax && canGrow) {
        // Goes back to the economy to make room, and notes it, so that a brain swinging between
        // the two states is caught in the end.
        registerPopLock("ECONOMY");
        setState(AIState::ECONOMY);
      } else if (army >= 1) {
        // One or two soldiers are sent rather than left to wait for an army that does not come.
        launchAttack();
      } else {
        // Without a soldier the state and its clock stay as they are, so this is reached again on
        // each think and the count climbs to three by the fourth at the latest.
        registerPopLock("BUILD_ARMY");
        if (popLockCount_ >= 3) escapePopLock();
      }
      return;
    }
    case AIState::ATTACK: {
      // The attack is over only when no soldier is left at all, on the map or off it.
      if (militaryCount() == 0) {
        ++consecutiveAttackLosses_;
        lastLossTick_ = tick_;
        const auto [s, e] = strengths();
        if (config_.usesAdvancedStates && managers_.threat && (e > 2 * s || consecutiveAttackLosses_ >= 2)) {
          enterDefence();
          setState(AIState::TURTLE);
        } else {
          enterBuildArmy();
        }
        return;
      }
      measureAttackProgress();
      if ((tick_ - lastProgress_) >= ATTACK_NO_PROGRESS_TICKS) handleStalledAttack();
      return;
    }
    case AIState::DEFEND:
      if (!managers_.army->isBaseUnderAttack()) {
        leaveDefence();
        // Straight back to what was interrupted: no event, no entry actions.
        state_ = previous_ == AIState::DEFEND ? AIState::BUILD_ARMY : previous_;
        // The timeouts of the state returned to start anew, so time spent defending does not use
        // them up.
        stateEntered_ = tick_;
      }
      return;
    case AIState::TURTLE: {
      const auto [s, e] = strengths();
      // Ready means half the difficulty's threshold, rounded down (9 gives 4), and at least 70 %
      // of the enemy's strength when there is a threat map. After 2400 ticks the brain comes out
      // anyway.
      const bool ready = armySize() >= config_.attackThreshold / 2 && (!managers_.threat || s >= 0.7 * e);
      if (ready || inState > 2400) {
        leaveDefence();
        consecutiveAttackLosses_ = 0;
        enterBuildArmy();
      }
      return;
    }
    case AIState::TECH_UP:
      // Ends after 1200 ticks, with an army half as large again as the threshold, or when the
      // upgrade can no longer be had, be it bought, too dear or beyond the allowed tier.
      if (inState > 1200 || armySize() > 1.5 * config_.attackThreshold || !townHallUpgradePossible()) enterBuildArmy();
      return;
  }
}

// Acts on the chosen state. The economy gets its settings and runs first, then the army's standing
// duties, then the work that belongs to the state.
void AIBrain::executeState() {
  // Cleared on each think, so an old point never outlasts the defence it was made for.
  defensePoint_.reset();
  if (state_ == AIState::DEFEND && config_.emergencyDefense) {
    if (const Entity* th = findTownHall(ctx_, playerId_)) {
      const GridPoint c = positionOf(*th);
      double sx = 0, sy = 0;
      int n = 0;
      // Goes through everything with an owner, so enemy units and buildings near the hall both
      // pull the point towards them.
      for (const Entity* e : ctx_.world->cached<sim::Owner>()) {
        if (ownerOf(*e) != enemy_ || !isAliveEntity(*e) || !e->has<sim::Position>()) continue;
        const GridPoint p = positionOf(*e);
        const double dx = p.x - c.x, dy = p.y - c.y;
        // 400 is 20 tiles squared, which saves the root. An enemy 12 across and 16 down is exactly
        // 20 away and still counts.
        if (dx * dx + dy * dy > 400) continue;
        sx += p.x;
        sy += p.y;
        ++n;
      }
      if (n > 0) defensePoint_ = GridPoint{static_cast<int>(std::floor(sx / n)), static_cast<int>(std::floor(sy / n))};
    }
  }
  // Comes before the economy runs, so a programme switched on now already shapes this think's
  // spending.
  runNavalChecks();
  // These settings and the stance must all be in place before manage(), which is the call that
  // acts on them.
  economy_.setDefenseInfo(defensePoint_);
  economy_.setTurtleMode(state_ == AIState::TURTLE);
  economy_.setPendingDemand(pendingDemand());
  EconomyStance stance;
  stance.opening = state_ == AIState::OPENING;
  stance.defending = state_ == AIState::DEFEND;
  stance.combat = state_ == AIState::BUILD_ARMY || state_ == AIState::ATTACK || state_ == AIState::TURTLE;
  economy_.manage(stance);
  managers_.scout->update();

  // With group managers the groups hold the line, even when there is no wall yet. Without them the
  // army does it itself, and only once walls exist.
  if ((state_ == AIState::DEFEND || state_ == AIState::BUILD_ARMY || state_ == AIState::TURTLE) &&
      config_.positionsRangedBehindWalls) {
    const sim::Player* me = self();
    std::vector<GridPoint> towers;
    if (me)
      for (const Entity* e : ctx_.world->cached<sim::Building>())
        if (ownerOf(*e) == playerId_ && isCompleteBuilding(*e) && buildingTypeOf(*e) == me->race + "_tower")
          towers.push_back(positionOf(*e));
    const std::vector<GridPoint>& walls = economy_.getWallArcPositions();
    const std::vector<GridPoint>& gates = economy_.getGatePositions();
    if (managers_.groups)
      managers_.groups->setDefensivePositions(walls, gates, towers);
    else if (!walls.empty())
      managers_.army->positionDefensiveUnits(walls, gates, towers);
  }

  AIArmyPort& army = *managers_.army;
  // These duties are done in every state, before the state's own orders.
  army.respondToThreats();
  army.clearCritters();
  army.enforceExclusionZone();
  army.manageNavalPatrol();
  // Left out during an attack, so that no soldier is kept back on patrol.
  if (state_ != AIState::ATTACK) army.manageGroundPatrol();

  switch (state_) {
    case AIState::OPENING:
      // The build order goes before training, so its current step has the first claim on the money
      // in the opening.
      executeBuildOrderStep();
      army.trainUnits();
      break;
    case AIState::ECONOMY:
      army.trainUnits();
      break;
    case AIState::BUILD_ARMY:
      army.trainUnits();
      army.buildAdditionalProductionIfNeeded();
      army.manageCasters();
      if (config_.harassesEnemy) army.harassIfReady();
      break;
    case AIState::ATTACK:
      army.trainUnits();
      army.manageCasters();
      army.attack();
      break;
    // Turtling and defending give the same army orders; they differ in how long they last and in
    // what the economy does.
    case AIState::DEFEND:
    case AIState::TURTLE:
      army.trainUnits();
      army.manageCasters();
      army.defend();
      break;
    case AIState::TECH_UP:
      army.trainUnits();
      army.manageCasters();
      break;
  }
}

// ------------------------------------------------------------------ naval programme and bridges

void AIBrain::switchNavalOn(const std::string& reason) {
  // Tells army, economy and groups together, so that all of them plan for water. navalSince_
  // starts the time that ensureNavalInfrastructure() lets the programme run.
  needsNaval_ = true;
  navalSince_ = tick_;
  managers_.army->setWaterNearBase(true);
  economy_.setNavalPriority(true);
  if (managers_.groups) managers_.groups->setNavalMap(true);
  say("naval programme on: " + reason);
}

void AIBrain::runNavalChecks() {
  // Decides whether the match needs ships. A map of an opening water type is tested once after
  // tick 100, any other once after tick 200, and later only the loss of the docks is looked at.
  const bool waterMap = isOpeningWaterMap(mapType_);
  if (!earlyNavalChecked_ && tick_.value > 100 && waterMap) {
    earlyNavalChecked_ = true;
    if (!enemyReachableByLand()) {
      say("building naval infrastructure early");
      switchNavalOn("building naval infrastructure early");
    } else {
      const BuildStep* before = buildOrder_.current();
      // A copy, because stripping the steps can change what current() points to. If a different
      // step is current afterwards, the unit count noted for the old one no longer applies and is
      // dropped.
      const BuildStep was = before ? *before : BuildStep{};
      buildOrder_.stripNavalSteps();
      if (!buildOrder_.current() || !(*buildOrder_.current() == was)) stepBaseline_.reset();
      say("skipping early naval program");
    }
  }
  // On a water map the test above has already set its flag by now, so this one serves the other
  // maps.
  if (!earlyNavalChecked_ && !lateNavalChecked_ && tick_.value > 200) {
    lateNavalChecked_ = true;
    if (!enemyReachableByLand()) switchNavalOn("enemy unreachable by land");
  }
  if (needsNaval_) ensureNavalInfrastructure();
  // Starts the programme again when neither a dock nor a foundry is left. Only on thinks that land
  // on a multiple of 600 ticks, as the land search over the map is a lot of work.
  if (config_.rebuildsAggressively && (earlyNavalChecked_ || lateNavalChecked_) && !needsNaval_ &&
      tick_.isMultipleOf(AITicks(600))) {
    const sim::Player* me = self();
    if (me && completeCount(me->race + "_dock") == 0 && completeCount(me->race + "_boat_foundry") == 0 &&
        (waterMap || !enemyReachableByLand()))
      switchNavalOn("Dock destroyed");
  }
}

// Brings the player to one dock and one foundry, the dock first, with at most one building order
// per think.
void AIBrain::ensureNavalInfrastructure() {
  sim::Player* me = self();
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!me || !th) return;
  const std::string dock = me->race + "_dock", foundry = me->race + "_boat_foundry";
  const bool hasDock = completeCount(dock) > 0;
  const bool hasFoundry = completeCount(foundry) > 0;
  if (hasDock && hasFoundry) {
    // The programme ends no sooner than this long after it was switched on, even if both buildings
    // already stand.
    if ((tick_ - navalSince_) >= NAVAL_PROGRAMME_LINGER) {
      needsNaval_ = false;
      say("naval programme done");
    }
    return;
  }
  if (hasDock) {
    const rules::BuildingDef* def = rules::getBuildingDef(foundry);
    // A foundry being built is waited for; without that test a second one would be ordered on each
    // think until the first is done.
    if (!def || countOf(foundry, false, true) > 0 || !me->canAfford(costOf(def->cost)) || !requirementsMet(*def)) return;
    const GridPoint origin = positionOf(*th);
    if (const auto at = findSite({foundry, origin, minimumBuildRadius(origin), 20, true})) placeBuilding(*def, *at);
    return;
  }
  if (countOf(dock, false, true) > 0 || (tick_ - lastDockSearch_) < DOCK_SEARCH_INTERVAL) return;
  // Set before the price is looked at, so a player who cannot pay also waits out the interval
  // before the next try.
  lastDockSearch_ = tick_;
  const rules::BuildingDef* def = rules::getBuildingDef(dock);
  if (!def || !me->canAfford(costOf(def->cost)) || !requirementsMet(*def)) return;
  SiteRequest r{dock, positionOf(*th), 1, 30};
  r.byKind = true;
  // The enemy's hall gives the search a direction, so the dock can be placed on a shore that faces
  // it.
  if (const Entity* theirs = findTownHall(ctx_, enemy_)) r.towards = positionOf(*theirs);
  if (const auto at = findSite(r)) placeBuilding(*def, *at);
}

void AIBrain::revalidateBridges() {
  const sim::TileMap* map = ctx_.tileMap;
  if (!map) return;
  std::vector<GridPoint> usable;
  // A bridge is usable if its tile can be walked on and at least one direct neighbour can too; a
  // lone tile leads nowhere.
  for (const GridPoint& b : bridgeCandidates_) {
    if (!map->isInBounds(b.x, b.y) || !map->isWalkable(b.x, b.y)) continue;
    const bool neighbour = map->isWalkable(b.x + 1, b.y) || map->isWalkable(b.x - 1, b.y) ||
                           map->isWalkable(b.x, b.y + 1) || map->isWalkable(b.x, b.y - 1);
    if (neighbour) usable.push_back(b);
  }
  if (const Entity* th = findTownHall(ctx_, playerId_)) {
    const GridPoint c = positionOf(*th);
    // Nearest to the hall first, so that the cut below keeps the closest ones. The sort is stable,
    // so bridges equally far away keep the map's order and the list does not flip between checks.
    std::stable_sort(usable.begin(), usable.end(), [&](const GridPoint& a, const GridPoint& b) {
      const double da = sim::detDistSq(a.x, a.y, c.x, c.y), db = sim::detDistSq(b.x, b.y, c.x, c.y);
      return da < db;
    });
  }
  // A negative setting is treated as zero. Cast to an unsigned size as it is, it would become a
  // huge limit.
  if (usable.size() > static_cast<std::size_t>(std::max(0, config_.maxBridgesToUse)))
    usable.resize(static_cast<std::size_t>(std::max(0, config_.maxBridgesToUse)));
  // Nothing has changed, so the managers are not told again and the log does not repeat itself.
  if (usable == usableBridges_) return;
  usableBridges_ = usable;
  managers_.army->setBridges(usableBridges_);
  economy_.setBridgeLocations(usableBridges_);
  if (managers_.groups) managers_.groups->setBridges(usableBridges_);
  if (usableBridges_.empty()) {
    say("all bridges impassable");
    if (!needsNaval_ && !enemyReachableByLand()) switchNavalOn("all bridges impassable");
  }
}

// ------------------------------------------------------------------ goals, adaptation, phase shift

void AIBrain::generateGoals() {
  // Adds goals where none of the kind is active. The traits set both the target and the priority,
  // so each personality pushes different goals.
  const sim::Player* me = self();
  if (!me) return;
  const AITraits& t = personality_.traits;
  // 1200 ticks make a minute, which is 20 ticks a second.
  const std::int64_t minutes = tick_.value / 1200;
  sim::EventBus& bus = ctx_.world->context().eventBus();
  // Files a goal and announces it. The check is kept and called on later updates, so it must
  // capture its target by value; the locals here are gone by then.
  const auto add = [&](int priority, const char* type, const std::string& description, std::function<bool()> check,
                       std::int64_t expires) {
    goals_.addGoal(priority, type, description, std::move(check), tick_, expires);
    bus.emit("ai-goal-generated",
             {{"playerId", playerId_}, {"goalType", type}, {"priority", priority}, {"description", description}});
  };
  const auto rnd = [](double v) { return static_cast<int>(sim::detRound(v)); };
  if (!goals_.hasActiveGoal("economy")) {
    // With an economy trait of 0.5 and at most 23 workers the target is 3 + 0.5 * 20 = 13, at
    // priority 5.
    const int target = rnd(3 + t.economy * (config_.maxWorkers - 3));
    if (countWorkers(ctx_, playerId_) < target)
      add(rnd(3 + 4 * t.economy), "economy", "Train " + std::to_string(target) + " workers",
          [this, target] { return countWorkers(ctx_, playerId_) >= target; }, 2400);
  }
  if (!goals_.hasActiveGoal("military")) {
    // With a threshold of 10 and an aggression of 0.5 the target is 10 * 0.9 = 9 soldiers.
    const int target = rnd(config_.attackThreshold * (0.5 + 0.8 * t.aggression));
    if (militaryCount() < target)
      add(rnd(3 + 5 * t.aggression), "military", "Build army of " + std::to_string(target),
          [this, target] { return militaryCount() >= target; }, 3600);
  }
  if (config_.upgradesTownHall && !goals_.hasActiveGoal("tech")) {
    const int tier = townHallTier();
    // The goal opens two minutes ahead of the mark, so a mark of 6 counts from minute 4. A mark of
    // zero or less means the personality has no such plan.
    const int t2 = personality_.tier2MinuteMark, t3 = personality_.tier3MinuteMark;
    if (tier == 1 && t2 > 0 && minutes >= t2 - 2)
      add(7, "tech", "Upgrade to Tier 2 by minute " + std::to_string(t2), [this] { return townHallTier() >= 2; }, 2400);
    else if (tier == 2 && config_.maxTownHallTier >= 3 && t3 > 0 && minutes >= t3 - 2)
      add(7, "tech", "Upgrade to Tier 3 by minute " + std::to_string(t3), [this] { return townHallTier() >= 3; }, 3600);
  }
  if (t.defensiveness > 0.4 && config_.buildsWalls && !goals_.hasActiveGoal("defense")) {
    const std::string wall = me->race + "_wall", tower = me->race + "_tower";
    // A defensiveness of 0.5 asks for 65 % of the maximum, so 13 of 20 walls. Whether a defence
    // goal is active was tested once above, so walls and towers can both be added in one pass.
    const int walls = rnd(config_.maxWalls * (0.3 + 0.7 * t.defensiveness));
    const int towers = rnd(config_.maxTowers * (0.3 + 0.7 * t.defensiveness));
    if (completeCount(wall) < walls)
      add(rnd(2 + 5 * t.defensiveness), "defense", "Build " + std::to_string(walls) + " wall segments",
          [this, wall, walls] { return completeCount(wall) >= walls; }, 6000);
    if (completeCount(tower) < towers)
      add(rnd(3 + 4 * t.defensiveness), "defense", "Build " + std::to_string(towers) + " towers",
          [this, tower, towers] { return completeCount(tower) >= towers; }, 6000);
  }
  // The main hall counts once, finished or not, and is then skipped in the scan so that it is not
  // counted twice. Further halls must be finished and are known by "town_hall" in their id.
  const auto townHalls = [this] {
    const Entity* base = findTownHall(ctx_, playerId_);
    int n = base ? 1 : 0;
    for (const Entity* e : ctx_.world->cached<sim::Building>())
      if (e != base && ownerOf(*e) == playerId_ && isCompleteBuilding(*e) &&
          buildingTypeOf(*e).find("town_hall") != std::string_view::npos)
        ++n;
    return n;
  };
  // An economy trait of 1 wants the second base from minute 5, a trait of 0 from minute 8.
  if (config_.maxExpansions > 0 && !goals_.hasActiveGoal("expansion") && minutes >= rnd(8 - 3 * t.economy) &&
      townHalls() < 2)
    add(rnd(3 + 4 * t.economy), "expansion", "Expand to second base", [townHalls] { return townHalls() >= 2; }, 6000);
  // The land search comes last in the test, so it runs only for a personality that cares for ships
  // and has no naval goal yet.
  if (t.navyFocus > 0.4 && !goals_.hasActiveGoal("naval") && !enemyReachableByLand()) {
    const std::string dock = me->race + "_dock";
    if (completeCount(dock) == 0)
      add(rnd(3 + 4 * t.navyFocus), "naval", "Build dock", [this, dock] { return completeCount(dock) > 0; }, 3600);
  }
}

void AIBrain::adaptMidGame() {
  AITraits& t = personality_.traits;
  // Scales each step below, and under 0.2 the personality does not change at all.
  const double d = t.adaptability;
  if (d < 0.2) return;
  if (lastLossTick_ && lastLossTick_->value < 2000 && consecutiveAttackLosses_ >= 1) {
    t.aggression -= 0.1 * d;
    t.economy += 0.15 * d;
  }
  if (consecutiveAttackLosses_ >= 2) {
    t.defensiveness += 0.15 * d;
    t.aggression -= 0.1 * d;
  }
  if (managers_.threat) {
    const auto [s, e] = strengths();
    // With strengths of 120 against 60 the limit is 90, so an adaptability of 0.5 adds 0.05 to
    // aggression. The steps add up from one adaptation to the next.
    if (s > 1.5 * e) t.aggression += 0.1 * d;
    if (e > 1.5 * s) {
      t.defensiveness += 0.1 * d;
      t.aggression -= 0.1 * d;
    }
  }
  // The steps have no limit of their own, so all traits are brought back to 0 to 1 here, before
  // recompute() works with them.
  for (double* v : {&t.aggression, &t.economy, &t.techPriority, &t.defensiveness, &t.exploration, &t.adaptability,
                    &t.navyFocus})
    *v = std::clamp(*v, 0.0, 1.0);
  recompute();
}

// Gives the personality one lasting turn per match. The rule for the named personality is tried
// before the two general ones, and the first that fits is taken.
void AIBrain::checkPhaseShift() {
  if (hasPhaseShifted_ || tick_ < phaseShiftTick_) return;
  const auto [s, e] = strengths();
  const bool defences = enemyHasDefences();
  const int tier = townHallTier();
  const int military = militaryCount();
  // Passive means only that no rush was seen; it says nothing about what the enemy does later.
  const bool passive = !hasBeenRushed_;
  AITraits& t = personality_.traits;
  const std::string& name = personality_.name;
  std::string description;
  if (name == "turtle" && s > 1.5 * e) {
    description = "Turtle unleashes army";
    // The named personalities get fixed new values, whatever adaptation had made of the old ones.
    t.aggression = 0.8;
    t.defensiveness = 0.3;
    personality_.attackPattern = "overwhelming";
  } else if (name == "economist" && tier >= 3 && military >= 15) {
    description = "Economist power spike";
    t.aggression = 0.7;
    t.economy = 0.4;
    personality_.attackPattern = "overwhelming";
  } else if (name == "raider" && defences && e > 1.2 * s) {
    description = "Raider fortifies";
    t.aggression = 0.3;
    t.defensiveness = 0.7;
    t.techPriority = 0.6;
    personality_.compositionFocus = "siege";
    personality_.attackPattern = "frontal_assault";
  } else if (name == "berserker" && s < 0.5 * e) {
    description = "Berserker adapts to survive";
    t.aggression = 0.5;
    t.economy = 0.5;
    t.defensiveness = 0.4;
    t.techPriority = 0.4;
    personality_.compositionFocus = "mixed";
    personality_.attackPattern = "frontal_assault";
  } else if (passive && t.adaptability > 0.5) {
    description = "Punishing passive player";
    t.aggression = std::min(1.0, t.aggression + 0.3);
  } else if (!passive && t.adaptability > 0.5 && e > 1.3 * s) {
    description = "Fortifying against aggression";
    t.defensiveness = std::min(1.0, t.defensiveness + 0.3);
    t.aggression = std::max(0.0, t.aggression - 0.2);
  } else {
    // Nothing fitted, so the shift is not used up and is tried again on the next think.
    return;
  }
  say("PHASE SHIFT: " + description);
  recompute();
  hasPhaseShifted_ = true;
  ctx_.world->context().eventBus().emit(
      "ai-phase-shift", {{"playerId", playerId_}, {"description", description}, {"newTraits", traitsJson(t)}});
  // Goals made for the old traits are closed first. generateGoals() skips kinds that still have an
  // active goal, so without this the old targets would remain.
  goals_.completeAll("military");
  goals_.completeAll("defense");
  generateGoals();
}

// ------------------------------------------------------------------ surrender

bool AIBrain::checkSurrender() {
  if (!allowSurrender_) return false;
  // Before this tick a bad position neither ends the match nor starts the clock.
  if (tick_ < SURRENDER_EARLIEST_TICK) {
    hopelessSince_.reset();
    return false;
  }
  const sim::Player* me = self();
  SurrenderPosition pos;
  pos.workers = countWorkers(ctx_, playerId_);
  pos.military = militaryCount();
  pos.buildings = countBuildings(ctx_, playerId_);
  const Entity* th = findTownHall(ctx_, playerId_);
  // A hall still being built does not count as one; it is recorded separately below.
  pos.townHall = th && isCompleteBuilding(*th);
  pos.townHallUnderConstruction = false;
  if (me) {
    for (const std::string& id : townHallChain(me->race))
      if (countOf(id, false, true) > 0) pos.townHallUnderConstruction = true;
    // findTownHall() gives a single hall, which may be unfinished, so each form in the race's
    // chain is searched for a finished one as well.
    if (!pos.townHall)
      for (const std::string& id : townHallChain(me->race))
        if (countOf(id, true, false) > 0) pos.townHall = true;
    const rules::BuildingDef* def = rules::getBuildingDef(me->race + "_town_hall");
    pos.townHallAffordable = def && me->canAfford(costOf(def->cost));
  }
  if (!isHopelessPosition(pos)) {
    hopelessSince_.reset();
    return false;
  }
  // The clock starts on the first hopeless think, and any think with hope clears it. Only an
  // unbroken stretch of the full delay leads to surrender.
  if (!hopelessSince_) hopelessSince_ = tick_;
  if ((tick_ - *hopelessSince_) < SURRENDER_DELAY_TICKS) return false;
  surrendered_ = true;
  say("surrenders — hopeless position detected");
  announceSurrender();
  return true;
}

void AIBrain::announceSurrender() {
  sim::EventBus& bus = ctx_.world->context().eventBus();
  // The match's own surrender path announces "player-eliminated" and, with a winner, "game-over".
  if (!ctx_.players) {
    // Without a player list the teams cannot be weighed, so the brain's enemy is named as the
    // winner.
    bus.emit("request-surrender", {{"playerId", playerId_}, {"winner", enemy_}});
    return;
  }
  std::vector<SurrenderSeat> seats;
  for (const sim::Player& p : *ctx_.players)
    if (p.id != CREEP_PLAYER_ID && p.id != NEUTRAL_PLAYER_ID) seats.push_back({p.id, p.teamId, p.isAlive});
  // With two or more other teams alive there is no winner, and only this player is taken out while
  // the others play on. A result of -1 is passed on as the winner.
  const std::optional<int> winner = resolveSurrenderWinner(playerId_, seats);
  if (winner)
    bus.emit("request-surrender", {{"playerId", playerId_}, {"winner", *winner}});
  else
    bus.emit("request-eliminate-player", {{"targetPlayerId", playerId_}, {"playerId", playerId_}});
}

// ------------------------------------------------------------------ building

int AIBrain::minimumBuildRadius(GridPoint around) const { return computeMinBuildRadius(ctx_, playerId_, around); }

// Finds a spot for a building but orders nothing. Nullopt means an unknown building, no map or
// grid, or no spot that fits.
std::optional<GridPoint> AIBrain::findSite(const SiteRequest& r) const {
  const rules::BuildingDef* def = rules::getBuildingDef(r.buildingId);
  if (!def || !ctx_.tileMap || !ctx_.nav) return std::nullopt;
  const sim::TileMap& map = *ctx_.tileMap;
  const sim::NavGrid& nav = *ctx_.nav;
  const int w = def->width, h = def->height;
  const SiteRule rule = makeSiteRule(ctx_, playerId_, *def);
  // Made only from the building count and the map's size, so the same position gives the same
  // search and each new building shifts it. Four buildings on a 48 x 48 map give 52 + 144 + 48 =
  // 244.
  const int seed = 13 * countBuildings(ctx_, playerId_) + 3 * map.width() + map.height();
  // The place the ground must be reachable from can differ from the centre of the search: an
  // expansion is searched around a mine but must be reached from the main hall.
  const GridPoint from = r.reachableFrom.value_or(r.origin);
  const ReachableTiles reachable = economy_.reachable().forOrigin(map, from.x, from.y);
  // Buildings with special needs go to their own finders. Quarry, grove and dock get no radius
  // from the request. Any other building falls through to the general search below.
  if (r.byKind) {
    if (def->isQuarry) return findQuarryLocation(nav, map, w, h, r.origin, reachable, rule);
    if (def->isLumberGrove) return findLumberGroveLocation(nav, map, w, h, r.origin, reachable, rule);
    if (def->isCoastalBuilding) return findDockLocation(map, r.origin, w, h, std::nullopt, nav, {}, r.towards, rule);
    if (def->role == "lumber_mill") return findLumberMillLocation(nav, map, r.origin, w, h, r.maxRadius, seed, rule, &reachable);
    if (def->role == "workshop")
      return findWorkshopLocation(nav, map, r.origin, w, h, r.maxRadius, r.towards, nullptr, seed, rule, &reachable);
  }
  SiteSearch s;
  s.minRadius = r.minRadius;
  s.maxRadius = r.maxRadius;
  s.reachable = &reachable;
  s.twoWalkableSides = r.twoSides;
  s.spiralSeed = seed;
  s.rule = rule;
  if (r.avoidTownHall)
    if (const Entity* th = findTownHall(ctx_, playerId_)) {
      const GridPoint t = positionOf(*th);
      s.avoidRect = AvoidRect{t.x, t.y, 4, 4, 4};
    }
  return findBuildLocationSmart(nav, map, r.origin, w, h, s);
}

// Pays for a building, orders it and reports whether it really stands. True is returned only if a
// living foundation of this type and owner is on that very tile.
bool AIBrain::placeBuilding(const rules::BuildingDef& def, GridPoint at) {
  sim::Player* me = self();
  const sim::ResourceCost cost = costOf(def.cost);
  if (!me || !me->canAfford(cost)) return false;
  // The price is taken here, ahead of the order, so callers must not spend it as well.
  me->spend(cost);
  ctx_.world->context().eventBus().emit(
      "ai-command-build", {{"buildingTypeId", def.id}, {"gridX", at.x}, {"gridY", at.y}, {"playerId", playerId_}});
  // The order is carried out at once: a foundation stands there now, or the order was refused
  // (no worker free, say) and paid back, and the step is tried again on a later think.
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    const auto* p = e->get<sim::Position>();
    if (p && p->gridX == at.x && p->gridY == at.y && ownerOf(*e) == playerId_ && buildingTypeOf(*e) == def.id &&
        isAliveEntity(*e))
      return true;
  }
  return false;
}

void AIBrain::rebuildTownHall() {
  sim::Player* me = self();
  if (!me) return;
  // Always the first form of the hall, even if the lost one had been upgraded.
  const std::string id = me->race + "_town_hall";
  const rules::BuildingDef* def = rules::getBuildingDef(id);
  if (!def || !me->canAfford(costOf(def->cost))) return;
  for (const std::string& chain : townHallChain(me->race))
    if (countOf(chain, false, true) > 0) return;  // one is going up already
  // The search starts at the old hall's place, else at any living building, else at any gatherer.
  // With none of these there is nowhere to build and the method gives up for this think.
  std::optional<GridPoint> origin = lastTownHall_;
  if (!origin)
    for (const Entity* e : ctx_.world->cached<sim::Building>())
      if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && e->has<sim::Position>()) {
        origin = positionOf(*e);
        break;
      }
  if (!origin)
    for (const Entity* e : ctx_.world->cached<sim::Gatherer>())
      if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && e->has<sim::Position>()) {
        origin = positionOf(*e);
        break;
      }
  if (!origin) return;
  // The smallest distance is 0, so the old place itself can be used again.
  if (const auto at = findSite({id, *origin, 0, 20})) placeBuilding(*def, *at);
}

sim::ResourceCost AIBrain::pendingDemand() const {
  const BuildStep* step = buildOrder_.current();
  // What the current step will cost, so the economy can prepare for it. Research, waiting, unknown
  // ids and a finished build order ask for nothing.
  if (!step) return {};
  if (step->type == BuildStepType::BUILD)
    if (const rules::BuildingDef* def = rules::getBuildingDef(step->id)) return costOf(def->cost);
  if (step->type == BuildStepType::TRAIN)
    if (const rules::UnitDef* def = rules::getUnitDef(step->id)) {
      // At most three units are announced at a time: a step of 5 units at 60 gold each asks for
      // 180, not 300.
      const double n = std::min(3, step->count);
      const sim::ResourceCost c = costOf(def->cost);
      return {c.gold * n, c.lumber * n, c.stone * n, c.oil * n};
    }
  return {};
}

// Works on the current step only and returns true when it is done. A false stops the loop in
// spendSurplus(), since the step would only fail again for the same reason.
bool AIBrain::executeBuildOrderStep() {
  const BuildStep* step = buildOrder_.current();
  if (!step) return false;
  bool done = false;
  switch (step->type) {
    case BuildStepType::TRAIN: done = trainStep(*step); break;
    case BuildStepType::BUILD: done = buildStep(*step); break;
    case BuildStepType::RESEARCH: done = researchStep(*step); break;
    case BuildStepType::WAIT_FOR_BUILDING: done = completeCount(step->id) > 0; break;
  }
  if (done) {
    buildOrder_.advance();
    // The starting count belongs to the step just finished, so the next training step must take
    // its own.
    stepBaseline_.reset();
  }
  return done;
}

bool AIBrain::trainStep(const BuildStep& step) {
  const rules::UnitDef* def = rules::getUnitDef(step.id);
  if (!def) return false;
  // A campaign unit cannot be had here, so the step is passed over as done and does not block the
  // order.
  if (def->campaignOnly) return true;
  const auto queuedOf = [&](const auto& matches) {
    int n = 0;
    for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
      if (ownerOf(*e) != playerId_ || !e->has<sim::Building>()) continue;
      for (const sim::QueuedProduction& q : e->get<sim::ProductionQueue>()->queue)
        if (!q.upgradeId && !q.targetBuildingId && matches(q.unitType)) ++n;
    }
    return n;
  };
  const auto isThisUnit = [&](const std::string& t) { return t == step.id; };
  // Units of this type alive or queued, whoever queued them (the economy trains workers too).
  const auto held = [&] {
    int n = queuedOf(isThisUnit);
    for (const Entity* e : ctx_.world->cached<sim::UnitType>())
      if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && e->get<sim::UnitType>()->unitTypeId == step.id) ++n;
    return n;
  };
  // The step is done once `count` more than when it began are alive or queued: a queue of
  // workers never holds more than two, so three could never be counted in the queues alone.
  if (!stepBaseline_) stepBaseline_ = held();
  // If 5 were held when a step for 3 more began, the target is 8 for as long as the step lasts.
  // Units lost in the meantime have to be replaced before it is done.
  const int target = *stepBaseline_ + step.count;
  int count = held();
  if (count >= target) return true;
  const bool worker = def->role == "worker";
  // Counts all kinds of worker in the queues, not just this step's, because the limit on waiting
  // workers holds for the player as a whole.
  int workersQueued = worker ? queuedOf([](const std::string& t) {
    const rules::UnitDef* d = rules::getUnitDef(t);
    return d && d->role == "worker";
  }) : 0;
  // Only what can be paid and housed is asked for, and never a third worker at once.
  const sim::Player* me = self();
  const auto canQueue = [&] {
    return me && me->canAfford(costOf(def->cost)) && me->population + def->populationCost <= me->maxPopulation &&
           (!worker || workersQueued < MAX_QUEUED_WORKERS);
  };
  sim::EventBus& bus = ctx_.world->context().eventBus();
  // Collected before the first request goes out, so the cached list is not being walked while
  // training events are handled.
  std::vector<const Entity*> producers;
  for (const Entity* e : ctx_.world->cached<sim::ProductionQueue>()) {
    if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || !isAliveEntity(*e)) continue;
    const rules::BuildingDef* b = rules::getBuildingDef(buildingTypeOf(*e));
    if (b && std::find(b->produces.begin(), b->produces.end(), step.id) != b->produces.end()) producers.push_back(e);
  }
  for (const Entity* e : producers) {
    while (count < target && canQueue()) {
      // The request is handled within emit(), so a queue that has not grown means it was refused.
      // The loop then goes on to the next producer; without this test it could repeat the same
      // request for ever.
      const std::size_t before = e->get<sim::ProductionQueue>()->queue.size();
      bus.emit("request-train", {{"unitTypeId", step.id}, {"buildingEntityId", e->id()}, {"playerId", playerId_}});
      if (e->get<sim::ProductionQueue>()->queue.size() <= before) break;
      ++count;
      ++workersQueued;
    }
    if (count >= target) break;
  }
  return count >= target;
}

bool AIBrain::buildStep(const BuildStep& step) {
  const rules::BuildingDef* def = rules::getBuildingDef(step.id);
  if (!def) return false;
  // Buildings for campaigns or reserved for naval building are passed over as done.
  if (def->campaignOnly || def->navalBuildOnly) return true;
  // A farm step wants a further farm, so finished ones do not count and only one under
  // construction completes it. For any other building one is enough, finished or not.
  if (def->role == "farm") {
    if (countOf(step.id, false, true) > 0) return true;
  } else if (countOf(step.id, true, true) > 0) {
    return true;
  }
  sim::Player* me = self();
  const Entity* th = findTownHall(ctx_, playerId_);
  // False means not yet: the step stays current and is tried again when money, requirements or a
  // site allow it.
  if (!me || !th || !me->canAfford(costOf(def->cost)) || !requirementsMet(*def)) return false;
  const GridPoint origin = positionOf(*th);
  SiteRequest r{step.id, origin, minimumBuildRadius(origin), 20};
  r.byKind = true;
  r.avoidTownHall = true;
  if (const Entity* theirs = findTownHall(ctx_, enemy_)) r.towards = positionOf(*theirs);
  const auto at = findSite(r);
  if (!at) return false;
  return placeBuilding(*def, *at);
}

bool AIBrain::researchStep(const BuildStep& step) {
  const sim::Player* me = self();
  if (!me) return false;
  if (me->hasUpgrade(step.id)) return true;
  const std::string magic(rules::getRaceBuilding(me->race, "magicBuilding"));
  for (const Entity* e : ctx_.world->cached<sim::Building>())
    if (ownerOf(*e) == playerId_ && isCompleteBuilding(*e) && buildingTypeOf(*e) == magic) {
      // The step is done once the request is out, so the build order moves on without waiting for
      // the research to finish.
      ctx_.world->context().eventBus().emit(
          "request-research", {{"upgradeId", step.id}, {"buildingEntityId", e->id()}, {"playerId", playerId_}});
      return true;
    }
  return false;
}

// ------------------------------------------------------------------ surplus

void AIBrain::spendSurplus() {
  sim::Player* me = self();
  // Starts only above the trigger amount and after a pause since the last round.
  if (!me || (tick_ - lastSurplusTick_) < SURPLUS_INTERVAL || me->resources.gold < SURPLUS_TRIGGER_GOLD) return;
  lastSurplusTick_ = tick_;
  say("surplus gold " + std::to_string(static_cast<long long>(std::floor(me->resources.gold))));
  // Reads the player's gold afresh each time, so every purchase below sees what the earlier ones
  // left. The order of the calls is therefore the order of importance.
  const auto more = [&] { return me->resources.gold > SURPLUS_TARGET_GOLD; };
  // Up to five steps of the build order in one think, ending early at the first that is not
  // finished.
  for (int i = 0; i < 5 && more() && !buildOrder_.isComplete(); ++i)
    if (!executeBuildOrderStep()) break;
  economy_.upgradeTownHallIfReady();
  if (more()) economy_.surplusBuildMissingTechBuildings();
  if (more()) economy_.upgradeTowersIfReady();
  if (more()) upgradeFarms();
  // A new farm is worth it only close below the limit: with room for 50 it is built at 46 to 49,
  // not at 45 and not at 50.
  if (more() && me->population < me->maxPopulation && me->population >= me->maxPopulation - 4) buildSurplusFarm();
  if (more()) economy_.surplusResearch();
  if (more()) managers_.army->trainUnits();
  if (more()) buildSurplusProduction();
  if (more()) {
    economy_.buildTowerIfNeeded();
    economy_.buildFortressIfReady();
  }
  if (more()) surplusExpand();
  // This runs before updateState(), so an attack started here is carried out in the same think.
  if (state_ == AIState::BUILD_ARMY && armySize() >= effectiveThreshold_) {
    say("army large enough");
    launchAttack();
  }
}

void AIBrain::upgradeFarms() {
  sim::Player* me = self();
  if (!me || me->population >= me->maxPopulation) return;
  const std::string farm = me->race + "_farm";
  const rules::BuildingDef* def = rules::getBuildingDef(farm);
  if (!def || def->upgradesTo.empty()) return;
  const rules::BuildingDef* target = rules::getBuildingDef(def->upgradesTo.front());
  if (!target) return;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isCompleteBuilding(*e) || buildingTypeOf(*e) != farm) continue;
    // Tested again for each farm, so the round stops when the money does.
    if (!me->canAfford(costOf(target->cost))) return;
    ctx_.world->context().eventBus().emit(
        "request-building-upgrade", {{"buildingEntityId", e->id()}, {"targetBuildingId", target->id}, {"playerId", playerId_}});
  }
}

bool AIBrain::buildSurplusFarm() {
  const sim::Player* me = self();
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!me || !th) return false;
  std::string id = me->race + "_farm";
  // This race gets its population from the crystal instead, provided the rules define one.
  if (me->race == "high_elf" && rules::getBuildingDef(me->race + "_energy_crystal")) id = me->race + "_energy_crystal";
  const rules::BuildingDef* def = rules::getBuildingDef(id);
  if (!def || !self()->canAfford(costOf(def->cost))) return false;
  // The cap is looked at before the site search, so a player at the limit does no needless work.
  if (countOwnedUnderCap(ctx_, playerId_, *def) >= getAIBuildingCapFor(ctx_, playerId_, *def)) return false;
  const GridPoint origin = positionOf(*th);
  const auto at = findSite({id, origin, minimumBuildRadius(origin), 20});
  return at && placeBuilding(*def, *at);
}

bool AIBrain::buildSurplusProduction() {
  const sim::Player* me = self();
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!me || !th) return false;
  for (const char* kind : {"_barracks", "_archery_range", "_workshop"}) {
    const std::string id = me->race + kind;
    const rules::BuildingDef* def = rules::getBuildingDef(id);
    // Up to three of each kind, counting those under construction. The first kind that passes gets
    // the only try of this round, and if it finds no site the later kinds are not tried.
    if (!def || countOf(id, true, true) >= 3 || !me->canAfford(costOf(def->cost)) || !requirementsMet(*def)) continue;
    const GridPoint origin = positionOf(*th);
    const auto at = findSite({id, origin, minimumBuildRadius(origin), 20, true, true});
    return at && placeBuilding(*def, *at);
  }
  return false;
}

bool AIBrain::surplusExpand() {
  const sim::Player* me = self();
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!me || !th || !ctx_.tileMap) return false;
  const std::string id = me->race + "_town_hall";
  const rules::BuildingDef* def = rules::getBuildingDef(id);
  if (!def || !me->canAfford(costOf(def->cost))) return false;
  // Unfinished halls are included, so a mine with a hall going up beside it is not chosen again,
  // and the limit of four counts them too.
  std::vector<GridPoint> halls;
  for (const Entity* e : ctx_.world->cached<sim::Building>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    const rules::BuildingDef* d = rules::getBuildingDef(buildingTypeOf(*e));
    if (d && d->role == "town_hall") halls.push_back(positionOf(*e));
  }
  if (halls.size() >= 4) return false;
  const sim::TileMap& map = *ctx_.tileMap;
  const GridPoint main = positionOf(*th);
  // Listed sites may lie further off: half the map's shorter side, but never under 60 tiles. A 200
  // x 160 map gives 80, a 96 x 96 map stays at 60.
  const int farReach = std::max(60, static_cast<int>(std::floor(0.5 * std::min(map.width(), map.height()))));
  std::optional<GridPoint> best;
  double bestScore = 0;
  bool skippedWater = false;
  for (const sim::GoldMineCenter& mine : map.goldMineCenters) {
    const GridPoint m{mine.x, mine.y};
    bool near = false;
    for (const GridPoint& h : halls)
      if (sim::detDistSq(m.x, m.y, h.x, h.y) <= 15.0 * 15.0) near = true;
    if (near) continue;
    bool listed = false, reserved = false;
    for (const sim::TilePoint& s : map.expansionSites)
      if (s.x == m.x && s.y == m.y) listed = true;
    (void)reserved;
    const double dist = std::sqrt(sim::detDistSq(m.x, m.y, main.x, main.y));
    if (dist > (listed ? farReach : 60)) continue;
    if (!reachableByLand(map, main, m)) {
      // Remembered so that a naval programme can begin if water turns out to be the reason that
      // nothing was found.
      skippedWater = true;
      continue;
    }
    // The lowest score wins, and a listed site counts as ten tiles nearer: listed at 50 tiles
    // scores 40 and beats an unlisted one at 45.
    const double score = listed ? dist - 10 : dist;
    if (!best || score < bestScore) {
      best = m;
      bestScore = score;
    }
  }
  if (!best) {
    if (skippedWater && usableBridges_.empty() && !needsNaval_) switchNavalOn("Surplus expansion blocked by water");
    return false;
  }
  SiteRequest r{id, *best, computeMinBuildRadius(ctx_, playerId_, *best), 20};
  // The search is centred on the mine, but the spot must be reachable from the main hall, where
  // the workers come from.
  r.reachableFrom = main;
  const auto at = findSite(r);
  return at && placeBuilding(*def, *at);
}

// Changes nothing; the values are those left by the latest think.
nlohmann::json AIBrain::debugSnapshot() const {
  return {{"playerId", playerId_},
          {"personality", personality_.name},
          {"strategy", strategy_},
          {"state", aiStateName(state_)},
          {"enemy", enemy_},
          {"tick", tick_.value},
          {"thinks", thinks_.value},
          {"mapType", mapType_},
          {"buildOrderStep", buildOrder_.index()},
          {"buildOrderSteps", buildOrder_.steps().size()},
          {"attackThreshold", effectiveThreshold_},
          {"navalProgramme", needsNaval_},
          {"emergencyRebuild", emergencyRebuild_},
          {"surrendered", surrendered_},
          {"allowSurrender", allowSurrender_}};
}

}  // namespace korvath::ai
