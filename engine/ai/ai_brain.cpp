#include "ai/ai_brain.h"

#include <cmath>

#include "sim/core/world.h"

namespace korvath::ai {

const AIPersonality& pickPersonality(const std::vector<PersonalityCandidate>& candidates, double draw) {
  double total = 0;
  for (const PersonalityCandidate& c : candidates) total += c.weight;
  double r = draw * total;
  const PersonalityCandidate* chosen = &candidates.front();
  for (const PersonalityCandidate& c : candidates) {
    r -= c.weight;
    if (r <= 0) {
      chosen = &c;
      break;
    }
  }
  return *findAIPersonality(chosen->name);
}

AIBrain::AIBrain(sim::SimContext& ctx, int playerId, int enemy, const AIConfig& config, std::string mapType,
                 bool allowSurrender)
    : ctx_(ctx),
      playerId_(playerId),
      enemy_(enemy),
      config_(config),
      mapType_(std::move(mapType)),
      allowSurrender_(allowSurrender),
      economy_(ctx, playerId, config, errors_) {
  sim::GameRandom& random = ctx_.world->context().gameRandom;
  const double personalityDraw = random.next();
  personality_ = pickPersonality(personalityCandidates(config_.difficulty), personalityDraw);
  const double shiftDraw = random.next();
  phaseShiftTick_ = AITicks(12000 + static_cast<std::int64_t>(std::floor(6000 * shiftDraw)));
  const AITraits& t = personality_.traits;
  ctx_.world->context().eventBus().emit(
      "ai-personality-selected",
      {{"playerId", playerId_},
       {"personality", personality_.name},
       {"difficulty", config_.difficulty},
       {"traits",
        {{"aggression", t.aggression},
         {"economy", t.economy},
         {"techPriority", t.techPriority},
         {"defensiveness", t.defensiveness},
         {"exploration", t.exploration},
         {"adaptability", t.adaptability},
         {"navyFocus", t.navyFocus}}}});
  errorHandle_ = ctx_.world->context().eventBus().on(AI_COMMAND_ERROR_EVENT, [this](const sim::EventPayload& p) {
    const auto error = AIOrderError::fromJson(p);
    if (error && error->playerId == playerId_) errors_.record(*error, thinks_);
  });
}

void AIBrain::detach() {
  if (errorHandle_ == 0) return;
  sim::EventBus& bus = ctx_.world->context().eventBus();
  if (!bus.isCleared()) bus.off(AI_COMMAND_ERROR_EVENT, errorHandle_);
  errorHandle_ = 0;
}

void AIBrain::think(AITicks tick) {
  tick_ = tick;
  ++thinks_;
  economy_.manage();
}

nlohmann::json AIBrain::debugSnapshot() const {
  return {{"playerId", playerId_},       {"personality", personality_.name}, {"enemy", enemy_},
          {"tick", tick_.value},         {"thinks", thinks_.value},                {"mapType", mapType_},
          {"surrendered", surrendered_}, {"allowSurrender", allowSurrender_}};
}

}  // namespace korvath::ai
