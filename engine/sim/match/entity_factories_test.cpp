/*
 * Runs the entity factories and the start-base setup on small painted maps and compares exact
 * tiles, components, population and refusals. Each scenario builds its own TestMatch, which owns
 * the map, grids, world and players and hands them to the factories as one MatchState. The tests
 * then read the results back through the fixture's own members, so a factory call shows up in
 * m.players, m.nav and m.world. Exact coordinates can be expected because the searches scan in a
 * fixed order and ids follow creation order; changing either breaks many of these values at once.
 */
#include "sim/match/entity_factories.h"

#include <gtest/gtest.h>

#include <memory>

#include "rules/races.h"
#include "sim/core/components.h"
#include "sim/match/start_content.h"
#include "sim/systems/heroes/hero_level_system.h"

namespace korvath::sim {
namespace {

// A small match over a hand-drawn map: every tile `fill`, then the given rectangles painted.
struct TestMatch {
  struct Rect {
    int x, y, w, h;
    Terrain t;
  };
  // Members are constructed in declaration order and destroyed in reverse, so the order here
  // matters: the context exists before the scope and the world that take it, and the state, built
  // from nearly everything above it, goes first.
  MatchContext ctx;
  MatchContextScope scope{ctx};
  TileMap map;
  // Held by pointer because it can only be built in the constructor body, once the terrain is
  // painted.
  std::unique_ptr<NavGrid> nav;
  OccupancyMap ground, naval, flying;
  SpatialGrid spatial;
  BuildingGrid buildings;
  World world{ctx};
  std::vector<Player> players;
  std::unique_ptr<MatchState> state;

  // Rectangles are painted in list order, so a later one wins where two overlap. Nothing here
  // clips them, so they must lie inside the map.
  explicit TestMatch(int w, int h, Terrain fill = Terrain::GRASS, std::vector<Rect> rects = {})
      : map(w, h), ground(w, h), naval(w, h), flying(w, h), spatial(w, h), buildings(w, h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) map.setTile(x, y, fill);
    for (const Rect& r : rects)
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) map.setTile(x, y, r.t);
    nav = std::make_unique<NavGrid>(map);
    // The player with id n sits at index n, which lets the tests read m.players[0] as player 0.
    players.emplace_back(0, "dwarf", 0);
    players.emplace_back(1, "human", 1);
    state = std::make_unique<MatchState>(
        MatchState{world, map, *nav, ground, naval, flying, spatial, buildings, players, "medium"});
  }
  // An empty id throws from value(), and the entity pointer is not checked, so tests assert that
  // the spawn succeeded before calling this.
  Entity& entity(std::optional<EntityId> id) { return *world.getEntity(id.value()); }
};

TilePoint gridOf(const Entity& e) { return {e.get<Position>()->gridX, e.get<Position>()->gridY}; }

TEST(StartContentTest, DwarfBaseAtTwentyTwenty) {
  TestMatch m(40, 40);
  spawnStartBases(*m.state, {{0, {20, 20}}});

  struct Expect {
    std::string_view type;
    TilePoint at;
  };
  // These strings must outlive the table below, whose type fields are only views into them.
  const std::string worker(rules::getRaceUnit("dwarf", "worker"));
  const std::string melee(rules::getRaceUnit("dwarf", "melee"));
  // The start tile is the centre tile of the hall, not its corner: a 4 x 4 footprint at (18, 18)
  // has its centre at 18 + 2 = 20. It covers rows 18 to 21, row 22 stays free and the units line
  // up on row 23. The table is in creation order, hall first, and is compared index by index.
  const std::vector<Expect> expected = {
      {"dwarf_town_hall", {18, 18}}, {worker, {18, 23}}, {worker, {19, 23}}, {worker, {20, 23}}, {melee, {22, 23}},
  };
  const auto all = m.world.getAllEntities();
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const Entity& e = *all[i];
    const std::string type =
        e.has<BuildingType>() ? e.get<BuildingType>()->buildingTypeId : e.get<UnitType>()->unitTypeId;
    EXPECT_EQ(type, expected[i].type);
    EXPECT_EQ(gridOf(e), expected[i].at);
    EXPECT_EQ(e.get<Owner>()->playerId, 0);
  }
  const Entity& hall = *all[0];
  EXPECT_TRUE(hall.get<Building>()->isComplete);
  EXPECT_EQ(hall.get<Health>()->current, hall.get<Health>()->max);
  EXPECT_EQ(hall.get<Building>()->rallyX, 20);
  EXPECT_EQ(hall.get<Building>()->rallyY, 23);
  // The footprint spans x 18 to 21, so (21, 21) is its last blocked corner and (22, 21) is the
  // first tile outside.
  EXPECT_FALSE(m.nav->isWalkable(21, 21));
  EXPECT_TRUE(m.nav->isWalkable(22, 21));
  EXPECT_TRUE(all[1]->has<Gatherer>() && all[1]->has<Builder>());
  EXPECT_FALSE(all[4]->has<Gatherer>());
  // Three workers and one melee unit make 4; the completed hall provides the room for 10.
  EXPECT_EQ(m.players[0].population, 4);
  EXPECT_EQ(m.players[0].maxPopulation, 10);
}

