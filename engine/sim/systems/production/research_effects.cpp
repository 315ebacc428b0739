#include "sim/systems/production/research_effects.h"

#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// No research changes anything yet.
void applyResearchEffect(SimContext&, int, const rules::UpgradeDef&) {}
void applyOwnedResearch(SimContext&, Entity&) {}

}  // namespace korvath::sim
