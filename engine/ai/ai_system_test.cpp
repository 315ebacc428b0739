/*
 * Drives AISystem one update at a time against a small command world and checks when it thinks,
 * what it grants its player and which enemy it targets. Most tests plug in a RecordingMind through
 * the recording() factory, so a think shows up as one more entry in a vector rather than as game
 * decisions. The registry is what the seats share: phases taken by one system steer the offset of
 * the next, so construction order matters. The last two tests skip AISystem and check AIBrain's
 * personality choice with fixed draws or a copied random generator.
 */
#include "ai/ai_system.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ai/ai_brain.h"
#include "sim/systems/commands/command_test_world.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;

// A mind that records the AI ticks it was asked to think at and scores enemies with fixed weights.
class RecordingMind : public AIMind {
 public:
  explicit RecordingMind(int enemy, TargetingWeights w) : enemy_(enemy), weights_(w) {}
  void think(AITicks tick) override { ticks.push_back(tick); }
  bool hasSurrendered() const override { return surrendered; }
  void setEnemy(int id) override { enemy_ = id; }
  int enemy() const override { return enemy_; }
  TargetingWeights targetingWeights() const override { return weights_; }
  std::vector<AITicks> ticks;
  bool surrendered = false;

 private:
  int enemy_;
  TargetingWeights weights_;
};

// The lookup result is dereferenced directly, so the personality table must contain this id.
TargetingWeights tacticianWeights() { return getTargetingWeights(*findAIPersonality("tactician")); }

// Pass a vector to inspect the minds afterwards; without one the minds are created but not
// recorded. The lambda keeps the pointer to that vector, so the vector must outlive the factory
// calls.
MindFactory recording(std::vector<RecordingMind*>* out = nullptr) {
  return [out](const AIMindSetup& s) {
    auto m = std::make_unique<RecordingMind>(s.enemy, tacticianWeights());
    // The raw pointer is taken before ownership moves out with the return, and it is usable only
    // while the new owner keeps the mind alive.
    if (out) out->push_back(m.get());
    return m;
  };
}

// Three mutually hostile players plus a creep player without a team. The position in this list is
// also the index the tests use in w.players.
std::vector<sim::Player> threeTeams() {
  return {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 1), sim::Player(2, "goblin", 2),
          sim::Player(8, "creep", std::nullopt, true)};
}

TEST(AISystemTest, ComputerPlayersWithTheSameIntervalNeverThinkOnTheSameTick) {
  const struct {
    const char* name;
    std::vector<std::pair<int, const char*>> seats;  // player id, difficulty
  } cases[] = {
      {"two hard", {{1, "hard"}, {2, "hard"}}},
      {"eight hard", {{0, "hard"}, {1, "hard"}, {2, "hard"}, {3, "hard"}, {4, "hard"}, {5, "hard"}, {6, "hard"}, {7, "hard"}}},
      {"eight easy", {{0, "easy"}, {1, "easy"}, {2, "easy"}, {3, "easy"}, {4, "easy"}, {5, "easy"}, {6, "easy"}, {7, "easy"}}},
      {"mixed", {{1, "hard"}, {2, "easy"}, {3, "hard"}, {4, "medium"}, {5, "easy"}, {6, "medium"}}},
  };
  for (const auto& c : cases) {
    CommandWorld w;
    // One registry for all seats of a case. With a registry each, the systems could not see one
    // another's phases and seats could collide.
    AIRegistry registry;
    std::vector<RecordingMind*> minds;
    std::vector<std::unique_ptr<AISystem>> systems;
    // minds[i] and systems[i] are paired by index below, which relies on the factory running once
    // per construction, in seat order.
    for (const auto& [id, difficulty] : c.seats)
      systems.push_back(std::make_unique<AISystem>(w.sim, registry, AISystemSetup{id, {0, 1}, difficulty}, recording(&minds)));
    // tick -> (interval -> thinkers)
    std::map<int, std::map<int, int>> thinkers;
    // Long enough for many rounds of thinking, and the count check below needs it to be a multiple
    // of the intervals: at interval 20, 2400 updates hold exactly 120 thinks whatever the starting
    // offset.
    const int ticks = 2400;
    for (int t = 1; t <= ticks; ++t)
      for (std::size_t i = 0; i < systems.size(); ++i) {
        const std::size_t before = minds[i]->ticks.size();
        systems[i]->update(0.05);
        // A mind that grew during this update has just thought. Grouping by interval lets a hard
        // and an easy seat share a tick while two seats of equal interval may not.
        if (minds[i]->ticks.size() > before) ++thinkers[t][systems[i]->config().thinkInterval];
      }
    for (const auto& [t, byInterval] : thinkers)
      for (const auto& [interval, n] : byInterval) EXPECT_EQ(n, 1) << c.name << ": tick " << t << " interval " << interval;
    for (std::size_t i = 0; i < systems.size(); ++i) {
      const int interval = systems[i]->config().thinkInterval;
      EXPECT_EQ(static_cast<int>(minds[i]->ticks.size()), ticks / interval) << c.name;
      // Offsets shift the AI tick counter itself, so thinks still land on whole multiples of the
      // interval although the seats act on different simulation ticks.
      for (AITicks at : minds[i]->ticks) EXPECT_TRUE(at.isMultipleOf(AITicks(interval))) << c.name;
    }
  }
}

