/*
 * Checks the snapshot encoder, its string table and the blending of two ticks by reading back the
 * floats that were written. Most tests add components to a world, encode it into a bundle and look
 * rows up through the decoded view, first by entity id and then by field offset. World, bundle,
 * string table and captured warnings belong to the fixture, so a test can encode several ticks and
 * see what carries over between them. The string table and rotation tests need no world and work
 * on hand-made input.
 */
#include "sim/core/snapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/match_context.h"
#include "sim/core/world.h"

namespace korvath::sim {
namespace {

// Gives each test a fresh world, bundle and string table, and collects cap warnings in a vector
// instead of letting them go elsewhere.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cap warnings fire once and that memory outlives a test, so without the reset an earlier test
    // could use up the warning a later one expects.
    resetSnapshotCapWarnings();
    setSnapshotWarningSink([this](const std::string& w) { warnings.push_back(w); });
  }
  // The sink captures this, so it has to be removed before the fixture object goes away.
  void TearDown() override { setSnapshotWarningSink({}); }

  // Encodes the world and returns the view.
  SnapshotView encode(std::int64_t tick = 1) {
    encodeSnapshot(world, bundle, tick, strings);
    return decodeSnapshotBundle(bundle, strings);
  }
  Entity& unitAt(int x, int y) {
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    return e;
  }

  MatchContext ctx;
  // Members are built in this order and destroyed in reverse, so the context outlives both the
  // scope and the world that refer to it.
  MatchContextScope scope{ctx};
  World world{ctx};
  SnapshotBundle bundle = allocateBundle(64);
  StringTable strings;
  std::vector<std::string> warnings;
};

TEST_F(SnapshotTest, BundleLengthsFollowTheLayout) {
  const SnapshotBundle b = allocateBundle();
  // A header of 16 floats plus 4096 rows of 27, which makes 110608.
  EXPECT_EQ(b.core().size(), 16u + 27u * 4096u);
  EXPECT_EQ(b.side(SIDE_BUILDINGS).size(), 12u * 1200u);
  EXPECT_EQ(b.side(SIDE_MOVEMENT).size(), 4u * 3072u);
  // Routes and tunnels carry one extra float ahead of their rows, so the first route row starts at
  // offset 1, not 0.
  EXPECT_EQ(b.side(SIDE_ROUTES).size(), 1u + 20u * 256u);
  EXPECT_EQ(b.side(SIDE_TUNNELS).size(), 1u + 3u * 120u);
  EXPECT_EQ(snapshotFloatLength(0), 16u);
}

// Readers may hold on to the buffer pointers, so encoding again has to overwrite in place and
// never reallocate. Both units share one type name, which is why the string table ends with a
// single entry.
TEST_F(SnapshotTest, BuffersStayWhereTheyAreAcrossEncodings) {
  unitAt(1, 1).add<UnitType>("dwarf_miner");
  std::array<const float*, SNAPSHOT_BUFFER_COUNT> before{};
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = bundle.buffers[i].data();
  encode(1);
  unitAt(2, 2).add<UnitType>("dwarf_miner");
  encode(2);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(bundle.buffers[i].data(), before[i]) << SNAPSHOT_BUFFER_NAMES[i];
  }
  EXPECT_EQ(strings.size(), 1u);
  EXPECT_EQ(decodeSnapshotBundle(bundle, strings).entityCount(), 2);
}

TEST_F(SnapshotTest, BareEntityReadsAsAbsentValues) {
  Entity& e = unitAt(3, 4);
  const SnapshotView v = encode(7);
  ASSERT_EQ(v.entityCount(), 1);
  // 2.8 has no exact binary form, so the version is compared at float precision.
  EXPECT_FLOAT_EQ(static_cast<float>(v.schemaVersion()), 2.8f);
  EXPECT_EQ(v.tickNumber(), 7);
  EXPECT_EQ(v.capacity(), 64);
  const float* r = v.row(0);
  struct Expect {
    int field;
    float value;
  };
  // Cell (3, 4) becomes pixel (96, 128), at 32 pixels a cell. Owner and direction use -1 for
  // absent because 0 is a real value for both, while a missing race or type is 0, the hash of the
  // empty string. Without a size of its own, an entity covers one cell.
  for (const Expect& x : std::vector<Expect>{{CORE_ID, static_cast<float>(e.id())},
                                              {CORE_PIXEL_X, 96},
                                              {CORE_PIXEL_Y, 128},
                                              {CORE_GRID_X, 3},
                                              {CORE_GRID_Y, 4},
                                              {CORE_ROTATION, 0},
                                              {CORE_HP, 0},
                                              {CORE_MAX_HP, -1},
                                              {CORE_OWNER, -1},
                                              {CORE_RACE_HASH, 0},
                                              {CORE_TYPE_HASH, 0},
                                              {CORE_DIRECTION, -1},
                                              {CORE_MANA, 0},
                                              {CORE_MAX_MANA, -1},
                                              {CORE_GRID_WIDTH, 1},
                                              {CORE_GRID_HEIGHT, 1},
                                              {CORE_SIDE_MASK, 0},
                                              {CORE_RANK, 0}}) {
    EXPECT_EQ(r[x.field], x.value) << "field " << x.field;
  }
}

