/*
 * Checks the rules for training units, hiring mercenaries, researching, upgrading buildings and
 * installing watchers, from the request through payment and the queue to the finished result or
 * the refund. The tests build a small world with three systems that work on the same
 * ProductionQueue components and the same player resources. The usual path is to place buildings,
 * send a request, cut the queued item's remaining time to almost nothing, run one tick and then
 * read components, resources and events. Some tests queue items by hand instead, which skips
 * payment. Tests that patch the rule definitions have to clear them again, because the patches are
 * not part of the world.
 */
#include "sim/systems/production/production_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "rules/def_overrides.h"
#include "rules/hero_defs.h"
#include "rules/unit_defs.h"
#include "shared/constants.h"
#include "sim/systems/construction/building_placement.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/production/building_upgrade_system.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/production/research_system.h"

namespace korvath::sim {
namespace {

// Starting stock of the players. Because it is a known constant, comparing a seat with it shows
// that nothing was charged or that a refund was exact.
constexpr ResourceCost PLENTY{5000, 5000, 5000, 5000};

// The base world is constructed before the members, so the references can be taken from systems
// placed in it. They stay bound to that world, and each test makes its own so that no queue or
// resource carries over.
struct ProductionWorld : cmdtest::CommandWorld {
  explicit ProductionWorld(const std::vector<std::string>& rows = cmdtest::openRows(32, 32))
      : cmdtest::CommandWorld(rows),
        production(world.emplaceSystem<ProductionSystem>(4, sim)),
        research(world.emplaceSystem<ResearchSystem>(4.5, sim)),
        upgrades(world.emplaceSystem<BuildingUpgradeSystem>(4.6, sim)) {
    // All seats get the same stock and a limit of 50, so a test can also compare the seat of a
    // player who should not be affected.
    for (Player& p : players) {
      p.resources = PLENTY;
      p.maxPopulation = 50;
    }
  }
  // Adds the queue by hand, since requests need one: validateTrain answers "invalid" for a
  // building without it.
  Entity& producer(std::string_view type, int owner, int x, int y) {
    Entity& b = building(type, owner, x, y);
    b.add<ProductionQueue>();
    return b;
  }
  // A living unit of any type id (heroes included), as far as the queue rules look at it.
  Entity& standing(std::string_view type, int owner, int x, int y) {
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Health>(100);
    // The race is read from the owner's player record without a null check, so `owner` must be the
    // id of a player in this world.
    e.add<Owner>(owner, getPlayerById(players, owner)->race);
    e.add<UnitType>(std::string(type));
    return e;
  }
  Player& seat(int id) { return *getPlayerById(players, id); }