// The pair is the starting offset and the phase it occupies, with phase = interval - offset. Seat
// 3 of interval 20 starts at 3 * 20 / 8 = 7, rounded down, and takes phase 13; seat 7 of interval
// 40 gets 35 and phase 5.
TEST(AISystemTest, ThinkOffsetStartsFromTheSeatsShareOfTheIntervalAndFallsBackWhenEveryPhaseIsTaken) {
  AIRegistry empty;
  EXPECT_EQ(chooseThinkOffset(empty, 0, 20), std::make_pair(AITicks(0), 20));
  EXPECT_EQ(chooseThinkOffset(empty, 3, 20), std::make_pair(AITicks(7), 13));
  EXPECT_EQ(chooseThinkOffset(empty, 7, 40), std::make_pair(AITicks(35), 5));
  AIRegistry taken;
  taken.takePhase(20, 13);
  taken.takePhase(40, 12);
  // Phase 13 is occupied, so the search moves on to offset 8 and phase 12. The entry for phase 12
  // under interval 40 does not block it, because phases are booked per interval.
  EXPECT_EQ(chooseThinkOffset(taken, 3, 20), std::make_pair(AITicks(8), 12));
  AIRegistry full;
  for (int phase = 1; phase <= 20; ++phase) full.takePhase(20, phase);
  // With all 20 phases taken the result is offset 10, and phase 0 marks that none was reserved.
  EXPECT_EQ(chooseThinkOffset(full, 3, 20), std::make_pair(AITicks(10), 0));
}

// The bonus is added before the floor is applied. Medium starting from 400, 200, 100 gets 200 and
// 100 on the first two, giving 600 and 300; the floors then lift 300 to 400 and 100 to 150. Stocks
// already above a floor are left as they are, as the 900 case shows.
TEST(AISystemTest, CreationGivesTheMultipliersTheStartingBonusAndTheFloors) {
  const struct {
    const char* difficulty;
    sim::ResourceCost before;
    sim::ResourceCost after;
    double gather, build;
  } cases[] = {
      {"easy", {400, 200, 100, 7}, {400, 200, 100, 7}, 1, 1},
      {"easy", {0, 0, 0, 0}, {300, 200, 50, 0}, 1, 1},
      {"medium", {400, 200, 100, 0}, {600, 400, 150, 0}, 1, 1},
      {"medium", {900, 500, 400, 0}, {1100, 600, 400, 0}, 1, 1},
      {"hard", {400, 200, 100, 0}, {650, 400, 150, 0}, 1.1, 1.25},
      {"llm", {0, 0, 0, 0}, {600, 400, 150, 0}, 1.1, 1.25},
  };
  for (const auto& c : cases) {
    CommandWorld w(sim::cmdtest::openRows(32, 32), threeTeams());
    w.players[1].resources = c.before;
    AIRegistry registry;
    AISystem ai(w.sim, registry, AISystemSetup{1, {0}, c.difficulty}, recording());
    EXPECT_EQ(w.players[1].resources, c.after) << c.difficulty;
    EXPECT_EQ(w.players[1].gatherMultiplier, c.gather) << c.difficulty;
    EXPECT_EQ(w.players[1].buildSpeedMultiplier, c.build) << c.difficulty;
    // The grant must reach the system's own player and nobody else.
    EXPECT_EQ(w.players[0].resources, sim::PLAYER_STARTING_RESOURCES) << c.difficulty;
  }
}

