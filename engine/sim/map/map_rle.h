// Row encoding of map grids: rows joined by "|", top row first; a row is a comma-separated
// list of runs, each a bare value (one tile) or "NxV" (N tiles of value V).
//
// Decoding is strict because grids come from outside: a run count must be a whole number from
// 1 to MAX_MAP_SIZE, a value must be a plain decimal number, and no row or grid may hold more
// than MAX_MAP_SIZE entries, so a hostile "1000000000x0" is refused before anything is allocated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvath::sim {

// Largest map side, in tiles, that a map file may declare.
inline constexpr int MAX_MAP_SIZE = 512;

std::string rleEncodeRow(const std::vector<int>& values);
// Decodes one row; throws MapFormatError naming `what` on malformed text or a row longer than
// maxValues.
std::vector<double> rleDecodeRow(std::string_view text, int maxValues = MAX_MAP_SIZE, std::string_view what = "row");

// A whole grid (row-major, width * height) encoded row by row.
std::string rleEncodeGrid(const std::vector<int>& values, int width, int height);

// Decodes a grid into a width * height vector (entries not given keep `fill`). Rows and
// values beyond the size are ignored; rows or values beyond MAX_MAP_SIZE are an error.
std::vector<double> rleDecodeGrid(std::string_view text, int width, int height, double fill, std::string_view what);

}  // namespace korvath::sim
