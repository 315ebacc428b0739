// The `gameassets` request handler without the web view: from a request's path and query to a
// status, the headers in order and a body. Keyed requests (a content hash in "v=") are answered
// from the blob store, or fetched from the asset origin, stored and answered; requests without a
// key are proxied every time and never stored. Paths with ".." and executable content (scripts,
// WebAssembly, HTML documents) are refused before the store or the network is touched.
//
// The asynchronous form reads the store on the blocking pool and fetches on the worker pool, so a
// stored asset never waits for a fetch permit. At most FETCH_PERMITS fetches (with their blob
// writes) run at once, shared with the prefetch; the permit is given back on every path.
//
// Bodies are never held whole in memory: a download is written to its blob's temporary file as
// it arrives and published by rename, and answers hand the web view an open file to read from
// (the stored blob, or the one just written), whatever the asset's size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_store.h"

namespace korvath::shell {

// An answer's body kept in an open file: a stored blob, or a download just written to disk. The
// descriptor is closed with the last owner unless it has been handed on.
class BodyFile {
 public:
  BodyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  std::uint64_t size() const { return size_; }
  // The descriptor, positioned at the body's start, for the new owner to read and close.
  int release();
  // The whole body, read from its start without moving the descriptor; false on a read error.
  bool readAll(std::string& out) const;

 private:
  int fd_;
  std::uint64_t size_;
};

struct AssetResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;                 // the body when it is not in a file
  std::shared_ptr<BodyFile> file;   // when set, the body is this file's bytes (body is empty)

  // The value of a header, or "" when absent.
  std::string header(std::string_view name) const;
  std::uint64_t bodySize() const { return file ? file->size() : body.size(); }
  // The whole body as bytes (the command line and tests); "" when the file cannot be read.
  std::string bodyBytes() const;
};

// The URI path percent-decoded as UTF-8 (invalid sequences replaced by U+FFFD), leading "/"
// removed: "/assets/ui/logo.png" becomes "assets/ui/logo.png".
std::string decodeAssetPath(std::string_view uriPath);

// The value of the first "&"-separated piece that begins with "v=", when it is a content hash.
std::optional<std::string> assetKeyFromQuery(std::string_view query);

// Content type by the text after the last "." (ASCII case ignored).
std::string_view mime_for(std::string_view path);

// Scripts, WebAssembly and HTML documents: never served on this scheme.
bool isExecutableAssetPath(std::string_view path);

// origin + "/" + path + ("?" + query when query is not empty). Each path segment is
// percent-encoded again, so spaces, "#", "?", "%" and non-ASCII names reach the origin as named;
// the query is passed on unchanged.
std::string upstreamUrl(std::string_view origin, std::string_view path, std::string_view query);

// 200 and 404 answers: Content-Type, Access-Control-Allow-Origin, Accept-Ranges, X-Asset-Source,
// Access-Control-Expose-Headers, X-Content-Type-Options, in this order.
AssetResponse assetResponse(int status, std::string_view contentType, std::string body, bool fromUpstream);
AssetResponse assetResponse(int status, std::string_view contentType, std::shared_ptr<BodyFile> body,
                            bool fromUpstream);

struct FetchOutcome {
  bool ok = false;
  std::uint64_t received = 0;        // bytes of the body
  std::shared_ptr<BodyFile> body;    // the body, when it was asked for
  std::string error;
};

// One GET of the asset from the origin under a fetch permit. With a key, the body is written to
// that blob's temporary file as it arrives and published when it is complete; a body that fails
// midway leaves neither a blob nor a temporary file. A blob that cannot be created is logged and
// the download still succeeds (its bytes then go to a nameless file when wantBody, else nowhere);
// a write that fails midway fails the download. Without a key the body goes to a nameless file.
FetchOutcome fetch_and_store(AssetStore& store, std::string_view path, std::string_view query,
                             const std::optional<std::string>& key, bool wantBody = true);

// The answers that need no work: 503 without a store, 403 for ".." and executable paths.
std::optional<AssetResponse> screenAssetRequest(const AssetStore* store, std::string_view path);

// Serves an already screened request, blocking the calling thread.
AssetResponse serve(AssetStore& store, const std::string& path, const std::string& query);

// Serves an already screened request on the pools; done runs once, on a pool thread.
void serveAsync(const AssetStoreHandle& store, std::string path, std::string query,
                std::function<void(AssetResponse)> done);

// The whole handler from the raw URI path and query, blocking (the command line, benchmarks).
AssetResponse handleAssetRequest(const AssetStoreHandle& store, std::string_view uriPath, std::string_view rawQuery);

// Writes one line through the store's log sink, control characters replaced so it stays one line.
void assetLog(const AssetStore& store, const std::string& line);

}  // namespace korvath::shell
