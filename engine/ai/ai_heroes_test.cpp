#include "ai/ai_heroes.h"

#include <gtest/gtest.h>

#include "ai/ai_army.h"
#include "ai/ai_order_adapter.h"
#include "ai/ai_queries.h"
#include "rules/hero_defs.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/heroes/hero_level_system.h"
#include "sim/systems/production/production_system.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;

constexpr int AI = 2;  // goblin, team 1

// Shops for the tests: every vault building of the world sells a healing flask (220 gold) and an
// axe (200), and a purchase asked for is put into the hero's bag and paid at once.
struct VaultView : AIShopView {
  explicit VaultView(sim::World& w) : world(w) {}
  std::vector<AIShop> shopsFor(int) const override {
    std::vector<AIShop> out;
    for (const sim::Entity* e : world.cached<sim::Building>())
      if (e->get<sim::BuildingType>()->buildingTypeId == "neutral_item_shop")
        out.push_back({e->id(), tileOf(*e).x, tileOf(*e).y, 3, 3,
                       {{"stonebrew_flask", 220, true}, {"dwarven_broadaxe", 200, false}}});
    return out;
  }
  int buyRadius() const override { return 10; }
  bool isHealingPotion(std::string_view id) const override { return id == "stonebrew_flask"; }
  sim::World& world;
};

// A 64 x 64 meadow: the computer player's town hall at (4, 4), the real production rules
// answering its training requests, the vault view, and a goblin hero (Grizzik) at (20, 20).
struct HeroWorld : CommandWorld {
  explicit HeroWorld(const char* difficulty = "hard", const std::vector<std::string>& rows = sim::cmdtest::openRows(64, 64))
      : CommandWorld(rows),
        production(world.emplaceSystem<sim::ProductionSystem>(4, sim)),
        vaults(world),
        config(getAIConfig(difficulty)),
        adapter(
            sim, [this](std::string_view t, int x, int y, int o) -> std::optional<sim::EntityId> { return building(t, o, x, y, false).id(); },
            [this](const sim::Command& c) { commands.issueCommandAs(c); }),
        heroes(sim, AI, config) {
    building("goblin_town_hall", AI, 4, 4);
    adapter.attach(mctx.eventBus());
    adapter.addComputerPlayer(AI);
    sim::getPathBudget(navWorld).beginLane(sim::PathLane::ORDER, 1600);
    me().resources = {1000, 1000, 0, 0};
    me().maxPopulation = 40;
    const rules::HeroDef& def = *rules::getHeroFullDef("grizzik");
    hero = &unit(def.baseUnitTypeId, AI, 20, 20);
    hero->get<sim::UnitType>()->unitTypeId = "hero_grizzik";
    sim::attachHeroComponents(world, *hero, def);
    heroes.setShopView(&vaults);
    mctx.eventBus().on("request-buy-item", [this](const sim::EventPayload& p) {
      const bool flask = p["itemId"] == "stonebrew_flask";
      me().resources.gold -= flask ? 220 : 200;
      hero->get<sim::Inventory>()->addItem(p["itemId"].get<std::string>(), flask);
    });
  }
  sim::Player& me() { return *sim::getPlayerById(players, AI); }
  void think(int tick, bool attacking = false) { heroes.update(AITicks(tick), attacking, false, !attacking); }
  void setHealth(double fraction) {
    auto* h = hero->get<sim::Health>();
    h->current = h->max * fraction;
  }
  int carried(const std::string& item) const {
    int n = 0;
    for (const auto& s : hero->get<sim::Inventory>()->slots)
      if (s.itemId == item) n += s.count;
    return n;
  }
  sim::ProductionSystem& production;
  VaultView vaults;
  const AIConfig& config;
  AIOrderAdapter adapter;
  AIHeroManager heroes;
  sim::Entity* hero = nullptr;
};