TEST_F(SnapshotTest, UnitRowCarriesItsComponents) {
  Entity& e = unitAt(5, 6);
  e.add<Owner>(2, "dwarves");
  e.add<UnitType>("dwarf_miner");
  e.add<Health>(40).current = 25;
  auto& m = e.add<Movement>(1.0);
  m.direction = Direction::LEFT;
  m.state = "moving";
  m.path = {{6, 6}, {7, 6}, {8, 6}};
  m.pathIndex = 1;
  e.add<Spellcaster>(30.0);
  e.add<Selectable>().isSelected = true;
  e.add<Gatherer>(10, 1).resourceType = "gold";
  const SnapshotView v = encode();
  const float* r = v.row(0);
  // LEFT has the value 2, and each step turns by π/4, so the rotation is π/2.
  EXPECT_FLOAT_EQ(r[CORE_ROTATION], static_cast<float>(DET_PI / 4 * 2));
  EXPECT_EQ(r[CORE_HP], 25);
  EXPECT_EQ(r[CORE_MAX_HP], 40);
  EXPECT_EQ(r[CORE_OWNER], 2);
  EXPECT_EQ(*strings.lookup(static_cast<int>(r[CORE_RACE_HASH])), "dwarves");
  EXPECT_EQ(*strings.lookup(static_cast<int>(r[CORE_TYPE_HASH])), "dwarf_miner");
  EXPECT_EQ(r[CORE_DIRECTION], 2);
  EXPECT_EQ(r[CORE_MAX_MANA], 30);
  EXPECT_EQ(static_cast<int>(r[CORE_FLAGS]), FLAG_SELECTED | FLAG_GATHERER | FLAG_SPELLCASTER | FLAG_MOVEMENT);
  // Each side table owns the bit at its own index, which tells a reader which tables hold a row
  // for this entity.
  EXPECT_EQ(static_cast<int>(r[CORE_SIDE_MASK]), (1 << SIDE_GATHERERS) | (1 << SIDE_SPELLCASTERS) | (1 << SIDE_MOVEMENT));
  const int mv = v.sideRow(SIDE_MOVEMENT, e.id());
  // sideRow gives a float offset into the table's buffer, not a row number, and -1 when there is
  // no row. The assertion stops the test before -1 is used as an index.
  ASSERT_GE(mv, 0);
  EXPECT_EQ(v.buffers[1 + SIDE_MOVEMENT][mv + MOVE_STATE], 1);
  // Three path steps with pathIndex at 1 leave 2.
  EXPECT_EQ(v.buffers[1 + SIDE_MOVEMENT][mv + MOVE_STEPS_LEFT], 2);
  const int g = v.sideRow(SIDE_GATHERERS, e.id());
  EXPECT_EQ(v.buffers[1 + SIDE_GATHERERS][g + GATH_RESOURCE], 1);
  EXPECT_EQ(v.sideCount(SIDE_GATHERERS), 1);
  EXPECT_EQ(v.sideRow(SIDE_BUILDINGS, e.id()), -1);
}

