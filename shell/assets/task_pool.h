// Fixed pools of threads that run submitted tasks in submission order. The shell keeps two for
// the whole process: the worker pool (asset fetches, prefetch workers) and the blocking pool
// (blob-store reads and deletions on the way to an answer). Keeping store reads apart means a
// stored asset is never queued behind fetches that are waiting for a fetch permit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvath::shell {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues task; a task that throws is dropped without taking the thread down.
  void submit(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process-wide pools. They live until the process ends.
TaskPool& workerPool();
TaskPool& blockingPool();

inline constexpr std::size_t WORKER_POOL_THREADS = 64;
inline constexpr std::size_t BLOCKING_POOL_THREADS = 8;

}  // namespace korvath::shell
