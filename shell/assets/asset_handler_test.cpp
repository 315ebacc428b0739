/*
 * Drives the asset handler against a temporary store and a fake origin, then checks answers, log
 * lines, files on disk and permits. The first tests feed tables of cases to the pure helpers. The
 * others use a fixture that builds a new store, origin and log capture for each test, so a test
 * may swap the store's HTTP client, change its origin or close its limiter without undoing it.
 * Requests go through the blocking entry point except where pool behaviour matters; those go
 * through serveAsync and a future.
 */
#include "assets/asset_handler.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "assets/asset_test_support.h"

namespace korvath::shell {
namespace {

using testing::Captured;
using testing::FakeAssetOrigin;
using testing::TempDir;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The answers' headers are compared with this list as a whole vector, so a missing, extra or
// reordered header fails the test, not just a wrong value.
Headers expectedHeaders(const std::string& type, const std::string& source) {
  return {{"Content-Type", type},
          {"Access-Control-Allow-Origin", "*"},
          {"Accept-Ranges", "none"},
          {"X-Asset-Source", source},
          {"Access-Control-Expose-Headers", "X-Asset-Source"},
          {"X-Content-Type-Options", "nosniff"}};
}

class AssetHandlerTest : public ::testing::Test {
 protected:
  TempDir dir;
  FakeAssetOrigin origin;
  std::shared_ptr<Captured> captured = std::make_shared<Captured>();
  // Built from the three members above, so it has to be declared after them. Destruction runs the
  // other way, and this handle is dropped before the origin stops and the directory goes.
  AssetStoreHandle store = testing::makeTestStore(dir.path(), origin.origin(), captured);

  AssetResponse get(const std::string& path, const std::string& query) { return handleAssetRequest(store, path, query); }
  // Asks the disk rather than the handler, so a check with it neither fetches nor creates
  // anything.
  bool stored(const std::string& key) { return has_blob(store->root, key).has_value(); }

