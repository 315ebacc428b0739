// The core of the engine's C API: matches (or bare worlds) held by handle, frames and ticks,
// events in and out, and the state hash.
//
// Config of korvath_match_create: {"scenario": "demo" | "empty", "seed": int, "entities": int}.
// Every export answers with a result text (see wasm_result.h); events emitted by the
// simulation are queued in emission order until korvath_match_drain_events takes them.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "sim/core/components.h"
#include "sim/core/demo_world.h"
#include "sim/core/game_loop.h"
#include "sim/core/match_context.h"
#include "sim/core/world.h"
#include "wasm_result.h"

namespace korvath::wasm {
namespace {

// Events kept for the presentation between drains; beyond this the oldest are dropped and
// counted, so a page that stops draining cannot exhaust memory.
constexpr std::size_t MAX_QUEUED_EVENTS = 20000;
// Creating a match while this many are open fails; destroying one frees its place.
constexpr int MAX_MATCHES = 64;
// Bounds a single step call, which returns only after all its ticks have run.
constexpr int MAX_STEP_TICKS = 100000;

struct QueuedEvent {
  std::string name;
  nlohmann::json payload;
};

// One match with everything it owns. ctx must stay declared before world, which is built from it
// and has to be destroyed first. The callbacks capture this, so a Match must keep its address;
// that is why it is held through a unique_ptr.
struct Match {
  sim::MatchContext ctx;
  sim::World world{ctx};
  sim::GameLoop loop{[] { return emscripten_get_now(); }};
  std::deque<QueuedEvent> events;
  std::uint64_t droppedEvents = 0;
  // Set only while korvath_match_emit runs, to keep the observer from queueing.
  bool inbound = false;

  // The observer is in place before the world is filled, so events emitted on this bus during
  // set-up are queued for the first drain.
  Match() {
    loop.onUpdate([this](double dt) { world.update(dt); });
    watchBus();
  }
  void watchBus() {
    ctx.setEventObserver([this](std::string_view name, const nlohmann::json& payload) {
      if (inbound) return;  // events the presentation sent in are not echoed back
      if (events.size() >= MAX_QUEUED_EVENTS) {
        events.pop_front();
        ++droppedEvents;
      }
      // Name and payload are copied, because the queue outlives the emit call that passed them.
      events.push_back({std::string(name), payload});
    });
  }
};

// Keyed by handle. Adding or erasing other matches leaves a Match where it is, since the map holds
// only pointers.
std::map<int, std::unique_ptr<Match>>& matches() {
  static std::map<int, std::unique_ptr<Match>> all;
  return all;
}
// Handles count up from 1 and are not given out again after a destroy, so an old handle finds
// nothing rather than some newer match.
int nextHandle = 1;

// Throws for an unknown handle, which guardJson turns into an error result; callers need no null
// check.
Match& matchOf(int handle) {
  auto it = matches().find(handle);
  if (it == matches().end()) throw std::invalid_argument("no match with handle " + std::to_string(handle));
  return *it->second;
}

// A missing key gives the fallback, which is not checked against the range. A value of another
// type throws, and that includes 1.0, which JSON parsing stores as a float.
int intField(const nlohmann::json& cfg, const char* key, int fallback, long min, long max) {
  auto it = cfg.find(key);
  if (it == cfg.end()) return fallback;
  if (!it->is_number_integer()) throw std::invalid_argument(std::string("config.") + key + " must be an integer");
  // Read as 64 bits so that the range check sees the real value: 3000000000 is refused instead of
  // being narrowed to an int first.
  const auto v = it->get<std::int64_t>();
  if (v < min || v > max)
    throw std::invalid_argument(std::string("config.") + key + " must be between " + std::to_string(min) + " and " +
                                std::to_string(max));
  return static_cast<int>(v);
}

// The tick is read when the record is built, after beginFrame has returned, so it already includes
// the ticks this frame ran.
nlohmann::json frameJson(const sim::FrameBegin& f, const Match& m) {
  return {{"ran", f.ran}, {"ticks", f.ticks}, {"frozenSteps", f.frozenSteps}, {"alpha", f.alpha},
          {"draw", f.draw}, {"tick", m.loop.ticks()}};
}

// Ticks go through the loop (so its tick number stays the match's) in the match's context.
template <class Body>
auto inMatch(int handle, Body&& body) {
  // The lookup comes first, so an unknown handle throws before any context is entered. The scope
  // then lasts until body returns or throws.
  Match& m = matchOf(handle);
  sim::MatchContextScope scope(m.ctx);
  return body(m);
}

}  // namespace
}  // namespace korvath::wasm

