// EventBus: synchronous named events between systems, the match and the presentation.
//
// Listeners of a name run in the order they were first registered. A listener registered while
// its name is being emitted is reached in that same emission; one removed before it is reached
// is skipped. Once cleared, the bus ignores every later call, so listeners of a finished match
// never see events of the next one. Payloads are plain JSON records.
//
// Listeners are identified by the handle that on()/once() return; off() takes that handle.
// An optional observer sees every emission in order (the engine boundary uses it to hand the
// simulation's events to the presentation).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvath::sim {

using EventPayload = nlohmann::json;
using EventListener = std::function<void(const EventPayload&)>;
using ListenerHandle = std::uint64_t;

class EventBus {
 public:
  EventBus() = default;
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  // Registers a listener; 0 when the bus has been cleared.
  ListenerHandle on(std::string_view name, EventListener fn);
  // A listener that removes itself before its first call.
  ListenerHandle once(std::string_view name, EventListener fn);
  // Removes a listener; drops the name when it has no listener left.
  void off(std::string_view name, ListenerHandle handle);
  void emit(std::string_view name, const EventPayload& payload = EventPayload::object());
  // Removes every listener and ignores all later calls.
  void clear();
  bool isCleared() const { return cleared_; }

  std::size_t listenerCount(std::string_view name) const;
  // Whether an emission of `name` reaches anyone (a listener or the observer); presentation-only
  // events skip building their payload when it would not.
  bool hasAudience(std::string_view name) const { return static_cast<bool>(observer_) || listenerCount(name) > 0; }

  using Observer = std::function<void(std::string_view name, const EventPayload& payload)>;
  // Sees every emission before its listeners run; empty to remove.
  void setObserver(Observer observer) { observer_ = std::move(observer); }

  // The current match's bus.
  static EventBus& getInstance();

 private:
  struct Listener {
    ListenerHandle handle;
    EventListener fn;
    bool active;
  };
  struct Channel {
    std::deque<Listener> listeners;
    int emitting = 0;
    std::size_t live = 0;
  };
  void compact(std::map<std::string, Channel, std::less<>>::iterator it);

  std::map<std::string, Channel, std::less<>> channels_;
  ListenerHandle nextHandle_ = 1;
  bool cleared_ = false;
  int emitDepth_ = 0;
  Observer observer_;
};

// Whether `name` is one of PRESENTATION_ONLY_EVENTS (shared constants): events emitted for sound,
// text and effects that nothing in the simulation reads.
bool isPresentationOnlyEvent(std::string_view name);

}  // namespace korvath::sim
