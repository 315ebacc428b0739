/*
 * Checks the decisions of a computer player's economy at two levels. Pure planning functions run
 * through tables of inputs and expected answers, while the manager itself runs in a small
 * simulated world. There a test sets resources, workers and buildings by hand, calls either one
 * step or the whole manage(), and the step emits events. Where a fixture has attached the order
 * adapter, those events become commands at once, so a test can read the outcome both from the
 * recorded events and from the components. The manager and the test share one error tracker, and
 * time passes for the manager by repeated calls rather than by a running clock.
 */
#include "ai/ai_economy.h"

#include <gtest/gtest.h>

#include "ai/ai_order_adapter.h"
#include "ai/ai_sites.h"
#include "ai/ai_tower_sites.h"
#include "rules/building_defs.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/construction/build_system.h"
#include "sim/systems/construction/building_placement.h"
#include "sim/systems/production/production_system.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;

TEST(AIEconomyTest, RebalancingMovesAtMostTwoAndKeepsOneOnTheSideItLeaves) {
  const struct {
    int gold, lumber;
    double share;
    bool lumberAllowed, mineHasRoom;
    RebalanceMove expected;
  } cases[] = {
      {5, 4, 0.55, true, true, {}},
      {8, 1, 0.55, true, true, {2, GatherChoice::LUMBER}},
      {7, 2, 0.55, true, true, {1, GatherChoice::LUMBER}},
      {6, 3, 0.55, true, true, {}},
      {1, 8, 0.55, true, true, {2, GatherChoice::GOLD}},
      {1, 8, 0.55, true, false, {}},
      {10, 0, 0.55, true, true, {2, GatherChoice::LUMBER}},
      {2, 0, 0.55, true, true, {}},
      {3, 1, 0.25, true, true, {1, GatherChoice::LUMBER}},
      // A race that cannot fell trees: its lumber share is 0.
      {8, 1, 0.55, false, true, {}},
      {10, 0, 0.55, false, true, {}},
      {2, 3, 0.55, false, true, {2, GatherChoice::GOLD}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(planRebalance(c.gold, c.lumber, c.share, c.lumberAllowed, c.mineHasRoom), c.expected)
        << c.gold << "/" << c.lumber << " share " << c.share << (c.lumberAllowed ? "" : " no trees")
        << (c.mineHasRoom ? "" : " mines full");
}

// Started from nothing, the goblin rows chain into gold, gold, lumber, gold, which leaves four
// idle workers at three to one. Full mines push a goblin to lumber even at 5 against 5. A wood elf
// has a lumber share of 0 and gets gold in both situations, since a lumber order would leave it
// standing.
TEST(AIEconomyTest, AnIdleWorkerGoesWhereTheShareWantsTheNextOne) {
  const struct {
    int gold, lumber;
    const char* race;
    bool mineHasRoom;
    GatherChoice expected;
  } cases[] = {
      {0, 0, "goblin", true, GatherChoice::GOLD},      {1, 0, "goblin", true, GatherChoice::GOLD},
      {2, 0, "goblin", true, GatherChoice::LUMBER},    {2, 1, "goblin", true, GatherChoice::GOLD},
      {0, 0, "goblin", false, GatherChoice::LUMBER},   {5, 5, "goblin", false, GatherChoice::LUMBER},
      {9, 0, "goblin", true, GatherChoice::LUMBER},    {3, 0, "wood_elf", true, GatherChoice::GOLD},
      {3, 0, "wood_elf", false, GatherChoice::GOLD},   {9, 0, "wood_elf", true, GatherChoice::GOLD},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseIdleAssignment(c.gold, c.lumber, DEFAULT_GOLD_SHARE, lumberShareFor(c.race, DEFAULT_GOLD_SHARE),
                                   c.mineHasRoom),
              c.expected)
        << c.gold << "/" << c.lumber << " " << c.race << (c.mineHasRoom ? "" : " mines full");
}

constexpr int AI = 2;

// A meadow with a gold mine at (4..6, 4..6) (centre (5, 5)), a grove at x 24..26 and the computer
// player's town hall at (10, 4).
std::vector<std::string> mineAndGrove() {
  // Each replacement is as long as what it replaces, so the rows stay 32 wide. The grove covers
  // columns 24 to 26 from row 2 to row 29; rows 0, 1, 30 and 31 have no trees.
  std::vector<std::string> rows = sim::cmdtest::openRows(32, 32);
  for (int y = 4; y <= 6; ++y) rows[y].replace(4, 3, "ggg");
  for (int y = 2; y < 30; ++y) rows[y].replace(24, 3, "TTT");
  return rows;
}

// World for one computer player of a chosen race. The adapter gets two callbacks: one puts up an
// unfinished building and returns its id, the other issues the command in the world. Members are
// initialised in the order of their declaration, so errors exists before economy receives it, and
// the manager is built before the mine and the town hall are added in the body.
struct EconomyWorld : CommandWorld {
  explicit EconomyWorld(const char* race)
      : CommandWorld(mineAndGrove(), {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 0),
                                                      sim::Player(AI, race, 1), sim::Player(8, "creep", std::nullopt, true)}),
        adapter(
            sim, [this](std::string_view t, int x, int y, int o) -> std::optional<sim::EntityId> { return building(t, o, x, y, false).id(); },
            [this](const sim::Command& c) { commands.issueCommandAs(c); }),
        economy(sim, AI, getAIConfig("hard"), errors) {
    // The map rows only draw the gold tiles; the centre of the mine has to be registered
    // separately.
    sim::GoldMineCenter mine;
    mine.x = 5;
    mine.y = 5;
    map.goldMineCenters.push_back(mine);
    building(std::string(race) + "_town_hall", AI, 10, 4);
    adapter.attach(mctx.eventBus());
    adapter.addComputerPlayer(AI);
    sim::getPathBudget(navWorld).beginLane(sim::PathLane::ORDER, 1600);
  }
  // Workers stand side by side in row 12 from column 12 on and are returned in the order of
  // creation. Tests that expect the lowest ids to be picked rely on this order matching the ids.
  std::vector<sim::Entity*> workers(int n, const std::string& type) {
    std::vector<sim::Entity*> out;
    for (int i = 0; i < n; ++i) out.push_back(&unit(type, AI, 12 + i, 12));
    return out;
  }
  void broke() { sim::getPlayerById(players, AI)->resources = {}; }
  AIErrorTracker errors;
  AIOrderAdapter adapter;
  AIEconomyManager economy;
};

TEST(AIEconomyTest, IdleWorkersAreSentToGoldAndLumberByTheShare) {
  EconomyWorld w("goblin");
  const auto peons = w.workers(4, "goblin_peon");
  w.broke();  // nothing to build or train: every worker is free to gather
  w.economy.manage();
  // Each assignment has to count the ones made just before it in the same think. If all four were
  // judged against the starting count of 0 and 0, all of them would go to gold; counted one after
  // the other they go gold, gold, lumber, gold.
  int gold = 0, lumber = 0;
  for (const sim::Entity* e : peons) {
    const auto* g = e->get<sim::Gatherer>();
    EXPECT_EQ(g->state, "moving_to_resource");
    gold += g->resourceType == "gold";
    lumber += g->resourceType == "lumber";
  }
  EXPECT_EQ(gold, 3);
  EXPECT_EQ(lumber, 1);
}

TEST(AIEconomyTest, ARaceThatCannotFellTreesSendsEveryIdleWorkerToGold) {
  EconomyWorld w("wood_elf");
  const auto tenders = w.workers(4, "wood_elf_tender");
  w.broke();
  w.economy.manage();
  for (const sim::Entity* e : tenders) {
    const auto* g = e->get<sim::Gatherer>();
    EXPECT_EQ(g->state, "moving_to_resource") << "no worker waits for a lumber order it would ignore";
    EXPECT_EQ(g->resourceType, "gold");
  }
}

// Calls the rebalancing step directly, so no idle assignment or building order can blur the
// counts. The targets are real places on the map: the centre of the mine for the first eight, a
// tree at (24, 12) for the ninth.
TEST(AIEconomyTest, EightOnGoldAndOneOnLumberMovesTwoToLumber) {
  EconomyWorld w("goblin");
  const auto peons = w.workers(9, "goblin_peon");
  for (std::size_t i = 0; i < peons.size(); ++i) {
    auto* g = peons[i]->get<sim::Gatherer>();
    const bool toGold = i < 8;
    g->resourceType = toGold ? "gold" : "lumber";
    g->state = "gathering";
    g->mineTargetX = toGold ? 5 : 24;
    g->mineTargetY = toGold ? 5 : 12;
  }
  w.economy.rebalanceGatherers();
  int gold = 0, lumber = 0;
  for (const sim::Entity* e : peons) {
    gold += e->get<sim::Gatherer>()->resourceType == "gold";
    lumber += e->get<sim::Gatherer>()->resourceType == "lumber";
  }
  EXPECT_EQ(gold, 6);
  EXPECT_EQ(lumber, 3);
  // The lowest ids moved, and they are on their way.
  EXPECT_EQ(peons[0]->get<sim::Gatherer>()->resourceType, "lumber");
  EXPECT_EQ(peons[1]->get<sim::Gatherer>()->resourceType, "lumber");
  EXPECT_EQ(peons[0]->get<sim::Gatherer>()->state, "moving_to_resource");
  // The two just moved are left alone by the next pass; it weighs the others (6 on gold, 1 on
  // lumber) and moves one more, the lowest id still on gold.
  w.economy.rebalanceGatherers();
  EXPECT_EQ(peons[0]->get<sim::Gatherer>()->resourceType, "lumber");
  EXPECT_EQ(peons[1]->get<sim::Gatherer>()->resourceType, "lumber");
  EXPECT_EQ(peons[2]->get<sim::Gatherer>()->resourceType, "lumber");
  // The second pass must leave the two movers out of its count as well as out of its choice.
  // Weighed with them the split would be 6 to 3, which the planning table leaves alone at a share
  // of 0.55; without them it is 6 to 1, and one more goes, leaving 5.
  int after = 0;
  for (const sim::Entity* e : peons) after += e->get<sim::Gatherer>()->resourceType == "gold";
  EXPECT_EQ(after, 5);
}


// Follows the lumber workers through two changes of the drop-offs. They start at (24, 28), which
// is 3 tiles from the centre of the first mill, so that mill moves nobody. Their targets are then
// set to row 0, 13 rows from the centre of the second mill and 25 from the first, before the
// second mill goes up and triggers another check.
TEST(AIEconomyTest, LumberGoesThroughTheNearestDropOffAndMovesWhenANewOneStands) {
  EconomyWorld w("goblin");
  w.broke();
  const auto peons = w.workers(3, "goblin_peon");
  for (sim::Entity* e : peons) {
    auto* g = e->get<sim::Gatherer>();
    g->resourceType = "lumber";
    g->state = "gathering";
    g->mineTargetX = 24;
    g->mineTargetY = 28;
  }
  w.economy.manage();
  EXPECT_TRUE(w.eventsNamed("ai-command-gather").empty()) << "the drop-offs did not change";
  w.building("goblin_lumber_mill", AI, 20, 24);  // centre (21, 25)
  w.economy.manage();
  const auto sent = w.eventsNamed("ai-command-gather");
  ASSERT_EQ(sent.size(), 0u) << "every target is within 12 tiles of the new mill";
  for (sim::Entity* e : peons) e->get<sim::Gatherer>()->mineTargetY = 0;
  w.building("goblin_lumber_mill", AI, 20, 12);  // centre (21, 13): another change
  w.economy.manage();
  // The workers whose trees lie far from every drop-off are sent nearer one.
  ASSERT_EQ(w.eventsNamed("ai-command-gather").size(), 3u);
  for (const auto& e : w.eventsNamed("ai-command-gather")) {
    const int x = e["targetX"], y = e["targetY"];
    // Distance to the nearest of the three drop-off centres: the mills at (21, 25) and (21, 13),
    // and the town hall at (12, 6), whose corner is (10, 4) and which is 4 tiles wide.
    const int nearest = std::min({std::max(std::abs(x - 21), std::abs(y - 25)), std::max(std::abs(x - 21), std::abs(y - 13)),
                                  std::max(std::abs(x - 12), std::abs(y - 6))});
    EXPECT_LE(nearest, 12) << x << ", " << y;
  }
  // A new lumber worker goes to the trees by the drop-off nearest it.
  sim::Entity& fresh = w.unit("goblin_peon", AI, 20, 28);
  // A gold share of 0 makes lumber the choice for the one idle worker, whatever the others are
  // doing.
  w.economy.setGoldShare(0);
  w.economy.assignIdleWorkers();
  const auto last = w.eventsNamed("ai-command-gather").back();
  EXPECT_EQ(last["entityId"], fresh.id());
  EXPECT_LE(std::abs(last["targetY"].get<int>() - 25), 3) << "beside the mill at (20, 24)";
}

// Each case copies the base input and changes what it names. The base leaves room for two, so a
// smaller answer shows which limit was hit: 5 workers under a resource cap of 6 leave one place,
// and 7 workers at a population limit of 20 leave one as well. Workers already queued use up the
// same places. Three idle workers stop training at five workers but not at two, so a tiny economy
// still grows.
TEST(AIEconomyTest, WorkerTrainingNeverQueuesAThirdAndKeepsToItsLimits) {
  const WorkerTrainingInput base{.workers = 5, .queued = 0, .idle = 0, .townHalls = 1, .resourceCap = 100,
                                 .maxPopulation = 150, .maxWorkers = 35, .economy = 0.5, .combatLimit = false};
  const struct {
    const char* what;
    WorkerTrainingInput in;
    int expected;
  } cases[] = {
      {"room for two", base, 2},
      {"one queued", [&] { auto i = base; i.queued = 1; return i; }(), 1},
      {"two queued", [&] { auto i = base; i.queued = 2; return i; }(), 0},
      {"combat: 3 of 4", [&] { auto i = base; i.workers = 3; i.combatLimit = true; return i; }(), 1},
      {"combat: queued count", [&] { auto i = base; i.workers = 3; i.queued = 1; i.combatLimit = true; return i; }(), 0},
      {"combat: at 4", [&] { auto i = base; i.workers = 4; i.combatLimit = true; return i; }(), 0},
      {"three idle", [&] { auto i = base; i.idle = 3; return i; }(), 0},
      {"three idle of two", [&] { auto i = base; i.workers = 2; i.idle = 3; return i; }(), 2},
      {"resource cap", [&] { auto i = base; i.resourceCap = 6; return i; }(), 1},
      {"trait limit 28", [&] { auto i = base; i.workers = 27; return i; }(), 1},
      {"trait limit reached", [&] { auto i = base; i.workers = 28; return i; }(), 0},
      {"second town hall", [&] { auto i = base; i.workers = 35; i.townHalls = 2; return i; }(), 2},
      {"maxWorkers reached", [&] { auto i = base; i.workers = 35; i.economy = 1; return i; }(), 0},
      {"population 20", [&] { auto i = base; i.workers = 7; i.maxPopulation = 20; return i; }(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(workersToQueue(c.in), c.expected) << c.what;
}

// A sample holds the time, then gold spent and gold in stock, then lumber spent and lumber in
// stock. A history of 1199 is too short and one of 1200 is enough. Lopsided spending gives 0.25 or
// 0.78 rather than 0 or 1, so neither resource is dropped completely. In the last row the common
// divisor of 900 cancels out: 1000 / (1000 + 300) is about 0.769. Without a usable history or
// without any need there is no share at all.
TEST(AIEconomyTest, TheGoldShareFollowsWhatIsSpent) {
  const std::deque<SpendSample> start{{0, 0, 0, 0, 0}};
  const struct {
    const char* what;
    std::deque<SpendSample> history;
    SpendSample now;
    sim::ResourceCost pending;
    std::optional<double> share;
  } cases[] = {
      {"no history", {}, {1200, 600, 0, 600, 0}, {}, std::nullopt},
      {"too short", start, {1199, 600, 0, 600, 0}, {}, std::nullopt},
      {"even spending", start, {1200, 600, 0, 600, 0}, {}, 0.5},
      {"lumber spent, gold piled up", start, {1200, 0, 1000, 1200, 0}, {}, 0.25},
      {"gold spent, lumber piled up", start, {1200, 1200, 0, 0, 1000}, {}, 0.78},
      {"nothing needed", start, {1200, 0, 5000, 0, 5000}, {}, std::nullopt},
      {"a build waits for gold", start, {1200, 0, 0, 0, 0}, {1000, 0, 0, 0}, 1000.0 / 900 / (1000.0 / 900 + 300.0 / 900)},
  };
  for (const auto& c : cases) {
    const auto share = goldShareFromHistory(c.history, c.now, c.pending);
    ASSERT_EQ(share.has_value(), c.share.has_value()) << c.what;
    if (share) EXPECT_NEAR(*share, *c.share, 1e-9) << c.what;
  }
}

// The farm cap is the smaller of what the map size and the reachable ground allow. The rows fit
// one farm per 200 reachable tiles: 1000 tiles give 5, and 3199 tiles give 15 after rounding down.
// 400 tiles would give 2 but are raised to 3. On a map 64 wide the size allows 10, so 4096
// reachable tiles do not help beyond that.
TEST(AIEconomyTest, BuildingCapsByRoleAndTheFarmCapByMapAndReach) {
  CommandWorld small(sim::cmdtest::openRows(64, 64));
  CommandWorld medium(sim::cmdtest::openRows(128, 16));
  EXPECT_EQ(getAIBuildingCap(small.sim, AI, "barracks"), 6);
  EXPECT_EQ(getAIBuildingCap(small.sim, AI, "wall"), 100);
  EXPECT_EQ(getAIBuildingCap(small.sim, AI, "special"), 1) << "a role not listed";
  EXPECT_EQ(getAIBuildingCap(small.sim, AI, "farm"), 10);
  EXPECT_EQ(getAIBuildingCap(medium.sim, AI, "farm"), 15);
  const struct {
    int width, reachable;
    int cap;
  } farms[] = {{64, 4096, 10}, {64, 1000, 5}, {64, 400, 3}, {200, 100000, 20}, {128, 3199, 15}};
  for (const auto& f : farms) EXPECT_EQ(farmCapFor(f.width, f.reachable), f.cap) << f.width << " wide, " << f.reachable;
  ReachableTilesCache cache;
  // On open ground the search from (1, 1) reaches all 64 x 64 = 4096 tiles.
  const ReachableTiles whole = cache.forOrigin(small.map, 1, 1);
  EXPECT_EQ(getAIBuildingCap(small.sim, AI, "farm", &whole), 10) << "4096 reachable tiles allow 20; the map size 10";
}

// A base for the economy's own decisions: the production rules answer "request-train", the
// computer player (goblin) has plenty, a town hall at (14, 4) beside the mine at (5, 5).
struct BaseWorld : CommandWorld {
  // The preset is kept as a member declared ahead of economy, so it is ready when the manager is
  // constructed and is destroyed after it. Tests can pass a changed preset or their own map rows;
  // the mine at (5, 5) and the hall at (14, 4) are added in either case, so custom rows need gold
  // tiles there.
  explicit BaseWorld(AIConfig preset = getAIConfig("hard"), std::vector<std::string> rows = mineAndGrove())
      : CommandWorld(rows, {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 0),
                                      sim::Player(AI, "goblin", 1), sim::Player(8, "creep", std::nullopt, true)}),
        production(world.emplaceSystem<sim::ProductionSystem>(4, sim)),
        config(std::move(preset)),
        adapter(
            sim, [this](std::string_view t, int x, int y, int o) -> std::optional<sim::EntityId> { return building(t, o, x, y, false).id(); },
            [this](const sim::Command& c) { commands.issueCommandAs(c); }),
        economy(sim, AI, config, errors) {
    sim::GoldMineCenter mine;
    mine.x = 5;
    mine.y = 5;
    map.goldMineCenters.push_back(mine);
    hall = &building("goblin_town_hall", AI, 14, 4);
    // The hall needs a production queue of its own before a training request can land in it.
    hall->add<sim::ProductionQueue>();
    adapter.attach(mctx.eventBus());
    adapter.addComputerPlayer(AI);
    sim::getPathBudget(navWorld).beginLane(sim::PathLane::ORDER, 1600);
    me().resources = {5000, 5000, 5000, 0};
    me().maxPopulation = 40;
  }
  sim::Player& me() { return *sim::getPlayerById(players, AI); }
  // Working peons (idle ones would hold back training).
  void peons(int n, bool working = true) {
    // Ten to a row, starting at (12, 12). Workers made with working set to false keep their
    // initial state. The working ones get a state and a resource but no target tile, so a test
    // that counts gatherers per mine has to set the targets itself.
    for (int i = 0; i < n; ++i) {
      auto* g = unit("goblin_peon", AI, 12 + i % 10, 12 + i / 10).get<sim::Gatherer>();
      if (!working) continue;
      g->state = "gathering";
      g->resourceType = "gold";
    }
    // Units are placed directly, so the population is raised by hand to match them.
    me().population += n;
  }
  std::vector<nlohmann::json> builds(std::string_view type) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : eventsNamed("ai-command-build"))
      if (e["buildingTypeId"] == type) out.push_back(e);
    return out;
  }
  sim::ProductionSystem& production;
  AIConfig config;
  AIErrorTracker errors;
  AIOrderAdapter adapter;
  AIEconomyManager economy;
  sim::Entity* hall = nullptr;
};

// No time passes between the calls, so queued workers stay in the queue. The first think fills
// both places and the following four must add nothing. In the second world the preset turns
// economyDuringCombat off, which brings in the limit of four: three standing leave one place, and
// the queued worker then takes it up.
TEST(AIEconomyTest, AComputerPlayerNeverQueuesAThirdWorkerAndStopsAtFourInCombat) {
  BaseWorld w;
  w.peons(5);
  for (int i = 0; i < 5; ++i) {
    w.economy.trainWorkers({});
    EXPECT_EQ(w.hall->get<sim::ProductionQueue>()->queue.size(), 2u) << "think " << i;
  }
  AIConfig preset = getAIConfig("hard");
  preset.economyDuringCombat = false;
  BaseWorld combat(preset);
  combat.peons(3);
  EconomyStance attacking;
  attacking.combat = true;
  EXPECT_EQ(combat.economy.trainWorkers(attacking), 1);
  EXPECT_EQ(combat.economy.trainWorkers(attacking), 0) << "three standing and one queued make four";
  EXPECT_EQ(combat.economy.trainWorkers({}), 1) << "outside combat the second may queue";
}

TEST(AIEconomyTest, AFarmGoesUpNearTheCapOnceAndOffTheMiningLane) {
  BaseWorld w;
  w.peons(4);
  w.me().population = 37;  // within 4 of 40
  w.economy.buildFarmIfNeeded();
  const auto farms = w.builds("goblin_farm");
  ASSERT_EQ(farms.size(), 1u);
  const GridPoint at{farms[0]["gridX"].get<int>(), farms[0]["gridY"].get<int>()};
  // A farm covers 2 x 2 tiles, so all four have to keep clear of each lane and not just the
  // top-left corner that the order names.
  for (const MiningLane& lane : miningLanes(w.map, {14, 4}))
    for (int y = at.y; y < at.y + 2; ++y)
      for (int x = at.x; x < at.x + 2; ++x) EXPECT_FALSE(lane.near(x, y)) << "farm at " << at.x << ", " << at.y;
  w.economy.buildFarmIfNeeded();
  EXPECT_EQ(w.builds("goblin_farm").size(), 1u) << "not while one is going up";
  // At the cap the rule of one farm at a time gives way: the first is still a foundation here, and
  // a second is ordered all the same.
  w.me().population = 40;
  w.economy.buildFarmIfNeeded();
  EXPECT_EQ(w.builds("goblin_farm").size(), 2u) << "at the cap one more may go up";
  w.me().population = 30;
  w.economy.buildFarmIfNeeded();
  EXPECT_EQ(w.builds("goblin_farm").size(), 2u) << "far from the cap";
}

TEST(AIEconomyTest, IdleWorkersRepairDamagedBuildingsOnePerBuilding) {
  BaseWorld w;
  w.peons(3, false);
  sim::Entity& barracks = w.building("goblin_barracks", AI, 18, 14);
  barracks.get<sim::Health>()->current = 100;
  sim::Entity& other = w.building("goblin_barracks", 0, 22, 14);
  other.get<sim::Health>()->current = 100;
  // The second pass has two idle workers left and the same damaged building. It must notice that a
  // repairer is already on its way, else the count below would be 2.
  w.economy.repairBuildings();
  w.economy.repairBuildings();
  int repairing = 0;
  for (const sim::Entity* e : w.world.cached<sim::Builder>()) {
    const auto& target = e->get<sim::Builder>()->repairTarget;
    if (!target) continue;
    ++repairing;
    EXPECT_EQ(*target, barracks.id()) << "only its own building";
  }
  EXPECT_EQ(repairing, 1);
}

TEST(AIEconomyTest, AStalledEconomyExpandsToTheNearestFreeGoldMine) {
  std::vector<std::string> rows = sim::cmdtest::openRows(64, 32);
  for (int y = 4; y <= 6; ++y) rows[y].replace(4, 3, "ggg");
  for (int y = 20; y <= 22; ++y) rows[y].replace(44, 3, "ggg");
  for (int y = 20; y <= 22; ++y) rows[y].replace(58, 3, "ggg");
  // The computer player on a wider map with a far mine and a farther one.
  CommandWorld wide(rows, {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 0), sim::Player(AI, "goblin", 1),
                           sim::Player(8, "creep", std::nullopt, true)});
  // The mine at (59, 21) is registered before the nearer one at (45, 21), so simply taking the
  // next mine in the list would fail the test.
  for (const GridPoint c : {GridPoint{5, 5}, GridPoint{59, 21}, GridPoint{45, 21}}) {
    sim::GoldMineCenter mine;
    mine.x = c.x;
    mine.y = c.y;
    wide.map.goldMineCenters.push_back(mine);
  }
  wide.building("goblin_town_hall", AI, 14, 4);
  wide.unit("goblin_peon", AI, 20, 10);
  sim::getPlayerById(wide.players, AI)->resources = {0, 0, 0, 0};
  AIErrorTracker errors;
  AIEconomyManager economy(wide.sim, AI, getAIConfig("hard"), errors);
  // Runs one think fewer than the interval, with nothing in stock. The resources arrive just
  // before the think that completes the interval, so that think is the first that can order the
  // expansion.
  for (int i = 1; i < EXPANSION_INTERVAL.value; ++i) economy.manage();
  EXPECT_TRUE(wide.eventsNamed("ai-command-build").empty());
  sim::getPlayerById(wide.players, AI)->resources = {2000, 2000, 500, 0};
  economy.manage();
  std::optional<GridPoint> hall;
  for (const auto& e : wide.eventsNamed("ai-command-build"))
    if (e["buildingTypeId"] == "goblin_town_hall") hall = GridPoint{e["gridX"].get<int>(), e["gridY"].get<int>()};
  ASSERT_TRUE(hall);
  // The order names the top-left corner; adding 2 gives the centre of the 4 x 4 hall. The distance
  // to the mine is the sum of columns and rows.
  EXPECT_LE(std::abs(hall->x + 2 - 45) + std::abs(hall->y + 2 - 21), 16) << hall->x << ", " << hall->y;
  // This world has no adapter, so the order is recorded without a building being put up, and the
  // site can still be tested as free ground.
  EXPECT_TRUE(sim::canPlaceBuildingByType(wide.sim, hall->x, hall->y, 4, 4, "goblin_town_hall", AI));
}

