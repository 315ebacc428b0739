// Match exports: a real match (Game) built from a JSON configuration — the play map's text,
// the seats and their factions — stepped by the display-frame loop, and read by the client
// through the render snapshot and a few per-tile grids (terrain, levels, the local player's fog,
// corruption).
//
// Config of korvath_game_create: {"customMapData": text, "slots": [{"playerId", "kind",
// "race", "teamId", "difficulty", "res"}], "mapSeed": number, "mapSettings": {"startingResources":
// "low" | "medium" | "high"}, "aiVsAiConfig": {...} for watch mode, ...} (see parseMatchConfig).
// The seed is chosen at set-up: a configuration without one gets a fresh one here, and the
// answer's "seed" is the one to keep for building the same match again. Its answer, like that of
// korvath_game_info, describes the match, with "warnings": what the match was built without
// ({source, severity, path, index, message, text}; the texts come from the map and are text). Text exports answer with a
// result text (wasm_result.h); pointer and length exports answer 0 for an unknown handle.
// Pointers stay valid while the match lives: the buffers are allocated once, but the client
// must rebuild its views when the memory grows.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "rules/races.h"
#include "sim/core/game_loop.h"
#include "sim/match/game.h"
#include "sim/systems/commands/command.h"
#include "wasm_result.h"

namespace korvath::wasm {
namespace {

constexpr int MAX_GAMES = 8;
constexpr int MAX_GAME_STEP_TICKS = 20000;

// Grid codes of korvath_game_grid_ptr.
enum GridCode : int {
  GRID_TILES = 0,
  GRID_LEVELS = 1,
  GRID_FOG = 2,
  GRID_CORRUPTION_LEVEL = 3,
  GRID_CORRUPTION_STYLE = 4,
  GRID_CORRUPTION_OWNER = 5,  // int16 per tile
  GRID_RAMPS = 6,
};

struct GameHandle {
  std::unique_ptr<sim::Game> game;
  sim::GameLoop loop{[] { return emscripten_get_now(); }};
  sim::SnapshotView view;
  bool hasView = false;
};

std::map<int, std::unique_ptr<GameHandle>>& games() {
  static std::map<int, std::unique_ptr<GameHandle>> all;
  return all;
}
int nextGameHandle = 1;

GameHandle* findGame(int handle) {
  auto it = games().find(handle);
  return it == games().end() ? nullptr : it->second.get();
}

GameHandle& gameOf(int handle) {
  GameHandle* g = findGame(handle);
  if (!g) throw std::invalid_argument("no match with handle " + std::to_string(handle));
  return *g;
}

const sim::SnapshotView& viewOf(GameHandle& g) {
  if (!g.hasView) {
    g.view = g.game->snapshots().renderView(g.game->world(), 1, g.game->state() == sim::GAME_STATE_PLAYING);
    g.hasView = true;
  }
  return g.view;
}

nlohmann::json describe(sim::Game& game) {
  nlohmann::json players = nlohmann::json::array();
  for (const sim::Player& p : game.players()) {
    nlohmann::json row = {{"id", p.id}, {"race", p.race}, {"teamId", p.teamId}, {"isAI", p.isAI}, {"isAlive", p.isAlive}};
    if (const rules::RaceConfig* rc = rules::getRaceConfig(p.race)) {
      row["raceName"] = rc->display.name;
      row["raceColor"] = rc->display.color;
    }
    if (auto s = game.startPositionForPlayer(p.id)) row["start"] = {s->x, s->y};
    players.push_back(std::move(row));
  }
  nlohmann::json warnings = nlohmann::json::array();
  for (const sim::MatchWarning& w : game.warnings())
    warnings.push_back({{"source", w.source}, {"severity", w.severity}, {"path", w.path}, {"index", w.index},
                        {"message", w.message}, {"text", w.text}});
  return {{"width", game.tileMap().width()},
          {"height", game.tileMap().height()},
          {"localPlayerId", game.localPlayerId()},
          {"players", std::move(players)},
          {"entities", game.world().entityCount()},
          {"tick", game.tick()},
          {"seed", game.config().mapSeed.value_or(0)},
          {"mode", std::string(game.mode())},
          {"state", std::string(game.state())},
          {"warnings", std::move(warnings)}};
}

// The result of a finished match with each player's statistics; null while it goes on.
nlohmann::json resultJson(sim::Game& game) {
  const auto& r = game.result();
  if (!r) return nullptr;
  nlohmann::json out = {{"winner", r->winner}, {"state", r->state}};
  if (r->reason) out["reason"] = *r->reason;
  if (r->surrendered) out["surrendered"] = *r->surrendered;
  out["tick"] = r->tick;
  out["players"] = game.statistics().toJson(game.players());
  return out;
}

// A seed for a set-up that chose none: the moment of the call, never the same twice in a session.
double freshSeed() {
  static double calls = 0;
  calls += 1;
  const double t = std::floor(emscripten_get_now() * 1000.0) + calls * 7919.0;
  return std::fmod(t, 2147483646.0) + 1.0;
}

nlohmann::json frameJson(const sim::FrameBegin& f, const GameHandle& g) {
  return {{"ran", f.ran}, {"ticks", f.ticks}, {"frozenSteps", f.frozenSteps}, {"alpha", f.alpha},
          {"draw", f.draw}, {"tick", g.game->tick()}};
}

}  // namespace

// The match of a handle, for the other export files; null for an unknown handle.
sim::Game* gameByHandle(int handle) {
  GameHandle* g = findGame(handle);
  return g ? g->game.get() : nullptr;
}

}  // namespace korvath::wasm

