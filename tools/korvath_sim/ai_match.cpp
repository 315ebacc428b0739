/*
 * Builds and plays matches for computer players without a display: map text and a seat list become
 * a match configuration, and AiMatch owns the running game made from it. openTestMap supplies a
 * generated map where no map file is wanted, and parseSeats turns comma-separated lists into
 * seats. Events flow from the game through one filter to the caller's sink as JSON lines. The
 * caller advances time through step or run, and both stop once the match has ended.
 */
#include "ai_match.h"

#include <algorithm>
#include <array>

#include "ai/ai_brain.h"
#include "ai/ai_config.h"
#include "ai/ai_system.h"
#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"
#include "sim/map/tile_map.h"

namespace korvath::tools {
namespace {

// Orders for single units: many per think, and their effect shows in the world.
constexpr std::array<std::string_view, 6> UNIT_ORDER_EVENTS = {
    "ai-command-move",   "ai-command-attack-move", "ai-command-attack-entity", "ai-command-naval-attack-move",
    "ai-command-gather", "ai-command-gather-oil"};

// Starts as fractions of the side, in the order seats take them.
constexpr double OPEN_MAP_STARTS[8][2] = {{0.2, 0.2},  {0.8, 0.8},  {0.8, 0.2},  {0.2, 0.8},
                                          {0.5, 0.15}, {0.5, 0.85}, {0.15, 0.5}, {0.85, 0.5}};

void goldMine(sim::TileMap& map, int cx, int cy) {
  for (int y = cy - 1; y <= cy + 1; ++y)
    for (int x = cx - 1; x <= cx + 1; ++x) map.setTile(x, y, sim::Terrain::GOLD);
  map.goldMineCenters.push_back({cx, cy, 9.0, 10000.0, "", false});
}

}  // namespace

// The count of starts is clamped to 1 to 8, the size of the start table. Mine centres are stored
// in start order, with the shared middle mine last.
std::string openTestMap(int side, int starts) {
  sim::TileMap map(side, side);
  std::vector<sim::TilePoint> spawns;
  for (int i = 0; i < std::clamp(starts, 1, 8); ++i) {
    const int sx = static_cast<int>(OPEN_MAP_STARTS[i][0] * side), sy = static_cast<int>(OPEN_MAP_STARTS[i][1] * side);
    spawns.push_back({sx, sy});
    // The mine toward the middle of the map (straight down or right from an edge's middle).
    const int dx = sx < side / 2 ? 1 : sx > side / 2 ? -1 : 0, dy = sy < side / 2 ? 1 : sy > side / 2 ? -1 : 0;
    // A zero direction still gives an offset of +8. With side 96 the fifth start is (48, 14), dx
    // is 0 and dy is 1, so its mine lies at (56, 22).
    goldMine(map, sx + (dx == 0 ? 8 : 8 * dx), sy + (dy == 0 ? 8 : 8 * dy));
    // The grove reaches 6 columns to either side and the start's mine begins at column 7, so they
    // never overlap. The bounds test leaves the two outermost tiles on each edge untouched.
    for (int y = sy - 12; y <= sy - 8; ++y)
      for (int x = sx - 6; x <= sx + 6; ++x)
        if (x > 1 && y > 1 && x < side - 2 && y < side - 2) map.setTile(x, y, sim::Terrain::TREES);
  }
  goldMine(map, side / 2, side / 2);
  const sim::Json meta = {{"name", "Open " + std::to_string(side)}, {"mapType", "standard"}, {"size", side}};
  return sim::serializeMap(map, meta, sim::MapContent{}, spawns, sim::MapExtras{});
}

// Empty parts are kept: "a,,b" gives three strings and an empty text gives one empty string, so
// the result is never empty.
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    out.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

// Only the first seat takes firstKind. Race names are not checked here, and on failure out still
// holds the seats, so callers must go by the return value.
bool parseSeats(const std::string& races, const std::string& difficulties, std::string_view firstKind,
                std::vector<AiMatchSeat>& out, std::string& error) {
  out.clear();
  for (const std::string& race : splitCommas(races)) {
    AiMatchSeat seat;
    seat.race = race;
    seat.kind = out.empty() ? std::string(firstKind) : "ai";
    seat.difficulty = "medium";
    out.push_back(std::move(seat));
  }
  if (difficulties.empty()) return true;
  const std::vector<std::string> list = splitCommas(difficulties);
  // One difficulty goes to every seat, the first included; two for three seats are refused.
  if (list.size() != 1 && list.size() != out.size()) {
    error = "--difficulty needs one difficulty, or one per seat, comma-separated";
    return false;
  }
  const auto& known = ai::aiDifficultyNames();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string& d = list.size() == 1 ? list[0] : list[i];
    if (d != "llm" && std::find(known.begin(), known.end(), d) == known.end()) {
      error = "--difficulty: unknown difficulty \"" + d + "\" (easy, medium, hard or llm)";
      return false;
    }
    out[i].difficulty = d;
  }
  return true;
}

