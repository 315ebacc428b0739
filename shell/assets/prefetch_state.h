// Counters and flags of the background prefetch run, shared between the run's lanes and the
// commands that read them. Every field is atomic; a snapshot is `PrefetchProgress`.
#pragma once

#include <atomic>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace korvath::shell {

struct PrefetchProgress {
  bool running = false;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t failed = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytesTotal = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t head = 0;
  std::uint64_t headDone = 0;
};

// Field names and order as they cross the command boundary.
nlohmann::ordered_json toJson(const PrefetchProgress& p);

struct PrefetchState {
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> failed{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> bytesTotal{0};
  std::atomic<std::uint64_t> bytesDone{0};
  std::atomic<std::uint64_t> head{0};
  std::atomic<std::uint64_t> headDone{0};
  // Every start takes the next generation; a stop marks every generation up to the latest as
  // stopped. A start whose generation is stale or stopped by the time it holds the prefetch
  // lock does not run, and a run ends early once its generation is no longer the latest.
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> stoppedThrough{0};

  PrefetchProgress snapshot() const;
};

}  // namespace korvath::shell
