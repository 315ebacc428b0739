// BuildOrder: the scripted opening of a computer player, chosen by difficulty and map kind and
// shaped by the personality, as authored in rules/data/ai_build_orders.json (compiled in and
// read strictly: an unknown field, step type, condition or trait stops the program).
//
// An order is made once, when the brain is created: every step's condition is decided then and
// every id resolved for the race; a step whose unit or building the race does not have is left
// out (it could never be done). The brain carries out the current step and advances the index
// only when the step succeeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_config.h"

namespace korvath::ai {

enum class BuildStepType { TRAIN, BUILD, WAIT_FOR_BUILDING, RESEARCH };
std::string_view buildStepTypeName(BuildStepType t);

struct BuildStep {
  BuildStepType type = BuildStepType::BUILD;
  std::string id;  // unit, building or upgrade id
  int count = 1;   // train steps
  bool operator==(const BuildStep&) const = default;
};

// Whether a map type counts as water for the openings ("islands", "continents", "coastal").
bool isOpeningWaterMap(std::string_view mapType);

// Whether a step's id names naval infrastructure or a ship (docks, foundries, refineries, oil
// rigs, tankers, transports, merchant ships and the warships).
bool isNavalStepId(std::string_view id);

class BuildOrder {
 public:
  BuildOrder() = default;
  explicit BuildOrder(std::vector<BuildStep> steps) : steps_(std::move(steps)) {}

  const std::vector<BuildStep>& steps() const { return steps_; }
  std::size_t index() const { return index_; }
  bool isComplete() const { return index_ >= steps_.size(); }
  // The current step (none when complete).
  const BuildStep* current() const { return isComplete() ? nullptr : &steps_[index_]; }
  void advance() {
    if (!isComplete()) ++index_;
  }
  // Removes every step not yet executed whose id is naval; returns how many went.
  std::size_t stripNavalSteps();

 private:
  std::vector<BuildStep> steps_;
  std::size_t index_ = 0;
};

// The opening for a brain of this race, preset, map type and personality.
BuildOrder createBuildOrder(std::string_view race, const AIConfig& config, std::string_view mapType,
                            const AIPersonality& personality);

}  // namespace korvath::ai
