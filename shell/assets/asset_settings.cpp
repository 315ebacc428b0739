/*
 * Works out the service and asset origins from the environment and a JSON settings file. The file
 * is read once into optional values; then each origin is taken from its environment variable if
 * usable, else from the file, and an asset origin still empty takes the service origin. Every
 * candidate passes through normalizeOrigin. Nothing here stops the start: a bad value becomes a
 * warning, and an origin nobody supplied is an empty string.
 */
#include "assets/asset_settings.h"

#include <glib.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "app_config.h"

namespace korvath::shell {
namespace {

// Plain ASCII ranges keep the result independent of the locale. The colon admits a port, and the
// brackets an IPv6 address.
bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '[' || c == ']' || c == '_';
}

// An empty optional means the key was absent, null or not a string. An empty string in the file is
// a value, and is later refused with a warning.
struct FileValues {
  std::optional<std::string> assetOrigin;
  std::optional<std::string> serviceOrigin;
};

FileValues readSettingsFile(const std::filesystem::path& file, std::vector<std::string>& warnings) {
  FileValues out;
  std::error_code ec;
  // Having no settings file is normal and gives no warning.
  if (!std::filesystem::exists(file, ec)) return out;
  const std::string name = file.string();
  auto size = std::filesystem::file_size(file, ec);
  if (ec) {
    warnings.push_back("[assetstore] settings file " + name + " ignored: " + ec.message());
    return out;
  }
  // Checked before reading, so a huge file is not loaded into memory. A file of exactly the limit
  // is accepted.
  if (size > SETTINGS_FILE_MAX_BYTES) {
    warnings.push_back("[assetstore] settings file " + name + " ignored: larger than " +
                       std::to_string(SETTINGS_FILE_MAX_BYTES) + " bytes");
    return out;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has its fail bit set without the end-of-file bit, and is
  // caught here.
  if (!in.good() && !in.eof()) {
    warnings.push_back("[assetstore] settings file " + name + " ignored: cannot be read");
    return out;
  }
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const std::exception&) {
    warnings.push_back("[assetstore] settings file " + name + " ignored: not valid JSON");
    return out;
  }
  if (!j.is_object()) {
    warnings.push_back("[assetstore] settings file " + name + " ignored: not a JSON object");
    return out;
  }
  // A value of the wrong type costs only its own key; the other one is still taken.
  auto take = [&](const char* key, std::optional<std::string>& slot) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_string()) {
      warnings.push_back("[assetstore] settings file " + name + ": \"" + key + "\" ignored: not a string");
      return;
    }
    slot = it->get<std::string>();
  };
  take("assetOrigin", out.assetOrigin);
  take("serviceOrigin", out.serviceOrigin);
  return out;
}

// The first usable value in order of precedence; unusable ones leave a warning.
std::string pick(const char* env, const std::function<const char*(const char*)>& getEnv,
                 const std::optional<std::string>& fromFile, const char* fileKey, std::vector<std::string>& warnings) {
  const char* e = getEnv ? getEnv(env) : nullptr;
  // A variable set to nothing counts as unset. One that is set but unusable leaves a warning, and
  // the file's value gets its turn.
  if (e != nullptr && *e != '\0') {
    std::string why;
    if (auto o = normalizeOrigin(e, &why)) return *o;
    warnings.push_back(std::string("[assetstore] ") + env + " ignored: " + why);
  }
  if (fromFile) {
    std::string why;
    if (auto o = normalizeOrigin(*fromFile, &why)) return *o;
    warnings.push_back(std::string("[assetstore] settings \"") + fileKey + "\" ignored: " + why);
  }
  return {};
}

}  // namespace

std::optional<std::string> normalizeOrigin(std::string_view text, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  std::string_view rest;
  std::string scheme;
  if (text.rfind("https://", 0) == 0) {
    scheme = "https://";
  } else if (text.rfind("http://", 0) == 0) {
    scheme = "http://";
  } else {
    return fail("an origin begins with http:// or https://");
  }
  rest = text.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return fail("the origin has no host");
  for (char c : rest) {
    if (c == '/' || c == '?' || c == '#') return fail("an origin has no path, query or fragment");
    if (c == '@') return fail("an origin carries no user name or password");
    if (!isHostChar(c)) return fail("the host contains a character that is not allowed");
  }
  return scheme + std::string(rest);
}

OriginSettings loadOriginSettings(const std::function<const char*(const char*)>& getEnv,
                                  const std::filesystem::path& settingsFile) {
  OriginSettings s;
  FileValues file = readSettingsFile(settingsFile, s.warnings);
  s.serviceOrigin = pick(SERVICE_ORIGIN_ENV, getEnv, file.serviceOrigin, "serviceOrigin", s.warnings);
  s.assetOrigin = pick(ASSET_ORIGIN_ENV, getEnv, file.assetOrigin, "assetOrigin", s.warnings);
  // This also applies when an asset origin was given but refused, so its warning can appear beside
  // a working origin.
  if (s.assetOrigin.empty()) s.assetOrigin = s.serviceOrigin;
  return s;
}

std::filesystem::path defaultSettingsFile() {
  return std::filesystem::path(g_get_user_config_dir()) / APP_IDENTIFIER / SETTINGS_FILE_NAME;
}

}  // namespace korvath::shell
