// Construction in a whole match: a build order walks the worker over, raises the building, houses
// its population on completion, and a cancelled foundation gives the price back.
#include <gtest/gtest.h>

#include "sim/core/components.h"
#include "sim/match/game.h"
#include "sim/match/system_order.h"

namespace korvath::sim {
namespace {

// The map has exactly one start per seat. A third seat would need a third start here, or init()
// would refuse the match.
MatchConfig twoSeats() {
  TileMap map(64, 64);
  MatchConfig c;
  c.customMapData = serializeMap(map, Json::object(), MapContent{}, {{12, 12}, {51, 51}}, MapExtras{});
  c.slots = {{0, "human", "dwarf", 0}, {1, "ai", "goblin", 1}};
  c.mapSeed = 3;
  return c;
}

Entity* firstWorkerOf(Game& game, int player) {
  for (Entity* e : game.world().getEntitiesWith({ComponentType::Builder}))
    if (e->get<Owner>()->playerId == player) return e;
  return nullptr;
}

// Returns the first building of the type, which is unambiguous while just one stands. Start bases
// bring town halls only, so the farm and the barracks found in these tests come from the orders.
Entity* buildingOfType(Game& game, std::string_view type) {
  for (Entity* e : game.world().getEntitiesWith({ComponentType::Building}))
    if (e->get<Building>()->buildingType == type) return e;
  return nullptr;
}

Command buildOrder(EntityId worker, const char* type, int x, int y) {
  Command build;
  build.type = CommandType::BUILD;
  build.playerId = 0;
  build.builderIds = {worker};
  build.buildingTypeId = type;
  build.gridX = x;
  build.gridY = y;
  return build;
}

TEST(GameConstructionTest, ABuildOrderRaisesTheBuildingAndItHousesItsPopulation) {
  Game game(twoSeats());
  game.init();
  Entity* worker = firstWorkerOf(game, 0);
  ASSERT_NE(worker, nullptr);
  const int housing = game.getPlayer(0)->maxPopulation;
  game.commandSystem().issueCommandAs(buildOrder(worker->id(), "dwarf_farm", 20, 12));
  Entity* farm = buildingOfType(game, "dwarf_farm");
  ASSERT_NE(farm, nullptr);
  const EntityId farmId = farm->id();
  std::vector<nlohmann::json> completed;
  // Subscribed before the first update(), so the count of one below covers the whole construction.
  game.context().eventBus().on("building-complete", [&](const EventPayload& p) { completed.push_back(p); });

  bool wentInside = false;
  int tick = 0;
  // Stops as soon as the farm is complete, or after 400 ticks, which is 20 seconds at 0.05 each.
  // The hidden flag is sampled after each tick because the worker is visible again by the end, and
  // a single check there would miss its time inside.
  for (; tick < 400 && !farm->get<Building>()->isComplete; ++tick) {
    game.update(0.05);
    wentInside = wentInside || worker->get<Builder>()->isHidden;
  }
  ASSERT_TRUE(farm->get<Building>()->isComplete);
  EXPECT_TRUE(wentInside);
  EXPECT_GE(tick, 60) << "a farm takes 60 ticks of work after the walk";
  EXPECT_EQ(farm->get<Health>()->current, farm->get<Health>()->max);
  EXPECT_EQ(game.getPlayer(0)->maxPopulation, housing + 6);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0]["entityId"], farmId);
  EXPECT_FALSE(worker->get<Builder>()->isHidden);
  EXPECT_FALSE(worker->get<Builder>()->currentBuildTarget);
}

TEST(GameConstructionTest, ACancelledFoundationGivesThePriceBackAndFreesItsTiles) {
  Game game(twoSeats());
  game.init();
  Entity* worker = firstWorkerOf(game, 0);
  ASSERT_NE(worker, nullptr);
  const ResourceCost before = game.getPlayer(0)->resources;
  game.commandSystem().issueCommandAs(buildOrder(worker->id(), "dwarf_barracks", 20, 12));
  Entity* barracks = buildingOfType(game, "dwarf_barracks");
  ASSERT_NE(barracks, nullptr);
  const EntityId id = barracks->id();
  // The tile one step in from the corner (20, 12) belongs to the footprint, and it is blocked by
  // the order itself, before a tick has run.
  EXPECT_FALSE(game.navGrid().isWalkable(21, 13));
  // Lets 1.5 seconds pass, so the cancel meets a worker already busy with the order.
  for (int t = 0; t < 30; ++t) game.update(0.05);

  Command cancel;
  cancel.type = CommandType::CANCEL_BUILDING;
  cancel.playerId = 0;
  cancel.buildingEntityId = id;
  game.commandSystem().issueCommandAs(cancel);
  EXPECT_EQ(game.world().getEntity(id), nullptr);
  // Equality in all resources demands the full price back and also that nothing else was earned or
  // spent during the 30 ticks.
  EXPECT_EQ(game.getPlayer(0)->resources, before);
  EXPECT_TRUE(game.navGrid().isWalkable(21, 13));
  EXPECT_FALSE(worker->get<Builder>()->currentBuildTarget);
  EXPECT_FALSE(worker->get<Builder>()->isHidden);
}

}  // namespace
}  // namespace korvath::sim
