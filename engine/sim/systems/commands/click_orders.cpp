/*
 * Turns one click on the map, together with the current selection and click mode, into the
 * commands to issue, reading the world without changing it. clickOrders checks the query, settles
 * which entity was clicked and hands over to one of two sorters. For the smart, patrol and
 * attack-move modes smartClick runs each selected entity through a ranked list of rules and then
 * builds commands from the resulting groups; for the targeting modes modeClick applies the single
 * order chosen. Both pass over entities the player cannot control, and both rely on the tile
 * having been bounds-checked first. Mode parsing, the tile lookup and the unit classes can also be
 * called on their own.
 */
#include "sim/systems/commands/click_orders.h"

#include <cstdlib>

#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/nav/nav_grid.h"
#include "sim/systems/commands/order_helpers.h"
#include "sim/systems/commands/ownership.h"

namespace korvath::sim {
namespace {

// An entity without an Owner counts as neutral, so callers need no separate case for it.
int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// BuildingType takes precedence over the type named in Building. The result may be null, so
// callers test it before use.
const rules::BuildingDef* buildingDefOf(const Entity& e) {
  if (const auto* t = e.get<BuildingType>()) return rules::getBuildingDef(t->buildingTypeId);
  if (const auto* b = e.get<Building>()) return rules::getBuildingDef(b->buildingType);
  return nullptr;
}

// Anything that is not a building, or has no definition, answers an empty role, which matches none
// of the role names compared here.
std::string_view buildingRole(const Entity& e) {
  const rules::BuildingDef* def = e.has<Building>() ? buildingDefOf(e) : nullptr;
  return def ? std::string_view(def->role) : std::string_view();
}

bool isPath(const Entity& e) { return buildingRole(e) == "path"; }

// False for units too, as they have no Building; the rally checks rely on this to pass over units
// in a mixed selection.
bool isComplete(const Entity& e) {
  const auto* b = e.get<Building>();
  return b && b->isComplete;
}

bool isDamaged(const Entity& e) {
  const auto* h = e.get<Health>();
  return h && h->current < h->max;
}

// Ground units board transports and walk through tunnels; ships, fliers and buildings do not.
bool isGroundUnit(const Entity& e) {
  return !e.has<Building>() && e.has<Movement>() && !e.has<Naval>() && !e.has<Flying>();
}

bool isMobileUnit(const Entity& e) { return !e.has<Building>() && e.has<Movement>() && !e.has<Critter>(); }

// A Garrison component is enough by itself; otherwise the definition decides. Completion is not
// looked at here, so callers pair this with isComplete.
bool canRallyOrGarrison(const Entity& e) {
  if (!e.has<Building>()) return false;
  if (e.has<Garrison>()) return true;
  const rules::BuildingDef* def = buildingDefOf(e);
  return def && (rules::buildingCanRally(def->id) || def->garrisonCapacity.value_or(0) > 0);
}

// The unit definition's race comes before the owner's, so a goblin unit type still counts as
// goblin under an owner of another race.
std::string_view raceOf(const Entity& e) {
  if (const auto* t = e.get<UnitType>())
    if (const rules::UnitDef* def = rules::getUnitDef(t->unitTypeId)) return def->race;
  if (const auto* o = e.get<Owner>()) return o->race;
  return {};
}

// The box is half open: one at x = 4 with width 2 covers columns 4 and 5 but not 6, so adjoining
// footprints never both claim a tile.
bool coversTile(const Entity& e, int x, int y) {
  const EntityBox b = entityBox(e);
  return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
}

// An empty answer means the tile holds nothing to gather; callers test for emptiness instead of
// comparing terrain again.
std::string_view resourceOfTerrain(int tile) {
  switch (tile) {
    case static_cast<int>(Terrain::TREES): return "lumber";
    case static_cast<int>(Terrain::GOLD): return "gold";
    case static_cast<int>(Terrain::STONE): return "stone";
    default: return {};
  }
}

Command unitsCommand(CommandType type, int player, std::vector<EntityId> ids) {
  Command c;
  c.type = type;
  c.playerId = player;
  c.entityIds = std::move(ids);
  return c;
}

Command toTile(CommandType type, int player, std::vector<EntityId> ids, int x, int y) {
  Command c = unitsCommand(type, player, std::move(ids));
  c.targetX = x;
  c.targetY = y;
  return c;
}

Command toEntity(CommandType type, int player, std::vector<EntityId> ids, EntityId target) {
  Command c = unitsCommand(type, player, std::move(ids));
  c.targetEntityId = target;
  return c;
}

// A rally command names one building and carries its tile in x and y, not in targetX and targetY
// as the unit orders do. Several buildings therefore need one command each.
Command rally(int player, EntityId building, int x, int y) {
  Command c;
  c.type = CommandType::SET_RALLY;
  c.playerId = player;
  c.buildingEntityId = building;
  c.x = x;
  c.y = y;
  return c;
}

// The complete allied building of the trader's market role farthest (Manhattan) from `dest`,
// other than `dest`; the first found on ties.
const Entity* farthestMarket(const SimContext& ctx, const Entity& dest, int traderOwner, std::string_view role) {
  const Entity* best = nullptr;
  // Starting below every possible distance lets the first candidate in, and the strict comparison
  // below keeps it on ties. With dest at (10, 10), markets at (4, 12) and (18, 10) are both 8
  // away, so whichever is visited first stays.
  int bestD = -1;
  const auto* dp = dest.get<Position>();
  for (const Entity* b : ctx.world->cached<Building>()) {
    if (b == &dest || !isComplete(*b) || buildingRole(*b) != role) continue;
    if (!isAllied(*ctx.players, traderOwner, ownerOf(*b))) continue;
    const auto* p = b->get<Position>();
    if (!p || !dp) continue;
    const int d = std::abs(p->gridX - dp->gridX) + std::abs(p->gridY - dp->gridY);
    if (d > bestD) {
      bestD = d;
      best = b;
    }
  }
  return best;
}

// Ids collected here share one command per group, while trade routes and rallies are stored as
// finished commands because each names its own unit or building. An entity lands in at most one
// group.
struct Groups {
  std::vector<EntityId> attack, board, tunnel, gather, repair, patrol, follow, attackMove, move, unload;
  std::vector<Command> trade, rallies;
};

// Works in two passes, sorting and then emitting. clicked may be null; the groups whose commands
// later read clicked->id() (attack, board, tunnel, repair, follow) are filled only behind a check
// that it is set, and a new rule must keep to that.
void smartClick(const SimContext& ctx, const ClickQuery& q, const Entity* clicked, ClickOrders& out) {
  const int player = q.playerId;
  const std::vector<Player>& players = *ctx.players;
  const int tile = ctx.tileMap->getTile(q.x, q.y);
  const std::string_view tileResource = resourceOfTerrain(tile);
  // In patrol and attack-move mode a click on one's own unit is taken as a click on its tile, so
  // rule 7 is switched off.
  const bool followsAllowed = q.mode == ClickMode::SMART;

  // Only the first controllable hero with an inventory is sent for the item. Its id is remembered
  // so that the sorting loop skips it and gives it no second order; the rest of the selection is
  // still sorted as usual.
  std::optional<EntityId> pickupHero;
  if (clicked && clicked->has<GroundItem>()) {
    for (EntityId id : q.selection) {
      const Entity* u = ctx.world->getEntity(id);
      if (u && u->has<Hero>() && u->has<Inventory>() && canControl(players, player, ownerOf(*u))) {
        pickupHero = id;
        Command c;
        c.type = CommandType::PICKUP_ITEM;
        c.playerId = player;
        c.heroEntityId = id;
        c.groundItemEntityId = clicked->id();
        out.commands.push_back(std::move(c));
        break;
      }
    }
  }

  const int clickedOwner = clicked ? ownerOf(*clicked) : NEUTRAL_PLAYER_ID;
  // Compares with the player's own id, not through canControl, so boarding, tunnels, mending and
  // following apply only to entities this very player owns.
  const bool clickedOwn = clicked && clickedOwner == player;
  // Team-mates' units are not attacked by a right click (only an explicit attack order does
  // that); the neutral player's and the enemies' are.
  const bool clickedTarget = clicked && !clicked->has<GroundItem>() && !canControl(players, player, clickedOwner) &&
                             !isAllied(players, player, clickedOwner) && !clicked->has<Invulnerable>() &&
                             !isPath(*clicked);

  Groups g;
  // The first rule that matches wins, so the order of the blocks is their priority. An entity that
  // fails a rule's inner condition falls through to the later ones.
  for (EntityId id : q.selection) {
    const Entity* u = ctx.world->getEntity(id);
    if (!u || (pickupHero && *pickupHero == id) || !canControl(players, player, ownerOf(*u))) continue;
    const bool mobile = isMobileUnit(*u);
    // 1. an enemy (or neutral) entity
    if (clickedTarget && u->has<Combat>()) {
      // Combat alone is asked for, so an armed building gets the attack order too. A unit without
      // Combat falls through and may end up simply moving to the tile.
      g.attack.push_back(id);
      continue;
    }
    if (clicked && clickedOwn) {
      // 2. one's own transport
      if (clicked->has<Transport>() && clicked != u && isGroundUnit(*u)) {
        g.board.push_back(id);
        continue;
      }
    }
    // 3. oil rigs for ships, scrap for goblins
    if (clicked && u->has<Gatherer>() &&
        ((u->has<Naval>() && clicked->has<OilRig>()) || (raceOf(*u) == "goblin" && clicked->has<ScrapNode>()))) {
      g.gather.push_back(id);
      continue;
    }
    // 4. a trader on a market of its kind
    if (clicked && u->has<Trader>() && clicked->has<Building>() && isAllied(players, ownerOf(*u), clickedOwner)) {
      // The clicked market becomes the destination and the farthest other one the source. Without
      // a second market no route is made, and the trader falls through to the later rules.
      const std::string_view role = u->get<Trader>()->isNavalTrader ? "merchant_dock" : "marketplace";
      if (buildingRole(*clicked) == role) {
        if (const Entity* from = farthestMarket(ctx, *clicked, ownerOf(*u), role)) {
          Command c;
          c.type = CommandType::ASSIGN_TRADE_ROUTE;
          c.playerId = player;
          c.unitId = id;
          c.sourceEntityId = from->id();
          c.destinationEntityId = clicked->id();
          g.trade.push_back(std::move(c));
          continue;
        }
      }
    }
    if (clicked && clickedOwn) {
      // 5. one's own tunnel
      if (clicked->has<TunnelEndpoint>() && isGroundUnit(*u)) {
        // Tested before the building rule, so a ground builder clicking a damaged tunnel building
        // travels through it instead of mending it.
        g.tunnel.push_back(id);
        continue;
      }
      // 6. one's own building: builders finish or mend it; a selected building rallies there
      if (clicked->has<Building>() && !isPath(*clicked)) {
        if (u->has<Builder>() && (!isComplete(*clicked) || isDamaged(*clicked))) {
          g.repair.push_back(id);
          continue;
        }
        if (u->has<Building>() && isComplete(*u) && canRallyOrGarrison(*u)) {
          g.rallies.push_back(rally(player, id, q.x, q.y));
          continue;
        }
      }
      // 7. one's own unit is followed
      if (followsAllowed && mobile && clicked != u && isMobileUnit(*clicked)) {
        g.follow.push_back(id);
        continue;
      }
    }
    // 8. workers on a resource tile
    if (!tileResource.empty() && u->has<Gatherer>()) {
      const auto* ga = u->get<Gatherer>();
      // A worker loaded with another resource gets a refusal sound and no order at all, not even a
      // move: one carrying gold that is sent to trees stays as it is. Empty hands or a load of the
      // same kind pass on to gathering.
      if (ga->carryAmount > 0 && ga->resourceType != tileResource) {
        out.sounds.push_back({id, std::string(raceOf(*u)) + "_cant_carry"});
        continue;
      }
      g.gather.push_back(id);
      continue;
    }
    // 9. a building's rally point
    if (u->has<Building>()) {
      // The continue below applies whether or not a rally was set, so a building never reaches the
      // movement rules.
      if (isComplete(*u) && canRallyOrGarrison(*u)) g.rallies.push_back(rally(player, id, q.x, q.y));
      continue;
    }
    // 10. a loaded transport on open ground: it goes there and sets its cargo down
    if (const auto* t = u->get<Transport>(); t && !t->cargo.empty() && mobile) {
      // On any other base terrain the transport falls through to an ordinary order and no
      // unloading is requested. This rule stands before the mode check, so a loaded transport
      // unloads on open ground in patrol and attack-move mode as well.
      const Terrain base = getBaseTerrain(tile);
      if (base == Terrain::GRASS || base == Terrain::DIRT || base == Terrain::TREE_STUMP) {
        g.unload.push_back(id);
        continue;
      }
    }
    // 11. everything else that moves
    if (!mobile) continue;
    // Apart from following, this is the one place where the three modes differ; the rules above
    // apply alike in all of them.
    if (q.mode == ClickMode::PATROL)
      g.patrol.push_back(id);
    else if (q.mode == ClickMode::ATTACK_MOVE)
      g.attackMove.push_back(id);
    else
      g.move.push_back(id);
  }

  // Commands leave in this fixed order, whatever the order of the selection. Two fighters and an
  // unarmed worker smart-clicked on an enemy standing on grass give one ATTACK with two ids, then
  // one MOVE with one.
  if (!g.attack.empty()) {
    out.commands.push_back(toEntity(CommandType::ATTACK, player, g.attack, clicked->id()));
    out.highlight = clicked->id();
  }
  if (!g.board.empty()) {
    Command c = unitsCommand(CommandType::BOARD, player, g.board);
    c.transportId = clicked->id();
    out.commands.push_back(std::move(c));
  }
  if (!g.tunnel.empty()) {
    Command c = unitsCommand(CommandType::TRAVEL_TUNNEL, player, g.tunnel);
    c.tunnelId = clicked->id();
    out.commands.push_back(std::move(c));
  }
  // The order carries the clicked tile even when an oil rig or scrap entity put the unit in this
  // group.
  if (!g.gather.empty()) out.commands.push_back(toTile(CommandType::GATHER, player, g.gather, q.x, q.y));
  for (Command& c : g.trade) out.commands.push_back(std::move(c));
  if (!g.repair.empty()) out.commands.push_back(toEntity(CommandType::REPAIR, player, g.repair, clicked->id()));
  for (Command& c : g.rallies) out.commands.push_back(std::move(c));
  if (!g.patrol.empty()) out.commands.push_back(toTile(CommandType::PATROL, player, g.patrol, q.x, q.y));
  if (!g.follow.empty()) out.commands.push_back(toEntity(CommandType::FOLLOW, player, g.follow, clicked->id()));
  if (!g.attackMove.empty()) {
    Command c = toTile(CommandType::ATTACK_MOVE, player, g.attackMove, q.x, q.y);
    // Shift is passed on for attack-moves and plain moves only; the other groups ignore it.
    c.queue = q.shift;
    out.commands.push_back(std::move(c));
  }
  if (!g.move.empty()) {
    Command c = toTile(CommandType::MOVE, player, g.move, q.x, q.y);
    c.queue = q.shift;
    out.commands.push_back(std::move(c));
    // The marker depends on the tile being walkable, but the move command is issued either way.
    if (ctx.nav && ctx.nav->isWalkable(q.x, q.y)) out.marker = TilePoint{q.x, q.y};
  }
  if (!g.unload.empty()) {
    Command c = toTile(CommandType::MOVE, player, g.unload, q.x, q.y);
    c.unloadAtTarget = true;
    out.commands.push_back(std::move(c));
  }
}

// The targeting modes: each order goes to the selected entities that can carry it out.
void modeClick(const SimContext& ctx, const ClickQuery& q, const Entity* clicked, ClickOrders& out) {
  const int player = q.playerId;
  const std::vector<Player>& players = *ctx.players;
  // Filtered once for every mode below, in selection order, so the cases need not test for control
  // or vanished entities again.
  std::vector<const Entity*> units;
  for (EntityId id : q.selection) {
    const Entity* u = ctx.world->getEntity(id);
    if (u && canControl(players, player, ownerOf(*u))) units.push_back(u);
  }
  auto ids = [&](auto pred) {
    std::vector<EntityId> v;
    for (const Entity* u : units)
      if (pred(*u)) v.push_back(u->id());
    return v;
  };
  switch (q.mode) {
    case ClickMode::MOVE: {
      std::vector<EntityId> board, gather, move;
      // Unlike the smart click, this mode does not compare a worker's load with the resource, and
      // it does not treat an enemy on the tile as a target.
      const bool resourceTile = !resourceOfTerrain(ctx.tileMap->getTile(q.x, q.y)).empty();
      const bool ownTransport = clicked && ownerOf(*clicked) == player && clicked->has<Transport>();
      for (const Entity* u : units) {
        if (!isMobileUnit(*u)) continue;
        if (ownTransport && u != clicked && isGroundUnit(*u))
          board.push_back(u->id());
        else if (resourceTile && u->has<Gatherer>())
          gather.push_back(u->id());
        else
          move.push_back(u->id());
      }
      if (!board.empty()) {
        Command c = unitsCommand(CommandType::BOARD, player, board);
        c.transportId = clicked->id();
        out.commands.push_back(std::move(c));
      }
      if (!gather.empty()) out.commands.push_back(toTile(CommandType::GATHER, player, gather, q.x, q.y));
      if (!move.empty()) {
        Command c = toTile(CommandType::MOVE, player, move, q.x, q.y);
        c.queue = q.shift;
        out.commands.push_back(std::move(c));
        if (ctx.nav && ctx.nav->isWalkable(q.x, q.y)) out.marker = TilePoint{q.x, q.y};
      }
      break;
    }
    case ClickMode::ATTACK: {
      const auto fighters = ids([](const Entity& u) { return u.has<Combat>() && isMobileUnit(u); });
      if (fighters.empty()) break;
      // Alliance is deliberately not tested: an explicit attack order may name a friend. A ground
      // item, an invulnerable entity or bare ground turns the order into an attack-move to the
      // tile.
      if (clicked && !clicked->has<GroundItem>() && !clicked->has<Invulnerable>()) {
        out.commands.push_back(toEntity(CommandType::ATTACK, player, fighters, clicked->id()));
        out.highlight = clicked->id();
      } else {
        Command c = toTile(CommandType::ATTACK_MOVE, player, fighters, q.x, q.y);
        c.queue = q.shift;
        out.commands.push_back(std::move(c));
      }
      break;
    }
    case ClickMode::REPAIR: {
      // Needs a building of the player's own; its health and completion are not checked, so the
      // order goes out for an intact one too.
      if (!clicked || ownerOf(*clicked) != player || !clicked->has<Building>()) break;
      const auto builders = ids([](const Entity& u) { return u.has<Builder>(); });
      if (!builders.empty()) out.commands.push_back(toEntity(CommandType::REPAIR, player, builders, clicked->id()));
      break;
    }
    case ClickMode::SET_RALLY:
      for (const Entity* u : units)
        if (isComplete(*u) && canRallyOrGarrison(*u)) out.commands.push_back(rally(player, u->id(), q.x, q.y));
      break;
    // The smart, patrol and attack-move modes go to smartClick and do not arrive here.
    default:
      break;
  }
}

}  // namespace

// Names must match exactly, lower case included; anything else answers nullopt and leaves the
// choice to the caller.
std::optional<ClickMode> parseClickMode(std::string_view name) {
  if (name == "smart") return ClickMode::SMART;
  if (name == "patrol") return ClickMode::PATROL;
  if (name == "attack_move") return ClickMode::ATTACK_MOVE;
  if (name == "move") return ClickMode::MOVE;
  if (name == "attack") return ClickMode::ATTACK;
  if (name == "repair") return ClickMode::REPAIR;
  if (name == "set_rally") return ClickMode::SET_RALLY;
  return std::nullopt;
}

// Precedence is unit or critter, then building, then ground item or magic pool. A unit ends the
// scan at once, so one standing inside a footprint is picked over the building, while the other
// two are only remembered until the scan is over.
std::optional<EntityId> entityAtTile(const SimContext& ctx, int x, int y) {
  std::optional<EntityId> building, other;
  for (const Entity* e : ctx.world->cached<Position>()) {
    if (e->has<Corpse>() || e->has<Projectile>() || !coversTile(*e, x, y)) continue;
    if (e->has<Building>()) {
      if (!building) building = e->id();
    } else if (e->has<UnitType>() || e->has<Critter>()) {
      return e->id();
    } else if (!other && (e->has<GroundItem>() || e->has<MagicPool>())) {
      other = e->id();
    }
  }
  return building ? building : other;
}

ClickOrders clickOrders(const SimContext& ctx, const ClickQuery& q) {
  ClickOrders out;
  if (!ctx.world || !ctx.players || !ctx.tileMap || q.playerId < 0 || q.selection.empty()) return out;
  // The sorters read the tile at these coordinates without a further check, so this test must stay
  // ahead of them.
  if (q.x < 0 || q.y < 0 || q.x >= ctx.tileMap->width() || q.y >= ctx.tileMap->height()) return out;
  const Entity* clicked = nullptr;
  if (q.clicked) clicked = ctx.world->getEntity(*q.clicked);
  // The caller's entity is preferred; if none was given or it no longer exists, whatever covers
  // the tile is used. It may still be null on bare ground.
  if (!clicked) {
    if (auto id = entityAtTile(ctx, q.x, q.y)) clicked = ctx.world->getEntity(*id);
  }
  if (q.mode == ClickMode::SMART || q.mode == ClickMode::PATROL || q.mode == ClickMode::ATTACK_MOVE)
    smartClick(ctx, q, clicked, out);
  else
    modeClick(ctx, q, clicked, out);
  if (!out.commands.empty()) {
    // Only the first selected entity decides, and it must be a unit owned by this player, even if
    // the commands went to others. A click that yields nothing but refusal sounds is not
    // acknowledged.
    const Entity* first = ctx.world->getEntity(q.selection.front());
    out.acknowledge = first && !first->has<Building>() && ownerOf(*first) == q.playerId;
  }
  return out;
}

// Answers 0 for heroes, 1 for casters, 2 for ranged units, 3 for melee and 4 for workers, traders,
// transports, unarmed and unknown types. The tests run in order, so a unit with mana is class 1
// even without damage.
int selectionClassOfUnitType(std::string_view unitTypeId) {
  const rules::UnitDef* def = rules::getUnitDef(unitTypeId);
  if (!def) return 4;
  const std::string_view role = def->role;
  if (role == "hero") return 0;
  if (role == "caster" || role == "healer" || def->mana > 0) return 1;
  if (role == "worker" || role == "naval_worker" || role == "trader" || role == "naval_trader" ||
      role == "naval_transport" || def->damage <= 0)
    return 4;
  // Reach counts as well as the flag: a unit not marked as ranged but with range 2 is class 2, and
  // one with range 1 is class 3.
  if (def->isRanged || def->range > 1) return 2;
  return 3;
}

}  // namespace korvath::sim
