#include "map_file.h"

#include <cstdio>

#include "sim/map/map_json.h"

namespace korvath::tools {

bool readMapFile(const std::string& path, std::string& out, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open map file " + path;
    return false;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out.append(buf, n);
    if (out.size() > sim::MAX_MAP_TEXT_BYTES) break;
  }
  std::fclose(f);
  return true;
}

}  // namespace korvath::tools
