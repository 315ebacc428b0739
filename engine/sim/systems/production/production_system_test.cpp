#include "sim/systems/production/production_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "rules/def_overrides.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/production/building_upgrade_system.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/production/research_system.h"

namespace korvath::sim {
namespace {

constexpr ResourceCost PLENTY{5000, 5000, 5000, 5000};

struct ProductionWorld : cmdtest::CommandWorld {
  ProductionWorld()
      : production(world.emplaceSystem<ProductionSystem>(4, sim)),
        research(world.emplaceSystem<ResearchSystem>(4.5, sim)),
        upgrades(world.emplaceSystem<BuildingUpgradeSystem>(4.6, sim)) {
    for (Player& p : players) {
      p.resources = PLENTY;
      p.maxPopulation = 50;
    }
  }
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
    e.add<Owner>(owner, getPlayerById(players, owner)->race);
    e.add<UnitType>(std::string(type));
    return e;
  }
  Player& seat(int id) { return *getPlayerById(players, id); }

  ProductionSystem& production;
  ResearchSystem& research;
  BuildingUpgradeSystem& upgrades;
};

QueuedProduction unitItem(const char* unitType) {
  QueuedProduction item;
  item.unitType = unitType;
  item.timeRemaining = item.totalTime = 40;
  return item;
}

QueuedProduction researchItem(const char* upgradeId, ResourceCost paid) {
  QueuedProduction item;
  item.itemType = std::string(ITEM_RESEARCH);
  item.upgradeId = upgradeId;
  item.timeRemaining = item.totalTime = 90;
  item.actualCost = paid;
  return item;
}

struct ReasonCase {
  const char* what;
  const char* buildingType;
  const char* unit;
  int player;
  std::function<void(ProductionWorld&, Entity&)> setup;
  const char* reason;  // "" when the request is valid
  TrainRules rules = {};
};

TEST(ValidateTrain, ReasonsInTheOrderChecked) {
  CampaignTrainRules mission;
  mission.active = true;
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
         b.get<ProductionQueue>()->queue.assign(12, unitItem("dwarf_miner"));
         w.seat(0).resources = {};
         w.seat(0).maxPopulation = 100;
       },
       "queue-full"},
      {"an unaffordable unit", "dwarf_town_hall", "dwarf_miner", 0,
       [](ProductionWorld& w, Entity&) { w.seat(0).resources.gold = 49; }, "cannot-afford"},
      {"no room with what is queued", "dwarf_town_hall", "dwarf_miner", 0,
       [](ProductionWorld& w, Entity& b) {
         w.seat(0).population = 8;
         w.seat(0).maxPopulation = 10;
         b.get<ProductionQueue>()->queue.assign(2, unitItem("dwarf_miner"));
       },
       "population"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProductionWorld w;
    Entity& b = w.producer(c.buildingType, 0, 4, 4);
    c.setup(w, b);
    const TrainCheck check = validateTrain(w.sim, b, c.unit, c.player, c.rules);
    EXPECT_EQ(check.ok, std::string_view(c.reason).empty());
    EXPECT_EQ(check.reason, c.reason);
  }
}

// A map's clone has no stats registered for training: it is refused at the request instead of
// being paid for and dropped when it is finished.
TEST(ProductionSystem, RefusesAUnitItCouldNotMake) {
  rules::installDefOverrides(nlohmann::json::parse(R"({
    "units": [{"id": "dwarf_miner_copy", "baseId": "dwarf_miner", "patch": {}}],
    "buildings": [{"id": "dwarf_town_hall", "patch": {"produces": ["dwarf_miner", "dwarf_miner_copy"]}}]})"));
  {
    ProductionWorld w;
    Entity& hall = w.producer("dwarf_town_hall", 0, 4, 4);
    EXPECT_EQ(validateTrain(w.sim, hall, "dwarf_miner_copy", 0).reason, "invalid");
    EXPECT_FALSE(w.production.requestTrain(hall.id(), "dwarf_miner_copy", 0));
    EXPECT_EQ(w.seat(0).resources, PLENTY);
    EXPECT_TRUE(hall.get<ProductionQueue>()->queue.empty());
  }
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
  for (const Case& c : {Case{"another player", 1, 0, false}, Case{"an index past the queue", 0, 3, false},
                        Case{"an index on a unit item", 0, 0, false}, Case{"the owner, first research", 0, -1, true},
                        Case{"the owner, by index", 0, 1, true}}) {
    SCOPED_TRACE(c.what);
    ProductionWorld w;
    Entity& hall = w.producer("dwarf_town_hall", 0, 4, 4);
    auto& queue = hall.get<ProductionQueue>()->queue;
    queue.push_back(unitItem("dwarf_miner"));
    queue.push_back(researchItem("dwarf_mining_speed", paid));
    EXPECT_EQ(w.research.cancelResearch(hall.id(), c.index, c.player), c.cancelled);
    EXPECT_EQ(queue.size(), c.cancelled ? 1u : 2u);
    EXPECT_EQ(w.seat(1).resources, PLENTY);
    EXPECT_EQ(w.seat(0).resources.gold, PLENTY.gold + (c.cancelled ? paid.gold : 0));
  }
  for (const int player : {1, 0}) {
    ProductionWorld w;
    Entity& farm = w.producer("dwarf_farm", 0, 4, 4);
    w.building("dwarf_stronghold", 0, 20, 20);
    ASSERT_TRUE(w.upgrades.requestUpgrade(farm.id(), "dwarf_animal_farm", 0));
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
  w.standing("hero_borin", 0, 9, 9);
  ASSERT_TRUE(w.production.requestTrain(camp.id(), "merc_elf_ranger", 0));
  const ResourceCost hirerPaid = w.seat(0).resources;
  EXPECT_EQ(camp.get<Mercenary>()->stock.get("merc_elf_ranger", 0), 1);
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
  stock.set("merc_elf_ranger", 1);
  camp.add<Mercenary>(stock, 5);
  Entity& hero = w.standing("hero_borin", 0, 25, 25);
  EXPECT_FALSE(w.production.requestTrain(camp.id(), "merc_elf_ranger", 0));
  hero.get<Position>()->setGrid(12, 16);  // 4 rows below the footprint
  EXPECT_TRUE(w.production.requestTrain(camp.id(), "merc_elf_ranger", 0));
  EXPECT_FALSE(w.production.requestTrain(camp.id(), "merc_elf_ranger", 0));  // out of stock
  EXPECT_EQ(camp.get<ProductionQueue>()->queue.size(), 1u);
}

}  // namespace
}  // namespace korvath::sim
