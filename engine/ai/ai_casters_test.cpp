/*
 * Checks which spells a computer player's casters ask for, and which abilities and stats its
 * heroes choose. The spell tests seat units in a CasterWorld, call pass() and read the
 * request-cast-spell events it raised, so they judge the request and not the spell's effect.
 * Scenes differ by difficulty, by position, or by a component such as mana, cooldown, sight or
 * health that is changed before the pass. Positions are picked so that a target's id or
 * coordinates alone tell which choice was made. The last two tests cover heroes: first the pure
 * choice functions, then the same choices sent through the army manager and the hero rules.
 */
#include "ai/ai_casters.h"

#include <gtest/gtest.h>

#include "ai/ai_army.h"
#include "rules/hero_defs.h"
#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/heroes/hero_level_system.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;
using sim::SpellEntry;

constexpr int AI = 2;     // goblin, team 1
constexpr int ENEMY = 0;  // dwarf, team 0

// Spell copies as a caster carries them (values of the rule table's rows; the charge's own).
SpellEntry spell(const char* id) {
  // Commas instead of semicolons keep a whole row of assignments under its one if. An id without a
  // row comes back with nothing but the id set, and a field a row leaves out keeps the SpellEntry
  // default, as the range of the point spells without one does.
  SpellEntry s;
  s.id = id;
  const std::string k = id;
  if (k == "healing_hands") s.manaCost = 20, s.cooldown = 60, s.range = 5, s.targetType = "friendly", s.effectType = "heal", s.healAmount = 30;
  if (k == "earthshatter") s.manaCost = 60, s.cooldown = 400, s.targetType = "point", s.effectType = "aoe_damage", s.aoeRadius = 3, s.damage = 40;
  if (k == "bloodlust") s.manaCost = 30, s.cooldown = 200, s.range = 5, s.targetType = "friendly", s.effectType = "buff", s.buffId = "bloodlust_buff";
  if (k == "warg_charge") s.manaCost = 20, s.cooldown = 200, s.range = 6, s.targetType = "enemy", s.effectType = "special", s.damage = 20;
  if (k == "reveal_area") s.cooldown = 900, s.targetType = "point", s.effectType = "reveal", s.aoeRadius = 8, s.duration = 250;
  if (k == "pyramid_healing_ward") s.manaCost = 50, s.cooldown = 600, s.targetType = "point", s.effectType = "timed_zone", s.aoeRadius = 4;
  if (k == "rune_blast") s.manaCost = 25, s.cooldown = 40, s.range = 6, s.targetType = "unit", s.effectType = "damage", s.damage = 30;
  if (k == "flame_lance") s.manaCost = 45, s.cooldown = 160, s.range = 8, s.targetType = "point", s.effectType = "line_damage", s.damage = 55;
  if (k == "pyramid_curse_zone") s.manaCost = 50, s.cooldown = 600, s.targetType = "point", s.effectType = "timed_zone", s.aoeRadius = 4;
  return s;
}

// A 40 x 40 meadow with the computer player (seat 2) and its enemy (seat 0); no town halls, so
// nothing but the casters acts.
struct CasterWorld : CommandWorld {
  // The config is a reference into the preset table and the army manager is built from it, so the
  // difficulty name alone selects the behaviour under test. The enemy is set by hand here, before
  // any pass.
  explicit CasterWorld(const char* difficulty) : CommandWorld(sim::cmdtest::openRows(40, 40)), config(getAIConfig(difficulty)), army(sim, AI, config) {
    army.setEnemy(ENEMY);
  }
  // The default 200 mana pays for any one spell above, the dearest being 60, so mana matters only
  // where a test lowers it. The FogRevealer gives the caster's team sight of what stands around
  // it; the scouted test shows that without sight there is no target.
  sim::Entity& caster(const char* type, int x, int y, std::vector<const char*> spells, double mana = 200) {
    sim::Entity& e = unit(type, AI, x, y);
    std::vector<SpellEntry> list;
    for (const char* s : spells) list.push_back(spell(s));
    e.add<sim::Spellcaster>(mana, 0.05, list);
    e.add<sim::SpellCooldown>();
    e.add<sim::FogRevealer>(9);
    return e;
  }
  // The share is a fraction of the unit's own maximum, so 0.5 means half health whatever the
  // type's hit points are.
  sim::Entity& wounded(const char* type, int owner, int x, int y, double share) {
    sim::Entity& e = unit(type, owner, x, y);
    auto* h = e.get<sim::Health>();
    h->current = h->max * share;
    return e;
  }
  // One caster pass; the casts it asked for.
  std::vector<nlohmann::json> pass(std::int64_t tick = 1000) {
    // Clearing first keeps an earlier pass's requests, or events raised while the scene was built,
    // out of the result. The tick is set before the casters run; tests that make a second pass in
    // the same world hand in a later one, 1030 after 1000.
    events.clear();
    army.setTick(AITicks(tick));
    army.manageCasters();
    return eventsNamed("request-cast-spell");
  }
  // Must stay declared before army: members are initialised in declaration order, and army's
  // constructor takes this reference.
  const AIConfig& config;
  AIArmyManager army;
};

