// CommandSystem: the one way orders enter the simulation.
//
// Every order a player, a computer opponent, a trigger or a remote peer gives is a Command, and
// every Command is applied by executeCommand: it changes the components of the units it names
// (movement, gatherer, builder, trader, ...) or emits the request that the owning system
// validates and carries out ("request-train", "request-cast-spell", ...). Commands from outside
// arrive as JSON and pass decodeCommand first (executeJson); a refused one is counted and does
// nothing.
//
// Promises: deterministic (units are handled in command order, every search has a stated order);
// a command never throws and never fails loudly — missing entities, units the acting player may
// not control, polymorphed units and impossible orders are skipped silently; a command acts only
// for a seated player of the match (spectators and made-up player ids order nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/system.h"
#include "sim/systems/commands/command.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

struct Movement;

// Changing an obelisk's chosen aspect costs this much gold and silences it for this many ticks.
inline constexpr double REATTUNE_GOLD_COST = 75;
inline constexpr int REATTUNE_CHANNEL_TICKS = 300;

class CommandSystem : public System {
 public:
  // Places an incomplete building of `typeId` with its top-left tile at (x, y) for `owner` and
  // returns it (none when the match refuses). The match provides it: buildings are made by its
  // factories, which the systems do not reach.
  using PlaceFoundation = std::function<std::optional<EntityId>(std::string_view typeId, int x, int y, int owner)>;

  explicit CommandSystem(SimContext& ctx, PlaceFoundation placeFoundation = {});

  std::string_view className() const override { return "CommandSystem"; }
  // Commands are applied when they are issued or when their turn is due, not per tick.
  void update(double) override {}

  // Stamps the local player as the issuer and issues the command.
  void queueCommand(Command command);
  // In a multiplayer match hands the command to the lockstep layer and nothing else; otherwise
  // executes it at once and emits "game-command" {command}.
  void issueCommandAs(const Command& command);
  // The lockstep layer's hook for commands issued in a multiplayer match.
  std::function<void(const Command&)> onCommandIssued;

  // The commands of a due turn, executed in list order by executePendingCommands, each followed
  // by "game-command".
  void addPendingCommands(std::vector<Command> commands);
  void executePendingCommands();
  std::size_t pendingCount() const { return pending_.size(); }

  // Applies one command (the single entry point; computer opponents and triggers call it too).
  void executeCommand(const Command& command);
  // Decodes a command from outside with this match's limits and applies it; a command that does
  // not decode is counted and does nothing. Returns whether it decoded.
  bool executeJson(const nlohmann::json& input);
  std::int64_t rejectedCommandCount() const { return rejected_; }

 private:
  void collectUnits(const std::vector<EntityId>& ids, int actor);
  int buildingActor(EntityId building, int actor) const;
  std::optional<int> heroOwner(std::optional<EntityId> hero, int actor) const;
  void emit(std::string_view name, const nlohmann::json& payload);
  void playSound(std::string_view soundId, int playerId);

  void doMove(const Command& c, int actor);
  void doAttack(const Command& c, int actor);
  void doAttackMove(const Command& c, int actor);
  void doBuild(const Command& c, int actor);
  void doGather(const Command& c, int actor);
  void doRepair(const Command& c, int actor);
  void doStop(const Command& c, int actor, bool hold);
  void doPatrol(const Command& c, int actor);
  void doFollow(const Command& c, int actor);
  void doCastSpell(const Command& c, int actor);
  void doObeliskAspect(const Command& c, int actor);
  void doWarpTarget(const Command& c, int actor);
  void doSetRally(const Command& c, int actor);
  void doBoard(const Command& c, int actor);
  void doTravelTunnel(const Command& c, int actor);
  void doUnload(const Command& c, int actor);
  void doUnloadCorpses(const Command& c, int actor);
  void doUnloadSingle(const Command& c, int actor);
  void doReturnResources(const Command& c, int actor);
  void doToggleAutoRepair(const Command& c, int actor);
  void doTradeExchange(const Command& c, int actor);
  void doAssignTradeRoute(const Command& c, int actor);
  void doSendResources(const Command& c, int actor);
  void doPossessStart(const Command& c, int actor);
  void doPossessEnd(const Command& c, int actor);
  void doDirectMove(const Command& c, int actor);
  void doPossessTarget(const Command& c, int actor);
  void doSurrender(int actor);
  void doHeroCommand(const Command& c, int actor);

  // Spreads the movers (scratch units_) over destinations around (x, y): naval and other units
  // separately, each list in command order; fills tiles_ (one per mover) and the group fields.
  void spreadGroup(int x, int y);
  // The acting player's units of a command that can move, into scratch units_.
  void collectMovers(const Command& c, int actor);
  // Sends mover k to its spread tile as a fresh order: its patrol, follow target and queued
  // waypoints are dropped.
  Movement& sendToSpreadTile(std::size_t k);
  // A queued order: the movers whose queue is not full are spread around (x, y) and queue their
  // spread tile as a waypoint of `mode` (move or attack).
  void queueWaypoints(int x, int y, const std::string& mode);
  // The unit the acting player possesses, or null.
  Entity* possessedBy(EntityId id, int actor) const;
  bool playerHasMarket(int playerId) const;

  SimContext& ctx_;
  PlaceFoundation placeFoundation_;
  std::vector<Command> pending_;
  std::vector<Command> running_;
  std::int64_t rejected_ = 0;
  // Scratch kept between commands.
  std::vector<Entity*> units_;
  std::vector<Entity*> naval_, other_;
  std::vector<TilePoint> tiles_, spread_;
  GroupFlowFields fields_;
};

}  // namespace korvath::sim
