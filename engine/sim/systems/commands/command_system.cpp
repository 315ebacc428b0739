/*
 * Turns player commands into direct changes on units, buildings and players, or into named events
 * on the world's event bus. Commands arrive singly, as a pending batch or as JSON, and whatever is
 * executed passes through executeCommand, which settles the acting player and picks a handler.
 * Unit handlers first resolve ids into units_; group moves then fill tiles_ and fields_ from that
 * list before anyone is sent. These lists are scratch members shared by the handlers, so each step
 * relies on the one before it. An order that fails a check is dropped without an error.
 */
#include "sim/systems/commands/command_system.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/js_number.h"
#include "sim/systems/construction/building_placement.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

using Json = nlohmann::json;

// Highest player id that counts as a seat: 0 to 7 are seats, and doSurrender ignores players with
// ids outside that range.
constexpr int MAX_SEAT_ID = 7;
// Direction vectors no longer than this count as "stand still", which also keeps doDirectMove from
// dividing by zero.
constexpr double DIRECTION_EPSILON = 1e-6;
// Added to the base caster regeneration for each hero level above the first, when possession ends.
constexpr double HERO_MANA_REGEN_PER_LEVEL = 0.0025;

// An entity without an Owner counts as neutral, so callers can compare ids or test control without
// a separate check for missing ownership.
int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// BuildingType wins over Building when an entity has both. Null means the entity is no building at
// all or its type id has no definition, so callers must test the result.
const rules::BuildingDef* buildingDefOf(const Entity& e) {
  if (const auto* t = e.get<BuildingType>()) return rules::getBuildingDef(t->buildingTypeId);
  if (const auto* b = e.get<Building>()) return rules::getBuildingDef(b->buildingType);
  return nullptr;
}

// True also guarantees that the entity has a Building component, which doSetRally relies on when
// it dereferences that component unchecked.
bool isComplete(const Entity& e) {
  const auto* b = e.get<Building>();
  return b && b->isComplete;
}

bool hasRole(const Entity& e, std::string_view role) {
  const rules::BuildingDef* def = buildingDefOf(e);
  return def && def->role == role;
}

// The unit's own definition decides first; the owner's race is the fallback for a missing UnitType
// or an unknown type id. With neither, the view is empty and matches no race name.
std::string_view unitRace(const Entity& e) {
  if (const auto* t = e.get<UnitType>())
    if (const rules::UnitDef* def = rules::getUnitDef(t->unitTypeId)) return def->race;
  if (const auto* o = e.get<Owner>()) return o->race;
  return {};
}

// A worker can be hidden through either of two components, as gatherer or as builder, so both are
// asked.
bool isHidden(const Entity& e) {
  const auto* g = e.get<Gatherer>();
  const auto* b = e.get<Builder>();
  return (g && g->isHidden) || (b && b->isHidden);
}

void removeBombingRun(Entity& e) {
  if (e.has<BombingRun>()) e.remove<BombingRun>();
}

// Wipes movement, attack, patrol, follow and waypoint state in one go. It also clears
// holdPosition, so a caller that wants the unit to hold must set the flag after this call.
void clearOrders(Movement& mv) {
  mv.state = "idle";
  mv.path.clear();
  mv.pathIndex = 0;
  mv.attackTargetId.reset();
  mv.attackMoveTarget.reset();
  mv.holdPosition = false;
  mv.patrolA.reset();
  mv.patrolB.reset();
  mv.followTargetId.reset();
  mv.goalX = -1;
  mv.goalY = -1;
  mv.waypoints.clear();
  mv.waypointIndex = 0;
}

// waypointIndex names the next stop to start, not the one under way. With two stops queued and
// index 1 one stop is still waiting; at index 2 none is.
bool hasWaypointsLeft(const Movement& mv) {
  return mv.waypointIndex >= 0 && static_cast<std::size_t>(mv.waypointIndex) < mv.waypoints.size();
}

// Centre of the footprint in pixels, not tiles. Dividing by 2.0 keeps the half tile: a box at x 10
// with width 3 gives 11.5 tiles, then times TILE_SIZE.
Json pixelCentre(const Entity& e) {
  const EntityBox b = entityBox(e);
  return Json{{"x", (b.x + b.w / 2.0) * TILE_SIZE}, {"y", (b.y + b.h / 2.0) * TILE_SIZE}};
}

// "10 gold, 5 lumber": each present amount as the number, a space and the resource name.
std::string amountsText(const ResourceAmounts& r) {
  std::string out;
  auto add = [&](const std::optional<double>& v, const char* name) {
    if (!v) return;
    // The separator goes in front of every entry but the first one present, so a gift of stone
    // alone has no leading comma.
    if (!out.empty()) out += ", ";
    out += numberToString(*v) + " " + name;
  };
  add(r.gold, "gold");
  add(r.lumber, "lumber");
  add(r.stone, "stone");
  add(r.oil, "oil");
  return out;
}

// Only these aspects can be set as a curse; doObeliskAspect turns the polarity of the others into
// a blessing.
bool aspectHasPolarity(std::string_view aspect) {
  return aspect == "sun" || aspect == "scales" || aspect == "swiftness";
}

}  // namespace

// The foundation callback may be left empty; doBuild then refuses each order before anything is
// charged.
CommandSystem::CommandSystem(SimContext& ctx, PlaceFoundation placeFoundation)
    : ctx_(ctx), placeFoundation_(std::move(placeFoundation)) {}

// ------------------------------------------------------------------ entry points

void CommandSystem::queueCommand(Command command) {
  // Whatever player id the caller filled in is overwritten, so this entry point can only speak for
  // the local player. issueCommandAs keeps the id it is given.
  command.playerId = ctx_.localPlayerId;
  issueCommandAs(command);
}

void CommandSystem::issueCommandAs(const Command& command) {
  // In multiplayer nothing changes locally at this point: the command only goes to the callback.
  // Running it here as well would apply it ahead of the shared turn. Outside multiplayer it takes
  // effect before this call returns.
  if (ctx_.multiplayer) {
    if (onCommandIssued) onCommandIssued(command);
    return;
  }
  executeCommand(command);
  emit("game-command", Json{{"command", encodeCommand(command)}});
}

// Stores the commands in the order given, behind those already waiting. Nothing runs until
// executePendingCommands is called.
void CommandSystem::addPendingCommands(std::vector<Command> commands) {
  for (Command& c : commands) pending_.push_back(std::move(c));
}

void CommandSystem::executePendingCommands() {
  // The due list trades storage with the pending one, so steady turns allocate no lists.
  running_.clear();
  // Swapping before the loop also means that a command added while the batch runs lands in
  // pending_ and waits for the next call, instead of growing the list being walked.
  running_.swap(pending_);
  for (const Command& c : running_) {
    executeCommand(c);
    emit("game-command", Json{{"command", encodeCommand(c)}});
  }
  running_.clear();
}

// Decodes and runs one command from raw JSON. The limits come from the current map and world, so
// both must exist. False means the input was refused and counted in rejected_; true means only
// that it decoded and was passed on, as the handler may still ignore it. Unlike the other paths,
// this one emits no "game-command" event.
bool CommandSystem::executeJson(const Json& input) {
  if (!ctx_.tileMap || !ctx_.world) {
    ++rejected_;
    return false;
  }
  const DecodedCommand decoded = decodeCommand(input, commandLimitsFor(*ctx_.tileMap, *ctx_.world));
  if (!decoded.command) {
    ++rejected_;
    return false;
  }
  executeCommand(*decoded.command);
  return true;
}

void CommandSystem::emit(std::string_view name, const Json& payload) {
  // Without a world there is no bus, and the event is dropped rather than kept for later.
  if (ctx_.world) ctx_.world->context().eventBus().emit(name, payload);
}

void CommandSystem::playSound(std::string_view soundId, int playerId) {
  emit("play-sound", Json{{"soundId", std::string(soundId)}, {"playerId", playerId}});
}

