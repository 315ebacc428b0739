// A match with computer players, run headlessly: the seats (race, human or computer, difficulty,
// team), a play map and a seed make the match configuration; AiMatch builds the match as the game
// does, runs it a tick at a time or to its end, and can trace what its computer players decide.
//
// Shared by the commands that play computer players against each other (`match`, `ai-check`, the
// tournament) and by the AI benchmark, so that all of them set a match up the same way.
//
// The trace: one JSON object per AI event, {"tick": the match tick it came in, "event": its name,
// "payload": its payload}, for the events a computer player announces (personality, state
// changes, goals, phase shift, build orders, failed orders, walls) and the ends of seats and of the
// match ("player-eliminated", "game-over"). Unit orders (move, gather, attack) are left out: they
// are many, and what they do shows in the state. The same match traces the same bytes in every
// build.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/event_bus.h"
#include "sim/match/game.h"

namespace korvath::ai {
class AISystem;
class AIBrain;
}  // namespace korvath::ai

namespace korvath::tools {

struct AiMatchSeat {
  std::string race = "random";
  std::string kind = "ai";  // "ai", or "human" (a seat nobody plays: it stands idle)
  std::string difficulty = "hard";
  std::optional<int> team;
};

struct AiMatchSetup {
  std::string mapText;  // the play map's text
  std::vector<AiMatchSeat> seats;
  long seed = 1;
  // Watch mode: every seat a computer player, the watched match's bonus and stalemate detector.
  bool watch = false;
  std::optional<long> timeLimit;  // watch mode's absolute limit in ticks
};

// The parts of a comma-separated list, empty parts kept ("" gives one empty part).
std::vector<std::string> splitCommas(const std::string& text);

// The seats of a comma-separated race list: seat 0 `firstKind` ("human" or "ai"), the others
// computer players; `difficulties` is one difficulty for every seat or one per seat,
// comma-separated (empty: "medium", as a match without one). False, with `error` set, when the
// difficulty list does not fit the seats or names an unknown difficulty.
bool parseSeats(const std::string& races, const std::string& difficulties, std::string_view firstKind,
                std::vector<AiMatchSeat>& out, std::string& error);

// The match configuration of a setup.
sim::MatchConfig makeMatchConfig(const AiMatchSetup& setup);

// A hand-made open play map of side x side grass tiles with `starts` starts (1 to 8) spread over
// it, in the order seats take them: corners first (top-left, bottom-right, top-right,
// bottom-left), then the middles of the edges; a 3 x 3 gold mine 8 tiles from each start toward
// the middle, a 13 x 5 wood above each start, and one more mine in the middle of the map. For
// runs on sizes the classic maps lack (the AI benchmark, tournaments on 256 x 256).
std::string openTestMap(int side, int starts);

// Whether an event belongs in the AI trace.
bool isAiTraceEvent(std::string_view name);

class AiMatch {
 public:
  using TraceSink = std::function<void(const sim::Json& line)>;

  // Builds and assembles the match; throws sim::MatchStartError as a match does. With a sink,
  // every AI event from the match's assembly on goes to it.
  explicit AiMatch(const AiMatchSetup& setup, TraceSink trace = {});
  ~AiMatch();
  AiMatch(const AiMatch&) = delete;
  AiMatch& operator=(const AiMatch&) = delete;

  sim::Game& game() { return *game_; }
  bool ended() const { return game_->result().has_value(); }
  // One tick (nothing once the match has ended).
  void step();
  // Ticks until the match ends or `maxTicks` more were played; `afterTick` (optional) is asked
  // after each one and stops the run by returning false. Returns the ticks played.
  long run(long maxTicks, const std::function<bool(AiMatch&)>& afterTick = {});

  // The driver and the brain of a computer seat; nullptr for other seats.
  ai::AISystem* aiSystem(int playerId) const;
  ai::AIBrain* brain(int playerId) const;

 private:
  std::unique_ptr<sim::Game> game_;
};

}  // namespace korvath::tools
