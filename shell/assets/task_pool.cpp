#include "assets/task_pool.h"

namespace korvath::shell {

TaskPool::TaskPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
    }
  }
}

// Never destroyed: tasks may still be running while the process exits, and a pool thread may
// drop the last handle to objects that reach the pools.
TaskPool& workerPool() {
  static TaskPool* pool = new TaskPool(WORKER_POOL_THREADS);
  return *pool;
}

TaskPool& blockingPool() {
  static TaskPool* pool = new TaskPool(BLOCKING_POOL_THREADS);
  return *pool;
}

}  // namespace korvath::shell
