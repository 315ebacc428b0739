/*
 * Runs the frame cycle in two halves joined by framePending_: beginFrame turns the interval since
 * the last timestamp into frozen steps or ticks and decides on drawing, and endFrame files the
 * frame's figures in the rings. Timestamps passed in drive the simulated time, while clock_
 * measures work; start() and resume() set the time base from clock_, so both must count
 * milliseconds from the same origin. The report methods only read what was recorded, except
 * getAndResetFrameStats, which also empties its list.
 */
#include "sim/core/game_loop.h"

#include <algorithm>
#include <cmath>

#include "sim/core/rounding.h"

namespace korvath::sim {
namespace {

double round2(double x) { return detRound(100.0 * x) / 100.0; }

}  // namespace

GameLoop::GameLoop(Clock clock) : clock_(std::move(clock)) { frameTimes_.reserve(FRAME_TIME_BUFFER_MAX); }

void GameLoop::setFrameRequester(std::function<void()> request, std::function<void()> cancel) {
  requestFrame_ = std::move(request);
  cancelFrame_ = std::move(cancel);
}

void GameLoop::setSpeedMultiplier(double speed) {
  if (!std::isfinite(speed) || speed < 0) speed = 0;
  speedMultiplier_ = std::min(speed, MAX_SPEED_MULTIPLIER);
}

void GameLoop::start(bool runFirstFrame) {
  if (running_) return;
  running_ = true;
  paused_ = false;
  accumulator_ = 0;
  // One clock reading serves as time base and first timestamp, so the first frame measures an
  // interval of 0. ticks_, the rings and the speed are left alone and carry over a restart.
  const double t = now();
  lastTime_ = t;
  fpsTime_ = t;
  frameCount_ = 0;
  lastCallbackEndMs_ = -1;
  renderDirty_ = true;
  suppressedRenderFrames_ = 0;
  frozenAccumulator_ = 0;
  frozen_ = false;
  framePending_ = false;
  if (runFirstFrame) frame(t);
}

void GameLoop::stop() {
  running_ = false;
  paused_ = false;
  framePending_ = false;
  if (cancelFrame_) cancelFrame_();
}

void GameLoop::resume() {
  if (!running_) return;
  paused_ = false;
  lastTime_ = now();
  accumulator_ = 0;
  lastCallbackEndMs_ = -1;
  renderDirty_ = true;
}

void GameLoop::manualTick() {
  updateCallbacks_.run(TICK_SECONDS);
  ++ticks_;
}

void GameLoop::frame(double timestampMs) {
  FrameBegin f = beginFrame(timestampMs);
  if (!f.ran) return;
  if (f.draw) renderCallbacks_.run(f.alpha);
  endFrame();
}

FrameBegin GameLoop::beginFrame(double t) {
  FrameBegin out;
  if (!running_) return out;
  if (framePending_) endFrame();  // the host skipped endFrame: close the previous frame
  // Requested before any callback runs, so a stop() made from a callback can still cancel it.
  if (requestFrame_) requestFrame_();
  out.ran = true;
  const double w = now();
  framePending_ = true;
  frameWorkStart_ = w;

  // Intervals: a timestamp that goes backwards or is not a number counts as no time passing.
  const double r = t - lastTime_;
  double d = std::isfinite(r) && r > 0 ? r : 0;
  if (d > FRAME_TIME_CLAMP_MS) {
    d = FRAME_TIME_CLAMP_MS;
    ++clampedFrameCount_;
  }
  // A backward timestamp still becomes the new base, so counting goes on from there: 40, then
  // -960, then -950 adds 0 and then 10. A non-finite one leaves the base as it was.
  if (std::isfinite(t)) lastTime_ = t;
  if (frameTimes_.size() < FRAME_TIME_BUFFER_MAX) frameTimes_.push_back(d);
  rafIntervalRing_[rafIntervalRingIdx_] = d;
  rafIntervalRingIdx_ = (rafIntervalRingIdx_ + 1) % RAF_RING_SIZE;
  if (rafIntervalRingLen_ < RAF_RING_SIZE) ++rafIntervalRingLen_;
  frameRawInterval_ = std::isfinite(r) && r > 0 ? r : 0;

  ++frameCount_;
  if (t - fpsTime_ >= 1000) {
    fps_ = frameCount_;
    frameCount_ = 0;
    fpsTime_ = t;
  }

  frozen_ = !paused_ && simFreezeGate_ && simFreezeGate_();
  if (frozen_) {
    frozenAccumulator_ += d;
    int steps = 0;
    while (frozenAccumulator_ >= TICK_MS && steps < MAX_FROZEN_STEPS_PER_FRAME) {
      frozenCallbacks_.run(TICK_SECONDS);
      frozenAccumulator_ -= TICK_MS;
      ++steps;
    }
    // With 50 ms kept and a full 250 ms frame, 300 - 4 × 50 leaves 100, which is cut to 50. Speed
    // plays no part in frozen time.
    if (frozenAccumulator_ >= TICK_MS) frozenAccumulator_ = TICK_MS;
    out.frozenSteps = steps;
  } else {
    frozenAccumulator_ = 0;
  }

  // Paused and frozen frames must record 0 here, or endFrame would file the previous frame's
  // simulation time again.
  frameSimMs_ = 0;
  if (!paused_ && !frozen_) {
    const double simStart = now();
    accumulator_ += d * speedMultiplier_;
    const int budget = std::max(1, static_cast<int>(std::ceil(2 * speedMultiplier_)));
    int ran = 0;
    // The gate is asked only when a whole tick is banked, but before the budget check, so a true
    // answer does not guarantee that a tick follows.
    while (accumulator_ >= TICK_MS && (!lockstepGate_ || lockstepGate_()) && ran < budget) {
      updateCallbacks_.run(TICK_SECONDS);
      ++ticks_;
      accumulator_ -= TICK_MS;
      ++ran;
    }
    // At speed 4 a 250 ms frame banks 1000 ms; 8 ticks use 400 and the other 600 shrink to 50. The
    // cap also keeps alpha from passing 1.
    if (accumulator_ >= TICK_MS) accumulator_ = TICK_MS;
    frameSimMs_ = now() - simStart;
    lastSimMs_ = frameSimMs_;
    lastTicksPerFrame_ = ran;
    out.ticks = ran;
  }

  out.alpha = paused_ ? 0 : accumulator_ / TICK_MS;
  // The gate is not asked while renderDirty_ is set. The flag is cleared before drawing, so an
  // invalidateRender() from a render callback counts for the next frame.
  frameSuppressed_ = !renderDirty_ && renderSuppressGate_ && renderSuppressGate_();
  if (frameSuppressed_) {
    ++suppressedRenderFrames_;
  } else {
    renderDirty_ = false;
  }
  lastRenderSuppressed_ = frameSuppressed_;
  out.draw = !frameSuppressed_;
  frameDrawStart_ = now();
  return out;
}

void GameLoop::endFrame() {
  if (!framePending_) return;
  framePending_ = false;
  const double drawEnd = now();
  const double renderMs = frameSuppressed_ ? 0 : drawEnd - frameDrawStart_;
  lastRenderMs_ = renderMs;
  if (!frameSuppressed_) lastDrawnRenderMs_ = renderMs;

  double outside = 0;
  if (lastCallbackEndMs_ >= 0) {
    const double gap = frameWorkStart_ - lastCallbackEndMs_;
    // A gap outside 0 to 2000 ms counts as 0 instead of being cut to the limit, so a long stall
    // does not distort the mean.
    if (gap >= 0 && gap <= MAX_OUTSIDE_MS) outside = gap;
  }
  lastCallbackEndMs_ = drawEnd;
  // The rings share one index, so slot i describes the same frame in each; getWorkBreakdown relies
  // on this when it subtracts one from another.
  simRing_[workRingIdx_] = frameSimMs_;
  renderRing_[workRingIdx_] = renderMs;
  callbackRing_[workRingIdx_] = drawEnd - frameWorkStart_;
  outsideRing_[workRingIdx_] = outside;
  rawIntervalRing_[workRingIdx_] = frameRawInterval_;
  renderSuppressedRing_[workRingIdx_] = frameSuppressed_;
  workRingIdx_ = (workRingIdx_ + 1) % RAF_RING_SIZE;
  if (workRingLen_ < RAF_RING_SIZE) ++workRingLen_;
}

LoopTimings GameLoop::getTimings() const {
  return LoopTimings{lastSimMs_, lastRenderMs_, lastTicksPerFrame_, lastRenderSuppressed_, lastDrawnRenderMs_};
}

WorkBreakdown GameLoop::getWorkBreakdown() const {
  WorkBreakdown b;
  b.clampedFrames = clampedFrameCount_;
  const std::size_t n = workRingLen_;
  if (n == 0) return b;
  double interval = 0, intervalMax = 0, sim = 0, simMax = 0, render = 0, renderDrawn = 0, renderMax = 0;
  double callback = 0, callbackMax = 0, overhead = 0, outside = 0, outsideMax = 0;
  int drawn = 0, suppressed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    interval += rawIntervalRing_[i];
    intervalMax = std::max(intervalMax, rawIntervalRing_[i]);
    sim += simRing_[i];
    simMax = std::max(simMax, simRing_[i]);
    render += renderRing_[i];
    if (renderSuppressedRing_[i]) {
      ++suppressed;
    } else {
      ++drawn;
      renderDrawn += renderRing_[i];
      renderMax = std::max(renderMax, renderRing_[i]);
    }
    callback += callbackRing_[i];
    callbackMax = std::max(callbackMax, callbackRing_[i]);
    // Time spent in frozen steps lands here, since simRing_ covers the tick loop only.
    overhead += std::max(0.0, callbackRing_[i] - simRing_[i] - renderRing_[i]);
    outside += outsideRing_[i];
    outsideMax = std::max(outsideMax, outsideRing_[i]);
  }
  const double count = static_cast<double>(n);
  const double intervalMean = interval / count;
  const double simMean = sim / count;
  const double amortized = render / count;
  const double outsideMean = outside / count;
  b.samples = static_cast<int>(n);
  b.intervalMeanMs = round2(intervalMean);
  b.intervalMaxMs = round2(intervalMax);
  b.simMeanMs = round2(simMean);
  b.simMaxMs = round2(simMax);
  // Averaged over drawn frames only, unlike the amortized mean: 2 of 4 frames drawn at 6 ms each
  // give 6 here and 3 there.
  b.renderMeanMs = drawn > 0 ? round2(renderDrawn / drawn) : 0;
  b.renderMaxMs = round2(renderMax);
  b.renderSamples = drawn;
  b.suppressedFrames = suppressed;
  b.renderAmortizedMeanMs = round2(amortized);
  b.cpuMeanMs = round2(simMean + amortized);
  b.callbackMeanMs = round2(callback / count);
  b.callbackMaxMs = round2(callbackMax);
  b.loopOverheadMeanMs = round2(overhead / count);
  b.outsideLoopMeanMs = round2(outsideMean);
  b.outsideLoopMaxMs = round2(outsideMax);
  b.outsideLoopPct = intervalMean == 0 ? 0 : detRound(outsideMean / intervalMean * 100);
  return b;
}

