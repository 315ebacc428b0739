#include "ai/ai_army.h"

#include <gtest/gtest.h>

#include "ai/ai_army_test_world.h"
#include "ai/ai_groups.h"
#include "ai/ai_order_adapter.h"
#include "ai/ai_scout.h"
#include "ai/ai_threat.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/fog_of_war.h"

namespace korvath::ai {
namespace {

using armytest::AI;
using armytest::ArmyWorld;
using armytest::ENEMY;

TEST(AIArmyTest, RetreatOffsetsSpreadUnitsOnAFiveByFiveGridAroundTheRally) {
  const struct {
    sim::EntityId id;
    sim::GridPoint offset;
  } cases[] = {{0, {-4, -4}}, {1, {-2, -4}}, {2, {0, -4}}, {4, {4, -4}}, {5, {-4, -2}},
               {12, {0, 0}},  {24, {4, 4}},  {25, {-4, -4}}, {37, {0, 0}}};
  for (const auto& c : cases) EXPECT_EQ(retreatOffset(c.id), c.offset) << "id " << c.id;

  // Clamped two tiles inside the map, and moved off a blocked tile to the nearest open one.
  ArmyWorld w;
  EXPECT_EQ(retreatPoint(w.sim, {1, 1}, 0), (sim::GridPoint{2, 2}));
  EXPECT_EQ(retreatPoint(w.sim, {45, 45}, 24), (sim::GridPoint{45, 45}));
  w.nav.blockArea(20, 20, 1, 1);
  EXPECT_EQ(retreatPoint(w.sim, {20, 20}, 12), (sim::GridPoint{19, 19}));
}

TEST(AIArmyTest, AnAttackDownToTwoOfTenRetreatsToTheRallyAndTheNextWaitsItsCooldown) {
  ArmyWorld w("hard");
  const auto units = w.soldiers(10);
  w.army.setTick(AITicks(1000));
  w.army.attack();
  ASSERT_EQ(w.eventsNamed("ai-attack-launched").size(), 1u);
  EXPECT_EQ(w.eventsNamed("ai-attack-launched")[0]["armySize"], 10);
  EXPECT_EQ(w.army.attackArmySize(), 10);

  // Three of ten (30 %) are not yet a retreat.
  for (int i = 0; i < 7; ++i) w.world.destroyEntity(units[i]->id());
  w.army.setTick(AITicks(1020));
  w.army.attack();
  EXPECT_TRUE(w.eventsNamed("ai-retreat").empty());

  w.world.destroyEntity(units[7]->id());
  w.events.clear();
  w.army.setTick(AITicks(1040));
  w.army.attack();
  const auto retreat = w.eventsNamed("ai-retreat");
  ASSERT_EQ(retreat.size(), 1u);
  EXPECT_EQ(retreat[0]["unitsRemaining"], 2);
  EXPECT_EQ(retreat[0]["startedWith"], 10);
  EXPECT_EQ(retreat[0]["tick"], 1040);
  EXPECT_FALSE(w.army.attackRunning());
  const auto rally = w.army.rallyPoint();
  ASSERT_TRUE(rally);
  const auto moves = w.eventsNamed("ai-command-move");
  ASSERT_EQ(moves.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const sim::Entity* u = units[8 + i];
    const sim::GridPoint to = retreatPoint(w.sim, *rally, u->id());
    EXPECT_EQ(moves[i]["entityId"], u->id());
    EXPECT_EQ(moves[i]["targetX"], to.x);
    EXPECT_EQ(moves[i]["targetY"], to.y);
  }
  // The next attack waits min(60, attackCooldownTicks) = 60 ticks.
  w.events.clear();
  w.army.setTick(AITicks(1099));
  w.army.attack();
  EXPECT_TRUE(w.eventsNamed("ai-attack-launched").empty());
  w.army.setTick(AITicks(1100));
  w.army.attack();
  EXPECT_EQ(w.eventsNamed("ai-attack-launched").size(), 1u);
}

TEST(AIArmyTest, EasyAttacksAlwaysGoStraightAndMediumFlanksAboutFortyPercent) {
  const struct {
    const char* difficulty;
    double minFlank, maxFlank;
  } cases[] = {{"easy", 0, 0}, {"medium", 0.33, 0.47}};
  for (const auto& c : cases) {
    ArmyWorld w(c.difficulty);
    w.soldiers(6);
    const int launches = 300;
    for (int i = 0; i < launches; ++i) {
      w.mctx.gameRandom.seed(1000 + 7919 * i);
      w.army.setTick(AITicks(100 * (i + 1)));
      w.army.attack();
      w.army.resetAttack();
    }
    const auto launched = w.eventsNamed("ai-attack-launched");
    ASSERT_EQ(static_cast<int>(launched.size()), launches) << c.difficulty;
    int flank = 0, other = 0;
    for (const auto& e : launched) {
      if (e["approach"] == "flank") ++flank;
      else if (e["approach"] != "direct") ++other;
    }
    EXPECT_EQ(other, 0) << c.difficulty;
    const double share = static_cast<double>(flank) / launches;
    EXPECT_GE(share, c.minFlank) << c.difficulty;
    EXPECT_LE(share, c.maxFlank) << c.difficulty;
  }
}

TEST(AIArmyTest, RallyPointsAreReEnforcedOnTheFirstThinkAfterEachHundredPlusFifty) {
  // Think ticks of the three difficulties from a player's offset: 40 from 16 (easy), 30 from 0
  // (medium), 20 from 5 (hard). Only medium ever lands on a tick 100k + 50 itself.
  const struct {
    int interval, offset;
    std::vector<std::int64_t> enforced;
  } cases[] = {{40, 16, {16, 56, 176, 256, 376}}, {30, 0, {0, 60, 150, 270, 360}}, {20, 5, {5, 65, 165, 265, 365}}};
  for (const auto& c : cases) {
    ArmyWorld w;
    sim::Entity& barracks = w.building("goblin_barracks", AI, 12, 4);
    barracks.add<sim::ProductionQueue>();
    std::vector<std::int64_t> got;
    for (std::int64_t t = c.offset; t <= 400; t += c.interval) {
      w.army.setTick(AITicks(t));
      // Someone moves the rally away between thinks.
      barracks.get<sim::Building>()->rallyX = 1;
      barracks.get<sim::Building>()->rallyY = 1;
      if (!w.army.rallyEnforcements().empty() && w.army.rallyEnforcements().back().value == t) {
        got.push_back(t);
      }
    }
    EXPECT_EQ(got, c.enforced) << "interval " << c.interval;
    // And the enforcement puts the rally back.
    w.army.setTick(AITicks(460));
    EXPECT_EQ(barracks.get<sim::Building>()->rallyX, w.army.rallyPoint()->x);
    EXPECT_EQ(barracks.get<sim::Building>()->rallyY, w.army.rallyPoint()->y);
  }
}

TEST(AIArmyTest, GroupSizesFollowTheArmy) {
  const AITraits balanced{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  const AITraits warlord{0.9, 0.3, 0.2, 0.2, 0.5, 0.4, 0.3};
  const struct {
    int n;
    const char* difficulty;
    AITraits traits;
    bool harass, base, naval;
    GroupTargets expected;
  } cases[] = {
      {2, "hard", balanced, true, true, false, {}},
      {3, "hard", balanced, true, true, false, {3, 0, {}, {}}},
      {5, "medium", balanced, true, true, false, {5, 0, {}, {}}},
      {6, "medium", balanced, true, true, false, {4, 1, {1}, {}}},
      {8, "medium", balanced, true, true, false, {4, 1, {1}, {2}}},
      {8, "medium", balanced, true, false, false, {6, 1, {1}, {}}},
      {10, "hard", warlord, true, true, false, {5, 1, {1, 1}, {2}}},
      {16, "hard", warlord, true, true, false, {7, 2, {1, 1, 1}, {2, 2}}},
      {16, "medium", warlord, true, true, false, {10, 2, {1, 1}, {2}}},
      {20, "hard", balanced, false, true, false, {13, 4, {1, 1, 1}, {}}},
      {10, "hard", balanced, false, true, true, {8, 2, {}, {}}},
      {12, "hard", balanced, false, true, true, {8, 2, {1, 1}, {}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(groupTargets(c.n, c.difficulty, c.traits, c.harass, c.base, c.naval), c.expected)
        << c.n << " " << c.difficulty << (c.naval ? " naval" : "");
}

TEST(AIArmyTest, DefenceForcePatrolAndHarassmentKeepTheirTasksWhenTheMainArmyAttacks) {
  ArmyWorld w("medium");
  AIPersonality tactician = *findAIPersonality("tactician");
  AIGroupManager groups(w.sim, AI, w.config);
  groups.setPersonality(&tactician);
  groups.setKnownEnemyBase(sim::GridPoint{40, 40});
  w.army.setPersonality(&tactician);
  w.army.setGroupManager(&groups);
  w.soldiers(8);
  groups.update(AITicks(100));
  const GroupTargets want = groupTargets(8, "medium", tactician.traits, true, true, false);
  ASSERT_EQ(want, (GroupTargets{4, 1, {1}, {2}}));
  ASSERT_NE(groups.group("main_army"), nullptr);
  EXPECT_EQ(groups.group("main_army")->unitIds.size(), 4u);
  EXPECT_EQ(groups.group("defense_force")->unitIds.size(), 1u);
  EXPECT_EQ(groups.group("patrol")->unitIds.size(), 1u);
  EXPECT_EQ(groups.group("harassment")->unitIds.size(), 2u);
  w.events.clear();
  w.army.setTick(AITicks(200));
  w.army.attack();
  ASSERT_EQ(w.eventsNamed("ai-attack-launched").size(), 1u);
  EXPECT_EQ(w.eventsNamed("ai-attack-launched")[0]["armySize"], 4);
  std::vector<sim::EntityId> ordered;
  for (const auto& e : w.eventsNamed("ai-command-attack-move")) ordered.push_back(e["entityId"].get<sim::EntityId>());
  EXPECT_EQ(ordered, groups.group("main_army")->unitIds);
}

TEST(AIArmyTest, NavalAndGroundCapsFollowTheWaterAndTheLand) {
  const struct {
    int water;
    double mult;
    int cap;
  } naval[] = {{0, 1, 0}, {29, 1.7, 0}, {30, 1, 2}, {79, 1.3, 3}, {80, 1, 3}, {199, 1.7, 5}, {500, 1, 5}, {500, 0.5, 5}};
  for (const auto& c : naval) EXPECT_EQ(navalCapForWaterBody(c.water, c.mult), c.cap) << c.water << " x " << c.mult;
  const struct {
    int land;
    double mult;
    int cap;
  } ground[] = {{0, 1, 12},    {249, 1.4, 17},  {250, 1, 24},  {699, 1.2, 29},
                {700, 1, 40},  {1499, 1.4, 56}, {100, 0.2, 4}, {1500, 1, UNLIMITED_GROUND_CAP}};
  for (const auto& c : ground) EXPECT_EQ(groundCapForLand(c.land, c.mult), c.cap) << c.land << " x " << c.mult;
}

TEST(AIArmyTest, ARangedFocusStopsAddingRangedUnitsAtSeventyPercentOfThePopulation) {
  const struct {
    int ranged, melee;
    bool rangedWanted;
  } cases[] = {{6, 4, true}, {7, 3, false}, {2, 1, true} /* below 4 population no cap applies */};
  for (const auto& c : cases) {
    ArmyWorld w("medium");
    sim::Player& me = *w.sim.player(AI);
    me.resources = {100000, 100000, 100000, 100000};
    me.maxPopulation = 200;
    w.building("goblin_barracks", AI, 30, 4).add<sim::ProductionQueue>();
    w.building("goblin_archery_range", AI, 30, 12).add<sim::ProductionQueue>();
    w.soldiers(c.ranged, "goblin_bomb_lobber", 10, 20);
    w.soldiers(c.melee, "goblin_brawler", 10, 30);
    AIPersonality turtle = *findAIPersonality("turtle");
    ASSERT_EQ(turtle.compositionFocus, "ranged");
    w.army.setPersonality(&turtle);
    w.army.setTick(AITicks(100));
    w.army.trainUnits();
    bool ranged = false, melee = false;
    for (const auto& e : w.eventsNamed("request-train")) {
      ranged = ranged || e["unitTypeId"] == "goblin_bomb_lobber";
      melee = melee || e["unitTypeId"] == "goblin_brawler";
    }
    EXPECT_EQ(ranged, c.rangedWanted) << c.ranged << " ranged, " << c.melee << " melee";
    EXPECT_TRUE(melee) << c.ranged << " ranged, " << c.melee << " melee";
  }
}

TEST(AIArmyTest, TrainingAsksTheShortestQueuesFirstAndKeepsEveryQueueShort) {
  ArmyWorld w("easy");
  sim::Player& me = *w.sim.player(AI);
  me.resources = {100000, 100000, 100000, 100000};
  me.maxPopulation = 200;
  const auto barracks = [&](int y, int queued) -> sim::Entity& {
    sim::Entity& b = w.building("goblin_barracks", AI, 30, y);
    b.add<sim::ProductionQueue>().queue.resize(queued, sim::QueuedProduction{"goblin_brawler"});
    return b;
  };
  const sim::Entity& one = barracks(4, 1);
  const sim::Entity& full = barracks(12, aiArmyRules().trainingQueueDepth);
  const sim::Entity& idle = barracks(20, 0);
  w.army.setTick(AITicks(100));
  w.army.trainUnits();
  std::vector<sim::EntityId> asked;
  for (const auto& e : w.eventsNamed("request-train")) asked.push_back(e["buildingEntityId"].get<sim::EntityId>());
  EXPECT_EQ(asked, (std::vector<sim::EntityId>{idle.id(), one.id()})) << "the full queue " << full.id() << " is left alone";
}

TEST(AIArmyTest, AnArmyAcrossTheWaterGathersAtTheShoreAndBoardsItsTransport) {
  // Two shores split by a strait at x 20..27: the player's town hall on the west, the enemy's on the east.
  std::vector<std::string> rows = sim::cmdtest::openRows(48, 48);
  for (std::string& row : rows) row.replace(20, 8, std::string(8, '~'));
  ArmyWorld w("hard", rows);
  w.army.setMapType("islands");
  const auto soldiers = w.soldiers(3);
  const sim::Entity& raft = w.unit("goblin_war_raft", AI, 22, 10);
  w.army.setTick(AITicks(1000));
  w.army.attack();
  ASSERT_EQ(w.army.invasionWaves().size(), 1u);
  const InvasionWave& wave = w.army.invasionWaves()[0];
  EXPECT_EQ(wave.phase, "staging");
  EXPECT_EQ(wave.transportIds, (std::vector<sim::EntityId>{raft.id()}));
  EXPECT_EQ(wave.unitIds, (std::vector<sim::EntityId>{soldiers[0]->id(), soldiers[1]->id(), soldiers[2]->id()}));
  EXPECT_EQ(wave.embarkOrigin.x, 18) << "the west shore";
  EXPECT_GE(wave.landingWater.x, 20);
  EXPECT_LE(wave.landingWater.x, 27);
  EXPECT_FALSE(w.eventsNamed("ai-naval-trace").empty());

  // Without 60 % at the shore, loading starts after 200 ticks: one board order for the raft.
  w.events.clear();
  w.army.setTick(AITicks(1200));
  w.army.attack();
  EXPECT_EQ(w.army.invasionWaves()[0].phase, "loading");
  int boards = 0;
  for (const auto& e : w.eventsNamed("ai-command-issue"))
    if (e["command"]["type"] == "board") {
      ++boards;
      EXPECT_EQ(e["command"]["transportId"], raft.id());
      EXPECT_EQ(e["command"]["entityIds"].size(), 3u);
    }
  EXPECT_EQ(boards, 1);
}

// What a medium player (scouted intel) learns over a few steps: a scout of sight 6 sees one enemy
// soldier, walks off (the soldier is remembered), comes back when the soldier has left (the empty
// spot drops it), then looks at the enemy base. Recorded as text so two runs can be compared.
std::vector<std::string> scoutedSteps(bool withFog) {
  ArmyWorld w("medium");
  sim::FogOfWar fog(w.map.width(), w.map.height());
  fog.setAllRevealed(true);  // a viewer who sees everything: must change nothing
  w.sim.fog = withFog ? &fog : nullptr;
  sim::Entity& scout = w.unit("goblin_brawler", AI, 14, 14);
  scout.add<sim::FogRevealer>(6);
  sim::Entity& seen = w.unit("dwarf_ironguard", ENEMY, 18, 14);
  const sim::Entity& unseen = w.unit("dwarf_ironguard", ENEMY, 40, 8);
  AIThreatMap threat(w.sim, AI, w.config.intelMode);
  AIScoutManager scouts(w.sim, AI, w.config);
  scouts.setEnemy(ENEMY);
  const auto place = [&](sim::Entity& e, int x, int y) {
    e.get<sim::Position>()->setGrid(x, y);
    w.spatial.update(static_cast<std::uint32_t>(e.id()), x, y);
  };
  std::vector<std::string> out;
  const auto record = [&](int tick) {
    threat.update(AITicks(tick));
    scouts.detectBase();
    std::string line = std::to_string(tick) + ":";
    for (sim::EntityId id : threat.knownEnemies()) line += " " + std::to_string(id == seen.id() ? 1 : id == unseen.id() ? 2 : 3);
    const auto base = scouts.knownEnemyBase();
    line += base ? " base " + std::to_string(base->x) + "," + std::to_string(base->y) : " no base";
    out.push_back(line);
  };
  record(20);
  place(scout, 4, 40);
  record(40);
  place(seen, 30, 20);
  place(scout, 14, 14);
  record(60);
  place(scout, 34, 36);
  record(80);
  return out;
}

TEST(AIArmyTest, ScoutedIntelSeesOnlyWhatTheTeamSeesAndNeverReadsTheFog) {
  const std::vector<std::string> expected = {
      "20: 1 base 18,14",  // the soldier is seen; with no building known, the units' mean is the base
      "40: 1 base 18,14",  // out of sight, still remembered
      "60: base 18,14",    // its spot seen empty: forgotten
      "80: 3 base 38,38",  // the town hall in sight
  };
  EXPECT_EQ(scoutedSteps(false), expected);
  EXPECT_EQ(scoutedSteps(true), expected) << "a fog grid that shows everything changes nothing";
}
// Two starts that are point images of each other get rally points that are images too: the
// direction away from the mines is measured from the hall's and the mines' true centres (a 4 x 4
// hall's centre is a tile corner), so neither start leans toward a corner of the map.
TEST(AIArmyTest, MirroredStartsGetMirroredRallyPoints) {
  const int N = 48;  // the world's side; the image of tile t is N - 1 - t
  const std::vector<std::vector<sim::GridPoint>> layouts = {
      {{1, 6}},                     // one mine beside the hall
      {{1, 6}, {15, 9}},            // a second one farther off, inside the keep-out push's reach
      {{9, 1}, {1, 9}, {40, 40}},   // three, one of them beyond 30 tiles
  };
  for (const auto& mines : layouts) {
    std::optional<sim::GridPoint> rally[2];
    for (int side = 0; side < 2; ++side) {
      ArmyWorld w;
      const auto image = [&](int t) { return side == 0 ? t : N - 1 - t; };
      w.world.destroyEntity(w.hall->id());
      w.building("goblin_town_hall", AI, side == 0 ? 4 : N - 8, side == 0 ? 4 : N - 8);
      for (const sim::GridPoint& m : mines) w.map.goldMineCenters.push_back({image(m.x), image(m.y)});
      rally[side] = w.army.rallyPoint();
      ASSERT_TRUE(rally[side]);
    }
    SCOPED_TRACE(testing::Message() << mines.size() << " mines, rally " << rally[0]->x << "," << rally[0]->y);
    EXPECT_EQ(rally[1]->x, N - 1 - rally[0]->x);
    EXPECT_EQ(rally[1]->y, N - 1 - rally[0]->y);
    // Away from the mines, which lie left of and above the top-left hall.
    EXPECT_GT(rally[0]->x, 8);
  }
}
}  // namespace
}  // namespace korvath::ai
