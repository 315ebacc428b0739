/*
 * Finds the entities whose health is spent, settles what their deaths change in the world, and
 * then destroys them. update() works in two passes: handle() runs for all the dead first and sends
 * each to the building or unit branch, then credits the kill, emits the events and leaves remains;
 * removal comes only afterwards. The branches write to shared match state reached through the
 * context, such as navigation, occupancy, the tile map and player population, and the optional
 * parts are tested for null before use.
 */
#include "sim/systems/death/death_system.h"

#include <algorithm>
#include <array>
#include <string>

#include "rules/building_defs.h"
#include "rules/hero_defs.h"
#include "rules/unit_defs.h"
#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

// The big and mounted units whose bodies stay off the field.
constexpr std::array<std::string_view, 18> NO_CORPSE_UNITS = {
    "creep_boss_ogre_warlord", "creep_boss_ancient_wyrm", "shaper",
    "rune_golem",              "undead_bone_colossus",    "creep_wolf",
    "creep_dire_bear",         "wood_elf_champion",       "wood_elf_wardancer",
    "high_elf_champion",       "high_elf_wardancer",      "dark_elf_champion",
    "dark_elf_wardancer",      "dwarf_ram_rider",         "goblin_warg_rider",
    "wood_elf_war_chariot",    "human_knight",            "undead_death_knight",
};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size check comes first because s.size() - p.size() is unsigned and would wrap to a huge
// offset for a short id, making substr throw.
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// An unknown building type yields an empty role, which matches none of the role names compared
// below.
std::string_view buildingRole(const Building& b) {
  const rules::BuildingDef* def = rules::getBuildingDef(b.buildingType);
  return def ? std::string_view(def->role) : std::string_view();
}

int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

}  // namespace

bool unitLeavesCorpse(std::string_view id) {
  const rules::UnitDef* def = rules::getUnitDef(id);
  // An explicit value in the definition wins over the name rules, the list and the flying and
  // siege checks, in either direction.
  if (def && def->leavesCorpse) return *def->leavesCorpse;
  if (startsWith(id, "hero_") || startsWith(id, "dungeon_boss_") || endsWith(id, "_elite")) return false;
  for (std::string_view n : NO_CORPSE_UNITS)
    if (n == id) return false;
  // An id without a definition skips this test and so leaves a corpse unless its name already
  // ruled that out.
  if (def && (def->isFlying || def->role == "siege")) return false;
  return true;
}

EventPayload deathPayload(const Entity& e) {
  const auto* pos = e.get<Position>();
  const auto* health = e.get<Health>();
  const auto* building = e.get<Building>();
  const auto* unit = e.get<UnitType>();
  const auto* move = e.get<Movement>();
  const std::string_view role = building ? buildingRole(*building) : std::string_view();
  EventPayload p = {
      {"entityId", e.id()},
      {"playerId", ownerOf(e)},
      {"isBuilding", building != nullptr},
      {"isFlying", e.has<Flying>()},
      {"isNaval", e.has<Naval>()},
      {"isWall", role == "wall"},
  };
  // Ids start at 1 for this purpose; a lower value means no attacker, and the key is then left out
  // instead of being set to null.
  if (health && health->lastAttackerEntityId >= 1) p["killerEntityId"] = health->lastAttackerEntityId;
  p["pixelX"] = pos ? pos->pixelX : 0.0;
  p["pixelY"] = pos ? pos->pixelY : 0.0;
  p["gridX"] = pos ? pos->gridX : 0;
  p["gridY"] = pos ? pos->gridY : 0;
  // Unlike the killer, this key is present for every entity and holds null when there is no unit
  // type, as for a plain building.
  p["unitTypeId"] = unit ? EventPayload(unit->unitTypeId) : EventPayload(nullptr);
  p["direction"] = static_cast<int>(move ? move->direction : Direction::DOWN);
  if (building) {
    p["gridW"] = building->width;
    p["gridH"] = building->height;
    p["buildProgress"] = building->buildProgress;
    p["buildingComplete"] = building->isComplete;
    p["buildingTypeId"] = building->buildingType;
    p["buildingRole"] = role;
  }
  return p;
}

