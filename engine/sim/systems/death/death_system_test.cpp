/*
 * Runs the death, rubble and corpse systems in small test worlds and checks the events, map state,
 * player totals and remaining entities they produce. The usual pattern is to place entities, set
 * health to 0 or below, advance one tick and inspect the world. Because dying entities are
 * destroyed within that tick, ids needed later are saved beforehand. The decay tests add only the
 * remains systems, so timers can be followed tick by tick, and the last test runs the neighbouring
 * systems together to count heap allocations.
 */
#include "sim/systems/death/death_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/hero_defs.h"
#include "sim/core/heap_count_test_util.h"
#include "sim/systems/death/remains.h"
#include "sim/systems/status/burn_system.h"
#include "sim/systems/status/elemental_status.h"
#include "sim/systems/status/timed_states.h"
#include "sim/systems/special/rules_test_world.h"

namespace korvath::sim {
namespace {

using testing::RulesTestWorld;

// Only the death system is added here, so corpses and rubble keep the timers they were created
// with and can be compared directly after the tick.
struct DeathWorld : RulesTestWorld {
  DeathWorld() { world.emplaceSystem<DeathSystem>(7, sim); }
};

TEST(DeathSystemTest, TheDeathRecordOfAUnit) {
  DeathWorld w;
  Entity& killer = w.unit("dwarf_ironguard", 4, 5, 0);
  Entity& victim = w.unit("goblin_brawler", 5, 5, 1);
  victim.get<Movement>()->direction = Direction::LEFT;
  // 165.5 is off the tile's own pixel position of 160, so the record must take its pixels from
  // Position and not compute them from the grid.
  victim.get<Position>()->pixelX = 165.5;
  victim.get<Health>()->current = 0;
  victim.get<Health>()->lastAttackerEntityId = killer.id();
  // Saved before the tick, since the victim is destroyed during it and its reference must not be
  // used afterwards.
  const EntityId victimId = victim.id();
  w.ticks(1);
  const auto died = w.eventsNamed("entity-died");
  ASSERT_EQ(died.size(), 1u);
  const EventPayload expected = {
      {"entityId", victimId}, {"playerId", 1},        {"isBuilding", false},
      {"isFlying", false},       {"isNaval", false},     {"isWall", false},
      {"killerEntityId", killer.id()}, {"pixelX", 165.5}, {"pixelY", 160.0},
      {"gridX", 5},              {"gridY", 5},           {"unitTypeId", "goblin_brawler"},
      {"direction", static_cast<int>(Direction::LEFT)},
  };
  EXPECT_EQ(died[0], expected);
  // The dead unit has to vanish from three places: the world, the spatial grid and the ground
  // occupancy.
  EXPECT_EQ(w.world.getEntity(victimId), nullptr);
  EXPECT_FALSE(w.spatial->has(static_cast<std::uint32_t>(victimId)));
  EXPECT_EQ(w.ground->getOccupant(5, 5), 0u);
}

TEST(DeathSystemTest, TheDeathRecordOfABuilding) {
  DeathWorld w;
  Entity& wall = w.building("dwarf_wall", 3, 3, 0);
  // The last argument leaves the hall unfinished, which the record must report together with its
  // build progress of 40.
  Entity& hall = w.building("goblin_town_hall", 10, 10, 1, false);
  hall.get<Building>()->buildProgress = 40;
  // Health below 0 counts as dead just as exactly 0 does.
  wall.get<Health>()->current = -3;
  hall.get<Health>()->current = 0;
  w.ticks(1);
  const auto died = w.eventsNamed("entity-died");
  ASSERT_EQ(died.size(), 2u);
  // The wall was created first and has the lower id, so its record comes first.
  EXPECT_EQ(died[0]["isWall"], true);
  EXPECT_FALSE(died[0].contains("killerEntityId"));
  EXPECT_EQ(died[1]["isBuilding"], true);
  EXPECT_EQ(died[1]["isWall"], false);
  // The key exists for a building but holds null, whereas killerEntityId is missing altogether
  // when there is no attacker.
  EXPECT_EQ(died[1]["unitTypeId"], nullptr);
  EXPECT_EQ(died[1]["gridW"], 4);
  EXPECT_EQ(died[1]["gridH"], 4);
  EXPECT_EQ(died[1]["buildProgress"], 40.0);
  EXPECT_EQ(died[1]["buildingComplete"], false);
  EXPECT_EQ(died[1]["buildingTypeId"], "goblin_town_hall");
  EXPECT_EQ(died[1]["buildingRole"], "town_hall");
  // The footprints are free again; the wall leaves no rubble, the hall does.
  EXPECT_TRUE(w.nav->isWalkable(3, 3));
  // The hall covers 4 by 4 tiles from (10, 10), so (13, 13) is its far corner; finding it walkable
  // shows that more than the origin was freed.
  EXPECT_TRUE(w.nav->isWalkable(13, 13));
  const auto rubble = w.world.getEntitiesWith({ComponentType::Rubble});
  ASSERT_EQ(rubble.size(), 1u);
  const Rubble& r = *rubble[0]->get<Rubble>();
  EXPECT_EQ(r.buildingTypeId, "goblin_town_hall");
  EXPECT_EQ(r.gridWidth, 4);
  // The decay time is drawn at random, so only its range can be checked.
  EXPECT_GE(r.decayTimer, 600);
  EXPECT_LE(r.decayTimer, 1200);
  EXPECT_EQ(rubble[0]->get<Position>()->gridX, 10);
}

TEST(DeathSystemTest, KillCredit) {
  struct Case {
    const char* name;
    int killerOwner;      // -100: no killer recorded
    bool killerGone;
    const char* victimKind;  // "unit", "building" or "critter"
    bool credited;
  };
  // The victim belongs to player 1 in each row. Player 2's unit is credited because only an owner
  // equal to the victim's rules credit out.
  const std::vector<Case> cases = {
      {"an enemy unit", 0, false, "unit", true},
      {"an ally's unit", 2, false, "unit", true},
      {"one's own unit", 1, false, "unit", false},
      {"a killer that is gone", 0, true, "unit", false},
      {"no known killer", -100, false, "unit", false},
      {"a building", 0, false, "building", false},
      {"a critter", 0, false, "critter", false},
  };
  for (const auto& c : cases) {
    DeathWorld w;
    // The marker -100 is no usable owner, so that row places a unit for player 0 and simply never
    // records it as the attacker.
    Entity& killer = w.unit("dwarf_ironguard", 2, 2, c.killerOwner < 0 ? 0 : c.killerOwner);
    Entity* victim = nullptr;
    if (std::string(c.victimKind) == "building") {
      victim = &w.building("goblin_farm", 10, 10, 1);
    } else {
      victim = &w.unit("goblin_brawler", 6, 6, 1);
      if (std::string(c.victimKind) == "critter") victim->add<Critter>();
    }
    victim->get<Health>()->current = 0;
    if (c.killerOwner != -100) victim->get<Health>()->lastAttackerEntityId = killer.id();
    // The attacker's id stays recorded in the victim's Health, so the system has to cope with a
    // lookup that finds nothing.
    if (c.killerGone) w.world.destroyEntity(killer.id());
    w.ticks(1);
    const auto scored = w.eventsNamed("unit-kill-scored");
    if (!c.credited) {
      EXPECT_TRUE(scored.empty()) << c.name;
      // The killer reference is dead once its entity has been destroyed, so it is read only in the
      // rows where the killer remains.
      if (!c.killerGone) {
        EXPECT_FALSE(killer.has<KillCount>()) << c.name;
      }
      continue;
    }
    ASSERT_EQ(scored.size(), 1u) << c.name;
    EXPECT_EQ(killer.get<KillCount>()->kills, 1) << c.name;
    const EventPayload expected = {
        {"killerEntityId", killer.id()}, {"playerId", c.killerOwner}, {"killerTypeId", "dwarf_ironguard"}, {"kills", 1}};
    EXPECT_EQ(scored[0], expected) << c.name;
  }
}

TEST(DeathSystemTest, PopulationAndHousingAreGivenBack) {
  DeathWorld w;
  Player& goblins = w.players[1];
  goblins.population = 3;
  goblins.maxPopulation = 12;
  Entity& brawler = w.unit("goblin_brawler", 5, 5, 1);
  Entity& summon = w.unit("goblin_brawler", 6, 5, 1);
  summon.add<Summoned>();
  Entity& farm = w.building("goblin_farm", 10, 10, 1);
  Entity& unfinished = w.building("goblin_farm", 14, 10, 1, false);
  // All four die in one tick, but only the brawler gives back population and only the finished
  // farm takes housing away. Counting the summon or the unfinished farm as well would make the
  // totals below too low.
  for (Entity* e : {&brawler, &summon, &farm, &unfinished}) e->get<Health>()->current = 0;
  w.ticks(1);
  const int farmHousing = rules::getBuildingDef("goblin_farm")->populationProvided;
  EXPECT_EQ(goblins.population, 3 - rules::getUnitDef("goblin_brawler")->populationCost);
  EXPECT_EQ(goblins.maxPopulation, 12 - farmHousing);
  // A hero frees its hero definition's population.
  const rules::HeroDef* heroDef = rules::getHeroDefsForRace("goblin").at(0);
  goblins.population = 10;
  // The "hero_" prefix matters: the system recognises a hero's cost by the unit type id, not by
  // the Hero component added on the next line.
  Entity& hero = w.unit("hero_" + heroDef->heroId, 7, 7, 1);
  hero.add<Hero>(heroDef->heroId);
  hero.get<Health>()->current = 0;
  w.ticks(1);
  EXPECT_EQ(goblins.population, 10 - heroDef->populationCost);
  // Never below 0.
  goblins.population = 0;
  goblins.maxPopulation = 0;
  w.unit("goblin_brawler", 5, 5, 1).get<Health>()->current = 0;
  w.building("goblin_farm", 20, 20, 1).get<Health>()->current = 0;
  w.ticks(1);
  EXPECT_EQ(goblins.population, 0);
  EXPECT_EQ(goblins.maxPopulation, 0);
}

TEST(DeathSystemTest, WhoLeavesACorpse) {
  struct Case {
    const char* unitTypeId;
    bool corpse;
  };
  // The rows cover the separate ways to a decision: names on the list, the hero, dungeon boss and
  // elite name patterns, and ids such as "dwarf_bomber" that only their definition can rule out.
  // The unknown footman has no definition and matches no rule, so it leaves a corpse.
  const std::vector<Case> cases = {
      {"goblin_brawler", true},          {"dwarf_ironguard", true},       {"dwarf_ram_rider", false},
      {"human_knight", false},           {"wood_elf_champion", false},    {"dark_elf_wardancer", false},
      {"creep_wolf", false},             {"creep_boss_ancient_wyrm", false}, {"dwarf_bomber", false},
      {"dwarf_steam_cannon", false},     {"hero_thane", false},           {"dungeon_boss_lich", false},
      {"goblin_brawler_elite", false},   {"some_unknown_footman", true},
  };
  for (const auto& c : cases) EXPECT_EQ(unitLeavesCorpse(c.unitTypeId), c.corpse) << c.unitTypeId;

  DeathWorld w;
  Entity& brawler = w.unit("goblin_brawler", 5, 6, 1);
  Entity& summon = w.unit("goblin_brawler", 8, 6, 1);
  summon.add<Summoned>();
  // This hero has an ordinary unit type id, which would leave a corpse by itself, so it is the
  // Hero component that must prevent one.
  Entity& hero = w.unit("goblin_brawler", 11, 6, 1);
  hero.add<Hero>("gorgoth");
  for (Entity* e : {&brawler, &summon, &hero}) e->get<Health>()->current = 0;
  const EntityId brawlerId = brawler.id(), heroId = hero.id();
  w.ticks(1);
  const auto corpses = w.world.getEntitiesWith({ComponentType::Corpse});
  ASSERT_EQ(corpses.size(), 1u);
  const Corpse& c = *corpses[0]->get<Corpse>();
  EXPECT_EQ(c.originalUnitTypeId, "goblin_brawler");
  EXPECT_EQ(c.originalRace, "goblin");
  // The full decay time is still there because no system in this world counts it down.
  EXPECT_EQ(c.decayTimer, 400);
  EXPECT_EQ(c.originalEntityId, brawlerId);
  EXPECT_EQ(corpses[0]->get<Position>()->gridY, 6);
  std::vector<std::string> sounds;
  for (const auto& p : w.eventsNamed("play-sound")) sounds.push_back(p["soundId"]);
  // Three units died but only the brawler may be heard, as summoned units and heroes skip the
  // sound along with the corpse.
  EXPECT_EQ(sounds, std::vector<std::string>{"goblin_brawler_death"});
  const auto heroDied = w.eventsNamed("hero-died");
  ASSERT_EQ(heroDied.size(), 1u);
  EXPECT_EQ(heroDied[0], (EventPayload{{"heroId", "gorgoth"}, {"entityId", heroId}, {"playerId", 1}}));
}

TEST(DeathSystemTest, PathsQuarriesAndFlyers) {
  DeathWorld w;
  Entity& path = w.building("dwarf_path", 2, 2, 0);
  // The modifier is set away from 1 first, so that the reset when the path dies can be seen.
  w.nav->setSpeedModifier(2, 2, 1.5, 0);
  Entity& quarry = w.building("dwarf_quarry", 20, 20, 0);
  // Offsets count from the quarry's corner at (20, 20): the first tile still holds 250 stone,
  // while the second, at (21, 21), is used up.
  quarry.add<Quarry>(std::vector<StoneTile>{{0, 0, 250}, {1, 1, 0}});
  Entity& flyer = w.unit("dwarf_bomber", 8, 8, 0);
  // The reservation at (9, 9) differs from the flyer's position at (8, 8), so both areas have to
  // be vacated.
  flyer.get<Movement>()->flyReserveX = 9;
  flyer.get<Movement>()->flyReserveY = 9;
  w.flying->occupyArea(9, 9, 2, 2, static_cast<std::uint32_t>(flyer.id()));
  for (Entity* e : {&path, &quarry, &flyer}) e->get<Health>()->current = 0;
  w.ticks(1);
  EXPECT_EQ(w.nav->getSpeedModifier(2, 2, 0), 1);
  EXPECT_EQ(w.map->getTile(20, 20), static_cast<int>(Terrain::STONE));
  EXPECT_EQ(w.map->stoneAmount(20, 20), 250);
  // The footprint is unblocked first and the stone restored after it, so this tile ends up blocked
  // while the mined-out one at (21, 21) stays free.
  EXPECT_FALSE(w.nav->isWalkable(20, 20));
  EXPECT_TRUE(w.nav->isWalkable(21, 21));
  EXPECT_NE(w.map->getTile(21, 21), static_cast<int>(Terrain::STONE));
  // Tiles 8 to 10 in both directions cover the flyer's own 2 by 2 area and the reserved one, which
  // overlap at (9, 9).
  for (int y = 8; y < 11; ++y)
    for (int x = 8; x < 11; ++x) EXPECT_EQ(w.flying->getOccupant(x, y), 0u) << x << "," << y;
  // A path leaves no rubble; the quarry does.
  EXPECT_EQ(w.world.getEntitiesWith({ComponentType::Rubble}).size(), 1u);
}

TEST(RubbleSystemTest, RubbleDecaysAndIsCappedLeastTimeFirst) {
  RulesTestWorld w;
  w.world.emplaceSystem<RubbleSystem>(5.65);
  // 34 heaps: timers 1 (gone after one tick), then pairs of equal times.
  std::vector<EntityId> ids;
  const std::vector<int> timers = {1,   50,  50,  700, 700, 700, 700, 700, 700, 700, 700, 700,
                                   700, 700, 700, 700, 700, 700, 700, 700, 700, 700, 700, 700,
                                   700, 700, 700, 700, 700, 700, 30,  30,  700, 700};
  for (int t : timers) {
    Entity& e = w.world.createEntity();
    e.add<Position>(1, 1);
    e.add<Rubble>(2, 2, "goblin_farm", t);
    ids.push_back(e.id());
  }
  w.ticks(1);
  // 33 remain after decay; the three with the least time (29, 29 and the first 49) go.
  std::vector<EntityId> left;
  for (Entity* e : w.world.getEntitiesWith({ComponentType::Rubble})) left.push_back(e->id());
  ASSERT_EQ(left.size(), 30u);
  for (EntityId gone : {ids[0], ids[30], ids[31], ids[1]})
    EXPECT_EQ(w.world.getEntity(gone), nullptr) << gone;
  // Entries 1 and 2 both stand at 49 after the tick. Ties go to the lower id, so entry 1 is
  // removed and entry 2 must survive.
  EXPECT_NE(w.world.getEntity(ids[2]), nullptr);
  EXPECT_EQ(w.world.getEntity(ids[2])->get<Rubble>()->decayTimer, 49);
}

TEST(CorpseSystemTest, CorpsesDecayAndHeroCorpsesWait) {
  RulesTestWorld w;
  w.world.emplaceSystem<CorpseSystem>(5.6);
  Entity& corpse = w.world.createEntity();
  corpse.add<Corpse>("goblin_brawler", "goblin", 3, 7);
  Entity& heroCorpse = w.world.createEntity();
  // A timer of 1 would end on the first tick if hero corpses decayed, so surviving three ticks
  // shows that they are left out.
  heroCorpse.add<Corpse>("hero_gorgoth", "goblin", 1, 8);
  heroCorpse.add<HeroCorpse>("gorgoth", 1, 4, 4);
  w.ticks(2);
  // The timer goes from 3 to 1 in two ticks; the third brings it to 0, which already counts as
  // spent.
  EXPECT_EQ(corpse.get<Corpse>()->decayTimer, 1);
  w.ticks(1);
  EXPECT_EQ(w.world.getEntity(corpse.id()), nullptr);
  EXPECT_NE(w.world.getEntity(heroCorpse.id()), nullptr);
}

TEST(RubbleSystemTest, TheMatchDecaySpeedScalesDecay) {
  struct Case {
    double speed;
    double after10;
  };
  // Ten ticks take 10 times the speed off 600: 20 at speed 2, 5 at speed 0.5, and nothing at speed
  // 0, which stops decay entirely.
  for (const auto& c : std::vector<Case>{{1, 590}, {2, 580}, {0.5, 595}, {0, 600}}) {
    RulesTestWorld w;
    const double speed = c.speed;
    // The systems keep a pointer and read the speed on each update, so the variable has to stay
    // alive while the world ticks.
    w.world.emplaceSystem<RubbleSystem>(5.65, &speed);
    w.world.emplaceSystem<CorpseSystem>(5.6, &speed);
    Entity& rubble = w.world.createEntity();
    rubble.add<Rubble>(2, 2, "goblin_farm", 600);
    Entity& corpse = w.world.createEntity();
    corpse.add<Corpse>("goblin_brawler", "goblin", 600, 1);
    w.ticks(10);
    EXPECT_EQ(rubble.get<Rubble>()->decayTimer, c.after10) << c.speed;
    EXPECT_EQ(corpse.get<Corpse>()->decayTimer, c.after10) << c.speed;
  }
}

TEST(AftermathSystemsTest, AWarmTickAllocatesNothing) {
  RulesTestWorld w;
  w.world.emplaceSystem<StunSystem>(5.55);
  w.world.emplaceSystem<InvulnerabilitySystem>(5.56);
  w.world.emplaceSystem<CorpseSystem>(5.6);
  w.world.emplaceSystem<RubbleSystem>(5.65);
  w.world.emplaceSystem<BurnSystem>(6.8);
  w.world.emplaceSystem<ElementalStatusSystem>(6.9);
  w.world.emplaceSystem<DeathSystem>(7, w.sim);
  // Twenty heaps stay under the rubble cap of 30 and the timers of 1000 outlast the 18 ticks run
  // here, so no rubble or corpse is removed during the measurement.
  for (int i = 0; i < 20; ++i) {
    Entity& u = w.unit("goblin_brawler", 1 + i, 3, 1);
    for (const char* element : {"fire", "frost", "shadow", "nature"}) addElementStacks(u, element, 2);
    u.add<Stunned>(1000);
    u.add<Invulnerable>(1000);
    Entity& rubble = w.world.createEntity();
    rubble.add<Rubble>(2, 2, "goblin_farm", 1000);
    Entity& corpse = w.world.createEntity();
    corpse.add<Corpse>("goblin_brawler", "goblin", 1000, 1);
  }
  Entity& hall = w.building("goblin_town_hall", 10, 10, 1);
  hall.get<Health>()->current = hall.get<Health>()->max * 0.5;
  // These ticks let the systems' reused lists grow to their working size, so that growth is not
  // counted below.
  w.ticks(3);
  // Burning shows a number once a second (an event); the ticks in between allocate nothing.
  const long long before = testing::heapAllocations();
  w.ticks(15);
  EXPECT_EQ(testing::heapAllocations(), before);
}

}  // namespace
}  // namespace korvath::sim
