/*
 * Runs TransportSystem through single world updates on a 48 x 24 map with sea on the left and land
 * on the right. The raft's x coordinate decides the outcome, because it sets whether land falls
 * within the 10 rings of the landing search or the 15 of the shoreline search. Cargo either boards
 * through the system or is put aboard by hand in the parked state that board() leaves behind.
 */
#include "sim/systems/transport/transport_system.h"

#include <gtest/gtest.h>

#include "sim/systems/commands/command_test_world.h"

namespace korvath::sim {
namespace {

// A raft with three soldiers of 40 health aboard sinks: by a shore they swim to land with half
// their health; far out at sea they go down with it.
TEST(TransportSystemTest, ASinkingTransportSetsItsCargoAshoreWithHalfTheirHealthOrTheyDrown) {
  const struct {
    const char* what;
    int raftX;
    bool ashore;
  } cases[] = {{"by the shore", 33, true}, {"far out at sea", 10, false}};
  for (const auto& c : cases) {
    // Sea west of x 36, land from x 36 on.
    std::vector<std::string> rows = cmdtest::openRows(48, 24);
    for (std::string& row : rows) row.replace(0, 36, std::string(36, '~'));
    cmdtest::CommandWorld w(rows);
    w.world.emplaceSystem<TransportSystem>(6.5, w.sim);
    Entity& raft = w.unit("goblin_war_raft", 1, c.raftX, 10);
    std::vector<Entity*> cargo;
    for (int i = 0; i < 3; ++i) {
      Entity& u = w.unit("goblin_brawler", 1, 37, 9 + i);
      // 40 halves evenly, so the expected 20 does not depend on rounding.
      u.get<Health>()->current = 40;
      u.get<Movement>()->boardTargetId = raft.id();
      cargo.push_back(&u);
    }
    // They stand within reach of the raft only by the shore; far out they are put aboard by hand.
    if (!c.ashore)
      for (Entity* u : cargo) {
        raft.get<Transport>()->board(u->id());
        // With the target still set, update() would go on treating the parked unit as a boarder.
        u->get<Movement>()->boardTargetId.reset();
        u->get<Position>()->setGrid(PARKED_TILE, PARKED_TILE);
      }
    // By the shore, this one update boards all three: from x 37 to a one-tile raft at x 33 the gap
    // is 3, within BOARD_REACH.
    w.world.update(0.05);
    ASSERT_EQ(raft.get<Transport>()->cargo.size(), 3u) << c.what;
    for (const Entity* u : cargo) EXPECT_EQ(u->get<Position>()->gridX, PARKED_TILE) << c.what;

    // Health is set directly and the test emits no "entity-died", so the sinking comes from the
    // health check in update().
    raft.get<Health>()->current = 0;
    w.world.update(0.05);
    EXPECT_TRUE(raft.get<Transport>()->cargo.empty()) << c.what;
    for (const Entity* u : cargo) {
      const auto* p = u->get<Position>();
      if (c.ashore) {
        EXPECT_GE(p->gridX, 36) << c.what << ": on land";
        EXPECT_EQ(u->get<Health>()->current, 20) << c.what;
      } else {
        // Ring 10 around a one-tile raft at x 10 ends at x 20, far short of land at x 36.
        EXPECT_EQ(p->gridX, c.raftX) << c.what << ": on the wreck's tile";
        EXPECT_EQ(u->get<Health>()->current, 0) << c.what;
      }
    }
  }
}

TEST(TransportSystemTest, AnUnloadTargetSetsTheCargoDownOrSailsForTheShoreFirst) {
  const struct {
    const char* what;
    int raftX;
    int cargo;
    // After one tick, sails means the raft is moving and kept means its unload target is still
    // set.
    bool unloaded, sails, kept, emptyEvent;
  } cases[] = {
      {"by the shore: everyone is set down", 33, 2, true, false, false, false},
      {"12 tiles out: no land within 10 rings, so it sails for the shore", 22, 2, false, true, true, false},
      {"far out at sea: no shore within 15 tiles, the order is dropped", 4, 2, false, false, false, false},
      {"nothing aboard: it says so and forgets the target", 33, 0, false, false, false, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> rows = cmdtest::openRows(48, 24);
    for (std::string& row : rows) row.replace(0, 36, std::string(36, '~'));
    cmdtest::CommandWorld w(rows);
    w.world.emplaceSystem<TransportSystem>(6.5, w.sim);
    Entity& raft = w.unit("goblin_war_raft", 1, c.raftX, 10);
    auto* t = raft.get<Transport>();
    std::vector<Entity*> cargo;
    for (int i = 0; i < c.cargo; ++i) {
      Entity& u = w.unit("goblin_brawler", 1, 44, 2 + i);
      // Creating the unit put it on the map, so its tile and spatial entry are released by hand,
      // as board() would do.
      w.ground.vacate(44, 2 + i, static_cast<std::uint32_t>(u.id()));
      w.spatial.remove(static_cast<std::uint32_t>(u.id()));
      u.get<Position>()->setGrid(PARKED_TILE, PARKED_TILE);
      t->board(u.id());
      cargo.push_back(&u);
    }
    // The system only asks whether a target is set; these coordinates do not steer the raft or
    // choose the landing tiles.
    t->unloadTarget = GridPoint{40, 10};
    w.world.update(0.05);
    EXPECT_EQ(t->cargo.empty(), c.unloaded || c.cargo == 0) << c.what;
    // Units still aboard sit at PARKED_TILE, which is below 36, so one comparison covers both
    // outcomes.
    for (const Entity* u : cargo) EXPECT_EQ(u->get<Position>()->gridX >= 36, c.unloaded) << c.what;
    EXPECT_EQ(raft.get<Movement>()->state == "moving", c.sails) << c.what;
    // From x 4 the shoreline search ends at x 19, so the third case loses its target without
    // sailing.
    EXPECT_EQ(t->unloadTarget.has_value(), c.kept) << c.what;
    EXPECT_EQ(w.eventsNamed("transport-empty-arrived").size(), c.emptyEvent ? 1u : 0u) << c.what;
  }
}

}  // namespace
}  // namespace korvath::sim