TEST(AIEconomyTest, ABuildTheAdapterRefusesIsPaidBackAndRestsItsType) {
  BaseWorld w;
  // The only worker is walled in: the adapter finds it cannot reach the site and refunds.
  w.unit("goblin_peon", AI, 1, 30);
  // Blocks columns 0 to 2 in rows 28 to 31 except (1, 30), where the worker stands.
  for (int y = 28; y <= 31; ++y)
    for (int x = 0; x <= 2; ++x)
      if (!(x == 1 && y == 30)) w.nav.setWalkable(x, y, false);
  const sim::ResourceCost before = w.me().resources;
  // The step reports false although its order went out: the refusal comes back during the call.
  // That is why the event is counted separately below and the stock is compared with the amount
  // before.
  EXPECT_FALSE(w.economy.buildTechBuildings());
  ASSERT_EQ(w.builds("goblin_lumber_mill").size(), 1u);
  EXPECT_EQ(w.me().resources, before);
  w.economy.buildTechBuildings();
  EXPECT_EQ(w.builds("goblin_lumber_mill").size(), 1u) << "not asked again at once";
  w.me().resources = {};  // the thinks of the rest order nothing
  // The rest is counted in thinks, which manage() moves on. An empty stock keeps those thinks from
  // placing the order themselves.
  for (int i = 0; i < aiEconomyRules().refusedBuildRest.value; ++i) w.economy.manage();
  w.me().resources = before;
  w.economy.buildTechBuildings();
  EXPECT_EQ(w.builds("goblin_lumber_mill").size(), 2u) << "asked again after a short rest";
}

