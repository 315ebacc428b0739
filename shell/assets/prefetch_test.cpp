/*
 * Drives whole prefetch runs against a fake origin and a store in a temporary directory, then
 * checks the counters, the requests the origin saw, the blobs on disk and the progress events. The
 * fixture turns the two callbacks of startPrefetch into futures, so a test can wait until a start
 * has had its turn or its run has ended. Tests that depend on timing hold the origin's replies,
 * wait for the expected number of requests in flight, act, and only then release. Final counters
 * are read after the finished future, because the run works on other threads.
 */
#include "assets/prefetch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include "assets/asset_test_support.h"

namespace korvath::shell {
namespace {

using testing::Captured;
using testing::FakeAssetOrigin;
using testing::TempDir;

// Pads to ten hex digits, so 1 gives "0000000001" and 100 gives "0000000064". Different numbers
// give different blobs, and tests that need unstored entries must use numbers not fetched before.
std::string hashOf(unsigned n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010x", n);
  return buf;
}

// count entries named <prefix><i>.png, hashes from firstHash on, each declared 10 bytes.
std::vector<PrefetchEntry> entriesOf(const std::string& prefix, unsigned count, unsigned firstHash = 1) {
  std::vector<PrefetchEntry> out;
  for (unsigned i = 0; i < count; ++i)
    out.push_back({"assets/" + prefix + std::to_string(i) + ".png", hashOf(firstHash + i), 10});
  return out;
}

// Shared futures, so a test may wait on the same one repeatedly. A default-constructed PrefetchRun
// has no state behind its futures and must not be waited on.
struct PrefetchRun {
  std::shared_future<void> started;
  std::shared_future<void> finished;
};

class PrefetchTest : public ::testing::Test {
 protected:
  PrefetchTest() {
    // Paths without a reply of their own get five bytes, while entriesOf declares 10. The mismatch
    // lets tests tell downloaded bytes from declared bytes.
    origin.setFallback([](const FakeAssetOrigin::Request&) { return FakeAssetOrigin::Reply{200, "OK", "12345"}; });
  }

  PrefetchRun start(std::vector<PrefetchEntry> entries, std::optional<std::uint64_t> lanes = std::nullopt,
            std::optional<std::uint64_t> head = std::nullopt) {
    // The promises are shared because std::function needs copyable callbacks and these run after
    // start() has returned. A second set_value would throw, so each callback may be called only
    // once per start.
    auto started = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    PrefetchRun r{started->get_future().share(), finished->get_future().share()};
    startPrefetch(store, std::move(entries), lanes, head, [started] { started->set_value(); },
                  [finished] { finished->set_value(); });
    return r;
  }

  PrefetchProgress runToEnd(std::vector<PrefetchEntry> entries, std::optional<std::uint64_t> lanes = std::nullopt,
                            std::optional<std::uint64_t> head = std::nullopt) {
    // Waiting for started would be too early: the lanes may still be downloading and the counters
    // still moving.
    start(std::move(entries), lanes, head).finished.wait();
    return store->prefetch.snapshot();
  }

  // False only means that nothing happened within ms, so a check that something is still blocked
  // costs the full wait.
  static bool ready(const std::shared_future<void>& f, int ms = 200) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
  }

  // The declaration order matters: members are initialised from top to bottom, and store is built
  // from the three above it.
  TempDir dir;
  FakeAssetOrigin origin;
  std::shared_ptr<Captured> captured = std::make_shared<Captured>();
  AssetStoreHandle store = testing::makeTestStore(dir.path(), origin.origin(), captured);
};

TEST_F(PrefetchTest, EmptyListStartsAndEndsAtOnce) {
  PrefetchProgress p = runToEnd({});
  EXPECT_FALSE(p.running);
  EXPECT_EQ(p.total, 0u);
  EXPECT_EQ(p.done, 0u);
  // With no downloads, the one event is the one sent at the end of the run, and it already carries
  // running as false.
  auto events = captured->progressEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].running);
}

