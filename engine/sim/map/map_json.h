// JSON text for map files: a guarded reader and a writer whose output matches the browser's
// JSON.stringify byte for byte (document key order, shortest round-trip numbers, the same
// string escapes), so a file written natively, in WebAssembly or by the client is the same.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvath::sim {

using Json = nlohmann::ordered_json;

// Largest map file text accepted, in bytes.
inline constexpr std::size_t MAX_MAP_TEXT_BYTES = 16u * 1024u * 1024u;
// Deepest nesting of arrays and objects accepted.
inline constexpr int MAX_JSON_DEPTH = 64;

// A map file that cannot be loaded; what() names what is wrong.
class MapFormatError : public std::runtime_error {
 public:
  explicit MapFormatError(const std::string& message) : std::runtime_error(message) {}
};

// "map text is N bytes, above the limit of MAX_MAP_TEXT_BYTES", for a text of `bytes` bytes.
std::string mapTextTooLargeMessage(const std::string& bytes);

// Parses text as JSON within the size and depth caps; throws MapFormatError otherwise.
Json parseMapJson(std::string_view text);
// Parses without throwing; nullopt for text that is not JSON or exceeds the caps.
std::optional<Json> tryParseMapJson(std::string_view text);

// Compact JSON text, as JSON.stringify(value) would write it.
std::string stringifyJson(const Json& value);

// A finite number held by v, if any.
std::optional<double> jsonNumber(const Json& v);
// The number as a JSON value: an integer when it is one (and exactly representable), else a float.
Json numberJson(double v);

}  // namespace korvath::sim
