#include "sim/systems/combat/combat_hooks.h"

namespace korvath::sim {

void applyHitElements(SimContext&, Entity&, EntityId, std::string_view, const std::vector<BonusElement>*, bool) {}

bool startSpecialAttack(SimContext&, Entity&, Entity&, double, double&) { return false; }

}  // namespace korvath::sim
