/*
 * Tests the computer player's brain by calling think at chosen ticks and checking its state and
 * the events it sends. BrainWorld supplies a small map, an order adapter that turns the brain's
 * build and command events into real ones, and a scripted army and threat map whose answers the
 * test sets. The rest of the simulation does not advance between thinks, so finished training,
 * finished construction and deaths are put in by hand. The tests cover the state machine,
 * surrender, adapting traits, goals, the opening, rebuilding and the naval programme.
 */
#include "ai/ai_brain.h"

#include <gtest/gtest.h>

#include "ai/ai_order_adapter.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/production/production_system.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;

constexpr int AI = 2;  // goblin, team 1; seats 0 and 1 are team 0

// An army whose answers the test sets, and which records what the brain asked of it.
struct ScriptedArmy : AIArmyPort {
  // The size the brain is told, independent of the soldiers in the world. A test can therefore
  // report twenty while five exist, and kill the five without changing this answer.
  int size = 0;
  bool underAttack = false;
  bool pathFailures = false;
  int resets = 0;
  int attacks = 0;
  bool frozen = false;
  std::vector<std::string> strategies;
  int getArmySize() const override { return size; }
  bool isBaseUnderAttack() const override { return underAttack; }
  bool hasSignificantPathFailures() const override { return pathFailures; }
  void resetAttack() override { ++resets; }
  void attack() override { ++attacks; }
  void setSpendingFreeze(bool f) override { frozen = f; }
  void setAttackTargetStrategy(const std::string& s) override { strategies.push_back(s); }
};

// Fixed strengths for both sides, so a test picks the ratio between them directly instead of
// placing units. Both start at zero.
struct ScriptedThreat : AIThreatPort {
  double own = 0, enemy = 0;
  double estimatedEnemyStrength() const override { return enemy; }
  double ownStrength() const override { return own; }
};

// The world for one brain test. The adapter listens on the same event bus the brain sends to, so
// an order passes from the brain to the bus, to the adapter, and back into this world through the
// two callbacks.
struct BrainWorld : CommandWorld {
  explicit BrainWorld(const std::vector<std::string>& rows = sim::cmdtest::openRows(48, 48),
                      std::vector<sim::Player> seats = sim::cmdtest::defaultSeats())
      : CommandWorld(rows, std::move(seats)),
        adapter(
            sim,
            [this](std::string_view t, int x, int y, int o) -> std::optional<sim::EntityId> {
              // The adapter passes x and y before the owner, while building takes the owner first.
              // The final false places an unfinished foundation, which is what a build order
              // yields.
              return building(t, o, x, y, false).id();
            },
            [this](const sim::Command& c) { commands.issueCommandAs(c); }) {
    adapter.attach(mctx.eventBus());
    adapter.addComputerPlayer(AI);
    sim::getPathBudget(navWorld).beginLane(sim::PathLane::ORDER, 1600);
  }

  // A brain of `difficulty` with `personality`, its army scripted by the test.
  AIBrain& brain(const char* difficulty, const char* personality, bool allowSurrender = true,
                 const char* mapType = "standard") {
    // The factory keeps raw pointers to the scripted managers before giving them away, so the test
    // can still steer them while the brain owns them. A second call replaces the brain and both
    // pointers.
    made = std::make_unique<AIBrain>(sim, AI, 0, getAIConfig(difficulty), mapType, allowSurrender,
                                     [this](const ManagerSetup&) {
                                       AIBrainManagers m;
                                       auto a = std::make_unique<ScriptedArmy>();
                                       army = a.get();
                                       m.army = std::move(a);
                                       auto t = std::make_unique<ScriptedThreat>();
                                       threat = t.get();
                                       m.threat = std::move(t);
                                       return m;
                                     });
    made->setPersonality(*findAIPersonality(personality));
    // Drops what was sent while the brain was set up, so a test counts just the events of its own
    // thinks.
    events.clear();
    return *made;
  }
  // Runs the brain alone: ticks pass as a number, with no system updated. Tests may therefore skip
  // far ahead in one step.
  void thinkAt(std::int64_t tick) { made->think(AITicks(tick)); }
  sim::Player& seat(int id) { return *sim::getPlayerById(players, id); }
  // Leaves the entity in the world with zero health, so the brain must tell the living from the
  // dead by health and not by presence.
  void kill(sim::Entity& e) { e.get<sim::Health>()->current = 0; }
  // The from and to names of the state changes sent since the events were last cleared, in the
  // order they were sent.
  std::vector<std::pair<std::string, std::string>> stateChanges() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const nlohmann::json& p : eventsNamed("ai-state-change")) out.emplace_back(p["from"], p["to"]);
    return out;
  }

  AIOrderAdapter adapter;
  // Declared after the adapter, so the brain is destroyed first, and both go before the
  // CommandWorld base whose simulation they were built on.
  std::unique_ptr<AIBrain> made;
  ScriptedArmy* army = nullptr;
  ScriptedThreat* threat = nullptr;  // kept only on presets with a threat map
};

