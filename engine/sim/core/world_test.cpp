/*
 * Checks a World's promises about ids, query order, index versions, destruction, system order and
 * timing figures. Tests on the WorldTest fixture get a fresh match context and a world drawing ids
 * from it, so created entities start at id 1 and the expected ids can be literals. Small System
 * subclasses act as probes: when update() runs them they log a label, advance a hand-driven clock
 * or hand an entity to a later system. The last test builds its own contexts to show that the id
 * counter belongs to the match and is shared by worlds built on it.
 */
#include "sim/core/world.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/match_context.h"

namespace korvath::sim {
namespace {

// Keeps the order of the list, so comparing the result with a literal checks membership and order
// at once. Entries must not be null.
std::vector<EntityId> ids(const std::vector<Entity*>& es) {
  std::vector<EntityId> out;
  for (auto* e : es) out.push_back(e->id());
  return out;
}

class WorldTest : public ::testing::Test {
 protected:
  // Declared before the world because members are built in this order and destroyed in reverse:
  // the world holds a pointer to the context and must not outlive it.
  MatchContext ctx;
  World world{ctx};
};

TEST_F(WorldTest, IdsComeFromTheMatchCounterAndExplicitIdsLeaveItAlone) {
  EXPECT_EQ(world.createEntity().id(), 1);
  EXPECT_EQ(world.createEntityWithId(40).id(), 40);
  // Still 2: creating 40 explicitly did not move the counter.
  EXPECT_EQ(world.createEntity().id(), 2);
  ctx.setNextEntityId(40);  // a counter pointing at a taken id skips it
  EXPECT_EQ(world.createEntity().id(), 41);
}

TEST_F(WorldTest, ExplicitIdsAreCheckedWithTheirMessage) {
  world.createEntityWithId(7);
  struct Case {
    EntityId id;
    std::string message;
  } cases[] = {{7, "World.createEntityWithId: duplicate entity id 7"},
               {0, "World.createEntityWithId: invalid entity id 0"},
               {-3, "World.createEntityWithId: invalid entity id -3"}};
  // The message is compared whole, so a change of wording or of the printed id fails here, not
  // just a change of exception type.
  for (const auto& c : cases) {
    try {
      world.createEntityWithId(c.id);
      ADD_FAILURE() << "accepted id " << c.id;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Only entity 7 remains: the rejected calls must not leave a half-made entity behind.
  EXPECT_EQ(world.entityCount(), 1u);
}

TEST_F(WorldTest, RestoringSavedIdsMovesTheCounterPastThem) {
  // resetEntityIds() and setNextEntityId() take no context and act on the current one, so the
  // fixture's context has to be made current for them to reach this world's counter.
  MatchContextScope scope(ctx);
  resetEntityIds();
  for (EntityId id : {3, 7, 12}) world.createEntityWithId(id);
  // One past the highest restored id, 12. Explicit creation leaves the counter alone, so a restore
  // has to move it itself.
  setNextEntityId(13);
  EXPECT_EQ(world.createEntity().id(), 13);
}

TEST_F(WorldTest, EverySortedQueryAscendsById) {
  // Created out of order on purpose: a list in creation order would read 5, 2, 9 and fail.
  for (EntityId id : {5, 2, 9}) {
    Entity& e = world.createEntityWithId(id);
    e.add<Position>(1, 1);
    e.add<Health>(10);
  }
  const std::vector<EntityId> want{2, 5, 9};
  EXPECT_EQ(ids(world.getAllEntities()), want);
  EXPECT_EQ(ids(world.getEntitiesWith({"position", "health"})), want);
  EXPECT_EQ(ids(world.getEntitiesWithCached("position")), want);
  // Starts with stale entries, more than the three results, to show that the query replaces the
  // caller's list; a leftover null would crash ids().
  std::vector<Entity*> out{nullptr, nullptr, nullptr, nullptr};
  world.getEntitiesWithIntoSorted(out, {"health"});
  EXPECT_EQ(ids(out), want);
  world.query<Health, Position>(out);
  EXPECT_EQ(ids(out), want);
}

TEST_F(WorldTest, QueriesKeepOnlyCarriersOfEveryName) {
  world.createEntity().add<Position>();                                   // 1
  world.createEntity().addComponent(Position{}).addComponent(Movement(2));  // 2
  world.createEntity().add<Movement>(1.5);                                // 3
  struct Case {
    std::vector<std::string_view> names;
    std::vector<EntityId> want;
  } cases[] = {
      {{"position"}, {1, 2}},
      {{"position", "movement"}, {2}},
      {{"movement", "position"}, {2}},
      {{}, {}},
      {{std::string_view("combat")}, {}},                    // a name no entity ever had
      {{std::string_view("position"), "noSuchName"}, {}},    // not a component name at all
  };
  for (const auto& c : cases) {
    using Names = std::initializer_list<std::string_view>;
    std::vector<Entity*> out;
    // An initializer_list cannot be built from a vector of runtime length, hence one branch per
    // size. The default passes exactly two names, so a case with three would need a branch of its
    // own.
    switch (c.names.size()) {
      case 0: world.getEntitiesWithIntoSorted(out, Names{}); break;
      case 1: world.getEntitiesWithIntoSorted(out, Names{c.names[0]}); break;
      default: world.getEntitiesWithIntoSorted(out, Names{c.names[0], c.names[1]}); break;
    }
    EXPECT_EQ(ids(out), c.want) << (c.names.empty() ? "<none>" : std::string(c.names[0]));
  }
}

// Follows one name through its life: version 0 before any carrier, 1 after the add, still 1 after
// a replacement, 2 after the removal, and still 2 after removing what is no longer there.
TEST_F(WorldTest, IndexVersionCountsOnlyMembershipChanges) {
  Entity& e = world.createEntity();
  EXPECT_EQ(world.getComponentIndexVersion("position"), 0u);
  e.add<Position>(1, 2);
  EXPECT_EQ(world.getComponentIndexVersion("position"), 1u);
  const auto* list = &world.getEntitiesWithCached("position");
  // A copy, because the list itself belongs to the world and would be compared with itself below.
  const auto before = *list;

  e.add<Position>(5, 5);  // replacing a record of the same name
  EXPECT_EQ(world.getComponentIndexVersion("position"), 1u);
  EXPECT_EQ(&world.getEntitiesWithCached("position"), list);
  EXPECT_EQ(world.getEntitiesWithCached("position"), before);
  EXPECT_EQ(e.get<Position>()->gridX, 5);

  e.removeComponent("position");
  e.removeComponent("position");  // absent: nothing
  EXPECT_EQ(world.getComponentIndexVersion("position"), 2u);
  EXPECT_TRUE(world.getEntitiesWithCached("position").empty());
  EXPECT_EQ(world.getComponentIndexVersion("noSuchName"), 0u);
}

TEST_F(WorldTest, DestroyRefillsCachesAndKeepsTheEntityReadableUntilTheTickEnds) {
  Entity& a = world.createEntity();
  a.add<Position>(3, 4);
  a.add<Health>(50);
  world.createEntity().add<Position>();
  // Fills the health cache while entity 1 is in it, so the empty result after the destruction
  // proves a refill.
  EXPECT_EQ(ids(world.getEntitiesWithCached("health")), std::vector<EntityId>{1});
  const auto positionsBefore = world.getComponentIndexVersion("position");

  world.destroyEntity(1);
  world.destroyEntity(1);   // already gone: nothing
  world.destroyEntity(99);  // unknown: nothing
  // One step for the single removal; the repeated and the unknown destroy must not add to it.
  EXPECT_EQ(world.getComponentIndexVersion("position"), positionsBefore + 1);
  EXPECT_EQ(ids(world.getEntitiesWithCached("position")), std::vector<EntityId>{2});
  EXPECT_TRUE(world.getEntitiesWithCached("health").empty());
  EXPECT_EQ(world.getEntity(1), nullptr);
  // The caller's reference still reads its records.
  EXPECT_EQ(a.world(), nullptr);
  // No update() has run, so the tick has not ended and the destroyed entity still owns its
  // components. After an update() this reference could no longer be used.
  EXPECT_EQ(a.get<Position>()->gridY, 4);
  EXPECT_EQ(a.get<Health>()->current, 50);
}

// A system later in the tick reads the destroyed entity's records through the payload.
TEST_F(WorldTest, LaterSystemsReadEntitiesDestroyedEarlierInTheTick) {
  // Fetches the pointer before destroying, since getEntity() gives null for a destroyed id. The
  // world used here is the pointer inherited from System, not the fixture's object.
  struct Killer : System {
    Entity** victim;
    explicit Killer(Entity** v) : victim(v) {}
    void update(double) override {
      *victim = world->getEntity(1);
      world->destroyEntity(1);
    }
  };
  struct Reader : System {
    Entity** victim;
    double seen = -1;
    explicit Reader(Entity** v) : victim(v) {}
    void update(double) override { seen = (*victim)->get<Health>()->current; }
  };
  world.createEntity().add<Health>(42);
  Entity* victim = nullptr;
  // Priority 1 runs before the reader's 2; the other way round the reader would dereference a null
  // victim.
  world.emplaceSystem<Killer>(1, &victim);
  auto& reader = world.emplaceSystem<Reader>(2, &victim);
  world.update(0.05);
  EXPECT_EQ(reader.seen, 42);
  EXPECT_EQ(world.entityCount(), 0u);
}

TEST_F(WorldTest, ComponentsIterateInTheOrderTheyWereAdded) {
  Entity& e = world.createEntity();
  e.add<Owner>(1, "dwarf");
  e.add<Position>();
  e.add<Health>(5);
  e.add<Owner>(2, "goblin");  // replaced in place
  e.removeComponent("position");
  e.add<Position>();
  // Replacing owner keeps its first place, while position was removed and added again, so it moves
  // behind health.
  const std::vector<std::string_view> want{"owner", "health", "position"};
  EXPECT_EQ(e.getComponentNames(), want);
  EXPECT_EQ(e.get<Owner>()->playerId, 2);
  EXPECT_TRUE(e.hasComponent("health"));
  EXPECT_FALSE(e.hasComponent("movement"));
  EXPECT_EQ(e.getComponent("nope"), nullptr);
}

TEST_F(WorldTest, ClearEmptiesEntitiesAndIndexButKeepsSystems) {
  struct Counter : System {
    int n = 0;
    void update(double) override { ++n; }
  };
  auto& counter = world.emplaceSystem<Counter>(0);
  world.createEntity().add<Position>();
  world.clear();
  EXPECT_EQ(world.entityCount(), 0u);
  // The version goes back to 0 instead of counting the removal, so a version remembered from
  // before clear() says nothing about the set after it.
  EXPECT_EQ(world.getComponentIndexVersion("position"), 0u);
  EXPECT_TRUE(world.getEntitiesWithCached("position").empty());
  world.update(0.05);
  EXPECT_EQ(counter.n, 1);
}

// Logs its label on each update and reports a class name chosen by the test, so one type can stand
// for several classes. className() returns a view into cls, which therefore has to stay unchanged
// while the view is in use.
struct Recorder : System {
  std::vector<std::string>* log;
  std::string label;
  std::string cls;
  Recorder(std::vector<std::string>* l, std::string lab, std::string c = "Recorder")
      : log(l), label(std::move(lab)), cls(std::move(c)) {}
  void update(double) override { log->push_back(label); }
  std::string_view className() const override { return cls; }
};

// 2a and 2b share a priority and keep their insertion order, although 1 and 1.5 are added around
// them and run first.
TEST_F(WorldTest, SystemsRunByPriorityThenByInsertion) {
  std::vector<std::string> log;
  world.emplaceSystem<Recorder>(2, &log, "2a");
  world.emplaceSystem<Recorder>(1, &log, "1");
  world.emplaceSystem<Recorder>(2, &log, "2b");
  world.emplaceSystem<Recorder>(1.5, &log, "1.5");
  world.update(0.05);
  EXPECT_EQ(log, (std::vector<std::string>{"1", "1.5", "2a", "2b"}));
}

TEST_F(WorldTest, TimingNamesNumberRepeatedClasses) {
  std::vector<std::string> log;
  struct Anonymous : System {
    void update(double) override {}
  };
  std::vector<std::string> got;
  got.push_back(world.emplaceSystem<Recorder>(0, &log, "a").timingName);
  got.push_back(world.emplaceSystem<Recorder>(0, &log, "b").timingName);
  got.push_back(world.emplaceSystem<Recorder>(0, &log, "c", "Other").timingName);
  got.push_back(world.emplaceSystem<Recorder>(0, &log, "d").timingName);
  got.push_back(world.emplaceSystem<Anonymous>(0).timingName);
  // The number counts earlier systems of the same class name, so Other in between does not disturb
  // Recorder#3. The first one gets no suffix, and a system that does not override className() is
  // named System.
  EXPECT_EQ(got, (std::vector<std::string>{"Recorder", "Recorder#2", "Other", "Recorder#3", "System"}));
}

TEST_F(WorldTest, TimingReportsSumPerSystemAndDrain) {
  double clock = 0;
  // Time moves only when a Spender adds its ms, so the figures are exact and do not depend on the
  // machine.
  world.setTimingClock([&] { return clock; });
  struct Spender : System {
    double* clock;
    double ms;
    std::string cls;
    Spender(double* c, double m, std::string n) : clock(c), ms(m), cls(std::move(n)) {}
    void update(double) override { *clock += ms; }
    std::string_view className() const override { return cls; }
  };
  world.emplaceSystem<Spender>(0, &clock, 1.004, "Movement");
  world.emplaceSystem<Spender>(1, &clock, 3.0, "Combat");
  world.emplaceSystem<Spender>(2, &clock, 0.5, "Movement");
  world.update(0.05);  // timing off: nothing counted
  EXPECT_TRUE(world.peekSystemTimings().empty());

  world.enableSystemTiming(true);
  world.update(0.05);
  world.update(0.05);
  // Rows come with the largest total first. Movement spends 1.004 in each of two ticks: 2.008 is
  // reported as 2.01, and its largest tick as 1.
  auto rows = world.peekSystemTimings();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Combat");
  EXPECT_DOUBLE_EQ(rows[0].ms, 6);
  EXPECT_EQ(rows[1].name, "Movement");
  EXPECT_DOUBLE_EQ(rows[1].ms, 2.01);
  EXPECT_DOUBLE_EQ(rows[1].maxTickMs, 1);
  EXPECT_EQ(rows[2].name, "Movement#2");

  auto byClass = World::aggregateByClass(rows);
  ASSERT_EQ(byClass.size(), 2u);
  EXPECT_EQ(byClass[0].className, "Combat");
  EXPECT_EQ(byClass[1].className, "Movement");
  EXPECT_EQ(byClass[1].instances, 2);
  // Movement and Movement#2 fold into one class: 2.01 + 1 = 3.01.
  EXPECT_DOUBLE_EQ(byClass[1].totalMs, 3.01);

  auto window = world.getSystemTimingWindow();
  EXPECT_EQ(window.ticks, 2);
  // Two ticks of 1.004 + 3 + 0.5 = 4.504 make 9.008, reported as 9.01.
  EXPECT_DOUBLE_EQ(window.totalMs, 9.01);
  EXPECT_FALSE(window.namesLikelyMangled);

  auto drained = world.getAndResetSystemTimings();
  EXPECT_EQ(drained.size(), 3u);
  // Nothing counted since the drain: the drained pair is what the reports show.
  EXPECT_EQ(world.peekSystemTimings().size(), 3u);
  EXPECT_EQ(world.getSystemTimingWindow().ticks, 2);
  world.update(0.05);
  // The first counted tick after the drain starts a new window, so the drained two ticks are not
  // added to it.
  EXPECT_EQ(world.getSystemTimingWindow().ticks, 1);
}

TEST_F(WorldTest, ShortTimingNamesLookMangled) {
  std::vector<std::string> log;
  world.emplaceSystem<Recorder>(0, &log, "", "a");
  world.emplaceSystem<Recorder>(0, &log, "", "a");  // "a#2" counts as "a"
  world.emplaceSystem<Recorder>(0, &log, "", "LongName");
  // No tick has run and timing is off, so the flag has to come from the names of the systems and
  // not from recorded times.
  EXPECT_TRUE(world.getSystemTimingWindow().namesLikelyMangled);
}

TEST(WorldContexts, TwoMatchesKeepSeparateCounters) {
  MatchContext a, b;
  World wa(a), wb(b);
  wa.createEntity();
  wa.createEntity();
  EXPECT_EQ(wb.createEntity().id(), 1);
  // Continues at 3 after wa's own two entities; wb's creation in between took nothing from this
  // counter.
  EXPECT_EQ(wa.createEntity().id(), 3);
  {
    MatchContextScope scope(b);
    EXPECT_EQ(peekNextEntityId(), 2);
    World inB;  // built in the current context
    // A new, empty world still gets id 2, because it shares b's counter with wb, which already
    // took 1.
    EXPECT_EQ(inB.createEntity().id(), 2);
    EXPECT_EQ(&gameRandom(), &b.gameRandom);
    EXPECT_EQ(&eventBus(), &b.eventBus());
  }
  // The scope has ended, so b is no longer the current context.
  EXPECT_NE(&gameRandom(), &b.gameRandom);
}

}  // namespace
}  // namespace korvath::sim
