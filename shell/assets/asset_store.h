// The one shared asset store of the shell: the blob directory, the asset client and its origin,
// the fetch limiter, the prefetch state and the prefetch lock. Every command and every
// `gameassets` request reaches the same instance through a shared handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>

#include "assets/http_client.h"
#include "assets/prefetch_state.h"
#include "assets/semaphore.h"

namespace korvath::shell {

inline constexpr int FETCH_PERMITS = 24;

struct AssetStore {
  std::filesystem::path root;     // <per-user data directory>/assetstore
  std::string userAgent;          // of every request to the asset origin
  std::string assetOrigin;        // scheme and host of the asset origin, no trailing slash
  std::string serviceOrigin;      // scheme and host of the game service, no trailing slash
  std::shared_ptr<HttpClient> http;  // the asset client; null means every fetch fails
  Semaphore fetchLimiter{FETCH_PERMITS};
  PrefetchState prefetch;
  std::binary_semaphore prefetchLock{1};
  // Requests that carried no content hash; only throttles their log line.
  std::atomic<std::uint64_t> unkeyedServed{0};
  // Broadcasts "asset-download-progress" to the page; set by the window layer, empty without one.
  std::function<void(const PrefetchProgress&)> emitProgress;
  // Receives every "[assetstore] " diagnostic line; standard error when empty.
  std::function<void(const std::string&)> log;
};

using AssetStoreHandle = std::shared_ptr<AssetStore>;

}  // namespace korvath::shell