// Several states can hold at once, so the order of the checks decides which animation is shown.
// The cases pair competing components to pin that order down.
TEST_F(SnapshotTest, AnimationStateTakesTheLastMatchingCheck) {
  struct Case {
    const char* name;
    // A plain function pointer, so the setup lambdas cannot capture anything.
    void (*setup)(Entity&);
    int anim;
  };
  const std::vector<Case> cases = {
      {"idle", [](Entity&) {}, ANIM_IDLE},
      {"walking", [](Entity& e) { e.add<Movement>(1.0).state = "direct"; }, ANIM_WALK},
      {"attack pose",
       [](Entity& e) { e.add<Combat>(5, 1, 1.0).cooldownTimer = 0.8; },
       ANIM_ATTACK},
      {"late in the swing is no pose",
       [](Entity& e) { e.add<Combat>(5, 1, 1.0).cooldownTimer = 0.4; },
       ANIM_IDLE},
      {"stunned during cooldown",
       [](Entity& e) {
         // The same cooldown gives the attack pose when alone; being stunned suppresses it. At 0.4
         // of a 1.0 cooldown the pose is already over.
         e.add<Combat>(5, 1, 1.0).cooldownTimer = 0.8;
         e.add<Stunned>(10);
       },
       ANIM_IDLE},
      {"gathering with a build target",
       [](Entity& e) {
         e.add<Gatherer>().state = "gathering";
         e.add<Builder>().currentBuildTarget = 99;
       },
       ANIM_BUILD},
      {"hopping", [](Entity& e) { e.add<Hopper>(2.0).isHopping = true; }, ANIM_HOP},
      {"corpse always wins",
       [](Entity& e) {
         e.add<Movement>(1.0).state = "moving";
         e.add<Hopper>(2.0).isHopping = true;
         e.add<Corpse>("dwarf_miner", "dwarves");
       },
       ANIM_CORPSE},
  };
  // Entities are created in case order and rows follow ascending id, so row i belongs to case i.
  for (const Case& c : cases) {
    c.setup(unitAt(1, 1));
  }
  const SnapshotView v = encode();
  ASSERT_EQ(v.entityCount(), static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(v.row(static_cast<int>(i))[CORE_ANIM], cases[i].anim) << cases[i].name;
  }
}

TEST_F(SnapshotTest, BuildingRowAndBuffMasks) {
  Entity& b = unitAt(10, 10);
  auto& bld = b.add<Building>(3, 2, "dwarf_barracks");
  bld.buildProgress = 0.5;
  b.add<BuildingType>("dwarf_barracks");
  auto& q = b.add<ProductionQueue>();
  q.parallelSlots = 2;
  QueuedProduction warrior;
  warrior.unitType = "dwarf_warrior";
  warrior.totalTime = 20;
  warrior.timeRemaining = 5;
  q.queue.push_back(warrior);
  // The queue holds copies, so one local can be changed and pushed again as the second item.
  warrior.timeRemaining = 15;
  q.queue.push_back(warrior);
  auto& buffs = b.add<Buff>();
  auto buff = [](const char* stat, double modifier, int ticks, bool aura = false) {
    BuffEntry b;
    b.id = stat;
    b.stat = stat;
    b.modifier = modifier;
    b.remainingTicks = ticks;
    b.isAura = aura;
    return b;
  };
  // One entry for each path: a speed change of -6 counts as a root, a plain damage loss as an
  // ordinary debuff, and poison marked as an aura goes to the aura mask. The armor entry has 0
  // ticks left and must leave no trace.
  buffs.buffs = {buff("speed", -6, 10), buff("damage", -2, 10), buff("poison", 1, 10, true), buff("armor", -3, 0)};
  const SnapshotView v = encode();
  const float* r = v.row(0);
  EXPECT_EQ(static_cast<int>(r[CORE_FLAGS]), FLAG_BUILDING | FLAG_INCOMPLETE);
  EXPECT_EQ(r[CORE_GRID_WIDTH], 3);
  EXPECT_EQ(r[CORE_GRID_HEIGHT], 2);
  EXPECT_EQ(static_cast<int>(r[CORE_DEBUFF_MASK]), 1024 | 1);  // root, damage
  EXPECT_EQ(static_cast<int>(r[CORE_AURA_BUFF_MASK]), 16);      // dot shows as hpRegen
  EXPECT_EQ(static_cast<int>(r[CORE_FLAGS2]), FLAG2_NEGATIVE_BUFF | FLAG2_POISONED);
  const int s = v.sideRow(SIDE_BUILDINGS, b.id());
  ASSERT_EQ(s, 0);
  const float* row = v.buffers[1 + SIDE_BUILDINGS] + s;
  EXPECT_EQ(row[BLD_PROGRESS], 0.5f);
  EXPECT_EQ(row[BLD_COMPLETE], 0);
  EXPECT_EQ(*strings.lookup(static_cast<int>(row[BLD_TYPE_HASH])), "dwarf_barracks");
  // Progress is 1 - remaining / total: 1 - 5 / 20 = 0.75 and 1 - 15 / 20 = 0.25. The second value
  // is there because two slots work in parallel.
  EXPECT_FLOAT_EQ(row[BLD_QUEUE_PROGRESS], 0.75f);
  EXPECT_FLOAT_EQ(row[BLD_QUEUE_PROGRESS2], 0.25f);
  EXPECT_EQ(row[BLD_PARALLEL_SLOTS], 2);
  EXPECT_EQ(row[BLD_QUEUE_LENGTH], 2);
}

