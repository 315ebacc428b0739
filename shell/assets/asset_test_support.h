// Shared by the asset tests: a store in a fresh temporary directory, talking to a fake origin
// through the real HTTP client, with its log lines and progress events captured.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "assets/asset_store.h"
#include "assets/blob_store.h"
#include "assets/fake_asset_origin.h"
#include "assets/http_client.h"

namespace korvath::shell::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvath-assets-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of tmpl and
    // not a constant string.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken permissions away from the directory, which would stop its removal, so
    // the owner's are added back first. Both calls report through ec because a destructor must not
    // throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Filled by the store's callbacks, which may run on other threads than the test. The mutex guards
// both vectors, and the accessors return copies so a test can inspect a snapshot while more
// entries arrive.
struct Captured {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<PrefetchProgress> events;

  std::vector<std::string> logLines() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::vector<PrefetchProgress> progressEvents() {
    std::lock_guard lock(mutex);
    return events;
  }
};

inline HttpClientOptions testHttpOptions() {
  HttpClientOptions o;
  o.userAgent = "Korvath/0.2.8";
  o.connectTimeoutMs = 10'000;
  o.idleTimeoutMs = 30'000;  // answers held on purpose must not time out
  return o;
}

// For tests of the time-outs themselves.
inline std::shared_ptr<HttpClient> impatientHttpClient() {
  // Starts from the common options so that only the two time-outs differ: 1 second each instead of
  // 10 and 30.
  HttpClientOptions o = testHttpOptions();
  o.connectTimeoutMs = 1000;
  o.idleTimeoutMs = 1000;
  std::string error;
  return makeCurlHttpClient(o, error);
}

inline AssetStoreHandle makeTestStore(const std::filesystem::path& root, const std::string& origin,
                                      const std::shared_ptr<Captured>& captured,
                                      HttpClientOptions options = testHttpOptions()) {
  auto store = std::make_shared<AssetStore>();
  // The store sits one level below the given directory, and blobs/ is created here because no
  // other setup runs for a test store.
  store->root = root / "assetstore";
  std::filesystem::create_directories(store->root / "blobs");
  store->userAgent = options.userAgent;
  store->assetOrigin = origin;
  std::string error;
  store->http = makeCurlHttpClient(options, error);
  // Both callbacks hold the shared pointer by value, so the captured data outlives the test's own
  // handle for as long as the store exists.
  store->log = [captured](const std::string& line) {
    std::lock_guard lock(captured->mutex);
    captured->lines.push_back(line);
  };
  store->emitProgress = [captured](const PrefetchProgress& p) {
    std::lock_guard lock(captured->mutex);
    captured->events.push_back(p);
  };
  return store;
}

// Writes straight to the final path, without BlobWriter's key check, temporary file or rename, so
// a test can plant whatever content it wants under a key.
inline void putBlob(const AssetStore& store, const std::string& key, const std::string& bytes) {
  auto p = blob_path_at(store.root, key);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace korvath::shell::testing
