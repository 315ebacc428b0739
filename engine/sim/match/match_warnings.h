// Warnings of a match's assembly: the parts of its input that the match was built without. A
// map's definition overrides are outside input; an entry that fails its checks is skipped on its
// own and the match starts without it, so each such entry becomes one warning that names the
// entry and the reason, for the tools to print and the client to show.
//
// The texts carry ids and keys from the map: they are capped in length here and must be shown as
// text, never as markup.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "rules/def_overrides.h"

namespace korvath::sim {

struct MatchWarning {
  std::string source;    // what the warning is about: "defOverrides"
  std::string severity;  // "error": the entry (or list) was refused; "warning": a part was ignored
  std::string path;      // the entry, e.g. "unit:dwarf_x.baseId"
  int index = -1;        // the entry's position in its list; -1 for a whole list
  std::string message;   // the reason
  std::string text;      // one line naming the entry and the reason
};

// A match keeps at most this many warnings; the last one kept then says how many were left out.
inline constexpr std::size_t MAX_MATCH_WARNINGS = 64;
// Paths and messages are cut to this many bytes (on a character boundary, marked with "...").
inline constexpr std::size_t MAX_WARNING_FIELD_BYTES = 240;

// The warnings for the issues that installing a map's definition overrides reported.
std::vector<MatchWarning> overrideWarnings(const std::vector<rules::OverrideIssue>& issues);

}  // namespace korvath::sim