TEST(StartContentTest, ErrorTexts) {
  {
    TestMatch m(40, 40);
    // The race is changed after construction and still takes effect, because it is read from the
    // player when the bases are spawned.
    m.players[1].race = "creep";
    try {
      // Player 0 is valid and listed first, so the empty world checked below proves that all races
      // are checked before the first hall is placed.
      spawnStartBases(*m.state, {{0, {20, 20}}, {1, {10, 10}}});
      FAIL() << "no error";
    } catch (const MatchStartError& e) {
      EXPECT_STREQ(e.what(), "Cannot start the match: player 1 (creep) has no \"creep_town_hall\" definition.");
    }
    EXPECT_EQ(m.world.entityCount(), 0u) << "nothing is created before the races are checked";
  }
  {
    // With rock everywhere, no search ring can offer a spot, so this reaches the second error: the
    // race is fine but there is no room.
    TestMatch m(40, 40, Terrain::ROCK);
    try {
      spawnStartBases(*m.state, {{0, {20, 20}}});
      FAIL() << "no error";
    } catch (const MatchStartError& e) {
      EXPECT_STREQ(e.what(),
                   "Cannot start the match: 1 player could not be given a town hall — player 0 (dwarf) has no room "
                   "for dwarf_town_hall near its start (20,20). Try a different map or seed.");
    }
  }
}

