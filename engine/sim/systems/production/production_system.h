// ProductionSystem: the production queues of buildings — training requests and their payment,
// hires at mercenary camps, sensor installations, cancellations with their refunds, and the
// countdown of every queue each tick (units, building upgrades, installations; research is
// advanced by the ResearchSystem at the head of the queue).
//
// Each tick, complete buildings with a non-empty queue in ascending id work on their first
// `trainingSlots` items: a research item is passed over, a building upgrade or an installation
// counts down and stops the slot walk, a unit counts down and when finished is made on a free
// tile around the building (or its owner's warp crystal), walks to the rally point and raises
// its owner's population. A finished unit without room or population waits at zero and is
// retried every tick. When a player loses a complete building, queued units and research whose
// requirements are no longer met are removed and refunded.
//
// Promises: deterministic (buildings in ascending id, every search with a stated scan order); a
// refused request changes nothing and is reported only to the local player ("not-enough-resources",
// "not-enough-food" or the error sound); nothing is paid that cannot be delivered.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/systems/production/production_rules.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

class ProductionSystem : public System {
 public:
  explicit ProductionSystem(SimContext& ctx);

  std::string_view className() const override { return "ProductionSystem"; }
  void init() override;
  void destroy() override;
  void update(double dt) override;

  // The map's hero rules and a campaign mission's unit limits.
  TrainRules& trainRules() { return rules_; }

  // "request-train": false (nothing changed) when refused.
  bool requestTrain(EntityId building, std::string_view unitTypeId, int playerId);
  // "request-cancel-train": the item at `queueIndex` of a building the player owns (at a
  // mercenary camp: an item the player hired) is removed and refunded to that player.
  bool cancelTrain(EntityId building, int queueIndex, int playerId);
  // "request-install-watcher".
  bool installWatcher(EntityId building, int playerId);
  // After a complete building of the player is lost: queued units and research whose
  // requirements are no longer met are removed and refunded.
  void dropUnmetItems(int playerId);

 private:
  bool hireMercenary(Entity& camp, std::string_view unitTypeId, int playerId);
  void workQueue(Entity& building, double dt);
  // true when the finished unit item is done with (made or dropped).
  bool finishUnit(Entity& building, const QueuedProduction& item);
  void rally(Entity& unit, const Entity& building);
  const Entity& spawnAnchor(const Entity& building, int owner) const;

  SimContext& ctx_;
  TrainRules rules_;
  std::vector<std::pair<std::string, ListenerHandle>> listeners_;
  std::vector<Entity*> buildings_;
};

// Feedback for a refused request, only to the local player: "not-enough-resources" naming the
// one short resource ("resources" when several are short), "not-enough-food", or the error sound.
void reportCannotAfford(SimContext& ctx, int playerId, const ResourceCost& cost);
void reportCannotAffordAs(SimContext& ctx, int playerId, std::string_view resource);
void reportNoFood(SimContext& ctx, int playerId);
void reportRefused(SimContext& ctx, int playerId);

// Reads a whole number field of a request within [lo, hi].
std::optional<long long> requestField(const EventPayload& p, const char* key, long long lo, long long hi);

}  // namespace korvath::sim
