/*
 * Drives the build system through whole simulation ticks of 0.05 and checks what each tick leaves
 * on buildings, builders, player resources and the occupancy map. Each test sets up its own
 * BuildWorld, puts foundations or damaged buildings next to miners, advances the world and then
 * reads the components back. Cancelling and placing go through commands, which take effect inside
 * the call, without a tick in between. Expected numbers follow from the rules and are exact down
 * to the tick, so a change to progress, charging or scan order shows up here. The last tests cover
 * allocation in warm ticks and the tunnel cap of the build order.
 */
#include "sim/systems/construction/build_system.h"

#include <gtest/gtest.h>

#include "sim/core/heap_count_test_util.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/movement/movement_system.h"

namespace korvath::sim {
namespace {

using cmdtest::CommandWorld;

// Adds movement and building to the command world, since a builder that is not yet beside its
// foundation has to walk there. Player 0 starts with 1000 gold, lumber and stone, enough for the
// charges in these tests; tests about being unable to pay overwrite this.
struct BuildWorld : CommandWorld {
  BuildWorld() {
    world.emplaceSystem<MovementSystem>(1, sim);
    build = &world.emplaceSystem<BuildSystem>(3, sim);
    players[0].resources = ResourceCost{1000, 1000, 1000, 0};
  }
  // Without a target the miner stays idle until a test gives it a repair target or a queue. Placed
  // on a tile touching the building it starts work on the first tick, so tick counts contain no
  // walking.
  Entity& miner(int x, int y, std::optional<EntityId> target = std::nullopt) {
    Entity& m = unit("dwarf_miner", 0, x, y);
    m.get<Builder>()->currentBuildTarget = target;
    return m;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) world.update(0.05);
  }
  // Ticks until the building is complete (at most `limit`); the tick it completed on, or -1.
  int ticksUntilComplete(const Entity& b, int limit) {
    // Counts from the call and not from the start of the world, so a test that has already run
    // some ticks must add them itself. The limit turns a building that cannot finish into -1
    // instead of an endless loop.
    for (int t = 1; t <= limit; ++t) {
      world.update(0.05);
      if (b.get<Building>()->isComplete) return t;
    }
    return -1;
  }
  // Positive numbers are resources paid since `before` was copied; a refund would come out
  // negative.
  ResourceCost spent(const ResourceCost& before) const {
    const ResourceCost& now = players[0].resources;
    return {before.gold - now.gold, before.lumber - now.lumber, before.stone - now.stone, before.oil - now.oil};
  }
  BuildSystem* build = nullptr;
};

// One builder adds 0.5 progress a tick and needs 200 ticks, two need 100. Help costs 7.5 % of the
// price, 30/15/7.5, so each of the two owes 15/7.5/3.75. Each pays only whole units, 15/7/3, which
// gives 30/14/6 together; rounding the joint sum instead would give 30/15/7.
TEST(BuildSystemTest, ATownHallWithOneAndTwoBuilders) {
  const struct {
    int builders;
    int ticks;
    ResourceCost assistCharges;  // 7.5 % of 400/200/100 between two, in whole units per builder
  } cases[] = {{1, 200, {0, 0, 0, 0}}, {2, 100, {30, 14, 6, 0}}};
  for (const auto& c : cases) {
    BuildWorld w;
    Entity& hall = w.building("dwarf_town_hall", 0, 10, 10, false);
    std::vector<Entity*> builders;
    for (int i = 0; i < c.builders; ++i) builders.push_back(&w.miner(9, 10 + i, hall.id()));
    const ResourceCost before = w.players[0].resources;
    const auto* hp = hall.get<Health>();
    // Checked before any tick: a tenth of 840 hit points is there from the moment the foundation
    // is placed.
    EXPECT_EQ(hp->current, 84);

    w.ticks(c.ticks / 2);
    EXPECT_EQ(hall.get<Building>()->buildProgress, 50) << c.builders;
    EXPECT_EQ(hp->current, 462) << "health follows progress: floor(840 x (0.1 + 0.9 x 0.5))";
    for (Entity* b : builders) EXPECT_TRUE(b->get<Builder>()->isHidden);

    // The first half has already run, so it is added back: with two builders 50 more ticks plus 50
    // make 100.
    EXPECT_EQ(w.ticksUntilComplete(hall, c.ticks) + c.ticks / 2, c.ticks) << c.builders;
    EXPECT_EQ(hp->current, 840);
    EXPECT_EQ(w.spent(before), c.assistCharges) << c.builders;
    const auto done = w.eventsNamed("building-complete");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], (nlohmann::json{{"entityId", hall.id()}, {"buildingType", "dwarf_town_hall"}, {"playerId", 0}}));
    // Everyone comes out where they went in.
    w.ticks(1);
    for (int i = 0; i < c.builders; ++i) {
      const auto* b = builders[i]->get<Builder>();
      EXPECT_FALSE(b->isHidden);
      EXPECT_FALSE(b->currentBuildTarget);
      // No fraction of a charge may stay on the builder, or its next job would begin with a debt.
      EXPECT_EQ(b->repairCostAccum, ResourceCost{});
      EXPECT_EQ(builders[i]->get<Position>()->gridY, 10 + i);
      // Coming out must also put the unit back into the occupancy map, otherwise others could be
      // sent onto its tile.
      EXPECT_EQ(w.ground.getOccupant(9, 10 + i), static_cast<std::uint32_t>(builders[i]->id()));
    }
  }
}

