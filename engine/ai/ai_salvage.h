// Scrap salvage of goblin computer players. Goblin buildings grow scrap piles on their owner's
// corruption; a goblin worker sent to one salvages it and carries the payload home to any own
// drop-off, then looks for the next pile near where the last one lay and goes idle when there is
// none (the gather rules). The economy manager (AIEconomyManager::manageScrapSalvage, in
// ai_salvage.cpp) keeps up to the preset's `maxSalvageWorkers` at it, and no more than one for
// every `workersPerSalvager` workers the player has (a pile pays less than a gold trip, and the
// first piles stand beside the town hall when the first five workers are all the economy has):
// idle workers first, then gold gatherers with nothing in hand, each to the nearest own pile
// nobody is on within `salvageReach` tiles (rules/data/ai_salvage.json). A worker at scrap is not a free worker:
// idle assignment, rebalancing, stuck checks and builders all leave it alone, so what it carries
// comes home.
#pragma once

#include "sim/core/components.h"

namespace korvath::ai {

struct AISalvageRules {
  int salvageReach = 30;       // tiles (Chebyshev) from the worker to the pile
  int workersPerSalvager = 6;  // one worker at scrap for every so many workers the player has
};
const AISalvageRules& aiSalvageRules();

// Whether a gatherer is on scrap work: on its way to a pile, salvaging it, or carrying its
// payload home.
inline bool isSalvagingScrap(const sim::Gatherer& g) {
  return g.resourceType == "none" && g.state != "idle" && (g.scrapPayload.has_value() || g.targetEntityId.has_value());
}

}  // namespace korvath::ai
