/*
 * Resolves the free functions the rules call to one MatchContext: that of the innermost scope on
 * the calling thread, or else a process-wide default built on first use. A scope saves the
 * previous pointer and puts it back, so scopes must end in reverse order of creation. A context
 * owns its active bus and the replaced ones.
 */
#include "sim/core/match_context.h"

namespace korvath::sim {
namespace {

MatchContext& defaultContext() {
  static MatchContext ctx;
  return ctx;
}

thread_local MatchContext* activeContext = nullptr;

}  // namespace

MatchContext::MatchContext() : bus_(std::make_unique<EventBus>()) {}
MatchContext::~MatchContext() = default;

EventBus& MatchContext::replaceActiveEventBus() {
  bus_->clear();
  retired_.push_back(std::move(bus_));
  bus_ = std::make_unique<EventBus>();
  // The observer is set per bus, so without this it would stay behind on the retired one.
  if (observer_) bus_->setObserver(observer_);
  return *bus_;
}

void MatchContext::setEventObserver(EventBus::Observer observer) {
  observer_ = std::move(observer);
  bus_->setObserver(observer_);
}

MatchContext& currentContext() { return activeContext ? *activeContext : defaultContext(); }

MatchContextScope::MatchContextScope(MatchContext& ctx) : previous_(activeContext) { activeContext = &ctx; }
MatchContextScope::~MatchContextScope() { activeContext = previous_; }

GameRandom& gameRandom() { return currentContext().gameRandom; }
EventBus& eventBus() { return currentContext().eventBus(); }
EventBus& replaceActiveEventBus() { return currentContext().replaceActiveEventBus(); }

void resetEntityIds() { currentContext().resetEntityIds(); }
void setNextEntityId(EntityId next) { currentContext().setNextEntityId(next); }
EntityId peekNextEntityId() { return currentContext().nextEntityId(); }

}  // namespace korvath::sim
