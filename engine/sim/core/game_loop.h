// GameLoop: turns display frames into whole simulation ticks of 50 ms and draws between them.
//
// The simulation only ever advances by one fixed tick, whatever the frame rate, so every peer
// computes the same states. Each frame runs, in this order, the frozen-frame steps (while the
// freeze gate holds), the ticks the accumulated time allows (at most max(1, ceil(2 × speed))),
// then the drawing with the interpolation alpha. Late frames are cut to 250 ms and time that
// could not be spent is dropped beyond one tick, so a slow client slows down instead of
// catching up in a burst.
//
// The host owns the clock and the frame requests: it injects a millisecond clock and,
// optionally, the functions that request and cancel the next display frame. It drives the loop
// either with frame(T), which also calls the render callbacks, or in two phases: beginFrame(T)
// runs the steps and ticks and says whether and with what alpha to draw; the host draws; then
// endFrame() records the frame's work figures. The statistics live in fixed rings and a bounded
// list, so a frame allocates nothing once they are full.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvath::sim {

using LoopHandle = std::uint64_t;

// Registration-ordered callbacks; removal during a run is honoured (a removed callback is not
// called again) and the list is compacted when no run is in progress.
template <class Fn>
class CallbackList {
 public:
  LoopHandle add(Fn fn) {
    LoopHandle h = next_++;
    items_.push_back({h, std::move(fn), true});
    return h;
  }
  bool remove(LoopHandle h) {
    for (auto& it : items_) {
      if (it.handle == h && it.active) {
        it.active = false;  // the callable stays alive: it may be the one running
        dirty_ = true;
        if (running_ == 0) compact();
        return true;
      }
    }
    return false;
  }
  template <class... A>
  void run(A... args) {
    ++running_;
    struct Leave {
      CallbackList* self;
      ~Leave() {
        if (--self->running_ == 0 && self->dirty_) self->compact();
      }
    } leave{this};
    // Callbacks added during the run start next time; a deque keeps earlier entries in place.
    const std::size_t n = items_.size();
    for (std::size_t i = 0; i < n; ++i)
      if (items_[i].active && items_[i].fn) items_[i].fn(args...);
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& it : items_) n += it.active ? 1 : 0;
    return n;
  }

 private:
  struct Item {
    LoopHandle handle;
    Fn fn;
    bool active;
  };
  void compact() {
    for (auto it = items_.begin(); it != items_.end();) it = it->active ? it + 1 : items_.erase(it);
    dirty_ = false;
  }
  std::deque<Item> items_;
  LoopHandle next_ = 1;
  int running_ = 0;
  bool dirty_ = false;
};

struct FrameBegin {
  bool ran = false;     // false when the loop is not running (nothing happened)
  int frozenSteps = 0;  // frozen-frame steps run in this frame
  int ticks = 0;        // simulation ticks run in this frame
  double alpha = 0;     // interpolation between the last two ticks, in [0, 1]
  bool draw = false;    // false when drawing is suppressed for this frame
};

struct LoopTimings {
  double sim = 0;
  double render = 0;
  int ticks = 0;
  bool renderSuppressed = false;
  double renderLastDrawn = 0;
};

struct WorkBreakdown {
  int samples = 0;
  double intervalMeanMs = 0, intervalMaxMs = 0;
  double simMeanMs = 0, simMaxMs = 0;
  double renderMeanMs = 0, renderMaxMs = 0;
  int renderSamples = 0;
  int suppressedFrames = 0;
  double renderAmortizedMeanMs = 0;
  double cpuMeanMs = 0;
  double callbackMeanMs = 0, callbackMaxMs = 0;
  double loopOverheadMeanMs = 0;
  double outsideLoopMeanMs = 0, outsideLoopMaxMs = 0;
  double outsideLoopPct = 0;
  std::int64_t clampedFrames = 0;
};

struct FrameTimeHistogram {
  // Buckets "<10", "10-17", "17-25", "25-33", "33-50", "50-100", ">=100".
  static constexpr std::array<const char*, 7> LABELS = {"<10", "10-17", "17-25", "25-33", "33-50", "50-100", ">=100"};
  std::array<int, 7> counts{};
};

struct FrameStats {
  double minFps = 0;
  double avgFps = 0;
  double p1Fps = 0;
  int samples = 0;
};

class GameLoop {
 public:
  static constexpr double TICK_MS = 50;
  static constexpr double TICK_SECONDS = 0.05;
  static constexpr double FRAME_TIME_CLAMP_MS = 250;
  static constexpr int MAX_FROZEN_STEPS_PER_FRAME = 4;
  static constexpr std::size_t FRAME_TIME_BUFFER_MAX = 1024;
  static constexpr std::size_t RAF_RING_SIZE = 60;
  static constexpr double MAX_OUTSIDE_MS = 2000;
  // Speeds beyond this are held at it: a frame's tick budget grows with the speed.
  static constexpr double MAX_SPEED_MULTIPLIER = 16;

  using Clock = std::function<double()>;
  using TickFn = std::function<void(double dtSeconds)>;
  using RenderFn = std::function<void(double alpha)>;
  using Gate = std::function<bool()>;

