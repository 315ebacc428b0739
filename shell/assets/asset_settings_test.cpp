/*
 * Exercises the parsing and the choice of origins with tables of cases. One test hands strings
 * straight to normalizeOrigin; the others put a settings file in a temporary directory, fill a map
 * that plays the environment, and compare what loadOriginSettings returns. Each row resets the
 * file or overwrites it and replaces the map, so no row depends on the one before it.
 */
#include "assets/asset_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "assets/asset_test_support.h"

namespace korvath::shell {
namespace {

// A single trailing slash is dropped, while a path, a query, user information, a space or a
// trailing newline makes the whole text unacceptable rather than being cut off.
TEST(OriginSettings, NormalizeAcceptsOriginsOnly) {
  struct Case {
    const char* text;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://assets.example", "https://assets.example"},
      {"https://assets.example/", "https://assets.example"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"ftp://assets.example", std::nullopt},
      {"assets.example", std::nullopt},
      {"https://", std::nullopt},
      {"https://assets.example/cdn", std::nullopt},
      {"https://assets.example?x=1", std::nullopt},
      {"https://user:pw@assets.example", std::nullopt},
      {"https://assets example", std::nullopt},
      {"https://assets.example\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeOrigin(c.text), c.origin) << c.text;
}

class OriginSettingsFile : public ::testing::Test {
 protected:
  // Must stay above file: members are initialised in declaration order, and file is built from
  // dir.path().
  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "settings.json";
  std::map<std::string, std::string> env;

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before load() reads it. Opening it this way also truncates the previous row's text.
  void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  OriginSettings load() {
    return loadOriginSettings(
        [this](const char* name) -> const char* {
          auto it = env.find(name);
          // Null means unset, which differs from a variable set to "". The pointer refers to the
          // string inside env, so it holds only until that entry changes.
          return it == env.end() ? nullptr : it->second.c_str();
        },
        file);
  }
};

TEST_F(OriginSettingsFile, EnvironmentOverFileAndAssetOriginFallsBackToService) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* file;  // null: no file
    const char* asset;
    const char* service;
  } cases[] = {
      {"nothing configured", {}, nullptr, "", ""},
      {"file only", {}, R"({"assetOrigin":"https://a.example","serviceOrigin":"https://s.example"})", "https://a.example",
       "https://s.example"},
      {"service only: assets come from it", {}, R"({"serviceOrigin":"https://s.example/"})", "https://s.example",
       "https://s.example"},
      {"environment wins",
       {{"KORVATH_ASSET_ORIGIN", "http://127.0.0.1:9"}, {"KORVATH_SERVICE_ORIGIN", "http://127.0.0.1:8"}},
       R"({"assetOrigin":"https://a.example","serviceOrigin":"https://s.example"})", "http://127.0.0.1:9",
       "http://127.0.0.1:8"},
      {"service from the environment, asset from the file",
       {{"KORVATH_SERVICE_ORIGIN", "http://127.0.0.1:8"}},
       R"({"assetOrigin":"https://a.example"})", "https://a.example", "http://127.0.0.1:8"},
      {"a bad environment value falls back to the file",
       {{"KORVATH_ASSET_ORIGIN", "not an origin"}},
       R"({"assetOrigin":"https://a.example"})", "https://a.example", ""},
      {"an empty environment value counts as unset", {{"KORVATH_ASSET_ORIGIN", ""}}, R"({"assetOrigin":"https://a.example"})",
       "https://a.example", ""},
  };
  for (const auto& c : cases) {
    // Without this, a row whose file is null would still see the previous row's file. Removing a
    // file that does not exist is no error.
    std::filesystem::remove(file);
    if (c.file) write(c.file);
    env = c.env;
    OriginSettings s = load();
    EXPECT_EQ(s.assetOrigin, c.asset) << c.name;
    EXPECT_EQ(s.serviceOrigin, c.service) << c.name;
  }
}

TEST_F(OriginSettingsFile, UnusableFilesAreIgnoredWithAWarning) {
  struct Case {
    const char* name;
    // A std::string because the last row is built at run time: the padding alone is 65536 bytes,
    // and the 10 characters around it bring the file to 65546, just over the limit.
    std::string text;
    const char* warning;
  } cases[] = {
      {"not JSON", "{assetOrigin:", "not valid JSON"},
      {"not an object", "[\"https://a.example\"]", "not a JSON object"},
      {"wrong type", R"({"assetOrigin": 42})", "\"assetOrigin\" ignored: not a string"},
      {"not an origin", R"({"assetOrigin": "https://a.example/path"})", "\"assetOrigin\" ignored"},
      {"too large", "{\"pad\":\"" + std::string(SETTINGS_FILE_MAX_BYTES, 'x') + "\"}", "larger than"},
  };
  for (const auto& c : cases) {
    write(c.text);
    env.clear();
    OriginSettings s = load();
    EXPECT_EQ(s.assetOrigin, "") << c.name;
    // ASSERT rather than EXPECT, since the next lines index warnings[0].
    ASSERT_EQ(s.warnings.size(), 1u) << c.name;
    EXPECT_EQ(s.warnings[0].rfind("[assetstore] ", 0), 0u) << s.warnings[0];
    EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
  }
}

}  // namespace
}  // namespace korvath::shell
