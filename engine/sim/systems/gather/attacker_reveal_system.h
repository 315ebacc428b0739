// AttackerRevealSystem (tick priority 6.05): a human player attacked from the dark sees a small
// flare where the attacker stands.
//
// "entity-attacked" events are queued as they come and handled on the system's next tick. For an
// attack by another player's entity on a human (not computer) player: at the attacker's footprint
// centre tile an existing flare of the attacked player (an entity with revealed, fog revealer,
// position and owner but no health) is extended to at least ATTACKER_REVEAL_TICKS; otherwise,
// when none of the attacked player's own revealer discs covers that tile, a flare is made there
// (fog revealer of ATTACKER_REVEAL_RADIUS, revealed for ATTACKER_REVEAL_TICKS). Flares count down
// and go with the revealed state (the invisibility system's countdown).
//
// Deterministic: events in emission order; ids are checked before use (a payload from outside is
// read as numbers only when they are whole and in range); the queue is capped and keeps its
// storage.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/entity_id.h"
#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

inline constexpr std::size_t ATTACKER_REVEAL_QUEUE_CAP = 4096;

class AttackerRevealSystem : public System {
 public:
  explicit AttackerRevealSystem(SimContext& ctx);

  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "AttackerRevealSystem"; }

  // Queues one attack (what the "entity-attacked" listener does).
  void queueAttack(EntityId attackerId, EntityId targetId);
  std::size_t queued() const { return queue_.size(); }

 private:
  struct Attack {
    EntityId attacker = 0;
    EntityId target = 0;
  };
  void handle(const Attack& a);

  SimContext& ctx_;
  std::vector<Attack> queue_;
  std::vector<Attack> working_;
  std::optional<ListenerHandle> listener_;
  std::vector<Entity*> scratch_;
};

}  // namespace korvath::sim