// Upgrades the owner already has are applied at completion and raise the maximum, and the building
// must end at full health of that raised maximum: a fortified wall finishes at 600 of 600, not 300
// of 600. The barracks covers x 10-12, so its rally point sits in the middle column, x 11, below
// the building. Only paths change the speed on their footprint.
TEST(BuildSystemTest, CompletionAppliesTheOwnersUpgradesRallyAndRoadSpeed) {
  const struct {
    const char* type;
    const char* upgrade;
    double maxHp;
    int rallyX, rallyY;  // 0, 0: none
    double speed;        // on the footprint for the owner
  } cases[] = {
      {"dwarf_wall", "", 300, 0, 0, 1},
      {"dwarf_wall", "dwarf_wall_fortification", 600, 0, 0, 1},
      {"dwarf_barracks", "dwarf_building_reinforcement", 847, 11, 14, 1},
      {"dwarf_path", "", 80, 0, 0, PATH_SPEED_BONUS},
      {"dwarf_path", "dwarf_road_upgrade", 80, 0, 0, UPGRADED_PATH_SPEED_BONUS},
  };
  for (const auto& c : cases) {
    BuildWorld w;
    if (*c.upgrade) w.players[0].upgrades.insert(c.upgrade);
    Entity& b = w.building(c.type, 0, 10, 10, false);
    w.miner(9, 10, b.id());
    ASSERT_GT(w.ticksUntilComplete(b, 200), 0) << c.type;
    EXPECT_EQ(b.get<Health>()->max, c.maxHp) << c.type << " " << c.upgrade;
    EXPECT_EQ(b.get<Health>()->current, c.maxHp) << c.type << " " << c.upgrade;
    EXPECT_EQ(b.get<Building>()->rallyX, c.rallyX) << c.type;
    EXPECT_EQ(b.get<Building>()->rallyY, c.rallyY) << c.type;
    EXPECT_EQ(w.nav.getSpeedModifier(10, 10, 0), c.speed) << c.type << " " << c.upgrade;
  }
}

TEST(BuildSystemTest, HelpersWhoseOwnerCannotPayLeaveAndTheProgressStays) {
  BuildWorld w;
  // An empty purse matters only because there are two builders; a builder working alone is charged
  // nothing.
  w.players[0].resources = ResourceCost{};
  Entity& hall = w.building("dwarf_town_hall", 0, 10, 10, false);
  Entity& a = w.miner(9, 10, hall.id());
  Entity& b = w.miner(9, 11, hall.id());
  // Each helper accrues 0.15 gold a tick; the first whole gold is due on tick 7.
  w.ticks(6);
  EXPECT_TRUE(a.get<Builder>()->isHidden);
  w.ticks(1);
  for (Entity* u : {&a, &b}) {
    EXPECT_FALSE(u->get<Builder>()->isHidden);
    EXPECT_FALSE(u->get<Builder>()->currentBuildTarget);
  }
  // Two builders add 0.5 each, so seven ticks give 7. The tick whose charge is refused still
  // counts, and leaving takes nothing back.
  EXPECT_EQ(hall.get<Building>()->buildProgress, 7);
  EXPECT_EQ(w.players[0].resources, ResourceCost{});
}

