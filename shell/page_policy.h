// What the window lets its pages reach beyond the application's own origin. Every embedded page
// carries one content-security policy: scripts come only from the application's own files (with
// WebAssembly compiled from them), never from inline text, attributes or evaluated strings, so
// text that finds its way into a page cannot run with the command bridge at hand; everything
// else loads from the own origin or the asset scheme. Navigations stay on the own origin; a link
// elsewhere, or a request for a new window, goes to the system browser only when a person asked
// for it (a user gesture), and is refused otherwise. Going back or forward in the view's history is
// always refused: the pages move on only through their own buttons and links, so nothing (a mouse's
// back button, a stray history call) can unload a running match behind the player's back.
#pragma once

#include <string>
#include <string_view>

namespace korvath::shell {

// The policy sent with every embedded file (and applied by the web view to every document).
const std::string& pageContentSecurityPolicy();

enum class NavigationKind { Navigation, NewWindow, History };
enum class NavigationVerdict { Allow, OpenInBrowser, Refuse };

// A page of the application's own origin ("korvath://localhost/...").
bool isAppUri(std::string_view uri);
// What the system browser may be given: http, https and mailto addresses.
bool isExternalLink(std::string_view uri);

// Own-origin navigations (and empty frames) are allowed; history steps never are; an external link with a user gesture
// goes to the system browser; anything else is refused.
NavigationVerdict decideNavigation(NavigationKind kind, std::string_view uri, bool userGesture);

}  // namespace korvath::shell