TEST_F(PrefetchTest, StoredEntriesAreCountedWithoutALaneOrARequest) {
  auto entries = entriesOf("s", 5);
  for (const auto& e : entries) testing::putBlob(*store, e.hash, "on disk");
  PrefetchProgress p = runToEnd(entries);
  EXPECT_EQ(p.total, 5u);
  EXPECT_EQ(p.done, 5u);
  EXPECT_EQ(p.failed, 0u);
  // bytes counts what was downloaded, so it stays 0. bytesDone adds the declared sizes, 5 times
  // 10, and not the seven bytes each stored blob really holds.
  EXPECT_EQ(p.bytes, 0u);
  EXPECT_EQ(p.bytesTotal, 50u);
  EXPECT_EQ(p.bytesDone, 50u);
  EXPECT_TRUE(origin.requests().empty());
  EXPECT_EQ(captured->progressEvents().size(), 1u);
}

// One of each kind: stored, fetched, refused by the origin, not a content hash, fetched.
TEST_F(PrefetchTest, CountersAndHeadOverAMixedList) {
  origin.set("/assets/gone.png", {404, "Not Found", ""});
  std::vector<PrefetchEntry> entries = {
      {"assets/stored.png", hashOf(1), 100},
      {"assets/fetched.png", hashOf(2), 200},
      {"assets/gone.png", hashOf(3), 300},
      {"assets/bad.png", "../../../x", 400},
      {"/assets/leading-slash.png", hashOf(5), 500},
  };
  testing::putBlob(*store, hashOf(1), "on disk");
  // An omitted head and a head of 0 both count nothing, and a head beyond the list is cut to its
  // length, so 99 becomes 5.
  struct Case {
    std::optional<std::uint64_t> head;
    std::uint64_t wantHead;
  } cases[] = {{std::nullopt, 0}, {0, 0}, {3, 3}, {99, 5}};
  for (const auto& c : cases) {
    // The previous round stored these two blobs. Left in place, they would count as stored, and
    // bytes would be 0 instead of 10.
    std::filesystem::remove(blob_path_at(store->root, hashOf(2)));
    std::filesystem::remove(blob_path_at(store->root, hashOf(5)));
    PrefetchProgress p = runToEnd(entries, std::nullopt, c.head);
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.total, 5u);
    EXPECT_EQ(p.done, 5u);
    // The 404 and the malformed hash fail, yet both still count in done and with their declared
    // size in bytesDone: 100 + 200 + 300 + 400 + 500 = 1500.
    EXPECT_EQ(p.failed, 2u);
    EXPECT_EQ(p.bytes, 10u);  // two downloads of five bytes
    EXPECT_EQ(p.bytesTotal, 1500u);
    EXPECT_EQ(p.bytesDone, 1500u);
    EXPECT_EQ(p.head, c.wantHead);
    EXPECT_EQ(p.headDone, c.wantHead);
    EXPECT_EQ(testing::readFile(blob_path_at(store->root, hashOf(2))), "12345");
    EXPECT_EQ(testing::readFile(blob_path_at(store->root, hashOf(5))), "12345");
  }
  // The first three requests come from the first round. Lanes may send them in any order, hence
  // the sort. bad.png is absent because its hash is refused before a request, and the leading
  // slash is not doubled in the target.
  auto targets = origin.targets();
  ASSERT_GE(targets.size(), 3u);
  std::sort(targets.begin(), targets.begin() + 3);
  EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.begin() + 3),
            (std::vector<std::string>{"/assets/fetched.png?v=" + hashOf(2), "/assets/gone.png?v=" + hashOf(3),
                                      "/assets/leading-slash.png?v=" + hashOf(5)}));
}

TEST_F(PrefetchTest, HashesThatAreNotContentHashesFailWithoutTouchingDiskOrNetwork) {
  std::vector<PrefetchEntry> entries = {
      {"assets/a.png", "../../../../etc", 1}, {"assets/b.png", "ab/cdef0123", 1}, {"assets/c.png", "0123456789/..", 1},
      {"assets/d.png", "..", 1},              {"assets/e.png", "", 1},
  };
  PrefetchProgress p = runToEnd(entries);
  EXPECT_EQ(p.done, 5u);
  EXPECT_EQ(p.failed, 5u);
  EXPECT_TRUE(origin.requests().empty());
  // Listing everything below the temporary directory also catches stray directories or partial
  // files. A directory is visited before its contents, so the order of these two is fixed.
  std::vector<std::string> created;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) created.push_back(e.path().string());
  EXPECT_EQ(created, (std::vector<std::string>{(dir.path() / "assetstore").string(),
                                               (dir.path() / "assetstore" / "blobs").string()}));
}