// From 740 to 840 takes exactly 100 ticks. The steps 1, 98 and 1 stop just before the end, to show
// that the target is kept at 839 and dropped in the same tick that reaches 840.
TEST(BuildSystemTest, RepairHealsOneHitPointATickAndCostsAFractionOfThePrice) {
  BuildWorld w;
  Entity& hall = w.building("dwarf_town_hall", 0, 10, 10);
  hall.get<Health>()->current = 740;
  Entity& m = w.miner(9, 10);
  m.get<Builder>()->repairTarget = hall.id();
  const ResourceCost before = w.players[0].resources;
  w.ticks(1);
  EXPECT_EQ(hall.get<Health>()->current, 741);
  EXPECT_FALSE(m.get<Builder>()->isHidden) << "a repairer works from outside";
  w.ticks(98);
  EXPECT_EQ(hall.get<Health>()->current, 839);
  EXPECT_TRUE(m.get<Builder>()->repairTarget);
  w.ticks(1);
  EXPECT_EQ(hall.get<Health>()->current, 840);
  EXPECT_FALSE(m.get<Builder>()->repairTarget);
  // 100 of 840 hit points at 35 % of 400/200/100: 16.7, 8.3 and 4.2, charged in whole units.
  EXPECT_EQ(w.spent(before), (ResourceCost{16, 8, 4, 0}));
}

TEST(BuildSystemTest, RepairEndsWhenTheOwnerCannotPayOrTheTargetIsNotRepairable) {
  {
    BuildWorld w;
    // Lumber and stone are plentiful, so gold alone ends the repair. One hit point costs 0.35 x
    // 400 / 840, about 0.167 gold, so the first whole gold falls due after about 6 points and 20
    // ticks are ample.
    w.players[0].resources = ResourceCost{0, 1000, 1000, 0};
    Entity& hall = w.building("dwarf_town_hall", 0, 10, 10);
    hall.get<Health>()->current = 740;
    Entity& m = w.miner(9, 10);
    m.get<Builder>()->repairTarget = hall.id();
    w.ticks(20);
    EXPECT_FALSE(m.get<Builder>()->repairTarget);
    EXPECT_LT(hall.get<Health>()->current, 748) << "about 6 hit points are worth one gold";
    EXPECT_EQ(w.players[0].resources.gold, 0);
  }
  const struct {
    const char* name;
    bool complete;
    double hp;
  } cases[] = {{"a foundation", false, 300}, {"a building at full health", true, 840}, {"a ruin at 0", true, 0}};
  // One tick must be enough to drop each of these targets, and health must not move: a foundation
  // gains health only through building, and a ruin at 0 is not brought back.
  for (const auto& c : cases) {
    BuildWorld w;
    Entity& hall = w.building("dwarf_town_hall", 0, 10, 10, c.complete);
    hall.get<Health>()->current = c.hp;
    Entity& m = w.miner(9, 10);
    m.get<Builder>()->repairTarget = hall.id();
    w.ticks(1);
    EXPECT_FALSE(m.get<Builder>()->repairTarget) << c.name;
    EXPECT_EQ(hall.get<Health>()->current, c.hp) << c.name;
  }
}

