// The managers a rule-based computer player's brain drives in a match: the army, scout and hero
// managers always, the threat map, micro manager and army groups when the preset asks for them,
// each behind the brain's port (ai_brain_ports.h) and wired to one another as they expect.
#pragma once

#include "ai/ai_brain_ports.h"

namespace korvath::ai {

// The brain's managers for `setup`: made in the order army (with its micro manager), scout, hero,
// threat map, groups, then handed to one another.
AIBrainManagers makeRuleBasedManagers(const ManagerSetup& setup);

}  // namespace korvath::ai
