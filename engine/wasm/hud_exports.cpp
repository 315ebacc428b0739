// Exports the in-match interface reads: the local player's stock, the command card of a
// selection, one entity's panel facts, and the match's events for the presentation (feedback,
// alerts, notices, sounds). Orders go through korvath_game_issue (input_exports.cpp).
//
// korvath_game_watch_events(handle, names): from now on the match's events of these names (a JSON
// list of strings, added to those already watched) are kept, in emission order, until
// korvath_game_drain_events takes them: {"events": [{"name", "payload"}], "dropped": n}. Beyond
// MAX_QUEUED_EVENTS the oldest are dropped and counted. Watching changes nothing in the match:
// the events are copied as they pass.
#include <emscripten/emscripten.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "sim/match/command_card.h"
#include "sim/match/game.h"
#include "wasm_result.h"

namespace korvath::wasm {

sim::Game* gameByHandle(int handle);

namespace {

constexpr std::size_t MAX_QUEUED_EVENTS = 4096;
constexpr std::size_t MAX_WATCHED_NAMES = 256;
constexpr std::size_t MAX_CARD_IDS = 512;

struct EventQueue {
  std::set<std::string, std::less<>> names;
  std::deque<std::pair<std::string, nlohmann::json>> events;
  std::uint64_t dropped = 0;
};

std::map<int, std::unique_ptr<EventQueue>>& queues() {
  static std::map<int, std::unique_ptr<EventQueue>> all;
  return all;
}

sim::Game& liveGame(int handle) {
  sim::Game* game = gameByHandle(handle);
  if (!game) throw std::invalid_argument("no match with handle " + std::to_string(handle));
  return *game;
}

// Queues of matches that are gone are let go.
void pruneQueues() {
  for (auto it = queues().begin(); it != queues().end();)
    it = gameByHandle(it->first) ? std::next(it) : queues().erase(it);
}

std::vector<sim::EntityId> idList(const nlohmann::json& list) {
  if (!list.is_array()) throw std::invalid_argument("ids must be a list of entity ids");
  if (list.size() > MAX_CARD_IDS) throw std::invalid_argument("too many ids (at most " + std::to_string(MAX_CARD_IDS) + ")");
  std::vector<sim::EntityId> ids;
  for (const auto& v : list) {
    if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > 4294967295LL)
      throw std::invalid_argument("ids must be positive integers");
    ids.push_back(static_cast<sim::EntityId>(v.get<long long>()));
  }
  return ids;
}

}  // namespace
}  // namespace korvath::wasm

using namespace korvath;
using namespace korvath::wasm;

extern "C" {

// {"playerId", "race", "gold", "lumber", "stone", "oil", "population", "maxPopulation", "arcane"};
// null for a spectator.
EMSCRIPTEN_KEEPALIVE char* korvath_game_player_state(int handle) {
  return guardJson([&]() -> nlohmann::json {
    sim::Game& game = liveGame(handle);
    const sim::Player* p = game.getPlayer(game.localPlayerId());
    if (!p) return nullptr;
    return {{"playerId", p->id},
            {"race", p->race},
            {"gold", p->resources.gold},
            {"lumber", p->resources.lumber},
            {"stone", p->resources.stone},
            {"oil", p->resources.oil},
            {"population", p->population},
            {"maxPopulation", p->maxPopulation},
            {"arcane", p->arcane}};
  });
}

// The command card of the selection (a JSON list of ids, primary first) for the local player.
EMSCRIPTEN_KEEPALIVE char* korvath_game_command_card(int handle, const char* idsJson) {
  return guardJson([&] {
    sim::Game& game = liveGame(handle);
    return sim::commandCard(game, game.localPlayerId(), idList(parseArgJson(idsJson, "ids")));
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_entity_details(int handle, int entityId) {
  return guardJson([&] { return sim::entityDetails(liveGame(handle), static_cast<sim::EntityId>(entityId)); });
}

// {id: display name} for a JSON list of unit, hero, building and research ids.
EMSCRIPTEN_KEEPALIVE char* korvath_game_display_names(int handle, const char* idsJson) {
  return guardJson([&]() -> nlohmann::json {
    liveGame(handle);
    const nlohmann::json list = parseArgJson(idsJson, "ids");
    if (!list.is_array() || list.size() > MAX_CARD_IDS) throw std::invalid_argument("ids must be a list of at most 512 ids");
    nlohmann::json out = nlohmann::json::object();
    for (const auto& v : list) {
      if (!v.is_string() || v.get<std::string>().size() > 128) throw std::invalid_argument("ids must be strings");
      out[v.get<std::string>()] = sim::displayName(v.get<std::string>());
    }
    return out;
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_watch_events(int handle, const char* namesJson) {
  return guardJson([&]() -> nlohmann::json {
    sim::Game& game = liveGame(handle);
    const nlohmann::json names = parseArgJson(namesJson, "event names");
    if (!names.is_array()) throw std::invalid_argument("event names must be a list of strings");
    pruneQueues();
    auto& slot = queues()[handle];
    const bool fresh = !slot;
    if (fresh) slot = std::make_unique<EventQueue>();
    EventQueue* q = slot.get();
    for (const auto& n : names) {
      if (!n.is_string() || n.get<std::string>().empty() || n.get<std::string>().size() > 128)
        throw std::invalid_argument("event names must be strings of 1 to 128 characters");
      if (q->names.size() >= MAX_WATCHED_NAMES) throw std::invalid_argument("too many watched event names");
      q->names.insert(n.get<std::string>());
    }
    if (fresh)
      game.context().setEventObserver([q](std::string_view name, const nlohmann::json& payload) {
        if (!q->names.contains(name)) return;
        if (q->events.size() >= MAX_QUEUED_EVENTS) {
          q->events.pop_front();
          ++q->dropped;
        }
        q->events.emplace_back(std::string(name), payload);
      });
    return {{"watching", q->names.size()}};
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_drain_events(int handle) {
  return guardJson([&]() -> nlohmann::json {
    liveGame(handle);
    nlohmann::json list = nlohmann::json::array();
    std::uint64_t dropped = 0;
    if (auto it = queues().find(handle); it != queues().end()) {
      EventQueue& q = *it->second;
      for (auto& [name, payload] : q.events) list.push_back({{"name", std::move(name)}, {"payload", std::move(payload)}});
      q.events.clear();
      dropped = q.dropped;
      q.dropped = 0;
    }
    return {{"events", std::move(list)}, {"dropped", dropped}};
  });
}

}  // extern "C"
