// What completed research does to a player's entities: the effect of one upgrade when it
// completes, and the per-unit changes a newly made unit takes from every upgrade its owner has.
#pragma once

#include <string_view>

#include "rules/defs.h"

namespace korvath::sim {

class Entity;
class Player;
struct SimContext;

// Applies the effect of `upgrade`, just completed by `playerId`, to everything of that player it
// reaches (units it names, paths, walls, buildings, the player's view).
void applyResearchEffect(SimContext& ctx, int playerId, const rules::UpgradeDef& upgrade);

// Gives a newly created unit the per-unit changes of every upgrade its owner has, in the order
// the owner completed them.
void applyOwnedResearch(SimContext& ctx, Entity& unit);

// The maximum hit points of a building of `role` that `owner` completes now (built, placed
// complete, or upgraded): `baseMax`, doubled for a wall when the owner has its race's wall
// fortification, then raised by its race's building reinforcement — what standing buildings
// gained when those researches completed.
double researchedBuildingMaxHp(const Player& owner, std::string_view role, double baseMax);

}  // namespace korvath::sim
