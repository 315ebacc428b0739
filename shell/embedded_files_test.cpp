/*
 * Checks the generated table along with the code that reads it, since the lookup depends on how
 * the table was built. Walking the real entries through loadEmbeddedFile exercises the sort order,
 * the offsets and the recorded sizes together.
 */
#include "embedded_files.h"

#include <gtest/gtest.h>

#include <string>

namespace korvath::shell {
namespace {

TEST(EmbeddedFiles, ContentTypesComeFromTheShellsOwnTable) {
  // The last two rows cover a name without a dot, the second of them below a directory that has
  // one.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},  {"/js/index.js", "text/javascript; charset=utf-8"},
      {"/engine/korvath-engine.mjs", "text/javascript; charset=utf-8"},
      {"/engine/korvath-engine.wasm", "application/wasm"}, {"/maps/index.json", "application/json"},
      {"/css/START.CSS", "text/css; charset=utf-8"},  {"/basis/transcoder", "application/octet-stream"},
      {"/a.b/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(clientContentType(c.path), c.type) << c.path;
}

TEST(EmbeddedFiles, TheTableIsSortedAndEveryEntryDecompressesToItsSize) {
  for (size_t i = 0; i < EMBEDDED_FILE_COUNT; ++i) {
    // Strictly less, so a duplicate path fails as well as a misplaced one.
    if (i > 0) EXPECT_LT(std::string(EMBEDDED_FILES[i - 1].path), std::string(EMBEDDED_FILES[i].path));
    auto f = loadEmbeddedFile(EMBEDDED_FILES[i].path);
    ASSERT_TRUE(f) << EMBEDDED_FILES[i].path;
    EXPECT_EQ(f->body.size(), EMBEDDED_FILES[i].size);
  }
  // The count leaves out the terminating entry, so this index is still inside the array.
  EXPECT_EQ(EMBEDDED_FILES[EMBEDDED_FILE_COUNT].path, nullptr);
}

TEST(EmbeddedFiles, TheStartPageIsCarriedAndUnknownPathsAreNot) {
  auto root = loadEmbeddedFile("/");
  ASSERT_TRUE(root);
  EXPECT_NE(root->body.find("id=\"product-name\""), std::string::npos);
  EXPECT_FALSE(loadEmbeddedFile("/no/such/file.html"));
  // Paths are compared as plain text, so ".." is not resolved to a parent directory.
  EXPECT_FALSE(loadEmbeddedFile("/../index.html"));
}

}  // namespace
}  // namespace korvath::shell