// Checks twelve allowed and eight refused changes. DEFEND to ATTACK is refused here although a
// brain does resume its attack after a defence: that return is not announced as a state change, as
// the next test shows.
TEST(AIBrainTest, TheTransitionTableNamesEveryChangeTheBrainMayMake) {
  using S = AIState;
  const struct {
    S from, to;
    bool allowed;
  } cases[] = {
      {S::OPENING, S::ECONOMY, true},     {S::ECONOMY, S::BUILD_ARMY, true},  {S::BUILD_ARMY, S::ATTACK, true},
      {S::BUILD_ARMY, S::TECH_UP, true},  {S::BUILD_ARMY, S::ECONOMY, true},  {S::ATTACK, S::BUILD_ARMY, true},
      {S::ATTACK, S::TURTLE, true},       {S::TURTLE, S::BUILD_ARMY, true},   {S::TECH_UP, S::BUILD_ARMY, true},
      {S::OPENING, S::DEFEND, true},      {S::ATTACK, S::DEFEND, true},       {S::TECH_UP, S::DEFEND, true},
      {S::TURTLE, S::DEFEND, false},      {S::DEFEND, S::ATTACK, false},      {S::DEFEND, S::ECONOMY, false},
      {S::OPENING, S::ATTACK, false},     {S::ECONOMY, S::ATTACK, false},     {S::ECONOMY, S::OPENING, false},
      {S::TECH_UP, S::ATTACK, false},     {S::TURTLE, S::ATTACK, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isAllowedStateChange(c.from, c.to), c.allowed) << aiStateName(c.from) << " -> " << aiStateName(c.to);
  // Each state's name must lead back to the same state, so a state added without a matching name
  // fails here. The state-change events carry these names.
  for (int i = 0; i < AI_STATE_COUNT; ++i)
    EXPECT_EQ(aiStateFromName(aiStateName(static_cast<S>(i))), static_cast<S>(i));
  EXPECT_FALSE(aiStateFromName("PANIC").has_value());
}

// One match from the opening to a lost attack, with an attack on the base in the middle. The steps
// depend on each other: the tick t runs on through the whole test, and each stage starts from the
// state the last one left.
TEST(AIBrainTest, AMatchWalksTheStatesAndADefenceReturnsToTheAttackItInterrupted) {
  BrainWorld w;
  sim::Entity& hall = w.building("goblin_town_hall", AI, 4, 4);
  // Gives the hall room for units, as the garrison bell rung during the defence needs somewhere to
  // send them.
  hall.add<sim::Garrison>(12);
  w.building("goblin_barracks", AI, 12, 4);
  for (int i = 0; i < 4; ++i) w.unit("goblin_peon", AI, 4 + i, 12);
  std::vector<sim::Entity*> soldiers;
  for (int i = 0; i < 5; ++i) soldiers.push_back(&w.unit("goblin_brawler", AI, 4 + i, 14));
  w.seat(AI).resources = {0, 0, 0, 0};
  AIBrain& b = w.brain("medium", "warlord");  // medium: reaction delay 40, garrison bell, threshold about 6
  w.army->size = 20;

  std::int64_t t = 0;
  // Thinks 30 ticks apart until the wanted state or the limit, which is an absolute tick and not a
  // duration. It moves the shared t forward, so later stages go on from there.
  const auto thinkUntil = [&](AIState want, std::int64_t limit) {
    while (b.getState() != want && t < limit) w.thinkAt(t += 30);
    return b.getState() == want;
  };
  ASSERT_TRUE(thinkUntil(AIState::ECONOMY, 3000));  // the opening cannot be paid: its timeout of 1800
  // Thinks fall on multiples of 30, so the first one past the timeout is at 1830.
  EXPECT_GT(t, 1800);
  ASSERT_TRUE(thinkUntil(AIState::BUILD_ARMY, 6000));  // four workers and a barracks
  ASSERT_TRUE(thinkUntil(AIState::ATTACK, 6000));      // twenty soldiers reach any threshold
  const int resetsAtLaunch = w.army->resets;

  // Attacked at home: the switch waits the reaction delay, then rings the bell.
  w.army->underAttack = true;
  // The first think that can notice the attack. The next one comes 30 ticks later, short of the
  // delay of 40, so the switch can come at the earliest with the think 60 ticks after this one.
  const std::int64_t attackedAt = t + 30;
  ASSERT_TRUE(thinkUntil(AIState::DEFEND, t + 300));
  EXPECT_GE(t - attackedAt, 40);
  // The event is a toggle: the same name rings the bell and rings it back, so one event means rung
  // and a second means released.
  EXPECT_EQ(w.eventsNamed("garrison-bell-toggle").size(), 1u);
  EXPECT_TRUE(b.bellRung());

  // The attack is over: straight back to the attack, the bell rung back, no event, no relaunch.
  const std::size_t changes = w.stateChanges().size();
  w.army->underAttack = false;
  w.thinkAt(t += 30);
  EXPECT_EQ(b.getState(), AIState::ATTACK);
  EXPECT_EQ(w.stateChanges().size(), changes);
  EXPECT_EQ(w.eventsNamed("garrison-bell-toggle").size(), 2u);
  EXPECT_EQ(w.army->resets, resetsAtLaunch);

  // The army is wiped: a lost attack, back to building one.
  for (sim::Entity* s : soldiers) w.kill(*s);
  // The scripted size still says twenty, so the loss must come from the soldiers in the world.
  // That is why the five real brawlers were placed.
  w.thinkAt(t += 30);
  EXPECT_EQ(b.getState(), AIState::BUILD_ARMY);
  EXPECT_EQ(b.consecutiveAttackLosses(), 1);

  // The fourth entry ends in DEFEND but the fifth starts from ATTACK: the silent return from the
  // defence leaves this gap, so neighbouring entries need not join up.
  const std::vector<std::pair<std::string, std::string>> expected = {{"OPENING", "ECONOMY"},
                                                                     {"ECONOMY", "BUILD_ARMY"},
                                                                     {"BUILD_ARMY", "ATTACK"},
                                                                     {"ATTACK", "DEFEND"},
                                                                     {"ATTACK", "BUILD_ARMY"}};
  EXPECT_EQ(w.stateChanges(), expected);
  for (const nlohmann::json& e : w.eventsNamed("ai-state-change")) {
    EXPECT_TRUE(isAllowedStateChange(*aiStateFromName(e["from"].get<std::string>()),
                                     *aiStateFromName(e["to"].get<std::string>())))
        << e.dump();
    EXPECT_EQ(e["playerId"], AI);
    EXPECT_EQ(e["strategy"], "rush");
    EXPECT_EQ(e["workerCount"], 4);
  }
}

// Holds the population at its limit while money is plentiful, which makes the brain swing between
// BUILD_ARMY and ECONOMY, and counts the swings until its diagnostics report the escape.
TEST(AIBrainTest, APopLockedBrainEscapesAfterThreeOscillationsEvenWhileItsPopulationCouldGrow) {
  BrainWorld w;
  w.building("goblin_town_hall", AI, 4, 4);
  // A military building that is not a barracks: the brain can still reach BUILD_ARMY, while the
  // upgrade's requirement stays unmet.
  w.building("goblin_archery_range", AI, 12, 4);
  for (int i = 0; i < 4; ++i) w.unit("goblin_peon", AI, 4 + i, 12);
  sim::Player& me = w.seat(AI);
  // Full, and the town-hall upgrade is affordable, but its requirement (a barracks) is missing:
  // the population could grow, and never does.
  me.population = me.maxPopulation = 4;
  me.resources = {1000, 1000, 1000, 0};
  AIBrain& b = w.brain("easy", "warlord", false);
  int swings = 0;
  bool escaped = false;
  for (std::int64_t t = 40; t <= 20000 && !escaped; t += 40) {
    const std::size_t before = w.stateChanges().size();
    w.thinkAt(t);
    // Put back after each think, so nothing the brain spends or gains can end the lock by itself.
    me.population = me.maxPopulation = 4;
    me.resources = {1000, 1000, 1000, 0};
    // Looked up before the swings are counted, so a swing in the same think as the escape is left
    // out of the count.
    for (const std::string& line : b.diagnostics()) escaped = escaped || line.find("pop lock: escape") != std::string::npos;
    const auto changes = w.stateChanges();
    for (std::size_t i = before; i < changes.size(); ++i)
      swings += changes[i] == std::pair<std::string, std::string>{"BUILD_ARMY", "ECONOMY"} && !escaped;
  }
  EXPECT_TRUE(escaped);
  // The first registration after a reset does not count: the fourth brings the count to three.
  EXPECT_EQ(swings, 4);
}

// Runs a brain without a town hall from tick 2000 in steps of 20 and notes when it gives up.
// Surrender at 3000 after 600 hopeless ticks means that the clock starts at 2400, although the
// position was hopeless from the first think.
TEST(AIBrainTest, SurrenderComesAfterExactlySixHundredTicksOfHopelessness) {
  const struct {
    const char* name;
    std::vector<sim::Player> seats;
    bool allowSurrender;
    // With 2700 the worker is dead again by the think at 2720, the clock restarts there, and 2720
    // + 600 gives 3320.
    std::int64_t interruptAt;  // a worker appears for one think (0: never)
    bool workerAndFarm;        // no town hall, but a worker and a building
    std::int64_t surrenderAt;  // -1: never (within the run)
    const char* announcement;
    // The winner the surrender event must carry; -1 in the cases where no surrender event is
    // expected.
    int winner;
  } cases[] = {
      {"hopeless from the earliest tick", sim::cmdtest::defaultSeats(), true, 0, false, 3000, "request-surrender", 0},
      {"one hopeful think restarts the clock", sim::cmdtest::defaultSeats(), true, 2700, false, 3320,
       "request-surrender", 0},
      {"two teams remain: eliminated, no winner",
       {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 1), sim::Player(AI, "goblin", 2),
        sim::Player(8, "creep", std::nullopt, true)},
       true, 0, false, 3000, "request-eliminate-player", -1},
      {"not allowed", sim::cmdtest::defaultSeats(), false, 0, false, -1, "", -1},
      {"a worker and a farm can still rebuild", sim::cmdtest::defaultSeats(), true, 0, true, -1, "", -1},
  };
  for (const auto& c : cases) {
    BrainWorld w(sim::cmdtest::openRows(48, 48), c.seats);
    // A living soldier does not count as hope: the brain surrenders with this one on the map.
    w.unit("goblin_brawler", AI, 20, 20);
    if (c.workerAndFarm) {
      w.unit("goblin_peon", AI, 22, 20);
      w.building("goblin_farm", AI, 30, 30);
    }
    w.seat(AI).resources = {0, 0, 0, 0};
    AIBrain& b = w.brain("easy", "warlord", c.allowSurrender);
    sim::Entity* visitor = nullptr;
    std::int64_t surrenderedAt = -1;
    for (std::int64_t t = 2000; t <= 3600 && surrenderedAt < 0; t += 20) {
      // The visitor dies before the next think, so exactly one think sees it.
      if (visitor) {
        w.kill(*visitor);
        visitor = nullptr;
      }
      if (t == c.interruptAt) visitor = &w.unit("goblin_peon", AI, 24, 20);
      w.thinkAt(t);
      if (b.hasSurrendered()) surrenderedAt = t;
    }
    EXPECT_EQ(surrenderedAt, c.surrenderAt) << c.name;
    const auto surrenders = w.eventsNamed("request-surrender");
    const auto eliminations = w.eventsNamed("request-eliminate-player");
    // Made into a string so that the texts are compared and not the two pointers.
    if (std::string(c.announcement) == "request-surrender") {
      ASSERT_EQ(surrenders.size(), 1u) << c.name;
      EXPECT_EQ(surrenders[0]["playerId"], AI) << c.name;
      EXPECT_EQ(surrenders[0]["winner"], c.winner) << c.name;
      EXPECT_TRUE(eliminations.empty()) << c.name;
    } else if (std::string(c.announcement) == "request-eliminate-player") {
      ASSERT_EQ(eliminations.size(), 1u) << c.name;
      EXPECT_EQ(eliminations[0]["targetPlayerId"], AI) << c.name;
      EXPECT_TRUE(surrenders.empty()) << c.name;
    } else {
      EXPECT_TRUE(surrenders.empty() && eliminations.empty()) << c.name;
    }
    // A surrendered brain does nothing more.
    const std::size_t before = w.events.size();
    if (b.hasSurrendered()) {
      w.thinkAt(4000);
      EXPECT_EQ(w.events.size(), before) << c.name;
    }
  }
}