double GameLoop::getRecentFrameIntervalMs() const {
  if (rafIntervalRingLen_ == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < rafIntervalRingLen_; ++i) sum += rafIntervalRing_[i];
  return sum / static_cast<double>(rafIntervalRingLen_);
}

double GameLoop::getShortFrameIntervalMs(int n) const {
  const std::size_t k = std::min<std::size_t>(n > 0 ? static_cast<std::size_t>(n) : 0, rafIntervalRingLen_);
  if (k == 0) return 0;
  double sum = 0;
  std::size_t idx = rafIntervalRingIdx_;
  for (std::size_t i = 0; i < k; ++i) {
    // The write index points one past the newest entry; adding the size before subtracting keeps
    // index 0 from wrapping below zero and leads to 59.
    idx = (idx + RAF_RING_SIZE - 1) % RAF_RING_SIZE;
    sum += rafIntervalRing_[idx];
  }
  return sum / static_cast<double>(k);
}

FrameTimeHistogram GameLoop::getFrameTimeHistogram() const {
  static constexpr std::array<double, 6> UPPER = {10, 17, 25, 33, 50, 100};
  FrameTimeHistogram h;
  for (std::size_t i = 0; i < rafIntervalRingLen_; ++i) {
    const double v = rafIntervalRing_[i];
    std::size_t b = 0;
    while (b < UPPER.size() && v >= UPPER[b]) ++b;
    ++h.counts[b];
  }
  return h;
}