void CommandSystem::executeCommand(const Command& c) {
  if (!ctx_.world || !ctx_.players) return;
  // A command without a player id is taken as the local player's. From here on handlers use this
  // actor and not c.playerId.
  const int actor = c.playerId.value_or(ctx_.localPlayerId);
  // Only a seated player (or the creep player, or a campaign's neutral computer seat) acts.
  if (!ctx_.player(actor)) return;
  switch (c.type) {
    case CommandType::MOVE:
      doMove(c, actor);
      break;
    case CommandType::ATTACK:
      doAttack(c, actor);
      break;
    case CommandType::ATTACK_MOVE:
      doAttackMove(c, actor);
      break;
    case CommandType::BUILD:
      doBuild(c, actor);
      break;
    case CommandType::TRAIN:
      // Production orders are not checked here beyond choosing the player id: buildingActor names
      // the building's owner if the actor may control it, so an order given for a partner is made
      // in the owner's name.
      emit("request-train", Json{{"unitTypeId", c.unitTypeId},
                                 {"buildingEntityId", c.buildingEntityId},
                                 {"playerId", buildingActor(c.buildingEntityId, actor)}});
      break;
    case CommandType::CANCEL_TRAIN:
      // A missing queue index is sent as 0 here, while cancelling research sends -1. The event's
      // listeners see these numbers, so the two defaults are not interchangeable.
      emit("request-cancel-train", Json{{"buildingEntityId", c.buildingEntityId},
                                        {"queueIndex", c.queueIndex.value_or(0)},
                                        {"playerId", buildingActor(c.buildingEntityId, actor)}});
      break;
    case CommandType::RESEARCH:
      emit("request-research", Json{{"upgradeId", c.upgradeId},
                                    {"buildingEntityId", c.buildingEntityId},
                                    {"playerId", buildingActor(c.buildingEntityId, actor)}});
      break;
    case CommandType::CANCEL_RESEARCH:
      emit("request-cancel-research", Json{{"buildingEntityId", c.buildingEntityId},
                                           {"queueIndex", c.queueIndex.value_or(-1)},
                                           {"playerId", buildingActor(c.buildingEntityId, actor)}});
      break;
    case CommandType::BUILD_UPGRADE:
      emit("request-building-upgrade", Json{{"buildingEntityId", c.buildingEntityId},
                                            {"targetBuildingId", c.targetBuildingId},
                                            {"playerId", buildingActor(c.buildingEntityId, actor)}});
      break;
    case CommandType::CANCEL_BUILDING_UPGRADE:
      emit("request-cancel-building-upgrade",
           Json{{"buildingEntityId", c.buildingEntityId}, {"playerId", buildingActor(c.buildingEntityId, actor)}});
      break;
    case CommandType::CANCEL_BUILDING:
      emit("request-cancel-building",
           Json{{"buildingEntityId", c.buildingEntityId}, {"playerId", buildingActor(c.buildingEntityId, actor)}});
      break;
    case CommandType::GATHER:
      doGather(c, actor);
      break;
    case CommandType::REPAIR:
      doRepair(c, actor);
      break;
    case CommandType::STOP:
      doStop(c, actor, false);
      break;
    case CommandType::HOLD_POSITION:
      doStop(c, actor, true);
      break;
    case CommandType::PATROL:
      doPatrol(c, actor);
      break;
    case CommandType::FOLLOW:
      doFollow(c, actor);
      break;
    case CommandType::CAST_SPELL:
      doCastSpell(c, actor);
      break;
    case CommandType::GARRISON_BELL: {
      const Entity* b = ctx_.world->getEntity(c.buildingEntityId);
      // The bell needs a real building under the actor's control; otherwise no event is sent.
      if (b && b->has<Building>() && canControl(*ctx_.players, actor, ownerOf(*b)))
        emit("garrison-bell-toggle", Json{{"buildingEntityId", c.buildingEntityId}});
      break;
    }
    case CommandType::SET_OBELISK_ASPECT:
      doObeliskAspect(c, actor);
      break;
    case CommandType::INSTALL_WATCHER: {
      const Entity* b = ctx_.world->getEntity(c.buildingEntityId);
      // The event carries the owner's id rather than the actor's, which matters when one player
      // controls another's building.
      if (b && b->has<Building>() && canControl(*ctx_.players, actor, ownerOf(*b)))
        emit("request-install-watcher", Json{{"buildingEntityId", c.buildingEntityId}, {"playerId", ownerOf(*b)}});
      break;
    }
    case CommandType::SET_WARP_TARGET:
      doWarpTarget(c, actor);
      break;
    case CommandType::SET_RALLY:
      doSetRally(c, actor);
      break;
    case CommandType::BOARD:
      doBoard(c, actor);
      break;
    case CommandType::TRAVEL_TUNNEL:
      doTravelTunnel(c, actor);
      break;
    case CommandType::PLACE_TUNNEL_EXIT: {
      const Entity* t = ctx_.world->getEntity(c.entranceId);
      // Only the entrance is checked here. The wanted exit tile is passed along in the event as it
      // came.
      if (t && t->has<TunnelEndpoint>() && canControl(*ctx_.players, actor, ownerOf(*t)))
        emit("request-tunnel-exit",
             Json{{"entranceId", c.entranceId}, {"gridX", c.gridX}, {"gridY", c.gridY}, {"playerId", ownerOf(*t)}});
      break;
    }
    case CommandType::UNLOAD:
      doUnload(c, actor);
      break;
    case CommandType::UNLOAD_CORPSES:
      doUnloadCorpses(c, actor);
      break;
    case CommandType::UNLOAD_SINGLE:
      doUnloadSingle(c, actor);
      break;
    case CommandType::RETURN_RESOURCES:
      doReturnResources(c, actor);
      break;
    case CommandType::TOGGLE_AUTO_REPAIR:
      doToggleAutoRepair(c, actor);
      break;
    case CommandType::TRADE_EXCHANGE:
      doTradeExchange(c, actor);
      break;
    case CommandType::ASSIGN_TRADE_ROUTE:
      doAssignTradeRoute(c, actor);
      break;
    case CommandType::SEND_RESOURCES:
      doSendResources(c, actor);
      break;
    case CommandType::POSSESS_START:
      doPossessStart(c, actor);
      break;
    case CommandType::POSSESS_END:
      doPossessEnd(c, actor);
      break;
    case CommandType::DIRECT_MOVE:
      doDirectMove(c, actor);
      break;
    case CommandType::POSSESS_TARGET:
      doPossessTarget(c, actor);
      break;
    case CommandType::SURRENDER:
      doSurrender(actor);
      break;
    case CommandType::ELIMINATE_PLAYER:
      // Only the host may remove a player this way. A player leaving by choice goes through
      // doSurrender, which emits the same event without the host test.
      if (actor == ctx_.hostPlayerId)
        emit("request-eliminate-player", Json{{"targetPlayerId", c.targetPlayerId}, {"playerId", actor}});
      break;
    case CommandType::BUY_ITEM:
    case CommandType::GAMBLE_BUY: {
      // The shop must be a building but need not belong to the actor, so neutral and foreign shops
      // work too. The event names the actor, not the shop's owner.
      const Entity* shop = ctx_.world->getEntity(c.shopEntityId);
      if (!shop || !shop->has<Building>()) break;
      Json p{{"shopEntityId", c.shopEntityId}, {"playerId", actor}};
      // Both purchases share one payload and differ in one key: a purchase names the item, a
      // gamble names the equipment slot.
      if (c.type == CommandType::BUY_ITEM)
        p["itemId"] = c.itemId;
      else
        p["equipSlot"] = c.equipSlot;
      // The hero is optional, and an id of zero or less counts as no hero; the key is then left
      // out instead of being sent with a useless value.
      if (c.heroEntityId && *c.heroEntityId > 0) p["heroEntityId"] = *c.heroEntityId;
      emit(c.type == CommandType::BUY_ITEM ? "request-buy-item" : "request-gamble-buy", p);
      break;
    }
    // These all act on a hero, so doHeroCommand checks control of that hero once and then branches
    // on the type again.
    case CommandType::PICKUP_ITEM:
    case CommandType::TOGGLE_DOOR:
    case CommandType::DROP_ITEM:
    case CommandType::REORDER_INVENTORY:
    case CommandType::USE_ITEM:
    case CommandType::EQUIP_ITEM:
    case CommandType::UNEQUIP_ITEM:
    case CommandType::DROP_EQUIPPED_ITEM:
    case CommandType::SELL_ITEM:
    case CommandType::SET_ACTION_BAR:
    case CommandType::LEARN_HERO_ABILITY:
    case CommandType::SPEND_HERO_STAT:
      doHeroCommand(c, actor);
      break;
  }
}

