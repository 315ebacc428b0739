// The shell's HTTP client for the asset origin: one GET of a whole resource, its body handed to a
// sink piece by piece as it arrives (so a large asset goes straight to disk), or gathered into
// the result for small answers. Behind an interface so the asset handler and the prefetch can be
// run against anything that answers a URL.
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
  std::string body;    // only from get(url) without a sink
  std::uint64_t bodyBytes = 0;  // bytes of the body received
};

// Takes a 2xx answer's body as it arrives. Bodies of other answers never reach it.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // One piece of the body, in order. false ends the transfer: the result is then a Body failure
  // whose error is failure().
  virtual bool accept(const char* data, std::size_t size) = 0;
  virtual std::string failure() const = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Safe to call from many threads at once. A Transport failure means the sink saw nothing.
  virtual HttpResult get(const std::string& url, BodySink& sink) = 0;
  // The whole body gathered in the result.
  HttpResult get(const std::string& url);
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
