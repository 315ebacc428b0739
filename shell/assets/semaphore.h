// A counting semaphore that can be closed and asked how many permits are free. Closing wakes
// every waiter and makes every later acquire fail with the reason given, so a shutdown never
// leaves a task waiting for a permit that will not come.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace korvath::shell {

class Semaphore {
 public:
  explicit Semaphore(std::uint64_t permits) : free_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits for a permit. Answers the close reason instead when the semaphore is closed.
  std::optional<std::string> acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || free_ > 0; });
    if (closed_) return reason_;
    --free_;
    return std::nullopt;
  }

  bool tryAcquire() {
    std::lock_guard lock(mutex_);
    if (closed_ || free_ == 0) return false;
    --free_;
    return true;
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    changed_.notify_one();
  }

  void close(std::string reason) {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      reason_ = std::move(reason);
    }
    changed_.notify_all();
  }

  std::uint64_t available() const {
    std::lock_guard lock(mutex_);
    return free_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t free_;
  bool closed_ = false;
  std::string reason_;
};

// Holds one permit and gives it back when it goes out of scope, on every path.
class Permit {
 public:
  Permit() = default;
  explicit Permit(Semaphore& s) : sem_(&s) {}
  Permit(Permit&& o) noexcept : sem_(o.sem_) { o.sem_ = nullptr; }
  Permit& operator=(Permit&& o) noexcept {
    if (this != &o) {
      reset();
      sem_ = o.sem_;
      o.sem_ = nullptr;
    }
    return *this;
  }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { reset(); }

  void reset() {
    if (sem_) sem_->release();
    sem_ = nullptr;
  }

 private:
  Semaphore* sem_ = nullptr;
};

}  // namespace korvath::shell