// The first argument is the player giving up, here 2 on team 1. An empty result means that no
// single opposing team can be named, as with teams 0 and 3 both alive; -1 means that the seats
// hold no living opponent who may win. In the third case seat 3 is listed before seat 1, yet 1
// wins, so the order of the list does not matter.
TEST(AIBrainTest, TheSurrenderWinnerIsTheOneRemainingTeamsLowestLivingId) {
  const struct {
    std::vector<SurrenderSeat> seats;
    std::optional<int> winner;
  } cases[] = {
      {{}, std::nullopt},
      {{{0, 0, true}, {2, 1, true}}, 0},
      {{{3, 0, true}, {1, 0, true}, {2, 1, true}}, 1},
      {{{0, 0, false}, {1, 0, true}, {2, 1, true}}, 1},
      {{{0, 0, true}, {1, 3, true}, {2, 1, true}}, std::nullopt},
      {{{0, 0, false}, {2, 1, true}}, -1},
      {{{8, 5, true}, {2, 1, true}}, -1},  // the creep player never wins
  };
  for (const auto& c : cases) EXPECT_EQ(resolveSurrenderWinner(2, c.seats), c.winner) << c.seats.size();
}

// For the turtle, 8 soldiers give 80 against 50, a ratio of 1.6, and the shift happens; 7 give 70
// against 50, a ratio of 1.4, and it does not. The expected aggression in the rows without a
// description is the personality's unchanged value.
TEST(AIBrainTest, PhaseShiftHappensOnceByTheFirstRuleThatMatches) {
  const struct {
    const char* personality;
    int soldiers;  // without a threat map: own strength 10 per soldier against 50
    const char* description;  // "" : none
    double aggression;
  } cases[] = {
      {"turtle", 8, "Turtle unleashes army", 0.8},
      {"turtle", 7, "", 0.2},
      {"berserker", 2, "Berserker adapts to survive", 0.5},
      {"tactician", 0, "Punishing passive player", 0.8},
      {"economist", 0, "Punishing passive player", 0.6},
      {"warlord", 0, "", 0.9},
  };
  for (const auto& c : cases) {
    BrainWorld w;
    w.building("goblin_town_hall", AI, 4, 4);
    for (int i = 0; i < c.soldiers; ++i) w.unit("goblin_brawler", AI, 20 + i, 20);
    AIBrain& b = w.brain("easy", c.personality, false);
    const std::int64_t at = b.phaseShiftTick().value;
    // One tick early must do nothing. The five thinks that follow, from the shift tick to 160
    // after it, may produce a single event between them.
    w.thinkAt(at - 1);
    EXPECT_TRUE(w.eventsNamed("ai-phase-shift").empty()) << c.personality;
    for (std::int64_t t = at; t < at + 200; t += 40) w.thinkAt(t);
    const auto shifts = w.eventsNamed("ai-phase-shift");
    ASSERT_EQ(shifts.size(), std::string(c.description).empty() ? 0u : 1u) << c.personality << " " << c.soldiers;
    if (!shifts.empty()) {
      EXPECT_EQ(shifts[0]["description"], c.description);
      EXPECT_EQ(shifts[0]["playerId"], AI);
      EXPECT_TRUE(b.hasPhaseShifted());
    }
    EXPECT_NEAR(b.personality().traits.aggression, c.aggression, 1e-12) << c.personality;
    // The attack threshold must follow the shifted traits, so it is worked out again from the
    // current ones with a base of 6.
    EXPECT_EQ(b.effectiveThreshold(), effectiveAttackThreshold(6, personalityToModifiers(b.personality().traits)));
  }
}

