/*
 * Downloads a list of blobs in the background. Each start takes the next generation number and a
 * thread of its own, which waits for prefetchLock; a later start or a stop makes older generations
 * give up. The run hands missing blobs to the worker pool, as many at once as it has lanes, and
 * waits for its workers before the lock is released. Counters in the store's PrefetchState are
 * reset by each run.
 */
#include "assets/prefetch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "assets/asset_handler.h"
#include "assets/blob_store.h"
#include "assets/semaphore.h"
#include "assets/task_pool.h"

namespace korvath::shell {
namespace {

// Generation 3 is overtaken once 4 has been handed out or a stop has covered 3. Starts made after
// that stop are not affected.
bool overtaken(const PrefetchState& st, std::uint64_t gen) {
  return st.generation.load() != gen || st.stoppedThrough.load() >= gen;
}

// The stop flag alone is not enough: a run clears it when it begins, perhaps just after a stop set
// it. The generation check still catches that.
bool cancelled(const PrefetchState& st, std::uint64_t gen) { return st.stop.load() || overtaken(st, gen); }

// Exceptions from the callback are dropped, so a failing listener cannot end a run or escape from
// a worker.
void emit(AssetStore& store, const PrefetchProgress& p) {
  if (!store.emitProgress) return;
  try {
    store.emitProgress(p);
  } catch (...) {
  }
}

// Counts one finished entry; done goes up last, so a snapshot that shows it shows the rest too.
void finishEntry(AssetStore& store, std::uint64_t size, bool inHead, bool failed, std::uint64_t received,
                 bool mayEmit) {
  PrefetchState& st = store.prefetch;
  st.bytes += received;
  if (failed) st.failed += 1;
  // Failed entries add their listed size too, so bytesDone reaches bytesTotal in a full run, while
  // bytes counts only what was received.
  st.bytesDone += size;
  if (inHead) st.headDone += 1;
  std::uint64_t done = st.done.fetch_add(1) + 1;
  if (mayEmit && done % PROGRESS_EVENT_EVERY == 0) emit(store, st.snapshot());
}

// Waits for every worker the run has started.
struct Outstanding {
  std::mutex mutex;
  std::condition_variable idle;
  std::uint64_t count = 0;

  void add() {
    std::lock_guard lock(mutex);
    ++count;
  }
  void remove() {
    {
      std::lock_guard lock(mutex);
      --count;
    }
    idle.notify_all();
  }
  void waitIdle() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return count == 0; });
  }
};

void run(const AssetStoreHandle& store, const std::vector<PrefetchEntry>& entries, std::uint64_t lanes,
         std::uint64_t head, std::uint64_t gen) {
  PrefetchState& st = store->prefetch;
  Semaphore laneLimit(lanes);
  // Shared with the workers: waitIdle may return while the last one is still about to call
  // notify_all, after run's own variables are gone.
  auto outstanding = std::make_shared<Outstanding>();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (cancelled(st, gen)) break;
    const PrefetchEntry& e = entries[i];
    const bool inHead = i < head;
    if (!is_content_hash(e.hash)) {
      finishEntry(*store, e.size, inHead, true, 0, true);
      continue;
    }
    if (has_blob(store->root, e.hash)) {
      finishEntry(*store, e.size, inHead, false, 0, false);
      continue;
    }
    // Blocks while all lanes are busy, so cancellation is checked again afterwards.
    laneLimit.acquire();
    if (cancelled(st, gen)) {
      laneLimit.release();
      break;
    }
    outstanding->add();
    // "//a/b" becomes "a/b". For a path of slashes only, the search gives npos and min turns that
    // into the size, so substr yields an empty string and does not throw.
    std::string path = e.path.substr(std::min(e.path.size(), e.path.find_first_not_of('/')));
    workerPool().submit([store, path = std::move(path), hash = e.hash, size = e.size, inHead, &laneLimit, outstanding]() {
      bool ok = false;
      std::uint64_t received = 0;
      try {
        // Only the blob is wanted: the body goes to disk and nowhere else.
        FetchOutcome f = fetch_and_store(*store, path, "v=" + hash, hash, false);
        ok = f.ok;
        received = f.received;
      } catch (...) {
      }
      finishEntry(*store, size, inHead, !ok, received, true);
      // Must come before remove: laneLimit lives on run's stack, and run may return once the count
      // is zero.
      laneLimit.release();
      outstanding->remove();
    });
  }
  outstanding->waitIdle();
}

}  // namespace

std::uint64_t prefetchLanes(std::optional<std::uint64_t> requested) {
  // A request for 0 gives 1, since with no lanes run would wait forever in acquire.
  return std::clamp<std::uint64_t>(requested.value_or(DEFAULT_PREFETCH_LANES), 1, MAX_PREFETCH_LANES);
}

void startPrefetch(const AssetStoreHandle& store, std::vector<PrefetchEntry> entries, std::optional<std::uint64_t> lanes,
                   std::optional<std::uint64_t> head, std::function<void()> started, std::function<void()> finished) {
  PrefetchState& st = store->prefetch;
  const std::uint64_t gen = st.generation.fetch_add(1) + 1;
  // Makes a run under way take no further entries, so that this one gets its turn sooner.
  st.stop = true;
  std::thread([store, entries = std::move(entries), lanes, head, gen, started = std::move(started),
               finished = std::move(finished)]() {
    PrefetchState& st = store->prefetch;
    store->prefetchLock.acquire();
    if (overtaken(st, gen)) {
      // A later start or a stop came while this one waited: its list is stale.
      store->prefetchLock.release();
      // Both callbacks are still called, so a caller waiting for either is not left hanging.
      if (started) started();
      if (finished) finished();
      return;
    }
    st.stop = false;
    st.running = true;
    st.total = entries.size();
    st.done = 0;
    st.failed = 0;
    st.bytes = 0;
    std::uint64_t bytesTotal = 0;
    for (const auto& e : entries) bytesTotal += e.size;
    st.bytesTotal = bytesTotal;
    st.bytesDone = 0;
    const std::uint64_t headCount = std::min<std::uint64_t>(head.value_or(0), entries.size());
    st.head = headCount;
    st.headDone = 0;
    if (started) started();
    run(store, entries, prefetchLanes(lanes), headCount, gen);
    st.running = false;
    // A last event whatever the count, as done need not end on a multiple of PROGRESS_EVENT_EVERY.
    emit(*store, st.snapshot());
    store->prefetchLock.release();
    if (finished) finished();
  }).detach();
}

void stopPrefetch(AssetStore& store) {
  PrefetchState& st = store.prefetch;
  st.stop = true;
  std::uint64_t latest = st.generation.load();
  std::uint64_t seen = st.stoppedThrough.load();
  // Raises the mark and never lowers it; a failed exchange reloads seen. With latest 5 and seen 3
  // it becomes 5: starts up to 5 give up and start 6 runs.
  while (seen < latest && !st.stoppedThrough.compare_exchange_weak(seen, latest)) {
  }
}

}  // namespace korvath::shell
