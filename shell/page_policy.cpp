#include "page_policy.h"

#include "app_config.h"

namespace korvath::shell {

const std::string& pageContentSecurityPolicy() {
  static const std::string policy = [] {
    const std::string self = APP_ORIGIN;
    const std::string assets = std::string(ASSET_SCHEME) + "://localhost";
    const std::string data = self + " " + assets;
    return "default-src 'none'; "
           "script-src " + self + " 'wasm-unsafe-eval'; "
           "style-src " + self + "; "
           "img-src " + data + "; "
           "media-src " + data + "; "
           "font-src " + data + "; "
           "connect-src " + data + "; "
           "worker-src " + self + "; "
           "frame-src " + self + "; "
           "manifest-src " + self + "; "
           "frame-ancestors " + self + "; "
           "base-uri 'none'; "
           "form-action 'none'";
  }();
  return policy;
}

bool isAppUri(std::string_view uri) {
  const std::string_view origin = APP_ORIGIN;
  if (uri.substr(0, origin.size()) != origin) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

bool isExternalLink(std::string_view uri) {
  for (std::string_view scheme : {"https://", "http://", "mailto:"})
    if (uri.substr(0, scheme.size()) == scheme) return true;
  return false;
}

NavigationVerdict decideNavigation(NavigationKind kind, std::string_view uri, bool userGesture) {
  // Must precede the gesture test, or a history step to an https address could open the browser.
  if (kind == NavigationKind::History) return NavigationVerdict::Refuse;
  if (kind == NavigationKind::Navigation && (isAppUri(uri) || uri == "about:blank")) return NavigationVerdict::Allow;
  if (userGesture && isExternalLink(uri)) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

}  // namespace korvath::shell