TEST(AIBrainTest, EverySixHundredTicksTheTraitsAdaptToTheBalanceOfStrength) {
  const struct {
    const char* personality;
    double own, enemy;
    double aggression, defensiveness;  // after one adaptation
  } cases[] = {
      {"tactician", 100, 50, 0.5 + 0.09, 0.5},         // stronger by half: bolder by 0.1 x adaptability
      {"tactician", 50, 100, 0.5 - 0.09, 0.5 + 0.09},  // weaker by half: warier
      {"tactician", 60, 50, 0.5, 0.5},                 // close: nothing
      {"berserker", 100, 10, 1.0, 0.0},                // clamped to 1
      {"warlord", 10, 100, 0.9 - 0.04, 0.2 + 0.04},
  };
  for (const auto& c : cases) {
    BrainWorld w;
    w.building("goblin_town_hall", AI, 4, 4);
    AIBrain& b = w.brain("hard", c.personality, false);
    ASSERT_NE(w.threat, nullptr);
    w.threat->own = c.own;
    w.threat->enemy = c.enemy;
    const AITraits before = b.personality().traits;
    // More than 600 ticks have passed by now, so this shows that the tick itself must be a
    // multiple of 600, not merely that enough time has gone by.
    w.thinkAt(620);  // not a multiple of 600: nothing
    EXPECT_EQ(b.personality().traits, before) << c.personality;
    w.thinkAt(1200);
    EXPECT_NEAR(b.personality().traits.aggression, c.aggression, 1e-12) << c.personality << " " << c.own << "/" << c.enemy;
    EXPECT_NEAR(b.personality().traits.defensiveness, c.defensiveness, 1e-12) << c.personality << " " << c.own << "/" << c.enemy;
    // The modifiers are derived from the traits and would be stale if the adaptation changed the
    // traits alone.
    EXPECT_EQ(b.modifiers(), personalityToModifiers(b.personality().traits));
  }
}

