/*
 * Fetches URLs with libcurl, blocking the calling thread. Each get keeps an Exchange on its stack
 * and gives it to the header, body and progress callbacks, which track the status, feed the sink
 * and note why they ended a transfer. Once curl is done, get turns those notes and curl's code
 * into an HttpResult. Handles are pooled under a mutex and used by one call at a time, so threads
 * can share a client.
 */
#include "assets/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>

namespace korvath::shell {
namespace {

using Clock = std::chrono::steady_clock;

// State of one get, reached by the callbacks through their user pointer. They run inside
// curl_easy_perform on the calling thread, so it needs no lock. The flags are needed because curl
// itself would report only a failed write or an abort.
struct Exchange {
  const HttpClientOptions* options = nullptr;
  CURL* handle = nullptr;
  Clock::time_point lastActivity;
  bool idle = false;  // ended for lack of bytes
  long status = 0;
  bool headersDone = false;
  bool tooLarge = false;
  bool refused = false;  // the body of a non-2xx answer is not wanted
  bool sinkStopped = false;
  std::uint64_t received = 0;
  BodySink* sink = nullptr;
};

// Takes whatever it is given; the bound on its memory is the maxBodyBytes check in onBody.
class GatherSink final : public BodySink {
 public:
  bool accept(const char* data, std::size_t size) override {
    body.append(data, size);
    return true;
  }
  std::string failure() const override { return {}; }
  std::string body;
};

// curl passes one header line at a time without a terminating zero, hence the copy by length.
// Returning anything but n would end the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  ex->lastActivity = Clock::now();
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (redirects and interim answers each bring one): the last one counts.
    size_t sp = line.find(' ');
    // "HTTP/1.1 404 Not Found" gives 404: the number is read from after the first space.
    ex->status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
    ex->headersDone = false;
  } else if (line == "\r\n" || line == "\n") {
    ex->headersDone = true;
  }
  return n;
}

// The status and the size are checked before the sink is called, so it sees only 2xx bytes within
// the limit. Returning 0 for a piece that has bytes makes curl fail with a write error.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  ex->lastActivity = Clock::now();
  if (ex->status < 200 || ex->status > 299) {
    ex->refused = true;
    return 0;
  }
  // A piece is refused whole: with a limit of 100 and 90 received, 10 more bytes pass and 11 do
  // not.
  if (ex->received + n > ex->options->maxBodyBytes) {
    ex->tooLarge = true;
    return 0;
  }
  if (!ex->sink->accept(data, n)) {
    ex->sinkStopped = true;
    return 0;
  }
  ex->received += n;
  return n;
}

// Called about once a second and whenever data moves. Once connected, an exchange that has
// received nothing for the idle time is ended.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  // Zero or less switches the idle limit off.
  if (ex->options->idleTimeoutMs <= 0) return 0;
  curl_off_t connectUs = 0;
  curl_easy_getinfo(ex->handle, CURLINFO_CONNECT_TIME_T, &connectUs);
  if (connectUs == 0) {
    ex->lastActivity = Clock::now();  // still connecting: the connect time-out governs
    return 0;
  }
  // onHeader and onBody move lastActivity forward. With 30000 ms, the first call after 30 s of
  // silence ends the exchange, so the end can come about a second late.
  if (Clock::now() - ex->lastActivity < std::chrono::milliseconds(ex->options->idleTimeoutMs)) return 0;
  ex->idle = true;
  return 1;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) {}
  // Frees only the handles in the pool, so no get may still be running.
  ~CurlHttpClient() override {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  HttpResult get(const std::string& url, BodySink& sink) override {
    CURL* h = takeHandle();
    HttpResult r;
    if (h == nullptr) {
      r.failure = HttpResult::Failure::Transport;
      r.error = "the HTTP client could not create a connection handle";
      return r;
    }
    Exchange ex;
    ex.options = &options_;
    ex.sink = &sink;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
    // Keeps curl from using signals for time-outs, which would be unsafe with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    ex.handle = h;
    ex.lastActivity = Clock::now();
    // curl leaves progress calls off by default; without this onProgress would never run and the
    // idle limit would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    CURLcode rc = curl_easy_perform(h);
    // From here on only ex, errbuf and rc are used, so another thread may already take the handle.
    returnHandle(h);

    auto reason = [&]() {
      std::string text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      return text;
    };
    // Tested before rc, because onBody refuses such a body and curl then reports a write error. A
    // 404 with an error page is thus returned as status 404 with no failure set.
    if (ex.status != 0 && ex.headersDone && (ex.status < 200 || ex.status > 299)) {
      // A complete answer that is not a success: its status is what matters, not the body.
      r.status = ex.status;
      r.reason = httpReasonPhrase(ex.status);
      return r;
    }
    if (rc != CURLE_OK) {
      // Once the headers are complete the failure is Body, before that Transport. In both cases
      // r.status stays 0.
      bool begun = ex.status != 0 && ex.headersDone;
      r.failure = begun ? HttpResult::Failure::Body : HttpResult::Failure::Transport;
      if (ex.sinkStopped)
        r.error = sink.failure();
      else if (ex.tooLarge)
        r.error = "the body exceeds " + std::to_string(options_.maxBodyBytes) + " bytes";
      else if (ex.idle)
        r.error = "nothing received for " + std::to_string(options_.idleTimeoutMs) + " ms";
      else
        r.error = reason();
      return r;
    }
    r.status = ex.status;
    r.reason = httpReasonPhrase(ex.status);
    r.bodyBytes = ex.received;
    return r;
  }

 private:
  // Handles are reused so their connections to the origin are kept alive between requests.
  CURL* takeHandle() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        // Drops the options of the previous get but keeps curl's live connections.
        curl_easy_reset(h);
        return h;
      }
    }
    return curl_easy_init();
  }

  // The pool grows to the largest number of calls that ran at once and shrinks only when handles
  // are taken.
  void returnHandle(CURL* h) {
    std::lock_guard lock(mutex_);
    idle_.push_back(h);
  }

  HttpClientOptions options_;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace

HttpResult HttpClient::get(const std::string& url) {
  GatherSink sink;
  HttpResult r = get(url, sink);
  // Moved on failure too, so after a Body failure the result holds the pieces that arrived before
  // it.
  r.body = std::move(sink.body);
  return r;
}

// Results take their phrase from here and not from the status line, so an HTTP/2 answer, which
// carries none, gets one too.
const char* httpReasonPhrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::shared_ptr<HttpClient> makeCurlHttpClient(const HttpClientOptions& options, std::string& error) {
  // Runs once, on the first call, even if several threads arrive together. A failure is kept and
  // reported to every later caller.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    error = std::string("the HTTP client could not be initialised: ") + curl_easy_strerror(init);
    return nullptr;
  }
  return std::make_shared<CurlHttpClient>(options);
}

}  // namespace korvath::shell