// Grass x 9..15, y 9..13 inside rock: room for a row of farms, and for one barracks only when
// nothing stands at its left.
TEST(EntityFactoryTest, FarmsMayTouchFarmsOtherBuildingsKeepAFreeBorder) {
  struct Case {
    const char* name;
    bool firstFarm;
    const char* type;
    std::optional<TilePoint> expected;
  };
  // A barracks is 3 x 3 and needs a free border, so 5 x 5 tiles in all. Grass rows 9 to 13 force y
  // = 10 and leave x = 10 to 12. The farm at (10, 10) overlaps the first two choices and touches
  // the left border, column 11, of the third. A second farm at (12, 10) may touch it.
  const Case cases[] = {
      {"farm beside a farm", true, "dwarf_farm", TilePoint{12, 10}},
      {"barracks beside a farm", true, "dwarf_barracks", std::nullopt},
      {"barracks alone", false, "dwarf_barracks", TilePoint{10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMatch m(24, 24, Terrain::ROCK, {{9, 9, 7, 5, Terrain::GRASS}});
    if (c.firstFarm) {
      ASSERT_TRUE(spawnBuilding(*m.state, "dwarf_farm", 10, 10, 0, true));
    }
    // Counted after the first farm is placed, so a refused building must leave exactly this
    // number.
    const std::size_t before = m.world.entityCount();
    const auto id = spawnBuilding(*m.state, c.type, c.firstFarm ? 12 : 10, 10, 0, true);
    if (!c.expected) {
      EXPECT_FALSE(id);
      EXPECT_EQ(m.world.entityCount(), before);
    } else {
      ASSERT_TRUE(id);
      EXPECT_EQ(gridOf(m.entity(id)), *c.expected);
    }
  }
}

TEST(EntityFactoryTest, NavalUnitsLookForWater) {
  // Water from x = 25 on; land to its left.
  struct Case {
    const char* name;
    const char* type;
    TilePoint request;
    std::optional<TilePoint> expected;
  };
  // From (20, 10), rings 1 to 4 reach only x = 24. Ring 5 starts with its top row y = 5, whose
  // sole water tile is its right end, x = 25; hence (25, 5) and not the nearer (25, 10). For the 2
  // x 2 hull, ring 1 around (24, 10) first fits at (25, 9). From (10, 10), ring 8 ends at x = 18,
  // short of the water.
  const Case cases[] = {
      {"on water", "dwarf_ironclad", {30, 10}, TilePoint{30, 10}},
      {"on land near water: first ring tile in scan order", "dwarf_ironclad", {20, 10}, TilePoint{25, 5}},
      {"2 x 2 hull needs its whole footprint on water", "dwarf_steam_tanker", {24, 10}, TilePoint{25, 9}},
      {"more than 8 rings from water", "dwarf_ironclad", {10, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMatch m(40, 20, Terrain::GRASS, {{25, 0, 15, 20, Terrain::WATER}});
    const auto id = spawnUnit(*m.state, c.type, c.request.x, c.request.y, 0);
    if (!c.expected) {
      EXPECT_FALSE(id);
      EXPECT_EQ(m.world.entityCount(), 0u);
      EXPECT_EQ(m.players[0].population, 0);
      continue;
    }
    ASSERT_TRUE(id);
    EXPECT_EQ(gridOf(m.entity(id)), *c.expected);
    EXPECT_TRUE(m.entity(id).has<Naval>());
  }
}

TEST(EntityFactoryTest, UnitComponentsInOrderAndSummonsCostNoPopulation) {
  TestMatch m(20, 20);
  const auto worker = spawnUnit(*m.state, "dwarf_miner", 5, 5, 0);
  ASSERT_TRUE(worker);
  // The comparison includes the order of the names, so attaching the same components in another
  // sequence fails here.
  const std::vector<std::string_view> names = m.entity(worker).getComponentNames();
  const std::vector<std::string_view> expected = {"position", "health", "movement", "combat",  "selectable",
                                                  "owner",    "fogRevealer", "unitType", "gatherer", "builder"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(m.entity(worker).get<Owner>()->race, "dwarf");
  EXPECT_EQ(m.players[0].population, 1);

  const auto summon = spawnUnit(*m.state, "dwarf_ironguard", 5, 5, 0, 200, true);
  ASSERT_TRUE(summon);
  EXPECT_EQ(m.players[0].population, 1);
  EXPECT_TRUE(m.entity(summon).has<Summoned>());
  EXPECT_EQ(m.entity(summon).get<SummonLifetime>()->remainingTicks, 200);
  EXPECT_FALSE(spawnUnit(*m.state, "no_such_unit", 5, 5, 0));
}

TEST(EntityFactoryTest, CartsAndTradeShipsAreTraders) {
  struct Case {
    const char* type;
    TilePoint at;
    bool trader;
    bool naval;
  };
  // The miner is the counterexample: it must have no Trader at all, and the loop moves on before
  // reading one.
  for (const Case c : {Case{"dwarf_trade_cart", {5, 5}, true, false}, Case{"dwarf_merchant_ship", {30, 10}, true, true},
                       Case{"dwarf_miner", {5, 5}, false, false}}) {
    TestMatch m(40, 20, Terrain::GRASS, {{25, 0, 15, 20, Terrain::WATER}});
    const auto id = spawnUnit(*m.state, c.type, c.at.x, c.at.y, 0);
    ASSERT_TRUE(id) << c.type;
    const auto* t = m.entity(id).get<Trader>();
    ASSERT_EQ(t != nullptr, c.trader) << c.type;
    if (!t) continue;
    EXPECT_EQ(t->isNavalTrader, c.naval) << c.type;
    EXPECT_EQ(t->state, "idle");
    EXPECT_FALSE(m.entity(id).has<Gatherer>());
  }
}

TEST(EntityFactoryTest, HeroesAreTheirBaseUnitWithTheirOwnStats) {
  // Only the stats a hero defines replace those of the base unit; range and attack rate here still
  // match the ironguard's.
  TestMatch m(20, 20);
  // borin: a dwarf_ironguard (range 1, attack rate 1) with hp 90, damage 14, armour 5, sight 7.
  const auto body = spawnUnit(*m.state, "hero_borin", 5, 5, 0);
  ASSERT_TRUE(body);
  Entity& e = m.entity(body);
  EXPECT_EQ(e.get<UnitType>()->unitTypeId, "hero_borin");
  EXPECT_EQ(e.get<Health>()->max, 90);
  EXPECT_EQ(e.get<Health>()->armor, 5);
  EXPECT_EQ(e.get<Combat>()->damage, 14);
  EXPECT_EQ(e.get<Combat>()->range, 1);
  EXPECT_EQ(e.get<Combat>()->attackSpeed, 1);
  EXPECT_EQ(e.get<FogRevealer>()->sightRadius, 7);
  EXPECT_EQ(e.get<Spellcaster>()->maxMana, 100) << "the base unit's mana raised to the hero default";
  // Spawning the hero type as a plain unit gives the body only; the Hero component is added by
  // spawnHero.
  EXPECT_FALSE(e.has<Hero>());
  EXPECT_EQ(m.players[0].population, 3);

  // Level 4, one learned ability and one stat point already spent, in the first of the three
  // slots.
  HeroProgress saved{4, {"shield_bash"}, {1, 0, 0}};
  const auto hero = spawnHero(*m.state, "borin", 8, 8, 0, &saved);
  ASSERT_TRUE(hero);
  const Hero& h = *m.entity(hero).get<Hero>();
  EXPECT_EQ(h.level, 4);
  EXPECT_EQ(h.learnedAbilities, std::vector<std::string>{"shield_bash"});
  // Three level-ups from 1 to 4 give three points, less the one spent.
  EXPECT_EQ(h.statPoints, 2);
  // 90 base, 12 for each of the three level-ups and 8 for the spent point: 134. Current health is
  // compared, so the hero must also come out of the replay fully healed.
  EXPECT_EQ(m.entity(hero).get<Health>()->current, 90 + 3 * 12 + 8);
  EXPECT_TRUE(m.entity(hero).has<HeroResource>());
  // The plain hero body and the trained hero are charged 3 each.
  EXPECT_EQ(m.players[0].population, 6);
  EXPECT_FALSE(spawnHero(*m.state, "nobody", 8, 8, 0));
  EXPECT_FALSE(spawnUnit(*m.state, "hero_nobody", 8, 8, 0));
}

TEST(EntityFactoryTest, UnitsStepOffANewBuildingAndIdleOwnUnitsMakeRoom) {
  TestMatch m(60, 40);
  // Placed before the barracks because the direction of the nudge is taken from an enemy building
  // that already stands.
  ASSERT_TRUE(spawnBuilding(*m.state, "human_town_hall", 50, 10, 1, true));  // the enemy, due east
  const auto own = spawnUnit(*m.state, "dwarf_miner", 11, 11, 0);
  const auto enemy = spawnUnit(*m.state, "human_man_at_arms", 12, 12, 1);
  const auto bystander = spawnUnit(*m.state, "dwarf_miner", 8, 11, 0);  // idle, 3 tiles from the centre
  ASSERT_TRUE(own && enemy && bystander);
  // Makes this unit busy, so the test also shows that being pushed off a footprint ends the unit's
  // current work.
  m.entity(own).get<Gatherer>()->state = "gathering";

  const auto barracks = spawnBuilding(*m.state, "dwarf_barracks", 10, 10, 0, true);
  ASSERT_TRUE(barracks);
  // Two units stand on this footprint, yet the barracks keeps the requested tile: units do not
  // block the area search, they are moved afterwards.
  ASSERT_EQ(gridOf(m.entity(barracks)), (TilePoint{10, 10}));

  std::vector<TilePoint> seen;
  for (const auto id : {*own, *enemy}) {
    const TilePoint p = gridOf(*m.world.getEntity(id));
    EXPECT_FALSE(p.x >= 10 && p.x < 13 && p.y >= 10 && p.y < 13) << "still on the footprint";
    EXPECT_TRUE(m.nav->isWalkable(p.x, p.y));
    for (const TilePoint& q : seen) EXPECT_FALSE(p == q) << "two units on one tile";
    seen.push_back(p);
  }
  // Centre tile (11, 11): ring 2 first free tiles, rows top to bottom, left to right.
  EXPECT_EQ(gridOf(m.entity(own)), (TilePoint{9, 9}));
  // Ring 1 around the centre is still footprint (10 to 12), so the first free tiles lie in ring 2.
  // The own unit has the lower id and takes (9, 9); the enemy gets the next tile.
  EXPECT_EQ(gridOf(m.entity(enemy)), (TilePoint{10, 9}));
  EXPECT_EQ(m.entity(own).get<Gatherer>()->state, "idle");

  // Idle own units near it are sent 12 tiles east toward the enemy hall, forced.
  const Movement* mv = m.entity(bystander).get<Movement>();
  EXPECT_TRUE(mv->forceMove);
  // The distance counts from the building's centre tile, 11 + 12 = 23, not from the unit, which at
  // x = 8 would give 20.
  EXPECT_EQ(mv->goalX, 23);
  EXPECT_EQ(mv->goalY, 11);
  EXPECT_EQ(mv->state, "idle") << "it waits for the goal retry, not moving without a path";
  EXPECT_GT(mv->goalRetries, 0);
  EXPECT_FALSE(m.entity(enemy).get<Movement>()->forceMove) << "only the owner's units are nudged";
}

TEST(EntityFactoryTest, BuildingLimitsAndResourceRules) {
  TestMatch m(30, 30, Terrain::GRASS, {{2, 2, 2, 2, Terrain::OIL}, {20, 20, 1, 1, Terrain::STONE}});
  // Ring 8 around (10, 10) reaches the oil's corner at (2, 2), yet the rig is refused: the search
  // is not steered toward resources.
  EXPECT_FALSE(spawnBuilding(*m.state, "dwarf_oil_rig", 10, 10, 0, true)) << "no oil under it";
  EXPECT_FALSE(spawnBuilding(*m.state, "dwarf_quarry", 10, 10, 0, true)) << "no stone under it";
  const auto quarry = spawnBuilding(*m.state, "dwarf_quarry", 19, 19, 0, true);
  ASSERT_TRUE(quarry);
  ASSERT_EQ(m.entity(quarry).get<Quarry>()->stoneTiles.size(), 1u);
  // Stone tiles are stored as offsets from the quarry's top-left tile: (20 - 19, 20 - 19) is (1,
  // 1). The reserve is copied from the actual value so that this line pins only the offset; the
  // amount is checked next.
  EXPECT_EQ(m.entity(quarry).get<Quarry>()->stoneTiles[0], (StoneTile{1, 1, m.entity(quarry).get<Quarry>()->stoneTiles[0].reserve}));
  EXPECT_GT(m.entity(quarry).get<Quarry>()->stoneTiles[0].reserve, 0);
  EXPECT_NE(m.map.getTile(20, 20), static_cast<int>(Terrain::STONE)) << "resource tiles under a building are cleared";

  const auto unfinished = spawnBuilding(*m.state, "dwarf_farm", 5, 20, 0, false);
  ASSERT_TRUE(unfinished);
  const Health* h = m.entity(unfinished).get<Health>();
  // A foundation starts at a tenth of its maximum, rounded down: a maximum of 125 would give 12.
  EXPECT_EQ(h->current, std::floor(h->max * 0.1));
  EXPECT_FALSE(m.entity(unfinished).get<Building>()->isComplete);
  EXPECT_EQ(m.players[0].maxPopulation, 0) << "a foundation houses nobody";
}

TEST(EntityFactoryTest, RingSearchOrder) {
  std::vector<TilePoint> order;
  // A test that refuses every tile forces the full scan, so the recorded order holds the requested
  // tile and all eight tiles of ring 1. The middle row skips (5, 5), which was already tried.
  ringSearch(5, 5, 1, [&](int x, int y) {
    order.push_back({x, y});
    return false;
  });
  const std::vector<TilePoint> expected = {{5, 5}, {4, 4}, {5, 4}, {6, 4}, {4, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}};
  EXPECT_EQ(order, expected);
  // Halves are rounded down: 10 + 4 / 2 = 12 for the even size, 10 + 3 / 2 = 11 for the odd one.
  EXPECT_EQ(footprintCentreTile(10, 10, 4, 4), (TilePoint{12, 12}));
  EXPECT_EQ(footprintCentreTile(10, 10, 3, 3), (TilePoint{11, 11}));
}

}  // namespace
}  // namespace korvath::sim