TEST(AIEconomyTest, NothingIsOrderedWhileNoWorkerIsFreeToBuildIt) {
  BaseWorld w;
  w.peons(1, false);
  // Any building id serves here: a worker with a build target is no longer free. The step must
  // find that out before it pays, hence the comparison of the stock at the end.
  w.world.cached<sim::Builder>().front()->get<sim::Builder>()->currentBuildTarget = w.hall->id();
  const sim::ResourceCost before = w.me().resources;
  EXPECT_FALSE(w.economy.buildTechBuildings());
  EXPECT_TRUE(w.eventsNamed("ai-command-build").empty());
  EXPECT_EQ(w.me().resources, before);
}

TEST(AIEconomyTest, RoadsRunFromTheTownHallTowardItsMine) {
  BaseWorld w;
  w.peons(2, false);
  ASSERT_TRUE(w.economy.buildRoadIfDue());
  const auto paths = w.builds("goblin_path");
  ASSERT_EQ(paths.size(), 1u);
  // The side tile next to the hall is planned too, but a path may not touch the hall.
  EXPECT_EQ(paths[0]["gridX"], 12);
  const std::vector<int>& planned = w.economy.plannedRoadTiles();
  ASSERT_FALSE(planned.empty());
  for (const int i : planned) {
    // A planned tile is stored as y * width + x. On this map, 32 wide, (12, 5) is 172, and 172
    // splits back into column 12 and row 5.
    const int x = i % w.map.width(), y = i / w.map.width();
    EXPECT_TRUE(x >= 8 && x <= 13 && y >= 4 && y <= 6) << "between the hall and the mine: " << x << ", " << y;
  }
  EXPECT_FALSE(w.economy.buildRoadIfDue()) << "one tile per interval";
  BaseWorld poor;
  poor.me().resources.stone = 100;
  EXPECT_FALSE(poor.economy.buildRoadIfDue()) << "below the stone the preset keeps for roads";
}