TEST(AISystemTest, ThePerMinuteBonusArrivesOnceEvery1200AITicksOnHardOnly) {
  const struct {
    const char* difficulty;
    int ticks;
    sim::ResourceCost gained;
  } cases[] = {{"hard", 1200, {25, 15, 5, 0}}, {"hard", 3600, {75, 45, 15, 0}}, {"medium", 3600, {}}, {"easy", 3600, {}}};
  for (const auto& c : cases) {
    CommandWorld w(sim::cmdtest::openRows(32, 32), threeTeams());
    AIRegistry registry;
    AISystem ai(w.sim, registry, AISystemSetup{2, {0}, c.difficulty}, recording());
    // Read after construction, so the creation bonus does not count as per-minute income.
    const sim::ResourceCost start = w.players[2].resources;
    // A seat may start at a non-zero offset, yet any 1200 consecutive ticks contain exactly one
    // multiple of 1200, so the expected gain does not depend on it.
    for (int t = 0; t < c.ticks; ++t) ai.update(0.05);
    const sim::ResourceCost& now = w.players[2].resources;
    EXPECT_EQ(now.gold - start.gold, c.gained.gold) << c.difficulty << " " << c.ticks;
    EXPECT_EQ(now.lumber - start.lumber, c.gained.lumber) << c.difficulty << " " << c.ticks;
    EXPECT_EQ(now.stone - start.stone, c.gained.stone) << c.difficulty << " " << c.ticks;
  }
}

TEST(AISystemTest, TheSurrenderedMindIsNeverAskedAgain) {
  CommandWorld w(sim::cmdtest::openRows(32, 32), threeTeams());
  AIRegistry registry;
  std::vector<RecordingMind*> minds;
  AISystem ai(w.sim, registry, AISystemSetup{1, {0}, "hard"}, recording(&minds));
  for (int t = 0; t < 100; ++t) ai.update(0.05);
  const std::size_t thinks = minds[0]->ticks.size();
  EXPECT_EQ(thinks, 5u);
  // The flag is raised between updates; the next 100 updates would otherwise add another five
  // thinks.
  minds[0]->surrendered = true;
  for (int t = 0; t < 100; ++t) ai.update(0.05);
  EXPECT_EQ(minds[0]->ticks.size(), thinks);
}

// Player 0's town hall stands at (2, 2); the enemies' halls at the given tiles.
struct EnemyCase {
  const char* name;
  std::vector<int> enemies;
  sim::GridPoint hall1, hall2;
  int primaryAfterReview;
};

// Distances from the hall at (2, 2) decide the cases. Against halls 10 and 6 tiles away the
// current enemy 1 stays, while a hall at (40, 40) loses to the one 6 tiles away.
TEST(AISystemTest, ThePrimaryEnemyIsReviewedEvery600TicksAndChangesOnlyByTheSwitchMargin) {
  const EnemyCase cases[] = {
      {"a single enemy is never re-chosen", {2}, {40, 2}, {8, 2}, 2},
      {"the nearer enemy wins by more than the margin", {1, 2}, {40, 40}, {8, 2}, 2},
      {"a small lead keeps the current enemy", {1, 2}, {12, 2}, {8, 2}, 1},
      {"the own player is no candidate", {0, 1, 2}, {12, 2}, {8, 2}, 1},
  };
  for (const auto& c : cases) {
    CommandWorld w(sim::cmdtest::openRows(48, 48), threeTeams());
    w.building("dwarf_town_hall", 0, 2, 2);
    w.building("goblin_town_hall", 1, c.hall1.x, c.hall1.y);
    w.building("goblin_town_hall", 2, c.hall2.x, c.hall2.y);
    AIRegistry registry;
    AISystem ai(w.sim, registry, AISystemSetup{0, c.enemies, "hard"}, recording());
    const int first = ai.getPrimaryEnemy();
    // Player 0 gets offset 0 from an empty registry, so update 600 is AI tick 600. The 599 updates
    // before it must leave the target alone.
    for (int t = 0; t < 599; ++t) ai.update(0.05);
    EXPECT_EQ(ai.getPrimaryEnemy(), first) << c.name;
    ai.update(0.05);
    EXPECT_EQ(ai.getPrimaryEnemy(), c.primaryAfterReview) << c.name;
    // The choice is also published in the registry, where other systems can read it.
    EXPECT_EQ(registry.targetOf(0), c.primaryAfterReview) << c.name;
  }
}

