// What a map tells about itself: its scenery type, the drawing variant of a gold mine, and,
// for custom maps, the races, seat count and seat set-up implied by its contents.
//
// The text-reading helpers only peek into a file: text that cannot be parsed gives their stated
// fallback and never an error.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/map/map_json.h"
#include "sim/map/tile_map.h"

namespace korvath::sim {

inline constexpr std::array<std::string_view, 7> MAP_TYPES = {"standard", "river",  "coastal", "continents",
                                                             "islands",  "arena", "dungeon"};
inline constexpr std::array<std::string_view, 7> GOLD_MINE_VARIANTS = {
    "glowing_cave", "veins_timber", "chunks_rail", "crystals_arch", "nuggets_door", "seam_beams", "rough_arch"};
// Race id prefixes in the order they are tested ("wood_elf" before "elf"-like shorter ids).
inline constexpr std::array<std::string_view, 9> RACE_PREFIX_ORDER = {
    "wood_elf", "high_elf", "dark_elf", "dwarf", "goblin", "ratmen", "lizardmen", "human", "undead"};
inline constexpr std::array<std::string_view, 8> SEAT_RACE_CYCLE = {"dwarf", "goblin",   "ratmen",  "lizardmen",
                                                                   "human", "undead", "wood_elf", "high_elf"};
// CREEP_PLAYER_ID comes from the shared constants (sim/core/constants.h).

bool isKnownMapType(std::string_view type);

std::string detectMapType(const TileMap& map);

std::string_view pickGoldVariantForPosition(int x, int y);

// Player id -> race inferred from unit and building type ids.
std::map<int, std::string> inferPlayerRacesFromMap(std::string_view text);

// Seat count of a custom map (unparsable text counts as 2 seats).
int countMapSeats(std::string_view text);

struct SeatChoice {
  bool watchOnly = false;       // a computer-only match being watched
  std::string localRace;        // chosen race of seat 0, empty when none
  std::string opponentRace;     // chosen race of seat 1, empty when none
  std::string difficulty;       // chosen difficulty, empty when none
};

struct MapSeat {
  std::string kind;  // "human" or "ai"
  std::string race;
  int team = 0;
  std::string difficulty;
};

// True when a single-player match without a seat list takes its seats from the map: the map has
// seat records or more than two seats.
bool mapProvidesSeats(std::string_view text);

std::vector<MapSeat> buildSeatsFromMap(std::string_view text, const SeatChoice& choice);

// The same readings of a document parsed once (parseMapJson), for callers that read the text for
// more than one purpose. A document that is not a JSON object reads as unparsable text.
std::map<int, std::string> inferPlayerRacesFromDocument(const Json& doc);
int countDocumentSeats(const Json& doc);
std::vector<MapSeat> buildSeatsFromDocument(const Json& doc, const SeatChoice& choice);

}  // namespace korvath::sim
