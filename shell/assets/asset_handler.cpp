/*
 * Answers requests for game assets from a content-addressed blob store on disk, falling back to an
 * HTTP fetch that fills the store as it answers. A request path is percent-decoded and screened
 * first; then a content hash in the query, if there is one, becomes the blob key. A hit is
 * answered from the opened blob, while a miss or a request without a hash goes upstream, with the
 * body streamed through a sink into a file rather than gathered in memory. The synchronous and the
 * pooled entry points share these same steps and differ in which thread runs them. Open
 * descriptors pass from sink to body object to response, with one owner at a time.
 */
#include "assets/asset_handler.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "assets/blob_store.h"
#include "assets/task_pool.h"
#include "text.h"

namespace korvath::shell {
namespace {

// Compared with the counter value before the increment, so values 0 to 11 log a full line, value
// 12 logs the suppression notice and later ones log nothing.
constexpr std::uint64_t UNKEYED_LOG_LINES = 12;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Without a dot the whole path counts as the extension, so a file named just "js" is still matched
// as "js". The last dot is searched in the whole path, not just the last segment: "a.b/c" gives
// "b/c", which matches no table entry.
std::string lowerExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  std::string out(ext);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool keepsInPathSegment(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so a zero byte has to be excluded by
  // hand or it would go into the URL unescaped.
  return std::strchr("-._~!$&'()*+,;=:@", c) != nullptr && c != '\0';
}

AssetResponse statusOnly(int status, const char* reason) {
  AssetResponse r;
  r.status = status;
  r.reason = reason;
  return r;
}

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// A blob opened for answering: a regular file whose first byte can be read (a file that opens
// but cannot be read, such as one without permission or a broken device, counts as unreadable).
// Running out of descriptors is not the blob's fault: it is reported apart so the blob is kept.
enum class BlobOpen { Ok, Unreadable, NoDescriptors };

BlobOpen openBlob(const std::filesystem::path& path, std::shared_ptr<BodyFile>& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EMFILE || errno == ENFILE ? BlobOpen::NoDescriptors : BlobOpen::Unreadable;
  struct ::stat st;
  char probe;
  // Opening a directory read-only succeeds, hence the regular-file test. An empty file passes the
  // probe, because pread then returns 0 rather than a negative value.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::pread(fd, &probe, 1, 0) < 0) {
    ::close(fd);
    return BlobOpen::Unreadable;
  }
  // From here the BodyFile owns the descriptor and closes it, unless release() hands it on.
  out = std::make_shared<BodyFile>(fd, static_cast<std::uint64_t>(st.st_size));
  return BlobOpen::Ok;
}

// The stored answer for key, or nullopt on a miss. A blob that is there but cannot be read is
// deleted so the request falls through to a fetch.
std::optional<AssetResponse> fromStore(AssetStore& store, const std::string& key, const std::string& path) {
  std::optional<std::filesystem::path> blob;
  try {
    blob = has_blob(store.root, key);
    if (!blob) return std::nullopt;
    std::shared_ptr<BodyFile> file;
    BlobOpen opened = openBlob(*blob, file);
    if (opened == BlobOpen::Ok) return assetResponse(200, mime_for(path), std::move(file), false);
    // Returning here skips the removal below; the request is fetched again but the blob stays for
    // later.
    if (opened == BlobOpen::NoDescriptors) return std::nullopt;
  } catch (...) {
  }
  // The blob is still unset here only when has_blob threw, so its path is worked out from the key
  // to let the removal go ahead.
  if (!blob) blob = blob_path_at(store.root, key);
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing; the caller sees a plain miss
  // either way.
  std::filesystem::remove(*blob, ec);
  return std::nullopt;
}

// A nameless file for a body that has no blob to go to; it disappears when closed. Made in the
// store's own directory, else in the system's temporary directory.
int openSpoolFile(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path tmpDir = std::filesystem::temp_directory_path(ec);
  for (const std::filesystem::path& dir : {root, tmpDir}) {
    if (dir.empty()) continue;
    // O_TMPFILE takes the directory itself as the path and creates an unnamed file in it, so there
    // is nothing to clean up after a crash.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  if (tmpDir.empty()) return -1;
  // File systems without nameless files: a named one, removed at once.
  std::string tmpl = (tmpDir / "korvath-spool-XXXXXX").string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

// Where a download's body goes while it arrives: with a key, the blob's temporary file; without
// one (or when the blob cannot be created) a nameless spool file when the bytes are wanted, else
// nowhere. Nothing is opened before the first byte, so a refused answer touches no file.
class DownloadSink final : public BodySink {
 public:
  // The key is held by reference, so the caller's optional must outlive the sink.
  DownloadSink(AssetStore& store, const std::optional<std::string>& key, bool wantBody)
      : store_(store), key_(key), wantBody_(wantBody) {}
  ~DownloadSink() override {
    if (spoolFd_ >= 0) ::close(spoolFd_);
  }

  bool accept(const char* data, std::size_t size) override {
    if (!started_ && !start()) return false;
    if (writer_) {
      // A failed blob write ends the download even when a body is wanted, because the bytes
      // already received sit in the blob's temporary file and cannot be moved to a spool file
      // midway.
      if (std::error_code ec = writer_->write(data, size)) {
        writeFailed_ = true;
        failure_ = "write " + *key_ + " failed: " + ec.message();
        return false;
      }
      return true;
    }
    if (spoolFd_ >= 0) {
      while (size > 0) {
        // write may take fewer bytes than offered, so the loop advances by what was taken; an
        // interrupted call is simply repeated.
        ssize_t n = ::write(spoolFd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          writeFailed_ = true;
          failure_ = "spool: " + errnoText(errno);
          return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
      }
    }
    // With neither a writer nor a spool file the bytes are dropped and the download still counts
    // as accepted.
    return true;
  }
  std::string failure() const override { return failure_; }
  bool writeFailed() const { return writeFailed_; }

  // After the whole body has arrived: publishes the blob and gives the body back when wanted.
  // False with failure() set when the body cannot be kept for the answer.
  bool finish(std::uint64_t received, std::shared_ptr<BodyFile>& body) {
    if (!started_ && !start()) return false;  // an empty body still makes its blob
    int fd = -1;
    if (writer_) {
      // A failed publish is logged but does not fail the request: the descriptor can still be
      // taken from the writer and used for the answer.
      if (std::error_code ec = writer_->publish()) logWriteFailure(ec);
      if (wantBody_) fd = writer_->takeDescriptor();
    } else if (spoolFd_ >= 0 && ::lseek(spoolFd_, 0, SEEK_SET) == 0) {
      fd = spoolFd_;
      // Clearing the member passes ownership on; otherwise the destructor would close a descriptor
      // that the BodyFile now holds.
      spoolFd_ = -1;
    }
    if (!wantBody_) return true;
    if (fd < 0) {
      failure_ = "the body could not be kept for the answer";
      return false;
    }
    body = std::make_shared<BodyFile>(fd, received);
    return true;
  }

 private:
  bool start() {
    // Set before anything is tried, so the files are opened at most once per download, even if
    // opening fails.
    started_ = true;
    if (key_) {
      writer_.emplace(store_.root, *key_);
      if (std::error_code ec = writer_->open()) {
        logWriteFailure(ec);
        // Dropping the writer lets the spool branch below take over, so a store that cannot be
        // written still yields an answer, just not a cached one.
        writer_.reset();
      }
    }
    if (!writer_ && wantBody_) {
      spoolFd_ = openSpoolFile(store_.root);
      if (spoolFd_ < 0) {
        writeFailed_ = true;
        failure_ = "spool: " + errnoText(errno);
        return false;
      }
    }
    return true;
  }

  void logWriteFailure(const std::error_code& ec) {
    assetLog(store_, "[assetstore] write " + *key_ + " failed: " + ec.message());
  }

  AssetStore& store_;
  const std::optional<std::string>& key_;
  const bool wantBody_;
  bool started_ = false;
  bool writeFailed_ = false;
  std::optional<BlobWriter> writer_;
  int spoolFd_ = -1;
  std::string failure_;
};

void noteUnkeyed(AssetStore& store, const std::string& path, const std::string& query) {
  // The atomic increment gives each request its own number, so concurrent requests cannot both
  // print the suppression notice.
  std::uint64_t before = store.unkeyedServed.fetch_add(1);
  if (before < UNKEYED_LOG_LINES) {
    assetLog(store, "[assetstore] NOT CACHEABLE \xE2\x80\x94 no content hash in `?" + query + "` for /" + path +
                        ". Proxied through; it will re-download every launch and the installer cannot satisfy it "
                        "offline.");
  } else if (before == UNKEYED_LOG_LINES) {
    assetLog(store, "[assetstore] \xE2\x80\xA6" "further un-hashed asset requests suppressed");
  }
}

// Turns every reported fetch failure into an empty 404 marked as upstream; the actual reason goes
// to the log and not to the page.
AssetResponse fetchedResponse(AssetStore& store, const std::string& path, const std::string& query,
                              const std::optional<std::string>& key) {
  FetchOutcome f;
  try {
    f = fetch_and_store(store, path, query, key);
  } catch (const std::exception& e) {
    f.ok = false;
    f.error = std::string("fetch /") + path + ": " + e.what();
  }
  if (f.ok) return assetResponse(200, mime_for(path), std::move(f.body), true);
  assetLog(store, "[assetstore] " + f.error);
  return assetResponse(404, "text/plain", std::string(), true);
}

}  // namespace

BodyFile::~BodyFile() {
  if (fd_ >= 0) ::close(fd_);
}

// After this the caller must close the descriptor; the destructor sees -1 and leaves it alone.
int BodyFile::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// Reads by explicit offset, so the shared file position does not move and the body can be read
// repeatedly. On a read error the string may hold a partial body, which bodyBytes() discards.
bool BodyFile::readAll(std::string& out) const {
  out.clear();
  if (fd_ < 0) return false;
  char buf[1 << 16];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

// Names are compared exactly, including case, and a missing header gives an empty string.
std::string AssetResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

std::string AssetResponse::bodyBytes() const {
  if (!file) return body;
  std::string out;
  if (!file->readAll(out)) return {};
  return out;
}

// Decodes exactly once, so "%252e" becomes "%2e" and not a dot. Malformed escapes such as "%zz" or
// a trailing "%4" stay as written. Leading slashes are stripped after decoding, so "/%2Fa.png"
// also gives "a.png".
std::string decodeAssetPath(std::string_view uriPath) {
  std::string raw;
  raw.reserve(uriPath.size());
  for (size_t i = 0; i < uriPath.size(); ++i) {
    if (uriPath[i] == '%' && i + 2 < uriPath.size() && hexValue(uriPath[i + 1]) >= 0 &&
        hexValue(uriPath[i + 2]) >= 0) {
      raw += static_cast<char>(hexValue(uriPath[i + 1]) * 16 + hexValue(uriPath[i + 2]));
      i += 2;
    } else {
      raw += uriPath[i];
    }
  }
  std::string text = toValidUtf8(raw);
  size_t lead = text.find_first_not_of('/');
  return lead == std::string::npos ? std::string() : text.substr(lead);
}

// The first "v=" parameter decides: if its value is not a content hash the request is unkeyed,
// even when a later "v=" would qualify. Values are compared as sent, without percent-decoding.
std::optional<std::string> assetKeyFromQuery(std::string_view query) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (piece.rfind("v=", 0) == 0) {
      std::string_view value = piece.substr(2);
      if (is_content_hash(value)) return std::string(value);
      return std::nullopt;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return std::nullopt;
}

std::string_view mime_for(std::string_view path) {
  static const std::pair<const char*, const char*> TABLE[] = {
      {"png", "image/png"},          {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},        {"avif", "image/avif"},       {"gif", "image/gif"},
      {"svg", "image/svg+xml"},      {"ktx2", "image/ktx2"},       {"glb", "model/gltf-binary"},
      {"gltf", "model/gltf-binary"}, {"json", "application/json"}, {"wasm", "application/wasm"},
      {"woff2", "font/woff2"},       {"mp3", "audio/mpeg"},        {"ogg", "audio/ogg"},
      {"wav", "audio/wav"},          {"m4a", "audio/mp4"},         {"mp4", "video/mp4"},
      {"webm", "video/webm"},
  };
  std::string ext = lowerExtension(path);
  for (const auto& [e, type] : TABLE)
    if (ext == e) return type;
  return "application/octet-stream";
}

bool isExecutableAssetPath(std::string_view path) {
  static const char* const EXECUTABLE[] = {"js", "mjs", "cjs", "wasm", "html", "htm", "xhtml", "xht", "shtml"};
  std::string ext = lowerExtension(path);
  for (const char* e : EXECUTABLE)
    if (ext == e) return true;
  return false;
}

// Re-encodes the decoded path. A space (0x20) becomes "%20", and "?" or "%" in a file name become
// "%3F" and "%25", so neither can start the query or form a new escape. The query was never
// decoded and is appended unchanged.
std::string upstreamUrl(std::string_view origin, std::string_view path, std::string_view query) {
  static const char* const HEX = "0123456789ABCDEF";
  std::string url(origin);
  url += '/';
  for (char ch : path) {
    // Without the unsigned cast, bytes above 0x7F could be negative and index outside the hex
    // digits.
    auto c = static_cast<unsigned char>(ch);
    if (c == '/' || keepsInPathSegment(c)) {
      url += ch;
    } else {
      url += '%';
      url += HEX[c >> 4];
      url += HEX[c & 0xF];
    }
  }
  if (!query.empty()) {
    url += '?';
    url += query;
  }
  return url;
}

// The body source travels in X-Asset-Source, and the expose header is what lets page script of
// another origin read it.
AssetResponse assetResponse(int status, std::string_view contentType, std::string body, bool fromUpstream) {
  AssetResponse r;
  r.status = status;
  r.reason = httpReasonPhrase(status);
  r.headers = {
      {"Content-Type", std::string(contentType)},
      {"Access-Control-Allow-Origin", "*"},
      {"Accept-Ranges", "none"},
      {"X-Asset-Source", fromUpstream ? "upstream" : "store"},
      {"Access-Control-Expose-Headers", "X-Asset-Source"},
      {"X-Content-Type-Options", "nosniff"},
  };
  r.body = std::move(body);
  return r;
}

// The text body stays empty here; bodyBytes() prefers the file whenever one is set.
AssetResponse assetResponse(int status, std::string_view contentType, std::shared_ptr<BodyFile> body,
                            bool fromUpstream) {
  AssetResponse r = assetResponse(status, contentType, std::string(), fromUpstream);
  r.file = std::move(body);
  return r;
}

FetchOutcome fetch_and_store(AssetStore& store, std::string_view path, std::string_view query,
                             const std::optional<std::string>& key, bool wantBody) {
  FetchOutcome out;
  if (auto closed = store.fetchLimiter.acquire()) {
    out.error = "semaphore closed: " + *closed;
    return out;
  }
  // Created only after a successful acquire, so the early return above has no slot to give back.
  // It is held to the end of the function, and thus covers the whole download and the publish.
  Permit permit(store.fetchLimiter);
  const std::string url = upstreamUrl(store.assetOrigin, path, query);
  if (store.assetOrigin.empty()) {
    out.error = "fetch " + url + ": no asset origin is configured";
    return out;
  }
  if (!store.http) {
    out.error = "fetch " + url + ": the HTTP client is not set up";
    return out;
  }
  DownloadSink sink(store, key, wantBody);
  HttpResult r = store.http->get(url, sink);
  if (r.failure == HttpResult::Failure::Transport) {
    out.error = "fetch " + url + ": " + r.error;
    return out;
  }
  // Any status outside 200 to 299 leaves before finish(), so an error page is never published
  // under the asset's key.
  if (r.failure == HttpResult::Failure::None && (r.status < 200 || r.status > 299)) {
    std::string status = std::to_string(r.status);
    if (!r.reason.empty()) status += " " + r.reason;
    out.error = "upstream " + status + " for " + url;
    return out;
  }
  if (r.failure == HttpResult::Failure::Body) {
    // The sink's own failure (the disk, not the network) is named as such.
    out.error = sink.writeFailed() ? sink.failure() + " (" + url + ")" : "read body " + url + ": " + r.error;
    return out;
  }
  // Reached only after a complete successful answer, which keeps truncated downloads from being
  // published as blobs.
  if (!sink.finish(r.bodyBytes, out.body)) {
    out.error = sink.failure() + " (" + url + ")";
    return out;
  }
  out.ok = true;
  out.received = r.bodyBytes;
  return out;
}

// An empty result means the request may go on. It expects the decoded path, since an encoded ".."
// would not be found. The test is for the two characters anywhere, so "a..b.png" is refused too.
std::optional<AssetResponse> screenAssetRequest(const AssetStore* store, std::string_view path) {
  if (store == nullptr) return statusOnly(503, "Service Unavailable");
  if (path.find("..") != std::string_view::npos || isExecutableAssetPath(path)) return statusOnly(403, "Forbidden");
  return std::nullopt;
}

AssetResponse serve(AssetStore& store, const std::string& path, const std::string& query) {
  std::optional<std::string> key = assetKeyFromQuery(query);
  if (!key) {
    noteUnkeyed(store, path, query);
  } else if (auto stored = fromStore(store, *key, path)) {
    return std::move(*stored);
  }
  return fetchedResponse(store, path, query, key);
}

// The path must already be decoded and screened and the store non-null, as neither is checked
// here. The callback runs on a pool thread, not the caller's.
void serveAsync(const AssetStoreHandle& store, std::string path, std::string query,
                std::function<void(AssetResponse)> done) {
  std::optional<std::string> key = assetKeyFromQuery(query);
  // Captures copies, including the store handle, because the job can run after the caller has
  // returned.
  auto fetch = [store, path, query, key, done]() { done(fetchedResponse(*store, path, query, key)); };
  if (!key) {
    noteUnkeyed(*store, path, query);
    workerPool().submit(std::move(fetch));
    return;
  }
  // The disk lookup runs on the blocking pool, and just a miss moves on to the worker pool, so
  // stored assets do not queue behind downloads there. The lambda is mutable so that the fetch job
  // can be moved out of it.
  blockingPool().submit([store, path, key, done, fetch = std::move(fetch)]() mutable {
    if (auto stored = fromStore(*store, *key, path)) {
      done(std::move(*stored));
      return;
    }
    workerPool().submit(std::move(fetch));
  });
}

AssetResponse handleAssetRequest(const AssetStoreHandle& store, std::string_view uriPath, std::string_view rawQuery) {
  std::string path = decodeAssetPath(uriPath);
  if (auto early = screenAssetRequest(store.get(), path)) return std::move(*early);
  return serve(*store, path, std::string(rawQuery));
}

// Paths and queries from requests end up in these messages, so control characters are replaced to
// keep each message on one line. The unsigned comparison leaves UTF-8 bytes above 0x7F intact,
// such as the dash in the unkeyed notice.
void assetLog(const AssetStore& store, const std::string& line) {
  std::string clean = line;
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (store.log) {
    store.log(clean);
    return;
  }
  std::fprintf(stderr, "%s\n", clean.c_str());
  std::fflush(stderr);
}

}  // namespace korvath::shell