using namespace korvath;
using namespace korvath::wasm;

extern "C" {

// Checks the config, builds the match and registers it last. A throw on the way destroys the
// half-built match and uses up no handle.
EMSCRIPTEN_KEEPALIVE char* korvath_match_create(const char* configJson) {
  return guardJson([&]() -> nlohmann::json {
    nlohmann::json cfg = parseArgJson(configJson, "config");
    if (!cfg.is_object()) throw std::invalid_argument("config must be a JSON object");
    if (matches().size() >= static_cast<std::size_t>(MAX_MATCHES))
      throw std::runtime_error("too many matches open (" + std::to_string(MAX_MATCHES) + ")");
    std::string scenario = "empty";
    if (auto it = cfg.find("scenario"); it != cfg.end()) {
      if (!it->is_string()) throw std::invalid_argument("config.scenario must be a string");
      scenario = it->get<std::string>();
    }
    auto m = std::make_unique<Match>();
    // Declared after m, so on a throw the scope ends while its context still exists. Moving m into
    // the table later does not disturb it, as the Match itself stays in place.
    sim::MatchContextScope scope(m->ctx);
    if (scenario == "demo") {
      sim::DemoConfig demo;
      // The demo's own defaults serve as fallbacks for keys the config leaves out.
      demo.seed = intField(cfg, "seed", demo.seed, INT32_MIN, INT32_MAX);
      demo.entities = intField(cfg, "entities", demo.entities, 1, sim::DEMO_MAX_ENTITIES);
      sim::buildDemoWorld(m->world, demo);
    } else if (scenario == "empty") {
      // An empty world takes only the seed, 1 when absent; an entities key is ignored here.
      m->ctx.gameRandom.seed(intField(cfg, "seed", 1, INT32_MIN, INT32_MAX));
    } else {
      throw std::invalid_argument("unknown scenario \"" + scenario + "\" (known: demo, empty)");
    }
    const int handle = nextHandle++;
    // The entity count has to be read before the next statement moves m away.
    nlohmann::json out = {{"handle", handle}, {"entities", m->world.entityCount()}};
    matches().emplace(handle, std::move(m));
    return out;
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_destroy(int handle) {
  return guardJson([&]() -> nlohmann::json {
    // Called for its throw alone: erase would accept an unknown handle silently, and the caller
    // would be told that it worked.
    matchOf(handle);
    matches().erase(handle);
    return {{"handle", handle}};
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_step_ticks(int handle, int count) {
  return guardJson([&] {
    // Checked before the handle is looked up. A count of 0 is allowed and simply reports the
    // current tick.
    if (count < 0 || count > MAX_STEP_TICKS)
      throw std::invalid_argument("tick count must be between 0 and " + std::to_string(MAX_STEP_TICKS));
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      for (int i = 0; i < count; ++i) m.loop.manualTick();
      return {{"tick", m.loop.ticks()}};
    });
  });
}

// Loop control: "start" (the caller runs its first frame itself), "stop", "pause", "resume".
EMSCRIPTEN_KEEPALIVE char* korvath_match_loop(int handle, const char* action) {
  return guardJson([&] {
    std::string a(argText(action, "action"));
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      if (a == "start")
        m.loop.start(false);
      else if (a == "stop")
        m.loop.stop();
      else if (a == "pause")
        m.loop.pause();
      else if (a == "resume")
        m.loop.resume();
      else if (a == "invalidate")
        m.loop.invalidateRender();
      else
        throw std::invalid_argument("unknown loop action \"" + a + "\"");
      // Reports the loop's state after the action, so the caller need not track it.
      return {{"running", m.loop.running()}, {"paused", m.loop.paused()}};
    });
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_set_speed(int handle, double speed) {
  return guardJson([&] {
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      m.loop.setSpeedMultiplier(speed);
      // Reads the speed back, so the answer is what the loop holds rather than an echo of the
      // argument.
      return {{"speed", m.loop.speedMultiplier()}};
    });
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_begin_frame(int handle, double timestampMs) {
  return guardJson([&] {
    return inMatch(handle, [&](Match& m) { return frameJson(m.loop.beginFrame(timestampMs), m); });
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_end_frame(int handle) {
  return guardJson([&] {
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      m.loop.endFrame();
      return {{"tick", m.loop.ticks()}};
    });
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_emit(int handle, const char* name, const char* payloadJson) {
  return guardJson([&] {
    std::string eventName(argText(name, "event name"));
    if (eventName.empty() || eventName.size() > 128) throw std::invalid_argument("event name must be 1 to 128 characters");
    // A null payload stands for an empty object. Parsing happens before the match is touched, so
    // malformed text emits nothing.
    nlohmann::json payload = payloadJson ? parseArgJson(payloadJson, "payload") : nlohmann::json::object();
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      // Clears the flag even when a listener throws; if it stayed set, the observer would discard
      // every later event of this match. The assignment in the initialiser both sets the flag and
      // yields the reference the guard keeps.
      struct Inbound {
        bool& flag;
        ~Inbound() { flag = false; }
      } guard{m.inbound = true};
      m.ctx.eventBus().emit(eventName, payload);
      return {{"listeners", m.ctx.eventBus().listenerCount(eventName)}};
    });
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_drain_events(int handle) {
  return guardJson([&] {
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      nlohmann::json list = nlohmann::json::array();
      // Moves the events out in queue order; the emptied shells are cleared right after.
      for (auto& e : m.events) list.push_back({{"name", std::move(e.name)}, {"payload", std::move(e.payload)}});
      m.events.clear();
      nlohmann::json out = {{"events", std::move(list)}, {"dropped", m.droppedEvents}};
      // Reset so that each drain reports only the events lost since the previous one.
      m.droppedEvents = 0;
      return out;
    });
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_state_hash(int handle) {
  return guardJson([&] {
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      return {{"hash", sim::hashHex(sim::demoStateHash(m.world))}, {"tick", m.loop.ticks()}};
    });
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_match_info(int handle) {
  return guardJson([&] {
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      // Taken once, so the three means below come from the same reading.
      const auto w = m.loop.getWorkBreakdown();
      return {{"tick", m.loop.ticks()},
              {"entities", m.world.entityCount()},
              {"running", m.loop.running()},
              {"paused", m.loop.paused()},
              {"speed", m.loop.speedMultiplier()},
              {"fps", m.loop.fps()},
              {"simMeanMs", w.simMeanMs},
              {"renderMeanMs", w.renderMeanMs},
              {"intervalMeanMs", w.intervalMeanMs}};
    });
  });
}

// Positions of the entities carrying "position", ascending id: [id, pixelX, pixelY, ...].
EMSCRIPTEN_KEEPALIVE char* korvath_match_positions(int handle) {
  return guardJson([&] {
    return inMatch(handle, [&](Match& m) -> nlohmann::json {
      // One flat array with three numbers per entity, so the entity at index i starts at 3 × i and
      // two entities give six numbers.
      nlohmann::json out = nlohmann::json::array();
      for (const sim::Entity* e : m.world.cached<sim::Position>()) {
        const auto* p = e->get<sim::Position>();
        out.push_back(e->id());
        out.push_back(p->pixelX);
        out.push_back(p->pixelY);
      }
      return out;
    });
  });
}

}  // extern "C"