  ProductionSystem& production;
  ResearchSystem& research;
  BuildingUpgradeSystem& upgrades;
};

// An item put straight into a queue, with no price taken and no actualCost set. It suits tests
// that need a queue to hold something, not tests of a refund.
QueuedProduction unitItem(const char* unitType) {
  QueuedProduction item;
  item.unitType = unitType;
  item.timeRemaining = item.totalTime = 40;
  return item;
}

// `paid` is stored as the item's actualCost, the amount a cancellation gives back. Nothing was
// really taken from the player, so a refund lifts the resources above the starting stock.
QueuedProduction researchItem(const char* upgradeId, ResourceCost paid) {
  QueuedProduction item;
  item.itemType = std::string(ITEM_RESEARCH);
  item.upgradeId = upgradeId;
  item.timeRemaining = item.totalTime = 90;
  item.actualCost = paid;
  return item;
}

// One request and the answer expected for it. `setup` changes the fresh world after the producing
// building is placed and before the request is checked.
struct ReasonCase {
  const char* what;
  const char* buildingType;
  const char* unit;
  int player;
  std::function<void(ProductionWorld&, Entity&)> setup;
  const char* reason;  // "" when the request is valid
  // Defaulted so that rows without campaign rules can leave it out.
  TrainRules rules = {};
};

TEST(ValidateTrain, ReasonsInTheOrderChecked) {
  CampaignTrainRules mission;
  // An active mission with an empty list of allowed units refuses the miner. The capped copy below
  // allows one unit type and limits it to one, so the same request passes with none standing and
  // fails with one.
  mission.active = true;
  CampaignTrainRules cappedMission = mission;
  cappedMission.allowedUnits.insert("dwarf_deep_prospector");
  cappedMission.unitCaps.set("dwarf_deep_prospector", 1);
  const auto none = [](ProductionWorld&, Entity&) {};
  const std::vector<ReasonCase> cases = {
      {"a valid request", "dwarf_town_hall", "dwarf_miner", 0, none, ""},
      {"another player's building", "dwarf_town_hall", "dwarf_miner", 1, none, "invalid"},
      {"an unknown unit", "dwarf_town_hall", "dwarf_nobody", 0, none, "invalid"},
      {"a building without a queue", "dwarf_town_hall", "dwarf_miner", 0,
       [](ProductionWorld&, Entity& b) { b.remove<ProductionQueue>(); }, "invalid"},
      {"a unit the mission does not allow", "dwarf_town_hall", "dwarf_miner", 0, none, "not-allowed", {{}, mission}},
      {"a unit the building does not train", "dwarf_town_hall", "dwarf_ironguard", 0, none, "not-produced"},
      {"a unit whose buildings are missing", "dwarf_barracks", "dwarf_royal_guard", 0, none, "requirements-not-met"},
      {"a hero already alive", "dwarf_hall_of_ancestors", "hero_borin", 0,
       [](ProductionWorld& w, Entity&) { w.standing("hero_borin", 0, 20, 20); }, "hero-duplicate"},
      {"a second hero below the second hall tier", "dwarf_hall_of_ancestors", "hero_sigrid", 0,
       [](ProductionWorld& w, Entity&) { w.standing("hero_borin", 0, 20, 20); }, "hero-cap"},
      {"a full queue that is also unaffordable", "dwarf_town_hall", "dwarf_miner", 0,
       [](ProductionWorld& w, Entity& b) {
         // Twelve items fill the queue while the resources are zero, so two refusals apply at
         // once. The answer "queue-full" shows that the queue is checked before the price; the
         // limit of 100 keeps population out of the case.
         b.get<ProductionQueue>()->queue.assign(12, unitItem("dwarf_miner"));
         w.seat(0).resources = {};
         w.seat(0).maxPopulation = 100;
       },
       "queue-full"},
      {"a campaign unit at its cap", "dwarf_town_hall", "dwarf_deep_prospector", 0,
       [](ProductionWorld& w, Entity&) { w.standing("dwarf_deep_prospector", 0, 20, 20); }, "campaign-cap",
       {{}, cappedMission}},
      {"the same below its cap", "dwarf_town_hall", "dwarf_deep_prospector", 0, none, "", {{}, cappedMission}},
      {"an arcane price over the pool", "high_elf_eyrie", "high_elf_dragon", 0,
       [](ProductionWorld& w, Entity&) { w.building("high_elf_eternal_citadel", 0, 20, 20); }, "arcane"},
      {"an unaffordable unit", "dwarf_town_hall", "dwarf_miner", 0,
       [](ProductionWorld& w, Entity&) { w.seat(0).resources.gold = 49; }, "cannot-afford"},
      {"no room with what is queued", "dwarf_town_hall", "dwarf_miner", 0,
       [](ProductionWorld& w, Entity& b) {
         // Queued units count towards the limit. A miner takes 1, so 8 living and 2 queued make 10
         // of 10 and one more would be 11. Counting only the living would give 9 and let it
         // through.
         w.seat(0).population = 8;
         w.seat(0).maxPopulation = 10;
         b.get<ProductionQueue>()->queue.assign(2, unitItem("dwarf_miner"));
       },
       "population"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProductionWorld w;
    // The building belongs to player 0 in all rows, while the requester comes from the row. That
    // is how the row with player 1 becomes a request on someone else's building.
    Entity& b = w.producer(c.buildingType, 0, 4, 4);
    c.setup(w, b);
    const TrainCheck check = validateTrain(w.sim, b, c.unit, c.player, c.rules);
    // `ok` and `reason` have to agree: a valid request carries an empty reason and a refused one
    // names its cause.
    EXPECT_EQ(check.ok, std::string_view(c.reason).empty());
    EXPECT_EQ(check.reason, c.reason);
  }
}

// A map's clone has no stats registered for training: it is refused at the request instead of
// being paid for and dropped when it is finished.
TEST(ProductionSystem, RefusesAUnitItCouldNotMake) {
  // The patch lists the copy among the units the hall produces. The refusal therefore can't come
  // from the "not-produced" check and has to come from the copy itself.
  rules::installDefOverrides(nlohmann::json::parse(R"({
    "units": [{"id": "dwarf_miner_copy", "baseId": "dwarf_miner", "patch": {}}],
    "buildings": [{"id": "dwarf_town_hall", "patch": {"produces": ["dwarf_miner", "dwarf_miner_copy"]}}]})"));
  {
    // The inner block destroys the world before the overrides are cleared, so no system or entity
    // outlives the definitions it was built with.
    ProductionWorld w;
    Entity& hall = w.producer("dwarf_town_hall", 0, 4, 4);
    EXPECT_EQ(validateTrain(w.sim, hall, "dwarf_miner_copy", 0).reason, "invalid");
    EXPECT_FALSE(w.production.requestTrain(hall.id(), "dwarf_miner_copy", 0));
    EXPECT_EQ(w.seat(0).resources, PLENTY);
    EXPECT_TRUE(hall.get<ProductionQueue>()->queue.empty());
  }
  // Without this the patched town hall would still be in force for tests that run later in the
  // same process.
  rules::clearDefOverrides();
}

// Cancelling research or an upgrade takes the requester's own building and a real item; the
// refund goes to the owner.
TEST(ProductionSystem, CancellationsCheckTheOwnerAndTheIndex) {
  const ResourceCost paid{150, 0, 50, 0};
  struct Case {
    const char* what;
    int player;
    int index;
    bool cancelled;
  };
  // The queue holds a unit at 0 and a research at 1. Index 3 is past its end, 0 hits the wrong
  // kind of item, 1 names the research, and -1 means the first research, which is found behind the
  // unit.
  for (const Case& c : {Case{"another player", 1, 0, false}, Case{"an index past the queue", 0, 3, false},
                        Case{"an index on a unit item", 0, 0, false}, Case{"the owner, first research", 0, -1, true},
                        Case{"the owner, by index", 0, 1, true}}) {
    SCOPED_TRACE(c.what);
    ProductionWorld w;
    Entity& hall = w.producer("dwarf_town_hall", 0, 4, 4);
    // A reference, not a copy, so the size check below sees what the cancellation removed.
    auto& queue = hall.get<ProductionQueue>()->queue;
    queue.push_back(unitItem("dwarf_miner"));
    queue.push_back(researchItem("dwarf_mining_speed", paid));
    EXPECT_EQ(w.research.cancelResearch(hall.id(), c.index, c.player), c.cancelled);
    EXPECT_EQ(queue.size(), c.cancelled ? 1u : 2u);
    EXPECT_EQ(w.seat(1).resources, PLENTY);
    // The hand-made item was never paid for, so a successful cancellation leaves 5000 + 150 = 5150
    // gold and a refused one leaves 5000.
    EXPECT_EQ(w.seat(0).resources.gold, PLENTY.gold + (c.cancelled ? paid.gold : 0));
  }
  for (const int player : {1, 0}) {
    ProductionWorld w;
    Entity& farm = w.producer("dwarf_farm", 0, 4, 4);
    w.building("dwarf_stronghold", 0, 20, 20);
    ASSERT_TRUE(w.upgrades.requestUpgrade(farm.id(), "dwarf_animal_farm", 0));
    // Kept to tell a refused cancellation from a refunded one. The two comparisons below expect
    // opposite results, which also proves that the upgrade cost something: with a free one both
    // would hold at once.
    const ResourceCost afterPaying = w.seat(0).resources;
    EXPECT_EQ(w.upgrades.cancelUpgrade(farm.id(), player), player == 0);
    EXPECT_EQ(w.seat(1).resources, PLENTY);
    EXPECT_EQ(w.seat(0).resources == PLENTY, player == 0);
    EXPECT_EQ(w.seat(0).resources == afterPaying, player == 1);
  }
}

// A hire at a mercenary camp belongs to the player who hired it: only that player takes it back
// and gets the price and the stock back.
TEST(ProductionSystem, OnlyTheHirerCancelsAHire) {
  ProductionWorld w;
  Entity& camp = w.producer("neutral_mercenary_camp", NEUTRAL_PLAYER_ID, 10, 10);
  OrderedMap<std::string, int> stock;
  stock.set("merc_elf_ranger", 2);
  camp.add<Mercenary>(stock, 5);
  // Stands beside the camp, because a hire is refused without a hero of the player nearby.
  w.standing("hero_borin", 0, 9, 9);
  ASSERT_TRUE(w.production.requestTrain(camp.id(), "merc_elf_ranger", 0));
  const ResourceCost hirerPaid = w.seat(0).resources;
  // The stock goes down when the hire is requested, not when the unit is finished, so a
  // cancellation has to put it back.
  EXPECT_EQ(camp.get<Mercenary>()->stock.get("merc_elf_ranger", 0), 1);
  // The camp is neutral, so its owner can't tell who paid. The item carries the hirer's id, and
  // the cancellations below are decided by it.
  ASSERT_EQ(camp.get<ProductionQueue>()->queue.at(0).hiringPlayerId, 0);

  EXPECT_FALSE(w.production.cancelTrain(camp.id(), 0, 1));
  EXPECT_EQ(w.seat(1).resources, PLENTY);
  EXPECT_EQ(w.seat(0).resources, hirerPaid);

  EXPECT_TRUE(w.production.cancelTrain(camp.id(), 0, 0));
  EXPECT_EQ(w.seat(0).resources, PLENTY);
  EXPECT_EQ(camp.get<Mercenary>()->stock.get("merc_elf_ranger", 0), 2);
  EXPECT_TRUE(camp.get<ProductionQueue>()->queue.empty());
}

TEST(ProductionSystem, HiresNeedAHeroNearAndStock) {
  ProductionWorld w;
  Entity& camp = w.producer("neutral_mercenary_camp", NEUTRAL_PLAYER_ID, 10, 10);
  OrderedMap<std::string, int> stock;
  // A single unit in stock, so the hire that succeeds also uses it up and the next one fails with
  // the hero still in reach.
  stock.set("merc_elf_ranger", 1);
  camp.add<Mercenary>(stock, 5);
  Entity& hero = w.standing("hero_borin", 0, 25, 25);
  EXPECT_FALSE(w.production.requestTrain(camp.id(), "merc_elf_ranger", 0));
  hero.get<Position>()->setGrid(12, 16);  // 4 rows below the footprint
  EXPECT_TRUE(w.production.requestTrain(camp.id(), "merc_elf_ranger", 0));
  EXPECT_FALSE(w.production.requestTrain(camp.id(), "merc_elf_ranger", 0));  // out of stock
  EXPECT_EQ(camp.get<ProductionQueue>()->queue.size(), 1u);
}

// Counts the production and research queues down until nothing changes or `ticks` pass.
void run(ProductionWorld& w, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    // One tick is 0.05, so an item set to 0.01 finishes in a single pass at normal speed. The
    // upgrade system is not updated here, yet building upgrades finish under this helper too, so
    // one of these two updates completes them.
    w.production.update(0.05);
    w.research.update(0.05);
  }
}

TEST(ProductionSystem, SpeedFactorOfFreezeAndBuffs) {
  struct Case {
    const char* what;
    std::optional<double> freezeScale;
    std::optional<double> buff;
    double factor;
  };
  // The freeze scale and the buff multiply: 0.5 * (1 + 0.25) = 0.625. A negative buff adds
  // nothing, so -0.5 leaves the factor at 1 and only a freeze slows a building in these cases.
  for (const Case& c : {Case{"plain", std::nullopt, std::nullopt, 1}, Case{"frozen to half", 0.5, std::nullopt, 0.5},
                        Case{"sped up", std::nullopt, 0.25, 1.25}, Case{"a slowing buff is ignored", std::nullopt, -0.5, 1},
                        Case{"both", 0.5, 0.25, 0.625}}) {
    SCOPED_TRACE(c.what);
    ProductionWorld w;
    Entity& b = w.producer("dwarf_barracks", 0, 4, 4);
    if (c.freezeScale) b.add<BuildingFreeze>(100, *c.freezeScale, false, "frost");
    if (c.buff) {
      BuffEntry e;
      e.id = "haste";
      e.stat = "productionSpeed";
      e.modifier = *c.buff;
      // Has to be above 0, since the buff rules treat a count of 0 as spent.
      e.remainingTicks = 100;
      b.add<Buff>().addBuff(e);
    }
    EXPECT_DOUBLE_EQ(productionSpeedFactor(b), c.factor);
  }
}

// Around a 2 x 2 box at (10, 10): the row below from the left, the column right from the bottom,
// the row above from the right, the column left from the top.
TEST(ProductionRules, SpawnTileRingOrder) {
  struct Case {
    const char* what;
    std::vector<TilePoint> taken;
    int fw;
    TilePoint first;
  };
  // The box covers 10 and 11 on both axes, so the row below is y = 12, from x = 9 to 12 with both
  // corners. A unit starts its own width to the left of the box: 10 - 1 = 9, or 10 - 2 = 8 for the
  // wide one.
  const std::vector<TilePoint> below = {{9, 12}, {10, 12}, {11, 12}, {12, 12}};
  std::vector<TilePoint> belowAndRight = below;
  // Holds the right column from y = 9 to 11. The corner (12, 9) is then taken as well, so the row
  // above starts one tile further left, at (11, 9).
  for (int y = 9; y <= 11; ++y) belowAndRight.push_back({12, y});
  for (const Case& c : {Case{"open ground", {}, 1, {9, 12}}, Case{"a wide unit", {}, 2, {8, 12}},
                        Case{"the row below held", below, 1, {12, 11}},
                        Case{"below and right held", belowAndRight, 1, {11, 9}}}) {
    SCOPED_TRACE(c.what);
    ProductionWorld w;
    // The box is blocked in the navigation grid while the taken tiles are held on the ground by
    // another id. The search has to respect both.
    w.nav.blockArea(10, 10, 2, 2);
    for (const TilePoint& t : c.taken) w.ground.occupy(t.x, t.y, 99);
    const auto tile = findSpawnTile(w.sim, 10, 10, 2, 2, c.fw, c.fw, MoveType::LAND, SPAWN_RINGS);
    // Must come before the comparison, since reading an empty optional is undefined.
    ASSERT_TRUE(tile);
    EXPECT_EQ(*tile, c.first);
  }
}

TEST(ProductionSystem, FinishedUnitWaitsForRoomInThePopulation) {
  ProductionWorld w;
  Entity& hall = w.producer("dwarf_town_hall", 0, 4, 4);
  ASSERT_TRUE(w.production.requestTrain(hall.id(), "dwarf_miner", 0));
  // Lowered after the request was accepted, so the request passes and the limit is met only when
  // the unit is finished.
  w.seat(0).maxPopulation = 0;
  hall.get<ProductionQueue>()->queue[0].timeRemaining = 0.01;
  run(w, 5);
  ASSERT_EQ(hall.get<ProductionQueue>()->queue.size(), 1u);
  // The wait leaves the time at exactly 0 through all five ticks instead of running below it, and
  // the item keeps its place in the queue.
  EXPECT_EQ(hall.get<ProductionQueue>()->queue[0].timeRemaining, 0);
  EXPECT_TRUE(w.eventsNamed("unit-trained").empty());
  w.seat(0).maxPopulation = 10;
  // A single tick is enough once there is room, because the waiting item has no time left to count
  // down.
  run(w, 1);
  EXPECT_TRUE(hall.get<ProductionQueue>()->queue.empty());
  EXPECT_EQ(w.eventsNamed("unit-trained").size(), 1u);
  EXPECT_EQ(w.seat(0).population, 1);
}

// A worker sent to a gold tile by the rally point goes to gather it; a hero comes with its own
// stats, the hero armour and its population cost.
TEST(ProductionSystem, RallyToResourceAndHeroes) {
  auto rows = cmdtest::openRows(32, 32);
  // Has to be written before the world is built, since the map is read from these rows in the
  // constructor.
  rows[20][20] = 'g';
  ProductionWorld w(rows);
  Entity& hall = w.producer("dwarf_town_hall", 0, 4, 4);
  hall.get<Building>()->rallyX = 20;
  hall.get<Building>()->rallyY = 20;
  ASSERT_TRUE(w.production.requestTrain(hall.id(), "dwarf_miner", 0));
  hall.get<ProductionQueue>()->queue[0].timeRemaining = 0.01;
  run(w, 1);
  const auto trained = w.eventsNamed("unit-trained");
  ASSERT_EQ(trained.size(), 1u);
  const Entity* miner = w.world.getEntity(trained[0]["entityId"].get<EntityId>());
  ASSERT_TRUE(miner);
  EXPECT_EQ(miner->get<Gatherer>()->resourceType, "gold");
  EXPECT_EQ(miner->get<Gatherer>()->state, "moving_to_resource");
  EXPECT_EQ(miner->get<Movement>()->state, "moving");

  w.building("dwarf_stronghold", 0, 20, 4);
  Entity& altar = w.producer("dwarf_hall_of_ancestors", 0, 12, 12);
  ASSERT_TRUE(w.production.requestTrain(altar.id(), "hero_borin", 0));
  altar.get<ProductionQueue>()->queue[0].timeRemaining = 0.01;
  run(w, 1);
  // The event list still holds the miner's event, so the hero is the second entry.
  const auto all = w.eventsNamed("unit-trained");
  ASSERT_EQ(all.size(), 2u);
  const Entity* hero = w.world.getEntity(all[1]["entityId"].get<EntityId>());
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->get<UnitType>()->unitTypeId, "hero_borin");
  EXPECT_EQ(hero->get<Health>()->armorType, "hero");
  // The hero table is keyed "borin", while the unit type and the train request use "hero_borin".
  const auto stats = rules::resolveHeroStats(*rules::getHeroFullDef("borin"));
  EXPECT_EQ(hero->get<Health>()->max, stats->hp);
  // The 1 is the miner trained above, which still counts.
  EXPECT_EQ(w.seat(0).population, 1 + rules::getHeroFullDef("borin")->populationCost);
}

// Research is taken where it is offered only, and once per player.
TEST(ProductionSystem, ResearchWhereOfferedAndOnce) {
  ProductionWorld w;
  Entity& hall = w.producer("dwarf_town_hall", 0, 4, 4);
  Entity& other = w.producer("dwarf_town_hall", 0, 12, 4);
  // This hall does not offer the attack research, so the request fails although the player could
  // pay.
  EXPECT_FALSE(w.research.requestResearch(hall.id(), "dwarf_attack_1", 0));
  EXPECT_TRUE(w.research.requestResearch(hall.id(), "dwarf_mining_speed", 0));
  // Refused while the first hall is still working on it: the check covers the player's other
  // queues, not just the one asked. The last request of the test fails for another reason, as the
  // player then owns the research.
  EXPECT_FALSE(w.research.requestResearch(other.id(), "dwarf_mining_speed", 0));
  hall.get<ProductionQueue>()->queue[0].timeRemaining = 0.01;
  run(w, 1);
  EXPECT_TRUE(w.seat(0).hasUpgrade("dwarf_mining_speed"));
  EXPECT_EQ(w.eventsNamed("upgrade-complete").size(), 1u);
  EXPECT_FALSE(w.research.requestResearch(other.id(), "dwarf_mining_speed", 0));
}

// Dual training gives the owner's barracks two slots, shown even while they have nothing queued.
TEST(ProductionSystem, ParallelTrainingSlots) {
  ProductionWorld w;
  w.building("dwarf_stronghold", 0, 20, 20);
  Entity& barracks = w.producer("dwarf_barracks", 0, 4, 4);
  Entity& idle = w.producer("dwarf_barracks", 0, 12, 4);
  Entity& hall = w.producer("dwarf_town_hall", 0, 4, 12);
  // Belongs to player 2, so it shows that the extra slot stays with the researching player. The
  // town hall shows that it stays with the barracks.
  Entity& enemy = w.producer("dwarf_barracks", 2, 12, 12);
  ASSERT_TRUE(w.research.requestResearch(barracks.id(), "dwarf_dual_training", 0));
  barracks.get<ProductionQueue>()->queue[0].timeRemaining = 0.01;
  run(w, 1);
  for (const auto& [b, slots] : {std::pair<Entity*, int>{&barracks, 2}, {&idle, 2}, {&hall, 1}, {&enemy, 1}})
    EXPECT_EQ(b->get<ProductionQueue>()->parallelSlots, slots) << b->id();
  // The number computed from the rules has to match the one stored on the queue.
  EXPECT_EQ(trainingSlots(w.sim, barracks), 2);
  EXPECT_EQ(trainingSlots(w.sim, hall), 1);
}

TEST(ProductionSystem, BuildingUpgradeTakesTheTargetsShape) {
  ProductionWorld w;
  w.building("dwarf_stronghold", 0, 20, 20);
  w.building("dwarf_blacksmith", 0, 20, 10);
  Entity& farm = w.producer("dwarf_farm", 0, 4, 4);
  Entity& tower = w.producer("dwarf_tower", 0, 10, 4);
  // Given by hand so that there is an attack for the upgrade to take away; the check for its
  // absence would otherwise prove nothing.
  tower.add<Combat>(12, 6, 0.6, true, true);
  ASSERT_TRUE(w.upgrades.requestUpgrade(farm.id(), "dwarf_animal_farm", 0));
  EXPECT_FALSE(w.upgrades.requestUpgrade(farm.id(), "dwarf_animal_farm", 0));  // one at a time
  ASSERT_TRUE(w.upgrades.requestUpgrade(tower.id(), "dwarf_runic_beacon", 0));
  for (Entity* b : {&farm, &tower}) b->get<ProductionQueue>()->queue[0].timeRemaining = 0.01;
  run(w, 1);
  const rules::BuildingDef* animalFarm = rules::getBuildingDef("dwarf_animal_farm");
  EXPECT_EQ(farm.get<Building>()->buildingType, "dwarf_animal_farm");
  EXPECT_EQ(farm.get<BuildingType>()->buildingTypeId, "dwarf_animal_farm");
  EXPECT_EQ(farm.get<Health>()->current, animalFarm->hp);
  EXPECT_EQ(farm.get<Health>()->armor, animalFarm->armor);
  // The farm's share of the population limit goes away with its old type, so an upgrade can lower
  // the limit below what it was before.
  EXPECT_EQ(w.seat(0).maxPopulation, 50 - rules::getBuildingDef("dwarf_farm")->populationProvided);
  EXPECT_EQ(tower.get<BuildingType>()->buildingTypeId, "dwarf_runic_beacon");
  EXPECT_FALSE(tower.has<Combat>());
  ASSERT_TRUE(tower.has<SensorTower>());
  EXPECT_EQ(tower.get<SensorTower>()->detectionRadius, 50);
  EXPECT_EQ(w.eventsNamed("building-upgraded").size(), 2u);
  EXPECT_EQ(w.eventsNamed("building-complete").size(), 2u);
}

// An upgraded building keeps what its owner's research gave buildings: it takes the target's
// hit points raised by the reinforcement, as a newly built one would.
TEST(ProductionSystem, AnUpgradedBuildingKeepsTheReinforcement) {
  ProductionWorld w;
  w.building("dwarf_stronghold", 0, 20, 20);
  // Put straight into the owned upgrades, so the research effect never ran on existing buildings.
  // The extra hit points can only come from the upgrade's own completion.
  w.seat(0).upgrades.insert("dwarf_building_reinforcement");
  Entity& farm = w.producer("dwarf_farm", 0, 4, 4);
  ASSERT_TRUE(w.upgrades.requestUpgrade(farm.id(), "dwarf_animal_farm", 0));
  farm.get<ProductionQueue>()->queue[0].timeRemaining = 0.01;
  run(w, 1);
  // Same formula as researchedBuildingMaxHp, rounded down: 401 hit points would become
  // floor(501.25) = 501. The 1.25 repeats the research's modifier, so changing that definition
  // means changing this number.
  const double hp = std::floor(rules::getBuildingDef("dwarf_animal_farm")->hp * 1.25);
  EXPECT_EQ(farm.get<Health>()->max, hp);
  EXPECT_EQ(farm.get<Health>()->current, hp);
}

// An upgrade into an aspect-selecting building counts against the obelisk cap of the owner's
// town halls, as placing one does.
TEST(ProductionSystem, UpgradeIntoAnObeliskKeepsTheCap) {
  // The patch gives the tower the obelisk as an upgrade target, so the cap decides the outcome and
  // not a missing upgrade path.
  rules::installDefOverrides(nlohmann::json::parse(
      R"({"buildings": [{"id": "lizardmen_tower", "patch": {"upgradesTo": ["lizardmen_obelisk"]}}]})"));
  // Tests both sides of the limit: one obelisk short of it the upgrade is accepted, and at it the
  // upgrade is refused. The single sun temple makes the cap equal to the per-hall constant.
  for (const int standing : {OBELISKS_PER_TOWN_HALL - 1, OBELISKS_PER_TOWN_HALL}) {
    SCOPED_TRACE(standing);
    ProductionWorld w;
    w.building("lizardmen_sun_temple", 0, 24, 24);
    for (int i = 0; i < standing; ++i) w.building("lizardmen_obelisk", 0, 3 * i, 0);
    Entity& tower = w.producer("lizardmen_tower", 0, 4, 10);
    EXPECT_EQ(w.upgrades.requestUpgrade(tower.id(), "lizardmen_obelisk", 0), standing < OBELISKS_PER_TOWN_HALL);
  }
  rules::clearDefOverrides();
}

TEST(ProductionSystem, SensorInstallation) {
  struct Case {
    const char* what;
    const char* type;
    std::function<void(ProductionWorld&, Entity&)> setup;
    bool accepted;
  };
  const auto none = [](ProductionWorld&, Entity&) {};
  for (const Case& c : {Case{"a tower", "dwarf_tower", none, true},
                        Case{"not a tower", "dwarf_barracks", none, false},
                        Case{"already installed", "dwarf_tower",
                             [](ProductionWorld&, Entity& b) { b.add<SubDetector>(WATCHER_RADIUS); }, false},
                        Case{"upgrading", "dwarf_tower",
                             [](ProductionWorld&, Entity& b) {
                               // A bare upgrade item is enough, as the installation is refused by
                               // the kind of item in the queue.
                               QueuedProduction up;
                               up.itemType = std::string(ITEM_BUILDING_UPGRADE);
                               b.get<ProductionQueue>()->queue.push_back(up);
                             },
                             false},
                        Case{"short of stone", "dwarf_tower",
                             [](ProductionWorld& w, Entity&) { w.seat(0).resources.stone = 224; }, false}}) {
    SCOPED_TRACE(c.what);
    ProductionWorld w;
    Entity& b = w.producer(c.type, 0, 4, 4);
    c.setup(w, b);
    const ResourceCost before = w.seat(0).resources;
    EXPECT_EQ(w.production.installWatcher(b.id(), 0), c.accepted);
    if (!c.accepted) {
      // A refusal must leave the resources untouched, including when only one of them is short.
      EXPECT_EQ(w.seat(0).resources, before);
      continue;
    }
    EXPECT_EQ(w.seat(0).resources.gold, before.gold - WATCHER_COST.gold);
    EXPECT_EQ(w.seat(0).resources.stone, before.stone - WATCHER_COST.stone);
    // The installation is a queue item like the others: it is paid for at the request, and the
    // detector appears when its time runs out.
    b.get<ProductionQueue>()->queue[0].timeRemaining = 0.01;
    run(w, 1);
    ASSERT_TRUE(b.has<SubDetector>());
    EXPECT_EQ(b.get<SubDetector>()->detectionRadius, WATCHER_RADIUS);
    EXPECT_EQ(w.eventsNamed("watcher-installed").size(), 1u);
  }
  ProductionWorld w;
  Entity& b = w.producer("dwarf_tower", 0, 4, 4);
  w.seat(0).resources.stone = 0;
  w.production.installWatcher(b.id(), 0);
  const auto shortOf = w.eventsNamed("not-enough-resources");
  ASSERT_EQ(shortOf.size(), 1u);
  EXPECT_EQ(shortOf[0]["resource"], "gold");
}

TEST(ProductionSystem, LosingABuildingRefundsWhatNoLongerMayBeMade) {
  ProductionWorld w;
  Entity& stronghold = w.producer("dwarf_stronghold", 0, 20, 20);
  w.building("dwarf_blacksmith", 0, 20, 10);
  Entity& barracks = w.producer("dwarf_barracks", 0, 4, 4);
  Entity& other = w.producer("dwarf_barracks", 0, 12, 4);
  ASSERT_TRUE(w.production.requestTrain(barracks.id(), "dwarf_royal_guard", 0));
  ASSERT_TRUE(w.production.requestTrain(other.id(), "dwarf_ironguard", 0));
  ASSERT_TRUE(w.production.requestTrain(other.id(), "dwarf_royal_guard", 0));
  // Read after the three requests were paid, so the difference at the end is the refund alone.
  const double goldBefore = w.seat(0).resources.gold;
  // Zero health alone makes the stronghold count as lost; the entity is still in the world when
  // the queues are checked.
  stronghold.get<Health>()->current = 0;
  w.production.dropUnmetItems(0);
  EXPECT_TRUE(barracks.get<ProductionQueue>()->queue.empty());
  // Items are judged one by one: the ironguard at the front stays, and the royal guard behind it
  // goes.
  ASSERT_EQ(other.get<ProductionQueue>()->queue.size(), 1u);
  EXPECT_EQ(other.get<ProductionQueue>()->queue[0].unitType, "dwarf_ironguard");
  // Two royal guards were queued, one in each barracks, and both come back at their full gold
  // price.
  EXPECT_EQ(w.seat(0).resources.gold, goldBefore + 2 * rules::getUnitDef("dwarf_royal_guard")->cost.gold);
}

}  // namespace
}  // namespace korvath::sim
