// A computer player's army keeps its base clear in a whole match: a critter grazing beside the
// computer player's gold mine is killed by its soldiers, while the one beside the mine of the seat
// nobody plays is left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai_queries.h"
#include "ai_match.h"
#include "sim/core/components.h"

namespace korvath::tools {
namespace {

TEST(ComputerGuard, ACritterBesideTheMineIsKilledAndOneAtTheIdleSeatsMineIsLeftAlone) {
  // The open map of 64 tiles: starts at (12, 12) and (51, 51), mines 8 tiles toward the middle.
  sim::Json map = sim::Json::parse(openTestMap(64, 2));
  map["critters"] = sim::Json::array({{{"x", 23}, {"y", 21}, {"type", "sheep"}}, {{"x", 40}, {"y", 42}, {"type", "sheep"}}});
  AiMatchSetup setup;
  setup.mapText = map.dump();
  setup.seats = {{"human", "human", "hard", std::nullopt}, {"human", "ai", "hard", std::nullopt}};
  setup.seed = 3;
  AiMatch match(setup);
  sim::World& world = match.game().world();

  const sim::Entity* hall = ai::findTownHall(match.game().simContext(), 1);
  ASSERT_NE(hall, nullptr);
  const sim::GridPoint home = ai::tileOf(*hall);
  std::vector<sim::EntityId> critters;
  for (const sim::Entity* e : world.cached<sim::Critter>()) critters.push_back(e->id());
  ASSERT_EQ(critters.size(), 2u);
  const auto d2 = [&](sim::EntityId id) {
    const sim::GridPoint p = ai::tileOf(*world.getEntity(id));
    return (p.x - home.x) * (p.x - home.x) + (p.y - home.y) * (p.y - home.y);
  };
  const sim::EntityId ours = d2(critters[0]) < d2(critters[1]) ? critters[0] : critters[1];
  const sim::EntityId theirs = ours == critters[0] ? critters[1] : critters[0];
  const auto alive = [&](sim::EntityId id) {
    const sim::Entity* e = world.getEntity(id);
    return e && ai::isAliveEntity(*e);
  };

  ASSERT_TRUE(alive(ours));
  const long played = match.run(12000, [&](AiMatch&) { return alive(ours); });
  EXPECT_LT(played, 2000) << "the start soldiers see to it early";
  EXPECT_FALSE(alive(ours)) << "the critter by the computer player's mine";
  EXPECT_TRUE(alive(theirs)) << "the critter by the idle seat's mine";
}

}  // namespace
}  // namespace korvath::tools
