/*
 * Runs the blob store against real directories under /tmp. The tests write through write_blob_at
 * or BlobWriter, or plant files directly to create states a writer would not leave, then check the
 * tree, the counters and the lookups. Liveness of temporaries is tested with this process's own id
 * and with an id that cannot exist, so no helper process is needed. Functions returning an error
 * code are checked with ASSERT_FALSE, because a code that converts to false means success.
 */
#include "assets/blob_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace korvath::shell {
namespace {
namespace fs = std::filesystem;

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/blobstoreXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The store lies one level inside the temporary directory, which leaves room to notice a key
    // that escapes from it. TearDown therefore removes the parent.
    root = fs::path(tmpl) / "assetstore";
    fs::create_directories(root / "blobs");
  }
  void TearDown() override { fs::remove_all(root.parent_path()); }
  // Takes a path relative to blobs/ and checks nothing, so misplaced files, temporaries and
  // ordinary files can be planted as well as blobs.
  void put(const std::string& rel, const std::string& bytes) {
    fs::path p = root / "blobs" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path root;
};

// The near misses cover each rule: "01234.56789" has ten digits but in groups of five, "9fa1a08d"
// has eight, "f98054d34f0" has eleven, and a dot at either end leaves an empty group.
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
  // "second!" has 7 bytes and "first" has 5, so the size shows that the second write replaced the
  // blob.
  EXPECT_EQ(fs::file_size(p), 7u);
  // Only the published blob remains: no temporary file is left beside it.
  EXPECT_EQ(store_stats(root).blobs, 1u);
}

TEST_F(TempRoot, WriteRefusesKeysThatAreNotContentHashes) {
  // The list mixes keys that would climb out of the store, a key with a separator, an empty one
  // and a temporary's name, which must not be usable as a key.
  for (const char* bad : {"../../evil00", "ab/cdef0123", "", "..", "abcdef0123.part1-0"}) {
    EXPECT_TRUE(write_blob_at(root, bad, "x")) << bad;
  }
  EXPECT_EQ(store_stats(root).blobs, 0u);
  EXPECT_FALSE(fs::exists(root.parent_path() / "evil00"));
}

TEST_F(TempRoot, HasIsCaseSensitiveAndNeverFails) {
  put("ab/abcdef0123", "x");
  EXPECT_TRUE(has_blob(root, "abcdef0123"));
  // The upper-case key is valid but leads to shard "AB", a different directory on a case-sensitive
  // file system.
  EXPECT_FALSE(has_blob(root, "ABCDEF0123"));
  fs::remove_all(root);
  EXPECT_FALSE(has_blob(root, "abcdef0123"));
}

// A process id that no process can have (above the largest the system allows), for
// temporaries whose writer is certainly gone.
constexpr const char* GONE = "4294967295";

// Builds the name a writer in this process would use, so cleanup must take the file for one in
// use.
std::string ownTemporary(const std::string& hash, int seq) {
  return hash + ".part" + process_tag() + "-" + std::to_string(seq);
}

TEST_F(TempRoot, StatsCountOnlyBlobsAndGcKeepsOtherFilesAsDesigned) {
  put("ab/abcdef0123", "12345");
  put("ab/abcdef0124", "1234567");
  put(std::string("ab/abcdef0123.part") + GONE + "-7", "123");
  put("ab/" + ownTemporary("abcdef0125", 9), "1234");
  put("ab/readme.txt", "hello");
  put("cd/cdcdcdcdcd.eeeeeeeeee", "22");
  put("ef/0123456789", "misplaced");  // a hash-named file outside its own shard is no blob

  StoreStats before = store_stats(root);
  // Counted are abcdef0123, abcdef0124 and the two-group key, 14 bytes together. Both temporaries,
  // the text file and the misplaced file are left out.
  EXPECT_EQ(before.blobs, 3u);
  EXPECT_EQ(before.bytes, 5u + 7u + 2u);
  EXPECT_EQ(before.root, root.string());

  GcResult r = store_gc(root, {"abcdef0124"});
  EXPECT_EQ(r.removed, 3u);  // abcdef0123, the two-group key and the misplaced one; temporaries are not counted
  // The misplaced file's 9 bytes are included here although the statistics skipped it, giving 16
  // bytes in all.
  EXPECT_EQ(r.freed, 5u + 2u + 9u);
  EXPECT_TRUE(fs::exists(root / "blobs/ab/abcdef0124"));
  EXPECT_FALSE(fs::exists(root / "blobs/ab" / (std::string("abcdef0123.part") + GONE + "-7")));
  // A download this process is still writing keeps its file.
  EXPECT_TRUE(fs::exists(root / "blobs/ab" / ownTemporary("abcdef0125", 9)));
  EXPECT_TRUE(fs::exists(root / "blobs/ab/readme.txt"));
  EXPECT_TRUE(fs::is_directory(root / "blobs/cd"));  // empty shards stay

  // With nothing to keep, only abcdef0124 is left to remove. The live temporary survives this pass
  // too.
  GcResult all = store_gc(root, {});
  EXPECT_EQ(all.removed, 1u);
  StoreStats after = store_stats(root);
  EXPECT_EQ(after.blobs, 0u);  // readme.txt and the temporary are no blobs
  EXPECT_EQ(after.bytes, 0u);
}

