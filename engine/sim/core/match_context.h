// MatchContext: the per-match simulation state that the rules reach by name — the random
// generator `gameRandom`, the entity-id counter and the active event bus.
//
// Several matches may live in one process (lockstep peers and save round trips in tests): each
// owns a context, and the free functions gameRandom(), eventBus(), resetEntityIds() ... resolve
// to the context made current with MatchContextScope. A world keeps the context it was built
// in, so its ids never come from another match's counter.
#pragma once

#include <memory>
#include <vector>

#include "sim/core/entity_id.h"
#include "sim/core/event_bus.h"
#include "sim/core/game_random.h"

namespace korvath::sim {

class MatchContext {
 public:
  MatchContext();
  MatchContext(const MatchContext&) = delete;
  MatchContext& operator=(const MatchContext&) = delete;
  ~MatchContext();

  GameRandom gameRandom;

  EntityId nextEntityId() const { return nextEntityId_; }
  void setNextEntityId(EntityId next) { nextEntityId_ = next; }
  void resetEntityIds() { nextEntityId_ = 1; }
  // Hands out the counter's value and advances it.
  EntityId takeEntityId() { return nextEntityId_++; }

  EventBus& eventBus() { return *bus_; }
  // Clears the active bus and installs a fresh one, which it returns. The old bus stays alive
  // (and ignores every call) for as long as the context, so stale references stay harmless.
  EventBus& replaceActiveEventBus();
  // An observer of every event on the match's active bus, kept across bus replacements (the
  // engine boundary uses it to hand the simulation's events to the presentation).
  void setEventObserver(EventBus::Observer observer);

 private:
  EventBus::Observer observer_;
  EntityId nextEntityId_ = 1;
  std::unique_ptr<EventBus> bus_;
  std::vector<std::unique_ptr<EventBus>> retired_;
};

// The current context: the innermost MatchContextScope's, else the process's default one.
MatchContext& currentContext();

// Makes a context current for the lifetime of the scope (scopes nest).
class MatchContextScope {
 public:
  explicit MatchContextScope(MatchContext& ctx);
  ~MatchContextScope();
  MatchContextScope(const MatchContextScope&) = delete;
  MatchContextScope& operator=(const MatchContextScope&) = delete;

 private:
  MatchContext* previous_;
};

// The names the rules use, resolved to the current context.
GameRandom& gameRandom();
EventBus& eventBus();
EventBus& replaceActiveEventBus();

}  // namespace korvath::sim