TEST_F(SnapshotTest, RouteRowOnlyForWaypointsOrPatrol) {
  Entity& walker = unitAt(1, 1);
  auto& m = walker.add<Movement>(1.0);
  m.waypoints = {{1, 2}, {3, 4}, {5, 6}};
  m.waypointIndex = 1;
  // Movement alone, without waypoints or patrol points, must not use up a route row.
  unitAt(2, 2).add<Movement>(1.0);
  const SnapshotView v = encode();
  EXPECT_EQ(v.sideCount(SIDE_ROUTES), 1);
  const int s = v.sideRow(SIDE_ROUTES, walker.id());
  ASSERT_EQ(s, 1);
  const float* row = v.buffers[1 + SIDE_ROUTES] + s;
  const std::vector<float> got(row + 1, row + 10);
  // The four -1 values are the two unset patrol points. Next comes the number of waypoints left, 3
  // - 1 = 2, and then only those from waypointIndex on: (3, 4) and (5, 6).
  EXPECT_EQ(got, (std::vector<float>{-1, -1, -1, -1, 2, 3, 4, 5, 6}));
}

// Hashing runs over UTF-16 code units, not UTF-8 bytes, so a reader whose strings are UTF-16 gets
// the same numbers. Rows store hashes as floats, which are exact for integers up to 16777216; the
// values here all lie below that.
TEST(SnapshotStringTable, HashesAreMaskedFnvOverUtf16) {
  struct Case {
    const char* text;
    std::uint32_t hash;
  };
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"a", 796972},
                                         {"dwarf_miner", 3189815},
                                         {"undead", 515456},
                                         {"\xC3\xA9", 748612},                // é, one code unit
                                         {"\xF0\x9F\x98\x80", 3261624}}) {  // a surrogate pair
    EXPECT_EQ(snapshotStringHash(c.text), c.hash) << c.text;
  }
}

// Two texts with the same hash still need separate numbers: the first interned keeps the hash and
// the second takes the next value. The numbers therefore depend on the order of interning, and
// readers must go through the table rather than hash the text themselves.
TEST(SnapshotStringTable, CollisionsProbeToTheNextValue) {
  ASSERT_EQ(snapshotStringHash("bqyz"), snapshotStringHash("jkbe"));
  StringTable t;
  const int first = t.intern("bqyz");
  const int second = t.intern("jkbe");
  EXPECT_EQ(first, 4232255);
  EXPECT_EQ(second, 4232256);
  EXPECT_EQ(t.intern("bqyz"), first);
  EXPECT_EQ(t.find("jkbe"), second);
  EXPECT_EQ(*t.lookup(second), "jkbe");
  // The empty string answers 0 without being stored, so looking up 0 finds nothing and the size
  // stays at 2.
  EXPECT_EQ(t.intern(""), 0);
  EXPECT_EQ(t.lookup(0), nullptr);
  EXPECT_EQ(t.lookup(12345), nullptr);
  EXPECT_EQ(t.size(), 2u);
}