  // Every file below dir with its size, by path relative to dir.
  static std::map<std::string, std::uint64_t> filesBelow(const std::filesystem::path& dir) {
    // A directory that does not exist gives an empty map, because the iterator's error ends the
    // loop. Directories are not listed either, so a shard directory left empty does not count as a
    // leftover file.
    std::map<std::string, std::uint64_t> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) out[std::filesystem::relative(it->path(), dir).string()] = it->file_size();
    return out;
  }
};

TEST(AssetRequestParts, PathIsDecodedAndLosesLeadingSlashes) {
  // Decoding comes before the ".." screen, so "%2e%2E" must turn into ".." here or an encoded
  // parent path would pass unnoticed. The single byte FF is not valid UTF-8 and becomes the three
  // bytes EF BF BD.
  struct Case {
    const char* uri;
    const char* path;
  } cases[] = {
      {"/assets/ui/logo.png", "assets/ui/logo.png"},
      {"///assets/x.png", "assets/x.png"},
      {"/assets/my%20logo%23%3F.png", "assets/my logo#?.png"},
      {"/assets/%C3%A9t%C3%A9.ogg", "assets/\xC3\xA9t\xC3\xA9.ogg"},
      {"/assets/%FF.png", "assets/\xEF\xBF\xBD.png"},  // not UTF-8: replaced
      {"/assets/%2e%2E/x", "assets/../x"},
      {"/assets/100%", "assets/100%"},  // a lone "%" stays
  };
  for (const auto& c : cases) EXPECT_EQ(decodeAssetPath(c.uri), c.path) << c.uri;
}

TEST(AssetRequestParts, KeyIsTheFirstVPieceWhenItIsAContentHash) {
  // Only the first "v=" piece counts: in "v=xyz&v=0123456789" the bad first piece settles the
  // matter and the good one behind it is not tried. "9fa1a08d" has eight hex digits where the
  // accepted keys have at least ten, so it is no key and its request is proxied.
  struct Case {
    const char* query;
    std::optional<std::string> key;
  } cases[] = {
      {"v=0123456789&e=120", "0123456789"},
      {"e=120&v=0123456789", "0123456789"},
      {"v=0123456789.abcdefABCD", "0123456789.abcdefABCD"},
      {"v=xyz&v=0123456789", std::nullopt},
      {"v=9fa1a08d&e=120", std::nullopt},
      {"vv=0123456789", std::nullopt},
      {"", std::nullopt},
      {"v=", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(assetKeyFromQuery(c.query), c.key) << c.query;
}

TEST(AssetRequestParts, ContentTypeByExtension) {
  // An unknown or absent extension falls back to application/octet-stream. ".js" lands there too,
  // since refusing scripts is the job of the screen and not of this lookup.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"assets/a.png", "image/png"},          {"assets/a.PNG", "image/png"},
      {"assets/a.jpeg", "image/jpeg"},        {"assets/a.gltf", "model/gltf-binary"},
      {"assets/a.glb", "model/gltf-binary"},  {"assets/a.ktx2", "image/ktx2"},
      {"assets/a.basis", "application/octet-stream"}, {"assets/a.js", "application/octet-stream"},
      {"assets/noext", "application/octet-stream"},   {"assets/a.M4A", "audio/mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.path), c.type) << c.path;
}

TEST(AssetRequestParts, UpstreamAddressEncodesEachSegmentAgain) {
  // The slashes between segments stay as they are while the text between them is encoded byte by
  // byte, so the two UTF-8 bytes of "é" become "%C3%A9". A literal "%" becomes "%25"; left alone,
  // the origin would take it for the start of an escape.
  struct Case {
    const char* path;
    const char* query;
    const char* url;
  } cases[] = {
      {"assets/ui/logo.png", "v=0123456789&e=120", "https://o.example/assets/ui/logo.png?v=0123456789&e=120"},
      {"assets/ui/logo.png", "", "https://o.example/assets/ui/logo.png"},
      {"assets/my logo#1?.png", "v=1", "https://o.example/assets/my%20logo%231%3F.png?v=1"},
      {"assets/\xC3\xA9t\xC3\xA9/100%.ogg", "", "https://o.example/assets/%C3%A9t%C3%A9/100%25.ogg"},
      {"assets/a+b(1)~_-.png", "", "https://o.example/assets/a+b(1)~_-.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(upstreamUrl("https://o.example", c.path, c.query), c.url) << c.path;
}

TEST_F(AssetHandlerTest, StoreHitIsServedWithoutAskingTheOrigin) {
  // The blob is filed under its key alone, with no name or type, so the image/png expected below
  // can only come from the extension in the request's path.
  testing::putBlob(*store, "0123456789", "stored-bytes");
  AssetResponse r = get("/assets/ui/logo.png", "v=0123456789&e=120");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers, expectedHeaders("image/png", "store"));
  EXPECT_EQ(r.bodyBytes(), "stored-bytes");
  EXPECT_TRUE(origin.requests().empty());
}

TEST_F(AssetHandlerTest, MissIsFetchedWithTheRightAddressAndAgentThenStored) {
  origin.set("/assets/ui/logo.png", {200, "OK", "png-bytes"});
  AssetResponse r = get("/assets/ui/logo.png", "v=0123456789&e=120");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers, expectedHeaders("image/png", "upstream"));
  EXPECT_EQ(r.bodyBytes(), "png-bytes");
  auto seen = origin.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/assets/ui/logo.png?v=0123456789&e=120");
  EXPECT_EQ(seen[0].userAgent, "Korvath/0.2.8");
  // The blob's directory is named by the first two characters of the key, here "01". The file is
  // already complete when the answer returns, which lets the second request below hit the store.
  EXPECT_EQ(testing::readFile(store->root / "blobs" / "01" / "0123456789"), "png-bytes");

  // Now a store hit: the origin is not asked again.
  EXPECT_EQ(get("/assets/ui/logo.png", "v=0123456789&e=120").header("X-Asset-Source"), "store");
  EXPECT_EQ(origin.requests().size(), 1u);
}

TEST_F(AssetHandlerTest, NamesThatNeedEncodingReachTheOriginIntact) {
  // The name is decoded and then encoded again on its way to the origin. It is written with
  // upper-case hex digits because the encoder produces "%C3" and the targets are compared as plain
  // text.
  const std::string name = "/assets/ui/a%20b%23c%3Fd/%C3%A9.png";
  origin.set(name, {200, "OK", "x"});
  AssetResponse r = get(name, "v=0123456789");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(origin.targets(), std::vector<std::string>{name + "?v=0123456789"});
}

TEST_F(AssetHandlerTest, UnkeyedRequestsAreProxiedAndTheirLogIsThrottled) {
  origin.set("/assets/ui/logo.png", {200, "OK", "bytes"});
  // Fourteen requests cover both sides of the log limit: the first twelve each log the full line,
  // the thirteenth logs the notice of suppression and the fourteenth logs nothing. That makes the
  // 13 lines expected below, while all fourteen are still fetched.
  for (int i = 0; i < 14; ++i) {
    AssetResponse r = get("/assets/ui/logo.png", "v=9fa1a08d&e=120");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("X-Asset-Source"), "upstream");
    EXPECT_EQ(r.bodyBytes(), "bytes");
  }
  EXPECT_EQ(origin.requests().size(), 14u);
  EXPECT_EQ(store_stats(store->root).blobs, 0u);
  EXPECT_TRUE(filesBelow(store->root).empty());  // proxied bodies leave no file behind
  auto lines = captured->logLines();
  ASSERT_EQ(lines.size(), 13u);
  const std::string notCacheable =
      "[assetstore] NOT CACHEABLE \xE2\x80\x94 no content hash in `?v=9fa1a08d&e=120` for /assets/ui/logo.png. "
      "Proxied through; it will re-download every launch and the installer cannot satisfy it offline.";
  for (int i = 0; i < 12; ++i) EXPECT_EQ(lines[i], notCacheable);
  EXPECT_EQ(lines[12], "[assetstore] \xE2\x80\xA6" "further un-hashed asset requests suppressed");
}

TEST_F(AssetHandlerTest, RefusedRequestsTouchNeitherStoreNorNetwork) {
  // The origin would answer 200 to any path, so a request that slipped past the screen would show
  // up both in the status and in the list of requests.
  origin.setFallback([](const FakeAssetOrigin::Request&) { return FakeAssetOrigin::Reply{200, "OK", "x"}; });
  // The ".." test looks for the two dots anywhere in the path, not just for a whole segment, so
  // "x..y.png" is refused as well. The extension test ignores case, as "evil.MJS" shows.
  struct Case {
    bool withStore;
    const char* path;
    int status;
  } cases[] = {
      {false, "/assets/ui/logo.png", 503},
      {true, "/assets/../secret.png", 403},
      {true, "/assets/%2e%2e/secret.png", 403},
      {true, "/assets/ui/x..y.png", 403},
      {true, "/assets/code/evil.js", 403},
      {true, "/assets/code/evil.MJS", 403},
      {true, "/assets/code/engine.wasm", 403},
      {true, "/assets/code/page.html", 403},
  };
  for (const auto& c : cases) {
    AssetResponse r = handleAssetRequest(c.withStore ? store : nullptr, c.path, "v=0123456789");
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_TRUE(r.headers.empty()) << c.path;
    EXPECT_EQ(r.bodySize(), 0u) << c.path;
  }
  EXPECT_TRUE(origin.requests().empty());
  EXPECT_EQ(store_stats(store->root).blobs, 0u);
}

TEST_F(AssetHandlerTest, OriginFailuresAnswer404AndLogWhy) {
  FakeAssetOrigin::Reply cut{200, "OK", std::string(10000, 'x')};
  cut.cutShort = true;
  origin.set("/assets/gone.png", {404, "Not Found", "missing"});
  origin.set("/assets/broken.png", {500, "Internal Server Error", ""});
  origin.set("/assets/cut.png", cut);
  const std::string o = origin.origin();
  // Each kind of failure has its own log prefix: "upstream" for a status other than success, "read
  // body" for a body that breaks off, and "fetch" when no answer was obtained. The client sees the
  // same 404 for all of them, even for the origin's 500.
  struct Case {
    std::string origin;
    std::string path;
    std::string logStart;
  } cases[] = {
      {o, "/assets/gone.png", "[assetstore] upstream 404 Not Found for " + o + "/assets/gone.png?v=0123456789"},
      {o, "/assets/broken.png", "[assetstore] upstream 500 Internal Server Error for " + o + "/assets/broken.png?v=0123456789"},
      {o, "/assets/cut.png", "[assetstore] read body " + o + "/assets/cut.png?v=0123456789: "},
      {"http://127.0.0.1:1", "/assets/a.png", "[assetstore] fetch http://127.0.0.1:1/assets/a.png?v=0123456789: "},
      {"", "/assets/a.png", "[assetstore] fetch /assets/a.png?v=0123456789: no asset origin is configured"},
  };
  for (const auto& c : cases) {
    // The origin is read from the store at each request, so changing it here takes effect at once.
    // With an empty origin the logged address starts at the path.
    store->assetOrigin = c.origin;
    captured->lines.clear();
    AssetResponse r = get(c.path, "v=0123456789");
    EXPECT_EQ(r.status, 404) << c.path;
    EXPECT_EQ(r.headers, expectedHeaders("text/plain", "upstream")) << c.path;
    // The origin's own error text, such as "missing", is not passed on.
    EXPECT_EQ(r.bodySize(), 0u) << c.path;
    auto lines = captured->logLines();
    ASSERT_EQ(lines.size(), 1u) << c.path;
    EXPECT_EQ(lines[0].substr(0, c.logStart.size()), c.logStart);
    // All cases share one key, so a failed download that was stored would also turn the next case
    // into a store hit.
    EXPECT_FALSE(stored("0123456789")) << c.path;
    EXPECT_EQ(store->fetchLimiter.available(), static_cast<std::uint64_t>(FETCH_PERMITS)) << c.path;
  }
}

TEST_F(AssetHandlerTest, UnreadableBlobIsDeletedAndFetchedAgain) {
  // A regular file whose read fails for every user: this process's memory file, read at
  // address zero.
  auto blob = blob_path_at(store->root, "0123456789");
  std::filesystem::create_directories(blob.parent_path());
  std::filesystem::create_symlink("/proc/self/mem", blob);
  // The store must take the link for a blob; otherwise the request would be an ordinary miss and
  // the failing read would not be tried.
  ASSERT_TRUE(stored("0123456789"));
  origin.set("/assets/a.png", {200, "OK", "fresh"});
  AssetResponse r = get("/assets/a.png", "v=0123456789");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("X-Asset-Source"), "upstream");
  // Reading "fresh" through this path shows that the link itself was replaced by a new file.
  EXPECT_EQ(testing::readFile(blob_path_at(store->root, "0123456789")), "fresh");
}

TEST_F(AssetHandlerTest, FailedBlobWriteStillDeliversTheBytes) {
  // The shard directory's name is taken by a file, so the blob cannot be written.
  std::ofstream(store->root / "blobs" / "01") << "in the way";
  origin.set("/assets/a.png", {200, "OK", "bytes"});
  AssetResponse r = get("/assets/a.png", "v=0123456789");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.bodyBytes(), "bytes");
  // The single line shows that the failure is reported once and that the download itself counts as
  // a success.
  auto lines = captured->logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[assetstore] write 0123456789 failed: ", 0), 0u) << lines[0];
}

// The body reaches the disk while it arrives: halfway through a download its temporary file
// already holds the first half, and nothing is published until the whole body is there.
TEST_F(AssetHandlerTest, DownloadGoesToItsTemporaryFileWhileItArrives) {
  const std::string body(512 * 1024, 'm');
  FakeAssetOrigin::Reply slow{200, "OK", body};
  slow.pauseMidway = true;
  origin.set("/assets/big.glb", slow);
  // The request runs on its own thread because it blocks until the body is complete, and the
  // origin holds back the second half until resumeMidway.
  auto answer = std::async(std::launch::async, [&] { return get("/assets/big.glb", "v=0123456789"); });
  // Only the start of the temporary name is fixed: the shard directory, the key, ".part" and the
  // process tag. Whatever follows the dash is left open.
  const std::string part = "01/0123456789.part" + process_tag() + "-";
  std::map<std::string, std::uint64_t> midway;
  // Waits at most about five seconds, 500 rounds of 10 ms, for the one file to reach 262144 bytes,
  // half of the 524288.
  for (int i = 0; i < 500; ++i) {
    midway = filesBelow(store->root / "blobs");
    if (midway.size() == 1 && midway.begin()->second == body.size() / 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Resuming has to come before any ASSERT. A failed one returns from the test, and the destructor
  // of a future from std::async waits for its thread, which would still be stuck on the paused
  // origin.
  origin.resumeMidway();
  AssetResponse r = answer.get();
  ASSERT_EQ(midway.size(), 1u);
  EXPECT_EQ(midway.begin()->first.rfind(part, 0), 0u) << midway.begin()->first;
  EXPECT_EQ(midway.begin()->second, body.size() / 2);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.bodySize(), body.size());
  EXPECT_EQ(r.bodyBytes(), body);
  // Comparing the whole listing shows both that the blob was published and that its temporary name
  // is gone.
  EXPECT_EQ(filesBelow(store->root / "blobs"), (std::map<std::string, std::uint64_t>{{"01/0123456789", body.size()}}));
}

// A body that fails after part of it was written leaves neither a blob nor a temporary file.
TEST_F(AssetHandlerTest, BodyThatFailsMidwayLeavesNoFileBehind) {
  auto options = testing::testHttpOptions();
  // The limit belongs to the options a client is made from, so the test puts a new client into the
  // store. The oversized body has 400 KiB against a limit of 300 KiB.
  options.maxBodyBytes = 300 * 1024;
  std::string error;
  store->http = makeCurlHttpClient(options, error);
  FakeAssetOrigin::Reply cut{200, "OK", std::string(400 * 1024, 'c')};
  cut.cutShort = true;
  origin.set("/assets/cut.glb", cut);
  origin.set("/assets/oversized.glb", {200, "OK", std::string(400 * 1024, 'o')});
  struct Case {
    const char* path;
    const char* key;
    const char* logStart;
  } cases[] = {
      {"/assets/cut.glb", "0123456789", "[assetstore] read body "},
      {"/assets/oversized.glb", "abcdefabcd", "[assetstore] read body "},
      {"/assets/cut.glb", nullptr, "[assetstore] read body "},
  };
  // The last case has no key, so it covers the nameless file as well as the blob's temporary file.
  for (const auto& c : cases) {
    captured->lines.clear();
    AssetResponse r = get(c.path, c.key ? std::string("v=") + c.key : "e=1");
    EXPECT_EQ(r.status, 404) << c.path;
    auto lines = captured->logLines();
    ASSERT_FALSE(lines.empty()) << c.path;
    // The request without a key first logs that it is not cacheable, so the reason for the failure
    // is looked for in the last line and the number of lines is not checked.
    EXPECT_EQ(lines.back().rfind(c.logStart, 0), 0u) << lines.back();
    EXPECT_TRUE(filesBelow(store->root).empty()) << c.path;
  }
}

// The disk refusing more bytes halfway (here a file-size limit) fails the download, names the
// write as the cause and leaves no file behind.
TEST_F(AssetHandlerTest, WriteThatFailsMidwayFailsTheDownloadAndLeavesNoFile) {
  origin.set("/assets/big.glb", {200, "OK", std::string(400 * 1024, 'w')});
  struct ::rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Going over the file-size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored the write fails with an error instead, and that is the case to be tested.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct ::rlimit small = before;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again. At 100 KiB the 400 KiB body gets about a quarter of the way.
  small.rlim_cur = 100 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  AssetResponse r = get("/assets/big.glb", "v=0123456789");
  ::setrlimit(RLIMIT_FSIZE, &before);
  // The limit and the signal's handling apply to the whole process, so both are put back before
  // the first check can write output or leave the test.
  std::signal(SIGXFSZ, oldHandler);
  // Unlike a blob that cannot be created at all, where the bytes are still delivered, a write that
  // breaks off leaves an incomplete body and so gives a 404.
  EXPECT_EQ(r.status, 404);
  auto lines = captured->logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[assetstore] write 0123456789 failed: ", 0), 0u) << lines[0];
  EXPECT_TRUE(filesBelow(store->root).empty());
}

// A connection that opens but then stops delivering must not hold a fetch permit forever.
TEST_F(AssetHandlerTest, StalledOriginTimesOutAndGivesThePermitBack) {
  FakeAssetOrigin::Reply silent{200, "OK", "late"};
  // The origin would answer properly after 20 seconds, so the 404 below means that the client gave
  // up first. The silent reply fails before any answer has come and is logged as "fetch"; the
  // stalled one fails inside its body and is logged as "read body".
  silent.delayMs = 20'000;
  FakeAssetOrigin::Reply stalled{200, "OK", std::string(1000, 'x')};
  stalled.stallMs = 20'000;
  store->http = testing::impatientHttpClient();
  origin.set("/assets/silent.png", silent);
  origin.set("/assets/stalled.png", stalled);
  struct Case {
    const char* path;
    const char* logStart;
  } cases[] = {{"/assets/silent.png", "[assetstore] fetch "}, {"/assets/stalled.png", "[assetstore] read body "}};
  for (const auto& c : cases) {
    captured->lines.clear();
    AssetResponse r = get(c.path, "v=0123456789");
    EXPECT_EQ(r.status, 404) << c.path;
    auto lines = captured->logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(c.logStart, 0), 0u) << lines[0];
    // Checked after each case, since one lost permit would lower the number of possible fetches
    // for as long as the store lives.
    EXPECT_EQ(store->fetchLimiter.available(), static_cast<std::uint64_t>(FETCH_PERMITS));
  }
}

TEST_F(AssetHandlerTest, OversizedBodyIsRefusedAndNotStored) {
  auto options = testing::testHttpOptions();
  options.maxBodyBytes = 1000;
  std::string error;
  store->http = makeCurlHttpClient(options, error);
  // One byte above the limit, beside a body of exactly 1000 bytes that must pass: the limit itself
  // is still allowed. The accepted body logs nothing, so the refusal is the only line.
  origin.set("/assets/huge.glb", {200, "OK", std::string(1001, 'x')});
  origin.set("/assets/fits.glb", {200, "OK", std::string(1000, 'x')});
  EXPECT_EQ(get("/assets/fits.glb", "v=0123456789").status, 200);
  AssetResponse r = get("/assets/huge.glb", "v=abcdefabcd");
  EXPECT_EQ(r.status, 404);
  auto lines = captured->logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[assetstore] read body " + origin.origin() + "/assets/huge.glb?v=abcdefabcd: the body exceeds 1000 bytes");
  EXPECT_FALSE(stored("abcdefabcd"));
}

TEST_F(AssetHandlerTest, ConnectionThatNeverOpensTimesOut) {
  // A listener that never accepts, with its queue already full: new connections hang in the
  // handshake.
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The port is left at zero, so the kernel picks a free one; getsockname reads it back into the
  // same structure for the fillers and for the store's origin.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(lfd, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking sockets let connect return at once, even for those fillers whose own handshake
    // hangs. The result is not looked at, because a connection still in progress is reported as an
    // error.
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(f);
  }
  store->assetOrigin = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  store->http = testing::impatientHttpClient();
  AssetResponse r = get("/assets/a.png", "v=0123456789");
  EXPECT_EQ(r.status, 404);
  auto lines = captured->logLines();
  ASSERT_EQ(lines.size(), 1u);
  // The "fetch" prefix shows that the attempt ended before any answer, as it must when the
  // connection does not open.
  EXPECT_EQ(lines[0].rfind("[assetstore] fetch " + store->assetOrigin + "/assets/a.png?v=0123456789: ", 0), 0u)
      << lines[0];
  EXPECT_EQ(store->fetchLimiter.available(), static_cast<std::uint64_t>(FETCH_PERMITS));
  for (int f : fillers) ::close(f);
  ::close(lfd);
}