// One think has to answer the attack in two ways: move the gatherers and order a tower. The
// mirrored point is twice the hall minus the attack, (28 - 13, 8 - 16) = (15, -8), which lies off
// the map but still serves as a centre for the search. The mine is 10 columns and 13 rows from it.
// Row 6 in the check below is the lowest row of gold.
TEST(AIEconomyTest, WorkersNearAnAttackMoveToTheFarSideAndAnEmergencyTowerGoesUp) {
  BaseWorld w;
  w.building("goblin_barracks", AI, 20, 20);  // the tower's requirement
  w.peons(3);
  // Gatherers at (12..14, 12), the attack just below them.
  w.economy.setDefenseInfo(GridPoint{13, 16});
  w.economy.manage();
  EXPECT_EQ(w.builds("goblin_tower").size(), 1u);
  int moved = 0;
  for (const auto& e : w.eventsNamed("ai-command-gather")) {
    ++moved;
    // Mirrored through the hall (14, 4): gold within 20 tiles of (15, -8), the mine at (5, 5).
    EXPECT_LE(e["targetY"].get<int>(), 6);
  }
  EXPECT_EQ(moved, 3);
  w.economy.manage();
  EXPECT_EQ(w.builds("goblin_tower").size(), 1u) << "one emergency tower per 300 thinks";
}

