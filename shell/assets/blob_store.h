// Content-addressed blob store: one file per asset version under <root>/blobs/<first two
// characters of the key>/<key>. The directory tree is the whole state; a blob's name is its key.
// Blobs are written under a temporary name that identifies the writing process and published by
// atomic rename, so a reader sees either no blob or a complete one. A write that does not reach
// its rename removes its temporary file; one left by a process that died is removed when the
// store is next set up (or trimmed), while a running process's temporaries are never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace korvath::shell {

// One or two "."-joined groups of exactly ten hexadecimal digits (either case).
bool is_content_hash(std::string_view s);

struct StoreStats {
  std::string root;
  std::uint64_t blobs = 0;
  std::uint64_t bytes = 0;
};

struct GcResult {
  std::uint64_t removed = 0;
  std::uint64_t freed = 0;
};

// root/"blobs"/hash[0..2]/hash. Callers pass a content hash.
std::filesystem::path blob_path_at(const std::filesystem::path& root, std::string_view hash);

// The blob's path when a regular file exists there (symbolic links followed). Never fails.
std::optional<std::filesystem::path> has_blob(const std::filesystem::path& root, std::string_view hash);

// One blob being written, piece by piece as its bytes arrive: a temporary file beside the blob
// path, named hash + ".part" + this process's tag + "-" + the write's sequence number. publish()
// flushes it and renames it onto the blob path; a writer dropped before that (a failed download,
// a write error) removes its temporary file, so nothing partial is left behind.
class BlobWriter {
 public:
  BlobWriter(std::filesystem::path root, std::string hash);
  ~BlobWriter();
  BlobWriter(const BlobWriter&) = delete;
  BlobWriter& operator=(const BlobWriter&) = delete;

  // Creates the shard directory and the temporary file. Refuses keys that are not content
  // hashes (nothing is created).
  std::error_code open();
  bool isOpen() const { return fd_ >= 0; }
  std::error_code write(const char* data, std::size_t size);
  std::uint64_t size() const { return size_; }
  // Flushes the bytes to disk, then renames the temporary file onto the blob path. On error the
  // temporary file is removed (its bytes stay readable through takeDescriptor()).
  std::error_code publish();
  // After publish, whether it succeeded or not: the written file's descriptor, rewound to its
  // start; the caller owns it. -1 before publish or after a write error.
  int takeDescriptor();
  const std::filesystem::path& temporaryPath() const { return tmp_; }

 private:
  void discard();

  std::filesystem::path root_;
  std::string hash_;
  std::filesystem::path tmp_;
  int fd_ = -1;
  bool published_ = false;
  bool finished_ = false;  // publish() has run
  std::uint64_t size_ = 0;
};

// Writes bytes through a BlobWriter. Refuses keys that are not content hashes.
std::error_code write_blob_at(const std::filesystem::path& root, std::string_view hash, std::string_view bytes);

// This process in temporary names: its id and, where the system tells it, its start time
// ("4242.81734"), so a later process that reuses the id is not mistaken for it.
const std::string& process_tag();

// The writer of a temporary name (hash + ".part" + pid [+ "." + start time] + "-" + sequence):
// true while that process is still running. A name that does not have this form belongs to no
// running writer.
bool temporary_owner_running(std::string_view fileName);

// Removes every temporary (".part") file below blobs/ whose writer is no longer running; returns
// how many were removed. Never fails.
std::uint64_t remove_stale_temporaries(const std::filesystem::path& root);

// Recursive walk: every non-directory entry, with its size (symbolic links not followed).
// Unreadable directories and entries are skipped silently; no order is guaranteed.
void walk_blobs(const std::filesystem::path& dir,
                const std::function<void(const std::filesystem::path&, std::uint64_t)>& visitor);

// Counts the blobs: entries named by a content hash in that hash's shard directory (temporary
// files and anything else are not counted). Never fails.
StoreStats store_stats(const std::filesystem::path& root);

// Deletes every content-hash blob not in keep, then every temporary file whose writer is no
// longer running (a running download keeps its file). Only the first kind is counted. Never
// fails; empty shard directories stay.
GcResult store_gc(const std::filesystem::path& root, const std::set<std::string>& keep);

// The process-wide sequence of write attempts (the value before each increment names the
// temporary file of that attempt).
std::uint64_t blob_write_seq_next();

}  // namespace korvath::shell
