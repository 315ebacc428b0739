// `korvath-sim map info FILE`: what a play map holds, as JSON (size, type, seats, mines, oil,
// bridges, tiles per terrain). `korvath-sim map roundtrip FILE`: the file as the map writer
// writes it back. A file that cannot be loaded gives a message on standard error and status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "map_file.h"
#include "sim/map/map_info.h"
#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"

namespace korvath::tools {
namespace {

using sim::Json;

int mapCommand(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[0] != "info" && args[0] != "roundtrip")) {
    std::fprintf(stderr, "usage: korvath-sim map info|roundtrip FILE\n");
    return 2;
  }
  std::string text, error;
  if (!readMapFile(args[1], text, error)) {
    std::fprintf(stderr, "korvath-sim map: %s\n", error.c_str());
    return 1;
  }
  // One parse; the text is released before the map is built from the document.
  sim::DescribedMap d;
  try {
    Json doc = sim::parseMapJson(text);
    std::string().swap(text);
    if (args[0] == "info") d = sim::describeMapDocument(std::move(doc));
    else d.map = sim::deserializeMapDocument(std::move(doc));
  } catch (const sim::MapFormatError& e) {
    std::fprintf(stderr, "korvath-sim map: %s cannot be loaded: %s\n", args[1].c_str(), e.what());
    return 1;
  }
  sim::LoadedMap& m = d.map;
  for (const auto& line : m.log) std::fprintf(stderr, "%s\n", line.c_str());
  const std::string out = args[0] == "info" ? sim::stringifyJson(d.info)
                                            : sim::serializeMap(m.tileMap, m.meta, m.content, m.spawns, m.extras);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

const SimCommand registration("map", "info|roundtrip FILE", mapCommand);

}  // namespace
}  // namespace korvath::tools
