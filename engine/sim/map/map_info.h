// A summary of a loaded play map for tools and the client: size, scenery and detected type,
// seats with their starts, gold mines, oil patches, bridges and tiles per terrain.
//
// describeMapText parses the text once: the seats are read from the parsed document, which the
// map reader then takes over, so a large map costs one parse and no copies of its content.
#pragma once

#include <string_view>
#include <vector>

#include "sim/map/map_analysis.h"
#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"

namespace korvath::sim {

// What the seat readings of a map's document say (countDocumentSeats, buildSeatsFromDocument
// with no choices made).
struct MapSeatSummary {
  int seatCount = 2;
  std::vector<MapSeat> seats;
};

MapSeatSummary summarizeMapSeats(const Json& doc);

Json describeMap(const LoadedMap& map, const MapSeatSummary& seats);

struct DescribedMap {
  LoadedMap map;
  Json info;
};

// Reads and describes a play map; throws MapFormatError when the text cannot be loaded.
DescribedMap describeMapText(std::string_view text);
// The same from a document parsed with parseMapJson, which it takes over.
DescribedMap describeMapDocument(Json doc);

}  // namespace korvath::sim
