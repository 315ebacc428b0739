// The definition schema: every shipped definition survives a write-read round trip, and the
// reader's type rules where JSON is loose.
#include "rules/def_schema.h"

#include <gtest/gtest.h>

#include "rules/rule_tables.h"

namespace korvath::rules {
namespace {

using nlohmann::json;

TEST(DefSchema, EveryShippedDefinitionRoundTrips) {
  for (const auto& e : ruleTables().units) {
    const json written = unitDefToJson(e.def);
    UnitDef back;
    std::vector<FieldError> errors;
    ASSERT_TRUE(readUnitDef(written, back, errors)) << e.def.id << ": " << errors.front().message;
    EXPECT_EQ(json(unitDefToJson(back)), written) << e.def.id;
  }
  for (const auto& e : ruleTables().buildings) {
    const json written = buildingDefToJson(e.def);
    BuildingDef back;
    std::vector<FieldError> errors;
    ASSERT_TRUE(readBuildingDef(written, back, errors)) << e.def.id << ": " << errors.front().message;
    EXPECT_EQ(json(buildingDefToJson(back)), written) << e.def.id;
  }
}

TEST(DefSchema, LooseJsonShapesReadAsTheSchemaMeans) {
  json unit = unitSkeleton();
  unit["hp"] = 40.0;  // an integral number written as a float is an integer
  unit["resists"] = {{"frost", 0.5}, {"fire", -0.25}};
  UnitDef d;
  std::vector<FieldError> errors;
  ASSERT_TRUE(readUnitDef(unit, d, errors));
  EXPECT_EQ(d.hp, 40);
  // Resists are kept in the fixed damage-type order, whatever order the text used.
  EXPECT_EQ(*d.resists, (Resists{{"fire", -0.25}, {"frost", 0.5}}));

  json building = buildingSkeleton();
  building["upgradesTo"] = "b2";
  BuildingDef one;
  ASSERT_TRUE(readBuildingDef(building, one, errors));
  EXPECT_EQ(one.upgradesTo, std::vector<std::string>{"b2"});
  building["upgradesTo"] = {"b2", "b3"};
  BuildingDef two;
  ASSERT_TRUE(readBuildingDef(building, two, errors));
  EXPECT_EQ(two.upgradesTo, (std::vector<std::string>{"b2", "b3"}));
  EXPECT_EQ(two.attackSpeed, 0.6);
  EXPECT_TRUE(two.canAttackAir);

  const json bad[] = {json::array(), json("unit"), json(nullptr)};
  for (const auto& j : bad) {
    std::vector<FieldError> e;
    EXPECT_FALSE(readUnitDef(j, d, e));
    EXPECT_EQ(e.at(0).message, "definition must be an object");
  }
}

}  // namespace
}  // namespace korvath::rules
