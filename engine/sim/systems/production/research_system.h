// ResearchSystem: research requests, their cancellation, and the countdown of the research item
// at the head of each complete building's queue. A finished research joins its owner's upgrades,
// takes effect (research_effects.h) and is announced with "upgrade-complete".
//
// Promises: deterministic (buildings in ascending id); a refused request changes nothing; a
// cancellation refunds exactly what the request paid, to the building's owner.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/core/resources.h"
#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::rules {
struct UpgradeDef;
}

namespace korvath::sim {

class ResearchSystem : public System {
 public:
  explicit ResearchSystem(SimContext& ctx);

  std::string_view className() const override { return "ResearchSystem"; }
  void init() override;
  void destroy() override;
  void update(double dt) override;

  // "request-research": false (nothing changed) when refused.
  bool requestResearch(EntityId building, std::string_view upgradeId, int playerId);
  // "request-cancel-research": the research item at `queueIndex` (-1: the first research item)
  // of a building the player owns is removed and refunded.
  bool cancelResearch(EntityId building, int queueIndex, int playerId);

  // The upgrades a campaign mission allows (inactive outside one).
  const std::optional<std::vector<std::string>>& allowedUpgrades() const { return allowed_; }
  void setAllowedUpgrades(std::optional<std::vector<std::string>> allowed) { allowed_ = std::move(allowed); }

 private:
  SimContext& ctx_;
  std::optional<std::vector<std::string>> allowed_;
  std::vector<std::pair<std::string, ListenerHandle>> listeners_;
  std::vector<Entity*> buildings_;
};

// The price of a research for the player: the definition's cost, except the road upgrades,
// which cost ROAD_UPGRADE_BASE_COST plus ROAD_UPGRADE_PER_TILE_COST per complete path of the
// player (`computed` is then set).
ResourceCost researchPrice(const SimContext& ctx, const rules::UpgradeDef& def, int playerId, bool* computed = nullptr);

// Whether the player may research `upgradeId` at the building now: ok, or the first failed check
// in this order: invalid (unknown upgrade, building or player, or not the player's), not-allowed
// (a campaign mission's list), not-offered, queue-full, already-researched, already-queued,
// requirements-not-met, cannot-afford. With the price (`computed` when it was worked out).
struct ResearchCheck {
  bool ok = false;
  std::string_view reason;
  ResourceCost cost;
  bool computed = false;
  double researchTime = 0;
};
ResearchCheck checkResearch(const SimContext& ctx, const Entity& building, std::string_view upgradeId, int playerId,
                            const std::optional<std::vector<std::string>>& allowed = std::nullopt);

}  // namespace korvath::sim
