#include "map_file.h"

#include <sys/stat.h>

#include <cstdio>

#include "sim/map/map_json.h"

namespace korvath::tools {

bool readMapFile(const std::string& path, std::string& out, std::string& error) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open map file " + path;
    return false;
  }
  struct stat st {};
  if (fstat(fileno(f), &st) == 0) {
    // A directory holds no map text; the reader then says so like for any other such input.
    if (S_ISDIR(st.st_mode)) {
      std::fclose(f);
      return true;
    }
    if (S_ISREG(st.st_mode)) {
      const auto size = static_cast<unsigned long long>(st.st_size);
      if (size > sim::MAX_MAP_TEXT_BYTES) {
        std::fclose(f);
        error = path + " cannot be loaded: " + sim::mapTextTooLargeMessage(std::to_string(size));
        return false;
      }
      out.reserve(static_cast<std::size_t>(size));
    }
  }
  // A stream of unknown size is read to one chunk past the cap.
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out.append(buf, n);
    if (out.size() > sim::MAX_MAP_TEXT_BYTES) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = "cannot read map file " + path;
    return false;
  }
  if (out.size() > sim::MAX_MAP_TEXT_BYTES) {
    error = path + " cannot be loaded: " + sim::mapTextTooLargeMessage("more than " + std::to_string(sim::MAX_MAP_TEXT_BYTES));
    return false;
  }
  return true;
}

}  // namespace korvath::tools
