// The asset scheme's two hot paths: answers from the blob store (no network), and fetches from
// a loopback origin with 24 in flight (the fetch limiter's width), proxied or stored.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "assets/asset_handler.h"
#include "assets/blob_store.h"
#include "assets/fake_asset_origin.h"

namespace {

using korvath::shell::AssetResponse;
using korvath::shell::AssetStore;
using korvath::shell::AssetStoreHandle;
using korvath::shell::testing::FakeAssetOrigin;

struct Fixture {
  std::filesystem::path dir;
  FakeAssetOrigin origin;
  AssetStoreHandle store = std::make_shared<AssetStore>();

  explicit Fixture(std::size_t bodyBytes) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvath-assets-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    store->root = dir / "assetstore";
    std::filesystem::create_directories(store->root / "blobs");
    store->assetOrigin = origin.origin();
    korvath::shell::HttpClientOptions options;
    options.userAgent = "Korvath/0.2.8";
    std::string error;
    store->http = korvath::shell::makeCurlHttpClient(options, error);
    store->log = [](const std::string&) {};
    std::string body(bodyBytes, 'a');
    origin.setFallback([body](const FakeAssetOrigin::Request&) { return FakeAssetOrigin::Reply{200, "OK", body}; });
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

std::string keyOf(std::uint64_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010llx", static_cast<unsigned long long>(n));
  return buf;
}

// Store hits, one request at a time on the calling thread: one file-status call and one read.
void BM_StoreHit(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Fixture f(size);
  const int keys = 256;
  for (int i = 0; i < keys; ++i) {
    auto p = korvath::shell::blob_path_at(f.store->root, keyOf(i));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'b');
  }
  std::vector<std::string> queries;
  for (int i = 0; i < keys; ++i) queries.push_back("v=" + keyOf(i) + "&e=1");
  std::size_t i = 0;
  for (auto _ : state) {
    AssetResponse r = korvath::shell::handleAssetRequest(f.store, "/assets/bench/tile.png", queries[i++ % keys]);
    if (r.status != 200) state.SkipWithError("store hit failed");
    // The answer holds the open blob; reading it is what the web view then does.
    std::string bytes = r.bodyBytes();
    if (bytes.size() != size) state.SkipWithError("store hit read short");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  if (!f.origin.requests().empty()) state.SkipWithError("a store hit reached the origin");
}
BENCHMARK(BM_StoreHit)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// A burst of requests through the asynchronous path, all misses, with at most 24 fetches at a
// time; each iteration serves the whole burst. range(1) = 1 stores every answer under a new key,
// 0 proxies without a key.
void BM_LoopbackFetchBurst(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const bool keyed = state.range(1) != 0;
  const int burst = 240;
  Fixture f(size);
  std::uint64_t next = 0;
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable cv;
    int left = burst;
    bool failed = false;
    for (int i = 0; i < burst; ++i) {
      std::string query = keyed ? "v=" + keyOf(next++) + "&e=1" : "e=1";
      korvath::shell::serveAsync(f.store, "assets/bench/tile.png", query, [&](AssetResponse r) {
        std::lock_guard lock(m);
        failed = failed || r.status != 200;
        if (--left == 0) cv.notify_one();
      });
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return left == 0; });
    if (failed) state.SkipWithError("a fetch failed");
  }
  state.SetItemsProcessed(state.iterations() * burst);
  state.SetBytesProcessed(state.iterations() * burst * static_cast<std::int64_t>(size));
  state.counters["maxInFlight"] = f.origin.maxInFlight();
}
BENCHMARK(BM_LoopbackFetchBurst)
    ->Args({16 << 10, 0})
    ->Args({16 << 10, 1})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
