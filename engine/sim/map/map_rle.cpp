#include "sim/map/map_rle.h"

#include <cstdlib>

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
  std::vector<double> out;
  if (text.empty()) return out;
  const std::string where(what);
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = text.find(',', pos);
    const std::string_view piece = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    if (piece.empty()) throw MapFormatError(where + ": empty run");
    const std::size_t x = piece.find('x');
    double count = 1;
    std::string_view valueText = piece;
    if (x != std::string_view::npos) {
      const std::string_view countText = piece.substr(0, x);
      valueText = piece.substr(x + 1);
      if (countText.empty() || countText.size() > 10) throw MapFormatError(where + ": bad run " + shown(piece));
      for (char c : countText)
        if (!isDigit(c)) throw MapFormatError(where + ": bad run count in " + shown(piece));
      count = std::strtod(std::string(countText).c_str(), nullptr);
      if (count < 1 || count > maxValues)
        throw MapFormatError(where + ": run count " + std::string(countText) + " is outside 1-" +
                             std::to_string(maxValues));
    }
    double value = 0;
    if (!parseValue(valueText, &value)) throw MapFormatError(where + ": bad value in " + shown(piece));
    if (static_cast<double>(out.size()) + count > maxValues)
      throw MapFormatError(where + ": holds more than " + std::to_string(maxValues) + " values");
    out.insert(out.end(), static_cast<std::size_t>(count), value);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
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
  while (true) {
    if (row >= MAX_MAP_SIZE) throw MapFormatError(std::string(what) + ": more than " + std::to_string(MAX_MAP_SIZE) + " rows");
    const std::size_t bar = text.find('|', pos);
    const std::string_view rowText = text.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
    const std::string label = std::string(what) + " row " + std::to_string(row);
    const std::vector<double> values = rleDecodeRow(rowText, MAX_MAP_SIZE, label);
    if (row < height) {
      const std::size_t n = std::min<std::size_t>(values.size(), static_cast<std::size_t>(width));
      for (std::size_t x = 0; x < n; ++x) grid[static_cast<std::size_t>(row) * width + x] = values[x];
    }
    ++row;
    if (bar == std::string_view::npos) break;
    pos = bar + 1;
  }
  return grid;
}

}  // namespace korvath::sim
