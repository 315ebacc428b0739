// A summary of a loaded play map for tools and the client: size, scenery and detected type,
// seats with their starts, gold mines, oil patches, bridges and tiles per terrain.
#pragma once

#include <string_view>

#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"

namespace korvath::sim {

Json describeMap(const LoadedMap& map, std::string_view text);

}  // namespace korvath::sim
