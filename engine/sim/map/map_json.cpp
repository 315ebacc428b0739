#include "sim/map/map_json.h"

#include <cmath>

#include "sim/core/js_number.h"

namespace korvath::sim {
namespace {

// Nesting depth of JSON-like text, counted outside strings; stops early past the cap.
bool withinDepth(std::string_view text, int cap) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > cap) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

void writeString(std::string& out, const std::string& s) {
  static const char* HEX = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void write(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      out += std::isfinite(d) ? numberToString(d) : "null";
      break;
    }
    case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        write(out, e);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, it.key());
        out.push_back(':');
        write(out, it.value());
      }
      out.push_back('}');
      break;
    }
    default: out += "null"; break;
  }
}

}  // namespace

Json parseMapJson(std::string_view text) {
  if (text.size() > MAX_MAP_TEXT_BYTES)
    throw MapFormatError("map text is " + std::to_string(text.size()) + " bytes, above the limit of " +
                         std::to_string(MAX_MAP_TEXT_BYTES));
  if (!withinDepth(text, MAX_JSON_DEPTH))
    throw MapFormatError("map text nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    throw MapFormatError(std::string("map text is not valid JSON (") + e.what() + ")");
  }
}

std::optional<Json> tryParseMapJson(std::string_view text) {
  try {
    return parseMapJson(text);
  } catch (const MapFormatError&) {
    return std::nullopt;
  }
}

std::string stringifyJson(const Json& value) {
  std::string out;
  write(out, value);
  return out;
}

std::optional<double> jsonNumber(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

Json numberJson(double v) {
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) <= 9007199254740991.0)
    return Json(static_cast<std::int64_t>(v));
  return Json(v);
}

}  // namespace korvath::sim