TEST(AIHeroTest, AHeroBuysAPotionAtAShopInRadiusKeepingTheGoldFloorAndDrinksItAtLowHealth) {
  // The flask costs 220; hard keeps 400 after it, medium 300.
  const struct {
    const char* difficulty;
    double gold;
    bool buys;
  } cases[] = {{"hard", 620, true}, {"hard", 619, false}, {"medium", 520, true}, {"medium", 519, false}};
  for (const auto& c : cases) {
    HeroWorld w(c.difficulty);
    w.building("neutral_item_shop", sim::NEUTRAL_PLAYER_ID, 26, 20);  // 6 tiles away: within the radius
    w.me().resources.gold = c.gold;
    w.think(100);
    EXPECT_EQ(w.carried("stonebrew_flask"), c.buys ? 1 : 0) << c.difficulty << " with " << c.gold;
    EXPECT_EQ(w.me().resources.gold, c.buys ? c.gold - 220 : c.gold) << c.difficulty << " with " << c.gold;
    EXPECT_TRUE(w.eventsNamed("ai-command-move").empty()) << "no walk for a shop in reach";
  }

  HeroWorld w;
  w.building("neutral_item_shop", sim::NEUTRAL_PLAYER_ID, 26, 20);
  w.think(100);
  ASSERT_EQ(w.carried("stonebrew_flask"), 1);
  // A second pass within 200 ticks buys nothing; the next one a second flask (two are carried).
  w.think(299);
  EXPECT_EQ(w.carried("stonebrew_flask"), 1);
  w.think(300);
  EXPECT_EQ(w.carried("stonebrew_flask"), 2);

  // At 19 % it drinks from the flask's slot, then not again for 100 ticks however low it is; at
  // 20 % it does not drink.
  const auto drinks = [&] { return w.eventsNamed("request-use-item"); };
  w.setHealth(0.19);
  w.think(400);
  ASSERT_EQ(drinks().size(), 1u);
  EXPECT_EQ(drinks()[0]["heroEntityId"], w.hero->id());
  EXPECT_EQ(drinks()[0]["slotIndex"], 0);
  EXPECT_EQ(drinks()[0]["playerId"], AI);
  w.setHealth(0.1);
  w.think(499);
  EXPECT_EQ(drinks().size(), 1u);
  w.think(500);
  EXPECT_EQ(drinks().size(), 2u);
  w.setHealth(0.2);
  w.think(700);
  EXPECT_EQ(drinks().size(), 2u);
  // Without shops or potions (the match's view today) nothing is bought or drunk.
  HeroWorld bare;
  bare.heroes.setShopView(nullptr);
  bare.building("neutral_item_shop", sim::NEUTRAL_PLAYER_ID, 26, 20);
  bare.hero->get<sim::Inventory>()->addItem("stonebrew_flask", true);
  bare.setHealth(0.1);
  bare.think(100);
  EXPECT_TRUE(bare.eventsNamed("request-buy-item").empty());
  EXPECT_TRUE(bare.eventsNamed("request-use-item").empty());
}

TEST(AIHeroTest, AHeroWalksToAFarShopOnlyWhenHealthyAndOutOfAFightAndBuysOnArrival) {
  const struct {
    double health;
    bool attacking;
    bool walks;
  } cases[] = {{1.0, false, true}, {0.6, false, false}, {1.0, true, false}};
  for (const auto& c : cases) {
    HeroWorld w;
    const sim::Entity& shop = w.building("neutral_item_shop", sim::NEUTRAL_PLAYER_ID, 40, 20);  // 20 tiles away
    w.setHealth(c.health);
    w.think(100, c.attacking);
    std::vector<nlohmann::json> moves;
    for (const auto& m : w.eventsNamed("ai-command-move"))
      if (m["targetX"] == 39) moves.push_back(m);
    ASSERT_EQ(moves.size(), c.walks ? 1u : 0u) << c.health << (c.attacking ? " attacking" : "");
    EXPECT_EQ(w.heroes.errands().size(), c.walks ? 1u : 0u);
    EXPECT_EQ(w.carried("stonebrew_flask"), 0);
    if (!c.walks) continue;
    EXPECT_EQ(moves[0]["entityId"], w.hero->id());
    EXPECT_EQ(moves[0]["targetX"], 39) << "beside the shop, on the hero's side";
    // Arrived (within the radius): it buys at the next update, without waiting for a new pass.
    w.hero->get<sim::Position>()->gridX = 31;
    w.think(140);
    EXPECT_EQ(w.carried("stonebrew_flask"), 1);
    EXPECT_EQ(w.eventsNamed("request-buy-item")[0]["shopEntityId"], shop.id());
  }
}

// A mercenary camp at (30, 20) with two elf rangers in stock, hired by the real production rules.
sim::Entity& mercCamp(HeroWorld& w) {
  sim::Entity& camp = w.building("neutral_mercenary_camp", sim::NEUTRAL_PLAYER_ID, 30, 20);
  sim::OrderedMap<std::string, int> stock;
  stock.set("merc_elf_ranger", 2);
  camp.add<sim::Mercenary>(stock, 5);
  camp.add<sim::ProductionQueue>();
  return camp;
}

