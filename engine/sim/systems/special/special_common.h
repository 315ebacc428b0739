// Small shared pieces of the special attacks: reading their start events, where an entity's
// centre is, which entities a blast skips, and the feedback events of a hit.
#pragma once

#include <optional>
#include <string_view>

#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/systems/special/special_geometry.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// A whole number in [lo, hi] from a payload field; none for anything else (absent, text, NaN,
// fractions, out of range). Nothing is cast before it is checked.
std::optional<int> payloadInt(const EventPayload& p, const char* key, int lo, int hi);

// A start event {entityId, targetGridX, targetGridY}: the living entity with position and the
// target tile on the map; none when any part fails.
struct SpecialStart {
  Entity* entity = nullptr;
  int targetGridX = 0;
  int targetGridY = 0;
};
std::optional<SpecialStart> readSpecialStart(const SimContext& ctx, const EventPayload& p);

// The centre of an entity's footprint in pixels (a building's or a unit's footprint; 1 x 1
// otherwise).
Vec2 footprintCentrePx(const Entity& e);
// The centre of a tile in pixels.
inline Vec2 tileCentrePx(int x, int y) {
  return {(x + 0.5) * 32.0, (y + 0.5) * 32.0};
}

// A worker hidden inside a mine or a construction.
bool isHiddenWorker(const Entity& e);
// Whether the two players are hostile to each other under the match's relations.
bool hostileTo(const SimContext& ctx, int a, int b);
// The entity's owner, or none.
std::optional<int> ownerId(const Entity& e);

// "combat-number" of kind "damage" at the entity's centre; nothing below 1 after rounding.
void emitDamageNumber(EventBus& bus, const Entity& target, double amount);
// "entity-attacked" {targetEntityId, attackerEntityId, targetPlayerId, attackerPlayerId}.
void emitEntityAttacked(EventBus& bus, const Entity& target, EntityId attackerId, int attackerPlayerId);

}  // namespace korvath::sim
