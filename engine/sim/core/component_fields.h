// Named fields of component records: "movement.waitTicks" read as a JSON value.
//
// The table lets tools and checks read any field of any record by its name without knowing the
// record's C++ type: the scenario runner reports the fields a file asks for, and the world state
// hash digests every field of every record an entity carries. Promises:
// - every record of the core catalogue is listed, with every field it holds, in declaration
//   order (records without fields are listed with none); the reserved records defined by higher
//   folders are not listed;
// - a field reads as plain JSON: integers as integers, binary64 numbers as floats (bit for bit),
//   booleans, text, an absent optional as null, lists and fixed arrays as arrays, insertion-
//   ordered maps with text keys as objects in insertion order (other keys as [key, value] pairs),
//   small value records (waypoints, queued productions, spell entries, ...) as objects, and the
//   records that are still kept as JSON as they are;
// - reading allocates but never changes the record.
//
// Adding a field to a record in components.h means adding one line to its entry in
// component_fields.cpp; the table test fails for a record that has no entry.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/component.h"

namespace korvath::sim {

using FieldValue = nlohmann::ordered_json;

struct ComponentField {
  std::string_view name;
  FieldValue (*read)(const Component& record);
  // False for fields that only the local interface changes (selection, a critter's clicks):
  // they differ between peers and stay out of the state hash.
  bool simulated = true;
};

// Whether the record type has an entry in the table.
bool hasComponentFieldTable(ComponentType type);
// The fields of a record type in declaration order; empty for one without an entry.
const std::vector<ComponentField>& componentFields(ComponentType type);
// The field of a record type by name; null when the type has no such field.
const ComponentField* findComponentField(ComponentType type, std::string_view field);

// A parsed "component.field" path.
struct ComponentFieldPath {
  ComponentType type;
  const ComponentField* field;
};
// Reads "component.field"; none (with `error` set to a sentence naming the fault) for text that
// is not of that form, an unknown component or a field the component does not have.
std::optional<ComponentFieldPath> parseComponentFieldPath(std::string_view path, std::string& error);

}  // namespace korvath::sim
