/*
 * Checks that a demo match depends only on its own config and ticks, that bad sizes are refused
 * and that hashes print at fixed width. soloHash supplies the reference by replaying one match
 * alone in a fresh context.
 */
#include "sim/core/demo_world.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/core/match_context.h"

namespace korvath::sim {
namespace {

std::uint32_t soloHash(const DemoConfig& c, int ticks) {
  MatchContext ctx;
  World world(ctx);
  buildDemoWorld(world, c);
  // The step must equal the 0.05 of the interleaved run, or entities would cover other distances
  // and the hashes could not be compared.
  for (int i = 0; i < ticks; ++i) world.update(0.05);
  return demoStateHash(world);
}

// Two matches stepped in turns in one process end where each would end alone.
TEST(DemoWorld, InterleavedMatchesDoNotInterfere) {
  DemoConfig a, b;
  b.seed = 99;
  b.entities = 40;
  MatchContext ca, cb;
  World wa(ca), wb(cb);
  buildDemoWorld(wa, a);
  int eventsA = 0;
  ca.eventBus().on("demo-turned", [&](const EventPayload&) { ++eventsA; });
  {
    MatchContextScope scope(cb);  // the other match is current while the first one ticks
    buildDemoWorld(wb, b);
    for (int i = 0; i < 150; ++i) {
      wa.update(0.05);
      wb.update(0.05);
    }
  }
  EXPECT_EQ(demoStateHash(wa), soloHash(a, 150));
  EXPECT_EQ(demoStateHash(wb), soloHash(b, 150));
  EXPECT_NE(demoStateHash(wa), demoStateHash(wb));
  EXPECT_GT(eventsA, 0);
}

TEST(DemoWorld, RejectsSizesOutsideItsBounds) {
  // Each case breaks one bound and keeps the other values valid.
  struct Case {
    int entities, w, h;
  } cases[] = {{0, 24, 16}, {DEMO_MAX_ENTITIES + 1, 24, 16}, {5, 0, 16}, {5, 24, DEMO_MAX_FIELD + 1}};
  for (const auto& c : cases) {
    MatchContext ctx;
    World world(ctx);
    DemoConfig cfg;
    cfg.entities = c.entities;
    cfg.fieldWidth = c.w;
    cfg.fieldHeight = c.h;
    EXPECT_THROW(buildDemoWorld(world, cfg), std::invalid_argument) << c.entities << " " << c.w << "x" << c.h;
    // The refusal must come before any entity is created, leaving the world empty.
    EXPECT_EQ(world.entityCount(), 0u);
  }
}

TEST(DemoWorld, HashTextIsEightLowerCaseDigits) {
  EXPECT_EQ(hashHex(0), "00000000");
  EXPECT_EQ(hashHex(0xA2BD8888u), "a2bd8888");
}

}  // namespace
}  // namespace korvath::sim
