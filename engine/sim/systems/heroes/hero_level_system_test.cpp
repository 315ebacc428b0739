/*
 * Checks the hero rules against small worlds in which heroes and victims stand on chosen tiles.
 * Experience arrives either straight through grantXp or through a death, which needs a tick so
 * that the death system can announce it to the hero system. Requests to learn or spend go in by
 * direct call or as bus events, and the recorded events then show whether they were applied.
 * Levels, points and stats all live in the hero's components, so each test reads those back, and
 * most cases build a fresh world to keep earlier gains out of the sums.
 */
#include "sim/systems/heroes/hero_level_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rules/hero_defs.h"
#include "sim/systems/death/death_system.h"
#include "sim/systems/special/rules_test_world.h"

namespace korvath::sim {
namespace {

using testing::RulesTestWorld;

// Seats 0 (dwarf, team 0), 1 (goblin, team 1) and 2 (dwarf, team 0), with deaths and heroes.
struct HeroWorld : RulesTestWorld {
  // The base class is built before this initializer runs, so its world and context already exist
  // when the hero system is placed in them.
  explicit HeroWorld(std::optional<int> mission = std::nullopt)
      : heroes(world.emplaceSystem<HeroLevelSystem>(7.5, sim, mission)) {
    world.emplaceSystem<DeathSystem>(7, sim);
  }
  // A unit of the hero's base unit, retyped as the hero, with the hero components laid on.
  Entity& hero(const std::string& heroId, int x, int y, int owner = 0) {
    // The definition is dereferenced unchecked, so tests must pass a hero id that the rules know.
    const rules::HeroDef& def = *rules::getHeroFullDef(heroId);
    Entity& e = unit(def.baseUnitTypeId, x, y, owner);
    // The type changes before the components go on, because attachHeroComponents expects a unit
    // already of the hero's type.
    e.get<UnitType>()->unitTypeId = "hero_" + heroId;
    attachHeroComponents(world, e, def);
    return e;
  }
  // Zero health alone announces nothing; the tick lets DeathSystem find the victim and emit the
  // death from which heroes gain experience.
  void kill(Entity& victim) {
    victim.get<Health>()->current = 0;
    ticks(1);
  }
  // Refers to the system that the world holds, so it is usable as long as this world lives.
  HeroLevelSystem& heroes;
};

// Level 1 costs 100 and level 2 costs 150, so 260 experience pays for both and leaves 10 towards
// the 225 of level 3. Two level-ups give two stat points, but just one ability point, which comes
// with level 3.
TEST(HeroLevelTest, ALevelOneHeroGaining260ReachesLevel3) {
  HeroWorld w;
  Entity& borin = w.hero("borin", 5, 5);
  // A copy, not a reference: grantXp changes the component in place, and the old values are needed
  // for the differences below.
  const Health before = *borin.get<Health>();
  const double damage = borin.get<Combat>()->damage;
  const double mana = borin.get<Spellcaster>()->maxMana;
  w.heroes.grantXp(borin, 260);
  const Hero& h = *borin.get<Hero>();
  EXPECT_EQ(h.level, 3);
  EXPECT_EQ(h.xp, 10);
  EXPECT_EQ(h.xpToNextLevel, 225);
  EXPECT_EQ(h.abilityPoints, 1);
  EXPECT_EQ(h.statPoints, 2);
  EXPECT_EQ(borin.get<Health>()->max, before.max + 24);
  // Current health rises by the same 24 as the maximum, 12 for each of the two levels.
  EXPECT_EQ(borin.get<Health>()->current, before.current + 24);
  EXPECT_EQ(borin.get<Health>()->armor, before.armor + 1);
  EXPECT_EQ(borin.get<Combat>()->damage, damage + 3);
  EXPECT_EQ(borin.get<Spellcaster>()->maxMana, mana + 24);
  const auto ups = w.eventsNamed("hero-leveled-up");
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[1], (EventPayload{{"heroId", "borin"},
                                  {"entityId", borin.id()},
                                  {"newLevel", 3},
                                  {"level", 3},
                                  {"playerId", 0},
                                  {"pixelX", 160.0},
                                  {"pixelY", 160.0}}));
}

// Level costs run 100, 150, 225, 337, 506 and so on, each 100 x 1.5^(level - 1) rounded down. With
// the cap at 3, a grant of 1000 pays 250 for two levels and the remaining 750 is cut to 224, one
// below the next cost. A grant of 450 leaves 200, which is under that limit, so the further 1
// still counts and gives 201.
TEST(HeroLevelTest, LevelCaps) {
  struct Case {
    const char* what;
    std::optional<int> mission;
    std::vector<double> grants;
    int level;
    double xp;
  };
  const Case cases[] = {
      {"mission 2 stops one short of level 4", 2, {1000, 1}, 3, 224},
      {"mission 2 below its cap", 2, {450, 1}, 3, 201},
      {"mission 6 caps at 5", 6, {100000}, 5, 505},
      {"a skirmish caps at 10", std::nullopt, {1000000}, 10, 3843},
      {"a mission outside the acts keeps the normal cap", 40, {1000000}, 10, 3843},
  };
  for (const auto& c : cases) {
    HeroWorld w(c.mission);
    Entity& borin = w.hero("borin", 5, 5);
    // Grants are applied one after another, so a second grant shows whether a hero already held at
    // its cap can creep past it.
    for (double xp : c.grants) w.heroes.grantXp(borin, xp);
    EXPECT_EQ(borin.get<Hero>()->level, c.level) << c.what;
    EXPECT_EQ(borin.get<Hero>()->xp, c.xp) << c.what;
    // Reaching level n from level 1 takes n - 1 level-ups, so experience cut off at the cap must
    // not announce another one.
    EXPECT_EQ(w.eventsNamed("hero-leveled-up").size(), static_cast<std::size_t>(c.level - 1)) << c.what;
  }
}

TEST(HeroLevelTest, ExperienceFromDeathsNearby) {
  struct Case {
    const char* what;
    std::string victimType;
    int victimOwner;
    int x, y;
    std::vector<double> xp;  // of the heroes of seats 0, 1 and 2, at (0, 0), (2, 0) and (0, 2)
    bool building = false;
    bool complete = true;
    bool summoned = false;
  };
  // A unit is worth a quarter of its gold, rounded down: 80 gives 20 and 50 gives 12. The farm's
  // cost of 120 would give 30 by that share, and being incomplete halves it to 15. The radius
  // includes its edge: from (0, 0) to (12, 16) is exactly 20 tiles, and the hero there still
  // gains. Creep and neutral victims are allied with no seat, so all three heroes are paid.
  const Case cases[] = {
      {"an ironguard of seat 1 (80 gold)", "dwarf_ironguard", 1, 4, 4, {20, 0, 20}},
      {"a miner of seat 0 (50 gold): not for its ally's hero", "dwarf_miner", 0, 4, 4, {0, 12, 0}},
      {"exactly 20 tiles from the first hero", "dwarf_ironguard", 1, 12, 16, {20, 0, 20}},
      {"beyond 20 tiles of seat 0's hero", "dwarf_ironguard", 2, 16, 13, {0, 20, 0}},
      {"a summoned unit", "dwarf_ironguard", 1, 4, 4, {0, 0, 0}, false, true, true},
      {"an incomplete farm (80 + 40)", "dwarf_farm", 1, 6, 6, {15, 0, 15}, true, false},
      {"a creep", "dwarf_ironguard", CREEP_PLAYER_ID, 4, 4, {20, 20, 20}},
      {"a neutral unit", "dwarf_ironguard", NEUTRAL_PLAYER_ID, 4, 4, {20, 20, 20}},
  };
  for (const auto& c : cases) {
    HeroWorld w;
    Entity* hs[] = {&w.hero("borin", 0, 0, 0), &w.hero("grizzik", 2, 0, 1), &w.hero("sigrid", 0, 2, 2)};
    Entity& victim = c.building ? w.building(c.victimType, c.x, c.y, c.victimOwner, c.complete)
                                : w.unit(c.victimType, c.x, c.y, c.victimOwner);
    if (c.summoned) victim.add<Summoned>();
    w.kill(victim);
    std::vector<double> xp;
    // Experience can be compared directly because these gains, 20 at most, stay far below the 100
    // of the first level-up.
    for (Entity* h : hs) xp.push_back(h->get<Hero>()->xp);
    EXPECT_EQ(xp, c.xp) << c.what;
  }
}

TEST(HeroLevelTest, AHeroKillIsWorthItsLevelAndTheDeadGainNothing) {
  HeroWorld w;
  Entity& borin = w.hero("borin", 4, 4, 0);
  Entity& fallen = w.hero("sigrid", 6, 4, 0);
  Entity& enemy = w.hero("borin", 5, 5, 1);
  // The exact sum of the first three level costs, which leaves the enemy at level 4 with nothing
  // over.
  w.heroes.grantXp(enemy, 100 + 150 + 225);
  ASSERT_EQ(enemy.get<Hero>()->level, 4);
  // Health is emptied without a tick, so both heroes are out of health when the enemy's death is
  // handled. The fallen hero is an ally of the winner and well within range, so being dead is what
  // denies it the experience.
  fallen.get<Health>()->current = 0;
  w.kill(enemy);
  // floor(550 x 0.25) + 50 + 25 x 4 = 287: level 3 with 37 over.
  EXPECT_EQ(borin.get<Hero>()->level, 3);
  EXPECT_EQ(borin.get<Hero>()->xp, 37);
  EXPECT_EQ(fallen.get<Hero>()->xp, 0);
}

TEST(HeroLevelTest, LearningAbilities) {
  HeroWorld w;
  Entity& borin = w.hero("borin", 5, 5);
  // Without a spellcaster at the start, the one found later must have been made by learning the
  // active ability.
  borin.remove<Spellcaster>();
  // The bus returns no result, so success is read from a newly recorded event. Earlier records
  // stay in the list, which is why the count is compared and not mere presence.
  auto learn = [&](const char* heroId, const char* ability) {
    const std::size_t before = w.eventsNamed("hero-ability-learned").size();
    w.ctx.eventBus().emit("hero-learn-ability", {{"heroId", heroId}, {"entityId", borin.id()}, {"abilityId", ability}});
    return w.eventsNamed("hero-ability-learned").size() > before;
  };
  EXPECT_FALSE(learn("borin", "battle_cry")) << "no point at level 1";
  // Exactly the cost of two levels, giving the first ability point at level 3. The three refusals
  // that follow happen while that point is unspent, so each must come from its own rule and must
  // leave the point for battle_cry.
  w.heroes.grantXp(borin, 250);
  ASSERT_EQ(borin.get<Hero>()->abilityPoints, 1);
  EXPECT_FALSE(learn("sigrid", "battle_cry")) << "another hero's id";
  EXPECT_FALSE(learn("borin", "iron_will")) << "a tier of level 6";
  EXPECT_FALSE(learn("borin", "fireball")) << "not one of its choices";
  EXPECT_TRUE(learn("borin", "battle_cry"));
  EXPECT_FALSE(learn("borin", "shield_bash")) << "the point is spent";
  // The active ability makes a spellcaster of 100 + 12 x 2 mana and is marked as not castable.
  const Hero& h = *borin.get<Hero>();
  EXPECT_EQ(h.learnedAbilities, std::vector<std::string>{"battle_cry"});
  EXPECT_EQ(h.uncastableAbilities, std::vector<std::string>{"battle_cry"});
  ASSERT_TRUE(borin.has<Spellcaster>());
  EXPECT_EQ(borin.get<Spellcaster>()->maxMana, 124);
  EXPECT_DOUBLE_EQ(borin.get<Spellcaster>()->manaRegen, BASE_CASTER_MANA_REGEN_PER_SEC + 2 * 0.0025);
  EXPECT_EQ(w.eventsNamed("hero-ability-learned").back(),
            (EventPayload{{"heroId", "borin"}, {"abilityId", "battle_cry"}, {"abilityName", "Battle Cry"}}));
  // Pays for levels 3, 4 and 5 exactly. Level 6 brings the second ability point and opens the tier
  // of iron_will, so the refusal of battle_cry below is not for lack of a point.
  w.heroes.grantXp(borin, 225 + 337 + 506);
  ASSERT_EQ(borin.get<Hero>()->level, 6);
  EXPECT_FALSE(learn("borin", "battle_cry")) << "already known";
  EXPECT_TRUE(learn("borin", "iron_will"));
  ASSERT_TRUE(borin.has<Aura>());
  ASSERT_EQ(borin.get<Aura>()->auras.size(), 1u);
  EXPECT_EQ(borin.get<Aura>()->auras[0]["id"], "iron_will_aura");
  // The count stays at one because iron_will works through its aura and needs no spell to cast.
  EXPECT_EQ(borin.get<Hero>()->uncastableAbilities.size(), 1u);
}

TEST(HeroLevelTest, SpendingStatPoints) {
  struct Case {
    const char* heroId;
    const char* stat;
    std::function<double(Entity&)> read;
    double gain;
  };
  // The same stat feeds different fields by hero: focus raises the pool limit and generation bonus
  // for borin, the pool and its regeneration for sigrid, and mana for runvar.
  const Case cases[] = {
      {"borin", "might", [](Entity& e) { return e.get<Health>()->max; }, 8},
      {"borin", "might", [](Entity& e) { return e.get<Combat>()->damage; }, 1},
      {"borin", "swiftness", [](Entity& e) { return e.get<Movement>()->speed; }, 0.1},
      {"borin", "swiftness", [](Entity& e) { return e.get<Combat>()->attackSpeed; }, 0.1},
      {"borin", "focus", [](Entity& e) { return e.get<HeroResource>()->maxPool; }, 10},
      {"borin", "focus", [](Entity& e) { return e.get<HeroResource>()->genBonus; }, 1},
      {"sigrid", "focus", [](Entity& e) { return e.get<HeroResource>()->pool; }, 10},
      {"sigrid", "focus", [](Entity& e) { return e.get<HeroResource>()->poolRegenPerSec; }, 1},
      {"runvar", "focus", [](Entity& e) { return e.get<Spellcaster>()->maxMana; }, 10},
      {"runvar", "focus", [](Entity& e) { return e.get<Spellcaster>()->manaRegen; }, 0.25 * 0.05},
  };
  for (const auto& c : cases) {
    HeroWorld w;
    Entity& e = w.hero(c.heroId, 5, 5);
    // One level gives the single stat point used here. The first reading comes after it, so the
    // level's own gains do not enter the difference.
    w.heroes.grantXp(e, 100);
    const double before = c.read(e);
    EXPECT_TRUE(w.heroes.spendStatPoint(e.id(), c.heroId, c.stat)) << c.heroId << " " << c.stat;
    EXPECT_DOUBLE_EQ(c.read(e), before + c.gain) << c.heroId << " " << c.stat;
    EXPECT_FALSE(w.heroes.spendStatPoint(e.id(), c.heroId, c.stat)) << "no point left";
  }
  HeroWorld w;
  Entity& borin = w.hero("borin", 5, 5);
  // Enough for the cap of 10, and nine level-ups give nine stat points. The two refused requests
  // cost nothing: six points on might leave three, the refused seventh leaves them alone, and
  // focus then reports two remaining.
  w.heroes.grantXp(borin, 100000);
  ASSERT_EQ(borin.get<Hero>()->statPoints, 9);
  EXPECT_FALSE(w.heroes.spendStatPoint(borin.id(), "borin", "luck"));
  EXPECT_FALSE(w.heroes.spendStatPoint(borin.id(), "sigrid", "might"));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(w.heroes.spendStatPoint(borin.id(), "borin", "might"));
  EXPECT_FALSE(w.heroes.spendStatPoint(borin.id(), "borin", "might")) << "at most 6 points";
  w.ctx.eventBus().emit("hero-spend-stat-point", {{"heroId", "borin"}, {"entityId", borin.id()}, {"stat", "focus"}});
  EXPECT_EQ(w.eventsNamed("hero-stat-spent").back(), (EventPayload{{"heroId", "borin"},
                                                                   {"entityId", borin.id()},
                                                                   {"stat", "focus"},
                                                                   {"newValue", 1},
                                                                   {"remainingPoints", 2}}));
}

TEST(HeroLevelTest, TrainedHeroesGetTheirComponentsOnce) {
  HeroWorld w;
  Entity& trained = w.unit("dwarf_runesmith", 5, 5);
  trained.get<UnitType>()->unitTypeId = "hero_runvar";
  Entity& plain = w.unit("dwarf_ironguard", 7, 5);
  // The second round repeats both events to show that a hero already assembled is neither changed
  // nor announced again.
  for (int i = 0; i < 2; ++i) {
    w.ctx.eventBus().emit("unit-trained", {{"entityId", trained.id()}, {"unitType", "hero_runvar"}, {"playerId", 0}});
    w.ctx.eventBus().emit("unit-trained", {{"entityId", plain.id()}, {"unitType", "dwarf_ironguard"}, {"playerId", 0}});
  }
  // The event names a hero type while the entity itself is still a dwarf_ironguard, and that
  // mismatch must not turn it into a hero.
  w.ctx.eventBus().emit("unit-trained", {{"entityId", plain.id()}, {"unitType", "hero_borin"}, {"playerId", 0}});
  const std::vector<EventPayload> announced = {{{"heroId", "runvar"}, {"entityId", trained.id()}, {"playerId", 0}}};
  EXPECT_EQ(w.eventsNamed("hero-trained"), announced);
  EXPECT_FALSE(plain.has<Hero>());
  const Hero& h = *trained.get<Hero>();
  EXPECT_EQ(h.persistKey, "runvar");
  EXPECT_EQ(h.xpToNextLevel, 100);
  for (ComponentType t : {ComponentType::Buff, ComponentType::SpellCooldown, ComponentType::Inventory,
                          ComponentType::Equipment, ComponentType::Spellcaster})
    EXPECT_NE(trained.getComponent(t), nullptr);
  EXPECT_FALSE(trained.has<HeroResource>()) << "a mana hero spends mana";
  EXPECT_EQ(trained.get<Spellcaster>()->maxMana, 150);
}

TEST(HeroLevelTest, RestoringSavedProgress) {
  HeroWorld w;
  Entity& borin = w.hero("borin", 5, 5);
  const double hp = borin.get<Health>()->max;
  // Starting almost dead makes the full health at the end a result of the restore, not of the
  // initial state.
  borin.get<Health>()->current = 1;
  // Asks for more than level 6 earns: four abilities against two points, one of them unknown, and
  // eleven stat points against five. The surplus has to be skipped without spoiling the rest.
  HeroProgress saved{6, {"battle_cry", "iron_will", "rally", "nothing"}, {2, 0, 9}};
  restoreHeroProgress(borin, *rules::getHeroFullDef("borin"), saved);
  const Hero& h = *borin.get<Hero>();
  EXPECT_EQ(h.level, 6);
  EXPECT_EQ(h.xpToNextLevel, 759);
  // Two ability points for levels 3 and 6: the third choice is skipped.
  EXPECT_EQ(h.learnedAbilities, (std::vector<std::string>{"battle_cry", "iron_will"}));
  EXPECT_EQ(h.abilityPoints, 0);
  // Five stat points: two on might, then focus until none is left.
  EXPECT_EQ(h.spentStats, (HeroStats{2, 0, 3}));
  EXPECT_EQ(h.statPoints, 0);
  // Five level-ups of 12 health and two might points of 8 add 76 in all.
  EXPECT_EQ(borin.get<Health>()->max, hp + 5 * 12 + 2 * 8);
  EXPECT_EQ(borin.get<Health>()->current, borin.get<Health>()->max);
  EXPECT_TRUE(w.eventsNamed("hero-leveled-up").empty());
}

}  // namespace
}  // namespace korvath::sim