// Spell range is 5. From h1 at 10,10 the half-dead brawler is 2 tiles away, while the one with a
// 0.2 share stands 12 away. That one has the lowest health on the field, so a healer that ignored
// range would give itself away by choosing it.
TEST(AICastersTest, HealersHealTheMostWoundedFriendInRangeAndNeverAFullOne) {
  CasterWorld w("medium");
  const auto& h1 = w.caster("goblin_warlock", 10, 10, {"healing_hands"});
  const auto& h2 = w.caster("goblin_warlock", 10, 11, {"healing_hands"});
  w.unit("goblin_brawler", AI, 11, 10);                                 // full
  const auto& worst = w.wounded("goblin_brawler", AI, 12, 10, 0.5);
  const auto& next = w.wounded("goblin_brawler", AI, 13, 11, 0.8);
  w.wounded("goblin_brawler", AI, 22, 10, 0.2);                         // out of range
  w.wounded("goblin_brawler", AI, 12, 12, 0.9);                         // above the threshold
  w.wounded("dwarf_ironguard", ENEMY, 11, 11, 0.3);                     // not a friend
  const auto casts = w.pass();
  // ASSERT and not EXPECT, because the lines below index into casts and would read past its end if
  // the count were wrong. The same guard comes before the indexing in the other tests.
  ASSERT_EQ(casts.size(), 2u);
  // The requests are expected in the order the casters were created, h1 before h2. Tests on
  // several casters depend on that order when they index the result.
  EXPECT_EQ(casts[0]["casterEntityId"], h1.id());
  EXPECT_EQ(casts[0]["spellId"], "healing_hands");
  EXPECT_EQ(casts[0]["targetEntityId"], worst.id());
  EXPECT_EQ(casts[0]["playerId"], AI);
  // The second healer leaves the first one's patient and takes the next.
  EXPECT_EQ(casts[1]["casterEntityId"], h2.id());
  EXPECT_EQ(casts[1]["targetEntityId"], next.id());

  // A second world with a healer that is ready to cast but has only a full friend and one at 0.95,
  // which is too healthy to spend mana on.
  CasterWorld full("medium");
  full.caster("goblin_warlock", 10, 10, {"healing_hands"});
  full.unit("goblin_brawler", AI, 11, 10);
  full.wounded("goblin_brawler", AI, 12, 10, 0.95);
  EXPECT_TRUE(full.pass().empty());
}