void DeathSystem::update(double) {
  if (!world) return;
  world->query<Health>(scratch_);
  // The dead are copied to their own list before any is handled, since handling creates corpse and
  // rubble entities and may add components. Both vectors are members so that their capacity
  // carries over between ticks.
  dead_.clear();
  for (Entity* e : scratch_)
    if (e->get<Health>()->current <= 0) dead_.push_back(e);
  if (dead_.empty()) return;
  for (Entity* e : dead_) handle(*e);
  // Destruction waits until all the dead are handled, so two units that kill each other in the
  // same tick can still be looked up as killers and both get credit.
  for (Entity* e : dead_) {
    if (ctx_.spatial) ctx_.spatial->remove(static_cast<std::uint32_t>(e->id()));
    world->destroyEntity(e->id());
  }
}

// The order of events is fixed here: "unit-kill-scored" precedes "entity-died", which precedes
// "hero-died" and the death sound. An entity with both Building and UnitType takes the building
// branch and earns no kill credit.
void DeathSystem::handle(Entity& e) {
  EventBus& bus = world->context().eventBus();
  if (e.has<Building>())
    buildingDied(e);
  else if (e.has<UnitType>())
    unitDied(e);
  if (e.has<UnitType>() && !e.has<Building>() && !e.has<Critter>()) creditKill(e);
  bus.emit("entity-died", deathPayload(e));
  if (const auto* hero = e.get<Hero>())
    bus.emit("hero-died", {{"heroId", hero->heroId}, {"entityId", e.id()}, {"playerId", ownerOf(e)}});
  const auto* unit = e.get<UnitType>();
  if (!unit || e.has<Building>() || e.has<Hero>() || e.has<Summoned>()) return;
  const auto* pos = e.get<Position>();
  bus.emit("play-sound", {{"soundId", unit->unitTypeId + "_death"},
                          {"x", pos ? pos->pixelX : 0.0},
                          {"y", pos ? pos->pixelY : 0.0}});
  // The sound has already been emitted, so a unit type that leaves no corpse is still heard dying.
  if (!pos || !unitLeavesCorpse(unit->unitTypeId)) return;
  const auto* owner = e.get<Owner>();
  Entity& corpse = world->createEntity();
  corpse.add<Position>(pos->gridX, pos->gridY);
  corpse.add<Corpse>(unit->unitTypeId, owner ? owner->race : std::string(), CORPSE_DECAY_TICKS, e.id());
}

void DeathSystem::buildingDied(Entity& e) {
  const Building& b = *e.get<Building>();
  const Position* pos = e.get<Position>();
  const rules::BuildingDef* def = rules::getBuildingDef(b.buildingType);
  const std::string_view role = def ? std::string_view(def->role) : std::string_view();
  const int x = pos ? pos->gridX : 0, y = pos ? pos->gridY : 0;
  // A stored size of 0 is treated as 1, so the building's own tile is still freed and the rubble
  // has an area.
  const int w = std::max(1, b.width), h = std::max(1, b.height);
  if (pos && ctx_.nav) {
    // Paths only reset the speed of their tiles and torches change nothing in navigation; other
    // roles, including the empty one, have their area unblocked.
    if (role == "path") {
      for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) ctx_.nav->setSpeedModifier(xx, yy, 1);
    } else if (role != "torch") {
      ctx_.nav->unblockArea(x, y, w, h);
    }
  }
  // This must follow the unblocking above, because tiles that turn back to stone have to end up
  // blocked again. With the quarry at (20, 20), a tile {0, 0, 250} restores 250 stone at (20, 20),
  // while {1, 1, 0} is mined out and skipped.
  if (const auto* quarry = e.get<Quarry>(); quarry && pos && ctx_.tileMap) {
    for (const StoneTile& t : quarry->stoneTiles) {
      if (!(t.reserve > 0)) continue;
      const int tx = x + t.dx, ty = y + t.dy;
      if (!ctx_.tileMap->isInBounds(tx, ty)) continue;
      ctx_.tileMap->setTile(tx, ty, Terrain::STONE, t.reserve);
      if (ctx_.nav) ctx_.nav->onTerrainChanged(tx, ty);
      world->context().eventBus().emit("terrain-changed", {{"x", tx}, {"y", ty}});
    }
  }
  // Only a finished building takes housing away when it dies, and the limit stops at 0.
  if (Player* owner = ctx_.player(ownerOf(e)); owner && def && def->populationProvided > 0 && b.isComplete)
    owner->maxPopulation = std::max(0, owner->maxPopulation - def->populationProvided);
  const bool leavesRubble = pos && role != "wall" && role != "path" && role != "oil_rig" && !(def && def->noRubble);
  if (!leavesRubble) return;
  // The draw comes after the early return, so walls, paths and other buildings without rubble use
  // no random number. Moving it up would shift the later draws of the match.
  const int decay = world->context().gameRandom.nextInt(RUBBLE_DECAY_TICKS_MIN, RUBBLE_DECAY_TICKS_MAX);
  Entity& rubble = world->createEntity();
  rubble.add<Position>(x, y);
  rubble.add<Rubble>(w, h, b.buildingType, decay);
}