// A seat's index becomes its player id, which aiSystem and brain look up later. The time limit
// counts only in watch mode.
sim::MatchConfig makeMatchConfig(const AiMatchSetup& setup) {
  sim::MatchConfig config;
  config.customMapData = setup.mapText;
  for (std::size_t i = 0; i < setup.seats.size(); ++i) {
    const AiMatchSeat& s = setup.seats[i];
    sim::SeatConfig seat;
    seat.playerId = static_cast<int>(i);
    seat.kind = s.kind;
    seat.race = s.race;
    seat.teamId = s.team;
    seat.difficulty = s.difficulty;
    config.slots.push_back(std::move(seat));
  }
  config.mapSeed = static_cast<double>(setup.seed);
  if (setup.watch) {
    config.aiVsAi = sim::WatchConfig{};
    if (setup.timeLimit) config.aiVsAi->stalemateTimeoutTicks = *setup.timeLimit;
  }
  return config;
}

// A new event named "ai-..." is traced unless it is added to the unit order list.
bool isAiTraceEvent(std::string_view name) {
  if (name == "player-eliminated" || name == "game-over") return true;
  if (name.rfind("ai-", 0) != 0) return false;
  return std::find(UNIT_ORDER_EVENTS.begin(), UNIT_ORDER_EVENTS.end(), name) == UNIT_ORDER_EVENTS.end();
}

AiMatch::AiMatch(const AiMatchSetup& setup, TraceSink trace)
    : game_(std::make_unique<sim::Game>(makeMatchConfig(setup))) {
  if (trace) {
    sim::Game* game = game_.get();
    game_->context().setEventObserver(
        [game, trace = std::move(trace)](std::string_view name, const sim::EventPayload& payload) {
          if (!isAiTraceEvent(name)) return;
          trace(sim::Json{{"tick", game->tick()}, {"event", std::string(name)}, {"payload", sim::Json(payload)}});
        });
  }
  // Runs after the observer is set, so that events raised during init reach the trace too.
  game_->init();
}

AiMatch::~AiMatch() {
  // The observer holds a raw pointer to the game, so it is removed before the game is destroyed.
  if (game_) game_->context().setEventObserver({});
}

void AiMatch::step() {
  if (!ended()) game_->update(0.05);
}

// The limit is per call. The returned count includes the tick after which afterTick asked to stop.
long AiMatch::run(long maxTicks, const std::function<bool(AiMatch&)>& afterTick) {
  long played = 0;
  while (played < maxTicks && !ended()) {
    game_->update(0.05);
    ++played;
    if (afterTick && !afterTick(*this)) break;
  }
  return played;
}

ai::AISystem* AiMatch::aiSystem(int playerId) const {
  for (ai::ComputerOpponent* o : game_->computerOpponents())
    if (o->getPlayerId() == playerId) return dynamic_cast<ai::AISystem*>(o);
  return nullptr;
}

// Null when the seat has no AISystem, or when its brain is of another type.
ai::AIBrain* AiMatch::brain(int playerId) const {
  ai::AISystem* s = aiSystem(playerId);
  return s ? dynamic_cast<ai::AIBrain*>(&s->getBrain()) : nullptr;
}

}  // namespace korvath::tools
