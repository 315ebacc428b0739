/*
 * Calls commands by name with JSON text, through invokeCommandSync, and checks the error texts,
 * the exact JSON results and that rejected calls leave the store alone. The fixture's store is
 * little more than a root directory under /tmp; no asset origin is set, so the prefetch starts
 * that succeed here use empty lists.
 */
#include "commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "assets/blob_store.h"

namespace korvath::shell {
namespace {
namespace fs = std::filesystem;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/commandsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    store = std::make_shared<AssetStore>();
    // mkdtemp has replaced the X's in tmpl by now, so the root must be built after that call.
    // TearDown removes the parent, which is the whole temporary directory.
    store->root = fs::path(tmpl) / "assetstore";
    fs::create_directories(store->root / "blobs");
  }
  void TearDown() override { fs::remove_all(store->root.parent_path()); }
  CommandReply call(const std::string& name, const std::string& args) { return invokeCommandSync(name, args, store); }
  AssetStoreHandle store;
};

TEST_F(Commands, MalformedArgumentsAreRejectedNamingCommandAndKey) {
  // Every row must fail in decoding, before anything runs. The key is looked for with its quotes,
  // so a chance match elsewhere in the message does not count.
  struct Case {
    const char* name;
    const char* args;
    const char* key;
  } cases[] = {
      {"asset_gc", "{}", "keep"},
      {"asset_gc", R"({"keep": "abcdef0123"})", "keep"},
      {"asset_gc", R"({"keep": [1]})", "keep"},
      {"asset_prefetch_start", "{}", "entries"},
      {"asset_prefetch_start", R"({"entries": [["/assets/a.png", "abcdef0123"]]})", "entries"},
      {"asset_prefetch_start", R"({"entries": [["/assets/a.png", "abcdef0123", -1]]})", "entries"},
      {"asset_prefetch_start", R"({"entries": [["/assets/a.png", "abcdef0123", 1.5]]})", "entries"},
      {"asset_prefetch_start", R"({"entries": [], "lanes": "4"})", "lanes"},
      {"asset_prefetch_start", R"({"entries": [], "head": -2})", "head"},
  };
  for (const auto& c : cases) {
    CommandReply r = call(c.name, c.args);
    EXPECT_FALSE(r.ok) << c.name << " " << c.args;
    EXPECT_NE(r.error.find(c.name), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(std::string("\"") + c.key + "\""), std::string::npos) << r.error;
  }
}

TEST_F(Commands, ARejectedGcDeletesNothing) {
  // write_blob_at returns something truthy on failure, so false means that the blob was written.
  ASSERT_FALSE(write_blob_at(store->root, "abcdef0123", "12345"));
  EXPECT_FALSE(call("asset_gc", "{}").ok);
  EXPECT_TRUE(has_blob(store->root, "abcdef0123"));
  // An explicit empty list is the valid way to delete everything: one blob of five bytes goes,
  // hence [1,5]. The missing key above must not be read as this.
  CommandReply r = call("asset_gc", R"({"keep": []})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, "[1,5]");
}

TEST_F(Commands, StatsAndProgressKeepTheirFieldOrder) {
  CommandReply stats = call("asset_store_stats", "{}");
  ASSERT_TRUE(stats.ok);
  // Comparing the whole string, not parsed JSON, is what makes a changed key order fail the test.
  EXPECT_EQ(stats.value, R"({"root":")" + store->root.string() + R"(","blobs":0,"bytes":0})");
  CommandReply progress = call("asset_prefetch_progress", "{}");
  ASSERT_TRUE(progress.ok);
  EXPECT_EQ(progress.value,
            R"({"running":false,"total":0,"done":0,"failed":0,"bytes":0,"bytesTotal":0,"bytesDone":0,"head":0,"headDone":0})");
}

TEST_F(Commands, UnknownNamesAndNonObjectArgumentsAreRejectedWithoutDisturbingLaterCalls) {
  // Names are case-sensitive, so asset_GC is unknown even though its arguments are valid.
  EXPECT_FALSE(call("asset_GC", R"({"keep": []})").ok);
  EXPECT_FALSE(call("asset_store_stats", "[]").ok);
  EXPECT_FALSE(call("asset_store_stats", "{not json").ok);
  EXPECT_TRUE(call("asset_store_stats", "{}").ok);
}

TEST_F(Commands, OptionalPrefetchKeysMayBeOmittedOrNull) {
  EXPECT_TRUE(call("asset_prefetch_start", R"({"entries": []})").ok);
  // An explicit null counts as not given, whereas a value of the wrong type is rejected.
  EXPECT_TRUE(call("asset_prefetch_start", R"({"entries": [], "lanes": null, "head": null})").ok);
  EXPECT_TRUE(call("asset_prefetch_stop", "{}").ok);
}

TEST(CommandsWithoutStore, AreRejectedBeforeSetup) {
  // The arguments are valid, so the error can only come from the null store, and it still names
  // the command.
  CommandReply r = invokeCommandSync("asset_store_stats", "{}", nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("asset_store_stats"), std::string::npos);
}

}  // namespace
}  // namespace korvath::shell