  explicit GameLoop(Clock clock);

  // Host frame scheduling; either may be empty.
  void setFrameRequester(std::function<void()> request, std::function<void()> cancel);

  LoopHandle onUpdate(TickFn fn) { return updateCallbacks_.add(std::move(fn)); }
  void removeUpdate(LoopHandle h) { updateCallbacks_.remove(h); }
  LoopHandle onRender(RenderFn fn) { return renderCallbacks_.add(std::move(fn)); }
  void removeRender(LoopHandle h) { renderCallbacks_.remove(h); }
  LoopHandle onFrozenFrame(TickFn fn) { return frozenCallbacks_.add(std::move(fn)); }
  void removeFrozenFrame(LoopHandle h) { frozenCallbacks_.remove(h); }

  void setLockstepGate(Gate g) { lockstepGate_ = std::move(g); }
  void setSimFreezeGate(Gate g) { simFreezeGate_ = std::move(g); }
  void setRenderSuppressGate(Gate g) { renderSuppressGate_ = std::move(g); }
  void invalidateRender() { renderDirty_ = true; }

  // Does nothing while running. Otherwise resets the frame state and, with runFirstFrame, runs
  // the first frame at once with T = now (a host that draws itself passes false and runs
  // beginFrame(now) / endFrame() right away).
  void start(bool runFirstFrame = true);
  void stop();
  void pause() { paused_ = true; }
  void resume();

  // One whole frame: beginFrame, the render callbacks (when drawing), endFrame.
  void frame(double timestampMs);
  FrameBegin beginFrame(double timestampMs);
  void endFrame();

  // Runs the update callbacks once and counts a tick, ignoring every gate.
  void manualTick();
  void manualRender(double alpha) { renderCallbacks_.run(alpha); }

  // Negative or non-finite speeds count as 0; speeds above MAX_SPEED_MULTIPLIER are held there.
  void setSpeedMultiplier(double speed);
  double speedMultiplier() const { return speedMultiplier_; }
  std::int64_t ticks() const { return ticks_; }
  // Restores the match's tick number (saves).
  void setTicks(std::int64_t t) { ticks_ = t; }

  bool running() const { return running_; }
  bool paused() const { return paused_; }
  bool frozen() const { return frozen_; }
  double accumulator() const { return accumulator_; }
  double frozenAccumulator() const { return frozenAccumulator_; }
  int fps() const { return fps_; }
  std::int64_t getSuppressedRenderFrames() const { return suppressedRenderFrames_; }
  std::int64_t clampedFrameCount() const { return clampedFrameCount_; }

  LoopTimings getTimings() const;
  WorkBreakdown getWorkBreakdown() const;
  double getRecentFrameIntervalMs() const;
  double getShortFrameIntervalMs(int n = 10) const;
  FrameTimeHistogram getFrameTimeHistogram() const;
  FrameStats getAndResetFrameStats();

 private:
  double now() const { return clock_ ? clock_() : 0; }

  Clock clock_;
  std::function<void()> requestFrame_;
  std::function<void()> cancelFrame_;

  bool running_ = false;
  bool paused_ = false;
  double accumulator_ = 0;
  double lastTime_ = 0;
  CallbackList<TickFn> updateCallbacks_;
  CallbackList<RenderFn> renderCallbacks_;
  CallbackList<TickFn> frozenCallbacks_;
  Gate lockstepGate_;
  Gate simFreezeGate_;
  Gate renderSuppressGate_;
  double frozenAccumulator_ = 0;
  bool frozen_ = false;
  bool renderDirty_ = true;
  std::int64_t suppressedRenderFrames_ = 0;
  std::int64_t ticks_ = 0;
  double speedMultiplier_ = 1;
  int fps_ = 0;
  int frameCount_ = 0;
  double fpsTime_ = 0;
  double lastSimMs_ = 0;
  double lastRenderMs_ = 0;
  double lastDrawnRenderMs_ = 0;
  int lastTicksPerFrame_ = 0;
  bool lastRenderSuppressed_ = false;

  std::vector<double> frameTimes_;                      // capacity FRAME_TIME_BUFFER_MAX, reserved once
  std::array<double, FRAME_TIME_BUFFER_MAX> sortScratch_{};
  std::array<double, RAF_RING_SIZE> rafIntervalRing_{};
  std::size_t rafIntervalRingIdx_ = 0;
  std::size_t rafIntervalRingLen_ = 0;
  std::array<double, RAF_RING_SIZE> simRing_{}, renderRing_{}, callbackRing_{}, outsideRing_{}, rawIntervalRing_{};
  std::array<bool, RAF_RING_SIZE> renderSuppressedRing_{};
  std::size_t workRingIdx_ = 0;
  std::size_t workRingLen_ = 0;
  std::int64_t clampedFrameCount_ = 0;
  double lastCallbackEndMs_ = -1;

  // The frame between beginFrame and endFrame.
  bool framePending_ = false;
  double frameWorkStart_ = 0;
  double frameDrawStart_ = 0;
  double frameSimMs_ = 0;
  double frameRawInterval_ = 0;
  bool frameSuppressed_ = false;
};

}  // namespace korvath::sim
