// Row encoding of map grids: rows joined by "|", top row first; a row is a comma-separated
// list of runs, each a bare value (one tile) or "NxV" (N tiles of value V).
//
// Decoding is strict about form, because grids come from outside: a run count is a whole
// decimal number and a value a plain decimal number, or the text is refused. About size it
// follows the format: "0xV" is no tiles, and values or rows past the end of the map are
// ignored. Only the map's own cells are ever stored, so a hostile "1000000000x0" costs one
// pass over its text (itself capped by the map reader) and no memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvath::sim {

// Largest map side, in tiles, that a map file may declare.
inline constexpr int MAX_MAP_SIZE = 512;

std::string rleEncodeRow(const std::vector<int>& values);
// Decodes the first maxValues values of one row (the rest are checked and ignored); throws
// MapFormatError naming `what` on malformed text.
std::vector<double> rleDecodeRow(std::string_view text, int maxValues = MAX_MAP_SIZE, std::string_view what = "row");

// A whole grid (row-major, width * height) encoded row by row.
std::string rleEncodeGrid(const std::vector<int>& values, int width, int height);

// Decodes a grid into a width * height vector (entries not given keep `fill`). Rows and
// values beyond the size are ignored; malformed text anywhere is an error.
std::vector<double> rleDecodeGrid(std::string_view text, int width, int height, double fill, std::string_view what);

}  // namespace korvath::sim
