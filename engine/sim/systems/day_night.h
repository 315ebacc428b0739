// DayNightCycle: the clock over the match's tick count that gives the phase of the day, a night
// factor in [0, 1] and what follows from it (sight penalty, regeneration multiplier, lighting).
//
// It depends only on the ticks completed so far (and on scripted-scene settings that arrive as
// commands), so it reads the same on every peer. The match calls update() at the start of every
// tick, before the systems run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/core/constants.h"

namespace korvath::sim {

enum class DayPhase : std::uint8_t { DAY, DUSK, NIGHT, DAWN };

// "day", "dusk", "night", "dawn".
std::string_view dayPhaseName(DayPhase p);

inline constexpr int DAY_TICKS = static_cast<int>(DAY_NIGHT_CYCLE_TICKS * DAY_PORTION);
inline constexpr int NIGHT_TICKS = DAY_NIGHT_CYCLE_TICKS - DAY_TICKS;
inline constexpr int DUSK_START_TICK = DAY_TICKS - DAWN_DUSK_TRANSITION_TICKS;
inline constexpr int DAWN_START_TICK = DAY_NIGHT_CYCLE_TICKS - DAWN_DUSK_TRANSITION_TICKS;
inline constexpr double MIDNIGHT_PROGRESS = ((DAY_TICKS + DAWN_START_TICK) / 2.0) / DAY_NIGHT_CYCLE_TICKS;
inline constexpr double DAY_NIGHT_OVERLAY_ALPHA = 0.45;

// A tint laid over the whole view (colour 0-255, alpha 0-1).
struct AmbientOverlay {
  int r = 0;
  int g = 0;
  int b = 0;
  double alpha = 0;
  bool operator==(const AmbientOverlay&) const = default;
};
inline constexpr AmbientOverlay AMBIENT_DAWN_LIGHT{255, 160, 80, 0.1};
inline constexpr AmbientOverlay AMBIENT_GOLDEN_LIGHT{255, 170, 50, 0.12};
// Dawn light fades over the first 15 % of the day; golden light rises from 80 % of it.
inline constexpr int DAWN_LIGHT_FADE_TICKS = 384;
inline constexpr int GOLDEN_LIGHT_START_TICK = 2048;

class DayNightCycle {
 public:
  static constexpr int DAY_TICKS = sim::DAY_TICKS;
  static constexpr int NIGHT_TICKS = sim::NIGHT_TICKS;

  // `tick` is the number of ticks completed so far.
  void update(std::int64_t tick);

  DayPhase getPhase() const { return phase_; }
  // Dusk, night or dawn.
  bool isNight() const { return phase_ != DayPhase::DAY; }
  bool isFullNight() const { return phase_ == DayPhase::NIGHT; }
  double getNightFactor() const { return nightFactor_; }
  // round(night factor × NIGHT_SIGHT_PENALTY), halves up.
  int getSightPenalty() const;
  // 1 + (NIGHT_REGEN_MULTIPLIER − 1) × night factor.
  double getRegenMultiplier() const;
  double getOverlayAlpha() const { return nightFactor_ * DAY_NIGHT_OVERLAY_ALPHA * overlayStrength; }
  double getDayProgress() const { return static_cast<double>(cycleTick_) / DAY_NIGHT_CYCLE_TICKS; }
  int getTicksUntilDawn() const;
  int getTicksUntilDusk() const;
  int getCycleTick() const { return cycleTick_; }
  std::int64_t getCurrentTick() const { return currentTick_; }
  // True on the update that moved the cycle into `phase`.
  bool justEnteredPhase(DayPhase phase) const { return phase_ == phase && previousPhase_ != phase; }
  // Freezes the cycle at its current tick, or releases it; returns whether it is now frozen.
  bool toggleFreeze();
  bool isFrozen() const { return frozenCycleTick_.has_value(); }
  // A scripted scene's time: progress in [0, 1] of the cycle and a speed (≥ 0); none restores
  // the match clock.
  void setDirectorTime(std::optional<double> progress, double scale = 1);
  void setForcedPhase(std::optional<DayPhase> phase) { forcedPhase_ = phase; }
  // The dawn or golden light for the current cycle tick; none at night, at midday and with a
  // forced day or night phase.
  std::optional<AmbientOverlay> getAmbientOverlay() const;

  double overlayStrength = 1;

 private:
  std::int64_t currentTick_ = 0;
  int cycleTick_ = 0;
  DayPhase phase_ = DayPhase::DAY;
  DayPhase previousPhase_ = DayPhase::DAY;
  double nightFactor_ = 0;
  std::optional<DayPhase> forcedPhase_;
  std::optional<int> frozenCycleTick_;
  bool director_ = false;
  double directorScale_ = 1;
  std::int64_t directorOffset_ = 0;
};

}  // namespace korvath::sim
