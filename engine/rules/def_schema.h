// Strict reading and writing of unit, building, research and hero definitions as JSON.
//
// The same reader loads the shipped tables and checks every map override (outside input), so
// each field is type-checked and range-capped in one place. A field of the wrong type, a value
// outside its cap, or a field the schema does not know is an error naming the field; the
// reader never throws and never reads past what it was given.
//
// Caps (chosen so a patched definition cannot hang or exhaust a peer): footprints 1 to 4 tiles
// a side; costs 0 to 100000 each; build and training times 0 to 3600 s; hit points 1 to 100000;
// spawn counts 1 to 5; population cost 0 to 10; ranges 0 to 20 tiles; sight 0 to 30 tiles;
// splash 0 to 10 tiles; lists of ids at most 16 (requirements), 32 (productions) or 128
// (research); strings at most 256 characters.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/defs.h"

namespace korvath::rules {

struct FieldError {
  std::string field;  // top-level field name, or "" for the record itself
  std::string message;
};

// Reads `j` into `out`. Returns false (and appends to `errors`) when anything is wrong; `out` is
// then partially filled and must not be used.
bool readUnitDef(const nlohmann::json& j, UnitDef& out, std::vector<FieldError>& errors);
bool readBuildingDef(const nlohmann::json& j, BuildingDef& out, std::vector<FieldError>& errors);
// Research and hero definitions come only from the shipped tables, read with the same strictness.
bool readUpgradeDef(const nlohmann::json& j, UpgradeDef& out, std::vector<FieldError>& errors);
bool readHeroDef(const nlohmann::json& j, HeroDef& out, std::vector<FieldError>& errors);

// Every field with its value (defaults written out), in table field order.
nlohmann::ordered_json unitDefToJson(const UnitDef& def);
nlohmann::ordered_json buildingDefToJson(const BuildingDef& def);
nlohmann::ordered_json upgradeDefToJson(const UpgradeDef& def);
nlohmann::ordered_json heroDefToJson(const HeroDef& def);

// A minimal valid record of each kind, for checking a patch whose base is missing.
const nlohmann::json& unitSkeleton();
const nlohmann::json& buildingSkeleton();

// Fields that hold asset keys, per kind.
bool isAssetKeyField(std::string_view kind, std::string_view field);

}  // namespace korvath::rules