// ------------------------------------------------------------------ resolving

void CommandSystem::collectUnits(const std::vector<EntityId>& ids, int actor) {
  units_.clear();
  for (EntityId id : ids) {
    Entity* e = ctx_.world->getEntity(id);
    if (!e || e->has<Polymorphed>()) continue;
    if (!canControl(*ctx_.players, actor, ownerOf(*e))) continue;
    units_.push_back(e);
  }
}

// Gives the building's owner when the actor may control it, and the actor otherwise. The fallback
// covers a missing building too, so the result is a player id to report and no proof of
// permission.
int CommandSystem::buildingActor(EntityId building, int actor) const {
  const Entity* b = ctx_.world->getEntity(building);
  if (b && canControl(*ctx_.players, actor, ownerOf(*b))) return ownerOf(*b);
  return actor;
}

// Doubles as the permission check for hero commands: an empty result means no hero was named, it
// is gone, it has no Inventory, or the actor may not control it. Otherwise the result is the
// hero's owner, who may differ from the actor.
std::optional<int> CommandSystem::heroOwner(std::optional<EntityId> hero, int actor) const {
  if (!hero) return std::nullopt;
  const Entity* h = ctx_.world->getEntity(*hero);
  if (!h || !h->has<Inventory>() || !canControl(*ctx_.players, actor, ownerOf(*h))) return std::nullopt;
  return ownerOf(*h);
}

// Demands ownership itself, where most orders accept shared control: a unit steered directly
// answers only to its owner. Null also covers a unit that is not possessed, so callers may use
// DirectControl unchecked.
Entity* CommandSystem::possessedBy(EntityId id, int actor) const {
  Entity* e = ctx_.world->getEntity(id);
  if (!e || !e->has<DirectControl>() || ownerOf(*e) != actor) return nullptr;
  return e;
}

// A marketplace or a merchant dock will do, but only a finished one. Unfinished buildings are
// skipped so that a bare foundation opens no trade.
bool CommandSystem::playerHasMarket(int playerId) const {
  for (const Entity* e : ctx_.world->cached<Building>()) {
    if (ownerOf(*e) != playerId || !isComplete(*e)) continue;
    if (hasRole(*e, "marketplace") || hasRole(*e, "merchant_dock")) return true;
  }
  return false;
}

// ------------------------------------------------------------------ group orders

void CommandSystem::spreadGroup(int x, int y) {
  naval_.clear();
  other_.clear();
  for (Entity* u : units_) (u->has<Naval>() ? naval_ : other_).push_back(u);
  // Each slot starts at the clicked tile and is overwritten in the pass its unit belongs to.
  tiles_.assign(units_.size(), TilePoint{x, y});
  fields_.clear();
  const NavGrid& nav = *ctx_.nav;
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<Entity*>& list = pass == 0 ? other_ : naval_;
    if (list.empty()) continue;
    spreadDestinationsInto(spread_, nav, x, y, static_cast<int>(list.size()), pass == 1);
    std::size_t i = 0;
    // Walks units_ and not the sublist, so that k stays the shared index while i counts only the
    // tiles used in this pass.
    for (std::size_t k = 0; k < units_.size(); ++k) {
      if (units_[k]->has<Naval>() != (pass == 1)) continue;
      tiles_[k] = spread_[i++];
      // Every member is registered before any unit is sent, because fieldFor is asked later, unit
      // by unit, for a field that serves the group.
      fields_.addMember(*units_[k], tiles_[k]);
    }
  }
}

// Narrows units_ to those with a Movement component. sendToSpreadTile and queueWaypoints
// dereference it unchecked, so they need this filter or an equal one first.
void CommandSystem::collectMovers(const Command& c, int actor) {
  collectUnits(c.entityIds, actor);
  units_.erase(std::remove_if(units_.begin(), units_.end(), [](Entity* e) { return !e->has<Movement>(); }),
               units_.end());
}

// Sends the unit at index k to the tile spreadGroup chose for it, so that call must come first on
// the same list. Patrol, follow and queued stops are dropped, as a plain order replaces them. The
// returned Movement lets the caller write attack-move fields after the move has been set up.
Movement& CommandSystem::sendToSpreadTile(std::size_t k) {
  Entity& u = *units_[k];
  auto* mv = u.get<Movement>();
  mv->patrolA.reset();
  mv->patrolB.reset();
  mv->followTargetId.reset();
  mv->waypoints.clear();
  mv->waypointIndex = 0;
  moveEntityTo(ctx_, u, tiles_[k].x, tiles_[k].y, fields_.fieldFor(ctx_, u));
  return *mv;
}

// Adds one stop per unit behind those already queued, and starts the next stop at once for units
// with nothing to do. Unlike an immediate order, it does not take workers off their job.
void CommandSystem::queueWaypoints(int x, int y, const std::string& mode) {
  // Units with a full queue leave the list before the spread, so they take up no destination tile.
  // Started stops still in the list count toward the cap too.
  units_.erase(std::remove_if(units_.begin(), units_.end(),
                              [](Entity* e) {
                                return e->get<Movement>()->waypoints.size() >=
                                       static_cast<std::size_t>(MAX_QUEUED_WAYPOINTS);
                              }),
               units_.end());
  spreadGroup(x, y);
  for (std::size_t k = 0; k < units_.size(); ++k) {
    Entity& u = *units_[k];
    auto* mv = u.get<Movement>();
    mv->followTargetId.reset();
    const bool attack = mode == "attack";
    if (attack && mv->state == "moving" && !hasWaypointsLeft(*mv) && !mv->path.empty()) {
      // A unit under way keeps its current leg: its goal becomes the first queued stop.
      const GridPoint end = mv->path.back();
      // The current leg keeps its nature: it is queued as "attack" if the unit was already
      // attack-moving and as "move" if it was walking plainly.
      mv->waypoints.push_back(Waypoint{end.x, end.y, mv->attackMoveTarget ? "attack" : "move"});
    }
    mv->waypoints.push_back(Waypoint{tiles_[k].x, tiles_[k].y, mode});
    // Busy or hidden units only keep the longer queue. For an idle unit with an empty queue, the
    // new stop is at index 0, so it starts now and the index becomes 1.
    if (mv->state != "idle" || !mv->path.empty() || isHidden(u) || !hasWaypointsLeft(*mv)) continue;
    const Waypoint wp = mv->waypoints[static_cast<std::size_t>(mv->waypointIndex)];
    ++mv->waypointIndex;
    // Heads for the first waiting stop, which can be older than the one just added. The shared
    // field was built for tiles_[k], so none is passed here.
    moveEntityTo(ctx_, u, wp.x, wp.y);
    if (wp.mode == "attack" && u.has<Combat>()) {
      mv->attackMoveTarget = GridPoint{wp.x, wp.y};
      mv->forceMove = false;
    }
  }
}