TEST(BuildSystemTest, CancellingRefundsTheRaceAdjustedCostOfAnOwnFoundationOnly) {
  const struct {
    const char* name;
    int owner;
    bool complete;
    const char* upgrade;
    bool cancelled;
    ResourceCost refund;
  } cases[] = {
      {"own foundation", 0, false, "", true, {400, 200, 100, 0}},
      {"own foundation with master builders", 0, false, "dwarf_master_builders_1", true, {360, 180, 90, 0}},
      {"own finished building", 0, true, "", false, {}},
      {"an enemy's foundation", 2, false, "", false, {}},
  };
  for (const auto& c : cases) {
    BuildWorld w;
    // Starting from nothing makes the resources after the command equal to the refund. With the
    // upgrade the price is a tenth lower, and only that lower price, 360/180/90, comes back.
    w.players[0].resources = ResourceCost{};
    if (*c.upgrade) w.players[0].upgrades.insert(c.upgrade);
    Entity& hall = w.building(c.owner == 0 ? "dwarf_town_hall" : "goblin_town_hall", c.owner, 10, 10, c.complete);
    // The id is copied because a successful cancel removes the entity, after which `hall` must not
    // be used.
    const EntityId id = hall.id();
    Entity& m = w.miner(9, 10, c.owner == 0 && !c.complete ? std::optional<EntityId>(id) : std::nullopt);
    // This tick sends the builder of the own foundation inside, so that cancelling has somebody to
    // bring out.
    w.ticks(1);
    Command cancel = w.command(CommandType::CANCEL_BUILDING);
    cancel.buildingEntityId = id;
    w.commands.executeCommand(cancel);
    EXPECT_EQ(w.world.getEntity(id) == nullptr, c.cancelled) << c.name;
    EXPECT_EQ(w.players[0].resources, c.refund) << c.name;
    // Tile (11, 11) lies within the footprint: it opens again when the foundation goes and stays
    // blocked after a refusal.
    EXPECT_EQ(w.nav.isWalkable(11, 11), c.cancelled) << c.name;
    if (!c.cancelled) continue;
    const auto* b = m.get<Builder>();
    EXPECT_FALSE(b->isHidden) << c.name;
    EXPECT_FALSE(b->currentBuildTarget) << c.name;
    EXPECT_EQ(m.get<Position>()->gridX, 9) << c.name;
    EXPECT_EQ(w.ground.getOccupant(9, 10), static_cast<std::uint32_t>(m.id())) << c.name;
  }
}

// The wall covers only (10, 10) and the builder enters from (9, 10). After completion the ring
// round the wall is x 9-11, y 9-11, and its first tile is (9, 11). On cancelling the ring round
// the entry is x 8-10, y 9-11, and its first tile is (8, 9).
TEST(BuildSystemTest, AnEjectedBuilderWhoseEntryTileIsTakenTakesTheFirstFreeRingTile) {
  const struct {
    const char* name;
    bool complete;  // after completion the rings go round the building, else round the entry tile
    int x, y;
  } cases[] = {{"after completion: the row below, from the left", true, 9, 11},
               {"on cancelling: the top row of the ring round the entry", false, 8, 9}};
  for (const auto& c : cases) {
    BuildWorld w;
    Entity& wall = w.building("dwarf_wall", 0, 10, 10, false);
    Entity& m = w.miner(9, 10, wall.id());
    w.ticks(1);
    ASSERT_TRUE(m.get<Builder>()->isHidden);
    // The entry tile can be taken because the builder is inside by now; placing the guard earlier
    // would put two units on one tile.
    w.unit("dwarf_ironguard", 0, 9, 10);
    if (c.complete) {
      ASSERT_GT(w.ticksUntilComplete(wall, 40), 0);
    } else {
      Command cancel = w.command(CommandType::CANCEL_BUILDING);
      cancel.buildingEntityId = wall.id();
      w.commands.executeCommand(cancel);
    }
    EXPECT_FALSE(m.get<Builder>()->isHidden) << c.name;
    EXPECT_EQ(m.get<Position>()->gridX, c.x) << c.name;
    EXPECT_EQ(m.get<Position>()->gridY, c.y) << c.name;
  }
}

