#include "text.h"

#include <gtest/gtest.h>

namespace korvath::shell {
namespace {

TEST(ValidUtf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"assets/ui/logo.png", "assets/ui/logo.png"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB2", "caf\xC3\xA9 \xF0\x9F\x8E\xB2"},  // two- and four-byte forms kept
      {"a\xFF" "b", "a" + R + "b"},                                       // not a lead byte
      {"a\xC3", "a" + R},                                                 // truncated at the end
      {"\xC0\xAF", R + R},                                                // overlong "/"
      {"\xED\xA0\x80", R + R + R},                                        // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},                                // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toValidUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.out) << c.in;
  }
}

}  // namespace
}  // namespace korvath::shell
