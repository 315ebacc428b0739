// Background prefetch of the asset library into the blob store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_store.h"

namespace korvath::shell {

struct PrefetchEntry {
  std::string path;
  std::string hash;
  std::uint64_t size = 0;
};

// Starts a run over entries, replacing any current run. `started` is called (on a worker
// thread) once the new run holds the prefetch lock; `finished` when the run has ended.
void startPrefetch(const AssetStoreHandle& store, std::vector<PrefetchEntry> entries, std::optional<std::uint64_t> lanes,
                   std::optional<std::uint64_t> head, std::function<void()> started,
                   std::function<void()> finished = {});

// Asks the current run to stop; returns at once.
void stopPrefetch(AssetStore& store);

}  // namespace korvath::shell
