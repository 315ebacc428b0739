/*
 * Answers gameassets requests from the web view. Each address is split into path and query, the
 * path is decoded and screened, and what passes goes with a store handle to serveAsync. Its
 * callback queues the answer for the main context, where finish builds the WebKit response. A
 * request that screening settles is finished at once inside the handler. The store is looked up
 * anew for each request, so one set up later is picked up without registering the scheme again.
 */
#include "assets/gameassets_scheme.h"

#include <gio/gunixinputstream.h>

#include <string>

#include "assets/asset_handler.h"

namespace korvath::shell {
namespace {

struct SchemeState {
  std::function<AssetStoreHandle()> currentStore;
};

// Path and raw query of a request, taken from its address as the page sent it (still encoded).
void splitUri(const char* uri, std::string& path, std::string& query) {
  std::string u = uri ? uri : "";
  // The fragment goes first, so a '?' inside it is not taken for the start of a query.
  size_t hash = u.find('#');
  if (hash != std::string::npos) u.resize(hash);
  size_t q = u.find('?');
  if (q != std::string::npos) {
    query = u.substr(q + 1);
    u.resize(q);
  }
  size_t scheme = u.find("://");
  size_t start = scheme == std::string::npos ? 0 : u.find('/', scheme + 3);
  path = start == std::string::npos ? "/" : u.substr(start);
}

// The body as a stream: a file's is read by the web view piece by piece (and closed with the
// stream), a small text's is handed over whole.
GInputStream* bodyStream(AssetResponse& r) {
  if (r.file) return g_unix_input_stream_new(r.file->release(), TRUE);
  auto* body = new std::string(std::move(r.body));
  // Nothing is copied here: the bytes point into the heap string, which is deleted when the last
  // reference to them goes, possibly long after this function returns.
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void finish(WebKitURISchemeRequest* request, AssetResponse r) {
  // Taken before bodyStream empties r.
  const auto length = static_cast<gint64>(r.bodySize());
  GInputStream* stream = bodyStream(r);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), r.reason.c_str());
  if (!r.headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Carries one answer to the main thread, with the reference on the request that handle took.
struct Pending {
  WebKitURISchemeRequest* request;
  AssetResponse response;
};

void handle(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<SchemeState*>(data);
  AssetStoreHandle store = state->currentStore();
  std::string rawPath, query;
  splitUri(webkit_uri_scheme_request_get_uri(request), rawPath, query);
  std::string path = decodeAssetPath(rawPath);
  if (auto early = screenAssetRequest(store.get(), path)) return finish(request, std::move(*early));
  // Keeps the request alive after this handler returns, until the destroy callback below drops the
  // reference.
  g_object_ref(request);
  serveAsync(store, std::move(path), std::move(query), [request](AssetResponse r) {
    // Back to the main thread: the request belongs to it.
    auto* pending = new Pending{request, std::move(r)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* pd = static_cast<Pending*>(p);
          finish(pd->request, std::move(pd->response));
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer p) {
          auto* pd = static_cast<Pending*>(p);
          g_object_unref(pd->request);
          delete pd;
        });
  });
}

}  // namespace

void registerGameAssetsScheme(WebKitWebContext* context, std::function<AssetStoreHandle()> currentStore) {
  auto* state = new SchemeState{std::move(currentStore)};
  webkit_web_context_register_uri_scheme(context, "gameassets", handle, state,
                                         [](gpointer p) { delete static_cast<SchemeState*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "gameassets");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "gameassets");
}

}  // namespace korvath::shell
