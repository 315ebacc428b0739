#include "assets/asset_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/blob_store.h"
#include "assets/task_pool.h"
#include "text.h"

namespace korvath::shell {
namespace {

constexpr std::uint64_t UNKEYED_LOG_LINES = 12;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  return std::strchr("-._~!$&'()*+,;=:@", c) != nullptr && c != '\0';
}

AssetResponse statusOnly(int status, const char* reason) {
  AssetResponse r;
  r.status = status;
  r.reason = reason;
  return r;
}

// Reads the whole blob; false on any failure.
bool readBlob(const std::filesystem::path& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct ::stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// The stored answer for key, or nullopt on a miss. A blob that is there but cannot be read is
// deleted so the request falls through to a fetch.
std::optional<AssetResponse> fromStore(AssetStore& store, const std::string& key, const std::string& path) {
  std::optional<std::filesystem::path> blob;
  try {
    blob = has_blob(store.root, key);
    if (!blob) return std::nullopt;
    std::string bytes;
    if (readBlob(*blob, bytes)) return assetResponse(200, mime_for(path), std::move(bytes), false);
  } catch (...) {
  }
  if (!blob) blob = blob_path_at(store.root, key);
  std::error_code ec;
  std::filesystem::remove(*blob, ec);
  return std::nullopt;
}

void noteUnkeyed(AssetStore& store, const std::string& path, const std::string& query) {
  std::uint64_t before = store.unkeyedServed.fetch_add(1);
  if (before < UNKEYED_LOG_LINES) {
    assetLog(store, "[assetstore] NOT CACHEABLE \xE2\x80\x94 no content hash in `?" + query + "` for /" + path +
                        ". Proxied through; it will re-download every launch and the installer cannot satisfy it "
                        "offline.");
  } else if (before == UNKEYED_LOG_LINES) {
    assetLog(store, "[assetstore] \xE2\x80\xA6" "further un-hashed asset requests suppressed");
  }
}

AssetResponse fetchedResponse(AssetStore& store, const std::string& path, const std::string& query,
                              const std::optional<std::string>& key) {
  FetchOutcome f;
  try {
    f = fetch_and_store(store, path, query, key);
  } catch (const std::exception& e) {
    f.ok = false;
    f.error = std::string("fetch /") + path + ": " + e.what();
  }
  if (f.ok) return assetResponse(200, mime_for(path), std::move(f.bytes), true);
  assetLog(store, "[assetstore] " + f.error);
  return assetResponse(404, "text/plain", {}, true);
}

}  // namespace

std::string AssetResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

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

std::string upstreamUrl(std::string_view origin, std::string_view path, std::string_view query) {
  static const char* const HEX = "0123456789ABCDEF";
  std::string url(origin);
  url += '/';
  for (char ch : path) {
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

FetchOutcome fetch_and_store(AssetStore& store, std::string_view path, std::string_view query,
                             const std::optional<std::string>& key) {
  FetchOutcome out;
  if (auto closed = store.fetchLimiter.acquire()) {
    out.error = "semaphore closed: " + *closed;
    return out;
  }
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
  HttpResult r = store.http->get(url);
  if (r.failure == HttpResult::Failure::Transport) {
    out.error = "fetch " + url + ": " + r.error;
    return out;
  }
  if (r.failure == HttpResult::Failure::None && (r.status < 200 || r.status > 299)) {
    std::string status = std::to_string(r.status);
    if (!r.reason.empty()) status += " " + r.reason;
    out.error = "upstream " + status + " for " + url;
    return out;
  }
  if (r.failure == HttpResult::Failure::Body) {
    out.error = "read body " + url + ": " + r.error;
    return out;
  }
  if (key) {
    std::error_code ec = write_blob_at(store.root, *key, r.body);
    if (ec) assetLog(store, "[assetstore] write " + *key + " failed: " + ec.message());
  }
  out.ok = true;
  out.bytes = std::move(r.body);
  return out;
}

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

void serveAsync(const AssetStoreHandle& store, std::string path, std::string query,
                std::function<void(AssetResponse)> done) {
  std::optional<std::string> key = assetKeyFromQuery(query);
  auto fetch = [store, path, query, key, done]() { done(fetchedResponse(*store, path, query, key)); };
  if (!key) {
    noteUnkeyed(*store, path, query);
    workerPool().submit(std::move(fetch));
    return;
  }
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