void CommandSystem::doMove(const Command& c, int actor) {
  if (!c.targetX || !c.targetY) return;
  collectMovers(c, actor);
  // A queued move returns before the cleanup below, so workers finish what they are doing first.
  if (c.queue) {
    queueWaypoints(*c.targetX, *c.targetY, "move");
    return;
  }
  // Former jobs are ended for the whole group before anyone is sent, so the cleanup cannot undo
  // the new movement.
  for (Entity* u : units_) {
    removeBombingRun(*u);
    stopGathering(ctx_, *u);
    interruptBuilder(ctx_, *u);
    resetTrader(*u);
  }
  spreadGroup(*c.targetX, *c.targetY);
  for (std::size_t k = 0; k < units_.size(); ++k) sendToSpreadTile(k);
  // Only an immediate move can carry the unload request, since the queued branch has already
  // returned.
  if (!c.unloadAtTarget) return;
  // A loaded transport sets its cargo down by the tile once it stands still (the transport system).
  for (Entity* u : units_)
    if (auto* t = u->get<Transport>(); t && !t->cargo.empty()) t->unloadTarget = GridPoint{*c.targetX, *c.targetY};
}

void CommandSystem::doAttackMove(const Command& c, int actor) {
  if (!c.targetX || !c.targetY) return;
  collectMovers(c, actor);
  if (c.queue) {
    queueWaypoints(*c.targetX, *c.targetY, "attack");
    return;
  }
  for (Entity* u : units_) {
    // A unit told to hold would otherwise carry that flag into an order that asks it to advance.
    if (u->has<Combat>()) u->get<Movement>()->holdPosition = false;
    removeBombingRun(*u);
    detachWorker(ctx_, *u);
  }
  spreadGroup(*c.targetX, *c.targetY);
  for (std::size_t k = 0; k < units_.size(); ++k) {
    // Units without Combat in the group simply walk to their spread tile; only fighters get an
    // attack-move goal.
    Movement& mv = sendToSpreadTile(k);
    if (units_[k]->has<Combat>()) {
      // The whole group fights its way to the command's tile, not to its own spread tile.
      mv.attackMoveTarget = GridPoint{*c.targetX, *c.targetY};
      mv.forceMove = false;
    }
  }
}

void CommandSystem::doPatrol(const Command& c, int actor) {
  if (!c.targetX || !c.targetY) return;
  collectUnits(c.entityIds, actor);
  // Patrol needs a Position as well, because the tile a unit stands on becomes one end of its
  // route.
  units_.erase(std::remove_if(units_.begin(), units_.end(),
                              [](Entity* e) { return !e->has<Movement>() || !e->has<Position>(); }),
               units_.end());
  for (Entity* u : units_) detachWorker(ctx_, *u);
  spreadGroup(*c.targetX, *c.targetY);
  for (std::size_t k = 0; k < units_.size(); ++k) {
    Entity& u = *units_[k];
    auto* mv = u.get<Movement>();
    const auto* pos = u.get<Position>();
    // A is where the unit stands now and B its own spread tile. The first leg leads to B, hence
    // patrolTowardA starts false. The group's routes thus have separate ends on both sides.
    mv->patrolA = GridPoint{pos->gridX, pos->gridY};
    mv->patrolB = GridPoint{tiles_[k].x, tiles_[k].y};
    mv->patrolTowardA = false;
    moveEntityTo(ctx_, u, tiles_[k].x, tiles_[k].y, fields_.fieldFor(ctx_, u));
    mv->forceMove = false;
  }
}

// ------------------------------------------------------------------ unit orders

void CommandSystem::doAttack(const Command& c, int actor) {
  if (!c.targetEntityId) return;
  const Entity* target = ctx_.world->getEntity(*c.targetEntityId);
  if (!target || !target->has<Position>()) return;
  const auto* tp = target->get<Position>();
  collectUnits(c.entityIds, actor);
  for (Entity* u : units_) {
    // Units that cannot fight or move are left to their present work, and a target that is part of
    // the selection does not attack itself.
    if (!u->has<Combat>() || !u->has<Movement>() || u == target) continue;
    detachWorker(ctx_, *u);
    attackEntity(ctx_, *u, *target, tp->gridX, tp->gridY);
  }
}

void CommandSystem::doGather(const Command& c, int actor) {
  if (!c.targetX || !c.targetY) return;
  const int x = *c.targetX, y = *c.targetY;
  // Without a tile map the value is -1, which matches no terrain, so only the oil and scrap
  // branches remain possible.
  const int tile = ctx_.tileMap ? ctx_.tileMap->getTile(x, y) : -1;
  const bool resourceTile = tile == static_cast<int>(Terrain::TREES) || tile == static_cast<int>(Terrain::GOLD) ||
                            tile == static_cast<int>(Terrain::STONE);
  // Each worker is judged alone: a resource tile comes first, then oil rigs for naval workers,
  // then scrap for goblins. A click that suits none of these leaves the worker's current orders
  // untouched, as they are cleared only just before a new one is given.
  collectUnits(c.entityIds, actor);
  for (Entity* u : units_) {
    if (!u->has<Gatherer>() || !u->has<Movement>()) continue;
    const Player* owner = ctx_.player(ownerOf(*u));
    // The tree ban looks at the owner's race, not the unit's, so any worker owned by a wood elf
    // player ignores trees while still taking gold and stone.
    if (tile == static_cast<int>(Terrain::TREES) && owner && owner->race == "wood_elf") continue;
    if (resourceTile) {
      u->get<Movement>()->followTargetId.reset();
      detachWorker(ctx_, *u);
      orderGather(ctx_, *u, x, y, static_cast<Terrain>(tile));
      continue;
    }
    if (u->has<Naval>()) {
      for (const Entity* rig : ctx_.world->cached<OilRig>()) {
        if (!rig->has<Position>()) continue;
        const EntityBox b = entityBox(*rig);
        // The far edges are exclusive: a rig at x 5 with width 3 covers tiles 5, 6 and 7, and a
        // click on 8 misses it.
        if (x < b.x || y < b.y || x >= b.x + b.w || y >= b.y + b.h) continue;
        // Oil is drawn from rigs of the worker's own side only; another side's rig keeps the order off.
        if (!isAllied(*ctx_.players, ownerOf(*u), ownerOf(*rig))) break;
        u->get<Movement>()->followTargetId.reset();
        detachWorker(ctx_, *u);
        orderGatherOil(ctx_, *u, *rig);
        break;
      }
      // Naval workers never reach the scrap check, whether or not a rig was found.
      continue;
    }
    if (unitRace(*u) == "goblin") {
      for (const Entity* node : ctx_.world->cached<ScrapNode>()) {
        const auto* np = node->get<Position>();
        // Scrap nodes are matched by their exact tile, not by a footprint as rigs are.
        if (!np || np->gridX != x || np->gridY != y) continue;
        if (!isAllied(*ctx_.players, ownerOf(*u), node->get<ScrapNode>()->ownerPlayerId)) break;
        u->get<Movement>()->followTargetId.reset();
        detachWorker(ctx_, *u);
        orderGatherScrap(ctx_, *u, *node);
        break;
      }
    }
  }
}

void CommandSystem::doRepair(const Command& c, int actor) {
  if (!c.targetEntityId) return;
  const Entity* target = ctx_.world->getEntity(*c.targetEntityId);
  if (!target || !target->has<Building>() || !target->has<Position>()) return;
  // Nobody works on, or charges, a building its player may not control.
  if (!canControl(*ctx_.players, actor, ownerOf(*target))) return;
  const auto* bld = target->get<Building>();
  const auto* hp = target->get<Health>();
  const auto* tp = target->get<Position>();
  collectUnits(c.entityIds, actor);
  for (Entity* u : units_) {
    auto* b = u->get<Builder>();
    if (!b || !u->has<Movement>()) continue;
    // A building without Health counts as undamaged. Finished and undamaged means there is no
    // work, so the builder keeps its present job.
    const bool damaged = hp && hp->current < hp->max;
    if (bld->isComplete && !damaged) continue;
    // The old job is interrupted before the new target is written, so the interruption cannot
    // affect the new assignment.
    interruptBuilder(ctx_, *u);
    // One command serves two jobs: a finished building becomes a repair target, an unfinished one
    // a construction target. The cost accumulated for an earlier repair is reset either way.
    if (bld->isComplete)
      b->repairTarget = target->id();
    else
      b->currentBuildTarget = target->id();
    b->repairCostAccum = ResourceCost{};
    stopGathering(ctx_, *u);
    u->get<Movement>()->followTargetId.reset();
    moveEntityTo(ctx_, *u, tp->gridX, tp->gridY);
  }
}

