/*
 * Checks how the event bus delivers, using small scenarios whose listeners append to a vector or
 * bump a counter that is compared afterwards. Comparing the whole vector catches wrong order,
 * missing calls and extra calls at once. The early tests own a bare bus; the last two reach it
 * through a MatchContext, where the active bus can be swapped while a reference to the earlier one
 * is kept.
 */
#include "sim/core/event_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/match_context.h"

namespace korvath::sim {
namespace {

TEST(EventBus, ListenersRunInRegistrationOrderWithThePayload) {
  EventBus bus;
  std::vector<std::string> log;
  bus.on("entity-died", [&](const EventPayload& p) { log.push_back("a" + std::to_string(p["entityId"].get<int>())); });
  bus.on("entity-died", [&](const EventPayload& p) { log.push_back("b" + std::to_string(p["entityId"].get<int>())); });
  bus.on("unit-trained", [&](const EventPayload&) { log.push_back("other"); });
  bus.emit("entity-died", {{"entityId", 4}});
  EXPECT_EQ(log, (std::vector<std::string>{"a4", "b4"}));
}

TEST(EventBus, ChangesDuringAnEmissionFollowTheWalk) {
  EventBus bus;
  std::vector<std::string> log;
  ListenerHandle second = 0;
  // The lambda captures second by reference, so it reads the handle assigned below, after this
  // registration but before the emission. Captured by value it would stay 0.
  bus.on("x", [&](const EventPayload&) {
    log.push_back("first");
    bus.off("x", second);                                              // removed before reached: skipped
    bus.on("x", [&](const EventPayload&) { log.push_back("late"); });  // added now: reached now
  });
  second = bus.on("x", [&](const EventPayload&) { log.push_back("second"); });
  bus.emit("x");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "late"}));
}

TEST(EventBus, OnceFiresOnceAndOffDropsEmptyNames) {
  EventBus bus;
  int n = 0;
  bus.once("ping", [&](const EventPayload&) { ++n; });
  bus.emit("ping");
  bus.emit("ping");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(bus.listenerCount("ping"), 0u);
  auto h = bus.on("pong", [&](const EventPayload&) { ++n; });
  bus.off("pong", h);
  bus.off("pong", h);     // twice: nothing
  bus.off("nothing", 5);  // unknown name: nothing
  bus.emit("pong");
  EXPECT_EQ(n, 1);
}

TEST(EventBus, NestedEmissionsAndClearMidEmission) {
  EventBus bus;
  std::vector<std::string> log;
  bus.on("outer", [&](const EventPayload&) {
    log.push_back("outer");
    // The nested emission finishes before clear() runs, so inner is logged; clear() then ends the
    // outer walk before its second listener.
    bus.emit("inner");
    bus.clear();
  });
  bus.on("outer", [&](const EventPayload&) { log.push_back("never"); });
  bus.on("inner", [&](const EventPayload&) { log.push_back("inner"); });
  bus.emit("outer");
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
  // A cleared bus ignores every later call.
  EXPECT_EQ(bus.on("outer", [&](const EventPayload&) { log.push_back("after"); }), 0u);
  bus.emit("outer");
  EXPECT_EQ(log.size(), 2u);
}

TEST(EventBus, ObserverSeesEveryEmissionInOrder) {
  EventBus bus;
  std::vector<std::string> seen;
  bus.setObserver([&](std::string_view name, const EventPayload&) { seen.emplace_back(name); });
  // b is emitted from inside a's listener yet is seen after a, so the observer has to be told
  // before the listeners run. Neither b nor c has a listener, and both are still seen.
  bus.on("a", [&](const EventPayload&) { bus.emit("b"); });
  bus.emit("a");
  bus.emit("c");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(EventBus, ReplacingTheActiveBusSilencesTheOldOne) {
  MatchContext ctx;
  MatchContextScope scope(ctx);
  int oldCalls = 0;
  EventBus& old = EventBus::getInstance();
  old.on("tick", [&](const EventPayload&) { ++oldCalls; });
  EventBus& fresh = replaceActiveEventBus();
  EXPECT_NE(&old, &fresh);
  EXPECT_EQ(&eventBus(), &fresh);
  old.emit("tick");
  fresh.emit("tick");
  // Zero covers two things: the old bus no longer delivers, and its listener was not carried over
  // to the fresh one.
  EXPECT_EQ(oldCalls, 0);
  EXPECT_TRUE(old.isCleared());
}

TEST(EventBus, TheMatchObserverFollowsTheActiveBus) {
  MatchContext ctx;
  std::vector<std::string> seen;
  ctx.setEventObserver([&](std::string_view name, const EventPayload&) { seen.emplace_back(name); });
  ctx.eventBus().emit("before");
  EventBus& old = ctx.eventBus();
  ctx.replaceActiveEventBus().emit("after");
  old.emit("stale");
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "after"}));
}

}  // namespace
}  // namespace korvath::sim