TEST_F(PrefetchTest, LanesAreClampedToOneThroughTwentyFour) {
  struct Case {
    std::optional<std::uint64_t> lanes;
    int inFlight;
  } cases[] = {{std::nullopt, 6}, {0, 1}, {3, 3}, {100, 24}};
  // Each round uses 30 fresh hashes: 1 to 30, then 31 to 60, and so on. Reused ones would already
  // be stored and would never occupy a lane. Thirty entries also exceed the 24-lane maximum, so
  // the list never sets the limit.
  unsigned firstHash = 1;
  for (const auto& c : cases) {
    // A new origin per round starts maxInFlight from zero. Swapping assetOrigin is possible here
    // because the previous round waited for its run to finish.
    FakeAssetOrigin lanesOrigin;
    lanesOrigin.setFallback([](const FakeAssetOrigin::Request&) { return FakeAssetOrigin::Reply{200, "OK", "x"}; });
    store->assetOrigin = lanesOrigin.origin();
    lanesOrigin.hold();
    PrefetchRun run = start(entriesOf("l", 30, firstHash), c.lanes);
    firstHash += 30;
    run.started.wait();
    // This proves that at least the expected number of lanes is at work; the check after the pause
    // proves that there are no more, and maxInFlight covers the rest of the run.
    ASSERT_TRUE(lanesOrigin.waitForInFlight(c.inFlight));
    // Give further workers every chance to show up if the run allowed them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(lanesOrigin.inFlight(), c.inFlight);
    lanesOrigin.release();
    run.finished.wait();
    EXPECT_EQ(lanesOrigin.maxInFlight(), c.inFlight);
    EXPECT_EQ(store->prefetch.snapshot().done, 30u);
  }
}

TEST_F(PrefetchTest, AnEventAfterEvery64thFinishedDownloadAndAtTheEnd) {
  PrefetchProgress p = runToEnd(entriesOf("e", 130));
  EXPECT_EQ(p.done, 130u);
  auto events = captured->progressEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].running);
  EXPECT_TRUE(events[1].running);
  // At least, not exactly: other lanes may finish more downloads before the event's counters are
  // read. The 130 downloads pass 64 and 128, which gives two events plus the final one.
  EXPECT_GE(events[0].done, 64u);
  EXPECT_GE(events[1].done, 128u);
  EXPECT_FALSE(events[2].running);
  EXPECT_EQ(events[2].done, 130u);
}

TEST_F(PrefetchTest, StoredEntriesCountTowardsDoneButDoNotEmit) {
  auto entries = entriesOf("s", 110);
  // 100 stored and 10 to fetch: done reaches 110, but only 10 downloads finish, too few for an
  // event during the run.
  for (unsigned i = 0; i < 100; ++i) testing::putBlob(*store, entries[i].hash, "on disk");
  PrefetchProgress p = runToEnd(entries);
  EXPECT_EQ(p.done, 110u);
  EXPECT_EQ(origin.requests().size(), 10u);
  auto events = captured->progressEvents();
  ASSERT_EQ(events.size(), 1u);  // done passed 64 on stored entries only
  EXPECT_FALSE(events[0].running);
}

TEST_F(PrefetchTest, StopLetsInFlightDownloadsFinishAndStartsNoMore) {
  origin.hold();
  PrefetchRun run = start(entriesOf("x", 10), 2);
  ASSERT_TRUE(origin.waitForInFlight(2));
  stopPrefetch(*store);
  // A stop does not cut off the two held downloads, so the run still counts as running until they
  // are answered.
  EXPECT_TRUE(store->prefetch.snapshot().running);
  EXPECT_FALSE(ready(run.finished));
  origin.release();
  run.finished.wait();
  PrefetchProgress p = store->prefetch.snapshot();
  EXPECT_FALSE(p.running);
  // total keeps the length of the whole list after a stop, so done stays below it: 2 of 10.
  EXPECT_EQ(p.total, 10u);
  EXPECT_EQ(p.done, 2u);
  EXPECT_EQ(origin.requests().size(), 2u);
  auto events = captured->progressEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].running);
  EXPECT_EQ(events[0].done, 2u);
}

