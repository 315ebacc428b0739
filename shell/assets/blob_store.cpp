/*
 * Stores blobs as files named by their content hash and keeps the directory tidy. A write goes
 * through open, write, publish and, if the caller wants to read the bytes back, takeDescriptor, in
 * that order; the bytes collect in a temporary file that publish renames into place. The
 * temporary's name carries the writer's process tag, which the cleanup code parses again to decide
 * whether the file is abandoned. Statistics, trimming and cleanup share one directory walk.
 * Writers share only the sequence counter and the cached process tag.
 */
#include "assets/blob_store.h"

#include "text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

namespace korvath::shell {
namespace fs = std::filesystem;

namespace {

// Keeps temporary names apart when one process writes the same hash several times at once; atomic
// because writers may be on different threads.
std::atomic<std::uint64_t> BLOB_WRITE_SEQ{0};

bool isHexGroup(std::string_view g) {
  if (g.size() != 10) return false;
  for (char c : g) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}


// Call it directly after the failed system call, since a later call may overwrite errno.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// The decimal number at the front of text (at most 19 digits), consumed; nullopt if none.
std::optional<std::uint64_t> leadingNumber(std::string_view& text) {
  size_t n = 0;
  std::uint64_t value = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    // Nineteen digits always fit in 64 bits, while twenty may not, so a twentieth digit rejects
    // the number instead of letting it wrap. On failure text is left unconsumed.
    if (n == 19) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

// A process's start time (clock ticks since boot, the 22nd field of /proc/PID/stat), or nullopt
// when the system does not say.
std::optional<std::uint64_t> processStartTime(std::uint64_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<size_t>(n));
  // The command name (field 2) is in parentheses and may itself hold spaces and parentheses.
  size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  text.remove_prefix(close + 1);
  // After the cut behind the last ")" the next token is field 3. The loop skips fields 3 to 21 and
  // parses the 22nd.
  for (int field = 3; field <= 22; ++field) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    text.remove_prefix(begin);
    if (field == 22) return leadingNumber(text);
    size_t end = text.find(' ');
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end);
  }
  return std::nullopt;
}

// Recursive walk below dir: every non-directory entry with its type (symbolic links not
// followed). Unreadable directories and entries are skipped.
void walkEntries(const fs::path& dir, const std::function<void(const fs::directory_entry&, fs::file_type)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  // Subdirectories are set aside and entered once this listing has ended, so listings do not nest.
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
    visit(*it, st.type());
  }
  for (const auto& d : subdirs) walkEntries(d, visit);
}

}  // namespace

// Accepting only hex digits and one dot also rules out "/" and "..", so a key that passes is a
// single path component and cannot lead out of its shard.
bool is_content_hash(std::string_view s) {
  size_t dot = s.find('.');
  if (dot == std::string_view::npos) return isHexGroup(s);
  std::string_view first = s.substr(0, dot);
  std::string_view second = s.substr(dot + 1);
  return second.find('.') == std::string_view::npos && isHexGroup(first) && isHexGroup(second);
}

// "abcdef0123" becomes root/blobs/ab/abcdef0123. The hash is not checked here, so callers with
// outside input test it first, as has_blob and BlobWriter::open do.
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

BlobWriter::BlobWriter(fs::path root, std::string hash) : root_(std::move(root)), hash_(std::move(hash)) {}

BlobWriter::~BlobWriter() { discard(); }

// Can run repeatedly: the descriptor and the name are cleared once dealt with. After publish tmp_
// is already empty, so only a descriptor nobody took is closed.
void BlobWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!published_ && !tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

std::error_code BlobWriter::open() {
  // A writer publishes at most once. After a failed write, however, fd_ is -1 and finished_ is
  // still false, so open() may start over under a new sequence number.
  if (fd_ >= 0 || finished_) return std::make_error_code(std::errc::operation_in_progress);
  if (!is_content_hash(hash_)) return std::make_error_code(std::errc::invalid_argument);
  fs::path final = blob_path_at(root_, hash_);
  std::error_code ec;
  fs::create_directories(final.parent_path(), ec);
  if (ec) return ec;
  // Placed in the blob's own directory so the later rename stays within one file system. With tag
  // "4242.81734" and sequence 0 the name is "abcdef0123.part4242.81734-0".
  fs::path tmp = final.parent_path() / (hash_ + ".part" + process_tag() + "-" + std::to_string(blob_write_seq_next()));
  // The name is this write's own: an entry already there is not ours to reuse or remove.
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // tmp_ is still empty on this path, so the destructor does not unlink an entry that another
  // writer created.
  if (fd < 0) return lastError();
  fd_ = fd;
  tmp_ = std::move(tmp);
  size_ = 0;
  return {};
}

