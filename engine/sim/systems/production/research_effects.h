// What completed research does to a player's entities: the effect of one upgrade when it
// completes, and the per-unit changes a newly made unit takes from every upgrade its owner has.
#pragma once

#include "rules/defs.h"

namespace korvath::sim {

class Entity;
struct SimContext;

// Applies the effect of `upgrade`, just completed by `playerId`, to everything of that player it
// reaches (units it names, paths, walls, buildings, the player's view).
void applyResearchEffect(SimContext& ctx, int playerId, const rules::UpgradeDef& upgrade);

// Gives a newly created unit the per-unit changes of every upgrade its owner has, in the order
// the owner completed them.
void applyOwnedResearch(SimContext& ctx, Entity& unit);

}  // namespace korvath::sim