// The first two obelisks stand 8 tiles from the hall and share out toil and stars. The next three
// are 36 tiles or more away and alternate between sun and scales, starting again with sun at the
// third. The two groups count separately, so an obelisk near home does not shift the order of the
// far ones.
TEST(AIEconomyTest, ObelisksTakeTheirAspectByDistanceFromTheTownHall) {
  std::vector<std::string> rows = sim::cmdtest::openRows(64, 32);
  CommandWorld w(rows, {sim::Player(0, "dwarf", 0), sim::Player(1, "goblin", 0), sim::Player(AI, "lizardmen", 1),
                        sim::Player(8, "creep", std::nullopt, true)});
  w.building("lizardmen_town_hall", AI, 4, 4);
  const sim::EntityId home = w.building("lizardmen_obelisk", AI, 12, 4).id();
  const sim::EntityId home2 = w.building("lizardmen_obelisk", AI, 4, 12).id();
  const sim::EntityId far1 = w.building("lizardmen_obelisk", AI, 40, 4).id();
  const sim::EntityId far2 = w.building("lizardmen_obelisk", AI, 40, 20).id();
  const sim::EntityId far3 = w.building("lizardmen_obelisk", AI, 50, 20).id();
  w.building("lizardmen_obelisk", AI, 56, 4, false);  // not complete: no aspect yet
  sim::getPlayerById(w.players, AI)->resources = {};
  AIErrorTracker errors;
  AIEconomyManager economy(w.sim, AI, getAIConfig("hard"), errors);
  economy.manage();
  // A second think over the same buildings must not repeat the choices of the first.
  economy.manage();
  std::vector<std::pair<sim::EntityId, std::string>> chosen;
  for (const auto& e : w.eventsNamed("ai-command-set-aspect")) {
    EXPECT_EQ(e["polarity"], "blessing");
    EXPECT_EQ(e["slot"], "major");
    chosen.emplace_back(e["buildingEntityId"].get<sim::EntityId>(), e["aspect"].get<std::string>());
  }
  const std::vector<std::pair<sim::EntityId, std::string>> expected{
      {home, "toil"}, {home2, "stars"}, {far1, "sun"}, {far2, "scales"}, {far3, "sun"}};
  EXPECT_EQ(chosen, expected) << "each once, in id order";
}

TEST(AIEconomyTest, AnExpansionGetsTheWorkersAMineCannotTakeAndATower) {
  std::vector<std::string> rows = mineAndGrove();
  // The rows are widened from 32 to 48 before the world is built from them, and the second mine is
  // then drawn at columns 35 to 37.
  for (std::string& row : rows) row.resize(48, '.');
  for (int y = 24; y <= 26; ++y) rows[y].replace(35, 3, "ggg");
  BaseWorld w(getAIConfig("hard"), rows);
  sim::GoldMineCenter second;
  second.x = 36;
  second.y = 25;
  w.map.goldMineCenters.push_back(second);
  w.building("goblin_town_hall", AI, 40, 19);
  w.building("goblin_barracks", AI, 20, 20);  // the tower's requirement
  w.peons(10);
  // Puts all ten on the main mine, whose cap is 8 in this world, so exactly two are too many. The
  // second mine starts with none and has a hall nearby, which makes it the place they go.
  for (sim::Entity* e : w.world.cached<sim::Gatherer>()) {
    auto* g = e->get<sim::Gatherer>();
    g->mineTargetX = 5;
    g->mineTargetY = 4;
  }
  ASSERT_EQ(w.economy.mines()[0].cap, 8);
  EXPECT_EQ(w.economy.moveWorkersToExpansions(), 2);
  EXPECT_EQ(w.economy.mines()[0].gatherers, 8);
  EXPECT_EQ(w.economy.mines()[1].gatherers, 2);
  EXPECT_EQ(w.economy.moveWorkersToExpansions(), 0) << "the main mine is at its cap";
  ASSERT_TRUE(w.economy.defendExpansions());
  const auto towers = w.builds("goblin_tower");
  ASSERT_EQ(towers.size(), 1u);
  EXPECT_LE(std::abs(towers[0]["gridX"].get<int>() - 40) + std::abs(towers[0]["gridY"].get<int>() - 19), 16);
}