FrameStats GameLoop::getAndResetFrameStats() {
  FrameStats s;
  const std::size_t n = frameTimes_.size();
  if (n == 0) return s;
  double sum = 0, longest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sortScratch_[i] = frameTimes_[i];
    sum += frameTimes_[i];
    longest = std::max(longest, frameTimes_[i]);
  }
  // Ascending insertion sort in the preallocated scratch (no allocation; at most 1024 values).
  for (std::size_t i = 1; i < n; ++i) {
    const double v = sortScratch_[i];
    std::size_t j = i;
    for (; j > 0 && sortScratch_[j - 1] > v; --j) sortScratch_[j] = sortScratch_[j - 1];
    sortScratch_[j] = v;
  }
  // Up to 100 samples this is the last position, so p1Fps equals minFps; 200 samples give 198, the
  // second slowest.
  const std::size_t p = std::min(n - 1, static_cast<std::size_t>(std::floor(0.99 * static_cast<double>(n))));
  const double mean = sum / static_cast<double>(n);
  auto fpsOf = [](double interval) { return interval == 0 ? 0.0 : detRound(1000.0 / interval); };
  s.minFps = fpsOf(longest);
  s.avgFps = fpsOf(mean);
  s.p1Fps = fpsOf(sortScratch_[p]);
  s.samples = static_cast<int>(n);
  frameTimes_.clear();
  return s;
}

}  // namespace korvath::sim