// Follows the goals over several rounds. Thinks at 1180 and 2380 are off the 1200-tick grid and
// set nothing.
TEST(AIBrainTest, GoalsAreSetEveryTwelveHundredTicksForTypesWithoutAnActiveGoal) {
  BrainWorld w;
  w.building("goblin_town_hall", AI, 4, 4);
  w.unit("goblin_peon", AI, 4, 12);
  w.unit("goblin_peon", AI, 5, 12);
  w.seat(AI).resources = {0, 0, 0, 0};
  AIBrain& b = w.brain("medium", "fortress", false);
  // Returns the goals announced since the last call as type, priority and description, then clears
  // the events, so each check sees just the new ones.
  const auto generated = [&] {
    std::vector<std::string> out;
    for (const nlohmann::json& g : w.eventsNamed("ai-goal-generated"))
      out.push_back(g["goalType"].get<std::string>() + " " + std::to_string(g["priority"].get<int>()) + " " +
                    g["description"].get<std::string>());
    w.events.clear();
    return out;
  };
  w.thinkAt(1180);
  EXPECT_TRUE(generated().empty());
  w.thinkAt(1200);
  const std::vector<std::string> first = {"economy 5 Train 16 workers", "military 5 Build army of 7",
                                          "defense 6 Build 14 wall segments", "defense 6 Build 3 towers"};
  EXPECT_EQ(generated(), first);
  w.thinkAt(2380);
  EXPECT_TRUE(generated().empty());
  // Minute 7: a tier-2 mark of 8 is two minutes away, and expansion is due from minute 6.
  w.thinkAt(8400);
  const std::vector<std::string> later = {"tech 7 Upgrade to Tier 2 by minute 8", "expansion 5 Expand to second base"};
  EXPECT_EQ(generated(), later);
  ASSERT_FALSE(b.getGoalManager().activeGoals().empty());
  EXPECT_EQ(b.getGoalManager().activeGoals().front()->type, "tech");
  // The first goals expired at the last update: they are set again.
  w.thinkAt(9600);
  EXPECT_EQ(generated(), first);
}