TEST(AIHeroTest, AHardPlayerHiresAtACampWithAHeroThereAndNotWithoutOne) {
  {
    HeroWorld w;
    w.world.destroyEntity(w.hero->id());
    sim::Entity& camp = mercCamp(w);
    w.think(100);
    EXPECT_TRUE(w.eventsNamed("request-train").empty()) << "no hero: nobody hires";
    EXPECT_TRUE(camp.get<sim::ProductionQueue>()->queue.empty());
  }
  {
    HeroWorld w("medium");  // does not hire mercenaries
    mercCamp(w);
    w.think(100);
    EXPECT_TRUE(w.eventsNamed("request-train").empty());
    EXPECT_TRUE(w.eventsNamed("ai-command-move").empty());
  }
  HeroWorld w;
  sim::Entity& camp = mercCamp(w);
  const double gold = w.me().resources.gold;
  w.think(100);
  // Ten tiles off: the hero walks to the camp first and hires nothing yet.
  const auto moves = w.eventsNamed("ai-command-move");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]["targetX"], 29);
  EXPECT_TRUE(w.eventsNamed("request-train").empty());
  w.hero->get<sim::Position>()->gridX = 29;
  w.think(120);
  const auto hires = w.eventsNamed("request-train");
  ASSERT_EQ(hires.size(), 2u) << "two hires a visit";
  EXPECT_EQ(hires[0]["buildingEntityId"], camp.id());
  EXPECT_EQ(camp.get<sim::ProductionQueue>()->queue.size(), 2u);
  EXPECT_EQ(camp.get<sim::Mercenary>()->stock.get("merc_elf_ranger", 0), 0);
  EXPECT_LT(w.me().resources.gold, gold);
  EXPECT_TRUE(w.heroes.errands().empty());
}

TEST(AIHeroTest, AHeroAndItsEscortAttackACampTheyCanBeatAndLeaveAStrongOneAlone) {
  // A river along column 26 cuts the camp off from home in the last case.
  std::vector<std::string> river = sim::cmdtest::openRows(64, 64);
  for (std::string& row : river) row[26] = '~';
  const struct {
    const char* creep;
    int count;
    bool acrossRiver;
    bool attacks;
  } cases[] = {{"creep_kobold_digger", 2, false, true}, {"creep_ogre_bruiser", 2, false, false},
               {"creep_kobold_digger", 2, true, false}};
  for (const auto& c : cases) {
    HeroWorld w("medium", c.acrossRiver ? river : sim::cmdtest::openRows(64, 64));
    sim::Entity& soldier = w.unit("goblin_brawler", AI, 21, 21);
    sim::Entity& camp = w.building("creep_kobold_den", CREEP_PLAYER, 30, 28);
    auto& spawner = camp.add<sim::CreepSpawner>();
    for (int i = 0; i < c.count; ++i) spawner.aliveCreepIds.push_back(w.unit(c.creep, CREEP_PLAYER, 30 + i, 32).id());
    w.think(100);
    const auto orders = w.eventsNamed("ai-command-attack-move");
    if (!c.attacks) {
      EXPECT_TRUE(orders.empty()) << c.creep << (c.acrossRiver ? " across the river" : "");
      continue;
    }
    ASSERT_EQ(orders.size(), 2u) << c.creep;
    EXPECT_EQ(orders[0]["entityId"], w.hero->id());
    EXPECT_EQ(orders[1]["entityId"], soldier.id());
    EXPECT_EQ(orders[0]["targetX"], 30);
    EXPECT_EQ(orders[0]["targetY"], 32);
    // An attack on the base calls the errand off; once the creeps are gone the party turns home.
    w.think(140, true);
    EXPECT_TRUE(w.heroes.errands().empty());
    for (sim::Entity* u : {w.hero, &soldier}) *u->get<sim::Movement>() = sim::Movement(u->get<sim::Movement>()->speed);
    w.think(300);
    ASSERT_EQ(w.heroes.errands().size(), 1u);
    for (sim::EntityId id : spawner.aliveCreepIds) w.world.destroyEntity(id);
    w.events.clear();
    w.think(340);
    EXPECT_TRUE(w.heroes.errands().empty());
    EXPECT_EQ(w.eventsNamed("ai-command-move").size(), 2u);
  }
}

TEST(AIHeroTest, ATrainingPlayerAsksItsHeroBuildingForTheFirstHeroItHasNot) {
  HeroWorld w;
  AIArmyManager army(w.sim, AI, w.config);
  sim::Entity& lodge = w.building("goblin_spirit_lodge", AI, 12, 4);
  lodge.add<sim::ProductionQueue>();
  army.setTick(AITicks(100));
  // Grizzik lives and a tier-1 hall allows one hero: nothing is asked.
  army.trainUnits();
  EXPECT_TRUE(lodge.get<sim::ProductionQueue>()->queue.empty());
  // Once he is dead, the first hero of the lodge's list is asked for at its hero price.
  w.setHealth(0);
  w.me().resources = {1000, 1000, 500, 500};
  const sim::ResourceCost before = w.me().resources;
  army.trainUnits();
  const auto& queue = lodge.get<sim::ProductionQueue>()->queue;
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].unitType, "hero_grizzik");
  const rules::HeroDef& def = *rules::getHeroFullDef("grizzik");
  EXPECT_EQ(w.me().resources.gold, before.gold - def.cost.gold);
  EXPECT_EQ(w.me().resources.lumber, before.lumber - def.cost.lumber);
  EXPECT_EQ(w.me().resources.oil, before.oil - def.cost.oil);
}

}  // namespace
}  // namespace korvath::ai
