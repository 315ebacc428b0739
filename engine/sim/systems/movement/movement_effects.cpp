// Movement: motion that does not follow a path step by step — direct steering of possessed
// units, hops, knockbacks — and trample contact.
#include <cmath>

#include "sim/core/components.h"
#include "sim/core/player.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/nav/nav_grid.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

int tileOf(double px) { return static_cast<int>(detRound(px / COMPONENT_TILE_SIZE)); }

EventBus& busOf(World& w) { return w.context().eventBus(); }

// A whole number in [lo, hi] from a payload field, or none.
std::optional<int> intField(const EventPayload& p, const char* key, int lo, int hi) {
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // The negated range test also rejects NaN, and it comes before the cast so the conversion to int
  // always fits. With bounds -1 to 1, 1.0 gives 1, while 0.5 and 2 give none.
  if (!(v >= lo && v <= hi) || v != std::floor(v)) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

double applyTrampleDamage(Entity& victim, const Entity& trampler, double amount) {
  const auto* h = victim.get<Health>();
  // The negated comparison turns away a NaN amount along with zero and negative ones.
  if (!h || !(amount > 0)) return 0;
  static const std::string ARMOR = "armor";
  const auto* buff = victim.get<Buff>();
  const int dealt = resolveDamage(amount, "blunt", *h, buff ? buff->getStatBonus(ARMOR) : 0);
  DamageHit hit;
  hit.attackerEntityId = trampler.id();
  if (const auto* o = trampler.get<Owner>()) hit.attackerPlayerId = o->playerId;
  hit.damageType = "blunt";
  return applyDamage(victim, dealt, hit);
}

bool MovementSystem::hostile(std::optional<int> a, std::optional<int> b) const {
  // A side without an owner, or a context without players, counts as not hostile, so ownerless
  // units are never trampled.
  return a && b && ctx_.players && isHostile(*ctx_.players, *a, *b);
}

// ------------------------------------------------------------------ direct steering

void MovementSystem::directStep(Entity* e, double dt) {
  if (e->has<Knockback>() || e->has<Stunned>() || e->has<Building>()) return;
  Unit u;
  if (!makeUnit(e, u)) return;
  auto* dc = e->get<DirectControl>();
  Movement& m = *u.mv;
  // Set before the standstill return below, so a possessed unit is not shoved aside by blocked()
  // even while it gets no direction.
  m.holdPosition = true;
  // While the locked target lives, it is written over the attack target on every step. Once it is
  // dead or gone, both are cleared. Without a lock, the attack target is left alone.
  if (dc->lockedTargetId) {
    const Entity* t = world->getEntity(*dc->lockedTargetId);
    const auto* th = t ? t->get<Health>() : nullptr;
    if (t && th && th->current > 0) {
      m.attackTargetId = dc->lockedTargetId;
    } else {
      dc->lockedTargetId.reset();
      m.attackTargetId.reset();
    }
  }
  const double dirX = std::isfinite(dc->dirX) ? dc->dirX : 0;
  const double dirY = std::isfinite(dc->dirY) ? dc->dirY : 0;
  if (dirX == 0 && dirY == 0) {
    // Only the steering state ends here; a unit in another state keeps it, and its path, when no
    // direction is given.
    if (m.state == "direct") m.state = "idle";
    return;
  }
  m.state = "direct";
  // Steering takes the unit off its planned tiles, so the old path is dropped rather than resumed
  // from somewhere else.
  m.path.clear();
  m.pathIndex = 0;
  const double step = stepPixels(u, dt);
  const double dx = dirX * step, dy = dirY * step;
  // A blocked diagonal slides along the obstacle: a refused move of (3, 4) tries (3, 0) and then
  // (0, 4). With one component zero there is nothing to split, and a retry would repeat the same
  // move.
  if (!tryDirectMove(u, dx, dy) && dx != 0 && dy != 0) {
    if (!tryDirectMove(u, dx, 0)) tryDirectMove(u, 0, dy);
  }
  // Facing follows the wanted direction even when every move was refused.
  m.direction = vectorToDirection(dirX, dirY);
}

// Either makes the whole move or returns false before changing anything, which is what lets
// directStep try one axis after the other from the same position.
bool MovementSystem::tryDirectMove(Unit& u, double dx, double dy) {
  const double nx = u.pos->pixelX + dx, ny = u.pos->pixelY + dy;
  // Written so that NaN fails too, and bounded so that tileOf can convert the result to an int.
  if (!(nx > -1.0e7 && nx < 1.0e7 && ny > -1.0e7 && ny < 1.0e7)) return false;
  const int tx = tileOf(nx), ty = tileOf(ny);
  // Terrain and occupants are checked only when the rounded tile changes; movement within the
  // current tile is free.
  if (tx != u.pos->gridX || ty != u.pos->gridY) {
    if (!canEnter(u, u.pos->gridX, u.pos->gridY, tx, ty)) return false;
    const bool trampler = u.e->has<Trample>();
    if (u.type != MoveType::FLYING && occupiedByOther(u, tx, ty) && !trampleThrough(u, tx, ty)) return false;
    placeOnTile(u, tx, ty, false, true, trampler);
  }
  // Written after placeOnTile, so the exact steered pixel is what remains, not one aligned to the
  // tile.
  u.pos->pixelX = nx;
  u.pos->pixelY = ny;
  return true;
}

// ------------------------------------------------------------------ hops

void MovementSystem::startHop(Unit& u, int tx, int ty) {
  // The caller must pass a unit that has a Hopper. The hop is only set up here; continueHop then
  // advances it one tick per call and does the landing.
  auto* hop = u.e->get<Hopper>();
  const int d = chebyshev(u.pos->gridX, u.pos->gridY, tx, ty);
  const int ticks = MOVE_HOP_TICKS_PER_TILE * d;
  // The take-off tiles are given up at once, so others may enter them during the flight, although
  // gridX and gridY keep naming them until the landing.
  u.occ->vacateArea(u.pos->gridX, u.pos->gridY, u.fp.w, u.fp.h, u.id);
  hop->isHopping = true;
  hop->hopProgress = 0;
  hop->hopTotalTicks = ticks;
  hop->hopRemainingTicks = ticks;
  hop->hopStartPixelX = u.pos->pixelX;
  hop->hopStartPixelY = u.pos->pixelY;
  hop->hopEndPixelX = static_cast<double>(tx) * COMPONENT_TILE_SIZE;
  hop->hopEndPixelY = static_cast<double>(ty) * COMPONENT_TILE_SIZE;
  u.mv->direction = vectorToDirection(tx - u.pos->gridX, ty - u.pos->gridY);
  EventBus& bus = busOf(*world);
  if (bus.hasAudience("hop-start"))
    bus.emit("hop-start", {{"entityId", u.e->id()},
                           {"fromX", hop->hopStartPixelX},
                           {"fromY", hop->hopStartPixelY},
                           {"toX", hop->hopEndPixelX},
                           {"toY", hop->hopEndPixelY},
                           {"ticks", ticks}});
  if (bus.hasAudience("play-sound"))
    bus.emit("play-sound", {{"soundId", "hop_jet"}, {"x", hop->hopStartPixelX}, {"y", hop->hopStartPixelY}});
}

void MovementSystem::continueHop(Unit& u) {
  auto* hop = u.e->get<Hopper>();
  Movement& m = *u.mv;
  hop->hopRemainingTicks -= 1;
  // A hop of zero tiles has zero ticks. Dividing by 1 instead gives t = 1 - (-1) / 1 = 2 on the
  // first call, which is capped to 1, and the unit lands at once. A ten-tick hop starts at 0.1.
  const double total = hop->hopTotalTicks > 0 ? hop->hopTotalTicks : 1;
  double t = 1 - hop->hopRemainingTicks / total;
  if (t > 1) t = 1;
  hop->hopProgress = t;
  u.pos->pixelX = hop->hopStartPixelX + (hop->hopEndPixelX - hop->hopStartPixelX) * t;
  u.pos->pixelY = hop->hopStartPixelY + (hop->hopEndPixelY - hop->hopStartPixelY) * t;
  if (hop->hopRemainingTicks > 0) return;

  hop->isHopping = false;
  // Read before landing; a unit that is no longer moving, for instance because it was halted in
  // the air, must not be treated as arriving.
  const bool underWay = m.state == "moving";
  hop->hopProgress = 1;
  // The hop's own target is kept apart from the landing tile, because the path is matched against
  // the target even when the unit is diverted.
  const int tx = tileOf(hop->hopEndPixelX), ty = tileOf(hop->hopEndPixelY);
  int lx = tx, ly = ty;
  // The grid position is still the take-off tile: land there in the search's eyes first.
  const int fromX = u.pos->gridX, fromY = u.pos->gridY;
  u.pos->gridX = lx;
  u.pos->gridY = ly;
  // The target may have been taken during the flight. The nearest free tile is used then, and if
  // there is none the target stands.
  if (!placementOk(u, lx, ly) || occupiedByOther(u, lx, ly)) {
    if (const auto alt = nearestFreeTile(u)) {
      lx = alt->x;
      ly = alt->y;
    }
  }
  // Put back so that placeOnTile sees a move from the take-off tile to the landing tile.
  u.pos->gridX = fromX;
  u.pos->gridY = fromY;
  placeOnTile(u, lx, ly, true, true, true);
  // The path goes on from the hop's target (an order given in the air has a path of its own).
  if (m.pathIndex < static_cast<int>(m.path.size()) && m.path[m.pathIndex].x == tx && m.path[m.pathIndex].y == ty)
    ++m.pathIndex;
  m.waitTicks = 0;
  if (busOf(*world).hasAudience("hop-land"))
    busOf(*world).emit("hop-land", {{"entityId", u.e->id()}, {"x", u.pos->pixelX}, {"y", u.pos->pixelY}});
  if (underWay && m.pathIndex >= static_cast<int>(m.path.size())) arrive(u, m.path.size() > 1);
}

// ------------------------------------------------------------------ trample

bool MovementSystem::isTrampleVictim(const Unit& t, const Entity& v) const {
  if (v.id() == t.e->id() || v.has<Building>() || v.has<Corpse>() || v.has<Flying>() || v.has<Naval>() ||
      v.has<Invulnerable>() || !v.has<UnitType>())
    return false;
  const auto* h = v.get<Health>();
  const auto* vp = v.get<Position>();
  const auto* vo = v.get<Owner>();
  if (!h || h->current <= 0 || !vp || !vo || !hostile(t.owner, vo->playerId)) return false;
  const auto* tr = t.e->get<Trample>();
  const Footprint fp = unitFootprint(v);
  // Both sides must fit: a limit of 1 spares a unit of 1 by 2 tiles.
  if (!tr || fp.w > tr->maxVictimSize || fp.h > tr->maxVictimSize) return false;
  return true;
}

// Hurts each hostile unit under the footprint once per contact. The contact set holds the victims
// of the previous call, so a unit that stays underfoot is not hit again, while one that gets out
// and is overrun later is.
void MovementSystem::trample(Unit& u) {
  auto* tr = u.e->get<Trample>();
  if (!ctx_.spatial || !tr) return;
  const int x0 = u.pos->gridX, y0 = u.pos->gridY;
  // One more than the longer side, so 2 by 2 tiles gives 3. The query only gathers candidates; the
  // overlap test below decides.
  const int r = (u.fp.w > u.fp.h ? u.fp.w : u.fp.h) + 1;
  ctx_.spatial->queryRadiusInto(nearby_, x0, y0, r);
  victims_.clear();
  bool hit = false;
  for (std::uint32_t id : nearby_) {
    Entity* v = world->getEntity(static_cast<EntityId>(id));
    if (!v || !isTrampleVictim(u, *v)) continue;
    const auto* vp = v->get<Position>();
    const Footprint vf = unitFootprint(*v);
    // Touching edges do not overlap: a trampler at x 5 with width 2 covers 5 and 6, and a victim
    // at 7 fails 7 < 7.
    const bool overlaps =
        vp->gridX < x0 + u.fp.w && x0 < vp->gridX + vf.w && vp->gridY < y0 + u.fp.h && y0 < vp->gridY + vf.h;
    if (!overlaps) continue;
    // Recorded before the contact check, otherwise a victim already in contact would drop out of
    // the set and be hurt again on the next call.
    victims_.push_back(id);
    if (tr->contact.contains(static_cast<EntityId>(id))) continue;
    const double dealt = applyTrampleDamage(*v, *u.e, tr->damage);
    hit = true;
    const double cx = vp->pixelX + vf.w * COMPONENT_TILE_SIZE / 2.0;
    const double cy = vp->pixelY + vf.h * COMPONENT_TILE_SIZE / 2.0;
    EventBus& bus = busOf(*world);
    if (bus.hasAudience("combat-number"))
      bus.emit("combat-number",
               {{"entityId", v->id()}, {"amount", detRound(dealt)}, {"kind", "damage"}, {"x", cx}, {"y", cy}});
    if (bus.hasAudience("aoe-impact"))
      bus.emit("aoe-impact", {{"x", cx},
                              {"y", cy},
                              {"radius", 0.5},
                              {"damageType", "blunt"},
                              {"sourceEntityId", u.e->id()},
                              {"targetEntityId", v->id()}});
  }
  // One sound and one shake per call, however many victims were hit.
  if (hit) {
    EventBus& bus = busOf(*world);
    if (bus.hasAudience("play-sound"))
      bus.emit("play-sound", {{"soundId", "ground_smash"}, {"x", u.pos->pixelX}, {"y", u.pos->pixelY}});
    if (bus.hasAudience("screen-shake")) bus.emit("screen-shake", {{"intensity", 1}, {"durationTicks", 3}});
  }
  // The contact set becomes this tick's victims (kept as a set; ids arrive ascending).
  bool same = static_cast<std::size_t>(tr->contact.size()) == victims_.size();
  // Victim ids are distinct, so equal counts with every victim contained mean equal sets, and the
  // stored set is rewritten only on a change.
  for (std::size_t i = 0; same && i < victims_.size(); ++i)
    same = tr->contact.contains(static_cast<EntityId>(victims_[i]));
  if (!same) {
    tr->contact.clear();
    for (std::uint32_t id : victims_) tr->contact.insert(static_cast<EntityId>(id));
  }
}

// ------------------------------------------------------------------ knockback

void MovementSystem::emitChargeTrail(const Unit& u, double toPixelX, double toPixelY) {
  const auto* ch = u.e->get<Charging>();
  if (!busOf(*world).hasAudience("charge-trail")) return;
  busOf(*world).emit("charge-trail", {{"entityId", u.e->id()},
                                      {"fromX", u.pos->pixelX},
                                      {"fromY", u.pos->pixelY},
                                      {"toX", toPixelX},
                                      {"toY", toPixelY},
                                      {"colorHex", ch ? ch->colorHex : std::string()}});
}

void MovementSystem::beginKnockback(Unit& u, int tx, int ty, int tiles) {
  const int ticks = MOVE_KNOCKBACK_TICKS_PER_TILE * tiles;
  // A knockback ends a hop in the air: the push starts from the pixel where the hop was.
  if (auto* hop = u.e->get<Hopper>()) hop->isHopping = false;
  u.e->add<Knockback>(u.pos->gridX, u.pos->gridY, tx, ty, ticks);
  Movement& m = *u.mv;
  // The walk is dropped, but a remembered goal in goalX and goalY is left as it is.
  m.state = "idle";
  m.path.clear();
  m.pathIndex = 0;
  if (const auto* type = u.e->get<UnitType>();
      type && type->unitTypeId == "goblin_warg_rider" && busOf(*world).hasAudience("leap-start")) {
    busOf(*world).emit("leap-start", {{"entityId", u.e->id()},
                                      {"fromX", u.pos->pixelX},
                                      {"fromY", u.pos->pixelY},
                                      {"toX", static_cast<double>(tx) * COMPONENT_TILE_SIZE},
                                      {"toY", static_cast<double>(ty) * COMPONENT_TILE_SIZE},
                                      {"ticks", ticks}});
  }
}

// Pushes tile by tile and stops before the first tile that is closed or occupied: with maxTiles 3
// and the third tile blocked, the unit goes 2 tiles and the ticks are counted for 2. Returns false
// when it cannot move at all.
bool MovementSystem::knockbackAlong(EntityId id, int dirX, int dirY, int maxTiles) {
  Entity* e = world ? world->getEntity(id) : nullptr;
  Unit u;
  // A unit already being knocked back is refused, so pushes do not stack.
  if (!e || e->has<Building>() || e->has<Knockback>() || !makeUnit(e, u)) return false;
  if (dirX < -1 || dirX > 1 || dirY < -1 || dirY > 1 || (dirX == 0 && dirY == 0)) return false;
  if (maxTiles > MOVE_KNOCKBACK_MAX_TILES) maxTiles = MOVE_KNOCKBACK_MAX_TILES;
  int x = u.pos->gridX, y = u.pos->gridY, tiles = 0;
  for (int k = 0; k < maxTiles; ++k) {
    const int nx = x + dirX, ny = y + dirY;
    // Entry is tested from the tile reached so far, not from where the unit stands.
    if (!canEnter(u, x, y, nx, ny) || occupiedByOther(u, nx, ny)) break;
    x = nx;
    y = ny;
    ++tiles;
  }
  if (tiles == 0) return false;
  beginKnockback(u, x, y, tiles);
  return true;
}

bool MovementSystem::knockbackTo(EntityId id, int targetX, int targetY) {
  Entity* e = world ? world->getEntity(id) : nullptr;
  Unit u;
  if (!e || e->has<Building>() || e->has<Knockback>() || !makeUnit(e, u)) return false;
  const int tiles = chebyshev(u.pos->gridX, u.pos->gridY, targetX, targetY);
  // A target too far away is refused, not shortened as in knockbackAlong.
  if (tiles == 0 || tiles > MOVE_KNOCKBACK_MAX_TILES) return false;
  // Only the landing tile is checked, so the unit can pass over whatever stands in between.
  if (!placementOk(u, targetX, targetY) || occupiedByOther(u, targetX, targetY)) return false;
  beginKnockback(u, targetX, targetY, tiles);
  return true;
}

void MovementSystem::onKnockbackRequest(const EventPayload& p) {
  if (!world || !p.is_object()) return;
  const auto id = intField(p, "entityId", 1, 2147483647);
  if (!id) return;
  const auto dx = intField(p, "dirX", -1, 1);
  const auto dy = intField(p, "dirY", -1, 1);
  const auto tiles = intField(p, "maxTiles", 0, MOVE_KNOCKBACK_MAX_TILES);
  // The direction form wins when all three of its fields are valid, and a push refused there does
  // not fall back to the target. A missing or out-of-range field, such as maxTiles above the
  // limit, leads to the target form instead.
  if (dx && dy && tiles) {
    knockbackAlong(*id, *dx, *dy, *tiles);
    return;
  }
  const auto tx = intField(p, "targetX", -1000000, 1000000);
  const auto ty = intField(p, "targetY", -1000000, 1000000);
  if (tx && ty) knockbackTo(*id, *tx, *ty);
}

}  // namespace korvath::sim