// The fifteen goals that complete at once get the ids goal_1 to goal_15, and the open one goal_16.
// The first update keeps the ten newest completed goals, goal_6 to goal_15, plus the open one,
// which makes eleven. The mixed priorities show that age and not priority decides what is dropped.
TEST(AIBrainTest, TheGoalManagerKeepsTheTenMostRecentCompletedGoals) {
  AIGoalManager goals;
  for (int i = 0; i < 15; ++i) goals.addGoal(i % 4, "economy", "g", [] { return true; }, AITicks(0), -1);
  goals.addGoal(9, "tech", "open", [] { return false; }, AITicks(0), 100);
  // The open goal is exactly 100 ticks old here, which does not yet exceed its expiry of 100.
  goals.update(AITicks(100));
  ASSERT_EQ(goals.goals().size(), 11u);
  EXPECT_EQ(goals.goals().front().id, "goal_6");
  EXPECT_TRUE(goals.hasActiveGoal("tech"));
  goals.update(AITicks(101));  // the open goal's age passed its expiry
  EXPECT_FALSE(goals.hasActiveGoal("tech"));
  // The expired goal is no longer active but stays in the list as one of the ten, so goal_6 makes
  // room for it.
  EXPECT_EQ(goals.goals().size(), 10u);
  EXPECT_EQ(goals.goals().back().id, "goal_16");
}

// Walks the opening through training, a refused farm, a successful farm and barracks, and a step
// that has to wait. The step index is the measure throughout: 0 for the workers, 1 for the farm, 2
// for the barracks, 3 for the brawlers.
TEST(AIBrainTest, TheOpeningStepsOnOnlyWhenAStepSucceeds) {
  BrainWorld w;
  // Needed for the hall to accept training orders. It is not updated here, so units leave the
  // queue just where the test removes them.
  w.world.emplaceSystem<sim::ProductionSystem>(4, w.sim);
  sim::Entity& hall = w.building("goblin_town_hall", AI, 4, 4);
  hall.add<sim::ProductionQueue>();
  w.unit("goblin_peon", AI, 4, 12);
  w.unit("goblin_peon", AI, 5, 12);
  sim::Player& me = w.seat(AI);
  me.maxPopulation = 20;
  me.resources = {1000, 1000, 0, 0};
  AIBrain& b = w.brain("easy", "turtle");  // goblin_peon x3, goblin_farm, goblin_barracks, goblin_brawler x2, ...
  ASSERT_EQ(b.buildOrder().steps()[3].id, "goblin_brawler");

  // Three more workers, never more than two queued at once: each think one leaves the queue
  // trained, until three more than at the start are alive or queued.
  auto& queue = hall.get<sim::ProductionQueue>()->queue;
  // Workers in the world plus those still queued. Two stand at the start and the step asks for
  // three more, hence the five expected below.
  const auto peons = [&] {
    int n = 0;
    for (const sim::Entity* e : w.world.cached<sim::UnitType>()) n += e->get<sim::UnitType>()->unitTypeId == "goblin_peon";
    for (const sim::QueuedProduction& q : queue) n += q.unitType == "goblin_peon";
    return n;
  };
  std::int64_t t = 40;
  for (; t <= 400 && b.buildOrder().index() == 0; t += 20) {
    w.thinkAt(t);
    EXPECT_LE(queue.size(), 2u) << "tick " << t;
    // Leaves before the queue is emptied and t moves on, so the remaining queue entries still
    // count in peons().
    if (b.buildOrder().index() > 0) break;
    ASSERT_FALSE(queue.empty()) << "tick " << t;
    // Plays the part of finished training: the head of the queue goes and a worker appears in its
    // place.
    queue.erase(queue.begin());
    w.unit("goblin_peon", AI, 6, 12);
  }
  ASSERT_EQ(b.buildOrder().index(), 1u);
  EXPECT_GE(peons(), 5);
  EXPECT_TRUE(w.eventsNamed("ai-command-build").empty()) << "nothing is built before the workers are queued";
  // No worker is free: the farm's order is refused and paid back, and the step stays.
  std::vector<sim::Entity*> peonsAlive;
  for (sim::Entity* e : w.world.cached<sim::Gatherer>()) peonsAlive.push_back(e);
  for (sim::Entity* e : peonsAlive) w.kill(*e);
  // The build event is the order and the error event its refusal, so one of each is expected while
  // the index stays at 1.
  w.thinkAt(t += 20);
  ASSERT_EQ(w.eventsNamed("ai-command-build").size(), 1u);
  ASSERT_EQ(w.eventsNamed("ai-command-error").size(), 1u);
  EXPECT_EQ(w.eventsNamed("ai-command-error")[0]["reason"], "no-worker-available");
  EXPECT_EQ(b.buildOrder().index(), 1u);
  // Two workers again: the farm, then the barracks.
  w.unit("goblin_peon", AI, 4, 12);
  w.unit("goblin_peon", AI, 5, 12);
  w.thinkAt(t += 20);
  w.thinkAt(t += 20);
  const auto builds = w.eventsNamed("ai-command-build");
  // The first of the three is the order refused earlier, which is why the checks below start with
  // the second.
  ASSERT_EQ(builds.size(), 3u);
  EXPECT_EQ(builds[1]["buildingTypeId"], "goblin_farm");
  EXPECT_EQ(builds[2]["buildingTypeId"], "goblin_barracks");
  EXPECT_EQ(b.buildOrder().index(), 3u);
  // Both foundations stand where the orders said.
  for (std::size_t i = 1; i < builds.size(); ++i) {
    const nlohmann::json& o = builds[i];
    bool found = false;
    for (const sim::Entity* e : w.world.cached<sim::Building>()) {
      const auto* p = e->get<sim::Position>();
      found = found || (buildingTypeOf(*e) == o["buildingTypeId"].get<std::string>() &&
                        p->gridX == o["gridX"].get<int>() && p->gridY == o["gridY"].get<int>());
    }
    EXPECT_TRUE(found) << o.dump();
  }
  // The brawlers wait for a complete barracks.
  for (const std::int64_t end = t + 240; t <= end; t += 40) w.thinkAt(t);
  EXPECT_EQ(b.buildOrder().index(), 3u);
  EXPECT_EQ(w.eventsNamed("ai-command-build").size(), 3u);
}