// The blast radius is 3, and the lone unit at 12,10 is 5 tiles from the cluster's corner at 15,14
// (3 across, 4 down). One cast aimed inside the cluster cannot reach it as well, so the caster has
// to choose between them.
TEST(AICastersTest, AreaDamageGoesWhereItHitsTheClusterNotALoneCheapUnitAndNeverOnFriends) {
  // A lone ironguard near the caster and a cluster of three farther off, all within reach.
  const struct {
    const char* difficulty;
    bool cluster;  // the cast lands on the cluster (else on the lone unit)
  } cases[] = {{"easy", false}, {"medium", true}, {"hard", true}};
  for (const auto& c : cases) {
    CasterWorld w(c.difficulty);
    w.caster("goblin_shaman", 10, 10, {"earthshatter"});
    w.unit("dwarf_ironguard", ENEMY, 12, 10);
    std::vector<sim::EntityId> cluster;
    for (const sim::GridPoint p : {sim::GridPoint{15, 14}, sim::GridPoint{16, 14}, sim::GridPoint{15, 15}})
      cluster.push_back(w.unit("dwarf_ironguard", ENEMY, p.x, p.y).id());
    const auto casts = w.pass();
    ASSERT_EQ(casts.size(), 1u) << c.difficulty;
    const sim::GridPoint at{casts[0]["targetX"].get<int>(), casts[0]["targetY"].get<int>()};
    // Any tile of the 2 by 2 square around the cluster is accepted, even 16,15 where nobody
    // stands, since a radius of 3 takes in all three units from each of the four.
    if (c.cluster) EXPECT_TRUE(at.x >= 15 && at.x <= 16 && at.y >= 14 && at.y <= 15) << c.difficulty << " " << at.x << "," << at.y;
    else EXPECT_EQ(at, (sim::GridPoint{12, 10})) << c.difficulty;
  }

  // Smart casters keep it for more than one cheap unit; with only friends about, nobody is hit.
  for (const char* difficulty : {"medium", "hard"}) {
    // The brawler stands one tile from the miner, so a blast centred on the miner would also cover
    // a friend. Counting the friend as a victim would make two and wrongly justify the cast.
    CasterWorld lone(difficulty);
    lone.caster("goblin_shaman", 10, 10, {"earthshatter"});
    lone.unit("dwarf_miner", ENEMY, 12, 10);
    lone.unit("goblin_brawler", AI, 13, 10);
    EXPECT_TRUE(lone.pass().empty()) << difficulty;
  }
  // Easy is the level that struck at a single unit above, so silence here cannot come from being
  // choosy: four friends in a row simply do not count as targets.
  CasterWorld friends("easy");
  friends.caster("goblin_shaman", 10, 10, {"earthshatter"});
  for (int i = 0; i < 4; ++i) friends.unit("goblin_brawler", AI, 12 + i, 10);
  EXPECT_TRUE(friends.pass().empty());

  // Two clusters worth the same: the one without friends in the blast.
  CasterWorld mixed("hard");
  // The two pairs mirror each other around the caster at y 10, at 5 and 6 tiles north and 5 and 6
  // tiles south. Distance and worth are equal, and the brawler at 11,5 is the only thing that can
  // tip the choice to the south.
  mixed.caster("goblin_shaman", 10, 10, {"earthshatter"});
  for (int y : {4, 5}) mixed.unit("dwarf_ironguard", ENEMY, 10, y);
  mixed.unit("goblin_brawler", AI, 11, 5);
  for (int y : {15, 16}) mixed.unit("dwarf_ironguard", ENEMY, 10, y);
  const auto casts = mixed.pass();
  ASSERT_EQ(casts.size(), 1u);
  EXPECT_GE(casts[0]["targetY"].get<int>(), 15);
}