// The same call is made three times with a different world around it. It fails while the required
// buildings are absent and succeeds once both stand. It fails again afterwards, because the new
// building is still a foundation and already fills the single place that one town hall allows.
TEST(AIEconomyTest, AnIncomeBuildingGoesUpOnceItsRequirementsStand) {
  BaseWorld w;
  w.peons(2, false);
  EXPECT_FALSE(w.economy.buildIncomeBuildings()) << "no war camp and marketplace yet";
  w.building("goblin_war_camp", AI, 20, 4);
  w.building("goblin_marketplace", AI, 20, 20);
  EXPECT_TRUE(w.economy.buildIncomeBuildings());
  EXPECT_EQ(w.builds("goblin_loot_hoard").size(), 1u);
  EXPECT_FALSE(w.economy.buildIncomeBuildings()) << "one at a time, one per town hall";
}

TEST(AIEconomyTest, AGathererStandingStillOnItsWayGivesItsTileUp) {
  EconomyWorld w("goblin");
  w.broke();
  const auto peons = w.workers(2, "goblin_peon");
  for (sim::Entity* e : peons) {
    auto* g = e->get<sim::Gatherer>();
    g->resourceType = "gold";
    g->state = "moving_to_resource";
    g->mineTargetX = 4;
    g->mineTargetY = 4;
  }
  // The looks before the last one find both workers on the same tile and must not act yet. Just
  // before the deciding look one worker moves by a single column, which is enough to start its
  // count again. The other is set idle and its tile blacklisted, while the walker keeps the very
  // same target.
  const int looks = aiEconomyRules().stuckChecks;
  for (int i = 1; i < looks; ++i) EXPECT_EQ(w.economy.reassignStuckWorkers(), 0) << "look " << i;
  peons[1]->get<sim::Position>()->gridX += 1;  // this one walks on
  EXPECT_EQ(w.economy.reassignStuckWorkers(), 1);
  EXPECT_EQ(peons[0]->get<sim::Gatherer>()->state, "idle");
  EXPECT_TRUE(w.errors.isBlacklisted(4, 4));
  EXPECT_EQ(peons[1]->get<sim::Gatherer>()->state, "moving_to_resource");
}

// Wood elves fell no trees: their lumber comes from groves, which earn only until the trees they
// cover are gone, so the next grove goes up as the last runs dry or as lumber runs short beside
// piled-up gold.
TEST(AIEconomyTest, AnotherLumberGroveGoesUpAsTheGrovesRunDryOrLumberRunsShort) {
  // The rows work in pairs. One grove with a reserve of 400 is enough at 500 lumber but not at 100
  // lumber beside 1000 gold. Six groves block a seventh while they have 100 left each, and stop
  // blocking at 0. A foundation blocks the next one even when lumber is short, and 50 gold is too
  // little to pay.
  struct Case {
    const char* what;
    int groves;
    bool complete;
    double reserve;  // of each grove
    double gold, lumber;
    bool builds;
  } cases[] = {
      {"no grove yet: the opening raises the first", 0, true, 0, 5000, 5000, false},
      {"groves with trees left and lumber enough", 1, true, 400, 5000, 500, false},
      {"the last grove runs dry", 1, true, 100, 200, 100, true},
      {"dry groves hold no place under the cap", 6, true, 0, 200, 100, true},
      {"lumber short while gold piles up", 1, true, 400, 1000, 100, true},
      {"one at a time", 1, false, 0, 5000, 100, false},
      {"not paid for", 1, true, 0, 50, 100, false},
      {"the cap of groves with trees left", 6, true, 100, 5000, 100, false},
  };
  for (const Case& c : cases) {
    EconomyWorld w("wood_elf");
    w.workers(1, "wood_elf_tender");
    for (int i = 0; i < c.groves; ++i)
      w.building("wood_elf_spirit_tree", AI, 4 + 3 * i, 20, c.complete).add<sim::LumberGrove>(4, c.reserve);
    sim::getPlayerById(w.players, AI)->resources = {c.gold, c.lumber, 0, 0};
    EXPECT_EQ(w.economy.buildLumberGroveIfShort(), c.builds) << c.what;
    int ordered = 0;
    for (const auto& e : w.eventsNamed("ai-command-build")) ordered += e["buildingTypeId"] == "wood_elf_spirit_tree";
    EXPECT_EQ(ordered, c.builds ? 1 : 0) << c.what;
  }
}

// The brain builds its army once two production buildings stand; the economy raises the missing
// one before anything it buys for defence or tech, and holds its cost while it cannot be placed.
TEST(AIEconomyTest, AMissingProductionBuildingGoesUpFirstAndHoldsItsCost) {
  // State of the barracks before the think. FOUNDATION is the case in which
  // buildProductionIfShort() sets the held cost of the archery range and returns without building,
  // because something is still going up.
  enum class Has { NONE, FOUNDATION, COMPLETE };
  struct Case {
    const char* what;
    Has barracks;
    bool range;
    double lumber;
    int barracksOrdered, rangesOrdered, millsOrdered;
    double lumberLeft;  // -1: not checked
  } cases[] = {
      {"no barracks: the barracks first", Has::NONE, false, 100, 1, 0, 0, 10},
      {"the barracks going up: the range's cost is held", Has::FOUNDATION, false, 150, 0, 0, 0, 150},
      {"the barracks stands: the range before the mill and towers", Has::COMPLETE, false, 150, 0, 1, 0, 40},
      {"two stand: nothing held", Has::COMPLETE, true, 150, 0, 0, 1, -1},
  };
  for (const Case& c : cases) {
    BaseWorld w;
    w.peons(4);
    if (c.barracks != Has::NONE) w.building("goblin_barracks", AI, 20, 12, c.barracks == Has::COMPLETE);
    if (c.range) w.building("goblin_archery_range", AI, 20, 18);
    // Gold and stone are plentiful, so lumber alone decides. The barracks takes 90 of 100 and
    // leaves 10; the range takes 110 of 150 and leaves 40. While the barracks is a foundation
    // those 110 are held, and all 150 must still be there after the think, with no mill or tower
    // bought.
    w.me().resources = {5000, c.lumber, 5000, 0};
    w.economy.manage();
    EXPECT_EQ(w.builds("goblin_barracks").size(), static_cast<std::size_t>(c.barracksOrdered)) << c.what;
    EXPECT_EQ(w.builds("goblin_archery_range").size(), static_cast<std::size_t>(c.rangesOrdered)) << c.what;
    EXPECT_EQ(w.builds("goblin_lumber_mill").size(), static_cast<std::size_t>(c.millsOrdered)) << c.what;
    EXPECT_TRUE(w.builds("goblin_tower").empty() || c.lumberLeft < 0) << c.what;
    if (c.lumberLeft >= 0) EXPECT_DOUBLE_EQ(w.me().resources.lumber, c.lumberLeft) << c.what;
  }
}

