// Fuzz target of the map readers. Any input must either load or be refused with
// MapFormatError; a map that loads must write, read back and write again to the same text.
// Anything else (a crash, another exception, a hang, unbounded memory) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/map/editor_map.h"
#include "sim/map/map_analysis.h"
#include "sim/map/map_serializer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvath::sim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    LoadedMap m = deserializeMap(text);
    const std::string once = serializeMap(m.tileMap, m.meta, m.content, m.spawns, m.extras);
    LoadedMap back = deserializeMap(once);
    const std::string twice = serializeMap(back.tileMap, back.meta, back.content, back.spawns, back.extras);
    if (once != twice) std::abort();
  } catch (const MapFormatError&) {
  }
  try {
    EditorMap e = deserializeEditorMap(text);
    const std::string once = serializeEditorMap(e);
    if (serializeEditorMap(deserializeEditorMap(once)) != once) std::abort();
  } catch (const MapFormatError&) {
  }
  (void)inferPlayerRacesFromMap(text);
  (void)buildSeatsFromMap(text, SeatChoice{});
  return 0;
}