std::error_code BlobWriter::write(const char* data, std::size_t size) {
  if (fd_ < 0 || finished_) return std::make_error_code(std::errc::bad_file_descriptor);
  // The system may accept fewer bytes than asked, so the loop goes on from where it stopped. An
  // interrupted call wrote nothing and is repeated with the same range.
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before discard(), whose close and unlink may change errno.
      std::error_code err = lastError();
      discard();
      return err;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::error_code BlobWriter::publish() {
  if (fd_ < 0 || finished_) return std::make_error_code(std::errc::bad_file_descriptor);
  // The bytes reach the disk before the name does: a crash never publishes an empty or
  // truncated blob under a key that would then be served forever.
  std::error_code err;
  // The || skips the rename when the flush fails. A successful rename replaces a blob already
  // stored under this key.
  if (::fsync(fd_) != 0 || ::rename(tmp_.c_str(), blob_path_at(root_, hash_).c_str()) != 0) err = lastError();
  if (err) ::unlink(tmp_.c_str());
  published_ = !err;
  // Set on failure too, which lets takeDescriptor() hand out the bytes: the open descriptor keeps
  // them readable even after the name is unlinked.
  finished_ = true;
  tmp_.clear();
  return err;
}

int BlobWriter::takeDescriptor() {
  if (!finished_ || fd_ < 0) return -1;
  // Writing left the offset at the end, so a reader would otherwise get nothing.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return -1;
  int fd = fd_;
  // Gives up ownership: the destructor no longer closes the descriptor, and a second call returns
  // -1.
  fd_ = -1;
  return fd;
}

std::error_code write_blob_at(const fs::path& root, std::string_view hash, std::string_view bytes) {
  BlobWriter w(root, std::string(hash));
  if (std::error_code ec = w.open()) return ec;
  if (std::error_code ec = w.write(bytes.data(), bytes.size())) return ec;
  return w.publish();
}

const std::string& process_tag() {
  // Computed on first use and kept, so /proc is read for it only once.
  static const std::string tag = [] {
    const auto pid = static_cast<std::uint64_t>(::getpid());
    std::optional<std::uint64_t> start = processStartTime(pid);
    return std::to_string(pid) + (start ? "." + std::to_string(*start) : std::string());
  }();
  return tag;
}

bool temporary_owner_running(std::string_view name) {
  // For "abcdef0123.part4242.81734-7" the steps below take 4242 as the id, 81734 as the start time
  // and 7 as the sequence, and nothing may remain after it.
  size_t part = name.rfind(".part");
  if (part == std::string_view::npos) return false;
  std::string_view rest = name.substr(part + 5);
  std::optional<std::uint64_t> pid = leadingNumber(rest);
  if (!pid) return false;
  std::optional<std::uint64_t> start;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    start = leadingNumber(rest);
    if (!start) return false;
  }
  if (rest.empty() || rest.front() != '-') return false;
  rest.remove_prefix(1);
  if (!leadingNumber(rest) || !rest.empty()) return false;
  // 0 and negative values address process groups, not a process.
  if (*pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 delivers nothing and only tests whether the process exists. EPERM means it exists but
  // may not be signalled by this user, so it counts as running.
  if (::kill(static_cast<pid_t>(*pid), 0) != 0 && errno != EPERM) return false;
  if (start) {
    // When the name has no start time, or the current one cannot be read, the id alone decides and
    // the file is kept.
    std::optional<std::uint64_t> actual = processStartTime(*pid);
    if (actual && *actual != *start) return false;  // the id now belongs to another process
  }
  return true;
}

std::uint64_t remove_stale_temporaries(const fs::path& root) {
  // Collected first and unlinked after the walk, so directories do not change while they are being
  // listed.
  std::vector<fs::path> stale;
  walkEntries(root / "blobs", [&](const fs::directory_entry& e, fs::file_type) {
    std::string name = e.path().filename().string();
    if (name.find(".part") != std::string::npos && !temporary_owner_running(name)) stale.push_back(e.path());
  });
  std::uint64_t removed = 0;
  for (const auto& p : stale)
    if (::unlink(p.c_str()) == 0) ++removed;
  return removed;
}

void walk_blobs(const fs::path& dir, const std::function<void(const fs::path&, std::uint64_t)>& visitor) {
  walkEntries(dir, [&](const fs::directory_entry& e, fs::file_type type) {
    std::uint64_t size = 0;
    if (type == fs::file_type::regular) {
      std::error_code szEc;
      auto sz = fs::file_size(e.path(), szEc);
      if (szEc) return;
      size = sz;
    } else {
      // A symbolic link or special file: its own size, as lstat reports it.
      struct ::stat lst;
      if (::lstat(e.path().c_str(), &lst) != 0) return;
      size = static_cast<std::uint64_t>(lst.st_size);
    }
    visitor(e.path(), size);
  });
}

StoreStats store_stats(const fs::path& root) {
  StoreStats s;
  s.root = toValidUtf8(root.string());
  walk_blobs(root / "blobs", [&](const fs::path& p, std::uint64_t size) {
    std::string name = p.filename().string();
    // The path comparison leaves out a hash-named file in the wrong shard, which has_blob would
    // not find either.
    if (!isValidUtf8(name) || !is_content_hash(name) || p != blob_path_at(root, name)) return;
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
    // Unlike store_stats, this does not compare paths, so a misplaced hash-named file is removed
    // too unless its name is in keep. Names are matched exactly, including case.
    if (!isValidUtf8(name) || !is_content_hash(name) || keep.count(name) != 0) return;
    doomed.emplace_back(p, size);
  });
  for (const auto& [p, size] : doomed) {
    if (::unlink(p.c_str()) == 0) {
      r.removed += 1;
      r.freed += size;
    }
  }
  // The count is dropped on purpose of the result's meaning: removed and freed cover blobs only.
  remove_stale_temporaries(root);
  return r;
}

}  // namespace korvath::shell
