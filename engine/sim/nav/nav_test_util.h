// Small fixtures for the navigation tests: tile maps drawn as text.
//   '.' grass   '#' rock   'T' trees   '~' deep water   's' shallow water   'o' oil
#pragma once

#include <string>
#include <vector>

#include "sim/map/tile_map.h"

namespace korvath::sim::navtest {

inline Terrain terrainOf(char c) {
  switch (c) {
    case '#': return Terrain::ROCK;
    case 'T': return Terrain::TREES;
    case '~': return Terrain::WATER;
    case 's': return Terrain::SHALLOW_WATER;
    case 'o': return Terrain::OIL;
    default: return Terrain::GRASS;
  }
}

inline TileMap mapFromRows(const std::vector<std::string>& rows) {
  TileMap m(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) m.setTile(x, y, terrainOf(rows[y][x]));
  return m;
}

// A small deterministic generator for random fixtures (tests only).
struct TestRng {
  unsigned long long s;
  explicit TestRng(unsigned long long seed) : s(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  unsigned next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(s >> 33);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<unsigned>(n)); }
};

}  // namespace korvath::sim::navtest