// The hall covers y 10-13, so in column 9 the tile above is (9, 9), held by the guard, and the one
// below is (9, 14). The builder comes from (20, 20), which shows that the scan order decides here
// and not the distance.
TEST(BuildSystemTest, ABuilderWalksToTheFirstFreeTileAroundItsFoundation) {
  BuildWorld w;
  Entity& hall = w.building("dwarf_town_hall", 0, 10, 10, false);
  w.unit("dwarf_ironguard", 0, 9, 9);
  Entity& m = w.miner(20, 20, hall.id());
  w.ticks(1);
  const auto* mv = m.get<Movement>();
  ASSERT_FALSE(mv->path.empty());
  // Column 9: above (taken), then below the footprint.
  EXPECT_EQ(mv->path.back().x, 9);
  EXPECT_EQ(mv->path.back().y, 14);
  // Walking time is not part of the test, so it waits up to 200 ticks for the builder to go in and
  // then checks that the entry tile is the end of the path.
  for (int t = 0; t < 200 && !m.get<Builder>()->isHidden; ++t) w.ticks(1);
  EXPECT_TRUE(m.get<Builder>()->isHidden);
  EXPECT_EQ(m.get<Builder>()->entryX, 9);
  EXPECT_EQ(m.get<Builder>()->entryY, 14);
  EXPECT_GT(hall.get<Building>()->buildProgress, 0);
}

TEST(BuildSystemTest, AFinishedBuilderTakesItsQueueThenTheNearestFoundation) {
  const struct {
    const char* name;
    bool queued;
    bool otherFoundation;
    int expectTarget;  // 0 none, 1 the queued, 2 the other
  } cases[] = {{"the queue first", true, true, 1}, {"then the nearest foundation", false, true, 2},
               {"else nothing", false, false, 0}};
  for (const auto& c : cases) {
    BuildWorld w;
    Entity& first = w.building("dwarf_wall", 0, 10, 10, false);
    Entity& queued = w.building("dwarf_wall", 0, 20, 10, false);
    const EntityId other = c.otherFoundation ? w.building("dwarf_farm", 0, 14, 20, false).id() : 0;
    Entity& m = w.miner(9, 10, first.id());
    // When the second wall is not queued it is marked complete, so that it cannot be picked as the
    // nearest foundation and spoil the other two cases.
    if (c.queued) m.get<Builder>()->buildQueue = {queued.id()};
    else queued.get<Building>()->isComplete = true;
    ASSERT_GT(w.ticksUntilComplete(first, 40), 0) << c.name;
    const auto& target = m.get<Builder>()->currentBuildTarget;
    const std::optional<EntityId> expected = c.expectTarget == 1   ? std::optional<EntityId>(queued.id())
                                             : c.expectTarget == 2 ? std::optional<EntityId>(other)
                                                                   : std::nullopt;
    EXPECT_EQ(target, expected) << c.name;
    // The next job starts in the tick that completes the wall: the builder is already moving when
    // the loop returns, or idle when there is no work left.
    EXPECT_EQ(m.get<Movement>()->state, c.expectTarget ? "moving" : "idle") << c.name;
    EXPECT_TRUE(m.get<Builder>()->buildQueue.empty()) << c.name;
  }
}

TEST(BuildSystemTest, AHelperWhoseFoundationAnotherFinishedGoesOnToItsQueue) {
  BuildWorld w;
  Entity& first = w.building("dwarf_wall", 0, 10, 10, false);
  Entity& next = w.building("dwarf_wall", 0, 20, 10, false);
  // The lower id adds its share first, so the second builder is the one that finishes.
  Entity& helper = w.miner(9, 10, first.id());
  w.miner(11, 10, first.id());
  helper.get<Builder>()->buildQueue = {next.id()};
  // Two builders halve the 20 ticks of a wall. The helper is still inside at this moment; it
  // notices the finished foundation only on its next turn, one tick later.
  ASSERT_EQ(w.ticksUntilComplete(first, 40), 10);
  EXPECT_TRUE(helper.get<Builder>()->isHidden);
  w.ticks(1);
  EXPECT_FALSE(helper.get<Builder>()->isHidden);
  EXPECT_EQ(helper.get<Builder>()->currentBuildTarget, next.id());
  EXPECT_TRUE(helper.get<Builder>()->buildQueue.empty());
}

