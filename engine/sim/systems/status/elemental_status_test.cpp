/*
 * Drives elemental hits into a small rules world and checks what the following status ticks leave
 * on the target. A test adds stacks with applyHitElements, which acts at once, and then advances
 * the world, where decay, sustained effects and bursts take place. Stacks can therefore be read
 * straight after a hit, while buffs, stuns and freezes need at least one tick. A fresh world per
 * test or table case keeps stacks, lockouts and recorded events from leaking between them.
 */
#include "sim/systems/status/elemental_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/systems/special/rules_test_world.h"

namespace korvath::sim {
namespace {

using testing::RulesTestWorld;

struct StatusWorld : RulesTestWorld {
  StatusWorld() { world.emplaceSystem<ElementalStatusSystem>(6.9); }
  // Gives 0 both for an entity without the status component and for an element without stacks, so
  // a test that cares about the component itself has to ask has<ElementalStatus>().
  static double stacks(const Entity& e, const char* element) {
    const auto* es = e.get<ElementalStatus>();
    return es ? es->stacks.get(element, 0.0) : 0;
  }
  // Returns the modifier of the first buff with this id. An absent buff is nullopt rather than 0,
  // which lets a test tell a missing effect from one of zero strength.
  static std::optional<double> buff(const Entity& e, const std::string& id) {
    if (const auto* b = e.get<Buff>())
      for (const auto& entry : b->buffs)
        if (entry.id == id) return entry.modifier;
    return std::nullopt;
  }
};

TEST(ElementalStatusTest, ResistsRoundTheStacksAHitAdds) {
  struct Case {
    double resist;
    double stacks;
  };
  // round(1 × (1 − clamp(r, −0.75, 0.9))), halves upwards.
  const std::vector<Case> cases = {{0, 1},   {0.9, 0},  {-0.75, 2}, {0.5, 1},
                                   {0.6, 0}, {1.5, 0},  {-3, 2},    {-0.4, 1}};
  // At 0.5 the half stack rounds up to 1, and at -0.4 the 1.4 stacks round down to 1. Resists of
  // 1.5 and -3 lie outside the clamp: they count as 0.9 (0.1, so 0) and -0.75 (1.75, so 2).
  for (const auto& c : cases) {
    StatusWorld w;
    Entity& u = w.unit("goblin_brawler", 5, 5, 1);
    u.get<Health>()->resists.set("fire", c.resist);
    applyHitElements(u, "slash", {{"fire", 5}}, 10, false);
    EXPECT_EQ(StatusWorld::stacks(u, "fire"), c.stacks) << "resist " << c.resist;
    // A hit whose stacks round to 0 must not leave an empty status component behind.
    EXPECT_EQ(u.has<ElementalStatus>(), c.stacks > 0) << "resist " << c.resist;
  }
}

TEST(ElementalStatusTest, OnlyBonusElementsStackUnlessTheSourceIsAHero) {
  StatusWorld w;
  Entity& u = w.unit("goblin_brawler", 5, 5, 1);
  applyHitElements(u, "fire", {}, 10, false);
  EXPECT_EQ(StatusWorld::stacks(u, "fire"), 0);
  applyHitElements(u, "fire", {}, 10, true);
  EXPECT_EQ(StatusWorld::stacks(u, "fire"), 1);
  // Fire counts twice here, once as the hero's damage type and once as a bonus, so 1 + 2 = 3. The
  // bonus amount of 3 plays no part in that.
  applyHitElements(u, "fire", {{"fire", 3}, {"water", 3}}, 10, true);
  EXPECT_EQ(StatusWorld::stacks(u, "fire"), 3);
  applyHitElements(u, "fire", {{"fire", 3}}, 0, true);  // nothing dealt
  EXPECT_EQ(StatusWorld::stacks(u, "fire"), 3);
  const auto changed = w.eventsNamed("elemental-status-changed");
  // Neither the first hit, without a hero or a bonus, nor the last one, which dealt 0, may emit a
  // change.
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed.back()["statusName"], "Burning");
  EXPECT_EQ(changed.back()["stacks"], 3);
  EXPECT_EQ(changed.back()["maxStacks"], 5);
}

TEST(ElementalStatusTest, TheFourthLightningStackStallsABuilding) {
  StatusWorld w;
  Entity& hall = w.building("goblin_town_hall", 10, 10, 1);
  const std::vector<BonusElement> bonus = {{"lightning", 4}};
  // Two hits of lightning damage with a lightning bonus: one stack each (not from a hero).
  applyHitElements(hall, "lightning", bonus, 12, false);
  applyHitElements(hall, "lightning", bonus, 12, false);
  EXPECT_EQ(StatusWorld::stacks(hall, "lightning"), 2);
  // A tick at two stacks shows that the building does not freeze early; the two hits after it
  // bring the count to four.
  w.ticks(1);
  EXPECT_FALSE(hall.has<BuildingFreeze>());
  applyHitElements(hall, "lightning", bonus, 12, false);
  applyHitElements(hall, "lightning", bonus, 12, false);
  w.ticks(1);
  ASSERT_TRUE(hall.has<BuildingFreeze>());
  const BuildingFreeze& f = *hall.get<BuildingFreeze>();
  // The full 30 is still there after the tick of the burst, so the countdown starts on the next
  // tick.
  EXPECT_EQ(f.remainingTicks, 30);
  EXPECT_EQ(f.productionScale, 0);
  EXPECT_TRUE(f.haltAttack);
  EXPECT_EQ(f.source, "lightning");
  // The burst spends the stacks, and a building gets the freeze in place of a stun.
  EXPECT_EQ(StatusWorld::stacks(hall, "lightning"), 0);
  EXPECT_FALSE(hall.has<Stunned>());
  // 29 further ticks use up all but the last of the 30; the one after that ends the freeze and
  // emits the event once.
  w.ticks(29);
  EXPECT_TRUE(hall.has<BuildingFreeze>());
  EXPECT_TRUE(w.eventsNamed("building-thawed").empty());
  w.ticks(1);
  EXPECT_FALSE(hall.has<BuildingFreeze>());
  ASSERT_EQ(w.eventsNamed("building-thawed").size(), 1u);
  EXPECT_EQ(w.eventsNamed("building-thawed")[0]["source"], "lightning");
}

// The tick (1-based) of every frost burst when frost hits land before the status tick on the
// given ticks.
std::vector<int> frostBursts(const std::vector<int>& hitTicks, int totalTicks) {
  StatusWorld w;
  Entity& u = w.unit("goblin_brawler", 5, 5, 1);
  std::vector<int> bursts;
  std::size_t next = 0;
  for (int t = 1; t <= totalTicks; ++t) {
    // hitTicks must be ascending and start at 1 or later: next moves on only past an entry equal
    // to t, so an entry already passed would hold back all hits after it. Equal entries land
    // together before the tick.
    while (next < hitTicks.size() && hitTicks[next] == t) {
      applyHitElements(u, "slash", {{"frost", 2}}, 5, false);
      ++next;
    }
    // Counted after the hits and before the tick, so growth of the list means that this very tick
    // burst.
    const std::size_t before = w.eventsNamed("elemental-status-triggered").size();
    w.ticks(1);
    if (w.eventsNamed("elemental-status-triggered").size() > before) bursts.push_back(t);
  }
  return bursts;
}

// Both ends are included. Repeats of a tick stand next to each other, which keeps the list in the
// ascending order frostBursts needs.
std::vector<int> hitsEachTick(int from, int to, int perTick = 1) {
  std::vector<int> out;
  for (int t = from; t <= to; ++t)
    for (int i = 0; i < perTick; ++i) out.push_back(t);
  return out;
}

TEST(ElementalStatusTest, AFrostBurstStunsAndLocksOutForSixtyTicksUnderStacks) {
  StatusWorld w;
  Entity& u = w.unit("goblin_brawler", 5, 5, 1);
  // Five hits make five stacks, one each, although the bonus amount is 2.
  for (int i = 0; i < 5; ++i) applyHitElements(u, "slash", {{"frost", 2}}, 5, false);
  w.ticks(1);
  ASSERT_TRUE(u.has<Stunned>());
  EXPECT_EQ(u.get<Stunned>()->remainingTicks, 20);
  EXPECT_EQ(StatusWorld::stacks(u, "frost"), 0);

  struct Case {
    const char* name;
    std::vector<int> hits;
    std::vector<int> bursts;
  };
  // The burst on tick 1 clears the stacks, so ticks 2 to 101 leave the lockout untouched. Ticks
  // 102 to 161 are the 60 that spend it, which puts the second burst on 161.
  std::vector<int> paused = hitsEachTick(1, 1, 5);
  for (int t : hitsEachTick(102, 200)) paused.push_back(t);
  const std::vector<Case> cases = {
      // Stacked on every tick after the first burst: the lockout runs out on the 60th of them.
      {"hit every tick", hitsEachTick(1, 200), {5, 65, 125, 185}},
      {"five at once, then every tick", [] {
         // Here ticks 2 to 61 spend the lockout; with single hits from the start, the fifth stack
         // arrives on tick 5 and ticks 6 to 65 do.
         std::vector<int> h = hitsEachTick(1, 1, 5);
         for (int t : hitsEachTick(2, 200)) h.push_back(t);
         return h;
       }(), {1, 61, 121, 181}},
      // A hundred ticks without stacks do not count: the lockout waits for fresh stacks.
      {"a pause without stacks", paused, {1, 161}},
  };
  // The run of 200 ticks ends before the next bursts fall due, on 245, 241 and 221.
  for (const auto& c : cases) EXPECT_EQ(frostBursts(c.hits, 200), c.bursts) << c.name;
}

TEST(ElementalStatusTest, SustainedEffectsFollowTheStacksAndDecay) {
  StatusWorld w;
  Entity& u = w.unit("goblin_brawler", 5, 5, 1);
  for (int i = 0; i < 3; ++i) applyHitElements(u, "slash", {{"fire", 1}}, 5, false);
  w.ticks(1);
  EXPECT_DOUBLE_EQ(*StatusWorld::buff(u, "estatus:fire:poison"), -(0.4 + 0.2 * 3));
  EXPECT_EQ(u.get<Buff>()->buffs[0].remainingTicks, 30);
  // One stack decays every 40 ticks; the effect follows the count down.
  w.ticks(39);
  // The 40th tick takes a stack and already refreshes the buff for the two that remain, from -1.0
  // to -0.8, so decay has to come before the sustained effect within a tick.
  EXPECT_EQ(StatusWorld::stacks(u, "fire"), 2);
  EXPECT_DOUBLE_EQ(*StatusWorld::buff(u, "estatus:fire:poison"), -(0.4 + 0.2 * 2));
  // This reaches tick 120, two decays later: the last stack is gone and, with no lockout to run,
  // so is the component.
  w.ticks(80);
  EXPECT_FALSE(u.has<ElementalStatus>());
  EXPECT_EQ(w.eventsNamed("elemental-status-expired").size(), 1u);
}

TEST(ElementalStatusTest, BuildingsResistNatureAndShadowPoison) {
  StatusWorld w;
  Entity& hall = w.building("goblin_town_hall", 10, 10, 1);
  applyHitElements(hall, "slash", {{"nature", 1}, {"shadow", 1}}, 5, false);
  EXPECT_EQ(StatusWorld::stacks(hall, "nature"), 0);
  EXPECT_EQ(StatusWorld::stacks(hall, "shadow"), 1);
  w.ticks(1);
  // Shadow does stack on a building, but only its armour loss applies. The check is for a missing
  // poison buff, not for one of 0.
  EXPECT_FALSE(StatusWorld::buff(hall, "estatus:shadow:poison"));
  EXPECT_DOUBLE_EQ(*StatusWorld::buff(hall, "estatus:shadow:armor"), -1);
}

TEST(ElementalStatusTest, FrostFreezesABuildingOnlyAtFifteenStacks) {
  StatusWorld w;
  Entity& hall = w.building("goblin_town_hall", 10, 10, 1);
  // An earlier, weaker freeze is in place so that the frost freeze has something to merge with.
  hall.add<BuildingFreeze>(50, 0.5, false, "lightning");
  for (int i = 0; i < 14; ++i) applyHitElements(hall, "slash", {{"frost", 1}}, 5, false);
  w.ticks(1);
  // At 14 stacks the old freeze merely counts down from 50 to 49.
  EXPECT_EQ(hall.get<BuildingFreeze>()->remainingTicks, 49);
  applyHitElements(hall, "slash", {{"frost", 1}}, 5, false);
  // This sixteenth hit goes past the building maximum, and the count stays at 15.
  applyHitElements(hall, "slash", {{"frost", 1}}, 5, false);
  EXPECT_EQ(StatusWorld::stacks(hall, "frost"), 15);
  w.ticks(1);
  // The longer duration, the smaller production scale, halted if either halts.
  const BuildingFreeze& f = *hall.get<BuildingFreeze>();
  // The 100 ticks come from frost, as the old freeze had at most 49 left. The halt is frost's too,
  // since the old one had false, while the scale of 0.5 is the old one's.
  EXPECT_EQ(f.remainingTicks, 100);
  EXPECT_EQ(f.productionScale, 0.5);
  EXPECT_TRUE(f.haltAttack);
  EXPECT_FALSE(hall.has<Stunned>());
}

TEST(ElementalStatusTest, BurstsOfTheOtherElements) {
  // Lightning stuns a spellcaster longer; holy purges one positive buff; arcane silences.
  StatusWorld w;
  Entity& caster = w.unit("goblin_brawler", 5, 5, 1);
  caster.add<Spellcaster>(100);
  Entity& knight = w.unit("goblin_brawler", 8, 5, 1);
  auto& buffs = knight.add<Buff>();
  // The order of these entries matters, because the ids are compared in list order below.
  for (const auto& [id, stat, modifier] : {std::tuple<const char*, const char*, double>{"shield", "armor", 4},
                                           {"blessing", "damage", 2},
                                           {"curse", "damage", -1}}) {
    BuffEntry b;
    b.id = id;
    b.stat = stat;
    b.modifier = modifier;
    b.remainingTicks = 100;
    buffs.addBuff(b);
  }
  for (int i = 0; i < 4; ++i) applyHitElements(caster, "slash", {{"lightning", 1}}, 5, false);
  for (int i = 0; i < 3; ++i) applyHitElements(knight, "slash", {{"holy", 1}}, 5, false);
  w.ticks(1);
  EXPECT_EQ(caster.get<Stunned>()->remainingTicks, 24);
  std::vector<std::string> ids;
  for (const auto& b : knight.get<Buff>()->buffs) ids.push_back(b.id);
  // Only blessing is purged: shield is positive as well but stays, and curse is negative. The
  // armour loss from holy joins at the end.
  EXPECT_EQ(ids, (std::vector<std::string>{"shield", "curse", "estatus:holy:armor"}));
  EXPECT_DOUBLE_EQ(*StatusWorld::buff(knight, "estatus:holy:armor"), -3);

  // Two arcane stacks neither silence nor drain. The third does both, and the drain of 3 + 2 × 3 =
  // 9 leaves 91 mana.
  for (int i = 0; i < 2; ++i) applyHitElements(caster, "slash", {{"arcane", 1}}, 5, false);
  w.ticks(1);
  EXPECT_FALSE(caster.has<Silenced>());
  EXPECT_EQ(caster.get<Spellcaster>()->mana, 100);
  applyHitElements(caster, "slash", {{"arcane", 1}}, 5, false);
  w.ticks(1);
  ASSERT_TRUE(caster.has<Silenced>());
  EXPECT_EQ(caster.get<Silenced>()->remainingTicks, 30);
  EXPECT_EQ(caster.get<Spellcaster>()->mana, 100 - (3 + 2 * 3));
  w.ticks(30);
  EXPECT_FALSE(caster.has<Silenced>());
}

}  // namespace
}  // namespace korvath::sim