using namespace korvath;
using namespace korvath::wasm;

extern "C" {

EMSCRIPTEN_KEEPALIVE char* korvath_game_create(const char* configJson) {
  return guardJson([&]() -> nlohmann::json {
    nlohmann::json cfg = parseArgJson(configJson, "config");
    if (cfg.is_object() && (!cfg.contains("mapSeed") || cfg["mapSeed"].is_null())) cfg["mapSeed"] = freshSeed();
    if (games().size() >= static_cast<std::size_t>(MAX_GAMES))
      throw std::runtime_error("too many matches open (" + std::to_string(MAX_GAMES) + ")");
    auto g = std::make_unique<GameHandle>();
    g->game = std::make_unique<sim::Game>(sim::parseMatchConfig(cfg));
    g->game->init();
    sim::Game* game = g->game.get();
    GameHandle* raw = g.get();
    g->loop.onUpdate([game, raw](double dt) {
      game->update(dt);
      raw->hasView = false;
    });
    const int handle = nextGameHandle++;
    nlohmann::json out = describe(*game);
    out["handle"] = handle;
    games().emplace(handle, std::move(g));
    return out;
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_destroy(int handle) {
  return guardJson([&]() -> nlohmann::json {
    gameOf(handle);
    games().erase(handle);
    return {{"handle", handle}};
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_info(int handle) {
  return guardJson([&] { return describe(*gameOf(handle).game); });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_step_ticks(int handle, int count) {
  return guardJson([&]() -> nlohmann::json {
    if (count < 0 || count > MAX_GAME_STEP_TICKS)
      throw std::invalid_argument("tick count must be between 0 and " + std::to_string(MAX_GAME_STEP_TICKS));
    GameHandle& g = gameOf(handle);
    for (int i = 0; i < count; ++i) g.loop.manualTick();
    return {{"tick", g.game->tick()}};
  });
}

// "start" (the caller runs its first frame itself), "stop", "pause", "resume".
EMSCRIPTEN_KEEPALIVE char* korvath_game_loop(int handle, const char* action) {
  return guardJson([&]() -> nlohmann::json {
    const std::string a(argText(action, "action"));
    GameHandle& g = gameOf(handle);
    if (a == "start")
      g.loop.start(false);
    else if (a == "stop")
      g.loop.stop();
    else if (a == "pause")
      g.loop.pause();
    else if (a == "resume")
      g.loop.resume();
    else
      throw std::invalid_argument("unknown loop action \"" + a + "\"");
    return {{"running", g.loop.running()}, {"paused", g.loop.paused()}};
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_begin_frame(int handle, double timestampMs) {
  return guardJson([&] {
    GameHandle& g = gameOf(handle);
    return frameJson(g.loop.beginFrame(timestampMs), g);
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_end_frame(int handle) {
  return guardJson([&]() -> nlohmann::json {
    GameHandle& g = gameOf(handle);
    g.loop.endFrame();
    return {{"tick", g.game->tick()}};
  });
}

// Builds the view a frame draws from: the last two ticks blended by alpha. Answers what else
// the frame needs: the tick, the versions of the grids (so the client redraws only what
// changed) and the light of the hour.
EMSCRIPTEN_KEEPALIVE char* korvath_game_render(int handle, double alpha) {
  return guardJson([&]() -> nlohmann::json {
    GameHandle& g = gameOf(handle);
    sim::Game& game = *g.game;
    // lerpSnapshot clamps alpha to [0, 1] and draws the current tick for a NaN.
    g.view = game.snapshots().renderView(game.world(), alpha, game.state() == sim::GAME_STATE_PLAYING);
    g.hasView = true;
    const sim::DayNightCycle& dn = game.dayNight();
    nlohmann::json ambient = nullptr;
    if (auto a = dn.getAmbientOverlay()) ambient = {{"r", a->r}, {"g", a->g}, {"b", a->b}, {"alpha", a->alpha}};
    return {{"tick", game.tick()},
            {"rows", g.view.entityCount()},
            {"terrainVersion", game.tileMap().terrainVersion},
            {"fogVersion", game.fog().stateVersion},
            {"corruptionVersion", game.corruption().version},
            {"phase", std::string(sim::dayPhaseName(dn.getPhase()))},
            {"nightFactor", dn.getNightFactor()},
            {"overlayAlpha", dn.getOverlayAlpha()},
            {"dayProgress", dn.getDayProgress()},
            {"ambient", ambient}};
  });
}

// The seat's surrender, as its own command: in a match of two seats the other side wins at once;
// with more seats the seat leaves and the end conditions decide. A player id that is not a seat
// still in the match changes nothing. Answers {"state", "result"} (result as korvath_game_result).
EMSCRIPTEN_KEEPALIVE char* korvath_game_surrender(int handle, int playerId) {
  return guardJson([&]() -> nlohmann::json {
    GameHandle& g = gameOf(handle);
    g.game->surrender(playerId);
    g.hasView = false;
    return {{"state", std::string(g.game->state())}, {"result", resultJson(*g.game)}};
  });
}

// null while the match goes on; once "game-over" came: {"winner", "state" ("VICTORY", "DEFEAT",
// "stalemate" or "ai_vs_ai_complete"), "reason" (stalemates), "surrendered" (the seat whose
// surrender ended it), "tick" (the tick it ended in), "players": korvath_game_stats}.
EMSCRIPTEN_KEEPALIVE char* korvath_game_result(int handle) {
  return guardJson([&] { return resultJson(*gameOf(handle).game); });
}

// Each player's statistics so far, creep player included: [{"id", "unitsTrained", "unitsLost",
// "buildingsBuilt", "buildingsLost", "resourcesGathered": {"gold", "lumber", "stone", "oil"}}].
EMSCRIPTEN_KEEPALIVE char* korvath_game_stats(int handle) {
  return guardJson([&] {
    sim::Game& game = *gameOf(handle).game;
    return game.statistics().toJson(game.players());
  });
}

// A command as the client would send it, checked against the match as it is now (its map, its
// entity count): answers the command in its wire form, or the error that names the refused
// field. Commands enter a match only through this decoder.
EMSCRIPTEN_KEEPALIVE char* korvath_game_decode_command(int handle, const char* commandJson) {
  return guardJson([&]() -> nlohmann::json {
    sim::Game& game = *gameOf(handle).game;
    const nlohmann::json input = parseArgJson(commandJson, "command");
    const sim::DecodedCommand d = sim::decodeCommand(input, sim::commandLimitsFor(game.tileMap(), game.world()));
    if (!d.command) throw std::invalid_argument(d.error);
    return sim::encodeCommand(*d.command);
  });
}

// Byte address and float length of snapshot buffer i of the last render (0 core, 1 + t side
// table t); 0 for an unknown handle or index.
EMSCRIPTEN_KEEPALIVE std::uintptr_t korvath_game_buffer_ptr(int handle, int i) {
  try {
    GameHandle* g = findGame(handle);
    if (!g || i < 0 || i >= sim::SNAPSHOT_BUFFER_COUNT) return 0;
    return reinterpret_cast<std::uintptr_t>(viewOf(*g).buffers[static_cast<std::size_t>(i)]);
  } catch (...) {
    return 0;
  }
}

EMSCRIPTEN_KEEPALIVE int korvath_game_buffer_length(int handle, int i) {
  try {
    GameHandle* g = findGame(handle);
    if (!g || i < 0 || i >= sim::SNAPSHOT_BUFFER_COUNT) return 0;
    return static_cast<int>(viewOf(*g).lengths[static_cast<std::size_t>(i)]);
  } catch (...) {
    return 0;
  }
}

// The snapshot string table from entry `from` on: [[hash, text], ...].
EMSCRIPTEN_KEEPALIVE char* korvath_game_strings(int handle, int from) {
  return guardJson([&] {
    GameHandle& g = gameOf(handle);
    nlohmann::json list = nlohmann::json::array();
    const auto& entries = g.game->snapshots().strings().entries();
    for (std::size_t k = from < 0 ? 0 : static_cast<std::size_t>(from); k < entries.size(); ++k)
      list.push_back({entries[k].first, entries[k].second});
    return list;
  });
}

// A per-tile grid, row-major, width x height cells (uint8, the corruption owner int16); 0 when
// the match has no such grid (a map without cliffs has no levels).
EMSCRIPTEN_KEEPALIVE std::uintptr_t korvath_game_grid_ptr(int handle, int code) {
  try {
    GameHandle* g = findGame(handle);
    if (!g) return 0;
    sim::Game& game = *g->game;
    auto addr = [](const auto& v) { return v.empty() ? std::uintptr_t{0} : reinterpret_cast<std::uintptr_t>(v.data()); };
    switch (code) {
      case GRID_TILES: return addr(game.tileMap().tiles());
      case GRID_LEVELS: return addr(game.tileMap().cliffLevelGrid());
      case GRID_FOG: return addr(game.fog().states());
      case GRID_CORRUPTION_LEVEL: return addr(game.corruption().level);
      case GRID_CORRUPTION_STYLE: return addr(game.corruption().style);
      case GRID_CORRUPTION_OWNER: return addr(game.corruption().owner);
      case GRID_RAMPS: return addr(game.tileMap().rampMaskGrid());
      default: return 0;
    }
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