// Distance counts from the edge of the building: from column 12 to x 22 is 10 tiles and in range,
// to x 23 is 11 and out.
TEST(BuildSystemTest, AutoRepairTakesADamagedBuildingWithinTenTiles) {
  const struct {
    int builderX;
    bool taken;
  } cases[] = {{22, true}, {23, false}};
  for (const auto& c : cases) {
    BuildWorld w;
    Entity& barracks = w.building("dwarf_barracks", 0, 10, 10);  // x 10-12
    barracks.get<Health>()->current = 500;
    Entity& m = w.miner(c.builderX, 11);
    m.get<Builder>()->autoRepair = true;
    w.ticks(1);  // the scan runs on ticks 0, 40, 80, ...
    EXPECT_EQ(m.get<Builder>()->repairTarget.has_value(), c.taken) << c.builderX;
    // These ticks include the scans at 40, 80 and 120, so the far builder is turned down
    // repeatedly, while the near one has time to walk over and heal.
    w.ticks(120);
    EXPECT_EQ(barracks.get<Health>()->current > 500, c.taken) << c.builderX;
  }
}

// Eight halls with two builders each and eight farms with a repairer each keep both kinds of work
// and their charges going at once.
TEST(BuildSystemTest, WarmTicksOfBuildingAndRepairingAllocateNothing) {
  BuildWorld w;
  for (int i = 0; i < 8; ++i) {
    Entity& hall = w.building("dwarf_town_hall", 0, 2 + 6 * (i % 4), 2 + 12 * (i / 4), false);
    w.miner(hall.get<Position>()->gridX - 1, hall.get<Position>()->gridY, hall.id());
    w.miner(hall.get<Position>()->gridX - 1, hall.get<Position>()->gridY + 1, hall.id());
    Entity& farm = w.building("dwarf_farm", 0, 2 + 6 * (i % 4), 8 + 12 * (i / 4));
    farm.get<Health>()->current = 100;
    w.miner(farm.get<Position>()->gridX - 1, farm.get<Position>()->gridY).get<Builder>()->repairTarget = farm.id();
  }
  // Lets the builders go inside, the first auto-repair scan pass and the scratch buffers grow
  // before counting starts. The 33 ticks in all stay below the scan at tick 40 and the 100 ticks a
  // hall needs with two builders.
  w.ticks(3);
  const long long before = testing::heapAllocations();
  w.ticks(30);  // help and repair charges fall due in these ticks; no scan, no completion
  EXPECT_EQ(testing::heapAllocations(), before);
  // Shows that charges really fell due in the run, so the zero count also covers paying.
  EXPECT_LT(w.players[0].resources.gold, 1000);
}

TEST(BuildSystemTest, TheBuildOrderChecksTheTunnelCap) {
  for (const bool atCap : {false, true}) {
    BuildWorld w;
    // Replaces the default players so that player 0 is of the race that digs tunnels; the
    // resources have to be set again afterwards.
    w.players = {Player(0, "ratmen", 0), Player(1, "goblin", 1)};
    w.players[0].resources = ResourceCost{1000, 1000, 1000, 0};
    w.building("ratmen_town_hall", 0, 2, 2);
    w.building("ratmen_barracks", 0, 2, 8);
    if (atCap) w.building("ratmen_gnawhole", 0, 20, 2);  // one entrance: the cap of a 32-tile map
    Entity& rat = w.unit("ratmen_digger", 0, 14, 14);
    Command build = w.command(CommandType::BUILD);
    build.builderIds = {rat.id()};
    build.buildingTypeId = "ratmen_gnawhole";
    build.gridX = 15;
    build.gridY = 15;
    const std::size_t before = w.world.cached<Building>().size();
    w.commands.executeCommand(build);
    // An accepted order adds one foundation and takes gold at once; one refused at the cap adds no
    // building and leaves all 1000 gold.
    EXPECT_EQ(w.world.cached<Building>().size(), before + (atCap ? 0 : 1)) << atCap;
    EXPECT_EQ(w.players[0].resources.gold == 1000, atCap) << atCap;
  }
}

}  // namespace
}  // namespace korvath::sim
