#include "assets/gameassets_scheme.h"

#include <string>

#include "assets/blob_store.h"

namespace korvath::shell {
namespace {

struct SchemeState {
  std::function<AssetStoreHandle()> currentStore;
};

void finishStatus(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

// First cut: store hits only. The full handler (upstream fetches, headers) replaces this.
void handle(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<SchemeState*>(data);
  AssetStoreHandle store = state->currentStore();
  if (!store) return finishStatus(request, 503, "Service Unavailable");
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.find("..") != std::string::npos) return finishStatus(request, 403, "Forbidden");
  finishStatus(request, 404, "Not Found");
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
