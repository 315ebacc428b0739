#include "sim/map/map_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/core/js_number.h"

namespace korvath::sim {
namespace {

// Builds the document from the parser's events. Unlike the library's own builder it
// - stops at the nesting cap as soon as it is passed (the parser itself keeps no recursion);
// - gives every array and object exactly the room it needs: values wait on one shared stack
//   until their container closes, so no container is left with spare capacity after growing;
// - finds repeated keys in an object in n log n instead of a linear search per key, so an
//   object with a million keys cannot stall the reader. As in JSON.parse, a repeated key keeps
//   the position of its first appearance and the value of its last.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(int depthCap) : depthCap_(depthCap) {}

  bool null() { return push(Json()); }
  bool boolean(bool v) { return push(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return push(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return push(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return push(Json(v)); }
  bool string(std::string& v) { return push(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }  // never produced from JSON text
  bool start_object(std::size_t) { return open(); }
  bool key(std::string& k) {
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() { return closeObject(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return closeArray(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = std::string("map text is not valid JSON (") + e.what() + ")";
    return false;
  }

  // Why the parse stopped: a syntax error or the depth cap (empty otherwise).
  const std::string& error() const { return error_; }
  Json take() { return values_.empty() ? Json() : std::move(values_.back()); }

 private:
  struct Open {
    std::size_t values;
    std::size_t keys;
  };

  bool push(Json&& v) {
    values_.push_back(std::move(v));
    return true;
  }

  bool closeObject() {
    const Open o = opens_.back();
    opens_.pop_back();
    const std::size_t n = values_.size() - o.values;
    const bool repeats = resolveRepeats(o.keys, o.values, n);
    std::size_t kept = n;
    if (repeats)
      for (std::size_t i = 0; i < n; ++i) kept -= dropped_[i];
    // The object is built on the stack itself, so no owning temporary is alive while its members
    // move in; it then takes the slot of its first member.
    values_.emplace_back(Json::value_t::object);
    auto& members = values_.back().get_ref<Json::object_t&>();
    members.reserve(kept);
    for (std::size_t i = 0; i < n; ++i) {
      if (repeats && dropped_[i]) continue;
      members.Container::emplace_back(std::move(keys_[o.keys + i]), std::move(values_[o.values + i]));
    }
    keys_.resize(o.keys);
    if (n > 0) values_[o.values] = std::move(values_.back());
    values_.resize(o.values + 1);
    return true;
  }

  bool closeArray() {
    const Open o = opens_.back();
    opens_.pop_back();
    const std::size_t n = values_.size() - o.values;
    values_.emplace_back(Json::value_t::array);
    auto& elements = values_.back().get_ref<Json::array_t&>();
    elements.reserve(n);
    for (std::size_t i = 0; i < n; ++i) elements.push_back(std::move(values_[o.values + i]));
    if (n > 0) values_[o.values] = std::move(values_.back());
    values_.resize(o.values + 1);
    return true;
  }

  bool open() {
    if (static_cast<int>(opens_.size()) >= depthCap_) {
      error_ = "map text nests deeper than " + std::to_string(depthCap_) + " levels";
      return false;
    }
    opens_.push_back({values_.size(), keys_.size()});
    return true;
  }

  // Marks in dropped_ the members that repeat an earlier key, after moving the value of each
  // key's last appearance to its first; false (and nothing marked) when no key repeats.
  bool resolveRepeats(std::size_t keyStart, std::size_t valueStart, std::size_t n) {
    if (n < 2) return false;
    const std::string* k = keys_.data() + keyStart;
    if (n <= 8) {
      bool repeated = false;
      for (std::size_t i = 1; i < n && !repeated; ++i)
        for (std::size_t j = 0; j < i && !repeated; ++j) repeated = k[i] == k[j];
      if (!repeated) return false;
    }
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = i;
    // Stable, so each run of equal keys ascends by position.
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return k[a] < k[b]; });
    dropped_.assign(n, 0);
    bool any = false;
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && k[order_[j]] == k[order_[i]]) ++j;
      if (j - i > 1) {
        values_[valueStart + order_[i]] = std::move(values_[valueStart + order_[j - 1]]);
        for (std::size_t r = i + 1; r < j; ++r) dropped_[order_[r]] = 1;
        any = true;
      }
      i = j;
    }
    return any;
  }

  int depthCap_;
  std::vector<Json> values_;
  std::vector<std::string> keys_;
  std::vector<Open> opens_;
  std::vector<std::size_t> order_;
  std::vector<std::uint8_t> dropped_;
  std::string error_;
};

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

std::string mapTextTooLargeMessage(const std::string& bytes) {
  return "map text is " + bytes + " bytes, above the limit of " + std::to_string(MAX_MAP_TEXT_BYTES);
}

Json parseMapJson(std::string_view text) {
  if (text.size() > MAX_MAP_TEXT_BYTES) throw MapFormatError(mapTextTooLargeMessage(std::to_string(text.size())));
  DocumentBuilder builder(MAX_JSON_DEPTH);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    throw MapFormatError(builder.error().empty() ? std::string("map text is not valid JSON") : builder.error());
  }
  return builder.take();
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
