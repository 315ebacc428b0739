#include "assets/prefetch.h"

#include <thread>

#include "assets/blob_store.h"

namespace korvath::shell {

// First cut: counts what the store already holds; fetching from the asset origin comes with
// the asset protocol.
void startPrefetch(const AssetStoreHandle& store, std::vector<PrefetchEntry> entries, std::optional<std::uint64_t>,
                   std::optional<std::uint64_t> head, std::function<void()> started, std::function<void()> finished) {
  std::thread([store, entries = std::move(entries), head, started = std::move(started),
               finished = std::move(finished)]() {
    store->prefetch.stop = true;
    store->prefetchLock.acquire();
    PrefetchState& st = store->prefetch;
    st.stop = false;
    st.running = true;
    st.total = entries.size();
    st.done = st.failed = st.bytes = st.bytesDone = st.headDone = 0;
    std::uint64_t bytesTotal = 0;
    for (const auto& e : entries) bytesTotal += e.size;
    st.bytesTotal = bytesTotal;
    st.head = std::min<std::uint64_t>(head.value_or(0), entries.size());
    if (started) started();
    for (size_t i = 0; i < entries.size() && !st.stop; ++i) {
      if (!has_blob(store->root, entries[i].hash)) st.failed += 1;
      st.done += 1;
      st.bytesDone += entries[i].size;
      if (i < st.head) st.headDone += 1;
    }
    st.running = false;
    if (store->emitProgress) store->emitProgress(st.snapshot());
    store->prefetchLock.release();
    if (finished) finished();
  }).detach();
}

void stopPrefetch(AssetStore& store) { store.prefetch.stop = true; }

}  // namespace korvath::shell
