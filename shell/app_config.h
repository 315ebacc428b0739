// Build-time configuration of the shell: identity, window, updater. Values come from the
// build (shell/identity.json and the updater settings); this header only names them.
#pragma once

namespace korvath::shell {

inline constexpr const char* APP_IDENTIFIER = KORVATH_APP_IDENTIFIER;
inline constexpr const char* PRODUCT_NAME = KORVATH_PRODUCT_NAME;
inline constexpr const char* APP_VERSION = KORVATH_APP_VERSION;
inline constexpr const char* BUILD_TAG = KORVATH_BUILD_TAG;
inline constexpr const char* USER_AGENT = "Korvath/" KORVATH_APP_VERSION;

inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 720;
inline constexpr int WINDOW_MIN_WIDTH = 1024;
inline constexpr int WINDOW_MIN_HEIGHT = 600;

// The application's own origin: the embedded client files are served here, and only pages of
// this origin in the top frame may call commands.
inline constexpr const char* APP_SCHEME = "korvath";
inline constexpr const char* APP_ORIGIN = "korvath://localhost";
inline constexpr const char* START_PAGE = "korvath://localhost/index.html";
inline constexpr const char* ASSET_SCHEME = "gameassets";

// Updater: endpoint path on the service origin and the minisign public key (Base64 of the
// two-line public-key file).
inline constexpr const char* UPDATER_ENDPOINT_PATH = KORVATH_UPDATER_ENDPOINT;
inline constexpr const char* UPDATER_PUBLIC_KEY = KORVATH_UPDATER_PUBKEY;

}  // namespace korvath::shell
