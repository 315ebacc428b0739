// `korvath-sim nav path MAP SX SY GX GY [--type land|naval|air] [--size N]`: runs one path search
// on a play map file and prints the path, the nodes expanded and whether a cap was hit, as JSON.
// Only integers are printed, so native and WebAssembly runs write the same bytes.
#include <charconv>
#include <cstdio>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "map_file.h"
#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"
#include "sim/nav/astar.h"
#include "sim/nav/nav_grid.h"

namespace korvath::tools {
namespace {

using sim::MoveType;

// The message for a bad --size spells this limit out as "1 to 8", so the two have to change
// together.
constexpr int MAX_UNIT_SIZE = 8;

// Accepts a string only when from_chars consumes all of it: "-3" gives -3, while "", "12x", "+5"
// and a value too large for int give nullopt.
std::optional<int> parseInt(const std::string& s) {
  int v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// Returns the exit status so that a caller can write `return fail(...)`. Usage mistakes go through
// here too and so end with status 1.
int fail(const std::string& message) {
  std::fprintf(stderr, "[nav] %s\n", message.c_str());
  return 1;
}


// Options may stand anywhere among the positional arguments, and a repeated option overrides the
// earlier one. Everything typed on the command line is parsed before the map file is opened.
int pathCommand(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  MoveType type = MoveType::LAND;
  int size = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--type" || args[i] == "--size") {
      if (i + 1 >= args.size()) return fail("missing value after " + args[i]);
      // Advancing i consumes the value, so from here the option's own name is args[i - 1].
      const std::string& v = args[++i];
      if (args[i - 1] == "--type") {
        if (v == "land")
          type = MoveType::LAND;
        else if (v == "naval")
          type = MoveType::NAVAL;
        else if (v == "air")
          type = MoveType::FLYING;
        else
          return fail("unknown movement type \"" + v + "\" (land, naval or air)");
      } else {
        const auto n = parseInt(v);
        if (!n || *n < 1 || *n > MAX_UNIT_SIZE) return fail("--size must be a whole number from 1 to 8");
        size = *n;
      }
    } else {
      // A misspelt option also lands here and is caught by the count check below. A negative
      // coordinate gets through as a number and is refused by the bounds check once the map is
      // loaded.
      pos.push_back(args[i]);
    }
  }
  if (pos.size() != 5) return fail("usage: nav path MAP SX SY GX GY [--type land|naval|air] [--size N]");
  // Order is SX, SY, GX, GY; pos[0] is the map, hence the 1 + k below.
  int coords[4];
  for (int k = 0; k < 4; ++k) {
    const auto v = parseInt(pos[1 + k]);
    if (!v) return fail("coordinate \"" + pos[1 + k] + "\" is not a whole number");
    coords[k] = *v;
  }
  std::string text, error;
  if (!readMapFile(pos[0], text, error)) return fail(error);
  sim::LoadedMap loaded;
  try {
    loaded = sim::deserializeMap(text);
  } catch (const std::exception& e) {
    return fail(std::string("map cannot be loaded: ") + e.what());
  }
  const sim::NavGrid nav(loaded.tileMap);
  // k = 0 checks the start tile and k = 2 the goal. The unit's size plays no part in this check.
  for (int k = 0; k < 4; k += 2)
    if (!nav.inBounds(coords[k], coords[k + 1]))
      return fail("tile " + std::to_string(coords[k]) + "," + std::to_string(coords[k + 1]) + " is outside the " +
                  std::to_string(nav.width()) + "x" + std::to_string(nav.height()) + " map");
  // A fresh searcher, so the counters printed below belong to this one search.
  sim::AStar astar;
  sim::PathQuery q;
  q.moveType = type;
  q.unitW = q.unitH = size;
  const auto path = astar.findPath(nav, coords[0], coords[1], coords[2], coords[3], q);
  // When no path is found the same keys are still written: found is false, length is 0 and path is
  // an empty list.
  std::ostringstream out;
  out << "{\"found\":" << (path ? "true" : "false") << ",\"length\":" << (path ? path->size() : 0) << ",\"path\":[";
  if (path)
    for (std::size_t i = 0; i < path->size(); ++i) out << (i ? "," : "") << "[" << (*path)[i].x << "," << (*path)[i].y << "]";
  out << "],\"expanded\":" << astar.counters.expansions << ",\"searches\":" << astar.counters.searches
      << ",\"capHit\":" << (astar.counters.capHit ? "true" : "false") << "}\n";
  std::fputs(out.str().c_str(), stdout);
  return 0;
}

int navCommand(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "path") return fail("usage: nav path MAP SX SY GX GY [--type land|naval|air] [--size N]");
  return pathCommand(std::vector<std::string>(args.begin() + 1, args.end()));
}

// Constructing this object enters the command in main.cpp's registry before main runs. The
// registry keeps the usage pointer itself, so the text must outlive it, as a literal does.
const SimCommand registration("nav", "path MAP SX SY GX GY [--type land|naval|air] [--size N]", navCommand);

}  // namespace
}  // namespace korvath::tools