// Each row changes one thing in a scene that would otherwise cast. The rows "ready" and "research
// done" prove that the scene itself is good, so an empty result in another row comes from that
// row's change. The mana row sets 59, one short of the cost of 60.
TEST(AICastersTest, ACasterThatCannotPayOrIsBusyOrBarredAsksForNothing) {
  const struct {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing;
    // whatever they change reaches them through the two parameters.
    void (*setUp)(CasterWorld&, sim::Entity&);
    bool casts;
  } cases[] = {
      {"ready", [](CasterWorld&, sim::Entity&) {}, true},
      {"no mana", [](CasterWorld&, sim::Entity& e) { e.get<sim::Spellcaster>()->mana = 59; }, false},
      {"on cooldown", [](CasterWorld&, sim::Entity& e) { e.get<sim::SpellCooldown>()->startCooldown("earthshatter", 12); }, false},
      {"research missing", [](CasterWorld&, sim::Entity& e) { e.get<sim::Spellcaster>()->spells[0].requiresResearch = "goblin_big_bang"; }, false},
      {"research done",
       [](CasterWorld& w, sim::Entity& e) {
         // Same requirement as in the row before, but the player owns the upgrade this time, so
         // the pair shows that the upgrade is what lifts the bar.
         e.get<sim::Spellcaster>()->spells[0].requiresResearch = "goblin_big_bang";
         w.sim.player(AI)->upgrades.insert("goblin_big_bang");
       },
       true},
      {"silenced", [](CasterWorld&, sim::Entity& e) { e.add<sim::Silenced>(20); }, false},
      {"stunned", [](CasterWorld&, sim::Entity& e) { e.add<sim::Stunned>(20); }, false},
      {"casting", [](CasterWorld&, sim::Entity& e) { e.add<sim::Casting>("earthshatter", 10, false, std::nullopt, 0, 0, 0, 30); }, false},
      {"walking to a cast", [](CasterWorld&, sim::Entity& e) { e.add<sim::PendingSpellCast>("earthshatter", std::nullopt, 14, 10, false); }, false},
      {"an entry without an effect", [](CasterWorld&, sim::Entity& e) { e.get<sim::Spellcaster>()->spells[0].effectType.clear(); }, false},
  };
  for (const auto& c : cases) {
    // A new world for each row, so a stun, a cooldown or an upgrade cannot leak into the next one.
    CasterWorld w("hard");
    sim::Entity& shaman = w.caster("goblin_shaman", 10, 10, {"earthshatter"});
    // Three ironguards side by side are a group that hard finds worth the spell; with a lone cheap
    // unit the "ready" row would fail.
    for (int i = 0; i < 3; ++i) w.unit("dwarf_ironguard", ENEMY, 13 + i, 10);
    c.setUp(w, shaman);
    EXPECT_EQ(w.pass().size(), c.casts ? 1u : 0u) << c.what;
  }
}

// Bloodlust comes first in the caster's list at every difficulty, yet easy and medium are expected
// to charge. The choice therefore follows the level and not the list order. One request is
// expected although two spells are ready, so a caster asks for one spell in a pass.
TEST(AICastersTest, OtherCastersChargeOnEveryLevelAndBuffAlliesAboutToFightOnlyAtLevelTwo) {
  const struct {
    const char* difficulty;
    const char* first;  // the spell of the first cast
  } cases[] = {{"easy", "warg_charge"}, {"medium", "warg_charge"}, {"hard", "bloodlust"}};
  for (const auto& c : cases) {
    CasterWorld w(c.difficulty);
    const auto& rider = w.caster("goblin_brawler", 10, 10, {"bloodlust", "warg_charge"});
    const auto& ally = w.unit("goblin_brawler", AI, 12, 10);
    // This enemy is 4 tiles from the rider and the next one about 5.4 (5 across, 2 down). Both lie
    // within the charge's range of 6, so the check on the target id shows that the nearer one is
    // taken.
    const auto& near = w.unit("dwarf_ironguard", ENEMY, 14, 10);
    w.unit("dwarf_ironguard", ENEMY, 15, 12);
    const auto casts = w.pass();
    ASSERT_EQ(casts.size(), 1u) << c.difficulty;
    EXPECT_EQ(casts[0]["spellId"], c.first) << c.difficulty;
    if (std::string(c.first) == "bloodlust") {
      // Rider and ally are both close to the enemies, so either is a fair target, the caster
      // itself included. The test leaves the choice between them open.
      EXPECT_TRUE(casts[0]["targetEntityId"] == rider.id() || casts[0]["targetEntityId"] == ally.id());
    } else {
      EXPECT_EQ(casts[0]["targetEntityId"], near.id()) << c.difficulty;
    }
  }
  // Closing on the attack's target (the enemy hall; no enemy unit in sight): the buff goes on first.
  for (bool attacking : {false, true}) {
    CasterWorld w("hard");
    w.building("goblin_town_hall", AI, 2, 2);
    w.building("dwarf_town_hall", ENEMY, 32, 32);
    w.caster("goblin_brawler", 28, 28, {"bloodlust"});
    for (int i = 0; i < 5; ++i) w.unit("goblin_brawler", AI, 27 + i, 27);
    // The tick has to be set before attack() is called; pass() moves it on to 1000 afterwards.
    w.army.setTick(AITicks(900));
    if (attacking) w.army.attack();
    // Confirms that attack() really gave the army a focus, and that the other run has none, before
    // the cast count is judged. Otherwise a refused attack would look like a failure of the
    // casters.
    ASSERT_EQ(w.army.getAttackFocus().has_value(), attacking);
    EXPECT_EQ(w.pass().size(), attacking ? 1u : 0u) << attacking;
  }
  // No enemy about: nobody to charge, nobody about to fight.
  CasterWorld calm("hard");
  calm.caster("goblin_brawler", 10, 10, {"bloodlust", "warg_charge"});
  calm.unit("goblin_brawler", AI, 12, 10);
  EXPECT_TRUE(calm.pass().empty());
}