// Bridges the callback to a future. serveAsync expects a path that is already decoded and
// screened, and this helper decodes but does not screen, so it is meant for paths that would be
// allowed.
std::future<AssetResponse> serveLater(const AssetStoreHandle& store, const std::string& path, const std::string& query) {
  // std::function needs a callable that can be copied and a promise can only be moved, so the
  // callback holds it through a shared pointer. This also keeps the promise alive after the helper
  // returns.
  auto promise = std::make_shared<std::promise<AssetResponse>>();
  auto future = promise->get_future();
  serveAsync(store, decodeAssetPath(path), query, [promise](AssetResponse r) { promise->set_value(std::move(r)); });
  return future;
}

TEST_F(AssetHandlerTest, StoreHitDoesNotWaitBehindFetchesWaitingForAPermit) {
  testing::putBlob(*store, "aaaaaaaaaa", "stored");
  origin.setFallback([](const FakeAssetOrigin::Request&) { return FakeAssetOrigin::Reply{200, "OK", "fetched"}; });
  // The test itself takes every permit, so no fetch can start until it gives them back. acquire
  // yields a false value on success and an error otherwise, hence ASSERT_FALSE.
  for (int i = 0; i < FETCH_PERMITS; ++i) ASSERT_FALSE(store->fetchLimiter.acquire());
  std::vector<std::future<AssetResponse>> misses;
  // Forty waiting misses outnumber the permits. They share one key, so it is left open how each is
  // answered in the end and only the status is checked.
  for (int i = 0; i < 40; ++i) misses.push_back(serveLater(store, "/assets/m" + std::to_string(i) + ".png", "v=bbbbbbbbbb"));
  auto hit = serveLater(store, "/assets/hit.png", "v=aaaaaaaaaa");
  // A bounded wait turns a hit stuck behind the misses into a failure instead of a test that
  // hangs.
  ASSERT_EQ(hit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(hit.get().header("X-Asset-Source"), "store");
  EXPECT_TRUE(origin.requests().empty());
  // Exactly as many permits are returned as were taken; without this the misses would wait forever
  // in the loop below.
  for (int i = 0; i < FETCH_PERMITS; ++i) store->fetchLimiter.release();
  for (auto& m : misses) EXPECT_EQ(m.get().status, 200);
}

TEST_F(AssetHandlerTest, AtMost24FetchesAreInFlight) {
  origin.setFallback([](const FakeAssetOrigin::Request&) { return FakeAssetOrigin::Reply{200, "OK", "fetched"}; });
  // Answers are held back from the start, so requests that reach the origin pile up there and can
  // be counted.
  origin.hold();
  std::vector<std::future<AssetResponse>> pending;
  // The query carries no key, so each of the 30 requests needs a fetch of its own and none can be
  // answered from the store.
  for (int i = 0; i < 30; ++i) pending.push_back(serveLater(store, "/assets/m" + std::to_string(i) + ".png", "e=1"));
  ASSERT_TRUE(origin.waitForInFlight(FETCH_PERMITS));
  // Give the six others every chance to get past the limiter if it let them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(origin.inFlight(), FETCH_PERMITS);
  EXPECT_EQ(store->fetchLimiter.available(), 0u);
  origin.release();
  for (auto& p : pending) EXPECT_EQ(p.get().status, 200);
  // The peak also covers the time after the release, when the six waiting requests take over
  // permits as others finish.
  EXPECT_EQ(origin.maxInFlight(), FETCH_PERMITS);
  EXPECT_EQ(store->fetchLimiter.available(), static_cast<std::uint64_t>(FETCH_PERMITS));
}

TEST_F(AssetHandlerTest, ClosedLimiterFailsTheFetch) {
  store->fetchLimiter.close("shutting down");
  // Calls the fetch directly to see its error text, which the handler turns into a 404 and a log
  // line. The key is passed beside the query because this function does not work it out itself.
  FetchOutcome f = fetch_and_store(*store, "assets/a.png", "v=0123456789", std::string("0123456789"));
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "semaphore closed: shutting down");
  // The permit is asked for before the connection is made, so a closed limiter stops the fetch
  // without any traffic.
  EXPECT_TRUE(origin.requests().empty());
}

}  // namespace
}  // namespace korvath::shell
