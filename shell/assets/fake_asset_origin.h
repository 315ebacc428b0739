// A stand-in asset origin for tests: a small HTTP/1.1 server on loopback that the test starts
// itself. Answers are set per path; it can hold every answer until released (to have requests
// in flight on purpose), delay or stall an answer, pause it halfway until told to go on, cut a
// body short, make a large body while sending it, and it records every request it saw.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvath::shell::testing {

class FakeAssetOrigin {
 public:
  struct Request {
    std::string method;
    std::string target;  // as sent: path and query, still encoded
    std::string userAgent;
  };

  struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    int delayMs = 0;        // before the status line
    int stallMs = 0;        // after the first half of the body
    bool cutShort = false;  // announce the whole body, send half, close
    bool pauseMidway = false;  // after the first half of the body, wait for resumeMidway()
    // When not 0: the body is this many bytes made while sending (body is ignored), so large
    // answers cost the origin no memory.
    std::uint64_t generatedBytes = 0;
  };

  FakeAssetOrigin() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 128) != 0)
      throw std::runtime_error("fake origin: cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~FakeAssetOrigin() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      held_ = false;
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listenFd_);
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
  }

  FakeAssetOrigin(const FakeAssetOrigin&) = delete;
  FakeAssetOrigin& operator=(const FakeAssetOrigin&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The answer for a path (the target without its query).
  void set(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  // The answer for paths that have none of their own (404 by default).
  void setFallback(std::function<Reply(const Request&)> fallback) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(fallback);
  }

  // While held, every request waits before it is answered (and counts as in flight).
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

  // Lets every answer paused halfway (and every later one) send the rest of its body.
  void resumeMidway() {
    {
      std::lock_guard lock(mutex_);
      midwayOpen_ = true;
    }
    changed_.notify_all();
  }

  // Waits until n requests are in flight at once; false if that does not happen in time.
  bool waitForInFlight(int n, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return inFlight_ >= n; });
  }
  // Waits until n requests have been answered (or given up on).
  bool waitForAnswered(std::size_t n, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return answered_ >= n; });
  }

  int inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
  }
  int maxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.target);
    return out;
  }

 private:
  void acceptLoop() {
    for (;;) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      connections_.push_back(fd);
      workers_.emplace_back([this, fd] { serveConnection(fd); });
    }
  }

  static bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  // Sleeps up to ms, cut short when the server stops.
  void pause(int ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
  }

  void serveConnection(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return finishConnection(fd);
        buffer.append(chunk, static_cast<size_t>(n));
      }
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      Request req;
      size_t sp1 = head.find(' ');
      size_t sp2 = head.find(' ', sp1 + 1);
      req.method = head.substr(0, sp1);
      req.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      bool close = false;
      size_t pos = head.find("\r\n");
      while (pos != std::string::npos) {
        size_t next = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.rfind("user-agent:", 0) == 0) req.userAgent = line.substr(line.find_first_not_of(' ', 11));
        if (lower == "connection: close") close = true;
        pos = next;
      }
      Reply reply;
      {
        std::unique_lock lock(mutex_);
        requests_.push_back(req);
        ++inFlight_;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_ || stopping_; });
        std::string path = req.target.substr(0, req.target.find('?'));
        auto it = replies_.find(path);
        if (it != replies_.end()) {
          reply = it->second;
        } else if (fallback_) {
          reply = fallback_(req);
        } else {
          reply.status = 404;
          reply.reason = "Not Found";
        }
      }
      bool ok = answer(fd, reply);
      {
        std::lock_guard lock(mutex_);
        --inFlight_;
        ++answered_;
      }
      changed_.notify_all();
      if (!ok || close || reply.cutShort) return finishConnection(fd);
    }
  }

  // Sends bytes [from, to) of the reply's body.
  static bool sendBody(int fd, const Reply& reply, std::uint64_t from, std::uint64_t to) {
    if (reply.generatedBytes == 0) return sendAll(fd, reply.body.data() + from, to - from);
    static const std::string piece(64 * 1024, 'g');
    while (from < to) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - from));
      if (!sendAll(fd, piece.data(), n)) return false;
      from += n;
    }
    return true;
  }

  bool answer(int fd, const Reply& reply) {
    if (reply.delayMs > 0) pause(reply.delayMs);
    const std::uint64_t size = reply.generatedBytes != 0 ? reply.generatedBytes : reply.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                       "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    if (!reply.cutShort && reply.stallMs == 0 && !reply.pauseMidway && reply.generatedBytes == 0) {
      head += reply.body;
      return sendAll(fd, head.data(), head.size());
    }
    if (!sendAll(fd, head.data(), head.size())) return false;
    const std::uint64_t half = size / 2;
    if (!sendBody(fd, reply, 0, half)) return false;
    if (reply.cutShort) return false;
    if (reply.stallMs > 0) pause(reply.stallMs);
    if (reply.pauseMidway) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return midwayOpen_ || stopping_; });
    }
    return sendBody(fd, reply, half, size);
  }

  void finishConnection(int fd) {
    std::lock_guard lock(mutex_);
    auto it = std::find(connections_.begin(), connections_.end(), fd);
    if (it != connections_.end()) connections_.erase(it);
    ::close(fd);
  }

  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool held_ = false;
  bool midwayOpen_ = false;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  std::size_t answered_ = 0;
  std::map<std::string, Reply> replies_;
  std::function<Reply(const Request&)> fallback_;
  std::vector<Request> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace korvath::shell::testing
