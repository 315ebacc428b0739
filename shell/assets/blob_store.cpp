#include "assets/blob_store.h"

#include "text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace korvath::shell {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> BLOB_WRITE_SEQ{0};

bool isHexGroup(std::string_view g) {
  if (g.size() != 10) return false;
  for (char c : g) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}


std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

}  // namespace

bool is_content_hash(std::string_view s) {
  size_t dot = s.find('.');
  if (dot == std::string_view::npos) return isHexGroup(s);
  std::string_view first = s.substr(0, dot);
  std::string_view second = s.substr(dot + 1);
  return second.find('.') == std::string_view::npos && isHexGroup(first) && isHexGroup(second);
}

fs::path blob_path_at(const fs::path& root, std::string_view hash) {
  return root / "blobs" / std::string(hash.substr(0, 2)) / std::string(hash);
}

std::optional<fs::path> has_blob(const fs::path& root, std::string_view hash) {
  if (!is_content_hash(hash)) return std::nullopt;
  fs::path p = blob_path_at(root, hash);
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return p;
  return std::nullopt;
}

std::uint64_t blob_write_seq_next() { return BLOB_WRITE_SEQ.fetch_add(1); }

std::error_code write_blob_at(const fs::path& root, std::string_view hash, std::string_view bytes) {
  if (!is_content_hash(hash)) return std::make_error_code(std::errc::invalid_argument);
  fs::path final = blob_path_at(root, hash);
  std::error_code ec;
  fs::create_directories(final.parent_path(), ec);
  if (ec) return ec;
  std::uint64_t seq = blob_write_seq_next();
  fs::path tmp = final.parent_path() /
                 (std::string(hash) + ".part" + std::to_string(::getpid()) + "-" + std::to_string(seq));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return lastError();
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code err = lastError();
      ::close(fd);
      return err;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The bytes reach the disk before the name does: a crash never publishes an empty or
  // truncated blob under a key that would then be served forever.
  if (::fsync(fd) != 0) {
    std::error_code err = lastError();
    ::close(fd);
    return err;
  }
  if (::close(fd) != 0) return lastError();
  if (::rename(tmp.c_str(), final.c_str()) != 0) return lastError();
  return {};
}

void walk_blobs(const fs::path& dir, const std::function<void(const fs::path&, std::uint64_t)>& visitor) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::path> subdirs;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code stEc;
    fs::file_status st = it->symlink_status(stEc);
    if (stEc) continue;
    if (fs::is_directory(st)) {
      subdirs.push_back(it->path());
      continue;
    }
    std::uint64_t size = 0;
    if (fs::is_regular_file(st)) {
      std::error_code szEc;
      auto sz = fs::file_size(it->path(), szEc);
      if (szEc) continue;
      size = sz;
    } else {
      // A symbolic link or special file: its own size, as lstat reports it.
      struct ::stat lst;
      if (::lstat(it->path().c_str(), &lst) != 0) continue;
      size = static_cast<std::uint64_t>(lst.st_size);
    }
    visitor(it->path(), size);
  }
  for (const auto& d : subdirs) walk_blobs(d, visitor);
}

StoreStats store_stats(const fs::path& root) {
  StoreStats s;
  s.root = toValidUtf8(root.string());
  walk_blobs(root / "blobs", [&](const fs::path&, std::uint64_t size) {
    s.blobs += 1;
    s.bytes += size;
  });
  return s;
}

GcResult store_gc(const fs::path& root, const std::set<std::string>& keep) {
  GcResult r;
  std::vector<std::pair<fs::path, std::uint64_t>> doomed;
  walk_blobs(root / "blobs", [&](const fs::path& p, std::uint64_t size) {
    std::string name = p.filename().string();
    if (!isValidUtf8(name) || !is_content_hash(name) || keep.count(name) != 0) return;
    doomed.emplace_back(p, size);
  });
  for (const auto& [p, size] : doomed) {
    if (::unlink(p.c_str()) == 0) {
      r.removed += 1;
      r.freed += size;
    }
  }
  std::vector<fs::path> temporaries;
  walk_blobs(root / "blobs", [&](const fs::path& p, std::uint64_t) {
    if (p.filename().string().find(".part") != std::string::npos) temporaries.push_back(p);
  });
  for (const auto& p : temporaries) ::unlink(p.c_str());
  return r;
}

}  // namespace korvath::shell
