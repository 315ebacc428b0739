/*
 * Checks that the state hash is repeatable and sensitive: equal worlds agree, each listed change
 * to the simulation gives another value, and a change to the local selection gives none. Every
 * test starts from the same small fixture, built anew when needed.
 */
#include "sim/core/state_hash.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "sim/core/components.h"
#include "sim/core/match_context.h"

namespace korvath::sim {
namespace {

// Two units and a farm, with two players.
struct Fixture {
  // Declared before the world, which keeps a pointer to it and must be destroyed first.
  MatchContext ctx;
  std::unique_ptr<World> world = std::make_unique<World>(ctx);
  std::vector<Player> players = {Player(0, "dwarf"), Player(1, "goblin", 1, true)};
  // The tests rely on the order of creation: the units get ids 1 and 2, the farm gets 3.
  Fixture() {
    for (int i = 0; i < 2; ++i) {
      Entity& e = world->createEntity();
      e.add<Position>(3 + i, 4);
      e.add<Movement>(2.5);
      e.add<Owner>(i, i ? "goblin" : "dwarf");
      e.add<Selectable>();
    }
    Entity& farm = world->createEntity();
    farm.add<Position>(10, 10);
    farm.add<Building>(2, 2, "dwarf_farm");
  }
  std::uint32_t hash() const { return worldStateHash(*world, players); }
};

// Two separately built worlds are compared, so anything that depends on memory addresses would
// show up here.
TEST(StateHashTest, EqualStatesHashAlike) { EXPECT_EQ(Fixture().hash(), Fixture().hash()); }

TEST(StateHashTest, EveryKindOfChangeChangesTheHash) {
  // Each entry makes one small change. Unit 2 stands in column 4, at pixel 128, and
  // 128.00000000000003 is the very next double, so even the last bit must count.
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
  } cases[] = {
      {"a grid cell", [](Fixture& f) { f.world->getEntity(1)->get<Position>()->gridX = 9; }},
      {"a pixel position by one bit",
       [](Fixture& f) { f.world->getEntity(2)->get<Position>()->pixelX = 128.00000000000003; }},
      {"a wait counter", [](Fixture& f) { f.world->getEntity(1)->get<Movement>()->waitTicks = 1; }},
      {"a path", [](Fixture& f) { f.world->getEntity(1)->get<Movement>()->path.push_back({4, 4}); }},
      {"a waypoint's mode",
       [](Fixture& f) {
         f.world->getEntity(1)->get<Movement>()->waypoints.push_back({1, 1, "attack"});
       }},
      {"a completed building", [](Fixture& f) { f.world->getEntity(3)->get<Building>()->isComplete = true; }},
      {"a record added", [](Fixture& f) { f.world->getEntity(3)->add<Flying>(); }},
      {"an entity destroyed", [](Fixture& f) { f.world->destroyEntity(2); }},
      {"a player's gold", [](Fixture& f) { f.players[1].resources.gold += 1; }},
      {"a player's upgrades", [](Fixture& f) { f.players[0].upgrades.insert("dwarf_armor_1"); }},
      {"a random draw", [](Fixture& f) { f.ctx.gameRandom.next(); }},
      {"a tick", [](Fixture& f) { f.world->update(0.05); }},
  };
  const std::uint32_t base = Fixture().hash();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case keeps an earlier change from hiding the effect of a later one.
    Fixture f;
    c.change(f);
    EXPECT_NE(f.hash(), base);
  }
}

TEST(StateHashTest, TheLocalSelectionIsNotState) {
  Fixture f;
  const std::uint32_t before = f.hash();
  // The flag belongs to the local interface and differs between players' machines, so it must stay
  // out of the hash.
  f.world->getEntity(1)->get<Selectable>()->isSelected = true;
  EXPECT_EQ(f.hash(), before);
}

}  // namespace
}  // namespace korvath::sim
