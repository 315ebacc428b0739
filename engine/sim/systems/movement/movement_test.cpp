/*
 * Builds small worlds from text maps, drives them tick by tick and checks tiles, pixels, states
 * and occupancy. A typical case calls `build`, creates units, runs one tick so that they take
 * their tiles in the occupancy map, hands out paths with `go`, then ticks an exact number of
 * times. Most tick counts rest on one figure: at the default speed of 2.5 a unit covers 4 pixels a
 * tick, so a 32-pixel tile takes 8 ticks. Creation order matters too, because later units have
 * larger ids and ids settle who yields. Table tests clear the world between cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/core/components.h"
#include "sim/core/heap_count_test_util.h"
#include "sim/core/match_context.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/nav/approach_planner.h"
#include "sim/nav/nav_grid.h"
#include "sim/nav/nav_test_util.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/occupancy_map.h"
#include "sim/nav/spatial_grid.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/test_world.h"

namespace korvath::sim {
namespace {

using navtest::mapFromRows;

std::vector<std::string> openRows(int w, int h) { return std::vector<std::string>(h, std::string(w, '.')); }

// A small world with every grid movement reads, built over a map drawn as text.
class MovementTest : public ::testing::Test, public TestWorld {
 protected:
  // `shape` edits the tiles before the grids are built from them, so cliffs set there are seen by
  // the navigation grid from the start. The player list is cleared first, or a second build would
  // append the same two players again.
  void build(const std::vector<std::string>& rows, void (*shape)(TileMap&) = nullptr) {
    auto tiles = std::make_unique<TileMap>(mapFromRows(rows));
    if (shape) shape(*tiles);
    buildGrids(std::move(tiles));
    players.clear();
    players.emplace_back(0, "dwarf", 0);
    players.emplace_back(1, "goblin", 1);
    // Table cases build a new map into the same world: the system reads the context afresh.
    if (!system) system = &world.emplaceSystem<MovementSystem>(1, sim);
  }

  // Enters the unit in the spatial grid but not in an occupancy map; a tick of the system does
  // that. Tests that need a tile to count as taken therefore run one tick before giving orders.
  Entity& unit(int x, int y, double speed = 2.5, int owner = 0) {
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Movement>(speed);
    e.add<Owner>(owner, owner == 0 ? "dwarf" : "goblin");
    e.add<Health>(100);
    spatial->insert(static_cast<std::uint32_t>(e.id()), x, y);
    return e;
  }
  // No search runs here: the path is taken as written, even through a wall or another unit, which
  // lets a test force a blocked or impossible way.
  void go(Entity& e, const Path& path) { setMovementPath(*e.get<Movement>(), path); }
  static TilePoint at(const Entity& e) { return {e.get<Position>()->gridX, e.get<Position>()->gridY}; }

  MovementSystem* system = nullptr;
};

TEST(VectorToDirection, EightSectorsWithYDownwards) {
  struct Case {
    double dx, dy;
    Direction want;
  };
  // Sectors meet at 22.5 degrees, so the pair (10, 3) and (10, 5) lies on either side of a border.
  // The last row approaches RIGHT from above, where the sector number has to wrap round.
  for (const Case& c : std::vector<Case>{{1, 0, Direction::RIGHT},
                                         {1, 1, Direction::DOWN_RIGHT},
                                         {0, 1, Direction::DOWN},
                                         {-1, 1, Direction::DOWN_LEFT},
                                         {-1, 0, Direction::LEFT},
                                         {-1, -1, Direction::UP_LEFT},
                                         {0, -1, Direction::UP},
                                         {1, -1, Direction::UP_RIGHT},
                                         {0, 0, Direction::RIGHT},
                                         {10, 3, Direction::RIGHT},       // 16.7 degrees
                                         {10, 5, Direction::DOWN_RIGHT},  // 26.6 degrees
                                         {1, -0.3, Direction::RIGHT}}) {
    EXPECT_EQ(vectorToDirection(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
  }
}

TEST_F(MovementTest, SpeedTwoAndAHalfCrossesATileInEightTicksAndInFourOnARoad) {
  struct Case {
    double road;
    int ticks;
  };
  // 32 pixels at 4 a tick take 8 ticks; doubled to 8 pixels they take 4. Tripled to 12, two ticks
  // cover 24 pixels and a third is needed for the rest.
  for (const Case& c : std::vector<Case>{{1, 8}, {2, 4}, {3, 3}}) {
    build(openRows(8, 5));
    if (c.road > 1) {
      // Both the tile left and the tile entered get the modifier, so the whole crossing runs at
      // road speed.
      nav->setSpeedModifier(2, 2, c.road, 0);
      nav->setSpeedModifier(3, 2, c.road, 0);
    }
    Entity& u = unit(2, 2);
    go(u, {{2, 2}, {3, 2}});
    int n = 0;
    // 96 is the pixel position of tile 3 (3 * 32). The limit of 50 ends the loop if the unit never
    // gets there, and the count then fails the check.
    while (u.get<Position>()->pixelX < 96 && n < 50) {
      ticks(1);
      ++n;
    }
    EXPECT_EQ(n, c.ticks) << "road " << c.road;
    EXPECT_EQ(u.get<Movement>()->state, "idle");
    EXPECT_EQ(at(u), (TilePoint{3, 2}));
    EXPECT_EQ(ground->getOccupant(3, 2), static_cast<std::uint32_t>(u.id()));
    // An occupant of 0 means an empty tile: the unit must have let go of the tile it left, not
    // just taken the new one.
    EXPECT_EQ(ground->getOccupant(2, 2), 0u);
    world.clear();
  }
}

TEST_F(MovementTest, ANavalTransportMovesAtHalfSpeedInShallowWater) {
  struct Case {
    char water;
    double pixelsPerTick;
  };
  for (const Case& c : std::vector<Case>{{'~', 4}, {'s', 2}}) {
    build({"........", std::string(8, c.water), std::string(8, c.water), "........"});
    Entity& ship = unit(2, 1);
    ship.add<Naval>();
    ship.add<Transport>(6);
    ticks(1);  // standing idle, it takes its tile
    go(ship, {{2, 1}, {3, 1}, {4, 1}});
    ticks(1);
    // Tile 2 starts at pixel 64, so one moving tick ends at 68 in '~' and at 66 in 's'.
    EXPECT_DOUBLE_EQ(ship.get<Position>()->pixelX, 64 + c.pixelsPerTick) << c.water;
    // A few pixels into the step the ship still holds its starting tile, and it does so in the
    // naval map rather than the ground one.
    EXPECT_EQ(naval->getOccupant(2, 1), static_cast<std::uint32_t>(ship.id()));
    world.clear();
  }
}

TEST_F(MovementTest, HeadOnInAOneTileCorridorTheLargerIdSwapsAfterFiveTicks) {
  build({"#########", ".........", "#########"});
  Entity& a = unit(2, 1);
  Entity& b = unit(3, 1);
  ticks(1);
  // The two paths run through each other's tile, and walls above and below leave no way round.
  go(a, {{2, 1}, {3, 1}, {4, 1}, {5, 1}});
  go(b, {{3, 1}, {2, 1}, {1, 1}, {0, 1}});
  // One tick short of MOVE_SWAP_TICKS: both have waited and neither has changed tile.
  ticks(4);
  EXPECT_EQ(at(a), (TilePoint{2, 1}));
  EXPECT_EQ(at(b), (TilePoint{3, 1}));
  EXPECT_EQ(a.get<Movement>()->waitTicks, 4);
  ticks(1);
  // b (the larger id) swapped and walks on; a stopped and remembers where it was going.
  EXPECT_EQ(at(a), (TilePoint{3, 1}));
  EXPECT_EQ(at(b), (TilePoint{2, 1}));
  EXPECT_EQ(b.get<Movement>()->state, "moving");
  const Movement& am = *a.get<Movement>();
  EXPECT_EQ(am.state, "idle");
  EXPECT_EQ(am.goalX, 5);
  EXPECT_EQ(am.goalRetries, MOVE_GOAL_RETRIES);
  EXPECT_EQ(ground->getOccupant(3, 1), static_cast<std::uint32_t>(a.id()));
  EXPECT_EQ(ground->getOccupant(2, 1), static_cast<std::uint32_t>(b.id()));
  // Enough for the stopped unit's 30-tick pause before its retry plus two tiles at 8 ticks each,
  // 46 in all.
  ticks(60);
  EXPECT_EQ(at(a), (TilePoint{5, 1}));
  EXPECT_EQ(at(b), (TilePoint{0, 1}));
  // -1 means no remembered goal; reaching the tile clears it.
  EXPECT_EQ(a.get<Movement>()->goalX, -1);
}

TEST_F(MovementTest, ABlockedUnitGivesUpAfter120TicksAndRetriesEightTimesThirtyApart) {
  build(openRows(10, 6));
  Entity& mover = unit(3, 2);
  Entity& guard = unit(4, 2, 2.5, 1);  // an enemy holding the goal tile
  guard.get<Movement>()->state = "hold_position";
  guard.get<Movement>()->holdPosition = true;
  go(mover, {{3, 2}, {4, 2}});
  // One tick before MOVE_GIVE_UP_TICKS the unit must still be trying, which pins the limit to
  // exactly 120.
  ticks(119);
  EXPECT_EQ(mover.get<Movement>()->state, "moving");
  ticks(1);
  const Movement& m = *mover.get<Movement>();
  EXPECT_EQ(m.state, "idle");
  EXPECT_EQ(m.goalX, 4);
  EXPECT_EQ(m.goalRetries, 8);
  // The goal stays occupied: every 30 ticks a retry is spent without a search.
  for (int retry = 1; retry <= 8; ++retry) {
    ticks(29);
    // Checked on both sides of the 30th tick. For retry 1 the count is still 8 after 29 ticks and
    // 7 after the next, so a retry that comes early or late fails.
    EXPECT_EQ(m.goalRetries, 9 - retry) << retry;
    ticks(1);
    EXPECT_EQ(m.goalRetries, 8 - retry) << retry;
    EXPECT_EQ(m.state, "idle");
  }
  // The last retry leaves the count at 0 with the goal still stored; the goal is dropped a tick
  // later.
  ticks(1);
  EXPECT_EQ(m.goalX, -1);
}

TEST_F(MovementTest, ARememberedGoalIsReachedOnceItsTileIsFree) {
  build(openRows(10, 6));
  Entity& mover = unit(3, 2);
  Entity& guard = unit(4, 2, 2.5, 1);
  guard.get<Movement>()->state = "hold_position";
  guard.get<Movement>()->holdPosition = true;
  go(mover, {{3, 2}, {4, 2}});
  ticks(120 + 60);  // gave up, two retries spent
  EXPECT_EQ(mover.get<Movement>()->goalRetries, 6);
  // The tile is vacated by hand so that the goal reads as free in the occupancy map before the
  // guard is gone.
  ground->vacate(4, 2, static_cast<std::uint32_t>(guard.id()));
  world.destroyEntity(guard.id());
  // 30 ticks to the next retry, then 8 to cross the single tile.
  ticks(30 + 8);
  EXPECT_EQ(at(mover), (TilePoint{4, 2}));
  EXPECT_EQ(mover.get<Movement>()->state, "idle");
  EXPECT_EQ(mover.get<Movement>()->goalX, -1);
}

TEST_F(MovementTest, AFlyerArrivingOnAnotherFlyerSpreadsToTheFirstFreeTileWithinEightRings) {
  struct Case {
    bool ringOneFull;
    TilePoint end;
  };
  // Rings are scanned from their upper left corner. Around (5, 5) ring one begins at (4, 4); with
  // that ring full, ring two begins at (3, 3).
  for (const Case& c : std::vector<Case>{{false, {4, 4}}, {true, {3, 3}}}) {
    build(openRows(12, 12));
    auto flyer = [&](int x, int y) -> Entity& {
      Entity& f = unit(x, y);
      f.add<Flying>();
      return f;
    };
    flyer(5, 5);
    // Fills the eight neighbours of (5, 5). One of them is (5, 6), on the newcomer's way, which it
    // flies over without being stopped.
    if (c.ringOneFull)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy) flyer(5 + dx, 5 + dy);
    Entity& f = flyer(5, 8);
    go(f, {{5, 8}, {5, 7}, {5, 6}, {5, 5}});
    ticks(80);
    EXPECT_EQ(at(f), c.end) << c.ringOneFull;
    EXPECT_EQ(f.get<Movement>()->state, "idle");
    EXPECT_EQ(flying->getOccupant(c.end.x, c.end.y), static_cast<std::uint32_t>(f.id()));
    // A tile reserved for landing must be released once the flyer has settled on it.
    EXPECT_EQ(f.get<Movement>()->flyReserveX, -1);
    world.clear();
  }
}

TEST_F(MovementTest, KnockbackPushesTileByTileAsFarAsItCanOverSixTicksATile) {
  struct Case {
    const char* row;
    int maxTiles;
    bool moved;
    int endX;
  };
  // The unit starts at x = 5. In the second row the wall at x = 7 cuts a push of three tiles down
  // to one; in the third the wall is next to the unit and nothing moves.
  for (const Case& c : std::vector<Case>{{"..........", 2, true, 7},
                                         {".......#..", 3, true, 6},
                                         {"......#...", 2, false, 5},
                                         {"..........", 0, false, 5}}) {
    build({"..........", c.row, ".........."});
    Entity& u = unit(5, 1);
    ticks(1);
    world.context().eventBus().emit("knockback-applied",
                                    {{"entityId", u.id()}, {"dirX", 1}, {"dirY", 0}, {"maxTiles", c.maxTiles}});
    // No tick has run since the event, so the request is handled during `emit` itself.
    EXPECT_EQ(u.has<Knockback>(), c.moved) << c.row;
    if (!c.moved) {
      world.clear();
      continue;
    }
    const int tiles = c.endX - 5;
    // Two tiles take 12 ticks: after 11 the knockback is still under way, and the twelfth ends it.
    ticks(MOVE_KNOCKBACK_TICKS_PER_TILE * tiles - 1);
    EXPECT_TRUE(u.has<Knockback>());
    EXPECT_GT(u.get<Position>()->pixelX, 5 * 32);
    ticks(1);
    EXPECT_FALSE(u.has<Knockback>());
    EXPECT_EQ(at(u), (TilePoint{c.endX, 1}));
    EXPECT_EQ(ground->getOccupant(c.endX, 1), static_cast<std::uint32_t>(u.id()));
    EXPECT_EQ(ground->getOccupant(5, 1), 0u);
    EXPECT_EQ(u.get<Movement>()->state, "idle");
    world.clear();
  }
}

TEST_F(MovementTest, AKnockbackRequestWithBadFieldsDoesNothing) {
  build(openRows(10, 3));
  Entity& u = unit(5, 1);
  auto& bus = world.context().eventBus();
  // In order: a direction outside -1 to 1, a fractional one, an id given as text, an id no entity
  // has, a target too large for a tile number, and a payload that is not an object.
  for (const EventPayload& p :
       std::vector<EventPayload>{{{"entityId", u.id()}, {"dirX", 2}, {"dirY", 0}, {"maxTiles", 2}},
                                 {{"entityId", u.id()}, {"dirX", 0.5}, {"dirY", 0}, {"maxTiles", 2}},
                                 {{"entityId", "1"}, {"dirX", 1}, {"dirY", 0}, {"maxTiles", 2}},
                                 {{"entityId", 99}, {"dirX", 1}, {"dirY", 0}, {"maxTiles", 2}},
                                 {{"entityId", u.id()}, {"targetX", 1e300}, {"targetY", 1}},
                                 EventPayload::array()}) {
    bus.emit("knockback-applied", p);
    EXPECT_FALSE(u.has<Knockback>()) << p.dump();
  }
}

TEST_F(MovementTest, AHopperJumpsAWallInSixTicksATile) {
  build({".......", "...#...", "......."});
  Entity& h = unit(2, 1);
  h.add<Hopper>(2);
  std::vector<std::string> events;
  auto& bus = world.context().eventBus();
  bus.on("hop-start", [&](const EventPayload&) { events.push_back("hop-start"); });
  bus.on("hop-land", [&](const EventPayload&) { events.push_back("hop-land"); });
  bus.on("play-sound", [&](const EventPayload& p) { events.push_back(p["soundId"].get<std::string>()); });
  // The path goes straight from x = 2 to x = 4, so its one step spans two tiles with the wall
  // between them.
  go(h, {{2, 1}, {4, 1}});
  ticks(1);
  EXPECT_EQ(events, (std::vector<std::string>{"hop-start", "hop_jet"}));
  // The start tile is given up at take-off, not on landing, so others may enter it during the hop.
  EXPECT_EQ(ground->getOccupant(2, 1), 0u);
  ticks(11);
  EXPECT_TRUE(h.get<Hopper>()->isHopping);
  // The first tick starts the hop without moving it. Eleven more cover 11/12 of the 64 pixels, and
  // the twelfth, below, lands it.
  EXPECT_NEAR(h.get<Position>()->pixelX, 64 + 64 * 11.0 / 12, 1e-9);
  ticks(1);
  EXPECT_FALSE(h.get<Hopper>()->isHopping);
  EXPECT_EQ(at(h), (TilePoint{4, 1}));
  EXPECT_EQ(events.back(), "hop-land");
  EXPECT_EQ(h.get<Movement>()->state, "idle");
  EXPECT_EQ(ground->getOccupant(4, 1), static_cast<std::uint32_t>(h.id()));
}

TEST_F(MovementTest, AUnitLeftOnGroundItCannotStandOnMovesToTheNearestFreeTile) {
  struct Case {
    bool firstTaken;
    TilePoint end;
  };
  // The ring around (5, 5) is scanned along its top row first, so a taken (4, 4) passes the choice
  // on to (5, 4).
  for (const Case& c : std::vector<Case>{{false, {4, 4}}, {true, {5, 4}}}) {
    build(openRows(10, 10));
    Entity& u = unit(5, 5);
    if (c.firstTaken) unit(4, 4);
    ticks(1);
    map->setTile(5, 5, Terrain::ROCK);
    // The navigation grid has to be told of a tile change; setting the terrain alone would leave
    // it with the old passability.
    nav->onTerrainChanged(5, 5);
    ticks(1);
    EXPECT_EQ(at(u), c.end) << c.firstTaken;
    EXPECT_EQ(ground->getOccupant(c.end.x, c.end.y), static_cast<std::uint32_t>(u.id()));
    EXPECT_EQ(ground->getOccupant(5, 5), 0u);
    world.clear();
  }
}

TEST_F(MovementTest, AStrandedShipLooksForWaterFartherOut) {
  std::vector<std::string> rows = openRows(20, 3);
  rows[1][15] = '~';
  rows[1][16] = '~';
  build(rows);
  Entity& ship = unit(3, 1);
  ship.add<Naval>();
  ticks(1);
  // The water is 12 tiles away, beyond the 5 rings searched on land (MOVE_RESCUE_RINGS) but within
  // the 15 of MOVE_WATER_RESCUE_RINGS.
  EXPECT_EQ(at(ship), (TilePoint{15, 1}));
  EXPECT_EQ(naval->getOccupant(15, 1), static_cast<std::uint32_t>(ship.id()));
}

TEST_F(MovementTest, TrampleHurtsAnOverlappedEnemyOncePerContact) {
  build(openRows(10, 3));
  Entity& t = unit(2, 1);
  t.add<Trample>(25.0, 1);
  t.add<UnitType>("dwarf_ironguard");
  // Speed 0 and no path keep both bystanders on the trampler's way. They share a tile and differ
  // in owner, so one pass tests friend and enemy alike.
  Entity& victim = unit(3, 1, 0, 1);
  victim.add<UnitType>("goblin_brawler");
  Entity& friendOfT = unit(3, 1, 0, 0);
  friendOfT.add<UnitType>("dwarf_ironguard");
  int impacts = 0;
  world.context().eventBus().on("aoe-impact", [&](const EventPayload&) { ++impacts; });
  go(t, {{2, 1}, {3, 1}, {4, 1}, {5, 1}});
  ticks(30);
  Health fresh(100);
  // The expected loss is worked out on an untouched health record, and equals a single hit
  // although the units overlap for many ticks.
  EXPECT_EQ(victim.get<Health>()->current, 100 - resolveDamage(25, "blunt", fresh));
  EXPECT_LT(victim.get<Health>()->current, 100);
  EXPECT_EQ(victim.get<Health>()->lastAttackerEntityId, t.id());
  EXPECT_EQ(friendOfT.get<Health>()->current, 100);
  EXPECT_EQ(impacts, 1);
}

TEST_F(MovementTest, APatrolWalksBetweenItsEndpoints) {
  build(openRows(10, 3));
  Entity& u = unit(1, 1);
  Movement& m = *u.get<Movement>();
  m.patrolA = GridPoint{1, 1};
  m.patrolB = GridPoint{5, 1};
  // Four tiles at 8 ticks each. No path is given: the two endpoints alone set the unit walking,
  // and reaching B turns it round.
  ticks(32);
  EXPECT_EQ(at(u), (TilePoint{5, 1}));
  EXPECT_EQ(m.patrolTowardA, true);
  ticks(32);
  EXPECT_EQ(at(u), (TilePoint{1, 1}));
}

TEST_F(MovementTest, QueuedWaypointsAreWalkedInTurn) {
  build(openRows(10, 6));
  Entity& u = unit(1, 1);
  u.add<Combat>(5, 1, 1);
  Movement& m = *u.get<Movement>();
  m.waypoints = {Waypoint{3, 1, "move"}, Waypoint{3, 4, "attack"}};
  go(u, {{1, 1}, {2, 1}});
  // Eight ticks finish the given path; by the ninth the first waypoint has been taken up, so the
  // unit is moving again without having been ordered to.
  ticks(9);
  EXPECT_EQ(at(u), (TilePoint{2, 1}));
  EXPECT_EQ(m.state, "moving");
  EXPECT_TRUE(m.forceMove);
  ticks(8);
  EXPECT_EQ(at(u), (TilePoint{3, 1}));
  // The second waypoint is an attack, so its tile is also stored as the attack-move target until
  // the unit arrives.
  EXPECT_EQ(m.attackMoveTarget, (GridPoint{3, 4}));
  ticks(30);
  EXPECT_EQ(at(u), (TilePoint{3, 4}));
  EXPECT_EQ(m.state, "idle");
  EXPECT_TRUE(m.waypoints.empty());
  EXPECT_FALSE(m.attackMoveTarget);
}

TEST_F(MovementTest, AFollowerWalksUpToItsTargetAndStops) {
  build(openRows(16, 3));
  Entity& leader = unit(12, 1);
  Entity& f = unit(1, 1);
  f.get<Movement>()->followTargetId = leader.id();
  // The follower needs about nine tiles, 72 ticks, to come within MOVE_FOLLOW_STOP_DISTANCE (2.5)
  // of a leader 11 tiles away. On a straight row that leaves a gap of at most 2.
  ticks(100);
  const int gap = leader.get<Position>()->gridX - f.get<Position>()->gridX;
  EXPECT_GE(gap, 1);
  EXPECT_LE(gap, 2);
  EXPECT_EQ(f.get<Movement>()->state, "idle");
  world.destroyEntity(leader.id());
  ticks(2);
  // A target that no longer exists must be forgotten, or the unit would go on following a dead id.
  EXPECT_FALSE(f.get<Movement>()->followTargetId);
}

TEST_F(MovementTest, APossessedUnitSteersByDirectionAndSlidesAlongWalls) {
  build({"#######", "#.....#", "#######"});
  Entity& u = unit(2, 1);
  auto& dc = u.add<DirectControl>();
  dc.dirX = 0.7071067811865476;
  dc.dirY = 0.7071067811865476;
  ticks(20);
  // The diagonal is refused by the wall below; the x part alone carries it along.
  EXPECT_EQ(u.get<Movement>()->state, "direct");
  EXPECT_TRUE(u.get<Movement>()->holdPosition);
  EXPECT_GT(u.get<Position>()->gridX, 2);
  EXPECT_EQ(u.get<Position>()->gridY, 1);
  // The facing follows the direction asked for, not the sideways slide that results.
  EXPECT_EQ(u.get<Movement>()->direction, Direction::DOWN_RIGHT);
  dc.dirX = dc.dirY = 0;
  ticks(1);
  EXPECT_EQ(u.get<Movement>()->state, "idle");
}

TEST_F(MovementTest, OnACliffMapTheRescueTriesTheSameLevelFirst) {
  build(openRows(10, 10), [](TileMap& m) {
    for (int y = 0; y <= 4; ++y)
      for (int x = 0; x <= 4; ++x) m.setCliffLevel(x, y, 1);
  });
  // Without cliffs on the grid, (4, 4) would be the right answer below, so the setup is checked
  // first.
  ASSERT_TRUE(nav->hasCliffs());
  Entity& u = unit(5, 5);
  ticks(1);
  map->setTile(5, 5, Terrain::ROCK);
  nav->onTerrainChanged(5, 5);
  ticks(1);
  EXPECT_EQ(at(u), (TilePoint{5, 4}));  // (4, 4) comes first in the ring but lies a level up
}

TEST_F(MovementTest, AShovedUnitStepsAsideAndReturnsToItsPost) {
  // b stands in the only gap of a wall; the side of its way that the walker will not take is chosen.
  build({"....#.....", "....#.....", "..........", "....#.....", "....#....."});
  Entity& a = unit(2, 2);
  Entity& b = unit(4, 2);
  b.get<Movement>()->postX = 4;
  b.get<Movement>()->postY = 2;
  ticks(1);
  go(a, {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}});
  // Eight ticks bring the walker to (3, 2), and MOVE_SHOVE_TICKS more make it push.
  ticks(8 + 3);
  // Blocked for three ticks in front of b: b is sent to the side, off a's path.
  EXPECT_EQ(b.get<Movement>()->state, "moving");
  ASSERT_FALSE(b.get<Movement>()->path.empty());
  EXPECT_EQ(b.get<Movement>()->path.back(), (GridPoint{3, 3}));
  // The post becomes the remembered goal, with fewer retries than a unit that gave up on its own
  // order; that goal later brings the unit back.
  EXPECT_EQ(b.get<Movement>()->goalX, 4);
  EXPECT_EQ(b.get<Movement>()->goalRetries, MOVE_SHOVE_GOAL_RETRIES);
  ticks(40);
  EXPECT_EQ(at(a), (TilePoint{6, 2}));
  ticks(40);
  EXPECT_EQ(at(b), (TilePoint{4, 2}));
  EXPECT_EQ(b.get<Movement>()->goalX, -1);
}

TEST_F(MovementTest, AUnitMeetingItsRestingGroupArrivesWhereItStands) {
  build(openRows(10, 6));
  Entity& a = unit(2, 2);
  std::vector<Entity*> group;
  for (int x : {5, 6}) {
    Entity& g = unit(x, 2);
    g.get<Movement>()->postX = x;
    g.get<Movement>()->postY = 2;
    group.push_back(&g);
  }
  ticks(1);
  go(a, {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}});
  ticks(60);
  const Movement& m = *a.get<Movement>();
  EXPECT_EQ(m.state, "idle");
  // The post is the tile the unit was sent to, although a friend stands there and the unit itself
  // rests nearby.
  EXPECT_EQ(m.postX, 6);
  EXPECT_EQ(m.postY, 2);
  EXPECT_LE(chebyshev(at(a).x, at(a).y, 6, 2), 2);
  // Nobody of the group was pushed aside.
  EXPECT_EQ(at(*group[0]), (TilePoint{5, 2}));
  EXPECT_EQ(at(*group[1]), (TilePoint{6, 2}));
  EXPECT_EQ(group[0]->get<Movement>()->state, "idle");
}

// A free tile walled in by resting units, reached by a one-tile lane from below: the mover
// cannot get past the unit in front of it (no room to shove it, no lane to swap in, and the only
// side-step leads straight back). In front of its own side's resting crowd it takes its place
// where it stands; in front of another side's units it gives up and keeps its goal.
TEST_F(MovementTest, AUnitWalledOutOfItsTileSettlesInFrontOfItsOwnRestingCrowd) {
  struct Case {
    int crowdOwner;
    int goalX;  // after giving up
  };
  // Facing its own side, the unit settles and keeps no goal (-1). Facing the other side, it keeps
  // x = 2, the column of the walled-in tile.
  for (const Case c : {Case{0, -1}, Case{1, 2}}) {
    build({"#####", "#...#", "#...#", "#...#", "##.##", "##.##", "#####"});
    for (int y = 1; y <= 3; ++y)
      for (int x = 1; x <= 3; ++x) {
        // Leaves (2, 2) free: the destination can be stood on, but the ring of eight units closes
        // every way to it.
        if (x == 2 && y == 2) continue;
        Movement& g = *unit(x, y, 2.5, c.crowdOwner).get<Movement>();
        g.postX = x;
        g.postY = y;
      }
    Entity& mover = unit(2, 4);
    ticks(1);
    go(mover, {{2, 4}, {2, 3}, {2, 2}});
    ticks(119);
    EXPECT_EQ(mover.get<Movement>()->state, "moving") << c.crowdOwner;
    ticks(1);
    const Movement& m = *mover.get<Movement>();
    EXPECT_EQ(m.state, "idle") << c.crowdOwner;
    EXPECT_EQ(at(mover), (TilePoint{2, 4})) << c.crowdOwner;
    EXPECT_EQ(m.goalX, c.goalX) << c.crowdOwner;
    if (c.crowdOwner == 0) {
      EXPECT_EQ(m.postX, 2);
      EXPECT_EQ(m.postY, 4);
      // Far longer than eight retries at 30 ticks (240), so a goal kept by mistake would have
      // shown itself.
      ticks(600);
      EXPECT_EQ(m.state, "idle");
      EXPECT_EQ(at(mover), (TilePoint{2, 4}));
    }
    world.clear();
  }
}

TEST_F(MovementTest, AGathererPassesThroughBusyGatherersOfItsOwner) {
  build(openRows(10, 3));
  Entity& a = unit(2, 1);
  a.add<Gatherer>(10, 1).state = "moving_to_resource";
  Entity& b = unit(4, 1);
  b.add<Gatherer>(10, 1).state = "gathering";
  ticks(1);
  go(a, {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
  // Four tiles at 8 ticks each, with nothing to spare: any wait behind the busy gatherer would
  // leave the unit short.
  ticks(32);
  EXPECT_EQ(at(a), (TilePoint{6, 1}));
  EXPECT_EQ(at(b), (TilePoint{4, 1}));
  // Passing through must not take the tile away from the unit that is working there.
  EXPECT_EQ(ground->getOccupant(4, 1), static_cast<std::uint32_t>(b.id()));
}

TEST_F(MovementTest, ALookAheadFindsAWayAroundAUnitThatWillNotMove) {
  build(openRows(10, 6));
  Entity& a = unit(2, 2);
  Entity& guard = unit(4, 2, 2.5, 1);
  guard.get<Movement>()->holdPosition = true;
  ticks(1);
  go(a, {{2, 2}, {3, 2}, {4, 2}, {5, 2}});
  int maxWait = 0;
  // Sampled after each tick because the wait count can drop back to 0; a look at the end alone
  // could miss a wait.
  for (int i = 0; i < 40; ++i) {
    ticks(1);
    maxWait = std::max(maxWait, a.get<Movement>()->waitTicks);
  }
  EXPECT_EQ(at(a), (TilePoint{5, 2}));
  EXPECT_EQ(maxWait, 0);
  EXPECT_EQ(at(guard), (TilePoint{4, 2}));
}

TEST_F(MovementTest, AUnitWhoseWayIsWalledOffStops) {
  build(openRows(10, 4));
  Entity& a = unit(2, 1);
  ticks(1);
  go(a, {{2, 1}, {3, 1}, {4, 1}, {5, 1}});
  // The rock fills the whole column after the path was given, so the stored path is out of date
  // and no detour exists. The unit still walks the one tile left to it.
  for (int y = 0; y < 4; ++y) {
    map->setTile(4, y, Terrain::ROCK);
    nav->onTerrainChanged(4, y);
  }
  ticks(20);
  EXPECT_EQ(a.get<Movement>()->state, "idle");
  EXPECT_TRUE(a.get<Movement>()->path.empty());
  EXPECT_EQ(at(a), (TilePoint{3, 1}));
}

TEST_F(MovementTest, AHundredUnitsPassAOneTileGapWithoutDeadlock) {
  std::vector<std::string> rows = openRows(44, 30);
  for (int y = 0; y < 30; ++y)
    if (y != 15) rows[y][22] = '#';
  build(rows);
  std::vector<Entity*> units;
  // A block of ten by ten, x 6 to 15 and y 10 to 19, whose goals form the same block 22 tiles to
  // the right. The single gap is at (22, 15).
  for (int i = 0; i < 100; ++i) units.push_back(&unit(6 + i % 10, 10 + i / 10));
  ticks(1);
  for (int i = 0; i < 100; ++i) {
    Entity& u = *units[i];
    PathQuery q;
    q.occupancy = ground.get();
    q.selfId = static_cast<std::uint32_t>(u.id());
    auto p = navWorld->astar.findPath(*nav, at(u).x, at(u).y, 28 + i % 10, 10 + i / 10, q);
    ASSERT_TRUE(p);
    go(u, *p);
  }
  int through = 0, tick = 0;
  for (; tick < 4000 && through < 100; ++tick) {
    ticks(1);
    // Counted afresh each tick, since a unit just past the gap could be pushed back through it.
    through = 0;
    for (Entity* u : units) through += at(*u).x > 22 ? 1 : 0;
  }
  EXPECT_EQ(through, 100) << "by tick " << tick;
  EXPECT_LT(tick, 1500);
  // Those that cannot get into the packed crowd on the far side give up for good in the end:
  // nobody keeps trying forever.
  ticks(3000);
  // The long run after the crossing gives waiting and retries time to run out, so a unit still
  // moving here would be one that never gives up.
  for (Entity* u : units) EXPECT_EQ(u->get<Movement>()->state, "idle") << u->id();
}

TEST_F(MovementTest, AFailedSearchIsRememberedUntilTheGridChanges) {
  // A 2 x 2 cannon cannot pass the one-tile gap its path leads through.
  std::vector<std::string> rows = openRows(10, 6);
  for (int y = 0; y < 6; ++y)
    if (y != 2) rows[y][5] = '#';
  build(rows);
  Entity& c = unit(2, 2);
  c.add<UnitType>("dwarf_steam_cannon");
  ticks(1);
  const Path through = {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}};
  go(c, through);
  ticks(30);
  const Movement& m = *c.get<Movement>();
  EXPECT_EQ(m.state, "idle");
  ASSERT_TRUE(m.repathFail);
  // The failure is stored with its goal and the grid's passability version; both have to match for
  // a search to be skipped.
  EXPECT_EQ(m.repathFail->gx, 6);
  EXPECT_EQ(m.repathFail->nav, nav->passabilityVersion());
  // The same search from the same tile is not run again.
  const auto searches = navWorld->astar.counters.searches;
  go(c, through);
  ticks(30);
  // The counter stands still although the same order was given again: the stored failure answered
  // in place of a search.
  EXPECT_EQ(navWorld->astar.counters.searches, searches);
  EXPECT_EQ(m.state, "idle");
  // Once the wall opens, the memo no longer matches the grid and the way is taken.
  map->setTile(5, 3, Terrain::GRASS);
  nav->onTerrainChanged(5, 3);
  EXPECT_NE(m.repathFail->nav, nav->passabilityVersion());
  go(c, through);
  ticks(60);
  EXPECT_EQ(at(c), (TilePoint{6, 2}));
}

TEST_F(MovementTest, AGroupOrderedThroughTheOrderHelpersArrivesOnDistinctTiles) {
  std::vector<std::string> rows = openRows(40, 20);
  for (int y = 0; y < 20; ++y)
    if (y < 8 || y > 10) rows[y][20] = '#';
  build(rows);
  std::vector<Entity*> group;
  for (int i = 0; i < 12; ++i) group.push_back(&unit(5 + i % 4, 8 + i / 4));
  ticks(1);
  const std::vector<TilePoint> tiles = spreadDestinations(*nav, 32, 9, 12, false);
  GroupFlowFields fields;
  // Every member is added before a field is asked for, so the field is requested for the complete
  // group.
  for (int i = 0; i < 12; ++i) fields.addMember(*group[i], tiles[i]);
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(moveEntityTo(sim, *group[i], tiles[i].x, tiles[i].y, fields.fieldFor(sim, *group[i])));
  ticks(600);
  // Re-paths through the group's field keep every unit heading for its own tile.
  for (int i = 0; i < 12; ++i) {
    const Entity& u = *group[i];
    EXPECT_EQ(u.get<Movement>()->state, "idle");
    EXPECT_EQ(at(u), tiles[i]) << u.id();
    // A tile has one occupant in the map, so this check also shows that no two units ended on the
    // same tile.
    EXPECT_EQ(ground->getOccupant(tiles[i].x, tiles[i].y), static_cast<std::uint32_t>(u.id()));
  }
}

TEST_F(MovementTest, UnitsWaitingInACircleForEachOtherToLeaveGetFree) {
  // Each wants the tile of the next, and each sees the one ahead as about to leave.
  build(openRows(8, 8));
  Entity& a = unit(2, 2);
  Entity& b = unit(3, 2);
  Entity& c = unit(3, 3);
  Entity& d = unit(2, 3);
  ticks(1);
  // The four first steps form a ring: a wants b's tile, b wants c's, c wants d's and d wants a's.
  // The final tiles lie outside it, so they can be reached only if somebody breaks the ring.
  go(a, {{2, 2}, {3, 2}, {4, 2}});
  go(b, {{3, 2}, {3, 3}, {3, 4}});
  go(c, {{3, 3}, {2, 3}, {1, 3}});
  go(d, {{2, 3}, {2, 2}, {2, 1}});
  ticks(200);
  EXPECT_EQ(at(a), (TilePoint{4, 2}));
  EXPECT_EQ(at(b), (TilePoint{3, 4}));
  EXPECT_EQ(at(c), (TilePoint{1, 3}));
  EXPECT_EQ(at(d), (TilePoint{2, 1}));
}

TEST_F(MovementTest, HeadOnStrangersOnOpenGroundTheLargerIdStepsAsideAfterFiveTicks) {
  build(openRows(10, 5));
  Entity& a = unit(3, 2, 2.5, 0);
  Entity& b = unit(4, 2, 2.5, 1);
  ticks(1);
  go(a, {{3, 2}, {4, 2}, {5, 2}, {6, 2}});
  go(b, {{4, 2}, {3, 2}, {2, 2}, {1, 2}});
  ticks(4);
  EXPECT_EQ(b.get<Movement>()->waitTicks, 4);
  ticks(1);
  // b cannot swap with another player's unit: it steps to the side and re-paths from there.
  const Movement& bm = *b.get<Movement>();
  ASSERT_FALSE(bm.path.empty());
  // The new path begins on the side tile (4, 1) and still ends at the original destination.
  EXPECT_EQ(bm.path.front(), (GridPoint{4, 1}));
  EXPECT_EQ(bm.path.back(), (GridPoint{1, 2}));
  EXPECT_EQ(a.get<Movement>()->state, "moving");
  ticks(60);
  EXPECT_EQ(at(a), (TilePoint{6, 2}));
  EXPECT_EQ(at(b), (TilePoint{1, 2}));
}

TEST_F(MovementTest, AHopStoppedInTheAirStillLands) {
  build({".......", "...#...", "......."});
  Entity& h = unit(2, 1);
  h.add<Hopper>(2);
  go(h, {{2, 1}, {4, 1}});
  ticks(3);
  ASSERT_TRUE(h.get<Hopper>()->isHopping);
  Movement& m = *h.get<Movement>();
  // State and path are wiped in mid-air, so the landing tile has to come from the hop itself and
  // not from the path.
  m.state = "idle";  // a stop order
  m.path.clear();
  // The 3 ticks already run and these 10 make 13: one to start the hop and twelve for its two
  // tiles.
  ticks(10);
  EXPECT_FALSE(h.get<Hopper>()->isHopping);
  EXPECT_EQ(at(h), (TilePoint{4, 1}));
  EXPECT_EQ(h.get<Position>()->pixelX, 4 * 32);
  EXPECT_EQ(ground->getOccupant(4, 1), static_cast<std::uint32_t>(h.id()));
  EXPECT_EQ(m.state, "idle");
}

TEST_F(MovementTest, AWarmTickOfWalkingAndWaitingUnitsAllocatesNothing) {
  build(openRows(64, 24));
  std::vector<Entity*> walkers;
  for (int i = 0; i < 20; ++i) {
    Entity& u = unit(2, 2 + i % 20);
    u.add<UnitType>("dwarf_ironguard");
    walkers.push_back(&u);
  }
  Entity& waiter = unit(40, 1);
  Entity& wall = unit(41, 1, 2.5, 1);
  wall.get<Movement>()->holdPosition = true;
  ticks(1);
  for (Entity* u : walkers) {
    const int y = u->get<Position>()->gridY;
    Path p;
    for (int x = 2; x <= 60; ++x) p.push_back({x, y});
    go(*u, p);
  }
  go(waiter, {{40, 1}, {41, 1}});
  // Lets the scratch buffers grow to their working size, so that their first allocations fall
  // before the count is read.
  ticks(3);
  const long long before = testing::heapAllocations();
  // The window covers the eighth tick of the walk, on which the walkers finish a tile, so changing
  // tiles is measured along with plain pixel motion.
  ticks(8);  // between the periodic re-paths of the waiting unit
  EXPECT_EQ(testing::heapAllocations(), before);
  EXPECT_EQ(walkers[0]->get<Movement>()->state, "moving");
  // Confirms that a unit really was blocked during the measured ticks; otherwise the waiting
  // branch would have gone untested.
  EXPECT_GT(waiter.get<Movement>()->waitTicks, 5);
}

}  // namespace
}  // namespace korvath::sim