// A research at the town hall takes over a minute; queued behind a worker it would hold up the
// worker line, so it waits until the hall trains no worker.
TEST(AIEconomyTest, ResearchAtTheTownHallWaitsBehindTheWorkerLine) {
  BaseWorld w;
  w.peons(3);
  w.economy.trainWorkers({});
  ASSERT_FALSE(w.hall->get<sim::ProductionQueue>()->queue.empty());
  EXPECT_FALSE(w.economy.surplusResearch());
  EXPECT_TRUE(w.eventsNamed("request-research").empty());
  // Clearing the queue stands in for the worker being finished, since no time passes here. The
  // same call then goes through with nothing else changed.
  w.hall->get<sim::ProductionQueue>()->queue.clear();
  EXPECT_TRUE(w.economy.surplusResearch());
  const auto asked = w.eventsNamed("request-research");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["upgradeId"], "goblin_mining_speed");
  EXPECT_EQ(asked[0]["buildingEntityId"], w.hall->id());
}

// Nothing moves in this world, so a builder sent to the farm never comes closer.
TEST(AIEconomyTest, AStuckBuilderIsSentAgainThenReplacedAndAFoundationNobodyReachesIsCancelled) {
  BaseWorld w;
  w.world.emplaceSystem<sim::BuildSystem>(3, w.sim);
  w.peons(4);
  sim::Entity& farm = w.building("goblin_farm", AI, 24, 24, false);
  // The id is kept because the foundation is gone at the end and the reference to it must not be
  // used then.
  const sim::EntityId farmId = farm.id();
  const auto builderOfFarm = [&]() -> sim::EntityId {
    for (const sim::Entity* e : w.world.cached<sim::Builder>())
      if (e->get<sim::Builder>()->currentBuildTarget == farmId) return e->id();
    return 0;
  };
  const AIEconomyRules& r = aiEconomyRules();
  // The farm was placed by the fixture and not paid for, so the refund on cancelling lifts the
  // stock above this amount.
  const sim::ResourceCost before = w.me().resources;
  std::vector<sim::EntityId> builders;
  for (int attempt = 0; attempt < r.builderAttempts; ++attempt) {
    w.economy.sendBuildersToFoundations();
    const sim::EntityId b = builderOfFarm();
    ASSERT_NE(b, 0u) << "attempt " << attempt;
    // sendBuildersToFoundations() has to respect the list of those who gave up; otherwise it could
    // pick the same worker on the next attempt.
    EXPECT_EQ(std::count(builders.begin(), builders.end(), b), 0) << "a worker that gave the farm up is not sent back";
    builders.push_back(b);
    EXPECT_EQ(w.economy.handleStuckBuilders(), 0) << "first look";
    for (int look = 1; look < r.builderStuckChecks; ++look) EXPECT_EQ(w.economy.handleStuckBuilders(), 0);
    EXPECT_EQ(w.economy.handleStuckBuilders(), 1) << "sent again";
    EXPECT_EQ(builderOfFarm(), b) << "still its builder after being sent again";
    // Being sent again sets the count of stalls back to 0, so the second wait is as long as the
    // first.
    for (int look = 1; look < r.builderStuckChecks; ++look) EXPECT_EQ(w.economy.handleStuckBuilders(), 0);
    const int last = w.economy.handleStuckBuilders();
    EXPECT_EQ(builderOfFarm(), 0u) << "attempt " << attempt << ": it gives the farm up";
    EXPECT_EQ(w.world.getEntity(b)->get<sim::Gatherer>()->state, "idle");
    // Each give-up counts as one action. On the last attempt the list of those who gave up reaches
    // builderAttempts in the same call, and the cancelling adds a second action.
    EXPECT_EQ(last, attempt + 1 < r.builderAttempts ? 1 : 2) << "the last give-up also cancels the farm";
  }
  EXPECT_EQ(w.world.getEntity(farmId), nullptr) << "cancelled";
  const rules::BuildingDef* def = rules::getBuildingDef("goblin_farm");
  const sim::ResourceCost refund = w.me().getBuildingCost(
      {double(def->cost.gold), double(def->cost.lumber), double(def->cost.stone), double(def->cost.oil)});
  EXPECT_DOUBLE_EQ(w.me().resources.gold, before.gold + refund.gold);
  EXPECT_DOUBLE_EQ(w.me().resources.lumber, before.lumber + refund.lumber);
}

// The builder starts at (12, 12), 12 tiles from the farm, and each diagonal step brings it one
// closer. A look without a step in between counts one stall, and the look after the step sets it
// back to 0. The count therefore never passes 1 while it approaches, however many looks there are.
TEST(AIEconomyTest, ABuilderThatKeepsComingCloserIsLeftAlone) {
  BaseWorld w;
  w.peons(1);
  const sim::Entity& farm = w.building("goblin_farm", AI, 24, 24, false);
  w.economy.sendBuildersToFoundations();
  sim::Entity* builder = nullptr;
  for (sim::Entity* e : w.world.cached<sim::Builder>())
    if (e->get<sim::Builder>()->currentBuildTarget == farm.id()) builder = e;
  ASSERT_NE(builder, nullptr);
  for (int look = 0; look < 3 * aiEconomyRules().builderStuckChecks; ++look) {
    EXPECT_EQ(w.economy.handleStuckBuilders(), 0) << "look " << look;
    if (look % 2 == 1) {  // a step closer every other look
      builder->get<sim::Position>()->gridX += 1;
      builder->get<sim::Position>()->gridY += 1;
    }
  }
  EXPECT_EQ(builder->get<sim::Builder>()->currentBuildTarget, farm.id());
}

