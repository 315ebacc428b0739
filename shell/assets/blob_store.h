// Content-addressed blob store: one file per asset version under <root>/blobs/<first two
// characters of the key>/<key>. The directory tree is the whole state; a blob's name is its key.
// Blobs are published by atomic rename, so a reader sees either no blob or a complete one.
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

// Writes bytes under a unique temporary name, flushes them to disk and renames the file onto
// the blob path. Refuses keys that are not content hashes (no write, no directory created).
std::error_code write_blob_at(const std::filesystem::path& root, std::string_view hash, std::string_view bytes);

// Recursive walk: every non-directory entry, with its size (symbolic links not followed).
// Unreadable directories and entries are skipped silently; no order is guaranteed.
void walk_blobs(const std::filesystem::path& dir,
                const std::function<void(const std::filesystem::path&, std::uint64_t)>& visitor);

// Counts every non-directory entry below blobs/ (temporary files included). Never fails.
StoreStats store_stats(const std::filesystem::path& root);

// Deletes every content-hash blob not in keep, then every temporary (".part") file.
// Only the first kind is counted. Never fails; empty shard directories stay.
GcResult store_gc(const std::filesystem::path& root, const std::set<std::string>& keep);

// The process-wide sequence of write attempts (the value before each increment names the
// temporary file of that attempt).
std::uint64_t blob_write_seq_next();

}  // namespace korvath::shell