void DeathSystem::unitDied(Entity& e) {
  const Position* pos = e.get<Position>();
  if (pos && ctx_.groundOccupancy) {
    const Footprint fp = unitFootprint(e);
    const auto id = static_cast<std::uint32_t>(e.id());
    unitOccupancy(ctx_, e).vacateArea(pos->gridX, pos->gridY, fp.w, fp.h, id);
    // A flyer can hold a second area, the one it has reserved. A negative flyReserveX means there
    // is none.
    if (const auto* m = e.get<Movement>(); m && m->flyReserveX >= 0 && ctx_.flyingOccupancy)
      ctx_.flyingOccupancy->vacateArea(m->flyReserveX, m->flyReserveY, fp.w, fp.h, id);
  }
  Player* owner = ctx_.player(ownerOf(e));
  if (!owner || e.has<Summoned>()) return;
  const std::string& type = e.get<UnitType>()->unitTypeId;
  // A cost of 1 stands when no definition is found. A hero type without a hero definition also
  // keeps 1 and does not fall back to the unit definition.
  int cost = 1;
  if (const std::string_view heroId = rules::heroIdOfUnitType(type); !heroId.empty()) {
    if (const rules::HeroDef* hero = rules::getHeroFullDef(heroId)) cost = hero->populationCost;
  } else if (const rules::UnitDef* def = rules::getUnitDef(type)) {
    cost = def->populationCost;
  }
  owner->population = std::max(0, owner->population - cost);
}

// Expects a victim with Health, which the query in update() guarantees. Credit needs a killer that
// still exists and has an owner other than the victim's; only the player ids are compared, so
// alliances play no part.
void DeathSystem::creditKill(const Entity& victim) {
  const Health& h = *victim.get<Health>();
  if (h.lastAttackerEntityId < 1) return;
  Entity* killer = world->getEntity(h.lastAttackerEntityId);
  if (!killer) return;
  const auto* killerOwner = killer->get<Owner>();
  if (!killerOwner || killerOwner->playerId == ownerOf(victim)) return;
  // The counter is added on the first kill, so units that never scored carry no KillCount.
  KillCount* kc = killer->get<KillCount>();
  if (!kc) kc = &killer->add<KillCount>();
  ++kc->kills;
  std::string type;
  if (const auto* u = killer->get<UnitType>())
    type = u->unitTypeId;
  else if (const auto* b = killer->get<Building>())
    type = b->buildingType;
  world->context().eventBus().emit("unit-kill-scored", {{"killerEntityId", killer->id()},
                                                        {"playerId", killerOwner->playerId},
                                                        {"killerTypeId", type},
                                                        {"kills", kc->kills}});
}

}  // namespace korvath::sim
