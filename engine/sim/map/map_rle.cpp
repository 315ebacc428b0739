#include "sim/map/map_rle.h"

#include <algorithm>
#include <string>

#include "sim/core/js_number.h"
#include "sim/map/map_json.h"

namespace korvath::sim {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number: optional minus, digits, optional fraction.
bool parseValue(std::string_view s, double* out) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const std::size_t digitsStart = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i == digitsStart || i - digitsStart > 12) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t fracStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == fracStart || i - fracStart > 12) return false;
  }
  if (i != s.size()) return false;
  return parseNumber(s, out);
}

std::string shown(std::string_view s) {
  std::string t(s.substr(0, 24));
  if (s.size() > 24) t += "...";
  return "\"" + t + "\"";
}

// The count of a run: a whole decimal number, any number of digits; counts too large for any
// row are held at COUNT_CEILING (only min(count, room left) values are ever stored).
constexpr double COUNT_CEILING = 1e15;

bool parseCount(std::string_view s, double* out) {
  if (s.empty()) return false;
  double count = 0;
  for (char c : s) {
    if (!isDigit(c)) return false;
    if (count < COUNT_CEILING) count = count * 10 + (c - '0');
  }
  *out = std::min(count, COUNT_CEILING);
  return true;
}

// Decodes one row into out[0 .. capacity); returns how many values were stored. Every run is
// checked, also those past the end of the row, but values past it are neither stored nor
// allocated.
std::size_t decodeRowInto(std::string_view text, double* out, int capacity, std::string_view what) {
  if (text.empty()) return 0;
  const std::size_t room = static_cast<std::size_t>(std::max(0, capacity));
  std::size_t filled = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = text.find(',', pos);
    const std::string_view piece = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    if (piece.empty()) throw MapFormatError(std::string(what) + ": empty run");
    const std::size_t x = piece.find('x');
    double count = 1;
    std::string_view valueText = piece;
    if (x != std::string_view::npos) {
      valueText = piece.substr(x + 1);
      if (!parseCount(piece.substr(0, x), &count))
        throw MapFormatError(std::string(what) + ": bad run count in " + shown(piece));
    }
    double value = 0;
    if (!parseValue(valueText, &value)) throw MapFormatError(std::string(what) + ": bad value in " + shown(piece));
    const std::size_t take = static_cast<std::size_t>(std::min(count, static_cast<double>(room - filled)));
    for (std::size_t i = 0; i < take; ++i) out[filled + i] = value;
    filled += take;
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return filled;
}

}  // namespace

std::string rleEncodeRow(const std::vector<int>& values) {
  std::string out;
  std::size_t i = 0;
  while (i < values.size()) {
    std::size_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    if (!out.empty()) out.push_back(',');
    if (j - i > 1) out += std::to_string(j - i) + "x";
    out += std::to_string(values[i]);
    i = j;
  }
  return out;
}

std::vector<double> rleDecodeRow(std::string_view text, int maxValues, std::string_view what) {
  std::vector<double> out(static_cast<std::size_t>(std::max(0, maxValues)));
  out.resize(decodeRowInto(text, out.data(), maxValues, what));
  return out;
}

std::string rleEncodeGrid(const std::vector<int>& values, int width, int height) {
  std::string out;
  std::vector<int> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (y > 0) out.push_back('|');
    for (int x = 0; x < width; ++x) row[x] = values[static_cast<std::size_t>(y) * width + x];
    out += rleEncodeRow(row);
  }
  return out;
}

std::vector<double> rleDecodeGrid(std::string_view text, int width, int height, double fill, std::string_view what) {
  std::vector<double> grid(static_cast<std::size_t>(width) * height, fill);
  std::size_t pos = 0;
  int row = 0;
  std::string label;
  while (true) {
    const std::size_t bar = text.find('|', pos);
    const std::string_view rowText = text.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
    label.assign(what);
    label += " row ";
    label += std::to_string(row);
    // Rows past the map are checked like the others and then dropped.
    double* dest = row < height ? grid.data() + static_cast<std::size_t>(row) * width : nullptr;
    decodeRowInto(rowText, dest, dest ? width : 0, label);
    ++row;
    if (bar == std::string_view::npos) break;
    pos = bar + 1;
  }
  return grid;
}

}  // namespace korvath::sim
