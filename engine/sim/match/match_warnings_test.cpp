// Refused override entries become warnings that name the entry and the reason, capped in number
// and length because their texts come from the map.
#include "sim/match/match_warnings.h"

#include <gtest/gtest.h>

namespace korvath::sim {
namespace {

TEST(MatchWarnings, NameTheEntryAndTheReason) {
  const std::vector<rules::OverrideIssue> issues = {
      {"error", "unit:dwarf_x.baseId", "unknown base id 'nobody': a clone copies a shipped unit definition", 2},
      {"warning", "defOverrides.heroes", "unknown override list 'heroes' is ignored", -1},
  };
  const auto w = overrideWarnings(issues);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].source, "defOverrides");
  EXPECT_EQ(w[0].severity, "error");
  EXPECT_EQ(w[0].index, 2);
  EXPECT_EQ(w[0].text,
            "Map definition override refused: unit:dwarf_x.baseId (entry 3 of its list) - unknown base id 'nobody': a "
            "clone copies a shipped unit definition");
  EXPECT_EQ(w[1].severity, "warning");
  EXPECT_EQ(w[1].text, "Map definition override: defOverrides.heroes - unknown override list 'heroes' is ignored");
}

TEST(MatchWarnings, AreCappedInNumberAndLength) {
  std::vector<rules::OverrideIssue> many(100, {"error", "unit:<missing>", "override needs an id", 0});
  auto w = overrideWarnings(many);
  ASSERT_EQ(w.size(), MAX_MATCH_WARNINGS);
  EXPECT_EQ(w.back().message, "37 more issues are not listed");

  // A key of 300 two-byte characters is cut on a character boundary.
  std::string key;
  for (int i = 0; i < 300; ++i) key += "\xC3\xA9";
  w = overrideWarnings({{"warning", "unit:dwarf_miner." + key, "unknown override field '" + key + "' is ignored", 0}});
  ASSERT_EQ(w.size(), 1u);
  for (const std::string* s : {&w[0].path, &w[0].message}) {
    EXPECT_LE(s->size(), MAX_WARNING_FIELD_BYTES);
    ASSERT_GE(s->size(), 4u);
    EXPECT_EQ(s->substr(s->size() - 3), "...");
    const unsigned char last = static_cast<unsigned char>((*s)[s->size() - 4]);
    EXPECT_NE(last, 0xC3) << "a character was split";
  }
}

}  // namespace
}  // namespace korvath::sim
