/*
 * Checks parseMapJson against the library's own parser and against expected text written by hand.
 * Results are mostly compared through stringifyJson, because the text shows key order as well as
 * values. The cases cover number kinds, repeated keys, objects with very many keys, and input that
 * must be refused.
 */
#include "sim/map/map_json.h"

#include <gtest/gtest.h>

#include <string>

namespace korvath::sim {
namespace {

// The text holds a negative integer, one above the signed 64-bit range (2^64 - 1) and floats, so
// each number callback runs, and empty containers, so both closing paths run with nothing on the
// stack.
TEST(MapJsonTest, ReadsWhatTheLibraryReads) {
  const std::string text =
      R"({"v":2,"meta":{"name":"A \"b\"\n","size":4,"seed":-7,"big":18446744073709551615,"f":1.5e-7},)"
      R"("list":[[],{},[1,[2,[3]]],null,true,false,""],"o":{"z":1,"a":{"k":[0.25]}}})";
  const Json doc = parseMapJson(text);
  EXPECT_EQ(doc, Json::parse(text));
  EXPECT_EQ(stringifyJson(doc), stringifyJson(Json::parse(text)));  // same key order too
}

TEST(MapJsonTest, RepeatedKeysKeepFirstPlaceAndLastValue) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Objects of up to 8 members are checked pairwise, larger ones through a sorted index.
  std::string many = "{";
  // The expected text has 20 members although the input has 23: k3 comes three times and ends as
  // 300 in fourth place, k7 comes twice and ends as 700.
  std::string manyExpected = "{";
  for (int i = 0; i < 20; ++i) {
    many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    manyExpected += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\":" +
                    std::to_string(i == 3 ? 300 : i == 7 ? 700 : i);
  }
  many += R"("k3":30,"k7":700,"k3":300})";
  manyExpected += "}";
  const Case cases[] = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":1,"a":2,"a":{"x":[1]}})", R"({"a":{"x":[1]}})"},
      {R"({"x":{"b":1,"b":2},"y":[{"c":0,"c":9}]})", R"({"x":{"b":2},"y":[{"c":9}]})"},
      {many, manyExpected},
  };
  for (const auto& c : cases) EXPECT_EQ(stringifyJson(parseMapJson(c.text)), c.expected) << c.text;
}

TEST(MapJsonTest, ObjectWithManyKeysReadsWhole) {
  // A linear search per key made this quadratic (minutes for a map's worth of keys).
  std::string text = "{";
  // The repeated k5 at the end must not add a member, so the size stays 200000.
  const int keys = 200000;
  for (int i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += ",\"k5\":-5}";
  const Json doc = parseMapJson(text);
  ASSERT_EQ(doc.size(), static_cast<std::size_t>(keys));
  EXPECT_EQ(doc.begin().key(), "k0");
  EXPECT_EQ(doc["k5"], -5);
  EXPECT_EQ(doc["k199999"], 199999);
}

TEST(MapJsonTest, RefusesDeepNestingAndBadText) {
  struct Case {
    std::string text;
    std::string mentions;
  };
  // The second case reports the depth, not the garbage, because the 65th bracket already stops the
  // parse. 1e999 overflows a double and is refused.
  const Case cases[] = {
      {std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']'), "nests deeper than 64"},
      {std::string(MAX_JSON_DEPTH + 1, '[') + "garbage", "nests deeper than 64"},
      {"{\"a\":[1,2}", "not valid JSON"},
      {"", "not valid JSON"},
      {"[1e999]", "not valid JSON"},
      {"{} {}", "not valid JSON"},
  };
  for (const auto& c : cases) {
    try {
      parseMapJson(c.text);
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const MapFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
  // Exactly 64 levels still load; the outermost array holds one element.
  EXPECT_EQ(parseMapJson(std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']')).size(), 1u);
}

}  // namespace
}  // namespace korvath::sim