// Towers after the gatehouse spots: beside the narrow passage toward the enemy (here a gap of five
// in a rock wall 14 tiles south of the town hall), keeping it as wide as it was; without a passage,
// by the gold mine on its side toward the enemy. A guarded point is not taken twice.
TEST(AIEconomyTest, AStrategicTowerGuardsThePassageTowardTheEnemyElseTheMine) {
  const struct {
    const char* what;
    bool wall;
    sim::GridPoint enemy, near;  // the tower's top-left within 6 tiles of `near`
  } cases[] = {
      {"a gap in a wall", true, {14, 30}, {15, 18}},
      {"open ground: by the mine, toward the enemy", false, {5, 30}, {5, 10}},
  };
  const rules::BuildingDef* tower = rules::getBuildingDef("goblin_tower");
  for (const auto& c : cases) {
    std::vector<std::string> rows = sim::cmdtest::openRows(32, 32);
    for (int y = 4; y <= 6; ++y) rows[y].replace(4, 3, "ggg");
    // The wall fills row 18 except for columns 13 to 17: 13 + 5 + 14 makes the full width of 32.
    // The middle of the gap is column 15, which is the point the tower has to be near.
    if (c.wall) rows[18] = std::string(13, '#') + "....." + std::string(14, '#');
    BaseWorld w(getAIConfig("hard"), rows);
    w.economy.setEnemyDirection(c.enemy);
    const auto site = w.economy.strategicTowerSite(*tower);
    ASSERT_TRUE(site) << c.what;
    const double dx = site->x - c.near.x, dy = site->y - c.near.y;
    EXPECT_LE(dx * dx + dy * dy, 36.0) << c.what << ": at " << site->x << "," << site->y;
    if (c.wall) {
      // The hall covers rows 4 to 7, so row 8 is the first below it. The tower's lower edge must
      // end above the wall in row 18.
      ASSERT_GE(site->y, 8) << "on the town hall's side of the wall";
      EXPECT_LT(site->y + tower->height, 18);
    } else {
      EXPECT_GT(site->y, 5 + MINE_KEEP_OFF) << "the mine's side toward the enemy";
    }
    w.building("goblin_tower", AI, site->x, site->y, false);
    // The nav is blocked by hand under the new tower, so the search for the passage below takes
    // its footprint into account. A tower standing in the gap would make the passage narrower than
    // 5.
    w.nav.blockArea(site->x, site->y, tower->width, tower->height);
    if (c.wall) {
      const auto choke = findChokeToward(w.nav, {14, 4}, c.enemy, 10, 24, 8, 12);
      ASSERT_TRUE(choke) << c.what;
      EXPECT_EQ(choke->width, 5) << c.what << ": the passage stays as wide";
    }
    // The tower just placed is still a foundation and must already count as a guard. Either no
    // point is left, or the next site lies further away than strategicTowerSpacing; both sides of
    // the comparison are squared.
    const auto again = w.economy.strategicTowerSite(*tower);
    EXPECT_TRUE(!again || (again->x - site->x) * (again->x - site->x) + (again->y - site->y) * (again->y - site->y) >
                              aiEconomyRules().strategicTowerSpacing * aiEconomyRules().strategicTowerSpacing)
        << c.what << ": a guarded point is not taken twice";
  }
}

// Crowds spread: lumber gatherers on one patch of trees beyond treePatchWorkers go to trees beyond
// it, and gold gatherers beyond their mine's cap (6 beside the town hall) go to lumber when no
// other mine with a drop-off has room.
TEST(AIEconomyTest, CongestionSpreadsACrowdedTreePatchAndAnOverfullMine) {
  const AIEconomyRules& r = aiEconomyRules();
  const struct {
    const char* what;
    const char* kind;
    std::vector<sim::GridPoint> targets;
    int moved;
  } cases[] = {
      {"five on one patch", "lumber", {{24, 10}, {24, 11}, {25, 10}, {24, 12}, {25, 12}}, 2},
      {"three on one patch", "lumber", {{24, 10}, {24, 11}, {25, 10}}, 0},
      {"three each on two patches", "lumber", {{24, 10}, {24, 11}, {25, 10}, {24, 20}, {24, 21}, {25, 20}}, 0},
      {"eight at a mine for six", "gold", {{4, 4}, {4, 5}, {5, 4}, {6, 6}, {4, 6}, {5, 6}, {6, 4}, {6, 5}}, 2},
      {"six at a mine for six", "gold", {{4, 4}, {4, 5}, {5, 4}, {6, 6}, {4, 6}, {5, 6}}, 0},
  };
  for (const auto& c : cases) {
    EconomyWorld w("goblin");
    w.broke();
    const auto peons = w.workers(static_cast<int>(c.targets.size()), "goblin_peon");
    for (std::size_t i = 0; i < peons.size(); ++i) {
      auto* g = peons[i]->get<sim::Gatherer>();
      g->resourceType = c.kind;
      g->state = "moving_to_resource";
      g->mineTargetX = c.targets[i].x;
      g->mineTargetY = c.targets[i].y;
    }
    // resolveCongestion() reads the drop-offs but does not collect them itself, so a test that
    // skips manage() has to refresh them first.
    w.economy.refreshDropOffAnchors();
    EXPECT_EQ(w.economy.resolveCongestion(), c.moved) << c.what;
    int onPatch = 0, elsewhere = 0;
    for (const sim::Entity* e : peons) {
      const auto* g = e->get<sim::Gatherer>();
      if (g->resourceType == "lumber") {
        // Measures from the first tree of the crowded patch with the same distance and reach that
        // the manager uses to group workers.
        const bool crowded = std::max(std::abs(g->mineTargetX - 24), std::abs(g->mineTargetY - 10)) <= r.treePatchReach;
        (crowded ? onPatch : elsewhere) += 1;
        EXPECT_EQ(w.map.getTile(g->mineTargetX, g->mineTargetY), static_cast<int>(sim::Terrain::TREES)) << c.what;
      }
    }
    if (std::string(c.kind) == "lumber" && c.targets.size() == 5) {
      EXPECT_EQ(onPatch, r.treePatchWorkers) << c.what;
      EXPECT_EQ(elsewhere, 2) << c.what;
    }
    if (std::string(c.kind) == "gold") {
      EXPECT_EQ(elsewhere, c.moved) << c.what << ": the surplus goes to lumber";
      // Mines give up their lowest ids because the candidates are walked in ascending order until
      // the cap is met. Tree patches work the other way round and release the highest id first.
      for (std::size_t i = 0; i < peons.size(); ++i)
        EXPECT_EQ(peons[i]->get<sim::Gatherer>()->resourceType, static_cast<int>(i) < c.moved ? "lumber" : "gold")
            << c.what << ": the lowest ids leave, worker " << i;
    }
  }
}

// The high elves' housing is the energy crystal, a building of role "special" (cap 1): it counts
// under the farm cap, else their population stops at the first crystal's ceiling.
TEST(AIEconomyTest, HighElvesRaiseEnergyCrystalsUpToTheFarmCap) {
  const rules::BuildingDef* crystal = rules::getBuildingDef("high_elf_energy_crystal");
  ASSERT_NE(crystal, nullptr);
  ASSERT_EQ(housingBuildingFor("high_elf"), crystal);
  for (const bool atCap : {false, true}) {
    EconomyWorld w("high_elf");
    w.workers(2, "high_elf_tender");
    const ReachableTiles reach = w.economy.reachable().forOrigin(w.map, 10, 4);
    const int cap = getAIBuildingCapFor(w.sim, AI, *crystal, &reach);
    // With a cap of 1 the single crystal of the first run would already be at the cap, and the two
    // runs would no longer differ.
    ASSERT_GT(cap, 1);
    const int standing = atCap ? cap : 1;
    for (int i = 0; i < standing; ++i) w.building(crystal->id, AI, 2 + 3 * i, 26);
    sim::Player& me = *sim::getPlayerById(w.players, AI);
    me.resources = {1000, 1000, 0, 0};
    // Two places are left below the ceiling, so housing is due in both runs and the number of
    // crystals alone decides.
    me.maxPopulation = 16;
    me.population = 14;
    EXPECT_EQ(w.economy.buildFarmIfNeeded(), !atCap) << standing << " crystals";
    int ordered = 0;
    for (const auto& e : w.eventsNamed("ai-command-build")) ordered += e["buildingTypeId"] == crystal->id;
    EXPECT_EQ(ordered, atCap ? 0 : 1) << standing << " crystals";
  }
}

}  // namespace
}  // namespace korvath::ai
