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
      u.get<Health>()->current = 40;
      u.get<Movement>()->boardTargetId = raft.id();
      cargo.push_back(&u);
    }
    // They stand within reach of the raft only by the shore; far out they are put aboard by hand.
    if (!c.ashore)
      for (Entity* u : cargo) {
        raft.get<Transport>()->board(u->id());
        u->get<Movement>()->boardTargetId.reset();
        u->get<Position>()->setGrid(PARKED_TILE, PARKED_TILE);
      }
    w.world.update(0.05);
    ASSERT_EQ(raft.get<Transport>()->cargo.size(), 3u) << c.what;
    for (const Entity* u : cargo) EXPECT_EQ(u->get<Position>()->gridX, PARKED_TILE) << c.what;

    raft.get<Health>()->current = 0;
    w.world.update(0.05);
    EXPECT_TRUE(raft.get<Transport>()->cargo.empty()) << c.what;
    for (const Entity* u : cargo) {
      const auto* p = u->get<Position>();
      if (c.ashore) {
        EXPECT_GE(p->gridX, 36) << c.what << ": on land";
        EXPECT_EQ(u->get<Health>()->current, 20) << c.what;
      } else {
        EXPECT_EQ(p->gridX, c.raftX) << c.what << ": on the wreck's tile";
        EXPECT_EQ(u->get<Health>()->current, 0) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace korvath::sim
