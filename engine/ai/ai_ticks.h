// The two clocks of a computer player, kept apart by type.
//
// An AI tick counts the driver's updates from its own starting offset (one per simulation tick);
// a think count counts the economy manager's calls (one per think). Intervals in the rules are
// given in one or the other, and mixing them is a bug the compiler should catch: neither converts
// to the other or to a plain number implicitly, and the only bridge is thinksFor().
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>

#include "sim/core/rounding.h"

namespace korvath::ai {

struct AITicks {
  std::int64_t value = 0;
  constexpr AITicks() = default;
  constexpr explicit AITicks(std::int64_t v) : value(v) {}
  constexpr auto operator<=>(const AITicks&) const = default;
  constexpr AITicks& operator++() {
    ++value;
    return *this;
  }
  constexpr AITicks operator+(AITicks o) const { return AITicks(value + o.value); }
  constexpr AITicks operator-(AITicks o) const { return AITicks(value - o.value); }
  // Whether this tick is a whole multiple of `interval` ticks.
  constexpr bool isMultipleOf(AITicks interval) const { return interval.value > 0 && value % interval.value == 0; }
  constexpr std::int64_t mod(AITicks interval) const { return interval.value > 0 ? value % interval.value : 0; }
};

struct ThinkCount {
  std::int64_t value = 0;
  constexpr ThinkCount() = default;
  constexpr explicit ThinkCount(std::int64_t v) : value(v) {}
  constexpr auto operator<=>(const ThinkCount&) const = default;
  constexpr ThinkCount& operator++() {
    ++value;
    return *this;
  }
  constexpr ThinkCount operator+(ThinkCount o) const { return ThinkCount(value + o.value); }
  constexpr ThinkCount operator-(ThinkCount o) const { return ThinkCount(value - o.value); }
  constexpr bool isMultipleOf(ThinkCount interval) const { return interval.value > 0 && value % interval.value == 0; }
};

// A span of AI ticks as thinks: max(1, round(ticks / max(1, thinkInterval))), halves rounding up.
inline ThinkCount thinksFor(AITicks ticks, AITicks thinkInterval) {
  const double per = static_cast<double>(std::max<std::int64_t>(1, thinkInterval.value));
  const double n = sim::detRound(static_cast<double>(ticks.value) / per);
  return ThinkCount(std::max<std::int64_t>(1, static_cast<std::int64_t>(n)));
}

}  // namespace korvath::ai
