#include "assets/blob_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace korvath::shell {
namespace {
namespace fs = std::filesystem;

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/blobstoreXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = fs::path(tmpl) / "assetstore";
    fs::create_directories(root / "blobs");
  }
  void TearDown() override { fs::remove_all(root.parent_path()); }
  void put(const std::string& rel, const std::string& bytes) {
    fs::path p = root / "blobs" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path root;
};

TEST(ContentHash, AcceptsOneOrTwoGroupsOfTenHexDigits) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"0123456789", true},
      {"abcdefABCD", true},
      {"f98054d34f.1a2b3c4d5e", true},
      {"f98054d34f.1a2b3c4d5e.0123456789", false},
      {"012345678g", false},
      {"01234.56789", false},
      {"", false},
      {"9fa1a08d", false},
      {"f98054d34f.", false},
      {".f98054d34f", false},
      {"f98054d34f0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_content_hash(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(TempRoot, WriteCreatesTheShardAndReplacesAnExistingBlob) {
  ASSERT_FALSE(write_blob_at(root, "abcdef0123", "first"));
  fs::path p = root / "blobs" / "ab" / "abcdef0123";
  EXPECT_EQ(has_blob(root, "abcdef0123"), p);
  ASSERT_FALSE(write_blob_at(root, "abcdef0123", "second!"));
  EXPECT_EQ(fs::file_size(p), 7u);
  // Only the published blob remains: no temporary file is left beside it.
  EXPECT_EQ(store_stats(root).blobs, 1u);
}

TEST_F(TempRoot, WriteRefusesKeysThatAreNotContentHashes) {
  for (const char* bad : {"../../evil00", "ab/cdef0123", "", "..", "abcdef0123.part1-0"}) {
    EXPECT_TRUE(write_blob_at(root, bad, "x")) << bad;
  }
  EXPECT_EQ(store_stats(root).blobs, 0u);
  EXPECT_FALSE(fs::exists(root.parent_path() / "evil00"));
}

TEST_F(TempRoot, HasIsCaseSensitiveAndNeverFails) {
  put("ab/abcdef0123", "x");
  EXPECT_TRUE(has_blob(root, "abcdef0123"));
  EXPECT_FALSE(has_blob(root, "ABCDEF0123"));
  fs::remove_all(root);
  EXPECT_FALSE(has_blob(root, "abcdef0123"));
}

TEST_F(TempRoot, StatsAndGcTreatTemporariesAndOtherFilesAsDesigned) {
  put("ab/abcdef0123", "12345");
  put("ab/abcdef0124", "1234567");
  put("ab/abcdef0123.part4242-7", "123");
  put("ab/readme.txt", "hello");
  put("cd/cdcdcdcdcd.eeeeeeeeee", "22");

  StoreStats before = store_stats(root);
  EXPECT_EQ(before.blobs, 5u);
  EXPECT_EQ(before.bytes, 5u + 7u + 3u + 5u + 2u);
  EXPECT_EQ(before.root, root.string());

  GcResult r = store_gc(root, {"abcdef0124"});
  EXPECT_EQ(r.removed, 2u);  // abcdef0123 and the two-group key; the temporary is not counted
  EXPECT_EQ(r.freed, 5u + 2u);
  EXPECT_TRUE(fs::exists(root / "blobs/ab/abcdef0124"));
  EXPECT_FALSE(fs::exists(root / "blobs/ab/abcdef0123.part4242-7"));
  EXPECT_TRUE(fs::exists(root / "blobs/ab/readme.txt"));
  EXPECT_TRUE(fs::is_directory(root / "blobs/cd"));  // empty shards stay

  GcResult all = store_gc(root, {});
  EXPECT_EQ(all.removed, 1u);
  StoreStats after = store_stats(root);
  EXPECT_EQ(after.blobs, 1u);  // only readme.txt
  EXPECT_EQ(after.bytes, 5u);
}

TEST_F(TempRoot, StatsOnAMissingBlobDirectoryCountsNothing) {
  fs::remove_all(root / "blobs");
  StoreStats s = store_stats(root);
  EXPECT_EQ(s.blobs, 0u);
  EXPECT_EQ(s.bytes, 0u);
  EXPECT_EQ(store_gc(root, {}).removed, 0u);
}

TEST_F(TempRoot, SymbolicLinksAreCountedButNotFollowedIntoDirectories) {
  put("ab/abcdef0123", "12345");
  fs::create_directory_symlink(root / "blobs" / "ab", root / "blobs" / "loop");
  EXPECT_EQ(store_stats(root).blobs, 2u);  // the blob and the link itself
}

TEST(BlobWriteSeq, EveryAttemptGetsItsOwnNumber) {
  std::uint64_t a = blob_write_seq_next();
  std::uint64_t b = blob_write_seq_next();
  EXPECT_EQ(b, a + 1);
}

}  // namespace
}  // namespace korvath::shell