// Serves both stop and hold position, which differ only in the final flag. Units without Movement,
// such as buildings, still have their pending spell cast cancelled.
void CommandSystem::doStop(const Command& c, int actor, bool hold) {
  collectUnits(c.entityIds, actor);
  for (Entity* u : units_) {
    if (auto* mv = u->get<Movement>()) {
      clearOrders(*mv);
      // Must follow clearOrders, which resets this same flag.
      mv->holdPosition = hold;
    }
    removeBombingRun(*u);
    cancelPendingSpellCast(*u);
    stopGathering(ctx_, *u);
    interruptBuilder(ctx_, *u);
    resetTrader(*u);
  }
}

void CommandSystem::doFollow(const Command& c, int actor) {
  if (!c.targetEntityId) return;
  const Entity* target = ctx_.world->getEntity(*c.targetEntityId);
  if (!target || !target->has<Position>()) return;
  const auto* tp = target->get<Position>();
  collectUnits(c.entityIds, actor);
  for (Entity* u : units_) {
    auto* mv = u->get<Movement>();
    // A unit cannot follow itself, and buildings are left out even if they have Movement.
    if (!mv || u == target || u->has<Building>()) continue;
    interruptBuilder(ctx_, *u);
    stopGathering(ctx_, *u);
    mv->patrolA.reset();
    mv->patrolB.reset();
    mv->waypoints.clear();
    mv->waypointIndex = 0;
    mv->holdPosition = false;
    mv->attackTargetId.reset();
    moveEntityTo(ctx_, *u, tp->gridX, tp->gridY);
    // The follow fields are written after the move is set up, with the target's present tile as
    // the last known one, matching the path just requested.
    mv->followTargetId = target->id();
    mv->followLastTargetX = tp->gridX;
    mv->followLastTargetY = tp->gridY;
    mv->followRepathCooldown = 0;
  }
}

void CommandSystem::doBoard(const Command& c, int actor) {
  const Entity* transport = ctx_.world->getEntity(c.transportId);
  if (!transport || !transport->has<Transport>() || !transport->has<Position>()) return;
  const auto* tp = transport->get<Position>();
  collectUnits(c.entityIds, actor);
  for (Entity* u : units_) {
    auto* mv = u->get<Movement>();
    // Ships, flyers and buildings cannot be passengers, so a mixed selection sends only its ground
    // units.
    if (!mv || u->has<Naval>() || u->has<Flying>() || u->has<Building>()) continue;
    mv->followTargetId.reset();
    mv->boardTargetId = transport->id();
    stopGathering(ctx_, *u);
    interruptBuilder(ctx_, *u);
    moveEntityTo(ctx_, *u, tp->gridX, tp->gridY);
  }
}

void CommandSystem::doTravelTunnel(const Command& c, int actor) {
  const Entity* tunnel = ctx_.world->getEntity(c.tunnelId);
  if (!tunnel || !tunnel->has<TunnelEndpoint>() || !tunnel->has<Position>()) return;
  if (!canControl(*ctx_.players, actor, ownerOf(*tunnel))) return;
  const EntityBox box = entityBox(*tunnel);
  collectUnits(c.entityIds, actor);
  for (Entity* u : units_) {
    auto* mv = u->get<Movement>();
    const auto* pos = u->get<Position>();
    if (!mv || !pos || u->has<Naval>() || u->has<Flying>() || u->has<Building>()) continue;
    mv->followTargetId.reset();
    // A unit heads for one entrance at a time, so an earlier boarding goal is dropped in favour of
    // the tunnel.
    mv->boardTargetId.reset();
    mv->tunnelTargetId = tunnel->id();
    stopGathering(ctx_, *u);
    interruptBuilder(ctx_, *u);
    // Walks to the footprint tile nearest the unit. With a box covering x 5 to 7 and y 4 to 6, a
    // unit at (3, 9) is sent to (5, 6). The box must be at least one tile wide and high, or the
    // clamp bounds would cross.
    moveEntityTo(ctx_, *u, std::clamp(pos->gridX, box.x, box.x + box.w - 1),
                 std::clamp(pos->gridY, box.y, box.y + box.h - 1));
  }
}

void CommandSystem::doReturnResources(const Command& c, int actor) {
  collectUnits(c.entityIds, actor);
  for (Entity* u : units_) {
    auto* g = u->get<Gatherer>();
    // An empty-handed worker is skipped, so the order never pulls it off its job for nothing.
    if (!g || !u->has<Position>() || !u->has<Movement>() || !u->has<Owner>() || g->carryAmount <= 0) continue;
    const auto drop = findNearestDropOff(ctx_, *u, ownerOf(*u), g->resourceType);
    // With no drop-off for the carried resource the worker keeps its path and state unchanged.
    if (!drop) continue;
    pathUnitTo(ctx_, *u, drop->x, drop->y);
    g->state = "returning";
  }
}

void CommandSystem::doToggleAutoRepair(const Command& c, int actor) {
  collectUnits(c.entityIds, actor);
  // Flips each builder separately: in a mixed selection those that were on go off and the others
  // go on.
  for (Entity* u : units_)
    if (auto* b = u->get<Builder>()) b->autoRepair = !b->autoRepair;
}

// ------------------------------------------------------------------ construction

void CommandSystem::doBuild(const Command& c, int actor) {
  collectUnits(c.builderIds, actor);
  // The first selected unit decides who pays for and owns the building, so building with a
  // partner's workers spends the partner's resources. With no usable builder the actor is the
  // owner.
  const int owner = units_.empty() ? actor : ownerOf(*units_.front());
  Player* player = ctx_.player(owner);
  const rules::BuildingDef* def = rules::getBuildingDef(c.buildingTypeId);
  if (!player || !def || !placeFoundation_) return;
  // A race builds its own buildings only, and only once their requirements stand.
  if (def->race != player->race || (def->raceOnly && *def->raceOnly != player->race)) return;
  // Gathers the type ids of the owner's finished buildings, preferring BuildingType as
  // buildingDefOf does. Buildings under construction do not satisfy a requirement.
  std::vector<std::string_view> completed;
  for (const Entity* e : ctx_.world->cached<Building>()) {
    if (ownerOf(*e) != owner || !isComplete(*e)) continue;
    if (const auto* t = e->get<BuildingType>())
      completed.push_back(t->buildingTypeId);
    else
      completed.push_back(e->get<Building>()->buildingType);
  }
  if (!rules::requirementsMet(def->requiredBuildings, completed)) return;
  // The player object turns the listed price into the one this player pays. The same figure is
  // used for the affordability test and the charge, so the two cannot disagree.
  const ResourceCost cost =
      player->getBuildingCost(ResourceCost{static_cast<double>(def->cost.gold), static_cast<double>(def->cost.lumber),
                                           static_cast<double>(def->cost.stone), static_cast<double>(def->cost.oil)});
  if (!player->canAfford(cost)) return;
  const int w = std::max(1, def->width), h = std::max(1, def->height);
  // Every rule the placement preview checks, the tunnel cap included, holds for orders from any
  // source; only the local viewer's exploration is left to the preview.
  PlacementFlags placement;
  placement.checkTunnelCap = true;
  if (!canPlaceBuildingByType(ctx_, c.gridX, c.gridY, w, h, def->id, owner, placement)) return;
  const std::optional<EntityId> foundation = placeFoundation_(def->id, c.gridX, c.gridY, owner);
  if (!foundation) return;
  // Charged only once the foundation stands, so a failed placement costs nothing.
  player->spend(cost);

  // The race tested is the unit's own, and ships work only on naval buildings while other builders
  // work only on the rest. Selected units that fail are passed over without failing the order.
  auto qualifies = [&](const Entity& u) {
    return u.has<Builder>() && ownerOf(u) == owner && unitRace(u) == def->race && u.has<Naval>() == def->navalBuildOnly;
  };
  auto assign = [&](Entity& u, bool queue) {
    auto* b = u.get<Builder>();
    b->repairTarget.reset();
    b->repairCostAccum = ResourceCost{};
    stopGathering(ctx_, u);
    // Shift queues the site only behind a construction already assigned; a builder without one
    // starts right away. A queued site returns here and does not change the unit's movement.
    if (queue && b->currentBuildTarget) {
      b->buildQueue.push_back(*foundation);
      return;
    }
    b->currentBuildTarget = *foundation;
    if (u.has<Movement>()) moveEntityTo(ctx_, u, c.gridX, c.gridY);
  };
  bool any = false;
  for (Entity* u : units_) {
    if (!qualifies(*u)) continue;
    assign(*u, c.shiftQueued);
    any = true;
  }
  // If nobody selected can do the work, the first idle builder found among the owner's units takes
  // it. If none is free, the paid foundation stays without a builder.
  if (!any) {
    for (Entity* u : ctx_.world->cached<Builder>()) {
      const auto* b = u->get<Builder>();
      const auto* mv = u->get<Movement>();
      if (!qualifies(*u) || b->currentBuildTarget || b->repairTarget || !mv || mv->state != "idle") continue;
      assign(*u, false);
      break;
    }
  }
  playSound(def->race == "goblin" ? "goblin_construction" : "dwarf_construction", actor);
}