TEST(SnapshotStringTable, StringsDifferingInOneByteKeepTheirOwnHashes) {
  // Strings met again are found through a key of their bytes; every length around the word
  // boundaries, with one byte changed at each position, must still answer its own entry.
  StringTable t;
  std::vector<std::string> texts;
  for (std::size_t n = 1; n <= 40; ++n) {
    const std::string base(n, 'a');
    texts.push_back(base);
    for (std::size_t i = 0; i < n; ++i) {
      std::string v = base;
      v[i] = 'b';
      texts.push_back(v);
    }
  }
  std::vector<int> first;
  for (const auto& s : texts) first.push_back(t.intern(s));
  // Each length n adds n + 1 texts, 860 in all. An equal size shows that no two were merged.
  ASSERT_EQ(t.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Interning again must return the first number and add nothing, which the final size check
    // confirms.
    EXPECT_EQ(t.intern(texts[i]), first[i]) << texts[i];
    EXPECT_EQ(t.find(texts[i]), first[i]) << texts[i];
    ASSERT_NE(t.lookup(first[i]), nullptr);
    EXPECT_EQ(*t.lookup(first[i]), texts[i]);
  }
  EXPECT_EQ(t.size(), texts.size());
}

// Both type names have 11 characters, so an encoder that recognised a string by address or length
// would keep sending the old hash. Changing back must bring back the first hash without a new
// entry: two types and two races make 4.
TEST_F(SnapshotTest, ATypeChangedInPlaceIsEncodedWithItsNewHash) {
  Entity& e = unitAt(3, 3);
  auto& type = e.add<UnitType>("dwarf_miner");
  auto& owner = e.add<Owner>(0, "dwarf");
  EXPECT_EQ(encode(1).row(0)[CORE_TYPE_HASH], static_cast<float>(snapshotStringHash("dwarf_miner")));
  type.unitTypeId = "dwarf_mages";  // same length, same storage
  owner.race = "goblin";
  const SnapshotView v = encode(2);
  EXPECT_EQ(v.row(0)[CORE_TYPE_HASH], static_cast<float>(snapshotStringHash("dwarf_mages")));
  EXPECT_EQ(v.row(0)[CORE_RACE_HASH], static_cast<float>(snapshotStringHash("goblin")));
  type.unitTypeId = "dwarf_miner";
  EXPECT_EQ(encode(3).row(0)[CORE_TYPE_HASH], static_cast<float>(snapshotStringHash("dwarf_miner")));
  EXPECT_EQ(strings.size(), 4u);
}

// Three entities cover the three outcomes at alpha 0.5: the walker is blended, the jumper moves
// 300 pixels in one tick and is shown at its new place, and the newcomer has no earlier row to
// blend from.
TEST_F(SnapshotTest, InterpolationBlendsMovesAndKeepsJumps) {
  Entity& walker = unitAt(0, 0);
  walker.add<Health>(100);
  auto& m = walker.add<Movement>(1.0);
  m.direction = Direction::UP_RIGHT;  // 5π/4 ≈ 3.93, i.e. just past π
  Entity& jumper = unitAt(0, 0);
  MatchSnapshots snaps(64);
  // The first state has to be encoded before anything is changed, since it is what the second one
  // is blended with.
  snaps.encodeAfterUpdate(world);

  walker.get<Position>()->pixelX = 32;
  walker.get<Health>()->current = 50;
  m.direction = Direction::UP;  // π
  jumper.get<Position>()->pixelX = 300;
  Entity& newcomer = unitAt(9, 9);
  snaps.encodeAfterUpdate(world);

  const SnapshotView v = snaps.renderView(world, 0.5, true);
  ASSERT_EQ(v.entityCount(), 3);
  EXPECT_EQ(v.tickNumber(), 2);
  const float* w = v.row(v.findById(walker.id()));
  // Halfway from 0 to 32 is 16, from 100 to 50 is 75, and from 5π/4 to π is 9π/8.
  EXPECT_FLOAT_EQ(w[CORE_PIXEL_X], 16);
  EXPECT_FLOAT_EQ(w[CORE_HP], 75);
  EXPECT_NEAR(w[CORE_ROTATION], DET_PI * 9 / 8, 1e-5);
  EXPECT_EQ(v.row(v.findById(jumper.id()))[CORE_PIXEL_X], 300);
  // Cell 9 at 32 pixels a cell is 288, the newcomer's current position.
  EXPECT_EQ(v.row(v.findById(newcomer.id()))[CORE_PIXEL_X], 288);

  // alpha is clamped; a NaN alpha draws the current tick
  EXPECT_FLOAT_EQ(snaps.renderView(world, 7, true).row(0)[CORE_PIXEL_X], 32);
  EXPECT_FLOAT_EQ(snaps.renderView(world, -1, true).row(0)[CORE_PIXEL_X], 0);
  // NaN fails every comparison, so an ordinary clamp could let it through into each blended field.
  const SnapshotView n = snaps.renderView(world, std::numeric_limits<double>::quiet_NaN(), true);
  const float* nw = n.row(n.findById(walker.id()));
  EXPECT_EQ(nw[CORE_PIXEL_X], 32);
  EXPECT_EQ(nw[CORE_HP], 50);
  EXPECT_NEAR(nw[CORE_ROTATION], DET_PI, 1e-6);
}

