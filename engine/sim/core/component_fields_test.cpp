/*
 * Checks the field table from three sides: its coverage of the core records, the JSON that reading
 * gives, and the refusal of malformed paths. The coverage test walks the component types by number
 * and compares the table with the core catalogue macro. The other two tests go through
 * parseComponentFieldPath, the JSON one by way of a small helper that resolves a path and then
 * calls the reader it finds. The tests share no state.
 */
#include "sim/core/component_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/core/components.h"

namespace korvath::sim {
namespace {

TEST(ComponentFieldsTest, EveryCoreRecordIsListedWithDistinctFieldNames) {
  std::size_t core = 0;
// Expands once per core record, so core ends as their number without a hand-kept figure.
#define KORVATH_X(T, N) ++core;
  KORVATH_CORE_COMPONENTS(KORVATH_X)
#undef KORVATH_X
  for (std::size_t t = 0; t < COMPONENT_TYPE_COUNT; ++t) {
    const auto type = static_cast<ComponentType>(t);
    SCOPED_TRACE(std::string(componentName(type)));
    // Relies on the core types holding the lowest enum values, so that t < core separates them
    // from the reserved ones.
    EXPECT_EQ(hasComponentFieldTable(type), t < core) << "core records are listed, reserved ones are not";
    std::set<std::string_view> names;
    // insert reports false for a name already in the set, which is how a duplicate field shows up.
    for (const ComponentField& f : componentFields(type)) EXPECT_TRUE(names.insert(f.name).second) << f.name;
  }
  // Every listed field reads on a fresh record without throwing.
  for (std::size_t t = 0; t < core; ++t) {
    const auto type = static_cast<ComponentType>(t);
    const auto record = createComponent(componentName(type));
    ASSERT_TRUE(record) << componentName(type);
    for (const ComponentField& f : componentFields(type)) EXPECT_NO_THROW(f.read(*record)) << f.name;
  }
}

FieldValue read(const Component& record, const char* path) {
  std::string error;
  const auto p = parseComponentFieldPath(path, error);
  EXPECT_TRUE(p) << error;
  // The reader takes a base Component, so this check ties the path's record type to the record
  // passed in.
  EXPECT_EQ(p->type, record.type());
  return p->field->read(record);
}

TEST(ComponentFieldsTest, FieldsReadAsPlainJson) {
  Movement m(2.5);
  m.waitTicks = 7;
  m.direction = Direction::UP_LEFT;
  m.patrolB = GridPoint{3, 4};
  m.waypoints.push_back({5, 6, "attack"});
  Health h(40);
  h.resists.set("fire", 0.5);
  h.resists.set("arcane", 0.25);
  Position p(2, 3);
  Garrison g;
  g.savedStates.set(9, GathererSnapshot{"gold", 4, "returning", 12, -1, -1});
  Selectable s;

  struct Case {
    const Component& record;
    const char* path;
    const char* json;
  } cases[] = {
      {m, "movement.waitTicks", "7"},
      {m, "movement.speed", "2.5"},
      {m, "movement.direction", "3"},
      {m, "movement.patrolA", "null"},
      {m, "movement.patrolB", R"({"x":3,"y":4})"},
      {m, "movement.waypoints", R"([{"x":5,"y":6,"mode":"attack"}])"},
      {m, "movement.state", R"("idle")"},
      {h, "health.current", "40.0"},
      {h, "health.resists", R"({"fire":0.5,"arcane":0.25})"},
      {p, "position.pixelY", "96.0"},
      {g, "garrison.savedStates",
       R"([[9,{"resourceType":"gold","carryAmount":4.0,"state":"returning","targetEntityId":12,"mineTargetX":-1,"mineTargetY":-1}]])"},
      {s, "selectable.isSelected", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Comparing the dumped text also fixes key order and number form: fire stays before arcane, 3
    // × 32 reads as 96.0, and a direction reads as its enum number.
    EXPECT_EQ(read(c.record, c.path).dump(), c.json);
  }
  // Doubles stay doubles, bit for bit, even when whole.
  EXPECT_TRUE(read(h, "health.max").is_number_float());
  EXPECT_TRUE(read(m, "movement.waitTicks").is_number_integer());
}

TEST(ComponentFieldsTest, BadPathsAreRefusedWithTheirReason) {
  // In the last row flying is a known component without fields, so the complaint is about the
  // field and not the component.
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"movement", "a field is named \"component.field\""},
      {"movement.", "a field is named \"component.field\""},
      {".waitTicks", "a field is named \"component.field\""},
      {"movement.path.x", "a field is named \"component.field\""},
      {"motion.waitTicks", "unknown component \"motion\""},
      {"triggerState.fired", "unknown component \"triggerState\""},
      {"movement.waittick", "component \"movement\" has no field \"waittick\""},
      {"flying.anything", "component \"flying\" has no field \"anything\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(parseComponentFieldPath(c.path, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace korvath::sim