// Follows the emergency from the loss of the hall to its new foundation: first without money, then
// with enough of it.
TEST(AIBrainTest, ALostTownHallIsRebuiltAtTheOldSpotOnceItCanBePaid) {
  BrainWorld w;
  sim::Entity& hall = w.building("goblin_town_hall", AI, 20, 20);
  w.unit("goblin_peon", AI, 12, 12);
  sim::Player& me = w.seat(AI);
  me.resources = {0, 0, 0, 0};
  AIBrain& b = w.brain("easy", "warlord", false);
  // One think with the hall standing, which must not raise the emergency.
  w.thinkAt(40);
  EXPECT_FALSE(b.emergencyRebuild());
  // Gone as the match removes a fallen building: its tiles are free again.
  w.nav.unblockArea(20, 20, 4, 4);
  w.world.destroyEntity(hall.id());
  w.thinkAt(80);
  EXPECT_TRUE(b.emergencyRebuild());
  // The army may not spend during the emergency, so the money can gather for the hall.
  EXPECT_TRUE(w.army->frozen);
  EXPECT_TRUE(w.eventsNamed("ai-command-build").empty());
  me.resources = {1000, 1000, 1000, 0};
  w.thinkAt(120);
  const auto builds = w.eventsNamed("ai-command-build");
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_EQ(builds[0]["buildingTypeId"], "goblin_town_hall");
  EXPECT_EQ(builds[0]["gridX"], 20);
  EXPECT_EQ(builds[0]["gridY"], 20);
  EXPECT_EQ(me.resources.gold, 1000 - 350);
  // The foundation counts as the town hall: the emergency ends and nothing is placed twice.
  w.thinkAt(160);
  EXPECT_FALSE(b.emergencyRebuild());
  EXPECT_FALSE(w.army->frozen);
  EXPECT_EQ(w.eventsNamed("ai-command-build").size(), 1u);
}

// Both maps are declared as islands, so the build order starts with naval steps in either case.
// The terrain then decides: they are dropped where the enemy can be walked to and kept, with the
// programme started, where water lies between.
TEST(AIBrainTest, OnAWaterMapTheNavalStepsGoWhenTheEnemyCanBeReachedByLand) {
  std::vector<std::string> split = sim::cmdtest::openRows(48, 48);
  // Turns columns 22 to 25 of each row into water, a strip from top to bottom that parts the hall
  // at 4,4 from the enemy's at 38,38.
  for (std::string& row : split) row.replace(22, 4, "~~~~");
  const struct {
    const char* name;
    std::vector<std::string> rows;
    bool navalSteps;
    bool programme;
  } cases[] = {{"one land", sim::cmdtest::openRows(48, 48), false, false}, {"split by water", split, true, true}};
  for (const auto& c : cases) {
    BrainWorld w(c.rows);
    w.building("goblin_town_hall", AI, 4, 4);
    w.building("dwarf_town_hall", 0, 38, 38);
    // With nothing to spend, the opening cannot be paid for, so naval steps do not disappear by
    // being carried out.
    w.seat(AI).resources = {0, 0, 0, 0};
    AIBrain& b = w.brain("hard", "economist", false, "islands");
    const auto naval = [&] {
      bool any = false;
      for (const BuildStep& s : b.buildOrder().steps()) any = any || isNavalStepId(s.id);
      return any;
    };
    ASSERT_TRUE(naval());
    w.thinkAt(100);
    EXPECT_TRUE(naval()) << c.name << ": nothing before tick 100";
    w.thinkAt(120);
    EXPECT_EQ(naval(), c.navalSteps) << c.name;
    EXPECT_EQ(b.navalProgramme(), c.programme) << c.name;
  }
}

