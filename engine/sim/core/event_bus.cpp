/*
 * Keeps one channel of listeners per event name and calls them synchronously in registration
 * order. Removing a listener during an emission only marks it inactive, because the walk still
 * uses the channel; compact() drops such entries once no walk of that name is running. Clearing is
 * permanent, as registration, removal and emission all test the flag it sets.
 */
#include "sim/core/event_bus.h"

#include <memory>

#include "shared/constants.h"
#include "sim/core/match_context.h"

namespace korvath::sim {

ListenerHandle EventBus::on(std::string_view name, EventListener fn) {
  if (cleared_ || !fn) return 0;
  auto it = channels_.find(name);
  if (it == channels_.end()) it = channels_.emplace(std::string(name), Channel{}).first;
  // Handles start at 1, which leaves 0 to mean that nothing was registered.
  ListenerHandle h = nextHandle_++;
  it->second.listeners.push_back(Listener{h, std::move(fn), true});
  ++it->second.live;
  return h;
}

ListenerHandle EventBus::once(std::string_view name, EventListener fn) {
  if (cleared_ || !fn) return 0;
  // The wrapper needs a handle that exists only after on() returns, so both share this cell.
  auto handle = std::make_shared<ListenerHandle>(0);
  std::string key(name);
  *handle = on(name, [this, handle, key, fn = std::move(fn)](const EventPayload& payload) {
    // Removing first keeps an emission of the same name from inside fn from calling it again.
    off(key, *handle);
    fn(payload);
  });
  return *handle;
}

void EventBus::off(std::string_view name, ListenerHandle handle) {
  if (cleared_) return;
  auto it = channels_.find(name);
  if (it == channels_.end()) return;
  for (auto& l : it->second.listeners) {
    // Testing active keeps a repeated off() with one handle from lowering live twice.
    if (l.handle == handle && l.active) {
      l.active = false;
      --it->second.live;
      break;
    }
  }
  compact(it);
}

void EventBus::compact(std::map<std::string, Channel, std::less<>>::iterator it) {
  // Entries are only erased while nobody walks them.
  if (it->second.emitting > 0) return;
  if (it->second.live == 0) {
    channels_.erase(it);
    return;
  }
  auto& ls = it->second.listeners;
  for (auto l = ls.begin(); l != ls.end();) l = l->active ? l + 1 : ls.erase(l);
}

void EventBus::emit(std::string_view name, const EventPayload& payload) {
  if (cleared_) return;
  if (observer_) observer_(name, payload);
  auto it = channels_.find(name);
  if (it == channels_.end()) return;
  // Map nodes stay put when names are added, and a channel with emitting above 0 is not erased, so
  // this reference outlasts whatever listeners register or remove.
  Channel& ch = it->second;
  ++ch.emitting;
  ++emitDepth_;
  struct Leave {
    EventBus* bus;
    Channel* ch;
    ~Leave() {
      --ch->emitting;
      --bus->emitDepth_;
    }
  };
  {
    // The destructor lowers the counters on an early return or exception too. The scope closes
    // before compact(), which does nothing while emitting is above 0; in nested emissions of one
    // name only the outermost brings it to 0.
    Leave leave{this, &ch};
    // Index walk: listeners appended during the walk are reached; a deque keeps earlier
    // entries in place while it grows.
    for (std::size_t i = 0; i < ch.listeners.size(); ++i) {
      if (cleared_) return;
      Listener& l = ch.listeners[i];
      if (!l.active) continue;
      l.fn(payload);
    }
  }
  if (cleared_) {
    auto left = channels_.find(name);
    if (left != channels_.end() && left->second.emitting == 0) channels_.erase(left);
    return;
  }
  auto again = channels_.find(name);
  if (again != channels_.end()) compact(again);
}

void EventBus::clear() {
  cleared_ = true;
  observer_ = nullptr;
  // Channels being walked stay allocated until their walk ends; the rest go now.
  for (auto it = channels_.begin(); it != channels_.end();) {
    for (auto& l : it->second.listeners) l.active = false;
    it->second.live = 0;
    if (it->second.emitting == 0)
      it = channels_.erase(it);
    else
      ++it;
  }
}

std::size_t EventBus::listenerCount(std::string_view name) const {
  auto it = channels_.find(name);
  return it == channels_.end() ? 0 : it->second.live;
}

EventBus& EventBus::getInstance() { return currentContext().eventBus(); }

bool isPresentationOnlyEvent(std::string_view name) {
  for (std::string_view n : PRESENTATION_ONLY_EVENTS)
    if (n == name) return true;
  return false;
}

}  // namespace korvath::sim
