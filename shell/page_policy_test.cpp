#include "page_policy.h"

#include <gtest/gtest.h>

namespace korvath::shell {
namespace {

TEST(PagePolicy, NavigationsAndNewWindowsReachTheBrowserOnlyWithAGesture) {
  using K = NavigationKind;
  using V = NavigationVerdict;
  struct Case {
    K kind;
    const char* uri;
    bool gesture;
    V expected;
  } cases[] = {
      {K::Navigation, "korvath://localhost/play.html", false, V::Allow},
      {K::Navigation, "korvath://localhost", false, V::Allow},
      {K::Navigation, "about:blank", false, V::Allow},
      {K::Navigation, "korvath://localhostile/index.html", false, V::Refuse},
      {K::Navigation, "https://example.org/", false, V::Refuse},
      {K::Navigation, "https://example.org/", true, V::OpenInBrowser},
      {K::Navigation, "data:text/html,<script>1</script>", true, V::Refuse},
      {K::Navigation, "file:///etc/passwd", true, V::Refuse},
      // A script opening windows on its own never reaches the browser.
      {K::NewWindow, "https://example.org/", false, V::Refuse},
      {K::NewWindow, "mailto:someone@example.org", false, V::Refuse},
      {K::NewWindow, "https://example.org/", true, V::OpenInBrowser},
      {K::NewWindow, "mailto:someone@example.org", true, V::OpenInBrowser},
      // No second window of the application itself.
      {K::NewWindow, "korvath://localhost/index.html", true, V::Refuse},
      {K::NewWindow, "javascript:alert(1)", true, V::Refuse},
      // Back and forward never leave a page, not even for another page of the application.
      {K::History, "korvath://localhost/index.html", false, V::Refuse},
      {K::History, "korvath://localhost/index.html", true, V::Refuse},
      {K::History, "https://example.org/", true, V::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decideNavigation(c.kind, c.uri, c.gesture), c.expected)
        << (c.kind == K::NewWindow ? "new window " : c.kind == K::History ? "history step " : "navigation ") << c.uri << (c.gesture ? " with" : " without")
        << " a gesture";
}

}  // namespace
}  // namespace korvath::shell
