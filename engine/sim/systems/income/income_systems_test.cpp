/*
 * Runs the passive income systems tick by tick in a small test world and checks when stone, oil,
 * lumber and gold arrive, how much, and to whom. The fixture registers the income systems with the
 * death system, and its recorder compares player 0's stock before and after each tick.
 * Table-driven tests build a fresh world per row, so neither research nor accumulators carry over.
 * The bounty tests set a unit's health to 0, name its last attacker and run one tick, so that
 * payment follows from the reported death.
 */
#include "sim/systems/income/income_systems.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/systems/death/death_system.h"
#include "sim/systems/special/rules_test_world.h"

namespace korvath::sim {
namespace {

using testing::RulesTestWorld;

// One earning building of player 0 (dwarf) and the gains its owner's stock sees, tick by tick.
struct IncomeWorld : RulesTestWorld {
  // DeathSystem joins the income systems because a bounty follows a death event: the tests only
  // set a unit's health to 0 and leave the reporting to it.
  IncomeWorld() {
    world.emplaceSystem<QuarrySystem>(2.5, sim);
    world.emplaceSystem<OilDrillSystem>(2.52, sim);
    world.emplaceSystem<LumberGroveSystem>(2.55, sim);
    world.emplaceSystem<IncomeSystem>(2.6, sim);
    world.emplaceSystem<DeathSystem>(7, sim);
  }
  // Ids go in exactly as spelled, so a case can hold another race's research or two levels of one
  // line at once.
  void research(const std::vector<std::string>& ids, int player = 0) {
    for (const auto& id : ids) players[static_cast<std::size_t>(player)].upgrades.insert(id);
  }
  // The ticks (1-based) at which the resource rose, and by how much, over `n` ticks.
  std::vector<std::pair<int, double>> gains(const char* resource, int n) {
    // An entry is the net change of player 0's stock in one tick, so two buildings paying together
    // show as one: a bank's 10 and a hoard's 5 become {100, 15}. Ticks without a change leave no
    // entry, so comparing the whole list also proves that nothing arrived in between.
    std::vector<std::pair<int, double>> out;
    for (int t = 1; t <= n; ++t) {
      const double before = *resourceField(players[0].resources, resource);
      ticks(1);
      const double after = *resourceField(players[0].resources, resource);
      if (after != before) out.emplace_back(t, after - before);
    }
    return out;
  }
};

using Gains = std::vector<std::pair<int, double>>;

TEST(QuarrySystemTest, IntervalsYieldsAndSurveys) {
  struct Case {
    const char* what;
    std::vector<std::string> research;
    std::vector<double> reserves;  // one per covered stone tile
    int ticks;
    Gains gains;
  };
  // A tile yields 5, so two give 10 per 100 ticks. The third row holds levels 3 and 1 of the speed
  // line, and its gain at tick 75 shows that the highest level counts. The surveying bonus comes
  // on top of what the tiles lose: with 7 stone left, 8 are credited.
  const Case cases[] = {
      {"two tiles, no research", {}, {500, 500}, 200, {{100, 10}, {200, 10}}},
      {"first speed and yield", {"dwarf_quarry_speed_1", "dwarf_quarry_yield_1"}, {500, 500}, 184, {{92, 11}, {184, 11}}},
      // round(10 x 1.25) = 13 (halves up), surveyed + round(13 x 0.3) = 4.
      {"third level of every line",
       {"dwarf_quarry_speed_3", "dwarf_quarry_yield_3", "dwarf_quarry_surveying_3", "dwarf_quarry_speed_1"},
       {500, 500}, 75, {{75, 17}}},
      // 7 left: it takes 7, surveyed + round(0.7) = 1; then it is empty and stops.
      {"the last of the reserve", {"dwarf_quarry_surveying_1"}, {3, 4}, 300, {{100, 8}}},
      {"another race's research", {"goblin_quarry_speed_3", "goblin_quarry_yield_3"}, {500, 500}, 100, {{100, 10}}},
  };
  for (const auto& c : cases) {
    IncomeWorld w;
    w.research(c.research);
    Entity& q = w.building("dwarf_quarry", 4, 4);
    std::vector<StoneTile> tiles;
    for (std::size_t i = 0; i < c.reserves.size(); ++i) tiles.push_back({static_cast<int>(i), 0, c.reserves[i]});
    q.add<Quarry>(tiles);
    EXPECT_EQ(w.gains("stone", c.ticks), c.gains) << c.what;
    // Player 0 starts with 100 stone, so the stock minus 100 is what was earned; the equality
    // shows that the surveying bonus counts as gathered too.
    EXPECT_EQ(w.players[0].totalGathered.stone, w.players[0].resources.stone - 100) << c.what;
  }
}

TEST(QuarrySystemTest, OnlyACompleteQuarryOfAPlayerMines) {
  IncomeWorld w;
  Entity& site = w.building("dwarf_quarry", 4, 4, 0, false);
  site.add<Quarry>(std::vector<StoneTile>{{0, 0, 500}});
  Entity& neutral = w.building("dwarf_quarry", 10, 4, NEUTRAL_PLAYER_ID);
  neutral.add<Quarry>(std::vector<StoneTile>{{0, 0, 500}});
  // The recorder sees player 0's stone alone, which covers the unfinished quarry; the neutral one
  // is checked through its reserve, which must stay at 500.
  EXPECT_EQ(w.gains("stone", 150), Gains{});
  EXPECT_EQ(neutral.get<Quarry>()->stoneReserve(), 500);
  // Finished, it starts counting from then.
  site.get<Building>()->isComplete = true;
  // The 150 ticks as a building site must leave no progress behind: had they counted, the 5 stone
  // of the single tile would come before tick 100.
  EXPECT_EQ(w.gains("stone", 100), (Gains{{100, 5}}));
}

TEST(OilDrillSystemTest, BothLinesAreNeeded) {
  struct Case {
    const char* what;
    std::vector<std::string> research;
    double oil;
    int ticks;
    Gains gains;
  };
  // Drilling sets the interval (400, 300 and 200 ticks for levels 1 to 3) and distribution the
  // amount (1 oil at level 1, 5 at level 3), so levels 2 and 3 together give 5 every 300 ticks.
  // Rows with one line alone run for 800 ticks, twice the longest interval, to show that no late
  // payment comes.
  const Case cases[] = {
      {"no research", {}, 10000, 800, {}},
      {"drilling alone", {"dwarf_oil_drilling_3"}, 10000, 800, {}},
      {"distribution alone", {"dwarf_oil_distribution_3"}, 10000, 800, {}},
      {"first levels", {"dwarf_oil_drilling_1", "dwarf_oil_distribution_1"}, 10000, 800, {{400, 1}, {800, 1}}},
      {"second drilling, third distribution", {"dwarf_oil_drilling_2", "dwarf_oil_distribution_3"}, 10000, 600,
       {{300, 5}, {600, 5}}},
      // 5 + round(5 x 0.2) = 6.
      {"surveyed", {"dwarf_oil_drilling_3", "dwarf_oil_distribution_3", "dwarf_oil_surveying_2"}, 10000, 200, {{200, 6}}},
      // 2 left: 2 + round(2 x 0.3) = 3, then dry.
      {"the last oil", {"dwarf_oil_drilling_3", "dwarf_oil_distribution_3", "dwarf_oil_surveying_3"}, 2, 600, {{200, 3}}},
  };
  for (const auto& c : cases) {
    IncomeWorld w;
    w.research(c.research);
    Entity& rig = w.building("dwarf_oil_rig", 4, 4);
    rig.add<OilRig>(c.oil);
    EXPECT_EQ(w.gains("oil", c.ticks), c.gains) << c.what;
  }
}

TEST(OilDrillSystemTest, LosingALineRestartsTheCount) {
  IncomeWorld w;
  w.research({"dwarf_oil_drilling_1", "dwarf_oil_distribution_1"});
  Entity& rig = w.building("dwarf_oil_rig", 4, 4);
  rig.add<OilRig>(100);
  // At 399 of 400 ticks the rig is one tick short of paying, so a count that was merely paused
  // would show at once.
  w.ticks(399);
  w.players[0].upgrades.erase("dwarf_oil_distribution_1");
  w.ticks(1);
  EXPECT_EQ(rig.get<OilRig>()->drillAccumulator, 0);
  w.research({"dwarf_oil_distribution_1"});
  // A kept count of 399 would have paid on tick 1 here; the full 400 ticks prove the restart.
  EXPECT_EQ(w.gains("oil", 400), (Gains{{400, 1}}));
}

TEST(LumberGroveSystemTest, IntervalsYieldsAndBonus) {
  struct Case {
    const char* what;
    std::vector<std::string> research;
    double reserve;
    int ticks;
    Gains gains;
  };
  // Results round down here, unlike in the quarry: 12.5 becomes 12, and a bonus of 1.2 becomes 1,
  // so the last 4 lumber are credited as 5. With speed the interval is floor(100 x 0.75) = 75.
  const Case cases[] = {
      {"two trees, no research", {}, 1000, 200, {{100, 10}, {200, 10}}},
      {"speed", {"dwarf_grove_speed"}, 1000, 150, {{75, 10}, {150, 10}}},
      {"efficiency: floor(12.5)", {"dwarf_grove_efficiency"}, 1000, 100, {{100, 12}}},
      {"bonus: + floor(3)", {"dwarf_grove_bonus"}, 1000, 100, {{100, 13}}},
      // 4 left: 4 + floor(1.2), then empty.
      {"the last lumber", {"dwarf_grove_bonus"}, 4, 300, {{100, 5}}},
      {"leveled names are another line", {"dwarf_grove_speed_1"}, 1000, 100, {{100, 10}}},
  };
  for (const auto& c : cases) {
    IncomeWorld w;
    w.research(c.research);
    // The building is a wood elf one while its owner is a dwarf, so the rows also show that
    // research is looked up by the owner's race and not by the building type.
    Entity& grove = w.building("wood_elf_spirit_tree", 4, 4);
    grove.add<LumberGrove>(2, c.reserve);
    EXPECT_EQ(w.gains("lumber", c.ticks), c.gains) << c.what;
  }
}

TEST(IncomeSystemTest, BanksAndHoardsPayEveryHundredTicks) {
  IncomeWorld w;
  w.building("dwarf_bank", 4, 4).add<IncomeGenerator>(BANK_GOLD_PER_INTERVAL);
  w.building("goblin_loot_hoard", 8, 4).add<IncomeGenerator>(LOOT_HOARD_GOLD_PER_INTERVAL, LOOT_HOARD_BOUNTY_RATE);
  w.building("dwarf_bank", 12, 4, 0, false).add<IncomeGenerator>(BANK_GOLD_PER_INTERVAL);
  w.building("dwarf_bank", 16, 4, 1).add<IncomeGenerator>(BANK_GOLD_PER_INTERVAL);
  // Player 0's bank (10) and hoard (5) pay on the same tick, hence 15; the unfinished bank would
  // have made it 25.
  EXPECT_EQ(w.gains("gold", 300), (Gains{{100, 15}, {200, 15}, {300, 15}}));
  EXPECT_EQ(w.players[1].resources.gold, 400 + 3 * 10);
  EXPECT_EQ(w.players[0].totalGathered.gold, 45);
}

// Bounty: seats 0 (dwarf, team 0), 1 (goblin, team 1), 2 (dwarf, team 0) and 3 (human, team 3).
TEST(IncomeSystemTest, BountyGoesToTheKillersOwnerWhenHostile) {
  struct Case {
    const char* what;
    std::string victimType;
    int victimOwner;
    std::optional<int> killerOwner;  // none: no last attacker
    std::vector<int> hoards;         // owners of complete loot hoards
    std::vector<double> paid;        // gold gained by seats 0-3
    // Runs on the victim before the tick that reports its death, so the marker is already there
    // when the bounty is decided; null leaves an ordinary unit.
    std::function<void(Entity&)> mark = nullptr;
  };
  const int creep = CREEP_PLAYER_ID, neutral = NEUTRAL_PLAYER_ID;
  // An ironguard costs 80 gold: floor(80 x 0.15) = 12.
  const Case cases[] = {
      {"two seats", "dwarf_ironguard", 1, 0, {0}, {12, 0, 0, 0}},
      {"a third seat's kill pays that seat, not the victim's opponent", "dwarf_ironguard", 1, 3, {0, 3}, {0, 0, 0, 12}},
      {"seat 2 kills seat 1", "dwarf_ironguard", 1, 2, {0, 2}, {0, 0, 12, 0}},
      {"the victim of seat 0 killed by seat 3", "dwarf_ironguard", 0, 3, {1, 3}, {0, 0, 0, 12}},
      {"two hoards add their rates", "dwarf_ironguard", 1, 0, {0, 0}, {24, 0, 0, 0}},
      {"a killer without a hoard", "dwarf_ironguard", 1, 3, {0, 1, 2}, {0, 0, 0, 0}},
      {"a creep kill", "dwarf_ironguard", 1, creep, {0, 2, 3}, {0, 0, 0, 0}},
      {"a neutral kill", "dwarf_ironguard", 1, neutral, {0, 2, 3}, {0, 0, 0, 0}},
      {"an ally's kill", "dwarf_ironguard", 0, 2, {0, 1, 2, 3}, {0, 0, 0, 0}},
      {"a kill of one's own", "dwarf_ironguard", 0, 0, {0, 1}, {0, 0, 0, 0}},
      {"no known killer", "dwarf_ironguard", 1, std::nullopt, {0, 1, 2, 3}, {0, 0, 0, 0}},
      {"a creep victim", "dwarf_ironguard", creep, 0, {0}, {0, 0, 0, 0}},
      {"a summoned victim", "dwarf_ironguard", 1, 0, {0}, {0, 0, 0, 0}, [](Entity& v) { v.add<Summoned>(); }},
      {"a critter victim", "dwarf_ironguard", 1, 0, {0}, {0, 0, 0, 0}, [](Entity& v) { v.add<Critter>(); }},
      {"a victim without a gold cost", "ratmen_clockwork_rat", 1, 0, {0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    IncomeWorld w;
    w.players.emplace_back(3, "human", 3);
    // Hoards stand 3 tiles apart in row 2, away from the units in row 10. An owner listed twice
    // gets two hoards: floor(80 x 0.30) = 24.
    for (std::size_t i = 0; i < c.hoards.size(); ++i)
      w.building("goblin_loot_hoard", 2 + 3 * static_cast<int>(i), 2, c.hoards[i])
          .add<IncomeGenerator>(LOOT_HOARD_GOLD_PER_INTERVAL, LOOT_HOARD_BOUNTY_RATE);
    std::optional<EntityId> killer;
    // Creep and neutral killers are real entities too, so those rows test who owns the killer and
    // not a missing one.
    if (c.killerOwner) killer = w.unit("dwarf_ironguard", 10, 10, *c.killerOwner).id();
    Entity& victim = w.unit(c.victimType, 11, 10, c.victimOwner);
    if (c.mark) c.mark(victim);
    victim.get<Health>()->current = 0;
    if (killer) victim.get<Health>()->lastAttackerEntityId = *killer;
    // One tick covers the death and its bounty but stays far below the 100 ticks of hoard income,
    // so a change in gold can only be bounty.
    w.ticks(1);
    std::vector<double> paid;
    for (int i = 0; i < 4; ++i) paid.push_back(w.players[static_cast<std::size_t>(i)].resources.gold - 400);
    EXPECT_EQ(paid, c.paid) << c.what;
  }
}

TEST(IncomeSystemTest, AnIncompleteHoardAndADeadBuildingPayNoBounty) {
  IncomeWorld w;
  w.building("goblin_loot_hoard", 2, 2, 0, false).add<IncomeGenerator>(LOOT_HOARD_GOLD_PER_INTERVAL, LOOT_HOARD_BOUNTY_RATE);
  Entity& killer = w.unit("dwarf_ironguard", 10, 10, 0);
  Entity& farm = w.building("goblin_farm", 14, 14, 1);
  farm.get<Health>()->current = 0;
  farm.get<Health>()->lastAttackerEntityId = killer.id();
  Entity& victim = w.unit("dwarf_ironguard", 11, 10, 1);
  victim.get<Health>()->current = 0;
  victim.get<Health>()->lastAttackerEntityId = killer.id();
  w.ticks(1);
  EXPECT_EQ(w.players[0].resources.gold, 400);
  // A death record for a unit that is alive pays nothing either.
  w.building("goblin_loot_hoard", 6, 2, 0).add<IncomeGenerator>(LOOT_HOARD_GOLD_PER_INTERVAL, LOOT_HOARD_BOUNTY_RATE);
  // A complete hoard now stands, so a real kill of this ironguard would pay 12; the unit keeps its
  // health and the event is sent by hand.
  Entity& alive = w.unit("dwarf_ironguard", 12, 10, 1);
  alive.get<Health>()->lastAttackerEntityId = killer.id();
  w.ctx.eventBus().emit("entity-died", deathPayload(alive));
  EXPECT_EQ(w.players[0].resources.gold, 400);
}

TEST(IncomeSystemTest, RaceLinesReadOnlyThePlayersOwnResearch) {
  // The set holds near misses: elf_quarry_speed_3 matches the end of the player's own dark_elf
  // line, and dark_elf_quarry_speed has no level. The whole race prefix must match, or the level
  // would come out as 3 and not 2.
  Player p(0, "dark_elf");
  for (const char* id : {"dark_elf_quarry_speed_2", "elf_quarry_speed_3", "dark_elf_quarry_speed", "dwarf_grove_speed",
                         "dark_elf_grove_speed"})
    p.upgrades.insert(id);
  EXPECT_EQ(raceLineLevel(p, "quarry_speed"), 2);
  EXPECT_EQ(raceLineLevel(p, "quarry_yield"), 0);
  EXPECT_TRUE(hasRaceUpgrade(p, "grove_speed"));
  EXPECT_FALSE(hasRaceUpgrade(p, "grove_bonus"));
}

}  // namespace
}  // namespace korvath::sim