// The shaman at 10,10 sees 9 tiles. A base at 34,34 is about 34 tiles off and dark, while one at
// 12,12 is under 3 tiles away and already lit, so even hard saves the flare there. Easy does not
// flare even at the dark base.
TEST(AICastersTest, FlaresLightTheUnseenEnemyBaseAndPyramidsCastFromLevelOne) {
  const struct {
    const char* difficulty;
    sim::GridPoint base;
    bool flare;
  } cases[] = {{"easy", {34, 34}, false}, {"medium", {34, 34}, true}, {"hard", {34, 34}, true}, {"hard", {12, 12}, false}};
  for (const auto& c : cases) {
    CasterWorld w(c.difficulty);
    w.caster("goblin_shaman", 10, 10, {"reveal_area"});
    // Only the remembered position is set and no building is placed there, so the flare is aimed
    // at what the army believes.
    w.army.setKnownEnemyBase(c.base);
    const auto casts = w.pass();
    ASSERT_EQ(casts.size(), c.flare ? 1u : 0u) << c.difficulty << " " << c.base.x;
    if (c.flare) {
      EXPECT_EQ(casts[0]["targetX"], c.base.x);
      EXPECT_EQ(casts[0]["targetY"], c.base.y);
    }
  }

  // A ward pyramid lays its healing ward on the wounded and its curse on the enemy group.
  for (const char* difficulty : {"easy", "medium"}) {
    CasterWorld w(difficulty);
    auto& pyramid = w.building("lizardmen_pyramid", AI, 10, 10);
    // The curse is listed before the ward, yet the ward is expected first, so the order comes from
    // the caster logic. The components are added by hand because caster() creates units, not
    // buildings.
    pyramid.add<sim::Spellcaster>(200.0, 0.75, std::vector<SpellEntry>{spell("pyramid_curse_zone"), spell("pyramid_healing_ward")});
    pyramid.add<sim::SpellCooldown>();
    pyramid.add<sim::FogRevealer>(10);
    // The wounded stand on row 16 and the enemies on row 12, so targetY alone tells which group a
    // zone was laid on.
    w.wounded("goblin_brawler", AI, 16, 16, 0.4);
    w.wounded("goblin_brawler", AI, 17, 16, 0.5);
    for (int i = 0; i < 3; ++i) w.unit("dwarf_ironguard", ENEMY, 18 + i, 12);
    const auto casts = w.pass();
    if (std::string(difficulty) == "easy") {
      EXPECT_TRUE(casts.empty());
      continue;
    }
    ASSERT_EQ(casts.size(), 1u);  // one spell per building and pass, the ward first
    EXPECT_EQ(casts[0]["spellId"], "pyramid_healing_ward");
    EXPECT_EQ(casts[0]["targetY"], 16);
    // With the ward on cooldown the curse goes on the enemies.
    pyramid.get<sim::SpellCooldown>()->startCooldown("pyramid_healing_ward", 500);
    const auto next = w.pass(1030);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]["spellId"], "pyramid_curse_zone");
    EXPECT_EQ(next[0]["targetY"], 12);
  }
}