TEST(AISystemTest, TheFirstHostileEnemyIsThePrimaryOneAtCreation) {
  // Players 0 and 1 are on the same team here, so the first listed id, 1, must be passed over in
  // favour of 2.
  CommandWorld w(sim::cmdtest::openRows(32, 32), {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 0),
                                                  sim::Player(2, "goblin", 1), sim::Player(8, "creep", std::nullopt, true)});
  AIRegistry registry;
  AISystem ai(w.sim, registry, AISystemSetup{0, {1, 2}, "medium"}, recording());
  EXPECT_EQ(ai.getPrimaryEnemy(), 2);
  // The list holds only the player itself. With no hostile candidate the system falls back to that
  // id instead of having no target.
  AISystem lonely(w.sim, registry, AISystemSetup{1, {1}, "medium"}, recording());
  EXPECT_EQ(lonely.getPrimaryEnemy(), 1);
}

// The draws sit on both sides of a boundary between candidates: for easy, 0.2 still yields turtle
// and 0.21 moves on to economist. Changing weights or candidate order shifts these results.
TEST(AIBrainTest, PersonalityDrawsWalkTheWeightedCandidates) {
  const struct {
    const char* difficulty;
    double draw;
    const char* personality;
  } cases[] = {{"easy", 0, "turtle"},       {"easy", 0.2, "turtle"},      {"easy", 0.21, "economist"},
               {"easy", 0.99, "raider"},    {"medium", 0.99, "fortress"}, {"hard", 0.17, "warlord"},
               {"hard", 0.18, "turtle"},    {"hard", 0.99, "berserker"},  {"llm", 0.5, "tactician"}};
  for (const auto& c : cases)
    EXPECT_EQ(pickPersonality(personalityCandidates(c.difficulty), c.draw).name, c.personality)
        << c.difficulty << " " << c.draw;
}

TEST(AIBrainTest, TheBrainDrawsItsPersonalityThenItsPhaseShiftTickAndAnnouncesThem) {
  CommandWorld w(sim::cmdtest::openRows(32, 32), threeTeams());
  w.mctx.gameRandom.seed(42);
  // A copy replays the same sequence, which predicts the brain's draws without consuming them.
  sim::GameRandom copy = w.mctx.gameRandom;
  const double first = copy.next();
  const double second = copy.next();
  AIBrain brain(w.sim, 1, 0, getAIConfig("hard"), "standard", true);
  EXPECT_EQ(brain.personality().name, pickPersonality(personalityCandidates("hard"), first).name);
  // The second draw spreads the shift over 6000 ticks from 12000; a draw of 0.5 gives 15000.
  EXPECT_EQ(brain.phaseShiftTick(), AITicks(12000 + static_cast<std::int64_t>(std::floor(6000 * second))));
  // Equal next values prove the brain took exactly two draws. An extra one would shift all later
  // random results of the game.
  EXPECT_EQ(w.mctx.gameRandom.next(), copy.next());
  const auto selected = w.eventsNamed("ai-personality-selected");
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]["playerId"], 1);
  EXPECT_EQ(selected[0]["personality"], brain.personality().name);
  EXPECT_EQ(selected[0]["difficulty"], "hard");
}

}  // namespace
}  // namespace korvath::ai
