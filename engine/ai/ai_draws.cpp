/*
 * Counts each draw under its point on the calling thread and then takes it from the generator, so
 * a test has to reset the tally and read it on the thread that makes the decisions.
 */
#include "ai/ai_draws.h"

namespace korvath::ai {

std::string_view aiDrawPointName(AIDrawPoint point) {
  switch (point) {
    case AIDrawPoint::PERSONALITY: return "personality";
    case AIDrawPoint::PHASE_SHIFT_TICK: return "phase-shift-tick";
    case AIDrawPoint::ATTACK_THRESHOLD: return "attack-threshold";
    case AIDrawPoint::RALLY_OFFSET: return "rally-offset";
    case AIDrawPoint::ATTACK_PLAN: return "attack-plan";
    case AIDrawPoint::ATTACK_APPROACH: return "attack-approach";
    case AIDrawPoint::FLANK_SIDE: return "flank-side";
    case AIDrawPoint::TARGET_STRATEGY: return "target-strategy";
    case AIDrawPoint::RESERVE_SCATTER: return "reserve-scatter";
  }
  return "unknown";
}

namespace {
thread_local AIDrawTally tally;
}  // namespace

double aiDraw(sim::GameRandom& random, AIDrawPoint point) {
  // The enum value is the array index, so a new enumerator needs a larger AI_DRAW_POINT_COUNT as
  // well as a name above.
  ++tally.perPoint[static_cast<std::size_t>(point)];
  return random.next();
}

std::uint64_t AIDrawTally::total() const {
  std::uint64_t sum = 0;
  for (std::uint64_t n : perPoint) sum += n;
  return sum;
}

AIDrawTally& aiDrawTally() { return tally; }
void resetAIDrawTally() { tally = AIDrawTally{}; }

}  // namespace korvath::ai