TEST(AICastersTest, ScoutedPlayersAimOnlyAtWhatTheirTeamSees) {
  CasterWorld w("medium");  // "scouted"
  auto& shaman = w.caster("goblin_shaman", 10, 10, {"earthshatter"});
  // With sight cut to 2, the enemies at 5 to 7 tiles are in the dark although the spell and the
  // mana are ready.
  shaman.get<sim::FogRevealer>()->sightRadius = 2;
  for (int i = 0; i < 3; ++i) w.unit("dwarf_ironguard", ENEMY, 15 + i, 10);
  EXPECT_TRUE(w.pass().empty());
  // The brawler has no spell and adds only sight: from 14,11 the farthest ironguard at 17,10 is
  // about 3.2 tiles away, inside its radius of 4. The shaman itself still sees nothing there, so a
  // team mate's sight is enough to aim by.
  w.unit("goblin_brawler", AI, 14, 11).add<sim::FogRevealer>(4);
  EXPECT_EQ(w.pass(1030).size(), 1u);
}

// The blast is listed before the heal, so the first row shows that healing wins by rule and not by
// position. The blast costs 25: a pool of 30 pays for it and a pool of 0 does not, although the
// hero also carries 200 mana from caster().
TEST(AICastersTest, HeroesHealBeforeTheyStrikeAndRageHeroesPayFromTheirPool) {
  const struct {
    const char* what;
    bool woundedAlly;
    std::optional<double> rage;  // a rage hero's pool (else a mana hero)
    const char* cast;            // null: nothing
  } cases[] = {{"wounded ally", true, std::nullopt, "healing_hands"},
               {"nobody wounded", false, std::nullopt, "rune_blast"},
               {"empty rage", false, 0.0, nullptr},
               {"rage enough", false, 30.0, "rune_blast"}};
  for (const auto& c : cases) {
    CasterWorld w("medium");
    auto& hero = w.caster("goblin_brawler", 10, 10, {"rune_blast", "healing_hands"});
    hero.add<sim::Hero>("grizzik");
    // The test is for a value being present, not for it being above zero: 0.0 still makes a rage
    // hero, with an empty pool, while nullopt leaves a mana hero.
    if (c.rage) hero.add<sim::HeroResource>(nlohmann::json{{"kind", "rage"}}).pool = *c.rage;
    if (c.woundedAlly) w.wounded("goblin_brawler", AI, 11, 11, 0.4);
    const auto& enemy = w.unit("dwarf_ironguard", ENEMY, 13, 10);
    const auto casts = w.pass();
    ASSERT_EQ(casts.size(), c.cast ? 1u : 0u) << c.what;
    if (!c.cast) continue;
    EXPECT_EQ(casts[0]["spellId"], c.cast) << c.what;
    if (std::string(c.cast) == "rune_blast") EXPECT_EQ(casts[0]["targetEntityId"], enemy.id()) << c.what;
  }
}

// The enemy to the north is 2 tiles away and the nearest of the file 3, so easy, which goes for
// the nearest, aims at row 8. Hard gives that up for the line that crosses three units on row 10.
TEST(AICastersTest, LinesAimAlongTheFileAndGroundSpellsCountNoFlyers) {
  // Three enemies in a file to the east, one nearer to the north.
  for (const char* difficulty : {"easy", "hard"}) {
    CasterWorld w(difficulty);
    w.caster("goblin_shaman", 10, 10, {"flame_lance"});
    w.unit("dwarf_ironguard", ENEMY, 10, 8);
    for (int x : {13, 15, 17}) w.unit("dwarf_ironguard", ENEMY, x, 10);
    const auto casts = w.pass();
    ASSERT_EQ(casts.size(), 1u) << difficulty;
    if (std::string(difficulty) == "easy") {
      EXPECT_EQ(casts[0]["targetY"], 8);
    } else {
      EXPECT_EQ(casts[0]["targetY"], 10);
      // Aiming at any of the three gives the same direction, so any x from the first enemy on is
      // accepted.
      EXPECT_GE(casts[0]["targetX"].get<int>(), 13);
    }
  }
  // A quake on three gyrocopters and a miner strikes only the miner: not worth it.
  CasterWorld w("hard");
  w.caster("goblin_shaman", 10, 10, {"earthshatter"});
  // All four enemies lie within one blast of radius 3. Were the flyers counted, this would be a
  // worthwhile group; without them it is the lone miner that hard refused in the area test.
  for (int x : {13, 14, 15}) w.unit("dwarf_gyrocopter", ENEMY, x, 10);
  w.unit("dwarf_miner", ENEMY, 14, 11);
  EXPECT_TRUE(w.pass().empty());
}

