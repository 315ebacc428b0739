// AIOrderAdapter: the match's handlers for the orders computer players give through the event
// bus ("ai-command-move", "ai-command-attack-move", "ai-command-attack-entity",
// "ai-command-naval-attack-move", "ai-command-gather", "ai-command-gather-oil",
// "ai-command-build", "ai-command-naval-build", "ai-command-set-aspect", "ai-command-issue").
//
// Rules every order keeps:
// - it names its issuer ("playerId"); only a computer player registered with the adapter may
//   order, and only its own entities: an order that names another player's unit, building or
//   worker does nothing at all (no movement, no error, no refund that was not paid);
// - an order for an entity that no longer exists or lacks what the order needs is dropped;
// - each unit order first takes one request from the "order" lane of the tick's path budget and
//   is dropped silently when the lane is spent. Build orders are paid for before they are sent,
//   so they are exempt: they are counted against the lane but never dropped by it;
// - a failed order is answered by one "ai-command-error" for its issuer; a failed build refunds
//   the full definition cost the brain paid, and a build of a type only naval workers can raise,
//   which the land build ignores, is refunded as well.
//
// Deterministic: workers are searched in ascending id in a stated order of states; nothing reads
// the fog of war.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/ai_errors.h"
#include "sim/core/event_bus.h"
#include "sim/systems/commands/command.h"
#include "sim/systems/sim_context.h"

namespace korvath::rules {
struct BuildingDef;
}

namespace korvath::ai {

class AIOrderAdapter {
 public:
  // Places an incomplete building for `owner` with its top-left tile at (x, y) (the match's
  // factory); none when refused.
  using PlaceFoundation = std::function<std::optional<sim::EntityId>(std::string_view typeId, int x, int y, int owner)>;
  // Issues a command as its player through the command system.
  using IssueCommand = std::function<void(const sim::Command&)>;

  AIOrderAdapter(sim::SimContext& ctx, PlaceFoundation place, IssueCommand issue);
  ~AIOrderAdapter();
  AIOrderAdapter(const AIOrderAdapter&) = delete;
  AIOrderAdapter& operator=(const AIOrderAdapter&) = delete;

  // Subscribes to the order events on `bus` (once).
  void attach(sim::EventBus& bus);
  void detach();
  // Only registered players' orders are carried out.
  void addComputerPlayer(int playerId);
  bool isComputerPlayer(int playerId) const;

  // The handlers (public so that a caller holding a payload can apply it directly).
  void onMove(const sim::EventPayload& p);
  void onAttackMove(const sim::EventPayload& p);
  void onAttackEntity(const sim::EventPayload& p);
  // Ships only (naval units and transports): the attack-move target is set, the attack target and
  // hold position cleared, and the path searched in the ship's own domain without occupancy; a
  // destination a ship cannot float on is moved to the first such tile on rings 1 to 5.
  void onNavalAttackMove(const sim::EventPayload& p);
  void onGather(const sim::EventPayload& p);
  // A naval worker ("tankerId") to an oil rig of its side with oil left ("rigEntityId"), by a
  // naval path; a rig it cannot reach answers "gather-oil", "no-path".
  void onGatherOil(const sim::EventPayload& p);
  void onBuild(const sim::EventPayload& p, bool naval);
  void onSetAspect(const sim::EventPayload& p);
  void onIssue(const sim::EventPayload& p);

  // What the adapter refunded and placed, per player (for invariants and traces).
  struct Ledger {
    int playerId = -1;
    sim::ResourceCost refunded;
    int foundationsPlaced = 0;
    int buildOrdersDroppedByLane = 0;  // stays 0: builds are exempt
  };
  const std::vector<Ledger>& ledgers() const { return ledgers_; }

 private:
  // The issuer's own unit named by `key`, when the issuer is a registered computer player.
  sim::Entity* ownUnit(const sim::EventPayload& p, const char* key, int& issuer) const;
  bool takeOrderLane();
  void report(AIOrderError error);
  void refund(int playerId, const rules::BuildingDef& def);
  Ledger& ledgerOf(int playerId);
  sim::Entity* chooseBuilder(int playerId, const rules::BuildingDef& def, int siteX, int siteY, bool naval) const;

  sim::SimContext& ctx_;
  PlaceFoundation place_;
  IssueCommand issue_;
  sim::EventBus* bus_ = nullptr;
  std::vector<std::pair<std::string, sim::ListenerHandle>> handles_;
  std::vector<int> players_;
  std::vector<Ledger> ledgers_;
};

}  // namespace korvath::ai