// ------------------------------------------------------------------ buildings

void CommandSystem::doCastSpell(const Command& c, int actor) {
  const Entity* caster = ctx_.world->getEntity(c.casterId);
  if (!caster || !canControl(*ctx_.players, actor, ownerOf(*caster))) return;
  // The target keys are added only when present, so a listener can tell an untargeted cast from
  // one aimed at tile 0.
  Json p{{"casterEntityId", c.casterId}, {"spellId", c.spellId}};
  if (c.targetEntityId) p["targetEntityId"] = *c.targetEntityId;
  if (c.targetX) p["targetX"] = *c.targetX;
  if (c.targetY) p["targetY"] = *c.targetY;
  emit("request-cast-spell", p);
}

void CommandSystem::doObeliskAspect(const Command& c, int actor) {
  Entity* b = ctx_.world->getEntity(c.buildingEntityId);
  if (!b || !isComplete(*b) || !canControl(*ctx_.players, actor, ownerOf(*b))) return;
  const rules::BuildingDef* def = buildingDefOf(*b);
  if (!def || !def->hasAspectSelection) return;
  static constexpr std::string_view ASPECTS[] = {"sun", "scales", "vigor", "swiftness", "toil", "stars"};
  if (std::find(std::begin(ASPECTS), std::end(ASPECTS), c.aspect) == std::end(ASPECTS)) return;
  // An omitted polarity means a blessing. A curse asked for an aspect without polarity, such as
  // "vigor", is accepted and stored as a blessing; any other word refuses the order.
  std::string polarity = c.polarity.empty() ? "blessing" : c.polarity;
  if (polarity != "blessing" && polarity != "curse") return;
  if (!aspectHasPolarity(c.aspect)) polarity = "blessing";
  const bool minor = c.slot == "minor";
  // An empty slot name means the major slot. Anything besides that, "major" or "minor" is refused.
  if (!minor && !c.slot.empty() && c.slot != "major") return;
  Player* owner = ctx_.player(ownerOf(*b));
  if (!owner) return;
  auto* a = b->get<ObeliskAspect>();
  // The component is created on the first attunement, so buildings never attuned do not carry it.
  if (!a) a = &b->add<ObeliskAspect>();
  // References into the chosen slot let the steps below work the same for major and minor.
  std::optional<std::string>& slotAspect = minor ? a->minor : a->major;
  std::string& slotPolarity = minor ? a->minorPolarity : a->majorPolarity;
  if (minor) {
    // The minor slot needs the upgrade and a filled major slot, and the two slots may never hold
    // the same aspect. The other branch keeps that rule when the major one changes.
    if (!owner->hasUpgrade("lizardmen_twin_carvings") || !a->major || *a->major == c.aspect) return;
  } else if (a->minor && *a->minor == c.aspect) {
    return;
  }
  // Repeating the present choice stops here, before any fee is taken.
  if (slotAspect && *slotAspect == c.aspect && slotPolarity == polarity) return;
  // Filling an empty slot is free and immediate. Changing a filled one costs gold and starts the
  // channel, even if only the polarity differs: "sun" as a blessing to "sun" as a curse pays the
  // full fee. Too little gold leaves the old aspect in place.
  if (slotAspect) {
    const ResourceCost fee{REATTUNE_GOLD_COST, 0, 0, 0};
    if (!owner->canAfford(fee)) return;
    owner->spend(fee);
    a->reattuneRemainingTicks = REATTUNE_CHANNEL_TICKS;
  }
  slotAspect = c.aspect;
  slotPolarity = polarity;
  emit("obelisk-aspect-set", Json{{"entityId", b->id()},
                                  {"playerId", owner->id},
                                  {"aspect", c.aspect},
                                  {"slot", minor ? "minor" : "major"},
                                  {"polarity", polarity}});
}

void CommandSystem::doWarpTarget(const Command& c, int actor) {
  const Entity* crystal = ctx_.world->getEntity(c.crystalEntityId);
  if (!crystal || !isComplete(*crystal) || !canControl(*ctx_.players, actor, ownerOf(*crystal))) return;
  const rules::BuildingDef* def = buildingDefOf(*crystal);
  Player* owner = ctx_.player(ownerOf(*crystal));
  if (!def || !def->isEnergyCrystal || !owner) return;
  const int id = static_cast<int>(crystal->id());
  // Works as a toggle: choosing the crystal already set clears the target, and choosing another
  // replaces it.
  if (owner->warpTargetBuildingId && *owner->warpTargetBuildingId == id)
    owner->warpTargetBuildingId.reset();
  else
    owner->warpTargetBuildingId = id;
}

void CommandSystem::doSetRally(const Command& c, int actor) {
  Entity* b = ctx_.world->getEntity(c.buildingEntityId);
  if (!b || !isComplete(*b) || !canControl(*ctx_.players, actor, ownerOf(*b))) return;
  const rules::BuildingDef* def = buildingDefOf(*b);
  // Buildings with a Garrison accept a rally point even if their definition does not allow one.
  if (!(def && rules::buildingCanRally(def->id)) && !b->has<Garrison>()) return;
  auto* bld = b->get<Building>();
  bld->rallyX = c.x;
  bld->rallyY = c.y;
}

// ------------------------------------------------------------------ transports

void CommandSystem::doUnload(const Command& c, int actor) {
  Entity* t = ctx_.world->getEntity(c.transportId);
  if (!t || !t->has<Transport>() || !canControl(*ctx_.players, actor, ownerOf(*t))) return;
  // A stored unload tile is dropped first, so the transport does not act on an older order once it
  // has been told to unload where it is.
  t->get<Transport>()->unloadTarget.reset();
  emit("transport-unload-all", Json{{"entityId", t->id()}});
}

void CommandSystem::doUnloadCorpses(const Command& c, int actor) {
  Entity* carrier = ctx_.world->getEntity(c.carrierId);
  if (!carrier || !carrier->has<CorpseCarrier>() || !canControl(*ctx_.players, actor, ownerOf(*carrier))) return;
  // Only a request flag is set; the corpses are not put down within this call.
  carrier->get<CorpseCarrier>()->unloadRequested = true;
}

