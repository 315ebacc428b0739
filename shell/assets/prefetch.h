// Background prefetch of the asset library into the blob store. A run walks its list in order:
// entries already stored are counted at once, the others are fetched by at most `lanes` workers
// through the shared fetch limiter. One run at a time (the prefetch lock); a new start replaces
// the current run once that run's in-flight downloads have finished. "asset-download-progress"
// goes out after every 64th finished download and once at the end of each run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_store.h"

namespace korvath::shell {

inline constexpr std::uint64_t DEFAULT_PREFETCH_LANES = 6;
inline constexpr std::uint64_t MAX_PREFETCH_LANES = 24;
inline constexpr std::uint64_t PROGRESS_EVENT_EVERY = 64;

struct PrefetchEntry {
  std::string path;  // asset path without the leading "/", e.g. assets/ui/logo.png
  std::string hash;  // the content hash that keys its blob
  std::uint64_t size = 0;
};

// 6 when omitted; 0 becomes 1; above 24 becomes 24.
std::uint64_t prefetchLanes(std::optional<std::uint64_t> requested);

// Starts a run over entries, replacing any current run. `started` is called (on another
// thread) once the new run holds the prefetch lock, or once the start has been overtaken by a
// later start or a stop and will not run; `finished` after that, when the run has ended.
void startPrefetch(const AssetStoreHandle& store, std::vector<PrefetchEntry> entries, std::optional<std::uint64_t> lanes,
                   std::optional<std::uint64_t> head, std::function<void()> started,
                   std::function<void()> finished = {});

// Asks the current run, and any start still waiting for its turn, to stop; returns at once.
void stopPrefetch(AssetStore& store);

}  // namespace korvath::shell
