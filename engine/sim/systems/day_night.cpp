/*
 * Reduces a tick count to a position in the day cycle, then to a phase and a night factor, from
 * which the getters derive their values. Freezing, scripted time and a forced phase store settings
 * that the next update() applies to that position and phase. A frozen position outranks scripted
 * time, and a forced phase outranks both.
 */
#include "sim/systems/day_night.h"

#include <cmath>

#include "sim/core/rounding.h"

namespace korvath::sim {

std::string_view dayPhaseName(DayPhase p) {
  switch (p) {
    case DayPhase::DAY:
      return "day";
    case DayPhase::DUSK:
      return "dusk";
    case DayPhase::NIGHT:
      return "night";
    case DayPhase::DAWN:
      return "dawn";
  }
  return "day";
}

void DayNightCycle::update(std::int64_t tick) {
  currentTick_ = tick;
  previousPhase_ = phase_;
  std::int64_t effective = tick;
  if (director_) effective = static_cast<std::int64_t>(std::floor(static_cast<double>(directorOffset_) + static_cast<double>(tick) * directorScale_));
  if (frozenCycleTick_) {
    cycleTick_ = *frozenCycleTick_;
  } else {
    // The remainder of a negative tick is negative, so a cycle is added: −1 becomes the cycle's
    // last tick.
    const std::int64_t m = effective % DAY_NIGHT_CYCLE_TICKS;
    cycleTick_ = static_cast<int>(m < 0 ? m + DAY_NIGHT_CYCLE_TICKS : m);
  }
  // cycleTick_ is already set, so progress and countdowns ignore the forced phase. A forced dusk
  // or dawn gets factor 0.
  if (forcedPhase_) {
    phase_ = *forcedPhase_;
    nightFactor_ = phase_ == DayPhase::NIGHT ? 1 : 0;
    return;
  }
  const int c = cycleTick_;
  if (c < DUSK_START_TICK) {
    phase_ = DayPhase::DAY;
    nightFactor_ = 0;
  } else if (c < DAY_TICKS) {
    phase_ = DayPhase::DUSK;
    // 0 on the first dusk tick and 0.5 halfway; it would reach 1 just where night begins, so
    // nothing jumps. Dawn mirrors this.
    nightFactor_ = static_cast<double>(c - DUSK_START_TICK) / DAWN_DUSK_TRANSITION_TICKS;
  } else if (c < DAWN_START_TICK) {
    phase_ = DayPhase::NIGHT;
    nightFactor_ = 1;
  } else {
    phase_ = DayPhase::DAWN;
    nightFactor_ = 1 - static_cast<double>(c - DAWN_START_TICK) / DAWN_DUSK_TRANSITION_TICKS;
  }
}

int DayNightCycle::getSightPenalty() const { return static_cast<int>(detRound(nightFactor_ * NIGHT_SIGHT_PENALTY)); }

double DayNightCycle::getRegenMultiplier() const { return 1 + (NIGHT_REGEN_MULTIPLIER - 1) * nightFactor_; }

int DayNightCycle::getTicksUntilDawn() const {
  // Counts to the end of the cycle, dawn included; day and dusk give 0.
  return cycleTick_ >= DAY_TICKS ? DAY_NIGHT_CYCLE_TICKS - cycleTick_ : 0;
}

int DayNightCycle::getTicksUntilDusk() const { return cycleTick_ < DUSK_START_TICK ? DUSK_START_TICK - cycleTick_ : 0; }

// On release the next update() returns to the running clock, so the cycle jumps over the time
// spent frozen.
bool DayNightCycle::toggleFreeze() {
  if (frozenCycleTick_) {
    frozenCycleTick_.reset();
    return false;
  }
  frozenCycleTick_ = cycleTick_;
  return true;
}

void DayNightCycle::setDirectorTime(std::optional<double> progress, double scale) {
  if (!progress || std::isnan(*progress)) {
    director_ = false;
    directorScale_ = 1;
    directorOffset_ = 0;
    return;
  }
  const double p = *progress < 0 ? 0 : (*progress > 1 ? 1 : *progress);
  director_ = true;
  directorOffset_ = static_cast<std::int64_t>(std::floor(p * DAY_NIGHT_CYCLE_TICKS));
  // A zero, negative or non-finite speed becomes 0, which holds the scene at its offset.
  directorScale_ = std::isfinite(scale) && scale > 0 ? scale : 0;
}

std::optional<AmbientOverlay> DayNightCycle::getAmbientOverlay() const {
  if (forcedPhase_ && (*forcedPhase_ == DayPhase::DAY || *forcedPhase_ == DayPhase::NIGHT)) return std::nullopt;
  const int c = cycleTick_;
  auto scaled = [](AmbientOverlay o, double k) -> std::optional<AmbientOverlay> {
    if (!(k > 0)) return std::nullopt;
    o.alpha *= k > 1 ? 1 : k;
    return o;
  };
  // Rises from 0 to full over dawn, and the next line fades it from full after the wrap to tick 0,
  // so the tint is continuous. At tick 96 the fade gives 1 − 96/384 = 0.75, hence alpha 0.075.
  if (c >= DAWN_START_TICK) return scaled(AMBIENT_DAWN_LIGHT, static_cast<double>(c - DAWN_START_TICK) / DAWN_DUSK_TRANSITION_TICKS);
  if (c < DAWN_LIGHT_FADE_TICKS) return scaled(AMBIENT_DAWN_LIGHT, 1 - static_cast<double>(c) / DAWN_LIGHT_FADE_TICKS);
  if (c >= GOLDEN_LIGHT_START_TICK && c < DUSK_START_TICK) {
    return scaled(AMBIENT_GOLDEN_LIGHT, static_cast<double>(c - GOLDEN_LIGHT_START_TICK) / (DUSK_START_TICK - GOLDEN_LIGHT_START_TICK));
  }
  if (c >= DUSK_START_TICK && c < DAY_TICKS) {
    return scaled(AMBIENT_GOLDEN_LIGHT, 1 - static_cast<double>(c - DUSK_START_TICK) / DAWN_DUSK_TRANSITION_TICKS);
  }
  return std::nullopt;
}

}  // namespace korvath::sim
