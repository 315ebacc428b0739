// The authored rule tables as compiled into the engine (generated from rules/data/*.json at
// build time). The engine never reads files; the tables reach it only through these constants.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvath::rules {

struct EmbeddedFile {
  std::string_view name;  // file name inside rules/data, e.g. "units.json"
  std::string_view text;
};

extern const EmbeddedFile EMBEDDED_RULE_FILES[];
extern const std::size_t EMBEDDED_RULE_FILE_COUNT;

// The text of one embedded file, or an empty view when there is none of that name.
std::string_view embeddedRuleFile(std::string_view name);

}  // namespace korvath::rules