TEST(TemporaryOwner, OnlyARunningWriterKeepsItsTemporary) {
  const std::string self = std::to_string(::getpid());
  // A name counts as running only if it parses to its end and its process exists. GONE parses but
  // exceeds the largest pid_t, while the twenty-digit id already fails in the number parser. An
  // appended "x", a missing sequence or an empty start time also spoils the form.
  struct Case {
    std::string name;
    bool running;
  } cases[] = {
      {ownTemporary("abcdef0123", 4), true},
      {"abcdef0123.part" + self + "-4", true},  // written without a start time
      {"abcdef0123.1234567890.part" + self + "-12", true},
      {"abcdef0123.part1-1", true},  // another running process (init)
      {std::string("abcdef0123.part") + GONE + "-7", false},
      // This process's id with another start time: an earlier process that had the same id.
      {"abcdef0123.part" + self + ".1-4", false},
      {"abcdef0123.part0-1", false},  // 0 is no process
      {"abcdef0123.part", false},
      {"abcdef0123.part" + self, false},
      {"abcdef0123.part" + self + "-", false},
      {"abcdef0123.part" + self + "-4x", false},
      {"abcdef0123.partx" + self + "-4", false},
      {"abcdef0123.part" + self + ".-4", false},
      {"abcdef0123.part99999999999999999999-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_owner_running(c.name), c.running) << c.name;
}

TEST_F(TempRoot, SetupSweepRemovesOnlyTemporariesOfWritersThatAreGone) {
  put(std::string("ab/abcdef0123.part") + GONE + "-7", "123");
  put("ab/abcdef0124.part" + std::string(GONE) + ".55-0", "1");
  put("ab/abcdef0125.part", "old");
  put("ab/" + ownTemporary("abcdef0126", 3), "live");
  put("ab/abcdef0123", "blob");
  put("ab/readme.txt", "hello");
  // The three are the two whose writer id cannot exist and the bare ".part" name, which identifies
  // no writer at all.
  EXPECT_EQ(remove_stale_temporaries(root), 3u);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(root / "blobs" / "ab")) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{ownTemporary("abcdef0126", 3), "abcdef0123", "readme.txt"}));
  // A root without a blobs directory yields zero rather than an error.
  EXPECT_EQ(remove_stale_temporaries(root / "missing"), 0u);
}

TEST_F(TempRoot, WriterThatIsNotPublishedLeavesNothing) {
  fs::path tmp;
  {
    // The inner block ends without publish(), so the destructor has to clean up.
    BlobWriter w(root, "abcdef0123");
    ASSERT_FALSE(w.open());
    ASSERT_FALSE(w.write("half a bo", 9));
    // Copied while the writer is alive, since temporaryPath() returns a reference to a member that
    // goes away with it.
    tmp = w.temporaryPath();
    EXPECT_EQ(tmp.parent_path(), root / "blobs" / "ab");
    EXPECT_EQ(tmp.filename().string().rfind("abcdef0123.part" + process_tag() + "-", 0), 0u) << tmp;
    EXPECT_EQ(fs::file_size(tmp), 9u);
  }
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_FALSE(has_blob(root, "abcdef0123"));
  // The temporary is gone, but the shard directory that open() created stays.
  EXPECT_TRUE(fs::is_empty(root / "blobs" / "ab"));
}

TEST_F(TempRoot, PublishedWriterHandsBackTheBlobToRead) {
  BlobWriter w(root, "abcdef0123");
  ASSERT_FALSE(w.open());
  ASSERT_FALSE(w.write("first ", 6));
  ASSERT_FALSE(w.write("second", 6));
  EXPECT_EQ(w.size(), 12u);
  ASSERT_FALSE(w.publish());
  // The descriptor now belongs to the test, which has to close it. Reading "first second" from it
  // shows that both pieces were joined in order and that the offset was rewound.
  int fd = w.takeDescriptor();
  ASSERT_GE(fd, 0);
  char buf[32];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "first second");
  EXPECT_EQ(store_stats(root).blobs, 1u);
  EXPECT_EQ(fs::file_size(root / "blobs" / "ab" / "abcdef0123"), 12u);
}

TEST_F(TempRoot, StatsOnAMissingBlobDirectoryCountsNothing) {
  fs::remove_all(root / "blobs");
  StoreStats s = store_stats(root);
  EXPECT_EQ(s.blobs, 0u);
  EXPECT_EQ(s.bytes, 0u);
  // Trimming accepts the missing directory as well: the walk finds nothing, so nothing is removed.
  EXPECT_EQ(store_gc(root, {}).removed, 0u);
}

TEST_F(TempRoot, SymbolicLinksAreVisitedButNotFollowedIntoDirectories) {
  put("ab/abcdef0123", "12345");
  fs::create_directory_symlink(root / "blobs" / "ab", root / "blobs" / "loop");
  int visited = 0;
  walk_blobs(root / "blobs", [&](const fs::path&, std::uint64_t) { ++visited; });
  // The link is reported as an entry of its own. It adds nothing to the blob count because "loop"
  // is not a content hash.
  EXPECT_EQ(visited, 2);  // the blob and the link itself
  EXPECT_EQ(store_stats(root).blobs, 1u);
}

TEST(BlobWriteSeq, EveryAttemptGetsItsOwnNumber) {
  std::uint64_t a = blob_write_seq_next();
  std::uint64_t b = blob_write_seq_next();
  // Exact succession holds because nothing else draws a number between the two calls.
  EXPECT_EQ(b, a + 1);
}

}  // namespace
}  // namespace korvath::shell
