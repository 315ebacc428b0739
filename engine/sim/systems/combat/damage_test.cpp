/*
 * Checks the damage formula, the type table, the strength hints, the step that changes health, and
 * the JSON query on top of them. The formula cases form one table that runs through both entry
 * points, so the Health version and the loose-value version cannot drift apart. The expected
 * numbers rest on the shared multiplier table, so a balance change there can require new ones
 * here.
 */
#include "sim/systems/combat/damage.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "shared/constants.h"
#include "sim/core/world.h"
#include "sim/systems/combat/damage_query.h"

namespace korvath::sim {
namespace {

// The cases fill this by position, so reordering the fields would silently swap numbers such as
// armour and magic resist.
struct DamageCase {
  const char* what;
  double raw;
  const char* type;
  const char* armorType;
  double armor;
  double magicResist;
  double resist;  // the target's resist to `type`
  double extraArmor;
  int expected;
};

class ResolveDamage : public ::testing::TestWithParam<DamageCase> {};

// Each case runs twice, once with the target's values packed into a Health and once passed loose,
// and both must give the same result.
TEST_P(ResolveDamage, FollowsTheFormula) {
  const DamageCase& c = GetParam();
  Health h(100, c.armor, 0, c.magicResist, c.armorType);
  // Set only when nonzero, so the other magical cases also cover a target with no entry for the
  // type, which must read as 0.
  if (c.resist != 0) h.resists.set(c.type, c.resist);
  EXPECT_EQ(resolveDamage(c.raw, c.type, h, c.extraArmor), c.expected) << c.what;
  EXPECT_EQ(resolveDamageValues(c.raw, c.type, c.armorType, c.armor, c.magicResist, c.resist, c.extraArmor), c.expected)
      << c.what;
}

// Inputs that are not finite, for the cases where the formula must treat them as 0.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// To check a row by hand, subtract the reduction, multiply and round. Pierce against heavy is (10
// - 5) x 0.5 = 2.5, giving 3, and slash against heavy is 5 x 0.85 = 4.25, giving 4. The "poison"
// row gives 10 - 2 = 8, which shows that armour was used and the magic resist of 50 was not. Tests
// are named by index because test names may not hold spaces or punctuation; the readable text
// appears on failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveDamage,
    ::testing::Values(
        DamageCase{"pierce vs light doubles what armour leaves", 10, "pierce", "light", 2, 0, 0, 0, 16},
        DamageCase{"pierce vs fortified halves", 10, "pierce", "fortified", 2, 0, 0, 0, 4},
        DamageCase{"physical never hurts ethereal", 10, "pierce", "ethereal", 2, 0, 0, 0, 0},
        DamageCase{"physical base never below 1 before the multiplier", 3, "slash", "medium", 5, 0, 0, 0, 1},
        DamageCase{"a resist below the floor multiplier is raised to 0.25", 5, "fire", "unarmored", 0, 0, 0.9, 0, 1},
        DamageCase{"half-up: 2.5 gives 3", 10, "pierce", "heavy", 5, 0, 0, 0, 3},
        DamageCase{"half-up: 67.5 gives 68 (siege ram against a hall)", 50, "siege", "fortified", 5, 0, 0, 0, 68},
        DamageCase{"4.25 rounds down", 5, "slash", "heavy", 0, 0, 0, 0, 4},
        DamageCase{"buff armour adds to the reduction", 10, "slash", "medium", 2, 0, 0, 3, 5},
        DamageCase{"magical damage is reduced by magic resist, not armour", 10, "arcane", "medium", 100, 2, 0, 0, 8},
        DamageCase{"magical damage hurts ethereal", 10, "frost", "ethereal", 0, 0, 0, 0, 10},
        DamageCase{"magical base may reach 0; the result is still 1", 3, "fire", "light", 0, 5, 0, 0, 1},
        DamageCase{"a resist scales magical damage", 20, "lightning", "magic", 0, 0, 0.5, 0, 15},
        DamageCase{"a negative resist is capped at twice", 10, "lightning", "magic", 0, 0, -1, 0, 20},
        DamageCase{"physical damage ignores resists", 10, "pierce", "medium", 0, 0, 0.5, 0, 10},
        DamageCase{"an unknown damage type is physical with multiplier 1", 10, "poison", "medium", 2, 50, 0, 0, 8},
        DamageCase{"an unknown armour type multiplies by 1", 10, "siege", "stone", 0, 0, 0, 0, 10},
        DamageCase{"a raw value that is not a number counts as 0", NaN, "slash", "medium", 0, 0, 0, 0, 1},
        DamageCase{"an endless raw value counts as 0 too", INF, "slash", "medium", 0, 0, 0, 0, 1},
        DamageCase{"a huge raw value is capped", 1e300, "slash", "medium", 0, 0, 0, 0, 1000000000}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return "case" + std::to_string(info.index); });

// Loops over the shared type lists, so a damage type added there is checked without touching this
// test. Ethereal is the column where the two groups must differ: exactly 0 for physical, above 0
// for magical.
TEST(TypeVsArmor, PhysicalTypesNeverHurtEtherealAndMagicalTypesDo) {
  for (std::string_view t : PHYSICAL_DAMAGE_TYPES) EXPECT_EQ(typeVsArmor(t, "ethereal"), 0) << t;
  for (std::string_view t : MAGICAL_DAMAGE_TYPES) EXPECT_GT(typeVsArmor(t, "ethereal"), 0) << t;
  // Every damage type of the vocabulary has its row.
  for (std::string_view t : DAMAGE_TYPE_ORDER) EXPECT_NE(findKeyed(TYPE_VS_ARMOR, t), nullptr) << t;
  EXPECT_TRUE(isMagical("water"));
  EXPECT_FALSE(isMagical("siege"));
}

// The vectors are compared element by element, so the order counts as well as the content. Armour
// types with a multiplier strictly between 0.75 and 1.25, such as medium for pierce, belong in
// neither list.
TEST(EffectivenessHint, ListsStrongAndWeakArmourInColumnOrder) {
  const auto pierce = getEffectivenessHint("pierce");
  EXPECT_EQ(pierce.strongVs, (std::vector<std::string_view>{"unarmored", "light"}));
  EXPECT_EQ(pierce.weakVs, (std::vector<std::string_view>{"heavy", "fortified", "hero"}));  // ethereal 0 is not weak
  const auto lightning = getEffectivenessHint("lightning");
  EXPECT_EQ(lightning.strongVs, (std::vector<std::string_view>{"light", "magic"}));
  EXPECT_EQ(lightning.weakVs, (std::vector<std::string_view>{"fortified"}));
}

// Sets only the fields applyDamage reads; the player id and damage type keep their defaults.
DamageHit hitBy(EntityId attacker, bool clampAtZero = true) {
  DamageHit hit;
  hit.attackerEntityId = attacker;
  hit.clampAtZero = clampAtZero;
  return hit;
}

// The steps build on each other's health: 10 - 4 leaves 6, then a hit of 9 takes only the 6 that
// are left.
TEST(ApplyDamage, TakesHealthAndRecordsTheAttacker) {
  World world;
  Entity& e = world.createEntity();
  e.add<Health>(10);
  EXPECT_EQ(applyDamage(e, 4, hitBy(7)), 4);
  EXPECT_EQ(e.get<Health>()->current, 6);
  EXPECT_EQ(e.get<Health>()->lastAttackerEntityId, 7);
  // Direct hits stop at 0; area hits may go below.
  EXPECT_EQ(applyDamage(e, 9, hitBy(8)), 6);
  EXPECT_EQ(e.get<Health>()->current, 0);
  // Health is put back to 3 by hand so that the unclamped hit of 5 crosses zero and ends at -2,
  // with the full 5 returned.
  e.get<Health>()->current = 3;
  EXPECT_EQ(applyDamage(e, 5, hitBy(8, false)), 5);
  EXPECT_EQ(e.get<Health>()->current, -2);
  // Nothing for a non-positive amount, and the attacker is kept.
  EXPECT_EQ(applyDamage(e, 0, hitBy(9)), 0);
  // Still 8, not 9: a hit of 0 returns before the attacker is recorded.
  EXPECT_EQ(e.get<Health>()->lastAttackerEntityId, 8);
}

// The ram against the hall repeats the 67.5 to 68 formula case, this time with every value coming
// from the definitions. In the last case only raw is replaced, while the siege type and the hall's
// armour stay: (10 - 5) x 1.5 = 7.5, giving 8.
TEST(DamageQuery, ResolvesFromDefinitionsOrGivenValues) {
  using nlohmann::json;
  struct Case {
    json query;
    int damage;
  };
  for (const Case& c : std::vector<Case>{
           {{{"attackerUnitTypeId", "dwarf_battering_ram"}, {"targetBuildingTypeId", "dwarf_town_hall"}}, 68},
           {{{"attackerUnitTypeId", "goblin_battering_ram"}, {"targetBuildingTypeId", "dwarf_town_hall"}}, 75},
           {{{"raw", 10}, {"damageType", "pierce"}, {"armorType", "heavy"}, {"armor", 5}}, 3},
           {{{"raw", 5}, {"damageType", "fire"}, {"armorType", "unarmored"}, {"resist", 0.9}}, 1},
           // Given values win over the definition's.
           {{{"attackerUnitTypeId", "dwarf_battering_ram"}, {"raw", 10}, {"targetBuildingTypeId", "dwarf_town_hall"}}, 8},
       }) {
    EXPECT_EQ(resolveDamageQuery(c.query)["damage"], c.damage) << c.query.dump();
  }
  // No target is named here, which is allowed: the defaults apply, and the hints depend on the
  // damage type alone.
  const json pierce = resolveDamageQuery({{"raw", 1}, {"damageType", "pierce"}});
  EXPECT_EQ(pierce["strongVs"], json::array({"unarmored", "light"}));
}

// Each record breaks one rule: not an object, a number sent as text, values below and above the
// range, a type outside the vocabulary, a type sent as a number, a resist above 1, an unknown id,
// and an id longer than 64 characters. Note that 1e300 and "poison" are refused here although the
// formula itself takes both.
TEST(DamageQuery, RefusesWhatIsMalformed) {
  using nlohmann::json;
  for (const json& q : std::vector<json>{json::array(),
                                         {{"raw", "10"}},
                                         {{"raw", -1}},
                                         {{"raw", 1e300}},
                                         {{"damageType", "poison"}},
                                         {{"armorType", 3}},
                                         {{"resist", 2}},
                                         {{"attackerUnitTypeId", "no_such_unit"}},
                                         {{"targetBuildingTypeId", std::string(100, 'x')}}}) {
    EXPECT_THROW(resolveDamageQuery(q), std::invalid_argument) << q.dump();
  }
}

}  // namespace
}  // namespace korvath::sim