void CommandSystem::doUnloadSingle(const Command& c, int actor) {
  const Entity* t = ctx_.world->getEntity(c.transportId);
  if (!t || !t->has<Transport>() || !canControl(*ctx_.players, actor, ownerOf(*t))) return;
  const auto& cargo = t->get<Transport>()->cargo;
  // The passenger must really be aboard this transport, and the actor must control both the
  // transport and the passenger.
  if (std::find(cargo.begin(), cargo.end(), c.unitId) == cargo.end()) return;
  const Entity* unit = ctx_.world->getEntity(c.unitId);
  if (!unit || !canControl(*ctx_.players, actor, ownerOf(*unit))) return;
  emit("transport-unload-single", Json{{"transportId", c.transportId}, {"unitId", c.unitId}});
}

// ------------------------------------------------------------------ trade

void CommandSystem::doTradeExchange(const Command& c, int actor) {
  Player* p = ctx_.player(actor);
  bool market = false;
  for (const Entity* e : ctx_.world->cached<Building>())
    if (ownerOf(*e) == actor && isComplete(*e) && hasRole(*e, "marketplace")) {
      market = true;
      break;
    }
  if (!p || !market) return;
  // The sound confirms a trade that went through; a refused exchange stays silent.
  if (p->executeTrade(c.resourceType, c.isBuying)) playSound("trade_complete", actor);
}

void CommandSystem::doAssignTradeRoute(const Command& c, int actor) {
  Entity* trader = ctx_.world->getEntity(c.unitId);
  if (!trader || trader->has<Polymorphed>() || !trader->has<Trader>()) return;
  if (!canControl(*ctx_.players, actor, ownerOf(*trader))) return;
  if (c.sourceEntityId == c.destinationEntityId) return;
  const Entity* src = ctx_.world->getEntity(c.sourceEntityId);
  const Entity* dst = ctx_.world->getEntity(c.destinationEntityId);
  if (!src || !dst || !src->has<Building>() || !dst->has<Building>() || !src->has<Position>() || !dst->has<Position>())
    return;
  auto* t = trader->get<Trader>();
  const int owner = ownerOf(*trader);
  // Naval traders run between docks and land traders between marketplaces. Both ends must have the
  // matching role and an owner allied with the trader's owner.
  const std::string_view role = t->isNavalTrader ? "merchant_dock" : "marketplace";
  for (const Entity* b : {src, dst})
    if (!hasRole(*b, role) || !isAllied(*ctx_.players, owner, ownerOf(*b))) return;
  const EntityBox a = entityBox(*src), b = entityBox(*dst);
  const double dx = std::abs(static_cast<double>((b.x + b.w / 2) - (a.x + a.w / 2)));
  const double dy = std::abs(static_cast<double>((b.y + b.h / 2) - (a.y + a.h / 2)));
  // Approximates the path length as the longer axis plus 0.6 of the shorter. Centres 20 and 10
  // tiles apart give 20 + 6 = 26.
  const double d = std::max(dx, dy) + 0.6 * std::min(dx, dy);
  double k = t->isNavalTrader ? 3 : 1.5;
  // Trade between two different owners pays double. For a distance of 26, a land trader earns 39
  // gold a trip within one owner's markets and 78 between two; a naval trader earns 78 and 156.
  if (ownerOf(*src) != ownerOf(*dst)) k *= 2;
  t->sourceEntityId = src->id();
  t->destinationEntityId = dst->id();
  t->goldPerTrip = std::floor(d * k);
  t->state = "moving_to_dest";
  t->loadTicks = 0;
  t->retryTicks = 0;
  // The old path is dropped and the unit set to idle, so it does not keep walking a former route
  // while its trader state says it is starting a new one.
  if (auto* mv = trader->get<Movement>()) {
    mv->state = "idle";
    mv->path.clear();
    mv->pathIndex = 0;
  }
}

void CommandSystem::doSendResources(const Command& c, int actor) {
  Player* from = ctx_.player(actor);
  Player* to = ctx_.player(c.toPlayerId);
  if (!from || !to || from == to || !from->isAlive || !to->isAlive) return;
  // Both sides need a finished market or dock, and only allies can exchange gifts.
  if (!isAllied(*ctx_.players, actor, c.toPlayerId) || !playerHasMarket(actor) || !playerHasMarket(c.toPlayerId))
    return;
  const ResourceAmounts& r = c.resources;
  ResourceCost amounts;
  double total = 0;
  bool ok = true;
  auto take = [&](const std::optional<double>& v, double& slot) {
    if (!v) return;
    // Each amount given must be a finite, positive whole number. One bad entry refuses the whole
    // gift: 100 gold with 2.5 lumber moves nothing. Absent amounts are simply skipped.
    if (!std::isfinite(*v) || *v <= 0 || std::floor(*v) != *v) ok = false;
    slot = *v;
    total += *v;
  };
  take(r.gold, amounts.gold);
  take(r.lumber, amounts.lumber);
  take(r.stone, amounts.stone);
  take(r.oil, amounts.oil);
  // A command naming no resource at all passes the per-amount test, so the total is what stops it.
  // No resources move before this line.
  if (!ok || !(total > 0) || !from->canAfford(amounts)) return;
  from->spend(amounts);
  to->resources.gold += amounts.gold;
  to->resources.lumber += amounts.lumber;
  to->resources.stone += amounts.stone;
  to->resources.oil += amounts.oil;

  const std::string text = amountsText(r);
  // Finds a building to show the text above. The receiver's search also accepts a town hall;
  // whichever matching building comes first in the cached order is used, finished or not.
  auto firstOf = [&](int player, bool townHall) -> const Entity* {
    for (const Entity* e : ctx_.world->cached<Building>()) {
      if (ownerOf(*e) != player || !e->has<Position>()) continue;
      if (hasRole(*e, "marketplace") || hasRole(*e, "merchant_dock") || (townHall && hasRole(*e, "town_hall")))
        return e;
    }
    return nullptr;
  };
  if (const Entity* e = firstOf(actor, false)) {
    Json p = pixelCentre(*e);
    p["text"] = "-" + text;
    p["playerId"] = actor;
    emit("floating-text", p);
  }
  if (const Entity* e = firstOf(c.toPlayerId, true)) {
    Json p = pixelCentre(*e);
    p["text"] = "+" + text;
    p["playerId"] = c.toPlayerId;
    emit("floating-text", p);
  }
  emit("resources-gifted", Json{{"fromPlayerId", actor},
                                {"toPlayerId", c.toPlayerId},
                                {"gold", amounts.gold},
                                {"lumber", amounts.lumber},
                                {"stone", amounts.stone},
                                {"oil", amounts.oil}});
  playSound("trade_complete", actor);
}

// ------------------------------------------------------------------ direct control

void CommandSystem::doPossessStart(const Command& c, int actor) {
  Entity* u = ctx_.world->getEntity(c.entityId);
  // Possession needs the actor's own unit; shared control is not enough here, in line with
  // possessedBy.
  if (!u || u->has<Polymorphed>() || u->has<Building>() || ownerOf(*u) != actor) return;
  auto* mv = u->get<Movement>();
  auto* combat = u->get<Combat>();
  // Refusing a unit already possessed matters: a second start would save the enlarged range as the
  // one to restore, and multiply it again.
  if (!mv || !combat || !u->has<Position>() || u->has<DirectControl>()) return;
  detachWorker(ctx_, *u);
  auto& dc = u->add<DirectControl>();
  clearOrders(*mv);
  removeBombingRun(*u);
  cancelPendingSpellCast(*u);
  // Set after clearOrders, which would reset it. doPossessEnd releases it.
  mv->holdPosition = true;
  if (combat->isRanged) {
    // The normal range is saved before it is multiplied. Melee units store nothing, and
    // doPossessEnd then leaves their range alone.
    dc.restoreCombatRange = combat->range;
    combat->range *= POSSESSION_RANGE_MULTIPLIER;
  }
  if (u->has<Hero>()) {
    if (!u->has<SpellCooldown>()) u->add<SpellCooldown>();
    if (auto* sc = u->get<Spellcaster>())
      sc->manaRegen = std::max(sc->manaRegen, sc->maxMana / POSSESSED_MANA_REFILL_SECONDS);
  }
}

