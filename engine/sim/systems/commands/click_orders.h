// Click orders: what a click on the battlefield means for the local player's selection, as the
// list of commands to issue. The smart right click looks at the clicked entity (its owner, its
// components), at the clicked tile's terrain and at each selected entity, puts every selected
// entity into the first group that fits it and issues one command per group in a fixed order;
// the other click handlers serve the targeting modes (move, attack, repair, set rally).
//
// Read-only: the answer is commands for the command system, nothing in the world changes here.
// Deterministic: the selection is read in the order given, the entity under a tile is the first
// one in ascending id.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/systems/commands/command.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

enum class ClickMode : unsigned char {
  SMART,        // right click (or a left click in the smart-command mode)
  PATROL,       // smart click in the patrol mode: no follow, the movers patrol
  ATTACK_MOVE,  // smart click in the attack-move mode: no follow, the movers attack-move
  MOVE,         // the move order's target
  ATTACK,       // the attack order's target: an entity is attacked, the ground attack-moved to
  REPAIR,       // the repair order's target
  SET_RALLY,    // the rally order's target
};
// "smart", "patrol", "attack_move", "move", "attack", "repair", "set_rally"; none for others.
std::optional<ClickMode> parseClickMode(std::string_view name);

struct ClickQuery {
  ClickMode mode = ClickMode::SMART;
  int playerId = 0;
  // The selection, primary first.
  std::vector<EntityId> selection;
  int x = 0, y = 0;
  // The entity the presentation picked under the cursor; none: the entity at the tile.
  std::optional<EntityId> clicked;
  bool shift = false;
};

struct ClickSound {
  EntityId entityId = 0;
  std::string soundId;
};

struct ClickOrders {
  std::vector<Command> commands;
  // A move's marker: the clicked tile, when it is walkable and a move was issued.
  std::optional<TilePoint> marker;
  // An attacked entity, highlighted for a moment.
  std::optional<EntityId> highlight;
  // The first selected entity is a unit of the player: its acknowledgement voice plays.
  bool acknowledge = false;
  std::vector<ClickSound> sounds;
};

ClickOrders clickOrders(const SimContext& ctx, const ClickQuery& q);

// The entity a click on (x, y) concerns: among entities whose footprint covers the tile (corpses
// excluded), the first unit in ascending id over any building; then the first building; then a
// ground item or a magic pool there.
std::optional<EntityId> entityAtTile(const SimContext& ctx, int x, int y);

// Where a selection of a unit type is sorted: 0 heroes; 1 casters, healers and units with mana;
// 2 ranged units or units reaching beyond 1; 3 other units with damage; 4 workers, traders,
// transports and units without damage. Buildings are 5; an unknown type 4.
int selectionClassOfUnitType(std::string_view unitTypeId);
inline constexpr int SELECTION_CLASS_BUILDING = 5;

}  // namespace korvath::sim