// The two angles lie 0.2 apart across π. A plain average would give 0, facing the opposite way.
TEST(SnapshotLerp, RotationCrossesPiNotZero) {
  StringTable strings;
  std::vector<float> prev(snapshotFloatLength(1)), curr(snapshotFloatLength(1)), out(snapshotFloatLength(1));
  // Rows are matched by id, so both hand-made snapshots need the same one, as well as an entity
  // count of 1.
  for (auto* c : {&prev, &curr}) {
    (*c)[HDR_ENTITY_COUNT] = 1;
    (*c)[SNAPSHOT_HEADER_FLOATS + CORE_ID] = 1;
  }
  prev[SNAPSHOT_HEADER_FLOATS + CORE_ROTATION] = static_cast<float>(DET_PI - 0.1);
  curr[SNAPSHOT_HEADER_FLOATS + CORE_ROTATION] = static_cast<float>(-DET_PI + 0.1);
  const SnapshotView v = lerpSnapshot(decodeSnapshot(prev, strings), decodeSnapshot(curr, strings), 0.5, out);
  // π and -π are the same heading, so either sign is accepted.
  EXPECT_NEAR(std::abs(v.row(0)[CORE_ROTATION]), DET_PI, 1e-5);
}

TEST_F(SnapshotTest, OverflowDropsTheHighestIdsAndWarnsOnce) {
  SnapshotBundle big = allocateBundle();
  std::vector<EntityId> ids;
  // One entity more than the 4096 the default bundle can hold.
  for (int i = 0; i < 4097; ++i) ids.push_back(unitAt(i % 50, i / 50).id());
  EXPECT_EQ(encodeSnapshot(world, big, 3, strings), 4096);
  // Encoding a second time overflows again but must stay silent, so the one warning names tick 3.
  encodeSnapshot(world, big, 4, strings);
  const SnapshotView v = decodeSnapshotBundle(big, strings);
  EXPECT_EQ(v.entityCount(), 4096);
  EXPECT_EQ(v.findById(ids.back()), -1);
  // Rows are filled in ascending id, so the last entity that fits lands in row 4095 and only the
  // newest one is lost.
  EXPECT_EQ(v.findById(ids[4095]), 4095);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], snapshotCapWarning("core entity", 4096, 4097, 3));
}

TEST_F(SnapshotTest, FullSideTableWarnsWithoutNeededWhenExactlyFull) {
  SideTableCaps caps = defaultSideTableCaps();
  caps[SIDE_CRITTERS] = 2;
  SnapshotBundle small = allocateBundle(16, caps);
  for (int i = 0; i < 2; ++i) unitAt(i, 0).add<Critter>();
  encodeSnapshot(world, small, 5, strings);
  // Two critters exactly fill the table and nothing is lost yet, but the warning already comes,
  // without a needed count.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "[Snapshot] critters table hit its cap of 2 at tick 5 — extra rows are DROPPED (invisible + "
            "unselectable). Raise DEFAULT_MAX_* in SnapshotProtocol. This warns once.");
  Entity& third = unitAt(5, 0);
  third.add<Critter>();
  encodeSnapshot(world, small, 6, strings);
  const SnapshotView v = decodeSnapshotBundle(small, strings);
  EXPECT_EQ(v.sideCount(SIDE_CRITTERS), 2);
  // The third critter keeps its core row and only loses its side row. Its mask must then be 0, or
  // a reader would look for a row that is not there.
  EXPECT_EQ(static_cast<int>(v.row(v.findById(third.id()))[CORE_SIDE_MASK]), 0);
  EXPECT_EQ(warnings.size(), 1u);
  // The single warning is already spent, so the wording with a needed count is checked by calling
  // the formatter directly.
  EXPECT_NE(snapshotCapWarning("critters", 2, 3, 6).find("cap of 2 (needed 3) at tick 6"), std::string::npos);
}

}  // namespace
}  // namespace korvath::sim