void CommandSystem::doPossessEnd(const Command& c, int actor) {
  Entity* u = possessedBy(c.entityId, actor);
  if (!u) return;
  const auto* dc = u->get<DirectControl>();
  // The saved range lives in DirectControl, so it must be read back before that component is
  // removed below.
  if (auto* combat = u->get<Combat>(); combat && dc->restoreCombatRange) combat->range = *dc->restoreCombatRange;
  u->remove<DirectControl>();
  if (auto* mv = u->get<Movement>()) {
    mv->holdPosition = false;
    // Only the "direct" state is reset; a unit in any other state keeps it.
    if (mv->state == "direct") mv->state = "idle";
    mv->attackTargetId.reset();
  }
  const auto* hero = u->get<Hero>();
  auto* sc = u->get<Spellcaster>();
  // Regeneration is worked out again from the level rather than restored from a saved value. A
  // level 5 hero gets the base plus 0.0025 * 4, which is 0.01 above it.
  if (hero && sc) sc->manaRegen = BASE_CASTER_MANA_REGEN_PER_SEC + HERO_MANA_REGEN_PER_LEVEL * (hero->level - 1);
}

void CommandSystem::doDirectMove(const Command& c, int actor) {
  Entity* u = possessedBy(c.entityId, actor);
  // Infinite or NaN input leaves the previous direction in force.
  if (!u || !std::isfinite(c.dirX) || !std::isfinite(c.dirY)) return;
  auto* dc = u->get<DirectControl>();
  const double len = std::sqrt(c.dirX * c.dirX + c.dirY * c.dirY);
  if (len <= DIRECTION_EPSILON) {
    dc->dirX = 0;
    dc->dirY = 0;
  } else {
    // Only the direction is kept, not the length: (3, 4) has length 5 and is stored as (0.6, 0.8),
    // so a longer input vector gives no longer step.
    dc->dirX = c.dirX / len;
    dc->dirY = c.dirY / len;
  }
}

void CommandSystem::doPossessTarget(const Command& c, int actor) {
  Entity* u = possessedBy(c.entityId, actor);
  if (!u) return;
  auto* dc = u->get<DirectControl>();
  auto* mv = u->get<Movement>();
  // No target means release the lock. A target that is missing, dead or the actor's own is
  // different: it is ignored and the old lock stays.
  if (!c.targetEntityId) {
    dc->lockedTargetId.reset();
    if (mv) mv->attackTargetId.reset();
    return;
  }
  const Entity* t = ctx_.world->getEntity(*c.targetEntityId);
  const auto* hp = t ? t->get<Health>() : nullptr;
  if (!t || !hp || hp->current <= 0 || ownerOf(*t) == actor) return;
  dc->lockedTargetId = t->id();
  // The lock is mirrored into Movement, so both components name the same target.
  if (mv) mv->attackTargetId = t->id();
}

// ------------------------------------------------------------------ the match

void CommandSystem::doSurrender(int actor) {
  // Only a seated player still in the match can surrender.
  const Player* me = actor >= 0 && actor <= MAX_SEAT_ID ? getPlayerById(*ctx_.players, actor) : nullptr;
  if (!me || !me->isAlive) return;
  int seats = 0;
  int other = -1;
  for (const Player& p : *ctx_.players) {
    // Seats are counted whether their players are still alive or not, so a three-seat match with
    // one player out still counts as three. Players with ids outside the seat range are left out.
    if (p.id < 0 || p.id > MAX_SEAT_ID) continue;
    ++seats;
    // Remembers the first other seat, which is the winner when there are just two. With no other
    // seat it stays -1.
    if (p.id != actor && other < 0) other = p.id;
  }
  if (seats <= 2) {
    // The other side wins at once; the match decides what that means for the local player.
    emit("request-surrender", Json{{"playerId", actor}, {"winner", other}});
    return;
  }
  // With more seats the match goes on without the surrendering player; its end conditions
  // decide who, if anyone, has won.
  emit("request-eliminate-player", Json{{"targetPlayerId", actor}, {"playerId", actor}});
}

void CommandSystem::doHeroCommand(const Command& c, int actor) {
  // The owner found here goes into most payloads instead of the actor, so inventory orders for a
  // partner's hero are made in the owner's name. An empty result also guards the dereference
  // below.
  const std::optional<int> owner = heroOwner(c.heroEntityId, actor);
  if (!owner) return;
  const EntityId hero = *c.heroEntityId;
  switch (c.type) {
    case CommandType::PICKUP_ITEM:
      emit("request-pickup-item", Json{{"heroEntityId", hero}, {"groundItemEntityId", c.groundItemEntityId}});
      break;
    case CommandType::TOGGLE_DOOR:
      emit("request-toggle-door", Json{{"heroEntityId", hero}, {"doorEntityId", c.doorEntityId}});
      break;
    case CommandType::DROP_ITEM:
      emit("request-drop-item", Json{{"heroEntityId", hero}, {"slotIndex", c.slotIndex}, {"playerId", *owner}});
      break;
    case CommandType::REORDER_INVENTORY:
      emit("request-reorder-inventory", Json{{"heroEntityId", hero}, {"fromSlot", c.fromSlot}, {"toSlot", c.toSlot}});
      break;
    case CommandType::USE_ITEM: {
      Json p{{"heroEntityId", hero}, {"slotIndex", c.slotIndex}, {"playerId", *owner}};
      // Target keys appear only if the command carries them, as in doCastSpell.
      if (c.targetEntityId) p["targetEntityId"] = *c.targetEntityId;
      if (c.targetX) p["targetX"] = *c.targetX;
      if (c.targetY) p["targetY"] = *c.targetY;
      emit("request-use-item", p);
      break;
    }
    case CommandType::EQUIP_ITEM:
      emit("request-equip-item", Json{{"heroEntityId", hero}, {"slotIndex", c.slotIndex}, {"playerId", *owner}});
      break;
    case CommandType::UNEQUIP_ITEM:
    case CommandType::DROP_EQUIPPED_ITEM:
      emit(c.type == CommandType::UNEQUIP_ITEM ? "request-unequip-item" : "request-drop-equipped-item",
           Json{{"heroEntityId", hero}, {"equipSlot", c.equipSlot}, {"playerId", *owner}});
      break;
    case CommandType::SELL_ITEM:
      emit("request-sell-item",
           Json{{"heroEntityId", hero}, {"slotIndex", c.slotIndex}, {"mode", c.mode}, {"playerId", *owner}});
      break;
    case CommandType::SET_ACTION_BAR: {
      // The operation and the index are always sent. The rest is added only when filled in, so an
      // absent key means "not given" rather than an empty id.
      Json p{{"heroEntityId", hero}, {"op", c.op}, {"index", c.index}, {"playerId", *owner}};
      if (c.index2) p["index2"] = *c.index2;
      if (!c.spellId.empty()) p["spellId"] = c.spellId;
      if (!c.abilityId.empty()) p["abilityId"] = c.abilityId;
      if (!c.itemId.empty()) p["itemId"] = c.itemId;
      emit("request-set-action-bar", p);
      break;
    }
    case CommandType::LEARN_HERO_ABILITY:
      // The hero events use other keys than the requests above: the entity goes under "entityId",
      // while "heroId" is a separate value taken from the command.
      emit("hero-learn-ability", Json{{"heroId", c.heroId}, {"entityId", hero}, {"abilityId", c.abilityId}});
      break;
    case CommandType::SPEND_HERO_STAT:
      emit("hero-spend-stat-point", Json{{"heroId", c.heroId}, {"entityId", hero}, {"stat", c.stat}});
      break;
    default:
      break;
  }
}

}  // namespace korvath::sim