// The pass asks its spell view and nothing else: a view answering a flare makes a caster without
// any copy cast it; the default view answers nothing for it.
TEST(AICastersTest, ThePassCastsWhatItsSpellViewAnswers) {
  // Declared before the world, so it is destroyed after it: the army is given only its address and
  // must not outlive it.
  struct FlareOnly : AISpellView {
    std::vector<CastableSpell> castable(const sim::SimContext&, const sim::Entity&) const override {
      CastableSpell c;
      c.id = "reveal_area";
      c.use = SpellUse::REVEAL;
      c.targetType = "point";
      return {c};
    }
  } flares;
  CasterWorld w("hard");
  w.caster("goblin_shaman", 10, 10, {});
  w.army.setKnownEnemyBase(sim::GridPoint{34, 34});
  // The base is dark and the level is hard, so a flare would be due; the caster's empty spell list
  // is what keeps the default view silent.
  EXPECT_TRUE(w.pass().empty());
  w.army.setSpellView(&flares);
  const auto casts = w.pass(1030);
  ASSERT_EQ(casts.size(), 1u);
  EXPECT_EQ(casts[0]["spellId"], "reveal_area");
}

TEST(AICastersTest, HeroesLearnTheirAuthoredChoicesAndSpendStatsByTheirRoleCycle) {
  // Every hero has one authored choice per tier (the table is checked against the heroes as it
  // is read).
  for (const rules::HeroDef* def : rules::getAllHeroDefs()) {
    // Level 10 with one point and nothing learned is expected to leave every hero in the rule
    // table a choice, so a hero added without one fails here under its own id.
    sim::Hero h(def->heroId);
    h.level = 10;
    h.abilityPoints = 1;
    EXPECT_TRUE(nextHeroAbility(h, *def)) << def->heroId;
  }
  const rules::HeroDef* borin = rules::getHeroFullDef("borin");
  const rules::HeroDef* runvar = rules::getHeroFullDef("runvar");
  ASSERT_TRUE(borin && runvar);
  const struct {
    const rules::HeroDef* def;
    int level;
    // A tier counts as filled by whatever was learned in it, even if it is not the authored
    // choice, as shield_bash shows. With several tiers open the lowest empty one comes first:
    // runvar at level 9 with one ability still gets his second and not his third.
    std::vector<std::string> learned;
    std::optional<std::string> next;
  } abilities[] = {{borin, 3, {}, "battle_cry"},
                   {borin, 5, {"shield_bash"}, std::nullopt},  // tier 1 has one; tier 2 needs level 6
                   {borin, 6, {"battle_cry"}, "iron_will"},
                   {borin, 9, {"battle_cry", "iron_will"}, "earthshatter"},
                   {runvar, 9, {"rune_blast_hero"}, "rune_shield_hero"}};
  for (const auto& c : abilities) {
    sim::Hero h(c.def->heroId);
    h.level = c.level;
    h.abilityPoints = 1;
    h.learnedAbilities = c.learned;
    EXPECT_EQ(nextHeroAbility(h, *c.def), c.next) << c.def->heroId << " " << c.level;
  }

  // Stats: the role's cycle by points spent, past capped stats and a focus with nothing to raise.
  CasterWorld w("hard");
  const struct {
    const rules::HeroDef* def;
    // The points already spent decide the place in the cycle. Borin with 2 spent is due swiftness,
    // and with 6 in might he is passed on to swiftness too. Runvar starts with focus only while he
    // has a Spellcaster, and with 6 in focus he moves on to might.
    sim::HeroStats spent;
    bool spellcaster;
    std::string next;
  } stats[] = {{borin, {0, 0, 0}, false, "might"},     {borin, {2, 0, 0}, false, "swiftness"},
               {borin, {6, 1, 0}, false, "swiftness"}, {runvar, {0, 0, 0}, true, "focus"},
               {runvar, {0, 0, 2}, true, "might"},     {runvar, {0, 0, 0}, false, "might"},
               {runvar, {0, 0, 6}, true, "might"}};
  int x = 2;
  for (const auto& c : stats) {
    // The rows share one world, so x moves on to give each hero a tile of its own.
    sim::Entity& e = w.unit("dwarf_ironguard", AI, x++, 5);
    auto& h = e.add<sim::Hero>(c.def->heroId);
    h.statPoints = 1;
    h.spentStats = c.spent;
    // A mana pool without any spells is enough to make focus worth raising.
    if (c.spellcaster) e.add<sim::Spellcaster>(150.0);
    EXPECT_EQ(nextHeroStat(e, *c.def), c.next) << c.def->heroId << " " << c.spent.might << c.spent.focus;
  }

  // The army asks for them as the interface does.
  sim::Entity& hero = w.unit("dwarf_ironguard", AI, 6, 6);
  auto& h = hero.add<sim::Hero>("borin");
  h.level = 3;
  h.abilityPoints = 1;
  h.statPoints = 1;
  // Here the picks are checked as requests: one point of each kind must give exactly one event,
  // with the entity and the hero both named for the ability.
  w.army.pickHeroAbilities(hero.id());
  w.army.pickHeroStatPoints(hero.id());
  const auto learn = w.eventsNamed("hero-learn-ability");
  const auto stat = w.eventsNamed("hero-spend-stat-point");
  ASSERT_EQ(learn.size(), 1u);
  ASSERT_EQ(stat.size(), 1u);
  EXPECT_EQ(learn[0]["abilityId"], "battle_cry");
  EXPECT_EQ(learn[0]["heroId"], "borin");
  EXPECT_EQ(learn[0]["entityId"], hero.id());
  EXPECT_EQ(stat[0]["stat"], "might");
}

