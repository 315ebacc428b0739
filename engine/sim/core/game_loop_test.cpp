#include "sim/core/game_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvath::sim {
namespace {

// A loop on a hand-driven clock, counting ticks, frozen steps and drawn alphas.
struct Rig {
  double clock = 0;
  GameLoop loop{[this] { return clock; }};
  int ticks = 0;
  int frozenSteps = 0;
  std::vector<double> alphas;
  Rig() {
    loop.onUpdate([this](double dt) {
      EXPECT_EQ(dt, 0.05);
      ++ticks;
    });
    loop.onFrozenFrame([this](double) { ++frozenSteps; });
    loop.onRender([this](double a) { alphas.push_back(a); });
    loop.start();  // first frame at T = 0
  }
  // One frame after `ms` milliseconds.
  void frame(double ms) {
    clock += ms;
    loop.frame(clock);
  }
};

TEST(GameLoop, FramesOfASixtiethRunATickEveryThirdFrame) {
  Rig r;
  std::vector<int> ticksAfter;
  for (int i = 0; i < 6; ++i) {
    r.frame(16.7);
    ticksAfter.push_back(r.ticks);
  }
  EXPECT_EQ(ticksAfter, (std::vector<int>{0, 0, 1, 1, 1, 2}));
  // Alpha rises between ticks and falls back after one.
  ASSERT_EQ(r.alphas.size(), 7u);
  EXPECT_LT(r.alphas[1], r.alphas[2]);
  EXPECT_GT(r.alphas[2], r.alphas[3]);
  EXPECT_NEAR(r.alphas[3], (3 * 16.7 - 50) / 50, 1e-12);
}

TEST(GameLoop, TickBudgetAndDroppedBacklog) {
  struct Case {
    double speed;
    double frameMs;
    int ticks;
    double accumulatorAfter;
  } cases[] = {
      {1, 1000, 2, 50},  // cut to 250 ms, two ticks, one tick's worth kept (alpha 1)
      {4, 100, 8, 0},
      {4, 250, 8, 50},
      {2, 120, 4, 40},
      {0.5, 250, 1, 50},
      {0, 250, 0, 0},  // speed 0: no tick, drawing goes on
  };
  for (const auto& c : cases) {
    Rig r;
    r.loop.setSpeedMultiplier(c.speed);
    r.frame(c.frameMs);
    EXPECT_EQ(r.ticks, c.ticks) << c.speed << " x " << c.frameMs;
    EXPECT_DOUBLE_EQ(r.loop.accumulator(), c.accumulatorAfter) << c.speed << " x " << c.frameMs;
    EXPECT_DOUBLE_EQ(r.alphas.back(), c.accumulatorAfter / 50);
  }
}

TEST(GameLoop, UnusableSpeedsAreHeld) {
  struct Case {
    double in, held;
  } cases[] = {{-1, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {1e12, GameLoop::MAX_SPEED_MULTIPLIER}, {3, 3}};
  GameLoop loop{[] { return 0.0; }};
  for (const auto& c : cases) {
    loop.setSpeedMultiplier(c.in);
    EXPECT_EQ(loop.speedMultiplier(), c.held);
  }
}

TEST(GameLoop, TimestampsGoingBackwardsAddNoTime) {
  Rig r;
  r.frame(40);
  r.clock -= 1000;
  r.loop.frame(r.clock);
  EXPECT_DOUBLE_EQ(r.loop.accumulator(), 40);
  r.frame(10);
  EXPECT_EQ(r.ticks, 1);
}

TEST(GameLoop, ClosedLockstepGateHoldsOneTickThenReleasesByBudget) {
  Rig r;
  bool open = false;
  int asked = 0;
  r.loop.setLockstepGate([&] {
    ++asked;
    return open;
  });
  for (int i = 0; i < 5; ++i) r.frame(100);
  EXPECT_EQ(r.ticks, 0);
  EXPECT_DOUBLE_EQ(r.loop.accumulator(), 50);
  open = true;
  r.frame(0);
  EXPECT_EQ(r.ticks, 1);  // the held tick runs at once
  r.frame(250);
  EXPECT_EQ(r.ticks, 3);  // then at most the budget per frame
  EXPECT_GT(asked, 0);
}

TEST(GameLoop, FrozenFramesStepInFixedSlicesAndDropTheBank) {
  Rig r;
  bool frozen = true;
  r.loop.setSimFreezeGate([&] { return frozen; });
  r.frame(300);  // cut to 250: four steps, 50 banked
  EXPECT_EQ(r.frozenSteps, 4);
  EXPECT_DOUBLE_EQ(r.loop.frozenAccumulator(), 50);
  EXPECT_TRUE(r.loop.frozen());
  EXPECT_EQ(r.ticks, 0);
  frozen = false;
  r.frame(10);
  EXPECT_DOUBLE_EQ(r.loop.frozenAccumulator(), 0);
  EXPECT_FALSE(r.loop.frozen());
  EXPECT_EQ(r.frozenSteps, 4);
}

TEST(GameLoop, PauseKeepsTimeAndResumeForgetsIt) {
  Rig r;
  r.frame(30);
  r.loop.pause();
  r.frame(1000);
  EXPECT_EQ(r.ticks, 0);
  EXPECT_DOUBLE_EQ(r.loop.accumulator(), 30);
  EXPECT_EQ(r.alphas.back(), 0);
  r.clock += 60000;
  r.loop.resume();
  r.frame(20);
  EXPECT_EQ(r.ticks, 0);  // the paused time is never simulated
  EXPECT_DOUBLE_EQ(r.loop.accumulator(), 20);
}

TEST(GameLoop, StartOnARunningLoopChangesNothingAndStopStopsFrames) {
  Rig r;
  int requests = 0, cancels = 0;
  r.loop.setFrameRequester([&] { ++requests; }, [&] { ++cancels; });
  r.frame(30);
  r.loop.start();
  EXPECT_DOUBLE_EQ(r.loop.accumulator(), 30);
  EXPECT_EQ(r.alphas.size(), 2u);
  r.loop.stop();
  r.frame(100);
  EXPECT_EQ(r.alphas.size(), 2u);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(cancels, 1);
  r.loop.resume();  // not running: nothing
  EXPECT_FALSE(r.loop.running());
}

TEST(GameLoop, SuppressionSkipsDrawingUntilInvalidated) {
  Rig r;
  r.loop.setRenderSuppressGate([] { return true; });
  // The start frame drew (it is always dirty); nothing changed since.
  for (int i = 0; i < 3; ++i) r.frame(10);
  EXPECT_EQ(r.alphas.size(), 1u);
  EXPECT_EQ(r.loop.getSuppressedRenderFrames(), 3);
  r.loop.invalidateRender();
  r.frame(10);
  EXPECT_EQ(r.alphas.size(), 2u);
  EXPECT_EQ(r.loop.getWorkBreakdown().suppressedFrames, 3);
}

TEST(GameLoop, TwoPhaseFramesReportWhatToDraw) {
  double clock = 0;
  GameLoop loop{[&] { return clock; }};
  int ticks = 0;
  loop.onUpdate([&](double) { ++ticks; });
  loop.start(false);
  clock = 75;
  FrameBegin f = loop.beginFrame(clock);
  EXPECT_TRUE(f.ran);
  EXPECT_EQ(f.ticks, 1);
  EXPECT_DOUBLE_EQ(f.alpha, 0.5);
  EXPECT_TRUE(f.draw);
  clock += 4;  // drawing takes 4 ms
  loop.endFrame();
  EXPECT_DOUBLE_EQ(loop.getTimings().render, 4);
  EXPECT_EQ(loop.getTimings().ticks, 1);
  loop.stop();
  EXPECT_FALSE(loop.beginFrame(100).ran);
}

TEST(GameLoop, ManualTickIgnoresGates) {
  Rig r;
  r.loop.setLockstepGate([] { return false; });
  r.loop.pause();
  r.loop.manualTick();
  EXPECT_EQ(r.ticks, 1);
  EXPECT_EQ(r.loop.ticks(), 1);
}

TEST(GameLoop, CallbacksRemovedWhileRunningAreNotCalledAgain) {
  double clock = 0;
  GameLoop loop{[&] { return clock; }};
  int a = 0, b = 0;
  LoopHandle hb = 0;
  loop.onUpdate([&](double) {
    ++a;
    loop.removeUpdate(hb);
  });
  hb = loop.onUpdate([&](double) { ++b; });
  loop.manualTick();
  loop.manualTick();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 0);
}

TEST(GameLoop, IntervalReports) {
  Rig r;
  for (double ms : {5.0, 12.0, 20.0, 30.0, 40.0, 70.0, 300.0}) r.frame(ms);
  // The start frame's interval (0) is in the ring too.
  auto h = r.loop.getFrameTimeHistogram();
  EXPECT_EQ(h.counts, (std::array<int, 7>{2, 1, 1, 1, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(r.loop.getShortFrameIntervalMs(2), (70 + 250) / 2.0);
  EXPECT_DOUBLE_EQ(r.loop.getRecentFrameIntervalMs(), (5 + 12 + 20 + 30 + 40 + 70 + 250) / 8.0);
  EXPECT_EQ(r.loop.clampedFrameCount(), 1);

  FrameStats s = r.loop.getAndResetFrameStats();
  EXPECT_EQ(s.samples, 8);
  EXPECT_EQ(s.minFps, 4);    // 1000 / 250
  EXPECT_EQ(s.avgFps, 19);   // 1000 / 53.375
  EXPECT_EQ(s.p1Fps, 4);     // position min(7, floor(7.92)) of the ascending list is 250
  EXPECT_EQ(r.loop.getAndResetFrameStats().samples, 0);
}

TEST(GameLoop, OnePercentLowTakesTheSlowFramesOfALongRun) {
  Rig r;
  r.loop.getAndResetFrameStats();
  for (int i = 0; i < 200; ++i) r.frame(i % 100 == 0 ? 100 : 10);  // two slow frames in 200
  FrameStats s = r.loop.getAndResetFrameStats();
  EXPECT_EQ(s.samples, 200);
  EXPECT_EQ(s.p1Fps, 10);  // sorted position 198 of 200 is a 100 ms frame
  EXPECT_EQ(s.minFps, 10);
}

TEST(GameLoop, WorkBreakdownOverTheFilledRing) {
  Rig r;
  auto empty = GameLoop{[] { return 0.0; }}.getWorkBreakdown();
  EXPECT_EQ(empty.samples, 0);
  EXPECT_EQ(empty.intervalMeanMs, 0);
  // Each tick takes 2 ms and each drawing 1 ms on the rig's clock.
  r.loop.onUpdate([&](double) { r.clock += 2; });
  r.loop.onRender([&](double) { r.clock += 1; });
  for (int i = 0; i < 3; ++i) r.frame(50);
  auto b = r.loop.getWorkBreakdown();
  EXPECT_EQ(b.samples, 4);
  EXPECT_EQ(b.renderSamples, 4);
  EXPECT_DOUBLE_EQ(b.simMaxMs, 2);
  EXPECT_DOUBLE_EQ(b.renderMeanMs, 0.75);  // the start frame drew in no time
  EXPECT_DOUBLE_EQ(b.callbackMaxMs, 3);
  EXPECT_DOUBLE_EQ(b.loopOverheadMeanMs, 0);
  // The rig waits 50 ms between the end of one frame and the start of the next.
  EXPECT_DOUBLE_EQ(b.outsideLoopMaxMs, 50);
  EXPECT_DOUBLE_EQ(b.outsideLoopMeanMs, 37.5);
  EXPECT_DOUBLE_EQ(b.intervalMaxMs, 53);
}

}  // namespace
}  // namespace korvath::sim

namespace korvath::sim {
namespace {

TEST(GameLoop, FramesPerSecondCountsWholeWindows) {
  Rig r;  // the start frame at T = 0 opens the first window
  struct Step {
    double ms;
    int fpsAfter;
  } steps[] = {{400, 0}, {400, 0}, {199, 0}, {1, 5}, {500, 5}, {500, 2}};  // the start frame counts too
  for (const auto& s : steps) {
    r.frame(s.ms);
    EXPECT_EQ(r.loop.fps(), s.fpsAfter) << "after a frame of " << s.ms;
  }
  LoopTimings t = r.loop.getTimings();
  EXPECT_EQ(t.ticks, 2);  // the last frame's
  EXPECT_FALSE(t.renderSuppressed);
}

}  // namespace
}  // namespace korvath::sim
