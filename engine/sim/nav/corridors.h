// Corridor graph: a chunk-level search that bounds flow fields to the 16 x 16 chunks a trip can
// use.
//
// Each chunk border is scanned for portals (maximal runs of crossable tile pairs); every portal
// contributes one to three node pairs, twins across the border. Inside a chunk the pairwise costs
// of its border nodes are kept in a matrix (1000 per straight step, 1414 per diagonal). Layers
// are built per movement type on first use and kept current from the grid's dirty rectangles:
// only the chunks touched by a change are rebuilt, and the result equals a full rebuild.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/nav/movement.h"

namespace korvath::sim {

class NavGrid;

inline constexpr int CHUNK_SIZE = 16;
inline constexpr int CORRIDOR_LAYER_COUNT = 4;

struct PortalNode {
  std::int64_t key = 0;  // ((y * width + x) * 2 + side), side 0 = east/west border, 1 = south/north
  int x = 0, y = 0;
  bool operator==(const PortalNode&) const = default;
};

struct ChunkNodes {
  std::vector<PortalNode> nodes;  // ascending key
  std::vector<int> cost;          // nodes.size()^2, -1 unreachable
  bool operator==(const ChunkNodes&) const = default;
};

struct CorridorLayer {
  bool built = false;
  std::int64_t version = 0;
  std::vector<ChunkNodes> chunks;  // cw * ch, row-major
};

// A set of chunks, one bit per chunk (row-major), with its identity string.
struct ChunkMask {
  int cw = 0, ch = 0;
  std::vector<std::uint8_t> bits;
  std::string id;
  bool has(int cx, int cy) const { return cx >= 0 && cy >= 0 && cx < cw && cy < ch && bits[cy * cw + cx]; }
  bool hasTile(int x, int y) const { return has(x / CHUNK_SIZE, y / CHUNK_SIZE); }
};

class CorridorGraph {
 public:
  // The chunks a trip from s to g uses (row-major chunk indices in chain order), or none.
  std::optional<std::vector<int>> corridor(const NavGrid& nav, MoveType t, int sx, int sy, int gx, int gy);
  std::optional<ChunkMask> corridorMask(const NavGrid& nav, MoveType t, int sx, int sy, int gx, int gy,
                                        int dilate = 1);
  // The layer of a movement type brought up to date; nullptr for "flying" and "jetpack".
  const CorridorLayer* layer(const NavGrid& nav, MoveType t);
  // Builds a layer from scratch (what the kept layer must equal).
  static CorridorLayer buildFull(const NavGrid& nav, MoveType t);
  std::int64_t chunksRebuilt() const { return chunksRebuilt_; }

 private:
  CorridorLayer* update(const NavGrid& nav, MoveType t);
  const NavGrid* builtFor_ = nullptr;
  std::array<CorridorLayer, CORRIDOR_LAYER_COUNT> layers_;
  std::int64_t chunksRebuilt_ = 0;
};

int corridorDilateFor(int unitW, int unitH);

// The identity string of a chunk mask: "p16.<cw>x<ch>." then the base-36 run lengths of the bit
// string, alternating runs of 0 and 1 starting with 0, each followed by ".".
std::string chunkMaskId(int cw, int ch, const std::vector<std::uint8_t>& bits);

}  // namespace korvath::sim
