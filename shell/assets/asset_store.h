// The one shared asset store of the shell: the blob directory, the asset client's settings,
// the fetch limiter, the prefetch state and the prefetch lock. Every command and every
// `gameassets` request reaches the same instance through a shared handle.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>

#include "assets/prefetch_state.h"

namespace korvath::shell {

inline constexpr int FETCH_PERMITS = 24;

struct AssetStore {
  std::filesystem::path root;     // <per-user data directory>/assetstore
  std::string userAgent;          // of every request to the asset origin
  std::string assetOrigin;        // scheme and host of the asset origin, no trailing slash
  std::counting_semaphore<FETCH_PERMITS> fetchLimiter{FETCH_PERMITS};
  PrefetchState prefetch;
  std::binary_semaphore prefetchLock{1};
  // Broadcasts "asset-download-progress" to the page; set by the window layer, empty without one.
  std::function<void(const PrefetchProgress&)> emitProgress;
};

using AssetStoreHandle = std::shared_ptr<AssetStore>;

}  // namespace korvath::shell
