// Where the shell fetches from: the asset origin (game assets) and the service origin (the game
// service and its update channel). Each comes from an environment variable when set, else from
// the per-user configuration file; the asset origin falls back to the service origin. Values are
// checked: an origin is "http://" or "https://" and a host (with an optional port), nothing more.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvath::shell {

inline constexpr const char* ASSET_ORIGIN_ENV = "KORVATH_ASSET_ORIGIN";
inline constexpr const char* SERVICE_ORIGIN_ENV = "KORVATH_SERVICE_ORIGIN";
inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";
inline constexpr std::size_t SETTINGS_FILE_MAX_BYTES = 64 * 1024;

struct OriginSettings {
  std::string assetOrigin;    // empty when none is configured
  std::string serviceOrigin;  // empty when none is configured
  std::vector<std::string> warnings;  // one log line each, for values that were ignored
};

// The origin without a trailing "/", or nullopt with why when text is not an origin.
std::optional<std::string> normalizeOrigin(std::string_view text, std::string* why = nullptr);

// getEnv answers an environment variable or null; settingsFile is read when it exists.
OriginSettings loadOriginSettings(const std::function<const char*(const char*)>& getEnv,
                                  const std::filesystem::path& settingsFile);

// The per-user configuration file: <XDG configuration directory>/<application id>/settings.json.
std::filesystem::path defaultSettingsFile();

}  // namespace korvath::shell