// Through the hero rules: every point of a level-5 borin goes in one call, and the rules take
// each request.
TEST(AICastersTest, AHeroSpendsAllItsPointsThroughTheHeroRules) {
  CasterWorld w("hard");
  // The rules have to be in the world before the picks are made, since they are what answers the
  // requests. No update runs between the picks and the checks, so each request must be settled
  // while the pick is still running.
  auto& rulesOfHeroes = w.world.emplaceSystem<sim::HeroLevelSystem>(7.5, w.sim);
  const rules::HeroDef& def = *rules::getHeroFullDef("borin");
  sim::Entity& borin = w.unit(def.baseUnitTypeId, AI, 6, 6);
  borin.get<sim::UnitType>()->unitTypeId = "hero_borin";
  sim::attachHeroComponents(w.world, borin, def);
  // The four steps add up to 812. Each is half as much again as the one before, so the next would
  // take about 506 more, 1318 in all, and 1000 stops at level 5.
  rulesOfHeroes.grantXp(borin, 1000);  // 100 + 150 + 225 + 337: level 5
  // A reference to the live component, so the same h shows the points before the picks and what is
  // left after them.
  const sim::Hero& h = *borin.get<sim::Hero>();
  ASSERT_EQ(h.level, 5);
  ASSERT_EQ(h.abilityPoints, 1);
  ASSERT_EQ(h.statPoints, 4);
  w.army.pickHeroAbilities(borin.id());
  w.army.pickHeroStatPoints(borin.id());
  EXPECT_EQ(h.learnedAbilities, std::vector<std::string>{"battle_cry"});
  EXPECT_EQ(h.abilityPoints, 0);
  EXPECT_EQ(h.statPoints, 0);
  EXPECT_EQ(h.spentStats, (sim::HeroStats{3, 1, 0}));  // might, might, swiftness, might
}

}  // namespace
}  // namespace korvath::ai
