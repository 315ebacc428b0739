// Entity ids: positive integers handed out in creation order by the match's counter.
#pragma once

#include <cstdint>

namespace korvath::sim {

using EntityId = std::int32_t;

// Resets the current match's counter to 1 (match start, before restoring a save).
void resetEntityIds();
// Sets the current match's next id (after restoring a save: one more than the largest id).
void setNextEntityId(EntityId next);
// The id the current match's counter will hand out next.
EntityId peekNextEntityId();

}  // namespace korvath::sim
