// The shell's HTTP client for the asset origin: one GET of a whole resource. Behind an interface
// so the asset handler and the prefetch can be run against anything that answers a URL.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvath::shell {

struct HttpResult {
  enum class Failure {
    None,       // a response arrived whole: status, reason and body are set
    Transport,  // no response (name lookup, connect, time-out before the status line, bad URL)
    Body,       // the response began but its body could not be read to the end
  };
  Failure failure = Failure::None;
  std::string error;  // the reason when failure is not None
  long status = 0;
  std::string reason;  // the reason phrase that belongs to status ("Not Found")
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Safe to call from many threads at once.
  virtual HttpResult get(const std::string& url) = 0;
};

struct HttpClientOptions {
  std::string userAgent;
  // Giving up on a connection that does not open, and on one that stops delivering bytes. There
  // is deliberately no limit on the whole exchange: large assets may take long on slow links.
  long connectTimeoutMs = 10'000;
  long idleTimeoutMs = 30'000;
  // A response body above this size is refused (the largest assets are a few tens of MB).
  std::uint64_t maxBodyBytes = 512ull * 1024 * 1024;
};

// The canonical reason phrase of a status code, or "" for codes without one.
const char* httpReasonPhrase(long status);

// A client over libcurl; http and https only, redirects followed. Null with error set when the
// library cannot be initialised.
std::shared_ptr<HttpClient> makeCurlHttpClient(const HttpClientOptions& options, std::string& error);

}  // namespace korvath::shell