TEST_F(PrefetchTest, StartDuringARunWaitsForItsInFlightDownloadsThenResets) {
  origin.hold();
  PrefetchRun first = start(entriesOf("a", 10, 1), 2);
  ASSERT_TRUE(origin.waitForInFlight(2));
  PrefetchRun second = start(entriesOf("b", 3, 100), 2);
  EXPECT_FALSE(ready(second.started));
  // The counters still describe the first run; they are reset only once the second one holds the
  // prefetch lock.
  EXPECT_EQ(store->prefetch.snapshot().total, 10u);
  origin.release();
  second.finished.wait();
  ASSERT_TRUE(ready(first.finished));
  PrefetchProgress p = store->prefetch.snapshot();
  EXPECT_EQ(p.total, 3u);
  EXPECT_EQ(p.done, 3u);
  EXPECT_EQ(p.failed, 0u);
  EXPECT_EQ(origin.requests().size(), 5u);  // two of the first list, all of the second
}

// Starts that pile up behind a run: only the latest list runs, and a stop given while a start
// waits for its turn is kept.
TEST_F(PrefetchTest, OnlyTheLatestOfWaitingStartsRunsAndAWaitingStartHonoursAStop) {
  struct Case {
    const char* name;
    bool thirdStart;  // else a stop follows the second start
  } cases[] = {{"two starts in a row", true}, {"start then stop", false}};
  unsigned base = 1;
  for (const auto& c : cases) {
    FakeAssetOrigin o;
    o.setFallback([](const FakeAssetOrigin::Request&) { return FakeAssetOrigin::Reply{200, "OK", "x"}; });
    store->assetOrigin = o.origin();
    o.hold();
    // With one lane, exactly one request of the first list is out while the later starts queue
    // behind it.
    PrefetchRun first = start(entriesOf("a", 5, base), 1);
    ASSERT_TRUE(o.waitForInFlight(1));
    PrefetchRun second = start(entriesOf("b", 5, base + 100), 1);
    PrefetchRun third;
    if (c.thirdStart)
      third = start(entriesOf("c", 2, base + 200), 1);
    else
      stopPrefetch(*store);
    o.release();
    second.finished.wait();  // replied and ended without running
    // Every run must have ended before the round does, since the origin o is destroyed with it.
    if (c.thirdStart) third.finished.wait();
    first.finished.wait();
    std::vector<std::string> seen = o.targets();
    for (const auto& t : seen) EXPECT_EQ(t.find("/assets/b"), std::string::npos) << c.name << ": " << t;
    PrefetchProgress p = store->prefetch.snapshot();
    EXPECT_FALSE(p.running) << c.name;
    if (c.thirdStart) {
      // One request from the first list, which was already in flight, plus both entries of the
      // third.
      EXPECT_EQ(seen.size(), 3u) << c.name;
      EXPECT_EQ(p.total, 2u) << c.name;
      EXPECT_EQ(p.done, 2u) << c.name;
    } else {
      EXPECT_EQ(seen.size(), 1u) << c.name;
      EXPECT_EQ(p.total, 5u) << c.name;  // the first run's counters stay
      EXPECT_EQ(p.done, 1u) << c.name;
    }
    // Moves past every hash of this round (base, base + 100 and base + 200 onwards), so the next
    // round finds none of its entries stored.
    base += 1000;
  }
}

TEST_F(PrefetchTest, SharesTheFetchLimiterWithOnDemandRequests) {
  // acquire() returns a reason on failure and nothing on success, so false here means that the
  // permit was taken. All but one are now in use, as if by on-demand requests.
  for (int i = 0; i < FETCH_PERMITS - 1; ++i) ASSERT_FALSE(store->fetchLimiter.acquire());
  origin.hold();
  PrefetchRun run = start(entriesOf("p", 4), 4);
  ASSERT_TRUE(origin.waitForInFlight(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(origin.inFlight(), 1);  // one permit left for four lanes
  origin.release();
  for (int i = 0; i < FETCH_PERMITS - 1; ++i) store->fetchLimiter.release();
  run.finished.wait();
  EXPECT_EQ(store->prefetch.snapshot().done, 4u);
  // Full again: the test returned its own permits, and the lanes gave back each one they took.
  EXPECT_EQ(store->fetchLimiter.available(), static_cast<std::uint64_t>(FETCH_PERMITS));
}

}  // namespace
}  // namespace korvath::shell
