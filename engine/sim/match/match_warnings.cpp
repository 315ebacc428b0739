/*
 * Turns the issues found in a map's definition overrides into match warnings, never more than
 * MAX_MATCH_WARNINGS. Path and message are clipped first, and the display text is then composed
 * from the clipped fields.
 */
#include "sim/match/match_warnings.h"

namespace korvath::sim {
namespace {

// `s` cut to at most MAX_WARNING_FIELD_BYTES bytes without splitting a UTF-8 sequence.
std::string clip(const std::string& s) {
  if (s.size() <= MAX_WARNING_FIELD_BYTES) return s;
  // Leaves room for the three dots; the loop then steps back to the start of a character.
  std::size_t end = MAX_WARNING_FIELD_BYTES - 3;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end) + "...";
}

std::string lineOf(const MatchWarning& w) {
  std::string out = w.severity == "error" ? "Map definition override refused: " : "Map definition override: ";
  out += w.path;
  if (w.index >= 0) out += " (entry " + std::to_string(w.index + 1) + " of its list)";
  out += " - " + w.message;
  return out;
}

}  // namespace

std::vector<MatchWarning> overrideWarnings(const std::vector<rules::OverrideIssue>& issues) {
  std::vector<MatchWarning> out;
  // One place is kept for the summary when the list is too long: with a limit of 10, 12 issues
  // give 9 entries and "3 more".
  const std::size_t kept = issues.size() <= MAX_MATCH_WARNINGS ? issues.size() : MAX_MATCH_WARNINGS - 1;
  out.reserve(kept + 1);
  for (std::size_t i = 0; i < kept; ++i) {
    MatchWarning w;
    w.source = "defOverrides";
    w.severity = issues[i].severity == "error" ? "error" : "warning";
    w.path = clip(issues[i].path);
    w.index = issues[i].index;
    w.message = clip(issues[i].message);
    w.text = lineOf(w);
    out.push_back(std::move(w));
  }
  if (kept < issues.size()) {
    MatchWarning w;
    w.source = "defOverrides";
    w.severity = "warning";
    w.path = "defOverrides";
    w.message = std::to_string(issues.size() - kept) + " more issues are not listed";
    w.text = lineOf(w);
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace korvath::sim