// The programme begins at tick 220, so its 1200 ticks end at 1420; the think at 1400 must still
// find it running. The map type is the standard one here, so it is the unreachable enemy that
// starts the programme.
TEST(AIBrainTest, TheNavalProgrammeBuildsADockThenAFoundryAndEndsTwelveHundredTicksAfterItBegan) {
  std::vector<std::string> split = sim::cmdtest::openRows(48, 48);
  for (std::string& row : split) row.replace(22, 4, "~~~~");
  BrainWorld w(split);
  w.building("goblin_town_hall", AI, 4, 4);
  w.building("goblin_lumber_mill", AI, 12, 12);  // what a dock requires
  w.building("dwarf_town_hall", 0, 38, 38);
  for (int i = 0; i < 3; ++i) w.unit("goblin_peon", AI, 4 + i, 16);
  sim::Player& me = w.seat(AI);
  me.resources = {2000, 2000, 2000, 0};
  AIBrain& b = w.brain("easy", "warlord", false);
  w.thinkAt(180);
  EXPECT_FALSE(b.navalProgramme());
  // After tick 200 the enemy is found unreachable by land: a dock goes up on the shore.
  w.thinkAt(220);
  EXPECT_TRUE(b.navalProgramme());
  const auto docks = [&] {
    std::vector<nlohmann::json> out;
    for (const nlohmann::json& o : w.eventsNamed("ai-command-build"))
      if (o["buildingTypeId"] == "goblin_dock") out.push_back(o);
    return out;
  };
  ASSERT_EQ(docks().size(), 1u);
  // The water begins at column 22, so these bounds hold the dock to the near shore, on the side of
  // the brain's own hall.
  EXPECT_GE(docks()[0]["gridX"].get<int>(), 18);
  EXPECT_LE(docks()[0]["gridX"].get<int>(), 22);
  // Dock and foundry stand: the programme ends 1200 ticks after it began, not before.
  for (sim::Entity* e : w.world.cached<sim::Building>())
    if (buildingTypeOf(*e) == "goblin_dock") {
      // Nothing builds in this test, so the foundation the brain ordered is completed by hand,
      // with full health.
      e->get<sim::Building>()->isComplete = true;
      e->get<sim::Health>()->current = e->get<sim::Health>()->max;
    }
  w.building("goblin_boat_foundry", AI, 12, 20);
  w.thinkAt(1400);
  EXPECT_TRUE(b.navalProgramme());
  w.thinkAt(1420);
  EXPECT_FALSE(b.navalProgramme());
  EXPECT_EQ(docks().size(), 1u);
}

// The first two cases start the programme, and the other four each change one condition: the
// player, the command, the reason, or whether the army calls its failures significant.
TEST(AIBrainTest, PathFailuresOfTheOwnArmySwitchToTheNavalProgramme) {
  const struct {
    int playerId;
    const char* commandType;
    const char* reason;
    bool significant;
    bool programme;
  } cases[] = {
      {AI, "move", "no-path", true, true},        {AI, "attack-move", "no-path", true, true},
      {0, "move", "no-path", true, false},        {AI, "gather", "no-path", true, false},
      {AI, "move", "not-allowed", true, false},   {AI, "move", "no-path", false, false},
  };
  for (const auto& c : cases) {
    BrainWorld w;
    AIBrain& b = w.brain("hard", "warlord", false);
    w.army->pathFailures = c.significant;
    AIOrderError e;
    e.playerId = c.playerId;
    e.commandType = c.commandType;
    e.reason = c.reason;
    e.message = "test";
    // No think follows: the brain must react while the event is being delivered.
    w.mctx.eventBus().emit(AI_COMMAND_ERROR_EVENT, e.toJson());
    EXPECT_EQ(b.navalProgramme(), c.programme) << c.playerId << " " << c.commandType << " " << c.reason;
  }
}

// The messages go over the event bus, and the brain must pass on to its army the single valid one.
// The last message, meant for another player, comes after it and must not replace it.
TEST(AIBrainTest, AnAttackStrategyIsTakenOnlyForTheOwnPlayerAndOnlyOneOfTheEight) {
  BrainWorld w;
  AIBrain& b = w.brain("hard", "warlord");
  const nlohmann::json messages[] = {
      {{"playerId", 0}, {"strategy", "raze_all"}},           // another player's
      {{"playerId", AI}, {"strategy", "burn_everything"}},   // not a strategy
      {{"playerId", AI}},                                    // none
      {{"playerId", "2"}, {"strategy", "decapitate"}},       // not a number
      {{"playerId", AI}, {"strategy", "economy_raid"}},      // taken
      {{"playerId", 1}, {"strategy", "tech_denial"}},        // another player's
  };
  for (const nlohmann::json& m : messages) w.mctx.eventBus().emit("llm-set-attack-strategy", m);
  EXPECT_EQ(w.army->strategies, std::vector<std::string>{"economy_raid"});
  EXPECT_EQ(b.attackStrategy(), "economy_raid");
}

}  // namespace
}  // namespace korvath::ai
